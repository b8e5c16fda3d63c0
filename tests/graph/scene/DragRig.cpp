/*
 * Runs an OSG viewer in a borderless 400 x 400 GL window and drives it with real pointer events
 * that wxWidgets sends through the X server. The constructor opens a small anchor frame, creates
 * the GL context and the orthographic camera, realizes the viewer and asks X where the window's
 * corner landed on the screen. moveTo, press and release each send one simulated event, then
 * render frames until the handler's log holds a matching event; drag chains these steps. toPixel
 * and onPlane convert between world points and top-down window pixels. grab reads back one
 * rendered frame. The pointer's screen position lives in a function-local static that every rig
 * shares.
 */
#include "DragRig.h"

#include "graph/scene/AppMode.h"

#include "support/GuiTest.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include <osgUtil/LineSegmentIntersector>
// Last: Xlib's macros clash with names in the other headers.
#include <osgViewer/api/X11/GraphicsWindowX11>

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

namespace implants::test
{
namespace
{
using EventType = osgGA::GUIEventAdapter::EventType;

//! Where the X pointer is, kept across rigs: a move to the same place sends no event.
osg::Vec2i& pointerOnScreen()
{
    // Starts off every window pixel of a window at a non-negative origin, so the process's first
    // moveTo is not skipped as already there.
    static osg::Vec2i at(-1, -1);
    return at;
}

// A final-draw callback that copies the window into `image` during the frame in which it is
// installed.
struct SGrab : osg::Camera::DrawCallback
{
    explicit SGrab(osg::Image* i) : image(i) {}
    void operator()(osg::RenderInfo&) const override
    {
        // readPixels sizes the image to SIZE x SIZE RGBA bytes and fills it in GL order, bottom
        // row first. This is why pixel() flips the row.
        image->readPixels(0, 0, CDragRig::SIZE, CDragRig::SIZE, GL_RGBA, GL_UNSIGNED_BYTE);
    }
    osg::ref_ptr<osg::Image> image;
};
}  // namespace

// Gives the base handler a null first argument and the pick mask and pick policy of the views.
CTestDraggerHandler::CTestDraggerHandler() : scene::CDraggerEventHandler(nullptr)
{
    setPickMask(VIEW_PICK_MASK);
    setPickPolicy(VIEW_PICK_POLICY);
}

bool CTestDraggerHandler::handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa)
{
    const EventType type = ea.getEventType();
    // Events other than these four return false without reaching the base handler or the log.
    if (type != EventType::PUSH && type != EventType::DRAG && type != EventType::RELEASE &&
        type != EventType::MOVE)
        return false;
    // The event is logged before the base handler sees it, so events the handler consumes are
    // recorded too. sendAndWait searches this log.
    events.push_back({type, ea.getX(), ea.getY()});
    const bool used = scene::CDraggerEventHandler::handle(ea, aa);
    // A press counts as a pick only if the base handler holds an active dragger after handling it.
    if (type == EventType::PUSH && getActiveDragger()) ++picks;
    return used;
}

CDragRig::CDragRig(osg::Node* scene)
    : m_viewer(new osgViewer::Viewer), m_handler(new CTestDraggerHandler), m_root(new osg::Group)
{
    // The pointer simulator wants a top window; a small one away from the view.
    m_anchor = new wxFrame(nullptr, wxID_ANY, "anchor", wxPoint(1200, 1000), wxSize(20, 20));
    // wxUIActionSimulator needs a shown top window. The anchor sits away from the GL window at (0,
    // 0).
    gui::test::showAndWait(m_anchor);
    wxTheApp->SetTopWindow(m_anchor);

    osg::ref_ptr<osg::GraphicsContext::Traits> traits = new osg::GraphicsContext::Traits;
    // readDISPLAY takes the X display from the DISPLAY environment variable.
    traits->readDISPLAY();
    traits->x = 0;
    traits->y = 0;
    traits->width = SIZE;
    traits->height = SIZE;
    traits->windowDecoration = false;
    traits->doubleBuffer = true;
    traits->depth = 24;
    osg::ref_ptr<osg::GraphicsContext> gc =
        osg::GraphicsContext::createGraphicsContext(traits.get());
    if (!gc) throw std::runtime_error("no GL window on the display");

    // In single-threaded mode, frame() runs events, update, cull and draw in the calling thread.
    // grab and pumpUntil rely on this: once frame() returns, its events are logged and its pixels
    // are read.
    m_viewer->setThreadingModel(osgViewer::Viewer::SingleThreaded);
    osg::Camera* cam = m_viewer->getCamera();
    cam->setGraphicsContext(gc.get());
    cam->setViewport(0, 0, SIZE, SIZE);
    cam->setProjectionMatrixAsOrtho(-20, 20, -20, 20, -1000, 1000);
    cam->setComputeNearFarMode(osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR);
    cam->setClearColor(osg::Vec4(0, 0, 0, 1));
    cam->setDrawBuffer(GL_BACK);
    cam->setReadBuffer(GL_BACK);
    m_root->addChild(scene);
    m_viewer->setSceneData(m_root.get());
    m_viewer->addEventHandler(m_handler.get());
    // The eye is 100 above the origin and up is +y, so world x runs right and world y runs up the
    // window.
    lookAt(osg::Vec3d(0, 0, 100), osg::Vec3d(0, 0, 0), osg::Vec3d(0, 1, 0));
    m_viewer->realize();

    auto* window = dynamic_cast<osgViewer::GraphicsWindowX11*>(gc.get());
    if (!window) throw std::runtime_error("not an X window");
    // Without a window manager the window stays where it was asked to be; ask X anyway.
    m_origin = osg::Vec2i(0, 0);
    // If the window is not viewable before the time-out, the result of pumpUntil is ignored and
    // m_origin stays (0, 0).
    pumpUntil(
        [&]
        {
            XWindowAttributes a;
            if (!XGetWindowAttributes(window->getDisplay(), window->getWindow(), &a)) return false;
            if (a.map_state != IsViewable) return false;
            ::Window child;
            int x = 0, y = 0;
            // Translating the window's (0, 0) into root-window coordinates gives its corner on the
            // screen.
            XTranslateCoordinates(window->getDisplay(), window->getWindow(),
                                  DefaultRootWindow(window->getDisplay()), 0, 0, &x, &y, &child);
            m_origin = osg::Vec2i(x, y);
            return true;
        });
}

CDragRig::~CDragRig()
{
    // The button is released if a drag stopped midway, so the X pointer is not left held down for
    // the next rig.
    if (m_pressed) release();
    m_viewer->setDone(true);
    m_viewer = nullptr;
    gui::test::destroyAndPump(m_anchor);
}

void CDragRig::lookAt(const osg::Vec3d& eye, const osg::Vec3d& centre, const osg::Vec3d& up)
{
    camera()->setViewMatrixAsLookAt(eye, centre, up);
}

bool CDragRig::pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    // The deadline is fixed once. Each loop renders a frame, which also processes queued window
    // events, before it checks `done`.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true)
    {
        m_viewer->frame();
        if (done()) return true;
        // The deadline is checked only after `done`, so a condition met on the last frame still
        // returns true.
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

osg::Vec2i CDragRig::toPixel(const osg::Vec3d& world) const
{
    const osg::Camera* cam = m_viewer->getCamera();
    // OSG multiplies row vectors: world times view, projection and window matrix gives window
    // coordinates with y counted up from the bottom. With the default lookAt, world (5, 0, 0)
    // becomes x = (5/20 + 1) * 200 = 250 and y = 200, so the result is pixel (250, 199).
    const osg::Matrixd mvpw = cam->getViewMatrix() * cam->getProjectionMatrix() *
                              cam->getViewport()->computeWindowMatrix();
    const osg::Vec3d w = world * mvpw;
    return osg::Vec2i(static_cast<int>(std::lround(w.x())),
                      SIZE - 1 - static_cast<int>(std::lround(w.y())));
}

osg::Vec3d CDragRig::onPlane(const osg::Vec2i& pixel, const osg::Vec3d& point,
                             const osg::Vec3d& normal) const
{
    const osg::Camera* cam = m_viewer->getCamera();
    const osg::Matrixd inverse =
        osg::Matrixd::inverse(cam->getViewMatrix() * cam->getProjectionMatrix() *
                              cam->getViewport()->computeWindowMatrix());
    const osg::Vec3d nearPoint = osg::Vec3d(pixel.x(), SIZE - 1 - pixel.y(), 0) * inverse;
    const osg::Vec3d farPoint = osg::Vec3d(pixel.x(), SIZE - 1 - pixel.y(), 1) * inverse;
    const osg::Vec3d dir = farPoint - nearPoint;
    const double t = ((point - nearPoint) * normal) / (dir * normal);
    return nearPoint + dir * t;
}

bool CDragRig::sendAndWait(const std::function<void()>& send, EventType type, const osg::Vec2i& at)
{
    // Only events logged after this send count, so an earlier identical event cannot satisfy the
    // wait.
    const size_t seen = m_handler->events.size();
    send();
    const float x = at.x();
    // The row is turned into the viewer's bottom-up y so that it can be compared with the logged
    // coordinates.
    const float y = SIZE - 1 - at.y();
    return pumpUntil(
        [&]
        {
            for (size_t i = seen; i < m_handler->events.size(); ++i)
            {
                const auto& e = m_handler->events[i];
                if (e.type == type && e.x == x && e.y == y) return true;
            }
            return false;
        });
}

bool CDragRig::moveTo(const osg::Vec2i& p)
{
    const osg::Vec2i screen = m_origin + p;
    // X sends no motion event for a move to the current position, so waiting would time out. Such
    // a move returns true at once.
    if (pointerOnScreen() == screen) return true;
    pointerOnScreen() = screen;
    wxUIActionSimulator sim;
    return sendAndWait([&] { sim.MouseMove(screen.x(), screen.y()); },
                       m_pressed ? EventType::DRAG : EventType::MOVE, p);
}

bool CDragRig::press()
{
    wxUIActionSimulator sim;
    // m_pressed is set before the send, so later moves expect DRAG and the destructor releases
    // even if this press times out.
    m_pressed = true;
    // The press lands wherever the pointer was last moved, converted back to window pixels.
    const osg::Vec2i p = pointerOnScreen() - m_origin;
    return sendAndWait([&] { sim.MouseDown(); }, EventType::PUSH, p);
}

bool CDragRig::release()
{
    wxUIActionSimulator sim;
    m_pressed = false;
    const osg::Vec2i p = pointerOnScreen() - m_origin;
    return sendAndWait([&] { sim.MouseUp(); }, EventType::RELEASE, p);
}

bool CDragRig::drag(const std::vector<osg::Vec2i>& path)
{
    // The steps are chained with short-circuits: the first event that does not arrive in time
    // stops the drag. If that happens after the press, m_pressed stays true and the destructor
    // sends the release.
    if (path.empty() || !moveTo(path.front()) || !press()) return false;
    for (size_t i = 1; i < path.size(); ++i)
        if (!moveTo(path[i])) return false;
    return release();
}

osg::ref_ptr<osg::Image> CDragRig::grab()
{
    osg::ref_ptr<osg::Image> image = new osg::Image;
    camera()->setFinalDrawCallback(new SGrab(image.get()));
    m_viewer->frame();
    camera()->setFinalDrawCallback(nullptr);
    return image;
}

osg::Vec4 CDragRig::pixel(const osg::Image& image, const osg::Vec2i& p)
{
    // The image's rows run bottom-up, so the top-down row p.y() is read from row SIZE - 1 - p.y().
    return image.getColor(p.x(), SIZE - 1 - p.y());
}

}  // namespace implants::test
