#include "graph/canvas/VolumeRendererWindow.h"

#include "base/Log.h"
#include "graph/scene/AppMode.h"

#include <wx/dcclient.h>

wxIMPLEMENT_CLASS(CVolumeRendererWindow, OSGwxCanvas);

using scene::inTrackballMode;

CVolumeRendererWindow::CVolumeRendererWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                             const wxSize& size, long style, const wxString& name)
    : OSGwxCanvas(parent, id, pos, size, style | wxFULL_REPAINT_ON_RESIZE, name)
{
    m_renderer.setHost(this);
}

CVolumeRendererWindow::~CVolumeRendererWindow() { cleanupRenderer(); }

void CVolumeRendererWindow::initGL() { m_renderer.init(); }

void CVolumeRendererWindow::cleanupRenderer()
{
    if (m_cleanedUp) return;
    m_cleanedUp = true;
    if (!withContext([this] { m_renderer.cleanup(); }))
    {
        // The window never had a context (never shown): there are no GL objects,
        // but the worker still has to stop.
        m_renderer.cleanup();
    }
}

void CVolumeRendererWindow::setInteractive(bool on)
{
    m_interactive = on;
    m_renderer.setInteractive(on);
}

void CVolumeRendererWindow::OnSize(wxSizeEvent& event)
{
    m_renderer.setSizeChanged();
    event.Skip();
}

void CVolumeRendererWindow::OnPaint(wxPaintEvent& event)
{
    // The base handler validates the region and raises the redraw request.
    event.Skip();
}

void CVolumeRendererWindow::OnMouseDown(wxMouseEvent& event)
{
    if (inTrackballMode()) setInteractive(true);
    event.Skip();
}

void CVolumeRendererWindow::OnMouseUp(wxMouseEvent& event)
{
    if (inTrackballMode()) setInteractive(false);
    event.Skip();
}

void CVolumeRendererWindow::OnMouseLeave(wxMouseEvent& event)
{
    setInteractive(false);
    event.Skip();
}

void CVolumeRendererWindow::OnDestroy(wxWindowDestroyEvent& event)
{
    // Children's destroy events pass through here too.
    if (event.GetEventObject() == this) cleanupRenderer();
    event.Skip();
}

// Handlers that skip pass the event on to the OSGwxCanvas table.
// clang-format off
wxBEGIN_EVENT_TABLE(CVolumeRendererWindow, OSGwxCanvas)
    EVT_SIZE(CVolumeRendererWindow::OnSize)
    EVT_PAINT(CVolumeRendererWindow::OnPaint)
    EVT_MOTION(CVolumeRendererWindow::OnMouseSkip)
    EVT_MOUSEWHEEL(CVolumeRendererWindow::OnMouseSkip)
    EVT_ENTER_WINDOW(CVolumeRendererWindow::OnMouseSkip)
    EVT_LEFT_DOWN(CVolumeRendererWindow::OnMouseDown)
    EVT_RIGHT_DOWN(CVolumeRendererWindow::OnMouseDown)
    EVT_MIDDLE_DOWN(CVolumeRendererWindow::OnMouseDown)
    EVT_LEFT_UP(CVolumeRendererWindow::OnMouseUp)
    EVT_RIGHT_UP(CVolumeRendererWindow::OnMouseUp)
    EVT_MIDDLE_UP(CVolumeRendererWindow::OnMouseUp)
    EVT_LEAVE_WINDOW(CVolumeRendererWindow::OnMouseLeave)
    EVT_WINDOW_DESTROY(CVolumeRendererWindow::OnDestroy)
wxEND_EVENT_TABLE()
