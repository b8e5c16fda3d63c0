/*
 * Builds the two measurement gizmos as scene-graph subtrees: a ruler whose ends, length text and
 * crosses are reset by each setPoints call, and a density marker fixed at construction. Both read
 * their colours and font through readStyle once, when they are built, so later option changes
 * reach only new gizmos. Every drawable gets its state from setCommonState, and both gizmos switch
 * culling off on themselves. rotationToNormal turns each ruler cap and the density ring into the
 * plane of the picked surface.
 */
#include "graph/measure/MeasurementGizmos.h"

#include "graph/scene/SceneFonts.h"

#include "data/storage/ObjectPtr.h"
#include "data/document/SmallObjects.h"
#include "data/storage/Storage.h"

#include <osg/BlendFunc>
#include <osg/LineWidth>
#include <osgText/Font>

#include <cmath>
#include <iomanip>
#include <sstream>

namespace scene
{
namespace
{
osg::Vec4 toVec(const data::CColor4f& c) { return osg::Vec4(c.r, c.g, c.b, c.a); }

//! The gizmo style as the options hold it now; defaults when the entry cannot be read.
data::CMeasurementOptions::SStyle readStyle(bool ruler)
{
    // A missing or unreadable options entry ends up here as an exception; the gizmo is then drawn
    // with the defaults instead of failing.
    try
    {
        data::CObjectPtr<data::CMeasurementOptions> options(
            data::CDataStorage::getInstance()->getEntry(data::Storage::MeasurementOptions,
                                                        data::ENTRY_READ));
        return ruler ? options->getRulerStyle() : options->getDensityStyle();
    }
    catch (const std::exception&)
    {
        data::CMeasurementOptions defaults;
        defaults.setDefaults();
        return ruler ? defaults.getRulerStyle() : defaults.getDensityStyle();
    }
}

// One colour for the whole geometry, to be bound with BIND_OVERALL; the geometry that takes it
// keeps it alive through its reference count.
osg::Vec4Array* overall(const osg::Vec4& colour)
{
    auto* a = new osg::Vec4Array;
    a->push_back(colour);
    return a;
}

// Over the slices and models, blended, smooth lines; bin 111 draws after every slice
// and the volume rendering, so nothing paints over a measurement.
void setCommonState(osg::StateSet* state, float lineWidth, bool polygonSmooth)
{
    const auto on = osg::StateAttribute::ON;
    state->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    state->setMode(GL_ALPHA_TEST, on);
    state->setAttributeAndModes(new osg::BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA), on);
    state->setMode(GL_DEPTH_TEST, osg::StateAttribute::OFF);
    state->setRenderingHint(osg::StateSet::TRANSPARENT_BIN);
    state->setRenderBinDetails(111, "RenderBin");
    state->setMode(GL_LINE_SMOOTH, on);
    if (polygonSmooth) state->setMode(GL_POLYGON_SMOOTH, on);
    if (lineWidth > 0) state->setAttributeAndModes(new osg::LineWidth(lineWidth), on);
}

osgText::Text* makeLabel(const data::CMeasurementOptions::SStyle& style)
{
    auto* text = new osgText::Text;
    // An empty font name, or a font file that cannot be read, keeps the text's default font.
    if (!style.fontFile.empty())
        if (osg::ref_ptr<osgText::Font> font =
                osgText::readRefFontFile(findFontFile(style.fontFile)))
            text->setFont(font.get());
    text->setAutoRotateToScreen(true);
    // With screen coordinates the size below is in pixels, so the text keeps its size at any zoom;
    // a size of zero or less falls back to 30.
    text->setCharacterSizeMode(osgText::Text::SCREEN_COORDS);
    text->setCharacterSize(style.fontSize > 0 ? float(style.fontSize) : 30.0f);
    text->setFontResolution(20, 20);
    text->setColor(toVec(style.textColor));
    text->setBackdropType(osgText::Text::OUTLINE);
    text->setBackdropColor(toVec(style.backdropColor));
    text->setDataVariance(osg::Object::DYNAMIC);
    return text;
}
}  // namespace

osg::Matrixd rotationToNormal(const osg::Vec3f& normal)
{
    // The negated test also rejects NaN, because a comparison with NaN is false; a zero, NaN or
    // infinite normal gives the identity, so the cross or ring stays in the xy plane.
    if (!(normal.length2() > 0.0f) || !std::isfinite(normal.length2())) return osg::Matrixd();
    return osg::Matrixd::rotate(osg::Vec3d(0, 0, 1), osg::Vec3d(normal));
}

// --- ruler

CRulerGizmo::CRulerGizmo()
{
    const data::CMeasurementOptions::SStyle style = readStyle(true);
    m_lineColour = toVec(style.lineColor);
    m_textColour = toVec(style.textColor);
    m_outlineColour = toVec(style.backdropColor);

    // Exactly two vertices, the start and the end; setPoints overwrites them in place.
    m_vertices = new osg::Vec3Array(2);
    m_line = new osg::Geometry;
    // No display list, because a drag rewrites the vertices on every step and a compiled list
    // would keep showing the old line.
    m_line->setUseDisplayList(false);
    m_line->setDataVariance(osg::Object::DYNAMIC);
    m_line->setVertexArray(m_vertices.get());
    m_line->addPrimitiveSet(new osg::DrawArrays(GL_LINES, 0, 2));
    m_line->setColorArray(overall(m_lineColour), osg::Array::BIND_OVERALL);
    m_lineGeode = new osg::Geode;
    m_lineGeode->addDrawable(m_line.get());
    setCommonState(m_lineGeode->getOrCreateStateSet(), 2.0f, true);

    m_startCap = makeCap(m_lineColour);
    m_endCap = makeCap(m_lineColour);

    m_label = makeLabel(style);
    m_label->setBackdropOffset(0.07f);
    m_label->setAlignment(osgText::Text::CENTER_CENTER);
    // The label shares the line's geode and so its state: no lighting, no depth test, bin 111.
    m_lineGeode->addDrawable(m_label.get());

    addChild(m_startCap.get());
    addChild(m_endCap.get());
    addChild(m_lineGeode.get());
    // The gizmo is never culled, so its bound does not have to be right for it to be drawn.
    setCullingActive(false);
    // Starts with both ends at the origin and +z normals, which gives identity caps and the text
    // "0.0" until the first real setPoints.
    setPoints(osg::Vec3f(), osg::Vec3f(0, 0, 1), osg::Vec3f(), osg::Vec3f(0, 0, 1));
}

// The cap transform is handed back without a reference of its own; the caller stores it in a
// ref_ptr at once.
osg::MatrixTransform* CRulerGizmo::makeCap(const osg::Vec4& colour)
{
    // A cross of 2 mm in the cap's xy plane.
    auto* vertices = new osg::Vec3Array;
    vertices->push_back(osg::Vec3(1, 0, 0));
    vertices->push_back(osg::Vec3(-1, 0, 0));
    vertices->push_back(osg::Vec3(0, 1, 0));
    vertices->push_back(osg::Vec3(0, -1, 0));
    auto* cross = new osg::Geometry;
    cross->setVertexArray(vertices);
    cross->addPrimitiveSet(new osg::DrawArrays(GL_LINES, 0, 4));
    cross->setColorArray(overall(colour), osg::Array::BIND_OVERALL);
    auto* geode = new osg::Geode;
    geode->addDrawable(cross);
    setCommonState(geode->getOrCreateStateSet(), 2.0f, true);
    auto* cap = new osg::MatrixTransform;
    cap->addChild(geode);
    return cap;
}

void CRulerGizmo::setPoints(const osg::Vec3f& start, const osg::Vec3f& startNormal,
                            const osg::Vec3f& end, const osg::Vec3f& endNormal)
{
    (*m_vertices)[0] = start;
    (*m_vertices)[1] = end;
    // With OSG's row-vector order the cross is first turned to the normal, then moved to the
    // point.
    m_startCap->setMatrix(rotationToNormal(startNormal) * osg::Matrixd::translate(start));
    m_endCap->setMatrix(rotationToNormal(endNormal) * osg::Matrixd::translate(end));
    m_startCap->dirtyBound();
    m_endCap->dirtyBound();

    m_label->setPosition((start + end) * 0.5f);
    std::ostringstream text;
    // Fixed notation with one decimal: ends (0,0,0) and (3,4,0) give the text "5.0".
    text << std::fixed << std::setprecision(1) << (end - start).length();
    m_label->setText(text.str());

    // Marks the changed vertices so the new positions are sent to OpenGL; the bounds are then
    // recomputed for the line, its geode and both caps.
    m_vertices->dirty();
    m_line->setVertexArray(m_vertices.get());
    m_line->dirtyBound();
    m_lineGeode->dirtyBound();
}

// --- density marker

CDensityGizmo::CDensityGizmo(double value, double radius, const osg::Vec3f& position,
                             const osg::Vec3f& normal, const osg::Matrixd& orientation)
{
    const data::CMeasurementOptions::SStyle style = readStyle(false);
    m_ringColour = toVec(style.lineColor);
    m_textColour = toVec(style.textColor);
    m_outlineColour = toVec(style.backdropColor);

    // Sixteen points drawn as pairs: eight dashes with gaps of the same length.
    m_vertices = new osg::Vec3Array;
    // A step of pi/8 spreads the sixteen points over the full circle; GL_LINES joins 0-1, 2-3 and
    // so on, so each dash covers one step and the next step is the gap.
    const float step = float(osg::PI / 8.0);
    for (int i = 0; i < 16; ++i)
        m_vertices->push_back(osg::Vec3(float(radius * std::cos(i * step)),
                                        float(radius * std::sin(i * step)), 0.0f));
    m_ring = new osg::Geometry;
    m_ring->setUseDisplayList(false);
    m_ring->setVertexArray(m_vertices.get());
    m_ring->addPrimitiveSet(new osg::DrawArrays(GL_LINES, 0, 16));
    m_ring->setColorArray(overall(m_ringColour), osg::Array::BIND_OVERALL);
    m_ringGeode = new osg::Geode;
    m_ringGeode->addDrawable(m_ring.get());
    setCommonState(m_ringGeode->getOrCreateStateSet(), 1.0f, false);

    m_label = makeLabel(style);
    std::ostringstream text;
    // Default stream formatting: a value of 1200 is shown as "1200".
    text << value;
    m_label->setText(text.str());
    m_labelGeode = new osg::Geode;
    m_labelGeode->addDrawable(m_label.get());
    // A line width of 0 adds no LineWidth attribute to the label's state.
    setCommonState(m_labelGeode->getOrCreateStateSet(), 0.0f, false);

    // The ring lies in the plane of `normal` and is centred on `position`.
    m_ringTransform =
        new osg::MatrixTransform(rotationToNormal(normal) * osg::Matrixd::translate(position));
    m_ringTransform->addChild(m_ringGeode.get());

    // transform3x3 turns the offset without moving it: with radius 1, (1.5, 1.5, 1.5) is first
    // turned by `orientation` and then added to `position`.
    const double off = 1.5 * radius;
    const osg::Vec3d offset = osg::Matrixd::transform3x3(osg::Vec3d(off, off, off), orientation);
    m_labelTransform =
        new osg::MatrixTransform(osg::Matrixd::translate(osg::Vec3d(position) + offset));
    m_labelTransform->addChild(m_labelGeode.get());

    addChild(m_labelTransform.get());
    addChild(m_ringTransform.get());
    setCullingActive(false);
}

}  // namespace scene
