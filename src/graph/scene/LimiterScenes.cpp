/*
 * Shows one pair of volume axes in 2D: a textured unit quad stretched over the volume's real size,
 * two yellow limit lines for each shown axis, and a translucent box spanning the limits. Dragging
 * a line changes nothing directly: CLimiterDragHandler turns the mouse position into a voxel index
 * and fires the global volume-of-interest signal. Every connected scene, this one included, then
 * takes the new index in onLimit and places its lines and box again. Line positions are the voxel
 * index times voxel size, less half the axis's real size. The destructor disconnects the signals
 * and detaches the handler, since slots and handler both point back at the scene.
 */
#include "graph/scene/LimiterScenes.h"

#include "data/document/GlobalSignals.h"
#include "graph/scene/AppMode.h"
#include "graph/scene/DummyGeodes.h"
#include "graph/scene/ViewHost.h"
#include "image/DensityVolume.h"

#include <osg/Geometry>
#include <osg/LineWidth>
#include <osgViewer/View>

#include <algorithm>
#include <cmath>

namespace scene
{
namespace
{
// Limit 2·axis is the minimum and 2·axis+1 the maximum, as setVolume fills them; any value not
// matched lands on the z maximum.
void invokeLimit(int limit, int index)
{
    switch (limit)
    {
        case CLimiterSceneOSG::MIN_X:
            SetVoiXMinSignal::getInstance()->invoke(index);
            break;
        case CLimiterSceneOSG::MAX_X:
            SetVoiXMaxSignal::getInstance()->invoke(index);
            break;
        case CLimiterSceneOSG::MIN_Y:
            SetVoiYMinSignal::getInstance()->invoke(index);
            break;
        case CLimiterSceneOSG::MAX_Y:
            SetVoiYMaxSignal::getInstance()->invoke(index);
            break;
        case CLimiterSceneOSG::MIN_Z:
            SetVoiZMinSignal::getInstance()->invoke(index);
            break;
        default:
            SetVoiZMaxSignal::getInstance()->invoke(index);
            break;
    }
}

}  // namespace

CLimiterSceneOSG::CLimiterSceneOSG(scene::CViewHost* canvas, int axisU, int axisV, bool flipU,
                                   bool flipV)
    : m_canvas(canvas), m_axes{axisU, axisV}
{
    // With lighting off, quad, lines and box show their plain colours.
    getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);

    m_box = new CDummyCubeGeode;
    m_box->createGeometry();
    // Only red, green and blue change; the cube keeps the alpha it was created with.
    m_box->setColor(1, 1, 0);
    m_boxTransform = new osg::MatrixTransform;
    m_boxTransform->addChild(m_box.get());
    addChild(m_boxTransform.get());

    // The projection: a unit square the content transform stretches over the volume.
    auto* quad = new osg::Geometry;
    auto* vertices = new osg::Vec3Array;
    vertices->push_back({-0.5f, -0.5f, 0});
    vertices->push_back({0.5f, -0.5f, 0});
    vertices->push_back({0.5f, 0.5f, 0});
    vertices->push_back({-0.5f, 0.5f, 0});
    quad->setVertexArray(vertices);
    // Four zeroed coordinates until setTexture fills them.
    m_texCoords = new osg::Vec2Array(4);
    quad->setTexCoordArray(0, m_texCoords.get());
    auto* colours = new osg::Vec4Array;
    colours->push_back({1, 1, 1, 1});
    quad->setColorArray(colours, osg::Array::BIND_OVERALL);
    quad->addPrimitiveSet(new osg::DrawArrays(GL_QUADS, 0, 4));
    // Without a display list, later texture coordinate edits only need the array dirtied.
    quad->setUseDisplayList(false);
    m_quad = new osg::Geode;
    m_quad->addDrawable(quad);
    m_contentTransform = new osg::MatrixTransform;
    m_contentTransform->addChild(m_quad.get());
    addChild(m_contentTransform.get());

    using F = std::function<void(int)>;
    // Only the four lines of the two shown axes are made; the other two entries stay null, and
    // every later loop skips them. For the XZ scene, axes 0 and 2 give limits 0, 1, 4 and 5.
    for (int axis : m_axes)
        for (int limit = 2 * axis; limit < 2 * axis + 2; ++limit)
        {
            m_lines[limit] = new osg::MatrixTransform;
            m_lines[limit]->addChild(makeLine(limit));
            addChild(m_lines[limit].get());
        }
    // Ascending signal order, as the dialog expects to receive each signal after the scenes.
    for (int limit = 0; limit < 6; ++limit)
    {
        if (!m_lines[limit]) continue;
        // The slot captures this, so it must be disconnected before the scene is destroyed.
        const F slot = [this, limit](int index) { onLimit(limit, index); };
        switch (limit)
        {
            case MIN_X:
                m_disconnects.push_back(connectLimitSignal<SetVoiXMinSignal>(slot));
                break;
            case MAX_X:
                m_disconnects.push_back(connectLimitSignal<SetVoiXMaxSignal>(slot));
                break;
            case MIN_Y:
                m_disconnects.push_back(connectLimitSignal<SetVoiYMinSignal>(slot));
                break;
            case MAX_Y:
                m_disconnects.push_back(connectLimitSignal<SetVoiYMaxSignal>(slot));
                break;
            case MIN_Z:
                m_disconnects.push_back(connectLimitSignal<SetVoiZMinSignal>(slot));
                break;
            default:
                m_disconnects.push_back(connectLimitSignal<SetVoiZMaxSignal>(slot));
                break;
        }
    }
    // A flip mirrors that view axis; the XY scene flips both.
    setMatrix(osg::Matrix::scale(flipU ? -1 : 1, flipV ? -1 : 1, 1));

    m_handler = new CLimiterDragHandler(this);
    if (m_canvas) m_canvas->addEventHandler(m_handler.get());
    updateContent();
    placeLines();
}

CLimiterSceneOSG::~CLimiterSceneOSG()
{
    for (auto& disconnect : m_disconnects) disconnect();
    if (m_handler) m_handler->detach();
}

osg::Geode* CLimiterSceneOSG::makeLine(int limit)
{
    // A unit line across the view along the other shown axis; placeLines scales it.
    const bool alongV = limit / 2 == m_axes[0];
    auto* geometry = new osg::Geometry;
    auto* vertices = new osg::Vec3Array;
    vertices->push_back(alongV ? osg::Vec3(0, -0.5f, 0) : osg::Vec3(-0.5f, 0, 0));
    vertices->push_back(alongV ? osg::Vec3(0, 0.5f, 0) : osg::Vec3(0.5f, 0, 0));
    geometry->setVertexArray(vertices);
    auto* colours = new osg::Vec4Array;
    colours->push_back({1, 1, 0, 1});
    geometry->setColorArray(colours, osg::Array::BIND_OVERALL);
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_LINES, 0, 2));
    auto* geode = new osg::Geode;
    geode->addDrawable(geometry);
    geode->getOrCreateStateSet()->setAttributeAndModes(new osg::LineWidth(2.0f));
    return geode;
}

void CLimiterSceneOSG::setVolume(const tvk::img::CDensityVolume& volume, bool reset)
{
    m_count[0] = volume.getXSize();
    m_count[1] = volume.getYSize();
    m_count[2] = volume.getZSize();
    m_voxel[0] = volume.getDX();
    m_voxel[1] = volume.getDY();
    m_voxel[2] = volume.getDZ();
    // Reset puts each pair at the first and last voxel, 0 and 255 for 256 slices; without reset
    // the old limits stay even if the new volume is smaller.
    if (reset)
        for (int axis = 0; axis < 3; ++axis)
        {
            m_limits[2 * axis] = 0;
            m_limits[2 * axis + 1] = m_count[axis] - 1;
        }
    updateContent();
    placeLines();
    if (m_canvas)
    {
        m_canvas->showScene(this);
        m_canvas->homeView();
    }
}

void CLimiterSceneOSG::setLimits(const int limits[6])
{
    // Copies exactly six entries and fires no signal.
    std::copy(limits, limits + 6, m_limits);
    placeLines();
}

// s0 to s1 runs across u and t0 to t1 across v, matching the quad's corner order.
void CLimiterSceneOSG::setTexture(osg::Texture2D* texture, float s0, float s1, float t0, float t1)
{
    (*m_texCoords)[0].set(s0, t0);
    (*m_texCoords)[1].set(s1, t0);
    (*m_texCoords)[2].set(s1, t1);
    (*m_texCoords)[3].set(s0, t1);
    m_texCoords->dirty();
    m_quad->getOrCreateStateSet()->setTextureAttributeAndModes(0, texture);
    refresh();
}

double CLimiterSceneOSG::linePosition(int limit) const
{
    const int axis = limit / 2;
    // With voxel 0.5, index 100 and a real size of 128 the line lies at 50 minus 64, that is -14.
    return m_voxel[axis] * m_limits[limit] - realSize(axis) / 2;
}

int CLimiterSceneOSG::indexAt(int axis, double position) const
{
    // Inverts linePosition, rounding to the nearest index: -14 gives (-14 + 64) / 0.5 = 100. The
    // result is clamped to 0 through count - 1.
    const double index = std::floor((position + realSize(axis) / 2) / m_voxel[axis] + 0.5);
    return static_cast<int>(std::clamp(index, 0.0, double(m_count[axis] - 1)));
}

int CLimiterSceneOSG::lineNear(double u, double v, double tolerance) const
{
    int best = -1;
    // Starting at the tolerance keeps only lines within it. The `<=` lets a later limit win a tie,
    // so when a minimum and maximum share an index the maximum is grabbed.
    double bestDistance = tolerance;
    for (int limit = 0; limit < 6; ++limit)
    {
        if (!m_lines[limit]) continue;
        // Lines of the u axis are measured against u, all others against v.
        const double d = std::abs((limit / 2 == m_axes[0] ? u : v) - linePosition(limit));
        if (d <= bestDistance)
        {
            best = limit;
            bestDistance = d;
        }
    }
    return best;
}

// Only fires the global signal; the scene itself changes when the signal comes back through
// onLimit.
void CLimiterSceneOSG::fireLimit(int limit, int index) { invokeLimit(limit, index); }

void CLimiterSceneOSG::onLimit(int limit, int index)
{
    // An unchanged index returns at once, so echoes of the scene's own value cause no redraw.
    if (m_limits[limit] == index) return;
    m_limits[limit] = index;
    placeLines();
}

void CLimiterSceneOSG::placeLines()
{
    const double sizeU = realSize(m_axes[0]);
    const double sizeV = realSize(m_axes[1]);
    for (int limit = 0; limit < 6; ++limit)
    {
        if (!m_lines[limit]) continue;
        const double p = linePosition(limit);
        // A u limit becomes a line along v through x = p, a v limit one along u through y = p.
        if (limit / 2 == m_axes[0])
            m_lines[limit]->setMatrix(osg::Matrix::scale(1, sizeV, 1) *
                                      osg::Matrix::translate(p, 0, LINE_DEPTH));
        else
            m_lines[limit]->setMatrix(osg::Matrix::scale(sizeU, 1, 1) *
                                      osg::Matrix::translate(0, p, LINE_DEPTH));
    }
    updateBox();
    refresh();
}

void CLimiterSceneOSG::updateBox()
{
    // A pair dragged across itself gives a negative length: the box still lies between
    // the two lines.
    const int u = m_axes[0], v = m_axes[1];
    const double startU = linePosition(2 * u);
    const double startV = linePosition(2 * v);
    // Limits 10 to 30 at voxel 0.5 give a length of 10.
    const double lengthU = m_voxel[u] * (m_limits[2 * u + 1] - m_limits[2 * u]);
    const double lengthV = m_voxel[v] * (m_limits[2 * v + 1] - m_limits[2 * v]);
    // The z scale of 0.01 flattens the cube to a thin slab.
    m_boxTransform->setMatrix(osg::Matrix::scale(lengthU, lengthV, 0.01) *
                              osg::Matrix::translate(startU, startV, BOX_DEPTH));
}

void CLimiterSceneOSG::updateContent()
{
    m_contentTransform->setMatrix(osg::Matrix::scale(realSize(m_axes[0]), realSize(m_axes[1]), 1) *
                                  osg::Matrix::translate(0, 0, QUAD_DEPTH));
}

void CLimiterSceneOSG::refresh()
{
    if (m_canvas) m_canvas->requestRedraw();
}

CLimiterXY::CLimiterXY(scene::CViewHost* canvas) : CLimiterSceneOSG(canvas, 0, 1, true, true) {}
CLimiterXZ::CLimiterXZ(scene::CViewHost* canvas) : CLimiterSceneOSG(canvas, 0, 2, true, false) {}
CLimiterYZ::CLimiterYZ(scene::CViewHost* canvas) : CLimiterSceneOSG(canvas, 1, 2, false, false) {}

bool CLimiterDragHandler::scenePoint(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa,
                                     double& u, double& v, double& pixel) const
{
    auto* view = dynamic_cast<osgViewer::View*>(aa.asView());
    if (!view || !m_scene) return false;
    const osg::Camera* camera = view->getCamera();
    // Inverting scene, view and projection together takes normalized window coordinates back into
    // the scene's own plane, undoing the flips as well.
    const osg::Matrixd toScene = osg::Matrixd::inverse(
        m_scene->getMatrix() * camera->getViewMatrix() * camera->getProjectionMatrix());
    const double x = ea.getXnormalized(), y = ea.getYnormalized();
    const osg::Vec3d p = osg::Vec3d(x, y, 0) * toScene;
    // One pixel spans 2 / width in normalized coordinates; the max keeps a zero width from
    // dividing by zero.
    const double step = 2.0 / std::max(1, ea.getWindowWidth());
    const osg::Vec3d q = osg::Vec3d(x + step, y, 0) * toScene;
    u = p.x();
    v = p.y();
    pixel = (q - p).length();
    return true;
}

bool CLimiterDragHandler::handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa)
{
    if (!m_scene) return false;
    // Outside object manipulation any drag in progress is dropped and events pass on.
    if (CAppMode::getInstance()->current != CAppMode::MODE_OBJECT_MANIPULATION)
    {
        m_dragged = -1;
        return false;
    }
    double u, v, pixel;
    switch (ea.getEventType())
    {
        case osgGA::GUIEventAdapter::PUSH:
            if (ea.getButton() != osgGA::GUIEventAdapter::LEFT_MOUSE_BUTTON) return false;
            if (!scenePoint(ea, aa, u, v, pixel)) return false;
            // Grabs a line within six pixels; a push elsewhere is left for other handlers.
            m_dragged = m_scene->lineNear(u, v, 6 * pixel);
            return m_dragged >= 0;
        case osgGA::GUIEventAdapter::DRAG:
        {
            if (m_dragged < 0 || !scenePoint(ea, aa, u, v, pixel)) return false;
            const int axis = m_dragged / 2;
            const int index = m_scene->indexAt(axis, axis == m_scene->getAxisU() ? u : v);
            // Fires only on a new index, so moving within one voxel sends no signal.
            if (index != m_scene->getLimits()[m_dragged])
                CLimiterSceneOSG::fireLimit(m_dragged, index);
            aa.requestRedraw();
            return true;
        }
        case osgGA::GUIEventAdapter::RELEASE:
            // A release is taken only when it ends a drag.
            if (m_dragged < 0) return false;
            m_dragged = -1;
            return true;
        default:
            return false;
    }
}

}  // namespace scene
