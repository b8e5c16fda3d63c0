/*
 * Tests the plain density window value: zero when value-initialised, its two presets, and
 * clamped(), which must keep both window ends inside the density range.
 */
#include "data/coloring/DensityWindow.h"

#include <gtest/gtest.h>

#include <climits>

using data::SDensityWindow;

TEST(DensityWindowTest, ValueInitialisedWindowIsZero)
{
    const SDensityWindow w{};
    EXPECT_EQ(w.centre, 0);
    EXPECT_EQ(w.width, 0);
    // The value stays two fields and nothing more.
    EXPECT_EQ(sizeof(SDensityWindow), 8u);
}

TEST(DensityWindowTest, PresetsAreDefaultAndBoneWindows)
{
    EXPECT_EQ(data::DEFAULT_DENSITY_WINDOW, (SDensityWindow{500, 2000}));
    EXPECT_EQ(data::BONE_DENSITY_WINDOW, (SDensityWindow{500, 400}));
}

TEST(DensityWindowTest, ClampingKeepsBothEndsInsideTheDensityRange)
{
    struct SCase
    {
        SDensityWindow in, out;
    };
    // Centre is limited first, then width to the room left toward the nearer end: {6000, 5000} has
    // 1000 above, so width 2000; the INT_MIN and INT_MAX cases end with a zero width at the range
    // ends.
    const SCase cases[] = {
        {{500, 2000}, {500, 2000}},      {{8000, 100}, {7000, 0}},
        {{-2000, 100}, {-1500, 0}},      {{500, 5000}, {500, 4000}},
        {{6000, 5000}, {6000, 2000}},    {{100, -5}, {100, 0}},
        {{2750, 20000}, {2750, 8500}},   {{INT_MIN, INT_MAX}, {-1500, 0}},
        {{INT_MAX, INT_MAX}, {7000, 0}},
    };
    for (const auto& c : cases)
    {
        const SDensityWindow w = c.in.clamped();
        EXPECT_EQ(w, c.out) << c.in.centre << ", " << c.in.width << " -> " << w.centre << ", "
                            << w.width;
        // The ends use the integer half width, as the window itself computes them.
        EXPECT_GE(w.centre - w.width / 2, SDensityWindow::MIN_DENSITY);
        EXPECT_LE(w.centre + w.width / 2, SDensityWindow::MAX_DENSITY);
    }
}
