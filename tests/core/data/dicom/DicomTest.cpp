/*
 * Checks DICOM reading end to end on cases generated at test time and fetched through casePath.
 * CDicomLoader loads single slices or every frame of a file into CDicomSlice, and the tests cover
 * tag defaults, text converted to UTF-8, modality pixel values clamped to -1500…7000, multi-frame
 * positions and refusal of bad files. CDicom reads only the header, giving the series UID and one
 * position key per frame. scanDirectory walks a folder tree breadth first and groups files into
 * CSeries by series UID, reporting progress through a callback that can cancel. The later tests
 * compare against DCMTK and peer Python scripts, and exercise huge, hostile and linked files.
 */
#include "DicomCases.h"
#include "core/data/LogCapture.h"

#include "base/SharedPtr.h"
#include "data/dicom/Dicom.h"
#include "data/dicom/DicomLoader.h"
#include "data/dicom/Series.h"
#include "image/DicomSlice.h"

#include <unistd.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmimgle/dipixel.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using data::CDicom;
using data::CDicomLoader;
using tvk::img::CDicomSlice;
using namespace dicomtest;
namespace test = data::test;

namespace
{
// Reads row y from x = 0 up to getXSize() - 1 through get.
std::vector<int> rowValues(const CDicomSlice& s, int y = 0)
{
    std::vector<int> v;
    for (int x = 0; x < s.getXSize(); ++x) v.push_back(s.get(x, y));
    return v;
}

// Resolves the name inside the generated cases folder; casePath also flags a failed generation.
bool load(const std::string& relative, CDicomSlice& slice, bool withPixels = true)
{
    return CDicomLoader::loadSliceFile(casePath(relative), slice, withPixels);
}
}  // namespace

TEST(DicomTags, CompulsorySetHoldsTheFiveTagsWhateverTheVR)
{
    // The compulsory set is a singleton holding the patient name, patient ID, study and series
    // UIDs and the image position.
    const auto& tags = *data::CCompulsoryTags::getInstance();
    for (const DcmTagKey& key : {DCM_PatientName, DCM_PatientID, DCM_StudyInstanceUID,
                                 DCM_SeriesInstanceUID, DCM_ImagePositionPatient})
        EXPECT_TRUE(tags.contains(key)) << key.toString().c_str();
    EXPECT_FALSE(tags.contains(DCM_Modality));
    data::CDicomTagSet set;
    // The two inserts differ only in VR, and the lookup by group and element alone still finds the
    // tag.
    set.insert(DcmTag(DCM_Rows, EVR_UL));
    set.insert(DcmTag(DCM_Rows));
    EXPECT_TRUE(set.contains(DcmTagKey(0x0028, 0x0010)));
}

TEST(DicomTags, DescriptionFieldsAndTheirDefaults)
{
    CDicomSlice s;
    // The values checked below show the fallbacks: 1.0 for spacings and thickness, and 1000 for
    // window centre and width.
    ASSERT_TRUE(load("tags/defaults.dcm", s));
    EXPECT_EQ(s.getModality(), "CT");
    EXPECT_EQ(s.getDX(), 1.0);
    EXPECT_EQ(s.getDY(), 1.0);
    EXPECT_EQ(s.getThickness(), 1.0);
    EXPECT_EQ(s.getWindowCenter(), 1000);
    EXPECT_EQ(s.getWindowWidth(), 1000);
    EXPECT_EQ(s.getPatientName(), "Test^Case");
    EXPECT_EQ(s.getSeriesNumber(), 7);
    EXPECT_EQ(s.getInstanceNumber(), 3);

    CDicomSlice w;
    ASSERT_TRUE(load("tags/window.dcm", w));
    EXPECT_EQ(w.getWindowCenter(), 40);  // floor(40.7)
    EXPECT_EQ(w.getWindowWidth(), -41);  // floor(-40.5)
    EXPECT_EQ(w.getImageType(), "DERIVED");
    // PixelSpacing 0.5 \ 0.4: rows 0.5 apart (y), columns 0.4 apart (x).
    EXPECT_DOUBLE_EQ(w.getDX(), 0.4);
    EXPECT_DOUBLE_EQ(w.getDY(), 0.5);

    CDicomSlice o;
    // Without an orientation, rows run along (1,0,0) and columns along (0,1,0).
    ASSERT_TRUE(load("tags/no_orientation.dcm", o));
    EXPECT_EQ(std::vector<double>(o.getRowDirection(), o.getRowDirection() + 3),
              (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(std::vector<double>(o.getColumnDirection(), o.getColumnDirection() + 3),
              (std::vector<double>{0, 1, 0}));
}

TEST(DicomTags, MissingCompulsoryAttributesRefuseTheFile)
{
    CDicomSlice s;
    // A missing patient name or position refuses the file, while a name that is present but empty
    // loads as "".
    EXPECT_FALSE(load("tags/no_name.dcm", s));
    EXPECT_FALSE(load("tags/no_position.dcm", s));
    CDicomSlice e;
    ASSERT_TRUE(load("tags/empty_name.dcm", e));
    EXPECT_EQ(e.getPatientName(), "");
}

TEST(DicomTags, TextsAreConvertedToUtf8ByTheirCharacterSet)
{
    struct SCase
    {
        const char* file;
        const char* name;
    };
    // The expected names are UTF-8 bytes. For every case the study description must also come out
    // as valid UTF-8.
    const SCase cases[] = {
        {"tags/latin1.dcm", "M\xC3\xBCller^J\xC3\xB6rg"},
        {"tags/utf8.dcm",
         "\xC5\xA0t\xC4\x9Bp\xC3\xA1n^\xC5\xBD"
         "elva"},
        {"tags/raw_latin1.dcm",
         "Gr\xC3\xBC"
         "n^Eva"},  // no character set, not UTF-8: ISO-8859-1
    };
    for (const auto& c : cases)
    {
        CDicomSlice s;
        ASSERT_TRUE(load(c.file, s)) << c.file;
        EXPECT_EQ(s.getPatientName(), c.name) << c.file;
        EXPECT_TRUE(data::isValidUtf8(s.getStudyDescription()));
    }
    CDicomSlice latin;
    ASSERT_TRUE(load("tags/latin1.dcm", latin));
    EXPECT_EQ(latin.getStudyDescription(),
              "Kiefer \xC3\xA4u\xC3\x9F"
              "erst");
}

TEST(DicomPixels, ValuesAreModalityValuesClampedToTheDensityRange)
{
    struct SCase
    {
        const char* file;
        std::vector<int> row;
    };
    // Each file is one row of four pixels. Values outside -1500…7000 come out at the bounds, which
    // the signed row shows with 7000 and -1500.
    const SCase cases[] = {
        {"pixels/signed.dcm", {7000, -1024, -1500, 5}},
        // Unsigned values above 32767 are large, not negative.
        {"pixels/unsigned.dcm", {7000, 7000, 100, 0}},
        {"pixels/rescaled.dcm", {-1024, 0, 1024, -1021}},
        {"pixels/wide32.dcm", {7000, -5, -1500, 42}},
    };
    for (const auto& c : cases)
    {
        CDicomSlice s;
        ASSERT_TRUE(load(c.file, s)) << c.file;
        ASSERT_EQ(s.getXSize(), 4);
        ASSERT_EQ(s.getYSize(), 1);
        EXPECT_EQ(s.getMargin(), CDicomSlice::DEFAULT_MARGIN);
        EXPECT_EQ(rowValues(s), c.row) << c.file;
    }
}

TEST(DicomPixels, BadFilesAreRefusedCleanly)
{
    const char* files[] = {
        "pixels/eightbit.dcm",         // 8-bit data hold no densities
        "pixels/short.dcm",            // pixel data shorter than rows x columns
        "real/MR_truncated.dcm",       // file ends inside the pixel data
        "real/no_meta.dcm",            // no position, garbage lengths
        "real/SC_rgb_jpeg_dcmtk.dcm",  // colour
        "real/MR_small_RLE.dcm",       // no decoder for RLE
        "badgeom/zero_row/x.dcm",
        "badgeom/zero_col/x.dcm",
        "badgeom/nan_spacing/x.dcm",
        "badgeom/neg_spacing/x.dcm",
        "badgeom/inf_thickness/x.dcm",
        "badgeom/inf_position/x.dcm",
        "tree/notes.txt",
        "tree/truncated.dcm",
        "does/not/exist.dcm",
    };
    // Every bad file has to be refused both as a single slice and as a list of frames.
    for (const char* f : files)
    {
        CDicomSlice s;
        EXPECT_FALSE(load(f, s)) << f;
        CDicomLoader::tSliceList list;
        EXPECT_FALSE(CDicomLoader::loadSlicesFile(casePath(f), list, true)) << f;
    }
}

TEST(DicomPixels, RealFilesInEveryUncompressedSyntaxGiveTheSamePixels)
{
    CDicomSlice reference;
    // The little-endian MR file is the 64 x 64 reference, and the big-endian and implicit copies
    // must match it row by row.
    ASSERT_TRUE(load("real/MR_small.dcm", reference));
    ASSERT_EQ(reference.getXSize(), 64);
    for (const char* f : {"real/MR_small_bigendian.dcm", "real/MR_small_implicit.dcm"})
    {
        CDicomSlice s;
        ASSERT_TRUE(load(f, s)) << f;
        ASSERT_EQ(s.getYSize(), 64);
        for (int y = 0; y < 64; ++y)
            ASSERT_EQ(rowValues(s, y), rowValues(reference, y)) << f << " row " << y;
    }

    CDicomSlice ct;
    ASSERT_TRUE(load("real/CT_small.dcm", ct));
    ASSERT_EQ(ct.getXSize(), 128);
    // The minimum and maximum over all 128 x 128 CT pixels are compared with known values.
    int lo = 100000, hi = -100000;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
        {
            lo = std::min<int>(lo, ct.get(x, y));
            hi = std::max<int>(hi, ct.get(x, y));
        }
    EXPECT_EQ(lo, -896);  // stored values with intercept -1024
    EXPECT_EQ(hi, 1167);
    EXPECT_NEAR(ct.getDX(), 0.661468, 1e-9);
    EXPECT_NEAR(ct.getImagePosition()[2], -75.699997, 1e-9);
}

TEST(DicomPixels, NativeDataMatchDcmtksOwnModalityValues)
{
    // DCMTK's intermediate data, clamped, are the reference for the one-pass conversion.
    for (const char* f :
         {"real/CT_small.dcm", "real/MR_small.dcm", "real/MR_small_bigendian.dcm",
          "pixels/unsigned.dcm", "pixels/rescaled.dcm", "pixels/signed.dcm", "axial/f7.dcm"})
    {
        CDicomSlice s;
        ASSERT_TRUE(load(f, s)) << f;
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(casePath(f).c_str()).good()) << f;
        // DCMTK is opened with the file's own transfer syntax, and its intermediate pixel data
        // serve as the expected modality values.
        DicomImage image(file.getDataset(), file.getDataset()->getOriginalXfer());
        ASSERT_EQ(image.getStatus(), EIS_Normal) << f;
        const DiPixel* inter = image.getInterData();
        ASSERT_TRUE(inter) << f;
        // Element i is read in whatever integer representation DCMTK chose; every other case is
        // read as Sint32.
        auto value = [&](size_t i) -> long long
        {
            switch (inter->getRepresentation())
            {
                case EPR_Uint8:
                    return static_cast<const Uint8*>(inter->getData())[i];
                case EPR_Sint8:
                    return static_cast<const Sint8*>(inter->getData())[i];
                case EPR_Uint16:
                    return static_cast<const Uint16*>(inter->getData())[i];
                case EPR_Sint16:
                    return static_cast<const Sint16*>(inter->getData())[i];
                case EPR_Uint32:
                    return static_cast<const Uint32*>(inter->getData())[i];
                default:
                    return static_cast<const Sint32*>(inter->getData())[i];
            }
        };
        int mismatches = 0;
        for (int y = 0; y < s.getYSize(); ++y)
            for (int x = 0; x < s.getXSize(); ++x)
            {
                const long long v = value(static_cast<size_t>(y) * s.getXSize() + x);
                // The reference is clamped like the loader: 8000 becomes 7000 and -2000 becomes
                // -1500.
                const long long expected = v > 7000 ? 7000 : (v < -1500 ? -1500 : v);
                if (s.get(x, y) != expected) ++mismatches;
            }
        EXPECT_EQ(mismatches, 0) << f;
    }
}

TEST(DicomPixels, TwelveBitJpegIsDecoded)
{
    for (const char* f : {"real/JPEG-lossy.dcm", "real/JPGExtended.dcm"})
    {
        CDicomSlice s;
        ASSERT_TRUE(load(f, s)) << f;
        EXPECT_EQ(s.getXSize(), 256);
        EXPECT_EQ(s.getYSize(), 1024);
        int hi = -100000;
        for (int y = 0; y < s.getYSize(); ++y)
            for (int x = 0; x < s.getXSize(); ++x) hi = std::max<int>(hi, s.get(x, y));
        // The files are 256 x 1024.
        EXPECT_GT(hi, 255) << f;  // 12-bit values survived the decoder
    }
}

TEST(DicomMultiFrame, EachFrameIsPairedWithItsOwnPosition)
{
    CDicomLoader::tSliceList slices;
    // Four frames come back in file order. Frame k holds 1000 + k at (1,1) and sits at z = 30, 20,
    // 10, 0, and getPosition gives that same z.
    ASSERT_TRUE(CDicomLoader::loadSlicesFile(casePath("multiframe/multi.dcm"), slices, true));
    ASSERT_EQ(slices.size(), 4u);
    const double z[] = {30, 20, 10, 0};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(slices[k]->get(1, 1), 1000 + k);
        EXPECT_EQ(slices[k]->getImagePosition()[2], z[k]);
        EXPECT_EQ(slices[k]->getPosition(), z[k]);
    }
    CDicomSlice middle;
    // Loading a multi-frame file as one slice gives the frame with value 1002 at z = 10, the third
    // frame.
    ASSERT_TRUE(load("multiframe/multi.dcm", middle));
    EXPECT_EQ(middle.get(0, 0), 1002);
    EXPECT_EQ(middle.getImagePosition()[2], 10.0);

    CDicomLoader::tSliceList mismatch;
    // When the frames do not match, loading fails and the list is left empty.
    EXPECT_FALSE(
        CDicomLoader::loadSlicesFile(casePath("multiframe_mismatch/multi.dcm"), mismatch, true));
    EXPECT_TRUE(mismatch.empty());
}

TEST(DicomPositionKey, KeysDistinguishMirroredPositionsAndRefuseGarbage)
{
    CDicom::tPositionKey a, b, c;
    // Points mirrored through the origin (z = ±5) or at the same distance (3,4,0) get different
    // keys.
    ASSERT_TRUE(CDicom::makePositionKey(0, 0, 5, a));
    ASSERT_TRUE(CDicom::makePositionKey(0, 0, -5, b));
    EXPECT_NE(a, b);
    ASSERT_TRUE(CDicom::makePositionKey(3, 4, 0, b));  // same distance from the origin
    EXPECT_NE(a, b);
    ASSERT_TRUE(CDicom::makePositionKey(0, 0, 5.0000004, c));  // within a micrometre
    EXPECT_EQ(a, c);
    // The origin gives the key {0,0,0}, and NaN, infinity and 1e300 are refused.
    ASSERT_TRUE(CDicom::makePositionKey(0, 0, 0, c));
    EXPECT_EQ(c, (CDicom::tPositionKey{0, 0, 0}));
    const double nan = std::nan("");
    EXPECT_FALSE(CDicom::makePositionKey(nan, 0, 0, c));
    EXPECT_FALSE(CDicom::makePositionKey(0, HUGE_VAL, 0, c));
    EXPECT_FALSE(CDicom::makePositionKey(0, 0, 1e300, c));
}

TEST(DicomHeader, OpenReadsUidAndPositionsWithoutPixels)
{
    // A fresh CDicom has an empty series UID. open reads the header without pixels and yields one
    // key per frame, 4 here.
    CDicom dicom;
    EXPECT_EQ(dicom.getSeriesUid(), "");
    ASSERT_TRUE(dicom.open(casePath("multiframe/multi.dcm")));
    EXPECT_FALSE(dicom.getSeriesUid().empty());
    std::vector<CDicom::tPositionKey> keys;
    EXPECT_TRUE(dicom.getPositionKeys(keys));
    EXPECT_EQ(keys.size(), 4u);
    CDicom bad;
    EXPECT_FALSE(bad.open(casePath("tree/notes.txt")));
    EXPECT_FALSE(bad.isLoaded());
    std::vector<CDicom::tPositionKey> none;
    // An infinite position still opens, but no keys are made and the vector stays empty.
    CDicom inf;
    ASSERT_TRUE(inf.open(casePath("badgeom/inf_position/x.dcm")));
    EXPECT_FALSE(inf.getPositionKeys(none));
    EXPECT_TRUE(none.empty());
}

namespace
{
// Records every progress call. It asks to stop once the number of calls reaches stopAfter, and -1
// never stops: with stopAfter = 1 the first call returns false.
struct SProgressLog
{
    std::vector<std::pair<int, int>> calls;
    int stopAfter = -1;
    bool report(int done, int total)
    {
        calls.emplace_back(done, total);
        return stopAfter < 0 || static_cast<int>(calls.size()) < stopAfter;
    }
};

// Keeps the text after the last '/'. Without a slash, rfind gives npos, npos + 1 wraps to 0, and
// the whole string comes back.
std::string fileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }
}  // namespace

TEST(DicomScan, SeriesAreGroupedByUidBreadthFirstInNameOrder)
{
    SProgressLog log;
    CDicomLoader loader;
    // The callback is bound to this log object and its report member.
    loader.setProgressFunc(CDicomLoader::TProgressFunc(&log, &SProgressLog::report));
    const std::string cwd = std::filesystem::current_path().string();
    tvk::base::CSharedPtr<data::CSeries> series(loader.scanDirectoryUtf8(casePath("tree")));
    ASSERT_TRUE(series);
    // The scan must leave the working directory as it found it.
    EXPECT_EQ(std::filesystem::current_path().string(), cwd);
    // The loop link, the FIFO, the text and the truncated file are not series.
    ASSERT_EQ(series->getNumOfSeries(), 2);
    const data::CSerieInfo* a = series->getSerie(0);
    const data::CSerieInfo* b = series->getSerie(1);
    ASSERT_EQ(a->getNumOfFiles(), 45);
    EXPECT_EQ(a->getNumOfPositions(), 45);
    EXPECT_EQ(b->getNumOfFiles(), 2);
    EXPECT_EQ(series->findSerie(a->getSeriesUid()), a);
    EXPECT_EQ(series->getSerie(2), nullptr);
    EXPECT_EQ(series->getSerie(-1), nullptr);
    // Top folder first (a00, a03, ...), then b (a01, a04, ...), then b/c.
    EXPECT_EQ(fileName(a->getFilePath(0)), "a00.dcm");
    EXPECT_EQ(fileName(a->getFilePath(14)), "a42.dcm");
    EXPECT_EQ(fileName(a->getFilePath(15)), "a01.dcm");
    EXPECT_EQ(a->getFilePath(30), casePath("tree") + "/b/c/a02.dcm");
    // The vector is filled in advance to show that getFileNames replaces its contents rather than
    // appending.
    std::vector<std::wstring> names{L"old"};
    a->getFileNames(names);
    ASSERT_EQ(names.size(), 45u);
    EXPECT_EQ(data::wideToUtf8(names[0]), casePath("tree") + "/a00.dcm");
    // The record's second member is the bare file name.
    EXPECT_EQ(a->getFileRecords()[0].second, "a00.dcm");
    // 47 accepted files: asked at 20 and 40, with the maximum 0.
    EXPECT_EQ(log.calls, (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}}));
    // The callback is the scan's only.
    log.calls.clear();
    // Once the scan is over, progress no longer reaches the callback.
    loader.progress();
    EXPECT_TRUE(log.calls.empty());

    CDicomSlice slice;
    // Indices run from 0 to 44, so -1 and 45 are refused.
    EXPECT_FALSE(a->loadSlice(-1, slice, false));
    EXPECT_FALSE(a->loadSlice(45, slice, false));
    EXPECT_TRUE(a->loadSlice(44, slice, false));
}

TEST(DicomScan, CancelKeepsWhatWasFoundAndEmptyTreesGiveNull)
{
    SProgressLog log;
    // Stopping at the first progress call, made after 20 accepted files, keeps every series found
    // so far.
    log.stopAfter = 1;
    CDicomLoader loader;
    loader.setProgressFunc(CDicomLoader::TProgressFunc(&log, &SProgressLog::report));
    tvk::base::CSharedPtr<data::CSeries> series(loader.scanDirectoryUtf8(casePath("tree")));
    ASSERT_TRUE(series);
    // 15 files of A at the top, 2 of B in a, 3 of A in b make the 20th.
    ASSERT_EQ(series->getNumOfSeries(), 2);
    // Series A has 15 + 3 = 18 files and series B has 2.
    EXPECT_EQ(series->getSerie(0)->getNumOfFiles(), 18);
    EXPECT_EQ(series->getSerie(1)->getNumOfFiles(), 2);

    CTempDir empty;
    std::filesystem::create_directories(empty.path() + "/x/y");
    CDicomLoader other;
    // A tree with no files and a folder that does not exist both give null.
    EXPECT_EQ(other.scanDirectoryUtf8(empty.path()), nullptr);
    EXPECT_EQ(other.scanDirectoryUtf8(empty.path() + "/missing"), nullptr);
    // The wide form walks the same way; a one-file series is found.
    tvk::base::CSharedPtr<data::CSeries> wide(
        other.scanDirectory(data::utf8ToWide(casePath("badgeom/zero_row"))));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->getSerie(0)->getNumOfFiles(), 1);
}

TEST(DicomScan, HugeFilesAreNotOffered)
{
    CTempDir dir;
    std::filesystem::copy_file(casePath("axial/f9.dcm"), dir.path() + "/small.dcm");
    std::filesystem::copy_file(casePath("axial/f8.dcm"), dir.path() + "/huge.dcm");
    // Sparse: a valid header followed by 5 GiB of nothing.
    std::filesystem::resize_file(dir.path() + "/huge.dcm", 5ull << 30);
    CDicomLoader loader;
    tvk::base::CSharedPtr<data::CSeries> series(loader.scanDirectoryUtf8(dir.path()));
    ASSERT_TRUE(series);
    // Only the small file is offered.
    ASSERT_EQ(series->getSerie(0)->getNumOfFiles(), 1);
    EXPECT_EQ(fileName(series->getSerie(0)->getFilePath(0)), "small.dcm");
}

namespace
{
//! Lines of a peer script's output, each a row of numbers.
std::vector<std::vector<double>> runPeer(const std::string& script, const std::string& file)
{
    // Runs the script on the quoted file with stderr discarded and turns each line of its output
    // into a row of numbers.
    std::vector<std::vector<double>> rows;
    std::istringstream lines(
        ostrada::test::runScript("tests/core/data/dicom/" + script, "'" + file + "' 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line))
    {
        std::vector<double> row;
        const char* at = line.c_str();
        char* end = nullptr;
        // strtod reports no progress (end == at) at the first text that is not a number, which
        // ends the row.
        for (double v = std::strtod(at, &end); end != at; v = std::strtod(at, &end))
        {
            row.push_back(v);
            at = end;
        }
        rows.push_back(row);
    }
    return rows;
}
}  // namespace

TEST(DicomMultiFrame, RealEnhancedFileIsReadAsItsPeersReadIt)
{
    // A real enhanced MR file (Debian's python3-nibabel) lists each frame's
    // position twice, in its plane position group and in a private sequence;
    // pydicom and nibabel read the functional groups.
    const std::string path = casePath("enhanced/mprage.dcm");
    // One row per frame, 176 in all, each of 14 numbers: the position, the row and column
    // directions, the spacings, the thickness, then the slope and intercept.
    const auto peer = runPeer("enhanced_peer.py", path);
    ASSERT_EQ(peer.size(), 176u) << "enhanced_peer.py failed (python3-nibabel missing?)";
    CDicomLoader::tSliceList slices;
    ASSERT_TRUE(CDicomLoader::loadSlicesFile(path, slices, true));
    ASSERT_EQ(slices.size(), 176u);
    for (size_t k = 0; k < slices.size(); ++k)
    {
        const CDicomSlice& s = *slices[k];
        const std::vector<double>& p = peer[k];
        ASSERT_EQ(p.size(), 14u);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_DOUBLE_EQ(s.getImagePosition()[i], p[i]) << "frame " << k;
            EXPECT_NEAR(s.getRowDirection()[i], p[3 + i], 1e-6) << "frame " << k;
            EXPECT_NEAR(s.getColumnDirection()[i], p[6 + i], 1e-6) << "frame " << k;
        }
        // Peer value 9 is the spacing between rows, DY, and value 10 the spacing between columns,
        // DX.
        EXPECT_DOUBLE_EQ(s.getDY(), p[9]);
        EXPECT_DOUBLE_EQ(s.getDX(), p[10]);
        EXPECT_DOUBLE_EQ(s.getThickness(), p[11]);
        EXPECT_EQ(s.getFrame(), static_cast<int>(k));
        // Stored (7 k + x + y) % 500 through the frame's own rescale.
        for (int y : {0, 100, 255})
            for (int x : {0, 37, 255})
            {
                // For example, k = 1, x = 37, y = 100 gives a stored value of (7 + 37 + 100) % 500
                // = 144, then slope and intercept are applied. The cap at 7000 and the int cast
                // follow.
                const double value = ((7 * k + x + y) % 500) * p[12] + p[13];
                EXPECT_EQ(s.get(x, y), static_cast<int>(std::min(value, 7000.0)))
                    << "frame " << k << " at " << x << "," << y;
            }
    }
    // The header read of the scan gives one key per frame.
    CDicom header;
    // The header read agrees with the frame count: 176 keys.
    ASSERT_TRUE(header.open(path));
    std::vector<CDicom::tPositionKey> keys;
    EXPECT_TRUE(header.getPositionKeys(keys));
    EXPECT_EQ(keys.size(), 176u);
}

TEST(DicomScan, HostileFilesAreRefusedAndTheScanGoesOn)
{
    // 20000 nested sequences would overflow the stack inside the DICOM library;
    // the same after the pixel data is never read by the header scan.
    test::CLogCapture log;
    CDicomLoader loader;
    tvk::base::CSharedPtr<data::CSeries> series(loader.scanDirectoryUtf8(casePath("hostile")));
    ASSERT_TRUE(series);
    ASSERT_EQ(series->getNumOfSeries(), 2);
    // deep.dcm is refused while the scan goes on. tail.dcm passes the header scan and forms the
    // second series.
    EXPECT_EQ(series->getSerie(0)->getNumOfFiles(), 2);
    EXPECT_EQ(fileName(series->getSerie(1)->getFilePath(0)), "tail.dcm");
    EXPECT_NE(log.text().find("Warning: DICOM file " + casePath("hostile") +
                              "/deep.dcm was refused: sequences are nested too deeply"),
              std::string::npos)
        << log.text();
    // Loading the tail file reads it whole and refuses it.
    CDicomSlice slice;
    // A full load reads past the pixel data, so the same nesting that the header scan skipped now
    // refuses the file.
    EXPECT_FALSE(load("hostile/tail.dcm", slice));
    EXPECT_NE(log.text().find("tail.dcm was refused: sequences are nested too deeply"),
              std::string::npos);
}

TEST(DicomScan, LinksDoNotLeadOutOfTheChosenFolder)
{
    // Inside the folder: a link to a subfolder and one back up (a cycle). Outside:
    // a folder of another series, reached by a link to it and a link to one file.
    CTempDir dir;
    const std::string inside = dir.path() + "/patient";
    const std::string outside = dir.path() + "/elsewhere";
    std::filesystem::create_directories(inside + "/scans");
    std::filesystem::create_directories(outside);
    std::filesystem::copy_file(casePath("axial/f9.dcm"), inside + "/scans/a.dcm");
    std::filesystem::copy_file(casePath("axial/f8.dcm"), inside + "/scans/b.dcm");
    std::filesystem::copy_file(casePath("gap/g0.dcm"), outside + "/g0.dcm");
    // again stays inside, and scans/up leads back to patient and so makes a cycle. out, file.dcm
    // and system all point outside.
    std::filesystem::create_directory_symlink("scans", inside + "/again");
    std::filesystem::create_directory_symlink("..", inside + "/scans/up");
    std::filesystem::create_directory_symlink(outside, inside + "/out");
    std::filesystem::create_symlink(outside + "/g0.dcm", inside + "/file.dcm");
    std::filesystem::create_directory_symlink("/usr/lib", inside + "/system");
    test::CLogCapture log;
    CDicomLoader loader;
    tvk::base::CSharedPtr<data::CSeries> series(loader.scanDirectoryUtf8(inside));
    ASSERT_TRUE(series);
    ASSERT_EQ(series->getNumOfSeries(), 1);
    // Each folder once, whichever way it was reached first.
    EXPECT_EQ(series->getSerie(0)->getNumOfFiles(), 2);
    // Each of the three outward links must be reported and not followed.
    for (const char* link : {"/out", "/file.dcm", "/system"})
        EXPECT_NE(log.text().find("Warning: Link " + inside + link +
                                  " leads out of the chosen folder and was not followed"),
                  std::string::npos)
            << link << "\n"
            << log.text();
}
