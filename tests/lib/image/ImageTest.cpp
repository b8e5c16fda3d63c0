/*
 * Checks CImage's margin layout (row stride, origin offset, storage count), copying, and filling
 * that leaves the margin. It also checks copyFrom over the common top-left block and margin
 * mirroring against mirrorIndex. For CSlice it checks the defaults and that assignment keeps the
 * target size while carrying pixel geometry and user values.
 */
#include "image/Image.h"
#include "image/Slice.h"

#include <gtest/gtest.h>

#include <cstdint>

using tvk::img::CImage;
using tvk::img::CSlice;
using tvk::img::mirrorIndex;

namespace
{
using CImg = CImage<std::int16_t>;

// Distinct for every x, y used here, so a misplaced pixel shows a wrong value.
std::int16_t pattern(int x, int y) { return static_cast<std::int16_t>(x * 10 + y * 1000); }

void fillPattern(CImg& img)
{
    for (int y = -img.getMargin(); y < img.getYSize() + img.getMargin(); ++y)
        for (int x = -img.getMargin(); x < img.getXSize() + img.getMargin(); ++x)
            img.set(x, y, pattern(x, y));
}
}  // namespace

TEST(Image, Layout)
{
    CImg img(5, 4, 2);
    // Stride is 5 + 2 x 2 = 9 over 4 + 4 = 8 rows, so 72 elements, and the origin sits 2 rows and
    // 2 columns in, at 20.
    EXPECT_EQ(img.getRowStride(), 9);
    EXPECT_EQ(img.getOriginOffset(), 10 * 2);
    EXPECT_EQ(img.getStorage().getCount(), 9 * 8);
    EXPECT_EQ(img.getIdx(-2, -2), 0);
    CImg empty;
    EXPECT_EQ(empty.getStorage().getCount(), 0);
    // An empty image still owns a storage block, only with zero elements.
    EXPECT_TRUE(empty.getStorage().hasBlock());
}

TEST(Image, NewSliceHasMarginSixteenAndUnitGeometry)
{
    CSlice s;
    EXPECT_EQ(s.getXSize(), 0);
    EXPECT_EQ(s.getYSize(), 0);
    EXPECT_EQ(s.getMargin(), 16);
    // A 0 x 0 slice with margin 16 has stride 32, 32 x 32 = 1024 elements and origin 16 x 32 + 16
    // = 528.
    EXPECT_EQ(s.getRowStride(), 32);
    EXPECT_EQ(s.getOriginOffset(), 528);
    EXPECT_EQ(s.getStorage().getCount(), 1024);
    EXPECT_EQ(s.getDX(), 1.0);
    EXPECT_EQ(s.getDY(), 1.0);
    EXPECT_EQ(s.getThickness(), 1.0);
    EXPECT_EQ(s.getPosition(), 0.0);
    EXPECT_EQ(s.getUserValue(0), 0);
    EXPECT_EQ(s.getUserValue(1), 0);
}

TEST(Image, CopyConstructorCopiesMarginsIntoOwnPixels)
{
    CImg a(4, 3, 2);
    fillPattern(a);
    CImg b(a);
    EXPECT_FALSE(b.getStorage().sharesWith(a.getStorage()));
    EXPECT_EQ(b.get(-2, -2), pattern(-2, -2));
    EXPECT_EQ(b.get(5, 4), pattern(5, 4));
    b.set(0, 0, 1);
    EXPECT_EQ(a.get(0, 0), pattern(0, 0));
}

TEST(Image, CopyFromCopiesTheCommonBlockOnly)
{
    struct Case
    {
        int srcW, srcH, dstW, dstH;
    };
    // A smaller target, a larger target and a source with zero rows: only the min-width by
    // min-height block may change.
    const Case cases[] = {{8, 8, 4, 5}, {3, 2, 6, 6}, {5, 0, 4, 4}};
    for (const Case& c : cases)
    {
        CImg src(c.srcW, c.srcH, 1);
        fillPattern(src);
        CImg dst(c.dstW, c.dstH, 2);
        dst.getStorage().fill(-1);
        dst.copyFrom(src);
        EXPECT_EQ(dst.getXSize(), c.dstW);
        for (int y = -2; y < c.dstH + 2; ++y)
            for (int x = -2; x < c.dstW + 2; ++x)
            {
                const bool common = x >= 0 && y >= 0 && x < std::min(c.srcW, c.dstW) &&
                                    y < std::min(c.srcH, c.dstH);
                ASSERT_EQ(dst.get(x, y), common ? pattern(x, y) : -1);
            }
    }
}

TEST(Image, FillLeavesTheMargin)
{
    CImg img(3, 3, 1);
    img.getStorage().fill(0);
    // fill returns the value written and touches only the inner area.
    EXPECT_EQ(img.fill(5), 5);
    EXPECT_EQ(img.get(2, 2), 5);
    EXPECT_EQ(img.get(-1, 0), 0);
    EXPECT_EQ(img.get(3, 3), 0);
}

TEST(Image, MirrorMarginFollowsTheMirrorMap)
{
    struct Case
    {
        int w, h, m;
    };
    // Two cases have a margin wider than the image, where mirroring must map indices from far
    // outside.
    const Case cases[] = {{6, 5, 3}, {4, 4, 1}, {2, 3, 4}, {1, 1, 2}};
    for (const Case& c : cases)
    {
        CImg img(c.w, c.h, c.m);
        img.getStorage().fill(-5);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) img.set(x, y, pattern(x, y));
        ASSERT_TRUE(img.mirrorMargin());
        for (int y = -c.m; y < c.h + c.m; ++y)
            for (int x = -c.m; x < c.w + c.m; ++x)
                ASSERT_EQ(img.get(x, y), pattern(mirrorIndex(x, c.w), mirrorIndex(y, c.h)))
                    << x << "," << y;
    }
    CImg empty(0, 3, 2);
    // Zero width leaves nothing to mirror from, so the call fails.
    EXPECT_FALSE(empty.mirrorMargin());
}

TEST(Image, SliceAssignmentCopiesPixelsAndGeometryButKeepsSize)
{
    CSlice a(6, 6);
    a.fill(3);
    a.setPixel(0.5, 0.7);
    a.setThickness(2.0);
    a.setPosition(-12.5);
    a.setUserValue(1, 42);
    CSlice b(4, 8);
    b.fill(0);
    b = a;
    EXPECT_EQ(b.getXSize(), 4);
    EXPECT_EQ(b.getYSize(), 8);
    // Only the common 4 x 6 block comes from a; row 6 keeps b's 0.
    EXPECT_EQ(b.get(3, 5), 3);
    EXPECT_EQ(b.get(3, 6), 0);
    EXPECT_EQ(b.getDY(), 0.7);
    EXPECT_EQ(b.getThickness(), 2.0);
    EXPECT_EQ(b.getPosition(), -12.5);
    EXPECT_EQ(b.getUserValue(1), 42);
    // Unlike assignment, copy construction takes the source size.
    CSlice c(a);
    EXPECT_EQ(c.getXSize(), 6);
    EXPECT_EQ(c.getDX(), 0.5);
    EXPECT_EQ(c.get(5, 5), 3);
}
