// Where the file and folder choosers of the real main frame start, for each kind of file,
// and what a save that fails tells: driven through the commands, every chooser and box
// answered by the test, with a home and XDG user folders of the test's own.
#include "AppTest.h"
#include "GuiTest.h"
#include "TaskDriver.h"

#include "app/MainFrame.h"
#include "app/WizardState.h"
#include "data/document/GlobalSignals.h"
#include "data/models/Model.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/volume/DensityData.h"
#include "graph/canvas/OSGCanvas.h"
#include "graph/scene/AppMode.h"
#include "gui/dialogs/HtmlDialog.h"
#include "gui/dialogs/PrintFile.h"
#include "gui/dialogs/ProgressDialog.h"
#include "gui/dialogs/UserSettings.h"
#include "mesh/MCTriS.h"
#include "module/Channel.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <wx/evtloop.h>
#include <wx/print.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace gui::test;
namespace fs = std::filesystem;

namespace
{
using F = CMainFrame;
using data::storage;

//! Every command that asks for a file or a folder, and the kind of file it deals in.
struct SChooserCommand
{
    const char* name;
    int id;
    const char* kind;
};
const SChooserCommand CHOOSER_COMMANDS[] = {
    {"Import DICOM", F::ID_IMPORT_DICOM, "dicom"},
    {"Load Patient VLM Data", F::ID_LOAD_VLM, "volume"},
    {"Save Patient VLM Data", F::ID_SAVE_VLM, "volume"},
    {"Load Workspace", F::ID_LOAD_WORKSPACE, "workspace"},
    {"Save Workspace", F::ID_SAVE_WORKSPACE, "workspace"},
    {"Load STL Model", F::ID_LOAD_STL_MODEL, "model"},
    {"Save STL Model", F::ID_SAVE_STL_MODEL, "model"},
    {"Make Screenshot", F::ID_MAKE_SCREENSHOT, "screenshot"},
};

//! The settings keys that remember the choosers' folders.
const char* const FOLDER_KEYS[] = {"User/Directory",          "User/VolumeDirectory",
                                   "User/WorkspaceDirectory", "User/ModelDirectory",
                                   "Screenshot/Path",         "User/PrintDirectory"};

void forgetChooserFolders()
{
    app::CConfigFile config(app::userConfigPath());
    for (const char* key : FOLDER_KEYS) config->DeleteEntry(key);
}

//! An environment variable set for as long as the object lives.
class CEnvironmentVariable
{
public:
    CEnvironmentVariable(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~CEnvironmentVariable()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    CEnvironmentVariable(const CEnvironmentVariable&) = delete;
    CEnvironmentVariable& operator=(const CEnvironmentVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

//! A small volume and a one-triangle model, so that every save has something to write.
void makeSomethingToSave()
{
    {
        data::CObjectPtr<data::CDensityData> volume(storage().getEntry(data::Storage::PatientData));
        volume->resize(16, 16, 16, tvk::img::CDensityVolume::DEFAULT_MARGIN);
        volume->setVoxel(1, 1, 1);
        for (int z = 0; z < 16; ++z)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) volume->set(x, y, z, short(x * 100 - 500));
        volume->mirrorMargin();
        storage().invalidate(volume.getEntry(), 0);
    }
    const std::string stl =
        "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n"
        "vertex 8 0 0\nvertex 0 8 0\nendloop\nendfacet\nendsolid t\n";
    tvk::base::CSharedPtr<tvk::mod::CMemoryChannel> channel(
        new tvk::mod::CMemoryChannel(stl.data(), stl.size()));
    auto* mesh = new mshk::MCTriS;
    ASSERT_TRUE(mesh->readSTL(*channel));
    data::CObjectPtr<data::CModel> model(storage().getEntry(data::Storage::Model1));
    model->setMesh(mesh, true);
    storage().invalidate(model.getEntry(), 0);
}

class StartFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = app::test::scratchFolder("start_folders");
        home = root + "/home";
        documents = home + "/Documents";
        fs::create_directories(documents);
        fs::create_directories(root + "/config");
        homeVariable.emplace("HOME", home);
        configVariable.emplace("XDG_CONFIG_HOME", root + "/config");
        nameDocuments("\"$HOME/Documents\"");
        forgetChooserFolders();

        scene::CAppMode::getInstance()->resetMode();
        app::CWizardState::getInstance()->state = 1;
        frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, "Ostrada under test");
        ASSERT_TRUE(showAndWait(frame));
        wxCommandEvent show(wxEVT_MENU, F::ID_SHOW_AXIAL_VIEW);
        frame->ProcessWindowEvent(show);
        axial = frame->getViewCanvas(1);
        ASSERT_TRUE(pumpUntil([this] { return axial->IsShownOnScreen(); }));
        makeSomethingToSave();
    }
    void TearDown() override
    {
        DeleteAllImplantsSignal::getInstance()->invoke();
        {
            data::CObjectPtr<data::CModel> model(storage().getEntry(data::Storage::Model1));
            model->clear();
            storage().invalidate(model.getEntry(), 0);
        }
        {
            // The next tests find the empty volume a fresh program holds.
            data::CObjectPtr<data::CDensityData> volume(
                storage().getEntry(data::Storage::PatientData));
            volume->clear();
            storage().invalidate(volume.getEntry(), 0);
        }
        if (frame) destroyAndPump(frame);
        frame = nullptr;
        forgetChooserFolders();
        configVariable.reset();
        homeVariable.reset();
    }

    //! Writes the XDG user folders file naming the documents folder (nothing: no file).
    void nameDocuments(const std::string& value)
    {
        const std::string file = root + "/config/user-dirs.dirs";
        fs::remove(file);
        if (!value.empty())
            app::test::writeFile(file,
                                 "# written by the test\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                 "XDG_DOCUMENTS_DIR=" +
                                     value + "\n");
    }

    //! Runs the command as its menu item does, with the view that a screenshot takes in
    //! the keyboard focus.
    void run(const SChooserCommand& command)
    {
        if (command.id == F::ID_MAKE_SCREENSHOT)
        {
            axial->SetFocus();
            ASSERT_TRUE(pumpUntil([this] { return axial->HasFocus(); }));
        }
        wxCommandEvent event(wxEVT_MENU, command.id);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
        // A task's progress dialog goes with the next idle time, as after a real command.
        EXPECT_TRUE(pumpUntil(
            []
            {
                return std::none_of(wxTopLevelWindows.begin(), wxTopLevelWindows.end(),
                                    [](wxWindow* w) { return dynamic_cast<CProgress*>(w); });
            }));
    }

    //! The folder the command's chooser starts in; the chooser is cancelled.
    std::string startOf(const SChooserCommand& command)
    {
        CPromptAnswers answers;
        // The loads first ask whether to save the planning made here: Discard, then the
        // chooser is cancelled (a command without that question takes the first answer).
        answers.pushButton(wxNO);
        answers.pushPath("");
        run(command);
        for (const gui::SPrompt& prompt : answers.prompts())
            if (prompt.kind != gui::SPrompt::MESSAGE) return prompt.caption.utf8_string();
        ADD_FAILURE() << command.name << " asked for no file";
        return "<no chooser>";
    }

    //! Runs the command with path as the chooser's answer; the texts of the boxes shown.
    std::vector<std::string> choose(const SChooserCommand& command, const std::string& path)
    {
        CPromptAnswers answers;
        answers.pushPath(wxString::FromUTF8(path));
        run(command);
        std::vector<std::string> texts;
        for (const wxString& text : answers.messages()) texts.push_back(text.utf8_string());
        return texts;
    }

    //! Opens the implant listing and runs inside with it from within its own loop.
    void withListing(const std::function<void(CHtmlDialog&)>& inside)
    {
        bool seen = false;
        app::test::CTaskDriver driver;
        driver.whenModal<CHtmlDialog>(
            [&](CHtmlDialog* listing)
            {
                seen = true;
                inside(*listing);
                listing->EndModal(1);
            });
        wxCommandEvent event(wxEVT_MENU, F::ID_IMPLANT_LISTING);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
        EXPECT_TRUE(seen);
    }

    //! The file the print dialog of the listing's preview offers for a print to a file.
    std::string offeredPrintFile()
    {
        std::string offered = "<no preview>";
        withListing(
            [&](CHtmlDialog& listing)
            {
                wxCommandEvent print(wxEVT_BUTTON, CHtmlDialog::ID_PRINT);
                print.SetEventObject(&listing);
                listing.ProcessWindowEvent(print);
                wxPreviewFrame* preview = listing.getPrinting()->getPreviewFrame();
                if (!preview) return;
                offered = gui::printFile(preview->GetControlBar()
                                             ->GetPrintPreview()
                                             ->GetPrintDialogData()
                                             .GetPrintData())
                              .utf8_string();
                preview->Close();
                pumpUntil([&] { return listing.IsEnabled(); });
            });
        return offered;
    }

    //! The boxes shown by printing the listing to path.
    std::vector<std::string> printListing(const std::string& path)
    {
        CPromptAnswers answers;
        withListing([&](CHtmlDialog& listing) { listing.printToFile(wxString::FromUTF8(path)); });
        std::vector<std::string> texts;
        for (const wxString& text : answers.messages()) texts.push_back(text.utf8_string());
        return texts;
    }

    std::string root, home, documents;
    std::optional<CEnvironmentVariable> homeVariable, configVariable;
    CMainFrame* frame = nullptr;
    OSGwxCanvas* axial = nullptr;
    // Commands run inside the program's event loop: without an active loop a progress
    // dialog makes a loop of its own, which dies with the dialog while still active.
    wxEventLoop loop;
};
}  // namespace

TEST_F(StartFoldersTest, FirstChoosersStartInTheDocumentsFolderElseHomeNeverTheProgramsFolder)
{
    const std::string program = fs::current_path().string();
    struct SCase
    {
        const char* name;
        std::string documentsLine;  //!< empty: no user folders file
        std::string home;
        std::string start;
    };
    const SCase cases[] = {
        {"documents named", "\"$HOME/Documents\"", home, documents},
        {"documents named by a full path", "\"" + documents + "\"", home, documents},
        {"documents named but not there", "\"$HOME/Gone\"", home, home},
        {"no user folders file", "", home, home},
        // Neither the documents nor home may be the folder the program works in.
        {"home is the program's folder", "", program, "/"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        nameDocuments(c.documentsLine);
        CEnvironmentVariable homeHere("HOME", c.home);
        for (const SChooserCommand& command : CHOOSER_COMMANDS)
        {
            SCOPED_TRACE(command.name);
            const std::string start = startOf(command);
            EXPECT_EQ(start, c.start);
            EXPECT_NE(start, program);
        }
    }
}

TEST_F(StartFoldersTest, AChosenFileMakesItsFolderTheNextStartOfItsKindAlone)
{
    // Each command chooses a file (a folder for the import) in a folder of its own; loads
    // of files that are not there count too: the folder is where the user's files are.
    std::map<std::string, std::string> expected;
    std::vector<std::string> made;
    for (const SChooserCommand& command : CHOOSER_COMMANDS)
    {
        SCOPED_TRACE(command.name);
        const std::string folder =
            app::test::scratchFolder("start_folders_" + std::to_string(made.size()));
        made.push_back(folder);
        const bool isImport = command.id == F::ID_IMPORT_DICOM;
        const std::string file = folder + (isImport ? "" : "/chosen.");
        const char* ext = command.id == F::ID_MAKE_SCREENSHOT     ? "png"
                          : std::string(command.kind) == "model"  ? "stl"
                          : std::string(command.kind) == "volume" ? "vlm"
                                                                  : "edp";
        choose(command, isImport ? file : file + ext);
        expected[command.kind] = folder;
        for (const SChooserCommand& other : CHOOSER_COMMANDS)
        {
            SCOPED_TRACE(std::string("then ") + other.name);
            const auto it = expected.find(other.kind);
            EXPECT_EQ(startOf(other), it == expected.end() ? documents : it->second);
        }
    }
    // A remembered folder that was removed since gives way to the documents folder.
    for (const std::string& folder : made) fs::remove_all(folder);
    for (const SChooserCommand& command : CHOOSER_COMMANDS)
    {
        SCOPED_TRACE(command.name);
        EXPECT_EQ(startOf(command), documents);
    }
}

TEST_F(StartFoldersTest, AFailedSaveTellsTheSystemsReasonAndIsNotRemembered)
{
    struct SSave
    {
        SChooserCommand command;
        const char* ext;
        const char* firstLine;
    };
    const SSave saves[] = {
        {CHOOSER_COMMANDS[2], "vlm", "Failed to save volumetric data!"},
        {CHOOSER_COMMANDS[4], "edp", "Failed to save the workspace! The file was not changed."},
        {CHOOSER_COMMANDS[6], "stl", "Failed to save model!"},
        {CHOOSER_COMMANDS[7], "png", "Failed to save screenshot!"},
    };
    const std::string folder = app::test::scratchFolder("start_folders_failing");
    app::test::writeFile(folder + "/plain", "a file, no folder");
    struct STarget
    {
        std::string folder;
        int error;
        bool full;  //!< the file system takes only the first bytes
    };
    const STarget targets[] = {
        {folder + "/missing", ENOENT, false},
        {folder + "/plain", ENOTDIR, false},
        {folder, EFBIG, true},
    };
    for (const SSave& save : saves)
        for (const STarget& target : targets)
        {
            SCOPED_TRACE(std::string(save.command.name) + " into " + target.folder);
            const std::string path = target.folder + "/new." + save.ext;
            std::vector<std::string> shown;
            {
                std::optional<ostrada::test::CFileSizeLimit> limit;
                if (target.full) limit.emplace(64);
                shown = choose(save.command, path);
            }
            const std::string expected =
                std::string(save.firstLine) + "\n" + path + ": " + std::strerror(target.error);
            EXPECT_EQ(shown, std::vector<std::string>{expected});
            EXPECT_FALSE(fs::exists(path));
            // A folder that took no file is no place to start the next one.
            EXPECT_EQ(startOf(save.command), documents);
        }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(StartFoldersTest, APrintToAFileStartsInTheDocumentsFolderThenWhereTheLastPrintWent)
{
    EXPECT_EQ(offeredPrintFile(), documents + "/implants.pdf");
    const std::string folder = app::test::scratchFolder("start_folders_print");
    // A print that fails says why, and its folder is no place to start the next one.
    const std::string missing = folder + "/missing/listing.ps";
    EXPECT_EQ(printListing(missing), std::vector<std::string>{"Printing failed!\n" + missing +
                                                              ": " + std::strerror(ENOENT)});
    EXPECT_EQ(offeredPrintFile(), documents + "/implants.pdf");

    EXPECT_TRUE(printListing(folder + "/listing.ps").empty());
    EXPECT_TRUE(fs::exists(folder + "/listing.ps"));
    EXPECT_EQ(offeredPrintFile(), folder + "/implants.pdf");
    // The choosers of files keep their own folders.
    for (const SChooserCommand& command : CHOOSER_COMMANDS)
    {
        SCOPED_TRACE(command.name);
        EXPECT_EQ(startOf(command), documents);
    }
    fs::remove_all(folder);
    EXPECT_EQ(offeredPrintFile(), documents + "/implants.pdf");
}
