/*
 * Rotation and finiteness helpers that refuse to produce NaN from degenerate input.
 */
#include "graph/scene/SafeRotation.h"

#include <cmath>

namespace scene
{
bool rotationBetween(const osg::Vec3d& from, const osg::Vec3d& to, osg::Quat& out, double minLength)
{
    const double a = from.length();
    const double b = to.length();
    // Written as negated >= so that a NaN length also fails.
    if (!(a >= minLength) || !(b >= minLength)) return false;
    osg::Quat q;
    q.makeRotate(from / a, to / b);
    // A non-finite result is refused too, leaving out untouched.
    if (!isFinite(q)) return false;
    out = q;
    return true;
}

osg::Quat rotationOrIdentity(const osg::Vec3d& from, const osg::Vec3d& to)
{
    osg::Quat q;
    // On failure q keeps its default value, the identity.
    rotationBetween(from, to, q);
    return q;
}

bool isFinite(const osg::Matrixd& m)
{
    const double* p = m.ptr();
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(p[i])) return false;
    return true;
}

bool isFinite(const osg::Quat& q)
{
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(q[i])) return false;
    return true;
}

}  // namespace scene
