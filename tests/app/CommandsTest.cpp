// The data commands of the real main frame under Xvfb: bone model, STL files, undo and
// redo, implant listing, filtering and verification, each sent as its menu sends it.
#include "AppTest.h"
#include "GuiTest.h"

#include "app/Commands.h"
#include "app/MainFrame.h"
#include "app/WizardState.h"

#include "data/document/GlobalSignals.h"
#include "data/implants/Implant.h"
#include "data/implants/ImplantDB.h"
#include "data/models/Model.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/storage/UndoManager.h"
#include "data/volume/DensityData.h"
#include "graph/scene/AppMode.h"
#include "gui/dialogs/HtmlDialog.h"
#include "gui/dialogs/ProgressDialog.h"
#include "image/DicomSlice.h"
#include "mesh/MCDisposal.h"
#include "mesh/MCTriS.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/html/htmlwin.h>
#include <wx/slider.h>
#include <wx/timer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace gui::test;
using F = CMainFrame;
namespace fs = std::filesystem;

namespace
{
using data::storage;

// Edge of the phantom cube in voxels; at VOXEL size it spans 32 mm along each axis.
constexpr int SIZE = 64;
// Voxel size in millimetres; expected model widths are voxel diameters times this, e.g. 56 × 0.5 =
// 28 mm for the bone ball.
constexpr double VOXEL = 0.5;

// A ball of bone (1000 HU, radius 28 voxels) with a dense core (2500 HU, radius 14) in
// air, with a little deterministic noise for the filter to smooth.
void makePhantom()
{
    // The pointer opens the patient volume in storage, and resize gives it SIZE voxels per axis
    // plus the default margin before any voxel is written.
    data::CObjectPtr<data::CDensityData> volume(storage().getEntry(data::Storage::PatientData));
    volume->resize(SIZE, SIZE, SIZE, tvk::img::CDensityVolume::DEFAULT_MARGIN);
    volume->setVoxel(VOXEL, VOXEL, VOXEL);
    // The centre falls between voxels 31 and 32 (c = 31.5), so the balls are symmetric about the
    // middle of the cube.
    const double c = (SIZE - 1) / 2.0;
    for (int z = 0; z < SIZE; ++z)
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x)
            {
                const double r =
                    std::sqrt((x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c));
                // The noise stays within −20..20, far below the gaps between −1000, 1000 and 2500,
                // so thresholds such as 500 or 2000 still cut the shells cleanly; e.g. voxel
                // (1,1,1) gives 49 % 41 = 8, minus 20, so −12.
                const int noise = int((x * 7 + y * 13 + z * 29) % 41) - 20;
                // The distance picks the value: under 14 voxels the core, under 28 the bone shell,
                // beyond that air.
                volume->set(x, y, z, short((r < 14 ? 2500 : r < 28 ? 1000 : -1000) + noise));
            }
    volume->mirrorMargin();
    // No one's volume, whatever an earlier test opened: no patient description.
    volume->clearDicomInfo();
    // Marks the volume entry as changed in storage, so whatever watches it sees the new phantom
    // and not the volume of an earlier test.
    storage().invalidate(volume.getEntry(), 0);
}

// Copies every voxel over the sizes the volume reports, in z, y, x order, so two snapshots are
// equal only when the volume is unchanged bit for bit.
std::vector<short> voxels()
{
    data::CObjectPtr<data::CDensityData> volume(storage().getEntry(data::Storage::PatientData));
    std::vector<short> out;
    for (int z = 0; z < volume->getZSize(); ++z)
        for (int y = 0; y < volume->getYSize(); ++y)
            for (int x = 0; x < volume->getXSize(); ++x) out.push_back(volume->get(x, y, z));
    return out;
}

int modelTriangles()
{
    data::CObjectPtr<data::CModel> model(storage().getEntry(data::Storage::Model1));
    // Gives 0 when the model has no mesh, as after the clear in SetUp, so a positive count shows
    // that a command made a model.
    return model->getMesh() ? model->getMesh()->getCount() : 0;
}

// Largest extent of the model's vertices along x, in millimetres.
double modelWidth()
{
    // Walks the vertex list from getFirst through getNext; it dereferences the mesh unchecked, so
    // each caller first asserts that modelTriangles is positive.
    data::CObjectPtr<data::CModel> model(storage().getEntry(data::Storage::Model1));
    double lo = 1e9, hi = -1e9;
    for (mshk::MCVertex* v = model->getMesh()->getVerticeS()->getFirst(); v; v = v->getNext())
    {
        lo = std::min(lo, v->x);
        hi = std::max(hi, v->x);
    }
    return hi - lo;
}

//! While it lives, presses Cancel in the task's progress dialog as soon as the dialog
//! lets timers run (and shows the stage's message, when one is given).
struct SCancelPress
{
    // Fires every millisecond; the progress dialog keeps processing events while the task runs, so
    // the timer gets its turn inside the command.
    wxTimer timer;
    bool pressed = false;
    explicit SCancelPress(const wxString& stage = wxString())
    {
        timer.Bind(wxEVT_TIMER,
                   [this, stage](wxTimerEvent&)
                   {
                       // All top-level windows are searched because the dialog is created by the
                       // command and is not known here.
                       for (wxWindow* top : wxTopLevelWindows)
                       {
                           auto* dialog = dynamic_cast<CProgress*>(top);
                           // With a stage given, only a dialog showing that message is pressed, so
                           // Cancel reaches the wanted step of a task with several steps.
                           if (!dialog || (!stage.empty() && dialog->GetMessage() != stage))
                               continue;
                           if (auto* cancel = wxWindow::FindWindowById(wxID_CANCEL, top))
                           {
                               // The click is sent as a button event with the button as its
                               // source, as a real press would be.
                               wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
                               click.SetEventObject(cancel);
                               cancel->ProcessWindowEvent(click);
                               // Stopping after the first press keeps a later dialog from being
                               // cancelled too; pressed tells the test that a dialog was actually
                               // reached.
                               timer.Stop();
                               pressed = true;
                           }
                       }
                   });
        timer.Start(1);
    }
    // Stopping here keeps the timer from pressing Cancel in the dialog of a command sent after the
    // scope has ended.
    ~SCancelPress() { timer.Stop(); }
};

// Each test gets a new main frame, the phantom volume, an empty model, an empty undo history, no
// implants and wizard stage 1.
class CommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The mode is reset before the frame is built, so the frame starts from the default mode
        // whatever an earlier test left.
        scene::CAppMode::getInstance()->resetMode();
        frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, "Ostrada under test");
        // An assertion failing in SetUp stops the test before its body runs, so no command is sent
        // to a frame that never showed.
        ASSERT_TRUE(showAndWait(frame));
        makePhantom();
        {
            data::CObjectPtr<data::CModel> model(storage().getEntry(data::Storage::Model1));
            model->clear();
        }
        data::CObjectPtr<data::CUndoManager> undo(storage().getEntry(data::Storage::UndoManager));
        undo->clear();
        DeleteAllImplantsSignal::getInstance()->invoke();
        // Stage 1 is the starting point the tests assume; the filtering test expects stage 2
        // afterwards.
        app::CWizardState::getInstance()->state = 1;
    }
    void TearDown() override
    {
        DeleteAllImplantsSignal::getInstance()->invoke();
        {
            // The next tests find the empty volume a fresh program holds.
            data::CObjectPtr<data::CDensityData> volume(
                storage().getEntry(data::Storage::PatientData));
            // Storage keeps its entries between tests, so the volume is cleared and marked changed
            // here, not just dropped with the frame.
            volume->clear();
            storage().invalidate(volume.getEntry(), 0);
        }
        if (frame) destroyAndPump(frame);
        frame = nullptr;
    }

    void command(int id, bool checked = false)
    {
        // The menu event goes straight to the frame; the checked flag travels in the event's
        // integer, which is where the event's IsChecked reads it for checkable items.
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        event.SetInt(checked);
        frame->ProcessWindowEvent(event);
        // A task's progress dialog goes with the next idle time, as after a real command.
        EXPECT_TRUE(pumpUntil(
            []
            {
                // Passes once no progress dialog is left among the top-level windows; the
                // expectation fails when pumpUntil gives up first.
                return std::none_of(wxTopLevelWindows.begin(), wxTopLevelWindows.end(),
                                    [](wxWindow* w) { return dynamic_cast<CProgress*>(w); });
            }));
    }
    // The segmentation panel's two sliders, as the panel makes them.
    void setThresholds(int low, int high)
    {
        // The panel is looked up by its id inside the frame, and the test stops here when it is
        // missing.
        wxWindow* panel = wxWindow::FindWindowById(10900, frame);
        ASSERT_NE(panel, nullptr);
        for (auto [id, value] : {std::pair{app::ID_T1_SLIDER, low}, {app::ID_T2_SLIDER, high}})
        {
            auto* slider = dynamic_cast<wxSlider*>(panel->FindWindow(id));
            // When the panel has no slider with that id yet, one is made with the id and a
            // −1500..7000 range, so the command finds the value where it looks; the panel owns the
            // new slider as its parent.
            if (!slider) slider = new wxSlider(panel, id, 0, -1500, 7000);
            slider->SetValue(value);
        }
    }
    int place(const osg::Vec3f& at)
    {
        // Places an implant at the point, pointing along +z; the returned slot is checked for a
        // negative value before use.
        return CreateImplantSignal::getInstance()->invoke(at, osg::Vec3f(0, 0, 1));
    }
    int status(int slot)
    {
        // Implants sit in consecutive storage entries starting at Storage::Implant; the slot is
        // the offset.
        data::CObjectPtr<data::CImplant> implant(storage().getEntry(data::Storage::Implant + slot));
        return implant->getStatus();
    }

    CMainFrame* frame = nullptr;
    // Commands run inside the program's event loop: without an active loop a progress
    // dialog makes a loop of its own, which dies with the dialog while still active.
    wxEventLoop loop;
    // Declared after loop, so the loop is constructed first and destroyed last, and it stays
    // active for the fixture's whole lifetime.
    wxEventLoopActivator active{&loop};
};

TEST_F(CommandsTest, SurfaceModelFollowsTheSegmentationThresholds)
{
    // Collects every prompt the commands raise, so an empty list at the end shows that no message
    // box appeared.
    CPromptAnswers answers;
    setThresholds(500, 2000);
    command(F::ID_CREATE_SURFACE_MODEL);
    ASSERT_GT(modelTriangles(), 0);
    const double ball = modelWidth();
    // Thresholds 500..2000 take the 1000 HU shell, whose outer surface is the ball of 56 voxels =
    // 28 mm; the 2 mm tolerance allows for the surface's position between voxels.
    EXPECT_NEAR(ball, 56 * VOXEL, 2.0);
    {
        data::CObjectPtr<data::CModel> model(storage().getEntry(data::Storage::Model1));
        EXPECT_TRUE(model->isVisible());
    }

    setThresholds(2000, 3000);
    command(F::ID_CREATE_SURFACE_MODEL);
    ASSERT_GT(modelTriangles(), 0);
    // Thresholds 2000..3000 take only the 2500 HU core: 28 voxels = 14 mm across.
    EXPECT_NEAR(modelWidth(), 28 * VOXEL, 2.0);
    EXPECT_TRUE(answers.prompts().empty());
}

TEST_F(CommandsTest, SurfaceModelCancelledKeepsTheModelItHad)
{
    CPromptAnswers answers;
    setThresholds(500, 2000);
    command(F::ID_CREATE_SURFACE_MODEL);
    const int triangles = modelTriangles();
    ASSERT_GT(triangles, 0);
    // The mesh pointer is kept so the check below demands the very same mesh object, not just one
    // of the same size.
    const mshk::MCTriS* mesh = nullptr;
    {
        data::CObjectPtr<data::CModel> model(storage().getEntry(data::Storage::Model1));
        mesh = model->getMesh();
    }

    // Cancel pressed while the other thresholds' model is made: no message, and model
    // 801 is the one it was.
    setThresholds(2000, 3000);
    {
        SCancelPress press;
        command(F::ID_CREATE_SURFACE_MODEL);
        // pressed proves the dialog was reached; without it, the model checks would pass for a
        // command that simply finished.
        EXPECT_TRUE(press.pressed);
    }
    {
        data::CObjectPtr<data::CModel> model(storage().getEntry(data::Storage::Model1));
        EXPECT_EQ(model->getMesh(), mesh);
        EXPECT_TRUE(model->isVisible());
    }
    EXPECT_EQ(modelTriangles(), triangles);
    EXPECT_TRUE(answers.prompts().empty());
}

TEST_F(CommandsTest, ACancelledModelIsFreedAfterItsDialogHasGone)
{
    // A rough surface of some hundred thousand triangles: its flat areas take long
    // enough for the dialog to take a Cancel within them.
    {
        data::CObjectPtr<data::CDensityData> volume(storage().getEntry(data::Storage::PatientData));
        // 96 × 96 × 64 voxels gives a surface rough enough for the flat-area step to run long.
        volume->resize(96, 96, 64, tvk::img::CDensityVolume::DEFAULT_MARGIN);
        volume->setVoxel(VOXEL, VOXEL, VOXEL);
        std::uint32_t r = 99;
        for (int z = 0; z < 64; ++z)
            for (int y = 0; y < 96; ++y)
                for (int x = 0; x < 96; ++x)
                {
                    // A linear congruential sequence from seed 99 makes the same volume on every
                    // run; a top byte below 140 marks bone, so about 140 / 256 ≈ 55 % of the
                    // voxels are bone.
                    r = r * 1664525u + 1013904223u;
                    volume->set(x, y, z, short((r >> 24) < 140 ? 1000 : -1000));
                }
        volume->mirrorMargin();
        storage().invalidate(volume.getEntry(), 0);
    }
    CPromptAnswers answers;
    setThresholds(500, 2000);
    // Nothing is freed meanwhile: what waits shows what the command left to be freed.
    mshk::MCDisposal::waitUntilFreed();
    {
        // While the hold lives, disposal frees nothing, so the mesh the cancelled command dropped
        // can be counted below.
        mshk::MCDisposal::CHold hold;
        // Only the dialog showing this message is pressed, so Cancel lands in the flat-area step.
        SCancelPress press(_("Reducing flat areas, please wait..."));
        command(F::ID_CREATE_SURFACE_MODEL);
        EXPECT_TRUE(press.pressed);
        // The dialog has gone; the mesh of hundreds of thousands of triangles still
        // waits to be freed.
        for (wxWindow* top : wxTopLevelWindows)
        {
            if (dynamic_cast<CProgress*>(top))
            {
                EXPECT_FALSE(top->IsShown());
            }
        }
        // Exactly one mesh waits: the cancelled one. The model stays empty because SetUp cleared
        // it and no model was made before.
        EXPECT_EQ(mshk::MCDisposal::pending(), 1);
        EXPECT_EQ(modelTriangles(), 0);
    }
    // With the hold gone, this blocks until the waiting mesh is freed.
    mshk::MCDisposal::waitUntilFreed();
    EXPECT_EQ(mshk::MCDisposal::pending(), 0);
    EXPECT_TRUE(answers.prompts().empty());
}

TEST_F(CommandsTest, StlSaveAndLoadRoundTripThroughTheCommands)
{
    setThresholds(500, 2000);
    command(F::ID_CREATE_SURFACE_MODEL);
    const int triangles = modelTriangles();
    ASSERT_GT(triangles, 0);

    const std::string folder = app::test::scratchFolder("stl");
    // Each pushPath answers the next file prompt, so this path goes to the save command's dialog.
    const std::string path = folder + "/bone.stl";
    CPromptAnswers answers;
    answers.pushPath(path);
    command(F::ID_SAVE_STL_MODEL);
    ASSERT_TRUE(fs::exists(path));
    // Binary STL: 80-byte header, count, 50 bytes per triangle.
    EXPECT_EQ(fs::file_size(path), 84u + 50u * unsigned(triangles));
    // Another reader takes the file as it is.
    std::string report;
    // admesh reads the file on its own; when popen fails, report stays empty and the assertion
    // below fails.
    if (FILE* admesh = popen(("admesh " + path + " 2>&1").c_str(), "r"))
    {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, admesh)) report += buffer;
        EXPECT_EQ(pclose(admesh), 0) << report;
    }
    const size_t facets = report.find("Number of facets");
    ASSERT_NE(facets, std::string::npos) << report;
    // Reads the integer after the first colon that follows "Number of facets" in the admesh
    // report.
    EXPECT_EQ(std::atoi(report.c_str() + report.find(':', facets) + 1), triangles) << report;

    {
        data::CObjectPtr<data::CModel> model(storage().getEntry(data::Storage::Model1));
        // Clearing the model first shows that the count comes from the loaded file and not from
        // the mesh left in memory.
        model->clear();
    }
    answers.pushPath(path);
    command(F::ID_LOAD_STL_MODEL);
    EXPECT_EQ(modelTriangles(), triangles);
    EXPECT_TRUE(answers.messages().empty());
}

TEST_F(CommandsTest, StlFailuresAreToldAndLoseNothing)
{
    setThresholds(500, 2000);
    command(F::ID_CREATE_SURFACE_MODEL);
    const int triangles = modelTriangles();
    ASSERT_GT(triangles, 0);
    const std::string folder = app::test::scratchFolder("stl_bad");

    CPromptAnswers answers;
    // A file that is no STL: the model keeps its mesh.
    app::test::writeFile(folder + "/junk.stl", "solid x\n facet normal oops\n");
    answers.pushPath(folder + "/junk.stl");
    command(F::ID_LOAD_STL_MODEL);
    EXPECT_EQ(modelTriangles(), triangles);

    // A folder that does not exist: nothing written.
    answers.pushPath(folder + "/missing/bone.stl");
    command(F::ID_SAVE_STL_MODEL);
    EXPECT_FALSE(fs::exists(folder + "/missing"));
    // Both failures are told in order; the save message names the path and the system's error
    // text.
    const std::vector<wxString> expected = {
        "Failed to load model!",
        "Failed to save model!\n" + folder + "/missing/bone.stl: No such file or directory"};
    EXPECT_EQ(answers.messages(), expected);

    // An empty model asks for no file at all.
    {
        data::CObjectPtr<data::CModel> model(storage().getEntry(data::Storage::Model1));
        model->clear();
    }
    // Compared with the count taken before, an unchanged number of prompts shows that no file
    // dialog was opened for the empty model.
    const size_t before = answers.prompts().size();
    command(F::ID_SAVE_STL_MODEL);
    EXPECT_EQ(answers.prompts().size(), before);
}

TEST_F(CommandsTest, UndoAndRedoAnImplantMove)
{
    const int slot = place(osg::Vec3f(10, 10, 10));
    ASSERT_GE(slot, 0);
    const auto entryPoint = [&]
    {
        data::CObjectPtr<data::CImplant> implant(storage().getEntry(data::Storage::Implant + slot));
        return implant->getEntryPoint();
    };
    const osg::Vec3d before = entryPoint();
    // The snapshot records the implants before the move, so undo has a state to return to.
    SaveImplantsSnapshotSignal::getInstance()->invoke();
    {
        data::CObjectPtr<data::CImplant> implant(storage().getEntry(data::Storage::Implant + slot));
        osg::Matrixd placement = implant->getPlacement();
        // The implant is moved 5 mm along x by replacing the placement's translation.
        placement.setTrans(before + osg::Vec3d(5, 0, 0));
        implant->setPlacement(placement);
        storage().invalidate(implant.getEntry(), 0);
    }
    // UpdateMenus runs the update handlers, so IsEnabled reflects the undo history and not an old
    // menu state.
    frame->GetMenuBar()->UpdateMenus();
    EXPECT_TRUE(frame->GetMenuBar()->IsEnabled(F::ID_UNDO));
    EXPECT_FALSE(frame->GetMenuBar()->IsEnabled(F::ID_REDO));

    command(F::ID_UNDO);
    // Exact equality: undo must restore the entry point bit for bit.
    EXPECT_EQ(entryPoint(), before);
    frame->GetMenuBar()->UpdateMenus();
    EXPECT_TRUE(frame->GetMenuBar()->IsEnabled(F::ID_REDO));

    command(F::ID_REDO);
    EXPECT_EQ(entryPoint(), before + osg::Vec3d(5, 0, 0));
}

TEST_F(CommandsTest, ImplantListingShowsTheKnownImplants)
{
    {
        data::CObjectPtr<data::CImplantDB> catalogue(storage().getEntry(data::Storage::ImplantDB));
        catalogue->clear();
        data::SImplantEntry entry;
        entry.descriptor.radius = 2.05f;
        entry.descriptor.length = 10.0f;
        entry.descriptor.typeId = 7;
        // The catalogue holds only type 7, radius 2.05 mm and length 10 mm.
        catalogue->addType(entry, 7);
    }
    const int first = place(osg::Vec3f(10, 10, 10));
    const int second = place(osg::Vec3f(40, 10, 10));
    ASSERT_GE(second, 0);
    for (int slot : {first, second})
    {
        data::CObjectPtr<data::CImplant> implant(storage().getEntry(data::Storage::Implant + slot));
        data::CImplantTypeDescriptor type = implant->getType();
        type.typeId = slot == first ? 7 : 99;  // 99 is not in the catalogue
        implant->setType(type);
    }
    const wxString header =
        "<html><head><title>Planned implants</title><meta http-equiv=\"content-type\" "
        "content=\"text/html; charset=UTF-8\"></head><body>"
        "<p><b>Patient: not known, ID: not known, images created: not known</b></p>"
        "<h3>Summary</h3><table border=\"1\">"
        "<tr><th>Label</th><th>Vendor</th><th>System</th><th>Category</th><th>Diameter</th>"
        "<th>Length</th></tr>";
    // Only the first implant is listed: its label is slot + 1, its diameter 2 × 2.05 = 4.1; the
    // type-99 implant, missing from the catalogue, has no row. The patient line reads "not known"
    // because makePhantom cleared the volume's description.
    const wxString expected = header +
                              wxString::Format(
                                  "<tr><td>%d</td><td></td><td></td><td></td>"
                                  "<td>4.1</td><td>10.0</td></tr>",
                                  first + 1) +
                              "</table></body></html>";
    EXPECT_EQ(app::implantListingHtml(), expected);

    // Through the menu: the dialog opens modally with the page and printing on.
    bool seen = false;
    wxTimer close;
    // The dialog is modal, so the command blocks; this timer checks every 50 ms, reads the dialog,
    // and ends it so the command returns. seen stays false when the timer never finds the dialog
    // modal.
    close.Bind(
        wxEVT_TIMER,
        [&](wxTimerEvent&)
        {
            auto* dialog =
                dynamic_cast<CHtmlDialog*>(wxWindow::FindWindowById(CHtmlDialog::ID_HTML_DIALOG));
            if (!dialog || !dialog->IsModal()) return;
            seen = dialog->isPrintingEnabled() && dialog->GetTitle() == "Planned implants..." &&
                   dialog->getHtmlWindow()->ToText().Contains("10.0");
            dialog->EndModal(wxID_OK);
            close.Stop();
        });
    close.Start(50);
    command(F::ID_IMPLANT_LISTING);
    EXPECT_TRUE(seen);
}

//! The listing and the header of every printed page say whose plan it is, as the patient
//! data describes the patient; what it does not say is marked, and a name is outside
//! input that must never be read as markup.
TEST_F(CommandsTest, TheListingNamesThePatientAsTheDataDescribesIt)
{
    struct SCase
    {
        const char *name, *id, *date;
        const char* line;  // as the reader sees it
        const char* html;  // as the page holds it
    };
    // Cases: plain fields; a name with markup characters, shown as typed but escaped in the page,
    // with an empty ID; and all fields empty, each marked "not known".
    const SCase cases[] = {
        {"Doe^Jane", "P-17", "20240102", "Patient: Doe^Jane, ID: P-17, images created: 20240102",
         "Patient: Doe^Jane, ID: P-17, images created: 20240102"},
        {"<i>Doe</i> & Co", "", "20240102",
         "Patient: <i>Doe</i> & Co, ID: not known, images created: 20240102",
         "Patient: &lt;i&gt;Doe&lt;/i&gt; &amp; Co, ID: not known, images created: 20240102"},
        {"", "", "", "Patient: not known, ID: not known, images created: not known",
         "Patient: not known, ID: not known, images created: not known"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.line);
        {
            tvk::img::CDicomSlice slice;
            slice.setPatientName(c.name);
            slice.setPatientId(c.id);
            slice.setCreationDate(c.date);
            data::CObjectPtr<data::CDensityData> volume(
                storage().getEntry(data::Storage::PatientData));
            // The description is set inside the block, so the volume pointer is released before
            // the listing reads it.
            volume->setDicomInfo(slice);
        }
        const wxString paragraph = wxString("<body><p><b>") + c.html + "</b></p>";
        EXPECT_TRUE(app::implantListingHtml().Contains(paragraph)) << app::implantListingHtml();

        // Through the menu: the window shows the line, the printed header holds it.
        wxString shown, header;
        wxTimer close;
        close.Bind(wxEVT_TIMER,
                   [&](wxTimerEvent&)
                   {
                       auto* dialog = dynamic_cast<CHtmlDialog*>(
                           wxWindow::FindWindowById(CHtmlDialog::ID_HTML_DIALOG));
                       if (!dialog || !dialog->IsModal()) return;
                       shown = dialog->getHtmlWindow()->ToText();
                       header = dialog->getPageHeader();
                       dialog->EndModal(wxID_OK);
                       close.Stop();
                   });
        close.Start(50);
        command(F::ID_IMPLANT_LISTING);
        EXPECT_TRUE(shown.Contains(c.line)) << shown;
        // The printed page header ends with the escaped line in bold, followed by a rule.
        EXPECT_TRUE(header.EndsWith(wxString("</i><br><b>") + c.html + "</b><hr>")) << header;
    }
}

TEST_F(CommandsTest, FilteringKeepsThePlanningAndCancelRestoresTheVolume)
{
    const int slot = place(osg::Vec3f(10, 10, 10));
    ASSERT_GE(slot, 0);
    // The snapshot gives the undo history at least one step, which a finished filter run must
    // keep.
    SaveImplantsSnapshotSignal::getInstance()->invoke();
    const std::vector<short> original = voxels();
    const auto history = []
    {
        data::CObjectPtr<data::CUndoManager> undo(storage().getEntry(data::Storage::UndoManager));
        return undo->getUndoSize();
    };
    const int steps = history();
    ASSERT_GT(steps, 0);

    // Cancel pressed while the filter runs: the volume is bit for bit as before.
    {
        SCancelPress press;
        command(F::ID_ANISOTROPIC_FILTERING);
    }
    // Whatever the cancelled run had written, the volume must equal the snapshot taken before it.
    EXPECT_EQ(voxels(), original);

    // A finished run changes the data and keeps implants and undo history.
    command(F::ID_ANISOTROPIC_FILTERING);
    EXPECT_NE(voxels(), original);
    {
        data::CObjectPtr<data::CImplant> implant(storage().getEntry(data::Storage::Implant + slot));
        EXPECT_TRUE(implant->hasData());
    }
    EXPECT_EQ(history(), steps);
    // A finished filter run moves the wizard from stage 1, set in SetUp, to stage 2.
    EXPECT_EQ(app::CWizardState::getInstance()->getState(), 2);
}

// A verification case: implant places and directions in pairs, whether it passes, and the one
// message it must show.
struct SVerifyCase
{
    const char* name;
    std::vector<osg::Vec3f> places;
    std::vector<osg::Vec3f> directions;
    bool passes;
    const char* message;
};

TEST_F(CommandsTest, VerificationMarksTheImplantsAndSetsTheStage)
{
    const osg::Vec3f up(0, 0, 1);
    // Tilted by 0.4 rad (about 23°) about the y axis.
    const osg::Vec3f tilted = osg::Vec3f(std::sin(0.4f), 0, std::cos(0.4f));
    // The same tilt fails at 7 mm apart and passes at 20 mm, and two upright implants fail at 2
    // mm, so spacing decides which checks apply.
    const std::vector<SVerifyCase> cases = {
        {"one implant",
         {{10, 10, 10}},
         {up},
         true,
         "The verification step has finished successfully without any error."},
        {"too close",
         {{10, 10, 10}, {12, 10, 10}},
         {up, up},
         false,
         "The verification step has failed!\nThere are at least two implants too close to each "
         "other..."},
        {"not parallel",
         {{10, 10, 10}, {17, 10, 10}},
         {up, tilted},
         false,
         "The verification step has failed!\nThere are at least two poorly aligned (out of "
         "parallel) neighbouring implants ..."},
        {"no neighbours",
         {{10, 10, 10}, {30, 10, 10}},
         {up, tilted},
         true,
         "The verification step has finished successfully without any error."},
    };
    for (const SVerifyCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts from no implants, so slots and statuses come from this case alone.
        DeleteAllImplantsSignal::getInstance()->invoke();
        std::vector<int> slots;
        for (size_t i = 0; i < c.places.size(); ++i)
            slots.push_back(
                CreateImplantSignal::getInstance()->invoke(c.places[i], c.directions[i]));
        // Stage 2 is set before verifying: a pass moves it to 3, a failure leaves it at 2.
        app::CWizardState::getInstance()->state = 2;
        CPromptAnswers answers;
        command(F::ID_VERIFY_PLANNING);
        ASSERT_EQ(answers.messages().size(), 1u);
        EXPECT_EQ(answers.messages()[0], c.message);
        EXPECT_EQ(app::CWizardState::getInstance()->state, c.passes ? 3 : 2);
        // Every implant is marked: 1 after a pass, 2 after a failure.
        for (int slot : slots) EXPECT_EQ(status(slot), c.passes ? 1 : 2);
    }

    // No implant at all: no message and the stage stays.
    DeleteAllImplantsSignal::getInstance()->invoke();
    app::CWizardState::getInstance()->state = 2;
    CPromptAnswers answers;
    command(F::ID_VERIFY_PLANNING);
    EXPECT_TRUE(answers.prompts().empty());
    EXPECT_EQ(app::CWizardState::getInstance()->state, 2);
}

}  // namespace

namespace
{
// Stands for the scenes and managers that answer the visibility signals.
struct SVisibility
{
    // Each handler records a fixed code that the commands table pairs with its menu item, e.g. xy
    // records 601, matched with ID_SHOW_AXIAL_SLICE; model records the id its signal passes.
    std::vector<std::pair<int, bool>> shown;  //!< (what, state) in arrival order
    void model(int id, bool show) { shown.emplace_back(id, show); }
    void xy(bool show) { shown.emplace_back(601, show); }
    void xz(bool show) { shown.emplace_back(602, show); }
    void yz(bool show) { shown.emplace_back(603, show); }
    void normal(bool show) { shown.emplace_back(607, show); }
    void implants(bool show) { shown.emplace_back(1201, show); }
    void curve(bool show) { shown.emplace_back(1002, show); }
};

TEST_F(CommandsTest, VisibilityCommandsSendTheirSignalsWithTheCheckedState)
{
    SVisibility seen;
    const auto c1 = ShowModelSignal::getInstance()->connect(&seen, &SVisibility::model);
    const auto c2 = ShowSliceXYSignal::getInstance()->connect(&seen, &SVisibility::xy);
    const auto c3 = ShowSliceXZSignal::getInstance()->connect(&seen, &SVisibility::xz);
    const auto c4 = ShowSliceYZSignal::getInstance()->connect(&seen, &SVisibility::yz);
    const auto c5 = ShowNormalSliceSignal::getInstance()->connect(&seen, &SVisibility::normal);
    const auto c6 = ShowImplantsSignal::getInstance()->connect(&seen, &SVisibility::implants);
    const auto c7 = ShowDentalCurveSignal::getInstance()->connect(&seen, &SVisibility::curve);

    const std::vector<std::pair<int, int>> commands = {
        {F::ID_SHOW_SURFACE_MODEL, 801},      {F::ID_SHOW_AXIAL_SLICE, 601},
        {F::ID_SHOW_CORONAL_SLICE, 602},      {F::ID_SHOW_SAGITTAL_SLICE, 603},
        {F::ID_SHOW_NORMAL_SLICE_3D, 607},    {F::ID_SHOW_IMPLANTS, 1201},
        {F::ID_TOOL_SHOW_DENTAL_CURVE, 1002},
    };
    std::vector<std::pair<int, bool>> expected;
    // All seven commands are sent unchecked, then all checked, so 14 entries are expected in this
    // order.
    for (bool state : {false, true})
        for (const auto& [id, what] : commands)
        {
            command(id, state);
            expected.emplace_back(what, state);
        }
    // The connections are dropped before seen goes out of scope, so no later signal calls into a
    // destroyed object.
    ShowModelSignal::getInstance()->disconnect(c1);
    ShowSliceXYSignal::getInstance()->disconnect(c2);
    ShowSliceXZSignal::getInstance()->disconnect(c3);
    ShowSliceYZSignal::getInstance()->disconnect(c4);
    ShowNormalSliceSignal::getInstance()->disconnect(c5);
    ShowImplantsSignal::getInstance()->disconnect(c6);
    ShowDentalCurveSignal::getInstance()->disconnect(c7);
    // The implant manager of the frame answers ShowImplantsSignal too: only ours count.
    EXPECT_EQ(seen.shown, expected);
}

TEST_F(CommandsTest, DataPropertiesDescribeTheVolume)
{
    CPromptAnswers answers;
    // The phantom is 64 voxels of 0.5 mm per axis, which the message must start with.
    command(F::ID_SHOW_DATA_PROPERTIES);
    ASSERT_EQ(answers.messages().size(), 1u);
    EXPECT_TRUE(answers.messages()[0].StartsWith(
        "Dimensions: \t64 x 64 x 64 voxels\nResolution: \t0.50 x 0.50 x 0.50 mm\n"))
        << answers.messages()[0];

    // 64 x any x 64 is the empty volume held before any load.
    struct SCase
    {
        int x, y, z;
        bool enabled;
    };
    // 64 × 100 × 64 counts as the empty volume, so the command is disabled; 64 × 64 × 65 does not,
    // so it is enabled.
    for (const SCase& c : {SCase{64, 100, 64, false}, SCase{64, 64, 65, true}})
    {
        {
            data::CObjectPtr<data::CDensityData> volume(
                storage().getEntry(data::Storage::PatientData));
            volume->resize(c.x, c.y, c.z, tvk::img::CDensityVolume::DEFAULT_MARGIN);
        }
        frame->GetMenuBar()->UpdateMenus();
        // The y size is printed on failure to tell the two cases apart.
        EXPECT_EQ(frame->GetMenuBar()->IsEnabled(F::ID_SHOW_DATA_PROPERTIES), c.enabled) << c.y;
    }
}

}  // namespace
