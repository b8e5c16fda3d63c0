#pragma once

#include "graph/scene/Gizmos.h"
#include "graph/dental/LineDrag.h"
#include "graph/scene/ObjectObserverOSG.h"
#include "graph/scene/Scenes.h"
#include "graph/scene/TextLabels.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osgManipulator/Translate1DDragger>

// The panoramic view: the image unrolled along the dental curve (entry 1001) in
// image pixels, column x along the curve by arc length and row y the axial slice,
// with a blue line at the axial slice (entry 21) and a magenta line at the curve
// position (entry 1002), both draggable.

namespace data
{
class CCurve2D;
class CCurvedSlice;
class CNormalSlice;
class COrthoSliceXY;
}  // namespace data

namespace scene
{
class CCurvedScene;

namespace curved
{
//! Fraction of the curve's length before parameter t (0 for a curve without length).
double arcFractionOfParameter(const data::CCurve2D& curve, double t);
//! Parameter at which the arc length from the start reaches s (clamped to [0, 1]).
double parameterOfArcFraction(const data::CCurve2D& curve, double s);
//! The curve's length, the sum of its segment lengths.
double curveLength(const data::CCurve2D& curve);

//! The panoramic image as a textured rectangle with a yellow frame and implant labels.
class CCurvedSlice : public osg::Group,
                     public CObjectObserverOSG<data::CCurvedSlice, scene::CViewHost>
{
public:
    //! Labels at the middle of each implant's extent, at a fixed height.
    class CCSLabelsNode : public osg::CImplantLabelsNode
    {
    public:
        using osg::CImplantLabelsNode::CImplantLabelsNode;
        osg::Vec3f getLabelPosition(const data::CImplant& implant) override;
    };

    explicit CCurvedSlice(CCurvedScene* scene);

    void resize(int w, int h);
    void applyTexture(data::CCurvedSlice& slice);
    void updateFromStorage() override;

    osg::Geometry* getQuad() const { return m_quad.get(); }
    CCSLabelsNode* getLabels() const { return m_labels.get(); }

private:
    osg::ref_ptr<osg::Geometry> m_quad;
    osg::ref_ptr<osg::Geode> m_quadGeode;
    osg::ref_ptr<osg::Geometry> m_frame;
    osg::ref_ptr<osg::Geode> m_frameGeode;
    CCurvedScene* m_scene;
    osg::ref_ptr<CCSLabelsNode> m_labels;
};

//! The blue line at the axial slice; dragging it moves the axial slice.
class CAxialSlice : public osg::Group,
                    public CObjectObserverOSG<data::COrthoSliceXY, scene::CViewHost>
{
public:
    using CAxialConstraint = CLineDragConstraint<CAxialSlice>;

    explicit CAxialSlice(CCurvedScene* scene);
    void updateFromStorage() override;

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
    CCurvedScene* m_scene;
};

//! A vertical line at the column of curve parameter k (0: the curve position).
class CNormalSideSlice : public osg::Group,
                         public CObjectObserverOSG<data::CNormalSlice, scene::CViewHost>
{
public:
    explicit CNormalSideSlice(int k);
    virtual void createLine();
    void updateFromStorage() override;

    COrientableLineGizmo* getGizmo() const { return m_gizmo.get(); }
    double getLineX() const { return m_x; }

protected:
    osg::ref_ptr<COrientableLineGizmo> m_gizmo;
    int m_k;
    osg::ref_ptr<osg::MatrixTransform> m_carrier;
    double m_x = 0.0;
};

//! The magenta line at the curve position; dragging it moves the position by arc length.
class CNormalSlice : public CNormalSideSlice
{
public:
    using CNormalConstraint = CLineDragConstraint<CNormalSlice>;

    explicit CNormalSlice(CCurvedScene* scene);
    void createLine() override;
    void updateFromStorage() override;

    osgManipulator::Translate1DDragger* getDragger() const { return m_dragger.get(); }
    bool isDragging() const { return m_dragging; }
    //! One step of a drag of the line (its constraint's call).
    bool constrainDrag(osgManipulator::TranslateInLineCommand& command);

private:
    osg::ref_ptr<osgManipulator::Translate1DDragger> m_dragger;
    osg::ref_ptr<CNormalConstraint> m_constraint;
    bool m_dragging = false;
    CCurvedScene* m_scene;
};

}  // namespace curved

//! Scene of the panoramic view.
class CCurvedScene : public CSceneBase
{
public:
    explicit CCurvedScene(scene::CViewHost* canvas);

    void centerSlices() override {}
    void setupForVolume(data::CDensityData& volume) override;
    void updateFromStorage() override;
    //! Fits both lines and the rectangle to the image's present size.
    void updateSizes();

    curved::CAxialSlice* getAxialSlice() const { return m_axial.get(); }
    curved::CNormalSlice* getNormalSlice() const { return m_normal.get(); }
    curved::CCurvedSlice* getImage() const { return m_image.get(); }

protected:
    ~CCurvedScene() override = default;

private:
    osg::ref_ptr<curved::CAxialSlice> m_axial;
    osg::ref_ptr<curved::CNormalSlice> m_normal;
    osg::ref_ptr<curved::CCurvedSlice> m_image;
};

}  // namespace scene
