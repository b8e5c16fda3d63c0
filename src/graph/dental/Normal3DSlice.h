#pragma once

#include "graph/scene/ObjectObserverOSG.h"
#include "graph/scene/OnOffNode.h"
#include "graph/scene/ViewHost.h"
#include "module/Signal.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/MatrixTransform>
#include <osgManipulator/Constraint>
#include <osgManipulator/Translate1DDragger>

// The cross-section of the jaw in the 3D view: the normal slice (entry 1006) as an
// upright rectangle standing on the dental curve at its position and facing along
// it. Dragging it slides it along the curve and moves the curve position.

namespace data
{
class CNormalSlice;
}

namespace scene
{
class CNormal3DSlice;

//! Holds short drags still.
class CAlongCurveConstraint : public osgManipulator::Constraint
{
public:
    explicit CAlongCurveConstraint(osg::Node& node) : osgManipulator::Constraint(node) {}
    using osgManipulator::Constraint::constrain;
    bool constrain(osgManipulator::TranslateInLineCommand& command) const override;
};

//! Turns each pointer movement into one step of the slice along the curve; the
//! dragger itself never moves.
class CTranslateAlongCurveDragger : public osgManipulator::Translate1DDragger
{
public:
    explicit CTranslateAlongCurveDragger(CNormal3DSlice* slice) : m_slice(slice) {}
    bool handle(const osgManipulator::PointerInfo& pi, const osgGA::GUIEventAdapter& ea,
                osgGA::GUIActionAdapter& aa) override;

private:
    void restart(const osgManipulator::PointerInfo& pi);
    CNormal3DSlice* m_slice;
};

//! The normal slice standing on the dental curve (volume millimetres, corner origin).
class CNormal3DSlice : public osg::COnOffNode,
                       public CObjectObserverOSG<data::CNormalSlice, scene::CViewHost>
{
public:
    CNormal3DSlice(double width, double height);

    void resize(double w, double h);
    //! Stands the slice at position, its local x turned onto direction; a position
    //! or direction that is not finite, or a zero direction, keeps the last placement.
    void setPlacement(const osg::Vec3f& position, const osg::Vec3f& direction);
    //! Places the slice at the curve position.
    void updatePlacement();
    void applyNormalSlice(data::CNormalSlice& slice);
    void updateFromStorage() override;

    //! One step of length |delta| along the curve's tangent from where the slice
    //! stands (forward for delta > 0), snapped back onto the curve; writes the
    //! new curve position. False when the curve gives no place.
    bool slideBy(double delta);

    bool isDragging() const { return m_dragging; }
    void setDragging(bool dragging) { m_dragging = dragging; }
    bool isShown() { return isOn(); }
    void show(bool on) { setOn(on); }

    osg::MatrixTransform* getPlacement() const { return m_placement.get(); }
    CTranslateAlongCurveDragger* getDragger() const { return m_dragger.get(); }
    osg::Geometry* getQuad() const { return m_quad.get(); }
    const osg::Vec3Array* getCorners() const { return m_corners.get(); }

protected:
    ~CNormal3DSlice() override;

private:
    osg::ref_ptr<osg::MatrixTransform> m_placement;
    osg::ref_ptr<osg::Geode> m_geode;
    osg::ref_ptr<osg::Geometry> m_quad;
    osg::ref_ptr<osg::Geometry> m_frame;
    osg::ref_ptr<osg::Vec3Array> m_corners;
    osg::ref_ptr<CTranslateAlongCurveDragger> m_dragger;
    osg::ref_ptr<CAlongCurveConstraint> m_constraint;
    bool m_dragging = false;
    tvk::mod::CSignalConnection m_showConnection;
    tvk::mod::CSignalConnection m_shownConnection;
};

}  // namespace scene
