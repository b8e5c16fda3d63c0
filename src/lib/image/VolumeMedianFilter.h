#pragma once

#include "image/VolumeFilter.h"

#include <algorithm>

namespace tvk::img
{
//! Median of the n x n x n block whose lowest corner is the voxel
//! (x .. x + n - 1 along each axis).
template <class V>
class CVolumeMedianFilter : public CVolumeFilter<V>
{
public:
    using tVoxel = typename V::tVoxel;

    //! Block side, 1 to MAX_SIZE.
    static constexpr int MAX_SIZE = 7;

    explicit CVolumeMedianFilter(int size = 3) : m_size(std::clamp(size, 1, MAX_SIZE)) {}
    int getSize() const { return m_size; }

    //! Median of the block at voxel (x, y, z), found by selection. Voxels are
    //! read inside the storage: beyond the margin the nearest stored voxel stands in.
    tVoxel getResponse(const V& volume, int x, int y, int z) const
    {
        tVoxel buffer[MAX_SIZE * MAX_SIZE * MAX_SIZE];
        const int m = volume.getMargin();
        int n = 0;
        for (int dz = 0; dz < m_size; ++dz)
            for (int dy = 0; dy < m_size; ++dy)
                for (int dx = 0; dx < m_size; ++dx)
                {
                    const int xx = std::clamp(x + dx, -m, volume.getXSize() + m - 1);
                    const int yy = std::clamp(y + dy, -m, volume.getYSize() + m - 1);
                    const int zz = std::clamp(z + dz, -m, volume.getZSize() + m - 1);
                    buffer[n++] = volume.get(xx, yy, zz);
                }
        std::nth_element(buffer, buffer + n / 2, buffer + n);
        return buffer[n / 2];
    }

    //! Filters every voxel of the common extent; false, with nothing written,
    //! when the source margin cannot hold the far side of a block.
    bool operator()(const V& source, V& destination) override
    {
        if (source.getMargin() < m_size - 1) return false;
        this->applyPerVoxel(source, destination,
                            [this](const V& v, int x, int y, int z)
                            { return getResponse(v, x, y, z); });
        return true;
    }

private:
    int m_size;
};

}  // namespace tvk::img
