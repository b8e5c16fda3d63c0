/*
 * Builds the normal-slice view: the textured cross-section image in a magenta frame, a yellow line
 * marking the dental curve at its centre, and a blue line showing where the axial slice cuts it.
 * Each node reads its sizes and positions from storage and turns drags into storage changes. A
 * vertical drag of the image moves the curve position, and a drag of the blue line moves the axial
 * slice index. CNormalScene owns both nodes. It keeps their sizes and the camera framing in step
 * with the slice and, on a NormalPlaneMovedSignal, sets the matrices of its plane groups from the
 * plane's frame.
 */
#include "graph/dental/NormalScene.h"

#include "data/curve/DentalCurve.h"
#include "data/document/GlobalSignals.h"
#include "data/slices/NormalSlice.h"
#include "data/slices/OrthoSlice.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/volume/DensityData.h"
#include "graph/dental/TexturedQuad.h"
#include "graph/scene/ViewHost.h"

#include <osg/LineWidth>
#include <osg/PolygonOffset>
#include <osgManipulator/Command>

#include <algorithm>
#include <cmath>

namespace scene
{
namespace
{
using data::storage;

// Curve position per millimetre of vertical drag of the image.
constexpr double POSITION_PER_MM = 1.0 / 200.0;

struct SSliceSize
{
    // w and h are pixel counts; sx and sz are millimetres per pixel horizontally and vertically.
    int w = 0, h = 0;
    float sx = 1, sz = 1;
    // Size in millimetres, truncated: w = 400 with sx = 0.25 gives 100.
    int W() const { return static_cast<int>(w * sx); }
    int H() const { return static_cast<int>(h * sz); }
};

SSliceSize sliceSize(int offset = 0)
{
    data::CObjectPtr<data::CNormalSlice> s(
        storage().getEntry(data::Storage::NormalSlice + offset, data::ENTRY_READ));
    SSliceSize r;
    r.w = std::max(0, s->getDensityImage().getXSize());
    r.h = std::max(0, s->getDensityImage().getYSize());
    r.sx = s->getPixelWidth();
    r.sz = s->getPixelHeight();
    // A non-finite or non-positive pixel size makes the whole size zero, so callers see an empty
    // slice.
    if (!std::isfinite(r.sx) || !std::isfinite(r.sz) || r.sx <= 0 || r.sz <= 0) r.w = r.h = 0;
    return r;
}

osg::Vec3Array* centredRectangle(double w, double h)
{
    // Corners run counter-clockwise from bottom-left, the order that GL_LINE_LOOP and GL_QUADS
    // both draw.
    auto* v = new osg::Vec3Array;
    v->push_back(osg::Vec3(-w / 2, -h / 2, 0));
    v->push_back(osg::Vec3(w / 2, -h / 2, 0));
    v->push_back(osg::Vec3(w / 2, h / 2, 0));
    v->push_back(osg::Vec3(-w / 2, h / 2, 0));
    return v;
}

osg::Vec4Array* colour(const osg::Vec4& c)
{
    // One colour, for BIND_OVERALL.
    auto* a = new osg::Vec4Array;
    a->push_back(c);
    return a;
}
}  // namespace

namespace normal
{
CAxialSlice::CAxialSlice()
{
    const SSliceSize s = sliceSize();
    // The line runs along the bottom edge from the lower-left corner, spanning the width;
    // updateFromStorage later switches to millimetre sizes.
    m_gizmo = new COrientableLineGizmo(2.0, osg::Vec3f(-s.w / 2.0f, -s.h / 2.0f, 0),
                                       osg::Vec3f(s.w, 0, 0));
    m_gizmo->setColor(osg::Vec4(0, 0, 1, 1));
    m_gizmo->setLineWidth(2);
    // Dragging moves along local -y, across the image's height.
    m_dragger = new osgManipulator::Translate1DDragger(osg::Vec3d(0, 0, 0), osg::Vec3d(0, -1, 0));
    m_dragger->addChild(m_gizmo.get());
    addChild(m_dragger.get());
    m_constraint = new CAxialConstraint(*this);
    m_dragger->addConstraint(m_constraint.get());
    storage().connect(data::Storage::SliceXY, this);
    storage().connect(data::Storage::NormalSlice, this);
    installUpdateCallback(this);
}

void CAxialSlice::updateFromStorage(int)
{
    // During a drag the dragger's matrix is left to the drag.
    if (m_dragging) return;
    {
        data::CObjectPtr<data::COrthoSliceXY> axial(
            storage().getEntry(data::Storage::SliceXY, data::ENTRY_READ));
        m_index = axial->getPosition();
    }
    const SSliceSize s = sliceSize();
    m_gizmo->setPoint(osg::Vec3f(-s.W() / 2.0f, -s.H() / 2.0f, 0));
    m_gizmo->setDirection(osg::Vec3f(s.W(), 0, 0));
    const float p = static_cast<float>(m_index);
    // Height in millimetres of axial index p: p = 100, h = 200, sz = 0.5 gives (100 + 0.5) × 0.5 =
    // 50.25.
    const float y = s.h > 0 ? (p + p / static_cast<float>(s.h)) * s.sz : 0.0f;
    if (std::isfinite(y)) m_dragger->setMatrix(osg::Matrixd::translate(0, y, 0));
}

bool CAxialSlice::constrainDrag(osgManipulator::TranslateInLineCommand& c)
{
    const SSliceSize s = sliceSize();
    const osg::Vec3d t = c.getTranslation();
    // Without a usable slice size or with a non-finite translation, the drag is handed to
    // linedrag::hold.
    if (s.w <= 0 || s.h <= 0 || !std::isfinite(t.length())) return linedrag::hold(c, m_dragging);
    const float p = static_cast<float>(m_index);
    double v = (p + p / static_cast<float>(s.h)) * s.sz + t.y();
    // The correction is computed before the step is taken and is added to the translation;
    // clampInto receives v and the slice height in millimetres.
    const osg::Vec3d correction(0, linedrag::clampInto(v, std::trunc(s.sz * s.h)), 0);
    if (!linedrag::moveStep(c, m_dragging, linedrag::finishAxialDrag)) return true;
    // The millimetre height becomes an index: v = 50.25 with sz = 0.5 gives 100.
    linedrag::moveAxialSlice(static_cast<int>(v / s.sz), s.h);
    c.setTranslation(t + correction);
    return true;
}

CNormalSlice::CNormalSlice(int offset) : m_offset(offset)
{
    const SSliceSize s = sliceSize(offset);
    // The frame and the quad are given the same corner array, so one resize in setSize reshapes
    // both.
    osg::Vec3Array* corners = centredRectangle(s.w, s.h);
    const auto onOverride = osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE;

    m_frame = new osg::Geometry;
    m_frame->setVertexArray(corners);
    m_frame->addPrimitiveSet(new osg::DrawArrays(GL_LINE_LOOP, 0, 4));
    m_frame->setColorArray(colour(osg::Vec4(1, 0, 1, 1)), osg::Array::BIND_OVERALL);
    auto* frameState = new osg::StateSet;
    // The frame lines are drawn slightly in front of the quad so they are not hidden by it.
    frameState->setAttributeAndModes(new osg::PolygonOffset(-0.1f, -0.1f), onOverride);
    frameState->setAttributeAndModes(new osg::LineWidth(2), onOverride);
    m_frameGeode = new osg::Geode;
    m_frameGeode->setName("Frame Geode");
    m_frameGeode->addDrawable(m_frame.get());
    m_frameGeode->setStateSet(frameState);

    m_quad = new osg::Geometry;
    m_quad->setVertexArray(corners);
    m_quad->addPrimitiveSet(new osg::DrawArrays(GL_QUADS, 0, 4));
    m_quad->setColorArray(colour(osg::Vec4(0, 0, 0, 1)), osg::Array::BIND_OVERALL);
    m_quad->setTexCoordArray(0, unitTexCoords());
    m_quad->setStateSet(new osg::StateSet);
    m_quadGeode = new osg::Geode;
    m_quadGeode->addDrawable(m_quad.get());

    // Moving the pointer up by d reads as a translation of (0, 0, -d).
    m_dragger = new osgManipulator::CTranslateOtherLineDragger(
        osg::Vec3f(0, 0, 0), osg::Vec3f(0, 0, -1), osg::Vec3f(0, 0, 0), osg::Vec3f(0, 1, 0));
    m_dragger->addChild(m_quadGeode.get());
    m_dragger->addChild(m_frameGeode.get());
    addChild(m_dragger.get());
    m_constraint = new CNormalConstraint(*this);
    m_dragger->addConstraint(m_constraint.get());

    // A vertical line through the image centre, where the dental curve crosses the slice.
    m_curveLine =
        new COrientableLineGizmo(1.0, osg::Vec3f(0, -s.h / 2.0f, 0), osg::Vec3f(0, s.h, 0));
    m_curveLine->setColor(osg::Vec4(1, 1, 0, 1));
    m_curveLine->setLineWidth(2);
    addChild(m_curveLine.get());

    // Only the slice at this scene's offset drives updates.
    storage().connect(data::Storage::NormalSlice + offset, this);
    installUpdateCallback(this);
    dirtyBound();
}

void CNormalSlice::setSize(int W, int H)
{
    // Negative sizes are drawn as an empty rectangle at the origin.
    osg::Vec3Array* corners = centredRectangle(std::max(0, W), std::max(0, H));
    for (osg::Geometry* g : {m_quad.get(), m_frame.get()})
    {
        g->setVertexArray(corners);
        g->dirtyDisplayList();
        g->dirtyBound();
    }
    m_curveLine->setPoint(osg::Vec3f(0, -std::max(0, H) / 2.0f, 0));
    m_curveLine->setDirection(osg::Vec3f(0, std::max(0, H), 0));
}

void CNormalSlice::updateFromStorage()
{
    {
        data::CObjectPtr<data::CNormalSlice> slice(
            storage().getEntry(data::Storage::NormalSlice + m_offset, data::ENTRY_READ));
        const SSliceSize s = sliceSize(m_offset);
        setSize(s.W(), s.H());
        // The scene fits its axial line and camera to a new size.
        if (getNumParents() > 0)
            if (auto* scene = dynamic_cast<CNormalScene*>(getParent(0))) scene->updateSizes();
        const float a = slice->getTextureScaleS(), b = slice->getTextureScaleT();
        // Texture coordinates are mirrored along s: the left corners get a and the right corners
        // 0, while t runs from 0 at the bottom to b at the top.
        showTexture(m_quad.get(), slice->getTexture(), {{a, 0}, {0, 0}, {0, b}, {a, b}});
        if (!m_dragging)
        {
            data::CObjectPtr<data::CDentalCurve> curve(
                storage().getEntry(data::Storage::DentalCurve, data::ENTRY_READ));
            // While m_dragging is set, m_position is left alone, so a drag measures from the
            // position read before it.
            if (std::isfinite(curve->getPosition())) m_position = curve->getPosition();
        }
    }
}

bool CNormalSlice::constrainDrag(osgManipulator::TranslateInLineCommand& c)
{
    const osg::Vec3d t = c.getTranslation();
    if (!std::isfinite(t.length()))
    {
        c.setTranslation(osg::Vec3d());
        return false;
    }
    // Example: m_position = 0.4 and the pointer moved up 20 mm (t.z() = -20) give 0.4 - 0.1 = 0.3.
    const double q = std::clamp(m_position + t.z() * POSITION_PER_MM, 0.0, 1.0);
    if (!linedrag::moveStep(c, m_dragging, linedrag::finishCurvePositionDrag)) return true;
    linedrag::moveCurvePosition([q](const data::CDentalCurve&) { return q; });
    // The image stays: the new normal slice replaces it.
    c.setTranslation(osg::Vec3d());
    return true;
}

}  // namespace normal

CNormalScene::CNormalScene(scene::CViewHost* canvas, int offset) : CSceneBase(canvas)
{
    // Made now so that the nodes follow the curve's changes from the start.
    storage().getEntry(data::Storage::NormalSlice + offset, data::ENTRY_CREATE);
    m_axial = new normal::CAxialSlice;
    m_image = new normal::CNormalSlice(offset);
    m_axial->setCanvas(canvas);
    m_image->setCanvas(canvas);
    setName("NormalScene");
    addChild(m_axial.get());
    addChild(m_image.get());
    // The scene sits 1000 along z in its parent's space.
    m_sceneMatrix = osg::Matrixd::translate(0, 0, 1000);
    setMatrix(m_sceneMatrix);
    getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    connectSignal(NormalPlaneMovedSignal::getInstance(), this, &CNormalScene::onNormalPlaneMoved);
}

osg::Matrixd CNormalScene::getInverseSceneMatrix() const
{
    const osg::NodePathList paths = m_uncenteredGroup->getParentalNodePaths();
    osg::NodePath path = paths.empty() ? osg::NodePath() : paths.front();
    // The group is appended when it is not already last, so the matrix includes its own transform.
    if (path.empty() || path.back() != m_uncenteredGroup.get())
        path.push_back(m_uncenteredGroup.get());
    return osg::Matrixd::inverse(osg::computeLocalToWorld(path));
}

void CNormalScene::updateSizes()
{
    const SSliceSize s = sliceSize();
    m_image->setSize(s.W(), s.H());
    m_axial->getGizmo()->setPoint(osg::Vec3f(-s.W() / 2.0f, -s.H() / 2.0f, 0));
    m_axial->getGizmo()->setDirection(osg::Vec3f(s.W(), 0, 0));
    // A new size (a new volume) frames the new rectangle.
    if ((s.W() != m_shownW || s.H() != m_shownH) && m_canvas)
    {
        m_shownW = s.W();
        m_shownH = s.H();
        m_canvas->homeView();
    }
}

void CNormalScene::setupForVolume(data::CDensityData&)
{
    updateSizes();
    if (m_canvas) m_canvas->homeView();
}

void CNormalScene::updateFromStorage()
{
    // The active data set's volume stays open while both nodes and the sizes are updated.
    const int id = GetActiveDataSetSignal::getInstance()->invoke();
    {
        data::CObjectPtr<data::CDensityData> volume(storage().getEntry(id, data::ENTRY_READ));
        m_image->updateFromStorage();
        m_axial->updateFromStorage(3);
        updateSizes();
        setupForVolume(*volume);
    }
    // After the sizes, the plane groups are set again.
    resetNormalPlane();
    requestRepaint();
}

void CNormalScene::resetNormalPlane()
{
    osg::Vec3f p, d;
    // Both vectors start at zero and reach the handlers by reference.
    NormalPlaneMovedSignal::getInstance()->invoke(p, d);
}

void CNormalScene::onNormalPlaneMoved(osg::Vec3f& p, osg::Vec3f& direction)
{
    // Without a frame the groups keep the last valid one and plane content waits for
    // the next.
    osg::Matrixd F, inverse;
    // A frame that cannot be built or inverted leaves both group matrices as they were.
    if (!normalPlaneFrame(p, direction, F) || !inverse.invert(F))
    {
        m_planeValid = false;
        return;
    }
    double D = 0.0;
    {
        const int id = GetActiveDataSetSignal::getInstance()->invoke();
        data::CObjectPtr<data::CDensityData> volume(storage().getEntry(id, data::ENTRY_READ));
        // Depth of the volume in millimetres: 400 slices of 0.2 mm give 80.
        D = volume->getZSize() * volume->getDZ();
    }
    if (!std::isfinite(D)) D = 0.0;
    m_uncenteredGroup->setMatrix(inverse);
    // The centred group is first shifted back by half the depth (40 for that volume), then carried
    // by the same inverse frame.
    m_centeredGroup->setMatrix(osg::Matrixd::translate(0, 0, -D / 2) * inverse);
    m_uncenteredGroup->dirtyBound();
    m_centeredGroup->dirtyBound();
    m_planeValid = true;
    requestRepaint();
}

}  // namespace scene
