#pragma once

#include <osg/Matrixd>
#include <osg/Vec3f>

namespace scene
{
//! The normal plane's frame: plane coordinates (x across the jaw, y up, z along the
//! curve's direction) to the scene's volume millimetres, from the plane's position and
//! direction; false when the direction has no horizontal part.
bool normalPlaneFrame(const osg::Vec3f& position, const osg::Vec3f& direction, osg::Matrixd& frame);

}  // namespace scene
