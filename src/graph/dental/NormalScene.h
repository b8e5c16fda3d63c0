#pragma once

#include "graph/scene/DraggableSlice.h"
#include "graph/scene/Gizmos.h"
#include "graph/dental/LineDrag.h"
#include "graph/scene/NormalPlaneFrame.h"
#include "graph/scene/ObjectObserverOSG.h"
#include "graph/scene/Scenes.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osgManipulator/Translate1DDragger>

// The normal-slice view: the cross-section of the jaw at the curve position
// (entry 1006) in millimetres centred on the origin, with the curve's crossing
// (yellow), the axial slice (blue, draggable) and a vertical drag of the image
// that moves the curve position.

namespace data
{
class CNormalSlice;
class COrthoSliceXY;
}  // namespace data

namespace scene
{
namespace normal
{
//! The blue line at the axial slice; dragging it moves the axial slice.
class CAxialSlice
    : public osg::Group,
      public CMultiObjectObserverOSG<data::COrthoSliceXY, data::CNormalSlice, scene::CViewHost>
{
public:
    using CAxialConstraint = CLineDragConstraint<CAxialSlice>;

    CAxialSlice();
    void updateFromStorage(int which) override;

    osgManipulator::Translate1DDragger* getDragger() const { return m_dragger.get(); }
    COrientableLineGizmo* getGizmo() const { return m_gizmo.get(); }
    bool isDragging() const { return m_dragging; }
    //! One step of a drag of the line (its constraint's call).
    bool constrainDrag(osgManipulator::TranslateInLineCommand& command);

private:
    osg::ref_ptr<osgManipulator::Translate1DDragger> m_dragger;
    osg::ref_ptr<COrientableLineGizmo> m_gizmo;
    osg::ref_ptr<CAxialConstraint> m_constraint;
    int m_index = 0;
    bool m_dragging = false;
};

//! The image with its frame and the curve's crossing; dragged up or down it moves
//! the curve position.
class CNormalSlice : public osg::Group,
                     public CObjectObserverOSG<data::CNormalSlice, scene::CViewHost>
{
public:
    using CNormalConstraint = CLineDragConstraint<CNormalSlice>;

    explicit CNormalSlice(int offset);
    void setSize(int W, int H);
    void updateFromStorage() override;

    osgManipulator::Translate1DDragger* getDragger() const { return m_dragger.get(); }
    osg::Geometry* getQuad() const { return m_quad.get(); }
    bool isDragging() const { return m_dragging; }
    //! One step of a drag of the line (its constraint's call).
    bool constrainDrag(osgManipulator::TranslateInLineCommand& command);

private:
    osg::ref_ptr<osgManipulator::CTranslateOtherLineDragger> m_dragger;
    osg::ref_ptr<COrientableLineGizmo> m_curveLine;
    osg::ref_ptr<CNormalConstraint> m_constraint;
    double m_position = 0.0;
    bool m_dragging = false;
    osg::ref_ptr<osg::Geometry> m_quad;
    osg::ref_ptr<osg::Geode> m_quadGeode;
    osg::ref_ptr<osg::Geometry> m_frame;
    osg::ref_ptr<osg::Geode> m_frameGeode;
    int m_offset;
};

}  // namespace normal

//! Scene of the normal-slice view; its two transform groups follow the normal plane.
class CNormalScene : public CSceneBase
{
public:
    CNormalScene(scene::CViewHost* canvas, int offset = 0);

    void centerSlices() override {}
    void setupForVolume(data::CDensityData& volume) override;
    osg::Matrixd getInverseSceneMatrix() const override;
    void updateFromStorage() override;
    bool isPlaneScene() const override { return true; }
    const osg::Drawable* getPlaneImage() const override
    {
        return m_image ? m_image->getQuad() : nullptr;
    }

    void updateSizes();
    //! Takes the groups into the plane at position, normal direction. A direction
    //! without a horizontal part gives no plane: the last valid one stays.
    void onNormalPlaneMoved(osg::Vec3f& position, osg::Vec3f& direction);
    //! Tells every listener to forget the plane.
    void resetNormalPlane();
    //! Whether the groups hold a real plane (presses on plane content wait for one).
    bool hasValidPlane() const { return m_planeValid; }

    normal::CAxialSlice* getAxialSlice() const { return m_axial.get(); }
    normal::CNormalSlice* getImage() const { return m_image.get(); }

protected:
    ~CNormalScene() override = default;

private:
    osg::ref_ptr<normal::CAxialSlice> m_axial;
    osg::ref_ptr<normal::CNormalSlice> m_image;
    bool m_planeValid = false;
    int m_shownW = -1, m_shownH = -1;
};

}  // namespace scene
