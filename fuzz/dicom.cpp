// Reads one DICOM file from arbitrary bytes through the header reader and both
// slice loaders. A refusal is a false answer; an exception, a crash, a hang or
// a large allocation is a finding.
#include "data/Dicom.h"
#include "data/DicomLoader.h"
#include "image/DicomSlice.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
//! The readers take paths: each input goes to one file per process, in memory when possible.
const std::string& inputPath()
{
    static const std::string path = []
    {
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(dir) + "/ostrada-fuzz-dicom-" + std::to_string(getpid()) + ".dcm";
    }();
    return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = inputPath();
    if (FILE* f = std::fopen(path.c_str(), "wb"))
    {
        const bool written = std::fwrite(data, 1, size, f) == size;
        std::fclose(f);
        if (!written) return 0;
    }
    else
    {
        return 0;
    }

    data::CDicom header;
    if (header.open(path))
    {
        (void)header.getSeriesUid();
        std::vector<data::CDicom::tPositionKey> keys;
        header.getPositionKeys(keys);
    }
    tvk::img::CDicomSlice slice;
    data::CDicomLoader::loadSliceFile(path, slice, true);
    data::CDicomLoader::tSliceList slices;
    data::CDicomLoader::loadSlicesFile(path, slices, true);
    return 0;
}
