#pragma once

#include "graph/dental/CurveVisualizer.h"
#include "graph/dental/NormalPlaneVisualizer.h"
#include "graph/scene/ViewHost.h"

#include <osgManipulator/Translate1DDragger>

#include <osg/observer_ptr>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

// The dental arch of the axial view with everything that edits it: control points,
// the whole-curve handle, the offset handles that shift the curve along its normal,
// the panoramic band with its four range handles and the normal-plane line.

namespace osg
{
class CDentalCurveVisualizer;

//! One of the four range handles of the panoramic band: a circle at a curve end,
//! on one side, dragged along the curve normal.
class COPGExtender : public osg::Group
{
public:
    class COPGExtenderConstraint : public osgManipulator::Constraint
    {
    public:
        explicit COPGExtenderConstraint(COPGExtender& owner)
            : osgManipulator::Constraint(owner), m_owner(&owner)
        {
        }
        using osgManipulator::Constraint::constrain;
        bool constrain(osgManipulator::MotionCommand& command) const override;

    private:
        COPGExtender* m_owner;
        mutable double m_savedRange = 0.0;
    };

    //! side 1: plus side (along the curve normal), 0: minus side.
    COPGExtender(const osg::Plane& plane, int entryId, double parameter, int side, double size);

    //! Puts the handle at curve point(u) + r * sign * normal(u), unless it is dragged.
    void placeHandle(double u, double r, double sign);

    bool isDragging() const { return m_dragging; }
    void setDragging(bool dragging) { m_dragging = dragging; }
    int getEntryId() const { return m_entryId; }
    double getParameter() const { return m_parameter; }
    double getSign() const { return m_sign; }
    osgManipulator::Translate2DDragger* getDragger() { return m_dragger.get(); }
    scene::CCircleGizmo* getGizmo() { return m_gizmo.get(); }

protected:
    ~COPGExtender() override = default;

private:
    bool m_dragging = false;
    int m_entryId;
    double m_parameter;
    int m_side;
    double m_sign;
    osg::ref_ptr<osgManipulator::Translate2DDragger> m_dragger;
    osg::ref_ptr<COPGExtenderConstraint> m_constraint;
    osg::ref_ptr<scene::CCircleGizmo> m_gizmo;
};

class CDentalCurveVisualizer : public CCurve2DVisualizer
{
public:
    //! Shared by the offset handles: turns their drags into shifts of the curve.
    class COffsetConstraint : public osgManipulator::Constraint
    {
    public:
        explicit COffsetConstraint(CDentalCurveVisualizer& owner)
            : osgManipulator::Constraint(owner), m_owner(&owner)
        {
        }
        using osgManipulator::Constraint::constrain;
        bool constrain(osgManipulator::MotionCommand& command) const override;

    private:
        CDentalCurveVisualizer* m_owner;
    };

    CDentalCurveVisualizer(scene::CViewHost* canvas, const osg::Plane& plane, int entryId,
                           int scratchEntryId);

    void rebuild(int = 0) override;
    void createDefaultCurve() override;
    void onEndPointSlide(unsigned long id, double t) override;
    void onEndPointSlideDone(unsigned long id, double t) override;
    void onPointDragFinished(unsigned long id) override;
    virtual void onCurveOffset(double offset);
    virtual void rebuildRangeLines(double range);

    void updateFromStorage() override;

    //! Lifts the curve to 0.1 mm above the volume's lower face (z centred on the
    //! volume); x and y stay volume millimetres for a group that centres them.
    void updatePlacement();
    double computeGizmoSize();
    void showCurve(bool show);
    bool isCurveShown() { return !m_hidden; }
    void onNormalSlicePosition(double position);
    void onAppModeChanged(int mode);
    void addNormalPlane(double position);
    //! Copies a point node's position into the curve (no invalidation); false when
    //! the node or the point is missing or the position is not finite.
    bool writePoint(unsigned long id);

    const std::vector<osg::ref_ptr<osgManipulator::Translate1DDragger>>& getOffsetDraggers() const
    {
        return m_offsetDraggers;
    }
    const std::vector<osg::ref_ptr<COPGExtender>>& getExtenders() const { return m_extenders; }
    osg::Vec3Array* getRangeVertices(int side)
    {
        return side ? m_plusVertices.get() : m_minusVertices.get();
    }
    CNormalPlaneVisualizer* getNormalPlane() const;
    int getScratchEntryId() const { return m_scratchEntryId; }
    void setOffsetDragging(bool dragging) { m_offsetDragging = dragging; }

protected:
    ~CDentalCurveVisualizer() override;

private:
    void buildRangeLines();
    //! Node ids in ascending order differ from the curve's point ids.
    bool nodesMatchCurve(const data::CDentalCurve& curve) const;
    void setFinalPanoramicMode(bool onlyWhenInteractive);
    void onSliderReleased(std::uint32_t);

    std::map<int, CNormalPlaneVisualizer*> m_normalPlanes;
    std::vector<osg::ref_ptr<osgManipulator::Translate1DDragger>> m_offsetDraggers;
    osg::ref_ptr<COffsetConstraint> m_offsetConstraint;
    osg::observer_ptr<osg::Group> m_detachedParent;
    bool m_hidden = false;
    std::function<void()> m_disconnect;
    osg::ref_ptr<osg::Vec3Array> m_minusVertices, m_plusVertices;
    osg::ref_ptr<osg::DrawArrays> m_minusPrimitive, m_plusPrimitive;
    osg::ref_ptr<osg::Geometry> m_minusGeometry, m_plusGeometry;
    osg::ref_ptr<osg::Geode> m_minusGeode, m_plusGeode;
    std::vector<osg::ref_ptr<COPGExtender>> m_extenders;
    std::vector<osg::ref_ptr<scene::CCircleGizmo>> m_offsetGizmos;
    int m_scratchEntryId;
    bool m_offsetDragging = false;
    SVolumeExtent m_lastExtent;
};

//! Builds the dental-curve node of the axial view for entry 1002 on the plane z = 0
//! (default arch, placement, line) and adds it to group: the axial scene's group
//! centred in x and y only (its z is the volume's centre).
osg::ref_ptr<CDentalCurveVisualizer> addDentalCurve(scene::CViewHost* canvas, osg::Group* group);

}  // namespace osg
