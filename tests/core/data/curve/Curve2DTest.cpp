/*
 * Checks the two-dimensional spline that CCurve2D builds from control points added one by one:
 * evaluate and evaluateDerivative write x and y into a two-element array, while getPoint,
 * getTangent and getNormal fill an osg::Vec3d. Each test builds a curve, queries it across its
 * parameter range from 0 to 1 and beyond, and compares against exact or tightly bounded values.
 * Other tests cover what happens with too few points, with segment lengths and their per-axis
 * scale, with point identifiers, with the nearest parameter to a point, and with copies.
 */
#include "data/curve/Curve2D.h"

#include <gtest/gtest.h>

using data::CCurve2D;

namespace
{
// Adds the points in the order given, so the first one gets identifier 0 and the last one ends the
// parameter range.
CCurve2D line(std::initializer_list<osg::Vec3d> points)
{
    CCurve2D c;
    for (const auto& p : points) c.addPoint(p);
    return c;
}
} // namespace

TEST(CardinalSpline, PassesThroughControlPointsWithZeroEndTangents)
{
    CCurve2D c = line({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}});
    double p[2];
    c.evaluate(0.0, p);
    EXPECT_DOUBLE_EQ(p[0], 0.0);
    // Four points make three segments, so parameter 1/3 is the end of the first segment and must
    // land on the second control point, x = 10.
    c.evaluate(1.0 / 3.0, p);
    EXPECT_NEAR(p[0], 10.0, 1e-12);
    EXPECT_NEAR(p[1], 0.0, 1e-12);
    c.evaluate(1.0, p);
    EXPECT_NEAR(p[0], 30.0, 1e-12);
    // With zero end tangents the derivative at the start is the zero vector.
    c.evaluateDerivative(0.0, p);
    EXPECT_DOUBLE_EQ(p[0], 0.0);
    EXPECT_DOUBLE_EQ(p[1], 0.0);

    osg::Vec3d v;
    // The tangent is still expected along +x even though the derivative vanishes here, and the
    // normal is expected to point along -y.
    c.getTangent(0.0, v);
    EXPECT_NEAR(v.x(), 1.0, 1e-9);
    c.getNormal(0.0, v);
    EXPECT_NEAR(v.y(), -1.0, 1e-9);
}

TEST(Curve2D, ParameterIsClampedForQueries)
{
    CCurve2D c = line({{0, 0, 0}, {10, 5, 0}, {20, 0, 0}, {30, 5, 0}});
    osg::Vec3d a, b;
    // Exact equality shows that -1 is clamped to the same parameter that 0.0001 gives, and 2.0 to
    // the same one as 0.9999.
    c.getPoint(-1.0, a);
    c.getPoint(0.0001, b);
    EXPECT_EQ(a, b);
    c.getPoint(2.0, a);
    c.getPoint(0.9999, b);
    EXPECT_EQ(a, b);
    // Below zero the spline itself clamps instead of indexing before its arrays.
    double p[2], q[2];
    c.evaluate(-5.0, p);
    c.evaluate(0.0, q);
    EXPECT_EQ(p[0], q[0]);
}

TEST(Curve2D, FewPointsGiveDefinedDegenerateCurve)
{
    // With three points the curve is degenerate: every parameter gives the first point (3, 4),
    // every segment is 0 long and no distance can be found. A single point, on the other hand,
    // answers with t = 0.5.
    CCurve2D c = line({{3, 4, 0}, {10, 0, 0}, {20, 0, 0}});
    double p[2] = {99, 99};
    c.evaluate(0.5, p);
    EXPECT_EQ(p[0], 3.0);
    EXPECT_EQ(p[1], 4.0);
    EXPECT_EQ(c.getSegmentLength(0, nullptr), 0.0);
    EXPECT_EQ(c.getSegmentLength(1, nullptr), 0.0);
    double t = -1;
    EXPECT_FALSE(c.getParameterAtDistance(1.0, t));

    CCurve2D single = line({{1, 1, 0}});
    EXPECT_TRUE(single.getParameterAtDistance(1.0, t));
    EXPECT_EQ(t, 0.5);
}

TEST(Curve2D, SegmentLengthLeavesOutLastSixtyFourth)
{
    // Equally spaced collinear points make the middle segment straight and uniform:
    // 64 long, of which 63 chords of one sixty-fourth are summed.
    CCurve2D c = line({{0, 0, 0}, {64, 0, 0}, {128, 0, 0}, {192, 0, 0}});
    // Scaling x by 2 doubles the length because the segment runs along x alone. Indices 3 and -1
    // are outside the three segments and give 0.
    const double middle = c.getSegmentLength(1, nullptr);
    EXPECT_NEAR(middle, 63.0, 1e-9);
    const double scale[2] = {2.0, 1.0};
    EXPECT_NEAR(c.getSegmentLength(1, scale), 2 * middle, 1e-9);
    EXPECT_EQ(c.getSegmentLength(3, nullptr), 0.0);
    EXPECT_EQ(c.getSegmentLength(-1, nullptr), 0.0);
}

TEST(Curve2D, IdsAndRebuild)
{
    CCurve2D c;
    EXPECT_EQ(c.addPoint({0, 0, 0}), 0);
    EXPECT_EQ(c.addPoint({1, 0, 0}), 1);
    EXPECT_EQ(c.addPoint({2, 0, 0}), 2);
    ASSERT_NE(c.findPoint(1), nullptr);
    EXPECT_EQ(c.findPoint(1)->x(), 1.0);
    EXPECT_EQ(c.findPoint(7), nullptr);
    // Identifiers count up from 0 in the order of addPoint, and the capacity is at least the 40
    // points held.
    for (int i = 3; i < 40; ++i) c.addPoint({double(i), double(i % 3), 0});
    EXPECT_EQ(c.getCount(), 40u);
    EXPECT_GE(c.getCapacity(), 40);
    // Emptying the control array behind the curve's back makes rebuild fail. clear then resets the
    // numbering, so the next point gets 0 again.
    c.getControlArray()->clear();
    EXPECT_FALSE(c.rebuild());
    c.clear();
    EXPECT_EQ(c.addPoint({0, 0, 0}), 0);
}

TEST(Curve2D, NearestParameter)
{
    CCurve2D c = line({{0, 0, 0}, {10, 10, 0}, {20, 0, 0}, {30, 10, 0}});
    osg::Vec3d nearest;
    // A point before the start maps to parameter 0 and to the first sample. A point on the second
    // control point maps near 1/3, within 1/128.
    EXPECT_EQ(c.findNearestParameter({-5, -5, 0}, nearest), 0.0);
    EXPECT_EQ(nearest, (*c.getSampleArray())[0]);
    const double t = c.findNearestParameter({10, 10, 0}, nearest);
    EXPECT_NEAR(t, 1.0 / 3.0, 1.0 / 128.0);
    EXPECT_NEAR(nearest.x(), 10.0, 0.5);
}

TEST(Curve2D, CopyIsDeep)
{
    CCurve2D a = line({{0, 0, 0}, {10, 10, 0}, {20, 0, 0}, {30, 10, 0}});
    // The copy owns its own control array, self-assignment keeps all 4 points, and the bounding
    // box spans the control points from (0,0,0) to (30,10,0).
    CCurve2D b(a);
    (*a.getControlArray())[0].x() = 5;
    EXPECT_EQ((*b.getControlArray())[0].x(), 0.0);
    b = b;
    EXPECT_EQ(b.getCount(), 4u);
    osg::Vec3d min, max;
    b.getBoundingBox(min, max);
    EXPECT_EQ(min, osg::Vec3d(0, 0, 0));
    EXPECT_EQ(max, osg::Vec3d(30, 10, 0));
}
