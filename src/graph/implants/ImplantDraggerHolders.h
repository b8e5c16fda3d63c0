#pragma once

#include "graph/implants/ImplantDraggers.h"

#include <osg/Plane>
#include <osg/Vec4>
#include <osgManipulator/Dragger>

namespace osg
{
class CDraggableGeometry;
}

//! The composite dragger an implant carries in one kind of view: it groups, colours
//! and sizes that view's implant draggers and hangs itself below the implant's
//! draggable geometry, whose callback then moves the implant.
class CImplantDraggerHolder : public osgManipulator::CompositeDragger
{
public:
    //! The diffuse colour of every held dragger.
    static const osg::Vec4 HELD_COLOUR;

    //! Sizes the draggers for an implant of length `length` mm; nothing when unchanged.
    virtual void setLength(float length);
    //! Writes the draggers' two materials.
    virtual void setColours() = 0;

    float getLength() const { return m_length; }

protected:
    CImplantDraggerHolder() = default;
    ~CImplantDraggerHolder() override = default;

    //! Resizes every dragger; `q` is a third of the length.
    virtual void resize(float length, float q) = 0;
    //! Adds a sub-dragger as a child and to the dragger list.
    void adopt(osgManipulator::Dragger* dragger);

    float m_length = 0.0f;
};

//! Axial, coronal and sagittal views: a rotation ring and a pair of balls in the slice plane.
class COrthoPlaneDraggerHolder : public CImplantDraggerHolder
{
public:
    COrthoPlaneDraggerHolder(osg::CDraggableGeometry* visualizer, const osg::Plane& plane);

    void setColours() override;

    osgManipulator::CImplant2DTranslateDragger* getTranslationDragger()
    {
        return m_translation.get();
    }
    osgManipulator::CImplant2DRotationDragger* getRotationDragger() { return m_rotation.get(); }
    //! Colour of the slice's normal axis: red x, green y, blue z; otherwise (0, 0, 0, 0).
    static osg::Vec4 axisColour(const osg::Vec3d& normal);

protected:
    ~COrthoPlaneDraggerHolder() override = default;
    void resize(float length, float q) override;

    osg::ref_ptr<osgManipulator::CImplant2DTranslateDragger> m_translation;
    osg::ref_ptr<osgManipulator::CImplant2DRotationDragger> m_rotation;
    osg::Vec4 m_colourA{0, 0, 0, 0};  //!< translation
    osg::Vec4 m_colourB{0, 0, 0, 0};  //!< rotation
};

//! 3D view: rings about the axes, arrows along the implant axis and balls moving it
//! parallel to the screen.
class C3DViewDraggerHolder : public CImplantDraggerHolder
{
public:
    explicit C3DViewDraggerHolder(osg::CDraggableGeometry* visualizer);

    void setColours() override;

    osgManipulator::CImplant3DRotationDragger* getRotationDragger() { return m_rotation.get(); }
    osgManipulator::CImplant3DTranslationDragger* getTranslationDragger()
    {
        return m_translation.get();
    }
    osgManipulator::CImplant3DViewPlaneDragger* getViewPlaneDragger() { return m_viewPlane.get(); }

protected:
    ~C3DViewDraggerHolder() override = default;
    void resize(float length, float q) override;

    osg::ref_ptr<osgManipulator::CImplant3DRotationDragger> m_rotation;
    osg::ref_ptr<osgManipulator::CImplant3DTranslationDragger> m_translation;
    osg::ref_ptr<osgManipulator::CImplant3DViewPlaneDragger> m_viewPlane;
};

//! Normal-slice view: a ring and a pair of balls working in the moving normal plane.
class CNormalPlaneDraggerHolder : public CImplantDraggerHolder
{
public:
    CNormalPlaneDraggerHolder(osg::CDraggableGeometry* visualizer, const osg::Plane& plane);

    void setColours() override;

    osgManipulator::CNormalPlaneTranslationDragger* getTranslationDragger()
    {
        return m_translation.get();
    }
    osgManipulator::CNormalPlaneRotationDragger* getRotationDragger() { return m_rotation.get(); }

protected:
    ~CNormalPlaneDraggerHolder() override = default;
    void resize(float length, float q) override;

    osg::ref_ptr<osgManipulator::CNormalPlaneTranslationDragger> m_translation;
    osg::ref_ptr<osgManipulator::CNormalPlaneRotationDragger> m_rotation;
};
