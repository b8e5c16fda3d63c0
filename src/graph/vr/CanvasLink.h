#pragma once

#include <functional>

class OSGwxCanvas;
class wxWindow;

namespace QsVR
{
//! The only two requests the renderer makes of its 3D canvas: repaint, and home
//! the 3D view. Kept apart so the canvas is wired in this one place.
class CCanvasLink
{
public:
    //! The 3D canvas: it repaints and homes its view.
    void setCanvas(OSGwxCanvas* canvas);
    OSGwxCanvas* getCanvas() const { return m_canvas; }

    //! A plain window that repaints, and what homes the view (may be empty), for a
    //! renderer drawn outside the program's canvases.
    void setWindow(wxWindow* window, std::function<void()> home = {});

    bool isSet() const { return m_canvas || m_window; }
    //! Asks for a repaint (the canvas's refresh); nothing when no window is set.
    void refresh(bool eraseBackground) const;
    //! Homes the 3D view; nothing when no homing is set.
    void home() const;

private:
    OSGwxCanvas* m_canvas = nullptr;
    wxWindow* m_window = nullptr;
    std::function<void()> m_home;
};

}  // namespace QsVR
