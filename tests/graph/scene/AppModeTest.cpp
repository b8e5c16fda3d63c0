/*
 * Checks the scene::CAppMode singleton: how basic modes and one-shot commands set current and
 * previous, when modeChangedSignal fires, and that pick handlers can be cleared. Each test resets
 * the mode before connecting, so fired holds only the test's own announcements. The expectations
 * fix the mode numbers: 0 after a reset, 1 for object manipulation and 2 for the density window.
 */
#include "graph/scene/AppMode.h"

#include <gtest/gtest.h>

#include <vector>

using scene::CAppMode;

namespace
{
//! Starts every test from a fresh trackball mode and records the announcements.
class AppModeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mode = CAppMode::getInstance();
        mode->resetMode();
        connection = mode->modeChangedSignal.connect(this, &AppModeTest::onMode);
    }
    // Disconnecting keeps the singleton from calling into a destroyed fixture in a later test.
    void TearDown() override { mode->modeChangedSignal.disconnect(connection); }
    void onMode(int m) { fired.push_back(m); }

    CAppMode* mode = nullptr;
    tvk::mod::CSignalConnection connection;
    std::vector<int> fired;
};
}  // namespace

TEST_F(AppModeTest, BasicModesReplaceEachOtherAndRepeatsAreSilent)
{
    mode->setMode(CAppMode::MODE_OBJECT_MANIPULATION);
    mode->setMode(CAppMode::MODE_DENSITY_WINDOW);
    mode->setMode(CAppMode::MODE_DENSITY_WINDOW);
    // The repeated setMode changes nothing and announces nothing.
    EXPECT_EQ(mode->current, 2);
    EXPECT_EQ(mode->previous, 1);
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
}

TEST_F(AppModeTest, OneShotChainReturnsToLastBasicMode)
{
    mode->setMode(CAppMode::MODE_OBJECT_MANIPULATION);
    // The command followed by implant add keeps object manipulation as the mode to return to.
    mode->setMode(CAppMode::COMMAND_BEST_FIT);
    mode->setMode(CAppMode::MODE_IMPLANT_ADD);
    EXPECT_EQ(mode->current, CAppMode::MODE_IMPLANT_ADD);
    EXPECT_EQ(mode->previous, CAppMode::MODE_OBJECT_MANIPULATION);
    EXPECT_TRUE(mode->restorePreviousMode());
    EXPECT_EQ(mode->current, CAppMode::MODE_OBJECT_MANIPULATION);
    EXPECT_EQ(fired.back(), CAppMode::MODE_OBJECT_MANIPULATION);
}

TEST_F(AppModeTest, RestoreAtPreviousIsRefusedSilently)
{
    // Right after a reset there is nothing to go back to, so restoring is refused and nothing
    // fires.
    EXPECT_FALSE(mode->restorePreviousMode());
    EXPECT_TRUE(fired.empty());
}

TEST_F(AppModeTest, ResetAnnouncesEvenInTrackball)
{
    mode->resetMode();
    EXPECT_EQ(fired, (std::vector<int>{0}));
}

TEST_F(AppModeTest, ReplaceKeepsPreviousAndAnnouncesOnlyChanges)
{
    mode->setMode(CAppMode::MODE_OBJECT_MANIPULATION);
    mode->replaceMode(CAppMode::MODE_DENSITY_WINDOW);
    mode->replaceMode(CAppMode::MODE_DENSITY_WINDOW);
    // replaceMode leaves previous at 0, the value from the reset.
    EXPECT_EQ(mode->previous, 0);
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
}

TEST_F(AppModeTest, PickReachesAOneShotListenerOnce)
{
    struct CListener
    {
        int picks = 0;
        void onPick(float, float, float, int) { ++picks; }
    } panel;
    mode->slicePointSignal.connect(&panel, &CListener::onPick);
    mode->firePick(1, 2, 3, 0);
    // After clearPickHandlers the panel gets no more picks, so only the first firePick is counted.
    mode->clearPickHandlers();
    mode->firePick(1, 2, 3, 0);
    EXPECT_EQ(panel.picks, 1);
}
