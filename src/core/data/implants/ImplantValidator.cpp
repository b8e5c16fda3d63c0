/*
 * Checks placed implants pairwise for two faults: surfaces closer than a minimum gap, and axes
 * differing by more than a maximum angle while their middles lie within a neighbour distance.
 * collect turns each used storage slot into an axis segment from the entry point along the unit
 * direction for the implant's length, dropping implants with non-finite values. verify then tests
 * every pair; gaps are the shortest distance between the two segments minus both radii.
 */
#include "data/implants/ImplantValidator.h"

#include "data/implants/Implant.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"

#include "base/Log.h"

#include <algorithm>
#include <cmath>

namespace data
{
namespace
{
osg::Vec3d unit(const osg::Vec3d& v)
{
    const double len = v.length();
    // A zero vector is returned unchanged, so an implant with zero direction becomes a single
    // point at its entry.
    return len > 0 ? v / len : v;
}

osg::Vec3d middle(const CImplantValidator::SImplantAxis& a)
{
    return a.entry + unit(a.direction) * (a.length * 0.5);
}

// Closest points of two segments p0 + s*u, q0 + t*v with s, t in [0, 1].
double segmentDistance(const osg::Vec3d& p0, const osg::Vec3d& u, const osg::Vec3d& q0, const osg::Vec3d& v)
{
    const osg::Vec3d w = p0 - q0;
    const double a = u * u, b = u * v, c = v * v, d = u * w, e = v * w;
    const double denom = a * c - b * b;
    double s = 0.0, t = 0.0;
    // a and c are squared segment lengths; when both are zero the segments are points.
    if (a <= 0.0 && c <= 0.0) return w.length();
    if (a <= 0.0)
    {
        t = std::clamp(e / c, 0.0, 1.0);
    }
    else if (c <= 0.0)
    {
        s = std::clamp(-d / a, 0.0, 1.0);
    }
    else
    {
        // Near-parallel segments (denom tiny against a*c) take s = 0. Example: u = v = (0,0,5), w
        // = (3,0,0) gives a = b = c = 25, d = e = 0, denom = 0, so s = t = 0 and the distance is
        // 3.
        s = denom > 1e-12 * a * c ? std::clamp((b * e - c * d) / denom, 0.0, 1.0) : 0.0;
        t = (b * s + e) / c;
        // When t leaves [0, 1] it is clamped, and s is recomputed as the point of the first
        // segment closest to that endpoint.
        if (t < 0.0)
        {
            t = 0.0;
            s = std::clamp(-d / a, 0.0, 1.0);
        }
        else if (t > 1.0)
        {
            t = 1.0;
            s = std::clamp((b - d) / a, 0.0, 1.0);
        }
    }
    return ((p0 + u * s) - (q0 + v * t)).length();
}
} // namespace

double CImplantValidator::implantDistance(const SImplantAxis& a, const SImplantAxis& b)
{
    return (middle(a) - middle(b)).length();
}

double CImplantValidator::axisDistance(const SImplantAxis& a, const SImplantAxis& b)
{
    return segmentDistance(a.entry, unit(a.direction) * a.length, b.entry, unit(b.direction) * b.length);
}

bool CImplantValidator::verify(const std::vector<SImplantAxis>& implants, double neighbourDistance,
                               tFindings& findings) const
{
    findings.clear();
    const std::size_t n = implants.size();
    if (n == 0) return true;
    // Every pair is checked (at most 190): comparing each implant only with its
    // nearest successor misses a second close neighbour, and middles hide tilted
    // implants that touch at the apex.
    for (std::size_t i = 0; i + 1 < n; ++i)
    {
        for (std::size_t j = i + 1; j < n; ++j)
        {
            const SImplantAxis& a = implants[i];
            const SImplantAxis& b = implants[j];
            // Clamped because rounding can push the dot product of unit vectors just past 1, where
            // acos gives NaN.
            const double dot = std::clamp(unit(a.direction) * unit(b.direction), -1.0, 1.0);
            const double angle = std::acos(dot);
            // The angle is reported only for neighbours whose middles are nearer than
            // neighbourDistance.
            if (angle > m_maxAngle && neighbourDistance > implantDistance(a, b))
                findings.push_back({NOT_PARALLEL, a.slot, b.slot, angle});
            // Negative when the cylinders overlap; e.g. axes 5 mm apart with radii 2 give a gap of
            // 1, below the default minimum of 2.
            const double gap = axisDistance(a, b) - a.radius - b.radius;
            if (gap < m_minDistance) findings.push_back({TOO_CLOSE, a.slot, b.slot, gap});
        }
    }
    return !findings.empty();
}

namespace
{
bool isFinite(const osg::Vec3d& v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}
} // namespace

std::vector<CImplantValidator::SImplantAxis> CImplantValidator::collect(CDataStorage& storage)
{
    std::vector<SImplantAxis> axes;
    for (int slot = 0; slot < Storage::IMPLANT_SLOTS; ++slot)
    {
        CObjectPtr<CImplant> implant(storage.getEntry(Storage::Implant + slot, ENTRY_READ));
        if (!implant->hasData()) continue;
        SImplantAxis axis;
        // Findings carry the implant's stored slot id, not the loop index.
        axis.slot = implant->getSlotId();
        axis.entry = implant->getEntryPoint();
        axis.direction = osg::Vec3d(implant->getDirection());
        axis.length = implant->getType().length;
        axis.radius = implant->getType().radius;
        // A NaN compares false with every limit and would pass unnoticed.
        if (!std::isfinite(axis.radius) || !std::isfinite(axis.length) || !isFinite(axis.entry) ||
            !isFinite(axis.direction))
        {
            // The log names implants one-based by loop index.
            TVK_LOG_WARNING("CImplantValidator::verify(): implant " + std::to_string(slot + 1) +
                            " has no usable size or placement and is not checked");
            continue;
        }
        axes.push_back(axis);
    }
    return axes;
}

bool CImplantValidator::verify(tFindings& findings, CDataStorage* storage)
{
    const std::vector<SImplantAxis> axes = collect(storage ? *storage : *CDataStorage::getInstance());
    // Uses the neighbour distance set on this validator.
    return verify(axes, m_neighbourDistance, findings);
}

} // namespace data
