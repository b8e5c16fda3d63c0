// Dialogs and files of the frame's commands, as a person meets them: Escape closes the
// preferences like every other dialog, the data properties stand in one column, the
// printed listing names the program, and a file named without extension gets the
// chooser's.
#include "AppTest.h"
#include "GuiTest.h"
#include "TaskDriver.h"

#include "app/MainFrame.h"
#include "app/ProductInfo.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/storage/StorageIds.h"
#include "data/volume/DensityData.h"
#include "graph/scene/AppMode.h"
#include "gui/dialogs/HtmlDialog.h"
#include "gui/dialogs/PreferencesDialog.h"
#include "gui/dialogs/UserSettings.h"
#include "image/DicomSlice.h"

#include <gtest/gtest.h>

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <cstdlib>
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

//! Presses Escape in a control of a dialog. The key goes in as the toolkit hands it to
//! the dialog, not through XTest: a key pressed in a dialog that closes on it leaves the
//! X focus to no window, and the keys of the tests after it would go nowhere.
void pressEscape(wxWindow* control)
{
    wxKeyEvent key(wxEVT_CHAR_HOOK);
    key.m_keyCode = WXK_ESCAPE;
    key.SetEventObject(control);
    control->GetEventHandler()->ProcessEvent(key);
    pumpFor(50);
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
                          pressEscape(preferences->getLanguageChoice());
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

    const std::map<std::string, std::string> expected = {{"Dimensions:", "80 x 70 x 60 voxels"},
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
                          pressEscape(ok ? ok : dialog);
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

TEST_F(FrameDialogsTest, ThePrintedImplantListingNamesTheProductItsVersionAndMaker)
{
    {
        // No patient open, whatever an earlier test opened.
        data::CObjectPtr<data::CDensityData> volume(
            data::CDataStorage::getInstance()->getEntry(data::Storage::PatientData));
        volume->clear();
    }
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
    const std::string version =
        product.name + " " + std::to_string(product.major) + "." + std::to_string(product.minor);
    // Whose plan it is, is plainly not known.
    EXPECT_EQ(
        header.utf8_string(),
        "<i>Created by " + version + ", @DATE@ @TIME@, " + app::CProductInfo::getMaker() +
            "</i><br><b>Patient: not known, ID: not known, images created: not known</b><hr>");
    EXPECT_FALSE(app::CProductInfo::getMaker().empty());
    // The printed page: PostScript draws the header's words as text strings.
    ASSERT_TRUE(printed);
    const std::string ps = app::test::readFile(file);
    for (const std::string& word :
         {std::string("(Created"), "(" + product.name,
          std::to_string(product.major) + "." + std::to_string(product.minor) + ","})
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
