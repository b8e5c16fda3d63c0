#include "graph/vr/CanvasLink.h"

#include "graph/osg/OSGCanvas.h"

#include <wx/window.h>

namespace QsVR
{
void CCanvasLink::setCanvas(OSGwxCanvas* canvas)
{
    m_canvas = canvas;
    m_window = canvas;
    if (canvas)
        m_home = [canvas] { canvas->homeView(); };
    else
        m_home = {};
}

void CCanvasLink::setWindow(wxWindow* window, std::function<void()> home)
{
    m_window = window;
    m_home = std::move(home);
}

void CCanvasLink::refresh(bool eraseBackground) const
{
    if (m_window) m_window->Refresh(eraseBackground);
}

void CCanvasLink::home() const
{
    if (m_home) m_home();
}

}  // namespace QsVR
