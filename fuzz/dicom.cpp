// Reads one DICOM file from arbitrary bytes through the header reader and both
// slice loaders. A refusal is a false answer; an exception, a crash, a hang or
// a large allocation is a finding.
#include "data/Dicom.h"
#include "data/DicomLoader.h"
#include "image/DicomSlice.h"

#include "MemoryFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzz::inputFile(data, size);
    if (path.empty()) return 0;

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
