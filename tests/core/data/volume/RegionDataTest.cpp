/*
 * Tests CRegionData, a volume of 16-bit labels with a margin, over a storage built fresh for each
 * test. It covers the default state and the sizing rules of fitTo, and the whole-volume and
 * single-plane snapshots of its CVolumeUndo provider. It also checks how CUndoManager counts
 * snapshot memory and how entry 501 refits and clears when the patient data changes. Finally, a
 * save and load must leave unpainted huge pages of the labels without resident memory. version501
 * shows whether a restore invalidated the entry.
 */
#include "data/volume/RegionData.h"

#include "data/volume/DensityData.h"
#include "data/document/EntryTable.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/SerializationManager.h"
#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"
#include "base/HugePages.h"

#include "core/data/FreshStorage.h"
#include "support/Progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace data
{
namespace
{
using tVolume = CRegionData::tVolume;
using tUndo = CVolumeUndo<tVolume>;

//! Region data over a storage of the test's own: entry 501 follows entry 101.
class RegionDataTest : public ::testing::Test
{
protected:
    // Runs after the fresh storage member is built, since members are initialised before the
    // constructor body runs.
    RegionDataTest() { registerGeneralEntries(*CStorableFactory::getInstance()); }

    test::CFreshStorage fresh;
    static CStorageEntry* entry(int id)
    {
        return CDataStorage::getInstance()->getEntry(id, ENTRY_READ).entry;
    }
    // Grows each time entry 501 is invalidated; tests compare it before and after a restore.
    static int version501() { return entry(Storage::RegionData)->getVersion(); }

    //! A volume of distinct labels, so that any misplaced voxel shows.
    static void pattern(tVolume& v, int salt)
    {
        for (int z = 0; z < v.getZSize(); ++z)
            for (int y = 0; y < v.getYSize(); ++y)
                for (int x = 0; x < v.getXSize(); ++x)
                    v.set(x, y, z, static_cast<std::uint16_t>((x / 3 + 7 * y + 31 * z + salt) % 5));
    }
    static std::vector<std::uint16_t> labels(const tVolume& v)
    {
        std::vector<std::uint16_t> out;
        // Visits every voxel outside the margins in z, y, x order, so a moved or lost label
        // changes the compared vector.
        for (int z = 0; z < v.getZSize(); ++z)
            for (int y = 0; y < v.getYSize(); ++y)
                for (int x = 0; x < v.getXSize(); ++x) out.push_back(v.get(x, y, z));
        return out;
    }
};

TEST_F(RegionDataTest, StartsAsOneVoxelWithMarginThree)
{
    CRegionData r;
    EXPECT_EQ(r.getXSize(), 1);
    EXPECT_EQ(r.getZSize(), 1);
    EXPECT_EQ(r.getMargin(), 3);
    EXPECT_EQ(r.get(0, 0, 0), 0);
    EXPECT_FALSE(r.getColoringFlag());
    EXPECT_FALSE(r.hasData());
    // The undo provider is bound to entry 501 and invalidates it when it restores.
    EXPECT_EQ(r.getUndo().getEntryId(), 501);
    EXPECT_TRUE(r.getUndo().getInvalidate());
    r.setColoringFlag(true);
    r.fitTo(4, 2, 2, 1, true);
    EXPECT_TRUE(r.hasData());
    EXPECT_EQ(r.getMargin(), 3);
    r.reset();
    EXPECT_EQ(r.getXSize(), 1);
    EXPECT_FALSE(r.getColoringFlag());
}

// Labels painted on one volume never show on the next: a fit clears them when the size
// changes or when asked, margins included, and keeps them otherwise.
TEST_F(RegionDataTest, FitClearsLabelsOnNewSizeOrWhenAsked)
{
    struct SCase
    {
        const char* name;
        int x, y, z, margin;
        bool clear, kept;
        int expectedMargin;
    };
    // By these cases, a new margin is taken only together with a new size: 5 is kept on the 8-wide
    // fit and ignored on the same size. The clear argument decides the wipe only when the size
    // stays; a new size always wipes.
    const SCase cases[] = {{"same size, kept", 7, 5, 4, 3, false, true, 3},
                           {"same size, cleared", 7, 5, 4, 3, true, false, 3},
                           {"same size, own margin kept", 7, 5, 4, 5, true, false, 3},
                           {"new size", 8, 5, 4, 3, false, false, 3},
                           {"new size, wider margin", 8, 5, 4, 5, false, false, 5}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CRegionData r;
        r.fitTo(7, 5, 4, 3, true);
        pattern(r, 1);
        const std::vector<std::uint16_t> painted = labels(r);
        r.fitTo(c.x, c.y, c.z, c.margin, c.clear);
        EXPECT_EQ(r.getXSize(), c.x);
        EXPECT_EQ(r.getMargin(), c.expectedMargin);
        if (c.kept)
        {
            EXPECT_EQ(labels(r), painted);
            continue;
        }
        // Every element of every storage part is checked, so margin voxels must be 0 as well.
        const auto& storage = r.getStorage();
        for (int p = 0; p < storage.getParts(); ++p)
            for (int i = 0; i < storage.getPartLength(p); ++i)
                ASSERT_EQ(storage.getPart(p)[i], 0) << "element " << i;
    }
}

TEST_F(RegionDataTest, ZeroVolumeSnapshotSize)
{
    CRegionData r;
    r.fitTo(100, 100, 100, 3, true);
    // With clear set, every label is 0, so the snapshot codes a uniform volume, and its total size
    // and its coded size are expected to be the same.
    std::unique_ptr<CSnapshot> s(r.getUndo().makeVolumeSnapshot());
    EXPECT_EQ(s->getSize(), 3 * 7875);
    EXPECT_EQ(s->getType(), 1);
    EXPECT_EQ(s->getProvider(), &r.getUndo());
    auto* v = dynamic_cast<CVolumeSnapshot<tVolume>*>(s.get());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->getCodedSize(), 3 * 7875);
}

TEST_F(RegionDataTest, VolumeSnapshotRestoresEveryLabelAndInvalidates)
{
    CRegionData r;
    // Rows cross the boundary of the 2^24-voxel storage parts.
    r.fitTo(301, 300, 190, 3, true);
    // With margins, the storage holds 307 x 306 x 196 = 18,412,632 voxels, above 2^24 =
    // 16,777,216, so it needs at least two parts.
    ASSERT_GT(r.getStorage().getParts(), 1);
    pattern(r, 0);
    const std::vector<std::uint16_t> before = labels(r);
    std::unique_ptr<CSnapshot> s(r.getUndo().makeVolumeSnapshot());
    pattern(r, 2);
    const int version = version501();
    // The restore must write labels across both parts and invalidate entry 501, which raises its
    // version.
    r.getUndo().restore(s.get());
    EXPECT_EQ(labels(r), before);
    EXPECT_GT(version501(), version);
}

TEST_F(RegionDataTest, PlaneSnapshotsRestoreOnlyTheirPlane)
{
    struct SCase
    {
        const char* name;
        // Pointer to the tUndo member that makes a snapshot of one plane at the given index.
        CSnapshot* (tUndo::*make)(int);
        int index;
    };
    const std::vector<SCase> cases = {
        {"XY", &tUndo::makePlaneXYSnapshot, 2},
        {"XZ", &tUndo::makePlaneXZSnapshot, 1},
        {"YZ", &tUndo::makePlaneYZSnapshot, 4},
    };
    for (const SCase& c : cases)
    {
        CRegionData r;
        r.fitTo(7, 5, 4, 3, true);
        pattern(r, 0);
        CRegionData original;
        original.fitTo(7, 5, 4, 3, true);
        pattern(original, 0);
        std::unique_ptr<CSnapshot> s((r.getUndo().*c.make)(c.index));
        EXPECT_EQ(s->getType(), 1) << c.name;
        // After the repaint with salt 1, every voxel differs from the snapshot, so only the
        // restored plane can match salt 0 again.
        pattern(r, 1);
        r.getUndo().restore(s.get());
        for (int z = 0; z < 4; ++z)
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 7; ++x)
                {
                    // The plane name picks the fixed axis: XY fixes z, XZ fixes y, YZ fixes x.
                    const bool inPlane = (c.name[0] == 'X' && c.name[1] == 'Y' && z == c.index) ||
                                         (c.name[1] == 'Z' && c.name[0] == 'X' && y == c.index) ||
                                         (c.name[0] == 'Y' && x == c.index);
                    const std::uint16_t expected = static_cast<std::uint16_t>(
                        (x / 3 + 7 * y + 31 * z + (inPlane ? 0 : 1)) % 5);
                    ASSERT_EQ(r.get(x, y, z), expected)
                        << c.name << " " << x << "," << y << "," << z;
                }
        // The opposite snapshot is of the same kind and plane.
        std::unique_ptr<CSnapshot> opposite(r.getUndo().makeSnapshot(s.get()));
        ASSERT_NE(opposite, nullptr);
        // typeid compares dynamic types, so a volume snapshot returned in place of a plane
        // snapshot fails here.
        EXPECT_EQ(typeid(*opposite), typeid(*s)) << c.name;
    }
}

TEST_F(RegionDataTest, PlaneOutsideTheVolumeChangesNothingButInvalidates)
{
    CRegionData big;
    big.fitTo(6, 6, 6, 3, true);
    // Plane 5 exists in the 6-deep source but not in the 3-deep target.
    std::unique_ptr<CSnapshot> s(big.getUndo().makePlaneXYSnapshot(5));
    CRegionData r;
    r.fitTo(6, 6, 3, 3, true);
    pattern(r, 0);
    const std::vector<std::uint16_t> before = labels(r);
    // Restored by the provider of another volume: only the index matters here.
    tUndo undo(r, Storage::RegionData, true);
    const int version = version501();
    undo.restore(s.get());
    EXPECT_EQ(labels(r), before);
    EXPECT_GT(version501(), version);
}

TEST_F(RegionDataTest, ForeignSnapshotsAreIgnored)
{
    struct CForeign : CSnapshot
    {
        // Type 1 like the region snapshots, but with no provider and not a CVolumeSnapshot.
        CForeign() : CSnapshot(1, nullptr) {}
        std::int64_t getSize() override { return 1; }
    };
    CRegionData r;
    r.fitTo(3, 3, 3, 3, true);
    CForeign foreign;
    // Neither call takes it: no opposite snapshot is made and no invalidation happens.
    EXPECT_EQ(r.getUndo().makeSnapshot(&foreign), nullptr);
    const int version = version501();
    r.getUndo().restore(&foreign);
    EXPECT_EQ(version501(), version);
}

TEST_F(RegionDataTest, UndoAndRedoThroughTheManager)
{
    CUndoManager manager;
    CRegionData r;
    r.fitTo(20, 10, 5, 3, true);
    pattern(r, 0);
    const std::vector<std::uint16_t> before = labels(r);
    manager.push(r.getUndo().makeVolumeSnapshot());
    pattern(r, 3);
    const std::vector<std::uint16_t> after = labels(r);
    manager.undo(1);
    EXPECT_EQ(labels(r), before);
    // Redo brings back the salt-3 labels the test never saved, so the manager must have taken an
    // opposite snapshot when it undid.
    manager.redo();
    EXPECT_EQ(labels(r), after);
}

TEST_F(RegionDataTest, UndoAndRedoCountRealSizesAtTheBudgetsEdge)
{
    // An opposite snapshot can be far larger than the one it replaces: the
    // snapshot of empty labels is small, that of a segmented volume large.
    CUndoManager manager;
    CRegionData r;
    r.fitTo(40, 40, 40, 3, true);
    const auto segment = [&r]
    {
        // No two neighbours along x alike: no run to code.
        for (int z = 0; z < 40; ++z)
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x)
                    r.set(x, y, z, static_cast<std::uint16_t>((3 * x + 5 * y + 7 * z) % 10));
    };
    const auto sizeNow = [&r]
    {
        std::unique_ptr<CSnapshot> s(r.getUndo().makeVolumeSnapshot());
        return s->getSize();
    };
    // Snapshot sizes are measured directly, first of all-zero labels, then of the segmented
    // volume; fill(0) restores the empty state before the manager is used.
    const std::int64_t empty = sizeNow();
    segment();
    const std::int64_t full = sizeNow();
    r.fill(0);
    ASSERT_GT(full, 50 * empty);
    // The budget fits exactly one small and one large snapshot.
    manager.setBudget(empty + full);

    manager.push(r.getUndo().makeVolumeSnapshot());
    segment();
    // The pushed snapshot holds the empty labels, so only its small size is counted.
    EXPECT_EQ(manager.getMemoryInUse(), empty);
    manager.undo();
    EXPECT_EQ(r.get(1, 0, 0), 0);
    // Undo replaces the small snapshot with the opposite one of the segmented labels, kept for
    // redo, so the memory in use grows to the full size.
    EXPECT_EQ(manager.getMemoryInUse(), full);
    manager.redo();
    // Label (1, 0, 0) of the segmented volume is (3 * 1) % 10 = 3.
    EXPECT_EQ(r.get(1, 0, 0), 3);
    EXPECT_EQ(manager.getMemoryInUse(), empty);
    manager.undo();
    EXPECT_EQ(manager.getMemoryInUse(), full);

    // A new edit drops the redone state.
    manager.push(r.getUndo().makeVolumeSnapshot());
    segment();
    EXPECT_EQ(manager.getRedoSize(), 0);
    EXPECT_EQ(manager.getMemoryInUse(), empty);

    // Exactly at the budget both fit; one more large snapshot leaves room for itself only.
    manager.push(r.getUndo().makeVolumeSnapshot());
    // Small plus large equals the budget, so nothing is dropped.
    EXPECT_EQ(manager.getUndoSize(), 2);
    EXPECT_EQ(manager.getMemoryInUse(), manager.getBudget());
    manager.push(r.getUndo().makeVolumeSnapshot());
    // empty + 2 * full exceeds the budget, and since full > 50 * empty, so does 2 * full alone;
    // only one large snapshot can stay.
    EXPECT_EQ(manager.getUndoSize(), 1);
    EXPECT_EQ(manager.getMemoryInUse(), full);
}

TEST_F(RegionDataTest, AssignmentCopiesTheCommonExtent)
{
    CRegionData r;
    r.fitTo(4, 4, 1, 3, true);
    tVolume other(2, 6, 1, 0);
    other.fill(7);
    // Only the extent both volumes share, 2 x 4 x 1, is copied; r keeps its own 4 x 4 x 1 size and
    // its labels outside that extent.
    r = other;
    EXPECT_EQ(r.get(1, 3, 0), 7);
    EXPECT_EQ(r.get(2, 0, 0), 0);
    EXPECT_EQ(r.getXSize(), 4);
}

TEST_F(RegionDataTest, FollowsThePatientDataAndClearsWhenItChanges)
{
    // Entry 501 exists before the patient data changes, as after the start-up.
    entry(Storage::RegionData);
    {
        CObjectPtr<CDensityData> density(
            CDataStorage::getInstance()->getEntry(Storage::PatientData, ENTRY_READ));
        // The density gets margin 2; the labels still get margin 3.
        density->resize(12, 8, 5, 2);
    }
    CDataStorage::getInstance()->invalidate(entry(Storage::PatientData), 0);
    {
        CObjectPtr<CRegionData> regions(
            CDataStorage::getInstance()->getEntry(Storage::RegionData, ENTRY_READ));
        // Read after the patient data changed, entry 501 is refitted to the density's 12 x 8 x 5
        // size with its own margin of 3.
        ASSERT_EQ(regions->getXSize(), 12);
        ASSERT_EQ(regions->getYSize(), 8);
        ASSERT_EQ(regions->getZSize(), 5);
        EXPECT_EQ(regions->getMargin(), 3);
        EXPECT_EQ(regions->get(11, 7, 4), 0);
        regions->set(3, 3, 3, 4);
    }
    // An own change keeps the labels; a change of the patient data clears them.
    CDataStorage::getInstance()->invalidate(entry(Storage::RegionData), 0);
    {
        CObjectPtr<CRegionData> regions(
            CDataStorage::getInstance()->getEntry(Storage::RegionData, ENTRY_READ));
        EXPECT_EQ(regions->get(3, 3, 3), 4);
    }
    CDataStorage::getInstance()->invalidate(entry(Storage::PatientData), 0);
    {
        CObjectPtr<CRegionData> regions(
            CDataStorage::getInstance()->getEntry(Storage::RegionData, ENTRY_READ));
        EXPECT_EQ(regions->get(3, 3, 3), 0);
    }
}

TEST_F(RegionDataTest, SaveAndLoadKeepNoMemoryForLabelsNeverPainted)
{
    // 250 x 250 x 64 voxels: labels of 256 x 256 x 70 with their margins, one storage
    // part of 4 huge pages and a half.
    entry(Storage::RegionData);
    {
        CObjectPtr<CDensityData> density(
            CDataStorage::getInstance()->getEntry(Storage::PatientData, ENTRY_READ));
        density->resize(250, 250, 64, 3);
        density->fill(100);
        density->setPatientData(true);
    }
    // After this invalidation, the next read of entry 501 refits it to 250 x 250 x 64.
    CDataStorage::getInstance()->invalidate(entry(Storage::PatientData), 0);
    {
        // One plane painted: the huge pages that hold it keep their memory.
        CObjectPtr<CRegionData> regions(
            CDataStorage::getInstance()->getEntry(Storage::RegionData, ENTRY_READ));
        for (int y = 0; y < 250; ++y)
            for (int x = 0; x < 250; ++x) regions->set(x, y, 40, 2);
    }
    // Which whole huge pages of the labels are resident, against which hold paint.
    const auto expectOnlyPaintResident = [](const char* when)
    {
        SCOPED_TRACE(when);
        // The label with index i sits at byte begin + 2 * i. The loop below looks only at whole
        // huge pages, from begin rounded up to the last page that ends by end.
        constexpr std::size_t HUGE = tvk::base::HUGE_PAGE_SIZE;
        CObjectPtr<CRegionData> regions(
            CDataStorage::getInstance()->getEntry(Storage::RegionData, ENTRY_READ));
        const auto& storage = regions->getStorage();
        ASSERT_EQ(storage.getParts(), 1);
        // The whole huge pages inside the part (a block read from a file may start
        // anywhere).
        const auto begin = reinterpret_cast<std::uintptr_t>(storage.getPart(0));
        const std::uintptr_t end = begin + std::size_t(storage.getPartLength(0)) * 2;
        // paintFirst and paintEnd bound the bytes of plane 40, paintEnd lying one past the two
        // bytes of its last label.
        const std::uintptr_t paintFirst = begin + std::size_t(regions->getIdx(0, 0, 40)) * 2;
        const std::uintptr_t paintEnd = begin + std::size_t(regions->getIdx(249, 249, 40)) * 2 + 2;
        // mincore writes one byte per base page of the range, so the vector has one entry per base
        // page in a huge page; bit 0 of each byte marks the page as resident.
        std::vector<unsigned char> resident(HUGE / static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
        int pages = 0;
        // Adding HUGE - 1 and masking rounds begin up to the next huge page boundary, which works
        // because HUGE is a power of two.
        for (std::uintptr_t page = (begin + HUGE - 1) & ~(HUGE - 1); page + HUGE <= end;
             page += HUGE, ++pages)
        {
            ASSERT_EQ(mincore(reinterpret_cast<void*>(page), HUGE, resident.data()), 0);
            const bool any = std::any_of(resident.begin(), resident.end(),
                                         [](unsigned char v) { return (v & 1) != 0; });
            // A page holds paint when the half-open ranges [page, page + HUGE) and [paintFirst,
            // paintEnd) overlap.
            const bool holdsPaint = page < paintEnd && page + HUGE > paintFirst;
            EXPECT_EQ(any, holdsPaint) << "huge page at " << (page - begin) << " of the labels";
        }
        EXPECT_GE(pages, 3);
        EXPECT_EQ(regions->get(0, 0, 40), 2);
        EXPECT_EQ(regions->get(249, 249, 40), 2);
        EXPECT_EQ(regions->get(249, 249, 39), 0);
        EXPECT_EQ(regions->get(0, 0, 0), 0);
    };

    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / "ostrada_region_save_memory.edp";
    // Saves the patient data and the labels to a temporary file, then checks residency on the
    // labels still in memory.
    ASSERT_TRUE(saveWorkspace(file.string(), {Storage::PatientData, Storage::RegionData},
                              &ostrada::test::keepGoing));
    expectOnlyPaintResident("after the save");
    std::string message;
    // After loading the same file back, the labels read from entry 501 must show the same
    // residency and values.
    ASSERT_TRUE(loadWorkspace(file.string(), &ostrada::test::keepGoing, nullptr, &message))
        << message;
    // The file is removed before the final check, which reads only memory.
    std::filesystem::remove(file);
    expectOnlyPaintResident("after the load");
}

}  // namespace
}  // namespace data
