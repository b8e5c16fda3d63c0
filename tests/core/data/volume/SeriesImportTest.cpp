/*
 * Checks how a DICOM series is turned into a density volume: folder cases are scanned into one
 * series, passed to CSeriesImport::buildVolume or importInto, and the resulting voxels, spacings,
 * log lines and progress calls are compared with what each case was made to contain. The helpers
 * share one flow: scan finds the series, build runs the import with an SProgress, and marginHolds
 * inspects the voxels outside the volume. SProgress records every (done, total) pair and can
 * cancel or disturb the import at a chosen call. A fixture wires a storage to a factory so
 * importInto has a patient entry to replace, and a generated head CT gives a large real series
 * checked voxel for voxel.
 */
#include "core/data/dicom/DicomCases.h"
#include "core/data/LogCapture.h"

#include "data/volume/DensityData.h"
#include "data/dicom/DicomLoader.h"
#include "data/storage/ObjectPtr.h"
#include "data/dicom/Series.h"
#include "data/volume/SeriesImport.h"
#include "data/document/SmallObjects.h"
#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"
#include "image/DensityVolume.h"
#include "image/DicomSlice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace data;
using namespace dicomtest;
using tvk::img::CDensityVolume;
using tvk::img::CDicomSlice;

namespace
{
// Stands in for the import's progress callback, recording each call and letting a test cancel or
// act between reading headers and reading pixels.
struct SProgress
{
    // Every (done, total) pair in call order, so tests can compare the whole sequence or just
    // count calls.
    std::vector<std::pair<int, int>> calls;
    // One-based call number at which report answers false to cancel; -1 never matches a call
    // count, so the import runs to the end.
    int answerFalseAt = -1;
    //! Run at the first call: the headers are read then, the pixels not yet.
    std::function<void()> atFirstCall;
    // Appends the call first, so the count already includes the current call when it is compared
    // with answerFalseAt; with answerFalseAt = 1 the very first call cancels.
    bool report(int done, int total)
    {
        calls.emplace_back(done, total);
        // Runs the hook only once, at the first call, after the pair is recorded.
        if (calls.size() == 1 && atFirstCall) atFirstCall();
        return static_cast<int>(calls.size()) != answerFalseAt;
    }
    // Binds report to this object, so the SProgress must live until the import returns.
    CSeriesImport::tProgressFunc func()
    {
        return CSeriesImport::tProgressFunc(this, &SProgress::report);
    }
};

//! The only series of a folder.
tvk::base::CSharedPtr<CSeries> scan(const std::string& folder)
{
    // A loader local to each call starts every scan from a fresh state.
    CDicomLoader loader;
    tvk::base::CSharedPtr<CSeries> series(loader.scanDirectoryUtf8(folder));
    // EXPECT rather than ASSERT, so the helper still returns and the caller decides whether a null
    // series ends its test.
    EXPECT_TRUE(series) << folder;
    // Only a non-null series can be asked for its count; each case folder is meant to hold exactly
    // one series.
    if (series)
    {
        EXPECT_EQ(series->getNumOfSeries(), 1) << folder;
    }
    return series;
}

//! True when every voxel of the volume's margin holds value.
bool marginHolds(const CDensityVolume& v, short value)
{
    // The margin extends m voxels beyond each face, so the loops run from -m to size + m - 1 on
    // every axis.
    const int m = v.getMargin();
    for (int z = -m; z < v.getZSize() + m; ++z)
        for (int y = -m; y < v.getYSize() + m; ++y)
            for (int x = -m; x < v.getXSize() + m; ++x)
            {
                // Voxels inside the volume are skipped; only margin voxels are compared, and the
                // first mismatch ends the search.
                const bool inside = x >= 0 && x < v.getXSize() && y >= 0 && y < v.getYSize() &&
                                    z >= 0 && z < v.getZSize();
                if (!inside && v.get(x, y, z) != value) return false;
            }
    return true;
}

//! Imports a case folder into a volume; false when the import refused.
bool build(const std::string& folder, CDensityVolume& volume, SProgress* progress = nullptr)
{
    // Returns false both when the scan finds nothing and when buildVolume refuses, so callers
    // cannot tell these apart.
    auto series = scan(casePath(folder));
    if (!series) return false;
    // Fallback callback for tests that do not care about progress; it never cancels.
    SProgress local;
    // The reference slice is filled by the import but discarded here; tests that inspect it call
    // buildVolume directly.
    CDicomSlice reference;
    return CSeriesImport::buildVolume(*series->getSerie(0), (progress ? progress : &local)->func(),
                                      volume, reference);
}

// Gives importInto a storage whose PatientData entry can be created, replaced and read back
// between steps.
class SeriesImportStore : public ::testing::Test
{
protected:
    SeriesImportStore()
    {
        // The factory must be set before any entry is fetched, since the storage creates entries
        // through it.
        storage.setFactory(&factory);
        // Registers the creator of the patient entry, so getEntry(PatientData) yields a
        // CDensityData.
        factory.registerEntry(Storage::PatientData, &CObjectHolder<CDensityData>::create);
    }
    // Wraps the entry afresh at each call, so a test sees what the storage holds at that moment.
    CObjectPtr<CDensityData> patient()
    {
        return CObjectPtr<CDensityData>(storage.getEntry(Storage::PatientData));
    }

    CStorableFactory factory;
    CDataStorage storage;
};
}  // namespace

// Expected voxel values encode position as 100 z + 10 y + x, so a wrongly ordered or flipped plane
// shows as a wrong value; for instance the voxel (5, 4, 3) must read 345.
TEST(SeriesImport, AxialSeriesIsOrderedByPositionAndKeptAsItIs)
{
    CDensityVolume v;
    SProgress progress;
    ASSERT_TRUE(build("axial", v, &progress));
    ASSERT_EQ(v.getXSize(), 6);
    ASSERT_EQ(v.getYSize(), 5);
    ASSERT_EQ(v.getZSize(), 4);
    EXPECT_EQ(v.getMargin(), 3);
    EXPECT_DOUBLE_EQ(v.getDX(), 0.4);
    EXPECT_DOUBLE_EQ(v.getDY(), 0.5);
    EXPECT_DOUBLE_EQ(v.getDZ(), 1.25);
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x)
                ASSERT_EQ(v.get(x, y, z), 100 * z + 10 * y + x) << x << "," << y << "," << z;
    // P = 4: total 9; done 0..3 while loading, 4..7 while placing.
    std::vector<std::pair<int, int>> expected;
    // Totals are 2 P + 1 for P positions, but only 2 P calls arrive: done runs 0 to 7 against a
    // total of 9 for P = 4.
    for (int d = 0; d < 8; ++d) expected.emplace_back(d, 9);
    EXPECT_EQ(progress.calls, expected);
}

TEST(SeriesImport, FileNamesThatAreNotUtf8AreReadByTheirBytes)
{
    // The scan itself must find all four files despite their names.
    auto series = scan(casePath("oddname"));
    ASSERT_TRUE(series);
    EXPECT_EQ(series->getSerie(0)->getNumOfFiles(), 4);
    CDensityVolume v;
    ASSERT_TRUE(build("oddname", v));
    EXPECT_EQ(v.getZSize(), 4);
    // Value 45 is 10 y + x at (5, 4) in plane 0, the same pattern as the axial case.
    EXPECT_EQ(v.get(5, 4, 0), 45);
}

TEST(SeriesImport, MissingPlaneIsInterpolatedWithANote)
{
    // Capturing the log lets the test require the exact note and nothing else.
    test::CLogCapture log;
    CDensityVolume v;
    ASSERT_TRUE(build("gap", v));
    ASSERT_EQ(v.getZSize(), 6);
    // Planes 2 and 4 come from files; plane 3 is the interpolated one, and 300 lies halfway
    // between 200 and 400.
    EXPECT_EQ(v.get(1, 1, 2), 200);
    EXPECT_EQ(v.get(1, 1, 3), 300);
    EXPECT_EQ(v.get(1, 1, 4), 400);
    EXPECT_EQ(log.text(), "<note> Warning: Missing slice was interpolated\n");
}

TEST(SeriesImport, NonAxialSeriesLandAtTheirPatientPosition)
{
    // The marker lies at patient (1, 3, -2) (coronal) or (3, 1, -2) (sagittal);
    // the resampled volume starts at the box corner, 3 mm below the first row.
    struct SCase
    {
        const char* folder;
        int nx, ny, nz;
        int mx, my, mz;
    };
    // Each case gives the expected sizes and the voxel (mx, my, mz) where the single marker must
    // land after resampling.
    const SCase cases[] = {
        {"coronal", 4, 6, 4, 1, 3, 1},
        {"sagittal", 6, 4, 4, 3, 1, 1},
    };
    for (const auto& c : cases)
    {
        CDensityVolume v;
        ASSERT_TRUE(build(c.folder, v)) << c.folder;
        ASSERT_EQ(v.getXSize(), c.nx) << c.folder;
        ASSERT_EQ(v.getYSize(), c.ny) << c.folder;
        ASSERT_EQ(v.getZSize(), c.nz) << c.folder;
        // Resampled volumes get a spacing of 1 mm along x.
        EXPECT_EQ(v.getDX(), 1.0);
        int markers = 0;
        for (int z = 0; z < c.nz; ++z)
            for (int y = 0; y < c.ny; ++y)
                for (int x = 0; x < c.nx; ++x)
                {
                    const short value = v.get(x, y, z);
                    // Exactly one voxel may hold the marker value 1000; every other voxel must be
                    // 0, so a smeared or duplicated marker fails.
                    if (value == 1000)
                        ++markers;
                    else
                        EXPECT_EQ(value, 0) << c.folder << " " << x << "," << y << "," << z;
                }
        EXPECT_EQ(markers, 1) << c.folder;
        EXPECT_EQ(v.get(c.mx, c.my, c.mz), 1000) << c.folder;
    }
}

TEST(SeriesImport, MultiFrameFramesLandAtTheirOwnPositions)
{
    CDensityVolume v;
    ASSERT_TRUE(build("multiframe", v));
    ASSERT_EQ(v.getZSize(), 4);
    EXPECT_DOUBLE_EQ(v.getDZ(), 10.0);
    // Frame k lies at z = 30 - 10 k; plane 0 is the lowest.
    for (int z = 0; z < 4; ++z) EXPECT_EQ(v.get(1, 1, z), 1003 - z);
}

TEST(SeriesImport, PositionEdgeCases)
{
    {
        // 0, 10, 11, 12, 13: the first slice is dropped, spacing 1, four planes.
        test::CLogCapture log;
        CDensityVolume v;
        ASSERT_TRUE(build("endslice", v));
        EXPECT_EQ(v.getZSize(), 4);
        // Plane 0 holds the slice at 10, since the one at 0 is dropped as wrongly positioned.
        EXPECT_EQ(v.get(0, 0, 0), 101);
        EXPECT_EQ(log.text(), "<note> Warning: Wrongly positioned slice was found\n");
    }
    {
        // A second slice within the same plane is not used.
        test::CLogCapture log;
        CDensityVolume v;
        SProgress progress;
        ASSERT_TRUE(build("overlap", v, &progress));
        EXPECT_EQ(v.getZSize(), 5);
        EXPECT_EQ(log.text(), "<note> Warning: Overlapping slices was detected\n");
        // P = 6 (2 and 2.4 are distinct positions in one plane): total 13, six
        // loaded, six placed or refused.
        ASSERT_EQ(progress.calls.size(), 12u);
        EXPECT_EQ(progress.calls.back(), std::make_pair(11, 13));
    }
    {
        // One slice: the thickness is the spacing, nothing to interpolate.
        test::CLogCapture log;
        CDensityVolume v;
        ASSERT_TRUE(build("single", v));
        EXPECT_EQ(v.getZSize(), 1);
        // With one slice there is no neighbour to measure a spacing from, so dz comes from the
        // slice thickness, 2.5 mm.
        EXPECT_DOUBLE_EQ(v.getDZ(), 2.5);
        EXPECT_EQ(v.get(2, 1, 0), 1);
        EXPECT_EQ(log.text(), "<note> Warning: Cannot interpolate missing slices\n");
    }
    {
        // All slices at one position are different images there: refused, and said so.
        test::CLogCapture log;
        CDensityVolume v;
        EXPECT_FALSE(build("samepos", v));
        // find instead of equality: the refusal may add further lines, but this one must name the
        // shared position.
        EXPECT_NE(log.text().find("Warning: Different images lie at one position (0.000000, "
                                  "0.000000, 4.000000 mm)"),
                  std::string::npos)
            << log.text();
    }
}

TEST(SeriesImport, SlicesOfOtherSizesAreCutOrLeaveAirAround)
{
    CDensityVolume v;
    ASSERT_TRUE(build("sizes", v));
    ASSERT_EQ(v.getXSize(), 4);
    ASSERT_EQ(v.getYSize(), 3);
    ASSERT_EQ(v.getZSize(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
        {
            // The first slice is 3 by 2 within a 4 by 3 volume: its pixels land at x < 3 and y <
            // 2, and the rest of plane 0 keeps the air value -1500.
            EXPECT_EQ(v.get(x, y, 0), (x < 3 && y < 2) ? 5 : -1500) << x << "," << y;
            // Planes 1 and 2 are filled completely, their larger slices being cut to the volume.
            EXPECT_EQ(v.get(x, y, 1), 6);
            EXPECT_EQ(v.get(x, y, 2), 7);
        }
    // Every voxel is written once: the margin holds air until it is mirrored.
    EXPECT_TRUE(marginHolds(v, -1500));
}

// Each file is copied alone into a temporary folder, so the scan yields a one-file series; the
// decoded slice of the same file is the expected content.
TEST(SeriesImport, EveryTransferSyntaxGivesTheLoadersPixels)
{
    // Native little-endian pixel data are read straight from the file; other
    // syntaxes go through the library. A one-file series of each lands in the
    // volume exactly as the slice loader decodes it, surrounded by air.
    for (const char* name :
         {"CT_small.dcm", "MR_small.dcm", "MR_small_implicit.dcm", "MR_small_bigendian.dcm"})
    {
        CTempDir dir;
        std::filesystem::copy_file(casePath(std::string("real/") + name), dir.path() + "/" + name);
        CDicomSlice expected;
        // Decodes the slice independently of the series import, giving the pixels the volume must
        // match.
        ASSERT_TRUE(CDicomLoader::loadSliceFile(dir.path() + "/" + name, expected, true)) << name;
        auto series = scan(dir.path());
        ASSERT_TRUE(series) << name;
        CDensityVolume v;
        CDicomSlice reference;
        SProgress progress;
        ASSERT_TRUE(CSeriesImport::buildVolume(*series->getSerie(0), progress.func(), v, reference))
            << name;
        ASSERT_EQ(v.getXSize(), expected.getXSize()) << name;
        ASSERT_EQ(v.getYSize(), expected.getYSize()) << name;
        ASSERT_EQ(v.getZSize(), 1) << name;
        size_t mismatches = 0;
        for (int y = 0; y < v.getYSize(); ++y)
            for (int x = 0; x < v.getXSize(); ++x)
                if (v.get(x, y, 0) != expected.at(x, y)) ++mismatches;
        EXPECT_EQ(mismatches, 0u) << name;
        // buildVolume leaves the margin at air; mirroring happens only in importInto.
        EXPECT_TRUE(marginHolds(v, -1500)) << name;
    }
}

TEST(SeriesImport, FileThatChangesBeforeItsPixelsAreReadFailsWithItsName)
{
    // The headers of all files are read first, the pixels after the planes are
    // chosen: a file cut short or removed in between fails the import, named in
    // the log, and nothing is read past its end.
    const std::pair<const char*, std::function<void(const std::string&)>> cases[] = {
        {"it was cut short after its header was read", [](const std::string& path)
         { std::filesystem::resize_file(path, std::filesystem::file_size(path) - 10); }},
        {"it cannot be opened any more",
         [](const std::string& path) { std::filesystem::remove(path); }},
    };
    // Each case alters the second file of a fresh copy of the axial series, then expects the
    // import to fail and the log to name that file with the given reason.
    for (const auto& [line, change] : cases)
    {
        CTempDir dir;
        std::filesystem::copy(casePath("axial"), dir.path() + "/axial");
        auto series = scan(dir.path() + "/axial");
        ASSERT_TRUE(series);
        // The victim is chosen after the scan, so its path is the one the series recorded.
        const std::string victim = series->getSerie(0)->getFilePath(1);
        test::CLogCapture log;
        SProgress progress;
        // The init-capture copies the std::function because structured bindings cannot be captured
        // by lambdas before C++20; victim is captured by reference and outlives the import.
        progress.atFirstCall = [&, change = change] { change(victim); };
        CDensityVolume v;
        CDicomSlice reference;
        EXPECT_FALSE(
            CSeriesImport::buildVolume(*series->getSerie(0), progress.func(), v, reference))
            << line;
        // The log must contain the file's path followed by the case's reason, proving the failure
        // is reported for that file.
        EXPECT_NE(log.text().find("DICOM file " + victim + " was refused: " + line),
                  std::string::npos)
            << log.text();
    }
}

TEST(SeriesImport, MirroredPositionsAreTwoPlanes)
{
    auto series = scan(casePath("keys"));
    ASSERT_TRUE(series);
    // Positions of -5 and +5 mm count as two positions, not one.
    EXPECT_EQ(series->getSerie(0)->getNumOfPositions(), 2);
    CDensityVolume v;
    ASSERT_TRUE(build("keys", v));
    ASSERT_EQ(v.getZSize(), 2);
    // The lower position comes first, so plane 0 is z = -5 holding 10.
    EXPECT_EQ(v.get(0, 0, 0), 10);  // z = -5
    EXPECT_EQ(v.get(0, 0, 1), 0);   // z = +5
}

TEST(SeriesImport, OrientationRejectsUpToATenth)
{
    test::CLogCapture log;
    CDensityVolume v;
    ASSERT_TRUE(build("oriented1", v));
    EXPECT_EQ(v.getZSize(), 10);
    // The differently oriented slice is dropped and its plane filled by interpolation; 400 lies
    // halfway between 300 and 500.
    EXPECT_EQ(v.get(0, 0, 4), 400);  // interpolated between 300 and 500
    EXPECT_EQ(log.text(),
              "<note> Warning: Differently oriented slice was found\n"
              "<note> Warning: Missing slice was interpolated\n");

    test::CLogCapture log2;
    // With two differently oriented slices the import refuses, after a note for each slice.
    EXPECT_FALSE(build("oriented2", v));
    EXPECT_EQ(log2.text(),
              "<note> Warning: Differently oriented slice was found\n"
              "<note> Warning: Differently oriented slice was found\n"
              "<note> Warning: Cannot load DICOM datasets with varying image orientation\n");
}

TEST(SeriesImport, AbsurdPlaneCountsAreRefusedBeforeAllocation)
{
    test::CLogCapture log;
    CDensityVolume v;
    EXPECT_FALSE(build("cap", v));
    EXPECT_EQ(log.text(), "<note> Warning: DICOM dataset is too large to be loaded\n");
    // A size of 0 shows the volume was left unallocated.
    EXPECT_EQ(v.getZSize(), 0);
}

TEST(SeriesImport, TheSizesOfASeriesAreJudgedBeforeItLoads)
{
    // The middle image's columns and rows, one plane per position.
    auto series = scan(casePath("axial"));
    ASSERT_TRUE(series);
    const CSerieInfo& serie = *series->getSerie(0);
    CDicomSlice middle;
    // The size is judged against the middle file of the series, which must load first.
    ASSERT_TRUE(serie.loadSlice(serie.getNumOfFiles() / 2, middle, true));
    const CSeriesImport::SSeriesSize size = CSeriesImport::seriesSize(serie, middle);
    EXPECT_EQ(size.x, 6);
    EXPECT_EQ(size.y, 5);
    EXPECT_EQ(size.z, 4);
    // Margins of 3 add 6 to each axis: (6 + 6) x (5 + 6) x (4 + 6) = 12 x 11 x 10 voxels.
    EXPECT_EQ(size.voxelsWithMargin(), 12 * 11 * 10);

    // CBCT sizes against the real limit, margins of 3 counted.
    struct Case
    {
        int x, y, z;
        bool fits;
    };
    // 1030 x 1030 x 1518 voxels fits and one plane more does not; 256 x 256 with 16385 planes
    // fails though it has fewer voxels, so the plane count is bounded on its own, and 0 planes
    // never fits.
    for (const Case& c :
         {Case{1024, 1024, 1024, true}, Case{1024, 1024, 1000, true}, Case{1024, 1024, 1512, true},
          Case{1024, 1024, 1513, false}, Case{2048, 2048, 1024, false},
          Case{4096, 4096, 128, false}, Case{256, 256, 16384, true}, Case{256, 256, 16385, false},
          Case{1024, 1024, 0, false}})
        EXPECT_EQ((CSeriesImport::SSeriesSize{c.x, c.y, c.z}.fitsBounds()), c.fits)
            << c.x << " x " << c.y << " x " << c.z;
}

TEST(SeriesImport, BadInputIsRefused)
{
    // Each folder holds a series the import must refuse; only the refusal is checked here.
    for (const char* folder : {"multiframe_mismatch", "shortpix"})
    {
        CDensityVolume v;
        EXPECT_FALSE(build(folder, v)) << folder;
    }
}

TEST(SeriesImport, DamagedValuesAreRefusedWithALogLine)
{
    // Each one-file series carries one damaged value; the log says which.
    const std::pair<const char*, const char*> cases[] = {
        {"zero_row", "the image orientation has a direction of no usable length"},
        {"zero_col", "the image orientation has a direction of no usable length"},
        {"overflow_row", "the image orientation has a direction of no usable length"},
        {"short_orientation", "the image orientation has 5 values instead of 6"},
        {"nan_spacing", "the pixel spacing holds a value that is not a number"},
        {"neg_spacing", "the pixel spacing lies outside"},
        {"one_spacing", "the pixel spacing has 1 values instead of 2"},
        {"km_spacing", "the pixel spacing lies outside"},
        {"inf_thickness", "the slice thickness is not a number"},
        {"km_thickness", "the slice thickness lies outside 0 to"},
        {"nan_slope", "the rescale slope is not a number"},
        {"zero_slope", "the rescale slope is 0 or out of range"},
        {"inf_intercept", "the rescale intercept is not a number"},
        {"far_position", "has a missing or damaged image position"},
        {"inf_position", "has a missing or damaged image position"},
        {"zero_thickness", "Warning: Slice spacing of 0.000000 mm lies outside"},
    };
    // Each case expects a refusal, a log line containing its text and an unallocated volume.
    for (const auto& [folder, line] : cases)
    {
        test::CLogCapture log;
        auto series = scan(casePath(std::string("badgeom/") + folder));
        // Skips cases whose files the scan itself refuses, since there is no series to import.
        if (!series) continue;  // a position the scan refuses has no series at all
        CDensityVolume v;
        CDicomSlice reference;
        SProgress progress;
        EXPECT_FALSE(
            CSeriesImport::buildVolume(*series->getSerie(0), progress.func(), v, reference))
            << folder;
        EXPECT_NE(log.text().find(line), std::string::npos) << folder << ":\n" << log.text();
        EXPECT_EQ(v.getZSize(), 0) << folder;
    }
}

TEST(SeriesImport, SpacingsOutsideTheVoxelBoundsAreRefused)
{
    // Slices nanometres apart are one position; gaps of kilometres no spacing.
    test::CLogCapture log;
    CDensityVolume v;
    EXPECT_FALSE(build("nanometres", v));
    EXPECT_NE(log.text().find("Warning: Different images lie at one position"), std::string::npos)
        << log.text();
    test::CLogCapture log2;
    EXPECT_FALSE(build("kilometres", v));
    EXPECT_NE(log2.text().find("Warning: Slice spacing of 1200000.000000 mm lies outside"),
              std::string::npos)
        << log2.text();
}

TEST(SeriesImport, ImagesPresentTwiceAreReadOnce)
{
    // The plain axial import is the reference the duplicated series must reproduce voxel for
    // voxel.
    CDensityVolume once, twice;
    ASSERT_TRUE(build("axial", once));
    test::CLogCapture log;
    auto series = scan(casePath("duplicates"));
    ASSERT_TRUE(series);
    // Eight files over four positions: every image is present twice.
    EXPECT_EQ(series->getSerie(0)->getNumOfFiles(), 8);
    EXPECT_EQ(series->getSerie(0)->getNumOfPositions(), 4);
    CDicomSlice reference;
    SProgress progress;
    ASSERT_TRUE(
        CSeriesImport::buildVolume(*series->getSerie(0), progress.func(), twice, reference));
    EXPECT_EQ(log.text(), "<note> Note: 4 images present twice in the series were read once\n");
    ASSERT_EQ(twice.getZSize(), once.getZSize());
    for (int z = 0; z < once.getZSize(); ++z)
        for (int y = 0; y < once.getYSize(); ++y)
            for (int x = 0; x < once.getXSize(); ++x)
                ASSERT_EQ(twice.get(x, y, z), once.get(x, y, z)) << x << "," << y << "," << z;
}

TEST(SeriesImport, DifferentImagesAtOnePositionAreRefused)
{
    test::CLogCapture log;
    CDensityVolume v;
    // Two different images at one position cannot be ordered, so the import refuses and names the
    // position.
    EXPECT_FALSE(build("twins", v));
    EXPECT_NE(log.text().find("Warning: Different images lie at one position (0.000000, 0.000000, "
                              "2.000000 mm)"),
              std::string::npos)
        << log.text();
}

TEST(SeriesImport, EnhancedFramesTakeTheirFunctionalGroupsOnly)
{
    // Every frame also carries a position, orientation and spacing inside a
    // private sequence; only the functional groups count, rescale included.
    test::CLogCapture log;
    CDensityVolume v;
    ASSERT_TRUE(build("mfprivate", v)) << log.text();
    ASSERT_EQ(v.getZSize(), 4);
    EXPECT_DOUBLE_EQ(v.getDX(), 0.5);
    EXPECT_DOUBLE_EQ(v.getDY(), 0.25);
    EXPECT_DOUBLE_EQ(v.getDZ(), 10.0);
    // Plane z holds frame 3 - z (positions 30, 20, 10, 0), stored 100 + frame, rescaled 2 v - 1000.
    for (int z = 0; z < 4; ++z) EXPECT_EQ(v.get(1, 1, z), 2 * (100 + 3 - z) - 1000) << z;
    // An empty log shows the private values were not even judged.
    EXPECT_EQ(log.text(), "");
}

TEST(SeriesImport, CancelStopsWithoutNotes)
{
    test::CLogCapture log;
    SProgress progress;
    // Cancelling at the first call stops before any note is written.
    progress.answerFalseAt = 1;
    CDensityVolume v;
    EXPECT_FALSE(build("gap", v, &progress));
    EXPECT_EQ(progress.calls.size(), 1u);
    EXPECT_EQ(log.text(), "");
    SProgress late;
    // Cancels at the seventh call, after loading is done; the import stops there without a further
    // call.
    late.answerFalseAt = 7;  // while placing
    EXPECT_FALSE(build("gap", v, &late));
    EXPECT_EQ(late.calls.size(), 7u);
}

TEST_F(SeriesImportStore, SuccessSharesTheVolumeMirrorsAndDescribes)
{
    auto series = scan(casePath("axial"));
    ASSERT_TRUE(series);
    // The entry's version is compared before and after, proving importInto announces the change.
    const int before = storage.getEntry(Storage::PatientData).entry->getVersion();
    SProgress progress;
    ASSERT_TRUE(CSeriesImport::importInto(*series->getSerie(0), progress.func(),
                                          Storage::PatientData, storage));
    EXPECT_GT(storage.getEntry(Storage::PatientData).entry->getVersion(), before);
    auto data = patient();
    EXPECT_TRUE(data->hasData());
    EXPECT_EQ(data->getXSize(), 6);
    EXPECT_EQ(data->getZSize(), 4);
    EXPECT_EQ(data->getPatientName(), "Test^Case");
    EXPECT_EQ(data->getSeriesNumber(), 7);
    EXPECT_EQ(data->getSeriesUid(), series->getSerie(0)->getSeriesUid());
    EXPECT_DOUBLE_EQ(data->getDZ(), 1.25);
    // The margin mirrors around the edge voxel without repeating it: x = -1 reads x = 1, and with
    // 4 planes z = 5 reads z = 2 x 3 - 5 = 1.
    EXPECT_EQ(data->get(-1, 0, 0), data->get(1, 0, 0));  // mirrored margin
    EXPECT_EQ(data->get(0, 0, 5), data->get(0, 0, 1));

    CImageLoaderInfo info;
    // describe lists the series' files and uid without loading any pixels.
    CSeriesImport::describe(*series->getSerie(0), info);
    EXPECT_EQ(info.getFileNames().size(), 4u);
    EXPECT_EQ(info.getSeriesUid(), series->getSerie(0)->getSeriesUid());
}

TEST_F(SeriesImportStore, FailureLeavesTheEntryExactlyAsItWas)
{
    {
        // The pointer lives only within this block, ending before the version is read.
        auto data = patient();
        // A marked voxel lets the test prove the old contents survive every failed import.
        data->set(5, 6, 7, 1234);
    }
    const int before = storage.getEntry(Storage::PatientData).entry->getVersion();
    // Each folder fails for a different reason: size cap, orientation, damaged spacing, frame
    // mismatch and short pixel data.
    for (const char* folder :
         {"cap", "oriented2", "badgeom/nan_spacing", "multiframe_mismatch", "shortpix"})
    {
        auto series = scan(casePath(folder));
        ASSERT_TRUE(series);
        SProgress progress;
        EXPECT_FALSE(CSeriesImport::importInto(*series->getSerie(0), progress.func(),
                                               Storage::PatientData, storage))
            << folder;
    }
    // No failed import changed the version, the data flag, the size or the marked voxel.
    EXPECT_EQ(storage.getEntry(Storage::PatientData).entry->getVersion(), before);
    auto data = patient();
    EXPECT_FALSE(data->hasData());
    EXPECT_EQ(data->getXSize(), CDensityData::DEFAULT_SIZE);
    EXPECT_EQ(data->get(5, 6, 7), 1234);
}

namespace
{
//! The head CT of invesalius-examples as a DICOM series with its raw volume, made once.
struct SHead
{
    // Empty until the series and its raw volume were made and read successfully.
    std::string folder;
    // The voxels as the tool wrote them, indexed (z x 256 + y) x 256 + x.
    std::vector<std::int16_t> voxels;
};

// Builds each variant once per run and caches it; a failed build leaves folder empty, so the next
// call tries again.
const SHead& head(bool unsignedPixels)
{
    // The temporary folder is static so the generated files remain for every test that uses them.
    static CTempDir dir;
    static SHead made[2];
    SHead& h = made[unsignedPixels ? 1 : 0];
    if (h.folder.empty())
    {
        const std::string folder = dir.path() + (unsignedPixels ? "/head_u" : "/head_s");
        const std::string raw = folder + ".raw";
        // The tool writes the series into folder and the expected voxels into raw; the unsigned
        // variant stores pixels without sign.
        if (!runTool("'" + toolPath("make_head_series.py") + "' '" + folder + "' --raw '" + raw +
                     "'" + (unsignedPixels ? " --unsigned" : "")))
            return h;
        std::ifstream in(raw, std::ios::binary);
        // 108 planes of 256 x 256 int16 values, read as two bytes each.
        h.voxels.resize(108 * 256 * 256);
        in.read(reinterpret_cast<char*>(h.voxels.data()), h.voxels.size() * 2);
        // The folder is recorded only when the whole raw file was read, so a short file counts as
        // a failure.
        if (in) h.folder = folder;
    }
    return h;
}
}  // namespace

TEST(SeriesImportReal, HeadCtImportsVoxelForVoxel)
{
    for (bool unsignedPixels : {false, true})
    {
        const SHead& h = head(unsignedPixels);
        ASSERT_FALSE(h.folder.empty())
            << "tools/make_head_series.py failed (is invesalius-examples installed?)";
        CDicomLoader loader;
        tvk::base::CSharedPtr<CSeries> series(loader.scanDirectoryUtf8(h.folder));
        ASSERT_TRUE(series);
        const CSerieInfo& serie = *series->getSerie(0);
        // One file per position, so there is nothing to merge or interpolate.
        EXPECT_EQ(serie.getNumOfFiles(), 108);
        EXPECT_EQ(serie.getNumOfPositions(), 108);
        CDensityVolume v;
        CDicomSlice reference;
        SProgress progress;
        ASSERT_TRUE(CSeriesImport::buildVolume(serie, progress.func(), v, reference));
        ASSERT_EQ(v.getXSize(), 256);
        ASSERT_EQ(v.getYSize(), 256);
        ASSERT_EQ(v.getZSize(), 108);
        EXPECT_NEAR(v.getDX(), 0.957031, 1e-6);
        EXPECT_DOUBLE_EQ(v.getDZ(), 1.5);
        // The reference slice carries the header fields of the series.
        EXPECT_EQ(reference.getPatientName(), "Cranium^Head");
        size_t mismatches = 0;
        for (int z = 0; z < 108; ++z)
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x)
                    if (v.get(x, y, z) != h.voxels[(static_cast<size_t>(z) * 256 + y) * 256 + x])
                        ++mismatches;
        EXPECT_EQ(mismatches, 0u) << (unsignedPixels ? "unsigned" : "signed");
        // Two calls per position, loading and placing, with no extra call for the final step.
        EXPECT_EQ(progress.calls.size(), 216u);
    }
}
