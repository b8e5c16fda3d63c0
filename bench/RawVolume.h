#pragma once

#include "image/DensityVolume.h"
#include "image/StorageCopy.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <iostream>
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

//! Reads "VOLUME.raw [NX NY NZ]" (after the benchmark flags) and the voxels into a new
//! volume of that size (the default size when not given); false after printing why.
template <class TVolume>
bool loadRawVolumeArgs(int argc, char** argv, std::string& path, int& nx, int& ny, int& nz, TVolume& volume)
{
    if (argc != 2 && argc != 5)
    {
        std::cerr << "usage: " << argv[0] << " [benchmark flags] VOLUME.raw [NX NY NZ]\n";
        return false;
    }
    path = argv[1];
    if (argc == 5)
    {
        nx = std::atoi(argv[2]);
        ny = std::atoi(argv[3]);
        nz = std::atoi(argv[4]);
    }
    volume = std::make_unique<tvk::img::CDensityVolume>(nx, ny, nz);
    if (!readRawVoxels(path, *volume))
    {
        std::cerr << "cannot read " << nx << " x " << ny << " x " << nz << " int16 voxels from " << path << "\n";
        return false;
    }
    return true;
}
