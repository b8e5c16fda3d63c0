/*
 * Builds the visible outlines and invisible pick shapes of the draggers' gizmos. CGizmo owns a
 * geode holding the outline geometry, drawn with depth testing off in a late transparent bin so it
 * shows over the scene. Each subclass adds its own pick drawable beside the outline. The circle
 * and square gizmos rebuild outline and pick box through rebuildAt whenever their size changes.
 * The two line gizmos keep their outline vertex array and move its points in place, but replace
 * their pick node on rebuild.
 */
#include "graph/scene/Gizmos.h"

#include "graph/scene/SafeRotation.h"

#include <osg/BlendFunc>
#include <osg/Depth>
#include <osg/ShapeDrawable>

#include <cmath>

namespace scene
{
// Alpha 0 together with the blending in createPickState draws nothing visible, yet the shape still
// has geometry for line-segment picks to hit.
const osg::Vec4 CGizmo::PICK_COLOUR(1, 1, 1, 0);

namespace
{
//! One colour for the whole geometry.
void setOverallColour(osg::Geometry* g, const osg::Vec4& c)
{
    // A new array each call, so a colour change replaces the binding instead of editing an array
    // that may be shared.
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    colours->push_back(c);
    g->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
}

// Returns a bare pointer with no reference held; the geode it is added to takes the reference.
osg::ShapeDrawable* pickShape(osg::Shape* shape)
{
    osg::ShapeDrawable* d = new osg::ShapeDrawable(shape);
    d->setColor(CGizmo::PICK_COLOUR);
    d->setStateSet(CGizmo::createPickState());
    return d;
}

// Points edited in place must be marked dirty so the array is sent again and the display list
// rebuilt; the bound is recomputed so culling and picking see the moved points.
void dirty(osg::Geometry* g)
{
    if (osg::Array* v = g->getVertexArray()) v->dirty();
    g->dirtyDisplayList();
    g->dirtyBound();
}

//! A vertex array of `count` points on the geometry, made when absent.
osg::Vec3Array* pointsOf(osg::Geometry* g, unsigned int count)
{
    // An existing array of the right size is reused, so repeated moves only rewrite points. A
    // missing array, one of another type or one of another length is replaced. The caller must
    // write all `count` points.
    auto* v = dynamic_cast<osg::Vec3Array*>(g->getVertexArray());
    if (!v || v->size() != count)
    {
        v = new osg::Vec3Array(count);
        g->setVertexArray(v);
    }
    return v;
}
}  // namespace

// ------------------------------------------------------------------ base

CGizmo::CGizmo(double size)
    : m_size(size),
      m_geode(new osg::Geode),
      m_outline(new osg::Geometry),
      m_outlineState(new osg::StateSet),
      m_lineWidth(new osg::LineWidth(1.0f))
{
    setOverallColour(m_outline.get(), osg::Vec4(1, 1, 1, 1));
    m_outlineState->setAttributeAndModes(m_lineWidth.get(),
                                         osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE);
    // With depth testing off and the bin set below, the outline is drawn after the opaque scene
    // and is never hidden by it.
    m_outlineState->setMode(GL_DEPTH_TEST, osg::StateAttribute::OFF);
    m_outlineState->setRenderingHint(osg::StateSet::TRANSPARENT_BIN);
    m_outlineState->setRenderBinDetails(111, "RenderBin", osg::StateSet::USE_RENDERBIN_DETAILS);
    m_outline->setStateSet(m_outlineState.get());
    m_geode->addDrawable(m_outline.get());
    addChild(m_geode.get());
}

void CGizmo::setColor(const osg::Vec4& rgba)
{
    setOverallColour(m_outline.get(), rgba);
    // Display lists keep the old colour unless marked dirty.
    m_outline->dirtyDisplayList();
}

void CGizmo::setLineWidth(float width) { m_lineWidth->setWidth(width); }

// Every drawable is removed, including the old pick shape, and the outline is added back, so after
// the builders run the geode again holds exactly one outline and one pick shape. m_size is set
// before the builders because they read it.
void CGizmo::rebuildAt(double size, const osg::Vec3f& centre)
{
    m_outline->removePrimitiveSet(0, m_outline->getNumPrimitiveSets());
    m_geode->removeDrawables(0, m_geode->getNumDrawables());
    m_geode->addDrawable(m_outline.get());
    m_size = size;
    buildOutline(centre);
    buildPickShape(centre);
}

osg::StateSet* CGizmo::createPickState()
{
    osg::StateSet* ss = new osg::StateSet;
    ss->setMode(GL_BLEND, osg::StateAttribute::ON);
    ss->setRenderingHint(osg::StateSet::TRANSPARENT_BIN);
    // The false write mask keeps pick shapes out of the depth buffer, so they never hide what lies
    // behind them.
    ss->setAttributeAndModes(new osg::Depth(osg::Depth::LESS, 0.0, 1.0, false),
                             osg::StateAttribute::ON);
    ss->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    return ss;
}

// ------------------------------------------------------------------ circle

CCircleGizmo::CCircleGizmo(double size, const osg::Vec3f& centre) : CGizmo(size)
{
    // Called here and not from the CGizmo constructor, because a virtual call made inside a base
    // constructor does not reach the override.
    buildOutline(centre);
    buildPickShape(centre);
}

void CCircleGizmo::buildOutline(const osg::Vec3f& centre)
{
    m_centre = centre;
    // Radius is half of size, so size is the diameter.
    const double r = m_size * 0.5;
    osg::ref_ptr<osg::Vec3Array> v = new osg::Vec3Array(SEGMENTS);
    osg::ref_ptr<osg::DrawElementsUInt> loop = new osg::DrawElementsUInt(GL_LINE_LOOP, SEGMENTS);
    for (int i = 0; i < SEGMENTS; ++i)
    {
        const double a = i * 0.125663704;
        (*v)[i] = centre + osg::Vec3f(r * std::cos(a), r * std::sin(a), 0);
        (*loop)[i] = i;
    }
    m_outline->setVertexArray(v.get());
    m_outline->addPrimitiveSet(loop.get());
    dirty(m_outline.get());
}

void CCircleGizmo::buildPickShape(const osg::Vec3f& centre)
{
    // Pick box is size by size across and 0.2 size thick in z; for size 10 it is 10 x 10 x 2.
    m_geode->addDrawable(pickShape(new osg::Box(centre, m_size, m_size, 0.2 * m_size)));
}

void CCircleGizmo::setSize(double size) { rebuildAt(size, m_centre); }

// ------------------------------------------------------------------ square

CSquareGizmo::CSquareGizmo(double size, const osg::Vec3f& centre) : CGizmo(size)
{
    buildOutline(centre);
    buildPickShape(centre);
}

void CSquareGizmo::buildOutline(const osg::Vec3f& centre)
{
    m_centre = centre;
    // Half side; size 4 puts the corners at centre plus or minus 2 in x and y.
    const float h = m_size * 0.5;
    osg::ref_ptr<osg::Vec3Array> v = new osg::Vec3Array;
    v->push_back(centre + osg::Vec3f(-h, -h, 0));
    v->push_back(centre + osg::Vec3f(h, -h, 0));
    v->push_back(centre + osg::Vec3f(h, h, 0));
    v->push_back(centre + osg::Vec3f(-h, h, 0));
    osg::ref_ptr<osg::DrawElementsUInt> loop = new osg::DrawElementsUInt(GL_LINE_LOOP);
    for (unsigned int i = 0; i < 4; ++i) loop->push_back(i);
    m_outline->setVertexArray(v.get());
    m_outline->addPrimitiveSet(loop.get());
    dirty(m_outline.get());
}

void CSquareGizmo::buildPickShape(const osg::Vec3f& centre)
{
    m_geode->addDrawable(pickShape(new osg::Box(centre, m_size, m_size, 0.1 * m_size)));
}

void CSquareGizmo::setSize(double size) { rebuildAt(size, m_centre); }

// ------------------------------------------------------------------ line

CLineGizmo::CLineGizmo(double size, const osg::Vec3f& centre, const osg::Vec3f& direction)
    : CGizmo(size)
{
    setLine(centre, direction);
    buildPickBox(centre, direction);
}

void CLineGizmo::placeLine()
{
    osg::Vec3Array* v = pointsOf(m_outline.get(), 2);
    const osg::Vec3f half = m_direction * (m_size * 0.5);
    (*v)[0] = m_centre - half;
    (*v)[1] = m_centre + half;
    dirty(m_outline.get());
}

void CLineGizmo::setLine(const osg::Vec3f& centre, const osg::Vec3f& direction)
{
    m_centre = centre;
    m_direction = direction;
    placeLine();
    // Only the first call adds the line primitive; later calls just move the two points.
    if (m_outline->getNumPrimitiveSets() == 0)
        m_outline->addPrimitiveSet(new osg::DrawArrays(osg::PrimitiveSet::LINES, 0, 2));
}

void CLineGizmo::buildPickBox(const osg::Vec3f& centre, const osg::Vec3f& direction)
{
    // The old pick transform is removed first so that each call leaves exactly one pick box.
    if (m_pickTransform) removeChild(m_pickTransform.get());
    m_pickGeode = new osg::Geode;
    m_pickTransform = new osg::MatrixTransform;
    // The box lies along y and is 1.05 size long whatever the length of direction; the transform
    // below only turns it and moves it.
    m_pickGeode->addDrawable(
        pickShape(new osg::Box(osg::Vec3(), 0.05 * m_size, 1.05 * m_size, 0.05 * m_size)));
    // A direction of no length leaves the box along y.
    m_pickTransform->setMatrix(
        osg::Matrixd::rotate(rotationOrIdentity(osg::Vec3d(0, 1, 0), direction)) *
        osg::Matrixd::translate(centre));
    m_pickTransform->addChild(m_pickGeode.get());
    addChild(m_pickTransform.get());
}

void CLineGizmo::setCenter(const osg::Vec3f& centre)
{
    m_centre = centre;
    placeLine();
    // A new centre rebuilds the whole pick box instead of editing its transform.
    buildPickBox(m_centre, m_direction);
}

void CLineGizmo::setSize(double size)
{
    m_size = size;
    placeLine();
    buildPickBox(m_centre, m_direction);
}

// ------------------------------------------------------------------ orientable line

COrientableLineGizmo::COrientableLineGizmo(double size, const osg::Vec3f& point,
                                           const osg::Vec3f& direction)
    : CGizmo(size), m_point(point), m_direction(direction)
{
    buildLine(point, direction);
    buildPickQuad(point, direction);
}

void COrientableLineGizmo::placeLine()
{
    osg::Vec3Array* v = pointsOf(m_outline.get(), 2);
    (*v)[0] = m_point;
    (*v)[1] = m_point + m_direction;
    dirty(m_outline.get());
}

void COrientableLineGizmo::placeQuad()
{
    // Does nothing until buildPickQuad has made the pick geometry.
    if (!m_pickGeometry) return;
    osg::Vec3Array* v = pointsOf(m_pickGeometry.get(), 4);
    // The side vector is direction turned a quarter turn in the xy plane. For direction (3, 4, 0)
    // and size 2, side (4, -3, 0) scales to (1.6, -1.2, 0), length 2, so the quad is 4 wide.
    osg::Vec3f side(m_direction.y(), -m_direction.x(), 0);
    const float len = side.length();
    // A line along z has no side: its quad has no width.
    side = len > 0 ? side * (m_size / len) : osg::Vec3f();
    const osg::Vec3f behind(0, 0, -1);
    (*v)[0] = m_point + side + behind;
    (*v)[1] = m_point + m_direction + side + behind;
    (*v)[2] = m_point + m_direction - side + behind;
    (*v)[3] = m_point - side + behind;
    dirty(m_pickGeometry.get());
}

void COrientableLineGizmo::buildLine(const osg::Vec3f& point, const osg::Vec3f& direction)
{
    m_point = point;
    m_direction = direction;
    placeLine();
    if (m_outline->getNumPrimitiveSets() == 0)
        m_outline->addPrimitiveSet(new osg::DrawArrays(osg::PrimitiveSet::LINES, 0, 2));
}

void COrientableLineGizmo::buildPickQuad(const osg::Vec3f& point, const osg::Vec3f& direction)
{
    // The previous pick geode is removed so only one quad remains.
    if (m_pickGeode) removeChild(m_pickGeode.get());
    m_point = point;
    m_direction = direction;
    m_pickGeometry = new osg::Geometry;
    m_pickGeometry->setStateSet(createPickState());
    setOverallColour(m_pickGeometry.get(), PICK_COLOUR);
    // The new geometry has no vertices yet; placeQuad has pointsOf create the four-point array
    // before the quad primitive refers to it.
    placeQuad();
    m_pickGeometry->addPrimitiveSet(new osg::DrawArrays(osg::PrimitiveSet::QUADS, 0, 4));
    m_pickGeode = new osg::Geode;
    m_pickGeode->addDrawable(m_pickGeometry.get());
    addChild(m_pickGeode.get());
}

void COrientableLineGizmo::setPoint(const osg::Vec3f& point)
{
    m_point = point;
    placeLine();
    placeQuad();
}

void COrientableLineGizmo::setDirection(const osg::Vec3f& direction)
{
    m_direction = direction;
    placeLine();
    placeQuad();
}

void COrientableLineGizmo::setSize(double size)
{
    m_size = size;
    // Only the quad depends on size; the line's length comes from direction alone.
    placeQuad();
}

}  // namespace scene
