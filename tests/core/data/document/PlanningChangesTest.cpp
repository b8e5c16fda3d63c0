/*
 * Checks that the planning's change tracker, reached through the examination, reports unsaved
 * changes for edits of the planning's content but not for changes of how it is shown. Each case
 * rebuilds the planning with plan(), which ends by marking it saved, then runs one action and
 * compares hasChanges() with the expected flag, then marks it saved again. Entry edits go through
 * edit(), which reads an entry, changes it and then invalidates it with a flag; the test expects
 * FLAG_CURVE_POSITION_ONLY not to count. The model and implant managers live per test.
 */
#include "core/data/ExaminationFixture.h"

#include "data/curve/DentalCurve.h"
#include "data/document/PlanningChanges.h"
#include "data/implants/Implant.h"
#include "data/implants/ImplantManager.h"
#include "data/models/Model.h"
#include "data/models/ModelManager.h"
#include "data/storage/UndoManager.h"
#include "data/volume/RegionData.h"

#include "mesh/MCTriS.h"

#include <functional>

namespace data::test
{
namespace
{
//! A small planning as the main frame holds it: a volume with its default arch, a
//! surface model and one implant, marked as saved.
class PlanningChangesTest : public ExaminationFixture
{
public:
    void SetUp() override
    {
        ExaminationFixture::SetUp();
        models = std::make_unique<CModelManager>();
        implants = std::make_unique<CImplantManager>();
    }
    void TearDown() override
    {
        // The managers are released before the fixture's teardown, the reverse of the order SetUp
        // made them in.
        implants.reset();
        models.reset();
        ExaminationFixture::TearDown();
    }

    void plan()
    {
        // The voxel value is 10x+y-z.
        loadVolume(20, 16, 10, 0.5, [](int x, int y, int z) { return short(10 * x + y - z); });
        // The model and the undo history take in the new volume before the edits, as
        // the views and the menus do: otherwise their pending updates would drop them.
        CObjectPtr<CModel>(storage->getEntry(Storage::Model1, ENTRY_READ));
        CObjectPtr<CUndoManager>(storage->getEntry(Storage::UndoManager, ENTRY_READ));
        setMesh();
        // The first implant must take slot 0, the one that "implant removed" deletes and that
        // edit() reaches through Storage::Implant.
        ASSERT_EQ(implants->createImplant(osg::Vec3f(3, 4, 2), osg::Vec3f(0, 0, 1)), 0);
        changes().markSaved();
    }
    void setMesh()
    {
        // One triangle with corners (1,1,1), (2,1,1) and (1,2,1): vertex 1 adds one to x and
        // vertex 2 adds one to y.
        auto* mesh = new mshk::MCTriS;
        mshk::MCVertex* p[3];
        for (int i = 0; i < 3; ++i)
            p[i] = mesh->getVerticeS()->addVertex(1.0 + (i == 1), 1.0 + (i == 2), 1.0);
        mesh->addTri(p[0], p[1], p[2]);
        models->setModelMesh(Storage::Model1, mesh);
    }
    // Reads entry id, applies change to the object, then invalidates the entry with flag. Most
    // cases pass 0, volume filtering passes 4 and the normal-slice move passes
    // FLAG_CURVE_POSITION_ONLY.
    template <class T, class F>
    void edit(int id, int flag, F change)
    {
        CObjectPtr<T> object(storage->getEntry(id, ENTRY_READ));
        change(*object);
        storage->invalidate(object.getEntry(), flag);
    }
    CPlanningChanges& changes() { return exam->getPlanningChanges(); }

    std::unique_ptr<CModelManager> models;
    std::unique_ptr<CImplantManager> implants;
};

TEST_F(PlanningChangesTest, EditsOfThePlanningCountAndChangesOfItsViewDoNot)
{
    const struct
    {
        const char* what;
        std::function<void()> act;
        bool changed;
    } cases[] = {
        // The planning's own content.
        {"implant added",
         [this] {
             implants->createImplant({8, 8, 2}, {0, 0, 1});
         },
         true},
        {"implant removed", [this] { implants->deleteImplant(0); }, true},
        {"implant moved",
         [this]
         {
             edit<CImplant>(Storage::Implant, 0,
                            [](CImplant& i) {
                                // The current placement is multiplied by a translation of one unit
                                // along x.
                                i.setPlacement(i.getPlacement() * osg::Matrixd::translate(1, 0, 0));
                            });
         },
         true},
        {"implant verified",
         [this] { edit<CImplant>(Storage::Implant, 0, [](CImplant& i) { i.setStatus(1); }); },
         true},
        {"arch point moved",
         [this]
         {
             edit<CDentalCurve>(Storage::DentalCurve, 0,
                                [](CDentalCurve& c)
                                { (*c.getControlArray())[1] += osg::Vec3d(0.5, 0, 0); });
         },
         true},
        {"panoramic slab widened",
         [this]
         { edit<CDentalCurve>(Storage::DentalCurve, 0, [](CDentalCurve& c) { c.setWidth(14); }); },
         true},
        {"surface model made", [this] { setMesh(); }, true},
        {"volume filtered",
         [this] {
             // The volume edit is invalidated with flag 4 rather than 0.
             edit<CDensityData>(Storage::PatientData, 4,
                                [](CDensityData& d) { d.set(1, 1, 1, 7); });
         },
         true},
        {"region labels segmented",
         [this]
         { edit<CRegionData>(Storage::RegionData, 0, [](CRegionData& r) { r.set(1, 1, 1, 2); }); },
         true},
        // How it is shown.
        {"slices moved",
         [this]
         {
             // Slice positions set on the examination describe the view only, so the tracker must
             // not report them.
             exam->setSliceXYPosition(3);
             exam->setSliceXZPosition(4);
             exam->setSliceYZPosition(5);
         },
         false},
        {"density window", [this] { exam->setDensityWindow(100, 400); }, false},
        {"implants hidden", [this] { implants->showImplants(false); }, false},
        {"implant labels shown", [this] { implants->showImplantLabels(true); }, false},
        {"implants made movable", [this] { implants->setImplantsMovable(true); }, false},
        {"model hidden and coloured",
         [this]
         {
             models->setModelVisibility(Storage::Model1, false);
             models->setModelColor(Storage::Model1, 1, 0, 0, 1);
         },
         false},
        {"normal slice moved along the arch",
         [this]
         {
             edit<CDentalCurve>(Storage::DentalCurve, FLAG_CURVE_POSITION_ONLY,
                                [](CDentalCurve& c) { c.setPosition(0.2); });
         },
         false},
        // An edit undone again leaves the implants as saved.
        {"implant added and undone",
         [this]
         {
             implants->createImplant({8, 8, 2}, {0, 0, 1});
             // Undoing right after the creation takes the implants back to the state plan() marked
             // as saved.
             CObjectPtr<CUndoManager>(storage->getEntry(Storage::UndoManager))->undo();
         },
         false},
        // Without patient data there is nothing to lose.
        {"planning emptied", [this] { storage->resetAll(); }, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh, saved planning, so no action sees another action's edits.
        plan();
        ASSERT_FALSE(changes().hasChanges());
        c.act();
        EXPECT_EQ(changes().hasChanges(), c.changed);
        // A mark takes whatever is there as saved.
        changes().markSaved();
        EXPECT_FALSE(changes().hasChanges());
    }
}

}  // namespace
}  // namespace data::test
