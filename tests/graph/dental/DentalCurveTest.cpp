// The dental curve in an axial view on the real head CT, edited with the real pointer.

#include "core/data/FreshStorage.h"
#include "graph/vr/gl/HeadVolume.h"
#include "support/CanvasPixels.h"
#include "support/GuiTest.h"

#include "data/curve/DentalCurve.h"
#include "data/document/Examination.h"
#include "data/document/GlobalSignals.h"
#include "data/slices/CurvedSlice.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/StorageIds.h"
#include "data/volume/DensityData.h"
#include "graph/canvas/Ortho2DCanvas.h"
#include "graph/dental/DentalCurveVisualizer.h"
#include "graph/scene/AppMode.h"
#include "graph/scene/Scenes.h"

#include <gtest/gtest.h>

#include <osg/Texture2D>
#include <osgUtil/LineSegmentIntersector>
#include <osgViewer/Viewer>

#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/uiaction.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using EventType = osgGA::GUIEventAdapter::EventType;
using data::Storage::DentalCurve;

//! Gives the draggers of the scene the press that picked them, the drags and the
//! release, in the object-manipulation mode, as the scenes' dragger handler does.
class CDraggerHandler : public osgGA::GUIEventHandler
{
public:
    // On a press in the object manipulation mode, finds the first dragger on the node path of the
    // first intersection, records it in picked and hands it the press; drags and releases go to
    // that dragger until the release clears it. Returns false throughout, so the viewer's other
    // handlers still see every event.
    bool handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) override
    {
        const EventType type = ea.getEventType();
        // Intersections need a view; with any other action adapter the event is left alone.
        auto* view = dynamic_cast<osgViewer::View*>(&aa);
        if (!view) return false;
        const bool manipulating =
            scene::CAppMode::getInstance()->current == scene::CAppMode::MODE_OBJECT_MANIPULATION;
        if (type == EventType::PUSH)
        {
            // Each press forgets the previous dragger and hit list, even outside the manipulation
            // mode.
            m_active = nullptr;
            m_pointer.reset();
            if (!manipulating) return false;
            osgUtil::LineSegmentIntersector::Intersections hits;
            // A press that hits nothing keeps no dragger, so the following drag and release are
            // only counted.
            if (!view->computeIntersections(ea, hits)) return false;
            m_pointer.setCamera(view->getCamera());
            m_pointer.setMousePosition(ea.getX(), ea.getY());
            for (const auto& hit : hits)
                m_pointer.addIntersection(hit.nodePath, hit.getLocalIntersectPoint());
            // Only the first hit's node path is searched, and the first dragger found on it wins.
            for (osg::Node* node : m_pointer._hitList.front().first)
                if (auto* dragger = dynamic_cast<osgManipulator::Dragger*>(node))
                {
                    m_active = dragger;
                    picked.push_back(dragger);
                    break;
                }
            if (m_active) m_active->handle(m_pointer, ea, aa);
            return false;
        }
        if (type == EventType::DRAG || type == EventType::RELEASE)
        {
            // Moves and releases are counted even when no dragger was picked; the fixture's drag()
            // waits on releases.
            ++moves;
            if (type == EventType::RELEASE) ++releases;
            if (!m_active) return false;
            // Rewinds to the first stored hit so the dragger sees the same pick it got on the
            // press.
            m_pointer._hitIter = m_pointer._hitList.begin();
            m_pointer.setCamera(view->getCamera());
            m_pointer.setMousePosition(ea.getX(), ea.getY());
            m_active->handle(m_pointer, ea, aa);
            // The dragger is dropped after the release, so a later drag without a new press
            // reaches nothing.
            if (type == EventType::RELEASE) m_active = nullptr;
        }
        return false;
    }

    // Every dragger picked by a press, in order, kept for inspection.
    std::vector<osgManipulator::Dragger*> picked;
    int moves = 0;
    int releases = 0;

private:
    osgManipulator::PointerInfo m_pointer;
    // Held by ref_ptr so the dragger outlives a scene change in the middle of a drag.
    osg::ref_ptr<osgManipulator::Dragger> m_active;
};

//! Copies the head CT into the patient data entry as a load does.
void storeVolume(const data::CDensityData& head, data::CExtendedExamination& exam)
{
    // Fills the storage's patient data entry from the head, then tells the examination the density
    // data changed.
    auto* storage = data::CDataStorage::getInstance();
    {
        data::CObjectPtr<data::CDensityData> volume(
            storage->getEntry(data::Storage::PatientData, data::ENTRY_READ));
        volume->resize(head.getXSize(), head.getYSize(), head.getZSize(), 3);
        volume->setVoxel(head.getDX(), head.getDY(), head.getDZ());
        for (int z = 0; z < head.getZSize(); ++z)
            for (int y = 0; y < head.getYSize(); ++y)
                for (int x = 0; x < head.getXSize(); ++x) volume->set(x, y, z, head.get(x, y, z));
        volume->mirrorMargin();
        volume->setPatientData(true);
        // Invalidating the entry lets its listeners see the new volume before the examination is
        // told.
        storage->invalidate(volume.getEntry(), 0);
    }
    exam.densityDataChanged(data::Storage::PatientData);
}

//! An axial slice of the head as a grey texture on a quad of the volume's size.
osg::ref_ptr<osg::Geode> sliceQuad(const data::CDensityData& head, int z)
{
    const int nx = head.getXSize(), ny = head.getYSize();
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(nx, ny, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE);
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x)
        {
            // Maps values -1000 to 2000 onto 0 to 255 and clamps the rest; for example 500 gives
            // 1500 * 255 / 3000 = 127.
            const int v = (head.get(x, y, z) + 1000) * 255 / 3000;
            *image->data(x, y) = static_cast<unsigned char>(std::min(255, std::max(0, v)));
        }
    // The quad spans the volume in millimetres and is centred on the origin.
    const float w = float(nx * head.getDX()), h = float(ny * head.getDY());
    osg::ref_ptr<osg::Geometry> quad = osg::createTexturedQuadGeometry(
        osg::Vec3(-w / 2, -h / 2, 0), osg::Vec3(w, 0, 0), osg::Vec3(0, h, 0));
    quad->getOrCreateStateSet()->setTextureAttributeAndModes(0, new osg::Texture2D(image.get()));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(quad.get());
    // Lighting is off so the grey values reach the screen unchanged.
    geode->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    return geode;
}

class DentalCurveTest : public ::testing::Test
{
protected:
    // Canvas width and height in pixels; build() waits for exactly this client size.
    static constexpr int SIZE = 512;

    void SetUp() override
    {
        head = vrtest::headVolume();
        ASSERT_NE(head, nullptr) << "the head CT could not be made";
        exam = std::make_unique<data::CExtendedExamination>();
        // Makes the patient data the active data set before anything is built.
        SetActiveDataSetSignal::getInstance()->invoke(data::Storage::PatientData);
        scene::CAppMode::getInstance()->resetMode();
    }

    void TearDown() override
    {
        if (frame)
        {
            wxUIActionSimulator sim;
            if (wxGetMouseState().LeftIsDown()) sim.MouseUp(wxMOUSE_BTN_LEFT);
            // Drops the visualizer before the frame and canvas are destroyed.
            curve = nullptr;
            gui::test::destroyAndPump(frame);
        }
        frame = nullptr;
        scene::CAppMode::getInstance()->resetMode();
        exam.reset();
    }

    //! The axial scene: volume-sized slice, curve node on top, the scene turned by pi
    //! about z and pushed to z = 1000 as the axial view does.
    //! realScene: the program's axial scene with its own slices and dragger handler in
    //! place of the test's quad and handler.
    void build(bool loadVolume = true, bool realScene = false)
    {
        // Without loadVolume the curve starts on the default volume, as the last test needs.
        if (loadVolume) storeVolume(*head, *exam);
        frame = new wxFrame(nullptr, wxID_ANY, "Dental curve", wxPoint(10, 10));
        auto* sizer = new wxBoxSizer(wxHORIZONTAL);
        frame->SetSizer(sizer);
        canvas = new OSGwxOrtho2DCanvas(frame, wxID_ANY, wxDefaultPosition, wxSize(SIZE, SIZE));
        canvas->SetMinSize(wxSize(SIZE, SIZE));
        sizer->Add(canvas, 0, wxALL, 0);
        sizer->Fit(frame);

        if (realScene)
        {
            osg::ref_ptr<scene::CSceneXY> axial = new scene::CSceneXY(canvas);
            root = axial;
            curve = osg::addDentalCurve(canvas, axial->getXYCenteredGroup());
        }
        else
        {
            // Turned by pi about z and moved to z 1000, as the program's axial view does.
            root = new osg::MatrixTransform(osg::Matrixd::rotate(osg::PI, osg::Vec3d(0, 0, 1)) *
                                            osg::Matrixd::translate(0, 0, 1000));
            osg::ref_ptr<osg::Group> centred = new osg::Group;
            root->addChild(centred.get());
            centred->addChild(sliceQuad(*head, head->getZSize() / 3).get());
            // Curve millimetres centred in x and y, as the axial scene's group does.
            const double W = head->getXSize() * head->getDX(), H = head->getYSize() * head->getDY();
            osg::ref_ptr<osg::MatrixTransform> xyCentred =
                new osg::MatrixTransform(osg::Matrixd::translate(-W / 2, -H / 2, 0));
            root->addChild(xyCentred.get());
            curve = osg::addDentalCurve(canvas, xyCentred.get());
            handler = new CDraggerHandler;
            canvas->addEventHandler(handler.get());
        }
        ASSERT_TRUE(gui::test::showAndWait(frame));
        // toPixel and the pixel searches rely on the viewport being exactly SIZE x SIZE.
        ASSERT_TRUE(gui::test::pumpUntil(
            [&] {
                return canvas->IsShownOnScreen() && canvas->GetClientSize() == wxSize(SIZE, SIZE);
            }));
        canvas->setScene(root.get(), true);
        frame->Raise();
        ASSERT_TRUE(grab().valid());
        // The program's axial scene is given a home view after its first frame.
        if (realScene) canvas->homeView();
        ASSERT_TRUE(grab().valid());
        // The manipulation mode is set last, so only the tests' own drags act on the draggers.
        scene::CAppMode::getInstance()->setMode(scene::CAppMode::MODE_OBJECT_MANIPULATION);
    }

    osg::ref_ptr<osg::Image> grab() { return gui::test::grabFrame(canvas); }

    //! Curve millimetres (the node's frame) to window pixels counted from the top left.
    osg::Vec2d toPixel(const osg::Vec3d& p)
    {
        osg::Camera* cam = canvas->getViewer()->getCamera();
        // Chains the curve node's world matrix, view, projection and window matrices, taking the
        // node's first world path.
        const osg::Matrixd m = curve->getWorldMatrices()[0] * cam->getViewMatrix() *
                               cam->getProjectionMatrix() *
                               cam->getViewport()->computeWindowMatrix();
        const osg::Vec3d w = p * m;
        // The window matrix counts y from the bottom, so y is flipped to count from the top as wx
        // does.
        return osg::Vec2d(w.x(), cam->getViewport()->height() - w.y());
    }

    //! The millimetre step in the curve's frame that a pixel step makes.
    osg::Vec3d toCurve(const osg::Vec2d& pixelStep)
    {
        // Inverts the 2 x 2 pixel map of the x and y millimetre axes. Example: with ex = (2, 0)
        // and ey = (0, -2), det = -4 and a step (30, -20) gives (15, 10) mm. z is always 0, so
        // this holds only in the curve's plane.
        const osg::Vec2d o = toPixel(osg::Vec3d()), ex = toPixel(osg::Vec3d(1, 0, 0)) - o,
                         ey = toPixel(osg::Vec3d(0, 1, 0)) - o;
        const double det = ex.x() * ey.y() - ex.y() * ey.x();
        return osg::Vec3d((pixelStep.x() * ey.y() - pixelStep.y() * ey.x()) / det,
                          (ex.x() * pixelStep.y() - ex.y() * pixelStep.x()) / det, 0.0);
    }

    osg::Vec2d pixelStepOf(const osg::Vec3d& mm) { return toPixel(mm) - toPixel(osg::Vec3d()); }

    //! Presses the real left button at from, moves in steps to to and releases.
    void drag(const osg::Vec2d& from, const osg::Vec2d& to, int steps = 8)
    {
        wxUIActionSimulator sim;
        auto moveTo = [&](const osg::Vec2d& p)
        {
            // Pixels are rounded to whole screen positions, so the result can be off by up to half
            // a pixel.
            const wxPoint at =
                canvas->ClientToScreen(wxPoint(int(std::lround(p.x())), int(std::lround(p.y()))));
            sim.MouseMove(at);
            gui::test::pumpUntil([&] { return wxGetMousePosition() == at; });
            settle();
        };
        moveTo(from);
        sim.MouseDown(wxMOUSE_BTN_LEFT);
        settle();
        for (int i = 1; i <= steps; ++i) moveTo(from + (to - from) * (double(i) / steps));
        // The release count before the release lets the wait below tell when this release has
        // reached the handler.
        const int releases = handler ? handler->releases : 0;
        sim.MouseUp(wxMOUSE_BTN_LEFT);
        // Redraws on each pump until the test handler counts a new release; with no test handler,
        // as in the real scene, one pass ends the wait.
        gui::test::pumpUntil(
            [&]
            {
                canvas->requestRedraw();
                canvas->redrawIfRequested();
                return !handler || handler->releases > releases;
            });
        settle();
    }

    //! Lets the canvas process what came in and run its update traversal.
    void settle()
    {
        // Three rounds of pumping and drawing let events queued by one frame be handled in the
        // next.
        for (int i = 0; i < 3; ++i)
        {
            gui::test::pumpFor(15);
            canvas->requestRedraw();
            canvas->redrawIfRequested();
        }
    }

    std::vector<osg::Vec3d> points()
    {
        data::CObjectPtr<data::CDentalCurve> c(
            data::CDataStorage::getInstance()->getEntry(DentalCurve, data::ENTRY_READ));
        // Copies the control points, so later edits do not change the returned values.
        return std::vector<osg::Vec3d>(c->getControlArray()->begin(), c->getControlArray()->end());
    }

    data::CDentalCurve& stored()
    {
        data::CObjectPtr<data::CDentalCurve> c(
            data::CDataStorage::getInstance()->getEntry(DentalCurve, data::ENTRY_READ));
        return *c;
    }

    int version()
    {
        // The entry version grows when the curve is written, which lets a test see that a drag
        // stored its result.
        return data::CDataStorage::getInstance()->getEntry(DentalCurve).entry->getVersion();
    }

    //! Whether a pixel within r of p has the colour.
    static bool colourNear(const osg::Image* image, const osg::Vec2d& p, int r, int g, int b,
                           int radius = 2)
    {
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx)
            {
                // Scans the (2 radius + 1) squared pixels around p; pixels outside the image are
                // skipped.
                const int x = int(std::lround(p.x())) + dx, y = int(std::lround(p.y())) + dy;
                if (x < 0 || y < 0 || x >= image->s() || y >= image->t()) continue;
                if (gui::test::isColour(gui::test::pixelAt(image, x, y), r, g, b, 50)) return true;
            }
        return false;
    }

    void save(const osg::Image* image, const char* name)
    {
        // Pictures go to /tmp, named after the case, for inspection.
        gui::test::savePng(image, std::string("/tmp/curve-") + name + ".png");
    }

    // Gives each test its own storage, so curves and volumes do not carry over between tests.
    data::test::CFreshStorage fresh;
    std::unique_ptr<data::CExtendedExamination> exam;
    const data::CDensityData* head = nullptr;
    wxFrame* frame = nullptr;
    OSGwxOrtho2DCanvas* canvas = nullptr;
    osg::ref_ptr<osg::MatrixTransform> root;
    osg::ref_ptr<osg::CDentalCurveVisualizer> curve;
    osg::ref_ptr<CDraggerHandler> handler;
};

// Counts signal deliveries.
struct SCounter
{
    void hit() { ++count; }
    int count = 0;
};

bool finite(const osg::Vec3d& v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

TEST_F(DentalCurveTest, DrawsTheStoredArchAsAYellowLineWithASquareOnEveryPoint)
{
    build();
    const auto pts = points();
    // The stored arch has six control points, and the node shows one square per point.
    ASSERT_EQ(pts.size(), 6u);
    ASSERT_EQ(curve->getPointNodes().size(), 6u);
    // 0.1 mm above the volume's lower face.
    EXPECT_NEAR(curve->getMatrix().getTrans().z(), 0.1 - head->getZSize() * head->getDZ() / 2,
                1e-9);
    osg::ref_ptr<osg::Image> image = grab();
    save(image.get(), "arch");
    // Half the gizmo size reaches from a point to the edge of its square.
    const double half = curve->getGizmoSize() / 2.0;
    for (const osg::Vec3d& p : pts)
    {
        // A square: yellow on its edges, not in its middle.
        EXPECT_TRUE(colourNear(image.get(), toPixel(p + osg::Vec3d(half, 0, 0)), 255, 255, 0))
            << p.x() << " " << p.y();
        EXPECT_TRUE(colourNear(image.get(), toPixel(p + osg::Vec3d(0, -half, 0)), 255, 255, 0));
    }
    // The line through the samples, and nothing yellow far from the curve.
    data::CDentalCurve& c = stored();
    // Points on the curve between the control points must be drawn yellow too.
    for (double t : {0.15, 0.5, 0.85})
    {
        osg::Vec3d p;
        c.getPoint(t, p);
        EXPECT_TRUE(colourNear(image.get(), toPixel(p), 255, 255, 0)) << t;
    }
    const osg::Vec2d centre = toPixel(osg::Vec3d(head->getXSize() * head->getDX() / 2,
                                                 head->getYSize() * head->getDY() * 0.75, 0));
    EXPECT_FALSE(colourNear(image.get(), centre, 255, 255, 0, 1));
}

TEST_F(DentalCurveTest, DraggingAPointMovesItInThePlaneAndWritesTheCurve)
{
    build();
    const auto before = points();
    const int v0 = version();
    const osg::Vec2d from = toPixel(before[2]);
    const osg::Vec2d step(30, -20);
    drag(from, from + step);
    const auto after = points();
    // The expected place is the old point plus the millimetre step that the 30, -20 pixel drag
    // makes.
    const osg::Vec3d expected = before[2] + toCurve(step);
    EXPECT_NEAR(after[2].x(), expected.x(), 0.6);
    EXPECT_NEAR(after[2].y(), expected.y(), 0.6);
    EXPECT_EQ(after[2].z(), 0.0);
    // In voxels of the head, the same place.
    EXPECT_NEAR(after[2].x() / head->getDX(), expected.x() / head->getDX(), 0.7);
    // Exact equality: no other control point may move at all.
    for (int i : {0, 1, 3, 4, 5}) EXPECT_EQ(after[i], before[i]) << i;
    EXPECT_GT(version(), v0);
    // The panoramic image is back in its final mode after the release.
    {
        // ENTRY_CREATE gets the curved slice entry even if nothing has created it yet.
        data::CObjectPtr<data::CCurvedSlice> slice(data::CDataStorage::getInstance()->getEntry(
            data::Storage::CurvedSlice, data::ENTRY_CREATE));
        EXPECT_EQ(slice->getMode(), slice->getFullMode());
    }
    osg::ref_ptr<osg::Image> image = grab();
    save(image.get(), "point-dragged");
    EXPECT_TRUE(colourNear(image.get(), toPixel(after[2]), 255, 255, 0, 3));
    osg::Vec3d mid;
    stored().getPoint(0.4, mid);
    EXPECT_TRUE(colourNear(image.get(), toPixel(mid), 255, 255, 0));
}

TEST_F(DentalCurveTest, TheTranslationHandleMovesEveryPoint)
{
    build();
    const auto before = points();
    osg::Vec3d centroid;
    for (const auto& p : before) centroid += p;
    // The grab point is the mean of the six control points.
    centroid /= before.size();
    const osg::Vec2d from = toPixel(centroid);
    const osg::Vec2d step(-25, 35);
    drag(from, from + step);
    const auto after = points();
    const osg::Vec3d shift = toCurve(step);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i)
    {
        EXPECT_NEAR(after[i].x() - before[i].x(), shift.x(), 0.6) << i;
        EXPECT_NEAR(after[i].y() - before[i].y(), shift.y(), 0.6) << i;
        // Every shift is the same: relative to the drag's start, however many moves came.
        EXPECT_NEAR((after[i] - before[i] - (after[0] - before[0])).length(), 0.0, 1e-9);
    }
    osg::ref_ptr<osg::Image> image = grab();
    EXPECT_TRUE(colourNear(image.get(), toPixel(after[3]), 255, 255, 0, 3));
}

TEST_F(DentalCurveTest, AnEndPointDraggedNearTheCurveSlidesAlongIt)
{
    build();
    data::CCurve2D old;
    old = stored();
    // A rebuilt copy keeps the shape before the drag to measure against.
    old.rebuild();
    osg::Vec3d target, normal;
    old.getPoint(0.3, target);
    old.getNormal(0.3, normal);
    const auto before = points();
    // Released 3 mm beside the curve: the point snaps onto it.
    drag(toPixel(before[0]), toPixel(target + normal * 3.0), 10);
    const auto after = points();
    ASSERT_EQ(after.size(), before.size());
    osg::Vec3d nearest;
    for (std::size_t i = 0; i < after.size(); ++i)
    {
        // Every point, the moved end included, must still lie within 0.5 mm of the old curve.
        old.findNearestParameter(after[i], nearest);
        EXPECT_LT((nearest - after[i]).length(), 0.5) << "point " << i << " left the old curve";
    }
    const double u = old.findNearestParameter(after[0], nearest);
    // The end point landed near parameter 0.3 of the old curve.
    EXPECT_NEAR(u, 0.3, 0.05);
    EXPECT_LT((after[5] - before[5]).length(), 0.5) << "the far end stays";
    save(grab().get(), "end-slid");
}

TEST_F(DentalCurveTest, TheNormalPlaneLineSlidesAlongTheCurve)
{
    build();
    osg::CNormalPlaneVisualizer* plane = curve->getNormalPlane();
    ASSERT_NE(plane, nullptr);
    // The normal plane starts at curve position 0.3.
    EXPECT_NEAR(stored().getPosition(), 0.3, 1e-9);
    osg::Vec3d P, T;
    stored().getPoint(0.3, P);
    stored().getTangent(0.3, T);
    osg::ref_ptr<osg::Image> image = grab();
    EXPECT_TRUE(
        colourNear(image.get(), toPixel(P + osg::Vec3d(-T.y(), T.x(), 0) * 6.0), 255, 0, 255));
    // Answers where the normal plane is.
    EXPECT_LT((osg::Vec3d(GetNormalPlanePositionSignal::getInstance()->invoke()) - P).length(),
              1e-3);
    EXPECT_LT((osg::Vec3d(GetNormalPlaneDirectionSignal::getInstance()->invoke()) - T).length(),
              1e-3);

    // Dragged 15 mm forward along the tangent, grabbed 6 mm off the curve on the line.
    const osg::Vec3d grabAt = P + osg::Vec3d(-T.y(), T.x(), 0) * 6.0;
    drag(toPixel(grabAt), toPixel(grabAt + T * 15.0), 10);
    const double forward = stored().getPosition();
    EXPECT_GT(forward, 0.33);
    osg::Vec3d Q;
    stored().getPoint(forward, Q);
    // The new point lies about 15 mm from the old, within 3 mm, because arc and chord differ on a
    // bent curve.
    EXPECT_NEAR((Q - P).length(), 15.0, 3.0);
    EXPECT_LT((osg::Vec3d(GetNormalPlanePositionSignal::getInstance()->invoke()) - Q).length(),
              0.5);
    image = grab();
    save(image.get(), "normal-plane");
    osg::Vec3d TQ;
    stored().getTangent(forward, TQ);
    EXPECT_TRUE(
        colourNear(image.get(), toPixel(Q + osg::Vec3d(-TQ.y(), TQ.x(), 0) * 6.0), 255, 0, 255, 3));

    // And backwards.
    const osg::Vec3d back = Q + osg::Vec3d(-TQ.y(), TQ.x(), 0) * 6.0;
    drag(toPixel(back), toPixel(back - TQ * 10.0), 10);
    EXPECT_LT(stored().getPosition(), forward);

    // The panel's slider position moves it too; a tiny one is ignored.
    SetNormalSlicePositionSignal::getInstance()->invoke(0.0005);
    // 0.0005 is ignored, so the position stays behind the forward one.
    EXPECT_LT(stored().getPosition(), forward);
    SetNormalSlicePositionSignal::getInstance()->invoke(0.6);
    EXPECT_NEAR(stored().getPosition(), 0.6, 1e-9);
}

TEST_F(DentalCurveTest, SegmentHandleAndCurvePositionSignalShiftTheCurveAlongItsNormal)
{
    build();
    // Six control points give five segments, one offset handle each.
    ASSERT_EQ(curve->getOffsetDraggers().size(), 5u);
    data::CCurve2D old;
    old = stored();
    old.rebuild();
    const auto before = points();
    // The handle of the middle segment, dragged 5 mm outward along the normal.
    osg::Vec3d P, N;
    old.getPoint(0.5, P);
    old.getNormal(0.5, N);
    // The middle segment's handle sits on the curve at parameter 0.5.
    EXPECT_LT((curve->getOffsetDraggers()[2]->getMatrix().getTrans() - P).length(), 1e-6);
    SCounter edits;
    auto c = CurveVisualizerSignal::getInstance()->connect(&edits, &SCounter::hit);
    drag(toPixel(P), toPixel(P + N * 5.0), 10);
    CurveVisualizerSignal::getInstance()->disconnect(c);
    EXPECT_GE(edits.count, 1);
    auto after = points();
    // Control point k is compared with the normal at k / 5, so points 0 to 5 sit at 0, 0.2 ... 1.
    const double step = 1.0 / (before.size() - 1);
    for (std::size_t k = 0; k < after.size(); ++k)
    {
        osg::Vec3d n;
        old.getNormal(k * step, n);
        // The dot product with the old normal is the shift along it: about 5 mm each.
        EXPECT_NEAR((after[k] - before[k]) * n, 5.0, 1.0) << k;
    }
    save(grab().get(), "offset");

    // The "Curve Position" signal: 0.0008 changes nothing, 2 mm shifts every point.
    const auto shifted = points();
    // 0.0008 is too small to change any point.
    SetCurvePositionSignal::getInstance()->invoke(0.0008);
    EXPECT_EQ(points(), shifted);
    old = stored();
    old.rebuild();
    SetCurvePositionSignal::getInstance()->invoke(2.0);
    // The release signal ends the 2 mm shift.
    CurvePositionReleasedSignal::getInstance()->invoke(0);
    after = points();
    for (std::size_t k = 0; k < after.size(); ++k)
    {
        osg::Vec3d n;
        old.getNormal(k * step, n);
        EXPECT_NEAR((after[k] - shifted[k]) * n, 2.0, 0.3) << k;
        EXPECT_TRUE(finite(after[k]));
    }
}

TEST_F(DentalCurveTest, DraggingARangeHandleSetsThePanoramicRange)
{
    build();
    EXPECT_DOUBLE_EQ(stored().getWidth(), 10.0);
    osg::Vec3d P, N;
    stored().getPoint(0.0, P);
    stored().getNormal(0.0, N);
    // The first range handle sits at the curve's start, out along the normal by the width of 10
    // mm.
    const osg::Vec3d handle = P + N * 10.0;
    EXPECT_LT((curve->getExtenders()[0]->getDragger()->getMatrix().getTrans() - handle).length(),
              1e-6);
    osg::ref_ptr<osg::Image> image = grab();
    save(image.get(), "band");
    // Pale band line at r beside the curve's middle.
    osg::Vec3d M, NM;
    stored().getPoint(0.5, M);
    stored().getNormal(0.5, NM);
    EXPECT_TRUE(colourNear(image.get(), toPixel(M + NM * 10.0), 224, 224, 168));
    EXPECT_TRUE(colourNear(image.get(), toPixel(M - NM * 10.0), 224, 224, 168));

    // Out by 4 mm along the normal (grabbed on the circle's edge, moved partly sideways).
    const osg::Vec3d T(-N.y(), N.x(), 0);
    // Grabbed at 0.9 of the gizmo size from the handle's centre, still on the handle.
    const osg::Vec3d grabAt = handle + N * (curve->getGizmoSize() * 0.9);
    // Only the part of the move along the normal counts: 10 + 4 = 14 mm, and the 3 mm sideways are
    // dropped.
    drag(toPixel(grabAt), toPixel(grabAt + N * 4.0 + T * 3.0), 10);
    EXPECT_NEAR(stored().getWidth(), 14.0, 0.6);
    image = grab();
    EXPECT_TRUE(colourNear(image.get(), toPixel(M + NM * stored().getWidth()), 224, 224, 168, 3));
    // Radius 0 tests the single pixel where the old band line was.
    EXPECT_FALSE(colourNear(image.get(), toPixel(M + NM * 10.0), 224, 224, 168, 0));
    // The other handles follow.
    osg::Vec3d E, NE;
    stored().getPoint(1.0, E);
    stored().getNormal(1.0, NE);
    // The fourth handle sits at the curve's end on the other side: E minus the normal times the
    // width.
    EXPECT_LT((curve->getExtenders()[3]->getDragger()->getMatrix().getTrans() -
               (E - NE * stored().getWidth()))
                  .length(),
              0.01);
}

TEST_F(DentalCurveTest, ShowingAndHidingFollowTheSignals)
{
    build();
    EXPECT_TRUE(IsDentalCurveShownSignal::getInstance()->invoke());
    const auto pts = points();
    osg::Vec3d p;
    stored().getPoint(0.5, p);
    ShowDentalCurveSignal::getInstance()->invoke(false);
    ShowDentalCurveSignal::getInstance()->invoke(false);
    EXPECT_FALSE(IsDentalCurveShownSignal::getInstance()->invoke());
    osg::ref_ptr<osg::Image> image = grab();
    EXPECT_FALSE(colourNear(image.get(), toPixel(p), 255, 255, 0));
    EXPECT_TRUE(gui::test::findColour(image.get(), 255, 255, 0).empty());
    EXPECT_TRUE(gui::test::findColour(image.get(), 255, 0, 255).empty());
    // Hidden twice, shown once: shown.
    ShowDentalCurveSignal::getInstance()->invoke(true);
    EXPECT_TRUE(IsDentalCurveShownSignal::getInstance()->invoke());
    ShowDentalCurveSignal::getInstance()->invoke(true);
    image = grab();
    EXPECT_TRUE(colourNear(image.get(), toPixel(p), 255, 255, 0));
    // Hiding and showing leave the control points untouched.
    EXPECT_EQ(points(), pts);
}

//! Curves that have no shape: the node draws what it can and stores no NaN.
TEST_F(DentalCurveTest, DegenerateCurvesNeitherCrashNorStoreNaN)
{
    build();
    struct SCase
    {
        const char* name;
        std::vector<osg::Vec3d> points;
    };
    // Equal points, too few points, points far outside the volume, and no points at all.
    const std::vector<SCase> cases = {
        {"all equal", std::vector<osg::Vec3d>(6, osg::Vec3d(50, 50, 0))},
        {"two points", {osg::Vec3d(40, 40, 0), osg::Vec3d(120, 60, 0)}},
        {"outside the volume",
         {osg::Vec3d(-500, -500, 0), osg::Vec3d(-300, 900, 0), osg::Vec3d(1000, 1000, 0),
          osg::Vec3d(2000, -50, 0)}},
        {"empty", {}},
    };
    auto* storage = data::CDataStorage::getInstance();
    for (const SCase& c : cases)
    {
        {
            data::CObjectPtr<data::CDentalCurve> dc(
                storage->getEntry(DentalCurve, data::ENTRY_READ));
            // Rewrites the stored curve and invalidates the entry so the node rebuilds from it.
            dc->reset();
            for (const auto& p : c.points) dc->addPoint(p);
            dc->rebuild();
            storage->invalidate(dc.getEntry(), 0);
        }
        settle();
        // The node keeps one point node per stored point, none for the empty curve.
        EXPECT_EQ(curve->getPointNodes().size(), c.points.size()) << c.name;
        // Shifts the curve, ends the shift and moves the normal plane, each on a degenerate shape.
        SetCurvePositionSignal::getInstance()->invoke(2.0);
        CurvePositionReleasedSignal::getInstance()->invoke(0);
        SetNormalSlicePositionSignal::getInstance()->invoke(0.7);
        settle();
        for (const auto& p : points()) EXPECT_TRUE(finite(p)) << c.name;
        EXPECT_TRUE(std::isfinite(stored().getWidth())) << c.name;
        EXPECT_TRUE(std::isfinite(stored().getPosition())) << c.name;
        // No node got a non-finite matrix.
        for (const auto& d : curve->getOffsetDraggers())
            EXPECT_TRUE(finite(d->getMatrix().getTrans())) << c.name;
        EXPECT_TRUE(finite(curve->getNormalPlane()->getPlacement()->getMatrix().getTrans()));
        // The normal plane keeps its last valid frame: a unit direction, never zero.
        const osg::Vec3d direction(GetNormalPlaneDirectionSignal::getInstance()->invoke());
        // The direction is still of unit length, so the plane never takes a zero direction.
        EXPECT_NEAR(direction.length(), 1.0, 1e-5) << c.name;
        EXPECT_TRUE(curve->getNormalPlane()->hasValidFrame()) << c.name;
        // A drag across the middle of the view does nothing harmful.
        drag(osg::Vec2d(SIZE / 2, SIZE / 2), osg::Vec2d(SIZE / 2 + 30, SIZE / 2 + 10), 4);
        for (const auto& p : points()) EXPECT_TRUE(finite(p)) << c.name;
        osg::ref_ptr<osg::Image> image = grab();
        EXPECT_TRUE(image.valid()) << c.name;
    }
}

//! In the program's axial scene, driven by the scene's own dragger handler.
TEST_F(DentalCurveTest, EditsInTheAxialSceneOfTheProgram)
{
    // The program's axial scene, with its own handler in place of the test's.
    build(true, true);
    const auto before = points();
    ASSERT_EQ(before.size(), 6u);
    osg::ref_ptr<osg::Image> image = grab();
    save(image.get(), "axial-scene");
    // The square's edge shows at half the gizmo size from point 1.
    EXPECT_TRUE(colourNear(image.get(),
                           toPixel(before[1] + osg::Vec3d(curve->getGizmoSize() / 2, 0, 0)), 255,
                           255, 0));
    const osg::Vec2d from = toPixel(before[1]);
    const osg::Vec2d step(20, 25);
    drag(from, from + step);
    const auto after = points();
    const osg::Vec3d expected = before[1] + toCurve(step);
    EXPECT_NEAR(after[1].x(), expected.x(), 0.6);
    EXPECT_NEAR(after[1].y(), expected.y(), 0.6);
    // A point that was not dragged stays exactly in place.
    EXPECT_EQ(after[3], before[3]);
    image = grab();
    EXPECT_TRUE(colourNear(image.get(), toPixel(after[1]), 255, 255, 0, 3));
}

//! A volume of no voxels gives nothing to edit: drags and shifts change nothing.
TEST_F(DentalCurveTest, AnEmptyVolumeIgnoresEveryEdit)
{
    build();
    auto* storage = data::CDataStorage::getInstance();
    {
        data::CObjectPtr<data::CDensityData> volume(
            storage->getEntry(data::Storage::PatientData, data::ENTRY_READ));
        // Zero voxels in each direction, then the examination is told, as after a load.
        volume->resize(0, 0, 0, 3);
        storage->invalidate(volume.getEntry(), 0);
    }
    exam->densityDataChanged(data::Storage::PatientData);
    settle();
    const auto before = points();
    const double width = stored().getWidth();
    const double position = stored().getPosition();
    SetCurvePositionSignal::getInstance()->invoke(2.0);
    CurvePositionReleasedSignal::getInstance()->invoke(0);
    // Drags from the centre and from near a corner, after a curve shift.
    for (const osg::Vec2d& from : {osg::Vec2d(SIZE / 2, SIZE / 2), osg::Vec2d(100, 100)})
        drag(from, from + osg::Vec2d(25, 15), 4);
    EXPECT_EQ(points(), before);
    EXPECT_EQ(stored().getWidth(), width);
    EXPECT_EQ(stored().getPosition(), position);
    EXPECT_TRUE(std::isfinite(curve->getGizmoSize()));
    EXPECT_TRUE(finite(curve->getMatrix().getTrans()));
    EXPECT_TRUE(grab().valid());
}

//! Before patient data arrives the arch spans the empty default volume; the loaded
//! volume's arch then takes over the same handles.
TEST_F(DentalCurveTest, TheArchFollowsTheVolumeThatArrives)
{
    // No patient volume is stored, so the arch spans the default volume.
    build(false);
    auto pts = points();
    ASSERT_EQ(pts.size(), 6u);
    for (const auto& p : pts)
    {
        EXPECT_GE(p.x(), 0.0);
        EXPECT_LE(p.x(), double(data::CDensityData::DEFAULT_SIZE));
    }
    // Editing on the default volume must not store any non-finite point.
    drag(toPixel(pts[3]), toPixel(pts[3]) + osg::Vec2d(10, 10), 4);
    for (const auto& p : points()) EXPECT_TRUE(finite(p));

    // Loading the head then replaces the arch while the same node stays in place.
    storeVolume(*head, *exam);
    settle();
    pts = points();
    ASSERT_EQ(curve->getPointNodes().size(), 6u);
    const double W = head->getXSize() * head->getDX(), H = head->getYSize() * head->getDY();
    // Worked number: for a 200 x 200 mm volume the gizmo size would be sqrt(40000) / 40 = 5 mm.
    EXPECT_NEAR(curve->getGizmoSize(), std::sqrt(W * H) / 40.0, 1e-4);
    // The new arch is laid out in fractions of the volume: point 0 at 5 % of the width, point 3 at
    // 14 % of the height.
    EXPECT_NEAR(pts[0].x(), 0.05 * W, 1e-3);
    EXPECT_NEAR(pts[3].y(), 0.14 * H, 1e-3);
    for (const auto& entry : curve->getPointNodes())
        EXPECT_LT((entry.second->getPosition() - pts[entry.first]).length(), 1e-6);
    osg::ref_ptr<osg::Image> image = grab();
    save(image.get(), "after-load");
    EXPECT_TRUE(colourNear(image.get(), toPixel(pts[2]), 255, 255, 0, 4));
}

}  // namespace
