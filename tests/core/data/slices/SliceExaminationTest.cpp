/*
 * Tests the examination's storage-facing behaviour through ExaminationFixture. It covers the
 * signals that set and read the active data set, slice modes and positions, the density window,
 * colourings, region colours, the estimated window, the default dental arch, volume-of-interest
 * cropping, and saving and loading volume files. Most tests read an entry's version before sending
 * a signal and compare it afterwards: a rise proves a change and an unchanged version proves a
 * refusal. Reading an entry through CObjectPtr first brings it up to date, which is why several
 * tests read once before recording a version. File tests work in a per-process temporary directory
 * and remove it at the end.
 */
#include "core/data/ExaminationFixture.h"

#include "data/slices/CurvedSlice.h"
#include "data/curve/DentalCurve.h"
#include "data/slices/NormalSlice.h"
#include "data/slices/OrthoSlice.h"
#include "data/coloring/RegionColoring.h"
#include "data/volume/RegionData.h"
#include "data/document/SmallObjects.h"
#include "data/storage/StorableFactory.h"
#include "data/volume/VolumeOfInterest.h"
#include "module/Channel.h"
#include "module/Serializer.h"
#include "module/VolumeForms.h"
#include "support/Files.h"
#include "support/Progress.h"
#include "core/data/Ramp.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace data::test
{
namespace
{
using ostrada::test::cancelNow;
using ostrada::test::keepGoing;

// Names the directory after the process id so parallel test processes never share files;
// create_directories leaves an existing directory as it is.
std::string tempDir()
{
    const auto dir =
        std::filesystem::temp_directory_path() / ("ostrada_exam_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir.string();
}

// Returns the whole file as bytes; for a missing file the stream fails, the iterator starts at its
// end and the vector comes back empty.
std::vector<char> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

class ExaminationTest : public ExaminationFixture
{
};

TEST_F(ExaminationTest, ActiveDataSetAcceptsOnlyTheTwoDataSets)
{
    // Each case sends one id and gives the active id expected after it and whether the entry's
    // version must rise.
    struct Case
    {
        int id;
        int expected;
        bool invalidates;
    };
    // Ids between the two data sets hold no density data: they must not become active.
    const Case cases[] = {{100, 101, false}, {202, 101, false}, {150, 101, false},
                          {102, 101, false}, {101, 101, false}, {201, 201, true},
                          {201, 201, false}, {101, 101, true}};
    // The cases build on each other. With 101 active, 100, 202, 150 and 102 are refused, and 101
    // again changes nothing. 201 then switches with one invalidation, repeating it does not, and
    // 101 switches back with another.
    for (const Case& c : cases)
    {
        const int before = entry(Storage::ActiveDataSet)->getVersion();
        SetActiveDataSetSignal::getInstance()->invoke(c.id);
        EXPECT_EQ(GetActiveDataSetSignal::getInstance()->invoke(), c.expected) << c.id;
        EXPECT_EQ(entry(Storage::ActiveDataSet)->getVersion() != before, c.invalidates) << c.id;
    }
    // With 101 active at the end, the coordinates id reads 102.
    EXPECT_EQ(GetActiveCoordinatesIdSignal::getInstance()->invoke(), 102);
}

TEST_F(ExaminationTest, SliceModesAndPositionsInvalidateWithTheirFlags)
{
    // Eight planes deep, so the XY slice starts at position 4, which is why the later position 4
    // case changes nothing.
    loadVolume(8, 8, 8, 1.0, ramp);
    CStorageEntry* xy = entry(Storage::SliceXY);
    // Reading the slice once settles the updates left by loading, so the first case measures only
    // its own signal.
    CObjectPtr<COrthoSliceXY>(storage->getEntry(Storage::SliceXY, ENTRY_READ));  // clean
    struct Case
    {
        void (*send)(int);
        int value;
        bool invalidates;
        int flag;
    };
    // In order: modes 3 and -1 are refused; mode 1 changes the slice with change flag 2, repeating
    // it does not, and 0 changes it back with flag 2; position 4 is where the slice already is, so
    // only 6 moves it.
    const Case cases[] = {
        {[](int v) { SetSliceXYModeSignal::getInstance()->invoke(v); }, 3, false, 0},
        {[](int v) { SetSliceXYModeSignal::getInstance()->invoke(v); }, -1, false, 0},
        {[](int v) { SetSliceXYModeSignal::getInstance()->invoke(v); }, 1, true, 2},
        {[](int v) { SetSliceXYModeSignal::getInstance()->invoke(v); }, 1, false, 0},
        {[](int v) { SetSliceXYModeSignal::getInstance()->invoke(v); }, 0, true, 2},
        {[](int v) { SetSliceXYPositionSignal::getInstance()->invoke(v); }, 4, false, 0},
        {[](int v) { SetSliceXYPositionSignal::getInstance()->invoke(v); }, 6, true, 0},
    };
    for (const Case& c : cases)
    {
        // Each round reads the entry first, so a pending update cannot raise the version on its
        // own and be mistaken for the signal's effect.
        CObjectPtr<COrthoSliceXY>(storage->getEntry(Storage::SliceXY, ENTRY_READ));
        const int before = xy->getVersion();
        c.send(c.value);
        EXPECT_EQ(xy->getVersion() != before, c.invalidates) << c.value;
        if (c.invalidates)
        {
            EXPECT_TRUE(xy->getChangeFlags().contains(c.flag));
        }
    }
    // The refused and repeated sends leave the last accepted position, 6.
    EXPECT_EQ(
        CObjectPtr<COrthoSliceXY>(storage->getEntry(Storage::SliceXY, ENTRY_READ))->getPosition(),
        6);
}

TEST_F(ExaminationTest, DensityWindowAndColouring)
{
    CStorageEntry* window = entry(Storage::DensityWindow);
    int before = window->getVersion();
    // 500, 2000 is the window already held, so sending it again must leave the version alone; 400,
    // 1000 differs and raises it.
    SetDensityWindowSignal::getInstance()->invoke(500, 2000);
    EXPECT_EQ(window->getVersion(), before);
    SetDensityWindowSignal::getInstance()->invoke(400, 1000);
    EXPECT_GT(window->getVersion(), before);
    EXPECT_EQ(GetDensityWindowSignal::getInstance()->invoke(), (SDensityWindow{400, 1000}));

    tvk::base::CSharedPtr<CConstColoring> coloring(new CConstColoring(0, 100, {255, 0, 0, 255}));
    // The first send installs the colouring. The version is taken after it so the second send,
    // with the same pointer, is measured alone, and it still raises the version.
    SetColoringSignal::getInstance()->invoke(coloring.get());
    before = window->getVersion();
    SetColoringSignal::getInstance()->invoke(coloring.get());
    EXPECT_GT(window->getVersion(), before);
    // A CConstColoring reports coloring type 2.
    EXPECT_EQ(GetColoringTypeSignal::getInstance()->invoke(), 2);
}

TEST_F(ExaminationTest, RegionColoursAndFallbacks)
{
    CStorageEntry* colours = entry(Storage::RegionColoring);
    {
        // Starts from the default table, in which label 3 exists and label 10 lies beyond the end.
        CObjectPtr<CRegionColoring> c(storage->getEntry(Storage::RegionColoring, ENTRY_READ));
        c->setDefaults();
    }
    const CColor4ub red(255, 0, 0, 200);
    SetRegionColorSignal::getInstance()->invoke(3, red);
    EXPECT_EQ(GetRegionColorSignal::getInstance()->invoke(3), red);
    const int before = colours->getVersion();
    SetRegionColorSignal::getInstance()->invoke(10, red);  // outside: stores nothing, still tells
    EXPECT_GT(colours->getVersion(), before);
    CObjectPtr<CRegionColoring> c(storage->getEntry(Storage::RegionColoring, ENTRY_READ));
    const CRegionColorTable& table = c->getColorTable();
    // A negative label reads the table's default colour, a label past the end its spare colour;
    // neither comes from the stored red.
    EXPECT_EQ(GetRegionColorSignal::getInstance()->invoke(-1), table.getDefaultColor());
    EXPECT_EQ(GetRegionColorSignal::getInstance()->invoke(10), table.getSpareColor());
}

TEST_F(ExaminationTest, EstimatedWindowSkipsTheCornerValue)
{
    // Middle plane: half 100, half 300, a border of the corner value 0.
    loadVolume(10, 10, 5, 1.0,
               [](int x, int y, int z)
               {
                   // Only plane z = 2 holds data; its row y = 0 and column x = 0 keep the corner
                   // value 0, which the estimate leaves out.
                   if (z != 2 || x == 0 || y == 0) return short(0);
                   return short(x < 5 ? 100 : 300);
               });
    // 4 columns of 100 and 5 of 300 per row: make them equal by zeroing column 9.
    {
        CObjectPtr<CDensityData> data(storage->getEntry(Storage::PatientData, ENTRY_READ));
        // Afterwards columns 1 to 4 hold 100 and columns 5 to 8 hold 300 over rows 1 to 9, so each
        // value has 36 voxels.
        for (int y = 0; y < 10; ++y) data->set(9, y, 2, 0);
    }
    // With equal counts of 100 and 300, the test expects a centre of 200, their mean, and a width
    // of 600.
    EXPECT_EQ(EstimateDensityWindowSignal::getInstance()->invoke(), (SDensityWindow{200, 600}));

    // Every voxel equals the corner value 7, so nothing is left to estimate from and the window
    // comes back as 0, 0.
    loadVolume(10, 10, 5, 1.0, [](int, int, int) { return short(7); });
    EXPECT_EQ(EstimateDensityWindowSignal::getInstance()->invoke(), (SDensityWindow{0, 0}));

    // An empty volume has no corner voxel to read.
    {
        CObjectPtr<CDensityData> data(storage->getEntry(Storage::PatientData, ENTRY_READ));
        data->resize(0, 0, 0, 3);
    }
    EXPECT_EQ(EstimateDensityWindowSignal::getInstance()->invoke(), (SDensityWindow{0, 0}));
}

TEST_F(ExaminationTest, DefaultArchFollowsPatientDataOnly)
{
    // 200 x 150 voxels of 0.5 mm make a 100 x 75 mm volume. The control points are fractions of
    // those sizes, for example 0.05 · 100 = 5 mm for the first x and 0.95 · 75 = 71.25 mm for its
    // y.
    loadVolume(200, 150, 2, 0.5, [](int, int, int) { return short(0); });
    {
        CObjectPtr<CDentalCurve> curve(storage->getEntry(Storage::DentalCurve, ENTRY_READ));
        ASSERT_EQ(curve->getControlArray()->size(), 6u);
        const osg::Vec3d first = (*curve->getControlArray())[0];
        // The expected values are rounded through float before EXPECT_DOUBLE_EQ, so the control
        // points must equal the float-rounded value rather than the exact double.
        EXPECT_DOUBLE_EQ(first.x(), static_cast<float>(0.05 * 100.0));
        EXPECT_DOUBLE_EQ(first.y(), static_cast<float>(0.95 * 75.0));
        EXPECT_DOUBLE_EQ(first.z(), 0.0);
        const osg::Vec3d third = (*curve->getControlArray())[2];
        EXPECT_DOUBLE_EQ(third.y(), static_cast<float>(0.14 * 75.0));
        EXPECT_DOUBLE_EQ(curve->getPosition(), 0.5);
        EXPECT_TRUE(curve->isDataSetChanged());
    }
    // The arch's middle lies on the symmetry axis; the direction runs along x there.
    const osg::Vec3f point = GetCurvePointSignal::getInstance()->invoke();
    EXPECT_NEAR(point.x(), 50.0f, 1e-3);
    const osg::Vec3f direction = GetCurveDirectionSignal::getInstance()->invoke();
    EXPECT_NEAR(std::abs(direction.x()), 1.0f, 1e-3);

    // Loading into AuxData must leave the arch alone: its first x stays 5 mm from the 100 mm
    // patient volume and does not follow the 40-voxel auxiliary one.
    loadVolume(
        40, 40, 2, 1.0, [](int, int, int) { return short(0); }, Storage::AuxData);
    CObjectPtr<CDentalCurve> curve(storage->getEntry(Storage::DentalCurve, ENTRY_READ));
    EXPECT_DOUBLE_EQ((*curve->getControlArray())[0].x(), static_cast<float>(0.05 * 100.0));
}

TEST_F(ExaminationTest, VolumeOfInterestCropsAndRefusesOutsideCorners)
{
    // Each voxel holds x + 200 · (y mod 3), so after cropping a read still tells its original
    // column and its row's residue.
    loadVolume(100, 100, 100, 1.0, [](int x, int y, int) { return short(x + 200 * (y % 3)); });
    CStorageEntry* patient = entry(Storage::PatientData);
    // Lower and upper x are passed swapped, 10 and 5; the stored limits come back ordered as 5, 10
    // and the volume shrinks to the 6 columns 5 to 10.
    EXPECT_TRUE(exam->applyVolumeOfInterest(10, 5, 0, 99, 0, 99, Storage::PatientData));
    {
        CObjectPtr<CVolumeOfInterest> voi(storage->getEntry(Storage::PatientVOI, ENTRY_CREATE));
        const std::vector<int> limits(voi->getLimits(), voi->getLimits() + 6);
        EXPECT_EQ(limits, (std::vector<int>{5, 10, 0, 99, 0, 99}));
        CObjectPtr<CDensityData> data(storage->getEntry(Storage::PatientData, ENTRY_CREATE));
        EXPECT_EQ(data->getXSize(), 6);
        EXPECT_EQ(data->getYSize(), 100);
        // Cropped (0, 1, 0) was (5, 1, 0): 5 + 200 · 1 = 205. Cropped (5, 0, 0) was x = 10, with y
        // = 0 adding nothing.
        EXPECT_EQ(data->get(0, 1, 0), 5 + 200);
        EXPECT_EQ(data->get(5, 0, 0), 10);
        EXPECT_DOUBLE_EQ(data->getDX(), 1.0);
    }
    // Catch up first: a pending update raises the version as well.
    CObjectPtr<CVolumeOfInterest>(storage->getEntry(Storage::PatientVOI, ENTRY_READ));
    // The volume of interest now covers the cropped volume: the same limits change nothing.
    int before = patient->getVersion();
    // On the cropped 6 x 100 x 100 volume, x 0 to 5 with full y and z is the whole extent, so no
    // new crop happens.
    EXPECT_TRUE(exam->applyVolumeOfInterest(0, 5, 0, 99, 0, 99, Storage::PatientData));
    EXPECT_EQ(patient->getVersion(), before);

    // A lower corner outside the volume would empty it: refused, nothing changes.
    const int outside[][6] = {
        {-1, 3, 0, 5, 0, 5}, {0, 3, 100, 120, 0, 5}, {6, 9, 0, 5, 0, 5}, {0, 3, 0, 5, 100, 100}};
    // Refused cases: x from -1, y from 100, x from 6 and z from 100. Each lower corner lies before
    // or past an edge of the 6 x 100 x 100 volume, and the size afterwards shows nothing was cut.
    for (const auto& l : outside)
    {
        before = patient->getVersion();
        EXPECT_FALSE(
            exam->applyVolumeOfInterest(l[0], l[1], l[2], l[3], l[4], l[5], Storage::PatientData));
        EXPECT_EQ(patient->getVersion(), before);
        CObjectPtr<CDensityData> data(storage->getEntry(Storage::PatientData, ENTRY_CREATE));
        EXPECT_EQ(data->getXSize(), 6);
        EXPECT_EQ(data->getZSize(), 100);
    }
}

TEST_F(ExaminationTest, TheDefaultArchLiesOverTheCroppedVolume)
{
    // 200 x 150 voxels of 0.5 mm, cropped to x 40..179 and y 30..129: 70 x 50 mm.
    loadVolume(200, 150, 4, 0.5, [](int, int, int) { return short(0); });
    // 140 x 100 voxels of 0.5 mm remain, and the arch's fractions apply to 70 x 50 mm: first point
    // at 0.05 · 70 = 3.5 mm and 0.95 · 50 = 47.5 mm, last point at x = 0.95 · 70 = 66.5 mm.
    ASSERT_TRUE(exam->applyVolumeOfInterest(40, 179, 30, 129, 0, 3, Storage::PatientData));
    CObjectPtr<CDentalCurve> curve(storage->getEntry(Storage::DentalCurve, ENTRY_READ));
    ASSERT_EQ(curve->getControlArray()->size(), 6u);
    const osg::Vec3d first = (*curve->getControlArray())[0];
    EXPECT_DOUBLE_EQ(first.x(), static_cast<float>(0.05 * 70.0));
    EXPECT_DOUBLE_EQ(first.y(), static_cast<float>(0.95 * 50.0));
    const osg::Vec3d last = (*curve->getControlArray())[5];
    EXPECT_DOUBLE_EQ(last.x(), static_cast<float>(0.95 * 70.0));
}

TEST_F(ExaminationTest, VolumeFilesRoundTripAndRefuseBadVoxelSizes)
{
    const std::string dir = tempDir();
    const std::string path = dir + "/head.vlm";
    // 12 x 9 x 7 voxels, 0.25 mm in-plane and 0.5 mm between planes, saved with keepGoing so the
    // progress callback never cancels.
    loadVolume(12, 9, 7, 0.25, ramp, Storage::PatientData, 0.5);
    ASSERT_TRUE(exam->saveVolume(path, tvk::base::CFunctor<bool, int, int>(&keepGoing), 101));
    // After a successful save, no ".part" file named with the process id may remain beside the
    // saved one.
    EXPECT_FALSE(std::filesystem::exists(path + ".part" + std::to_string(::getpid())));

    // A 3-voxel cube replaces the data first, so the following load must really bring back the
    // saved sizes and values.
    loadVolume(3, 3, 3, 1.0, [](int, int, int) { return short(0); });
    ASSERT_TRUE(exam->loadVolume(std::wstring(path.begin(), path.end()),
                                 tvk::base::CFunctor<bool, int, int>(&keepGoing), 101));
    {
        CObjectPtr<CDensityData> data(storage->getEntry(Storage::PatientData, ENTRY_READ));
        ASSERT_EQ(data->getXSize(), 12);
        EXPECT_EQ(data->getZSize(), 7);
        EXPECT_DOUBLE_EQ(data->getDZ(), 0.5);
        EXPECT_EQ(data->get(11, 8, 6), ramp(11, 8, 6));
        EXPECT_EQ(data->get(-1, 0, 0), data->get(1, 0, 0));  // margin mirrored
        CObjectPtr<CDentalCurve> curve(storage->getEntry(Storage::DentalCurve, ENTRY_READ));
        // The arch follows the loaded data: 12 voxels of 0.25 mm give 3 mm, and 0.05 · 3 = 0.15
        // mm.
        EXPECT_DOUBLE_EQ((*curve->getControlArray())[0].x(), static_cast<float>(0.05 * 3.0));
    }

    // Files whose voxel sizes are unusable are refused; the entry stays as it was.
    const double bad[][3] = {{0.0, 1.0, 1.0},      {1.0, -2.0, 1.0},   {1.0, 1.0, NAN},
                             {1.0, INFINITY, 1.0}, {5e-324, 1.0, 1.0}, {1.0, 1.0, 1.0e-4},
                             {1.0, 1.0e6, 1.0}};
    // Each file is a plain 4-voxel cube except for its voxel size: zero, negative, NaN, infinite,
    // subnormal, too small or too large. Every one must be refused without touching the entry.
    for (const auto& d : bad)
    {
        const std::string badPath = dir + "/bad.vlm";
        {
            tvk::base::CSharedPtr<tvk::mod::CChannel> channel(
                new tvk::mod::CFileChannel(tvk::mod::CChannel::WRITABLE, badPath));
            // Serializer and channel live only inside this scope, so they are gone before the file
            // is read back.
            tvk::mod::CBinarySerializer s(channel.get(), 0);
            tvk::img::CDensityVolume v(4, 4, 4);
            v.fill(5);
            v.setVoxel(d[0], d[1], d[2]);
            s.writeRoot(v);
        }
        const int before = entry(Storage::PatientData)->getVersion();
        EXPECT_FALSE(
            exam->loadVolume(badPath, tvk::base::CFunctor<bool, int, int>(&keepGoing), 101));
        EXPECT_EQ(entry(Storage::PatientData)->getVersion(), before);
    }
    // Wide paths reach the file system as UTF-8.
    const std::wstring wide =
        std::wstring(dir.begin(), dir.end()) + L"/t\u00eate\u20ac\U0001F9B7.vlm";
    EXPECT_TRUE(exam->saveVolume(wide, tvk::base::CFunctor<bool, int, int>(&keepGoing), 101));
    // The expected name is spelled as its UTF-8 bytes, so this finds the file only if the wide
    // characters were encoded that way.
    EXPECT_TRUE(std::filesystem::exists(dir + "/t\xc3\xaate\xe2\x82\xac\xf0\x9f\xa6\xb7.vlm"));
    EXPECT_TRUE(exam->loadVolume(wide, tvk::base::CFunctor<bool, int, int>(&keepGoing), 101));

    // A cancelled load leaves the entry as it was.
    const int before = entry(Storage::PatientData)->getVersion();
    // cancelNow stops the load, which must then report failure and keep the version. A missing
    // file likewise reports failure.
    EXPECT_FALSE(exam->loadVolume(path, tvk::base::CFunctor<bool, int, int>(&cancelNow), 101));
    EXPECT_EQ(entry(Storage::PatientData)->getVersion(), before);
    EXPECT_FALSE(exam->loadVolume(dir + "/missing.vlm",
                                  tvk::base::CFunctor<bool, int, int>(&keepGoing), 101));
    std::filesystem::remove_all(dir);
}

TEST_F(ExaminationTest, FailedSaveKeepsTheOldFile)
{
    const std::string dir = tempDir();
    const std::string path = dir + "/keep.vlm";
    loadVolume(6, 6, 6, 1.0, ramp);
    ASSERT_TRUE(exam->saveVolume(path, tvk::base::CFunctor<bool, int, int>(&keepGoing), 101));
    const std::vector<char> good = readFile(path);
    ASSERT_FALSE(good.empty());

    // A different volume, so a partly written file could never equal the good bytes by chance.
    loadVolume(8, 8, 8, 1.0, [](int, int, int) { return short(1); });
    // A cancelled save over an existing file must keep its bytes and leave exactly one file in the
    // directory, with no leftover temporary.
    EXPECT_FALSE(exam->saveVolume(path, tvk::base::CFunctor<bool, int, int>(&cancelNow), 101));
    EXPECT_EQ(readFile(path), good);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_FALSE(exam->saveVolume(dir + "/no/such/folder/x.vlm",
                                  tvk::base::CFunctor<bool, int, int>(&keepGoing), 101));
    std::filesystem::remove_all(dir);
}

TEST_F(ExaminationTest, AFailedSaveSaysWhyInTheSystemsWords)
{
    const std::string dir = tempDir();
    const std::string path = dir + "/keep.vlm";
    loadVolume(8, 8, 8, 1.0, ramp);
    ASSERT_TRUE(exam->saveVolume(path, tvk::base::CFunctor<bool, int, int>(&keepGoing), 101));
    const std::vector<char> good = readFile(path);
    // The expected reason is the path, a colon and a space, then the system's text for the error
    // number.
    const auto systems = [](const std::string& file, int error)
    { return file + ": " + std::strerror(error); };
    struct SCase
    {
        std::string path, reason;
    };
    const SCase cases[] = {
        {dir + "/no/such/folder/x.vlm", systems(dir + "/no/such/folder/x.vlm", ENOENT)},
        {path + "/x.vlm", systems(path + "/x.vlm", ENOTDIR)},
        // Made, but the file system takes no more than the first bytes.
        {path, systems(path, EFBIG)},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.path);
        // Starting as "unset" shows whether the save wrote a reason at all.
        std::string reason = "unset";
        // The limit lives for one round only and caps written files at 64 bytes. That makes the
        // third case fail with EFBIG after the file is created, while the first two fail before
        // writing.
        ostrada::test::CFileSizeLimit limit(64);
        EXPECT_FALSE(exam->saveVolume(c.path, tvk::base::CFunctor<bool, int, int>(&keepGoing), 101,
                                      &reason));
        EXPECT_EQ(reason, c.reason);
    }
    std::string reason = "unset";
    EXPECT_FALSE(
        exam->saveVolume(path, tvk::base::CFunctor<bool, int, int>(&cancelNow), 101, &reason));
    // A cancelled save is no system failure, so its reason is empty, and the earlier good file is
    // still there alone.
    EXPECT_EQ(reason, "");
    EXPECT_EQ(readFile(path), good);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              1);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace data::test
