/*
 * Tests the storage's table of entries as built at start-up: which ids are registered and created
 * and in what order, which type and default each holds, and how invalidating the patient volume or
 * an auxiliary volume spreads to dependent entries. The fixture registers and creates the general
 * entries and builds a model manager. Tests then read entries by id, through CObjectPtr or through
 * raw entry pointers. Version counters taken before and after an invalidation show which
 * dependants were updated. resetAll is checked to bring defaults back and to empty the preview.
 */
#include "data/volume/CoordinatesConv.h"
#include "data/volume/DataStats.h"
#include "data/volume/DensityData.h"
#include "data/coloring/DensityWindowEntry.h"
#include "data/storage/EntryObserver.h"
#include "data/document/EntryTable.h"
#include "data/document/GlobalSignals.h"
#include "data/models/Model.h"
#include "data/models/ModelManager.h"
#include "data/storage/ObjectPtr.h"
#include "data/slices/OrthoSlice.h"
#include "data/models/PreviewModel.h"
#include "data/coloring/RegionColoring.h"
#include "data/volume/RegionData.h"
#include "data/document/SmallObjects.h"
#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"
#include "data/storage/UndoManager.h"
#include "data/volume/VolumeOfInterest.h"

#include "core/data/FreshStorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace data
{
namespace
{
//! The program's storage after the examination's and the model manager's part of
//! the start-up, made afresh for each test.
class EntryTableTest : public ::testing::Test
{
protected:
    // Members are built in declaration order before this body runs, so fresh exists before
    // getInstance is called for storage, and models is destroyed before fresh.
    EntryTableTest()
    {
        CStorableFactory* factory = CStorableFactory::getInstance();
        registerGeneralEntries(*factory);
        registerGeneralEntries(*factory);  // a second owner's registration changes nothing
        createGeneralEntries(*storage);
        models = std::make_unique<CModelManager>();
    }

    test::CFreshStorage fresh;
    CDataStorage* storage = CDataStorage::getInstance();
    std::unique_ptr<CModelManager> models;
    // Raw entry for reading flags, versions and held types without keeping an object pointer.
    CStorageEntry* entry(int id) { return storage->getEntry(id, ENTRY_READ).entry; }

    //! Loads a volume into entry 101 as the volume load does, and invalidates it.
    void loadPatient(int nx, int ny, int nz, double dx, double dy, double dz, short value)
    {
        CObjectPtr<CDensityData> data(storage->getEntry(Storage::PatientData, ENTRY_CREATE));
        data->resize(nx, ny, nz, 3);
        // Every voxel starts at value, and the loop below raises the middle half of each axis to
        // value + 1000. For 50 by 40 by 30 voxels that block is x 12 to 36, y 10 to 29 and z 7 to
        // 21, so the statistics later read 100 and 1100.
        data->fill(value);
        data->setVoxel(dx, dy, dz);
        // A block of bone in the middle, so that the preview has something to show.
        for (int z = nz / 4; z < 3 * nz / 4; ++z)
            for (int y = ny / 4; y < 3 * ny / 4; ++y)
                for (int x = nx / 4; x < 3 * nx / 4; ++x) data->set(x, y, z, short(value + 1000));
        data->setPatientData(true);
        // Invalidation with no flags is what carries the load to the dependants the tests check.
        storage->invalidate(data.getEntry(), 0);
    }
};

TEST_F(EntryTableTest, RegistrationAndCreationOrder)
{
    const std::vector<int> registered = CStorableFactory::getInstance()->getRegistrationOrder();
    // Registration and creation orders differ. 558 is registered before 600 and 557 but created
    // after them, and 1 is registered but is not among the created ids.
    const std::vector<int> expected{1,   10,  11,  21,  22,  23,  101, 102, 103, 104,
                                    105, 201, 202, 203, 501, 502, 550, 555, 556, 559,
                                    558, 600, 557, 900, 801, 802, 803, 804};
    EXPECT_EQ(registered, expected);

    const std::vector<int> created = storage->getAccessOrder();
    const std::vector<int> order{10,  11,  21,  22,  23,  101, 102, 103, 104, 105, 201, 202,
                                 203, 501, 502, 550, 555, 556, 559, 600, 557, 558, 900};
    // ASSERT stops the test before std::equal could read past a shorter list; only the prefix is
    // compared, since further ids may follow.
    ASSERT_GE(created.size(), order.size());
    EXPECT_TRUE(std::equal(order.begin(), order.end(), created.begin()));
    EXPECT_FALSE(storage->hasEntry(Storage::DummyEntry));
    const std::vector<int> models{801, 802, 803, 804};
    // The model ids need only appear as one consecutive run somewhere in the creation order.
    EXPECT_TRUE(std::search(created.begin(), created.end(), models.begin(), models.end()) !=
                created.end());
}

TEST_F(EntryTableTest, ModelsHaveTheirColoursAsAppearanceChanges)
{
    // Expected colours of models 801 to 804 in order: white, red, red, blue.
    const CColor4f colours[] = {{1, 1, 1, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}};
    for (int i = 0; i < 4; ++i)
    {
        CStorageEntry* e = storage->getEntry(801 + i, ENTRY_CREATE).entry;
        // Each model entry must either carry change flag 8 or not be dirty at all.
        EXPECT_TRUE(e->getChangeFlags().checkFlagsAll(8) || !e->isDirty()) << 801 + i;
        CObjectPtr<CModel> model(storage->getEntry(801 + i, ENTRY_READ));
        EXPECT_EQ(model->getColor(), colours[i]);
        EXPECT_FALSE(model->isVisible());
        EXPECT_FALSE(e->hasData());
    }
    EXPECT_EQ(storage->getEntry(101, 0).entry->getDependants().count(804), 1u);
}

TEST_F(EntryTableTest, HeldTypesAndDefaults)
{
    EXPECT_EQ(CObjectPtr<CDensityWindow>(storage->getEntry(10, ENTRY_READ))->getWindow(),
              (SDensityWindow{500, 2000}));
    EXPECT_EQ(CObjectPtr<CActiveDataSet>(storage->getEntry(11, ENTRY_READ))->getId(), 101);
    EXPECT_TRUE(entry(21)->holds<COrthoSliceXY>());
    EXPECT_TRUE(entry(23)->holds<COrthoSliceYZ>());
    EXPECT_TRUE(entry(501)->holds<CRegionData>());
    EXPECT_TRUE(entry(502)->holds<CRegionColoring>());
    EXPECT_TRUE(entry(202)->holds<CCoordinatesConv>());
    EXPECT_TRUE(entry(203)->holds<CVolumeOfInterest>());
    EXPECT_TRUE(entry(104)->holds<CDataStats>());
    EXPECT_TRUE(entry(105)->holds<CPreviewModel>());
    EXPECT_TRUE(entry(558)->holds<CUndoManager>());
    EXPECT_TRUE(entry(550)->holds<CSceneManipulatorDummy>());
    EXPECT_TRUE(entry(557)->holds<CAllDrawings>());

    CObjectPtr<CMeasurementOptions> m(storage->getEntry(556, ENTRY_READ));
    EXPECT_EQ(m->getRulerFont(), "fonts/arial.ttf");
    EXPECT_EQ(m->getDensityStyle().textColor, CColor4f(1.0f, 0.85f, 0.0f, 1.0f));
    EXPECT_EQ(m->getRulerStyle().fontSize, 30);
    // Each object pointer is released before the next entry is fetched, so at most one is held at
    // a time.
    m.release();
    CObjectPtr<CSceneWidgetParameters> w(storage->getEntry(559, ENTRY_READ));
    EXPECT_TRUE(w->getShowWidgets());
    EXPECT_EQ(w->getBackgroundColor(), CColor4f(0.2f, 0.2f, 0.6f, 0.0f));
    EXPECT_TRUE(entry(559)->hasData());
    w.release();
    EXPECT_EQ(CObjectPtr<CDrawingOptions>(storage->getEntry(555, ENTRY_READ))->getColor(),
              CColor4f(1, 0, 0, 1));
    EXPECT_EQ(CObjectPtr<CAppSettings>(storage->getEntry(900, ENTRY_READ))->getBackgroundColor(),
              CColor4f(0.2f, 0.2f, 0.4f, 1.0f));
    // Patient data starts empty while the density window already has data; the undo manager has
    // none.
    EXPECT_FALSE(entry(101)->hasData());
    EXPECT_TRUE(entry(10)->hasData());
    EXPECT_FALSE(entry(558)->hasData());
}

TEST_F(EntryTableTest, PatientChangeReachesTheDependants)
{
    {
        CObjectPtr<CDensityData> aux(storage->getEntry(201, ENTRY_READ));
        // Entry 201 is resized to 3 cubed first, so reading 64 along x afterwards shows the
        // patient load reached it.
        aux->resize(3, 3, 3, 3);
    }
    const int v11 = entry(11)->getVersion();
    const int v105 = entry(105)->getVersion();
    // Loading the patient raises the preview and active-data-set versions by exactly one each.
    loadPatient(50, 40, 30, 0.3, 0.3, 0.5, 100);
    EXPECT_EQ(entry(105)->getVersion(), v105 + 1);
    EXPECT_EQ(entry(11)->getVersion(), v11 + 1);  // 101 is the active data set

    CObjectPtr<CCoordinatesConv> conv(storage->getEntry(102, ENTRY_READ));
    // Real size is voxel count times voxel size: 50 x 0.3 = 15 and 30 x 0.5 = 15; the inverse z
    // size is 1 / 0.5 = 2.
    EXPECT_DOUBLE_EQ(conv->getRealSizeX(), 15.0);
    EXPECT_DOUBLE_EQ(conv->getRealSizeZ(), 15.0);
    EXPECT_DOUBLE_EQ(conv->getInvVoxelSizeZ(), 2.0);
    conv.release();
    CObjectPtr<CVolumeOfInterest> voi(storage->getEntry(103, ENTRY_READ));
    // Volume-of-interest maxima are the last voxel indices, 50 - 1 and 30 - 1.
    EXPECT_EQ(voi->get(CVolumeOfInterest::MAX_X), 49);
    EXPECT_EQ(voi->get(CVolumeOfInterest::MAX_Z), 29);
    voi.release();
    CObjectPtr<CDataStats> stats(storage->getEntry(104, ENTRY_READ));
    EXPECT_EQ(stats->getMin(), 100);
    EXPECT_EQ(stats->getMax(), 1100);
    stats.release();
    EXPECT_EQ(CObjectPtr<CDensityData>(storage->getEntry(201, ENTRY_READ))->getXSize(), 64);
    EXPECT_TRUE(entry(101)->hasData());
    EXPECT_TRUE(CObjectPtr<CPreviewModel>(storage->getEntry(105, ENTRY_READ))->isVisible());

    // The empty default makes no preview.
    storage->resetAll();
    // After resetAll the empty default volume makes no preview.
    EXPECT_FALSE(CObjectPtr<CPreviewModel>(storage->getEntry(105, ENTRY_READ))->isVisible());
}

TEST_F(EntryTableTest, InactiveDataSetStopsAtActiveDataSet)
{
    // A temporary read of entry 11 brings it up to date before its version is taken, so the
    // comparison below counts only the invalidation of 201.
    CObjectPtr<CActiveDataSet>(storage->getEntry(11, ENTRY_READ));
    const int v11 = entry(11)->getVersion();
    const int v202 = entry(202)->getVersion();
    // Invalidating auxiliary entry 201 updates 202 once but leaves the active data set's version
    // as it was.
    storage->invalidate(entry(201), 0);
    EXPECT_EQ(entry(11)->getVersion(), v11);
    EXPECT_EQ(entry(202)->getVersion(), v202 + 1);
}

//! A provider whose snapshots remember nothing but their size.
struct CNullProvider : CUndoProvider
{
    // Carries only the provider that made it and a fixed reported size of 4160.
    struct CNullSnapshot : CSnapshot
    {
        explicit CNullSnapshot(CUndoProvider* p) : CSnapshot(2, p) {}
        std::int64_t getSize() override { return 4160; }
    };
    // Ignores the snapshot passed in and returns a new empty one.
    CSnapshot* makeSnapshot(CSnapshot*) override { return new CNullSnapshot(this); }
    // Counts calls instead of restoring anything, so the test sees how often undo reached the
    // provider.
    void restore(CSnapshot*) override { ++restores; }
    int restores = 0;
};

TEST_F(EntryTableTest, UndoHistoryDroppedAfterPatientChange)
{
    CNullProvider provider;
    // Catch up with earlier patient changes first: they would drop the history below.
    CObjectPtr<CUndoManager>(storage->getEntry(558, ENTRY_READ));
    // Two saved snapshots and one undo leave one step to undo and one to redo, with exactly one
    // restore.
    SaveSnapshotSignal::getInstance()->invoke(new CNullProvider::CNullSnapshot(&provider));
    SaveSnapshotSignal::getInstance()->invoke(new CNullProvider::CNullSnapshot(&provider));
    UndoSignal::getInstance()->invoke(0);
    EXPECT_EQ(provider.restores, 1);
    {
        CObjectPtr<CUndoManager> undo(storage->getEntry(558, ENTRY_READ));
        EXPECT_EQ(undo->getUndoSize(), 1);
        EXPECT_EQ(undo->getRedoSize(), 1);
    }
    // A new patient load empties both the undo and the redo list.
    loadPatient(10, 10, 10, 1, 1, 1, 0);
    CObjectPtr<CUndoManager> undo(storage->getEntry(558, ENTRY_READ));
    EXPECT_EQ(undo->getUndoSize(), 0);
    EXPECT_EQ(undo->getRedoSize(), 0);
}

TEST_F(EntryTableTest, ResetAllRestoresDefaults)
{
    loadPatient(20, 20, 20, 0.5, 0.5, 0.5, 300);
    {
        CObjectPtr<CDensityWindow> w(storage->getEntry(10, ENTRY_READ));
        // Moving the window away from 500, 2000 lets resetAll be seen restoring it.
        w->setWindow(SDensityWindow{100, 50});
    }
    storage->resetAll();
    // resetAll leaves the volume of interest dirty. Its recomputed bounds give 63 in y, not the 19
    // of the 20-voxel patient.
    EXPECT_TRUE(entry(103)->isDirty());
    EXPECT_EQ(CObjectPtr<CDensityWindow>(storage->getEntry(10, ENTRY_READ))->getWindow(),
              (SDensityWindow{500, 2000}));
    EXPECT_FALSE(entry(101)->hasData());
    CObjectPtr<CVolumeOfInterest> voi(storage->getEntry(103, ENTRY_READ));
    EXPECT_EQ(voi->get(CVolumeOfInterest::MAX_Y), 63);
    voi.release();
    CObjectPtr<CCoordinatesConv> conv(storage->getEntry(102, ENTRY_READ));
    EXPECT_DOUBLE_EQ(conv->getRealSizeY(), 64.0);
}

}  // namespace
}  // namespace data

namespace data
{
namespace
{
// From changes to 101, 201 and 11, the changed density entry found is 201, the highest such id.
TEST_F(EntryTableTest, ChangedDensityDataIsTheHighestChangedId)
{
    CEntryChanges both;
    both.add(101, 0);
    both.add(201, 0);
    both.add(11, 0);
    EXPECT_EQ(storage->getChangedDensityData(both, ENTRY_READ).entry->getId(), 201);
    CEntryChanges patient;
    patient.add(101, 0);
    // The flags asked for come back unchanged on the result.
    EXPECT_EQ(storage->getChangedDensityData(patient, 16).flags, 16);
    CEntryChanges none;
    none.add(11, 0);
    none.add(0, 0);
    // With no density entry among the changes, here 11 and 0, the lookup throws CUnknowEntry.
    EXPECT_THROW(storage->getChangedDensityData(none, ENTRY_READ), Storage::CUnknowEntry);
}
}  // namespace
}  // namespace data
