/*
 * Implements the implant handles. Slice views get a ball pair and a screen-facing ring; the 3D
 * view gets three axis rings, an invisible sphere, a pair of arrows and a ball pair moving
 * parallel to the screen. Geometry is built once in setupDefaultGeometry and later only reshaped
 * through offsets, radii and rebuilds driven by the holders. The view-plane dragger stores each
 * cull traversal's model-view under a lock and reads it in updateProjectionPlane. The normal-plane
 * draggers each own a follower that listens to NormalPlaneMovedSignal and keeps the frame used to
 * place their projection plane.
 */
#include "graph/implants/ImplantDraggers.h"

#include "graph/scene/SafeRotation.h"

#include "data/document/GlobalSignals.h"

#include <osg/AutoTransform>
#include <osg/ShapeDrawable>
#include <osgUtil/CullVisitor>

namespace osgManipulator
{
namespace
{
const osg::Vec3d Z_AXIS(0, 0, 1);

// The returned geode is unreferenced; the caller's addChild or ref_ptr takes ownership of it.
osg::Geode* geodeOf(osg::Drawable* drawable)
{
    osg::Geode* geode = new osg::Geode;
    geode->addDrawable(drawable);
    return geode;
}
}  // namespace

// ------------------------------------------------------------------ 2D translation

CImplant2DTranslateDragger::CImplant2DTranslateDragger(const osg::Plane& plane)
    : CTranslate2DDragger(plane),
      m_upper(new osg::MatrixTransform),
      m_lower(new osg::MatrixTransform)
{
    for (auto& ball : m_balls) ball = new osg::CSphereGeometry(16);
}

void CImplant2DTranslateDragger::setupDefaultGeometry()
{
    // The balls are built with their current radius; the handle size reaches them only through
    // updateHandleSize.
    for (auto& ball : m_balls) ball->rebuild();
    // Ball 0 is the upper one and ball 1 the lower one, and getBall masks its index to these two.
    m_upper->addChild(geodeOf(m_balls[0].get()));
    m_lower->addChild(geodeOf(m_balls[1].get()));
    addChild(m_upper.get());
    addChild(m_lower.get());
}

void CImplant2DTranslateDragger::setHandleOffsets(float up, float down)
{
    // The upper matrix is replaced outright, while the lower one keeps its rotation and only
    // changes translation. Example: up 16 and down 10 put the balls at z = +16 and z = -10.
    m_upper->setMatrix(osg::Matrixd::translate(0, 0, up));
    osg::Matrixd lower = m_lower->getMatrix();
    lower.setTrans(0, 0, -down);
    m_lower->setMatrix(lower);
}

void CImplant2DTranslateDragger::updateHandleSize()
{
    for (auto& ball : m_balls)
    {
        ball->setRadius(m_handleSize);
        ball->rebuild();
    }
}

// ------------------------------------------------------------------ 2D rotation

CImplant2DRotationDragger::CImplant2DRotationDragger(const osg::Plane& plane)
    : CRotate2DDragger(plane), m_ring(new osg::CRing3DGeometry(64))
{
}

void CImplant2DRotationDragger::setupDefaultGeometry()
{
    // The thickness is fixed at 1, and the radii come from earlier setRingRadii calls or the
    // ring's defaults.
    m_ring->setThickness(1.0f);
    m_ring->rebuild();
    osg::ref_ptr<osg::AutoTransform> facing = new osg::AutoTransform;
    // ROTATE_TO_SCREEN keeps the ring turned towards the camera in every view orientation.
    facing->setAutoRotateMode(osg::AutoTransform::ROTATE_TO_SCREEN);
    facing->addChild(geodeOf(m_ring.get()));
    addChild(facing.get());
}

void CImplant2DRotationDragger::rebuildRing() { m_ring->rebuild(); }

// ------------------------------------------------------------------ 3D rotation

CImplant3DRotationDragger::CImplant3DRotationDragger()
    : m_free(new RotateSphereDragger), m_ring(new osg::CRing3DGeometry(32))
{
    // Each cylinder dragger is both a child, so it draws, and a sub-dragger, so it gets events.
    // The free sphere dragger is added after them.
    for (auto& c : m_cylinders)
    {
        c = new CCylinderDragger;
        addChild(c.get());
        addDragger(c.get());
    }
    addChild(m_free.get());
    addDragger(m_free.get());
    // This hands the current parent dragger on to all four sub-draggers. When the holder later
    // sets itself as parent, the call propagates down through this composite too.
    setParentDragger(getParentDragger());
}

void CImplant3DRotationDragger::setupDefaultGeometry()
{
    m_ring->setThickness(0.8f);
    m_ring->rebuild();
    osg::ref_ptr<osg::Geode> ringGeode = geodeOf(m_ring.get());
    // GL_NORMALIZE renormalises the ring's normals, so lighting stays right if a transform above
    // it scales.
    ringGeode->getOrCreateStateSet()->setMode(GL_NORMALIZE, osg::StateAttribute::ON);

    // Each ring matrix rotates Z_AXIS onto x, -y and z in turn; the z ring keeps its orientation.
    const osg::Vec3d axes[3] = {osg::Vec3d(1, 0, 0), osg::Vec3d(0, -1, 0), Z_AXIS};
    const osg::Vec4 colours[3] = {osg::Vec4(1, 0, 0, 1), osg::Vec4(0, 1, 0, 1),
                                  osg::Vec4(0, 0, 1, 1)};
    for (int i = 0; i < 3; ++i)
    {
        // One geode has three parents, so a single rebuildRing reshapes all three rings at once.
        m_cylinders[i]->addChild(ringGeode.get());
        m_cylinders[i]->setMatrix(osg::Matrixd::rotate(scene::rotationOrIdentity(Z_AXIS, axes[i])));
        // Colours the material in force, which is the normal one.
        m_cylinders[i]->setColor(colours[i]);
    }

    osg::ref_ptr<osg::ShapeDrawable> sphere = new osg::ShapeDrawable(new osg::Sphere);
    // The sphere is culled from every draw but stays in the graph, where intersection tests can
    // still reach it for free rotation.
    setDrawableToAlwaysCull(*sphere);
    m_free->addChild(geodeOf(sphere.get()));
}

void CImplant3DRotationDragger::rebuildRing() { m_ring->rebuild(); }

// ------------------------------------------------------------------ 3D translation

CImplant3DTranslationDragger::CImplant3DTranslationDragger(const osg::Vec3f& lineStart,
                                                           const osg::Vec3f& lineEnd)
    : CTranslate1DDragger(lineStart, lineEnd),
      m_upper(new osg::MatrixTransform),
      m_lower(new osg::MatrixTransform)
{
    for (auto& arrow : m_arrows) arrow = new osg::CArrow3DGeometry(32);
}

void CImplant3DTranslationDragger::setupDefaultGeometry()
{
    for (auto& arrow : m_arrows)
    {
        arrow->setParameters(1.0f, 2.5f, 1.0f, 1.0f);
        // Both arrows point along +z until the lower transform turns one of them over.
        arrow->setDirection(osg::Vec3f(0, 0, 1));
        arrow->rebuild();
    }
    m_upper->setMatrix(osg::Matrixd::identity());
    m_upper->addChild(m_arrows[0].get());
    // A half turn from z onto -z makes the lower arrow point down the axis.
    m_lower->setMatrix(osg::Matrixd::rotate(Z_AXIS, -Z_AXIS));
    m_lower->addChild(m_arrows[1].get());
    addChild(m_upper.get());
    addChild(m_lower.get());
}

void CImplant3DTranslationDragger::setHandleOffsets(float up, float down)
{
    // Keeping the lower matrix's rotation preserves the half turn from setupDefaultGeometry while
    // its offset changes.
    m_upper->setMatrix(osg::Matrixd::translate(0, 0, up));
    osg::Matrixd lower = m_lower->getMatrix();
    lower.setTrans(0, 0, -down);
    m_lower->setMatrix(lower);
}

void CImplant3DTranslationDragger::rebuildArrows()
{
    for (auto& arrow : m_arrows) arrow->rebuild();
}

// ------------------------------------------------------------------ view plane

CImplant3DViewPlaneDragger::CImplant3DViewPlaneDragger()
    : CImplant2DTranslateDragger(osg::Plane(0, 0, 1, 0))
{
}

void CImplant3DViewPlaneDragger::accept(osg::NodeVisitor& nv)
{
    // Only cull visitors carry a model-view matrix; every other traversal passes straight through.
    if (nv.getVisitorType() == osg::NodeVisitor::CULL_VISITOR)
    {
        auto* cv = dynamic_cast<osgUtil::CullVisitor*>(&nv);
        if (cv && cv->getModelViewMatrix())
        {
            std::lock_guard<std::mutex> guard(m_modelViewLock);
            m_modelView = *cv->getModelViewMatrix();
        }
    }
    // The normal traversal still follows, so the balls are culled and drawn as usual.
    CImplant2DTranslateDragger::accept(nv);
}

osg::Matrixd CImplant3DViewPlaneDragger::getModelView() const
{
    // Returning a copy lets the caller work on a consistent matrix after the lock is released.
    std::lock_guard<std::mutex> guard(m_modelViewLock);
    return m_modelView;
}

void CImplant3DViewPlaneDragger::updateProjectionPlane()
{
    osg::Vec3d translation;
    osg::Quat rotation;
    osg::Vec3d scale;
    osg::Quat scaleOrientation;
    // Only the rotation of the model-view is used, and its translation and scale are discarded.
    getModelView().decompose(translation, rotation, scale, scaleOrientation);
    // In eye space the viewer looks along -z. Taking this plane back through the inverse rotation
    // gives a plane through the dragger's local origin that faces the viewer.
    osg::Plane plane(0, 0, -1, 0);
    plane.transform(osg::Matrixd::rotate(rotation.inverse()));
    m_projector->setPlane(plane);
}

// ------------------------------------------------------------------ normal plane

bool makeNormalPlaneFrame(const osg::Vec3f& position, const osg::Vec3f& direction,
                          osg::Matrixd& frame)
{
    const osg::Vec3d up(0, 0, 1);
    const osg::Vec3d d(direction);
    // Example: d = (1, 0, 0) gives side = (0, 1, 0), so the frame's axes are x (0, 1, 0), y (0, 0,
    // 1) and z (1, 0, 0). When d is zero or parallel to up, side is zero.
    const osg::Vec3d side = up ^ d;
    // In OSG's row-vector convention the first three rows are the frame's axes and the last row is
    // its origin.
    frame.set(side.x(), side.y(), side.z(), 0, up.x(), up.y(), up.z(), 0, d.x(), d.y(), d.z(), 0,
              position.x(), position.y(), position.z(), 1);
    // The frame's determinant is |up x d|^2: no orientation without it.
    return side.length2() > scene::MIN_DIRECTION_LENGTH * scene::MIN_DIRECTION_LENGTH;
}

CNormalPlaneFollower::CNormalPlaneFollower(bool rotationOnly) : m_rotationOnly(rotationOnly)
{
    // The follower connects first and then seeds its frame from the current plane queries, so it
    // has a frame before any move is announced.
    m_connection = NormalPlaneMovedSignal::getInstance()->connect(
        this, &CNormalPlaneFollower::onNormalPlaneMoved);
    osg::Vec3f position = GetNormalPlanePositionSignal::getInstance()->invoke();
    osg::Vec3f direction = GetNormalPlaneDirectionSignal::getInstance()->invoke();
    onNormalPlaneMoved(position, direction);
}

CNormalPlaneFollower::~CNormalPlaneFollower()
{
    // Disconnecting keeps the signal from calling into a destroyed follower.
    NormalPlaneMovedSignal::getInstance()->disconnect(m_connection);
}

void CNormalPlaneFollower::onNormalPlaneMoved(osg::Vec3f& position, osg::Vec3f& direction)
{
    // The frame is overwritten even when it has no orientation; m_valid keeps place from using it.
    m_valid = makeNormalPlaneFrame(position, direction, m_frame);
    // The rotation follower drops the plane's position, so its dragger turns in place.
    if (m_rotationOnly) m_frame.setTrans(0, 0, 0);
}

osg::Plane CNormalPlaneFollower::place(const osg::Plane& plane, const Dragger& dragger) const
{
    // No pointer projects onto a plane without a normal: the drag then does nothing.
    if (!m_valid) return osg::Plane(0, 0, 0, 0);
    // parentInverse stays the identity when there is no parent. Only the rotation of the parent's
    // inverse is used, never its translation or scale.
    osg::Matrixd parentInverse;
    if (const Dragger* parent = dragger.getParentDragger())
        parentInverse =
            osg::Matrixd::rotate(osg::Matrixd::inverse(parent->getMatrix()).getRotate());
    osg::Plane placed(plane);
    // The plane is first carried into the normal plane's frame and then through the parent's
    // inverse rotation.
    placed.transform(m_frame * parentInverse);
    return placed;
}

void CNormalPlaneTranslationDragger::updateProjectionPlane()
{
    // The translation dragger's follower keeps the plane's position, so its projection plane moves
    // with the normal slice.
    m_projector->setPlane(m_follower.place(m_plane, *this));
}

void CNormalPlaneRotationDragger::updateProjectionPlane()
{
    // The rotation dragger's follower has no translation, so only the slice's orientation reaches
    // this plane.
    m_projector->setPlane(m_follower.place(m_plane, *this));
}

}  // namespace osgManipulator
