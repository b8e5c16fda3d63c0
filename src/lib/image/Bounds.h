#pragma once

#include <cmath>
#include <cstdint>

namespace tvk::img
{
//! The one set of limits for every volume, voxel and coordinate the program
//! makes or reads: the DICOM import builds nothing outside them, and the volume
//! and workspace loads refuse anything outside them before changing anything.
//! Every test is false for NaN.
struct SBounds
{
    //! Voxel edge in millimetres: finer than any dental or micro CT, and coarser
    //! than the thickest slices a scanner writes.
    static constexpr double MIN_VOXEL_SIZE = 0.001;
    static constexpr double MAX_VOXEL_SIZE = 100.0;
    //! Voxels along one axis.
    static constexpr std::int64_t MAX_SIDE = 16384;
    //! Voxels of a volume, margins included: 1.5 * 2^30, 3 GiB of 16-bit values (a
    //! 1024^3 CBCT with its margins is 1.09 * 2^30). Voxel indices are 32-bit ints and
    //! every byte count and offset is 64-bit; the quarter of the int range left above
    //! the limit holds more than the largest plane (MAX_SIDE and margins, squared), a
    //! row and a storage part, so an index that many elements past the last voxel
    //! still fits.
    static constexpr std::int64_t MAX_VOXELS = (std::int64_t(3) << 29);
    //! Distance of a point from the origin along any axis, in millimetres (a kilometre):
    //! patient positions, mesh vertices, curve points. Anything farther is damage.
    static constexpr double MAX_COORDINATE = 1.0e6;

    static bool isVoxelSize(double d) { return d >= MIN_VOXEL_SIZE && d <= MAX_VOXEL_SIZE; }
    static bool isVoxelSize(double dx, double dy, double dz)
    {
        return isVoxelSize(dx) && isVoxelSize(dy) && isVoxelSize(dz);
    }
    //! Voxels of the sizes with a margin on every side: what MAX_VOXELS limits. The
    //! caller keeps the sizes and margin at most MAX_SIDE.
    static std::int64_t voxelsWithMargin(std::int64_t x, std::int64_t y, std::int64_t z, int margin)
    {
        const std::int64_t m = 2 * std::int64_t(margin);
        return (x + m) * (y + m) * (z + m);
    }
    //! Sizes of at least one voxel each, within the side and voxel limits with the margin.
    static bool isVolumeSize(std::int64_t x, std::int64_t y, std::int64_t z, int margin)
    {
        if (x < 1 || y < 1 || z < 1 || margin < 0) return false;
        if (x > MAX_SIDE || y > MAX_SIDE || z > MAX_SIDE || margin > MAX_SIDE) return false;
        return voxelsWithMargin(x, y, z, margin) <= MAX_VOXELS;
    }
    static bool isCoordinate(double c) { return std::fabs(c) <= MAX_COORDINATE; }
    static bool isCoordinate(double x, double y, double z)
    {
        return isCoordinate(x) && isCoordinate(y) && isCoordinate(z);
    }
};

// The room above the voxel limit: the largest plane with 3-voxel margins, a row and a
// storage part of 2^24 elements.
static_assert(SBounds::MAX_VOXELS + (SBounds::MAX_SIDE + 6) * (SBounds::MAX_SIDE + 7) +
                      (std::int64_t(1) << 24) <=
                  INT32_MAX,
              "element indices of a volume within the bounds must fit 32 bits with room");

}  // namespace tvk::img
