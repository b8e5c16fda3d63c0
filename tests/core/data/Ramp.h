#pragma once

namespace data::test
{
//! A voxel value that tells its place: x + 10 y + 100 z.
inline short ramp(int x, int y, int z) { return static_cast<short>(x + 10 * y + 100 * z); }

}  // namespace data::test
