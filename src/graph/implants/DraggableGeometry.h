#pragma once

#include "graph/implants/SignalDraggerCallback.h"

#include <osg/BoundingBox>
#include <osg/MatrixTransform>
#include <osg/Switch>
#include <osgManipulator/Dragger>

namespace osg
{
//! Geometry together with the draggers that move it: a drag moves the geometry at
//! once and reports the new placement through the callback's motion signal.
//!
//! Children: geometry transform -> geometry switch -> geometry nodes, and
//! dragger switch -> composite dragger -> draggers.
class CDraggableGeometry : public osg::Switch
{
public:
    class CMyCompositeDragger : public osgManipulator::CompositeDragger
    {
    protected:
        ~CMyCompositeDragger() override = default;
    };
    using TCallback = osgManipulator::CSignalDraggerCallback<long>;

    CDraggableGeometry(const osg::Matrixd& placement, int tag, bool shown);

    //! Adds a geometry node (earlier ones stay); null is ignored.
    void setGeometry(osg::Node* node);
    //! Adds a dragger below the composite and makes the composite its parent dragger;
    //! with `reset` its matrix becomes the identity. Null is ignored.
    void addDragger(osgManipulator::Dragger* dragger, bool reset);
    //! Places geometry and draggers.
    void setMatrix(const osg::Matrixd& m);
    //! Gives every dragger below the composite the identity matrix.
    void resetDraggers();

    //! Shows or hides the draggers when `tag` is -1 or this node's tag.
    virtual void setDraggersVisible(bool show, int tag);
    //! Shows or hides geometry and draggers together.
    virtual void setVisible(bool on);
    //! The last value given to setVisible or setDraggersVisible.
    virtual bool isVisible() const { return m_visible; }

    //! Measures the geometry box and the full box again.
    void updateBounds();
    //! Box of the geometry transform's subtree seen through `m`.
    osg::BoundingBox getBoundingBox(const osg::Matrixd& m) const;

    TCallback* getCallback() { return m_callback.get(); }
    CMyCompositeDragger* getCompositeDragger() { return m_composite.get(); }
    osg::MatrixTransform* getGeometryTransform() { return m_geometryTransform.get(); }
    osg::Switch* getGeometrySwitch() { return m_geometrySwitch.get(); }
    //! Box of the geometry in the geometry transform's frame (placement not applied).
    const osg::BoundingBox& getGeometryBox() const { return m_geometryBox; }
    const osg::BoundingBox& getFullBox() const { return m_fullBox; }
    int getTag() const { return m_tag; }

protected:
    ~CDraggableGeometry() override;

    osg::ref_ptr<osg::Switch> m_draggerSwitch;
    osg::ref_ptr<TCallback> m_callback;
    osg::ref_ptr<osg::Switch> m_geometrySwitch;
    osg::ref_ptr<osg::MatrixTransform> m_geometryTransform;
    osg::ref_ptr<CMyCompositeDragger> m_composite;
    int m_tag;
    bool m_visible;
    osg::BoundingBox m_geometryBox;
    osg::BoundingBox m_fullBox;
};

}  // namespace osg
