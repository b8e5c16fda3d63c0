#pragma once

#include <osg/Geode>
#include <osg/Geometry>

// Translucent slabs and a translucent cube that give the draggable slices and the
// volume-of-interest box something to pick: invisible until highlighted. They cover
// the unit square or cube, which the owner scales.

namespace scene
{
//! The slab and cube geometry, a type of its own for the pick filters.
class CDummyGeometry : public osg::Geometry
{
protected:
    ~CDummyGeometry() override = default;
};

//! The pick slab of one ortho slice plane.
class CDummyDraggableGeode : public osg::Geode
{
public:
    CDummyDraggableGeode();

    //! A slab 0.02 thick about z = 0, blue.
    void createXYGeometry();
    //! A slab 0.01 thick about y = 0, green.
    void createXZGeometry();
    //! A slab 0.01 thick about x = 0, red.
    void createYZGeometry();

    //! Red, green and blue of the slab; alpha stays.
    void setColor(float r, float g, float b);
    //! Alpha 0.2 when on, 0 when off.
    void setHighlighted(bool on);

    CDummyGeometry* getGeometry() { return m_geometry.get(); }
    osg::Vec4 getColor() const;

protected:
    ~CDummyDraggableGeode() override = default;
    void hold(CDummyGeometry* geometry);

    osg::ref_ptr<CDummyGeometry> m_geometry;
};

//! The unit cube of the volume-of-interest box.
class CDummyCubeGeode : public osg::Geode
{
public:
    CDummyCubeGeode();

    //! The unit cube, green at alpha 0.2.
    void createGeometry();
    //! Red, green and blue of the cube; alpha stays.
    void setColor(float r, float g, float b);

    CDummyGeometry* getGeometry() { return m_geometry.get(); }
    osg::Vec4 getColor() const;

protected:
    ~CDummyCubeGeode() override = default;

    osg::ref_ptr<CDummyGeometry> m_geometry;
};

}  // namespace scene
