/*
 * Checks CDentalCurve, a curve of control points that also carries workflow parameters: distance,
 * position, width and offset. The tests cover what reset restores, how the curve answers the
 * process-wide Get/SetCurveParameterSignal while it exists, the byte layout of its raw serialized
 * form, a block-form round trip into another curve, and a read that ends early. Serialization goes
 * through CBinarySerializer into a CMemoryChannel, and deserialization reads a channel built over
 * those bytes.
 */
#include "data/curve/DentalCurve.h"
#include "data/document/GlobalSignals.h"

#include "module/Serializer.h"

#include <gtest/gtest.h>

#include <cstring>

using data::CDentalCurve;
using tvk::base::CSharedPtr;
using tvk::mod::CBinarySerializer;
using tvk::mod::CMemoryChannel;

namespace
{
// Five points in order make a symmetric arch from (10,40) through (50,5) to (90,40).
void arch(CDentalCurve& c)
{
    for (osg::Vec3d p : {osg::Vec3d(10, 40, 0), osg::Vec3d(20, 15, 0), osg::Vec3d(50, 5, 0),
                         osg::Vec3d(80, 15, 0), osg::Vec3d(90, 40, 0)})
        c.addPoint(p);
}
} // namespace

TEST(DentalCurve, ResetGivesWorkflowDefaults)
{
    CDentalCurve c;
    arch(c);
    c.setWidth(3);
    c.setPosition(0.2);
    // reset removes every point and restores position 0.5, width 10, offset 0 and distance 0.05,
    // yet hasData still reports true.
    c.reset();
    EXPECT_EQ(c.getCount(), 0u);
    EXPECT_EQ(c.getPosition(), 0.5);
    EXPECT_EQ(c.getWidth(), 10.0);
    EXPECT_EQ(c.getOffset(), 0.0);
    EXPECT_EQ(c.getDistance(), 0.05);
    EXPECT_TRUE(c.hasData());
}

TEST(DentalCurve, AnswersCurveParameterSignals)
{
    // Other curves may live in this process (the storage's dental curve).
    const int getters = GetCurveParameterSignal::getInstance()->getNumOfConnections();
    const int setters = SetCurveParameterSignal::getInstance()->getNumOfConnections();
    {
        CDentalCurve c;
        // The curve built just above answers the set signal, and the get signal then returns the
        // same 0.25.
        SetCurveParameterSignal::getInstance()->invoke(0.25);
        EXPECT_TRUE(c.isParameterSet());
        EXPECT_EQ(GetCurveParameterSignal::getInstance()->invoke(), 0.25);
    }
    // Connections go with the curve.
    EXPECT_EQ(GetCurveParameterSignal::getInstance()->getNumOfConnections(), getters);
    EXPECT_EQ(SetCurveParameterSignal::getInstance()->getNumOfConnections(), setters);
}

TEST(DentalCurve, RawFormIsCountPointsThenFourDoubles)
{
    CDentalCurve c;
    c.addPoint({1, 2, 3});
    c.setWidth(7);
    CSharedPtr<CMemoryChannel> ch(new CMemoryChannel);
    {
        CBinarySerializer s(ch.get(), CBinarySerializer::RAW);
        c.serialize(s);
    }
    const auto& bytes = ch->getData();
    // One point with three coordinates gives 64 bytes in all: a 4-byte count, 4 bytes of
    // dimensions and 24 bytes of coordinates, then 32 bytes of four doubles. The doubles therefore
    // start at offset 4 + 4 + 24 = 32.
    ASSERT_EQ(bytes.size(), 4u + (4 + 24) + 32);
    std::int32_t count, dims;
    std::memcpy(&count, bytes.data(), 4);
    std::memcpy(&dims, bytes.data() + 4, 4);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(dims, 3);
    double tail[4];
    std::memcpy(tail, bytes.data() + 32, 32);
    EXPECT_EQ(tail[0], 0.05); // distance
    EXPECT_EQ(tail[1], 0.5);  // position
    EXPECT_EQ(tail[2], 7.0);  // width
    EXPECT_EQ(tail[3], 0.0);  // offset
}

TEST(DentalCurve, BlockRoundTripGivesFreshIdentifiers)
{
    CDentalCurve a;
    arch(a);
    a.setPosition(0.3);
    a.setWidth(6);
    CSharedPtr<CMemoryChannel> ch(new CMemoryChannel);
    {
        // Flags 0 select the block form, not RAW.
        CBinarySerializer s(ch.get(), 0);
        a.serialize(s);
    }
    CDentalCurve b;
    // b has already numbered a point before it is cleared. After the read, the identifiers 0 to 4
    // show that the loaded points are numbered afresh from 0.
    b.addPoint({0, 0, 0});
    b.clear();
    {
        CSharedPtr<CMemoryChannel> in(new CMemoryChannel(ch->getData().data(), ch->getData().size()));
        CBinarySerializer s(in.get(), 0);
        b.deserialize(s);
    }
    ASSERT_EQ(b.getControlArray()->size(), 5u);
    EXPECT_EQ(*b.getControlArray(), *a.getControlArray());
    EXPECT_EQ(b.getPointIds(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(b.getPosition(), 0.3);
    EXPECT_EQ(b.getWidth(), 6.0);
}

TEST(DentalCurve, ShortReadKeepsCurve)
{
    CDentalCurve a;
    arch(a);
    CSharedPtr<CMemoryChannel> ch(new CMemoryChannel);
    {
        CBinarySerializer s(ch.get(), CBinarySerializer::RAW);
        a.serialize(s);
    }
    CDentalCurve b;
    // Only 40 bytes are given: 32 cover the count, the dimensions and the first point, and 8 cover
    // a single coordinate of the second. The read throws CReadFailed and b keeps no partial
    // points.
    CSharedPtr<CMemoryChannel> in(new CMemoryChannel(ch->getData().data(), 40));
    CBinarySerializer s(in.get(), CBinarySerializer::RAW);
    EXPECT_THROW(b.deserialize(s), tvk::mod::Serializer::CReadFailed);
    EXPECT_EQ(b.getControlArray()->size(), 0u);
}
