#pragma once

#include "image/Volume.h"
#include "mesh/MCTriS.h"
#include "base/Progress.h"

#include <cstdint>
#include <vector>

namespace mshk
{
class MCPoll;

//! Thresholds packed for MCMarchingCubes::generate: low in the low 16 bits,
//! high in the high 16 bits, both as signed 16-bit values.
inline std::int32_t packThresholds(int low, int high)
{
    return static_cast<std::int32_t>(std::uint32_t(std::uint16_t(low)) |
                                     std::uint32_t(std::uint16_t(high)) << 16);
}

//! Closed iso-surface of the voxels whose value lies in [low, high], and the
//! flat-area reduction of such a surface.
class MCMarchingCubes : public tvk::mod::CProgress
{
public:
    using tVolume = tvk::img::CVolume<short>;

    MCMarchingCubes();
    ~MCMarchingCubes() override;
    MCMarchingCubes(const MCMarchingCubes&) = delete;
    MCMarchingCubes& operator=(const MCMarchingCubes&) = delete;

    //! Grid size and voxel size (the voxel size is kept as the given float32 values).
    void setVolumeGeometry(int x, int y, int z, float dx, float dy, float dz);

    //! Appends the surface to the mesh; false when the progress callback
    //! cancels, and then the mesh is left as it was. Runs on OpenMP's threads by
    //! slabs of slices; the result does not depend on their number. The bar moves
    //! once per slice; slices of many cells are also asked about within.
    bool generate(MCTriS& mesh, std::int32_t thresholds, const tVolume& volume);
    //! Nothing is kept between runs any more; kept for the callers that free early.
    void freeBuffers() {}

    //! Removes vertices inside flat regions and along straight ridges, then
    //! flips diagonals inside flat regions; false when the progress callback
    //! cancels (the mesh stays whole, with the changes made so far).
    bool reduceFlatAreas(MCTriS& mesh);

private:
    class CSlicer;
    struct SSlab;
    //! Appends the slabs' meshes in order, joining the vertices of the planes
    //! between two slabs as one pass over all slices would have made them.
    static void joinSlabs(MCTriS& mesh, std::vector<SSlab>& slabs, std::size_t planeSize);
    bool collapseOnto(MCTriS& mesh, MCVertex* v, MCVertex* target, const std::vector<MCTri*>& ring);
    //! Flips t's longest edge when that keeps the surface and improves the pair;
    //! the triangle it was flipped with, or null.
    MCTri* tryFlip(MCTriS& mesh, MCTri* t);
    //! Flips diagonals until none improves; false when the callback cancels.
    bool flipDiagonals(MCTriS& mesh, MCPoll& poll);

    int m_sizeX = 0, m_sizeY = 0, m_sizeZ = 0;
    double m_dx = 1.0, m_dy = 1.0, m_dz = 1.0;
};

}  // namespace mshk
