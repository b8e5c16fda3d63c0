#pragma once

#include "graph/scene/CameraManipulators.h"
#include "graph/canvas/OSGCanvas.h"

//! The canvas of every flat view: an orthographic pan-and-zoom window over the
//! scene instead of the trackball. The camera's projection stays (-1, 1, -1, 1);
//! the manipulator's window is the view matrix.
//!
//! Depth: the view looks along +z from the plane z = 0, so smaller z is nearer.
//! The viewer fits its near and far planes to the scene and drops, as lying
//! behind the eye, any node whose bound is entirely at negative z: layer overlays
//! from z = 0 upwards (nearest at 0).
class OSGwxOrtho2DCanvas : public OSGwxCanvas
{
public:
    OSGwxOrtho2DCanvas(wxWindow* parent, wxWindowID id = wxID_ANY,
                       const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                       long style = 0, const wxString& name = wxT("OSGwxCanvas"));
    ~OSGwxOrtho2DCanvas() override;

    //! Shows node and fits the window to it when home is set; null changes nothing.
    void setScene(osg::Node* node, bool home = true);
    void showScene(osg::Node* node) override { setScene(node, true); }
    //! Fits the window to the scene and asks for a redraw.
    void homeView() override;

    osgGA::OrthoManipulator* getOrthoManipulator() const { return m_manipulator.get(); }

private:
    osg::ref_ptr<osgGA::OrthoManipulator> m_manipulator;
};
