#include "graph/canvas/OSGCanvas.h"

#include "base/Log.h"
#include "data/document/SmallObjects.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "graph/scene/AppMode.h"
#include "graph/scene/CameraManipulators.h"
#include "graph/scene/ObjectObserverOSG.h"
#include "graph/scene/SceneTexts.h"

#include <osg/Camera>
#include <osgViewer/ViewerEventHandlers>

#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/thread.h>
#include <wx/utils.h>

// Xlib's macros (None, Bool, Status...) stay below every other header.
#include <GL/glx.h>
#include <X11/Xlibint.h>
#undef min
#undef max

#include <cmath>
#include <functional>
#include <string>
#include <utility>

namespace
{
using scene::CAppMode;

//! Ends a context taken by beginContext, also when a frame throws.
template <class F>
struct SScopeExit
{
    F f;
    ~SScopeExit() { f(); }
};
template <class F>
SScopeExit(F) -> SScopeExit<F>;

//! The event-state mask of a wx button number (1 left, 2 middle, 3 right).
unsigned osgButtonMask(int button)
{
    switch (button)
    {
        case wxMOUSE_BTN_LEFT:
            return osgGA::GUIEventAdapter::LEFT_MOUSE_BUTTON;
        case wxMOUSE_BTN_MIDDLE:
            return osgGA::GUIEventAdapter::MIDDLE_MOUSE_BUTTON;
        case wxMOUSE_BTN_RIGHT:
            return osgGA::GUIEventAdapter::RIGHT_MOUSE_BUTTON;
        default:
            return 0;
    }
}

//! Runs in the viewer's update traversal after the scene's update callbacks and
//! before the manipulator sets the camera: the home a canvas asked for then fits the
//! scene as this frame draws it.
class CHomeAfterUpdate : public osg::Operation
{
public:
    CHomeAfterUpdate(std::atomic<bool>& requested, std::function<void()> home)
        : osg::Operation("home after update", true), m_requested(requested), m_home(std::move(home))
    {
    }
    void operator()(osg::Object*) override
    {
        if (m_requested.exchange(false)) m_home();
    }

private:
    std::atomic<bool>& m_requested;
    std::function<void()> m_home;
};

int scaled(int logical, double factor) { return static_cast<int>(std::lround(logical * factor)); }

//! True when the toolkit's X display was opened after XInitThreads, so Xlib may
//! be called from the viewer's draw threads.
bool displayHasThreads()
{
    Display* display = wxGetX11Display();
    return display && display->lock_fns != nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// OSGwxCanvas

unsigned OSGwxCanvas::s_redrawTicks = 0;
bool OSGwxCanvas::s_modifiersReleased = true;

wxIMPLEMENT_CLASS(OSGwxCanvas, wxGLCanvas);

const int* OSGwxCanvas::glAttributes()
{
    // Without an explicit depth size GLX on GTK picks a visual with no depth buffer.
    static const int attributes[] = {WX_GL_DOUBLEBUFFER, WX_GL_RGBA, WX_GL_DEPTH_SIZE, 24, 0};
    return attributes;
}

OSGwxCanvas::OSGwxCanvas(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                         long style, const wxString& name)
    : wxGLCanvas(parent, id, glAttributes(), pos, size,
                 style | wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS, name),
      m_cursor(wxCURSOR_ARROW)
{
    SetCursor(m_cursor);

    const double factor = GetContentScaleFactor();
    const wxSize client = GetClientSize();
    const int width = std::max(1, scaled(client.GetWidth(), factor));
    const int height = std::max(1, scaled(client.GetHeight(), factor));
    m_graphicsWindow = new OSGwxGraphicsWindow(this, pos.x, pos.y, width, height);

    m_viewer = new osgViewer::Viewer;
    // The embedded viewer must never end itself on a key or a close request.
    m_viewer->setKeyEventSetsDone(0);
    m_viewer->setQuitEventSetsDone(false);
    osg::Camera* camera = m_viewer->getCamera();
    camera->setGraphicsContext(m_graphicsWindow.get());
    camera->setViewport(0, 0, width, height);
    camera->setProjectionMatrixAsPerspective(30.0, static_cast<double>(width) / height, 1.0,
                                             10000.0);
    // Events are stamped by the window's queue; one time base keeps them from
    // waiting for a later frame.
    m_viewer->setStartTick(osg::Timer::instance()->tick());
    m_viewer->addEventHandler(new osgViewer::StatsHandler);
    m_viewer->setThreadingModel(osgViewer::ViewerBase::SingleThreaded);
    m_viewer->setCameraManipulator(new osg::CSceneManipulator, true);
    m_homeOperation = new CHomeAfterUpdate(m_homeAfterUpdate, [this] { homeView(); });
    m_viewer->addUpdateOperation(m_homeOperation.get());

    m_modeConnection =
        CAppMode::getInstance()->modeChangedSignal.connect(this, &OSGwxCanvas::onModeChanged);

    osg::Vec4 background(0.0f, 0.0f, 0.0f, 1.0f);
    try
    {
        data::CObjectPtr<data::CAppSettings> settings(
            data::CDataStorage::getInstance()->getEntry(data::Storage::AppSettings));
        const data::CColor4f& c = settings->getBackgroundColor();
        background.set(c.r, c.g, c.b, c.a);
    }
    catch (const tvk::base::CException& e)
    {
        // The view stays usable with the default background.
        tvk::base::logNote(std::string("OSGwxCanvas::OSGwxCanvas(): ") + e.what());
    }
    setBackgroundColour(background);
}

OSGwxCanvas::~OSGwxCanvas()
{
    if (HasCapture()) ReleaseMouse();
    CAppMode::getInstance()->modeChangedSignal.disconnect(m_modeConnection);

    if (m_viewer.valid() && m_viewer->areThreadsRunning()) m_viewer->stopThreading();
    if (m_graphicsWindow.valid())
    {
        m_graphicsWindow->detach();
        // Frees this context's GL objects, the scene's included, while the window
        // and its context still exist.
        m_graphicsWindow->close();
    }
    if (m_viewer.valid())
    {
        // Scenes, handlers and slave cameras may point back at the viewer or the
        // window; dropping them here leaves no cycle behind.
        m_viewer->removeUpdateOperation(m_homeOperation.get());
        m_viewer->setSceneData(nullptr);
        while (m_viewer->getNumSlaves() > 0) m_viewer->removeSlave(0);
        m_viewer->getEventHandlers().clear();
        m_viewer->setCameraManipulator(nullptr, false);
        m_viewer->getCamera()->setGraphicsContext(nullptr);
        m_viewer = nullptr;
    }
    if (m_graphicsWindow.valid())
    {
        m_graphicsWindow->destroyContext();
        m_graphicsWindow = nullptr;
    }
}

void OSGwxCanvas::setScene(osg::Node* node)
{
    if (m_viewer.valid()) m_viewer->setSceneData(node);
}

void OSGwxCanvas::addEventHandler(osgGA::GUIEventHandler* handler)
{
    if (handler && m_viewer.valid()) m_viewer->addEventHandler(handler);
}

void OSGwxCanvas::appendEventHandler(osgGA::GUIEventHandler* handler)
{
    if (handler && m_viewer.valid()) m_viewer->getEventHandlers().push_back(handler);
}

void OSGwxCanvas::homeView()
{
    if (!m_viewer.valid()) return;
    osgGA::CameraManipulator* manipulator = m_viewer->getCameraManipulator();
    if (manipulator)
    {
        manipulator->computeHomePosition(nullptr, false);
        manipulator->home(0.0);
    }
    requestRedraw();
    Refresh(false);
}

void OSGwxCanvas::homeViewAfterUpdate()
{
    m_homeAfterUpdate.store(true);
    requestRedraw();
}

void OSGwxCanvas::setBackgroundColour(const osg::Vec4& rgba)
{
    if (m_viewer.valid()) m_viewer->getCamera()->setClearColor(rgba);
    const auto c = [](float v) { return static_cast<unsigned char>(v * 255.0f); };
    const wxColour colour(c(rgba.r()), c(rgba.g()), c(rgba.b()), c(rgba.a()));
    SetBackgroundColour(colour);
    SetForegroundColour(colour);
}

bool OSGwxCanvas::redrawIfRequested()
{
    if (!IsShownOnScreen())
    {
        if (m_graphicsWindow.valid()) m_graphicsWindow->setOnScreen(false);
        return false;
    }
    if (++s_redrawTicks % 10u == 0) requestRedraw();
    if (!m_redrawRequested.load()) return false;

    // Another thread rendering this canvas keeps the request for a later tick.
    if (!m_renderLock.tryLock()) return false;
    SScopeExit unlock{[this] { m_renderLock.unlock(); }};
    if (!m_redrawRequested.load()) return false;
    return renderFrame();
}

bool OSGwxCanvas::beginContext(bool offScreenToo)
{
    if (!m_graphicsWindow.valid()) return false;
    if (offScreenToo && m_viewer.valid() && m_viewer->areThreadsRunning())
        m_viewer->stopThreading();
    if (!m_graphicsWindow->bindNative()) return false;
    if (offScreenToo)
    {
        m_graphicsWindow->setOnScreen(true);
        const bool current = m_graphicsWindow->makeCurrent();
        m_graphicsWindow->setOnScreen(IsShownOnScreen());
        return current;
    }
    // The GUI thread never waits for a context that another thread holds: the
    // frame is skipped and its request kept.
    if (!m_graphicsWindow->tryLock()) return false;
    const bool current = m_graphicsWindow->makeCurrent();
    m_graphicsWindow->unlock();
    return current;
}

void OSGwxCanvas::endContext()
{
    if (m_graphicsWindow.valid()) m_graphicsWindow->releaseContext();
}

bool OSGwxCanvas::renderFrame()
{
    if (!m_viewer.valid() || !m_graphicsWindow.valid()) return false;
    bool replaced = false;
    if (!m_graphicsWindow->bindNative(&replaced)) return false;
    m_graphicsWindow->setOnScreen(true);

    m_graphicsWindow->clearOnlyUncovered(m_viewer->getCamera()->getViewport());

    if (m_multiThreaded && m_viewer->areThreadsRunning())
    {
        // The draw thread holds the old window; let it start again on the new one.
        if (replaced) m_viewer->stopThreading();
    }

    if (!m_viewer->areThreadsRunning())
    {
        // Prove that the context can be made current before the viewer gets the
        // frame: the viewer ignores a failed makeCurrent and would draw blind.
        if (!beginContext(false)) return false;
        SScopeExit end{[this] { endContext(); }};
        if (!m_glInitialised)
        {
            m_glInitialised = true;
            initGL();
        }
        if (!m_multiThreaded)
        {
            m_redrawRequested.store(false);
            m_frameCount.fetch_add(1);
            m_viewer->frame();
            return true;
        }
    }
    // Multi-threaded: the draw thread takes the context itself.
    if (m_viewer->isRealized() && !m_viewer->areThreadsRunning()) m_viewer->startThreading();
    m_redrawRequested.store(false);
    m_frameCount.fetch_add(1);
    m_viewer->frame();
    return true;
}

bool OSGwxCanvas::renderToImage(osg::Image* image, int width, bool useWidth)
{
    if (!image || !m_viewer.valid() || !IsShownOnScreen()) return false;
    osg::ref_ptr<osg::Image> target = image;
    osg::ref_ptr<osg::Camera> camera = m_viewer->getCamera();
    osg::ref_ptr<osg::Viewport> viewport = camera->getViewport();
    if (!viewport.valid() || viewport->width() <= 0 || viewport->height() <= 0) return false;
    osgGA::CameraManipulator* manipulator = m_viewer->getCameraManipulator();
    const osg::Matrixd saved = manipulator ? manipulator->getMatrix() : osg::Matrixd();

    int outWidth = static_cast<int>(viewport->width());
    int outHeight = static_cast<int>(viewport->height());
    if (width > 0 && useWidth)
    {
        outWidth = width;
        outHeight = static_cast<int>(width / (viewport->width() / viewport->height()));
    }
    if (outWidth <= 0 || outHeight <= 0) return false;

    target->allocateImage(outWidth, outHeight, 1, GL_RGB, GL_UNSIGNED_BYTE, 1);
    target->setPixelFormat(GL_RGB);

    osg::ref_ptr<osg::Node> scene = m_viewer->getSceneData();
    osg::ref_ptr<osg::Camera> offscreen = new osg::Camera;
    offscreen->setProjectionMatrix(camera->getProjectionMatrix());
    offscreen->setViewMatrix(camera->getViewMatrix());
    offscreen->setClearColor(camera->getClearColor());
    offscreen->setClearMask(camera->getClearMask());
    offscreen->setReferenceFrame(osg::Transform::ABSOLUTE_RF);
    offscreen->setViewport(0, 0, outWidth, outHeight);
    offscreen->setRenderOrder(osg::Camera::PRE_RENDER, 0);
    offscreen->setRenderTargetImplementation(osg::Camera::FRAME_BUFFER_OBJECT);
    offscreen->attach(osg::Camera::COLOR_BUFFER, target.get(), 0, 0);
    if (scene.valid()) offscreen->addChild(scene.get());

    m_viewer->setSceneData(offscreen.get());
    bool rendered = false;
    {
        SScopeExit restore{[&]
                           {
                               m_viewer->setSceneData(scene.get());
                               if (manipulator) manipulator->setByMatrix(saved);
                           }};
        rendered = renderFrame();
    }
    // Show the restored view again.
    renderFrame();
    return rendered;
}

bool OSGwxCanvas::setMultiThreaded()
{
    if (!m_viewer.valid()) return false;
    if (!displayHasThreads())
    {
        tvk::base::logNote(
            "OSGwxCanvas::setMultiThreaded(): the X display has no thread support (call "
            "scene::initXThreads() before the toolkit starts); the view stays single-threaded");
        return false;
    }
    // Reference counts are atomic in this OpenSceneGraph; the viewer's own
    // objects are switched over explicitly.
    m_viewer->setThreadSafeRefUnref(true);
    m_viewer->setEndBarrierPosition(osgViewer::ViewerBase::AfterSwapBuffers);
    m_viewer->setThreadingModel(osgViewer::ViewerBase::CullDrawThreadPerContext);
    m_multiThreaded = true;
    return true;
}

void OSGwxCanvas::setCursorForMode(int mode)
{
    wxStockCursor id = wxCURSOR_NONE;
    switch (mode)
    {
        case CAppMode::MODE_TRACKBALL:
            id = wxCURSOR_ARROW;
            break;
        case CAppMode::MODE_OBJECT_MANIPULATION:
            id = wxCURSOR_HAND;
            break;
        case CAppMode::MODE_DENSITY_WINDOW:
            id = wxCURSOR_SIZING;
            break;
        case CAppMode::COMMAND_BEST_FIT:
            id = wxCURSOR_MAGNIFIER;
            break;
        case CAppMode::COMMAND_PICK_SLICE_POINT:
        case CAppMode::MODE_DENSITY_MEASUREMENT:
        case CAppMode::MODE_DISTANCE_MEASUREMENT:
        case CAppMode::MODE_RESERVED_DRAWING:
        case CAppMode::MODE_STROKE_DRAWING:
        case CAppMode::MODE_IMPLANT_ADD:
        case CAppMode::MODE_IMPLANT_REMOVE:
        case CAppMode::MODE_IMPLANT_REPLACE:
        case CAppMode::MODE_IMPLANT_INFO:
            id = wxCURSOR_PENCIL;
            break;
        default:
            break;
    }
    m_modeCursor = id;
    SetCursor(id == wxCURSOR_NONE ? wxNullCursor : wxCursor(id));
}

void OSGwxCanvas::pollModifierKeys()
{
    CAppMode* mode = CAppMode::getInstance();
    const bool ctrl = wxGetKeyState(WXK_CONTROL);
    const bool alt = wxGetKeyState(WXK_ALT);
    const bool shift = wxGetKeyState(WXK_SHIFT);
    const bool held = ctrl || alt || shift;
    if (held && s_modifiersReleased)
    {
        if (ctrl)
            mode->setMode(CAppMode::MODE_OBJECT_MANIPULATION);
        else if (alt)
            mode->setMode(CAppMode::MODE_DENSITY_WINDOW);
        else if (mode->strokeSignal.getNumOfConnections() > 0)
            mode->setMode(CAppMode::MODE_STROKE_DRAWING);
        s_modifiersReleased = false;
    }
    else if (!held && !s_modifiersReleased)
    {
        s_modifiersReleased = true;
        mode->restorePreviousMode();
    }
}

void OSGwxCanvas::OnSize(wxSizeEvent&)
{
    const double factor = GetContentScaleFactor();
    const wxSize client = GetClientSize();
    const int w = scaled(client.GetWidth(), factor);
    const int h = scaled(client.GetHeight(), factor);
    if (w > 0 && h > 0 && m_graphicsWindow.valid())
    {
        m_sizeChanged.invoke(w, h);
        osgGA::EventQueue* queue = m_graphicsWindow->getEventQueue();
        queue->windowResize(0, 0, w, h, queue->getTime());
        m_graphicsWindow->resized(0, 0, w, h);
    }
    requestRedraw();
    Refresh(false);
}

void OSGwxCanvas::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    requestRedraw();
}

void OSGwxCanvas::OnKeyDown(wxKeyEvent& event)
{
    CAppMode* mode = CAppMode::getInstance();
    const int key = event.GetKeyCode();
    switch (key)
    {
        case WXK_ESCAPE:
            if (mode->previous != mode->current)
                mode->restorePreviousMode();
            else
                mode->resetMode();
            break;
        case WXK_SHIFT:
            if (mode->strokeSignal.getNumOfConnections() > 0)
                mode->setMode(CAppMode::MODE_STROKE_DRAWING);
            break;
        case WXK_ALT:
            mode->setMode(CAppMode::MODE_DENSITY_WINDOW);
            break;
        case WXK_CONTROL:
            mode->setMode(CAppMode::MODE_OBJECT_MANIPULATION);
            break;
        default:
            // The views read plain keys only: a chord with Ctrl or Alt is a menu
            // accelerator, which the frame sees only when the canvas passes it on.
            if (event.ControlDown() || event.AltDown())
            {
                event.Skip();
                return;
            }
            if (m_graphicsWindow.valid())
            {
                osgGA::EventQueue* queue = m_graphicsWindow->getEventQueue();
                queue->keyPress(key, queue->getTime(), 0);
            }
            requestRedraw();
            Refresh(false);
            return;
    }
    s_modifiersReleased = false;
}

void OSGwxCanvas::OnKeyUp(wxKeyEvent& event)
{
    // 0xC0000001: the raw flags of an auto-repeated release on Windows.
    if (event.GetRawKeyFlags() == 0xC0000001u || s_modifiersReleased) return;
    s_modifiersReleased = true;
    CAppMode::getInstance()->restorePreviousMode();
}

void OSGwxCanvas::OnMouse(wxMouseEvent& event)
{
    const wxPoint pos = event.GetPosition();
    if (event.GetEventType() == wxEVT_MOTION && pos.x == m_lastMouseX && pos.y == m_lastMouseY)
    {
        event.Skip();
        return;
    }
    m_lastMouseX = pos.x;
    m_lastMouseY = pos.y;
    if (!m_graphicsWindow.valid()) return;

    const double factor = GetContentScaleFactor();
    const float x = static_cast<float>(pos.x * factor);
    const float y = static_cast<float>(pos.y * factor);
    osgGA::EventQueue* queue = m_graphicsWindow->getEventQueue();
    const int button = event.GetButton();

    // The toolkit reports the second press of a double click as the double click
    // alone; a double click while its button is already held is a repeat.
    const bool press = event.ButtonDown() ||
                       (event.ButtonDClick() &&
                        !(queue->getCurrentEventState()->getButtonMask() & osgButtonMask(button)));
    if (press)
    {
        queue->mouseButtonPress(x, y, button, queue->getTime());
        // Capturing again would stack captures that one release cannot undo.
        if (!HasCapture()) CaptureMouse();
        SetFocus();
    }
    else if (event.ButtonUp())
    {
        queue->mouseButtonRelease(x, y, button, queue->getTime());
        const bool anyHeld = event.LeftIsDown() || event.MiddleIsDown() || event.RightIsDown() ||
                             event.Aux1IsDown() || event.Aux2IsDown();
        if (!anyHeld && HasCapture()) ReleaseMouse();
    }
    else if (event.Dragging())
    {
        queue->mouseMotion(x, y, queue->getTime());
    }
    else if (event.GetEventType() == wxEVT_MOUSEWHEEL)
    {
        if (!queueWheel(event)) return;
    }
    else
    {
        return;
    }
    requestRedraw();
    Refresh(false);
}

bool OSGwxCanvas::queueWheel(wxMouseEvent& event)
{
    // A horizontal wheel (or tilt) is no zoom.
    if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL) return false;
    const int delta = event.GetWheelDelta() > 0 ? event.GetWheelDelta() : 120;
    m_wheelRotation += event.GetWheelRotation();
    bool queued = false;
    osgGA::EventQueue* queue = m_graphicsWindow->getEventQueue();
    // Fine-grained wheels send fractions of a step: one scroll per whole step.
    while (m_wheelRotation >= delta || m_wheelRotation <= -delta)
    {
        const bool up = m_wheelRotation > 0;
        queue->mouseScroll(
            up ? osgGA::GUIEventAdapter::SCROLL_UP : osgGA::GUIEventAdapter::SCROLL_DOWN,
            queue->getTime());
        m_wheelRotation += up ? -delta : delta;
        queued = true;
    }
    return queued;
}

void OSGwxCanvas::OnMouseCaptureLost(wxMouseCaptureLostEvent&)
{
    // The toolkit has already dropped the capture; releasing again would unbalance it.
    if (HasCapture()) ReleaseMouse();
}

// ---------------------------------------------------------------------------
// OSGwxGraphicsWindow

OSGwxGraphicsWindow::OSGwxGraphicsWindow(OSGwxCanvas* canvas, int x, int y, int width, int height)
    : m_canvas(canvas)
{
    m_context = new wxGLContext(canvas);

    _traits = new osg::GraphicsContext::Traits;
    _traits->x = x;
    _traits->y = y;
    _traits->width = width;
    _traits->height = height;
    _traits->doubleBuffer = true;
    _traits->depth = 24;
    _traits->sharedContext = nullptr;

    setState(new osg::State);
    getState()->setGraphicsContext(this);
    getState()->setContextID(osg::GraphicsContext::createNewContextID());

    // Red shows only where no camera viewport covers the window.
    setClearColor(osg::Vec4(1.0f, 0.0f, 0.0f, 1.0f));
    setClearMask(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    getEventQueue()->syncWindowRectangleWithGraphicsContext();
}

OSGwxGraphicsWindow::~OSGwxGraphicsWindow() { destroyContext(); }

bool OSGwxGraphicsWindow::bindNative(bool* changed)
{
    if (changed) *changed = false;
    if (m_detached.load()) return m_glxContext && m_drawable.load();
    if (!m_canvas || !m_context) return false;
    const unsigned long xid = m_canvas->GetXWindow();
    if (!xid) return false;
    if (!m_glxContext)
    {
        // wx keeps its GLX handles private: let it make the context current once
        // and read them back, so that draw threads need no wx call.
        if (!m_context->SetCurrent(*m_canvas)) return false;
        m_glxContext = glXGetCurrentContext();
        m_display = glXGetCurrentDisplay();
        if (m_display) glXMakeCurrent(static_cast<Display*>(m_display), None, nullptr);
        if (!m_glxContext || !m_display) return false;
    }
    const unsigned long old = m_drawable.exchange(xid);
    if (changed) *changed = old != 0 && old != xid;
    return true;
}

void OSGwxGraphicsWindow::clearOnlyUncovered(const osg::Viewport* viewport)
{
    // The window is cleared after every swap; when the camera covers it, that is a
    // whole-window clear each frame that nobody sees (the camera clears again).
    const bool covered = viewport && _traits.valid() && viewport->x() <= 0 && viewport->y() <= 0 &&
                         viewport->x() + viewport->width() >= _traits->width &&
                         viewport->y() + viewport->height() >= _traits->height;
    setClearMask(covered ? 0 : GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void OSGwxGraphicsWindow::detach()
{
    m_detached.store(true);
    m_canvas = nullptr;
}

void OSGwxGraphicsWindow::destroyContext()
{
    m_drawable.store(0);
    m_glxContext = nullptr;
    m_display = nullptr;
    if (m_ownsContext && m_context) delete m_context;
    m_context = nullptr;
    m_canvas = nullptr;
}

bool OSGwxGraphicsWindow::realizeImplementation()
{
    if (!m_canvas) return false;
    if (wxThread::IsMain() && !m_canvas->IsShown()) m_canvas->Show();
    return true;
}

bool OSGwxGraphicsWindow::isRealizedImplementation() const
{
    return (m_canvas || m_detached.load()) && m_drawable.load() != 0;
}

void OSGwxGraphicsWindow::closeImplementation()
{
    if (m_canvas && wxThread::IsMain()) m_canvas->Hide();
}

bool OSGwxGraphicsWindow::makeCurrentImplementation()
{
    if (!getState() || !m_glxContext || !m_display) return false;
    const unsigned long drawable = m_drawable.load();
    if (!drawable) return false;
    if (!m_detached.load() && (!m_canvas || !m_onScreen.load())) return false;
    lock();
    const auto context = static_cast<GLXContext>(m_glxContext);
    // The viewer makes the context current again inside the frame the canvas
    // already made it current for: nothing to bind then.
    const bool bound = glXGetCurrentContext() == context && glXGetCurrentDrawable() == drawable;
    if (!bound && !glXMakeCurrent(static_cast<Display*>(m_display), drawable, context))
    {
        unlock();
        return false;
    }
    if (m_depth++ == 0) m_owner = std::this_thread::get_id();
    return true;
}

bool OSGwxGraphicsWindow::releaseContextImplementation()
{
    // Only the thread that made the context current may release it.
    if (!tryLock()) return false;
    if (m_depth == 0 || m_owner != std::this_thread::get_id())
    {
        unlock();
        return false;
    }
    if (--m_depth == 0)
    {
        glXMakeCurrent(static_cast<Display*>(m_display), None, nullptr);
        m_owner = std::thread::id();
    }
    unlock();
    unlock();
    return true;
}

void OSGwxGraphicsWindow::swapBuffersImplementation()
{
    const unsigned long drawable = m_drawable.load();
    if (m_display && drawable) glXSwapBuffers(static_cast<Display*>(m_display), drawable);
}

void OSGwxGraphicsWindow::grabFocus()
{
    if (m_canvas) m_canvas->SetFocus();
}

void OSGwxGraphicsWindow::grabFocusIfPointerInWindow()
{
    if (!m_canvas) return;
    wxPoint where;
    if (wxFindWindowAtPointer(where) == m_canvas) m_canvas->SetFocus();
}

void OSGwxGraphicsWindow::useCursor(bool cursorOn)
{
    if (!m_canvas) return;
    if (cursorOn)
    {
        m_canvas->SetCursor(m_canvas->getStoredCursor());
        return;
    }
    m_canvas->setStoredCursor(m_canvas->GetCursor());
    wxImage blank(1, 1);
    blank.SetMask(true);
    blank.SetMaskColour(0, 0, 0);
    blank.SetRGB(0, 0, 0, 0, 0);
    m_canvas->SetCursor(wxCursor(blank));
}

// ---------------------------------------------------------------------------

namespace scene
{
namespace
{
std::string translateSceneText(const char* text)
{
    return wxGetTranslation(wxString::FromUTF8(text)).utf8_string();
}

// Set before main: the views' texts are translated from their first frame.
const bool s_sceneTextTranslatorSet = (setSceneTextTranslator(&translateSceneText), true);
}  // namespace

}  // namespace scene

// One event per line.
// clang-format off
wxBEGIN_EVENT_TABLE(OSGwxCanvas, wxGLCanvas)
    EVT_SIZE(OSGwxCanvas::OnSize)
    EVT_PAINT(OSGwxCanvas::OnPaint)
    EVT_ERASE_BACKGROUND(OSGwxCanvas::OnEraseBackground)
    EVT_KEY_DOWN(OSGwxCanvas::OnKeyDown)
    EVT_KEY_UP(OSGwxCanvas::OnKeyUp)
    EVT_MOUSE_EVENTS(OSGwxCanvas::OnMouse)
    EVT_MOUSE_CAPTURE_LOST(OSGwxCanvas::OnMouseCaptureLost)
wxEND_EVENT_TABLE()
