#pragma once

// The renderer's header comes first: it may bring GLEW, which must precede GL.
#include "graph/vr/VolumeRendering.h"

#include "data/document/SmallObjects.h"
#include "graph/scene/ObjectObserverOSG.h"
#include "graph/scene/ViewHost.h"

#include <osg/Drawable>
#include <osg/Geode>
#include <osg/MatrixTransform>

namespace QsVR
{
//! Draws the volume renderer in the 3D scene: its draw runs the renderer's frame in
//! the geode's coordinates (the volume centred at the origin). Its update callback
//! sets the renderer's cutting plane from the transforms above it.
class osgQsVolumeRendering : public osg::Drawable
{
public:
    osgQsVolumeRendering();
    osgQsVolumeRendering(const osgQsVolumeRendering& other,
                         const osg::CopyOp& copyop = osg::CopyOp::SHALLOW_COPY);

    osg::Object* cloneType() const override { return new osgQsVolumeRendering(); }
    osg::Object* clone(const osg::CopyOp& copyop) const override
    {
        return new osgQsVolumeRendering(*this, copyop);
    }
    bool isSameKindAs(const osg::Object* object) const override
    {
        return dynamic_cast<const osgQsVolumeRendering*>(object) != nullptr;
    }
    const char* libraryName() const override { return "QuellonAdvLib"; }
    const char* className() const override { return "osgQsVolumeRendering"; }

    //! The volume's box, centred at the origin; the unit box without a renderer.
    osg::BoundingBox computeBoundingBox() const override;
    void drawImplementation(osg::RenderInfo& renderInfo) const override;

    //! The renderer is the 3D canvas's; not owned.
    void setRenderer(QsVolumeRendering* renderer) { m_renderer = renderer; }
    QsVolumeRendering* getRenderer() const { return m_renderer; }

    //! Marks the bound for recomputation when the volume's size changed, so that the
    //! scene's bound (homing, near and far planes) follows a new data set.
    void refreshBound();

protected:
    ~osgQsVolumeRendering() override;

private:
    QsVolumeRendering* m_renderer = nullptr;
};

//! Every update traversal: the cutting plane faces along the negated z axis of the
//! frame below the root camera, seen in the geode's frame, and passes through the
//! volume's centre.
class CQsVPlaneUpdateCallback : public osg::Drawable::UpdateCallback
{
public:
    void update(osg::NodeVisitor* visitor, osg::Drawable* drawable) override;
};

//! Holds the renderer's drawable and hands the renderer the active density volume
//! whenever the active data set (or its volume) changes.
class osgQsVolumeRenderingGeode
    : public osg::Geode,
      public scene::CObjectObserverOSG<data::CActiveDataSet, scene::CViewHost>
{
public:
    //! Observes the active data set of the program's storage; canvas may be null.
    explicit osgQsVolumeRenderingGeode(scene::CViewHost* canvas = nullptr);

    //! Hands the active data set's volume to the renderer of the first drawable.
    void updateFromStorage() override;

protected:
    ~osgQsVolumeRenderingGeode() override;
};

//! The volume rendering branch of the 3D scene: an identity transform drawn in render
//! bin 30 ("RenderBin", after the opaque geometry whose depth it uses), holding the
//! geode with the drawable.
struct SVolumeRenderingBranch
{
    osg::ref_ptr<osg::MatrixTransform> transform;
    osg::ref_ptr<osgQsVolumeRenderingGeode> geode;
    osg::ref_ptr<osgQsVolumeRendering> drawable;
};

//! Builds the branch for the 3D canvas; the renderer may be given later through the
//! drawable's setRenderer.
SVolumeRenderingBranch createVolumeRenderingBranch(scene::CViewHost* canvas,
                                                   QsVolumeRendering* renderer = nullptr);

}  // namespace QsVR
