/*
 * Tests the density window entry: its window is clamped on construction and on set, its lookup
 * table maps each density to a grey, and a constant colouring can be mixed over a range of
 * densities, with reset going back to the plain window.
 */
#include "data/coloring/DensityWindowEntry.h"

#include <gtest/gtest.h>

namespace data
{
namespace
{
const CColor4ub BLACK(0, 0, 0, 255);
const CColor4ub WHITE(255, 255, 255, 255);

CColor4ub grey(unsigned char g) { return CColor4ub(g, g, g, 255); }

struct SClamp
{
    SDensityWindow in;
    SDensityWindow out;
};

TEST(DensityWindowEntry, WindowIsClamped)
{
    // Each expected window keeps both ends inside -1500..7000: e.g. {500, 5000} would reach down
    // to -2000, so its width drops to 4000 and its lower end sits at -1500.
    const SClamp cases[] = {
        {{8000, 100}, {7000, 0}},     {{-2000, 100}, {-1500, 0}}, {{500, 5000}, {500, 4000}},
        {{6000, 5000}, {6000, 2000}}, {{500, -3}, {500, 0}},      {{500, 2000}, {500, 2000}},
    };
    for (const SClamp& c : cases)
    {
        CDensityWindow w(c.in);
        EXPECT_EQ(w.getWindow(), c.out) << c.in.centre << " " << c.in.width;
        CDensityWindow s;
        s.setWindow(c.in);
        EXPECT_EQ(s.getWindow(), c.out);
    }
}

struct SEntry
{
    int density;
    CColor4ub color;
};

TEST(DensityWindowEntry, DefaultWindowTable)
{
    CDensityWindow w;
    EXPECT_EQ(w.getWindow(), (SDensityWindow{500, 2000}));
    // One entry per density from -1500 to 7000 inclusive, 8501 in all, so table index 1000 is
    // density -500 and index 2999 is density 1499.
    ASSERT_EQ(w.getTable().size(), 8501u);
    // Window 500 wide 2000 ramps over -500..1500: density 0 gives 63 where 500 / 2000 of 255 is
    // 63.75, and 1499 gives 254 from 254.87, so the ramp rounds down. Densities beyond the table
    // take its end colours.
    const SEntry cases[] = {
        {-1500, BLACK}, {-501, BLACK},     {-500, grey(0)}, {-499, grey(0)},
        {0, grey(63)},  {1499, grey(254)}, {1500, WHITE},   {7000, WHITE},
        {-2000, BLACK}, {7001, WHITE},     {32767, WHITE},
    };
    for (const SEntry& c : cases) EXPECT_EQ(w.getColor(c.density), c.color) << c.density;
    EXPECT_EQ(w.getTable()[1000], grey(0));
    EXPECT_EQ(w.getTable()[2999], grey(254));
}

TEST(DensityWindowEntry, WidthOneAndZeroHaveNoRamp)
{
    // With no room for a ramp, the window is a step at its centre: 99 is black and 100 already
    // white.
    for (int width : {0, 1})
    {
        CDensityWindow w(SDensityWindow{100, width});
        EXPECT_EQ(w.getColor(99), BLACK) << width;
        EXPECT_EQ(w.getColor(100), WHITE) << width;
    }
}

TEST(DensityWindowEntry, RangeEnds)
{
    // A zero-wide window at either end of the range still makes the centre density white; the full
    // window 2750 wide 8500 spans exactly -1500..7000, so it starts at grey 0 and only 7000 itself
    // is white.
    CDensityWindow low(SDensityWindow{-1500, 0});
    EXPECT_EQ(low.getTable().front(), WHITE);
    CDensityWindow high(SDensityWindow{7000, 0});
    EXPECT_EQ(high.getTable().back(), WHITE);
    EXPECT_EQ(high.getColor(6999), BLACK);
    CDensityWindow full(SDensityWindow{2750, 8500});
    EXPECT_EQ(full.getTable().front(), grey(0));
    EXPECT_EQ(full.getColor(6999), grey(254));
    EXPECT_EQ(full.getTable().back(), WHITE);
}

TEST(DensityWindowEntry, ConstantColouring)
{
    CDensityWindow w;
    // Densities 0..100 take the constant red at any width, and densities just outside it match a
    // window with no colouring.
    w.setColoring(new CConstColoring(0, 100, CColor4ub(255, 0, 0, 255)));
    for (int window : {2000, 400})
    {
        w.setWindow(SDensityWindow{500, window});
        for (int d : {0, 50, 100}) EXPECT_EQ(w.getColor(d), CColor4ub(255, 0, 0, 255)) << d;
        const CDensityWindow plain(SDensityWindow{500, window});
        EXPECT_EQ(w.getColor(-1), plain.getColor(-1));
        EXPECT_EQ(w.getColor(101), plain.getColor(101));
    }

    // Half transparent: mixed with the factor 128 / 255, rounding down.
    w.setWindow(SDensityWindow{500, 2000});
    w.setColoring(new CConstColoring(0, 100, CColor4ub(255, 0, 0, 128)));
    // At density 0 the window's grey 63 mixes toward red: red 63 + 192 * 128 / 255 = 159.4, green
    // 63 - 63 * 128 / 255 = 31.4, alpha 255 - 127 * 128 / 255 = 191.25, each taken down.
    EXPECT_EQ(w.getColor(0), CColor4ub(159, 31, 31, 191));
    EXPECT_EQ(w.getColor(100), CColor4ub(165, 37, 37, 191));
    EXPECT_EQ(w.getColor(101), grey(76));
    EXPECT_EQ(w.getColoring()->getType(), 2);

    // Passing null leaves the constant colouring in place; only reset brings back type 1, and
    // density 0 is plain grey 63 again.
    w.setColoring(nullptr);
    EXPECT_EQ(w.getColoring()->getType(), 2);
    w.reset();
    EXPECT_EQ(w.getColoring()->getType(), 1);
    EXPECT_EQ(w.getColor(0), grey(63));
}

}  // namespace
}  // namespace data
