#pragma once

#include "image/DensityVolume.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

//! Fills a 512 x 512 x N volume with a head-like phantom: air, soft tissue, a skull
//! shell, a jaw arch of teeth with metal-bright fillings, smooth gradients and noise
//! of a few tens of HU. zCentre and zRadius place the skull along z (voxels).
inline void fillHeadPhantom(tvk::img::CDensityVolume& v, double zCentre, double zRadius)
{
    const int nx = v.getXSize(), ny = v.getYSize(), nz = v.getZSize();
#pragma omp parallel for schedule(static)
    for (int z = 0; z < nz; ++z)
    {
        std::uint32_t s = 1537u + 7919u * static_cast<std::uint32_t>(z);
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
            {
                const double dx = (x - 256.0) / 220.0, dy = (y - 256.0) / 240.0, dz = (z - zCentre) / zRadius;
                const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
                double hu = -1000.0;
                if (r < 1.0) hu = 30.0 + 25.0 * std::sin(x * 0.02) * std::cos(y * 0.015 + z * 0.01);
                if (r > 0.92 && r < 1.0) hu = 1100.0 + 300.0 * (1.0 - std::fabs(r - 0.96) / 0.04);
                // Teeth on an arch in the lower third.
                const double ax = (x - 256.0) / 150.0, ay = (y - 330.0) / 110.0;
                if (z > 60 && z < 140 && std::fabs(ax * ax + ay * ay - 1.0) < 0.08 && ay < 0.2)
                    hu = ((x / 18 + z / 40) % 5 == 0) ? 6500.0 : 1800.0;
                s = s * 1664525u + 1013904223u;
                const double noise = ((s >> 8) % 61) - 30.0;  // acquisition noise, +-30 HU
                const int value = static_cast<int>(hu + (hu > -990.0 ? noise : noise * 0.2));
                v.set(x, y, z, static_cast<std::int16_t>(std::clamp(value, -1500, 7000)));
            }
    }
}
