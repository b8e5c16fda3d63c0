#pragma once

#include "image/Kernel.h"
#include "image/VolumeFilter.h"

#include <algorithm>

namespace tvk::img
{
//! Weighted 3 x 3 x 3 average: weight 4 for the voxel, 2 for its six face
//! neighbours, 1 for the other twenty; the sum times float(1/36), integer part.
template <class V>
class CVolumeAvg3Filter : public CVolumeFilter<V>
{
public:
    using tVoxel = typename V::tVoxel;

    //! The weights, made once.
    static const CKernel3D& getKernel()
    {
        static const CKernel3D kernel = []
        {
            float w[27];
            for (int z = 0; z < 3; ++z)
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < 3; ++x)
                    {
                        const int away = (x != 1) + (y != 1) + (z != 1);
                        w[z * 9 + y * 3 + x] = away == 0 ? 4.0f : (away == 1 ? 2.0f : 1.0f);
                    }
            return CKernel3D(3, w);
        }();
        return kernel;
    }

    //! Filtered value at voxel (x, y, z). Neighbours are read inside the
    //! volume's storage: beyond the margin the nearest stored voxel stands in.
    static tVoxel getResponse(const V& volume, int x, int y, int z)
    {
        const CKernel3D& k = getKernel();
        const int m = volume.getMargin();
        float sum = 0.0f;
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                {
                    const int xx = std::clamp(x + dx, -m, volume.getXSize() + m - 1);
                    const int yy = std::clamp(y + dy, -m, volume.getYSize() + m - 1);
                    const int zz = std::clamp(z + dz, -m, volume.getZSize() + m - 1);
                    sum +=
                        static_cast<float>(volume.get(xx, yy, zz)) * k.at(dx + 1, dy + 1, dz + 1);
                }
        return static_cast<tVoxel>(static_cast<int>(sum * static_cast<float>(1.0 / 36.0)));
    }

    //! Filters every voxel of the common extent; false, with nothing written,
    //! when the source has no margin for the neighbours.
    bool operator()(const V& source, V& destination) override
    {
        if (source.getMargin() < 1) return false;
        this->applyPerVoxel(source, destination, &getResponse);
        return true;
    }
};

}  // namespace tvk::img
