#include "graph/scene/NormalPlaneFrame.h"

#include <cmath>

namespace scene
{
bool normalPlaneFrame(const osg::Vec3f& p, const osg::Vec3f& direction, osg::Matrixd& frame)
{
    osg::Vec3d d(direction);
    osg::Vec3d u(-d.y(), d.x(), 0);
    // No horizontal part (the reset's zero direction included): no plane frame.
    if (!(u.length2() > 0.0) || !std::isfinite(u.length2()) || !std::isfinite(p.length2()))
        return false;
    d.normalize();
    u.normalize();
    frame.set(u.x(), u.y(), u.z(), 0, 0, 0, 1, 0, d.x(), d.y(), d.z(), 0, p.x(), p.y(), p.z(), 1);
    return true;
}

}  // namespace scene
