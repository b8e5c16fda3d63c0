// The planning's unsaved changes in the real main frame under Xvfb: the one question
// (Save, Discard, Cancel) before a load, an import or closing would discard them, what
// counts as a change, and the title after a save.
#include "AppTest.h"
#include "GuiTest.h"
#include "HeadSeries.h"
#include "TaskDriver.h"

#include "app/MainFrame.h"
#include "app/StartUp.h"
#include "app/WizardState.h"
#include "graph/canvas/OSGCanvas.h"
#include "graph/scene/AppMode.h"
#include "gui/dialogs/Prompts.h"

#include "data/curve/DentalCurve.h"
#include "data/document/GlobalSignals.h"
#include "data/implants/Implant.h"
#include "data/implants/ImplantManager.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/volume/DensityData.h"
#include "mesh/MCTriS.h"
#include "support/Progress.h"

#include <gtest/gtest.h>

#include <wx/app.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace gui::test;
using namespace app::test;
namespace fs = std::filesystem;

// Named: the unity build puts this file beside others with helpers of the same names.
namespace unsaved_changes
{
const std::string HEAD = testdata::headSeriesFolder();

using data::storage;

// The expected prompt texts; describe() output is compared to them exactly, so any change to the
// frame's wording must be copied here.
const wxString LOAD_QUESTION = "Save changes to the planning before loading a workspace?";
const wxString IMPORT_QUESTION = "Save changes to the planning before importing DICOM data?";
const wxString VLM_QUESTION = "Save changes to the planning before loading volumetric data?";
const wxString CLOSE_QUESTION = "Save changes to the planning before closing the program?";
// When nothing is unsaved, closing shows this plain confirmation instead, which describe() reports
// without the save/discard/cancel tag.
const wxString CLOSE_BOX = "Do you want to close the program?";

// The implant count, read through the global signal, is what each test uses to see whether the
// planning was kept or replaced.
int implantCount() { return GetImplantCountSignal::getInstance()->invoke(); }

//! What a person would read off a prompt: its kind and, for a box, its text.
std::string describe(const gui::SPrompt& p)
{
    // Turns each prompt into one string, so a whole run's sequence of prompts can be compared with
    // a single EXPECT_EQ on vectors.
    switch (p.kind)
    {
        case gui::SPrompt::MESSAGE:
        {
            // Checked before the text, so a failing save reads as "error box" whatever its message
            // says.
            if (p.style & wxICON_ERROR) return "error box";
            std::string text = "box: " + p.message.utf8_string();
            // The save question offers exactly Save (Yes), Discard (No) and Cancel.
            if ((p.style & (wxYES_NO | wxCANCEL | wxOK)) == (wxYES_NO | wxCANCEL))
                text += " [save/discard/cancel]";
            return text;
        }
        case gui::SPrompt::DIRECTORY:
            return "folder chooser";
        case gui::SPrompt::FILE_OPEN:
            return "open chooser";
        case gui::SPrompt::FILE_SAVE:
            return "save chooser";
        default:
            return "other";
    }
}

// Builds the exact string describe() yields for a Yes/No/Cancel box, so a test can spell out the
// save question it expects.
std::string question(const wxString& text)
{
    return "box: " + text.utf8_string() + " [save/discard/cancel]";
}

class UnsavedChangesTest : public ::testing::Test
{
protected:
    // The head series must exist before anything else runs; each test then gets a fresh scratch
    // folder and a new frame.
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(HEAD + "/IM00001.dcm"))
            << "make it: /usr/bin/python3 tools/make_head_series.py " << HEAD;
        dir = scratchFolder("unsaved");
        openFrame();
    }
    void TearDown() override
    {
        // A test may already have closed the frame, and frameAlive() then finds no window left to
        // destroy; resetting storage keeps the next test from seeing this one's data.
        if (frameAlive()) destroyAndPump(frame);
        frame = nullptr;
        storage().resetAll();
    }

    void openFrame()
    {
        // Mode, storage and wizard stage are singletons that outlive a frame, so they are reset
        // before each new frame; the close test calls this again after a frame has gone.
        scene::CAppMode::getInstance()->resetMode();
        storage().resetAll();
        app::CWizardState::getInstance()->state = 0;
        frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, app::productTitle());
        ASSERT_TRUE(showAndWait(frame));
    }
    // Asks the top-level window list rather than trusting the pointer, which stays set after the
    // window itself has closed.
    bool frameAlive() const { return frame && wxTopLevelWindows.Find(frame); }

    // Sends the menu event the menu itself would send; a checked value of 0 or more becomes the
    // event's int for check items (ID_SHOW_IMPLANTS with 0 hides the implants), and -1 leaves it
    // unset.
    void command(int id, int checked = -1)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        if (checked >= 0) event.SetInt(checked);
        frame->ProcessWindowEvent(event);
    }

    //! Runs a command with the given answers queued; the prompts it showed, described.
    std::vector<std::string> run(const std::function<void()>& what,
                                 const std::vector<gui::SAnswer>& answers)
    {
        // The answers are queued before the command runs, so the prompts it shows take them in
        // order.
        CPromptAnswers prompts;
        for (const gui::SAnswer& a : answers) prompts.push(a);
        what();
        // Idle processing after the command lets work it deferred show its prompts too, so they
        // are recorded.
        wxTheApp->ProcessIdle();
        // A queued answer left over means fewer prompts came than the test expected.
        EXPECT_EQ(prompts.unanswered(), 0u);
        std::vector<std::string> seen;
        for (const gui::SPrompt& p : prompts.prompts()) seen.push_back(describe(p));
        return seen;
    }
    std::vector<std::string> run(int id, const std::vector<gui::SAnswer>& answers)
    {
        return run([&] { command(id); }, answers);
    }

    //! What Load Workspace shows first when its chooser is cancelled: the save
    //! question (then cancelled too) or straight the chooser.
    std::vector<std::string> tryLoad() { return run(CMainFrame::ID_LOAD_WORKSPACE, {}); }

    // The import helper returns an empty string on success and a message otherwise.
    void import() { ASSERT_EQ(importThroughTheMenu(frame, HEAD), ""); }
    void addImplant(float x)
    {
        // Places an implant at (x, 40, 30) pointing along +z; a negative result from createImplant
        // means it failed.
        ASSERT_GE(
            frame->getImplantManager()->createImplant(osg::Vec3f(x, 40, 30), osg::Vec3f(0, 0, 1)),
            0);
    }
    std::string saveAs(const std::string& name)
    {
        // Saving never discards anything, so the only prompt expected is the save chooser; the
        // full path is returned so tests can load it or find it in the title.
        const std::string file = dir + "/" + name;
        EXPECT_EQ(run(CMainFrame::ID_SAVE_WORKSPACE, {path(file)}),
                  std::vector<std::string>{"save chooser"});
        return file;
    }
    //! Loads a workspace through the menu; asks tells whether the save question comes
    //! first, which is answered Discard.
    void load(const std::string& file, bool asks)
    {
        std::vector<gui::SAnswer> answers{path(file)};
        std::vector<std::string> prompts{"open chooser"};
        if (asks)
        {
            // Discard goes to the front of the queue because the question comes before the open
            // chooser.
            answers.insert(answers.begin(), button(wxNO));
            prompts.insert(prompts.begin(), question(LOAD_QUESTION));
        }
        EXPECT_EQ(run(CMainFrame::ID_LOAD_WORKSPACE, answers), prompts);
    }

    // A button answer carries only the button id, and a path answer carries only the path with
    // button 0; path("") is how the tests cancel a chooser.
    static gui::SAnswer button(int b) { return {b, {}}; }
    static gui::SAnswer path(const std::string& p) { return {0, wxString::FromUTF8(p.c_str())}; }

    CMainFrame* frame = nullptr;
    std::string dir;
};

TEST_F(UnsavedChangesTest, EachCommandThatWouldDiscardChangesAsksFirstAndCancelKeepsThem)
{
    import();
    // Importing and then adding one implant makes an unsaved change; the title is captured
    // afterwards so every Cancel can be checked to leave it as it was.
    addImplant(60);
    const std::string title = frame->GetTitle().utf8_string();
    const struct
    {
        const char* what;
        std::function<void()> act;
        wxString question;
    } cases[] = {
        {"load a workspace", [this] { command(CMainFrame::ID_LOAD_WORKSPACE); }, LOAD_QUESTION},
        {"import DICOM data", [this] { command(CMainFrame::ID_IMPORT_DICOM); }, IMPORT_QUESTION},
        {"load volumetric data", [this] { command(CMainFrame::ID_LOAD_VLM); }, VLM_QUESTION},
        {"close the frame", [this] { frame->Close(); }, CLOSE_QUESTION},
        {"exit", [this] { command(CMainFrame::ID_EXIT); }, CLOSE_QUESTION},
    };
    // All cases run on the same frame, since each one cancels and leaves the planning untouched.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run([&] { c.act(); }, {button(wxCANCEL)}),
                  std::vector<std::string>{question(c.question)});
        // Pumping lets a close that was queued after the Cancel go through; the frame must still
        // be alive and not marked for deletion.
        pumpFor(20);
        ASSERT_TRUE(frameAlive());
        EXPECT_FALSE(frame->IsBeingDeleted());
        EXPECT_EQ(implantCount(), 1);
        EXPECT_EQ(frame->GetTitle().utf8_string(), title);
    }
}

TEST_F(UnsavedChangesTest, SaveGoesOnOnlyAfterTheFileWasWrittenAndDiscardGoesOnAtOnce)
{
    import();
    addImplant(60);
    // The saved file holds one implant; the second implant added next is the unsaved change.
    const std::string saved = saveAs("one implant.edp");
    addImplant(90);
    const std::string again = dir + "/two implants.edp";

    // In order: each starts from what the one before left.
    const struct
    {
        const char* what;
        bool changeFirst;  // one more implant before the command
        std::vector<gui::SAnswer> answers;
        std::vector<std::string> prompts;
        int implants;  // after the command
    } cases[] = {
        {"cancel", false, {button(wxCANCEL)}, {question(LOAD_QUESTION)}, 2},
        {"save, its chooser cancelled",
         false,
         {button(wxYES), path("")},
         {question(LOAD_QUESTION), "save chooser"},
         2},
        {"save failing",
         false,
         {button(wxYES), path(dir + "/no such folder/x.edp")},
         {question(LOAD_QUESTION), "save chooser", "error box"},
         2},
        {"save",
         false,
         {button(wxYES), path(again), path(saved)},
         {question(LOAD_QUESTION), "save chooser", "open chooser"},
         1},
        // The file the Save wrote holds the two implants; just loaded, it asks nothing.
        {"nothing to save", false, {path(again)}, {"open chooser"}, 2},
        {"discard",
         true,
         {button(wxNO), path(saved)},
         {question(LOAD_QUESTION), "open chooser"},
         1},
    };
    // The cases build on each other: for example, "discard" adds a third implant to the two loaded
    // from "again", then loads "saved" and is left with 1.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.changeFirst) addImplant(120);
        EXPECT_EQ(run(CMainFrame::ID_LOAD_WORKSPACE, c.answers), c.prompts);
        EXPECT_EQ(implantCount(), c.implants);
    }
    // The save into a missing folder failed without creating that folder.
    EXPECT_FALSE(fs::exists(dir + "/no such folder"));
}

TEST_F(UnsavedChangesTest, NothingUnsavedAsksNothing)
{
    // An empty program, a fresh import and a fresh save all count as nothing unsaved.
    EXPECT_EQ(tryLoad(), std::vector<std::string>{"open chooser"}) << "the empty program";
    EXPECT_EQ(run([&] { frame->Close(); }, {}),
              std::vector<std::string>{"box: " + CLOSE_BOX.utf8_string()});
    import();
    EXPECT_EQ(tryLoad(), std::vector<std::string>{"open chooser"}) << "just imported";

    addImplant(60);
    const std::string file = saveAs("plan.edp");
    EXPECT_EQ(tryLoad(), std::vector<std::string>{"open chooser"}) << "just saved";

    // Changes of the view only, one after the other.
    const struct
    {
        const char* what;
        std::function<void()> act;
    } views[] = {
        {"slices",
         []
         {
             // Every change in this list alters only the view, which must not mark the planning as
             // changed; each one is applied on top of the ones before.
             SetSliceXYPositionSignal::getInstance()->invoke(20);
             SetSliceXZPositionSignal::getInstance()->invoke(100);
             SetSliceYZPositionSignal::getInstance()->invoke(90);
         }},
        {"density window", [] { SetDensityWindowSignal::getInstance()->invoke(300, 900); }},
        {"zoom",
         [this]
         {
             OSGwxCanvas* canvas = frame->getViewCanvas(1);
             wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
             wheel.SetEventObject(canvas);
             wheel.SetPosition(
                 wxPoint(canvas->GetClientSize().x / 2, canvas->GetClientSize().y / 2));
             wheel.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
             // One notch of the wheel, a delta of 120 and a rotation of -120, sent to the middle
             // of view canvas 1.
             wheel.m_wheelDelta = 120;
             wheel.m_wheelRotation = -120;
             canvas->ProcessWindowEvent(wheel);
         }},
        {"normal slice along the arch",
         [] { SetNormalSlicePositionSignal::getInstance()->invoke(0.3); }},
        {"mouse modes",
         [this]
         {
             // Switches to a different mouse mode and then back.
             command(CMainFrame::ID_MENU_MODE_MANIPULATION);
             command(CMainFrame::ID_MENU_MODE_TRACKBALL);
         }},
        {"implants hidden", [this] { command(CMainFrame::ID_SHOW_IMPLANTS, 0); }},
        {"labels shown", [this] { command(CMainFrame::ID_SHOW_LABELS, 1); }},
        {"model hidden", [this] { command(CMainFrame::ID_SHOW_SURFACE_MODEL, 0); }},
    };
    for (const auto& v : views)
    {
        SCOPED_TRACE(v.what);
        v.act();
        // Pumping lets the events the view change queued settle before asking whether anything is
        // unsaved.
        pumpFor(50);
        EXPECT_EQ(tryLoad(), std::vector<std::string>{"open chooser"});
    }

    addImplant(100);
    // A change added after the save is discarded by the load, which brings back the saved single
    // implant; a planning just loaded then asks nothing.
    load(file, true);
    EXPECT_EQ(implantCount(), 1);
    EXPECT_EQ(tryLoad(), std::vector<std::string>{"open chooser"}) << "just loaded";
}

TEST_F(UnsavedChangesTest, ChangesOfThePlanningAsk)
{
    import();
    addImplant(60);
    const std::string file = saveAs("plan.edp");
    const struct
    {
        const char* what;
        std::function<void()> act;
    } edits[] = {
        {"an implant added", [this] { addImplant(100); }},
        {"an implant moved",
         []
         {
             // Moves the first implant by 1 along x, then invalidates its storage entry so the
             // change becomes known.
             data::CObjectPtr<data::CImplant> implant(storage().getEntry(data::Storage::Implant));
             osg::Matrixd placement = implant->getPlacement();
             placement.setTrans(placement.getTrans() + osg::Vec3d(1, 0, 0));
             implant->setPlacement(placement);
             storage().invalidate(implant.getEntry(), 0);
         }},
        {"the implants verified", [this] { run(CMainFrame::ID_VERIFY_PLANNING, {}); }},
        {"an arch point moved",
         []
         {
             data::CObjectPtr<data::CDentalCurve> curve(
                 storage().getEntry(data::Storage::DentalCurve));
             (*curve->getControlArray())[2] += osg::Vec3d(3, 2, 0);
             // The curve is rebuilt from the moved control point before its entry is invalidated.
             curve->rebuild();
             storage().invalidate(curve.getEntry(), 0);
         }},
        {"a surface model",
         []
         {
             // A single triangle with corners (20,20,20), (30,20,20) and (20,30,20): i == 1 adds
             // 10 to x, and i == 2 adds 10 to y.
             auto* mesh = new mshk::MCTriS;
             mshk::MCVertex* p[3];
             for (int i = 0; i < 3; ++i)
                 p[i] = mesh->getVerticeS()->addVertex(20.0 + 10 * (i == 1), 20.0 + 10 * (i == 2),
                                                       20.0);
             mesh->addTri(p[0], p[1], p[2]);
             SetModelMeshSignal::getInstance()->invoke(data::Storage::Model1, mesh);
         }},
        {"the volume filtered",
         []
         {
             // As the filter leaves it: other values in the same volume.
             data::CObjectPtr<data::CDensityData> volume(
                 storage().getEntry(data::Storage::PatientData));
             // Changing the value of one voxel is enough to count as an edit.
             volume->set(10, 10, 10, short(volume->at(10, 10, 10) + 100));
             storage().invalidate(volume.getEntry(), 4);
         }},
    };
    // Each edit must raise the save question; loading the saved file with Discard then brings back
    // the one-implant plan, so the next edit starts from the same state.
    for (const auto& e : edits)
    {
        SCOPED_TRACE(e.what);
        e.act();
        EXPECT_EQ(tryLoad(), std::vector<std::string>{question(LOAD_QUESTION)});
        load(file, true);
    }
}

TEST_F(UnsavedChangesTest, ClosingWithChangesShowsTheSaveQuestionAlone)
{
    const std::string file = dir + "/at close.edp";
    const struct
    {
        const char* what;
        std::vector<gui::SAnswer> answers;
        std::vector<std::string> prompts;
        bool closes;
    } cases[] = {
        {"cancel", {button(wxCANCEL)}, {question(CLOSE_QUESTION)}, false},
        {"save, its chooser cancelled",
         {button(wxYES), path("")},
         {question(CLOSE_QUESTION), "save chooser"},
         false},
        {"save", {button(wxYES), path(file)}, {question(CLOSE_QUESTION), "save chooser"}, true},
        {"discard", {button(wxNO)}, {question(CLOSE_QUESTION)}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A case that closed the frame leaves none behind, so a new frame is opened and the series
        // imported again; from a fresh frame with no data the series is only imported.
        if (!frameAlive())
        {
            openFrame();
            import();
        }
        else if (implantCount() == 0)
        {
            import();
        }
        // The x position steps with the count, 60 with none and 70 with one, so the implants do
        // not overlap.
        addImplant(60 + 10 * float(implantCount()));
        EXPECT_EQ(run([&] { frame->Close(); }, c.answers), c.prompts);
        // A close that should happen gets up to 3000 of waiting; one that should not happen gets
        // only 100.
        pumpUntil([&] { return !frameAlive(); }, c.closes ? 3000 : 100);
        EXPECT_EQ(!frameAlive(), c.closes);
    }
    // The file exists only because the "save" case wrote it before the frame closed.
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(UnsavedChangesTest, TheTitleNamesTheWorkspaceJustSaved)
{
    import();
    // The title reads as the product title followed by "(Cranium^Head, <path of the saved file>)".
    const std::string patient = app::productTitle().utf8_string() + " (Cranium^Head, ";
    const std::string first = saveAs("first.edp");
    EXPECT_EQ(frame->GetTitle().utf8_string(), patient + first + ")") << "after an import";

    // The workspace was just saved, so loading it asks no question.
    load(first, false);
    const std::string second = saveAs("second.edp");
    EXPECT_EQ(frame->GetTitle().utf8_string(), patient + second + ")") << "after a load";

    // A save that fails leaves the title to the file still open.
    run(CMainFrame::ID_SAVE_WORKSPACE, {path(dir + "/no such folder/third.edp")});
    EXPECT_EQ(frame->GetTitle().utf8_string(), patient + second + ")");
}

}  // namespace unsaved_changes
