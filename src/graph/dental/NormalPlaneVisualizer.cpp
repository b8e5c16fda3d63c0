/*
 * Draws the normal slice's trace in the axial view and lets the user drag it along the dental
 * curve. CNormalPlaneVisualizer places a magenta line gizmo at the curve point for the stored
 * curve position, turned so its local x follows the tangent, and records that point and unit
 * tangent as the frame that answers the normal-plane position and direction signals.
 * CNormalPlaneDragger, a child of the placement transform, turns each drag event into one step
 * along the curve. It writes the new curve position to storage and restarts the drag from the
 * line's new place. While m_dragging is set, storage updates leave the placement to the dragger.
 */
#include "graph/dental/NormalPlaneVisualizer.h"

#include "graph/dental/CurveVisualizer.h"
#include "graph/scene/SafeRotation.h"

#include "data/curve/DentalCurve.h"
#include "data/document/GlobalSignals.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/storage/StorageIds.h"

#include <osgManipulator/Command>
#include <osgManipulator/Projector>

#include <cmath>

namespace osg
{
namespace
{
using data::storage;

}  // namespace

// ---------------------------------------------------------------- constraint

bool CNormalPlaneVisualizer::CCurveConstraint::constrain(
    osgManipulator::TranslateInLineCommand& command) const
{
    const osg::Vec3d t = command.getTranslation();
    // A non-finite or shorter-than-CURVE_DEAD_ZONE translation is zeroed and rejected, so small
    // jitter never moves the line.
    if (!isFiniteVec(t) || t.length() < CURVE_DEAD_ZONE)
    {
        command.setTranslation(osg::Vec3d());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- dragger

CNormalPlaneDragger::CNormalPlaneDragger(CNormalPlaneVisualizer* owner)
    : osgManipulator::Translate1DDragger(osg::Vec3d(0, 0, 0), osg::Vec3d(1, 0, 0)), m_owner(owner)
{
}

bool CNormalPlaneDragger::projects(const osgManipulator::PointerInfo& pointer,
                                   osg::Vec3d& point) const
{
    // A projection that succeeds but yields NaN or infinity counts as a failure.
    return _projector->project(pointer, point) && isFiniteVec(point);
}

void CNormalPlaneDragger::anchorProjector()
{
    osg::NodePath path;
    // The projector must use the dragger's current world matrix, which changes after every step
    // because the placement transform is moved.
    computeNodePathToRoot(*this, path);
    _projector->setLocalToWorld(osg::computeLocalToWorld(path));
}

void CNormalPlaneDragger::dispatchStage(osgManipulator::MotionCommand::Stage stage)
{
    // The command spans the projector's line, and its stage and matrices let the constraints and
    // callbacks attached through dispatch process it.
    osg::ref_ptr<osgManipulator::TranslateInLineCommand> command =
        new osgManipulator::TranslateInLineCommand(_projector->getLineStart(),
                                                   _projector->getLineEnd());
    command->setStage(stage);
    command->setLocalToWorldAndWorldToLocal(_projector->getLocalToWorld(),
                                            _projector->getWorldToLocal());
    dispatch(*command);
}

bool CNormalPlaneDragger::handle(const osgManipulator::PointerInfo& pointer,
                                 const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa)
{
    // With node-path checking on, events whose pick does not include this dragger are left for
    // others.
    if (_checkForNodeInNodePath && !pointer.contains(this)) return false;
    switch (ea.getEventType())
    {
        case osgGA::GUIEventAdapter::PUSH:
        {
            // Without a valid frame the line has no place on the curve to start from.
            if (!m_owner->hasValidFrame()) return false;
            m_owner->setDragging(true);
            anchorProjector();
            // The event is consumed even when the projection fails; START is only sent with a
            // valid start point.
            if (projects(pointer, _startProjectedPoint))
            {
                dispatchStage(osgManipulator::MotionCommand::START);
                osgManipulator::setMaterialColor(_pickColor, *this);
                aa.requestRedraw();
            }
            return true;
        }
        case osgGA::GUIEventAdapter::RELEASE:
        {
            m_owner->setDragging(false);
            osg::Vec3d q;
            if (projects(pointer, q))
            {
                dispatchStage(osgManipulator::MotionCommand::FINISH);
                osgManipulator::setMaterialColor(_color, *this);
                aa.requestRedraw();
            }
            return true;
        }
        case osgGA::GUIEventAdapter::DRAG:
        {
            m_owner->setDragging(true);
            osg::Vec3d q;
            if (!projects(pointer, q)) return true;
            // t is the pointer's move since the last start point, in the dragger's local space,
            // where x runs along the curve tangent.
            const osg::Vec3f t(q - _startProjectedPoint);
            const double len = t.length();
            if (!std::isfinite(len) || len < CURVE_DEAD_ZONE || activeVolumeExtent().isEmpty())
                return true;

            data::CObjectPtr<data::CDentalCurve> curve(
                storage().getEntry(m_owner->getEntryId(), data::ENTRY_CREATE));
            // A curve with fewer than two control points has no tangent to walk along.
            if (curve->getControlArray()->size() < 2) return true;
            osg::Vec3d P, R, M, T, T2;
            curve->getPoint(curve->getPosition(), P);
            // The stored position is snapped to the nearest curve point R, and the step starts
            // from R's parameter u.
            const double u = curve->findNearestParameter(P, R);
            curve->getTangent(u, T);
            if (!(T.length() > scene::MIN_DIRECTION_LENGTH)) return true;
            T.normalize();
            // Pointer motion along local +x walks forward: with t.x() = 2 and len = 2, sign is -1
            // and ahead = R + 2T.
            const double sign = t.x() > 0.0f ? -1.0 : 1.0;
            const osg::Vec3d ahead = R - T * (len * sign);
            // The point ahead on the tangent usually lies off a bent curve, so the nearest curve
            // point M and its parameter D become the new place.
            const double D = curve->findNearestParameter(ahead, M);
            curve->getTangent(D, T2);
            if (!std::isfinite(D) || !isFiniteVec(M)) return true;
            // The line is kept in the z = 0 plane of the axial view.
            m_owner->placeAt(osg::Vec3f(M.x(), M.y(), 0.0f), osg::Vec3f(T2));
            curve->setPosition(D);
            storage().invalidate(curve.getEntry(), data::FLAG_CURVE_POSITION_ONLY);

            // Start again from the line's new place.
            anchorProjector();
            // The dragger's own offset is dropped because the placement transform now carries the
            // move.
            setMatrix(osg::Matrixd::identity());
            osg::Vec3d step(t);
            step.normalize();
            // Shifting the start by one unit along t is kept only when the projection below fails;
            // otherwise the current pointer projection becomes the new start.
            _startProjectedPoint += step;
            if (projects(pointer, q))
            {
                _startProjectedPoint = q;
                dispatchStage(osgManipulator::MotionCommand::START);
                osgManipulator::setMaterialColor(_pickColor, *this);
                aa.requestRedraw();
            }
            return true;
        }
        default:
            return false;
    }
}

// ---------------------------------------------------------------- node

CNormalPlaneVisualizer::CNormalPlaneVisualizer(double position, int entryId) : m_entryId(entryId)
{
    m_placement = new osg::MatrixTransform;
    m_dragger = new CNormalPlaneDragger(this);
    m_placement->addChild(m_dragger.get());
    // A 25-long line along local y, which placeAt turns to lie across the curve.
    m_gizmo = new scene::CLineGizmo(25.0, osg::Vec3f(), osg::Vec3f(0, 1, 0));
    m_gizmo->setColor(osg::Vec4(1, 0, 1, 1));
    m_gizmo->setLineWidth(2.0f);
    m_dragger->addChild(m_gizmo.get());
    m_constraint = new CCurveConstraint(*this);
    // Writes the initial position (clamped to [0, 1]) to the curve before the first placement
    // reads it.
    setPosition(position);
    addChild(m_placement.get());
    m_dragger->addConstraint(m_constraint.get());

    m_positionAnswer = ::GetNormalPlanePositionSignal::getInstance()->connect(
        this, &CNormalPlaneVisualizer::getFramePosition);
    m_directionAnswer = ::GetNormalPlaneDirectionSignal::getInstance()->connect(
        this, &CNormalPlaneVisualizer::getFrameDirection);
    storage().connect(data::Storage::NormalSlice, this);
    installUpdateCallback(this);
    // Places the line at once instead of waiting for the first storage update.
    placeFromCurve();
}

CNormalPlaneVisualizer::~CNormalPlaneVisualizer()
{
    ::GetNormalPlanePositionSignal::getInstance()->disconnect(m_positionAnswer);
    ::GetNormalPlaneDirectionSignal::getInstance()->disconnect(m_directionAnswer);
}

void CNormalPlaneVisualizer::setPosition(double position)
{
    if (!std::isfinite(position)) return;
    data::CObjectPtr<data::CDentalCurve> curve(storage().getEntry(m_entryId, data::ENTRY_READ));
    // Example: 1.3 is stored as 1.0 and -0.2 as 0.0.
    curve->setPosition(std::min(1.0, std::max(0.0, position)));
    storage().invalidate(curve.getEntry(), data::FLAG_CURVE_POSITION_ONLY);
}

void CNormalPlaneVisualizer::placeAt(const osg::Vec3f& point, const osg::Vec3f& tangent)
{
    if (!isFiniteVec(osg::Vec3d(point))) return;
    osg::Quat rotation;
    // The rotation maps local x onto the tangent; if it cannot be formed, the stored frame
    // direction is left as it was.
    if (!scene::rotationBetween(osg::Vec3d(1, 0, 0), osg::Vec3d(tangent), rotation))
    {
        // Keep the last orientation, move to the point.
        rotation = m_placement->getMatrix().getRotate();
    }
    else
    {
        m_frameDirection = tangent / tangent.length();
    }
    // Rotation first, then translation, so the line turns about its own origin before moving to
    // point.
    m_placement->setMatrix(osg::Matrixd::rotate(rotation) * osg::Matrixd::translate(point));
    m_framePosition = point;
    // The frame stays valid once any tangent has worked, even if later placements keep the old
    // orientation.
    m_frameValid = m_frameDirection.length2() > 0.0f;
}

void CNormalPlaneVisualizer::placeFromCurve()
{
    osg::Vec3d P, T;
    {
        data::CObjectPtr<data::CDentalCurve> curve(
            storage().getEntry(m_entryId, data::ENTRY_CREATE));
        // With fewer than two control points the line and frame stay where they were.
        if (curve->getControlArray()->size() < 2) return;
        const double a = curve->getPosition();
        curve->getPoint(a, P);
        curve->getTangent(a, T);
    }
    placeAt(osg::Vec3f(P), osg::Vec3f(T));
}

void CNormalPlaneVisualizer::updateFromStorage()
{
    const SVolumeExtent extent = activeVolumeExtent();
    if (!extent.isEmpty())
        m_gizmo->setSize(std::sqrt(extent.width * extent.width + extent.height * extent.height) /
                         2.0);
    // While dragging, the dragger places the line itself; re-placing from storage here would fight
    // it.
    if (m_dragging) return;
    placeFromCurve();
}

}  // namespace osg
