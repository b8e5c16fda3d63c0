#include "graph/vr/CanvasLink.h"

#include <wx/window.h>

namespace QsVR
{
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
