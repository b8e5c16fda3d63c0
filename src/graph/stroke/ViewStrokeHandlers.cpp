/*
 * Draws strokes on a view's slices in the stroke drawing mode and sends each finished stroke on as
 * voxel indices. The drawing options entry sets shape, colour and width through objectChanged, and
 * the mode signal calls onModeChanged. handle routes a picked press to onPress and beginStroke,
 * and picked drags to onDrag. A release goes to onRelease, endStroke and removeStrokes, so the
 * view is emptied after every release. The four view classes differ only in the code sent with
 * each stroke and the slice nodes a pick may hit.
 */
#include "graph/stroke/ViewStrokeHandlers.h"

#include "data/document/GlobalSignals.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/storage/StorageIds.h"
#include "graph/scene/AppMode.h"
#include "graph/scene/DraggableSlice.h"
#include "graph/scene/ObjectObserverOSG.h"
#include "graph/scene/Scenes.h"

namespace osgGA
{
namespace
{
using scene::appMode;
}  // namespace

CISEventHandler::CISEventHandler(scene::CViewHost* canvas, scene::CSceneBase* scene)
    : CSceneGeometryDrawEH(canvas, scene)
{
    m_modeConnection = appMode()->modeChangedSignal.connect(this, &CISEventHandler::onModeChanged);
    data::CDataStorage* storage = data::CDataStorage::getInstance();
    storage->connect(data::Storage::DrawingOptions, this);
    data::CObjectPtr<data::CDrawingOptions> options(
        storage->getEntry(data::Storage::DrawingOptions, data::ENTRY_READ));
    // Read once here so the handler starts with the stored options, not the member defaults; later
    // changes arrive through the storage connection.
    objectChanged(options.get());
}

// Disconnecting keeps the mode signal from calling onModeChanged on a handler that is gone.
CISEventHandler::~CISEventHandler() { appMode()->modeChangedSignal.disconnect(m_modeConnection); }

void CISEventHandler::objectChanged(data::CDrawingOptions* options)
{
    if (!options) return;
    m_drawingMode = options->getValue();
    const data::CColor4f& c = options->getColor();
    m_color.set(c.r, c.g, c.b, c.a);
    m_width = options->getWidth();
}

bool CISEventHandler::handle(const GUIEventAdapter& ea, GUIActionAdapter& aa, osg::Object*,
                             osg::NodeVisitor*)
{
    if (!isActive() || m_drawingMode == DRAW_NONE) return false;
    SStrokePoint point = SStrokePoint::of(ea);
    switch (ea.getEventType())
    {
        case GUIEventAdapter::PUSH:
        case GUIEventAdapter::DRAG:
            if (!pick(point, ea, aa)) return false;
            // Remembered for onRelease, which sends the mask of the last picked press or drag
            // rather than the release's.
            m_buttonMask = point.buttonMask;
            if (ea.getEventType() == GUIEventAdapter::PUSH)
                onPress(point);
            else
                onDrag(point);
            scene::requestCanvasRedraw(m_canvas);
            return true;
        case GUIEventAdapter::RELEASE:
        {
            // The release always ends the stroke; its own point is not drawn.
            bool handled = pick(point, ea, aa);
            // The pick only decides the result when no stroke is open; an open stroke is sent and
            // the event counted as handled.
            if (m_strokeActive)
            {
                onRelease(point, false);
                handled = true;
            }
            endStroke(point);
            // Runs whether or not a stroke was open, so every release clears this handler's
            // strokes from the view.
            removeStrokes();
            scene::requestCanvasRedraw(m_canvas);
            return handled;
        }
        default:
            // Every other event is taken while active, so moves and scrolls never reach the
            // camera.
            return true;
    }
}

void CISEventHandler::onPress(const SStrokePoint& point)
{
    // A stroke still open lost its release: it is dropped unsent.
    if (m_strokeActive) endStroke(point);
    beginStroke(point);
}

void CISEventHandler::beginStroke(const SStrokePoint& point)
{
    m_strokeActive = true;
    m_stroke = new osg::CLineGeode;
    m_stroke->setWidth(m_width);
    m_stroke->setColor(m_color);
    // A point stroke has one vertex, which drags move. The other shapes start with the press point
    // twice, so vertex 1 stays the anchor while onDrag changes vertex 0 or appends.
    if (m_drawingMode == DRAW_POINT)
    {
        m_stroke->setPrimitiveMode(GL_POINTS);
        m_stroke->appendPoint(point.point);
    }
    else
    {
        m_stroke->appendPoint(point.point);
        m_stroke->appendPoint(point.point);
    }
    if (m_addToGroup && m_group.valid()) m_group->addChild(m_stroke.get());
    m_strokes.push_back(m_stroke);
}

void CISEventHandler::onDrag(const SStrokePoint& point)
{
    // A drag with no open stroke, as after a press that missed the slices, starts one at the drag
    // point.
    if (!m_strokeActive) beginStroke(point);
    switch (m_drawingMode)
    {
        case DRAW_POINT:
        case DRAW_SEGMENT:
            m_stroke->setPoint(0, point.point);
            break;
        case DRAW_FREEHAND:
            m_stroke->appendPoint(point.point);
            break;
        // Press P and drags Q1, Q2 give vertices Q2, P, Q1, Q2, so the strip closes back through
        // P; a segment dragged to Q holds Q, P.
        case DRAW_OUTLINE:
            m_stroke->appendPoint(point.point);
            m_stroke->setPoint(0, point.point);
            break;
        default:
            break;
    }
}

void CISEventHandler::onRelease(const SStrokePoint&, bool)
{
    if (!m_stroke.valid()) return;
    osg::ref_ptr<osg::Vec3Array> voxels = new osg::Vec3Array;
    for (const osg::Vec3f& v : *m_stroke->getVertices()) voxels->push_back(toVoxel(v));
    SetRegionsShownSignal::getInstance()->invoke(true);
    // Consecutive points in one voxel are sent once.
    osg::ref_ptr<osg::Vec3Array> sent = voxels;
    // Only neighbours are compared: voxels A, A, B, A are sent as A, B, A, and freehand's doubled
    // press point is sent once.
    if (voxels->size() >= 2)
    {
        sent = new osg::Vec3Array;
        for (std::size_t i = 0; i < voxels->size(); ++i)
            if (i == 0 || (*voxels)[i] != (*voxels)[i - 1]) sent->push_back((*voxels)[i]);
    }
    appMode()->strokeSignal.invoke(sent.get(), m_viewCode, m_buttonMask);
}

void CISEventHandler::endStroke(const SStrokePoint&) { m_strokeActive = false; }

void CISEventHandler::onModeChanged(int mode)
{
    if (mode == scene::CAppMode::MODE_STROKE_DRAWING) return;
    if (m_strokeActive)
    {
        const SStrokePoint none;
        onRelease(none, false);
        endStroke(none);
    }
    removeStrokes();
    scene::requestCanvasRedraw(m_canvas);
}

// --- the views

CISScene3DEH::CISScene3DEH(scene::CViewHost* canvas, scene::CSceneOSG* scene)
    : CISEventHandler(canvas, scene)
{
    // The code sent with every stroke of this view; the base class default is 8.
    m_viewCode = 2;
    if (scene)
    {
        addDesiredNode(scene->getSliceXY()->getSliceGeode());
        addDesiredNode(scene->getSliceXZ()->getSliceGeode());
        addDesiredNode(scene->getSliceYZ()->getSliceGeode());
    }
    setAddToGroup(true);
}

CISSceneXYEH::CISSceneXYEH(scene::CViewHost* canvas, scene::CSceneOSG* scene)
    : CISEventHandler(canvas, scene)
{
    m_viewCode = 3;
    if (scene) addDesiredNode(scene->getSliceXY()->getSliceGeode());
    setAddToGroup(true);
}

CISSceneXZEH::CISSceneXZEH(scene::CViewHost* canvas, scene::CSceneOSG* scene)
    : CISEventHandler(canvas, scene)
{
    m_viewCode = 4;
    if (scene) addDesiredNode(scene->getSliceXZ()->getSliceGeode());
    setAddToGroup(true);
}

CISSceneYZEH::CISSceneYZEH(scene::CViewHost* canvas, scene::CSceneOSG* scene)
    : CISEventHandler(canvas, scene)
{
    m_viewCode = 5;
    if (scene) addDesiredNode(scene->getSliceYZ()->getSliceGeode());
    setAddToGroup(true);
}

}  // namespace osgGA
