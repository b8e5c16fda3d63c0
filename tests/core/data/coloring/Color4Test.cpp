/*
 * Tests of the float and byte RGBA colour types: their zero defaults, their packed memory layout,
 * indexing by component, the rounded and limited conversions between them, and the conversion to
 * and from the scene graph's vector.
 */
#include "data/coloring/Color4.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using data::CColor4f;
using data::CColor4ub;

TEST(Color4Test, DefaultIsTransparentBlackAndLayoutIsRGBA)
{
    EXPECT_EQ(CColor4f(), CColor4f(0, 0, 0, 0));
    EXPECT_EQ(CColor4ub(), CColor4ub(0, 0, 0, 0));

    // Fixed at compile time: four bytes and four floats with no padding, so an array of pixels can
    // be copied as raw bytes in r, g, b, a order, as the memcpy below checks.
    static_assert(sizeof(CColor4ub) == 4 && sizeof(CColor4f) == 16);
    const CColor4ub pixels[2] = {{255, 128, 64, 1}, {0, 0, 0, 255}};
    unsigned char bytes[8];
    std::memcpy(bytes, pixels, 8);
    const unsigned char expected[8] = {255, 128, 64, 1, 0, 0, 0, 255};
    EXPECT_EQ(0, std::memcmp(bytes, expected, 8));
}

TEST(Color4Test, IndexingFollowsComponentOrder)
{
    CColor4f c(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(c[0], 0.1f);
    EXPECT_EQ(c[1], 0.2f);
    EXPECT_EQ(c[2], 0.3f);
    EXPECT_EQ(c[3], 0.4f);
    c[2] = 1.0f;
    // Built from c.b after c[2] was written, so the expected blue of 1.0 shows that index 2 writes
    // the named member b.
    c.set(c.r, c.g, c.b, 0.5f);
    EXPECT_EQ(c, CColor4f(0.1f, 0.2f, 1.0f, 0.5f));
}

TEST(Color4Test, FloatChannelsBecomeBytesLimitedAndRounded)
{
    struct SCase
    {
        float in;
        unsigned char out;
    };
    // 0.5 gives 128 because 127.5 rounds up; 0.95 gives 242 from 242.25; values below 0 or above 1
    // are limited to 0 and 255, and NaN gives 0.
    const SCase cases[] = {
        {0.0f, 0},    {1.0f, 255}, {0.5f, 128}, {0.2f, 51},
        {0.95f, 242}, {-0.3f, 0},  {1.7f, 255}, {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(data::toByteChannel(c.in), c.out) << c.in;
    EXPECT_EQ(data::toBytes(CColor4f(1, 0, 0.5f, 1)), CColor4ub(255, 0, 128, 255));
}

TEST(Color4Test, ByteColoursRoundTripThroughFloats)
{
    // Every byte value must survive the trip to floats and back, tried in two channel orders at
    // once (v and 255 - v).
    for (int v = 0; v < 256; ++v)
    {
        const auto u = static_cast<unsigned char>(v);
        const CColor4ub c(u, static_cast<unsigned char>(255 - v), u, 128);
        EXPECT_EQ(data::toBytes(data::toFloats(c)), c);
    }
    EXPECT_EQ(data::toFloats(CColor4ub(255, 0, 255, 0)), CColor4f(1, 0, 1, 0));
}

TEST(Color4Test, SceneGraphColourKeepsComponents)
{
    const CColor4f c(0.2f, 0.2f, 0.6f, 0.0f);
    const osg::Vec4f v = data::toVec4(c);
    EXPECT_EQ(v, osg::Vec4f(0.2f, 0.2f, 0.6f, 0.0f));
    EXPECT_EQ(data::fromVec4(v), c);
}
