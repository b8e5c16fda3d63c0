// The sample head series in the real frame: its face lies where the series' orientation
// tags put it, so the default arch lies over the teeth, the axial view draws them
// towards its top and the 3D view's home looks at the face.
#include "AppTest.h"
#include "HeadFrameFixture.h"
#include "CanvasPixels.h"
#include "GuiTest.h"
#include "HeadSeries.h"
#include "TaskDriver.h"

#include "app/MainFrame.h"
#include "graph/canvas/OSGCanvas.h"
#include "graph/scene/AppMode.h"
#include "graph/scene/Scenes.h"

#include "data/curve/DentalCurve.h"
#include "data/document/GlobalSignals.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/volume/DensityData.h"

#include <gtest/gtest.h>

#include <osg/io_utils>
#include <osgViewer/Viewer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace gui::test;

namespace
{
using data::storage;

constexpr int VIEW_3D = 0, AXIAL = 1;
//! Only tooth enamel is this dense in the head.
constexpr int ENAMEL = 2000;

class HeadFaceTest : public app::test::HeadFrameFixture
{
protected:
    void showView(int commandId, int view)
    {
        OSGwxCanvas* canvas = frame->getViewCanvas(view);
        if (!canvas->IsShownOnScreen()) command(commandId);
        ASSERT_TRUE(pumpUntil([&] { return canvas->IsShownOnScreen(); }));
        canvas->requestRedraw();
        canvas->redrawIfRequested();
        pumpFor(200);
    }
    //! Client pixel of a point in volume millimetres, as a view shows it.
    wxPoint pixelOf(int view, const osg::Vec3d& volumeMm)
    {
        OSGwxCanvas* canvas = frame->getViewCanvas(view);
        const osg::Camera* cam = canvas->getViewer()->getCamera();
        const osg::Vec3d window = (volumeMm - half) * frame->getScene(view)->getSceneMatrix() *
                                  cam->getViewMatrix() * cam->getProjectionMatrix() *
                                  cam->getViewport()->computeWindowMatrix();
        return wxPoint(int(std::lround(window.x())),
                       int(std::lround(canvas->GetClientSize().y - 1 - window.y())));
    }

    osg::Vec3d half;  // half the volume's size in millimetres: its centre
};

}  // namespace

TEST_F(HeadFaceTest, TheDefaultArchLiesOverTheTeethAndTheViewsShowTheFaceInFront)
{
    // The enamel of the plane that holds the most of it, in volume millimetres.
    std::vector<osg::Vec3d> enamel;
    int teethPlane = 0;
    {
        data::CObjectPtr<data::CDensityData> v(storage().getEntry(data::Storage::PatientData));
        half = osg::Vec3d(v->getXSize() * v->getDX(), v->getYSize() * v->getDY(),
                          v->getZSize() * v->getDZ()) *
               0.5;
        int most = 0;
        for (int z = 0; z < v->getZSize(); ++z)
        {
            int count = 0;
            for (int y = 0; y < v->getYSize(); ++y)
                for (int x = 0; x < v->getXSize(); ++x) count += v->get(x, y, z) >= ENAMEL;
            if (count > most) most = count, teethPlane = z;
        }
        for (int y = 0; y < v->getYSize(); ++y)
            for (int x = 0; x < v->getXSize(); ++x)
                if (v->get(x, y, teethPlane) >= ENAMEL)
                    enamel.emplace_back((x + 0.5) * v->getDX(), (y + 0.5) * v->getDY(),
                                        (teethPlane + 0.5) * v->getDZ());
    }
    ASSERT_GT(enamel.size(), 100u);
    osg::Vec3d teeth;
    for (const osg::Vec3d& p : enamel) teeth += p;
    teeth /= double(enamel.size());

    // The default arch lies over the teeth: its front runs just before the front teeth
    // (over the lips), and the teeth lie in the front half of its opening.
    {
        data::CObjectPtr<data::CDentalCurve> curve(storage().getEntry(data::Storage::DentalCurve));
        const osg::Vec3dArray& samples = *curve->getSampleArray();
        ASSERT_GT(samples.size(), 10u);
        const auto byY = [](const osg::Vec3d& a, const osg::Vec3d& b) { return a.y() < b.y(); };
        const osg::Vec3d front = *std::min_element(samples.begin(), samples.end(), byY);
        const osg::Vec3d back = *std::max_element(samples.begin(), samples.end(), byY);
        double nearest = HUGE_VAL;
        for (const osg::Vec3d& p : enamel)
            nearest = std::min(nearest, osg::Vec2d(p.x() - front.x(), p.y() - front.y()).length());
        EXPECT_LT(nearest, 20.0) << "the arch's front " << front;
        EXPECT_GT(teeth.y(), front.y());
        EXPECT_LT(teeth.y(), (front.y() + back.y()) / 2)
            << "teeth " << teeth << ", arch from " << front << " to " << back;
    }

    // The axial view at the teeth shows them bright where they lie, above the volume's
    // middle: the face up.
    SetSliceXYPositionSignal::getInstance()->invoke(teethPlane);
    showView(CMainFrame::ID_SHOW_AXIAL_VIEW, AXIAL);
    OSGwxCanvas* axial = frame->getViewCanvas(AXIAL);
    osg::ref_ptr<osg::Image> shown;
    const auto brightShare = [&]
    {
        std::size_t bright = 0;
        for (const osg::Vec3d& p : enamel)
        {
            const wxPoint at = pixelOf(AXIAL, p);
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx)
                {
                    const int x = at.x + dx, y = at.y + dy;
                    if (x < 0 || y < 0 || x >= shown->s() || y >= shown->t()) continue;
                    const SRgb c = pixelAt(shown.get(), x, y);
                    found = c.r > 180 && c.g > 180;
                }
            bright += found;
        }
        return double(bright) / double(enamel.size());
    };
    pumpUntil(
        [&]
        {
            axial->requestRedraw();
            axial->redrawIfRequested();
            shown = grabFrame(axial);
            return shown.valid() && brightShare() > 0.9;
        },
        3000);
    ASSERT_TRUE(shown.valid());
    EXPECT_GT(brightShare(), 0.9);
    const wxPoint teethPixel = pixelOf(AXIAL, teeth), middlePixel = pixelOf(AXIAL, half);
    EXPECT_LT(teethPixel.y, middlePixel.y - 30) << teethPixel.y << " / " << middlePixel.y;
    if (const char* dir = std::getenv("OSTRADA_SCREENSHOT_DIR"))
        savePng(shown.get(), std::string(dir) + "/head-teeth.png");

    // The 3D view's home looks at the face: the teeth lie between the eye and the
    // volume's middle.
    showView(CMainFrame::ID_SHOW_3D_VIEW, VIEW_3D);
    osg::Vec3d eye, centre, up;
    frame->getViewCanvas(VIEW_3D)->getViewer()->getCamera()->getViewMatrixAsLookAt(eye, centre, up);
    const osg::Vec3d eyeInVolume = eye * frame->getScene(VIEW_3D)->getInverseSceneMatrix() + half;
    EXPECT_LT((eyeInVolume - teeth).length(), (eyeInVolume - half).length() - 30.0)
        << "eye " << eyeInVolume << ", teeth " << teeth << ", middle " << half;
    if (const char* dir = std::getenv("OSTRADA_SCREENSHOT_DIR"))
        savePng(grabFrame(frame->getViewCanvas(VIEW_3D)).get(), std::string(dir) + "/head-3d.png");
}
