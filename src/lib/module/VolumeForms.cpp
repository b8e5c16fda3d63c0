#include "module/VolumeForms.h"

#include "module/Compressor.h"

#include <atomic>
#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace tvk::mod
{
using Serializer::CReadFailed;
using Serializer::CWriteFailed;

namespace
{
std::atomic<std::uint64_t> s_readLimit{0};

std::uint64_t availableMemory()
{
    // MemAvailable counts reclaimable cache too; free pages alone would refuse
    // volumes a busy machine can hold.
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kb = 0;
    std::string unit;
    while (meminfo >> key >> kb >> unit)
    {
        if (key == "MemAvailable:") return kb * 1024;
    }
    long pages = sysconf(_SC_AVPHYS_PAGES);
    long size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0
               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size)
               : 0;
}

//! With releaseZeros, the pages of each storage part that hold only zeros go back to the
//! system once the rows have left the part: reading never-written memory makes it
//! resident on some systems, and a label volume is mostly, often wholly, zeros.
template <class T>
void writeVolume(CChannelSerializer& s, const img::CVolume<T, base::CPartedData<T>>& volume,
                 const char* name, int method, bool releaseZeros = false)
{
    const int sx = volume.getXSize(), sy = volume.getYSize(), sz = volume.getZSize();
    s.beginWrite(name, method, Entity::CHUNK_SIZE);
    s.writeInt(sx);
    s.writeInt(sy);
    s.writeInt(sz);
    s.setMax(sz);
    std::vector<T> row(static_cast<std::size_t>(sx));
    const auto& storage = volume.getStorage();
    int released = 0;  // the parts before this one gave back their zero pages
    const auto releaseBefore = [&](int part)
    {
        for (; releaseZeros && released < part; ++released) storage.releaseZeroPages(released);
    };
    for (int z = 0; z < sz; ++z)
    {
        for (int y = 0; y < sy; ++y)
        {
            releaseBefore(volume.getIdx(0, y, z) >> base::CPartedData<T>::PART_SHIFT);
            // A row inside one storage part goes out from where it lies.
            int run = 0;
            const T* inPlace = volume.getStorage().getRun(volume.getIdx(0, y, z), run);
            if (run < sx)
            {
                img::readElements(volume.getStorage(), volume.getIdx(0, y, z), row.data(), sx);
                inPlace = row.data();
            }
            s.writeVoxels(inPlace, sx);
        }
        if (!s.progress()) throw CWriteFailed();
    }
    releaseBefore(storage.getParts());
    s.endWrite();
}

template <class T>
void readVolume(CChannelSerializer& s, img::CVolume<T, base::CPartedData<T>>& volume,
                const char* name)
{
    s.beginRead(name);
    const std::int32_t sx = s.readInt();
    const std::int32_t sy = s.readInt();
    const std::int32_t sz = s.readInt();
    // The sizes come from the file: check them before anything is allocated.
    if (sx < 1 || sy < 1 || sz < 1) throw CReadFailed();
    const std::int64_t m2 = 2 * static_cast<std::int64_t>(volume.getMargin());
    const std::int64_t a = sx + m2, b = sy + m2, c = sz + m2;
    if (a > INT_MAX || b > INT_MAX || c > INT_MAX || a * b > INT_MAX || a * b * c > INT_MAX)
        throw CReadFailed();
    const std::uint64_t bytes = static_cast<std::uint64_t>(a * b * c) * sizeof(T);
    if (bytes > getVolumeReadLimit()) throw CReadFailed();

    s.setMax(sz);
    volume.resize(sx, sy, sz, volume.getMargin());
    std::vector<T> row(static_cast<std::size_t>(sx));
    // This thread alone writes the voxels: the first write to each new page would stop
    // it, so the parts are made resident on all threads, each just before it is reached.
    const auto& storage = volume.getStorage();
    int prefaulted = 0;
    for (int z = 0; z < sz; ++z)
    {
        const int lastPart = volume.getIdx(sx - 1, sy - 1, z) >> base::CPartedData<T>::PART_SHIFT;
        for (; prefaulted <= lastPart && prefaulted < storage.getParts(); ++prefaulted)
            storage.prefaultPart(prefaulted);
        for (int y = 0; y < sy; ++y)
        {
            int run = 0;
            T* inPlace = volume.getStorage().getRun(volume.getIdx(0, y, z), run);
            if (run >= sx)
            {
                s.readVoxels(inPlace, sx);
                continue;
            }
            s.readVoxels(row.data(), sx);
            img::writeElements(volume.getStorage(), volume.getIdx(0, y, z), row.data(), sx);
        }
        if (!s.progress()) throw CReadFailed();
    }
    // The sizes fix the payload's length: more of it means a damaged block.
    if (s.hasMoreValues()) throw CReadFailed();
    s.endRead();
}
}  // namespace

void setVolumeReadLimit(std::uint64_t bytes) { s_readLimit = bytes; }

std::uint64_t getVolumeReadLimit()
{
    std::uint64_t limit = s_readLimit;
    return limit ? limit : availableMemory();
}

void serialize(CChannelSerializer& s, const tDensityVolume16& volume)
{
    writeVolume(s, volume, VolumeBlock::DENSITY, Compression::DENSITY);
}

void deserialize(CChannelSerializer& s, tDensityVolume16& volume)
{
    readVolume(s, volume, VolumeBlock::DENSITY);
}

void serialize(CChannelSerializer& s, const tLabelVolume16& volume)
{
    writeVolume(s, volume, VolumeBlock::LABELS, Compression::ZLIB, true);
}

void deserialize(CChannelSerializer& s, tLabelVolume16& volume)
{
    readVolume(s, volume, VolumeBlock::LABELS);
}

void serialize(CChannelSerializer& s, const img::CDensityVolume& volume)
{
    serialize(s, static_cast<const tDensityVolume16&>(volume));
    s.beginWrite(VolumeBlock::VOXEL_SIZE, Compression::RAW, Entity::CHUNK_SIZE);
    s.writeDouble(volume.getDX());
    s.writeDouble(volume.getDY());
    s.writeDouble(volume.getDZ());
    s.endWrite();
}

void deserialize(CChannelSerializer& s, img::CDensityVolume& volume)
{
    deserialize(s, static_cast<tDensityVolume16&>(volume));
    s.beginRead(VolumeBlock::VOXEL_SIZE);
    const double dx = s.readDouble();
    const double dy = s.readDouble();
    const double dz = s.readDouble();
    s.endRead();
    volume.setVoxel(dx, dy, dz);
}

}  // namespace tvk::mod
