#pragma once

#include "graph/scene/SceneEventHandlers.h"

#include <osg/Camera>
#include <osg/Group>
#include <osg/Image>
#include <osgGA/GUIEventHandler>
#include <osgManipulator/Dragger>
#include <osgViewer/Viewer>

#include <functional>
#include <string>
#include <vector>

class wxFrame;

namespace implants::test
{
//! The scenes' dragger handler with their pick policy, recording what it sees: a press
//! in the object-manipulation mode picks the dragger under the pointer, which then
//! gets that press, the drags in that mode and the release. Never consumes an event.
class CTestDraggerHandler : public scene::CDraggerEventHandler
{
public:
    struct SEvent
    {
        osgGA::GUIEventAdapter::EventType type;
        float x, y;
    };

    CTestDraggerHandler();

    using scene::CDraggerEventHandler::handle;
    bool handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) override;

    //! Every mouse event seen, in order.
    std::vector<SEvent> events;
    //! The dragger holding the current press, if any.
    osgManipulator::Dragger* active() const { return getActiveDragger(); }
    //! How many presses picked a dragger.
    int picks = 0;
};

//! A window of 400 x 400 pixels at the screen's corner showing a scene through a
//! camera looking down -z at 0.1 mm per pixel (x and y from -20 to 20 mm), driven by
//! real pointer input through the X server. Window pixels are counted from the top
//! left; the viewer sees row r as y = 399 - r.
class CDragRig
{
public:
    static constexpr int SIZE = 400;

    explicit CDragRig(osg::Node* scene);
    ~CDragRig();

    osgViewer::Viewer& viewer() { return *m_viewer; }
    osg::Camera* camera() { return m_viewer->getCamera(); }
    CTestDraggerHandler& handler() { return *m_handler; }

    //! Looks at `centre` from `eye` with `up`; the view stays 40 mm wide.
    void lookAt(const osg::Vec3d& eye, const osg::Vec3d& centre, const osg::Vec3d& up);
    //! Renders frames until `done` holds or the time-out (ms) passes.
    bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000);
    //! The window pixel (column, row from the top) that shows a world point.
    osg::Vec2i toPixel(const osg::Vec3d& world) const;
    //! The world point under a window pixel on the plane through `point` with `normal`.
    osg::Vec3d onPlane(const osg::Vec2i& pixel, const osg::Vec3d& point,
                       const osg::Vec3d& normal) const;

    //! Moves the real pointer, presses the left button, moves through `path` and
    //! releases, waiting at each step until the viewer has seen the event. Pixels are
    //! window pixels. False when an event did not arrive in time.
    bool drag(const std::vector<osg::Vec2i>& path);
    //! The steps of a drag, each waiting for its event.
    bool moveTo(const osg::Vec2i& p);
    bool press();
    bool release();

    //! Renders one frame and reads the window's pixels back.
    osg::ref_ptr<osg::Image> grab();
    //! The colour shown at a window pixel of the last grab.
    static osg::Vec4 pixel(const osg::Image& image, const osg::Vec2i& p);

private:
    bool sendAndWait(const std::function<void()>& send, osgGA::GUIEventAdapter::EventType type,
                     const osg::Vec2i& at);

    osg::ref_ptr<osgViewer::Viewer> m_viewer;
    osg::ref_ptr<CTestDraggerHandler> m_handler;
    osg::ref_ptr<osg::Group> m_root;
    osg::Vec2i m_origin;  //!< screen position of the window's corner
    bool m_pressed = false;
    wxFrame* m_anchor = nullptr;
};

}  // namespace implants::test
