/*
 * Implements the press, drag and release handling of the plane, cylinder and line draggers. Each
 * handler ignores events whose pick path lacks the dragger. A press sets the projector to the
 * dragger's current local-to-world matrix and projects the pointer. Only when that projection
 * succeeds does it dispatch a START command, switch to the held material and set the held flag.
 * Drags dispatch MOVE commands measured from the press only while held, and releases return to the
 * normal material. The plane draggers share one flow through send, which stamps the projector's
 * matrices on every command and calls prepareCommand before dispatch, so the concrete plane
 * draggers only build the commands.
 */
#include "graph/scene/DraggerBases.h"

#include "graph/scene/SafeRotation.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/LineWidth>
#include <osg/ShapeDrawable>
#include <osgManipulator/Command>

namespace osgManipulator
{
namespace
{
// Recomputed at every press, so the projector follows wherever the dragger's parents have moved it
// since the last drag.
osg::Matrixd localToWorldOf(osg::Node& node)
{
    osg::NodePath path;
    computeNodePathToRoot(node, path);
    return osg::computeLocalToWorld(path);
}

//! The construction plane kept in the orientation of the parent dragger's parent frame.
osg::Plane planeAgainstParent(const osg::Plane& plane, Dragger& self)
{
    // Without a parent dragger the construction plane is used as it is. Otherwise it is turned by
    // the inverse rotation of the parent's matrix, and the parent's translation never shifts it.
    const Dragger* parent = self.getParentDragger();
    if (!parent) return plane;
    return rotatePlane(plane, osg::Matrixd::inverse(parent->getMatrix()));
}
}  // namespace

// Only the rotation extracted from m is applied: a pure translation, such as a move by (5, 0, 0),
// leaves the plane exactly as it was.
osg::Plane rotatePlane(const osg::Plane& plane, const osg::Matrixd& m)
{
    osg::Plane turned(plane);
    turned.transform(osg::Matrixd::rotate(m.getRotate()));
    return turned;
}

// ------------------------------------------------------------------ plane draggers

CPlaneDragger::CPlaneDragger(const osg::Plane& plane)
    : m_projector(new PlaneProjector(plane)),
      m_polygonOffset(new osg::PolygonOffset(-1.0f, -1.0f)),
      m_plane(plane)
{
    // Caches which bounding-box corners lie on each side of the plane, which the plane's box
    // intersection tests rely on.
    m_plane.calculateUpperLowerBBCorners();
}

void CPlaneDragger::updateProjectionPlane()
{
    // Done at each press, so the projection uses the parent's orientation at that moment rather
    // than at construction.
    m_projector->setPlane(planeAgainstParent(m_plane, *this));
}

void CPlaneDragger::prepareCommand(MotionCommand&) {}

void CPlaneDragger::send(MotionCommand& command)
{
    // Every stage, MOVE and FINISH included, carries the projector's matrices from the press,
    // since the projector changes only on a press.
    command.setLocalToWorldAndWorldToLocal(m_projector->getLocalToWorld(),
                                           m_projector->getWorldToLocal());
    // Runs after the matrices are set, so an override sees, and may replace, what will be
    // dispatched.
    prepareCommand(command);
    dispatch(command);
}

void CPlaneDragger::setHeld(bool held)
{
    m_held = held;
    useMaterial(held ? HELD_MATERIAL : NORMAL_MATERIAL);
    // The held dragger gets a polygon offset so it wins depth ties while dragged; the release
    // removes the same attribute object.
    if (held)
        getOrCreateStateSet()->setAttributeAndModes(m_polygonOffset.get(), osg::StateAttribute::ON);
    else
        getOrCreateStateSet()->removeAttribute(m_polygonOffset.get());
}

bool CPlaneDragger::handle(const PointerInfo& pointer, const osgGA::GUIEventAdapter& ea,
                           osgGA::GUIActionAdapter& aa)
{
    if (!pointer.contains(this)) return false;
    switch (ea.getEventType())
    {
        case osgGA::GUIEventAdapter::PUSH:
            // The plane must be updated before the matrix is set and the pointer projected, or the
            // press would use the orientation from the previous drag.
            updateProjectionPlane();
            m_projector->setLocalToWorld(localToWorldOf(*this));
            // A press that misses the plane sends nothing and leaves the dragger unheld, but still
            // consumes the event.
            if (m_projector->project(pointer, m_startPoint))
            {
                send(*makeCommand(MotionCommand::START, m_startPoint));
                setHeld(true);
                aa.requestRedraw();
            }
            return true;
        case osgGA::GUIEventAdapter::DRAG:
        {
            // Without a start the callback has no matrix to move from.
            osg::Vec3d projected;
            if (!m_held || !m_projector->project(pointer, projected)) return true;
            // A null command from makeCommand skips this move, and no redraw is requested for it.
            if (osg::ref_ptr<MotionCommand> command = makeCommand(MotionCommand::MOVE, projected))
            {
                send(*command);
                aa.requestRedraw();
            }
            return true;
        }
        case osgGA::GUIEventAdapter::RELEASE:
            // FINISH carries the press point; the commands get a translation or rotation only at
            // the MOVE stage.
            send(*makeCommand(MotionCommand::FINISH, m_startPoint));
            setHeld(false);
            aa.requestRedraw();
            return true;
        default:
            return false;
    }
}

osg::ref_ptr<MotionCommand> CTranslate2DDragger::makeCommand(MotionCommand::Stage stage,
                                                             const osg::Vec3d& projected)
{
    osg::ref_ptr<TranslateInPlaneCommand> command =
        new TranslateInPlaneCommand(m_projector->getPlane());
    command->setStage(stage);
    command->setReferencePoint(m_startPoint);
    // The offset from the press point in the plane: a press at (1, 2, 0) and a pointer at (4, 6,
    // 0) give a translation of (3, 4, 0).
    if (stage == MotionCommand::MOVE) command->setTranslation(projected - m_startPoint);
    return command;
}

osg::ref_ptr<MotionCommand> CRotate2DDragger::makeCommand(MotionCommand::Stage stage,
                                                          const osg::Vec3d& projected)
{
    osg::ref_ptr<Rotate3DCommand> command = new Rotate3DCommand;
    command->setStage(stage);
    if (stage == MotionCommand::MOVE)
    {
        // A pointer at the centre gives no direction: such a move is left out rather
        // than turned into a NaN rotation that would be stored with the plan.
        osg::Quat rotation;
        // The arms are the press point and the current point in the projector's local frame, both
        // measured from the dragger's local origin.
        const osg::Vec3f from(m_startPoint);
        const osg::Vec3f to(projected);
        if (!scene::rotationBetween(from, to, rotation, MIN_ARM_LENGTH)) return nullptr;
        command->setRotation(rotation);
    }
    return command;
}

// ------------------------------------------------------------------ cylinder rotation

bool CCylinderDragger::handle(const PointerInfo& pointer, const osgGA::GUIEventAdapter& ea,
                              osgGA::GUIActionAdapter& aa)
{
    if (!pointer.contains(this)) return false;
    switch (ea.getEventType())
    {
        case osgGA::GUIEventAdapter::PUSH:
        {
            // The press matrices are kept and used for every command of this drag, so each
            // rotation is expressed in the frame the drag started in.
            _projector->setLocalToWorld(localToWorldOf(*this));
            _startLocalToWorld = _projector->getLocalToWorld();
            _startWorldToLocal = _projector->getWorldToLocal();
            // Whether the pointer projects onto the near or far side of the cylinder is fixed at
            // the press for the whole drag.
            _projector->setFront(_projector->isPointInFront(pointer, _startLocalToWorld));
            osg::Vec3d projected;
            if (_projector->project(pointer, projected))
            {
                osg::ref_ptr<Rotate3DCommand> cmd = new Rotate3DCommand;
                cmd->setStage(MotionCommand::START);
                cmd->setLocalToWorldAndWorldToLocal(_startLocalToWorld, _startWorldToLocal);
                dispatch(*cmd);
                useMaterial(HELD_MATERIAL);
                // Kept in world coordinates, so that after the projector is turned by the rotation
                // so far it can be brought into the new local frame.
                _prevWorldProjPt = projected * _projector->getLocalToWorld();
                _prevRotation = osg::Quat();
                m_held = true;
                aa.requestRedraw();
            }
            return true;
        }
        case osgGA::GUIEventAdapter::DRAG:
        {
            if (!m_held) return true;
            // The projector is turned by the accumulated rotation, so each drag measures only the
            // increment since the previous point; the increment is composed with the rotation so
            // far below.
            _projector->setLocalToWorld(osg::Matrixd(_prevRotation) * _startLocalToWorld);
            osg::Vec3d projected;
            if (!_projector->project(pointer, projected)) return true;
            const osg::Vec3d previous = _prevWorldProjPt * _projector->getWorldToLocal();
            // A point on the cylinder's axis has no angle about it: its rotation is NaN.
            const osg::Quat delta = _projector->getRotation(previous, projected);
            // The move is dropped without touching the previous point or rotation, so the next
            // drag measures from the last valid point.
            if (!scene::isFinite(delta)) return true;
            const osg::Quat rotation = delta * _prevRotation;
            osg::ref_ptr<Rotate3DCommand> cmd = new Rotate3DCommand;
            cmd->setStage(MotionCommand::MOVE);
            cmd->setLocalToWorldAndWorldToLocal(_startLocalToWorld, _startWorldToLocal);
            cmd->setRotation(rotation);
            dispatch(*cmd);
            _prevWorldProjPt = projected * _projector->getLocalToWorld();
            _prevRotation = rotation;
            aa.requestRedraw();
            return true;
        }
        case osgGA::GUIEventAdapter::RELEASE:
        {
            // FINISH carries the press matrices and no rotation, and it is sent even when the
            // press did not project.
            osg::ref_ptr<Rotate3DCommand> cmd = new Rotate3DCommand;
            cmd->setStage(MotionCommand::FINISH);
            cmd->setLocalToWorldAndWorldToLocal(_startLocalToWorld, _startWorldToLocal);
            dispatch(*cmd);
            useMaterial(NORMAL_MATERIAL);
            m_held = false;
            aa.requestRedraw();
            return true;
        }
        default:
            return false;
    }
}

// ------------------------------------------------------------------ line translation

CTranslate1DDragger::CTranslate1DDragger(const osg::Vec3f& lineStart, const osg::Vec3f& lineEnd)
    : m_projector(new LineProjector(lineStart, lineEnd))
{
}

bool CTranslate1DDragger::handle(const PointerInfo& pointer, const osgGA::GUIEventAdapter& ea,
                                 osgGA::GUIActionAdapter& aa)
{
    if (!pointer.contains(this)) return false;
    switch (ea.getEventType())
    {
        case osgGA::GUIEventAdapter::PUSH:
        {
            // Set at each press, so the line is projected through the dragger's current placement.
            m_projector->setLocalToWorld(localToWorldOf(*this));
            if (m_projector->project(pointer, m_startPoint))
            {
                osg::ref_ptr<TranslateInLineCommand> cmd = new TranslateInLineCommand(
                    m_projector->getLineStart(), m_projector->getLineEnd());
                cmd->setStage(MotionCommand::START);
                cmd->setLocalToWorldAndWorldToLocal(m_projector->getLocalToWorld(),
                                                    m_projector->getWorldToLocal());
                dispatch(*cmd);
                useMaterial(HELD_MATERIAL);
                m_held = true;
                aa.requestRedraw();
            }
            return true;
        }
        case osgGA::GUIEventAdapter::RELEASE:
        {
            // The held look goes with the button even when the release does not project.
            const bool held = m_held;
            m_held = false;
            useMaterial(NORMAL_MATERIAL);
            osg::Vec3d projected;
            // FINISH is sent only for a held drag whose release point projects; otherwise the drag
            // ends without one.
            if (!held || !m_projector->project(pointer, projected)) return true;
            osg::ref_ptr<TranslateInLineCommand> cmd =
                new TranslateInLineCommand(m_projector->getLineStart(), m_projector->getLineEnd());
            cmd->setStage(MotionCommand::FINISH);
            cmd->setLocalToWorldAndWorldToLocal(m_projector->getLocalToWorld(),
                                                m_projector->getWorldToLocal());
            dispatch(*cmd);
            aa.requestRedraw();
            return true;
        }
        case osgGA::GUIEventAdapter::DRAG:
        {
            osg::Vec3d projected;
            // Drags before a projected press send nothing.
            if (!m_held || !m_projector->project(pointer, projected)) return true;
            osg::ref_ptr<TranslateInLineCommand> cmd =
                new TranslateInLineCommand(m_projector->getLineStart(), m_projector->getLineEnd());
            cmd->setStage(MotionCommand::MOVE);
            cmd->setLocalToWorldAndWorldToLocal(m_projector->getLocalToWorld(),
                                                m_projector->getWorldToLocal());
            // The translation runs from the press point to the current projection, for example
            // from (0, 0, 0.2) to (0, 0, 0.5) giving (0, 0, 0.3).
            cmd->setTranslation(osg::Vec3f(projected - m_startPoint));
            dispatch(*cmd);
            aa.requestRedraw();
            return true;
        }
        default:
            return false;
    }
}

void CTranslate1DDragger::setupDefaultGeometry()
{
    // The geometry is built in the projector's line coordinates, so it lies along the line being
    // dragged along.
    const osg::Vec3d start = m_projector->getLineStart();
    const osg::Vec3d end = m_projector->getLineEnd();
    const osg::Vec3d line = end - start;
    const double length = line.length();
    const osg::Vec3d zAxis(0, 0, 1);
    // A line of no length has no direction: its cones keep pointing along +z.
    const osg::Quat toZ = scene::rotationOrIdentity(line, zAxis);
    const osg::Quat fromZ = scene::rotationOrIdentity(zAxis, line);

    osg::ref_ptr<osg::Geode> lineGeode = new osg::Geode;
    {
        osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
        osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
        vertices->push_back(start);
        vertices->push_back(end);
        geometry->setVertexArray(vertices.get());
        geometry->addPrimitiveSet(new osg::DrawArrays(osg::PrimitiveSet::LINES, 0, 2));
        lineGeode->addDrawable(geometry.get());
        osg::StateSet* ss = lineGeode->getOrCreateStateSet();
        ss->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
        ss->setAttributeAndModes(new osg::LineWidth(2.0f), osg::StateAttribute::ON);
    }

    osg::ref_ptr<osg::Geode> coneGeode = new osg::Geode;
    {
        // The sizes scale with the line length: a line of length 10 gets cones of radius 0.25 and
        // height 1 and a pick cylinder of radius 0.15.
        const float radius = 0.025f * length;
        const float height = 0.1f * length;
        osg::ref_ptr<osg::Cone> startCone = new osg::Cone(start, radius, height);
        startCone->setRotation(toZ);
        coneGeode->addDrawable(new osg::ShapeDrawable(startCone.get()));
        osg::ref_ptr<osg::Cone> endCone = new osg::Cone(end, radius, height);
        endCone->setRotation(fromZ);
        coneGeode->addDrawable(new osg::ShapeDrawable(endCone.get()));

        osg::ref_ptr<osg::Cylinder> pick =
            new osg::Cylinder((start + end) * 0.5, 0.015f * length, length);
        pick->setRotation(fromZ);
        osg::ref_ptr<osg::ShapeDrawable> pickDrawable = new osg::ShapeDrawable(pick.get());
        // Never drawn, but it stays in the geode so pointer intersections can still hit the thin
        // line through it.
        setDrawableToAlwaysCull(*pickDrawable);
        coneGeode->addDrawable(pickDrawable.get());
    }

    addChild(lineGeode.get());
    addChild(coneGeode.get());
}

}  // namespace osgManipulator
