#pragma once

#include "graph/scene/DraggerBases.h"
#include "graph/implants/GeometryGenerator.h"

#include "module/Signal.h"

#include <osg/Geode>
#include <osg/MatrixTransform>
#include <osgManipulator/RotateSphereDragger>

#include <mutex>

// The handles with which the user moves and turns a placed implant. The dragger
// holders combine them per view and size them from the implant's length.

namespace osgManipulator
{
//! Two balls on the implant axis that move the implant in a plane.
class CImplant2DTranslateDragger : public CTranslate2DDragger
{
public:
    explicit CImplant2DTranslateDragger(const osg::Plane& plane);

    //! Two balls, each in its own geode under the upper and the lower transform.
    void setupDefaultGeometry() override;
    //! Places the balls at +up and -down along the dragger's z axis.
    virtual void setHandleOffsets(float up, float down);
    //! Gives both balls the handle size as radius and rebuilds them.
    virtual void updateHandleSize();

    float getHandleSize() const { return m_handleSize; }
    void setHandleSize(float size) { m_handleSize = size; }
    osg::CSphereGeometry* getBall(int i) { return m_balls[i & 1].get(); }
    osg::MatrixTransform* getUpperTransform() { return m_upper.get(); }
    osg::MatrixTransform* getLowerTransform() { return m_lower.get(); }

protected:
    ~CImplant2DTranslateDragger() override = default;

    float m_handleSize = 1.0f;
    osg::ref_ptr<osg::CSphereGeometry> m_balls[2];
    osg::ref_ptr<osg::MatrixTransform> m_upper;
    osg::ref_ptr<osg::MatrixTransform> m_lower;
};

//! A ring facing the viewer that turns the implant in a plane.
class CImplant2DRotationDragger : public CRotate2DDragger
{
public:
    explicit CImplant2DRotationDragger(const osg::Plane& plane);

    //! The ring, 1 thick, in a transform that keeps it facing the camera.
    void setupDefaultGeometry() override;
    virtual void rebuildRing();
    //! Sets the radii; the ring changes at the next rebuildRing.
    void setRingRadii(float inner, float outer) { m_ring->setRadii(inner, outer); }
    osg::CRing3DGeometry* getRing() { return m_ring.get(); }

protected:
    ~CImplant2DRotationDragger() override = default;

    osg::ref_ptr<osg::CRing3DGeometry> m_ring;
};

//! Three rings turning the implant about its axes and an invisible sphere for free rotation.
class CImplant3DRotationDragger : public CompositeDragger
{
public:
    CImplant3DRotationDragger();

    //! One ring geode shared by the three cylinder draggers, turned onto x, -y and z.
    void setupDefaultGeometry() override;
    virtual void rebuildRing();
    void setRingRadii(float inner, float outer) { m_ring->setRadii(inner, outer); }

    CCylinderDragger* getCylinderDragger(int i) { return m_cylinders[i].get(); }
    RotateSphereDragger* getFreeDragger() { return m_free.get(); }
    osg::CRing3DGeometry* getRing() { return m_ring.get(); }

protected:
    ~CImplant3DRotationDragger() override = default;

    osg::ref_ptr<CCylinderDragger> m_cylinders[3];
    osg::ref_ptr<RotateSphereDragger> m_free;
    osg::ref_ptr<osg::CRing3DGeometry> m_ring;
};

//! Two arrows moving the implant along its axis.
class CImplant3DTranslationDragger : public CTranslate1DDragger
{
public:
    CImplant3DTranslationDragger(const osg::Vec3f& lineStart, const osg::Vec3f& lineEnd);

    //! An arrow up the line and one down it; the line dragger's own arrow is not used.
    void setupDefaultGeometry() override;
    virtual void setHandleOffsets(float up, float down);
    virtual void rebuildArrows();

    osg::CArrow3DGeometry* getArrow(int i) { return m_arrows[i & 1].get(); }
    osg::MatrixTransform* getUpperTransform() { return m_upper.get(); }
    osg::MatrixTransform* getLowerTransform() { return m_lower.get(); }

protected:
    ~CImplant3DTranslationDragger() override = default;

    osg::ref_ptr<osg::CArrow3DGeometry> m_arrows[2];
    osg::ref_ptr<osg::MatrixTransform> m_upper;
    osg::ref_ptr<osg::MatrixTransform> m_lower;
};

//! Two balls moving the implant parallel to the screen.
class CImplant3DViewPlaneDragger : public CImplant2DTranslateDragger
{
public:
    CImplant3DViewPlaneDragger();

    //! Records the model-view matrix of each cull traversal.
    void accept(osg::NodeVisitor& nv) override;
    //! The plane through the origin perpendicular to the last seen viewing direction.
    void updateProjectionPlane() override;

    osg::Matrixd getModelView() const;

protected:
    ~CImplant3DViewPlaneDragger() override = default;

    // Cull may run on a draw thread while the press reads on the GUI thread.
    mutable std::mutex m_modelViewLock;
    osg::Matrixd m_modelView;
};

//! The frame of the normal plane: x along up x d, y up, z along d, origin at p.
//! False when d gives no orientation (zero, or along up).
bool makeNormalPlaneFrame(const osg::Vec3f& position, const osg::Vec3f& direction,
                          osg::Matrixd& frame);

//! Keeps a dragger's frame on the normal plane announced by NormalPlaneMovedSignal,
//! from construction (with the plane the queries answer) to destruction.
class CNormalPlaneFollower
{
public:
    //! With `rotationOnly` the frame keeps the plane's orientation but not its position.
    explicit CNormalPlaneFollower(bool rotationOnly);
    ~CNormalPlaneFollower();
    CNormalPlaneFollower(const CNormalPlaneFollower&) = delete;
    CNormalPlaneFollower& operator=(const CNormalPlaneFollower&) = delete;

    void onNormalPlaneMoved(osg::Vec3f& position, osg::Vec3f& direction);
    //! The construction plane put into the frame and seen through the rotation of the
    //! inverse of the parent dragger's matrix; no plane at all while the frame has no
    //! orientation, so that nothing projects.
    osg::Plane place(const osg::Plane& plane, const Dragger& dragger) const;
    const osg::Matrixd& getFrame() const { return m_frame; }

private:
    osg::Matrixd m_frame;
    bool m_valid = false;
    bool m_rotationOnly;
    tvk::mod::CSignalConnection m_connection;
};

//! Moves the implant in the moving plane of the normal slice.
class CNormalPlaneTranslationDragger : public CImplant2DTranslateDragger
{
public:
    explicit CNormalPlaneTranslationDragger(const osg::Plane& plane)
        : CImplant2DTranslateDragger(plane), m_follower(false)
    {
    }

    void updateProjectionPlane() override;
    //! The normal plane's frame.
    const osg::Matrixd& getFrame() const { return m_follower.getFrame(); }

protected:
    ~CNormalPlaneTranslationDragger() override = default;

    CNormalPlaneFollower m_follower;
};

//! Turns the implant in the plane of the normal slice.
class CNormalPlaneRotationDragger : public CImplant2DRotationDragger
{
public:
    explicit CNormalPlaneRotationDragger(const osg::Plane& plane)
        : CImplant2DRotationDragger(plane), m_follower(true)
    {
    }

    void updateProjectionPlane() override;
    //! The rotation of the normal plane's frame.
    const osg::Matrixd& getRotation() const { return m_follower.getFrame(); }

protected:
    ~CNormalPlaneRotationDragger() override = default;

    CNormalPlaneFollower m_follower;
};

}  // namespace osgManipulator
