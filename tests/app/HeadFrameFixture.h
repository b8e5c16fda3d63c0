#pragma once

// The real main frame under Xvfb, wholly on the screen, with the head series imported
// through the menu.
#include "GuiTest.h"
#include "HeadSeries.h"
#include "TaskDriver.h"

#include "app/MainFrame.h"
#include "graph/canvas/OSGCanvas.h"
#include "graph/scene/AppMode.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace app::test
{
class HeadFrameFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists(testdata::headSeriesFolder()))
            << "make it with tools/make_head_series.py";
        scene::CAppMode::getInstance()->resetMode();
        frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, "Ostrada under test");
        // Wholly on the screen: the X server stops a pointer driven past its edge.
        frame->SetSize(0, 0, 1200, 900);
        ASSERT_TRUE(gui::test::showAndWait(frame));
        ASSERT_EQ(importThroughTheMenu(frame, testdata::headSeriesFolder()), "");
    }
    void TearDown() override
    {
        scene::CAppMode::getInstance()->resetMode();
        if (frame) gui::test::destroyAndPump(frame);
        frame = nullptr;
    }

    //! Runs a menu command as its menu item does.
    void command(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
    }

    CMainFrame* frame = nullptr;
};

}  // namespace app::test
