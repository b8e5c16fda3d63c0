/*
 * Reads DICOM files into image slices or density-volume planes, and walks a folder tree to collect
 * the files that form series. Each loader follows the same order: open the file, read every
 * ImagePositionPatient, the orientation and the image layout, and check that frames and positions
 * agree. When pixels are wanted, it then converts the data set to explicit little endian, checks
 * the pixel format and decodes frames into a sink. Two sinks exist: one writes slices, the other
 * writes volume planes. Every step reports trouble by throwing CDicomLoadingFailure through
 * fail(), and each public loader catches it and returns false. The directory scan hands each
 * candidate file to a CSeries and polls progress() so the user can cancel.
 */
#include "data/DicomLoader.h"

#include "data/Dicom.h"
#include "data/Series.h"
#include "image/DensityVolume.h"
#include "image/DicomSlice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <set>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcstack.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmimgle/dipixel.h>

using tvk::img::CDicomSlice;

namespace data
{
// Scales v to unit length in place. A length below 1e-5, or a NaN length, zeroes v and returns
// false. For example, (3, 4, 0) has length 5 and becomes (0.6, 0.8, 0).
bool normalizeVector(double v[3])
{
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The negated comparison also sends a NaN length to the failure branch.
    if (!(length >= static_cast<double>(0.00001f)))
    {
        v[0] = v[1] = v[2] = 0.0;
        return false;
    }
    const double inv = 1.0 / length;
    v[0] *= inv;
    v[1] *= inv;
    v[2] *= inv;
    return true;
}

namespace
{
// The single way the reading steps report failure; the public loaders catch the exception and
// answer false.
[[noreturn]] void fail() { throw CDicomLoadingFailure(); }

std::string joinPath(const std::wstring& directory, const std::string& name)
{
    // A directory that cannot be converted comes back empty, so the bare name is returned.
    std::string dir = wideToUtf8(directory);
    if (dir.empty()) return name;
    // The slash is added only when missing: "/a" and "b" give "/a/b", and "/a/" and "b" give the
    // same.
    if (dir.back() != '/') dir.push_back('/');
    return dir + name;
}

//! Values of every ImagePositionPatient in order of appearance in the file.
std::vector<std::array<double, 3>> readPositions(DcmItem* dataset)
{
    DcmStack stack;
    // Fails on a missing position, on more occurrences than MAX_PLANES, on a non-element, or on an
    // unreadable third value.
    if (dataset->findAndGetElements(DCM_ImagePositionPatient, stack).bad() || stack.empty()) fail();
    const unsigned long n = stack.card();
    if (n > static_cast<unsigned long>(SDicomLimits::MAX_PLANES)) fail();
    std::vector<std::array<double, 3>> positions(n);
    // The search result is a stack: depth 0 holds the occurrence found last.
    for (unsigned long depth = 0; depth < n; ++depth)
    {
        auto* element = dynamic_cast<DcmElement*>(stack.elem(depth));
        if (!element) fail();
        std::array<double, 3> p{0.0, 0.0, 0.0};
        // Only the third read is checked; if value 2 exists, values 0 and 1 exist too.
        element->getFloat64(p[0], 0);
        element->getFloat64(p[1], 1);
        if (element->getFloat64(p[2], 2).bad()) fail();
        // The key is built only to refuse non-finite or far-away positions; it is then discarded.
        CDicom::tPositionKey key;
        if (!CDicom::makePositionKey(p[0], p[1], p[2], key)) fail();
        // Reverses the stack back into file order: with n = 3, depth 0 goes to index 2.
        positions[n - 1 - depth] = p;
    }
    return positions;
}

//! Image layout of a data set after conversion to a native transfer syntax.
struct SPixelLayout
{
    int width = 0;
    int height = 0;
    int frames = 1;
};

SPixelLayout readLayout(DcmItem* dataset)
{
    SPixelLayout layout;
    Uint16 rows = 0, columns = 0;
    // Rows and Columns are required. NumberOfFrames is optional and defaults to one frame.
    if (dataset->findAndGetUint16(DCM_Rows, rows).bad() ||
        dataset->findAndGetUint16(DCM_Columns, columns).bad())
        fail();
    if (rows == 0 || columns == 0 || rows > SDicomLimits::MAX_SIDE ||
        columns > SDicomLimits::MAX_SIDE)
        fail();
    layout.width = columns;
    layout.height = rows;
    Sint32 frames = 1;
    if (dataset->findAndGetSint32(DCM_NumberOfFrames, frames).good())
    {
        if (frames < 1 || frames > SDicomLimits::MAX_PLANES) fail();
        layout.frames = frames;
    }
    // The product is taken in long long so it cannot overflow int. For example, 512 × 512 × 300 =
    // 78,643,200 is compared with MAX_VOXELS.
    if (static_cast<long long>(layout.width) * layout.height * layout.frames >
        SDicomLimits::MAX_VOXELS)
        fail();
    return layout;
}

//! Stored value to Hounsfield units, clamped to the density range.
inline short clampDensity(long long v)
{
    // Clamps to [-1500, 7000]: 8000 gives 7000 and -2000 gives -1500.
    return static_cast<short>(v > 7000 ? 7000 : (v < -1500 ? -1500 : v));
}

inline short clampDensity(double v)
{
    if (!(v > -1500.0)) return -1500;  // also NaN
    if (v > 7000.0) return 7000;
    // -3.7 becomes -3; values reaching this cast are already inside the short range.
    return static_cast<short>(static_cast<long long>(v));  // truncation toward zero, as DCMTK casts
}

//! Extracts the stored bits, adds the integral intercept and clamps; written
//! without branches so that the compiler vectorises it.
template <bool Signed>
void convertRow(const Uint16* src, short* dst, int n, int shift, int mask, int signBit, int offset)
{
#if defined(__GNUC__) && !defined(__clang__)
    // -O2 leaves this loop scalar; it is the whole cost of a native file.
#pragma omp simd
#endif
    for (int x = 0; x < n; ++x)
    {
        // Shifts the high bit into place and keeps bitsStored bits.
        int v = (static_cast<int>(src[x]) >> shift) & mask;
        // Sign-extends by xor and subtract. With 12 bits, 0xFFF gives (0x7FF) − 0x800 = -1.
        if (Signed) v = (v ^ signBit) - signBit;
        // The integral intercept, e.g. -1024: a stored 1000 becomes -24 before clamping.
        v += offset;
        v = v < -1500 ? -1500 : v;
        v = v > 7000 ? 7000 : v;
        dst[x] = static_cast<short>(v);
    }
}

//! Destination of decoded frames: slices, one per frame.
struct SSliceSink
{
    // One slice per decoded frame, indexed from the first frame asked for, not from frame 0 of the
    // file.
    CDicomSlice* const* slices;
    int w, h;
    int width() const { return w; }
    int height() const { return h; }
    // Writes go straight into the slice row, so done() has nothing to flush.
    short* row(int f, int y) { return slices[f]->getPtr(0, y); }
    void done(int, int) {}
};

//! Destination of decoded frames: planes of a volume, the overlap of image
//! and plane as setPlaneXY copies it. Rows that cross a storage part go
//! through a buffer.
struct SVolumeSink
{
    tvk::img::CDensityVolume& volume;
    // Maps the frame index f to a volume plane; loadPlanesFile passes a single plane with f always
    // 0.
    const int* planes;
    int w, h;
    std::vector<short> buffer;
    // Null while a row is being written to the buffer instead of the storage.
    short* target = nullptr;
    int width() const { return w; }
    int height() const { return h; }
    short* row(int f, int y)
    {
        const int index = volume.getIdx(0, y, planes[f]);
        int run = 0;
        // The row is written in place only when the storage holds at least w contiguous elements
        // from its start.
        target = volume.getStorage().getRun(index, run);
        if (run >= w) return target;
        buffer.resize(w);
        target = nullptr;
        return buffer.data();
    }
    void done(int f, int y)
    {
        // A buffered row is copied into the storage only after decodeFrames has filled it.
        if (!target)
            tvk::img::writeElements(volume.getStorage(), volume.getIdx(0, y, planes[f]),
                                    buffer.data(), w);
    }
};

//! Form of the pixel data of a data set after conversion to a native syntax.
struct SPixelFormat
{
    Uint16 bitsAllocated = 0;
    Uint16 bitsStored = 0;
    Uint16 highBit = 0;
    Uint16 representation = 0;
};

//! Checks that the pixel data are monochrome and cover every declared frame,
//! before anything is allocated for them.
SPixelFormat readPixelFormat(DcmDataset* dataset, const SPixelLayout& layout)
{
    Uint16 samples = 1;
    // SamplesPerPixel defaults to 1 when absent. The prefix test accepts both MONOCHROME1 and
    // MONOCHROME2.
    dataset->findAndGetUint16(DCM_SamplesPerPixel, samples);
    OFString photometric;
    dataset->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    if (samples != 1 || photometric.compare(0, 10, "MONOCHROME") != 0) fail();

    SPixelFormat format;
    if (dataset->findAndGetUint16(DCM_BitsAllocated, format.bitsAllocated).bad() ||
        format.bitsAllocated == 0 || format.bitsAllocated > 32)
        fail();
    if (dataset->findAndGetUint16(DCM_BitsStored, format.bitsStored).bad())
        format.bitsStored = format.bitsAllocated;
    if (dataset->findAndGetUint16(DCM_HighBit, format.highBit).bad())
        format.highBit = static_cast<Uint16>(format.bitsStored - 1);
    // A missing PixelRepresentation leaves 0, read as unsigned.
    dataset->findAndGetUint16(DCM_PixelRepresentation, format.representation);

    DcmElement* pixelElement = nullptr;
    if (dataset->findAndGetElement(DCM_PixelData, pixelElement).bad() || !pixelElement) fail();
    // The bytes the frames need, rounded up. For example, 512 × 512 × 1 frame × 16 bits gives
    // (4,194,304 + 7) / 8 = 524,288 bytes. Shorter pixel data are refused before any allocation.
    const unsigned long long needed = (static_cast<unsigned long long>(layout.width) *
                                           layout.height * layout.frames * format.bitsAllocated +
                                       7) /
                                      8;
    if (pixelElement->getLength() < needed) fail();
    return format;
}

//! Copies frames [first, first + count) of the pixel data into the sink.
//! Throws CDicomLoadingFailure for data of an unsupported form.
template <class Sink>
void decodeFrames(DcmDataset* dataset, E_TransferSyntax xfer, const SPixelLayout& layout,
                  const SPixelFormat& format, int first, int count, Sink& sink)
{
    const int w = layout.width;
    const size_t framePixels = static_cast<size_t>(w) * layout.height;
    // The sink may be smaller than the image, for volume planes. Rows are still stepped with the
    // image width w.
    const int outW = sink.width(), outH = sink.height();
    const Uint16 bitsAllocated = format.bitsAllocated, bitsStored = format.bitsStored,
                 highBit = format.highBit, representation = format.representation;

    Float64 slope = 1.0, intercept = 0.0;
    // A missing slope or intercept means the identity rescale.
    if (dataset->findAndGetFloat64(DCM_RescaleSlope, slope).bad()) slope = 1.0;
    if (dataset->findAndGetFloat64(DCM_RescaleIntercept, intercept).bad()) intercept = 0.0;
    // A zero or non-finite slope sends the data to the DCMTK path instead.
    const bool plainRescale = std::isfinite(slope) && std::isfinite(intercept) && slope != 0.0;
    const bool modalityLut = dataset->tagExists(DCM_ModalityLUTSequence);

    const Uint16* raw = nullptr;
    unsigned long rawCount = 0;
    // The fast path needs 16-bit words, a stored-bit range that fits below the high bit, a plain
    // rescale without a modality LUT, and raw data covering every frame.
    if (bitsAllocated == 16 && bitsStored >= 1 && bitsStored <= 16 && highBit + 1 >= bitsStored &&
        highBit < 16 && plainRescale && !modalityLut &&
        dataset->findAndGetUint16Array(DCM_PixelData, raw, &rawCount).good() && raw &&
        rawCount >= framePixels * layout.frames)
    {
        // Native 16-bit data: the modality transformation done here in one pass
        // gives the values DCMTK's intermediate data hold, without its copies.
        const int shift = highBit + 1 - bitsStored;
        const int mask = bitsStored == 16 ? 0xFFFF : ((1 << bitsStored) - 1);
        const bool isSigned = representation == 1;
        const int signBit = 1 << (bitsStored - 1);
        // An intercept of -1024 with slope 1 is integral and takes convertRow. A slope of 0.5, or
        // an intercept of -1024.5, takes the per-pixel double path instead.
        const bool integral =
            slope == 1.0 && intercept == std::floor(intercept) && std::fabs(intercept) < 1.0e6;
        const int offset = integral ? static_cast<int>(intercept) : 0;
        for (int f = 0; f < count; ++f)
        {
            // Raw data hold all frames, so the frame offset counts from the start of the file's
            // pixel data.
            const Uint16* src = raw + static_cast<size_t>(first + f) * framePixels;
            for (int y = 0; y < outH; ++y)
            {
                short* dst = sink.row(f, y);
                const Uint16* in = src + static_cast<size_t>(y) * w;
                if (integral && isSigned)
                    convertRow<true>(in, dst, outW, shift, mask, signBit, offset);
                else if (integral)
                    convertRow<false>(in, dst, outW, shift, mask, signBit, offset);
                else
                    for (int x = 0; x < outW; ++x)
                    {
                        int v = (static_cast<int>(in[x]) >> shift) & mask;
                        if (isSigned) v = (v ^ signBit) - signBit;
                        dst[x] = clampDensity(static_cast<double>(v) * slope + intercept);
                    }
                // Called after every row so that a buffered volume row reaches the storage.
                sink.done(f, y);
            }
        }
        return;
    }

    // Anything else goes through DCMTK's own modality transformation.
    DicomImage image(dataset, xfer, 0, static_cast<unsigned long>(first),
                     static_cast<unsigned long>(count));
    // The image is built for frames [first, first + count) only, so its intermediate data start at
    // frame first.
    if (image.getStatus() != EIS_Normal || !image.isMonochrome()) fail();
    if (static_cast<int>(image.getWidth()) != w ||
        static_cast<int>(image.getHeight()) != layout.height)
        fail();
    // Display LUT, overlays, display function and VOI are all switched off before the intermediate
    // data are taken.
    image.deleteDisplayLUT(0);
    image.hideAllOverlays();
    image.setNoDisplayFunction();
    image.setNoVoiTransformation();
    const DiPixel* inter = image.getInterData();
    if (!inter || !inter->getData()) fail();
    // Refuses intermediate data holding fewer values than the requested frames need.
    if (inter->getCount() < framePixels * static_cast<unsigned long>(count)) fail();
    const EP_Representation rep = inter->getRepresentation();
    auto copy = [&](auto* values)
    {
        for (int f = 0; f < count; ++f)
            for (int y = 0; y < outH; ++y)
            {
                short* dst = sink.row(f, y);
                const auto* in =
                    values + static_cast<size_t>(f) * framePixels + static_cast<size_t>(y) * w;
                for (int x = 0; x < outW; ++x) dst[x] = clampDensity(static_cast<long long>(in[x]));
                sink.done(f, y);
            }
    };
    switch (rep)
    {
        case EPR_Uint16:
            copy(static_cast<const Uint16*>(inter->getData()));
            break;
        case EPR_Sint16:
            copy(static_cast<const Sint16*>(inter->getData()));
            break;
        case EPR_Uint32:
            copy(static_cast<const Uint32*>(inter->getData()));
            break;
        case EPR_Sint32:
            copy(static_cast<const Sint32*>(inter->getData()));
            break;
        default:
            fail();  // 8-bit results come only from 8-bit data: no densities
    }
}

//! Opens a file and converts its pixel data to a native form.
struct SOpenedFile
{
    // Owns the data set. dataset points into file and is valid only while this object lives.
    DcmFileFormat file;
    DcmDataset* dataset = nullptr;
    // After convertPixels this is explicit little endian, which DicomImage must be told.
    E_TransferSyntax xfer = EXS_Unknown;
};

void openFile(const std::string& path, SOpenedFile& opened)
{
    // Decoders must be registered before loading, or compressed data could not be converted later.
    initDicomLibrary();
    if (opened.file
            .loadFile(path.c_str(), EXS_Unknown, EGL_noChange, DCM_MaxReadLength, ERM_autoDetect)
            .bad())
        fail();
    opened.dataset = opened.file.getDataset();
    if (!opened.dataset) fail();
}

void convertPixels(SOpenedFile& opened)
{
    opened.xfer = opened.dataset->getOriginalXfer();
    // Decompresses into explicit little endian; a compression without a registered decoder fails
    // here.
    if (opened.dataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad()) fail();
    // DicomImage reads the data set as it now stands.
    opened.xfer = EXS_LittleEndianExplicit;
}

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

void CDicomLoader::readOrientation(DcmItem* dataset, double row[3], double column[3],
                                   double normal[3])
{
    if (!dataset) fail();
    // Without a readable ImageOrientationPatient, the axial default is used: rows along x, columns
    // along y.
    double r[3] = {1.0, 0.0, 0.0}, c[3] = {0.0, 1.0, 0.0};
    DcmStack stack;
    if (dataset->findAndGetElements(DCM_ImageOrientationPatient, stack).good() && !stack.empty())
    {
        // The top of the stack is the occurrence found last.
        if (auto* element = dynamic_cast<DcmElement*>(stack.top()))
        {
            double v[6];
            OFCondition status;
            // Only the last status is kept: if value 5 can be read, all six exist.
            for (int i = 0; i < 6; ++i) status = element->getFloat64(v[i], i);
            if (status.good())
            {
                for (int i = 0; i < 6; ++i)
                    if (!std::isfinite(v[i])) fail();
                std::copy(v, v + 3, r);
                std::copy(v + 3, v + 6, c);
            }
        }
    }
    // The normal is the cross product of the directions before scaling. For example, (1,0,0) ×
    // (0,1,0) = (0,0,1).
    normal[0] = r[1] * c[2] - r[2] * c[1];
    normal[1] = r[2] * c[0] - r[0] * c[2];
    normal[2] = r[0] * c[1] - r[1] * c[0];
    // A zero direction or parallel directions give no plane to place pixels in.
    const bool rowOk = normalizeVector(r);
    const bool columnOk = normalizeVector(c);
    const bool normalOk = normalizeVector(normal);
    // Row and column are written out even when the check below then fails.
    std::copy(r, r + 3, row);
    std::copy(c, c + 3, column);
    if (!rowOk || !columnOk || !normalOk) fail();
}

void CDicomLoader::readTags(DcmItem* dataset, CDicomSlice& slice)
{
    if (!dataset) fail();
    const CCompulsoryTags& compulsory = *CCompulsoryTags::getInstance();
    // Present texts are converted to UTF-8 by the data set's character set. A missing compulsory
    // tag fails; any other missing tag gives the fallback.
    auto text = [&](const DcmTagKey& key, const char* fallback)
    {
        OFString value;
        if (dataset->findAndGetOFString(key, value).good())
            return dicomTextToUtf8(*dataset, std::string(value.c_str(), value.length()));
        if (compulsory.contains(key)) fail();
        return std::string(fallback);
    };
    auto integer = [&](const DcmTagKey& key)
    {
        Sint32 value = 0;
        if (dataset->findAndGetSint32(key, value).good()) return static_cast<int>(value);
        if (compulsory.contains(key)) fail();
        return 0;
    };
    // Takes the first value, floored: 40.5 gives 40 and -40.5 gives -41. A missing, non-finite or
    // huge value gives 1000.
    auto window = [&](const DcmTagKey& key)
    {
        Float64 value = 0.0;
        if (dataset->findAndGetFloat64(key, value, 0).good() && std::isfinite(value) &&
            std::fabs(value) < 1.0e9)
            return static_cast<int>(std::floor(value));
        return 1000;
    };
    // Returns the occurrence found last, or null when there is none; a missing compulsory tag
    // fails instead.
    auto firstElement = [&](const DcmTagKey& key) -> DcmElement*
    {
        DcmStack stack;
        if (dataset->findAndGetElements(key, stack).good() && !stack.empty())
            if (auto* element = dynamic_cast<DcmElement*>(stack.top())) return element;
        if (compulsory.contains(key)) fail();
        return nullptr;
    };

    {
        OFString value;
        int number = 0;
        // A missing number leaves 0. An unparsable one is reset to 0, while "12abc" reads as 12.
        if (dataset->findAndGetOFString(DCM_InstanceNumber, value).good() &&
            std::sscanf(value.c_str(), "%d", &number) != 1)
            number = 0;
        slice.setInstanceNumber(number);
    }
    slice.setPatientName(text(DCM_PatientName, ""));
    slice.setPatientId(text(DCM_PatientID, ""));
    slice.setBirthDate(text(DCM_PatientBirthDate, ""));
    slice.setSex(text(DCM_PatientSex, ""));
    slice.setPatientComments(text(DCM_PatientComments, ""));
    slice.setStudyUid(text(DCM_StudyInstanceUID, ""));
    slice.setStudyId(text(DCM_StudyID, ""));
    slice.setStudyDate(text(DCM_StudyDate, ""));
    slice.setStudyDescription(text(DCM_StudyDescription, ""));
    slice.setSeriesUid(text(DCM_SeriesInstanceUID, ""));
    slice.setSeriesNumber(integer(DCM_SeriesNumber));
    // A missing Modality counts as CT unless Modality is compulsory.
    slice.setModality(text(DCM_Modality, "CT"));
    slice.setImageType(text(DCM_ImageType, ""));
    slice.setScanOptions(text(DCM_ScanOptions, ""));
    slice.setCreationDate(text(DCM_InstanceCreationDate, ""));
    slice.setCreationTime(text(DCM_InstanceCreationTime, ""));
    slice.setSeriesDescription(text(DCM_SeriesDescription, ""));
    slice.setWindowCenter(window(DCM_WindowCenter));
    slice.setWindowWidth(window(DCM_WindowWidth));
    {
        Uint16 value = 0;
        slice.setPixelRepresentation(
            dataset->findAndGetUint16(DCM_PixelRepresentation, value).good() ? value : 0);
    }
    // Without a readable thickness, the slice gets 1 mm.
    double thickness = 1.0;
    if (DcmElement* element = firstElement(DCM_SliceThickness))
    {
        Float64 value = 0.0;
        if (element->getFloat64(value, 0).good())
        {
            // Zero is written by some scanners and only matters for one-slice
            // series, where the import refuses it; garbage is refused here.
            if (!std::isfinite(value) || value < 0.0) fail();
            thickness = value;
        }
    }
    slice.setThickness(thickness);
    // The spacing stays at 1 × 1 unless both values can be read.
    double dx = 1.0, dy = 1.0;
    if (DcmElement* element = firstElement(DCM_PixelSpacing))
    {
        Float64 rowSpacing = 0.0, columnSpacing = 0.0;
        element->getFloat64(rowSpacing, 0);
        if (element->getFloat64(columnSpacing, 1).good())
        {
            if (!std::isfinite(rowSpacing) || !std::isfinite(columnSpacing) || rowSpacing <= 0.0 ||
                columnSpacing <= 0.0)
                fail();
            // The first value is the spacing between rows, so it is dy: "0.3\0.4" gives dy 0.3 and
            // dx 0.4.
            dy = rowSpacing;
            dx = columnSpacing;
        }
    }
    slice.setPixel(dx, dy);
}

bool CDicomLoader::loadSlice(const std::wstring& directory, const std::string& fileName,
                             CDicomSlice& slice, bool withPixels)
{
    return loadSliceFile(joinPath(directory, fileName), slice, withPixels);
}

bool CDicomLoader::loadSlices(const std::wstring& directory, const std::string& fileName,
                              tSliceList& slices, bool withPixels)
{
    return loadSlicesFile(joinPath(directory, fileName), slices, withPixels);
}

bool CDicomLoader::loadSliceFile(const std::string& path, CDicomSlice& slice, bool withPixels)
{
    try
    {
        auto opened = std::make_unique<SOpenedFile>();
        openFile(path, *opened);
        DcmDataset* dataset = opened->dataset;
        const auto positions = readPositions(dataset);
        // The middle frame stands for the file: 5 frames give k = 2, and 4 frames give k = 2 as
        // well.
        const int k = static_cast<int>(positions.size()) / 2;
        slice.setImagePosition(positions[k][0], positions[k][1], positions[k][2]);
        double row[3], column[3], normal[3];
        readOrientation(dataset, row, column, normal);
        slice.setRowDirection(row[0], row[1], row[2]);
        slice.setColumnDirection(column[0], column[1], column[2]);
        // The slice's position is its distance along the normal, used to order slices.
        slice.setPosition(dot(positions[k].data(), normal));
        const SPixelLayout layout = readLayout(dataset);
        if (layout.frames != static_cast<int>(positions.size())) fail();
        if (withPixels)
        {
            convertPixels(*opened);
            const SPixelFormat format = readPixelFormat(dataset, layout);
            slice.resize(layout.width, layout.height, slice.getMargin());
            CDicomSlice* target = &slice;
            // A one-element array, since the sink indexes frames from 0 and only frame k is
            // decoded.
            SSliceSink sink{&target, layout.width, layout.height};
            decodeFrames(dataset, opened->xfer, layout, format, k, 1, sink);
        }
        // Tags are read last, so a false answer may leave the slice with new geometry or pixels
        // already set.
        readTags(dataset, slice);
        return true;
    }
    catch (const CDicomLoadingFailure&)
    {
        return false;
    }
}

bool CDicomLoader::loadSlicesFile(const std::string& path, tSliceList& slices, bool withPixels)
{
    try
    {
        auto opened = std::make_unique<SOpenedFile>();
        openFile(path, *opened);
        DcmDataset* dataset = opened->dataset;
        const auto positions = readPositions(dataset);
        const int n = static_cast<int>(positions.size());
        double row[3], column[3], normal[3];
        readOrientation(dataset, row, column, normal);
        CDicomSlice templ;
        // Tags are read once and copied into every frame's slice; each slice differs only in its
        // position.
        readTags(dataset, templ);
        templ.setRowDirection(row[0], row[1], row[2]);
        templ.setColumnDirection(column[0], column[1], column[2]);
        const SPixelLayout layout = readLayout(dataset);
        if (layout.frames != n) fail();
        // Without pixels nothing is decoded: the pixel data stay on disk.
        SPixelFormat format;
        if (withPixels)
        {
            convertPixels(*opened);
            format = readPixelFormat(dataset, layout);
        }

        tSliceList made;
        made.reserve(n);
        // Raw pointers into the slices of made, which keeps them alive while they are decoded.
        std::vector<CDicomSlice*> targets;
        for (int k = 0; k < n; ++k)
        {
            tvk::base::CSharedPtr<CDicomSlice> slice(new CDicomSlice);
            slice->copyDicomInfo(templ);
            slice->setPixel(templ.getDX(), templ.getDY());
            slice->setThickness(templ.getThickness());
            slice->setImagePosition(positions[k][0], positions[k][1], positions[k][2]);
            slice->setPosition(dot(positions[k].data(), normal));
            if (withPixels)
            {
                slice->resize(layout.width, layout.height, slice->getMargin());
                targets.push_back(slice.get());
            }
            made.push_back(slice);
        }
        if (withPixels)
        {
            SSliceSink sink{targets.data(), layout.width, layout.height};
            decodeFrames(dataset, opened->xfer, layout, format, 0, n, sink);
        }
        // Slices are appended only after every frame succeeded; a failure leaves the list
        // unchanged.
        slices.insert(slices.end(), made.begin(), made.end());
        return true;
    }
    catch (const CDicomLoadingFailure&)
    {
        return false;
    }
}

bool CDicomLoader::loadPlanesFile(const std::string& path,
                                  const std::vector<std::pair<int, int>>& framePlanes,
                                  tvk::img::CDensityVolume& volume)
{
    try
    {
        auto opened = std::make_unique<SOpenedFile>();
        openFile(path, *opened);
        DcmDataset* dataset = opened->dataset;
        const auto positions = readPositions(dataset);
        double row[3], column[3], normal[3];
        readOrientation(dataset, row, column, normal);
        const SPixelLayout layout = readLayout(dataset);
        if (layout.frames != static_cast<int>(positions.size())) fail();
        convertPixels(*opened);
        const SPixelFormat format = readPixelFormat(dataset, layout);
        // The image is clipped to the volume, and only this overlap is decoded.
        const int w = std::min(layout.width, volume.getXSize());
        const int h = std::min(layout.height, volume.getYSize());
        std::vector<short> air(static_cast<size_t>(volume.getXSize()), -1500);
        for (const auto& fp : framePlanes)
        {
            // A frame missing from the file fails the whole load. A plane outside the volume is
            // only skipped.
            if (fp.first < 0 || fp.first >= layout.frames) fail();
            if (fp.second < 0 || fp.second >= volume.getZSize()) continue;
            SVolumeSink sink{volume, &fp.second, w, h, {}};
            decodeFrames(dataset, opened->xfer, layout, format, fp.first, 1, sink);
            // A smaller image leaves the rest of the plane as it was: air.
            auto& storage = volume.getStorage();
            for (int y = 0; y < volume.getYSize(); ++y)
            {
                // Rows inside the image are filled from x = w, and rows below it are filled whole.
                // With a 500 × 500 image in a 512-wide, 512-high volume, rows 0 to 499 get x 500
                // to 511 and rows 500 to 511 get everything.
                const int from = y < h ? w : 0;
                if (from < volume.getXSize())
                    tvk::img::writeElements(storage, volume.getIdx(from, y, fp.second), air.data(),
                                            volume.getXSize() - from);
            }
        }
        // Planes written before a later failure stay written, even though false is returned.
        return true;
    }
    catch (const CDicomLoadingFailure&)
    {
        return false;
    }
}

bool CDicomLoader::isOffered(const std::string& name) const
{
    if (m_acceptEveryFile) return true;
    const size_t dot = name.rfind('.');
    // The extension is everything after the last dot. "a.tar.gz" gives "gz" and ".hidden" gives
    // "hidden". The match against m_extensions is exact.
    if (dot == std::string::npos) return m_acceptNoExtension;
    return m_extensions.count(utf8ToWide(name.substr(dot + 1))) != 0;
}

CSeries* CDicomLoader::scanDirectory(const std::wstring& directory)
{
    // A directory that cannot be converted becomes an empty path, which stat refuses, so nothing
    // is scanned.
    return scanDirectoryUtf8(wideToUtf8(directory));
}

CSeries* CDicomLoader::scanDirectoryUtf8(const std::string& directory)
{
    CResetGuard resetGuard(this);
    // The progress counter starts from zero with no known maximum.
    setCounter(0);
    setMax(0);
    std::unique_ptr<CSeries> series(new CSeries);
    // Device and inode pairs identify folders reached by more than one path.
    std::set<std::pair<dev_t, ino_t>> visited;
    std::deque<std::string> queue;
    struct stat info;
    // stat follows links; a start path that is not a folder leaves the queue empty.
    if (::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    {
        visited.insert({info.st_dev, info.st_ino});
        queue.push_back(directory);
    }
    int accepted = 0;
    bool cancelled = false;
    // Breadth-first: a folder's files are handled before those of its subfolders.
    while (!queue.empty() && !cancelled)
    {
        const std::string dir = queue.front();
        queue.pop_front();
        // Paths are joined, never made current: the process's directory stays put.
        DIR* handle = ::opendir(dir.c_str());
        if (!handle) continue;  // unreadable or removed meanwhile
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(handle))
        {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            names.emplace_back(entry->d_name);
        }
        ::closedir(handle);
        // Sorting gives the same order of files on every run, whatever the file system returns.
        std::sort(names.begin(), names.end());
        // A root "/" keeps its single slash.
        const std::string prefix = (!dir.empty() && dir.back() == '/') ? dir : dir + '/';
        for (const std::string& name : names)
        {
            const std::string path = prefix + name;
            if (::stat(path.c_str(), &info) != 0) continue;
            if (S_ISDIR(info.st_mode))
            {
                // Links may lead back up the tree; each folder is walked once.
                if (visited.insert({info.st_dev, info.st_ino}).second) queue.push_back(path);
                continue;
            }
            // Sockets, devices and files above MAX_FILE_BYTES are skipped without being opened.
            if (!S_ISREG(info.st_mode) || info.st_size > SDicomLimits::MAX_FILE_BYTES) continue;
            if (!isOffered(name)) continue;
            if (!series->addFileUtf8(dir, name)) continue;
            // Progress is polled every 20 accepted files. A false answer stops the scan, but the
            // series found so far are still returned.
            if (++accepted % 20 == 0 && !progress())
            {
                cancelled = true;
                break;
            }
        }
    }
    // The unique_ptr deletes an empty result, so the caller gets null.
    if (series->getNumOfSeries() == 0) return nullptr;
    // Handed over with count 0: the caller takes the first reference.
    return series.release();
}

}  // namespace data
