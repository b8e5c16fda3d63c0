// An allocation failure inside the import or the volume load ends in the one memory box
// of the command, and the frame keeps what it showed.
#include "AppTest.h"
#include "GuiTest.h"

#include "app/MainFrame.h"
#include "app/WizardState.h"
#include "gui/dialogs/Prompts.h"

#include "data/storage/Storage.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

using namespace gui::test;

namespace
{
TEST(OutOfMemory, TheImportAndTheVolumeLoadShowTheMemoryBox)
{
    data::CDataStorage::getInstance()->resetAll();
    auto* frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, "Ostrada under test");
    ASSERT_TRUE(showAndWait(frame));
    app::CWizardState::getInstance()->state = 0;
    struct SCase
    {
        int command;
        gui::SPrompt::EKind chooser;
    };
    for (const SCase& c : {SCase{CMainFrame::ID_IMPORT_DICOM, gui::SPrompt::DIRECTORY},
                           SCase{CMainFrame::ID_LOAD_VLM, gui::SPrompt::FILE_OPEN}})
    {
        SCOPED_TRACE(c.command);
        std::vector<gui::SPrompt> shown;
        // The memory runs out while the command asks for its input.
        gui::setPromptHandler(
            [&](const gui::SPrompt& prompt) -> gui::SAnswer
            {
                shown.push_back(prompt);
                if (prompt.kind == c.chooser) throw std::bad_alloc();
                return {wxOK, {}};
            });
        wxCommandEvent event(wxEVT_MENU, c.command);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
        gui::setPromptHandler({});
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[1].kind, gui::SPrompt::MESSAGE);
        EXPECT_EQ(shown[1].message, "Cannot allocate enough memory!");
        EXPECT_EQ(shown[1].caption, "Error");
        EXPECT_NE(shown[1].style & wxICON_ERROR, 0);
        EXPECT_EQ(frame->GetTitle(), "Ostrada under test");
        EXPECT_EQ(app::CWizardState::getInstance()->getState(), 0);
    }
    destroyAndPump(frame);
}

}  // namespace
