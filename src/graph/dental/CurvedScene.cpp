/*
 * Builds the panoramic scene: a textured rectangle the size of the panoramic image, a horizontal
 * line at the axial slice and a vertical line at the curve position, all measured in image pixels.
 * Each node observes one storage entry and repositions itself in updateFromStorage. The two
 * draggable lines turn each drag step back into storage writes through their constraints, and they
 * ignore storage updates while their own drag runs. The free functions convert between the curve
 * parameter and arc length. The parameter gives every segment an equal share of [0, 1], while
 * image columns are laid out by arc length. CCurvedScene creates and orders the nodes and refits
 * lines and rectangle whenever the image size changes.
 */
#include "graph/dental/CurvedScene.h"

#include "data/curve/DentalCurve.h"
#include "data/document/GlobalSignals.h"
#include "data/implants/Implant.h"
#include "data/slices/CurvedSlice.h"
#include "data/slices/NormalSlice.h"
#include "data/slices/OrthoSlice.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/volume/DensityData.h"
#include "graph/dental/TexturedQuad.h"
#include "graph/scene/ViewHost.h"

#include <osg/LineWidth>
#include <osg/PolygonOffset>
#include <osgGA/CameraManipulator>
#include <osgManipulator/Command>
#include <osgViewer/Viewer>

#include <algorithm>
#include <cmath>

namespace scene
{
namespace
{
using data::storage;

//! Width and height of the panoramic image; zero for an image not made yet.
void imageSize(int& w, int& h)
{
    // Read access only. Negative sizes are clamped to zero, so callers need only test for a size
    // of zero or less to detect a missing image.
    data::CObjectPtr<data::CCurvedSlice> slice(
        storage().getEntry(data::Storage::CurvedSlice, data::ENTRY_READ));
    w = std::max(0, slice->getDensityImage().getXSize());
    h = std::max(0, slice->getDensityImage().getYSize());
}

int segmentCount(const data::CCurve2D& curve)
{
    const int n = static_cast<int>(curve.getControlArray()->size());
    // A curve with n control points has n - 1 segments. One point or none gives zero, which makes
    // the conversions below return 0.
    return n >= 2 ? n - 1 : 0;
}

osg::Geometry* makeRectangle(osg::Vec3Array* corners, GLenum mode, const osg::Vec4& colour)
{
    // The corner array is attached as given, so geometries built from the same array share it. The
    // single colour is bound overall and colours all four corners.
    auto* g = new osg::Geometry;
    g->setVertexArray(corners);
    auto* colours = new osg::Vec4Array;
    colours->push_back(colour);
    g->setColorArray(colours, osg::Array::BIND_OVERALL);
    g->addPrimitiveSet(new osg::DrawArrays(mode, 0, 4));
    return g;
}

osg::Vec3Array* rectangle(int w, int h)
{
    // Corners in drawing order from the origin: (0,0), (w,0), (w,h), (0,h). A line loop and a quad
    // both walk the border once in this order.
    auto* v = new osg::Vec3Array;
    v->push_back(osg::Vec3(0, 0, 0));
    v->push_back(osg::Vec3(w, 0, 0));
    v->push_back(osg::Vec3(w, h, 0));
    v->push_back(osg::Vec3(0, h, 0));
    return v;
}
}  // namespace

namespace curved
{
double curveLength(const data::CCurve2D& curve)
{
    double length = 0.0;
    for (int i = 0; i < segmentCount(curve); ++i) length += curve.getSegmentLength(i, nullptr);
    return length;
}

double arcFractionOfParameter(const data::CCurve2D& curve, double t)
{
    const int m = segmentCount(curve);
    const double length = curveLength(curve);
    // Too few points, a total length of zero or a non-finite t all give 0.
    if (m == 0 || !(length > 0.0) || !std::isfinite(t)) return 0.0;
    t = std::clamp(t, 0.0, 1.0);
    // Each of the m segments spans 1/m of the parameter, and seg is the segment holding t. At t =
    // 1, seg equals m.
    const int seg = std::clamp(static_cast<int>(t * m), 0, m);
    double before = 0.0;
    for (int i = 0; i < seg; ++i) before += curve.getSegmentLength(i, nullptr);
    const double sl = curve.getSegmentLength(seg, nullptr);
    // Worked example: two segments of 30 and 10, length 40, t = 0.75. Then seg = 1 and before =
    // 30, the position inside the segment is 2·(0.75 − 0.5) = 0.5, and the result is (0.5·10 +
    // 30)/40 = 0.875.
    const double f = (m * (t - seg * (1.0 / m)) * sl) / length + before / length;
    return std::clamp(f, 0.0, 1.0);
}

double parameterOfArcFraction(const data::CCurve2D& curve, double s)
{
    const int m = segmentCount(curve);
    if (m == 0 || !std::isfinite(s)) return 0.0;
    // Here s is an arc length in the curve's own units, compared against running sums of segment
    // lengths. The caller converts image columns into it.
    double cum = 0.0;
    int k = 0;
    double lk = 0.0;
    for (int i = 0; i < m; ++i)
    {
        lk = curve.getSegmentLength(i, nullptr);
        cum += lk;
        k = i;
        // The loop stops at the first segment whose end lies past s. If none does, k stays on the
        // last segment and cum is the whole length, so an s beyond the end gives a t above 1,
        // which is then clamped to 1.
        if (cum > s) break;
    }
    // A segment without length (or s at the very end) has no inside to interpolate.
    if (!(lk > 0.0)) return std::clamp((k + 1.0) / m, 0.0, 1.0);
    // (k + 1)/m is where segment k ends, and s − cum is negative inside it. With lengths 30 and
    // 10, s = 35 stops at k = 1 with cum = 40 and lk = 10, so t = 1 − 0.25 = 0.75: the inverse of
    // the example above.
    const double t = (k + 1.0) / m + ((s - cum) / lk) / m;
    return std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 0.0;
}

// --- image

osg::Vec3f CCurvedSlice::CCSLabelsNode::getLabelPosition(const data::CImplant& implant)
{
    data::CObjectPtr<data::CCurvedSlice> slice(
        storage().getEntry(data::Storage::CurvedSlice, data::ENTRY_READ));
    double entry[2] = {0, 0}, axis[2] = {0, 0};
    slice->projectImplant(implant, entry, axis);
    // Entry and axis are both image columns: the middle of the implant's extent.
    const double x = entry[0] + 0.5 * axis[0];
    // Every label stands at the fixed row 20. A non-finite column falls back to 0.
    return osg::Vec3f(std::isfinite(x) ? static_cast<float>(x) : 0.0f, 20.0f, 0.0f);
}

CCurvedSlice::CCurvedSlice(CCurvedScene* scene) : m_scene(scene)
{
    int w = 0, h = 0;
    imageSize(w, h);
    // The quad and the frame share one corner array, so they always cover the same rectangle. If
    // the image is not made yet, the rectangle is 0×0.
    osg::Vec3Array* corners = rectangle(w, h);

    m_frame = makeRectangle(corners, GL_LINE_LOOP, osg::Vec4(1, 1, 0, 1));
    osg::StateSet* frameState = new osg::StateSet;
    const auto onOverride = osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE;
    frameState->setAttributeAndModes(new osg::PolygonOffset(-2, -2), onOverride);
    frameState->setAttributeAndModes(new osg::LineWidth(2), onOverride);
    m_frameGeode = new osg::Geode;
    m_frameGeode->addDrawable(m_frame.get());
    m_frameGeode->setStateSet(frameState);

    // The quad starts black and gets its texture in applyTexture. Its own StateSet keeps texture
    // settings off the frame.
    m_quad = makeRectangle(corners, GL_QUADS, osg::Vec4(0, 0, 0, 1));
    m_quad->setTexCoordArray(0, unitTexCoords());
    m_quad->setStateSet(new osg::StateSet);
    m_quadGeode = new osg::Geode;
    m_quadGeode->addDrawable(m_quad.get());

    // The quad goes in before the frame, and the labels come last.
    addChild(m_quadGeode.get());
    addChild(m_frameGeode.get());

    // From here on, changes to the panoramic slice entry reach updateFromStorage through the
    // update callback.
    storage().connect(data::Storage::CurvedSlice, this);
    installUpdateCallback(this);

    // Without a scene, the labels get no canvas window.
    m_labels = new CCSLabelsNode(scene ? scene->getCanvasWindow() : nullptr, true, false);
    addChild(m_labels.get());
}

void CCurvedSlice::resize(int w, int h)
{
    // A fresh corner array, shared again by both geometries. Dirtying the display list and the
    // bound makes the next draw and cull use the new size.
    osg::Vec3Array* corners = rectangle(std::max(0, w), std::max(0, h));
    for (osg::Geometry* g : {m_quad.get(), m_frame.get()})
    {
        g->setVertexArray(corners);
        g->dirtyDisplayList();
        g->dirtyBound();
    }
}

void CCurvedSlice::applyTexture(data::CCurvedSlice& slice)
{
    const float a = slice.getTextureScaleS(), b = slice.getTextureScaleT();
    // Texture coordinates cover only [0, a] × [0, b], the part of the texture the slice reports
    // through its scales.
    showTexture(m_quad.get(), slice.getTexture(), {{0, 0}, {a, 0}, {a, b}, {0, b}});
}

void CCurvedSlice::updateFromStorage()
{
    {
        // The read access ends with this block, before updateSizes opens the same entry again
        // through imageSize.
        data::CObjectPtr<data::CCurvedSlice> slice(
            storage().getEntry(data::Storage::CurvedSlice, data::ENTRY_READ));
        applyTexture(*slice);
    }
    if (m_scene) m_scene->updateSizes();
    // The labels stand on columns of this image, which move with every curve edit.
    if (m_labels) m_labels->updateFromStorage();
}

// --- axial line

CAxialSlice::CAxialSlice(CCurvedScene* scene) : m_scene(scene)
{
    int w = 0, h = 0;
    imageSize(w, h);
    // A horizontal line across the whole image, from column 0 to w, at the dragger's row 0.
    m_gizmo = new COrientableLineGizmo(2.0, osg::Vec3f(0, 0, 0), osg::Vec3f(w, 0, 0));
    m_gizmo->setColor(osg::Vec4(0, 0, 1, 1));
    m_gizmo->setLineWidth(2);
    // The dragger moves only along y, so the line stays horizontal while dragged.
    m_dragger = new osgManipulator::Translate1DDragger(osg::Vec3d(0, 0, 0), osg::Vec3d(0, -1, 0));
    m_dragger->addChild(m_gizmo.get());
    addChild(m_dragger.get());
    {
        data::CObjectPtr<data::COrthoSliceXY> axial(
            storage().getEntry(data::Storage::SliceXY, data::ENTRY_READ));
        // m_index is the axial slice number. updateFromStorage and constrainDrag both derive the
        // line's row from it.
        m_index = axial->getPosition();
    }
    m_constraint = new CAxialConstraint(*this);
    m_dragger->addConstraint(m_constraint.get());
    storage().connect(data::Storage::SliceXY, this);
    installUpdateCallback(this);
}

void CAxialSlice::updateFromStorage()
{
    // During a drag the line follows the mouse, and storage changes do not reposition it until the
    // drag ends.
    if (m_dragging) return;
    {
        data::CObjectPtr<data::COrthoSliceXY> axial(
            storage().getEntry(data::Storage::SliceXY, data::ENTRY_READ));
        m_index = axial->getPosition();
    }
    int w = 0, h = 0;
    imageSize(w, h);
    const float p = static_cast<float>(m_index);
    // The row is p·(h + 1)/h: slice 100 in an image 400 rows high lands at row 100.25. With no
    // image, the line stays at row 0.
    const float y = h > 0 ? p + p / static_cast<float>(h) : 0.0f;
    m_dragger->setMatrix(osg::Matrixd::translate(0, y, 0));
}

bool CAxialSlice::constrainDrag(osgManipulator::TranslateInLineCommand& c)
{
    int w = 0, h = 0;
    imageSize(w, h);
    const osg::Vec3d t = c.getTranslation();
    // An image without size, or a non-finite translation, goes to linedrag::hold instead of moving
    // the slice.
    if (w <= 0 || h <= 0 || !std::isfinite(t.length())) return linedrag::hold(c, m_dragging);
    const float p = static_cast<float>(m_index);
    // v is the row the drag reaches: the drag's y offset added to the row the line was drawn at.
    double v = t.y() + (p + p / static_cast<float>(h));
    const osg::Vec3d correction(0, linedrag::clampInto(v, h), 0);
    if (!linedrag::moveStep(c, m_dragging, linedrag::finishAxialDrag)) return true;
    // v is truncated to a whole slice number and passed on together with the image height.
    linedrag::moveAxialSlice(static_cast<int>(v), h);
    // The command's translation is changed by the correction from clampInto before the dragger
    // applies it.
    c.setTranslation(t + correction);
    return true;
}

// --- normal line

CNormalSideSlice::CNormalSideSlice(int k) : m_k(k)
{
    // Made now so that it follows the curve's changes from the start.
    storage().getEntry(data::Storage::NormalSlice, data::ENTRY_CREATE);
    // From here on, normal-slice changes reach updateFromStorage through the update callback.
    storage().connect(data::Storage::NormalSlice, this);
    installUpdateCallback(this);
}

void CNormalSideSlice::createLine()
{
    int w = 0, h = 0;
    imageSize(w, h);
    // A vertical line from row 0 to h. Its column is set by moving m_carrier, not by changing the
    // vertices.
    m_gizmo = new COrientableLineGizmo(2.0, osg::Vec3f(0, 0, 0), osg::Vec3f(0, h, 0));
    m_gizmo->setColor(osg::Vec4(1, 0.5f, 0.5f, 1));
    m_gizmo->setLineWidth(2);
    m_carrier = new osg::MatrixTransform;
    m_carrier->addChild(m_gizmo.get());
    addChild(m_carrier.get());
}

void CNormalSideSlice::updateFromStorage()
{
    int w = 0, h = 0;
    imageSize(w, h);
    double f = 0.0;
    {
        data::CObjectPtr<data::CDentalCurve> curve(
            storage().getEntry(data::Storage::DentalCurve, data::ENTRY_READ));
        // k = 0 follows the curve position; any other k follows the curve's parameter.
        const double t = m_k == 0 ? curve->getPosition() : curve->getCurveParameter();
        f = arcFractionOfParameter(*curve, t);
    }
    // The arc-length fraction times the image width, truncated to a whole column: w = 800 and f =
    // 0.875 put the line at column 700. m_carrier is null until createLine runs, so an earlier
    // call only stores m_x.
    m_x = std::trunc(w * f);
    if (m_carrier) m_carrier->setMatrix(osg::Matrixd::translate(m_x, 0, 0));
}

CNormalSlice::CNormalSlice(CCurvedScene* scene) : CNormalSideSlice(0), m_scene(scene) {}

void CNormalSlice::createLine()
{
    int w = 0, h = 0;
    imageSize(w, h);
    m_gizmo = new COrientableLineGizmo(2.0, osg::Vec3f(0, 0, 0), osg::Vec3f(0, h, 0));
    m_gizmo->setColor(osg::Vec4(1, 0, 1, 1));
    m_gizmo->setLineWidth(2);
    // The dragger moves only along x, so the line stays vertical while dragged.
    m_dragger = new osgManipulator::Translate1DDragger(osg::Vec3d(0, 0, 0), osg::Vec3d(-1, 0, 0));
    m_dragger->addChild(m_gizmo.get());
    addChild(m_dragger.get());
    // The dragger itself is the carrier, so updateFromStorage positions the dragger.
    m_carrier = m_dragger;
    m_constraint = new CNormalConstraint(*this);
    m_dragger->addConstraint(m_constraint.get());
}

void CNormalSlice::updateFromStorage()
{
    if (m_dragging) return;
    CNormalSideSlice::updateFromStorage();
}

bool CNormalSlice::constrainDrag(osgManipulator::TranslateInLineCommand& c)
{
    int w = 0, h = 0;
    imageSize(w, h);
    const osg::Vec3d t = c.getTranslation();
    if (w <= 0 || h <= 0 || !std::isfinite(t.length())) return linedrag::hold(c, m_dragging);
    // v is the column the drag reaches, counted from the column last set by updateFromStorage.
    double v = m_x + t.x();
    const osg::Vec3d correction(linedrag::clampInto(v, w), 0, 0);
    if (!linedrag::moveStep(c, m_dragging, linedrag::finishCurvePositionDrag)) return true;
    linedrag::moveCurvePosition(
        [&](const data::CDentalCurve& curve)
        {
            const double length = curveLength(curve);
            // Column to arc length: the image spans the whole curve over w columns, so s =
            // v·length/w. With w = 800 and length 40, column 700 gives s = 35, which is parameter
            // 0.75 for segments of 30 and 10.
            const double s = length > 0.0 ? v / (w / length) : 0.0;
            return parameterOfArcFraction(curve, s);
        });
    c.setTranslation(t + correction);
    return true;
}

}  // namespace curved

// --- scene

CCurvedScene::CCurvedScene(scene::CViewHost* canvas) : CSceneBase(canvas)
{
    m_axial = new curved::CAxialSlice(this);
    m_image = new curved::CCurvedSlice(this);
    // A half turn about y sends x to −x and z to −z. The scene is then moved 1000 along z.
    m_sceneMatrix =
        osg::Matrixd::rotate(osg::PI, osg::Vec3d(0, 1, 0)) * osg::Matrixd::translate(0, 0, 1000);
    setMatrix(m_sceneMatrix);
    addChild(m_image.get());
    if (canvas)
        if (osgGA::CameraManipulator* manipulator = canvas->getViewer()->getCameraManipulator())
        {
            // Home is computed while the image is the only child, before either line is added.
            manipulator->computeHomePosition(nullptr, false);
            manipulator->home(0.0);
        }
    addChild(m_axial.get());
    m_axial->setCanvas(canvas);
    m_image->setCanvas(canvas);
    m_normal = new curved::CNormalSlice(this);
    m_normal->setCanvas(canvas);
    // createLine is called here, after construction, so that CNormalSlice's override runs and
    // makes the dragger. It is also called after setCanvas and before the node joins the scene.
    m_normal->createLine();
    addChild(m_normal.get());
    updateSizes();
}

void CCurvedScene::updateSizes()
{
    int w = 0, h = 0;
    imageSize(w, h);
    // The gizmo size is 2% of width plus height: an 800 × 400 image gives 24.
    const double s = (w + h) * 0.02;
    m_axial->getGizmo()->setSize(s);
    m_axial->getGizmo()->setDirection(osg::Vec3f(w, 0, 0));
    // The normal line has a gizmo only once createLine has run.
    if (m_normal && m_normal->getGizmo())
    {
        m_normal->getGizmo()->setSize(s);
        m_normal->getGizmo()->setDirection(osg::Vec3f(0, h, 0));
    }
    // The width follows the curve's length, so every curve edit resizes the image: the
    // user's zoom and pan stay; only a new data set frames the image again.
    m_image->resize(w, h);
}

void CCurvedScene::setupForVolume(data::CDensityData&)
{
    updateSizes();
    if (m_canvas)
    {
        m_canvas->homeView();
        m_canvas->requestRedraw();
    }
}

void CCurvedScene::updateFromStorage()
{
    const int id = GetActiveDataSetSignal::getInstance()->invoke();
    data::CObjectPtr<data::CDensityData> volume(storage().getEntry(id, data::ENTRY_READ));
    // The lines are updated before the image, and setupForVolume then refits sizes again and homes
    // the view.
    m_normal->updateFromStorage();
    m_axial->updateFromStorage();
    m_image->updateFromStorage();
    setupForVolume(*volume);
    requestRepaint();
}

}  // namespace scene
