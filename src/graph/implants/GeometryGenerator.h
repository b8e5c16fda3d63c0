#pragma once

#include <osg/Array>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/PrimitiveSet>
#include <osg/ref_ptr>

// Solid handle shapes of the implant draggers. Each keeps its parameters and is
// rebuilt in place by its owner after they change; shapes carry per-vertex normals
// and no colours (the draggers' materials colour them). Every shape is built along
// +z and then turned onto its axis.

namespace osg
{
//! Truncated cone: a side strip and optional caps at both ends.
class CFrustrumGeometry : public osg::Geometry
{
public:
    explicit CFrustrumGeometry(unsigned int segments);

    //! Makes arrays of the new size; a count of 0 or the current count changes nothing.
    //! A failed allocation is logged and the shape keeps what it had.
    void setSegments(unsigned int count);
    unsigned int getSegments() const { return m_segments; }

    //! Recomputes vertices and normals and sets the primitive sets again.
    void rebuild();

    float getBottomRadius() const { return m_bottomRadius; }
    void setBottomRadius(float r) { m_bottomRadius = r; }
    float getTopRadius() const { return m_topRadius; }
    void setTopRadius(float r) { m_topRadius = r; }
    float getHeight() const { return m_height; }
    void setHeight(float h) { m_height = h; }
    bool hasBottomCap() const { return m_bottomCap; }
    void setBottomCap(bool on) { m_bottomCap = on; }
    bool hasTopCap() const { return m_topCap; }
    void setTopCap(bool on) { m_topCap = on; }
    //! Centre of the bottom end before the shape is turned onto its axis.
    const osg::Vec3f& getCentre() const { return m_centre; }
    void setCentre(const osg::Vec3f& c) { m_centre = c; }
    const osg::Vec3f& getAxis() const { return m_axis; }
    //! A zero axis leaves the shape along +z.
    void setAxis(const osg::Vec3f& a) { m_axis = a; }

protected:
    ~CFrustrumGeometry() override = default;

    unsigned int m_segments = 0;
    float m_bottomRadius = 1.0f;
    float m_topRadius = 1.0f;
    float m_height = 1.0f;
    bool m_bottomCap = true;
    bool m_topCap = true;
    osg::Vec3f m_centre;
    osg::Vec3f m_axis{0.0f, 0.0f, 1.0f};
    osg::ref_ptr<osg::Vec3Array> m_vertices;
    osg::ref_ptr<osg::Vec3Array> m_normals;
    osg::ref_ptr<osg::DrawElementsUInt> m_side;
    osg::ref_ptr<osg::DrawElementsUInt> m_bottomFan;
    osg::ref_ptr<osg::DrawElementsUInt> m_topFan;
};

//! Flat ring with thickness: bottom, top, inner and outer strips.
class CRing3DGeometry : public osg::Geometry
{
public:
    explicit CRing3DGeometry(unsigned int segments);

    //! As the frustum's.
    void setSegments(unsigned int count);
    unsigned int getSegments() const { return m_segments; }
    void rebuild();

    void setRadii(float inner, float outer)
    {
        m_innerRadius = inner;
        m_outerRadius = outer;
    }
    float getInnerRadius() const { return m_innerRadius; }
    float getOuterRadius() const { return m_outerRadius; }
    float getThickness() const { return m_thickness; }
    void setThickness(float t) { m_thickness = t; }
    const osg::Vec3f& getAxis() const { return m_axis; }
    void setAxis(const osg::Vec3f& a) { m_axis = a; }

protected:
    ~CRing3DGeometry() override = default;

    float m_innerRadius = 0.0f;
    float m_outerRadius = 1.0f;
    float m_thickness = 1.0f;
    unsigned int m_segments = 0;
    osg::ref_ptr<osg::Vec3Array> m_vertices;
    osg::ref_ptr<osg::Vec3Array> m_normals;
    osg::ref_ptr<osg::DrawElementsUInt> m_strips[4];
    osg::Vec3f m_axis{0.0f, 0.0f, 1.0f};
};

//! Sphere about the origin: one triangle strip per latitude band.
class CSphereGeometry : public osg::Geometry
{
public:
    explicit CSphereGeometry(unsigned int segments);

    //! A count of 0 or the current count changes nothing; a failed allocation keeps the old state.
    void setSegments(unsigned int count);
    unsigned int getSegments() const { return m_segments; }
    void rebuild();

    float getRadius() const { return m_radius; }
    void setRadius(float r) { m_radius = r; }

protected:
    ~CSphereGeometry() override = default;

    float m_radius = 1.0f;
    osg::ref_ptr<osg::Vec3Array> m_vertices;
    osg::ref_ptr<osg::Vec3Array> m_normals;
    std::vector<osg::ref_ptr<osg::DrawElementsUInt>> m_strips;
    unsigned int m_segments = 0;
};

//! Arrow of two frustums: a shaft from the origin and a head on top of it.
class CArrow3DGeometry : public osg::Geode
{
public:
    explicit CArrow3DGeometry(unsigned int segments);

    //! Stores the sizes and gives them to the shaft and the head; the owner then rebuilds.
    void setParameters(float shaftRadius, float headRadius, float shaftLength, float headLength);
    //! Turns head and shaft onto the arrow's direction and rebuilds both.
    void rebuild();

    const osg::Vec3f& getDirection() const { return m_direction; }
    void setDirection(const osg::Vec3f& d) { m_direction = d; }
    CFrustrumGeometry* getHead() { return m_head.get(); }
    CFrustrumGeometry* getShaft() { return m_shaft.get(); }

protected:
    ~CArrow3DGeometry() override = default;

    float m_shaftRadius = 1.0f;
    float m_headRadius = 1.0f;
    float m_shaftLength = 1.0f;
    float m_headLength = 1.0f;
    osg::Vec3f m_direction{0.0f, 0.0f, 1.0f};
    osg::ref_ptr<CFrustrumGeometry> m_head;
    osg::ref_ptr<CFrustrumGeometry> m_shaft;
};

}  // namespace osg
