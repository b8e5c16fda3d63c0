#pragma once

#include "module/Signal.h"

#include <osg/Matrixd>
#include <osg/Node>
#include <osg/ref_ptr>
#include <osgGA/CameraManipulator>
#include <osgGA/GUIEventAdapter>
#include <osgGA/TrackballManipulator>

// Both manipulators act only in the application's trackball mode; in every other
// mode the mouse belongs to the views' event handlers.
//
// Event coordinates are what the viewer hands its handlers: pixels of the canvas
// with y growing upwards after the viewer's event traversal. The pixel steps below
// are taken in the screen's sense, so "up" means towards the top of the window
// whatever the orientation of the event.

namespace osg
{
//! Trackball of the 3D view: rotate with the left button, pan with the right,
//! zoom with the middle button (or left and right together) and the wheel, home
//! with the space key. Every camera move invalidates the scene-manipulator
//! storage entry, so observers of the 3D camera follow it.
class CSceneManipulator : public osgGA::TrackballManipulator
{
public:
    explicit CSceneManipulator(int flags = DEFAULT_SETTINGS);

    using osgGA::TrackballManipulator::handle;
    //! True when the event moved (or was taken by) the camera.
    bool handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) override;

    //! Applies the step between the two most recent recorded events; true when
    //! the camera moved.
    bool applyMouseMotion();

protected:
    ~CSceneManipulator() override = default;
};

}  // namespace osg

namespace osgGA
{
//! Pan-and-zoom manipulator of an orthographic window over the scene, used by the
//! 2D canvases. Its matrix is makeOrtho(left, right, bottom, top, -1, 1) and serves
//! as the camera's view matrix under a fixed (-1, 1, -1, 1) projection.
//!
//! Right drag pans (the picture follows the pointer), middle drag (or left and
//! right together) and the wheel zoom about the window's centre, Up and Down fire
//! the step signal. Home fits the window to the node's bound; the default home
//! position mirrors the x axis (larger scene x lies further left).
class OrthoManipulator : public CameraManipulator
{
public:
    using tStepSignal = tvk::mod::CSignal<void, bool>;

    OrthoManipulator();

    void setByMatrix(const osg::Matrixd& matrix) override;
    void setByInverseMatrix(const osg::Matrixd& matrix) override;
    //! The window as an orthographic matrix; identity while the window is empty
    //! (before the first home).
    osg::Matrixd getMatrix() const override;
    osg::Matrixd getInverseMatrix() const override;

    //! The node whose bound the home window fits.
    void setNode(osg::Node* node) override;
    const osg::Node* getNode() const override { return m_node.get(); }
    osg::Node* getNode() override { return m_node.get(); }

    //! Both arguments are ignored: the home window always comes from the node.
    void computeHomePosition(const osg::Camera* camera = nullptr,
                             bool useBoundingBox = false) override;
    //! Fits the window to the node's bound (a square one for the normal-slice
    //! scene); a node without a usable bound leaves the window as it is.
    void home(double time) override;
    void home(const GUIEventAdapter& ea, GUIActionAdapter& aa) override;
    //! Eye (0, 0, -5), centre at the origin, y up; switches automatic home off.
    virtual void setDefaultHomePosition();

    using CameraManipulator::handle;
    bool handle(const GUIEventAdapter& ea, GUIActionAdapter& aa) override;

    void flushMouseEventStack();
    void addMouseEvent(const GUIEventAdapter& ea);
    //! Applies the step between the two most recent recorded events; true when
    //! the window changed.
    bool applyMouseMotion();
    void applyLookAt(const osg::Vec3f& eye, const osg::Vec3f& centre, const osg::Vec3f& up);

    //! Fired with true for the Up arrow and false for the Down arrow.
    tStepSignal& getStepSignal() { return m_stepSignal; }

    void getWindow(double& left, double& right, double& bottom, double& top) const;
    void setWindow(double left, double right, double bottom, double top);
    double getPanFactor() const { return m_panFactor; }
    void setPanFactor(double f) { m_panFactor = f; }
    double getZoomFactor() const { return m_zoomFactor; }
    void setZoomFactor(double f) { m_zoomFactor = f; }

    //! Key codes of the canvas's key events.
    static constexpr int KEY_SPACE = 32;
    static constexpr int KEY_UP = 315;
    static constexpr int KEY_DOWN = 317;

protected:
    ~OrthoManipulator() override = default;

private:
    bool record(const GUIEventAdapter& ea, GUIActionAdapter& aa);
    bool hasWindow() const;

    tStepSignal m_stepSignal;
    osg::ref_ptr<const GUIEventAdapter> m_latest;
    osg::ref_ptr<const GUIEventAdapter> m_previous;
    osg::ref_ptr<osg::Node> m_node;
    double m_near = 0.0;
    double m_far = 0.0;
    double m_left = 0.0;
    double m_right = 0.0;
    double m_bottom = 0.0;
    double m_top = 0.0;
    double m_panFactor = 1.0;
    double m_zoomFactor = 1.0;
};

}  // namespace osgGA
