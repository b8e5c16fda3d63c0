#pragma once

#include "graph/osg/CameraManipulators.h"
#include "graph/osg/OSGCanvas.h"

//! The canvas of every flat view: an orthographic pan-and-zoom window over the
//! scene instead of the trackball. The camera's projection stays (-1, 1, -1, 1);
//! the manipulator's window is the view matrix.
class OSGwxOrtho2DCanvas : public OSGwxCanvas
{
public:
    OSGwxOrtho2DCanvas(wxWindow* parent, wxWindowID id = wxID_ANY,
                       const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                       long style = 0, const wxString& name = wxT("OSGwxCanvas"));
    ~OSGwxOrtho2DCanvas() override;

    //! Shows node and fits the window to it when home is set; null changes nothing.
    void setScene(osg::Node* node, bool home = true);
    //! Fits the window to the scene and asks for a redraw.
    void homeView() override;

    osgGA::OrthoManipulator* getOrthoManipulator() const { return m_manipulator.get(); }

private:
    osg::ref_ptr<osgGA::OrthoManipulator> m_manipulator;
};
