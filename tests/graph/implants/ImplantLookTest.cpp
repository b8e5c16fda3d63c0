// What the implant draggers and bodies look like in a window: colour features of the
// rendered image. Set OSTRADA_SHOTS_DIR to keep the images as PNG files.
#include "graph/implants/DraggableGeometry.h"
#include "graph/implants/ImplantBody.h"
#include "graph/implants/ImplantDraggerHolders.h"

#include "CatalogueFixture.h"
#include "graph/scene/DragRig.h"

#include "data/document/GlobalSignals.h"

#include <osgDB/WriteFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using implants::test::CDragRig;

namespace
{
class ImplantLookTest : public implants::test::CatalogueFixture
{
public:
    //! A body of the full catalogue type under a draggable geometry at `placement`.
    osg::ref_ptr<osg::CDraggableGeometry> implantAt(const osg::Matrixd& placement, int status)
    {
        osg::ref_ptr<osg::CDraggableGeometry> node =
            new osg::CDraggableGeometry(placement, 0, true);
        node->setGeometry(new osg::CIGComposite(implantOf(FULL, status)));
        return node;
    }

    static void keep(const osg::Image& image, const char* name)
    {
        if (const char* dir = std::getenv("OSTRADA_SHOTS_DIR"))
            osgDB::writeImageFile(image, std::string(dir) + "/" + name);
    }

    //! Pixels of the image for which `test` holds.
    static int count(const osg::Image& image, const std::function<bool(const osg::Vec4&)>& test)
    {
        int n = 0;
        for (int y = 0; y < image.t(); ++y)
            for (int x = 0; x < image.s(); ++x)
                if (test(image.getColor(x, y))) ++n;
        return n;
    }

    static bool mostly(const osg::Vec4& c, int channel)
    {
        for (int i = 0; i < 3; ++i)
            if (i != channel && c[i] > 0.35f * c[channel]) return false;
        return c[channel] > 0.3f;
    }
};
}  // namespace

TEST_F(ImplantLookTest, AxialViewShowsABlueRingAndBallsAroundALightBlueBody)
{
    // The implant tipped towards +x, seen from above.
    const osg::Matrixd placement = osg::Matrixd::rotate(osg::Vec3d(0, 0, 1), osg::Vec3d(1, 0, -1));
    auto node = implantAt(placement, 0);
    osg::ref_ptr<COrthoPlaneDraggerHolder> holder =
        new COrthoPlaneDraggerHolder(node.get(), osg::Plane(0, 0, 1, 0));
    holder->setLength(10);
    CDragRig rig(node.get());
    osg::ref_ptr<osg::Image> shot = rig.grab();
    keep(*shot, "implant-axial.png");

    // The ring, left of the implant where nothing else lies.
    const osg::Vec4 ring = CDragRig::pixel(*shot, rig.toPixel(osg::Vec3d(-4.3, 0, 0)));
    EXPECT_TRUE(mostly(ring, 2)) << ring.r() << " " << ring.g() << " " << ring.b();
    // The body halfway down the axis: bluish, lit, not a handle colour.
    const osg::Vec4 body = CDragRig::pixel(*shot, rig.toPixel(osg::Vec3d(0, 0, 5) * placement));
    EXPECT_GT(body.b(), body.r());
    EXPECT_GT(body.r(), 0.2f);
    // Nothing red or green in an axial view.
    EXPECT_EQ(count(*shot, [](const osg::Vec4& c) { return mostly(c, 0) || mostly(c, 1); }), 0);
}

TEST_F(ImplantLookTest, ThreeDViewShowsRingsInTheAxisColoursAndOrangeBalls)
{
    const osg::Matrixd placement = osg::Matrixd::rotate(osg::Vec3d(0, 0, 1), osg::Vec3d(0, 1, 0)) *
                                   osg::Matrixd::translate(0, -8, 0);
    auto node = implantAt(placement, 1);
    osg::ref_ptr<C3DViewDraggerHolder> holder = new C3DViewDraggerHolder(node.get());
    holder->setLength(10);
    CDragRig rig(node.get());
    rig.lookAt(osg::Vec3d(60, -40, 80), osg::Vec3d(0, 0, 0), osg::Vec3d(0, 0, 1));
    osg::ref_ptr<osg::Image> shot = rig.grab();
    keep(*shot, "implant-3d.png");

    EXPECT_GT(count(*shot, [](const osg::Vec4& c) { return mostly(c, 0); }), 50);
    EXPECT_GT(count(*shot, [](const osg::Vec4& c) { return mostly(c, 1); }), 50);
    EXPECT_GT(count(*shot, [](const osg::Vec4& c) { return mostly(c, 2); }), 50);
    const int orange = count(
        *shot, [](const osg::Vec4& c)
        { return c.r() > 0.4f && c.g() > 0.35f * c.r() && c.g() < 0.8f * c.r() && c.b() < 0.1f; });
    EXPECT_GT(orange, 20);
}

TEST_F(ImplantLookTest, NormalViewShowsMagentaHandles)
{
    auto node = implantAt(osg::Matrixd::identity(), 2);
    osg::ref_ptr<CNormalPlaneDraggerHolder> holder =
        new CNormalPlaneDraggerHolder(node.get(), osg::Plane(0, 0, 1, 0));
    holder->setLength(10);
    osg::Vec3f p(0, 0, 0), d(0, 1, 0);
    NormalPlaneMovedSignal::getInstance()->invoke(p, d);
    CDragRig rig(node.get());
    rig.lookAt(osg::Vec3d(0, 100, 0), osg::Vec3d(0, 0, 0), osg::Vec3d(0, 0, 1));
    osg::ref_ptr<osg::Image> shot = rig.grab();
    keep(*shot, "implant-normal.png");

    const osg::Vec4 ball = CDragRig::pixel(*shot, rig.toPixel(osg::Vec3d(0, 0, 14)));
    EXPECT_GT(ball.r(), 0.3f);
    EXPECT_GT(ball.b(), 0.3f);
    EXPECT_LT(ball.g(), 0.1f);
    // Flagged implant: a light red head at the entry point.
    const osg::Vec4 head = CDragRig::pixel(*shot, rig.toPixel(osg::Vec3d(1.0, 0, 0.5)));
    EXPECT_GT(head.r(), head.b());
}
