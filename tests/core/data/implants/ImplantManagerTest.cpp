/*
 * Drives CImplantManager against a fresh singleton storage with the patient data, undo manager and
 * implant entries registered. It checks slot choice, numbering, placement from position and
 * direction, and refusal of unusable input. It also checks which operations push undo snapshots,
 * how new patient data trims the history, how the manipulation mode and undo affect movability,
 * and the global signals the manager answers. Helpers read slot i as entry Storage::Implant + i
 * and take the undo manager from its own entry, so each test observes the manager only through
 * storage.
 */
#include "core/data/FreshStorage.h"
#include "ImplantStorage.h"
#include "core/data/LogCapture.h"

#include "data/document/GlobalSignals.h"
#include "data/implants/ImplantManager.h"

#include <cmath>
#include <limits>
#include <memory>

namespace data::test
{
namespace
{
//! The manager over a storage of the test's own in place of the singleton:
//! snapshots travel on the global signal 750, which must reach exactly one undo manager.
class ImplantManagerTest : public ::testing::Test
{
protected:
    // The undo manager is registered with PatientData as its dependency. The manager is made last,
    // after every entry it and the tests open is known to the factory.
    ImplantManagerTest()
    {
        CStorableFactory& factory = *CStorableFactory::getInstance();
        factory.registerEntry(Storage::PatientData, &CObjectHolder<CDensityData>::create);
        factory.registerEntry(Storage::UndoManager, &CObjectHolder<CUndoManager>::create,
                              {Storage::PatientData});
        registerImplantEntries(factory);
        manager.reset(new CImplantManager);
    }

    CStorageEntry* entry(int id) { return storage.getEntry(id, ENTRY_READ).entry; }
    CObjectPtr<CImplant> slot(int i)
    {
        return CObjectPtr<CImplant>(storage.getEntry(Storage::Implant + i, ENTRY_READ));
    }

    CFreshStorage fresh;
    CDataStorage& storage = *CDataStorage::getInstance();
    CObjectPtr<CUndoManager> undo()
    {
        return CObjectPtr<CUndoManager>(storage.getEntry(Storage::UndoManager, ENTRY_READ));
    }
    int create(float x = 0.0f)
    {
        return manager->createImplant(osg::Vec3f(x, 0, 0), osg::Vec3f(0, 0, 1));
    }
    // Numbers of the used slots, collected in slot order.
    std::vector<int> numbers()
    {
        std::vector<int> out;
        for (int i = 0; i < Storage::IMPLANT_SLOTS; ++i)
            if (slot(i)->hasData()) out.push_back(slot(i)->getNumber());
        return out;
    }

    // Outlives the manager, as the application mode does.
    tvk::mod::CSignal<void, int> modeChanged;
    std::unique_ptr<CImplantManager> manager;
};

TEST_F(ImplantManagerTest, LowestFreeSlotAndFullTable)
{
    // createImplant returns the slot it used, always the lowest free one, so the slot freed by the
    // delete is taken again.
    EXPECT_EQ(create(), 0);
    EXPECT_EQ(create(), 1);
    EXPECT_EQ(create(), 2);
    manager->deleteImplant(1);
    EXPECT_EQ(create(), 1);

    while (manager->getNumOfImplants() < Storage::IMPLANT_SLOTS) create();
    // With every slot used, creation returns -1 and pushes no snapshot.
    const int snapshots = undo()->getUndoSize();
    EXPECT_EQ(create(), -1);
    EXPECT_EQ(undo()->getUndoSize(), snapshots);
}

TEST_F(ImplantManagerTest, NumbersRunOverUsedSlotsInSlotOrder)
{
    create();
    create();
    manager->deleteImplant(0);
    // Numbers are recounted over the used slots: the survivor in slot 1 becomes 1, and the new
    // implant in slot 0 pushes it to 2, following slot order rather than creation order.
    EXPECT_EQ(numbers(), std::vector<int>({1}));
    EXPECT_EQ(slot(1)->getNumber(), 1);
    EXPECT_EQ(create(), 0);
    EXPECT_EQ(slot(0)->getNumber(), 1);
    EXPECT_EQ(slot(1)->getNumber(), 2);
}

TEST_F(ImplantManagerTest, PlacementTurnsZOntoTheDirection)
{
    manager->createImplant(osg::Vec3f(10, 20, 30), osg::Vec3f(0, 0, 1));
    const osg::Matrixd m = slot(0)->getPlacement();
    EXPECT_EQ(m.getTrans(), osg::Vec3d(10, 20, 30));
    // A +z direction needs no rotation, so the placement holds only the translation.
    EXPECT_TRUE(m.getRotate().zeroRotation());

    manager->createImplant(osg::Vec3f(1, 2, 3), osg::Vec3f(0, 0, -2));
    const osg::Vec3f d = slot(1)->getDirection();
    // The direction is normalised: (0, 0, -2) becomes a unit vector along -z.
    EXPECT_NEAR(d.z(), -1.0f, 1e-6f);
    EXPECT_NEAR(d.length(), 1.0f, 1e-6f);
}

TEST_F(ImplantManagerTest, UnusableDirectionOrPositionCreatesNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A zero direction, a NaN or infinite direction component and a NaN position must each be
    // refused with a log line naming the method.
    const struct
    {
        osg::Vec3f position;
        osg::Vec3f direction;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{0, 0, 0}, {nan, 0, 1}},
        {{0, 0, 0}, {0, inf, 1}},
        {{nan, 0, 0}, {0, 0, 1}},
    };
    for (const auto& c : cases)
    {
        CLogCapture log;
        EXPECT_EQ(manager->createImplant(c.position, c.direction), -1);
        EXPECT_NE(log.text().find("CImplantManager::createImplant()"), std::string::npos);
    }
    EXPECT_EQ(manager->getNumOfImplants(), 0);
    // None of the refused calls left an implant or a snapshot.
    EXPECT_EQ(undo()->getUndoSize(), 0);
}

TEST_F(ImplantManagerTest, DeleteOutOfRangeDoesNothingUnusedStillSnapshots)
{
    // Indices outside the slot table are ignored without a snapshot, but deleting the unused
    // in-range slot 3 still pushes one.
    manager->deleteImplant(25);
    manager->deleteImplant(-1);
    EXPECT_EQ(undo()->getUndoSize(), 0);
    manager->deleteImplant(3);
    EXPECT_EQ(undo()->getUndoSize(), 1);
}

TEST_F(ImplantManagerTest, TypeQueries)
{
    CImplantTypeDescriptor type;
    type.radius = 3.0f;
    type.typeId = 12;
    manager->setCurrentImplantType(type);
    create();
    CImplantTypeDescriptor out;
    EXPECT_TRUE(manager->getImplantType(0, out));
    EXPECT_EQ(out, type);
    // An unused slot in range answers true with a default descriptor; slot 20 is outside the
    // table, so the call answers false and leaves out untouched.
    EXPECT_TRUE(manager->getImplantType(5, out));
    EXPECT_EQ(out, CImplantTypeDescriptor());
    out.radius = 99.0f;
    EXPECT_FALSE(manager->getImplantType(20, out));
    EXPECT_EQ(out.radius, 99.0f);
}

TEST_F(ImplantManagerTest, HiddenCreationAndApplyingTheTypeShowsAgain)
{
    manager->showImplants(false);
    create();
    EXPECT_FALSE(slot(0)->isVisible());
    manager->showImplants(true);
    EXPECT_TRUE(slot(0)->isVisible());
    // showImplants affects only used slots, so the empty slot 1 stays hidden.
    EXPECT_FALSE(slot(1)->isVisible());
    manager->setImplantVisible(0, false);
    CImplantTypeDescriptor type;
    type.length = 13.0f;
    manager->setCurrentImplantType(type);
    // Applying the current type makes the implant visible again and sets its length.
    manager->applyCurrentType(0);
    EXPECT_TRUE(slot(0)->isVisible());
    EXPECT_EQ(slot(0)->getType().length, 13.0f);
}

TEST_F(ImplantManagerTest, UndoAndRedoOfACreation)
{
    create(5.0f);
    ASSERT_TRUE(slot(0)->hasData());
    undo()->undo(0);
    EXPECT_FALSE(slot(0)->hasData());
    EXPECT_EQ(undo()->getRedoSize(), 1);
    undo()->redo();
    EXPECT_TRUE(slot(0)->hasData());
    // The redone implant gets back its number and its placement at x = 5.
    EXPECT_EQ(slot(0)->getNumber(), 1);
    EXPECT_EQ(slot(0)->getPlacement().getTrans(), osg::Vec3d(5, 0, 0));
}

TEST_F(ImplantManagerTest, ImplantsPlacedOnNewDataKeepTheirUndoSteps)
{
    // New patient data empties the history, but only when the manager catches up with
    // it; what was placed on the new data before then keeps its steps.
    create(1.0f);
    {
        CObjectPtr<CDensityData> volume(storage.getEntry(Storage::PatientData));
        volume->resize(8, 8, 8, 3);
        storage.invalidate(volume.getEntry(), 0);
    }
    create(2.0f);
    create(3.0f);
    // The creation at x = 1 lost its step when the history was emptied, and that implant itself
    // was emptied by the patient-data change; only the steps for x = 2 and x = 3 remain.
    EXPECT_EQ(undo()->getUndoSize(), 2);
    undo()->undo(0);
    std::vector<double> placed;
    for (int i = 0; i < Storage::IMPLANT_SLOTS; ++i)
        if (slot(i)->hasData()) placed.push_back(slot(i)->getPlacement().getTrans().x());
    EXPECT_EQ(placed, std::vector<double>{2.0});
}

TEST_F(ImplantManagerTest, UndoInManipulationModeKeepsImplantsMovable)
{
    manager->connectModeSignal(modeChanged);
    create();
    create();
    // Entering the manipulation mode makes the used slots movable and leaves the unused slot 2
    // alone.
    modeChanged.invoke(CImplantManager::MODE_OBJECT_MANIPULATION);
    ASSERT_TRUE(slot(0)->isMovable());
    EXPECT_FALSE(slot(2)->isMovable());

    manager->saveSnapshot();
    {
        auto implant = slot(0);
        implant->setPlacement(osg::Matrixd::translate(9, 9, 9));
    }
    // Undo brings back the saved placement, while movability still follows the current mode and
    // not the snapshot.
    undo()->undo(0);
    EXPECT_TRUE(slot(0)->getPlacement().getTrans() == osg::Vec3d(0, 0, 0));
    EXPECT_TRUE(slot(0)->isMovable());
    EXPECT_TRUE(slot(1)->isMovable());
    EXPECT_FALSE(slot(2)->isMovable());

    modeChanged.invoke(0);
    EXPECT_FALSE(slot(0)->isMovable());
    undo()->redo();
    // After leaving the mode, redo does not make the implant movable again.
    EXPECT_FALSE(slot(0)->isMovable());
}

TEST_F(ImplantManagerTest, MovableChangeIsMarkedWithFlag64)
{
    create();
    manager->setImplantMovable(0, true);
    const CEntryFlags flags = entry(Storage::Implant)->getChangeFlags();
    // The change to movability is marked on the slot's entry with flag 64.
    EXPECT_TRUE(flags.contains(64));
    // An unused slot cannot be made movable.
    manager->setImplantMovable(3, true);
    EXPECT_FALSE(slot(3)->isMovable());
}

TEST_F(ImplantManagerTest, DeleteAllCannotBeUndoneAndKeepsNumbers)
{
    create();
    create();
    const int snapshots = undo()->getUndoSize();
    // Deleting everything pushes no snapshot, and the emptied slots keep their numbers.
    manager->deleteAllImplants();
    EXPECT_EQ(manager->getNumOfImplants(), 0);
    EXPECT_EQ(undo()->getUndoSize(), snapshots);
    EXPECT_EQ(slot(1)->getNumber(), 2);
}

TEST_F(ImplantManagerTest, LabelsAndVerifiedCount)
{
    create();
    create();
    manager->showImplantLabels(true);
    EXPECT_TRUE(slot(0)->isLabelShown());
    EXPECT_FALSE(slot(2)->isLabelShown());
    EXPECT_EQ(create(), 2);
    // An implant created while labels are shown gets its label shown too.
    EXPECT_TRUE(slot(2)->isLabelShown());
    slot(0)->setStatus(CImplant::VERIFIED);
    slot(1)->setStatus(CImplant::FLAGGED);
    // Only VERIFIED counts; FLAGGED does not.
    EXPECT_EQ(manager->getNumOfVerifiedImplants(), 1);
}

TEST_F(ImplantManagerTest, AnswersTheGlobalSignalsUntilDestroyed)
{
    EXPECT_EQ(CreateImplantSignal::getInstance()->invoke(osg::Vec3f(1, 1, 1), osg::Vec3f(0, 1, 0)),
              0);
    EXPECT_EQ(GetImplantCountSignal::getInstance()->invoke(), 1);
    EXPECT_TRUE(IsImplantSlotUsedSignal::getInstance()->invoke(0));
    EXPECT_FALSE(IsImplantSlotUsedSignal::getInstance()->invoke(-3));
    DeleteImplantSignal::getInstance()->invoke(0);
    EXPECT_EQ(GetImplantCountSignal::getInstance()->invoke(), 0);

    // Destroying the manager disconnects it, and the unconnected count signal then yields 0.
    manager.reset();
    EXPECT_EQ(CreateImplantSignal::getInstance()->getNumOfConnections(), 0);
    EXPECT_EQ(GetImplantCountSignal::getInstance()->invoke(), 0);
}

}  // namespace
}  // namespace data::test
