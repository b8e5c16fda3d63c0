// Dialogs and files of the frame's commands, as a person meets them: Escape closes the
// preferences like every other dialog, the data properties stand in one column, each
// phase of a progress shows its whole message, the printed listing names the program,
// and a file named without extension gets the chooser's.
#include "AppTest.h"
#include "GuiTest.h"
#include "TaskDriver.h"

#include "app/MainFrame.h"
#include "app/ProductInfo.h"
#include "data/DensityData.h"
#include "data/ObjectPtr.h"
#include "data/Storage.h"
#include "data/StorageIds.h"
#include "graph/osg/AppMode.h"
#include "gui/dialogs/HtmlDialog.h"
#include "gui/dialogs/PreferencesDialog.h"
#include "gui/dialogs/ProgressDialog.h"
#include "gui/dialogs/UserSettings.h"
#include "image/DicomSlice.h"

#include <gtest/gtest.h>

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

using namespace gui::test;
using F = CMainFrame;

namespace
{
class FrameDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scene::CAppMode::getInstance()->resetMode();
        frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, "Ostrada under test");
        ASSERT_TRUE(showAndWait(frame));
    }
    void TearDown() override
    {
        destroyAndPump(frame);
        data::CDataStorage::getInstance()->resetAll();
    }

    //! Runs a command as the menu sends it while `inside` answers the first modal
    //! dialog from its own loop; a dialog still open after 10 s is ended with -99.
    void commandWithDialog(int id, const std::function<void(wxDialog*)>& inside)
    {
        wxDialog* seen = nullptr;
        wxTimer poll, watchdog;
        poll.Bind(wxEVT_TIMER,
                  [&](wxTimerEvent&)
                  {
                      for (wxWindow* w : wxTopLevelWindows)
                      {
                          auto* dialog = dynamic_cast<wxDialog*>(w);
                          if (seen || !dialog || !dialog->IsModal() || !dialog->IsShownOnScreen())
                              continue;
                          seen = dialog;
                          poll.Stop();
                          watchdog.StartOnce(10000);
                          inside(dialog);
                          return;
                      }
                  });
        watchdog.Bind(wxEVT_TIMER,
                      [&](wxTimerEvent&)
                      {
                          ADD_FAILURE() << "the dialog stayed open";
                          if (seen && seen->IsModal()) seen->EndModal(-99);
                      });
        poll.Start(50);
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
        poll.Stop();
        watchdog.Stop();
        EXPECT_NE(seen, nullptr);
    }

    CMainFrame* frame = nullptr;
};

//! What is wrong with how a progress dialog shows its message; empty when the text
//! showing it is as wide and high as the message needs and inside the dialog.
std::string howTheMessageShows(CProgress* dialog)
{
    for (wxWindow* child : dialog->GetChildren())
    {
        auto* text = dynamic_cast<wxStaticText*>(child);
        if (!text || text->GetLabel() != dialog->GetMessage()) continue;
        const wxSize needed = text->GetTextExtent(dialog->GetMessage());
        const wxRect shown = text->GetRect();
        if (shown.width < needed.x || shown.height < needed.y ||
            shown.GetRight() >= dialog->GetClientSize().x)
            return "shown in " + std::to_string(shown.width) + " x " +
                   std::to_string(shown.height) + " of " + std::to_string(needed.x) + " x " +
                   std::to_string(needed.y) + " pixels, the dialog " +
                   std::to_string(dialog->GetClientSize().x) + " wide";
        return {};
    }
    return "no text shows the message";
}

//! A ball of bone (1000 HU, radius 28 voxels of 0.5 mm) in air, for a bone model.
void makeBall()
{
    data::CDataStorage* storage = data::CDataStorage::getInstance();
    {
        data::CObjectPtr<data::CDensityData> volume(storage->getEntry(data::Storage::PatientData));
        volume->resize(64, 64, 64, tvk::img::CDensityVolume::DEFAULT_MARGIN);
        volume->setVoxel(0.5, 0.5, 0.5);
        for (int z = 0; z < 64; ++z)
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                {
                    const double r = std::sqrt((x - 31.5) * (x - 31.5) + (y - 31.5) * (y - 31.5) +
                                               (z - 31.5) * (z - 31.5));
                    volume->set(x, y, z, short(r < 28 ? 1000 : -1000));
                }
        volume->mirrorMargin();
    }
    storage->invalidate(storage->getEntry(data::Storage::PatientData).entry);
}

//! Presses Escape in the dialog as a person does, the keyboard in a control of it.
void pressEscape(wxDialog* dialog, wxWindow* control)
{
    dialog->Raise();
    control->SetFocus();
    pumpUntil([control] { return control->HasFocus(); }, 2000);
    wxUIActionSimulator().Char(WXK_ESCAPE);
}
}  // namespace

TEST_F(FrameDialogsTest, EscapeClosesThePreferencesAndKeepsTheStoredSettings)
{
    {
        app::CConfigFile config(app::userConfigPath());
        app::writeLanguage(58, config.get());
        config->Flush();
    }
    const std::string before = app::test::readFile(app::userConfigPath().utf8_string());
    int result = 0;
    commandWithDialog(F::ID_PREFERENCES,
                      [&](wxDialog* dialog)
                      {
                          auto* preferences = dynamic_cast<CPreferencesDialog*>(dialog);
                          ASSERT_NE(preferences, nullptr);
                          // A change the user leaves with Escape.
                          preferences->getLanguageChoice()->SetSelection(1);
                          pressEscape(dialog, preferences->getLanguageChoice());
                          pumpUntil([dialog] { return !dialog->IsModal(); }, 3000);
                          result = dialog->GetReturnCode();
                      });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(app::test::readFile(app::userConfigPath().utf8_string()), before);
}

TEST_F(FrameDialogsTest, DataPropertiesStandInOneColumn)
{
    data::CDataStorage* storage = data::CDataStorage::getInstance();
    {
        tvk::img::CDicomSlice slice;
        slice.setPatientName("Doe^Jane & Co");
        slice.setPatientId("P-0042");
        slice.setCreationDate("20240102");
        data::CObjectPtr<data::CDensityData> volume(storage->getEntry(data::Storage::PatientData));
        volume->resize(80, 70, 60, tvk::img::CDensityVolume::DEFAULT_MARGIN);
        volume->setVoxel(0.25, 0.25, 0.5);
        volume->setDicomInfo(slice);
    }
    storage->invalidate(storage->getEntry(data::Storage::PatientData).entry);

    const std::map<std::string, std::string> expected = {
        {"Dimensions:", "80 x 70 x 60 voxels"},
        {"Resolution:", "0.25 x 0.25 x 0.50 mm"},
        {"Patient Name:", "Doe^Jane & Co"},
        {"Patient ID:", "P-0042"},
        {"Series Date:", "20240102"}};
    std::map<std::string, wxRect> labels, values;
    commandWithDialog(F::ID_SHOW_DATA_PROPERTIES,
                      [&](wxDialog* dialog)
                      {
                          std::map<std::string, wxStaticText*> texts;
                          for (wxWindow* child : dialog->GetChildren())
                              if (auto* t = dynamic_cast<wxStaticText*>(child))
                                  texts[t->GetLabelText().utf8_string()] = t;
                          for (const auto& [label, value] : expected)
                              if (texts.count(label) && texts.count(value))
                              {
                                  labels[label] = texts[label]->GetScreenRect();
                                  values[label] = texts[value]->GetScreenRect();
                              }
                          saveScreenshot("data_properties");
                          wxWindow* ok = wxWindow::FindWindowById(wxID_OK, dialog);
                          pressEscape(dialog, ok ? ok : dialog);
                      });
    ASSERT_EQ(values.size(), expected.size());
    const int column = values.begin()->second.x;
    for (const auto& [label, rect] : values)
    {
        SCOPED_TRACE(label);
        // Each value starts where the others do, right of every label, on its label's line.
        EXPECT_EQ(rect.x, column);
        for (const auto& [other, labelRect] : labels) EXPECT_GT(rect.x, labelRect.GetRight());
        EXPECT_LT(std::abs(rect.GetTop() - labels[label].GetTop()), rect.height);
    }
    EXPECT_FALSE(frame->IsBeingDeleted());
}

TEST_F(FrameDialogsTest, TheBoneModelsProgressShowsEveryPhasesWholeMessage)
{
    makeBall();
    app::test::CTaskDriver driver;
    std::map<std::string, std::string> seen;
    for (const char* message :
         {"Creating bone model, please wait...", "Reducing flat areas, please wait...",
          "Smoothing model, please wait...", "Decimating model, please wait..."})
        driver.when(
            [message](wxTopLevelWindow* w)
            {
                auto* progress = dynamic_cast<CProgress*>(w);
                return progress && progress->IsShown() && progress->GetMessage() == message;
            },
            [message, &seen](wxTopLevelWindow* w)
            {
                seen[message] = howTheMessageShows(static_cast<CProgress*>(w));
                if (std::string(message).rfind("Decimating", 0) == 0)
                    saveScreenshot("progress_decimating");
            });
    wxCommandEvent event(wxEVT_MENU, F::ID_CREATE_SURFACE_MODEL);
    event.SetEventObject(frame);
    frame->ProcessWindowEvent(event);
    EXPECT_EQ(driver.pending(), 0u);
    for (const auto& [message, problem] : seen) EXPECT_EQ(problem, "") << message;
}

TEST_F(FrameDialogsTest, ThePrintedImplantListingNamesTheProductItsVersionAndMaker)
{
    const std::string file = app::test::scratchFolder("listing") + "/listing.ps";
    wxString header;
    bool printed = false;
    commandWithDialog(F::ID_IMPLANT_LISTING,
                      [&](wxDialog* dialog)
                      {
                          auto* listing = dynamic_cast<CHtmlDialog*>(dialog);
                          ASSERT_NE(listing, nullptr);
                          header = listing->getPageHeader();
                          printed = listing->printToFile(wxString::FromUTF8(file));
                          dialog->EndModal(1);
                      });
    const app::CProductInfo& product = app::CProductInfo::getInstance();
    const std::string version = product.name + " " + std::to_string(product.major) + "." +
                                std::to_string(product.minor);
    EXPECT_EQ(header.utf8_string(), "<i>Created by " + version + ", @DATE@ @TIME@, " +
                                         app::CProductInfo::getMaker() + "</i><hr>");
    EXPECT_FALSE(app::CProductInfo::getMaker().empty());
    // The printed page: PostScript draws the header's words as text strings.
    ASSERT_TRUE(printed);
    const std::string ps = app::test::readFile(file);
    for (const std::string& word : {std::string("(Created"), "(" + product.name,
                                    std::to_string(product.major) + "." +
                                        std::to_string(product.minor) + ","})
        EXPECT_NE(ps.find(word), std::string::npos) << word;
}

TEST_F(FrameDialogsTest, AWorkspaceNamedWithoutExtensionIsSavedAsAProjectFile)
{
    const std::string folder = app::test::scratchFolder("typed_workspace");
    CPromptAnswers answers;
    answers.pushPath(wxString::FromUTF8(folder) + "/ws1");
    wxCommandEvent event(wxEVT_MENU, F::ID_SAVE_WORKSPACE);
    event.SetEventObject(frame);
    frame->ProcessWindowEvent(event);
    EXPECT_TRUE(answers.messages().empty());
    EXPECT_TRUE(std::filesystem::exists(folder + "/ws1.edp"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/ws1"));
}
