/*
 * Mouse handlers for a scene's viewer, each acting only in its own application mode. The dragger
 * handler picks a dragger at a press by trying its policy's masks in turn, then feeds that dragger
 * the later drags and the release. The density-window handler turns pointer travel since the press
 * into a new window on the global signal. The command handler runs best fit or a slice pick once
 * and then restores the previous mode.
 */
#include "graph/scene/SceneEventHandlers.h"

#include "data/document/GlobalSignals.h"
#include "graph/scene/AppMode.h"
#include "graph/scene/DraggableSlice.h"
#include "graph/scene/IntersectionFilters.h"
#include "graph/scene/Scenes.h"
#include "graph/scene/ViewHost.h"

#include <osgViewer/View>

#include <algorithm>
#include <cmath>
#include <memory>

namespace scene
{
using EventType = osgGA::GUIEventAdapter::EventType;

float heightFromBottom(const osgGA::GUIEventAdapter& ea)
{
    // Example: with y counted downward, ymax 600 and y 100 give a height of 500.
    if (ea.getMouseYOrientation() == osgGA::GUIEventAdapter::Y_INCREASING_UPWARDS)
        return ea.getY() - ea.getYmin();
    return ea.getYmax() - ea.getY();
}

namespace
{
int currentMode() { return CAppMode::getInstance()->current; }
}  // namespace

void CEventHandlerBase::redraw(bool)
{
    if (m_canvas) m_canvas->requestRedraw();
}

// --- dragger

void CDraggerEventHandler::setPointerPosition()
{
    auto* view = dynamic_cast<osgViewer::View*>(m_action);
    // The dragger gets the view's camera and the window position with y counted from the bottom.
    m_pointer.setCamera(view ? view->getCamera() : nullptr);
    m_pointer.setMousePosition(m_event->getX(), heightFromBottom(*m_event));
}

bool CDraggerEventHandler::handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa)
{
    m_event = &ea;
    m_action = &aa;
    // Only osgViewer views are handled; the stored event and adapter are used later by the pick.
    if (!dynamic_cast<osgViewer::View*>(&aa)) return false;
    const EventType type = ea.getEventType();
    const bool manipulating = currentMode() == CAppMode::MODE_OBJECT_MANIPULATION;
    bool deliver = false;
    switch (type)
    {
        case osgGA::GUIEventAdapter::PUSH:
            // The pick hands the press to the dragger it finds: once, or every drag
            // would begin twice.
            if (!manipulating) return false;
            // The dragger found here has already received this press inside pickDraggerWithMask. A
            // miss stores null, so the drags that follow go nowhere.
            m_activeDragger = pickDragger();
            break;
        case osgGA::GUIEventAdapter::DRAG:
            if (!manipulating) return false;
            deliver = true;
            break;
        case osgGA::GUIEventAdapter::RELEASE:
            deliver = true;
            break;
        default:
            break;
    }
    if (deliver && m_activeDragger)
    {
        // Rewinds to the intersections recorded at the press.
        m_pointer._hitIter = m_pointer._hitList.begin();
        setPointerPosition();
        m_activeDragger->handle(m_pointer, ea, aa);
    }
    if (type == osgGA::GUIEventAdapter::RELEASE)
    {
        m_activeDragger = nullptr;
        m_pointer.reset();
    }
    // Always false, so the camera manipulator still sees every event.
    return false;
}

osgManipulator::Dragger* CDraggerEventHandler::pickDragger()
{
    // Example, the views' pick (mask 2, policy 1): the masks are {2, all bits}, so a dragger under
    // bit 2 wins, and a slice dragger (bit 1) is found only in the all-bits pass. The first mask
    // that finds a dragger decides.
    const unsigned all = ~0u;
    std::vector<unsigned> masks;
    switch (m_pickPolicy)
    {
        case 0:
            masks = {all};
            break;
        case 1:
            masks = {m_pickMask, all};
            break;
        case 2:
            masks = {~m_pickMask, m_pickMask};
            break;
        case 3:
            masks = {m_pickMask};
            break;
        case 4:
            masks = {~m_pickMask};
            break;
        default:
            break;
    }
    for (unsigned mask : masks)
        if (osgManipulator::Dragger* dragger = pickDraggerWithMask(mask)) return dragger;
    return nullptr;
}

osgManipulator::Dragger* CDraggerEventHandler::pickDraggerWithMask(unsigned mask)
{
    // Cleared on each attempt so that a failed mask leaves no stale hits.
    m_pointer.reset();
    auto* view = dynamic_cast<osgViewer::View*>(m_action);
    if (!view || !m_event) return nullptr;
    osgUtil::LineSegmentIntersector::Intersections hits;
    if (!view->computeIntersections(*m_event, hits, mask)) return nullptr;
    setPointerPosition();
    // Hits come nearest first. Within a hit's path, the first dragger from the root down is taken,
    // so an enclosing dragger beats a nested one.
    for (const auto& hit : hits)
    {
        for (osg::Node* node : hit.nodePath)
        {
            if (auto* dragger = dynamic_cast<osgManipulator::Dragger*>(node))
            {
                m_pointer.addIntersection(hit.nodePath, hit.getLocalIntersectPoint());
                dragger->handle(m_pointer, *m_event, *m_action);
                return dragger;
            }
        }
    }
    return nullptr;
}

// --- density window

bool CDensityWindowEventHandler::handle(const osgGA::GUIEventAdapter& ea,
                                        osgGA::GUIActionAdapter& aa)
{
    if (!dynamic_cast<osgViewer::View*>(&aa)) return false;
    if (currentMode() != CAppMode::MODE_DENSITY_WINDOW) return false;
    const float height = heightFromBottom(ea);
    switch (ea.getEventType())
    {
        case osgGA::GUIEventAdapter::PUSH:
        {
            m_pressX = ea.getX();
            m_pressHeight = height;
            const data::SDensityWindow window = GetDensityWindowSignal::getInstance()->invoke();
            // The sent values start as the current window, so a drag back to the press point sends
            // nothing.
            m_pressCentre = m_sentCentre = window.centre;
            m_pressWidth = m_sentWidth = window.width;
            break;
        }
        case osgGA::GUIEventAdapter::DRAG:
        {
            // Example: a press at centre 500 and width 2000, then 10 px right and 5 px up, gives
            // centre 490 and width 1990. The casts truncate toward zero.
            const int centre = m_pressCentre + static_cast<int>(m_pressX - ea.getX());
            const int width = m_pressWidth - static_cast<int>(2.0f * (height - m_pressHeight));
            if (centre != m_sentCentre || width != m_sentWidth)
            {
                SetDensityWindowSignal::getInstance()->invoke(centre, width);
                m_sentCentre = centre;
                m_sentWidth = width;
            }
            break;
        }
        default:
            break;
    }
    return true;
}

// --- one-shot commands

osg::Vec3f pickedVoxel(const osg::Vec3d& centred, const data::CCoordinatesConv& conv)
{
    const double real[3] = {conv.getRealSizeX(), conv.getRealSizeY(), conv.getRealSizeZ()};
    const double inverse[3] = {conv.getInvVoxelSizeX(), conv.getInvVoxelSizeY(),
                               conv.getInvVoxelSizeZ()};
    osg::Vec3f voxel;
    for (int a = 0; a < 3; ++a)
    {
        // Rounded, so a product such as 49.9999 still counts as 50 voxels.
        const int count = static_cast<int>(std::lround(real[a] * inverse[a]));
        // Example: extent 100 mm with 2 mm voxels. Point 50 gives (50 + 50) × 0.5 = 50, clamped to
        // 49; point -50.3 gives -0.15, truncated to 0.
        const int v = static_cast<int>((centred[a] + real[a] / 2.0) * inverse[a]);
        voxel[a] = static_cast<float>(std::clamp(v, 0, std::max(count - 1, 0)));
    }
    return voxel;
}

bool pickSliceVoxel(const osgGA::GUIEventAdapter& ea, osgViewer::View& view,
                    const CSceneBase& scene, osg::Vec3f& voxel)
{
    osgUtil::LineSegmentIntersector::Intersections hits;
    if (!view.computeIntersections(ea, hits)) return false;
    osg::CIntersectionFilters filters;
    // Only CSliceGeode hits are wanted; a failed filter means no slice is under the pointer.
    filters.addDesired(
        std::make_unique<
            osg::CNodeTypeIntersectionDesired<osg::CIntersectionFilters::THit, CSliceGeode>>());
    std::vector<osg::CIntersectionFilters::THit> kept;
    if (!filters.filter(hits, kept, true)) return false;

    // The inverse scene matrix takes the world point back to the volume-centred millimetres that
    // pickedVoxel expects.
    const osg::Vec3d p = kept.front().getWorldIntersectPoint() * scene.getInverseSceneMatrix();
    voxel = pickedVoxel(p, GetCoordinatesConvSignal::getInstance()->invoke());
    return true;
}

namespace
{
bool pickSlicePoint(const osgGA::GUIEventAdapter& ea, osgViewer::View& view,
                    const CSceneBase& scene)
{
    const EventType type = ea.getEventType();
    // Frames and moves pass by without a pick: only the button's own events count.
    if (type != osgGA::GUIEventAdapter::PUSH && type != osgGA::GUIEventAdapter::DRAG &&
        type != osgGA::GUIEventAdapter::RELEASE)
        return false;
    osg::Vec3f voxel;
    if (!pickSliceVoxel(ea, view, scene, voxel)) return false;

    CAppMode* mode = CAppMode::getInstance();
    // A press fires flags 1, 2 and 4, a drag fires 2 and 4, and a release fires 4. Whichever comes
    // first ends the command through the lines below.
    if (type == osgGA::GUIEventAdapter::PUSH) mode->firePick(voxel[0], voxel[1], voxel[2], 1);
    if (type != osgGA::GUIEventAdapter::RELEASE) mode->firePick(voxel[0], voxel[1], voxel[2], 2);
    mode->firePick(voxel[0], voxel[1], voxel[2], 4);
    mode->clearPickHandlers();
    mode->restorePreviousMode();
    return true;
}
}  // namespace

bool CCommandEventHandler::handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa)
{
    osg::ref_ptr<osgViewer::View> view = dynamic_cast<osgViewer::View*>(&aa);
    if (!view) return false;
    // Both commands need a CSceneBase as the view's scene data; otherwise the event passes on.
    auto* scene = dynamic_cast<CSceneBase*>(view->getSceneData());
    if (!scene) return false;
    switch (currentMode())
    {
        case CAppMode::COMMAND_BEST_FIT:
            // Only a press acts, yet every event in this mode is answered true. Without a
            // manipulator the mode is not restored.
            if (ea.getEventType() == osgGA::GUIEventAdapter::PUSH)
            {
                if (osgGA::CameraManipulator* manipulator = view->getCameraManipulator())
                {
                    // Recomputed first so that home frames the scene as it is now.
                    manipulator->computeHomePosition(nullptr, false);
                    manipulator->home(ea, aa);
                    CAppMode::getInstance()->restorePreviousMode();
                }
            }
            return true;
        case CAppMode::COMMAND_PICK_SLICE_POINT:
            return pickSlicePoint(ea, *view, *scene);
        default:
            return false;
    }
}

}  // namespace scene
