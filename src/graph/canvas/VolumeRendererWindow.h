#pragma once

// The renderer's header comes first: it may bring GLEW, which must precede GL.
#include "graph/vr/VolumeRendering.h"

#include "graph/canvas/OSGCanvas.h"

//! The canvas of the 3D view. It owns the GPU volume renderer, sets it up at the
//! first frame with a current context, renders at interactive quality while a
//! trackball drag lasts and frees the renderer's GL objects with its own context
//! current before the window goes. Always made on the heap (the renderer is large).
class CVolumeRendererWindow : public OSGwxCanvas
{
public:
    CVolumeRendererWindow(wxWindow* parent, wxWindowID id = wxID_ANY,
                          const wxPoint& pos = wxDefaultPosition,
                          const wxSize& size = wxDefaultSize, long style = 0,
                          const wxString& name = wxT("OSGwxCanvas"));
    ~CVolumeRendererWindow() override;

    QsVR::QsVolumeRendering& getRenderer() { return m_renderer; }
    //! Whether the window last asked the renderer for interactive quality.
    bool isInteractive() const { return m_interactive; }

protected:
    void initGL() override;

    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnMouseSkip(wxMouseEvent& event) { event.Skip(); }
    void OnMouseDown(wxMouseEvent& event);
    void OnMouseUp(wxMouseEvent& event);
    void OnMouseLeave(wxMouseEvent& event);
    void OnDestroy(wxWindowDestroyEvent& event);

private:
    void cleanupRenderer();
    void setInteractive(bool on);

    QsVR::QsVolumeRendering m_renderer;
    bool m_cleanedUp = false;
    bool m_interactive = false;

    wxDECLARE_CLASS(CVolumeRendererWindow);
    wxDECLARE_EVENT_TABLE();
};
