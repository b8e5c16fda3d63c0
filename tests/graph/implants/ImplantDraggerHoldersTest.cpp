/*
 * Attaches each kind of dragger holder (orthogonal slice, 3D view, normal plane) to a
 * CDraggableGeometry placed at (1, 2, 3) and checks the built handles without rendering them.
 * Sizes follow the implant length L through q = L / 3: the ring spans q to q + 2, translation
 * handles sit at L + 4 and -(q + 6), and the 3D view-plane balls at L + 8 and -(q + 10), so L = 10
 * gives a ring from 3.33 to 5.33 and an upper ball at 14. Further tests check that repeating a
 * length changes nothing, the resting and held colours, which dragger parents each handle, and the
 * rings' depth-test state.
 */
#include "graph/implants/DraggableGeometry.h"
#include "graph/implants/ImplantDraggerHolders.h"

#include <osg/AutoTransform>
#include <osg/Material>

#include <gtest/gtest.h>

#include <cmath>

using namespace osgManipulator;

namespace
{
// Colour every dragger's material 1 must have when held.
const osg::Vec4 YELLOW(1, 1, 0, 1);
const osg::Vec4 BLACK(0, 0, 0, 1);

//! Radii of the ring's vertices from its axis: the smallest and the largest.
std::pair<float, float> ringRadii(osg::CRing3DGeometry* ring)
{
    const auto& v = *static_cast<const osg::Vec3Array*>(ring->getVertexArray());
    // lo starts far above any ring radius so the first vertex replaces it; the radius is measured
    // from the ring's own z axis, so height is ignored.
    float lo = 1e9f, hi = 0;
    for (const auto& p : v)
    {
        const float r = std::hypot(p.x(), p.y());
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
    return {lo, hi};
}

float ballRadius(osg::CSphereGeometry* ball)
{
    // Assumes the sphere is centred on its local origin, so any vertex gives the radius.
    return (*static_cast<const osg::Vec3Array*>(ball->getVertexArray()))[0].length();
}

// A handle's offset along the dragger's z axis, which is the implant axis.
double up(osg::MatrixTransform* t) { return t->getMatrix().getTrans().z(); }

template <class TDragger>
void expectColours(TDragger* d, const osg::Vec4& normal)
{
    // Material 0 holds the resting colour and material 1 the held one, and front and back must
    // agree.
    for (int i = 0; i < 2; ++i)
    {
        const osg::Material* m = d->getMaterial(i);
        const osg::Vec4 expected = i == 0 ? normal : YELLOW;
        EXPECT_EQ(m->getDiffuse(osg::Material::FRONT), expected) << "material " << i;
        EXPECT_EQ(m->getDiffuse(osg::Material::BACK), expected) << "material " << i;
        EXPECT_EQ(m->getSpecular(osg::Material::FRONT), BLACK);
        EXPECT_EQ(m->getAmbient(osg::Material::BACK), BLACK);
    }
}

osg::ref_ptr<osg::CDraggableGeometry> newNode()
{
    // Tests later find this translation on the composite dragger rather than on the holder.
    return new osg::CDraggableGeometry(osg::Matrixd::translate(1, 2, 3), 0, true);
}
}  // namespace

class HolderSizes : public ::testing::TestWithParam<float>
{
};

TEST_P(HolderSizes, DraggersAreSizedFromTheImplantLength)
{
    const float L = GetParam();
    // For L = 8.5, q is about 2.83, so the ring spans 2.83 to 4.83 and the lower ball sits at
    // -8.83.
    const float q = L / 3.0f;

    auto node = newNode();
    osg::ref_ptr<COrthoPlaneDraggerHolder> ortho =
        new COrthoPlaneDraggerHolder(node.get(), osg::Plane(0, 0, 1, 0));
    ortho->setLength(L);
    EXPECT_EQ(ortho->getLength(), L);
    const auto rr = ringRadii(ortho->getRotationDragger()->getRing());
    EXPECT_NEAR(rr.first, q, 1e-5);
    EXPECT_NEAR(rr.second, q + 2, 1e-5);
    EXPECT_NEAR(up(ortho->getTranslationDragger()->getUpperTransform()), L + 4, 1e-5);
    EXPECT_NEAR(up(ortho->getTranslationDragger()->getLowerTransform()), -(q + 6), 1e-5);
    // Ortho balls keep radius 1.5 at every length, while the 3D view and normal-plane balls use
    // 1.0.
    EXPECT_NEAR(ballRadius(ortho->getTranslationDragger()->getBall(0)), 1.5f, 1e-5);
    EXPECT_NEAR(ballRadius(ortho->getTranslationDragger()->getBall(1)), 1.5f, 1e-5);

    auto node3d = newNode();
    osg::ref_ptr<C3DViewDraggerHolder> view3d = new C3DViewDraggerHolder(node3d.get());
    view3d->setLength(L);
    const auto r3 = ringRadii(view3d->getRotationDragger()->getRing());
    EXPECT_NEAR(r3.first, q, 1e-5);
    EXPECT_NEAR(r3.second, q + 2, 1e-5);
    auto* arrows = view3d->getTranslationDragger();
    EXPECT_NEAR(up(arrows->getUpperTransform()), L + 4, 1e-5);
    EXPECT_NEAR(up(arrows->getLowerTransform()), -(q + 6), 1e-5);
    // The lower arrow keeps pointing down the axis.
    const osg::Vec3d down =
        osg::Matrixd::transform3x3(osg::Vec3d(0, 0, 1), arrows->getLowerTransform()->getMatrix());
    // The lower arrow's transform turns its local z onto -z.
    EXPECT_LT((down - osg::Vec3d(0, 0, -1)).length(), 1e-9);
    auto* plane = view3d->getViewPlaneDragger();
    EXPECT_NEAR(up(plane->getUpperTransform()), L + 8, 1e-5);
    EXPECT_NEAR(up(plane->getLowerTransform()), -(q + 10), 1e-5);
    EXPECT_NEAR(ballRadius(plane->getBall(0)), 1.0f, 1e-5);

    auto nodeN = newNode();
    osg::ref_ptr<CNormalPlaneDraggerHolder> normal =
        new CNormalPlaneDraggerHolder(nodeN.get(), osg::Plane(0, 0, 1, 0));
    normal->setLength(L);
    const auto rn = ringRadii(normal->getRotationDragger()->getRing());
    // For the normal-plane ring only the outer radius is checked.
    EXPECT_NEAR(rn.second, q + 2, 1e-5);
    EXPECT_NEAR(up(normal->getTranslationDragger()->getUpperTransform()), L + 4, 1e-5);
    EXPECT_NEAR(ballRadius(normal->getTranslationDragger()->getBall(0)), 1.0f, 1e-5);
}

// 8.5 gives a q that is not a whole number.
INSTANTIATE_TEST_SUITE_P(Lengths, HolderSizes, ::testing::Values(10.0f, 8.5f, 13.0f, 6.0f, 16.0f));

TEST(HolderSizes, TheSameLengthTwiceChangesNothing)
{
    auto node = newNode();
    osg::ref_ptr<COrthoPlaneDraggerHolder> h =
        new COrthoPlaneDraggerHolder(node.get(), osg::Plane(0, 0, 1, 0));
    h->setLength(10);
    // Manual changes that a real length change would override.
    h->getRotationDragger()->setRingRadii(1, 2);
    h->getTranslationDragger()->setHandleSize(4);
    // Repeating length 10 keeps the manual outer radius 2, and setHandleSize alone has not redrawn
    // the ball.
    h->setLength(10);
    EXPECT_EQ(h->getRotationDragger()->getRing()->getOuterRadius(), 2.0f);
    EXPECT_NEAR(ballRadius(h->getTranslationDragger()->getBall(0)), 1.5f, 1e-5);
    // A new length rebuilds both: outer radius 12 / 3 + 2 = 6, and the balls now take the handle
    // size 4 set earlier.
    h->setLength(12);
    EXPECT_NEAR(h->getRotationDragger()->getRing()->getOuterRadius(), 6.0f, 1e-5);
    EXPECT_NEAR(ballRadius(h->getTranslationDragger()->getBall(0)), 4.0f, 1e-5);
}

TEST(HolderColours, OrthoDraggersTakeTheColourOfTheSliceNormalAndYellowWhenHeld)
{
    const struct
    {
        osg::Plane plane;
        osg::Vec4 colour;
    } cases[] = {
        {osg::Plane(0, 0, 1, 0), osg::Vec4(0, 0, 1, 1)},  // axial
        {osg::Plane(0, 1, 0, 0), osg::Vec4(0, 1, 0, 1)},  // coronal
        {osg::Plane(1, 0, 0, 0), osg::Vec4(1, 0, 0, 1)},  // sagittal
        {osg::Plane(0, 0.6, 0.8, 0), osg::Vec4(0, 0, 0, 0)},
    };
    for (const auto& c : cases)
    {
        auto node = newNode();
        osg::ref_ptr<COrthoPlaneDraggerHolder> h =
            new COrthoPlaneDraggerHolder(node.get(), c.plane);
        expectColours(h->getTranslationDragger(), c.colour);
        expectColours(h->getRotationDragger(), c.colour);
    }
}

TEST(HolderColours, ThreeDAndNormalViewDraggersHaveTheirOwnColours)
{
    auto node = newNode();
    osg::ref_ptr<C3DViewDraggerHolder> h = new C3DViewDraggerHolder(node.get());
    expectColours(h->getTranslationDragger(), osg::Vec4(0, 0, 1, 1));
    // View-plane balls are (1, 0.55, 0), and the three rings are red, green and blue in index
    // order.
    expectColours(h->getViewPlaneDragger(), osg::Vec4(1, 0.55f, 0, 1));
    expectColours(h->getRotationDragger()->getCylinderDragger(0), osg::Vec4(1, 0, 0, 1));
    expectColours(h->getRotationDragger()->getCylinderDragger(1), osg::Vec4(0, 1, 0, 1));
    expectColours(h->getRotationDragger()->getCylinderDragger(2), osg::Vec4(0, 0, 1, 1));

    auto nodeN = newNode();
    osg::ref_ptr<CNormalPlaneDraggerHolder> n =
        new CNormalPlaneDraggerHolder(nodeN.get(), osg::Plane(0, 0, 1, 0));
    // Every normal-plane handle shares the colour (1, 0, 1).
    expectColours(n->getTranslationDragger(), osg::Vec4(1, 0, 1, 1));
    expectColours(n->getRotationDragger(), osg::Vec4(1, 0, 1, 1));
}

TEST(HolderStructure, AHolderHangsBelowTheCompositeWhichParentsEveryDragger)
{
    auto node = newNode();
    osg::ref_ptr<C3DViewDraggerHolder> h = new C3DViewDraggerHolder(node.get());
    auto* composite = node->getCompositeDragger();
    // The holder is the composite's only dragger and only child, with an identity matrix, while
    // the placement sits on the composite.
    ASSERT_EQ(composite->getNumDraggers(), 1u);
    EXPECT_EQ(composite->getDragger(0), h.get());
    EXPECT_EQ(composite->getChild(0), h.get());
    EXPECT_TRUE(h->getMatrix().isIdentity());
    EXPECT_EQ(composite->getMatrix().getTrans(), osg::Vec3d(1, 2, 3));
    // The sub-draggers report the composite as their parent, not the holder.
    EXPECT_EQ(h->getTranslationDragger()->getParentDragger(), composite);
    EXPECT_EQ(h->getViewPlaneDragger()->getParentDragger(), composite);
    auto* rotation = h->getRotationDragger();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rotation->getCylinderDragger(i)->getParentDragger(), composite);
    EXPECT_EQ(rotation->getFreeDragger()->getParentDragger(), composite);

    // One ring geode serves all three rings, turned onto x, -y and z.
    osg::Node* ring = rotation->getCylinderDragger(0)->getChild(0);
    EXPECT_EQ(rotation->getCylinderDragger(1)->getChild(0), ring);
    EXPECT_EQ(rotation->getCylinderDragger(2)->getChild(0), ring);
    // Ring i's local z, mapped through its matrix, gives the rotation axes x, -y and z.
    const osg::Vec3d axes[3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i)
    {
        const osg::Vec3d axis = osg::Matrixd::transform3x3(
            osg::Vec3d(0, 0, 1), rotation->getCylinderDragger(i)->getMatrix());
        EXPECT_LT((axis - axes[i]).length(), 1e-9) << "ring " << i;
    }
    h->setLength(9);
    // The shared ring geometry is resized once for all three rings: 9 / 3 + 2 = 5.
    EXPECT_NEAR(ringRadii(rotation->getRing()).second, 5.0f, 1e-5);
}

TEST(HolderStructure, OrthoAndNormalRingsAreDrawnWithoutDepthTest)
{
    auto node = newNode();
    osg::ref_ptr<COrthoPlaneDraggerHolder> o =
        new COrthoPlaneDraggerHolder(node.get(), osg::Plane(0, 0, 1, 0));
    EXPECT_EQ(
        o->getRotationDragger()->getStateSet()->getMode(GL_DEPTH_TEST) & osg::StateAttribute::ON,
        0u);
    auto nodeN = newNode();
    osg::ref_ptr<CNormalPlaneDraggerHolder> n =
        new CNormalPlaneDraggerHolder(nodeN.get(), osg::Plane(0, 0, 1, 0));
    EXPECT_EQ(
        n->getRotationDragger()->getStateSet()->getMode(GL_DEPTH_TEST) & osg::StateAttribute::ON,
        0u);
    // The drawn handles: the ring facing the camera and two balls.
    EXPECT_EQ(o->getTranslationDragger()->getNumChildren(), 2u);
    // The ring is the first child, under an AutoTransform, and the translation dragger's two
    // children are its balls.
    EXPECT_TRUE(dynamic_cast<osg::AutoTransform*>(o->getRotationDragger()->getChild(0)));
}
