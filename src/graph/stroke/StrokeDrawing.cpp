/*
 * Lets the user draw strokes on scene geometry with the mouse. CMouseDrawHandler turns each press,
 * drag and release that pick() maps to a surface point into CLineGeode vertices.
 * CGeometryDrawHandler picks by intersecting the pointer ray with the view and filtering the hits.
 * CSceneGeometryDrawEH converts each hit into scene coordinates and a voxel position, and keeps
 * its strokes in a CDrawingsGroup that the global clear-drawings signal can empty.
 */
#include "graph/stroke/StrokeDrawing.h"

#include "data/document/GlobalSignals.h"
#include "data/volume/CoordinatesConv.h"
#include "graph/scene/AppMode.h"
#include "graph/scene/ObjectObserverOSG.h"
#include "graph/scene/Scenes.h"

#include <osgViewer/View>

namespace osg
{
CLineGeode::CLineGeode()
    : m_geometry(new osg::Geometry),
      m_lineWidth(new osg::LineWidth(1.0f)),
      m_pointSize(new osg::Point(1.0f)),
      m_vertices(new osg::Vec3Array),
      m_colors(new osg::Vec4Array),
      m_primitive(new osg::DrawArrays(GL_LINE_STRIP, 0, 0))
{
    // The strip grows with every drag: a display list would be rebuilt each time.
    m_geometry->setUseDisplayList(false);
    m_geometry->setVertexArray(m_vertices.get());
    m_colors->push_back(osg::Vec4f(0.8f, 0.0f, 0.0f, 1.0f));
    m_geometry->setColorArray(m_colors.get(), osg::Array::BIND_OVERALL);
    osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
    normals->push_back(osg::Vec3f(0.0f, -1.0f, 0.0f));
    m_geometry->setNormalArray(normals.get(), osg::Array::BIND_OVERALL);
    m_geometry->addPrimitiveSet(m_primitive.get());
    addDrawable(m_geometry.get());

    // Drawn over the slices it lies on, whatever the depth buffer holds.
    m_state = getOrCreateStateSet();
    // Line width and point size are shared attributes, so setWidth changes them without touching
    // the state set again.
    m_state->setAttributeAndModes(m_lineWidth.get(), osg::StateAttribute::ON);
    m_state->setAttributeAndModes(m_pointSize.get(), osg::StateAttribute::ON);
    m_state->setMode(GL_DEPTH_TEST, osg::StateAttribute::OFF);
    m_state->setRenderingHint(osg::StateSet::TRANSPARENT_BIN);
    // Bin 111 places the stroke after bins with lower numbers, on top of the scene.
    m_state->setRenderBinDetails(111, "RenderBin", osg::StateSet::USE_RENDERBIN_DETAILS);
    // Cull by bounds is off, so a stroke whose bound is not yet recomputed is still drawn.
    setCullingActive(false);
}

void CLineGeode::appendPoint(const osg::Vec3f& point)
{
    m_vertices->push_back(point);
    // The count follows the array so the strip always draws every point appended.
    m_primitive->setCount(GLsizei(m_vertices->size()));
    changed();
}

void CLineGeode::setPoint(unsigned i, const osg::Vec3f& point)
{
    // An index past the end is ignored, and the vertex count stays the same.
    if (i >= m_vertices->size()) return;
    (*m_vertices)[i] = point;
    changed();
}

void CLineGeode::changed()
{
    // Vertex and primitive buffers are both dirtied because appendPoint also changes the draw
    // count.
    m_vertices->dirty();
    m_primitive->dirty();
    m_geometry->dirtyDisplayList();
    m_geometry->dirtyBound();
}

void CLineGeode::setColor(const osg::Vec4f& color)
{
    // Colour binding is overall, so the single front entry colours the whole stroke.
    m_colors->front() = color;
    m_colors->dirty();
}

void CLineGeode::setWidth(float width)
{
    m_lineWidth->setWidth(width);
    // Point size is kept equal to the line width.
    m_pointSize->setSize(width);
}

CDrawingsGroup::CDrawingsGroup()
{
    m_connection =
        ClearDrawingsSignal::getInstance()->connect(this, &CDrawingsGroup::onClearDrawings);
}

CDrawingsGroup::~CDrawingsGroup() { ClearDrawingsSignal::getInstance()->disconnect(m_connection); }

void CDrawingsGroup::onClearDrawings()
{
    // Only a group with m_clearOnSignal set empties itself, and then all of its children go,
    // strokes or not.
    if (m_clearOnSignal && getNumChildren() > 0) removeChildren(0, getNumChildren());
}

}  // namespace osg

namespace osgGA
{
// --- dispatch

CMouseDrawHandler::CMouseDrawHandler(scene::CViewHost* canvas) : scene::CEventHandlerBase(canvas) {}

bool CMouseDrawHandler::handle(const GUIEventAdapter& ea, GUIActionAdapter& aa, osg::Object*,
                               osg::NodeVisitor*)
{
    // While inactive every event passes on to the other handlers.
    if (!isActive()) return false;
    SStrokePoint point = SStrokePoint::of(ea);
    switch (ea.getEventType())
    {
        case GUIEventAdapter::PUSH:
            // A press that hits nothing is returned unhandled, so the camera may take it.
            if (!pick(point, ea, aa)) return false;
            beginStroke(point);
            onPress(point);
            scene::requestCanvasRedraw(m_canvas);
            return true;
        case GUIEventAdapter::DRAG:
        case GUIEventAdapter::RELEASE:
            if (!pick(point, ea, aa)) return false;
            // The press missed: the stroke begins where the pointer first hits.
            if (!m_strokeActive) beginStroke(point);
            // When the stroke began at this same event, its first point is appended twice.
            m_stroke->appendPoint(point.point);
            if (ea.getEventType() == GUIEventAdapter::DRAG)
                onDrag(point);
            else
                onRelease(point, true);
            scene::requestCanvasRedraw(m_canvas);
            return true;
        default:
            // Kept from the camera while drawing.
            return true;
    }
}

bool CMouseDrawHandler::pick(SStrokePoint&, const GUIEventAdapter&, GUIActionAdapter&)
{
    // The base class picks nothing, so it never starts a stroke; subclasses supply hits.
    return false;
}

void CMouseDrawHandler::beginStroke(const SStrokePoint& point)
{
    m_strokeActive = true;
    // A new geode per stroke; earlier strokes remain in m_strokes and in the group.
    m_stroke = new osg::CLineGeode;
    m_stroke->appendPoint(point.point);
    // The stroke is always listed in m_strokes, even when it is not added to the group.
    if (m_addToGroup && m_group.valid()) m_group->addChild(m_stroke.get());
    m_strokes.push_back(m_stroke);
}

void CMouseDrawHandler::removeStrokes()
{
    // With the group gone the list is kept, so the strokes stay listed.
    if (m_strokes.empty() || !m_group.valid()) return;
    for (const auto& stroke : m_strokes) m_group->removeChild(stroke.get());
    m_strokes.clear();
}

// --- picking

CGeometryDrawHandler::CGeometryDrawHandler(scene::CViewHost* canvas) : CMouseDrawHandler(canvas)
{
    auto nodes =
        std::make_unique<osg::CNodeListIntersectionDesired<osg::CIntersectionFilters::THit>>();
    // A raw pointer to the filter that m_filters owns after the move; it lives only as long as
    // m_filters.
    m_nodes = nodes.get();
    m_filters.addDesired(std::move(nodes));
    m_filters.enableObstacles(true);
    m_filters.enableDesired(true);
}

bool CGeometryDrawHandler::pick(SStrokePoint& point, const GUIEventAdapter& ea,
                                GUIActionAdapter& aa)
{
    auto* view = dynamic_cast<osgViewer::View*>(&aa);
    if (!view) return false;
    osgUtil::LineSegmentIntersector::Intersections hits;
    // Mask with every bit set, so the intersection visitor tests every node.
    if (!view->computeIntersections(ea, hits, 0xFFFFFFFFu)) return false;
    std::vector<osg::CIntersectionFilters::THit> kept;
    if (!m_filters.filter(hits, kept, true)) return false;
    // The first kept hit is used; filter() returned true only when kept has at least one entry.
    const osg::CIntersectionFilters::THit& hit = kept.front();
    point.point = hit.getWorldIntersectPoint();
    point.localPoint = hit.getLocalIntersectPoint();
    point.worldNormal = hit.getWorldIntersectNormal();
    point.localNormal = hit.getLocalIntersectNormal();
    point.mouseX = ea.getX();
    point.mouseY = ea.getY();
    return true;
}

// --- scene

CSceneGeometryDrawEH::CSceneGeometryDrawEH(scene::CViewHost* canvas, scene::CSceneBase* scene)
    : CGeometryDrawHandler(canvas), m_scene(scene)
{
    m_group = new osg::CDrawingsGroup;
    // The group joins the scene only if the scene is still alive at construction.
    if (m_scene.valid()) m_scene->addChild(m_group.get());
}

CSceneGeometryDrawEH::~CSceneGeometryDrawEH() = default;

bool CSceneGeometryDrawEH::isActive()
{
    // Active only in stroke-drawing mode, so in any other mode events pass through.
    return scene::CAppMode::getInstance()->current == scene::CAppMode::MODE_STROKE_DRAWING;
}

bool CSceneGeometryDrawEH::pick(SStrokePoint& point, const GUIEventAdapter& ea,
                                GUIActionAdapter& aa)
{
    if (!m_scene.valid() || !CGeometryDrawHandler::pick(point, ea, aa)) return false;
    // Only point is moved into scene space; localPoint and the normals stay as picked.
    point.point = osg::Vec3d(point.point) * m_scene->getInverseSceneMatrix();
    point.voxel = toVoxel(point.point);
    return true;
}

osg::Vec3f CSceneGeometryDrawEH::toVoxel(const osg::Vec3f& p)
{
    const data::CCoordinatesConv conv = GetCoordinatesConvSignal::getInstance()->invoke();
    const double real[3] = {conv.getRealSizeX(), conv.getRealSizeY(), conv.getRealSizeZ()};
    const double inverse[3] = {conv.getInvVoxelSizeX(), conv.getInvVoxelSizeY(),
                               conv.getInvVoxelSizeZ()};
    osg::Vec3f voxel;
    // Adds half the real size per axis, scales by the inverse voxel size and truncates toward
    // zero, e.g. real size 100 with inverse 0.5 maps -30 to (-30 + 50) * 0.5 = voxel 10.
    for (int a = 0; a < 3; ++a) voxel[a] = float(int((p[a] + real[a] / 2.0) * inverse[a]));
    return voxel;
}

}  // namespace osgGA
