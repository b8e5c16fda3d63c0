#pragma once

#include <osg/Matrixd>
#include <osg/Quat>
#include <osg/Vec3d>

namespace scene
{
//! Vectors shorter than this have no usable direction.
constexpr double MIN_DIRECTION_LENGTH = 1e-9;

//! The rotation turning `from` onto `to`. False (and `out` left alone) when either
//! vector is shorter than `minLength`: a zero vector would make the rotation NaN.
bool rotationBetween(const osg::Vec3d& from, const osg::Vec3d& to, osg::Quat& out,
                     double minLength = MIN_DIRECTION_LENGTH);

//! The rotation turning `from` onto `to`, or the identity when either has no direction.
osg::Quat rotationOrIdentity(const osg::Vec3d& from, const osg::Vec3d& to);

//! True when every element of the matrix is finite.
bool isFinite(const osg::Matrixd& m);

//! True when every component of the rotation is finite.
bool isFinite(const osg::Quat& q);

}  // namespace scene
