/*
 * Builds a draggable orthogonal slice for the 3D scene: a textured unit quad, a coloured frame and
 * a pick slab placed under a dragger that moves them along one axis. The dragger emits
 * translate-in-line commands. A constraint clamps them to the slice range, and a selection
 * transform turns the translation into a slice index, firing its signal when the index changes.
 * fitVolume scales the unit cube to the volume's size around the origin, and CDraggableOrthoSlice
 * keeps position and texture in step with a storage entry. Free functions map a slice index to a
 * unit position or to a plane offset in volume units.
 */
#include "graph/scene/DraggableSlice.h"

#include "data/storage/ObjectPtr.h"
#include "data/slices/OrthoSlice.h"
#include "data/storage/Storage.h"

#include <osg/LineWidth>
#include <osg/PolygonOffset>
#include <osgManipulator/Command>

#include <algorithm>
#include <cmath>

namespace scene
{
namespace
{
// Corners of the unit square in each plane, in the order the quad, its texture coordinates and the
// frame indices expect. The slice position is applied later as a translation along the remaining
// axis.
const osg::Vec3 XY_CORNERS[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
const osg::Vec3 XZ_CORNERS[4] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
const osg::Vec3 YZ_CORNERS[4] = {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}};

// Unit vector along axis 0, 1 or 2; osg::Vec3's default constructor zeroes the other components.
osg::Vec3 unitAlong(int axis)
{
    osg::Vec3 v;
    v[axis] = 1.0f;
    return v;
}

//! Per plane: frame colour (also the pick slab's), and the two lines of the
//! other-line dragger: its own one lies in the slice's plane, the other is the normal.
struct SPlaneLook
{
    // RGB colour of the frame and the pick slab.
    osg::Vec3 colour;
    // End of the dragger's own line, which starts at the origin and lies in the slice's plane.
    osg::Vec3 ownLineEnd;
};

SPlaneLook planeLook(int axis)
{
    // AXIS_XY is blue with its own line along -y, AXIS_XZ is green along +z, and any other axis is
    // red along +z.
    switch (axis)
    {
        case AXIS_XY:
            return {{0, 0, 1}, {0, -1, 0}};
        case AXIS_XZ:
            return {{0, 1, 0}, {0, 0, 1}};
        default:
            return {{1, 0, 0}, {0, 0, 1}};
    }
}
}  // namespace

float sliceIndexPosition(int index, int count)
{
    // The index is clamped into 0..count-1 and then mapped to 0..1. With count 5, index 2 gives
    // 0.5 and index 9 gives 1. A count of 0 or 1 puts every index at 0.
    index = std::clamp(index, 0, std::max(count - 1, 0));
    return count > 1 ? static_cast<float>(index) / static_cast<float>(count - 1) : 0.0f;
}

double slicePlaneOffset(int index, int count, double voxel)
{
    // Offset of the slice plane from the volume's centre, in volume units. With count 10 and voxel
    // 0.5 the extent is 5, so index 9 gives 1·5 − 2.5 = 2.5 and index 0 gives −2.5.
    const double size = voxel * count;
    return static_cast<double>(sliceIndexPosition(index, count)) * size - size / 2.0;
}

// --- slice quad

CSliceGeode::CSliceGeode(const osg::Vec3* corners)
    : m_geometry(new osg::Geometry), m_stateSet(new osg::StateSet)
{
    // Marked dynamic because setTexture rewrites the colour and texture coordinates after
    // creation.
    m_geometry->setDataVariance(osg::Object::DYNAMIC);
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array(corners, corners + 4);
    m_geometry->setVertexArray(vertices.get());
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    // The quad stays black until a texture is set.
    colours->push_back(osg::Vec4(0, 0, 0, 1));
    m_geometry->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
    osg::ref_ptr<osg::Vec2Array> coords = new osg::Vec2Array;
    coords->push_back(osg::Vec2(0, 0));
    coords->push_back(osg::Vec2(1, 0));
    coords->push_back(osg::Vec2(1, 1));
    coords->push_back(osg::Vec2(0, 1));
    m_geometry->setTexCoordArray(0, coords.get());
    const GLuint indices[4] = {0, 1, 2, 3};
    m_geometry->addPrimitiveSet(new osg::DrawElementsUInt(GL_QUADS, 4, indices));
    // Culling is off so the quad shows from both sides, and lighting is off so it is drawn
    // unshaded.
    m_stateSet->setMode(GL_CULL_FACE, osg::StateAttribute::OFF);
    m_stateSet->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    m_geometry->setStateSet(m_stateSet.get());
    addDrawable(m_geometry.get());
}

void CSliceGeode::setTexture(osg::Texture* texture, float s0, float s1, float t0, float t1)
{
    // Returns early when the same texture is already bound and corner 2 already holds (s1, t1),
    // avoiding a display-list rebuild.
    auto* coords = static_cast<osg::Vec2Array*>(m_geometry->getTexCoordArray(0));
    if (m_stateSet->getTextureAttribute(0, osg::StateAttribute::TEXTURE) == texture &&
        (*coords)[2] == osg::Vec2(s1, t1))
        return;
    // The colour turns white so it does not tint the texture.
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    colours->push_back(osg::Vec4(1, 1, 1, 1));
    m_geometry->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
    (*coords)[0].set(s0, t0);
    (*coords)[1].set(s1, t0);
    (*coords)[2].set(s1, t1);
    (*coords)[3].set(s0, t1);
    coords->dirty();
    // OVERRIDE lets this texture take precedence over textures set higher in the scene graph.
    m_stateSet->setTextureAttributeAndModes(
        0, texture, osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE);
    // The display list is rebuilt so the new arrays are drawn.
    m_geometry->dirtyDisplayList();
}

CSliceXYGeode::CSliceXYGeode() : CSliceGeode(XY_CORNERS) {}
CSliceXZGeode::CSliceXZGeode() : CSliceGeode(XZ_CORNERS) {}
CSliceYZGeode::CSliceYZGeode() : CSliceGeode(YZ_CORNERS) {}

// --- frame

CFrameGeode::CFrameGeode(const osg::Vec3* corners, const osg::Vec3& tick)
    : m_geometry(new osg::Geometry)
{
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array(corners, corners + 4);
    // A fifth vertex, offset by the tick from corner 0, gives a short stub along the slice's
    // normal, drawn with the four edges through indices 0 to 4.
    vertices->push_back(corners[0] + tick);
    m_geometry->setVertexArray(vertices.get());
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    colours->push_back(osg::Vec4(0, 0, 0, 1));
    m_geometry->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
    const GLuint indices[10] = {0, 1, 1, 2, 2, 3, 3, 0, 0, 4};
    m_geometry->addPrimitiveSet(new osg::DrawElementsUInt(GL_LINES, 10, indices));
    osg::StateSet* state = m_geometry->getOrCreateStateSet();
    // These attributes are forced with OVERRIDE over inherited state, and lighting off keeps the
    // frame colour flat.
    const auto on = osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE;
    state->setAttributeAndModes(new osg::PolygonOffset(-2.0f, -2.0f), on);
    state->setAttributeAndModes(new osg::LineWidth(2.0f), on);
    state->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    addDrawable(m_geometry.get());
}

void CFrameGeode::setColor(float r, float g, float b)
{
    // The colour is bound overall, so element 0 is the colour of the whole frame.
    auto* colours = static_cast<osg::Vec4Array*>(m_geometry->getColorArray());
    (*colours)[0].set(r, g, b, 1.0f);
    colours->dirty();
    m_geometry->dirtyDisplayList();
}

osg::Vec4 CFrameGeode::getColor() const
{
    return (*static_cast<const osg::Vec4Array*>(m_geometry->getColorArray()))[0];
}

// Each tick is 0.001 of the unit cube along that plane's normal.
CFrameXYGeode::CFrameXYGeode() : CFrameGeode(XY_CORNERS, osg::Vec3(0, 0, 0.001f)) {}
CFrameXZGeode::CFrameXZGeode() : CFrameGeode(XZ_CORNERS, osg::Vec3(0, 0.001f, 0)) {}
CFrameYZGeode::CFrameYZGeode() : CFrameGeode(YZ_CORNERS, osg::Vec3(0.001f, 0, 0)) {}

}  // namespace scene

// --- constraint

namespace manipul
{
bool CSliceConstraint::constrain(osgManipulator::MotionCommand& command) const
{
    // Only line translations are constrained; other motion commands are reported as not handled.
    if (auto* line = dynamic_cast<osgManipulator::TranslateInLineCommand*>(&command))
        return constrain(*line);
    return false;
}

bool CSliceConstraint::constrain(osgManipulator::TranslateInLineCommand& command) const
{
    // Only the component along the slice axis is limited, so that position plus translation stays
    // within minimum..maximum. With position 0.8, maximum 1 and a step of 0.5, the step becomes
    // 0.2. Other components pass unchanged.
    osg::Vec3d translation = command.getTranslation();
    float t = static_cast<float>(translation[m_axis]);
    const float p = m_position + t;
    if (p < m_minimum)
        t = m_minimum - m_position;
    else if (p > m_maximum)
        t = m_maximum - m_position;
    translation[m_axis] = t;
    command.setTranslation(translation);
    return true;
}

// The stored position is clamped into the range, so later constrain calls start from a point
// inside it.
void CSliceConstraint::setPosition(float x) { m_position = std::clamp(x, m_minimum, m_maximum); }

}  // namespace manipul

// --- other-line dragger

namespace osgManipulator
{
CTranslateOtherLineDragger::CTranslateOtherLineDragger(const osg::Vec3f& otherStart,
                                                       const osg::Vec3f& otherEnd,
                                                       const osg::Vec3f& ownStart,
                                                       const osg::Vec3f& ownEnd)
    : Translate1DDragger(ownStart, ownEnd),
      m_otherStart(otherStart),
      m_otherEnd(otherEnd),
      m_ownStart(ownStart),
      m_ownEnd(ownEnd)
{
    // Rotation taking the own line's direction onto the other line's. For XY, steps along -y
    // become steps along +z, the slice's normal.
    m_rotation.makeRotate(osg::Vec3d(ownEnd - ownStart), osg::Vec3d(otherEnd - otherStart));
}

bool CTranslateOtherLineDragger::handle(const PointerInfo& pointer,
                                        const osgGA::GUIEventAdapter& ea,
                                        osgGA::GUIActionAdapter& aa)
{
    // With node-path checking on, only pointer hits whose path includes this dragger are handled.
    if (_checkForNodeInNodePath && !pointer.contains(this)) return false;
    switch (ea.getEventType())
    {
        case osgGA::GUIEventAdapter::PUSH:
        {
            osg::NodePath path;
            // On each press the projector gets the dragger's current local-to-world matrix, so
            // projection follows any move of the slice since the last drag.
            computeNodePathToRoot(*this, path);
            _projector->setLocalToWorld(osg::computeLocalToWorld(path));
            // The press point projected on the own line becomes the origin of every later drag
            // step. A press that misses the line is still consumed but dispatches nothing.
            if (_projector->project(pointer, _startProjectedPoint))
            {
                osg::ref_ptr<TranslateInLineCommand> cmd =
                    new TranslateInLineCommand(m_otherStart, m_otherEnd);
                cmd->setStage(MotionCommand::START);
                cmd->setLocalToWorldAndWorldToLocal(_projector->getLocalToWorld(),
                                                    _projector->getWorldToLocal());
                dispatch(*cmd);
                setMaterialColor(_pickColor, *this);
                aa.requestRedraw();
            }
            return true;
        }
        case osgGA::GUIEventAdapter::DRAG:
        {
            osg::Vec3d projected;
            if (_projector->project(pointer, projected))
            {
                osg::ref_ptr<TranslateInLineCommand> cmd =
                    new TranslateInLineCommand(m_otherStart, m_otherEnd);
                cmd->setStage(MotionCommand::MOVE);
                cmd->setLocalToWorldAndWorldToLocal(_projector->getLocalToWorld(),
                                                    _projector->getWorldToLocal());
                // The drag is measured from the press point along the own line and then rotated
                // onto the other line. The rotation is skipped when it is the identity.
                osg::Vec3d translation = projected - _startProjectedPoint;
                if (!m_rotation.zeroRotation()) translation = m_rotation * translation;
                cmd->setTranslation(translation);
                dispatch(*cmd);
                aa.requestRedraw();
            }
            return true;
        }
        case osgGA::GUIEventAdapter::RELEASE:
        {
            osg::Vec3d projected;
            if (_projector->project(pointer, projected))
            {
                osg::ref_ptr<TranslateInLineCommand> cmd =
                    new TranslateInLineCommand(m_otherStart, m_otherEnd);
                // The finish command carries no translation or matrices; it ends the motion and
                // restores the normal colour.
                cmd->setStage(MotionCommand::FINISH);
                dispatch(*cmd);
                setMaterialColor(_color, *this);
                aa.requestRedraw();
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace osgManipulator

// --- plane selection

namespace scene
{
CPlaneUpdateSelection::CPlaneUpdateDC::CPlaneUpdateDC(CPlaneUpdateSelection* selection)
    : osgManipulator::DraggerTransformCallback(selection), m_selection(selection)
{
}

bool CPlaneUpdateSelection::CPlaneUpdateDC::receive(const osgManipulator::MotionCommand& command)
{
    // Line commands go to the overload below; other commands are declined.
    if (auto* line = dynamic_cast<const osgManipulator::TranslateInLineCommand*>(&command))
        return receive(*line);
    return false;
}

bool CPlaneUpdateSelection::CPlaneUpdateDC::receive(
    const osgManipulator::TranslateInLineCommand& command)
{
    // The library's line form only forwards to the virtual general form, which is
    // ours: call its general form directly.
    osgManipulator::DraggerTransformCallback::receive(
        static_cast<const osgManipulator::MotionCommand&>(command));
    // Once the base callback has applied the command to the selection's transform, the selection
    // turns it into a slice index.
    m_selection->handleCommand(command);
    return true;
}

CPlaneUpdateSelection::CPlaneUpdateSelection(int axis) : m_axis(axis)
{
    // Each selection creates its own callback, which reports back to it.
    m_callback = new CPlaneUpdateDC(this);
}

void CPlaneUpdateSelection::setRange(int count, float voxelSize)
{
    // Count and voxel size are stored. The count sets how a 0..1 position maps to indices.
    m_count = count;
    m_voxelSize = voxelSize;
}

osg::Matrix CPlaneUpdateSelection::matrixForIndex(int index) const
{
    osg::Vec3d t;
    // Translation that moves the slice from its start position to the index's unit position. With
    // count 5, index 3 and start 0.25, it is 0.75 − 0.25 = 0.5.
    t[m_axis] = sliceIndexPosition(index, m_count) - m_startPosition;
    return osg::Matrix::translate(t);
}

int CPlaneUpdateSelection::indexFromMatrix(const osg::Matrix& m, bool apply)
{
    osg::Vec3d t = m.getTrans();
    // The translation is relative to the start position. The sum is clamped to the unit range and
    // kept in m_position, and with apply set the transform is moved to that absolute position.
    m_position = std::clamp(m_startPosition + static_cast<float>(t[m_axis]), 0.0f, 1.0f);
    if (apply)
    {
        t[m_axis] = m_position;
        setMatrix(osg::Matrix::translate(t));
    }
    // The upper face (position 1) belongs to the last slice, not to one past it.
    const int index = static_cast<int>(static_cast<float>(m_count) * m_position);
    // With count 10, position 0.45 gives index 4, and position 1 gives 10, which is clamped to 9.
    return std::clamp(index, 0, std::max(m_count - 1, 0));
}

void CPlaneUpdateSelection::applyMatrix(const osg::Matrix& m)
{
    // Places the slice absolutely and makes the new position the base for the next drag. The
    // constraint is updated so its limits are measured from here.
    m_currentIndex = indexFromMatrix(m, true);
    m_startPosition = m_position;
    if (m_constraint) m_constraint->setPosition(m_position);
}

bool CPlaneUpdateSelection::handleCommand(const osgManipulator::MotionCommand& command)
{
    switch (command.getStage())
    {
        case osgManipulator::MotionCommand::START:
        case osgManipulator::MotionCommand::FINISH:
            // At the start and end of a drag, the current position becomes the base that MOVE
            // translations are measured from.
            m_startPosition = m_position;
            if (m_constraint) m_constraint->setPosition(m_position);
            break;
        case osgManipulator::MotionCommand::MOVE:
        {
            auto* line = dynamic_cast<const osgManipulator::TranslateInLineCommand*>(&command);
            if (!line) break;
            // The matrix is not applied here because the dragger callback already moved the
            // transform. Only the index is computed, and the signal fires only when it changes.
            const int index =
                indexFromMatrix(osg::Matrix::translate(line->getTranslation()), false);
            if (index != m_currentIndex)
            {
                m_currentIndex = index;
                if (m_signal) m_signal->invoke(index);
            }
            break;
        }
        default:
            break;
    }
    return true;
}

// --- draggable slice

CDraggableSlice::CDraggableSlice() : m_pickSlab(new CDummyDraggableGeode), m_group(new osg::Group)
{
}

// Creates one plane's parts and wires them together. The dragger holds the pick slab; the
// selection holds the extra group, quad and frame; dragger commands pass the constraint and reach
// the selection through its callback. The other members use the parts made here.
void CDraggableSlice::build(int axis, bool otherLineDragger)
{
    const SPlaneLook look = planeLook(axis);
    switch (axis)
    {
        case AXIS_XY:
            m_sliceGeode = new CSliceXYGeode;
            m_frameGeode = new CFrameXYGeode;
            m_selection = new CPlaneXYUpdateSelection;
            m_pickSlab->createXYGeometry();
            break;
        case AXIS_XZ:
            m_sliceGeode = new CSliceXZGeode;
            m_frameGeode = new CFrameXZGeode;
            m_selection = new CPlaneXZUpdateSelection;
            m_pickSlab->createXZGeometry();
            break;
        default:
            m_sliceGeode = new CSliceYZGeode;
            m_frameGeode = new CFrameYZGeode;
            m_selection = new CPlaneYZUpdateSelection;
            m_pickSlab->createYZGeometry();
            break;
    }
    m_frameGeode->setColor(look.colour.x(), look.colour.y(), look.colour.z());
    m_pickSlab->setColor(look.colour.x(), look.colour.y(), look.colour.z());

    const osg::Vec3 normal = unitAlong(axis);
    // The other-line dragger is dragged along a line in the slice's plane but moves the slice
    // along the normal. The plain dragger is dragged along the normal itself.
    if (otherLineDragger)
        m_dragger = new osgManipulator::CTranslateOtherLineDragger(osg::Vec3(), normal, osg::Vec3(),
                                                                   look.ownLineEnd);
    else
        m_dragger = new osgManipulator::Translate1DDragger(osg::Vec3d(), osg::Vec3d(normal));

    switch (axis)
    {
        case AXIS_XY:
            m_constraint = new manipul::CSliceXYConstraint(*m_sliceGeode);
            break;
        case AXIS_XZ:
            m_constraint = new manipul::CSliceXZConstraint(*m_sliceGeode);
            break;
        default:
            m_constraint = new manipul::CSliceYZConstraint(*m_sliceGeode);
            break;
    }

    m_dragger->setNodeMask(1);
    addChild(m_dragger.get());
    addChild(m_selection.get());
    m_dragger->addChild(m_pickSlab.get());
    m_selection->addChild(m_group.get());
    m_selection->addChild(m_sliceGeode.get());
    m_selection->addChild(m_frameGeode.get());
    m_pickSlab->setHighlighted(false);
    // The selection keeps the constraint to reset its position at drag start and end, and the
    // dragger applies the same constraint to every command.
    m_selection->setConstraint(m_constraint.get());
    m_dragger->addDraggerCallback(m_selection->getDraggerCallback());
    m_dragger->addConstraint(m_constraint.get());
}

void CDraggableSlice::fitVolume(int axis, float dx, float dy, float dz, int nx, int ny, int nz)
{
    // Only the chosen axis's count and voxel size set the index range. All three sizes scale the
    // unit cube to span the volume centred on the origin, so 100 voxels of 0.5 along x span
    // −25..25.
    const float voxel[3] = {dx, dy, dz};
    const int count[3] = {nx, ny, nz};
    m_selection->setRange(count[axis], voxel[axis]);
    const osg::Vec3d size(static_cast<double>(dx) * nx, static_cast<double>(dy) * ny,
                          static_cast<double>(dz) * nz);
    setMatrix(osg::Matrix::scale(size) * osg::Matrix::translate(-size / 2.0));
}

void CDraggableSlice::setPosition(int index)
{
    // An unchanged index does nothing, so repeated storage updates leave the dragger alone.
    if (index == m_selection->getCurrentIndex()) return;
    m_selection->applyMatrix(m_selection->matrixForIndex(index));
    // The dragger gets the selection's matrix so its handle stays on the slice.
    m_dragger->setMatrix(m_selection->getMatrix());
}

osg::Vec3f CDraggableSlice::getWorldPosition() const
{
    // Only the first world matrix is used, and a selection with no world matrices gives the
    // origin. The translation is transformed by that matrix's rotation part only.
    const osg::MatrixList matrices = m_selection->getWorldMatrices();
    if (matrices.empty()) return osg::Vec3f();
    const osg::Matrixd& w = matrices.front();
    osg::Matrixd r;
    r.makeRotate(w.getRotate());
    return osg::Vec3f(r.preMult(w.getTrans()));
}

template <class TSliceData, int Axis>
CDraggableOrthoSlice<TSliceData, Axis>::CDraggableOrthoSlice(scene::CViewHost* canvas,
                                                             bool otherLineDragger, int entryId)
    : m_entryId(entryId)
{
    // Builds with the template's axis. An entry id of 0 means no storage link, so position and
    // texture are then set only by direct calls.
    build(Axis, otherLineDragger);
    this->setCanvas(canvas);
    if (entryId == 0) return;
    // Only a nonzero entry is connected to storage and given the observer's update callback.
    data::CDataStorage::getInstance()->connect(entryId, this);
    CObjectObserverOSG<TSliceData, scene::CViewHost>::installUpdateCallback(this);
}

template <class TSliceData, int Axis>
void CDraggableOrthoSlice<TSliceData, Axis>::updateFromStorage()
{
    // The entry is read with read access. setPosition ignores an unchanged index, and setTexture
    // skips an unchanged texture and corner.
    data::CObjectPtr<TSliceData> object(
        data::CDataStorage::getInstance()->getEntry(m_entryId, data::ENTRY_READ));
    setPosition(object->getPosition());
    // Texture coordinates run from 0 to the object's scale factors on each axis.
    getSliceGeode()->setTexture(object->getTexture(), 0.0f, object->getTextureScaleS(), 0.0f,
                                object->getTextureScaleT());
}

// Explicit instantiations for the three planes, each pairing a slice data type with its axis.
template class CDraggableOrthoSlice<data::COrthoSliceXY, AXIS_XY>;
template class CDraggableOrthoSlice<data::COrthoSliceXZ, AXIS_XZ>;
template class CDraggableOrthoSlice<data::COrthoSliceYZ, AXIS_YZ>;

}  // namespace scene
