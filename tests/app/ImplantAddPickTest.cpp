// Where a click adds an implant: in the normal-slice view on the slice's plane, also
// when the pointer is over one of the lines drawn over the image; in the 3D view on the
// bone model under the pointer, and nowhere when a slice stands in front of the model.
#include "ImplantFrameFixture.h"

#include "graph/scene/Gizmos.h"
#include "graph/scene/ModelVisualizer.h"
#include "graph/scene/Scenes.h"

#include "data/models/Model.h"
#include "mesh/MCTriS.h"
#include "app/AppTest.h"

#include <osg/io_utils>
#include <osgViewer/View>

#include <wx/uiaction.h>
#include <wx/time.h>

#include <cmath>
#include <optional>
#include <sstream>

using namespace implants::test;
using gui::test::pumpFor;
using gui::test::pumpUntil;

namespace
{
using app::test::appMode;

//! Whether a node path runs through `node`.
bool passes(const osg::NodePath& path, const osg::Node* node)
{
    return std::find(path.begin(), path.end(), node) != path.end();
}

class ImplantAddPickTest : public ImplantFrameFixture
{
protected:
    //! Presses and releases the left button at a client pixel of a view, as a person
    //! clicks: apart from the last click, so that no two merge into a double click.
    void click(int view, const wxPoint& at)
    {
        static wxLongLong lastClick = 0;
        const wxLongLong since = wxGetLocalTimeMillis() - lastClick;
        if (since < 700) pumpFor(static_cast<int>((700 - since).ToLong()));
        OSGwxCanvas* canvas = frame->getViewCanvas(view);
        wxUIActionSimulator sim;
        sim.MouseMove(canvas->ClientToScreen(at));
        pumpFor(80);
        sim.MouseClick();
        lastClick = wxGetLocalTimeMillis();
        pumpFor(150);
    }
    //! Window matrix of a view: world to window pixels (y up).
    osg::Matrixd toWindow(int view)
    {
        const osg::Camera* cam = frame->getViewCanvas(view)->getViewer()->getCamera();
        return cam->getViewMatrix() * cam->getProjectionMatrix() *
               cam->getViewport()->computeWindowMatrix();
    }
    //! The client pixel that shows a world point. The viewer takes client pixel
    //! (x, y) for the window point (x, height - 1 - y).
    wxPoint pixelOfWorld(int view, const osg::Vec3d& world)
    {
        const osg::Vec3d w = world * toWindow(view);
        const int h = frame->getViewCanvas(view)->GetClientSize().y;
        return wxPoint(int(std::lround(w.x())), int(std::lround(h - 1 - w.y())));
    }
    //! The intersections the view itself finds under a client pixel, nearest first.
    osgUtil::LineSegmentIntersector::Intersections hitsAt(int view, const wxPoint& p)
    {
        OSGwxCanvas* canvas = frame->getViewCanvas(view);
        osgUtil::LineSegmentIntersector::Intersections hits;
        const int h = canvas->GetClientSize().y;
        canvas->getViewer()->computeIntersections(canvas->getViewer()->getCamera(),
                                                  osgUtil::Intersector::WINDOW, float(p.x),
                                                  float(h - 1 - p.y), hits);
        return hits;
    }
    //! Volume millimetres of a world point of a view's scene.
    osg::Vec3d volumeOfWorld(int view, const osg::Vec3d& world)
    {
        return world * frame->getScene(view)->getInverseSceneMatrix() + realHalf();
    }
};

TEST_F(ImplantAddPickTest, AClickInTheNormalSliceViewAddsOnThePlaneWhereverItFallsOnTheImage)
{
    showView(NORMAL);
    scene::CNormalScene* normal = normalScene();
    ASSERT_NE(normal, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return normal->hasValidPlane(); }));
    frame->getViewCanvas(NORMAL)->Refresh();
    pumpFor(300);
    const osg::Vec3d curvePoint = GetCurvePointSignal::getInstance()->invoke();
    osg::Vec3d n = GetCurveDirectionSignal::getInstance()->invoke();
    n.z() = 0;
    n.normalize();
    const osg::Matrixd imageToWorld = normal->getImage()->getWorldMatrices().front();
    const double height = 2.0 * realHalf().z();
    // Where the slice's sampler reads a point of the image: across against the curve's
    // normal from the curve point, up from the volume's mid-height.
    const auto volumeOfImage = [&](const osg::Vec3d& p)
    {
        const osg::Vec3d across(n.y(), -n.x(), 0);
        return osg::Vec3d(curvePoint.x(), curvePoint.y(), height / 2 + p.y()) - across * p.x();
    };
    scene::COrientableLineGizmo* axialLine = normal->getAxialSlice()->getGizmo();
    const osg::Vec3d onAxialLine =
        osg::Vec3d(axialLine->getPoint() + axialLine->getDirection() * 0.3) *
        axialLine->getWorldMatrices().front() * osg::Matrixd::inverse(imageToWorld);
    const struct
    {
        const char* name;
        osg::Vec3d onImage;  // image millimetres: across from the curve, up from mid-height
    } cases[] = {
        {"the bare image", osg::Vec3d(8, 5, 0)},
        {"the axial slice's line", osg::Vec3d(onAxialLine.x(), onAxialLine.y(), 0)},
        {"the curve's crossing line", osg::Vec3d(0, 9, 0)},
    };
    const double pixelMm = 1.0 / (osg::Vec3d(1, 0, 0) * imageToWorld * toWindow(NORMAL) -
                                  osg::Vec3d(0, 0, 0) * imageToWorld * toWindow(NORMAL))
                                     .length();
    for (const auto& c : cases)
    {
        DeleteAllImplantsSignal::getInstance()->invoke();
        const wxPoint pixel = pixelOfWorld(NORMAL, c.onImage * imageToWorld);
        appMode()->setMode(scene::CAppMode::MODE_IMPLANT_ADD);
        click(NORMAL, pixel);
        ASSERT_TRUE(pumpUntil([&] { return used() == 1; })) << c.name;
        EXPECT_EQ(appMode()->current, scene::CAppMode::MODE_TRACKBALL) << c.name;
        // On the slice's plane, under the pointer within a pixel and a half.
        const osg::Vec3d entry = implantIn(0).getEntryPoint();
        EXPECT_NEAR((entry - curvePoint) * n, 0.0, 0.05) << c.name << ": " << entry;
        EXPECT_LT((entry - volumeOfImage(c.onImage)).length(), 1.5 * pixelMm)
            << c.name << ": " << entry << " / " << volumeOfImage(c.onImage);
    }
}

TEST_F(ImplantAddPickTest, AClickInThe3DViewAddsOnTheBoneModelUnlessASliceIsInFront)
{
    command(CMainFrame::ID_CREATE_SURFACE_MODEL);
    {
        data::CObjectPtr<data::CModel> model(storage().getEntry(data::Storage::Model1));
        ASSERT_TRUE(model->getMesh() && model->getMesh()->getCount() > 0);
    }
    showView(VIEW_3D);
    OSGwxCanvas* canvas = frame->getViewCanvas(VIEW_3D);
    scene::CSceneOSG* scene = frame->getScene(VIEW_3D);
    canvas->Refresh();
    pumpFor(500);

    // Pixels where the view's own pick meets the bone model first, and where it meets
    // a slice first with the model behind it.
    const auto onModel = [](const osg::NodePath& path)
    {
        for (const osg::Node* node : path)
            if (auto* m = dynamic_cast<const osg::CAnyModelVisualizer<data::CModel>*>(node))
                if (m->getEntryId() == data::Storage::Model1) return true;
        return false;
    };
    const osg::Node* const slices[] = {scene->getSliceXY(), scene->getSliceXZ(),
                                       scene->getSliceYZ()};
    const auto onSlice = [&](const osg::NodePath& path)
    {
        for (const osg::Node* slice : slices)
            if (passes(path, slice)) return true;
        return false;
    };
    osg::Vec3d eye, centre, up;
    canvas->getViewer()->getCamera()->getViewMatrixAsLookAt(eye, centre, up);
    osg::Vec3d towardsEye = eye - centre;
    towardsEye.normalize();
    std::optional<std::pair<wxPoint, osg::Vec3d>> modelFirst;
    std::optional<wxPoint> sliceFirst;
    const wxSize size = canvas->GetClientSize();
    for (int y = size.y / 4; y < 3 * size.y / 4 && !(modelFirst && sliceFirst); y += 7)
        for (int x = size.x / 4; x < 3 * size.x / 4 && !(modelFirst && sliceFirst); x += 7)
        {
            const auto hits = hitsAt(VIEW_3D, wxPoint(x, y));
            if (hits.empty()) continue;
            const auto& first = *hits.begin();
            // Where the bone faces the eye, so that a pixel's error is no depth's.
            if (!modelFirst && onModel(first.nodePath) &&
                std::abs(first.getWorldIntersectNormal() * towardsEye) > 0.8)
                modelFirst.emplace(wxPoint(x, y), first.getWorldIntersectPoint());
            if (!sliceFirst && onSlice(first.nodePath))
                for (const auto& hit : hits)
                    if (onModel(hit.nodePath))
                    {
                        sliceFirst = wxPoint(x, y);
                        break;
                    }
        }
    ASSERT_TRUE(modelFirst.has_value());
    ASSERT_TRUE(sliceFirst.has_value());

    // Behind a slice: nothing is added and the mode stays for the next click.
    appMode()->setMode(scene::CAppMode::MODE_IMPLANT_ADD);
    click(VIEW_3D, *sliceFirst);
    pumpFor(300);
    EXPECT_EQ(used(), 0);
    EXPECT_EQ(appMode()->current, scene::CAppMode::MODE_IMPLANT_ADD);

    // On the model: one implant where the pointer meets the bone, across the head.
    click(VIEW_3D, modelFirst->first);
    ASSERT_TRUE(pumpUntil([&] { return used() == 1; }));
    EXPECT_EQ(appMode()->current, scene::CAppMode::MODE_TRACKBALL);
    const data::CImplant implant = implantIn(0);
    EXPECT_LT(
        (osg::Vec3d(implant.getEntryPoint()) - volumeOfWorld(VIEW_3D, modelFirst->second)).length(),
        0.5)
        << implant.getEntryPoint();
    EXPECT_LT((osg::Vec3d(implant.getDirection()) - osg::Vec3d(1, 0, 0)).length(), 1e-6);
    osg::CImplantVisualizer* shown = visualizer(VIEW_3D, 0);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(pumpUntil([&] { return shown->isShown(); }));
    if (const char* dir = std::getenv("OSTRADA_SCREENSHOT_DIR"))
        gui::test::savePng(gui::test::grabFrame(canvas).get(),
                           std::string(dir) + "/implant-3d.png");
}

}  // namespace
