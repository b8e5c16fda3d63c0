#pragma once

#include "graph/scene/Gizmos.h"
#include "graph/scene/ObjectObserverOSG.h"

#include "data/curve/DentalCurve.h"
#include "module/Signal.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/LineWidth>
#include <osg/MatrixTransform>
#include <osg/Plane>
#include <osgManipulator/Command>
#include <osgManipulator/Constraint>
#include <osgManipulator/Translate2DDragger>

#include <map>

// The dental arch drawn and edited in the axial view: a yellow line through the
// curve's samples, a square handle on every control point and a handle that moves
// the whole curve. Points are millimetres in the volume's x-y frame; the node's own
// matrix (set by its owner) maps them into the scene.

namespace osg
{
//! Drags shorter than this (millimetres) move nothing: a click is not an edit.
constexpr double CURVE_DEAD_ZONE = 0.05;
//! An end point dragged closer than this to the curve slides along it.
constexpr double CURVE_SNAP_DISTANCE = 10.0;

//! Real size in millimetres of the active density volume; zero while none is loaded.
struct SVolumeExtent
{
    double width = 0.0, height = 0.0, depth = 0.0;
    bool isEmpty() const { return !(width > 0.0 && height > 0.0 && depth > 0.0); }
};
SVolumeExtent activeVolumeExtent();

//! True when every component is finite.
bool isFiniteVec(const osg::Vec3d& v);
//! True when the curve can be written: every control point finite.
bool isWritableCurve(const data::CCurve2D& curve);

//! One control point: a square handle dragged in the curve's plane. It changes no
//! data; its signals announce the motion and its owner writes the curve.
class CControlPointVisualizer : public osg::Group
{
public:
    enum : int
    {
        ROLE_INNER = 0,
        ROLE_FIRST = 1,
        ROLE_LAST = 2,
    };
    using TIdSignal = tvk::mod::CSignal<void, unsigned long>;
    using TSlideSignal = tvk::mod::CSignal<void, unsigned long, double>;

    //! Announces every in-plane motion (start, move, finish) and the end of a drag.
    class CMoveCallback : public osgManipulator::DraggerCallback
    {
    public:
        explicit CMoveCallback(unsigned long id) : m_id(id) {}
        using osgManipulator::DraggerCallback::receive;
        bool receive(const osgManipulator::MotionCommand& command) override;

        TIdSignal moved;
        TIdSignal dragFinished;

    private:
        unsigned long m_id;
    };

    //! Dead zone for every point; the first and last point snap onto the curve as it
    //! was when the drag started and announce where they slid to.
    class CConstraint : public osgManipulator::Constraint
    {
    public:
        explicit CConstraint(CControlPointVisualizer& owner);
        using osgManipulator::Constraint::constrain;
        bool constrain(osgManipulator::TranslateInPlaneCommand& command) const override;

        bool isSnapped() const { return m_snapped; }

        mutable TSlideSignal endPointSlide;
        mutable TSlideSignal endPointSlideDone;

    private:
        CControlPointVisualizer* m_owner;
        mutable bool m_snapped = false;
    };

    CControlPointVisualizer(const osg::Plane& plane, const float& size, const osg::Vec3d& point,
                            unsigned long id, int entryId, int role);

    //! Home point plus the dragger's translation.
    osg::Vec3d getPosition() const;
    //! Shows the handle at q; writes nothing. A non-finite q is refused.
    void setPosition(const osg::Vec3d& q);

    scene::CSquareGizmo* getGizmo() { return m_gizmo.get(); }
    osgManipulator::Translate2DDragger* getDragger() { return m_dragger.get(); }
    CMoveCallback* getMoveCallback() { return m_callback.get(); }
    CConstraint* getConstraint() { return m_constraint.get(); }
    unsigned long getId() const { return m_id; }
    int getRole() const { return m_role; }
    int getEntryId() const { return m_entryId; }
    double size = 1.0;

protected:
    ~CControlPointVisualizer() override = default;

private:
    osg::Vec3d m_home;
    unsigned long m_id;
    osg::ref_ptr<scene::CSquareGizmo> m_gizmo;
    osg::ref_ptr<osgManipulator::Translate2DDragger> m_dragger;
    osg::ref_ptr<CMoveCallback> m_callback;
    osg::ref_ptr<CConstraint> m_constraint;
    int m_role;
    int m_entryId;
};

//! The curve of one storage entry as a line with one handle per control point and a
//! handle that moves all points together.
class CCurve2DVisualizer : public osg::MatrixTransform,
                           public scene::CObjectObserverOSG<data::CDentalCurve>
{
public:
    //! Moves every control point by the drag's translation.
    class CCurveTranslationDragger : public osg::Group
    {
    public:
        CCurveTranslationDragger(const osg::Plane& plane, CCurve2DVisualizer* visualizer);

        //! Applies one motion to the curve (start saves the points).
        void onMotion(const osgManipulator::TranslateInPlaneCommand& command);
        //! Puts the handle on the control points' centroid.
        void recentre();

        osgManipulator::Translate2DDragger* getDragger() { return m_dragger.get(); }
        scene::CSquareGizmo* getGizmo() { return m_gizmo.get(); }

    protected:
        ~CCurveTranslationDragger() override = default;

    private:
        class CCurveMoveCallback;
        CCurve2DVisualizer* m_visualizer;  // the visualizer owns this group
        osg::ref_ptr<osgManipulator::Translate2DDragger> m_dragger;
        osg::ref_ptr<scene::CSquareGizmo> m_gizmo;
        std::vector<osg::Vec3d> m_saved;
    };

    CCurve2DVisualizer(const osg::Plane& plane, int entryId);

    virtual void rebuild(int = 0);
    virtual void createDefaultCurve() {}
    virtual void clear();
    virtual void onPointMoved(unsigned long id);
    virtual void onEndPointSlide(unsigned long, double) {}
    virtual void onEndPointSlideDone(unsigned long, double) {}
    virtual void onPointDragFinished(unsigned long) {}

    void updateFromStorage() override {}

    void setGizmoSize(float size);
    float getGizmoSize() const { return m_gizmoSize; }
    void addPoint(const osg::Vec3f& p, int role);
    void createPointNodes();
    void createPointNode(unsigned long id, int role);
    void clearLine();

    int getEntryId() const { return m_entryId; }
    const osg::Plane& getPlane() const { return m_plane; }
    const std::map<unsigned long, CControlPointVisualizer*>& getPointNodes() const
    {
        return m_points;
    }
    CControlPointVisualizer* findPointNode(unsigned long id) const;
    CCurveTranslationDragger* getTranslationDragger() { return m_translation.get(); }
    osg::Geometry* getLineGeometry() { return m_geometry.get(); }
    osg::Vec3Array* getLineVertices() { return m_vertices.get(); }
    osg::LineWidth* getLineWidth() { return m_lineWidth.get(); }

protected:
    ~CCurve2DVisualizer() override;

    //! The node state of every line of the curve: unlit, on top, bin 111.
    void setLineState(osg::StateSet* state);

    int m_entryId;
    osg::ref_ptr<osg::Vec3Array> m_vertices;
    osg::ref_ptr<osg::DrawArrays> m_primitive;
    osg::ref_ptr<osg::Geometry> m_geometry;
    osg::ref_ptr<osg::Vec4Array> m_colours;
    osg::ref_ptr<osg::LineWidth> m_lineWidth;
    osg::ref_ptr<osg::Geode> m_geode;
    std::map<unsigned long, CControlPointVisualizer*> m_points;
    osg::Plane m_plane;
    float m_gizmoSize = 1.0f;
    osg::ref_ptr<CCurveTranslationDragger> m_translation;

private:
    struct SConnections
    {
        tvk::mod::CSignalConnection moved, finished, slide, slideDone;
    };
    std::map<unsigned long, SConnections> m_connections;
    void connectPoint(CControlPointVisualizer* node);
    void disconnectPoint(CControlPointVisualizer* node);
};

}  // namespace osg
