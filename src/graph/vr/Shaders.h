#pragma once

namespace QsVR::shaders
{
//! Shared by the pass-1 and ray-casting programs: fixed-function transform,
//! texture coordinate 0, and the untransformed proxy position as "worldCoords".
extern const char* const VERTEX;
//! Pass 1: writes the back face's texture coordinate and proxy position.
extern const char* const PASS1_FRAGMENT;
//! Ray casting, one per rendering mode (ERenderingMode order).
extern const char* const RAY_FRAGMENT[5];
//! The shaded and surface modes with the gradient read from the prepared gradient
//! volume ("tGradient") instead of six density samples.
extern const char* const SHADED_GRADIENTS_FRAGMENT;
extern const char* const SURFACE_GRADIENTS_FRAGMENT;
//! Pass 3: Lanczos-2 upsampling of the ray-cast image, blended over the scene.
extern const char* const UPSAMPLING_FRAGMENT;

}  // namespace QsVR::shaders
