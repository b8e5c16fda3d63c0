#include "seg/VolumeEM.h"

#include "data/volume/RegionData.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace seg
{
namespace
{
using tRegionVolume = data::CRegionData::tVolume;

//! How the voxels of a row are labelled: the labels per density, and the same
//! decision as at most MAX_INTERVALS density intervals when it is that simple.
struct SLabelling
{
    static constexpr int MAX_INTERVALS = 4;

    std::vector<std::uint16_t> labels;
    std::uint16_t label = 0;
    int intervals = 0;
    //! Interval k: densities d with (uint16)(d - first[k]) <= width[k].
    std::uint16_t first[MAX_INTERVALS] = {};
    std::uint16_t width[MAX_INTERVALS] = {};
};

// A mixture's decision is a few density intervals: comparing against them runs in
// vector registers, where a table look-up per voxel cannot.
void labelByIntervals(const std::int16_t* in, std::uint16_t* out, int n, const SLabelling& l)
{
    const std::uint16_t f0 = l.first[0], f1 = l.first[1], f2 = l.first[2], f3 = l.first[3];
    const std::uint16_t w0 = l.width[0], w1 = l.width[1], w2 = l.width[2], w3 = l.width[3];
    const std::uint16_t label = l.label;
#pragma omp simd
    for (int i = 0; i < n; ++i)
    {
        const std::uint16_t v = static_cast<std::uint16_t>(in[i]);
        const bool hit =
            static_cast<std::uint16_t>(v - f0) <= w0 || static_cast<std::uint16_t>(v - f1) <= w1 ||
            static_cast<std::uint16_t>(v - f2) <= w2 || static_cast<std::uint16_t>(v - f3) <= w3;
        out[i] = hit ? label : 0;
    }
}

//! Labels n voxels of a row; rows may cross storage parts.
void labelRow(const CASegmentation::tDensity& density, int densityIndex, tRegionVolume& regions,
              int regionIndex, int n, const SLabelling& l)
{
    while (n > 0)
    {
        int densityRun = 0, regionRun = 0;
        const std::int16_t* in = density.getStorage().getRun(densityIndex, densityRun);
        std::uint16_t* out = regions.getStorage().getRun(regionIndex, regionRun);
        const int k = std::min(n, std::min(densityRun, regionRun));
        if (l.intervals > 0)
        {
            labelByIntervals(in, out, k, l);
        }
        else
        {
            const std::uint16_t* lut = l.labels.data();
            for (int i = 0; i < k; ++i) out[i] = lut[static_cast<std::uint16_t>(in[i]) ^ 0x8000u];
        }
        densityIndex += k;
        regionIndex += k;
        n -= k;
    }
}

//! Whether a component of the fit rests on fewer distinct densities within two standard
//! deviations of its mean than a component needs.
bool hasCollapsed(const CVolumeEM::tEstimator& estimator, int count)
{
    const std::vector<double>& distinct = estimator.getValues();
    const auto& components = estimator.getComponents();
    const std::size_t n = std::min(components.size(), std::size_t(count));
    for (std::size_t i = 0; i < n; ++i)
    {
        const double reach = 2.0 * std::sqrt(components[i].variance);
        const auto from =
            std::lower_bound(distinct.begin(), distinct.end(), components[i].mean - reach);
        const auto to = std::upper_bound(from, distinct.end(), components[i].mean + reach);
        if (to - from < CVolumeEM::DISTINCT_DENSITIES_PER_COMPONENT) return true;
    }
    return false;
}

}  // namespace

void CVolumeEM::fitClass(const CTrainingSet<CVoxelValue>& set, tEstimator& estimator,
                         std::vector<double>& mixture, double& peak)
{
    tvk::math::CVector<double> samples(set.getSize());
    std::copy(set.getPtr(), set.getPtr() + set.getSize(), samples.getPtr());
    int count = m_componentCount;
    estimator.estimate(samples, count);
    const int enough =
        std::max(1, int(estimator.getValues().size()) / DISTINCT_DENSITIES_PER_COMPONENT);
    while (count > 1 && (count > enough || hasCollapsed(estimator, count)))
    {
        // Each smaller fit as a new estimator makes it.
        count = std::min(count - 1, enough);
        estimator = tEstimator();
        estimator.estimate(samples, count);
    }

    std::vector<tvk::math::SGaussianComponent> components = estimator.getComponents();
    components.resize(std::min<std::size_t>(components.size(), static_cast<std::size_t>(count)));
    mixture.assign(TABLE_SIZE, 0.0);
    peak = 0.0;
    for (int i = 0; i < TABLE_SIZE; ++i)
    {
        const double x = i - TABLE_OFFSET;
        double p = 0.0;
        for (tvk::math::SGaussianComponent& c : components) p += c.weight * c.density(x);
        mixture[i] = p;
        // The peak covers the densities the table covers.
        if (i == 0 || p > peak) peak = p;
    }
}

bool CVolumeEM::train(const CTrainingSet<CVoxelValue>& setA, const CTrainingSet<CVoxelValue>& setB)
{
    if (!setA.isEmpty())
    {
        fitClass(setA, m_estimatorA, m_mixtureA, m_peakA);
        m_trainedA = true;
    }
    if (!setB.isEmpty())
    {
        fitClass(setB, m_estimatorB, m_mixtureB, m_peakB);
        m_trainedB = true;
    }
    return true;
}

void CVolumeEM::buildTable()
{
    m_decisionTable.assign(TABLE_SIZE, 0);
    for (int i = 0; i < TABLE_SIZE; ++i)
    {
        bool classA = false;
        if (m_trainedA && m_trainedB)
        {
            // Ties go to class A.
            classA = m_mixtureB[i] / m_peakB <= m_mixtureA[i] / m_peakA;
        }
        else if (m_trainedA)
        {
            // A lone class still means what it means beside the other: what is typical
            // of A is A, everything else is B.
            classA = !(m_mixtureA[i] / m_peakA < SINGLE_CLASS_THRESHOLD);
        }
        else if (m_trainedB)
        {
            classA = m_mixtureB[i] / m_peakB < SINGLE_CLASS_THRESHOLD;
        }
        m_decisionTable[i] = classA ? 1 : 0;
    }
}

namespace
{
SLabelling makeLabelling(const std::vector<std::int32_t>& table, int label)
{
    SLabelling l;
    l.label = static_cast<std::uint16_t>(label);
    l.labels.resize(CVolumeEM::TABLE_SIZE);
    int intervals = 0;
    bool simple = l.label != 0;
    for (int i = 0; i < CVolumeEM::TABLE_SIZE; ++i)
    {
        const bool a = table[i] == 1;
        l.labels[i] = a ? l.label : 0;
        if (!a || !simple) continue;
        const std::uint16_t density = static_cast<std::uint16_t>(i - CVolumeEM::TABLE_OFFSET);
        if (i > 0 && table[i - 1] == 1)
        {
            ++l.width[intervals - 1];
        }
        else if (intervals < SLabelling::MAX_INTERVALS)
        {
            l.first[intervals] = density;
            l.width[intervals] = 0;
            ++intervals;
        }
        else
        {
            simple = false;
        }
    }
    if (simple && intervals > 0)
    {
        // Unused slots repeat the first interval.
        for (int k = intervals; k < SLabelling::MAX_INTERVALS; ++k)
        {
            l.first[k] = l.first[0];
            l.width[k] = l.width[0];
        }
        l.intervals = intervals;
    }
    return l;
}
}  // namespace

void CVolumeEM::segment(const tDensity& density, data::CRegionData& regions, int label)
{
    segmentVolume(density, regions, label);
}

void CVolumeEM::segmentVolume(const tDensity& density, data::CRegionData& regions, int label)
{
    buildTable();
    const SLabelling labelling = makeLabelling(m_decisionTable, label);
    tRegionVolume& out = regions;
    // Every region voxel is rewritten; the region volume has the density volume's
    // size, and a smaller density volume must not be read past its end.
    const int nx = std::min(out.getXSize(), density.getXSize());
    const int ny = std::min(out.getYSize(), density.getYSize());
    const int nz = std::min(out.getZSize(), density.getZSize());
    if (nx < out.getXSize() || ny < out.getYSize() || nz < out.getZSize())
    {
        out.fill(0);
    }
    if (nx <= 0 || ny <= 0) return;
        // Planes handed out a few at a time: a busy core must not hold up the rest.
#pragma omp parallel for schedule(dynamic, 4)
    for (int z = 0; z < nz; ++z)
    {
        for (int y = 0; y < ny; ++y)
        {
            labelRow(density, density.getIdx(0, y, z), out, out.getIdx(0, y, z), nx, labelling);
        }
    }
}

void CVolumeEM::segmentPlane(const tDensity& density, data::CRegionData& regions,
                             const SPlaneDescriptor& plane, int label)
{
    if (plane.skip != 0) return;
    buildTable();
    tRegionVolume& out = regions;
    if (plane.z < 0 || plane.z >= out.getZSize() || plane.z >= density.getZSize()) return;
    const int nx = std::min({plane.xSize, out.getXSize(), density.getXSize()});
    const int ny = std::min({plane.ySize, out.getYSize(), density.getYSize()});
    if (nx <= 0) return;
    const SLabelling labelling = makeLabelling(m_decisionTable, label);
    for (int y = 0; y < ny; ++y)
    {
        labelRow(density, density.getIdx(0, y, plane.z), out, out.getIdx(0, y, plane.z), nx,
                 labelling);
    }
}

}  // namespace seg
