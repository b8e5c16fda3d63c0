/*
 * Builds the composite draggers an implant carries in each kind of view, then colours them and
 * sizes them from the implant's length. Each constructor creates its sub-draggers and adopts them.
 * It then makes itself their parent dragger and hangs itself under the draggable geometry when one
 * is given. setLength calls the view's resize with a third of the length as the scale for rings
 * and balls. paintDragger writes material 0 with the view's colour and material 1 with the shared
 * yellow held colour.
 */
#include "graph/implants/ImplantDraggerHolders.h"

#include "graph/implants/DraggableGeometry.h"

#include <osg/Material>

const osg::Vec4 CImplantDraggerHolder::HELD_COLOUR(1, 1, 0, 1);

void CImplantDraggerHolder::setLength(float length)
{
    // The exact comparison skips rebuilding when the length is unchanged. m_length starts at 0, so
    // the first nonzero length always resizes and a length of 0 never does.
    if (length == m_length) return;
    // Example: length 12 gives q = 4. In the slice views the ring then spans radii 4 to 6, and the
    // balls sit at +16 and -10 along the implant axis.
    resize(length, length / 3.0f);
    m_length = length;
}

void CImplantDraggerHolder::adopt(osgManipulator::Dragger* dragger)
{
    // Both calls are needed: the child makes the sub-dragger drawn and pickable, and the dragger
    // list makes the composite pass events to it.
    addChild(dragger);
    addDragger(dragger);
}

namespace
{
//! Diffuse of both faces, with black specular and ambient.
void paint(osg::Material* material, const osg::Vec4& diffuse)
{
    // Black specular and ambient leave the diffuse colour alone to decide how the handle looks
    // under lighting.
    const osg::Vec4 black(0, 0, 0, 1);
    material->setDiffuse(osg::Material::FRONT_AND_BACK, diffuse);
    material->setSpecular(osg::Material::FRONT_AND_BACK, black);
    material->setAmbient(osg::Material::FRONT_AND_BACK, black);
}

//! The normal and the held material of a dragger.
template <class TDragger>
void paintDragger(TDragger* dragger, const osg::Vec4& normal)
{
    // Index 0 gets the view's own colour and index 1 the common held colour.
    paint(dragger->getMaterial(0), normal);
    paint(dragger->getMaterial(1), CImplantDraggerHolder::HELD_COLOUR);
}

//! The ring and the balls of a slice view for an implant of `length`; `q` a third of it.
void sizeSliceDraggers(osgManipulator::CImplant2DRotationDragger* rotation,
                       osgManipulator::CImplant2DTranslateDragger* translation, float length,
                       float q)
{
    // The ring is always 2 wide. The upper ball sits 4 beyond the apex end at length + 4. The
    // lower ball sits at q + 6 on the other side, 4 outside the ring's outer radius. The radii
    // only take effect through rebuildRing.
    rotation->setRingRadii(q, q + 2);
    rotation->rebuildRing();
    translation->setHandleOffsets(length + 4, q + 6);
    // This applies the dragger's handle size as the balls' radius; the ortho holder sets that size
    // to 1.5 in its constructor.
    translation->updateHandleSize();
}
}  // namespace

// ------------------------------------------------------------------ ortho views

COrthoPlaneDraggerHolder::COrthoPlaneDraggerHolder(osg::CDraggableGeometry* visualizer,
                                                   const osg::Plane& plane)
{
    m_rotation = new osgManipulator::CImplant2DRotationDragger(plane);
    m_translation = new osgManipulator::CImplant2DTranslateDragger(plane);
    m_translation->setHandleSize(1.5f);
    // With depth testing off, the ring is drawn even where the slice or the implant body lies in
    // front of it.
    m_rotation->getOrCreateStateSet()->setMode(GL_DEPTH_TEST, osg::StateAttribute::OFF);

    adopt(m_rotation.get());
    adopt(m_translation.get());
    // CompositeDragger::setParentDragger passes the parent on to every adopted sub-dragger, so
    // adopting must come first.
    setParentDragger(this);

    // Without a visualizer the holder stays detached and moves nothing.
    if (visualizer) visualizer->addDragger(this, true);

    m_translation->setupDefaultGeometry();
    m_rotation->setupDefaultGeometry();

    // Both handles take the colour of the slice normal. For example, plane normal (0, 0, 1) gives
    // blue for ring and balls.
    m_colourA = m_colourB = axisColour(plane.getNormal());
    setColours();
}

osg::Vec4 COrthoPlaneDraggerHolder::axisColour(const osg::Vec3d& normal)
{
    // The comparisons are exact: a negated or slightly tilted normal falls through to fully
    // transparent black.
    if (normal == osg::Vec3d(1, 0, 0)) return osg::Vec4(1, 0, 0, 1);
    if (normal == osg::Vec3d(0, 1, 0)) return osg::Vec4(0, 1, 0, 1);
    if (normal == osg::Vec3d(0, 0, 1)) return osg::Vec4(0, 0, 1, 1);
    return osg::Vec4(0, 0, 0, 0);
}

void COrthoPlaneDraggerHolder::setColours()
{
    paintDragger(m_rotation.get(), m_colourB);
    paintDragger(m_translation.get(), m_colourA);
}

void COrthoPlaneDraggerHolder::resize(float length, float q)
{
    sizeSliceDraggers(m_rotation.get(), m_translation.get(), length, q);
}

// ------------------------------------------------------------------ 3D view

C3DViewDraggerHolder::C3DViewDraggerHolder(osg::CDraggableGeometry* visualizer)
{
    // The translation line runs from the entry point along +z, the implant's own axis.
    m_rotation = new osgManipulator::CImplant3DRotationDragger;
    m_rotation->setupDefaultGeometry();
    // The implant's axis in its own frame.
    m_translation =
        new osgManipulator::CImplant3DTranslationDragger(osg::Vec3f(0, 0, 0), osg::Vec3f(0, 0, 1));
    m_translation->setupDefaultGeometry();
    m_viewPlane = new osgManipulator::CImplant3DViewPlaneDragger;
    m_viewPlane->setupDefaultGeometry();

    adopt(m_translation.get());
    adopt(m_rotation.get());
    adopt(m_viewPlane.get());
    setParentDragger(this);

    setColours();
    if (visualizer) visualizer->addDragger(this, true);
}

void C3DViewDraggerHolder::setColours()
{
    paintDragger(m_translation.get(), osg::Vec4(0, 0, 1, 1));
    paintDragger(m_viewPlane.get(), osg::Vec4(1, 0.55f, 0, 1));
    const osg::Vec4 rings[3] = {osg::Vec4(1, 0, 0, 1), osg::Vec4(0, 1, 0, 1),
                                osg::Vec4(0, 0, 1, 1)};
    // Rings 0, 1 and 2 get red, green and blue, matching the x, -y and z rings that the rotation
    // dragger builds.
    for (int i = 0; i < 3; ++i) paintDragger(m_rotation->getCylinderDragger(i), rings[i]);
}

void C3DViewDraggerHolder::resize(float length, float q)
{
    // Example: length 12 and q 4 give a ring from 4 to 6, arrows at +16 and -10, and view-plane
    // balls at +20 and -14. Each handle set therefore lies further out along the axis than the one
    // before.
    m_rotation->setRingRadii(q, q + 2);
    m_rotation->rebuildRing();
    m_translation->setHandleOffsets(length + 4, q + 6);
    m_translation->rebuildArrows();
    m_viewPlane->setHandleOffsets(length + 8, q + 10);
    m_viewPlane->updateHandleSize();
}

// ------------------------------------------------------------------ normal view

CNormalPlaneDraggerHolder::CNormalPlaneDraggerHolder(osg::CDraggableGeometry* visualizer,
                                                     const osg::Plane& plane)
{
    m_translation = new osgManipulator::CNormalPlaneTranslationDragger(plane);
    m_rotation = new osgManipulator::CNormalPlaneRotationDragger(plane);
    m_translation->setupDefaultGeometry();
    m_rotation->setupDefaultGeometry();
    // As in the ortho views, the ring is drawn regardless of depth.
    m_rotation->getOrCreateStateSet()->setMode(GL_DEPTH_TEST, osg::StateAttribute::OFF);

    adopt(m_rotation.get());
    adopt(m_translation.get());
    setParentDragger(this);

    if (visualizer) visualizer->addDragger(this, true);
    setColours();
}

void CNormalPlaneDraggerHolder::setColours()
{
    const osg::Vec4 magenta(1, 0, 1, 1);
    paintDragger(m_rotation.get(), magenta);
    paintDragger(m_translation.get(), magenta);
}

void CNormalPlaneDraggerHolder::resize(float length, float q)
{
    // The normal slice sizes its handles exactly as the ortho slices do.
    sizeSliceDraggers(m_rotation.get(), m_translation.get(), length, q);
}
