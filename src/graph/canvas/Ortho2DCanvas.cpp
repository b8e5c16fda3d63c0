#include "graph/canvas/Ortho2DCanvas.h"

OSGwxOrtho2DCanvas::OSGwxOrtho2DCanvas(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                       const wxSize& size, long style, const wxString& name)
    : OSGwxCanvas(parent, id, pos, size, style, name)
{
    m_manipulator = new osgGA::OrthoManipulator;
    // The (-1, 1, -1, 1) projection as a square canvas would have it: the camera's
    // resize policy then keeps the pixels square through every later resize,
    // whatever size the canvas is made with.
    osg::Camera* camera = getViewer()->getCamera();
    const osg::Viewport* viewport = camera->getViewport();
    const double aspect = viewport->width() / viewport->height();
    camera->setProjectionMatrix(osg::Matrixd::ortho2D(-1.0, 1.0, -1.0, 1.0) *
                                osg::Matrixd::scale(1.0 / aspect, 1.0, 1.0));
    getViewer()->setCameraManipulator(m_manipulator.get(), true);
    m_manipulator->setDefaultHomePosition();
}

OSGwxOrtho2DCanvas::~OSGwxOrtho2DCanvas() { m_manipulator = nullptr; }

void OSGwxOrtho2DCanvas::setScene(osg::Node* node, bool home)
{
    if (!node) return;
    // The viewer homes its manipulator on new scene data; without home the window
    // the user panned and zoomed to stays.
    double left, right, bottom, top;
    m_manipulator->getWindow(left, right, bottom, top);
    getViewer()->setSceneData(node);
    m_manipulator->setNode(node);
    m_manipulator->getNode()->dirtyBound();
    if (home)
        homeView();
    else
        m_manipulator->setWindow(left, right, bottom, top);
}

void OSGwxOrtho2DCanvas::homeView()
{
    m_manipulator->setDefaultHomePosition();
    m_manipulator->home(0.0);
    requestRedraw();
    Refresh(false);
}
