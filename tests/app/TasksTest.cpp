// The file commands of the real main frame under Xvfb: DICOM import, volume files and
// workspaces, driven by command events with every box and dialog answered by the test.
#include "HeadSeries.h"
#include "AppTest.h"
#include "CanvasPixels.h"
#include "GuiTest.h"
#include "TaskDriver.h"
#include "core/data/LogCapture.h"
#include "support/Oracle.h"

#include "app/MainFrame.h"
#include "graph/canvas/VolumeRendererWindow.h"
#include "app/StartUp.h"
#include "app/Tasks.h"
#include "app/WizardState.h"
#include "gui/dialogs/ProgressDialog.h"
#include "gui/dialogs/SeriesSelectionDialog.h"
#include "gui/dialogs/UserSettings.h"
#include "gui/dialogs/VolumeLimiterDialog.h"

#include "data/curve/DentalCurve.h"
#include "data/document/Examination.h"
#include "data/document/GlobalSignals.h"
#include "data/document/SmallObjects.h"
#include "data/implants/ImplantManager.h"
#include "data/models/Model.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/SerializationManager.h"
#include "data/storage/Storage.h"
#include "data/storage/UndoManager.h"
#include "data/volume/DensityData.h"
#include "graph/scene/AppMode.h"
#include "mesh/MCTriS.h"
#include "support/Progress.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/listctrl.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace gui::test;
using namespace app::test;
namespace fs = std::filesystem;

namespace
{
// The tests expect this folder to hold one head series of 256 x 256 x 108 voxels in 108 files;
// SetUp stops a test early when its first file is absent.
const std::string HEAD = testdata::headSeriesFolder();

//! What the patient data holds: sizes and a few voxels spread over the volume.
struct SVolumeState
{
    bool hasData = false;
    int x = 0, y = 0, z = 0;
    // Four samples stand in for the whole grid: the first voxel, the centre, one at a third of X,
    // half of Y and a quarter of Z, and the last voxel. For 256 x 256 x 108 these are (0,0,0),
    // (128,128,54), (85,128,27) and (255,255,107).
    std::array<short, 4> voxels{};
    bool operator==(const SVolumeState& o) const
    {
        // Compares every member, so one EXPECT_EQ on two states tells whether a command left the
        // loaded volume as it was.
        return hasData == o.hasData && x == o.x && y == o.y && z == o.z && voxels == o.voxels;
    }
};

SVolumeState volumeState()
{
    // Reads the volume that the storage currently holds under PatientData, whatever command put it
    // there.
    data::CObjectPtr<data::CDensityData> d(
        data::CDataStorage::getInstance()->getEntry(data::Storage::PatientData));
    SVolumeState s;
    s.hasData = d->hasData();
    s.x = d->getXSize();
    s.y = d->getYSize();
    s.z = d->getZSize();
    // Positions come from the sizes just read, so the same four places are sampled relative to the
    // volume whatever its dimensions.
    s.voxels = {d->at(0, 0, 0), d->at(s.x / 2, s.y / 2, s.z / 2), d->at(s.x / 3, s.y / 2, s.z / 4),
                d->at(s.x - 1, s.y - 1, s.z - 1)};
    return s;
}

// Counts implants through the global signal, so no implant manager is needed here.
int implantCount() { return GetImplantCountSignal::getInstance()->invoke(); }

int undoSize()
{
    data::CObjectPtr<data::CUndoManager> undo(
        data::CDataStorage::getInstance()->getEntry(data::Storage::UndoManager));
    // The length of the undo history, used to show that loads and saves add nothing to it.
    return undo->getUndoSize();
}

//! The message boxes shown, each as a person reads it: caption, icon and text.
std::vector<std::string> boxes(const CPromptAnswers& answers)
{
    // Directory and file choosers are recorded as prompts too; only message boxes are kept.
    std::vector<std::string> shown;
    for (const gui::SPrompt& p : answers.prompts())
    {
        if (p.kind != gui::SPrompt::MESSAGE) continue;
        // Flags are tested in order (error, then information, then warning), and the first one set
        // wins; a style with none of them reads "no".
        const char* icon = (p.style & wxICON_ERROR)         ? "error"
                           : (p.style & wxICON_INFORMATION) ? "information"
                           : (p.style & wxICON_WARNING)     ? "warning"
                                                            : "no";
        // A box captioned "Error" with wxICON_ERROR and the text "X" becomes "Error (error icon):
        // X", the form that errorBox and cancelBox build.
        shown.push_back((p.caption + " (" + icon + " icon): " + p.message).utf8_string());
    }
    return shown;
}

//! A cancel is the user's choice, not a failure: it is told as information.
std::string cancelBox(const std::string& text) { return "Information (information icon): " + text; }
// Builds the same string that boxes() makes for a box captioned "Error" with an error icon.
std::string errorBox(const std::string& text) { return "Error (error icon): " + text; }

// Copies only the entries directly inside from and overwrites files of the same name, so a folder
// can be copied again into an existing scratch folder.
void copyFolder(const std::string& from, const std::string& to)
{
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(from))
        fs::copy_file(e.path(), fs::path(to) / e.path().filename(),
                      fs::copy_options::overwrite_existing);
}

// Gives each test a new main frame over freshly reset singletons; the storage, the wizard state
// and the app mode outlive a single test, so SetUp and TearDown reset them.
class TasksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The streamed text names the script that creates the series and is shown only when the
        // check fails.
        ASSERT_TRUE(fs::exists(HEAD + "/IM00001.dcm"))
            << "make it: /usr/bin/python3 tools/make_head_series.py " << HEAD;
        // The resets come before the frame is built, so the new frame starts from an empty
        // planning and wizard state 0.
        scene::CAppMode::getInstance()->resetMode();
        data::CDataStorage::getInstance()->resetAll();
        app::CWizardState::getInstance()->state = 0;
        frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, "Ostrada under test");
        // Commands go to a frame that is already on screen; the test stops if it never shows.
        ASSERT_TRUE(showAndWait(frame));
    }
    void TearDown() override
    {
        if (frame) destroyAndPump(frame);
        frame = nullptr;
        // Clears the storage again after the frame is gone, so nothing loaded here reaches the
        // next test.
        data::CDataStorage::getInstance()->resetAll();
    }

    void command(int id)
    {
        // A menu event with the command id; it runs synchronously, so every chooser, box or dialog
        // it opens must be answered by CPromptAnswers or CTaskDriver queued before the call.
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        // Goes through the frame's own handlers, as a click on the menu item would.
        frame->ProcessWindowEvent(event);
    }

    //! Opens a file through a menu command that asks for it; then the idle time after
    //! the command, when its closed progress dialog goes away (without the program's
    //! main loop it would still be there at the next command).
    void openFile(int id, const std::string& path)
    {
        CPromptAnswers answers;
        // The queued path answers the file chooser that the command opens.
        answers.pushPath(path);
        command(id);
        // gtest evaluates the streamed message only when the check fails, so the first message is
        // read only when at least one exists.
        EXPECT_TRUE(answers.messages().empty()) << answers.messages()[0];
        // A single idle pass stands in for the main loop, which these tests do not run.
        wxTheApp->ProcessIdle();
    }

    //! Imports folder through the menu command, choosing the first series.
    void import(const std::string& folder) { ASSERT_EQ(importThroughTheMenu(frame, folder), ""); }

    //! Two implants and a surface model on the loaded data.
    void plan()
    {
        data::CImplantManager* implants = frame->getImplantManager();
        // The manager numbers implants from 0, so the first two calls must return 0 and 1.
        ASSERT_EQ(implants->createImplant(osg::Vec3f(10, 12, 14), osg::Vec3f(0, 0, 1)), 0);
        ASSERT_EQ(implants->createImplant(osg::Vec3f(30, 12, 14), osg::Vec3f(0, 0.6f, 0.8f)), 1);
        // The model takes in the new volume (which clears it) before the mesh is set.
        modelTriangles();
        // A tetrahedron: the loop gives vertices (5,5,5), (20,5,5), (5,30,5) and (5,5,15), since
        // index 1, 2 or 3 moves X, Y or Z. The four triangles close it, so modelTriangles then
        // reads 4.
        auto* mesh = new mshk::MCTriS;
        mshk::MCVertex* p[4];
        for (int i = 0; i < 4; ++i)
            p[i] = mesh->getVerticeS()->addVertex(i == 1 ? 20.0 : 5.0, i == 2 ? 30.0 : 5.0,
                                                  i == 3 ? 15.0 : 5.0);
        mesh->addTri(p[0], p[2], p[1]);
        mesh->addTri(p[0], p[1], p[3]);
        mesh->addTri(p[1], p[2], p[3]);
        mesh->addTri(p[2], p[0], p[3]);
        // The mesh goes to Model1 only now, after the model has taken in the imported volume that
        // would clear it.
        SetModelMeshSignal::getInstance()->invoke(data::Storage::Model1, mesh);
    }

    int modelTriangles()
    {
        data::CObjectPtr<data::CModel> model(
            data::CDataStorage::getInstance()->getEntry(data::Storage::Model1, data::ENTRY_READ));
        // A model without a mesh counts as zero triangles.
        return model->getMesh() ? model->getMesh()->getCount() : 0;
    }

    // Created in SetUp and destroyed in TearDown; a test that removed it leaves it null.
    CMainFrame* frame = nullptr;
};

// ---------------------------------------------------------------------------
// DICOM import

TEST_F(TasksTest, ImportsTheHeadSeriesWithThePatientInTheTitle)
{
    // A copy of the series whose patient name needs the Latin-1 character set.
    const std::string folder = scratchFolder("Müller head");
    // The copy is modified in place, so the shared series stays untouched.
    copyFolder(HEAD, folder);
    // Rewrites every file of the copy with a Latin-1 character set and a patient name containing
    // non-ASCII letters, so the title must decode that set correctly.
    const std::string script =
        "import pydicom,glob,sys\n"
        "for f in glob.glob(sys.argv[1]+'/*.dcm'):\n"
        "  d=pydicom.dcmread(f); d.SpecificCharacterSet='ISO_IR 100';"
        " d.PatientName='Müller^Jürgen'; d.save_as(f)\n";
    // The script goes beside the copied folder rather than into it, so the folder holds only the
    // series.
    writeFile(folder + "/../rename.py", script);
    // system returns 0 only when the Python script ran and finished without error.
    ASSERT_EQ(
        std::system(("/usr/bin/python3 '" + folder + "/../rename.py' '" + folder + "'").c_str()),
        0);

    import(folder);

    // The series keeps its full size: with no volume-of-interest dialog answered, the whole volume
    // is kept.
    const SVolumeState v = volumeState();
    EXPECT_TRUE(v.hasData);
    EXPECT_EQ(v.x, 256);
    EXPECT_EQ(v.y, 256);
    EXPECT_EQ(v.z, 108);
    const wxString title = frame->GetTitle();
    // The title is built as product title, " (", patient name, ", ", folder, ")"; the checks look
    // at each part on its own.
    EXPECT_TRUE(title.StartsWith(app::productTitle() + " (")) << title;
    EXPECT_TRUE(title.Contains(wxString::FromUTF8("Müller"))) << title;
    EXPECT_TRUE(title.Contains(wxString::FromUTF8("Jürgen"))) << title;
    EXPECT_TRUE(title.EndsWith(", " + wxString::FromUTF8(folder.c_str()) + ")")) << title;
    // After an import the wizard stands at state 1.
    EXPECT_EQ(app::CWizardState::getInstance()->getState(), 1);
    {
        data::CObjectPtr<data::CImageLoaderInfo> info(
            data::CDataStorage::getInstance()->getEntry(data::Storage::ImageLoaderInfo));
        // One file per slice: the 108 names match the Z size.
        EXPECT_EQ(info->getFileNames().size(), 108u);
    }

    // The next import starts in the folder of this one; a cancelled chooser changes nothing.
    CPromptAnswers answers;
    // An empty path answers the directory chooser as a cancel.
    answers.pushPath("");
    command(CMainFrame::ID_IMPORT_DICOM);
    // Only the chooser was shown: a cancel leads to no box.
    ASSERT_EQ(answers.prompts().size(), 1u);
    EXPECT_EQ(answers.prompts()[0].kind, gui::SPrompt::DIRECTORY);
    // For a directory prompt, the recorded caption holds the folder the chooser starts in: that of
    // the last import.
    EXPECT_EQ(answers.prompts()[0].caption, wxString::FromUTF8(folder.c_str()));
    EXPECT_EQ(frame->GetTitle(), title);
    EXPECT_EQ(volumeState(), v);
}

// The scan and then the series dialog are answered in the order queued: Cancel for the scan's
// progress dialog first, then the series dialog, which still opens with the series found so far.
TEST_F(TasksTest, CancelDuringTheScanOffersWhatWasFoundAndKeepsTheOpenVolume)
{
    import(HEAD);
    const SVolumeState before = volumeState();
    const wxString title = frame->GetTitle();

    CPromptAnswers answers;
    answers.pushPath(HEAD);
    CTaskDriver driver;
    driver.cancelProgress();
    wxString imageData;
    int rows = -1;
    driver.whenModal<CSeriesSelectionDialog>(
        [&](CSeriesSelectionDialog* dialog)
        {
            // Column 3 of the first row holds the image data text, in the shape "W x H x N ..." as
            // the oversized test shows.
            rows = dialog->getList()->GetItemCount();
            if (rows > 0) imageData = dialog->getList()->GetItemText(0, 3);
            CTaskDriver::press(dialog, CSeriesSelectionDialog::ID_CANCEL);
        });
    command(CMainFrame::ID_IMPORT_DICOM);

    // Zero pending answers proves that both windows appeared and were answered.
    EXPECT_EQ(driver.pending(), 0u);
    EXPECT_EQ(rows, 1);
    // The scan stopped early: fewer images than the series has.
    long images = 0;
    // Takes what follows the second 'x', drops leading blanks and stops at the next space, so "256
    // x 256 x 40 ..." gives 40.
    ASSERT_TRUE(
        imageData.AfterFirst('x').AfterFirst('x').Trim(false).BeforeFirst(' ').ToLong(&images))
        << imageData;
    EXPECT_LT(images, 108);
    EXPECT_GT(images, 0);
    // A cancel during the scan that ends in the series dialog's Cancel shows no box at all.
    EXPECT_TRUE(answers.messages().empty());
    EXPECT_EQ(volumeState(), before);
    EXPECT_EQ(frame->GetTitle(), title);
}

// Answers are taken strictly in order: a progress dialog of the scan does not match the first
// answer, which waits for the series dialog, so Cancel lands only on the progress dialog that
// comes after Load.
TEST_F(TasksTest, CancelWhileTheSeriesLoadsSaysSoAndKeepsTheOpenVolume)
{
    import(HEAD);
    const SVolumeState before = volumeState();
    const wxString title = frame->GetTitle();

    CPromptAnswers answers;
    answers.pushPath(HEAD);
    CTaskDriver driver;
    driver.pressInModal<CSeriesSelectionDialog>(CSeriesSelectionDialog::ID_LOAD);
    driver.cancelProgress();
    command(CMainFrame::ID_IMPORT_DICOM);

    EXPECT_EQ(driver.pending(), 0u);
    // Exactly one box, with an information icon, for the cancelled load.
    EXPECT_EQ(boxes(answers),
              std::vector<std::string>{cancelBox(
                  "Loading the DICOM dataset was cancelled; the open planning was not changed.")});
    EXPECT_EQ(volumeState(), before);
    EXPECT_EQ(frame->GetTitle(), title);
    // The wizard stays at the state that the first import set.
    EXPECT_EQ(app::CWizardState::getInstance()->getState(), 1);
}

TEST_F(TasksTest, BadFoldersEndInOneMessageAndLoseNothing)
{
    import(HEAD);
    const SVolumeState before = volumeState();
    const wxString title = frame->GetTitle();

    // Three folders that each fail: one with no files, one with a text file and a truncated DICOM
    // file, and one that does not exist.
    const std::string empty = scratchFolder("empty");
    const std::string junk = scratchFolder("junk");
    writeFile(junk + "/notes.txt", "not an image");
    // Only the first 300 bytes of a real file, so the name looks like DICOM but the data stops
    // short.
    writeFile(junk + "/IM00001.dcm", readFile(HEAD + "/IM00001.dcm").substr(0, 300));
    const std::string missing = junk + "/no such folder";

    struct SCase
    {
        std::string folder;
        wxString message;
    };
    for (const SCase& c : {SCase{empty,
                                 "No valid DICOM datasets have been found in a given "
                                 "directory!"},
                           SCase{junk,
                                 "No valid DICOM datasets have been found in a given "
                                 "directory!"},
                           SCase{missing,
                                 "No valid DICOM datasets have been found in a given "
                                 "directory!"}})
    {
        // Names the failing folder in the output of any check in this loop pass.
        SCOPED_TRACE(c.folder);
        CPromptAnswers answers;
        answers.pushPath(c.folder);
        command(CMainFrame::ID_IMPORT_DICOM);
        // Exactly one message per folder, the same text for all three.
        EXPECT_EQ(answers.messages(), std::vector<wxString>{c.message});
        EXPECT_EQ(volumeState(), before);
        EXPECT_EQ(frame->GetTitle(), title);
    }
}

TEST_F(TasksTest, AFileThatVanishesAfterTheScanFailsTheImportOnce)
{
    import(HEAD);
    const SVolumeState before = volumeState();
    const std::string folder = scratchFolder("vanishing");
    // A private copy, so a file can be removed without touching the shared series.
    copyFolder(HEAD, folder);

    CPromptAnswers answers;
    answers.pushPath(folder);
    CTaskDriver driver;
    driver.whenModal<CSeriesSelectionDialog>(
        [&](CSeriesSelectionDialog* dialog)
        {
            // Removed after the scan has listed it and before Load, so the load meets a file the
            // series claims.
            fs::remove(folder + "/IM00054.dcm");
            CTaskDriver::press(dialog, CSeriesSelectionDialog::ID_LOAD);
        });
    command(CMainFrame::ID_IMPORT_DICOM);
    // The failed load gives one message and no further box.
    EXPECT_EQ(answers.messages(), std::vector<wxString>{"Failed to load the DICOM dataset!"});
    EXPECT_EQ(volumeState(), before);
}

TEST_F(TasksTest, ASeriesOverTheVoxelLimitIsNamedAndRefusedWithItsSize)
{
    // Headers of 4096 x 4096 x 128 voxels; only the previewed middle file has pixels.
    const std::string folder = scratchFolder("oversized");
    // The generated series has sizes in its headers larger than the limit, but pixels only in the
    // file that is previewed.
    ostrada::test::runScript("tests/app/make_oversized_series.py", "'" + folder + "'");
    // Files are named from img000, so img127 is the 128th and last.
    ASSERT_TRUE(fs::exists(folder + "/img127.dcm")) << "make_oversized_series.py failed";
    import(HEAD);
    const SVolumeState before = volumeState();
    const wxString title = frame->GetTitle();

    CPromptAnswers answers;
    answers.pushPath(folder);
    CTaskDriver driver;
    wxString row;
    driver.whenModal<CSeriesSelectionDialog>(
        [&](CSeriesSelectionDialog* dialog)
        {
            // The row is read only when the scan found exactly one series; otherwise it stays
            // empty and the row check fails.
            if (dialog->getList()->GetItemCount() == 1) row = dialog->getList()->GetItemText(0, 3);
            // A picture of the dialog with the refused row, saved for inspection.
            saveScreenshot("series_dialog_too_large");
            CTaskDriver::press(dialog, CSeriesSelectionDialog::ID_LOAD);
        });
    // Records the log output while the command runs, for the check that the data model's own note
    // never appeared.
    data::test::CLogCapture log;
    command(CMainFrame::ID_IMPORT_DICOM);

    // The series dialog appeared and was answered.
    EXPECT_EQ(driver.pending(), 0u);
    // Counts in groups of three digits, kept apart by no-break spaces.
    const auto spaced = [](wxString text)
    {
        // Turns each U+00A0 into a plain space, so the expected texts can be written with ordinary
        // spaces.
        text.Replace(wxString(wxUniChar(0xA0)), " ");
        return text;
    };
    // The row already names the series as too large before Load is pressed.
    EXPECT_EQ(spaced(row),
              "too large: 4096 x 4096 x 128 voxels, limit 1 610 612 736 voxels with margins");
    // 4102 x 4102 is 16 826 404 voxels per slice; times 134 slices gives 2 254 738 136, above the
    // 1 610 612 736 limit, so one message refuses the load.
    ASSERT_EQ(answers.messages().size(), 1u);
    // 4102 x 4102 x 134 voxels with margins of 3.
    EXPECT_EQ(spaced(answers.messages()[0]),
              "The DICOM series is too large to be loaded: its 4096 x 4096 x 128 voxels make "
              "2 254 738 136 voxels with the margins kept around a volume, and at most "
              "1 610 612 736 fit.");
    // The data model was never asked: its own size check, after reading every header,
    // leaves a note of its own.
    EXPECT_EQ(log.text().find("Warning: DICOM dataset is too large"), std::string::npos)
        << log.text();
    // The refused series leaves the volume and the title as they were.
    EXPECT_EQ(volumeState(), before);
    EXPECT_EQ(frame->GetTitle(), title);
}

// ---------------------------------------------------------------------------
// Volume files

TEST_F(TasksTest, VolumeFileRoundTripThroughTheCommands)
{
    import(HEAD);
    // The reference for the round trip: sizes and samples of the imported volume.
    const SVolumeState imported = volumeState();
    const std::string file = scratchFolder("vlm") + "/head.vlm";
    {
        CPromptAnswers answers;
        answers.pushPath(file);
        command(CMainFrame::ID_SAVE_VLM);
        EXPECT_TRUE(answers.messages().empty());
        // The first prompt must be a save chooser, which the queued path answers.
        EXPECT_EQ(answers.prompts().at(0).kind, gui::SPrompt::FILE_SAVE);
    }
    // The same resets as SetUp, so the load starts from an empty storage and wizard state 0.
    data::CDataStorage::getInstance()->resetAll();
    app::CWizardState::getInstance()->state = 0;
    // Makes sure the reset really emptied the volume, so a match after the load comes from the
    // file.
    ASSERT_FALSE(volumeState().hasData);
    {
        CPromptAnswers answers;
        answers.pushPath(file);
        command(CMainFrame::ID_LOAD_VLM);
        EXPECT_TRUE(answers.messages().empty());
    }
    // The file brings back the same sizes and the same four sample voxels.
    EXPECT_EQ(volumeState(), imported);
    // A volume file puts only its path in the title, with no patient name as the import does.
    EXPECT_EQ(frame->GetTitle(), app::productTitle() + " (" + file + ")");
    // Loading a volume file moves the wizard to state 1, as an import does.
    EXPECT_EQ(app::CWizardState::getInstance()->getState(), 1);
}

TEST_F(TasksTest, BadVolumeFilesEndInOneMessageAndKeepTheOpenVolume)
{
    import(HEAD);
    const SVolumeState before = volumeState();
    const wxString title = frame->GetTitle();
    const std::string dir = scratchFolder("badvlm");
    const std::string good = dir + "/good.vlm";
    {
        CPromptAnswers answers;
        answers.pushPath(good);
        command(CMainFrame::ID_SAVE_VLM);
    }
    // The bytes of a valid file, from which the broken files are cut.
    const std::string bytes = readFile(good);
    writeFile(dir + "/text.vlm", "This is no volume file at all.\n");
    writeFile(dir + "/half.vlm", bytes.substr(0, bytes.size() / 2));
    writeFile(dir + "/header.vlm", bytes.substr(0, 256));
    writeFile(dir + "/empty.vlm", "");
    // Plain text, the first half, the first 256 bytes, an empty file, and a name that was never
    // written: each must end in the same single error box.
    for (const char* name : {"text.vlm", "half.vlm", "header.vlm", "empty.vlm", "missing.vlm"})
    {
        SCOPED_TRACE(name);
        CPromptAnswers answers;
        answers.pushPath(dir + "/" + name);
        command(CMainFrame::ID_LOAD_VLM);
        EXPECT_EQ(boxes(answers),
                  std::vector<std::string>{errorBox("Failed to read input volumetric data!")});
        // A failed load must leave the volume, title and wizard state of the import.
        EXPECT_EQ(volumeState(), before);
        EXPECT_EQ(frame->GetTitle(), title);
        EXPECT_EQ(app::CWizardState::getInstance()->getState(), 1);
    }
}

TEST_F(TasksTest, AFailedOrCancelledVolumeSaveKeepsTheOldFile)
{
    import(HEAD);
    const std::string dir = scratchFolder("savevlm");
    const std::string file = dir + "/old.vlm";
    // Known content, so any write through the save command would show.
    writeFile(file, "the old file");
    {
        CPromptAnswers answers;
        answers.pushPath(file);
        CTaskDriver driver;
        // Cancel for the save's progress dialog.
        driver.cancelProgress();
        command(CMainFrame::ID_SAVE_VLM);
        EXPECT_EQ(boxes(answers),
                  std::vector<std::string>{cancelBox(
                      "Saving the volumetric data was cancelled; the file was not changed.")});
        EXPECT_EQ(driver.pending(), 0u);
    }
    // The cancelled save did not touch the existing file.
    EXPECT_EQ(readFile(file), "the old file");
    {
        CPromptAnswers answers;
        // The parent folder does not exist, so the save fails when opening its file.
        answers.pushPath(dir + "/no folder/new.vlm");
        command(CMainFrame::ID_SAVE_VLM);
        // The error box adds the path and the system's reason on a second line.
        EXPECT_EQ(boxes(answers), std::vector<std::string>{
                                      errorBox("Failed to save volumetric data!\n" + dir +
                                               "/no folder/new.vlm: No such file or directory")});
    }
    // Only old.vlm remains: neither the cancelled nor the failed save left a file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(TasksTest, ACancelledVolumeLoadSaysSoAndKeepsTheOpenVolume)
{
    import(HEAD);
    const std::string dir = scratchFolder("cancelvlm");
    const std::string head = dir + "/head.vlm";
    {
        CPromptAnswers answers;
        answers.pushPath(head);
        command(CMainFrame::ID_SAVE_VLM);
        // gtest reads the first message only when the check fails, that is when one exists.
        ASSERT_TRUE(answers.messages().empty()) << answers.messages()[0];
    }
    {
        // A small volume, 40 x 30 x 20 with voxel size 1 and every voxel 100, so its state differs
        // clearly from the head's.
        tvk::img::CDensityVolume other(40, 30, 20);
        other.setVoxel(1.0, 1.0, 1.0);
        other.fill(100);
        // Written directly through the data layer; keepGoing serves as a progress function that
        // lets the write finish.
        ASSERT_TRUE(
            data::writeVolumeFile(dir + "/other.vlm", other,
                                  data::CExamination::tProgressFunc(&ostrada::test::keepGoing)));
    }
    // Loads the small volume, so the state to keep is no longer the imported head.
    openFile(CMainFrame::ID_LOAD_VLM, dir + "/other.vlm");
    const SVolumeState before = volumeState();
    // Confirms the small volume is the one loaded before the cancelled load.
    ASSERT_EQ(before.x, 40);
    const wxString title = frame->GetTitle();

    CPromptAnswers answers;
    answers.pushPath(head);
    // Cancel comes with the load's first report.
    CProgress::setReportHook([](CProgress& dialog, int, int)
                             { CTaskDriver::press(&dialog, wxID_CANCEL); });
    // The report hook set just above presses Cancel on the dialog's first progress report, so the
    // load stops at its start.
    command(CMainFrame::ID_LOAD_VLM);
    // The hook is shared state: it is cleared at once so later commands report progress normally.
    CProgress::setReportHook({});
    EXPECT_EQ(
        boxes(answers),
        std::vector<std::string>{cancelBox(
            "Loading the volumetric data was cancelled; the open planning was not changed.")});
    EXPECT_EQ(volumeState(), before);
    EXPECT_EQ(frame->GetTitle(), title);
}

// ---------------------------------------------------------------------------
// Workspaces

// ---------------------------------------------------------------------------
// The 3D view after an import

TEST_F(TasksTest, AfterTheImportThe3DViewShowsTheWholeVolume)
{
    // A fixed frame size, so the canvas has room and the edge check has a known scale.
    frame->SetSize(1200, 900);
    command(CMainFrame::ID_SHOW_3D_VIEW);
    CVolumeRendererWindow* canvas = frame->get3DCanvas();
    // The view must be visible before the import, or no frame can be grabbed.
    ASSERT_TRUE(pumpUntil([&] { return canvas->IsShownOnScreen(); }));
    import(HEAD);
    osg::Vec3d half;
    {
        data::CObjectPtr<data::CDensityData> d(data::CDataStorage::getInstance()->getEntry(
            data::Storage::PatientData, data::ENTRY_READ));
        // Half the volume's extent in world units: voxel count times spacing along each axis,
        // halved.
        half = osg::Vec3d(d->getXSize() * d->getDX(), d->getYSize() * d->getDY(),
                          d->getZSize() * d->getDZ()) *
               0.5;
    }
    osg::ref_ptr<osg::Image> image;
    // The volume rendering arrives over a few frames.
    pumpUntil(
        [&]
        {
            // The rendering arrives over several frames, so the frame is grabbed again on each
            // pass.
            image = grabFrame(canvas);
            // Waits until the content covers more than 5 % of the frame, which an empty or
            // half-finished picture does not.
            return image.valid() && contentOf(image.get()).share > 0.05;
        },
        10000);
    ASSERT_TRUE(image.valid());
    // A picture is saved only when the environment names a folder for it.
    if (const char* dir = std::getenv("OSTRADA_SCREENSHOT_DIR"))
        savePng(image.get(), std::string(dir) + "/import-3d.png");

    // Every corner of the volume's box stands inside the view, the volume centred on it.
    const osg::Camera* camera = canvas->getViewer()->getCamera();
    // OSG multiplies a row vector from the left, so a point goes through the view, then the
    // projection, then the window matrix, in this order.
    const osg::Matrixd toWindow = camera->getViewMatrix() * camera->getProjectionMatrix() *
                                  camera->getViewport()->computeWindowMatrix();
    const double w = camera->getViewport()->width(), h = camera->getViewport()->height();
    // Bits 0, 1 and 2 of the corner number pick the sign along X, Y and Z: corner 5 (binary 101)
    // is (+x, -y, +z).
    for (int corner = 0; corner < 8; ++corner)
    {
        const osg::Vec3d p((corner & 1 ? 1 : -1) * half.x(), (corner & 2 ? 1 : -1) * half.y(),
                           (corner & 4 ? 1 : -1) * half.z());
        const osg::Vec3d q = p * toWindow;
        EXPECT_GE(q.x(), 0.0) << corner;
        EXPECT_LE(q.x(), w) << corner;
        EXPECT_GE(q.y(), 0.0) << corner;
        EXPECT_LE(q.y(), h) << corner;
    }
    // The origin maps to the middle of the window within 2 pixels, so the volume's centre lies at
    // the world origin and the camera aims at it.
    const osg::Vec3d centre = osg::Vec3d() * toWindow;
    EXPECT_NEAR(centre.x(), w / 2, 2.0);
    EXPECT_NEAR(centre.y(), h / 2, 2.0);

    // The picture of the head stops short of the view's edges: nothing cut off.
    const SRgb background = pixelAt(image.get(), 0, 0);
    int touching = 0;
    const auto differs = [&](int x, int y)
    {
        const SRgb c = pixelAt(image.get(), x, y);
        // A pixel counts as part of the head when its channels differ from the background by more
        // than 30 in total.
        return std::abs(c.r - background.r) + std::abs(c.g - background.g) +
                   std::abs(c.b - background.b) >
               30;
    };
    // Rows 1 and t-2, one pixel in from the top and bottom edges, are sampled, along with the
    // columns 1 and s-2 below.
    for (int x = 0; x < image->s(); ++x) touching += differs(x, 1) + differs(x, image->t() - 2);
    for (int y = 0; y < image->t(); ++y) touching += differs(1, y) + differs(image->s() - 2, y);
    // Allows about a tenth of the sampled pixels: a 1000 x 800 image has 3600 samples and may have
    // at most 89 that touch.
    EXPECT_LT(touching, (image->s() + image->t()) / 20);
}

// ---------------------------------------------------------------------------
// The default arch

struct SArch
{
    int points = 0;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
};

SArch dentalArch()
{
    data::CObjectPtr<data::CDentalCurve> curve(
        data::CDataStorage::getInstance()->getEntry(data::Storage::DentalCurve, data::ENTRY_READ));
    SArch a;
    const osg::Vec3dArray* points = curve->getControlArray();
    // No control array counts as an arch of no points.
    a.points = points ? static_cast<int>(points->size()) : 0;
    for (int i = 0; i < a.points; ++i)
    {
        const osg::Vec3d& p = (*points)[i];
        // The first point seeds minimum and maximum; later points only widen them.
        a.minX = i ? std::min(a.minX, p.x()) : p.x();
        a.maxX = i ? std::max(a.maxX, p.x()) : p.x();
        a.minY = i ? std::min(a.minY, p.y()) : p.y();
        a.maxY = i ? std::max(a.maxY, p.y()) : p.y();
    }
    return a;
}

//! The six-point default arch over the volume in the storage: from 5 % to 95 % of
//! its width, from 14 % to 95 % of its depth.
void expectDefaultArchOverTheVolume(const std::string& what)
{
    // Width and depth in world units: voxel count times spacing.
    double w = 0, h = 0;
    {
        data::CObjectPtr<data::CDensityData> d(data::CDataStorage::getInstance()->getEntry(
            data::Storage::PatientData, data::ENTRY_READ));
        w = d->getXSize() * d->getDX();
        h = d->getYSize() * d->getDY();
    }
    const SArch a = dentalArch();
    // The volume's size changes where the points lie but not their number, which is six.
    EXPECT_EQ(a.points, 6) << what;
    // Each bound is allowed 1 % of the volume's width or depth.
    EXPECT_NEAR(a.minX, 0.05 * w, 0.01 * w) << what;
    EXPECT_NEAR(a.maxX, 0.95 * w, 0.01 * w) << what;
    EXPECT_NEAR(a.minY, 0.14 * h, 0.01 * h) << what;
    EXPECT_NEAR(a.maxY, 0.95 * h, 0.01 * h) << what;
}

using ostrada::test::keepGoing;

TEST_F(TasksTest, EveryWayToOpenAVolumeLaysTheDefaultArchOverIt)
{
    // The arch of the start lies over the empty volume the storage starts with.
    expectDefaultArchOverTheVolume("at the start");
    // The width of the arch over the empty starting volume, the reference for the larger one.
    const double startWidth = dentalArch().maxX;

    // A volume file much larger than the empty volume.
    const std::string dir = scratchFolder("arch");
    {
        // 300 x 260 x 20 voxels of 0.8 x 0.8 x 1.0 make a width of 240, far larger than the empty
        // start.
        tvk::img::CDensityVolume volume(300, 260, 20);
        volume.setVoxel(0.8, 0.8, 1.0);
        // x + y + z reaches at most 577, so the modulo never wraps and the values run from -200 to
        // 377, giving voxels that are not all alike.
        for (int z = 0; z < 20; ++z)
            for (int y = 0; y < 260; ++y)
                for (int x = 0; x < 300; ++x) volume.set(x, y, z, short((x + y + z) % 700 - 200));
        ASSERT_TRUE(data::writeVolumeFile(dir + "/big.vlm", volume,
                                          data::CExamination::tProgressFunc(&keepGoing)));
    }
    // Through the menu command, so the arch is laid the way a user's load lays it.
    openFile(CMainFrame::ID_LOAD_VLM, dir + "/big.vlm");
    ASSERT_EQ(volumeState().x, 300);
    expectDefaultArchOverTheVolume("after the volume file");
    // The arch grows with the volume, so it must be more than twice the width it had at the start.
    EXPECT_GT(dentalArch().maxX, 2 * startWidth);

    // A workspace that holds the volume but no arch (the load empties the planning first).
    ASSERT_TRUE(data::saveWorkspace(dir + "/no-arch.edp",
                                    {data::Storage::DensityWindow, data::Storage::PatientData},
                                    tvk::mod::CProgress::TProgressFunc(&keepGoing)));
    // Clears the storage so the volume can only come back from the workspace.
    data::CDataStorage::getInstance()->resetAll();
    // The reset really removed the 300-wide volume.
    ASSERT_NE(volumeState().x, 300);
    openFile(CMainFrame::ID_LOAD_WORKSPACE, dir + "/no-arch.edp");
    ASSERT_EQ(volumeState().x, 300);
    expectDefaultArchOverTheVolume("after a workspace without an arch");
    // Loading the workspace leaves the undo history empty.
    EXPECT_EQ(undoSize(), 0);

    // The import of a series.
    import(HEAD);
    // The import replaces the 300-wide volume with the 256-wide series.
    ASSERT_EQ(volumeState().x, 256);
    expectDefaultArchOverTheVolume("after the import");
}

TEST_F(TasksTest, WorkspaceRoundTripBringsBackImplantsAndTheModel)
{
    import(HEAD);
    plan();
    // Reference state of the planned volume, for comparison after the reload.
    const SVolumeState imported = volumeState();
    ASSERT_EQ(implantCount(), 2);
    ASSERT_EQ(modelTriangles(), 4);
    const std::string file = scratchFolder("edp") + "/plan.edp";
    {
        CPromptAnswers answers;
        answers.pushPath(file);
        command(CMainFrame::ID_SAVE_WORKSPACE);
        EXPECT_TRUE(answers.messages().empty());
    }
    // The save leaves the undo history empty.
    EXPECT_EQ(undoSize(), 0);
    data::CDataStorage::getInstance()->resetAll();
    // The reset removed the implants, so any implants afterwards come from the file.
    ASSERT_EQ(implantCount(), 0);
    {
        CPromptAnswers answers;
        answers.pushPath(file);
        command(CMainFrame::ID_LOAD_WORKSPACE);
        EXPECT_TRUE(answers.messages().empty());
    }
    // Volume, both implants and the four-triangle model come back together.
    EXPECT_EQ(volumeState(), imported);
    EXPECT_EQ(implantCount(), 2);
    EXPECT_EQ(modelTriangles(), 4);
    // Implants that no verification has passed.
    EXPECT_EQ(app::CWizardState::getInstance()->getState(), 2);
    // The load adds nothing to the undo history.
    EXPECT_EQ(undoSize(), 0);
}

TEST_F(TasksTest, AWorkspaceThatCannotBeLoadedKeepsThePlanning)
{
    import(HEAD);
    plan();
    const SVolumeState before = volumeState();
    const std::string dir = scratchFolder("badedp");
    {
        CPromptAnswers answers;
        answers.pushPath(dir + "/good.edp");
        command(CMainFrame::ID_SAVE_WORKSPACE);
    }
    // The bytes of a good workspace, from which the broken files are cut.
    const std::string bytes = readFile(dir + "/good.edp");
    writeFile(dir + "/text.edp", "no workspace");
    writeFile(dir + "/half.edp", bytes.substr(0, bytes.size() / 2));
    writeFile(dir + "/header.edp", bytes.substr(0, 300));
    {
        CPromptAnswers answers;
        // A valid file of another kind: a volume file must be refused as a workspace.
        answers.pushPath(dir + "/good.vlm");
        command(CMainFrame::ID_SAVE_VLM);
    }
    // Garbage, a first half, a first 300 bytes, a volume file, and a name never written.
    for (const char* name : {"text.edp", "half.edp", "header.edp", "good.vlm", "missing.edp"})
    {
        SCOPED_TRACE(name);
        CPromptAnswers answers;
        answers.pushPath(dir + "/" + name);
        command(CMainFrame::ID_LOAD_WORKSPACE);
        ASSERT_EQ(answers.messages().size(), 1u);
        // rfind(…, 0) == 0 is a prefix test: the box begins with the error text, and any details
        // after it are allowed.
        EXPECT_EQ(boxes(answers)[0].rfind(errorBox("Failed to load the workspace!"), 0), 0u)
            << boxes(answers)[0];
        EXPECT_EQ(volumeState(), before);
        // A failed load keeps the whole planning: volume, implants, model and wizard state.
        EXPECT_EQ(implantCount(), 2);
        EXPECT_EQ(modelTriangles(), 4);
        EXPECT_EQ(app::CWizardState::getInstance()->getState(), 2);
    }
}

TEST_F(TasksTest, CancelAsSoonAsAWorkspaceLoadShowsKeepsTheOpenPlanningAndSaysSo)
{
    import(HEAD);
    plan();
    const std::string file = scratchFolder("canceledp") + "/plan.edp";
    {
        CPromptAnswers answers;
        answers.pushPath(file);
        command(CMainFrame::ID_SAVE_WORKSPACE);
    }
    const SVolumeState before = volumeState();
    // The wizard state after plan(), which the cancelled load must leave as it is.
    const int stage = app::CWizardState::getInstance()->getState();
    CPromptAnswers answers;
    answers.pushPath(file);
    CTaskDriver driver;
    // Cancel for the load's first progress dialog.
    driver.cancelProgress();
    command(CMainFrame::ID_LOAD_WORKSPACE);
    // The progress dialog appeared and was answered.
    EXPECT_EQ(driver.pending(), 0u);
    // The file is still being checked then: nothing of the planning was changed yet.
    EXPECT_EQ(boxes(answers),
              std::vector<std::string>{cancelBox(
                  "Loading the workspace was cancelled; the open planning was not changed.")});
    EXPECT_EQ(volumeState(), before);
    // The implants of the plan are still there after the cancel.
    EXPECT_EQ(implantCount(), 2);
    EXPECT_EQ(app::CWizardState::getInstance()->getState(), stage);
}

TEST_F(TasksTest, AFailedOrCancelledWorkspaceSaveKeepsTheOldFileAndTheUndoHistory)
{
    import(HEAD);
    plan();
    {
        struct CShot : data::CSnapshot
        {
            // A minimal snapshot that reports a size of 10, enough to give the history one entry.
            CShot() : data::CSnapshot(2, nullptr) {}
            std::int64_t getSize() override { return 10; }
        };
        data::CObjectPtr<data::CUndoManager> history(
            data::CDataStorage::getInstance()->getEntry(data::Storage::UndoManager));
        // Gives the undo history one entry, so an unchanged count after the failed saves has
        // meaning.
        history->push(new CShot);
    }
    const int undo = undoSize();
    // The history must not be empty, or the final check would prove nothing.
    ASSERT_GT(undo, 0);
    const std::string dir = scratchFolder("saveedp");
    const std::string file = dir + "/old.edp";
    writeFile(file, "the old file");
    {
        CPromptAnswers answers;
        answers.pushPath(file);
        CTaskDriver driver;
        // Cancel for the save's progress dialog.
        driver.cancelProgress();
        command(CMainFrame::ID_SAVE_WORKSPACE);
        EXPECT_EQ(driver.pending(), 0u);
        EXPECT_EQ(boxes(answers),
                  std::vector<std::string>{
                      cancelBox("Saving the workspace was cancelled; the file was not changed.")});
    }
    {
        CPromptAnswers answers;
        answers.pushPath(dir + "/no folder/new.edp");
        command(CMainFrame::ID_SAVE_WORKSPACE);
        // The failure text says the file was not changed and adds the path and the system's reason
        // on a second line.
        EXPECT_EQ(boxes(answers), std::vector<std::string>{errorBox(
                                      "Failed to save the workspace! The file was not changed.\n" +
                                      dir + "/no folder/new.edp: No such file or directory")});
    }
    EXPECT_EQ(readFile(file), "the old file");
    // Only old.edp remains in the folder after both attempts.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    // Neither the cancelled nor the failed save changed the undo history.
    EXPECT_EQ(undoSize(), undo);
}

// ---------------------------------------------------------------------------
// Volume of interest during the import

TEST_F(TasksTest, TheVolumeOfInterestChosenDuringTheImportCropsTheVolume)
{
    import(HEAD);
    const short inside = []
    {
        data::CObjectPtr<data::CDensityData> d(
            data::CDataStorage::getInstance()->getEntry(data::Storage::PatientData));
        // The voxel at (25, 37, 13) of the whole volume; cropped at the minimums 20, 30 and 10, it
        // must land at (5, 7, 3).
        return d->at(20 + 5, 30 + 7, 10 + 3);
    }();

    CPromptAnswers answers;
    answers.pushPath(HEAD);
    CTaskDriver driver;
    // The answers are queued in the order the windows appear: Load in the series dialog first,
    // then the volume-of-interest dialog.
    driver.pressInModal<CSeriesSelectionDialog>(CSeriesSelectionDialog::ID_LOAD);
    CVolumeLimiterDialog::tLimits shown{};
    driver.whenModal<CVolumeLimiterDialog>(
        [&](CVolumeLimiterDialog* dialog)
        {
            // The limits the dialog offers before any change.
            shown = dialog->getLimits();
            // What the limit lines send while they are dragged; the second X pair crosses.
            SetVoiXMinSignal::getInstance()->invoke(200);
            SetVoiXMaxSignal::getInstance()->invoke(20);
            // Y runs from 30 to 220, so 191 rows are kept.
            SetVoiYMinSignal::getInstance()->invoke(30);
            SetVoiYMaxSignal::getInstance()->invoke(220);
            // Z runs from 10 to 90, so 81 slices are kept.
            SetVoiZMinSignal::getInstance()->invoke(10);
            SetVoiZMaxSignal::getInstance()->invoke(90);
            // Apply makes the import crop to the limits sent above.
            CTaskDriver::press(dialog, CVolumeLimiterDialog::ID_APPLY);
        });
    command(CMainFrame::ID_IMPORT_DICOM);

    EXPECT_EQ(driver.pending(), 0u);
    EXPECT_TRUE(answers.messages().empty());
    // The dialog first offers the whole volume, from 0 to size - 1 on each axis.
    EXPECT_EQ(shown, (CVolumeLimiterDialog::tLimits{0, 255, 0, 255, 0, 107}));
    const SVolumeState v = volumeState();
    EXPECT_EQ(v.x, 181);
    EXPECT_EQ(v.y, 191);
    EXPECT_EQ(v.z, 81);
    {
        data::CObjectPtr<data::CDensityData> d(
            data::CDataStorage::getInstance()->getEntry(data::Storage::PatientData));
        // The same voxel, moved by the crop's minimums.
        EXPECT_EQ(d->at(5, 7, 3), inside);
    }
    EXPECT_EQ(app::CWizardState::getInstance()->getState(), 1);
    // After the import the app is in trackball mode.
    EXPECT_EQ(scene::CAppMode::getInstance()->current, scene::CAppMode::MODE_TRACKBALL);
}

TEST_F(TasksTest, CancellingTheVolumeOfInterestKeepsTheWholeVolume)
{
    // The first pass presses Cancel; 0 stands for closing the dialog with its close box.
    for (const int button : {int(CVolumeLimiterDialog::ID_CANCEL), 0})
    {
        SCOPED_TRACE(button);
        CPromptAnswers answers;
        answers.pushPath(HEAD);
        CTaskDriver driver;
        driver.pressInModal<CSeriesSelectionDialog>(CSeriesSelectionDialog::ID_LOAD);
        driver.whenModal<CVolumeLimiterDialog>(
            [button](CVolumeLimiterDialog* dialog)
            {
                // Moves the Z maximum to 40 before leaving, so 108 slices afterwards show the
                // change was dropped.
                SetVoiZMaxSignal::getInstance()->invoke(40);
                if (button)
                    CTaskDriver::press(dialog, button);
                else
                    dialog->Close();  // the close box
            });
        command(CMainFrame::ID_IMPORT_DICOM);
        EXPECT_EQ(driver.pending(), 0u);
        const SVolumeState v = volumeState();
        // All 108 slices kept: neither way out applies the moved limit.
        EXPECT_EQ(v.z, 108);
        EXPECT_EQ(v.x, 256);
        // Each pass imports the series over the previous volume, and the title must end with the
        // series folder.
        EXPECT_TRUE(frame->GetTitle().EndsWith(", " + wxString(HEAD) + ")"));
        EXPECT_EQ(app::CWizardState::getInstance()->getState(), 1);
    }
}

}  // namespace
