#pragma once

#include <osg/AutoTransform>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/LineWidth>
#include <osg/MatrixTransform>
#include <osg/StateSet>

// Gizmos are the small line figures drawn as the visible handles of draggers. The
// outline is drawn over everything else; an invisible shape around it takes the
// picks for the dragger that owns the gizmo.

namespace scene
{
//! Base gizmo: a geode with one outline of one colour, drawn on top (bin 111).
//! None of the automatic modes is set: it is an identity transform unless its owner
//! changes it.
class CGizmo : public osg::AutoTransform
{
public:
    explicit CGizmo(double size);

    //! The outline's colour.
    void setColor(const osg::Vec4& rgba);
    void setLineWidth(float width);

    virtual void buildOutline(const osg::Vec3f&) {}
    virtual void buildPickShape(const osg::Vec3f&) {}
    virtual void setSize(double size) { m_size = size; }

    double getSize() const { return m_size; }
    osg::Geode* getGeode() { return m_geode.get(); }
    osg::Geometry* getOutline() { return m_outline.get(); }

    //! The render state of an invisible pick shape: blended, no depth writes, unlit.
    static osg::StateSet* createPickState();
    //! The colour of every pick shape: white, fully transparent.
    static const osg::Vec4 PICK_COLOUR;

protected:
    ~CGizmo() override = default;
    //! Outline and pick shape made anew for a size about a centre.
    void rebuildAt(double size, const osg::Vec3f& centre);

    double m_size;
    osg::ref_ptr<osg::Geode> m_geode;
    osg::ref_ptr<osg::Geometry> m_outline;
    osg::ref_ptr<osg::StateSet> m_outlineState;
    osg::ref_ptr<osg::LineWidth> m_lineWidth;
};

//! A circle of diameter `size` in the plane z = centre z.
class CCircleGizmo : public CGizmo
{
public:
    //! Vertices of the outline.
    static constexpr int SEGMENTS = 50;

    CCircleGizmo(double size, const osg::Vec3f& centre);

    void buildOutline(const osg::Vec3f& centre) override;
    void buildPickShape(const osg::Vec3f& centre) override;
    //! Rebuilds outline and pick shape at the stored centre.
    void setSize(double size) override;
    const osg::Vec3f& getCentre() const { return m_centre; }

protected:
    ~CCircleGizmo() override = default;

    osg::Vec3f m_centre;
};

//! A square of side `size` in the plane z = centre z.
class CSquareGizmo : public CGizmo
{
public:
    CSquareGizmo(double size, const osg::Vec3f& centre);

    void buildOutline(const osg::Vec3f& centre) override;
    void buildPickShape(const osg::Vec3f& centre) override;
    void setSize(double size) override;
    const osg::Vec3f& getCentre() const { return m_centre; }

protected:
    ~CSquareGizmo() override = default;

    osg::Vec3f m_centre;
};

//! A line of length size x |direction| centred on a point, with a thin pick box along it.
class CLineGizmo : public CGizmo
{
public:
    CLineGizmo(double size, const osg::Vec3f& centre, const osg::Vec3f& direction);

    virtual void setLine(const osg::Vec3f& centre, const osg::Vec3f& direction);
    virtual void buildPickBox(const osg::Vec3f& centre, const osg::Vec3f& direction);
    virtual void setCenter(const osg::Vec3f& centre);
    void setSize(double size) override;

    const osg::Vec3f& getCentre() const { return m_centre; }
    const osg::Vec3f& getDirection() const { return m_direction; }
    osg::MatrixTransform* getPickTransform() { return m_pickTransform.get(); }

protected:
    ~CLineGizmo() override = default;
    void placeLine();

    osg::Vec3f m_centre;
    osg::Vec3f m_direction;
    osg::ref_ptr<osg::Geode> m_pickGeode;
    osg::ref_ptr<osg::MatrixTransform> m_pickTransform;
};

//! A line from a point along a vector of any length, with a pick quad 2 x size wide
//! lying one unit behind it in z.
class COrientableLineGizmo : public CGizmo
{
public:
    COrientableLineGizmo(double size, const osg::Vec3f& point, const osg::Vec3f& direction);

    virtual void buildLine(const osg::Vec3f& point, const osg::Vec3f& direction);
    virtual void buildPickQuad(const osg::Vec3f& point, const osg::Vec3f& direction);
    virtual void setPoint(const osg::Vec3f& point);
    virtual void setDirection(const osg::Vec3f& direction);
    void setSize(double size) override;

    const osg::Vec3f& getPoint() const { return m_point; }
    const osg::Vec3f& getDirection() const { return m_direction; }
    osg::Geometry* getPickGeometry() { return m_pickGeometry.get(); }

protected:
    ~COrientableLineGizmo() override = default;
    void placeLine();
    void placeQuad();

    osg::Vec3f m_point;
    osg::Vec3f m_direction;
    osg::ref_ptr<osg::Geode> m_pickGeode;
    osg::ref_ptr<osg::Geometry> m_pickGeometry;
};

}  // namespace scene
