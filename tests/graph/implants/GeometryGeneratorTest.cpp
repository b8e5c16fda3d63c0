/*
 * Tests the mesh generators for frustums, rings, spheres and arrows built from polygonal rings of
 * a given segment count. Each test sets parameters, calls rebuild() and then checks vertex, normal
 * and primitive counts and modes, as well as where the vertices lie relative to the axis.
 * STriangles from MeshChecks collects the triangles of a geometry and shows whether the surface is
 * closed and what volume it encloses. That volume is compared with the volume of the matching
 * n-gon solid built from polygonArea. Other tests cover caps, a zero axis, reuse of arrays when
 * the segment count is unchanged, and segment counts that are refused and logged.
 */
#include "graph/implants/GeometryGenerator.h"

#include "MeshChecks.h"
#include "core/data/LogCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using implants::test::polygonArea;
using implants::test::STriangles;

namespace
{
// The cast takes the vertex array to be an osg::Vec3Array, which is what these generators are
// expected to produce.
const osg::Vec3Array& vertices(const osg::Geometry& g)
{
    return *static_cast<const osg::Vec3Array*>(g.getVertexArray());
}
const osg::Vec3Array& normals(const osg::Geometry& g)
{
    return *static_cast<const osg::Vec3Array*>(g.getNormalArray());
}

//! Distance of p from the line through the origin along the unit axis a, and p's height on it.
std::pair<double, double> cylindrical(const osg::Vec3& p, const osg::Vec3& a)
{
    // h is p's component along a, and the radius is the length of what is left. For example, p =
    // (3, 4, 5) with a = z gives radius 5 and height 5.
    const double h = p * a;
    return {(p - a * h).length(), h};
}

// The facets are flat, so the exact volume is that of a frustum with regular n-gon ends: h/3·(A1 +
// A2 + √(A1·A2)). With equal radii this reduces to h·A, for example 2·A for the cylinder case.
double frustumVolume(double r1, double r2, double h, unsigned int n)
{
    const double a1 = polygonArea(r1, n), a2 = polygonArea(r2, n);
    return h / 3.0 * (a1 + a2 + std::sqrt(a1 * a2));
}
}  // namespace

// One frustum to build: bottom and top radii, height, an axis that need not be unit length, and a
// segment count.
struct SFrustumCase
{
    float r1, r2, h;
    osg::Vec3f axis;
    unsigned int segments;
};

class FrustumShape : public ::testing::TestWithParam<SFrustumCase>
{
};

// Builds a frustum from one case and checks its counts, ring positions, side normals, closure and
// volume.
TEST_P(FrustumShape, IsAClosedSolidOfItsRadiiAroundItsAxis)
{
    const SFrustumCase c = GetParam();
    osg::ref_ptr<osg::CFrustrumGeometry> f = new osg::CFrustrumGeometry(c.segments);
    f->setBottomRadius(c.r1);
    f->setTopRadius(c.r2);
    f->setHeight(c.h);
    f->setAxis(c.axis);
    f->rebuild();

    const unsigned int n = c.segments;
    // 4n + 6 is the side strip's 2(n + 1) points plus two caps of a centre and n + 1 rim points
    // each. For n = 16 that gives 70 vertices.
    ASSERT_EQ(vertices(*f).size(), 4 * n + 6);
    ASSERT_EQ(normals(*f).size(), 4 * n + 6);
    ASSERT_EQ(f->getNumPrimitiveSets(), 3u);
    EXPECT_EQ(f->getPrimitiveSet(0)->getMode(), GLenum(GL_TRIANGLE_FAN));
    EXPECT_EQ(f->getPrimitiveSet(1)->getMode(), GLenum(GL_TRIANGLE_FAN));
    EXPECT_EQ(f->getPrimitiveSet(2)->getMode(), GLenum(GL_QUAD_STRIP));
    EXPECT_EQ(f->getPrimitiveSet(2)->getNumIndices(), 2 * n + 2);
    EXPECT_EQ(f->getPrimitiveSet(0)->getNumIndices(), n + 2);

    osg::Vec3 axis = c.axis;
    axis.normalize();
    // Side points come in n + 1 pairs: even indices are on the bottom ring at height 0, and odd
    // indices are on the top ring at height h.
    for (unsigned int i = 0; i <= n; ++i)
    {
        const auto bottom = cylindrical(vertices(*f)[2 * i], axis);
        const auto top = cylindrical(vertices(*f)[2 * i + 1], axis);
        EXPECT_NEAR(bottom.first, c.r1, 1e-5);
        EXPECT_NEAR(bottom.second, 0.0, 1e-5);
        EXPECT_NEAR(top.first, c.r2, 1e-5);
        EXPECT_NEAR(top.second, c.h, 1e-5);
        // The side normal is a unit vector across the slanted side, pointing away from the axis.
        const osg::Vec3 nrm = normals(*f)[2 * i];
        const osg::Vec3 slant = vertices(*f)[2 * i + 1] - vertices(*f)[2 * i];
        EXPECT_NEAR(nrm.length(), 1.0, 1e-5);
        EXPECT_NEAR(nrm * slant, 0.0, 1e-5);
        // The radial part of the bottom point is its offset from the axis. A positive dot product
        // with it means the normal faces outward.
        const osg::Vec3 radial = vertices(*f)[2 * i] - axis * (vertices(*f)[2 * i] * axis);
        EXPECT_GT(nrm * radial, 0.0f);
    }
    // The first and the last side points coincide: the side is closed around.
    EXPECT_LT((vertices(*f)[0] - vertices(*f)[2 * n]).length(), 1e-5f);

    // A closed surface with the expected volume, within 1e-4 relative, shows the caps and the side
    // meet with consistent winding.
    STriangles t;
    t.add(*f);
    EXPECT_TRUE(t.closed());
    EXPECT_NEAR(t.orientedVolume(), frustumVolume(c.r1, c.r2, c.h, n),
                1e-4 * frustumVolume(c.r1, c.r2, c.h, n));
}

// The slanted axis (0, −2, 2) is not unit length and is normalized only in the test, so the
// generator has to handle that itself.
INSTANTIATE_TEST_SUITE_P(
    Shapes, FrustumShape,
    ::testing::Values(SFrustumCase{1.0f, 1.0f, 2.0f, {0, 0, 1}, 16},    // cylinder
                      SFrustumCase{2.5f, 0.001f, 1.0f, {0, 0, 1}, 32},  // arrow head
                      SFrustumCase{0.5f, 1.5f, 3.0f, {1, 0, 0}, 12},    // widening, along x
                      SFrustumCase{1.2f, 0.7f, 0.5f, {0, -2, 2}, 7}));  // slanted axis

// The default shape has equal radii, so the side normals have no z part. With a top radius of
// 0.001 the side becomes a cone, and every normal's z part exceeds 0.5.
TEST(FrustumShape, CylinderNormalsAreHorizontalAndConeNormalsTiltTowardsTheTip)
{
    osg::ref_ptr<osg::CFrustrumGeometry> f = new osg::CFrustrumGeometry(8);
    f->rebuild();
    for (unsigned int i = 0; i <= 8; ++i) EXPECT_NEAR(normals(*f)[2 * i].z(), 0.0f, 1e-6);
    f->setTopRadius(0.001f);
    f->rebuild();
    for (unsigned int i = 0; i <= 8; ++i) EXPECT_GT(normals(*f)[2 * i].z(), 0.5f);
}

// Centre (1, 2, 3) and height 4 put the top at z = 7. Without caps only the side strip remains, so
// the surface is open. With the top cap, the fan comes first: its first index is the centre (1, 2,
// 7) with normal +z, and its rim lies at z = 7.
TEST(FrustumShape, CapsAreFansAroundTheCentreOfTheirEnd)
{
    osg::ref_ptr<osg::CFrustrumGeometry> f = new osg::CFrustrumGeometry(6);
    f->setCentre(osg::Vec3f(1, 2, 3));
    f->setHeight(4);
    f->setBottomCap(false);
    f->setTopCap(false);
    f->rebuild();
    ASSERT_EQ(f->getNumPrimitiveSets(), 1u);
    EXPECT_EQ(f->getPrimitiveSet(0)->getMode(), GLenum(GL_QUAD_STRIP));
    STriangles open;
    open.add(*f);
    EXPECT_FALSE(open.closed());

    f->setTopCap(true);
    f->rebuild();
    ASSERT_EQ(f->getNumPrimitiveSets(), 2u);
    const osg::PrimitiveSet* fan = f->getPrimitiveSet(0);
    EXPECT_EQ(fan->getMode(), GLenum(GL_TRIANGLE_FAN));
    EXPECT_EQ(vertices(*f)[fan->index(0)], osg::Vec3(1, 2, 7));
    EXPECT_EQ(normals(*f)[fan->index(0)], osg::Vec3(0, 0, 1));
    for (unsigned int k = 1; k < fan->getNumIndices(); ++k)
        EXPECT_NEAR(vertices(*f)[fan->index(k)].z(), 7.0f, 1e-6);
}

// A zero axis cannot be normalized. The shape still comes out finite along +z with the default
// height of 1.
TEST(FrustumShape, AZeroAxisKeepsTheShapeAlongZ)
{
    osg::ref_ptr<osg::CFrustrumGeometry> f = new osg::CFrustrumGeometry(8);
    f->setAxis(osg::Vec3f(0, 0, 0));
    f->rebuild();
    for (const auto& v : vertices(*f))
    {
        EXPECT_TRUE(v.valid());
        EXPECT_GE(v.z(), 0.0f);
    }
    EXPECT_NEAR(f->getBoundingBox().zMax(), 1.0f, 1e-6);
}

// Setting the same count keeps the very same vertex array object, and the new height of 5 still
// takes effect. A count of 12 resizes to 4·12 + 6 = 54.
TEST(FrustumShape, SameSegmentCountKeepsTheArraysAndARebuildStillWorks)
{
    osg::ref_ptr<osg::CFrustrumGeometry> f = new osg::CFrustrumGeometry(10);
    f->rebuild();
    const osg::Array* before = f->getVertexArray();
    f->setSegments(10);
    f->setHeight(5);
    f->rebuild();
    EXPECT_EQ(f->getVertexArray(), before);
    EXPECT_NEAR(f->getBoundingBox().zMax(), 5.0f, 1e-6);
    f->setSegments(12);
    f->rebuild();
    EXPECT_EQ(vertices(*f).size(), 4u * 12 + 6);
}

// UINT_MAX is refused and the count stays 10. An error line naming the generator's source file is
// logged, and the next rebuild still gives 4·10 + 6 = 46 vertices. The ring refuses UINT_MAX too,
// and the sphere refuses both UINT_MAX and 0.
TEST(FrustumShape, AnImpossibleSegmentCountIsLoggedAndChangesNothing)
{
    data::test::CLogCapture log;
    osg::ref_ptr<osg::CFrustrumGeometry> f = new osg::CFrustrumGeometry(10);
    f->rebuild();
    f->setSegments(UINT_MAX);
    EXPECT_EQ(f->getSegments(), 10u);
    EXPECT_NE(log.text().find(" Error: "), std::string::npos);
    EXPECT_NE(log.text().find("GeometryGenerator.cpp>"), std::string::npos);
    f->rebuild();
    EXPECT_EQ(vertices(*f).size(), 46u);

    osg::ref_ptr<osg::CRing3DGeometry> r = new osg::CRing3DGeometry(10);
    r->setSegments(UINT_MAX);
    EXPECT_EQ(r->getSegments(), 10u);
    osg::ref_ptr<osg::CSphereGeometry> s = new osg::CSphereGeometry(10);
    s->setSegments(UINT_MAX);
    EXPECT_EQ(s->getSegments(), 10u);
    s->setSegments(0);
    EXPECT_EQ(s->getSegments(), 10u);
}

// Four quad strips of 2n + 2 points give 8n + 8 vertices. Every vertex lies at radius 2 or 3.5 and
// at height ±0.4 (half of 0.8). The volume is the thickness times the outer n-gon area minus the
// inner one.
TEST(RingShape, IsAClosedBandBetweenItsRadii)
{
    const unsigned int n = 24;
    osg::ref_ptr<osg::CRing3DGeometry> r = new osg::CRing3DGeometry(n);
    r->setRadii(2.0f, 3.5f);
    r->setThickness(0.8f);
    r->setAxis(osg::Vec3f(0, 1, 0));
    r->rebuild();
    ASSERT_EQ(vertices(*r).size(), 8 * n + 8);
    ASSERT_EQ(r->getNumPrimitiveSets(), 4u);
    for (unsigned int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(r->getPrimitiveSet(k)->getMode(), GLenum(GL_QUAD_STRIP));
        EXPECT_EQ(r->getPrimitiveSet(k)->getNumIndices(), 2 * n + 2);
    }
    const osg::Vec3 axis(0, 1, 0);
    for (const auto& v : vertices(*r))
    {
        const auto c = cylindrical(v, axis);
        EXPECT_TRUE(std::fabs(c.first - 2.0) < 1e-5 || std::fabs(c.first - 3.5) < 1e-5);
        EXPECT_NEAR(std::fabs(c.second), 0.4, 1e-5);
    }
    STriangles t;
    t.add(*r);
    EXPECT_TRUE(t.closed());
    const double expected = 0.8 * (polygonArea(3.5, n) - polygonArea(2.0, n));
    EXPECT_NEAR(t.orientedVolume(), expected, 1e-4 * expected);
}

// With inner radius 0, the inner strip collapses onto the z axis. The closed volume expected is
// the n-gon area of radius 1, that is, the default thickness times the area.
TEST(RingShape, WithNoInnerRadiusIsAClosedDisc)
{
    const unsigned int n = 32;
    osg::ref_ptr<osg::CRing3DGeometry> r = new osg::CRing3DGeometry(n);
    r->setRadii(0.0f, 1.0f);
    r->rebuild();
    STriangles t;
    t.add(*r);
    const double expected = polygonArea(1.0, n);
    EXPECT_NEAR(t.orientedVolume(), expected, 1e-4 * expected);
    // The inner strip lies on the axis.
    const osg::PrimitiveSet* inner = r->getPrimitiveSet(2);
    for (unsigned int k = 0; k < inner->getNumIndices(); ++k)
    {
        const osg::Vec3 v = vertices(*r)[inner->index(k)];
        EXPECT_NEAR(v.x() * v.x() + v.y() * v.y(), 0.0f, 1e-10);
    }
}

// An (n + 1)×(n + 1) grid of points made into n triangle strips of 2n + 2 indices. Every point
// lies at radius 2 with the unit normal v/2. As an inscribed polyhedron its volume lies between
// 0.9 and 1 times the volume of the ball.
TEST(SphereShape, HasItsRadiusRadialNormalsAndNoHoles)
{
    const unsigned int n = 16;
    osg::ref_ptr<osg::CSphereGeometry> s = new osg::CSphereGeometry(n);
    s->setRadius(2.0f);
    s->rebuild();
    ASSERT_EQ(vertices(*s).size(), (n + 1) * (n + 1));
    ASSERT_EQ(s->getNumPrimitiveSets(), n);
    for (unsigned int j = 0; j < n; ++j)
    {
        EXPECT_EQ(s->getPrimitiveSet(j)->getMode(), GLenum(GL_TRIANGLE_STRIP));
        EXPECT_EQ(s->getPrimitiveSet(j)->getNumIndices(), 2 * n + 2);
    }
    for (unsigned int i = 0; i < vertices(*s).size(); ++i)
    {
        const osg::Vec3 v = vertices(*s)[i];
        EXPECT_NEAR(v.length(), 2.0f, 1e-5);
        EXPECT_LT((normals(*s)[i] - v / 2.0f).length(), 1e-5f);
    }
    STriangles t;
    t.add(*s);
    EXPECT_TRUE(t.closed());
    // An inscribed polyhedron: a little less than the ball.
    const double ball = 4.0 / 3.0 * osg::PI * 8.0;
    EXPECT_LT(t.orientedVolume(), ball);
    EXPECT_GT(t.orientedVolume(), 0.9 * ball);
}

TEST(ArrowShape, ReachesFromTheOriginToShaftPlusHeadAlongItsDirection)
{
    osg::ref_ptr<osg::CArrow3DGeometry> a = new osg::CArrow3DGeometry(32);
    a->setParameters(1.0f, 2.5f, 1.0f, 1.0f);
    a->setDirection(osg::Vec3f(1, 0, 0));
    a->rebuild();
    ASSERT_EQ(a->getNumDrawables(), 2u);
    EXPECT_EQ(a->getDrawable(0), a->getHead());
    const osg::BoundingBox box = a->getBoundingBox();
    EXPECT_NEAR(box.xMin(), 0.0f, 1e-5);
    EXPECT_NEAR(box.xMax(), 2.0f, 1e-5);
    EXPECT_NEAR(box.yMax(), 2.5f, 1e-5);
    // The head's tip keeps a radius of 0.001.
    const osg::Vec3Array& head = vertices(*a->getHead());
    // head[1] is the head's first top-ring point: the tip sits at x = 2 with radius 0.001, not 0.
    EXPECT_NEAR(cylindrical(head[1], osg::Vec3(1, 0, 0)).first, 0.001, 1e-6);
    EXPECT_NEAR(head[1].x(), 2.0f, 1e-5);
    STriangles t;
    t.add(*a);
    // The volume is the shaft cylinder plus the head cone, each as an n-gon frustum, within 1e-3
    // relative.
    const double expected = frustumVolume(1, 1, 1, 32) + frustumVolume(2.5, 0.001, 1, 32);
    EXPECT_NEAR(t.orientedVolume(), expected, 1e-3 * expected);
}
