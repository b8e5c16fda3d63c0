/*
 * Builds the translucent boxes that serve as pick targets: thin slabs around the three planes of
 * the unit cube, and the unit cube itself. Each box is drawn in one overall colour. Both geode
 * kinds get pick state at construction: they are blended in the transparent bin, do not write
 * depth, are unlit and have an overriding polygon offset. Colour is set and read through the first
 * entry of the colour array. Each colour setter does nothing until a create call has made the
 * geometry.
 */
#include "graph/scene/DummyGeodes.h"

#include <osg/Depth>
#include <osg/PolygonOffset>

namespace scene
{
namespace
{
void setPickState(osg::Node& node)
{
    osg::StateSet* ss = node.getOrCreateStateSet();
    ss->setMode(GL_BLEND, osg::StateAttribute::ON);
    ss->setRenderingHint(osg::StateSet::TRANSPARENT_BIN);
    // The depth test stays on, but depth writes are off, so a slab never hides what lies behind
    // it.
    ss->setAttributeAndModes(new osg::Depth(osg::Depth::LESS, 0.0, 1.0, false),
                             osg::StateAttribute::ON);
    ss->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    // OVERRIDE gives the offset precedence over the children's own offsets, pulling the slab
    // forward against coplanar quads.
    ss->setAttributeAndModes(new osg::PolygonOffset(-2.0f, -2.0f),
                             osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE);
}

//! Eight corners as two quads of four and the quads joining them, one colour.
CDummyGeometry* makeBox(const osg::Vec3 (&corners)[8], const osg::Vec4& colour)
{
    CDummyGeometry* g = new CDummyGeometry;
    osg::ref_ptr<osg::Vec3Array> v = new osg::Vec3Array(corners, corners + 8);
    g->setVertexArray(v.get());
    // Quads 0-3 and 4-7 are the two faces; each later group joins one edge of both, e.g. 0, 1, 5,
    // 4 joins edge 0-1 to edge 4-5.
    static const unsigned int faces[24] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 5, 4,
                                           1, 2, 6, 5, 2, 3, 7, 6, 3, 0, 4, 7};
    g->addPrimitiveSet(new osg::DrawElementsUInt(GL_QUADS, 24, faces));
    osg::ref_ptr<osg::Vec4Array> c = new osg::Vec4Array;
    c->push_back(colour);
    g->setColorArray(c.get(), osg::Array::BIND_OVERALL);
    // Marked dynamic because its colour is changed after creation.
    g->setDataVariance(osg::Object::DYNAMIC);
    return g;
}

osg::Vec4 colourOf(const osg::Geometry* g)
{
    auto* c = g ? dynamic_cast<const osg::Vec4Array*>(g->getColorArray()) : nullptr;
    // A missing geometry, or a colour array that is not a non-empty Vec4 array, reads as the zero
    // vector.
    return c && !c->empty() ? (*c)[0] : osg::Vec4();
}

//! The single colour of the geometry, or null before the geometry is made.
osg::Vec4* colourSlot(osg::Geometry* g)
{
    auto* c = g ? dynamic_cast<osg::Vec4Array*>(g->getColorArray()) : nullptr;
    return c && !c->empty() ? &(*c)[0] : nullptr;
}

void colourChanged(osg::Geometry* g)
{
    // Both must be marked dirty, or the drawn colour keeps its old value.
    g->getColorArray()->dirty();
    g->dirtyDisplayList();
}
}  // namespace

CDummyDraggableGeode::CDummyDraggableGeode() { setPickState(*this); }

void CDummyDraggableGeode::hold(CDummyGeometry* geometry)
{
    m_geometry = geometry;
    addDrawable(geometry);
}

void CDummyDraggableGeode::createXYGeometry()
{
    // The XY slab spans z from -0.01 to 0.01, twice as thick as the XZ and YZ slabs.
    const osg::Vec3 c[8] = {{0, 0, 0.01f},  {1, 0, 0.01f},  {1, 1, 0.01f},  {0, 1, 0.01f},
                            {0, 0, -0.01f}, {1, 0, -0.01f}, {1, 1, -0.01f}, {0, 1, -0.01f}};
    hold(makeBox(c, osg::Vec4(0, 0, 1, 0.2f)));
}

void CDummyDraggableGeode::createXZGeometry()
{
    const osg::Vec3 c[8] = {{0, 0.005f, 0},  {1, 0.005f, 0},  {1, 0.005f, 1},  {0, 0.005f, 1},
                            {0, -0.005f, 0}, {1, -0.005f, 0}, {1, -0.005f, 1}, {0, -0.005f, 1}};
    hold(makeBox(c, osg::Vec4(0, 1, 0, 0.2f)));
}

void CDummyDraggableGeode::createYZGeometry()
{
    const osg::Vec3 c[8] = {{0.005f, 0, 0},  {0.005f, 1, 0},  {0.005f, 1, 1},  {0.005f, 0, 1},
                            {-0.005f, 0, 0}, {-0.005f, 1, 0}, {-0.005f, 1, 1}, {-0.005f, 0, 1}};
    hold(makeBox(c, osg::Vec4(1, 0, 0, 0.2f)));
}

void CDummyDraggableGeode::setColor(float r, float g, float b)
{
    osg::Vec4* c = colourSlot(m_geometry.get());
    if (!c) return;
    // Alpha is kept, so a colour change does not undo the highlight state.
    c->set(r, g, b, c->a());
    colourChanged(m_geometry.get());
}

void CDummyDraggableGeode::setHighlighted(bool on)
{
    osg::Vec4* c = colourSlot(m_geometry.get());
    if (!c) return;
    // Only alpha changes: 0.2 shows the slab, 0 hides it while it stays pickable.
    c->a() = on ? 0.2f : 0.0f;
    colourChanged(m_geometry.get());
}

osg::Vec4 CDummyDraggableGeode::getColor() const { return colourOf(m_geometry.get()); }

CDummyCubeGeode::CDummyCubeGeode() { setPickState(*this); }

void CDummyCubeGeode::createGeometry()
{
    const osg::Vec3 c[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                            {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    // Stored directly rather than through hold, into the cube geode's own geometry member.
    m_geometry = makeBox(c, osg::Vec4(0, 1, 0, 0.2f));
    addDrawable(m_geometry.get());
}

void CDummyCubeGeode::setColor(float r, float g, float b)
{
    osg::Vec4* c = colourSlot(m_geometry.get());
    if (!c) return;
    c->set(r, g, b, c->a());
    colourChanged(m_geometry.get());
}

osg::Vec4 CDummyCubeGeode::getColor() const { return colourOf(m_geometry.get()); }

}  // namespace scene
