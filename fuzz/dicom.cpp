// Reads one DICOM file from arbitrary bytes through the header reader, both
// slice loaders and the import's pixel pass into a small volume. A refusal is
// a false answer; an exception, a crash, a hang or a large allocation is a
// finding.
#include "data/dicom/Dicom.h"
#include "data/dicom/DicomLoader.h"
#include "image/DensityVolume.h"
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
    // Native pixel data are read straight from where the structure walk found them.
    tvk::img::CDensityVolume volume(8, 8, 2);
    data::CDicomLoader::loadPlanesFile(path, {{0, 0}, {0, 1}}, volume);
    return 0;
}
