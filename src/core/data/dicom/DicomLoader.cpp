#include "data/dicom/DicomLoader.h"

#include "base/Log.h"
#include "data/dicom/Dicom.h"
#include "data/dicom/DicomCheck.h"
#include "data/dicom/NativePixels.h"
#include "data/dicom/Series.h"
#include "image/Bounds.h"
#include "image/DensityVolume.h"
#include "image/DicomSlice.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcstack.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmimgle/dipixel.h>

using tvk::img::CDicomSlice;

namespace data
{
//! A file read whole, its pixel data still on disk until they are asked for.
struct CDicomLoader::SOpenedFile
{
    DcmFileFormat file;
    DcmDataset* dataset = nullptr;
    E_TransferSyntax xfer = EXS_Unknown;
    //! What the structure check found, the place of the pixel data among it.
    SDicomCheck walk;
};

bool normalizeVector(double v[3])
{
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // An overflowing length would scale the vector to zero as well.
    if (!(length >= static_cast<double>(0.00001f)) || !std::isfinite(length))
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
[[noreturn]] void fail() { throw CDicomLoadingFailure(); }
[[noreturn]] void fail(const std::string& why) { throw CDicomLoadingFailure(why); }

std::string joinPath(const std::wstring& directory, const std::string& name)
{
    std::string dir = wideToUtf8(directory);
    if (dir.empty()) return name;
    if (dir.back() != '/') dir.push_back('/');
    return dir + name;
}

//! The items of a sequence in order, collected once: looking items up by index
//! walks the list from its start each time.
std::vector<DcmItem*> sequenceItems(DcmItem* dataset, const DcmTagKey& key)
{
    std::vector<DcmItem*> items;
    DcmSequenceOfItems* sequence = nullptr;
    if (dataset->findAndGetSequence(key, sequence).bad() || !sequence) return items;
    for (DcmObject* o = sequence->nextInContainer(nullptr); o; o = sequence->nextInContainer(o))
        if (auto* item = dynamic_cast<DcmItem*>(o)) items.push_back(item);
    return items;
}

//! The functional groups of an enhanced multi-frame data set: each frame's own
//! group and the group the frames share.
struct SFunctionalGroups
{
    explicit SFunctionalGroups(DcmItem* dataset)
    {
        perFrame = sequenceItems(dataset, DCM_PerFrameFunctionalGroupsSequence);
        const std::vector<DcmItem*> shareds =
            sequenceItems(dataset, DCM_SharedFunctionalGroupsSequence);
        shared = shareds.empty() ? nullptr : shareds.front();
        enhanced = dataset->tagExists(DCM_PerFrameFunctionalGroupsSequence);
    }

    //! The item of a functional group macro for a frame: the frame's own, else the
    //! shared one; null when neither holds it.
    DcmItem* macro(int frame, const DcmTagKey& key) const
    {
        DcmItem* item = nullptr;
        if (frame >= 0 && frame < static_cast<int>(perFrame.size()) &&
            perFrame[frame]->findAndGetSequenceItem(key, item, 0).good() && item)
            return item;
        if (shared && shared->findAndGetSequenceItem(key, item, 0).good() && item) return item;
        return nullptr;
    }

    bool enhanced = false;
    std::vector<DcmItem*> perFrame;
    DcmItem* shared = nullptr;
};

//! The element itself in item, never one inside its sequences; null when absent.
DcmElement* ownElement(DcmItem* item, const DcmTagKey& key)
{
    DcmElement* element = nullptr;
    if (!item || item->findAndGetElement(key, element, OFFalse).bad()) return nullptr;
    return element;
}

//! Exactly n finite values of an element, or a failure naming what is wrong.
void readValues(DcmElement* element, double* out, unsigned long n, const char* what)
{
    const unsigned long count = element->getVM();
    if (count != n)
        fail(std::string(what) + " has " + std::to_string(count) + " values instead of " +
             std::to_string(n));
    for (unsigned long i = 0; i < n; ++i)
    {
        Float64 v = 0.0;
        if (element->getFloat64(v, i).bad() || !std::isfinite(v))
            fail(std::string(what) + " holds a value that is not a number");
        out[i] = v;
    }
}

//! One optional value; false when the element is absent or empty.
bool readOptional(DcmItem* item, const DcmTagKey& key, double& value, const char* what)
{
    DcmElement* element = ownElement(item, key);
    if (!element || element->getVM() == 0) return false;
    Float64 v = 0.0;
    if (element->getFloat64(v, 0).bad() || !std::isfinite(v))
        fail(std::string(what) + " is not a number");
    value = v;
    return true;
}

//! Where and how each frame of a data set lies, and how its stored values map to densities.
struct SFrameGeometry
{
    std::array<double, 3> position{{0.0, 0.0, 0.0}};
    double row[3] = {1.0, 0.0, 0.0};
    double column[3] = {0.0, 1.0, 0.0};
    double normal[3] = {0.0, 0.0, 1.0};
    double dx = 1.0;
    double dy = 1.0;
    double thickness = 1.0;
    double slope = 1.0;
    double intercept = 0.0;
    //! The rescale comes from a functional group, which the DICOM library does not apply.
    bool rescaleFromGroups = false;
};

std::string frameName(int frame) { return "frame " + std::to_string(frame + 1); }

void readPosition(DcmItem* item, int frame, SFrameGeometry& g)
{
    DcmElement* element = ownElement(item, DCM_ImagePositionPatient);
    if (!element) fail(frameName(frame) + " has no image position");
    readValues(element, g.position.data(), 3, "the image position");
    if (!tvk::img::SBounds::isCoordinate(g.position[0], g.position[1], g.position[2]))
        fail("the image position lies farther than a kilometre from the origin");
}

void readOrientationOf(DcmItem* item, SFrameGeometry& g)
{
    if (DcmElement* element = ownElement(item, DCM_ImageOrientationPatient))
    {
        double v[6];
        readValues(element, v, 6, "the image orientation");
        std::copy(v, v + 3, g.row);
        std::copy(v + 3, v + 6, g.column);
    }
    const double* r = g.row;
    const double* c = g.column;
    g.normal[0] = r[1] * c[2] - r[2] * c[1];
    g.normal[1] = r[2] * c[0] - r[0] * c[2];
    g.normal[2] = r[0] * c[1] - r[1] * c[0];
    // A zero (or overflowing) direction or parallel directions give no plane to place pixels in.
    if (!normalizeVector(g.row) || !normalizeVector(g.column))
        fail("the image orientation has a direction of no usable length");
    if (!normalizeVector(g.normal)) fail("the image orientation has parallel directions");
}

void readPixelMeasures(DcmItem* item, SFrameGeometry& g)
{
    using tvk::img::SBounds;
    if (DcmElement* spacing = ownElement(item, DCM_PixelSpacing))
    {
        if (spacing->getVM() > 0)
        {
            double v[2];
            readValues(spacing, v, 2, "the pixel spacing");
            if (!SBounds::isVoxelSize(v[0]) || !SBounds::isVoxelSize(v[1]))
                fail("the pixel spacing lies outside " + std::to_string(SBounds::MIN_VOXEL_SIZE) +
                     " to " + std::to_string(SBounds::MAX_VOXEL_SIZE) + " mm");
            g.dy = v[0];  // between rows
            g.dx = v[1];  // between columns
        }
    }
    double thickness = 0.0;
    if (readOptional(item, DCM_SliceThickness, thickness, "the slice thickness"))
    {
        // Zero is written by some scanners and only matters for one-slice series,
        // where the import refuses it.
        if (thickness < 0.0 || thickness > SBounds::MAX_VOXEL_SIZE)
            fail("the slice thickness lies outside 0 to " +
                 std::to_string(SBounds::MAX_VOXEL_SIZE) + " mm");
        g.thickness = thickness;
    }
}

//! The largest rescale a 16-bit stored value can still mean a density with.
constexpr double MAX_RESCALE = 1.0e6;

void readRescale(DcmItem* item, SFrameGeometry& g)
{
    double slope = 1.0, intercept = 0.0;
    if (readOptional(item, DCM_RescaleSlope, slope, "the rescale slope") &&
        (slope == 0.0 || std::fabs(slope) > MAX_RESCALE))
        fail("the rescale slope is 0 or out of range");
    if (readOptional(item, DCM_RescaleIntercept, intercept, "the rescale intercept") &&
        std::fabs(intercept) > MAX_RESCALE)
        fail("the rescale intercept is out of range");
    g.slope = slope;
    g.intercept = intercept;
}

//! The geometry of every frame. An enhanced multi-frame data set gives each
//! frame's position only through the plane position of its functional group (the
//! same attribute inside other sequences, private ones included, is not the
//! frame's); orientation, pixel measures and rescale come from the frame's or
//! the shared group, else from the data set.
std::vector<SFrameGeometry> readGeometry(DcmItem* dataset, bool positionsOnly = false)
{
    if (!dataset) fail();
    const SFunctionalGroups groups(dataset);
    std::vector<SFrameGeometry> frames;
    if (!groups.enhanced)
    {
        SFrameGeometry g;
        readPosition(dataset, 0, g);
        frames.push_back(g);
        if (positionsOnly) return frames;
        frames.pop_back();
        readOrientationOf(dataset, g);
        readPixelMeasures(dataset, g);
        readRescale(dataset, g);
        frames.push_back(g);
        return frames;
    }
    const int n = static_cast<int>(groups.perFrame.size());
    if (n < 1 || n > tvk::img::SBounds::MAX_SIDE) fail("the per-frame functional groups are empty");
    SFrameGeometry datasetLevel;
    if (!positionsOnly) readRescale(dataset, datasetLevel);
    frames.resize(n);
    for (int f = 0; f < n; ++f)
    {
        SFrameGeometry& g = frames[f];
        DcmItem* plane = groups.macro(f, DCM_PlanePositionSequence);
        if (!plane) fail(frameName(f) + " has no plane position");
        readPosition(plane, f, g);
        if (positionsOnly) continue;
        DcmItem* orientation = groups.macro(f, DCM_PlaneOrientationSequence);
        readOrientationOf(orientation ? orientation : dataset, g);
        DcmItem* measures = groups.macro(f, DCM_PixelMeasuresSequence);
        readPixelMeasures(measures ? measures : dataset, g);
        if (DcmItem* values = groups.macro(f, DCM_PixelValueTransformationSequence))
        {
            readRescale(values, g);
            g.rescaleFromGroups = true;
        }
        else
        {
            g.slope = datasetLevel.slope;
            g.intercept = datasetLevel.intercept;
        }
    }
    return frames;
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
    if (dataset->findAndGetUint16(DCM_Rows, rows).bad() ||
        dataset->findAndGetUint16(DCM_Columns, columns).bad())
        fail("it has no rows or columns");
    using tvk::img::SBounds;
    if (rows == 0 || columns == 0 || rows > SBounds::MAX_SIDE || columns > SBounds::MAX_SIDE)
        fail("its rows or columns are out of range");
    layout.width = columns;
    layout.height = rows;
    Sint32 frames = 1;
    if (dataset->findAndGetSint32(DCM_NumberOfFrames, frames).good())
    {
        if (frames < 1 || frames > SBounds::MAX_SIDE) fail("its number of frames is out of range");
        layout.frames = frames;
    }
    if (static_cast<long long>(layout.width) * layout.height * layout.frames > SBounds::MAX_VOXELS)
        fail("it holds too many pixels");
    return layout;
}

//! Destination of decoded frames: slices, one per frame.
struct SSliceSink
{
    CDicomSlice* const* slices;
    int w, h;
    int width() const { return w; }
    int height() const { return h; }
    short* row(int f, int y) { return slices[f]->getPtr(0, y); }
    void done(int, int) {}
};

//! Destination of decoded frames: planes of a volume, the overlap of image
//! and plane as setPlaneXY copies it. Rows that cross a storage part go
//! through a buffer.
struct SVolumeSink
{
    tvk::img::CDensityVolume& volume;
    const int* planes;
    int w, h;
    std::vector<short> buffer;
    short* target = nullptr;
    int width() const { return w; }
    int height() const { return h; }
    short* row(int f, int y)
    {
        const int index = volume.getIdx(0, y, planes[f]);
        int run = 0;
        target = volume.getStorage().getRun(index, run);
        if (run >= w) return target;
        buffer.resize(w);
        target = nullptr;
        return buffer.data();
    }
    void done(int f, int y)
    {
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
    dataset->findAndGetUint16(DCM_PixelRepresentation, format.representation);

    DcmElement* pixelElement = nullptr;
    if (dataset->findAndGetElement(DCM_PixelData, pixelElement).bad() || !pixelElement) fail();
    const unsigned long long needed = (static_cast<unsigned long long>(layout.width) *
                                           layout.height * layout.frames * format.bitsAllocated +
                                       7) /
                                      8;
    if (pixelElement->getLength() < needed) fail();
    return format;
}

//! Native 16-bit values without a modality table: converted here, in one pass.
bool isNative16(DcmDataset* dataset, const SPixelFormat& format)
{
    return CNative16::applies(format.bitsAllocated, format.bitsStored, format.highBit) &&
           !dataset->tagExists(DCM_ModalityLUTSequence);
}

CNative16 native16(const SPixelFormat& format)
{
    return CNative16(format.bitsStored, format.highBit, format.representation == 1);
}

//! Copies frames [first, first + count) of the pixel data into the sink, each
//! with its own rescale. Throws CDicomLoadingFailure for data of an unsupported form.
template <class Sink>
void decodeFrames(DcmDataset* dataset, E_TransferSyntax xfer, const SPixelLayout& layout,
                  const SPixelFormat& format, const std::vector<SFrameGeometry>& geometry,
                  int first, int count, Sink& sink)
{
    const int w = layout.width;
    const size_t framePixels = static_cast<size_t>(w) * layout.height;
    const int outW = sink.width(), outH = sink.height();

    const Uint16* raw = nullptr;
    unsigned long rawCount = 0;
    if (isNative16(dataset, format) &&
        dataset->findAndGetUint16Array(DCM_PixelData, raw, &rawCount).good() && raw &&
        rawCount >= framePixels * layout.frames)
    {
        // Native 16-bit data: the modality transformation done here in one pass
        // gives the values DCMTK's intermediate data hold, without its copies.
        CNative16 native = native16(format);
        for (int f = 0; f < count; ++f)
        {
            native.setRescale(geometry[first + f].slope, geometry[first + f].intercept);
            const Uint16* src = raw + static_cast<size_t>(first + f) * framePixels;
            for (int y = 0; y < outH; ++y)
            {
                native.convert(src + static_cast<size_t>(y) * w, sink.row(f, y), outW);
                sink.done(f, y);
            }
        }
        return;
    }

    // Anything else goes through DCMTK's own modality transformation.
    DicomImage image(dataset, xfer, 0, static_cast<unsigned long>(first),
                     static_cast<unsigned long>(count));
    if (image.getStatus() != EIS_Normal || !image.isMonochrome()) fail();
    if (static_cast<int>(image.getWidth()) != w ||
        static_cast<int>(image.getHeight()) != layout.height)
        fail();
    image.deleteDisplayLUT(0);
    image.hideAllOverlays();
    image.setNoDisplayFunction();
    image.setNoVoiTransformation();
    const DiPixel* inter = image.getInterData();
    if (!inter || !inter->getData()) fail();
    if (inter->getCount() < framePixels * static_cast<unsigned long>(count)) fail();
    const EP_Representation rep = inter->getRepresentation();
    auto copy = [&](auto* values)
    {
        for (int f = 0; f < count; ++f)
        {
            // The library applies the data set's rescale, not a functional group's.
            const SFrameGeometry& g = geometry[first + f];
            for (int y = 0; y < outH; ++y)
            {
                short* dst = sink.row(f, y);
                const auto* in =
                    values + static_cast<size_t>(f) * framePixels + static_cast<size_t>(y) * w;
                if (g.rescaleFromGroups)
                    for (int x = 0; x < outW; ++x)
                        dst[x] = clampDensity(static_cast<double>(in[x]) * g.slope + g.intercept);
                else
                    for (int x = 0; x < outW; ++x)
                        dst[x] = clampDensity(static_cast<long long>(in[x]));
                sink.done(f, y);
            }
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

using SOpenedFile = CDicomLoader::SOpenedFile;

//! With headerOnly the file is read up to its pixel data, which a caller
//! that wants no pixels never needs; the whole file is checked when they are read.
void openFile(const std::string& path, SOpenedFile& opened, bool headerOnly = false)
{
    // The refusal itself is logged by the guarded open.
    if (!loadDicomFile(opened.file, path, headerOnly, &opened.walk)) fail();
    opened.dataset = opened.file.getDataset();
    if (!opened.dataset) fail();
}

//! A refusal for a stated reason goes to the log; a plain one was logged where it happened.
bool refuse(const std::string& path, const CDicomLoadingFailure& failure)
{
    if (!failure.reason().empty())
        tvk::base::logNote("Warning: DICOM file " + path + " was refused: " + failure.reason());
    return false;
}

//! Slice fields of one frame's geometry.
void applyGeometry(const SFrameGeometry& g, CDicomSlice& slice)
{
    slice.setImagePosition(g.position[0], g.position[1], g.position[2]);
    slice.setRowDirection(g.row[0], g.row[1], g.row[2]);
    slice.setColumnDirection(g.column[0], g.column[1], g.column[2]);
    slice.setPosition(g.position[0] * g.normal[0] + g.position[1] * g.normal[1] +
                      g.position[2] * g.normal[2]);
    slice.setPixel(g.dx, g.dy);
    slice.setThickness(g.thickness);
}

void convertPixels(SOpenedFile& opened)
{
    opened.xfer = opened.dataset->getOriginalXfer();
    if (opened.dataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad()) fail();
    // DicomImage reads the data set as it now stands.
    opened.xfer = EXS_LittleEndianExplicit;
}

//! Density of the voxels no image covers.
constexpr short AIR_DENSITY = -1500;

//! Reads exactly n bytes at offset; false at the end of the file or on an error.
bool readAt(int fd, void* out, size_t n, std::uint64_t offset)
{
    auto* p = static_cast<char*>(out);
    while (n > 0)
    {
        const ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

//! Closes a descriptor when its reader ends.
struct SDescriptor
{
    int fd;
    ~SDescriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};

//! Reads native little-endian 16-bit frames straight from the file, from where
//! the structure check found its pixel data, a band of rows at a time, and
//! converts them into their planes: no copy of the whole pixel data is made.
//! False when the data are of another form or no longer lie where the check
//! saw them; the caller then takes the library's way. A file that vanished or
//! was cut short since its header was read fails with the reason.
bool readPlanesDirect(const std::string& path, const SOpenedFile& opened,
                      const SPixelLayout& layout, const std::vector<SFrameGeometry>& geometry,
                      const std::vector<std::pair<int, int>>& framePlanes,
                      tvk::img::CDensityVolume& volume, int w, int h)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    DcmDataset* dataset = opened.dataset;
    const SDicomCheck& walk = opened.walk;
    const E_TransferSyntax xfer = dataset->getOriginalXfer();
    if (walk.pixelLength == 0 ||
        (xfer != EXS_LittleEndianExplicit && xfer != EXS_LittleEndianImplicit))
        return false;
    DcmElement* pixelElement = nullptr;
    if (dataset->findAndGetElement(DCM_PixelData, pixelElement).bad() || !pixelElement ||
        pixelElement->getLength() != walk.pixelLength)
        return false;
    const SPixelFormat format = readPixelFormat(dataset, layout);
    if (!isNative16(dataset, format)) return false;
    const size_t rowBytes = static_cast<size_t>(layout.width) * sizeof(Uint16);
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(rowBytes) * layout.height;

    SDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) fail(std::string("it cannot be opened any more: ") + std::strerror(errno));
    struct stat info;
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const auto cutShort = [] { fail("it was cut short after its header was read"); };
    if (static_cast<std::uint64_t>(info.st_size) < walk.pixelOffset + frameBytes * layout.frames)
        cutShort();
    // The element's own header in front of the value: the same file, the same place.
    std::uint8_t header[12];
    const int headerBytes = walk.pixelHeader;
    if (headerBytes < 8 || headerBytes > 12 || walk.pixelOffset < std::uint64_t(headerBytes) ||
        !readAt(file.fd, header, size_t(headerBytes), walk.pixelOffset - headerBytes))
        return false;
    const std::uint8_t* lengthField = header + headerBytes - 4;
    const std::uint64_t length =
        std::uint64_t(lengthField[0]) | std::uint64_t(lengthField[1]) << 8 |
        std::uint64_t(lengthField[2]) << 16 | std::uint64_t(lengthField[3]) << 24;
    if (header[0] != 0xE0 || header[1] != 0x7F || header[2] != 0x10 || header[3] != 0x00 ||
        length != walk.pixelLength)
        return false;

    // Whole rows of the plane, margin included, are made a band at a time in a
    // buffer that stays in the cache, and each band goes to the volume as one
    // run: one pass of plain stores over the volume's memory.
    const int m = volume.getMargin();
    const int stride = volume.getRowStride();
    const int height = volume.getYSize();
    const int bandRows = std::max(1, static_cast<int>((64 * 1024) / (stride * sizeof(short))));
    std::vector<Uint16> band(static_cast<size_t>(bandRows) * layout.width);
    std::vector<short> rows(static_cast<size_t>(bandRows) * stride);
    CNative16 native = native16(format);
    for (const auto& fp : framePlanes)
    {
        if (fp.second < 0 || fp.second >= volume.getZSize()) continue;
        native.setRescale(geometry[fp.first].slope, geometry[fp.first].intercept);
        const std::uint64_t frameOffset = walk.pixelOffset + frameBytes * std::uint64_t(fp.first);
        for (int y0 = -m; y0 < height + m; y0 += bandRows)
        {
            const int count = std::min(bandRows, height + m - y0);
            const int first = std::max(y0, 0), last = std::min(y0 + count, h);
            if (last > first && !readAt(file.fd, band.data(), rowBytes * size_t(last - first),
                                        frameOffset + rowBytes * std::uint64_t(first)))
                cutShort();
            for (int i = 0; i < count; ++i)
            {
                const int y = y0 + i;
                short* out = rows.data() + static_cast<size_t>(i) * stride;
                if (y < 0 || y >= h)
                {
                    std::fill_n(out, stride, AIR_DENSITY);
                    continue;
                }
                std::fill_n(out, m, AIR_DENSITY);
                native.convert(band.data() + static_cast<size_t>(y - first) * layout.width, out + m,
                               w);
                std::fill(out + m + w, out + stride, AIR_DENSITY);
            }
            tvk::img::writeElements(volume.getStorage(), volume.getIdx(-m, y0, fp.second),
                                    rows.data(), count * stride);
        }
    }
    return true;
#else
    (void)path, (void)opened, (void)layout, (void)geometry, (void)framePlanes, (void)volume,
        (void)w, (void)h;
    return false;
#endif
}

}  // namespace

void CDicomLoader::readOrientation(DcmItem* dataset, double row[3], double column[3],
                                   double normal[3])
{
    if (!dataset) fail();
    const SFunctionalGroups groups(dataset);
    DcmItem* item = groups.macro(0, DCM_PlaneOrientationSequence);
    SFrameGeometry g;
    readOrientationOf(item ? item : dataset, g);
    std::copy(g.row, g.row + 3, row);
    std::copy(g.column, g.column + 3, column);
    std::copy(g.normal, g.normal + 3, normal);
}

bool readFramePositions(DcmItem* dataset, std::vector<std::array<double, 3>>& positions)
{
    try
    {
        const std::vector<SFrameGeometry> frames = readGeometry(dataset, true);
        positions.clear();
        for (const SFrameGeometry& g : frames) positions.push_back(g.position);
        return true;
    }
    catch (const CDicomLoadingFailure&)
    {
        return false;
    }
}

void CDicomLoader::readTags(DcmItem* dataset, CDicomSlice& slice)
{
    if (!dataset) fail();
    const CCompulsoryTags& compulsory = *CCompulsoryTags::getInstance();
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
    auto window = [&](const DcmTagKey& key)
    {
        Float64 value = 0.0;
        if (dataset->findAndGetFloat64(key, value, 0).good() && std::isfinite(value) &&
            std::fabs(value) < 1.0e9)
            return static_cast<int>(std::floor(value));
        return 1000;
    };
    {
        OFString value;
        int number = 0;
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
    slice.setInstanceUid(text(DCM_SOPInstanceUID, ""));
    // Pixel measures of the first frame; the loaders give each frame its own.
    const SFunctionalGroups groups(dataset);
    DcmItem* measures = groups.macro(0, DCM_PixelMeasuresSequence);
    SFrameGeometry g;
    readPixelMeasures(measures ? measures : dataset, g);
    slice.setThickness(g.thickness);
    slice.setPixel(g.dx, g.dy);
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
        const std::vector<SFrameGeometry> geometry = readGeometry(dataset);
        const SPixelLayout layout = readLayout(dataset);
        if (layout.frames != static_cast<int>(geometry.size()))
            fail("it has " + std::to_string(layout.frames) + " frames but " +
                 std::to_string(geometry.size()) + " positions");
        const int k = layout.frames / 2;
        if (withPixels)
        {
            convertPixels(*opened);
            const SPixelFormat format = readPixelFormat(dataset, layout);
            slice.resize(layout.width, layout.height, slice.getMargin());
            CDicomSlice* target = &slice;
            SSliceSink sink{&target, layout.width, layout.height};
            decodeFrames(dataset, opened->xfer, layout, format, geometry, k, 1, sink);
        }
        readTags(dataset, slice);
        applyGeometry(geometry[k], slice);
        slice.setFrame(k);
        return true;
    }
    catch (const CDicomLoadingFailure& failure)
    {
        return refuse(path, failure);
    }
}

bool CDicomLoader::loadSlicesFile(const std::string& path, tSliceList& slices, bool withPixels,
                                  tOpenedFile* keep)
{
    try
    {
        auto opened = std::make_shared<SOpenedFile>();
        openFile(path, *opened, !withPixels && !keep);
        DcmDataset* dataset = opened->dataset;
        const std::vector<SFrameGeometry> geometry = readGeometry(dataset);
        const int n = static_cast<int>(geometry.size());
        CDicomSlice templ;
        readTags(dataset, templ);
        const SPixelLayout layout = readLayout(dataset);
        if (layout.frames != n)
            fail("it has " + std::to_string(layout.frames) + " frames but " + std::to_string(n) +
                 " positions");
        // Without pixels nothing is decoded: the pixel data stay on disk.
        SPixelFormat format;
        if (withPixels)
        {
            convertPixels(*opened);
            format = readPixelFormat(dataset, layout);
        }

        tSliceList made;
        made.reserve(n);
        std::vector<CDicomSlice*> targets;
        for (int k = 0; k < n; ++k)
        {
            tvk::base::CSharedPtr<CDicomSlice> slice(new CDicomSlice);
            slice->copyDicomInfo(templ);
            applyGeometry(geometry[k], *slice);
            slice->setFrame(k);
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
            decodeFrames(dataset, opened->xfer, layout, format, geometry, 0, n, sink);
        }
        slices.insert(slices.end(), made.begin(), made.end());
        if (keep && !withPixels) *keep = std::move(opened);
        return true;
    }
    catch (const CDicomLoadingFailure& failure)
    {
        return refuse(path, failure);
    }
}

bool CDicomLoader::loadPlanesFile(const std::string& path,
                                  const std::vector<std::pair<int, int>>& framePlanes,
                                  tvk::img::CDensityVolume& volume, tOpenedFile opened)
{
    try
    {
        if (!opened)
        {
            opened = std::make_shared<SOpenedFile>();
            openFile(path, *opened);
        }
        DcmDataset* dataset = opened->dataset;
        const std::vector<SFrameGeometry> geometry = readGeometry(dataset);
        const SPixelLayout layout = readLayout(dataset);
        if (layout.frames != static_cast<int>(geometry.size())) fail();
        for (const auto& fp : framePlanes)
            if (fp.first < 0 || fp.first >= layout.frames) fail();
        const int w = std::min(layout.width, volume.getXSize());
        const int h = std::min(layout.height, volume.getYSize());
        const bool direct =
            readPlanesDirect(path, *opened, layout, geometry, framePlanes, volume, w, h);
        SPixelFormat format;
        if (!direct)
        {
            convertPixels(*opened);
            format = readPixelFormat(dataset, layout);
        }
        if (direct) return true;
        const int m = volume.getMargin();
        std::vector<short> air(static_cast<size_t>(volume.getRowStride()), AIR_DENSITY);
        for (const auto& fp : framePlanes)
        {
            if (fp.second < 0 || fp.second >= volume.getZSize()) continue;
            SVolumeSink sink{volume, &fp.second, w, h, {}};
            decodeFrames(dataset, opened->xfer, layout, format, geometry, fp.first, 1, sink);
            // Air in the rest of the plane, where a smaller image leaves it, and in its margin.
            auto& storage = volume.getStorage();
            for (int y = -m; y < volume.getYSize() + m; ++y)
            {
                if (y < 0 || y >= h)
                {
                    tvk::img::writeElements(storage, volume.getIdx(-m, y, fp.second), air.data(),
                                            volume.getRowStride());
                    continue;
                }
                tvk::img::writeElements(storage, volume.getIdx(-m, y, fp.second), air.data(), m);
                tvk::img::writeElements(storage, volume.getIdx(w, y, fp.second), air.data(),
                                        volume.getXSize() + m - w);
            }
        }
        return true;
    }
    catch (const CDicomLoadingFailure& failure)
    {
        return refuse(path, failure);
    }
}

namespace
{
//! Whether a path resolves to the folder root or something below it.
bool isInside(const std::string& path, const std::string& root)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return false;
    const std::string target = resolved;
    std::free(resolved);
    if (root == "/") return true;
    return target == root ||
           (target.size() > root.size() && target.compare(0, root.size(), root) == 0 &&
            target[root.size()] == '/');
}
}  // namespace

bool CDicomLoader::isOffered(const std::string& name) const
{
    if (m_acceptEveryFile) return true;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return m_acceptNoExtension;
    return m_extensions.count(utf8ToWide(name.substr(dot + 1))) != 0;
}

CSeries* CDicomLoader::scanDirectory(const std::wstring& directory)
{
    return scanDirectoryUtf8(wideToUtf8(directory));
}

CSeries* CDicomLoader::scanDirectoryUtf8(const std::string& directory)
{
    CResetGuard resetGuard(this);
    setCounter(0);
    setMax(0);
    std::unique_ptr<CSeries> series(new CSeries);
    std::set<std::pair<dev_t, ino_t>> visited;
    std::deque<std::string> queue;
    struct stat info;
    // Links are followed only while they stay inside the chosen folder.
    std::string root;
    if (char* resolved = ::realpath(directory.c_str(), nullptr))
    {
        root = resolved;
        std::free(resolved);
    }
    if (!root.empty() && ::stat(root.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    {
        visited.insert({info.st_dev, info.st_ino});
        queue.push_back(directory);
    }
    int accepted = 0;
    bool cancelled = false;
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
        std::sort(names.begin(), names.end());
        const std::string prefix = (!dir.empty() && dir.back() == '/') ? dir : dir + '/';
        for (const std::string& name : names)
        {
            const std::string path = prefix + name;
            if (::lstat(path.c_str(), &info) != 0) continue;
            if (S_ISLNK(info.st_mode) && !isInside(path, root))
            {
                tvk::base::logNote("Warning: Link " + path +
                                   " leads out of the chosen folder and was not followed");
                continue;
            }
            if (::stat(path.c_str(), &info) != 0) continue;
            if (S_ISDIR(info.st_mode))
            {
                // Links may lead back up the tree; each folder is walked once.
                if (visited.insert({info.st_dev, info.st_ino}).second) queue.push_back(path);
                continue;
            }
            if (!S_ISREG(info.st_mode) || info.st_size > SDicomLimits::MAX_FILE_BYTES) continue;
            if (!isOffered(name)) continue;
            if (!series->addFileUtf8(dir, name)) continue;
            if (++accepted % 20 == 0 && !progress())
            {
                cancelled = true;
                break;
            }
        }
    }
    if (series->getNumOfSeries() == 0) return nullptr;
    // Handed over with count 0: the caller takes the first reference.
    return series.release();
}

}  // namespace data
