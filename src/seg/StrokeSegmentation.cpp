#include "seg/StrokeSegmentation.h"

#include "base/Log.h"
#include "data/volume/DensityData.h"
#include "data/document/GlobalSignals.h"
#include "data/storage/ObjectPtr.h"
#include "data/volume/RegionData.h"
#include "data/storage/Storage.h"
#include "data/storage/StorageIds.h"
#include "data/storage/UndoManager.h"
#include "seg/VolumeEM.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

namespace seg
{
namespace
{
using data::storage;

//! Steps from voxel a to voxel b, one face neighbour at a time, through every voxel the
//! line between their centres crosses, and hands each voxel after a to visit. Where the
//! line passes exactly through an edge or a corner, x steps before y before z. Exact:
//! the crossings are compared in whole numbers.
template <class TVisit>
void walkLine(const int* a, const int* b, TVisit&& visit)
{
    int v[3] = {a[0], a[1], a[2]};
    long long length[3], step[3], crossed[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k)
    {
        length[k] = b[k] >= a[k] ? b[k] - a[k] : a[k] - b[k];
        step[k] = b[k] >= a[k] ? 1 : -1;
    }
    // The line leaves a voxel along axis k for the (crossed[k] + 1)-th time at the
    // parameter (2 crossed[k] + 1) / (2 length[k]) of its length.
    const auto before = [&](int i, int j)
    { return (2 * crossed[i] + 1) * length[j] < (2 * crossed[j] + 1) * length[i]; };
    for (long long n = length[0] + length[1] + length[2]; n > 0; --n)
    {
        int axis = -1;
        for (int k = 0; k < 3; ++k)
        {
            if (crossed[k] == length[k]) continue;
            if (axis < 0 || before(k, axis)) axis = k;
        }
        ++crossed[axis];
        v[axis] += int(step[axis]);
        visit(v);
    }
}
}  // namespace

std::vector<osg::Vec3f> CStrokeSegmentation::sampledVoxels(const std::vector<osg::Vec3f>& voxels,
                                                           const data::CDensityData& density)
{
    const int size[3] = {density.getXSize(), density.getYSize(), density.getZSize()};
    const auto inside = [&](const int* v)
    {
        return v[0] >= 0 && v[1] >= 0 && v[2] >= 0 && v[0] < size[0] && v[1] < size[1] &&
               v[2] < size[2];
    };
    std::vector<osg::Vec3f> out;
    const auto emit = [&](const int* v)
    {
        if (inside(v)) out.push_back(osg::Vec3f(float(v[0]), float(v[1]), float(v[2])));
    };
    int from[3] = {};
    for (std::size_t i = 0; i < voxels.size(); ++i)
    {
        int to[3];
        for (int a = 0; a < 3; ++a)
        {
            // Bounded so that a wild point cannot make the walk long; NaN goes to the margin.
            const float c = voxels[i][a];
            to[a] = c >= -1.0f ? (c <= float(size[a]) ? int(std::floor(c)) : size[a]) : -1;
        }
        if (i == 0)
        {
            emit(to);
        }
        else
        {
            walkLine(from, to, emit);
        }
        std::copy(to, to + 3, from);
    }
    return out;
}

int CStrokeSegmentation::addStroke(const std::vector<osg::Vec3f>& voxels, int button)
{
    CVoxelNeighbourhoodSampler& sampler = button == BUTTON_RIGHT ? m_samplerB : m_samplerA;
    const int id = GetActiveDataSetSignal::getInstance()->invoke();
    data::CObjectPtr<data::CDensityData> density(storage().getEntry(id));
    const std::vector<osg::Vec3f> sampled = sampledVoxels(voxels, *density);
    for (const osg::Vec3f& v : sampled) sampler.sample(v, *density);
    return int(sampled.size());
}

bool CStrokeSegmentation::run()
{
    std::unique_ptr<data::CSnapshot> nothing;
    return run(nothing);
}

bool CStrokeSegmentation::run(std::unique_ptr<data::CSnapshot>& learnt)
{
    m_error.clear();
    try
    {
        return runUnguarded(learnt);
    }
    catch (const std::exception& e)
    {
        m_error = std::string("The tissue segmentation failed: ") + e.what();
    }
    catch (...)
    {
        m_error = "The tissue segmentation failed.";
    }
    TVK_LOG_WARNING(m_error);
    // The labels may be partly written: the views must show what is there now.
    data::CObjectPtr<data::CRegionData> regions(
        storage().getEntry(data::Storage::RegionData, data::ENTRY_CREATE));
    storage().invalidate(regions.getEntry(), 0);
    return false;
}

bool CStrokeSegmentation::runUnguarded(std::unique_ptr<data::CSnapshot>& learnt)
{
    auto classifier = std::make_unique<CVolumeEM>();
    classifier->train(m_samplerA.getTrainingSet(), m_samplerB.getTrainingSet());

    const int id = GetActiveDataSetSignal::getInstance()->invoke();
    data::CObjectPtr<data::CRegionData> regions(storage().getEntry(data::Storage::RegionData));
    data::CObjectPtr<data::CDensityData> density(storage().getEntry(id));
    if (regions->getXSize() != density->getXSize() || regions->getYSize() != density->getYSize() ||
        regions->getZSize() != density->getZSize())
    {
        // The voxels of the two volumes would not correspond.
        m_error = "The tissue segmentation was refused: the region volume (" +
                  std::to_string(regions->getXSize()) + "x" + std::to_string(regions->getYSize()) +
                  "x" + std::to_string(regions->getZSize()) +
                  ") differs from the density volume (" + std::to_string(density->getXSize()) +
                  "x" + std::to_string(density->getYSize()) + "x" +
                  std::to_string(density->getZSize()) + ").";
        TVK_LOG_WARNING(m_error);
        return false;
    }
    {
        // Read brought up to date first: a pending update would drop the snapshot.
        data::CObjectPtr<data::CUndoManager> undo(storage().getEntry(data::Storage::UndoManager));
        std::unique_ptr<data::CSnapshot> step(regions->getUndo().makeVolumeSnapshot());
        if (learnt) step->addSnapshot(learnt.release());
        undo->push(step.release());
    }
    classifier->segment(*density, *regions, LABEL);
    regions->setColoringFlag(true);
    storage().invalidate(regions.getEntry(), 0);
    return true;
}

}  // namespace seg
