/*
 * Turns mouse and key events into camera changes for a 3D trackball view and for 2D orthographic
 * canvases, each acting only while the application is in trackball mode. The trackball keeps the
 * two most recent events in the base class's event slots, derives a rotation, pan or zoom from the
 * step between them, and reports each move through the storage's scene-manipulator entry. The
 * orthographic manipulator keeps its own latest and previous event pointers and a
 * left/right/bottom/top window. Panning shifts that window, zooming rescales it about its centre,
 * and home fits it to the node's bound before applyLookAt turns it into the stored ortho matrix.
 * Up and Down keys fire a step signal instead of moving the view.
 */
#include "graph/scene/CameraManipulators.h"

#include "base/Log.h"
#include "data/storage/Storage.h"
#include "graph/scene/AppMode.h"

#include <osg/BoundingSphere>
#include <osg/Quat>

#include <cmath>
#include <string>

namespace
{
using osgGA::GUIEventAdapter;

using scene::inTrackballMode;

//! Pixels the pointer moved towards the top of the window.
float upwardPixels(const GUIEventAdapter& to, const GUIEventAdapter& from)
{
    // This is the raw pixel step, whose sign depends on the event's y orientation; the next line
    // negates it for downward-growing y, so a positive result means towards the top of the window.
    const float d = to.getY() - from.getY();
    return to.getMouseYOrientation() == GUIEventAdapter::Y_INCREASING_DOWNWARDS ? -d : d;
}

//! Tells the observers of the 3D camera that it moved.
void announceCameraMove()
{
    // Invalidating the storage entry is how observers of the 3D camera learn of the move. A
    // storage CException is only logged, so the camera change that caused the call still stands.
    try
    {
        data::CDataStorage* storage = data::CDataStorage::getInstance();
        storage->invalidate(storage->getEntry(data::Storage::SceneManipulator).entry, 0);
    }
    catch (const tvk::base::CException& e)
    {
        tvk::base::logNote(std::string("CSceneManipulator::applyMouseMotion(): ") + e.what());
    }
}

}  // namespace

namespace osg
{
CSceneManipulator::CSceneManipulator(int flags) : osgGA::TrackballManipulator(flags) {}

bool CSceneManipulator::handle(const GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa)
{
    // Outside trackball mode the event is left to the views' handlers. FRAME events and events
    // another handler already took are ignored too, so no motion continues between frames.
    if (!inTrackballMode()) return false;
    if (ea.getEventType() == GUIEventAdapter::FRAME) return false;
    if (ea.getHandled()) return false;

    switch (ea.getEventType())
    {
        case GUIEventAdapter::PUSH:
        case GUIEventAdapter::RELEASE:
            // A press or release starts a new gesture. Emptying the stack makes this event the
            // only one recorded, so applyMouseMotion finds no previous event and does nothing for
            // it.
            flushMouseEventStack();
            break;
        case GUIEventAdapter::DRAG:
        case GUIEventAdapter::DOUBLECLICK:
        case GUIEventAdapter::SCROLL:
            break;
        case GUIEventAdapter::KEYDOWN:
            // Space is the only key handled. It resets the stack, goes home and consumes the key;
            // every other key is passed on.
            if (ea.getKey() != osgGA::OrthoManipulator::KEY_SPACE) return false;
            flushMouseEventStack();
            home(ea, aa);
            return true;
        default:
            return false;
    }
    // Drag, double click and scroll reach this point and are pushed after the previous event, so
    // applyMouseMotion sees the step between them. Continuous update is switched off because
    // motion is applied per event and never thrown on.
    addMouseEvent(ea);
    if (applyMouseMotion()) aa.requestRedraw();
    aa.requestContinuousUpdate(false);
    return true;
}

bool CSceneManipulator::applyMouseMotion()
{
    // Two recorded events are needed, and right after a press or release only one exists.
    if (!_ga_t0.valid() || !_ga_t1.valid()) return false;
    const GUIEventAdapter& latest = *_ga_t0;
    const GUIEventAdapter& previous = *_ga_t1;

    float px0 = previous.getXnormalized();
    float py0 = previous.getYnormalized();
    float px1 = latest.getXnormalized();
    float py1 = latest.getYnormalized();
    const float dxn = px1 - px0;
    const float dyn = py1 - py0;
    // Pixel steps scaled by 0.005 drive pan and zoom, while the normalised steps above drive
    // rotation and the jump test. For example, a 100-pixel upward drag gives dy = 0.5.
    const float dx = (latest.getX() - previous.getX()) * 0.005f;
    const float dy = upwardPixels(latest, previous) * 0.005f;

    // A step this long is a jump of the pointer (or a wheel far from the last
    // press), not a motion.
    if (std::sqrt(dxn * dxn + dyn * dyn) > 0.5f) return false;

    // Wheel events zoom whatever buttons are down. Up multiplies the distance by 1.1 and down by
    // 0.9, so one notch each way leaves 0.99 of the distance. Any other scroll motion changes
    // nothing but is still announced as a move.
    if (latest.getEventType() == GUIEventAdapter::SCROLL)
    {
        if (latest.getScrollingMotion() == GUIEventAdapter::SCROLL_UP)
            _distance *= 1.1;
        else if (latest.getScrollingMotion() == GUIEventAdapter::SCROLL_DOWN)
            _distance *= 0.9;
        announceCameraMove();
        return true;
    }

    // A step with no pixel movement is not a camera step.
    if (dx == 0.0f && dy == 0.0f) return false;

    // The mask comes from the earlier event and is compared for equality, so only the exact
    // combinations below move the camera.
    const unsigned buttons = previous.getButtonMask();
    const unsigned leftAndRight =
        GUIEventAdapter::LEFT_MOUSE_BUTTON | GUIEventAdapter::RIGHT_MOUSE_BUTTON;
    if (buttons == GUIEventAdapter::LEFT_MOUSE_BUTTON)
    {
        // Aspect is height over width, or 1 for a zero-sized window. Coordinates along the shorter
        // side are scaled down so one unit means the same pixel distance on both axes. In an
        // 800x400 window aspect is 0.5, so y coordinates are halved.
        const int w = latest.getWindowWidth();
        const int h = latest.getWindowHeight();
        const float aspect =
            (w > 0 && h > 0) ? static_cast<float>(h) / static_cast<float>(w) : 1.0f;
        if (aspect > 1.0f)
        {
            px0 /= aspect;
            px1 /= aspect;
        }
        else
        {
            py0 *= aspect;
            py1 *= aspect;
        }
        osg::Vec3d axis;
        float angle = 0.0f;
        // trackball() gives the axis and angle of the virtual-sphere rotation between the two
        // points. The angle is doubled before it is composed onto the current rotation.
        trackball(axis, angle, px0, py0, px1, py1);
        _rotation = _rotation * osg::Quat(2.0 * angle, axis);
    }
    else if (buttons == GUIEventAdapter::RIGHT_MOUSE_BUTTON)
    {
        // Pan moves the centre in the view plane, scaled in proportion to the distance. At
        // distance 10, s is -1.5, so a dx of 0.5 shifts the centre by -0.75 along the view's x
        // axis.
        const double s = -0.3 * 0.5 * _distance;
        _center += _rotation * osg::Vec3d(s * dx, s * dy, 0.0);
    }
    else if (buttons == GUIEventAdapter::MIDDLE_MOUSE_BUTTON || buttons == leftAndRight)
    {
        // Dragging up by dy scales the distance by 1 + dy, so 0.2 makes it 1.2 times longer. If
        // the result would be 0.001 or less, the distance stays and the centre moves along the
        // rotated -z axis by -distance times dy instead.
        const double k = 1.0 + dy;
        if (_distance * k > 0.001)
            _distance *= k;
        else
            // Pushed through the centre: move the centre forward instead.
            _center += _rotation * osg::Vec3d(0.0, 0.0, -1.0) * (-_distance * dy);
    }
    else
    {
        // Any other button combination, including no button, is not a camera step.
        return false;
    }
    announceCameraMove();
    return true;
}

}  // namespace osg

namespace osgGA
{
namespace
{
// A node with this name is homed to a square window, whatever the current window's aspect.
const char* const NORMAL_SCENE_NAME = "NormalScene";
}

OrthoManipulator::OrthoManipulator() = default;

// A usable window has distinct, finite edges on both axes. The initial zero window fails this
// test, which is what getMatrix and applyLookAt check for.
bool OrthoManipulator::hasWindow() const
{
    return m_left != m_right && m_bottom != m_top && std::isfinite(m_left) &&
           std::isfinite(m_right) && std::isfinite(m_bottom) && std::isfinite(m_top);
}

void OrthoManipulator::setByMatrix(const osg::Matrixd& matrix)
{
    double l, r, b, t, n, f;
    // A matrix that is not an orthographic projection is ignored and the window is kept. Near and
    // far are stored, but getMatrix always uses -1 and 1.
    if (!matrix.getOrtho(l, r, b, t, n, f)) return;
    m_left = l;
    m_right = r;
    m_bottom = b;
    m_top = t;
    m_near = n;
    m_far = f;
}

void OrthoManipulator::setByInverseMatrix(const osg::Matrixd& matrix)
{
    // The inverse is taken before the edges are read.
    setByMatrix(osg::Matrixd::inverse(matrix));
}

osg::Matrixd OrthoManipulator::getMatrix() const
{
    // An empty window would give a matrix of infinities.
    if (!hasWindow()) return osg::Matrixd::identity();
    return osg::Matrixd::ortho(m_left, m_right, m_bottom, m_top, -1.0, 1.0);
}

// Returns the window matrix without inverting it.
osg::Matrixd OrthoManipulator::getInverseMatrix() const { return getMatrix(); }

void OrthoManipulator::setNode(osg::Node* node)
{
    m_node = node;
    // With automatic home on, a new node resets the home position to the fixed default. That reset
    // also turns automatic home off, so later nodes leave the home position alone.
    if (getAutoComputeHomePosition()) setDefaultHomePosition();
}

// The camera and bounding-box flag are ignored, and home is applied directly; home does not use
// the time value.
void OrthoManipulator::computeHomePosition(const osg::Camera*, bool) { home(0.1); }

void OrthoManipulator::home(double)
{
    if (!m_node.valid()) return;
    const osg::BoundingSphere& bound = m_node->getBound();
    // An empty scene (or one in an absolute frame) has no bound to fit; mirroring
    // the old window again would flip the view on every home.
    if (!bound.valid() || !(bound.radius() > 0.0f)) return;

    // The current window's width-to-height ratio is kept so homing does not stretch the view. It
    // stays 1 when the height is zero or the ratio is zero or not finite. A window 8 wide and 4
    // high gives aspect 2.
    double aspect = 1.0;
    if (m_top != m_bottom && std::isfinite(m_top) && std::isfinite(m_bottom))
    {
        const double a = std::fabs((m_right - m_left) / (m_top - m_bottom));
        if (a > 0.0 && std::isfinite(a)) aspect = a;
    }
    if (m_node->getName() == NORMAL_SCENE_NAME) aspect = 1.0;

    const osg::Vec3d c = bound.center();
    // Only 0.75 of the radius is fitted, so the bounding sphere reaches past the window edges. A
    // bound of radius 10 at the origin with aspect 2 gives left -15, right 15, bottom -7.5 and top
    // 7.5.
    const double r = 0.75 * bound.radius();
    m_left = c.x() - aspect * r;
    m_right = c.x() + aspect * r;
    m_bottom = c.y() - r;
    m_top = c.y() + r;

    // The window must be set before applyLookAt, which reads it and stores the window combined
    // with the home look-at through setByMatrix.
    if (getAutoComputeHomePosition()) setDefaultHomePosition();
    applyLookAt(osg::Vec3f(_homeEye), osg::Vec3f(_homeCenter), osg::Vec3f(_homeUp));
}

void OrthoManipulator::home(const GUIEventAdapter& ea, GUIActionAdapter& aa)
{
    // The event time is forwarded, but home ignores it.
    home(ea.getTime());
    aa.requestRedraw();
    aa.requestContinuousUpdate(false);
}

void OrthoManipulator::setDefaultHomePosition()
{
    setHomePosition(osg::Vec3d(0.0, 0.0, -5.0), osg::Vec3d(0.0, 0.0, 0.0),
                    osg::Vec3d(0.0, 1.0, 0.0), false);
}

bool OrthoManipulator::record(const GUIEventAdapter& ea, GUIActionAdapter& aa)
{
    // Every mouse event routed here is consumed, even when the window did not change.
    addMouseEvent(ea);
    if (applyMouseMotion()) aa.requestRedraw();
    aa.requestContinuousUpdate(false);
    return true;
}

bool OrthoManipulator::handle(const GUIEventAdapter& ea, GUIActionAdapter& aa)
{
    // Unlike the 3D trackball, events already marked handled are still processed.
    if (!inTrackballMode()) return false;
    switch (ea.getEventType())
    {
        case GUIEventAdapter::PUSH:
            flushMouseEventStack();
            return record(ea, aa);
        case GUIEventAdapter::RELEASE:
            // A release whose event reports no buttons is passed on. Otherwise the stack restarts
            // so the buttons still held begin a fresh step.
            if (ea.getButtonMask() == 0) return false;
            flushMouseEventStack();
            return record(ea, aa);
        case GUIEventAdapter::DRAG:
        case GUIEventAdapter::DOUBLECLICK:
        case GUIEventAdapter::SCROLL:
            return record(ea, aa);
        case GUIEventAdapter::KEYDOWN:
            switch (ea.getKey())
            {
                // Space only clears the stack and is consumed; here it does not go home.
                case KEY_SPACE:
                    flushMouseEventStack();
                    return true;
                case KEY_UP:
                    flushMouseEventStack();
                    // Up and Down reset the gesture and notify step listeners with true or false.
                    // The window itself is not changed here.
                    m_stepSignal.invoke(true);
                    return true;
                case KEY_DOWN:
                    flushMouseEventStack();
                    m_stepSignal.invoke(false);
                    return true;
                default:
                    return false;
            }
        default:
            return false;
    }
}

void OrthoManipulator::flushMouseEventStack()
{
    m_latest = nullptr;
    m_previous = nullptr;
}

void OrthoManipulator::addMouseEvent(const GUIEventAdapter& ea)
{
    // Only two events are kept, and the ref_ptrs keep them alive until they are replaced or
    // flushed.
    m_previous = m_latest;
    m_latest = &ea;
}

bool OrthoManipulator::applyMouseMotion()
{
    if (!m_latest.valid() || !m_previous.valid()) return false;
    const GUIEventAdapter& latest = *m_latest;
    const GUIEventAdapter& previous = *m_previous;
    const double w = m_right - m_left;
    const double h = m_top - m_bottom;

    // The previous event's coordinate range sets an aspect correction: the normalised step along
    // the longer side is multiplied by long over short. In an 800x400 range ax is 2, so a
    // full-width step gives dx 4 and a full-height step gives dy 2. A zero range would divide by
    // zero and is rejected.
    const float rangeW = previous.getXmax() - previous.getXmin();
    const float rangeH = previous.getYmax() - previous.getYmin();
    if (rangeW == 0.0f || rangeH == 0.0f) return false;
    float ax = 1.0f;
    float ay = 1.0f;
    if (rangeW > rangeH)
        ax = rangeW / rangeH;
    else
        ay = rangeH / rangeW;

    const float dx = (latest.getXnormalized() - previous.getXnormalized()) * ax;
    const float dy = (latest.getYnormalized() - previous.getYnormalized()) * ay;
    const bool scroll = latest.getEventType() == GUIEventAdapter::SCROLL;
    // Scroll events carry no pointer motion, so they pass this test even with zero steps.
    if (dx == 0.0f && dy == 0.0f && !scroll) return false;

    // Replaces the window with one of the given size around the same centre.
    const auto zoomAbout = [this](double newW, double newH)
    {
        const double cx = 0.5 * (m_left + m_right);
        const double cy = 0.5 * (m_bottom + m_top);
        m_left = cx - 0.5 * newW;
        m_right = cx + 0.5 * newW;
        m_bottom = cy - 0.5 * newH;
        m_top = cy + 0.5 * newH;
    };

    const unsigned buttons = latest.getButtonMask();
    const unsigned leftAndRight =
        GUIEventAdapter::LEFT_MOUSE_BUTTON | GUIEventAdapter::RIGHT_MOUSE_BUTTON;
    // Left drags do not change the window, although record still consumes the event.
    if (buttons == GUIEventAdapter::LEFT_MOUSE_BUTTON) return false;
    if (buttons == GUIEventAdapter::RIGHT_MOUSE_BUTTON)
    {
        // A pan moves by half the window size per normalised unit, times the pan factor. In a
        // 20-wide window a dx of 0.1 subtracts 1 from left and right, moving the window opposite
        // the pointer's x step.
        const double px = w * 0.5 * dx * m_panFactor;
        const double py = -(h * 0.5 * dy) * m_panFactor;
        m_left -= px;
        m_right -= px;
        m_bottom += py;
        m_top += py;
        return true;
    }
    if (buttons == GUIEventAdapter::MIDDLE_MOUSE_BUTTON || buttons == leftAndRight)
    {
        // Dragging up by dy grows the window by dy times the zoom factor. With dy 0.1 and factor
        // 1, a 20 by 10 window becomes 22 by 11.
        zoomAbout(w + dy * m_zoomFactor * w, h + dy * m_zoomFactor * h);
        return true;
    }
    if (!scroll) return false;
    // Each wheel event changes the size by a fifth times the zoom factor. Up grows the window and
    // any other motion shrinks it, so with factor 1 a 20-wide window becomes 24 or 16.
    const double u = latest.getScrollingMotion() == GUIEventAdapter::SCROLL_UP ? 0.2 : -0.2;
    zoomAbout(w + m_zoomFactor * w * u, h + m_zoomFactor * h * u);
    return true;
}

void OrthoManipulator::applyLookAt(const osg::Vec3f& eye, const osg::Vec3f& centre,
                                   const osg::Vec3f& up)
{
    // Without a usable window the ortho matrix would not be finite, so the call does nothing.
    if (!hasWindow()) return;
    // Builds an orthonormal basis from the view direction f, with side s = f × up and true up u =
    // s × f. With the default home, f is +z, s is (-1, 0, 0) and u is +y.
    osg::Vec3f f = centre - eye;
    f.normalize();
    osg::Vec3f s = f ^ up;
    s.normalize();
    osg::Vec3f u = s ^ f;
    u.normalize();
    // f enters unnegated: with the default home the product mirrors the x axis,
    // which the 2D views rely on.
    const osg::Matrixd m(s.x(), u.x(), f.x(), 0.0, s.y(), u.y(), f.y(), 0.0, s.z(), u.z(), f.z(),
                         0.0, 0.0, 0.0, 0.0, 1.0);
    // The window's ortho matrix is multiplied by the look-at basis, and the product is read back
    // through setByMatrix, so its edges replace the window.
    setByMatrix(osg::Matrixd::ortho(m_left, m_right, m_bottom, m_top, -1.0, 1.0) * m);
}

void OrthoManipulator::getWindow(double& left, double& right, double& bottom, double& top) const
{
    left = m_left;
    right = m_right;
    bottom = m_bottom;
    top = m_top;
}

void OrthoManipulator::setWindow(double left, double right, double bottom, double top)
{
    // Nothing is validated here. An empty or non-finite window makes getMatrix return identity and
    // applyLookAt do nothing.
    m_left = left;
    m_right = right;
    m_bottom = bottom;
    m_top = top;
}

}  // namespace osgGA
