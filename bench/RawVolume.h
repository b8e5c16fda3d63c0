#pragma once

#include "image/DensityVolume.h"
#include "image/StorageCopy.h"

#include <fstream>
#include <string>
#include <vector>

//! Fills an already sized volume with int16 voxels from a raw file, x fastest.
inline bool readRawVoxels(const std::string& path, tvk::img::CDensityVolume& volume)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const int nx = volume.getXSize();
    std::vector<short> row(static_cast<std::size_t>(nx));
    for (int z = 0; z < volume.getZSize(); ++z)
        for (int y = 0; y < volume.getYSize(); ++y)
        {
            if (!in.read(reinterpret_cast<char*>(row.data()), std::streamsize(row.size() * sizeof(short))))
                return false;
            tvk::img::writeElements(volume.getStorage(), volume.getIdx(0, y, z), row.data(), nx);
        }
    return true;
}
