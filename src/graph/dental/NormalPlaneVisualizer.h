#pragma once

#include "graph/scene/Gizmos.h"
#include "graph/scene/ObjectObserverOSG.h"

#include "data/slices/NormalSlice.h"
#include "module/Signal.h"

#include <osg/MatrixTransform>
#include <osgManipulator/Constraint>
#include <osgManipulator/Translate1DDragger>

// The trace of the normal slice in the axial view: a magenta line across the dental
// curve at the curve's position parameter, dragged along the curve.

namespace osg
{
class CNormalPlaneVisualizer;

//! Slides along the curve: each drag event walks the curve by the pointer's
//! distance and starts the drag anew from the line's new place.
class CNormalPlaneDragger : public osgManipulator::Translate1DDragger
{
public:
    explicit CNormalPlaneDragger(CNormalPlaneVisualizer* owner);
    bool handle(const osgManipulator::PointerInfo& pointer, const osgGA::GUIEventAdapter& ea,
                osgGA::GUIActionAdapter& aa) override;

protected:
    ~CNormalPlaneDragger() override = default;

private:
    bool projects(const osgManipulator::PointerInfo& pointer, osg::Vec3d& point) const;
    void dispatchStage(osgManipulator::MotionCommand::Stage stage);
    void anchorProjector();

    CNormalPlaneVisualizer* m_owner;
};

class CNormalPlaneVisualizer : public osg::MatrixTransform,
                               public scene::CObjectObserverOSG<data::CNormalSlice>
{
public:
    //! Dead zone of the line's own translation.
    class CCurveConstraint : public osgManipulator::Constraint
    {
    public:
        explicit CCurveConstraint(CNormalPlaneVisualizer& owner)
            : osgManipulator::Constraint(owner), m_owner(&owner)
        {
        }
        using osgManipulator::Constraint::constrain;
        bool constrain(osgManipulator::TranslateInLineCommand& command) const override;

    private:
        CNormalPlaneVisualizer* m_owner;
    };

    //! entryId: the dental curve the line slides along.
    explicit CNormalPlaneVisualizer(double position, int entryId = 1002);

    //! Stores the curve position (ignored unless finite) and marks the curve changed
    //! with the position-only flag.
    void setPosition(double position);
    //! Puts the line at point, across tangent; a tangent without direction keeps the
    //! last orientation.
    void placeAt(const osg::Vec3f& point, const osg::Vec3f& tangent);
    //! Re-places the line from the stored curve position (unless dragged).
    void updateFromStorage() override;

    //! The last valid frame: the curve point and the unit tangent there. Answers the
    //! normal-plane position and direction questions.
    osg::Vec3f getFramePosition() const { return m_framePosition; }
    osg::Vec3f getFrameDirection() const { return m_frameDirection; }
    bool hasValidFrame() const { return m_frameValid; }

    bool isDragging() const { return m_dragging; }
    void setDragging(bool dragging) { m_dragging = dragging; }
    int getEntryId() const { return m_entryId; }
    scene::CLineGizmo* getGizmo() { return m_gizmo.get(); }
    CNormalPlaneDragger* getDragger() { return m_dragger.get(); }
    osg::MatrixTransform* getPlacement() { return m_placement.get(); }

protected:
    ~CNormalPlaneVisualizer() override;

private:
    //! Reads the curve position, places the line there and records the frame.
    void placeFromCurve();

    osg::ref_ptr<scene::CLineGizmo> m_gizmo;
    osg::ref_ptr<osg::MatrixTransform> m_placement;
    osg::ref_ptr<CNormalPlaneDragger> m_dragger;
    osg::ref_ptr<CCurveConstraint> m_constraint;
    bool m_dragging = false;
    int m_entryId;
    osg::Vec3f m_framePosition;
    osg::Vec3f m_frameDirection;
    bool m_frameValid = false;
    tvk::mod::CSignalConnection m_positionAnswer;
    tvk::mod::CSignalConnection m_directionAnswer;
};

}  // namespace osg
