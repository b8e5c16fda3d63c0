/*
 * Draws a stored dental curve as a yellow line strip, with one draggable square handle per control
 * point and a larger handle that moves the whole curve. Each handle is a Translate2DDragger in the
 * given plane. Point handles raise signals from their CMoveCallback and CConstraint, and
 * CCurve2DVisualizer connects to these per point id. On each move it writes the handle position
 * into the stored curve, rebuilds it, switches the panoramic slice to its fast mode and
 * invalidates the entry. Edits are skipped when the active volume has no extent or a position is
 * not finite. rebuild refills the line from the curve's samples.
 */
#include "graph/dental/CurveVisualizer.h"

#include "data/slices/CurvedSlice.h"
#include "data/volume/DensityData.h"
#include "data/document/GlobalSignals.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/storage/StorageIds.h"

#include <osg/Depth>

#include <cmath>

namespace osg
{
namespace
{
using Stage = osgManipulator::MotionCommand::Stage;

using data::storage;

//! The panoramic image follows a running edit in its quick mode.
void setPanoramicInteractive()
{
    // Opens the curved-slice entry with ENTRY_CREATE and sets its mode to whatever it reports as
    // its fast mode.
    data::CObjectPtr<data::CCurvedSlice> slice(
        storage().getEntry(data::Storage::CurvedSlice, data::ENTRY_CREATE));
    slice->setMode(slice->getFastMode());
}
}  // namespace

// Gives the physical size of the active data set as voxel count times spacing on each axis, e.g.
// 512 voxels at 0.2 give 102.4. Any id other than PatientData or AuxData falls back to
// PatientData. A non-positive size on any axis, or a non-finite product, yields a default
// SVolumeExtent, which callers test with isEmpty.
SVolumeExtent activeVolumeExtent()
{
    int id = ::GetActiveDataSetSignal::getInstance()->invoke();
    if (id != data::Storage::PatientData && id != data::Storage::AuxData)
        id = data::Storage::PatientData;
    data::CObjectPtr<data::CDensityData> volume(storage().getEntry(id, data::ENTRY_READ));
    SVolumeExtent e;
    if (volume->getXSize() <= 0 || volume->getYSize() <= 0 || volume->getZSize() <= 0) return e;
    e.width = volume->getXSize() * volume->getDX();
    e.height = volume->getYSize() * volume->getDY();
    e.depth = volume->getZSize() * volume->getDZ();
    if (!std::isfinite(e.width) || !std::isfinite(e.height) || !std::isfinite(e.depth))
        return SVolumeExtent();
    return e;
}

bool isFiniteVec(const osg::Vec3d& v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

// A curve with no control array counts as writable; otherwise each control point must be finite in
// all three coordinates.
bool isWritableCurve(const data::CCurve2D& curve)
{
    const osg::Vec3dArray* points = curve.getControlArray();
    if (!points) return true;
    for (const osg::Vec3d& p : *points)
        if (!isFiniteVec(p)) return false;
    return true;
}

// ---------------------------------------------------------------- control point

bool CControlPointVisualizer::CMoveCallback::receive(const osgManipulator::MotionCommand& command)
{
    if (!dynamic_cast<const osgManipulator::TranslateInPlaneCommand*>(&command)) return false;
    // moved fires at every stage, START and MOVE included, and dragFinished fires in addition at
    // FINISH, both carrying the point's id.
    moved.invoke(m_id);
    if (command.getStage() == osgManipulator::MotionCommand::FINISH) dragFinished.invoke(m_id);
    return true;
}

CControlPointVisualizer::CConstraint::CConstraint(CControlPointVisualizer& owner)
    : osgManipulator::Constraint(owner), m_owner(&owner)
{
}

// Runs on each in-plane command of this handle. At START it copies the stored curve into the
// shared scratch Curve2D entry and rebuilds it. End-point snapping then measures against the curve
// as it stood before the drag. At FINISH it only reports the end of a slide if the last MOVE
// snapped.
bool CControlPointVisualizer::CConstraint::constrain(
    osgManipulator::TranslateInPlaneCommand& command) const
{
    const int entryId = m_owner->getEntryId();
    data::CObjectPtr<data::CDentalCurve> curve(storage().getEntry(entryId, data::ENTRY_READ));
    data::CObjectPtr<data::CCurve2D> scratch(
        storage().getEntry(data::Storage::Curve2D, data::ENTRY_READ));
    const Stage stage = command.getStage();
    if (stage == osgManipulator::MotionCommand::START)
    {
        *scratch = *curve;
        scratch->rebuild();
    }
    else if (stage == osgManipulator::MotionCommand::FINISH)
    {
        if (m_snapped) endPointSlideDone.invoke(m_owner->getId(), 0.0);
        return true;
    }

    const osg::Vec3d t = command.getTranslation();
    // Non-finite translations, or ones shorter than CURVE_DEAD_ZONE, are set to zero so the handle
    // stays where the drag began, and false is returned.
    if (!isFiniteVec(t) || t.length() < CURVE_DEAD_ZONE)
    {
        command.setTranslation(osg::Vec3d());
        return false;
    }
    const int role = m_owner->getRole();
    // Only the first or last handle tries snapping, only during MOVE, and only with at least two
    // scratch points. P is the scratch curve's end at u = 0 or 1, Q is where the drag would put
    // it, and N is the point on the scratch curve nearest to Q.
    if (stage == osgManipulator::MotionCommand::MOVE && (role == ROLE_FIRST || role == ROLE_LAST) &&
        scratch->getControlArray()->size() >= 2)
    {
        osg::Vec3d P;
        scratch->getPoint(role == ROLE_FIRST ? 0.0 : 1.0, P);
        const osg::Vec3d Q = P + t;
        osg::Vec3d N;
        const double u = scratch->findNearestParameter(Q, N);
        // Within CURVE_SNAP_DISTANCE the translation becomes N − P, so the handle lands on the
        // curve. The slide is reported as the parameter measured from that end, e.g. the last
        // point reaching u = 0.8 reports 0.2.
        if (isFiniteVec(N) && std::isfinite(u) && (N - Q).length() < CURVE_SNAP_DISTANCE)
        {
            m_snapped = true;
            command.setTranslation(N - P);
            endPointSlide.invoke(m_owner->getId(), role == ROLE_FIRST ? u : 1.0 - u);
            return true;
        }
        // Beyond the snap distance the drag stays as it is and the flag clears, so FINISH reports
        // no slide.
        m_snapped = false;
    }
    return true;
}

// The gizmo is drawn at point while the dragger matrix starts as identity. The matrix therefore
// holds only the offset from m_home, which getPosition and setPosition rely on.
CControlPointVisualizer::CControlPointVisualizer(const osg::Plane& plane, const float& gizmoSize,
                                                 const osg::Vec3d& point, unsigned long id,
                                                 int entryId, int role)
    : size(gizmoSize), m_home(point), m_id(id), m_role(role), m_entryId(entryId)
{
    m_dragger = new osgManipulator::Translate2DDragger(plane);
    m_gizmo = new scene::CSquareGizmo(size, osg::Vec3f(point));
    m_gizmo->setColor(osg::Vec4(1, 1, 0, 1));
    m_dragger->addChild(m_gizmo.get());
    addChild(m_dragger.get());
    m_callback = new CMoveCallback(id);
    m_dragger->addDraggerCallback(m_callback.get());
    m_constraint = new CConstraint(*this);
    m_dragger->addConstraint(m_constraint.get());
}

osg::Vec3d CControlPointVisualizer::getPosition() const
{
    // Home plus the dragged offset, e.g. home (10, 5, 0) dragged by (2, −1, 0) gives (12, 4, 0).
    return m_home + m_dragger->getMatrix().getTrans();
}

void CControlPointVisualizer::setPosition(const osg::Vec3d& q)
{
    // Non-finite targets are ignored; otherwise the matrix is replaced by the offset from home,
    // discarding any earlier drag.
    if (!isFiniteVec(q)) return;
    m_dragger->setMatrix(osg::Matrixd::translate(q - m_home));
}

// ---------------------------------------------------------------- translation handle

class CCurve2DVisualizer::CCurveTranslationDragger::CCurveMoveCallback
    : public osgManipulator::DraggerCallback
{
public:
    explicit CCurveMoveCallback(CCurveTranslationDragger* owner) : m_owner(owner) {}
    using osgManipulator::DraggerCallback::receive;
    // Forwards in-plane translations of every stage to onMotion; any other command type returns
    // false.
    bool receive(const osgManipulator::MotionCommand& command) override
    {
        const auto* c = dynamic_cast<const osgManipulator::TranslateInPlaneCommand*>(&command);
        if (!c) return false;
        m_owner->onMotion(*c);
        return true;
    }

private:
    CCurveTranslationDragger* m_owner;
};

// The whole-curve gizmo is built at the origin at twice the current gizmo size, and recentre later
// moves the dragger to the control points' centroid.
CCurve2DVisualizer::CCurveTranslationDragger::CCurveTranslationDragger(
    const osg::Plane& plane, CCurve2DVisualizer* visualizer)
    : m_visualizer(visualizer)
{
    m_dragger = new osgManipulator::Translate2DDragger(plane);
    m_gizmo = new scene::CSquareGizmo(2.0 * visualizer->getGizmoSize(), osg::Vec3f());
    m_dragger->addDraggerCallback(new CCurveMoveCallback(this));
    m_gizmo->setColor(osg::Vec4(1.0f, 0.5f, 0.5f, 1.0f));
    m_dragger->addChild(m_gizmo.get());
    addChild(m_dragger.get());
}

// Moves all control points together. START saves the points found by findPoint for ids 0, 1, … up
// to the first missing id. Each MOVE writes saved position plus total translation, so the offset
// is absolute from the start, e.g. saved (3, 4, 0) and translation (1, 0, 0) give (4, 4, 0)
// however many MOVEs came before.
void CCurve2DVisualizer::CCurveTranslationDragger::onMotion(
    const osgManipulator::TranslateInPlaneCommand& command)
{
    data::CObjectPtr<data::CDentalCurve> curve(
        storage().getEntry(m_visualizer->getEntryId(), data::ENTRY_READ));
    switch (command.getStage())
    {
        case osgManipulator::MotionCommand::START:
            m_saved.clear();
            for (int id = 0; osg::Vec3d* p = curve->findPoint(id); ++id) m_saved.push_back(*p);
            break;
        case osgManipulator::MotionCommand::MOVE:
        {
            const osg::Vec3d t = command.getTranslation();
            if (!isFiniteVec(t) || activeVolumeExtent().isEmpty()) break;
            for (int id = 0; id < static_cast<int>(m_saved.size()); ++id)
            {
                osg::Vec3d* p = curve->findPoint(id);
                // Stops at the first saved id that no longer resolves in the curve.
                if (!p) break;
                *p = m_saved[id] + t;
            }
            // Same follow-up as a single-point move: rebuild the spline, put the panoramic slice
            // in fast mode, then invalidate the entry.
            curve->rebuild();
            setPanoramicInteractive();
            storage().invalidate(curve.getEntry(), 0);
            break;
        }
        case osgManipulator::MotionCommand::FINISH:
            // Ends like every other edit of the curve (final panoramic image, 1101).
            curve.release();
            m_visualizer->onPointDragFinished(0);
            break;
        default:
            break;
    }
}

void CCurve2DVisualizer::CCurveTranslationDragger::recentre()
{
    data::CObjectPtr<data::CDentalCurve> curve(
        storage().getEntry(m_visualizer->getEntryId(), data::ENTRY_READ));
    osg::Vec3d sum;
    int count = 0;
    for (int id = 0; osg::Vec3d* p = curve->findPoint(id); ++id)
    {
        sum += *p;
        ++count;
    }
    if (count > 0) sum /= count;
    if (isFiniteVec(sum)) m_dragger->setMatrix(osg::Matrixd::translate(sum));
}

// ---------------------------------------------------------------- visualizer

CCurve2DVisualizer::CCurve2DVisualizer(const osg::Plane& plane, int entryId)
    : m_entryId(entryId), m_plane(plane)
{
    // Handles and lines carry their own colours: nothing under this node is lit.
    getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    m_geode = new osg::Geode;
    m_geometry = new osg::Geometry;
    m_vertices = new osg::Vec3Array;
    m_geometry->setVertexArray(m_vertices.get());
    // The strip starts with a count of 0 and is sized by rebuild; a single overall colour and
    // normal serve every vertex.
    m_primitive = new osg::DrawArrays(GL_LINE_STRIP, 0, 0);
    m_geometry->addPrimitiveSet(m_primitive.get());
    m_colours = new osg::Vec4Array;
    m_colours->push_back(osg::Vec4(1, 1, 0, 1));
    m_geometry->setColorArray(m_colours.get(), osg::Array::BIND_OVERALL);
    osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
    normals->push_back(osg::Vec3(0, -1, 0));
    m_geometry->setNormalArray(normals.get(), osg::Array::BIND_OVERALL);
    m_geode->addDrawable(m_geometry.get());

    // m_lineWidth is kept as a member so setLineState can apply the same 2-pixel width to any
    // state set it is given.
    m_lineWidth = new osg::LineWidth(1.0f);
    m_lineWidth->setWidth(2.0f);
    setLineState(m_geode->getOrCreateStateSet());
    // Culling is switched off so view-frustum culling never drops the line.
    m_geode->setCullingActive(false);
    addChild(m_geode.get());

    createPointNodes();
    // Made after the point nodes, whose setGizmoSize call found m_translation still null, so this
    // handle takes its size from the gizmo size that call set.
    m_translation = new CCurveTranslationDragger(m_plane, this);
    addChild(m_translation.get());
}

CCurve2DVisualizer::~CCurve2DVisualizer()
{
    // Disconnects each point's signals so none reaches this object after it is destroyed.
    for (auto& entry : m_points) disconnectPoint(entry.second);
}

// Applies no lighting, the shared line width and no depth test, and puts the line in the
// transparent bin at render-bin number 111. The line then draws over the scene whatever its depth,
// ordered among other bins by that number.
void CCurve2DVisualizer::setLineState(osg::StateSet* state)
{
    state->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    state->setAttributeAndModes(m_lineWidth.get(), osg::StateAttribute::ON);
    state->setMode(GL_DEPTH_TEST, osg::StateAttribute::OFF);
    state->setRenderingHint(osg::StateSet::TRANSPARENT_BIN);
    state->setRenderBinDetails(111, "RenderBin", osg::StateSet::USE_RENDERBIN_DETAILS);
}

CControlPointVisualizer* CCurve2DVisualizer::findPointNode(unsigned long id) const
{
    auto it = m_points.find(id);
    return it == m_points.end() ? nullptr : it->second;
}

void CCurve2DVisualizer::setGizmoSize(float size)
{
    // Negative or non-finite sizes are ignored. Each point's size field and gizmo follow the new
    // value, and the whole-curve gizmo gets 1.2 times it.
    if (!std::isfinite(size) || size < 0.0f) return;
    m_gizmoSize = size;
    for (auto& entry : m_points)
    {
        entry.second->size = size;
        entry.second->getGizmo()->setSize(size);
    }
    if (m_translation) m_translation->getGizmo()->setSize(1.2 * size);
}

// Sets the handle size to a twentieth of the square root of the curve's x–y bounding-box area,
// e.g. a 40 × 10 box gives sqrt(400)/20 = 1. The entry's scope closes before createPointNode opens
// it again for each point. Index 0 is ROLE_FIRST and the last index is ROLE_LAST, so a single
// point is ROLE_FIRST.
void CCurve2DVisualizer::createPointNodes()
{
    int n = 0;
    {
        data::CObjectPtr<data::CDentalCurve> curve(
            storage().getEntry(m_entryId, data::ENTRY_READ));
        n = static_cast<int>(curve->getControlArray()->size());
        if (n == 0) return;
        osg::Vec3d min, max;
        curve->getBoundingBox(min, max);
        const double area = (max.y() - min.y()) * (max.x() - min.x());
        if (std::isfinite(area) && area >= 0.0) setGizmoSize(float(std::sqrt(area) / 20.0));
    }
    for (int i = 0; i < n; ++i)
        createPointNode(i, i == 0 ? CControlPointVisualizer::ROLE_FIRST
                                  : (i == n - 1 ? CControlPointVisualizer::ROLE_LAST
                                                : CControlPointVisualizer::ROLE_INNER));
}

// Ids are control-point indices; a missing or non-finite point creates no node.
void CCurve2DVisualizer::createPointNode(unsigned long id, int role)
{
    osg::Vec3d point;
    {
        data::CObjectPtr<data::CDentalCurve> curve(
            storage().getEntry(m_entryId, data::ENTRY_READ));
        const osg::Vec3d* p = curve->findPoint(static_cast<int>(id));
        if (!p || !isFiniteVec(*p)) return;
        point = *p;
    }
    osg::ref_ptr<CControlPointVisualizer> node =
        new CControlPointVisualizer(m_plane, m_gizmoSize, point, id, m_entryId, role);
    m_points[id] = node.get();
    connectPoint(node.get());
    addChild(node.get());
}

void CCurve2DVisualizer::connectPoint(CControlPointVisualizer* node)
{
    // The four connection handles are stored per id so disconnectPoint can undo exactly these.
    SConnections& c = m_connections[node->getId()];
    c.moved = node->getMoveCallback()->moved.connect(this, &CCurve2DVisualizer::onPointMoved);
    c.finished = node->getMoveCallback()->dragFinished.connect(
        this, &CCurve2DVisualizer::onPointDragFinished);
    c.slide =
        node->getConstraint()->endPointSlide.connect(this, &CCurve2DVisualizer::onEndPointSlide);
    c.slideDone = node->getConstraint()->endPointSlideDone.connect(
        this, &CCurve2DVisualizer::onEndPointSlideDone);
}

void CCurve2DVisualizer::disconnectPoint(CControlPointVisualizer* node)
{
    auto it = m_connections.find(node->getId());
    // Points that were never connected are skipped.
    if (it == m_connections.end()) return;
    node->getMoveCallback()->moved.disconnect(it->second.moved);
    node->getMoveCallback()->dragFinished.disconnect(it->second.finished);
    node->getConstraint()->endPointSlide.disconnect(it->second.slide);
    node->getConstraint()->endPointSlideDone.disconnect(it->second.slideDone);
    m_connections.erase(it);
}

// Appends p to the stored curve and keys the new handle by the id the curve returns. The caller
// chooses the role, and existing handles keep theirs. It then moves the whole-curve handle to the
// new centroid.
void CCurve2DVisualizer::addPoint(const osg::Vec3f& p, int role)
{
    if (!isFiniteVec(osg::Vec3d(p))) return;
    int id = 0;
    {
        data::CObjectPtr<data::CDentalCurve> curve(
            storage().getEntry(m_entryId, data::ENTRY_READ));
        id = curve->addPoint(osg::Vec3d(p));
    }
    osg::ref_ptr<CControlPointVisualizer> node =
        new CControlPointVisualizer(m_plane, m_gizmoSize, osg::Vec3d(p), id, m_entryId, role);
    m_points[id] = node.get();
    connectPoint(node.get());
    addChild(node.get());
    m_translation->recentre();
}

// Empties the strip and marks vertices, primitive, display list and bound dirty, so the next frame
// draws no line.
void CCurve2DVisualizer::clearLine()
{
    m_vertices->clear();
    m_vertices->dirty();
    m_primitive->setCount(0);
    m_primitive->dirty();
    m_geometry->dirtyDisplayList();
    m_geometry->dirtyBound();
}

// Refills the strip from the curve's samples, dropping non-finite ones, and sets the draw count to
// the number of vertices kept.
void CCurve2DVisualizer::rebuild(int)
{
    data::CObjectPtr<data::CDentalCurve> curve(storage().getEntry(m_entryId, data::ENTRY_READ));
    clearLine();
    // The spline wants four points; a shorter curve shows no line.
    if (curve->getControlArray()->size() >= 2) curve->rebuild();
    for (const osg::Vec3d& s : *curve->getSampleArray())
        if (isFiniteVec(s)) m_vertices->push_back(osg::Vec3f(s));
    m_vertices->dirty();
    m_primitive->setCount(static_cast<GLsizei>(m_vertices->size()));
    m_primitive->dirty();
    m_geometry->dirtyDisplayList();
    m_geometry->dirtyBound();
}

// Copies the handle's current position into the stored point with the same id, then rebuilds the
// curve, puts the panoramic slice in fast mode and invalidates the entry.
void CCurve2DVisualizer::onPointMoved(unsigned long id)
{
    data::CObjectPtr<data::CDentalCurve> curve(storage().getEntry(m_entryId, data::ENTRY_READ));
    CControlPointVisualizer* node = findPointNode(id);
    if (!node) return;
    osg::Vec3d* p = curve->findPoint(static_cast<int>(id));
    const osg::Vec3d q = node->getPosition();
    // Nothing to edit over an empty volume.
    if (!p || !isFiniteVec(q) || activeVolumeExtent().isEmpty()) return;
    *p = q;
    curve->rebuild();
    setPanoramicInteractive();
    storage().invalidate(curve.getEntry(), 0);
}

// Removes the line and every point handle together with its signals; the whole-curve handle stays
// a child.
void CCurve2DVisualizer::clear()
{
    clearLine();
    for (auto& entry : m_points)
    {
        disconnectPoint(entry.second);
        removeChild(entry.second);
    }
    m_points.clear();
}

}  // namespace osg
