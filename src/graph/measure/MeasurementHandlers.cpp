/*
 * Turns mouse presses and drags in one view into ruler and density gizmos in the scene's
 * measurement group. pick casts a ray, keeps the first hit that the filters accept and brings it
 * into scene coordinates; toGizmoFrame then moves it into the frame of the gizmos. Storage and
 * other signals only set atomic flags and request a redraw; applyPending, run at the start of
 * every handle call, does the clearing on the GUI thread. The slice positions saved when the first
 * gizmo is drawn decide whether a slice entry change really moved a slice. The normal-plane
 * handler maps its picks through the current plane frame instead of the volume offset.
 */
#include "graph/measure/MeasurementHandlers.h"

#include "graph/scene/AppMode.h"
#include "graph/scene/DraggableSlice.h"
#include "graph/measure/MeasurementGizmos.h"
#include "graph/scene/NormalPlaneFrame.h"
#include "graph/scene/Scenes.h"
#include "graph/scene/ViewHost.h"

#include "data/volume/CoordinatesConv.h"
#include "data/volume/DensityData.h"
#include "data/document/GlobalSignals.h"
#include "data/storage/ObjectPtr.h"
#include "data/slices/OrthoSlice.h"
#include "data/storage/Storage.h"
#include "data/storage/StorageEntry.h"
#include "image/VolumeAvg3Filter.h"
#include "image/VolumeMedianFilter.h"

#include "base/Log.h"

#include <osgViewer/View>

#include <cmath>

namespace scene
{
namespace
{
using THit = osg::CIntersectionFilters::THit;
using data::storage;

//! Within [0, size - 1]; NaN goes to 0.
int limitIndex(float c, int size)
{
    // The negated test sends NaN and negatives to 0. With size 10: -2 gives 0, 3.7 gives 3, 9.5
    // gives 9 and 10 gives 9.
    if (!(c > 0.0f)) return 0;
    if (c >= float(size)) return size - 1;
    return static_cast<int>(c);
}

template <class TSlice>
int slicePosition(int id)
{
    // ENTRY_CREATE: the slice entry is made if it is not there yet, so reading the position does
    // not fail for a missing entry.
    data::CObjectPtr<TSlice> slice(storage().getEntry(id, data::ENTRY_CREATE));
    return slice->getPosition();
}

//! Accepts hits on the normal slice's image: the lines over it stand off the plane
//! (their pick shapes have depth), so a hit on them is no point of the plane. A scene
//! without the image accepts any of its nodes but the measurements drawn over it.
class CPlaneImageDesired : public osg::CIntersectionDesired<THit>
{
public:
    explicit CPlaneImageDesired(CSceneBase* scene)
    {
        // A null scene leaves m_image null, and accept then takes the node-path branch.
        if (scene) m_image = scene->getPlaneImage();
    }
    bool accept(const THit& hit) const override
    {
        // When the scene has an image, a hit on any other drawable is refused, even the lines
        // drawn over it.
        if (m_image) return hit.drawable.get() == m_image;
        bool inScene = false;
        // A gizmo anywhere on the path refuses the hit at once; otherwise the hit is taken only if
        // some scene on its path is a plane scene.
        for (const osg::Node* node : hit.nodePath)
        {
            if (dynamic_cast<const CRulerGizmo*>(node) || dynamic_cast<const CDensityGizmo*>(node))
                return false;
            if (auto* scene = dynamic_cast<const CSceneBase*>(node))
                inScene = inScene || scene->isPlaneScene();
        }
        return inScene;
    }

private:
    const osg::Drawable* m_image = nullptr;
};
}  // namespace

short sampleDensity(int kind, const tvk::img::CDensityVolume& volume, float x, float y, float z)
{
    // An empty volume gives 0 without reading any voxel.
    if (volume.getXSize() <= 0 || volume.getYSize() <= 0 || volume.getZSize() <= 0) return 0;
    const int ix = limitIndex(x, volume.getXSize());
    const int iy = limitIndex(y, volume.getYSize());
    const int iz = limitIndex(z, volume.getZSize());
    using TVolume = tvk::img::CDensityVolume;
    // Kind 0 is the voxel itself, kind 1 the response of CVolumeAvg3Filter and kind 2 that of
    // CVolumeMedianFilter with size 3, all at the clamped index; any other kind gives 0.
    switch (kind)
    {
        case 0:
            return volume.get(ix, iy, iz);
        case 1:
            return tvk::img::CVolumeAvg3Filter<TVolume>::getResponse(volume, ix, iy, iz);
        case 2:
            return tvk::img::CVolumeMedianFilter<TVolume>(3).getResponse(volume, ix, iy, iz);
        default:
            return 0;
    }
}

// --- base

CMeasurementsEH::CMeasurementsEH(scene::CViewHost* canvas, CSceneBase* scene, bool distanceEnabled,
                                 bool densityEnabled)
    : CMeasurementsEH(canvas, scene, distanceEnabled, densityEnabled,
                      std::make_unique<osg::CNodeTypeIntersectionDesired<THit, CSliceGeode>>())
{
    // m_filters owns the node list, and m_nodes is a non-owning pointer to it; addDesiredNode only
    // adds to a list made here, so the other constructor offers none.
    auto nodes = std::make_unique<osg::CNodeListIntersectionDesired<THit>>();
    m_nodes = nodes.get();
    m_filters.addDesired(std::move(nodes));
    // Every connection leaves a lambda in m_disconnects, and the destructor runs them all, so no
    // signal can call into a destroyed handler.
    CAppMode::TOptionSignal* options = &appMode()->measurementOptionSignal;
    const auto connection = options->connect(this, &CMeasurementsEH::onMeasurementOption);
    m_disconnects.push_back([options, connection] { options->disconnect(connection); });
}

CMeasurementsEH::CMeasurementsEH(scene::CViewHost* canvas, CSceneBase* scene, bool distanceEnabled,
                                 bool densityEnabled,
                                 std::unique_ptr<osg::CIntersectionDesired<THit>> desired)
    : CEventHandlerBase(canvas),
      m_scene(scene),
      m_distanceEnabled(distanceEnabled),
      m_densityEnabled(densityEnabled)
{
    m_filters.addDesired(std::move(desired));
    m_filters.enableObstacles(true);
    m_filters.enableDesired(true);
}

CMeasurementsEH::~CMeasurementsEH()
{
    for (auto& disconnect : m_disconnects) disconnect();
}

void CMeasurementsEH::addDesiredNode(osg::Node* node)
{
    if (m_nodes) m_nodes->addNode(node);
}

void CMeasurementsEH::onMeasurementOption(int option, int value)
{
    // Only option 0 is handled, and only for the kinds 0 to 2 that sampleDensity knows; any other
    // value keeps the current kind.
    if (option == 0 && value >= 0 && value <= 2) m_densityKind = value;
}

void CMeasurementsEH::toGizmoFrame(osg::Vec3f& point, osg::Vec3f&)
{
    // Scene points are centred on the volume; adding half the real size moves them to the volume's
    // corner: with a size of 100 x 80 x 60, the centre (0,0,0) becomes (50,40,30). The normal is
    // left as it is.
    const data::CCoordinatesConv conv = GetCoordinatesConvSignal::getInstance()->invoke();
    point += osg::Vec3f(conv.getRealSizeX() / 2, conv.getRealSizeY() / 2, conv.getRealSizeZ() / 2);
}

osg::Matrixd CMeasurementsEH::labelOrientation() const
{
    // The inverse of the scene matrix, so the density label's offset is turned back into scene
    // axes; with no scene it is the identity.
    return m_scene ? osg::Matrixd::inverse(m_scene->getSceneMatrix()) : osg::Matrixd();
}

unsigned CMeasurementsEH::measurementCount() const
{
    return m_scene ? m_scene->getMeasurementGroup()->getNumChildren() : 0u;
}

void CMeasurementsEH::clearMeasurements()
{
    // The flag is reset first, so a clear that was requested before this direct call does not run
    // again.
    m_clearPending = false;
    // A drag that goes on after a clear starts nothing new.
    m_ruler = nullptr;
    // With m_drawnAt empty, the next addGizmo saves the slice positions anew.
    m_drawnAt.clear();
    if (!m_scene) return;
    osg::Group* group = m_scene->getMeasurementGroup();
    group->removeChildren(0, group->getNumChildren());
    if (m_canvas) m_canvas->requestRedraw();
}

void CMeasurementsEH::requestClear()
{
    // Only a flag is set here; the redraw makes sure a later handle call applies the clear on the
    // GUI thread.
    m_clearPending = true;
    if (m_canvas) m_canvas->requestRedraw();
}

void CMeasurementsEH::watchSlice(int entryId)
{
    data::CStorageEntry::tSignal* signal =
        &storage().getEntry(entryId, data::ENTRY_CREATE).entry->getSignal();
    const auto connection = signal->connect(this, &CMeasurementsEH::onEntryChanged);
    m_disconnects.push_back([signal, connection] { signal->disconnect(connection); });
    // The order of m_watchedSlices is the order of the values from slicePositions, so the two
    // position lists can be compared item by item.
    m_watchedSlices.push_back(entryId);
}

void CMeasurementsEH::clearOnEntry(int entryId)
{
    data::CStorageEntry::tSignal* signal =
        &storage().getEntry(entryId, data::ENTRY_CREATE).entry->getSignal();
    const auto connection = signal->connect(this, &CMeasurementsEH::onClearEntry);
    m_disconnects.push_back([signal, connection] { signal->disconnect(connection); });
}

void CMeasurementsEH::onEntryChanged(data::CStorageEntry*)
{
    // A slice entry changes for many reasons (a new window, a new image mode): what
    // moved is decided on the GUI thread against the indexes the gizmos were drawn at.
    m_checkSlices = true;
    if (m_canvas) m_canvas->requestRedraw();
}

std::vector<int> CMeasurementsEH::slicePositions() const
{
    std::vector<int> positions;
    for (int id : m_watchedSlices)
    {
        try
        {
            switch (id)
            {
                case data::Storage::SliceXY:
                    positions.push_back(slicePosition<data::COrthoSliceXY>(id));
                    break;
                case data::Storage::SliceXZ:
                    positions.push_back(slicePosition<data::COrthoSliceXZ>(id));
                    break;
                // Any id other than XY and XZ is read as a YZ slice.
                default:
                    positions.push_back(slicePosition<data::COrthoSliceYZ>(id));
                    break;
            }
        }
        catch (const std::exception&)
        {
            // An unreadable slice counts as -1, which keeps the list as long as m_watchedSlices.
            positions.push_back(-1);
        }
    }
    return positions;
}

void CMeasurementsEH::applyPending()
{
    // exchange reads and resets each flag in one step, so a signal that arrives meanwhile is not
    // lost. A clear happens only when gizmos are shown and some slice really moved: drawn at
    // {120}, now {121}.
    if (m_checkSlices.exchange(false) && !m_drawnAt.empty() && slicePositions() != m_drawnAt)
        m_clearPending = true;
    if (m_clearPending.exchange(false)) clearMeasurements();
}

bool CMeasurementsEH::handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa)
{
    applyPending();
    const int mode = appMode()->current;
    // Density is tried before distance; a true answer consumes the event, and a false one passes
    // it on to the next handler.
    if (mode == CAppMode::MODE_DENSITY_MEASUREMENT && m_densityEnabled && measureDensity(ea, aa))
        return true;
    if (mode == CAppMode::MODE_DISTANCE_MEASUREMENT && m_distanceEnabled && measureDistance(ea, aa))
        return true;
    return false;
}

bool CMeasurementsEH::pick(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa,
                           osg::Vec3f& point, osg::Vec3f& normal) const
{
    auto* view = dynamic_cast<osgViewer::View*>(&aa);
    if (!view || !m_scene) return false;
    osgUtil::LineSegmentIntersector::Intersections hits;
    // The mask 0xffffffff tests every node; the filters then decide which hits count.
    if (!view->computeIntersections(ea, hits, 0xffffffffu)) return false;
    std::vector<THit> kept;
    if (!m_filters.filter(hits, kept, true)) return false;
    const osg::Matrixd toScene = osg::Matrixd::inverse(m_scene->getSceneMatrix());
    // Only the first kept hit is used; world coordinates are brought into the scene by the inverse
    // of the scene matrix, and the normal is turned by its 3x3 part and made unit again.
    point = kept.front().getWorldIntersectPoint() * toScene;
    normal = osg::Matrixd::transform3x3(kept.front().getWorldIntersectNormal(), toScene);
    normal.normalize();
    return true;
}

void CMeasurementsEH::addGizmo(osg::Node* gizmo)
{
    if (!m_scene) return;
    osg::Group* group = m_scene->getMeasurementGroup();
    // Positions are saved only for the first gizmo of a group, or after a clear, so later gizmos
    // keep the first gizmo's reference.
    if (group->getNumChildren() == 0 || m_drawnAt.empty()) m_drawnAt = slicePositions();
    gizmo->setNodeMask(1);
    group->addChild(gizmo);
    if (m_canvas) m_canvas->requestRedraw();
}

bool CMeasurementsEH::measureDistance(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa)
{
    if (!dynamic_cast<osgViewer::View*>(&aa)) return false;
    switch (ea.getEventType())
    {
        case osgGA::GUIEventAdapter::PUSH:
        {
            osg::Vec3f point, normal;
            // ready() and a pick that hits something are both needed; otherwise the press is
            // passed on.
            if (!ready() || !pick(ea, aa, point, normal))
            {
                // The drags of a missed press move no earlier ruler.
                m_ruler = nullptr;
                return false;
            }
            toGizmoFrame(point, normal);
            // Normalised again after the frame change, because the normal-plane frame may scale
            // it.
            normal.normalize();
            m_startPoint = point;
            m_startNormal = normal;
            m_ruler = new CRulerGizmo;
            addGizmo(m_ruler.get());
            // The new ruler starts with zero length at the pressed point; the drags then move only
            // its end.
            m_ruler->setPoints(point, normal, point, normal);
            m_ruler->setAllChildrenOn();
            return true;
        }
        case osgGA::GUIEventAdapter::DRAG:
        {
            osg::Vec3f end, normal;
            // A drag without a ruler, or one that misses, is still consumed, so it does not reach
            // the view's other handlers.
            if (!m_ruler || !pick(ea, aa, end, normal)) return true;
            toGizmoFrame(end, normal);
            normal.normalize();
            m_ruler->setPoints(m_startPoint, m_startNormal, end, normal);
            if (m_canvas) m_canvas->requestRedraw();
            // The length is reported on every drag step, not only when the button is let go.
            appMode()->distanceMeasuredSignal.invoke(double((m_startPoint - end).length()));
            return true;
        }
        case osgGA::GUIEventAdapter::RELEASE:
            // The ruler stays in the group; only the link to the current drag is dropped.
            m_ruler = nullptr;
            return true;
        default:
            return false;
    }
}

bool CMeasurementsEH::measureDensity(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa)
{
    if (!dynamic_cast<osgViewer::View*>(&aa)) return false;
    // The release that ends a density press is consumed, since the press itself made the gizmo.
    if (ea.getEventType() == osgGA::GUIEventAdapter::RELEASE) return true;
    if (ea.getEventType() != osgGA::GUIEventAdapter::PUSH) return false;
    osg::Vec3f point, normal;
    if (!ready() || !pick(ea, aa, point, normal)) return false;
    short value = 0;
    try
    {
        const int id = GetActiveDataSetSignal::getInstance()->invoke();
        const data::CCoordinatesConv conv = GetCoordinatesConvSignal::getInstance()->invoke();
        toGizmoFrame(point, normal);
        normal.normalize();
        // The voxel holding the point: integer parts toward zero, then kept inside.
        const float x = std::trunc(float(point.x() * conv.getInvVoxelSizeX()));
        const float y = std::trunc(float(point.y() * conv.getInvVoxelSizeY()));
        const float z = std::trunc(float(point.z() * conv.getInvVoxelSizeZ()));
        data::CObjectPtr<data::CDensityData> volume(storage().getEntry(id, data::ENTRY_READ));
        value = sampleDensity(m_densityKind, *volume, x, y, z);
    }
    catch (const std::exception& e)
    {
        // A missing data set or volume is logged, and no gizmo is added.
        tvk::base::logNote(std::string("Density measurement: ") + e.what());
        return false;
    }
    appMode()->densityMeasuredSignal.invoke(value);
    // A ring of radius 1 around the point, with its label turned by the inverse scene matrix.
    addGizmo(new CDensityGizmo(value, 1.0, point, normal, labelOrientation()));
    return true;
}

// --- the views

CMeasurementsXYEH::CMeasurementsXYEH(scene::CViewHost* canvas, CSceneBase* scene)
    : CMeasurementsEH(canvas, scene, true, true)
{
    // A new XY slice position clears the gizmos, and changes of the XY slice entry are checked
    // against the saved position.
    clearOn(SetSliceXYPositionSignal::getInstance());
    watchSlice(data::Storage::SliceXY);
}

CMeasurementsXZEH::CMeasurementsXZEH(scene::CViewHost* canvas, CSceneBase* scene)
    : CMeasurementsEH(canvas, scene, true, true)
{
    clearOn(SetSliceXZPositionSignal::getInstance());
    watchSlice(data::Storage::SliceXZ);
}

CMeasurementsYZEH::CMeasurementsYZEH(scene::CViewHost* canvas, CSceneBase* scene)
    : CMeasurementsEH(canvas, scene, true, true)
{
    clearOn(SetSliceYZPositionSignal::getInstance());
    watchSlice(data::Storage::SliceYZ);
}

CMeasurements3DEH::CMeasurements3DEH(scene::CViewHost* canvas, CSceneBase* scene)
    : CMeasurementsEH(canvas, scene, true, true)
{
    // The 3D view shows all three slices, so a move of any of them clears it, and so does any
    // change of the scene manipulator entry.
    clearOn(SetSliceXYPositionSignal::getInstance());
    clearOn(SetSliceXZPositionSignal::getInstance());
    clearOn(SetSliceYZPositionSignal::getInstance());
    for (int id : {data::Storage::SliceXY, data::Storage::SliceXZ, data::Storage::SliceYZ})
        watchSlice(id);
    clearOnEntry(data::Storage::SceneManipulator);
}

// --- normal view

CNormalPlaneMeasurementsEH::CNormalPlaneMeasurementsEH(scene::CViewHost* canvas, CSceneBase* scene,
                                                       bool distanceEnabled, bool densityEnabled)
    : CMeasurementsEH(canvas, scene, distanceEnabled, densityEnabled,
                      std::make_unique<CPlaneImageDesired>(scene))
{
    // Every announcement of the normal plane is checked, and the gizmos are cleared when the plane
    // really changed.
    auto* signal = NormalPlaneMovedSignal::getInstance();
    const auto connection = signal->connect(this, &CNormalPlaneMeasurementsEH::onNormalPlaneMoved);
    m_disconnects.push_back([signal, connection] { signal->disconnect(connection); });
}

void CNormalPlaneMeasurementsEH::onNormalPlaneMoved(osg::Vec3f& position, osg::Vec3f& direction)
{
    osg::Matrixd frame;
    // An invalid frame leaves the matrix as it was, so the next toGizmoFrame uses the last valid
    // plane.
    const bool valid = normalPlaneFrame(position, direction, frame);
    osg::Matrixd matrix;
    if (valid)
    {
        double height = 0.0;
        try
        {
            const int id = GetActiveDataSetSignal::getInstance()->invoke();
            data::CObjectPtr<data::CDensityData> volume(storage().getEntry(id, data::ENTRY_READ));
            // Height in millimetres: slices times slice spacing, for example 200 x 0.5 = 100.
            height = volume->getZSize() * volume->getDZ();
        }
        catch (const std::exception& e)
        {
            tvk::base::logNote(std::string("Normal plane measurements: ") + e.what());
        }
        // A failed read keeps 0, and a non-finite product is also set to 0, so the translation
        // stays finite.
        if (!std::isfinite(height)) height = 0.0;
        // Plane points through the plane's frame into the volume, then up by half its
        // height: the inverse of what the normal scene gives its second group.
        matrix = frame * osg::Matrixd::translate(0, 0, height / 2);
    }
    // The same plane announced again (an implant moved, a repaint) keeps what is drawn.
    const bool moved = valid != m_planeValid || (valid && matrix != m_planeMatrix);
    m_planeValid = valid;
    if (valid) m_planeMatrix = matrix;
    if (moved) requestClear();
}

void CNormalPlaneMeasurementsEH::toGizmoFrame(osg::Vec3f& point, osg::Vec3f& normal)
{
    // Points on the plane's image pass through the plane matrix; the normal takes only its
    // rotation part, and the callers normalise it afterwards.
    point = point * m_planeMatrix;
    normal = osg::Matrixd::transform3x3(normal, m_planeMatrix);
}

}  // namespace scene
