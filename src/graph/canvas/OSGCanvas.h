#pragma once

// GLEW must come before any GL header; the volume renderer needs it and shares
// translation units with the canvas.
#if !defined(__gl_h_) && !defined(__GL_H__)
#include <GL/glew.h>
#endif

#include "base/Lock.h"
#include "graph/scene/ViewHost.h"
#include "module/Signal.h"
#include "system/CriticalSection.h"

#include <osg/Image>
#include <osg/Node>
#include <osg/ref_ptr>
#include <osg/Vec4>
#include <osgGA/GUIEventHandler>
#include <osgViewer/GraphicsWindow>
#include <osgViewer/Viewer>

#include <wx/cursor.h>
#include <wx/glcanvas.h>

#include <atomic>
#include <thread>

class OSGwxGraphicsWindow;

//! A wxWidgets GL canvas carrying one OpenSceneGraph viewer: the base of every view.
//!
//! Drawing is on demand. Paint, resize, input, storage observers and any
//! `Refresh(false)` only raise the redraw request. The owner's redraw tick (every
//! 40 ms on the GUI thread) calls pollModifierKeys() once and then
//! redrawIfRequested() on each canvas, which renders at most one viewer frame. Code
//! that wants the view drawn again calls requestRedraw() (any thread) or
//! Refresh(false) (GUI thread); nothing draws from a paint event.
//!
//! Input: mouse buttons, drags and the wheel are queued in client pixels (times
//! the content scale factor, origin top left); a double click is passed on as the
//! press it stands for (the toolkit reports the second press of a double click as
//! the double click alone). Motion without a button, a double click while its
//! button is held, key releases and the horizontal wheel are not passed on. The viewer
//! hands its event handlers pixels with y growing upwards, and the normalized
//! coordinates in [-1, 1]. Keys other than Esc, Shift, Alt and Ctrl are queued
//! with their wx key codes (Up 315, Down 317, space 32, letters in upper case).
//! Esc and the modifiers drive the application mouse mode: Ctrl holds mode 1, Alt
//! mode 2, Shift the stroke mode (when a stroke handler listens); letting go
//! returns to the mode before. The cursor follows the mode.
//!
//! Scene content: setScene() and getViewer() (camera, manipulator, event
//! handlers). The viewer is embedded: single-threaded unless setMultiThreaded()
//! succeeds, and never run on its own. Event, update and frame calls, handlers and
//! update callbacks all run on the GUI thread; only culling and drawing move to a
//! thread of their own in the multi-threaded mode.
//!
//! GL: the context is made current only inside frames on this canvas. A derived
//! canvas that needs GL set-up overrides initGL(), which runs once at the first
//! frame that has the context current (GTK realises windows late, so a show event
//! is too early), and releases its GL objects through withContext() in its own
//! destructor, before the base destructor takes the context away.
class OSGwxCanvas : public wxGLCanvas,
                    public tvk::base::CLockableObject<OSGwxCanvas>,
                    public scene::CViewHost
{
public:
    using tSizeSignal = tvk::mod::CSignal<void, int, int>;

    OSGwxCanvas(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0,
                const wxString& name = wxT("OSGwxCanvas"));
    ~OSGwxCanvas() override;

    //! Resets the camera to its home position and asks for a redraw.
    void homeView() override;
    //! Homes the camera in the next frame, after its update traversal and before it
    //! draws. A scene that rebuilds for new data in an update callback asks for this:
    //! its parts that rebuild later in the same traversal (the arch, the implants)
    //! still hold what the previous data left, and a home at once would fit that.
    void homeViewAfterUpdate() override;
    //! The viewer camera's clear colour and the window's colours (RGBA, 0..1).
    virtual void setBackgroundColour(const osg::Vec4& rgba);

    //! Makes node the viewer's scene data (the manipulator homes on it).
    void setScene(osg::Node* node);
    void showScene(osg::Node* node) override { setScene(node); }
    //! Adds a handler unless the viewer already has it.
    void addEventHandler(osgGA::GUIEventHandler* handler) override;
    //! Appends a handler to the end of the viewer's list without a duplicate check.
    void appendEventHandler(osgGA::GUIEventHandler* handler);

    osgViewer::Viewer* getViewer() const override { return m_viewer.get(); }
    OSGwxGraphicsWindow* getGraphicsWindow() const { return m_graphicsWindow.get(); }

    //! Called by the redraw tick on the GUI thread: renders one frame when a redraw
    //! was requested (or forced, every tenth call over all canvases) and the canvas
    //! is on screen. True when a frame was rendered; a frame that cannot get the GL
    //! context is skipped and its request kept.
    bool redrawIfRequested();
    //! Raises the redraw request; safe from any thread.
    void requestRedraw() override { m_redrawRequested.store(true); }
    bool isRedrawRequested() const { return m_redrawRequested.load(); }

    //! Renders the current view into image (RGB, 8 bits): width x proportional
    //! height when width is nonzero and useWidth is set, else the viewport size.
    //! False when the canvas cannot render now (not on screen, no context).
    bool renderToImage(osg::Image* image, int width = 0, bool useWidth = false);

    //! Switches the viewer to one cull-and-draw thread per context. Needs Xlib
    //! threads (scene::initXThreads() before the toolkit started) and an X11
    //! display; otherwise the viewer stays single-threaded, a log line says why,
    //! and the answer is false.
    bool setMultiThreaded();
    bool isMultiThreaded() const { return m_multiThreaded; }

    //! Sets the cursor of an application mouse mode.
    void setCursorForMode(int mode);
    //! The stock cursor last set for a mode (wxCURSOR_NONE for the default one).
    wxStockCursor getModeCursor() const { return m_modeCursor; }

    //! Polls the live state of Ctrl, Alt and Shift and enters or leaves the
    //! temporary modes; called first on every redraw tick.
    static void pollModifierKeys();

    //! Fired with the new client size (in GL pixels) on every resize to a positive size.
    tSizeSignal& getSizeChangedSignal() { return m_sizeChanged; }

    //! Frames rendered by this canvas; wraps around.
    unsigned getFrameCount() const { return m_frameCount.load(); }
    //! Calls of redrawIfRequested() on canvases on screen, over all canvases; wraps around.
    static unsigned getRedrawTickCount() { return s_redrawTicks; }

    //! The cursor shown again when the viewer asks for a visible cursor.
    const wxCursor& getStoredCursor() const { return m_cursor; }
    void setStoredCursor(const wxCursor& cursor) { m_cursor = cursor; }

    //! GL attributes of every canvas: double-buffered RGBA with a 24-bit depth buffer.
    static const int* glAttributes();

protected:
    //! One-time GL set-up; runs with the context current at the first frame.
    virtual void initGL() {}

    //! Runs f with this canvas's context current (also while the window is being
    //! torn down); the multi-threaded mode's threads are stopped first. False
    //! (f not run) when the context cannot be made current.
    template <class F>
    bool withContext(F&& f);

    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent&) {}
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnMouseCaptureLost(wxMouseCaptureLostEvent& event);

private:
    bool beginContext(bool offScreenToo);
    void endContext();
    bool renderFrame();
    bool queueWheel(wxMouseEvent& event);
    void onModeChanged(int mode) { setCursorForMode(mode); }

    wxCursor m_cursor;
    wxStockCursor m_modeCursor = wxCURSOR_NONE;
    osg::ref_ptr<OSGwxGraphicsWindow> m_graphicsWindow;
    osg::ref_ptr<osgViewer::Viewer> m_viewer;
    std::atomic<bool> m_redrawRequested{true};
    std::atomic<bool> m_homeAfterUpdate{false};
    osg::ref_ptr<osg::Operation> m_homeOperation;
    tvk::mod::CSignalConnection m_modeConnection;
    int m_lastMouseX = 0;
    int m_lastMouseY = 0;
    int m_wheelRotation = 0;
    tSizeSignal m_sizeChanged;
    tvk::sys::CCriticalSection m_renderLock;
    std::atomic<unsigned> m_frameCount{0};
    bool m_multiThreaded = false;
    bool m_glInitialised = false;

    static unsigned s_redrawTicks;
    static bool s_modifiersReleased;

    wxDECLARE_CLASS(OSGwxCanvas);
    wxDECLARE_EVENT_TABLE();
};

//! The GL context of one canvas as the viewer's graphics window. It keeps the
//! native GLX handles, taken on the GUI thread, so a draw thread never calls wx.
//! Its object lock is the context lock, held from making the context current to
//! releasing it.
class OSGwxGraphicsWindow : public osgViewer::GraphicsWindow,
                            public tvk::base::CLockableObject<OSGwxGraphicsWindow>
{
public:
    OSGwxGraphicsWindow(OSGwxCanvas* canvas, int x, int y, int width, int height);

    bool valid() const override { return true; }
    bool realizeImplementation() override;
    bool isRealizedImplementation() const override;
    void closeImplementation() override;
    //! True only when glXMakeCurrent succeeded; false, without the lock, while the
    //! canvas is off screen or its window has no native context yet.
    bool makeCurrentImplementation() override;
    bool releaseContextImplementation() override;
    void swapBuffersImplementation() override;
    void grabFocus() override;
    void grabFocusIfPointerInWindow() override;
    void useCursor(bool cursorOn) override;

    OSGwxCanvas* getCanvas() const { return m_canvas; }
    wxGLContext* getContext() const { return m_context; }

    //! GUI thread: binds the native handles of the canvas's window; false while it
    //! has none (not realised). changed tells whether the window was replaced.
    bool bindNative(bool* changed = nullptr);
    //! GUI thread: clears the window (red) after each swap only where the
    //! viewport leaves part of it uncovered.
    void clearOnlyUncovered(const osg::Viewport* viewport);
    //! GUI thread: whether frames may make the context current.
    void setOnScreen(bool on) { m_onScreen.store(on); }
    //! GUI thread, canvas teardown: forgets the canvas but keeps the context usable
    //! until destroyContext(), so the viewer can free its GL objects.
    void detach();
    //! GUI thread: deletes the wx context; the window is inert afterwards.
    void destroyContext();

protected:
    ~OSGwxGraphicsWindow() override;

private:
    OSGwxCanvas* m_canvas;
    wxGLContext* m_context = nullptr;
    bool m_ownsContext = true;
    void* m_display = nullptr;
    void* m_glxContext = nullptr;
    std::atomic<unsigned long> m_drawable{0};
    std::atomic<bool> m_onScreen{false};
    std::atomic<bool> m_detached{false};
    // Owner thread and nesting of the context lock, kept under the lock itself.
    std::thread::id m_owner;
    int m_depth = 0;
};

template <class F>
bool OSGwxCanvas::withContext(F&& f)
{
    if (!beginContext(true)) return false;
    try
    {
        f();
    }
    catch (...)
    {
        endContext();
        throw;
    }
    endContext();
    return true;
}
