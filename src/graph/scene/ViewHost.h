#pragma once

namespace osg
{
class Node;
}
namespace osgGA
{
class GUIEventHandler;
}
namespace osgViewer
{
class Viewer;
}

namespace scene
{
//! What scenes, handlers and widgets may ask of the view that shows them, as
//! osgGA::GUIActionAdapter serves OSG's handlers: the window behind it (the canvas)
//! stays out of the scene code.
class CViewHost
{
public:
    //! Raises the view's redraw request; safe from any thread.
    virtual void requestRedraw() = 0;
    //! Resets the camera to its home position and asks for a redraw.
    virtual void homeView() = 0;
    //! Homes the camera in the next frame, after its update traversal: for a scene
    //! that rebuilds for new data in an update callback.
    virtual void homeViewAfterUpdate() = 0;
    //! Makes node what the view shows, the camera fitted to it.
    virtual void showScene(osg::Node* node) = 0;
    //! Adds a handler unless the viewer already has it.
    virtual void addEventHandler(osgGA::GUIEventHandler* handler) = 0;
    virtual osgViewer::Viewer* getViewer() const = 0;

protected:
    ~CViewHost() = default;
};

}  // namespace scene
