#pragma once

#include "graph/scene/TwoMaterialsNode.h"

#include <osg/Plane>
#include <osg/PolygonOffset>
#include <osgManipulator/Dragger>
#include <osgManipulator/Projector>
#include <osgManipulator/RotateCylinderDragger>

// Mouse handling of the implant draggers. They follow the library's press, drag and
// release handling, but show that they are held by switching to their second
// material, and the plane draggers work out their projection plane at every press.
// A dragger acts only on events whose pick path contains it.

namespace osgManipulator
{
//! A dragger working in a plane: the press, drag and release handling shared by the
//! plane translation and the plane rotation, which make the commands.
class CPlaneDragger : public osg::CTwoMaterialsNode<Dragger>
{
public:
    explicit CPlaneDragger(const osg::Plane& plane);

    bool handle(const PointerInfo& pointer, const osgGA::GUIEventAdapter& ea,
                osgGA::GUIActionAdapter& aa) override;

    //! Called at every press before projecting: by default the construction plane
    //! kept in the orientation of the parent dragger's parent frame.
    virtual void updateProjectionPlane();
    //! Called with every command just before it is dispatched.
    virtual void prepareCommand(MotionCommand& command);

    const osg::Plane& getPlane() const { return m_plane; }
    PlaneProjector* getProjector() { return m_projector.get(); }

protected:
    ~CPlaneDragger() override = default;

    //! The command of a stage for a pointer projected at `projected`; null leaves the
    //! move out.
    virtual osg::ref_ptr<MotionCommand> makeCommand(MotionCommand::Stage stage,
                                                    const osg::Vec3d& projected) = 0;

    osg::ref_ptr<PlaneProjector> m_projector;
    osg::Vec3d m_startPoint;
    osg::ref_ptr<osg::PolygonOffset> m_polygonOffset;
    osg::Plane m_plane;
    //! A press projected: moves are relative to its start.
    bool m_held = false;

private:
    void send(MotionCommand& command);
    void setHeld(bool held);
};

//! Translation in a plane.
class CTranslate2DDragger : public CPlaneDragger
{
public:
    explicit CTranslate2DDragger(const osg::Plane& plane) : CPlaneDragger(plane) {}

protected:
    ~CTranslate2DDragger() override = default;
    osg::ref_ptr<MotionCommand> makeCommand(MotionCommand::Stage stage,
                                            const osg::Vec3d& projected) override;
};

//! Rotation in a plane about the dragger's local origin.
class CRotate2DDragger : public CPlaneDragger
{
public:
    //! Pointer positions closer than this to the centre give no direction.
    static constexpr double MIN_ARM_LENGTH = 1e-4;

    explicit CRotate2DDragger(const osg::Plane& plane) : CPlaneDragger(plane) {}

protected:
    ~CRotate2DDragger() override = default;
    osg::ref_ptr<MotionCommand> makeCommand(MotionCommand::Stage stage,
                                            const osg::Vec3d& projected) override;
};

//! Rotation about an axis by the library's cylinder dragger.
class CCylinderDragger : public osg::CTwoMaterialsNode<RotateCylinderDragger>
{
public:
    CCylinderDragger() = default;

    bool handle(const PointerInfo& pointer, const osgGA::GUIEventAdapter& ea,
                osgGA::GUIActionAdapter& aa) override;

protected:
    ~CCylinderDragger() override = default;

    bool m_held = false;
};

//! Translation along a line.
class CTranslate1DDragger : public osg::CTwoMaterialsNode<Dragger>
{
public:
    CTranslate1DDragger(const osg::Vec3f& lineStart, const osg::Vec3f& lineEnd);

    bool handle(const PointerInfo& pointer, const osgGA::GUIEventAdapter& ea,
                osgGA::GUIActionAdapter& aa) override;

    //! Cones at both ends, a pickable invisible cylinder between them and the line.
    void setupDefaultGeometry() override;

    LineProjector* getProjector() { return m_projector.get(); }

protected:
    ~CTranslate1DDragger() override = default;

    osg::ref_ptr<LineProjector> m_projector;
    osg::Vec3d m_startPoint;
    bool m_held = false;
};

//! The plane seen through the rotation part of `m` (no translation, no scale).
osg::Plane rotatePlane(const osg::Plane& plane, const osg::Matrixd& m);

}  // namespace osgManipulator
