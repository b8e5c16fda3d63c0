/*
 * Draws and edits the dental curve in the axial view, on top of the generic curve node. It adds an
 * offset handle at the middle of each segment, a band of two lines at the curve's width on either
 * side, four circle handles that set that width at both ends, and normal-plane children. Handle
 * drags write points or width into the curve entry and invalidate it, and updateFromStorage then
 * rebuilds nodes, handles and band from the stored curve. A second entry, the scratch curve, holds
 * the shape from when a shift or end-point slide began, so each step of such a drag is measured
 * from that shape. While the curve is shifted, the panoramic slice uses its fast mode. The end of
 * a drag, a slider release or certain app-mode changes switch it back to full.
 */
#include "graph/dental/DentalCurveVisualizer.h"

#include "graph/scene/AppMode.h"
#include "graph/scene/SafeRotation.h"
#include "graph/scene/ViewHost.h"

#include "data/slices/CurvedSlice.h"
#include "data/document/GlobalSignals.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/storage/StorageIds.h"

#include <osgManipulator/Command>

#include <cmath>
#include <cstdint>

namespace osg
{
namespace
{
using data::storage;

// Offsets and normal-slice positions smaller than this in magnitude are ignored.
constexpr double SMALLEST_OFFSET = 0.001;
// onCurveOffset splits one shift into this many equal steps and recomputes normals between them.
constexpr int OFFSET_PASSES = 4;
// Samples per band line. With a parameter step of 1/255, the 256 samples run from 0 to exactly 1.
constexpr int RANGE_SAMPLES = 256;
const osg::Vec4 RANGE_COLOUR(0.88f, 0.88f, 0.66f, 1.0f);

//! Shared by every dental-curve node: numbers the normal-plane lines.
int nextNormalPlaneNumber()
{
    // The first call returns 1. The numbers key m_normalPlanes, so a lower number means a plane
    // added earlier.
    static int counter = 0;
    return ++counter;
}

//! The rotation turning from onto to, or the matrix's own rotation when to has no
//! direction: a degenerate curve keeps the last valid orientation.
osg::Quat rotationOr(const osg::Vec3d& from, const osg::Vec3d& to, const osg::Matrixd& last)
{
    osg::Quat q;
    if (scene::rotationBetween(from, to, q)) return q;
    return last.getRotate();
}
}  // namespace

// ---------------------------------------------------------------- range handles

COPGExtender::COPGExtender(const osg::Plane& plane, int entryId, double parameter, int side,
                           double size)
    : m_entryId(entryId), m_parameter(parameter), m_side(side), m_sign(side == 1 ? 1.0 : -1.0)
{
    double range = 10.0;
    {
        data::CObjectPtr<data::CDentalCurve> curve(storage().getEntry(entryId, data::ENTRY_READ));
        // The handle starts at the width already stored in the curve.
        range = curve->getWidth();
    }
    m_dragger = new osgManipulator::Translate2DDragger(plane);
    m_dragger->setMatrix(osg::Matrixd::identity());
    m_constraint = new COPGExtenderConstraint(*this);
    m_gizmo = new scene::CCircleGizmo(size, osg::Vec3f());
    m_gizmo->setColor(RANGE_COLOUR);
    m_dragger->addChild(m_gizmo.get());
    addChild(m_dragger.get());
    m_dragger->addConstraint(m_constraint.get());
    // Side 1 puts the handle at +width along the normal; any other side puts it at −width.
    placeHandle(parameter, range, m_sign);
}

void COPGExtender::placeHandle(double u, double r, double s)
{
    // While its own drag runs, the handle follows the mouse and is not moved back. A non-finite
    // width leaves it where it is.
    if (m_dragging || !std::isfinite(r)) return;
    data::CObjectPtr<data::CDentalCurve> curve(storage().getEntry(m_entryId, data::ENTRY_READ));
    // Points and normals need at least two control points.
    if (curve->getControlArray()->size() < 2) return;
    osg::Vec3d P, N;
    curve->getPoint(u, P);
    curve->getNormal(u, N);
    // Example: with width 10 and sign −1, the handle goes to P − 10·N.
    const osg::Vec3d at = P + N * (r * s);
    if (isFiniteVec(at)) m_dragger->setMatrix(osg::Matrixd::translate(at));
}

bool COPGExtender::COPGExtenderConstraint::constrain(osgManipulator::MotionCommand& command) const
{
    auto* c = dynamic_cast<osgManipulator::TranslateInPlaneCommand*>(&command);
    if (!c) return false;
    // The flag is set on every step. The refusal below and FINISH clear it again, so placeHandle
    // resumes once the drag ends.
    m_owner->setDragging(true);
    data::CObjectPtr<data::CDentalCurve> curve(
        storage().getEntry(m_owner->getEntryId(), data::ENTRY_READ));
    if (command.getStage() == osgManipulator::MotionCommand::START)
        m_savedRange = curve->getWidth();
    const osg::Vec3d t = c->getTranslation();
    osg::Vec3d N;
    if (curve->getControlArray()->size() >= 2) curve->getNormal(m_owner->getParameter(), N);
    const double nn = N * N;
    // Inside the dead zone, without a usable normal, or without a volume, the step is refused and
    // the handle stays put.
    if (!isFiniteVec(t) || t.length() < CURVE_DEAD_ZONE || !(nn > 0.0) || !std::isfinite(nn) ||
        activeVolumeExtent().isEmpty())
    {
        m_owner->setDragging(false);
        c->setTranslation(osg::Vec3d());
        return false;
    }
    // Only the part of the drag along the normal counts; the sideways part is dropped.
    const osg::Vec3d proj = N * ((N * t) / nn);
    const osg::Vec3d n = N / std::sqrt(nn);
    // The new width is the distance from the curve point to the dragged handle. A saved width of
    // 10, sign −1 and a drag of 3 along +N give |−10 + 3| = 7.
    const double range = (n * (m_owner->getSign() * m_savedRange) + proj).length();
    if (command.getStage() == osgManipulator::MotionCommand::FINISH)
    {
        m_owner->setDragging(false);
        return true;
    }
    if (!std::isfinite(range))
    {
        c->setTranslation(osg::Vec3d());
        return false;
    }
    curve->setWidth(range);
    storage().invalidate(curve.getEntry(), 0);
    // The handle moves only along the normal, by the projected amount.
    c->setTranslation(proj);
    return true;
}

// ---------------------------------------------------------------- offset handles

bool CDentalCurveVisualizer::COffsetConstraint::constrain(
    osgManipulator::MotionCommand& command) const
{
    auto* c = dynamic_cast<osgManipulator::TranslateInLineCommand*>(&command);
    if (!c) return false;
    const osg::Vec3d t = c->getTranslation();
    const osg::Vec3d L = c->getLineEnd() - c->getLineStart();
    // Dragging along the dragger's line gives an offset of −|t|; dragging against it gives +|t|.
    const double sign = (L * t) > 0.0 ? -1.0 : 1.0;
    const double offset = t.length() * sign;
    switch (command.getStage())
    {
        case osgManipulator::MotionCommand::START:
        {
            // START copies the curve into the scratch entry. Every MOVE of this drag is measured
            // from that copy.
            data::CObjectPtr<data::CDentalCurve> curve(
                storage().getEntry(data::Storage::DentalCurve, data::ENTRY_READ));
            data::CObjectPtr<data::CCurve2D> scratch(
                storage().getEntry(data::Storage::Curve2D, data::ENTRY_READ));
            *scratch = *curve;
            scratch->rebuild();
            // While this flag is set, rebuild leaves the offset draggers wherever the mouse puts
            // them.
            m_owner->setOffsetDragging(true);
            break;
        }
        case osgManipulator::MotionCommand::MOVE:
            if (std::isfinite(offset)) m_owner->onCurveOffset(offset);
            break;
        case osgManipulator::MotionCommand::FINISH:
            m_owner->setOffsetDragging(false);
            // The end of a shift is handled like the end of a point drag: full panoramic mode, a
            // refreshed scratch copy and an invalidated curve.
            m_owner->onPointDragFinished(0);
            break;
        default:
            break;
    }
    return false;
}

// ---------------------------------------------------------------- dental curve node

CDentalCurveVisualizer::CDentalCurveVisualizer(scene::CViewHost* canvas, const osg::Plane& plane,
                                               int entryId, int scratchEntryId)
    : CCurve2DVisualizer(plane, entryId), m_scratchEntryId(scratchEntryId)
{
    setCanvas(canvas);
    // One constraint is shared by every offset dragger.
    m_offsetConstraint = new COffsetConstraint(*this);

    auto* offsetSignal = ::SetCurvePositionSignal::getInstance();
    auto* positionSignal = ::SetNormalSlicePositionSignal::getInstance();
    auto* showSignal = ::ShowDentalCurveSignal::getInstance();
    auto* shownSignal = ::IsDentalCurveShownSignal::getInstance();
    auto* releasedSignal = ::CurvePositionReleasedSignal::getInstance();
    auto& modeSignal = scene::CAppMode::getInstance()->modeChangedSignal;
    const auto a = offsetSignal->connect(this, &CDentalCurveVisualizer::onCurveOffset);
    const auto b = positionSignal->connect(this, &CDentalCurveVisualizer::onNormalSlicePosition);
    const auto c = showSignal->connect(this, &CDentalCurveVisualizer::showCurve);
    const auto d = shownSignal->connect(this, &CDentalCurveVisualizer::isCurveShown);
    const auto e = releasedSignal->connect(this, &CDentalCurveVisualizer::onSliderReleased);
    const auto f = modeSignal.connect(this, &CDentalCurveVisualizer::onAppModeChanged);
    // Captures the six connection handles by value and the mode signal by reference. The
    // destructor runs it once to disconnect all six handlers.
    m_disconnect = [=, &modeSignal]
    {
        offsetSignal->disconnect(a);
        positionSignal->disconnect(b);
        showSignal->disconnect(c);
        shownSignal->disconnect(d);
        releasedSignal->disconnect(e);
        modeSignal.disconnect(f);
    };

    // Band lines and range handles are made before the storage connection, so the first
    // updateFromStorage finds them.
    buildRangeLines();
    storage().connect(entryId, this);
    installUpdateCallback(this);
}

CDentalCurveVisualizer::~CDentalCurveVisualizer()
{
    if (m_disconnect) m_disconnect();
}

// A released slider ends a shift the same way a finished drag does.
void CDentalCurveVisualizer::onSliderReleased(std::uint32_t) { onPointDragFinished(0); }

bool CDentalCurveVisualizer::writePoint(unsigned long id)
{
    // Copies one handle's shown position into the stored point with the same id. It neither
    // rebuilds nor invalidates the curve; callers do that after writing every point. Returns false
    // when the node, a finite position or the point is missing.
    CControlPointVisualizer* node = findPointNode(id);
    if (!node) return false;
    const osg::Vec3d q = node->getPosition();
    if (!isFiniteVec(q)) return false;
    data::CObjectPtr<data::CDentalCurve> curve(storage().getEntry(m_entryId, data::ENTRY_CREATE));
    osg::Vec3d* p = curve->findPoint(static_cast<int>(id));
    if (!p) return false;
    *p = q;
    return true;
}

CNormalPlaneVisualizer* CDentalCurveVisualizer::getNormalPlane() const
{
    // The map is ordered by plane number, so this returns the plane added first.
    return m_normalPlanes.empty() ? nullptr : m_normalPlanes.begin()->second;
}

void CDentalCurveVisualizer::updatePlacement()
{
    const SVolumeExtent e = activeVolumeExtent();
    // Places the curve 0.1 above −depth/2 on z: a volume 80 deep gives −39.9.
    setMatrix(osg::Matrixd::translate(0.0, 0.0, 0.1 - e.depth / 2.0));
}

double CDentalCurveVisualizer::computeGizmoSize()
{
    const SVolumeExtent e = activeVolumeExtent();
    // Without a volume, the current size stays.
    if (e.isEmpty()) return m_gizmoSize;
    // The size grows with the volume's area: 100 × 64 gives sqrt(6400)/40 = 2.
    return std::sqrt(e.width * e.height) / 40.0;
}

void CDentalCurveVisualizer::createDefaultCurve()
{
    // Arch points as fractions of width and height around the centre. Adding 0.5 moves them into
    // [0, 1].
    static const float arch[6][2] = {{-0.45f, 0.45f}, {-0.27f, 0.0f}, {-0.09f, -0.36f},
                                     {0.09f, -0.36f}, {0.27f, 0.0f},  {0.45f, 0.45f}};
    const SVolumeExtent e = activeVolumeExtent();
    if (!e.isEmpty())
    {
        setGizmoSize(float(computeGizmoSize()));
        int existing = 0;
        {
            data::CObjectPtr<data::CDentalCurve> curve(
                storage().getEntry(m_entryId, data::ENTRY_READ));
            existing = static_cast<int>(curve->getControlArray()->size());
        }
        // Points are added only when the stored curve has none.
        if (existing == 0)
        {
            const float w = float(e.width), h = float(e.height);
            for (int i = 0; i < 6; ++i)
            {
                // For a volume 100 wide, the first point lands at x = 100·(−0.45 + 0.5) = 5 and y
                // = 0.95·height.
                const osg::Vec3f q(w * (arch[i][0] + 0.5f), h * (arch[i][1] + 0.5f), 0.0f);
                // The first point gets ROLE_FIRST and the sixth ROLE_LAST, so only these two slide
                // along the curve.
                addPoint(q, i == 0 ? CControlPointVisualizer::ROLE_FIRST
                                   : (i == 5 ? CControlPointVisualizer::ROLE_LAST
                                             : CControlPointVisualizer::ROLE_INNER));
            }
        }
        else if (m_points.size() != static_cast<std::size_t>(existing))
        {
            // The data model made the arch already: show its points.
            clear();
            createPointNodes();
            setGizmoSize(float(computeGizmoSize()));
        }
    }
    // A normal plane is added at parameter 0.3 only if none exists yet.
    if (m_normalPlanes.empty()) addNormalPlane(0.3);
    m_translation->recentre();
}

void CDentalCurveVisualizer::addNormalPlane(double position)
{
    const int number = nextNormalPlaneNumber();
    osg::ref_ptr<CNormalPlaneVisualizer> plane = new CNormalPlaneVisualizer(position, m_entryId);
    plane->setCanvas(getCanvas());
    // The plane is keyed by its number and becomes a child. The curve position is set to the
    // plane's parameter without invalidating the entry.
    m_normalPlanes[number] = plane.get();
    addChild(plane.get());
    data::CObjectPtr<data::CDentalCurve> curve(storage().getEntry(m_entryId, data::ENTRY_READ));
    curve->setPosition(position);
}

bool CDentalCurveVisualizer::nodesMatchCurve(const data::CDentalCurve& curve) const
{
    const std::vector<int>& ids = curve.getPointIds();
    // Counts must match and every stored id must have a node. The order of the ids does not
    // matter.
    if (ids.size() != m_points.size()) return false;
    for (int id : ids)
        if (!m_points.count(static_cast<unsigned long>(id))) return false;
    return true;
}

void CDentalCurveVisualizer::updateFromStorage()
{
    updatePlacement();
    data::CObjectPtr<data::CDentalCurve> curve(storage().getEntry(m_entryId, data::ENTRY_READ));
    // A new volume (the data model then rebuilds its arch) sizes the handles anew.
    const SVolumeExtent extent = activeVolumeExtent();
    // An exact comparison with the extent seen last time: any change counts as a new volume.
    const bool reset = extent.width != m_lastExtent.width || extent.height != m_lastExtent.height ||
                       extent.depth != m_lastExtent.depth;
    m_lastExtent = extent;
    const bool rebuildNodes = !nodesMatchCurve(*curve);
    if (rebuildNodes)
    {
        // Another number of points (a new data set, a loaded workspace): one node per
        // point again, the ends sliding.
        clear();
        createPointNodes();
    }
    if (reset || rebuildNodes)
    {
        const double s = computeGizmoSize();
        setGizmoSize(float(s));
        for (auto& gizmo : m_offsetGizmos) gizmo->setSize(s);
        // Range handles are twice the size of the offset handles, as in buildRangeLines.
        for (auto& extender : m_extenders) extender->getGizmo()->setSize(2.0 * s);
        m_translation->recentre();
    }
    const int n = static_cast<int>(curve->getControlArray()->size());
    // Handles are matched to points by id 0, 1, 2 and so on. The loop stops at the first id
    // without a point or a node.
    for (int id = 0; id < n; ++id)
    {
        const osg::Vec3d* p = curve->findPoint(id);
        CControlPointVisualizer* node = findPointNode(id);
        if (!p || !node) break;
        node->setPosition(*p);
    }
    // rebuild redraws the line and places the offset draggers; rebuildRangeLines redraws the band
    // at the stored width.
    rebuild();
    rebuildRangeLines(curve->getWidth());
}

void CDentalCurveVisualizer::rebuild(int)
{
    CCurve2DVisualizer::rebuild();
    data::CObjectPtr<data::CDentalCurve> curve(storage().getEntry(m_entryId, data::ENTRY_READ));
    const int n = static_cast<int>(curve->getControlArray()->size());
    // Adds a dragger for each segment that has none yet. Draggers are not removed here, so their
    // count is the largest number of segments seen.
    for (int k = static_cast<int>(m_offsetDraggers.size()); k < n - 1; ++k)
    {
        osg::ref_ptr<osgManipulator::Translate1DDragger> dragger =
            new osgManipulator::Translate1DDragger(osg::Vec3d(-0.1f, 0, 0), osg::Vec3d(0.1f, 0, 0));
        m_offsetDraggers.push_back(dragger);
        addChild(dragger.get());
        osg::ref_ptr<scene::CCircleGizmo> gizmo =
            new scene::CCircleGizmo(m_gizmoSize, osg::Vec3f());
        gizmo->setColor(osg::Vec4(1, 1, 0, 1));
        dragger->addChild(gizmo.get());
        m_offsetGizmos.push_back(gizmo);
        dragger->addConstraint(m_offsetConstraint.get());
    }
    // During an offset drag the draggers stay under the mouse. With fewer than two points there
    // are no segments.
    if (m_offsetDragging || n < 2) return;
    for (int k = 0; k <= n - 2; ++k)
    {
        // The middle of segment k: with 6 points, k = 0 sits at 0.1 and k = 4 at 0.9.
        const double x = (k + 0.5) / (n - 1);
        osg::Vec3d P, T;
        curve->getPoint(x, P);
        curve->getTangent(x, T);
        // A non-finite point leaves this dragger where it was.
        if (!isFiniteVec(P)) continue;
        osgManipulator::Translate1DDragger* dragger = m_offsetDraggers[k].get();
        // The dragger's local −y is turned onto the tangent, so its line along local x ends up
        // perpendicular to the tangent. A zero tangent keeps the previous rotation.
        const osg::Quat q = rotationOr(osg::Vec3d(0, -1, 0), T, dragger->getMatrix());
        dragger->setMatrix(osg::Matrixd::rotate(q) * osg::Matrixd::translate(P));
    }
}

void CDentalCurveVisualizer::onEndPointSlide(unsigned long id, double t)
{
    // t is the parameter on the scratch curve, the shape from drag start, that the end point slid
    // to.
    if (!std::isfinite(t)) return;
    data::CObjectPtr<data::CDentalCurve> curve(storage().getEntry(m_entryId, data::ENTRY_READ));
    data::CObjectPtr<data::CCurve2D> scratch(
        storage().getEntry(m_scratchEntryId, data::ENTRY_READ));
    const int n = static_cast<int>(scratch->getControlArray()->size());
    if (n < 2) return;
    // The points are spread evenly over what remains of the scratch curve past t.
    const double step = (1.0 - t) / (n - 1);
    CControlPointVisualizer* node = findPointNode(id);
    if (!node) return;
    const int role = node->getRole();
    if (role != CControlPointVisualizer::ROLE_FIRST && role != CControlPointVisualizer::ROLE_LAST)
        return;
    auto place = [&](CControlPointVisualizer* point, double u)
    {
        osg::Vec3d P;
        scratch->getPoint(u, P);
        point->setPosition(P);
        writePoint(point->getId());
    };
    int m = 0;
    // Example with 5 points and t = 0.2: sliding the first point places ids in ascending order at
    // 0.2, 0.4, 0.6, 0.8, 1.0. Sliding the last places them from the highest id down at 0.8, 0.6,
    // 0.4, 0.2, 0.0. Each placement moves the handle and writes its point.
    if (role == CControlPointVisualizer::ROLE_FIRST)
        for (auto it = m_points.begin(); it != m_points.end(); ++it, ++m)
            place(it->second, t + m * step);
    else
        for (auto it = m_points.rbegin(); it != m_points.rend(); ++it, ++m)
            place(it->second, (1.0 - t) - m * step);
    // The curve is rebuilt and invalidated only when every control point is finite.
    if (!isWritableCurve(*curve)) return;
    curve->rebuild();
    storage().invalidate(curve.getEntry(), 0);
}

void CDentalCurveVisualizer::setFinalPanoramicMode(bool onlyWhenInteractive)
{
    data::CObjectPtr<data::CCurvedSlice> slice(storage().getEntry(
        data::Storage::CurvedSlice, onlyWhenInteractive ? data::ENTRY_READ : data::ENTRY_CREATE));
    // With false, the mode is forced to full and nothing is invalidated, because the caller
    // invalidates the curve.
    if (!onlyWhenInteractive)
    {
        slice->setMode(slice->getFullMode());
        return;
    }
    // With true, the mode changes only from fast to full, only if the two differ, and the slice
    // entry is then invalidated.
    if (slice->getMode() == slice->getFastMode() && slice->getMode() != slice->getFullMode())
    {
        slice->setMode(slice->getFullMode());
        storage().invalidate(slice.getEntry(), 0);
    }
}

void CDentalCurveVisualizer::onEndPointSlideDone(unsigned long, double)
{
    data::CObjectPtr<data::CDentalCurve> curve(storage().getEntry(m_entryId, data::ENTRY_READ));
    data::CObjectPtr<data::CCurve2D> scratch(
        storage().getEntry(m_scratchEntryId, data::ENTRY_READ));
    // Ending a slide: full mode if the slide left the slice fast, the line rebuilt, and the
    // scratch copied from the new curve so the next slide or shift starts from it.
    setFinalPanoramicMode(true);
    rebuild();
    *scratch = *curve;
}

void CDentalCurveVisualizer::onPointDragFinished(unsigned long)
{
    // Rebuilds, notifies CurveVisualizerSignal listeners, forces full mode, refreshes the scratch
    // and invalidates the curve entry.
    rebuild();
    ::CurveVisualizerSignal::getInstance()->invoke();
    setFinalPanoramicMode(false);
    data::CObjectPtr<data::CDentalCurve> curve(storage().getEntry(m_entryId, data::ENTRY_READ));
    // The next shift by the "Curve Position" signal starts from the curve as it is now.
    {
        data::CObjectPtr<data::CCurve2D> scratch(
            storage().getEntry(m_scratchEntryId, data::ENTRY_READ));
        *scratch = *curve;
    }
    storage().invalidate(curve.getEntry(), 0);
}

void CDentalCurveVisualizer::onAppModeChanged(int mode)
{
    // Entering trackball or density-window mode ends fast mode.
    if (mode == scene::CAppMode::MODE_TRACKBALL || mode == scene::CAppMode::MODE_DENSITY_WINDOW)
        setFinalPanoramicMode(true);
}

void CDentalCurveVisualizer::onNormalSlicePosition(double position)
{
    // Positions smaller than SMALLEST_OFFSET in magnitude are ignored, 0 included.
    if (!std::isfinite(position) || std::fabs(position) < SMALLEST_OFFSET) return;
    data::CObjectPtr<data::CDentalCurve> curve(storage().getEntry(m_entryId, data::ENTRY_READ));
    CNormalPlaneVisualizer* plane = getNormalPlane();
    if (!plane) return;
    plane->setPosition(position);
    // The plane gets the raw position, while the stored position is clamped to [0, 1]. The entry
    // is invalidated with the position-only flag.
    curve->setPosition(std::min(1.0, std::max(0.0, position)));
    storage().invalidate(curve.getEntry(), data::FLAG_CURVE_POSITION_ONLY);
}

void CDentalCurveVisualizer::showCurve(bool show)
{
    // Reattaches to the parent it was removed from, if that parent still exists. m_hidden keeps
    // repeated calls from adding or removing the node twice.
    if (show && m_hidden)
    {
        osg::ref_ptr<osg::Group> parent;
        if (m_detachedParent.lock(parent)) parent->addChild(this);
        m_detachedParent = nullptr;
        m_hidden = false;
    }
    else if (!show && !m_hidden && getNumParents() > 0)
    {
        // The owner keeps a reference: removing the node from the scene does not end it.
        osg::ref_ptr<osg::Group> parent = getParent(0);
        m_detachedParent = parent.get();
        m_hidden = true;
        parent->removeChild(this);
    }
    // A redraw is requested in every case.
    if (getCanvas()) scene::requestCanvasRedraw(getCanvas());
}

void CDentalCurveVisualizer::onCurveOffset(double x)
{
    // No shift for tiny or non-finite offsets, or without a volume.
    if (!std::isfinite(x) || std::fabs(x) < SMALLEST_OFFSET || activeVolumeExtent().isEmpty())
        return;
    data::CObjectPtr<data::CDentalCurve> curve(storage().getEntry(m_entryId, data::ENTRY_READ));
    data::CObjectPtr<data::CCurve2D> scratch(
        storage().getEntry(m_scratchEntryId, data::ENTRY_READ));
    // An empty scratch is filled from the current curve first.
    if (scratch->getControlArray()->empty())
    {
        *scratch = *curve;
        scratch->rebuild();
    }
    const int n = static_cast<int>(scratch->getControlArray()->size());
    if (n < 2) return;
    // Point k of the scratch sits at parameter k·step, and its normal is taken there.
    const double step = 1.0 / (n - 1);
    // Each call starts from the scratch, so x is the whole offset from the drag-start shape, not
    // an increment on the previous call.
    data::CCurve2D work(*scratch);
    for (int pass = 0; pass < OFFSET_PASSES; ++pass)
    {
        double u = 0.0;
        for (auto& entry : m_points)
        {
            osg::Vec3d N;
            work.getNormal(u, N);
            u += step;
            const osg::Vec3d* p = work.findPoint(static_cast<int>(entry.first));
            // A missing or non-finite point stops the shift. Points written so far stay, and the
            // entry is not invalidated.
            if (!p) return;
            // Each pass moves by a quarter of x: x = 8 moves each point 2 along its normal four
            // times, with normals recomputed after every pass.
            const osg::Vec3d q = *p + N * (0.25 * x);
            if (!isFiniteVec(q)) return;
            entry.second->setPosition(q);
            writePoint(entry.first);
        }
        curve->rebuild();
        // The next pass starts from the rebuilt curve, which already holds this pass's points.
        work = *curve;
    }
    if (!isWritableCurve(*curve)) return;
    {
        data::CObjectPtr<data::CCurvedSlice> slice(
            storage().getEntry(data::Storage::CurvedSlice, data::ENTRY_CREATE));
        // While shifting, the panoramic slice uses its fast mode, and the end of the drag switches
        // it back.
        slice->setMode(slice->getFastMode());
    }
    storage().invalidate(curve.getEntry(), 0);
}

void CDentalCurveVisualizer::buildRangeLines()
{
    // Both band lines share one colour array and one StateSet, set up like the curve's own line.
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    colours->push_back(RANGE_COLOUR);
    osg::ref_ptr<osg::StateSet> state = new osg::StateSet;
    setLineState(state.get());
    auto make = [&](osg::ref_ptr<osg::Vec3Array>& vertices,
                    osg::ref_ptr<osg::DrawArrays>& primitive, osg::ref_ptr<osg::Geometry>& geometry,
                    osg::ref_ptr<osg::Geode>& geode)
    {
        vertices = new osg::Vec3Array;
        // Empty strips: rebuildRangeLines fills the vertices and sets the counts.
        primitive = new osg::DrawArrays(GL_LINE_STRIP, 0, 0);
        geometry = new osg::Geometry;
        geometry->setVertexArray(vertices.get());
        geometry->addPrimitiveSet(primitive.get());
        geometry->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
        geode = new osg::Geode;
        geode->addDrawable(geometry.get());
        geode->setStateSet(state.get());
        // Culling is off, so the band is drawn whatever its bound says.
        geode->setCullingActive(false);
        addChild(geode.get());
    };
    make(m_minusVertices, m_minusPrimitive, m_minusGeometry, m_minusGeode);
    make(m_plusVertices, m_plusPrimitive, m_plusGeometry, m_plusGeode);
    const double size = 2.0 * m_gizmoSize;
    // Parameter and side of each handle, in this order: start +, start −, end +, end −.
    // rebuildRangeLines relies on this order.
    const std::pair<double, int> handles[4] = {{0.0, 1}, {0.0, 0}, {1.0, 1}, {1.0, 0}};
    for (const auto& h : handles)
    {
        osg::ref_ptr<COPGExtender> extender =
            new COPGExtender(m_plane, m_entryId, h.first, h.second, size);
        m_extenders.push_back(extender);
        addChild(extender.get());
    }
}

void CDentalCurveVisualizer::rebuildRangeLines(double r)
{
    data::CObjectPtr<data::CDentalCurve> curve(storage().getEntry(m_entryId, data::ENTRY_READ));
    // Both lines are emptied first, so with fewer than two points or a non-finite width the band
    // disappears.
    m_minusVertices->clear();
    m_plusVertices->clear();
    if (curve->getControlArray()->size() >= 2 && std::isfinite(r))
    {
        auto append = [](osg::Vec3Array* line, const osg::Vec3d& p)
        {
            if (isFiniteVec(p)) line->push_back(osg::Vec3f(p));
        };
        osg::Vec3d P, N, nearest;
        curve->getNormal(0.0, N);
        curve->getPoint(0.0, P);
        // Each line starts, and later ends, with a point at half the width, around the full-width
        // samples.
        append(m_plusVertices.get(), P + N * (r / 2));
        append(m_minusVertices.get(), P - N * (r / 2));
        double u = 0.0;
        for (int i = 0; i < RANGE_SAMPLES; ++i)
        {
            curve->getNormal(u, N);
            curve->getPoint(u, P);
            u += 1.0 / 255.0;
            // Offset points that come closer to another part of the curve than r are
            // where the band folds over itself: left out.
            const osg::Vec3d plus = P + N * r;
            // nearest receives the curve point closest to the offset point.
            curve->findNearestParameter(plus, nearest);
            if ((nearest - plus).length() >= r) append(m_plusVertices.get(), plus);
            const osg::Vec3d minus = P - N * r;
            curve->findNearestParameter(minus, nearest);
            if ((nearest - minus).length() >= r) append(m_minusVertices.get(), minus);
        }
        curve->getNormal(1.0, N);
        curve->getPoint(1.0, P);
        append(m_plusVertices.get(), P + N * (r / 2));
        append(m_minusVertices.get(), P - N * (r / 2));
    }
    m_minusPrimitive->setCount(static_cast<GLsizei>(m_minusVertices->size()));
    m_plusPrimitive->setCount(static_cast<GLsizei>(m_plusVertices->size()));
    for (osg::Geometry* g : {m_minusGeometry.get(), m_plusGeometry.get()})
    {
        g->getVertexArray()->dirty();
        g->getPrimitiveSet(0)->dirty();
        g->dirtyDisplayList();
        g->dirtyBound();
    }
    // i/2 gives parameters 0, 0, 1, 1, and i % 2 gives signs +1, −1, +1, −1, matching the handle
    // order from buildRangeLines.
    for (int i = 0; i < static_cast<int>(m_extenders.size()); ++i)
        m_extenders[i]->placeHandle(i / 2, r, i % 2 == 0 ? 1.0 : -1.0);
}

osg::ref_ptr<CDentalCurveVisualizer> addDentalCurve(scene::CViewHost* canvas, osg::Group* group)
{
    // The curve lies in the node's plane z = 0, and the Curve2D entry serves as its scratch.
    osg::ref_ptr<CDentalCurveVisualizer> node = new CDentalCurveVisualizer(
        canvas, osg::Plane(0, 0, 1, 0), data::Storage::DentalCurve, data::Storage::Curve2D);
    // Default curve, placement and line come first, then the band at the stored width, and only
    // then does the node join the group.
    node->createDefaultCurve();
    node->updatePlacement();
    node->rebuild();
    {
        data::CObjectPtr<data::CDentalCurve> curve(data::CDataStorage::getInstance()->getEntry(
            data::Storage::DentalCurve, data::ENTRY_READ));
        node->rebuildRangeLines(curve->getWidth());
    }
    if (group) group->addChild(node.get());
    // The returned reference keeps the node alive while showCurve has it detached.
    return node;
}

}  // namespace osg
