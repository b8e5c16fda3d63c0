#pragma once

#include "graph/scene/DummyGeodes.h"
#include "graph/scene/ObjectObserverOSG.h"
#include "graph/scene/ViewHost.h"
#include "module/Signal.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/MatrixTransform>
#include <osg/Texture>
#include <osgManipulator/Constraint>
#include <osgManipulator/Dragger>
#include <osgManipulator/Translate1DDragger>

namespace data
{
class COrthoSliceXY;
class COrthoSliceXZ;
class COrthoSliceYZ;
}  // namespace data

// The three ortho slices as they appear in every scene: a textured quad with a
// coloured frame in the unit cube, which the slice transform scales to the volume
// and centres on the origin (scene units are millimetres). A one-dimensional
// dragger moves the quad along the slice's normal; each change of the slice index
// fires the slice's position signal, and the storage entry of the slice brings the
// index and the texture back in the next frame.
//
// Axes: the normal of the axial slice (XY) is z, of the coronal one (XZ) y, of the
// sagittal one (YZ) x. Positions are normalized along the normal: 0 on the lower
// face of the volume, 1 on the upper one; index i of N sits at i / (N - 1).

namespace scene
{
//! Index of the normal axis of each plane form.
enum ESliceAxis : int
{
    AXIS_YZ = 0,
    AXIS_XZ = 1,
    AXIS_XY = 2,
};

//! The normalized position at which slice `index` of `count` is drawn (the index
//! clamped to the slices there are).
float sliceIndexPosition(int index, int count);

//! Where slice `index` of `count` is drawn along its normal, in millimetres from the
//! volume's centre, with `voxel` millimetres between the voxel layers.
double slicePlaneOffset(int index, int count, double voxel);

//! The textured slice quad; its forms differ only in their vertices.
class CSliceGeode : public osg::Geode
{
public:
    //! Shows texture over the texture rectangle [s0, s1] x [t0, t1]; nothing when
    //! it already shows that texture up to (s1, t1).
    void setTexture(osg::Texture* texture, float s0, float s1, float t0, float t1);

    osg::Geometry* getGeometry() const { return m_geometry.get(); }

protected:
    explicit CSliceGeode(const osg::Vec3* corners);
    ~CSliceGeode() override = default;

    osg::ref_ptr<osg::Geometry> m_geometry;
    osg::ref_ptr<osg::StateSet> m_stateSet;
};

class CSliceXYGeode : public CSliceGeode
{
public:
    CSliceXYGeode();
};
class CSliceXZGeode : public CSliceGeode
{
public:
    CSliceXZGeode();
};
class CSliceYZGeode : public CSliceGeode
{
public:
    CSliceYZGeode();
};

//! The outline of a slice, with a short tick along the normal at the first corner.
class CFrameGeode : public osg::Geode
{
public:
    void setColor(float r, float g, float b);
    osg::Vec4 getColor() const;
    osg::Geometry* getGeometry() const { return m_geometry.get(); }

protected:
    CFrameGeode(const osg::Vec3* corners, const osg::Vec3& tick);
    ~CFrameGeode() override = default;

    osg::ref_ptr<osg::Geometry> m_geometry;
};

class CFrameXYGeode : public CFrameGeode
{
public:
    CFrameXYGeode();
};
class CFrameXZGeode : public CFrameGeode
{
public:
    CFrameXZGeode();
};
class CFrameYZGeode : public CFrameGeode
{
public:
    CFrameYZGeode();
};

}  // namespace scene

namespace manipul
{
//! Keeps a drag of a slice inside [minimum, maximum] of the normalized position,
//! counted from the position at the drag's start.
class CSliceConstraint : public osgManipulator::Constraint
{
public:
    CSliceConstraint(osg::Node& reference, int axis)
        : osgManipulator::Constraint(reference), m_axis(axis)
    {
    }

    bool constrain(osgManipulator::MotionCommand& command) const override;
    bool constrain(osgManipulator::TranslateInLineCommand& command) const override;

    //! The position the next drag starts from, clamped to [minimum, maximum].
    void setPosition(float x);
    float getPosition() const { return m_position; }
    float getMinimum() const { return m_minimum; }
    float getMaximum() const { return m_maximum; }

protected:
    ~CSliceConstraint() override = default;

    float m_minimum = 0.0f;
    float m_maximum = 0.999f;
    float m_position = 0.0f;
    int m_axis;
};

class CSliceXYConstraint : public CSliceConstraint
{
public:
    explicit CSliceXYConstraint(osg::Node& reference) : CSliceConstraint(reference, scene::AXIS_XY)
    {
    }
};
class CSliceXZConstraint : public CSliceConstraint
{
public:
    explicit CSliceXZConstraint(osg::Node& reference) : CSliceConstraint(reference, scene::AXIS_XZ)
    {
    }
};
class CSliceYZConstraint : public CSliceConstraint
{
public:
    explicit CSliceYZConstraint(osg::Node& reference) : CSliceConstraint(reference, scene::AXIS_YZ)
    {
    }
};

}  // namespace manipul

namespace osgManipulator
{
//! A one-dimensional dragger that reads the pointer along its own line but moves
//! along another one: a slice seen face-on is dragged along its normal by moving
//! the pointer within the slice's plane.
class CTranslateOtherLineDragger : public Translate1DDragger
{
public:
    CTranslateOtherLineDragger(const osg::Vec3f& otherStart, const osg::Vec3f& otherEnd,
                               const osg::Vec3f& ownStart, const osg::Vec3f& ownEnd);

    bool handle(const PointerInfo& pointer, const osgGA::GUIEventAdapter& ea,
                osgGA::GUIActionAdapter& aa) override;

protected:
    ~CTranslateOtherLineDragger() override = default;

    osg::Vec3f m_otherStart, m_otherEnd;
    osg::Vec3f m_ownStart, m_ownEnd;
    osg::Quat m_rotation;
};

}  // namespace osgManipulator

namespace scene
{
//! Follows the dragger and turns its motion into a slice index.
class CPlaneUpdateSelection : public osg::MatrixTransform
{
public:
    using TSignal = tvk::mod::CSignal<void, int>;

    //! Passes the dragger's commands to the selection.
    class CPlaneUpdateDC : public osgManipulator::DraggerTransformCallback
    {
    public:
        explicit CPlaneUpdateDC(CPlaneUpdateSelection* selection);
        bool receive(const osgManipulator::MotionCommand& command) override;
        bool receive(const osgManipulator::TranslateInLineCommand& command) override;

    private:
        CPlaneUpdateSelection* m_selection;
    };

    //! The slice count and the voxel size along the normal.
    void setRange(int count, float voxelSize);
    void setSignal(TSignal* signal) { m_signal = signal; }
    void setConstraint(manipul::CSliceConstraint* constraint) { m_constraint = constraint; }

    //! Translation along the normal from the drag's start position to index i.
    virtual osg::Matrix matrixForIndex(int index) const;
    //! The index at the drag's start position moved by m's translation; with apply
    //! the selection moves there.
    virtual int indexFromMatrix(const osg::Matrix& m, bool apply);
    void applyMatrix(const osg::Matrix& m);
    virtual bool handleCommand(const osgManipulator::MotionCommand& command);

    int getSliceCount() const { return m_count; }
    float getVoxelSize() const { return m_voxelSize; }
    float getPosition() const { return m_position; }
    float getStartPosition() const { return m_startPosition; }
    int getCurrentIndex() const { return m_currentIndex; }
    int getAxis() const { return m_axis; }
    CPlaneUpdateDC* getDraggerCallback() const { return m_callback.get(); }

protected:
    explicit CPlaneUpdateSelection(int axis);
    ~CPlaneUpdateSelection() override = default;

    int m_count = 64;
    float m_voxelSize = 1.0f;
    float m_startPosition = 0.0f;
    float m_position = 0.0f;
    int m_currentIndex = 0;
    osg::ref_ptr<manipul::CSliceConstraint> m_constraint;
    TSignal* m_signal = nullptr;
    osg::ref_ptr<CPlaneUpdateDC> m_callback;
    int m_axis;
};

class CPlaneXYUpdateSelection : public CPlaneUpdateSelection
{
public:
    CPlaneXYUpdateSelection() : CPlaneUpdateSelection(AXIS_XY) {}
};
class CPlaneXZUpdateSelection : public CPlaneUpdateSelection
{
public:
    CPlaneXZUpdateSelection() : CPlaneUpdateSelection(AXIS_XZ) {}
};
class CPlaneYZUpdateSelection : public CPlaneUpdateSelection
{
public:
    CPlaneYZUpdateSelection() : CPlaneUpdateSelection(AXIS_YZ) {}
};

//! One draggable ortho slice: transform (unit cube to volume) holding the dragger
//! with its pick slab and the plane selection with a free group, the slice quad
//! and the frame.
class CDraggableSlice : public osg::MatrixTransform
{
public:
    //! Fits the unit cube to a volume of nx x ny x nz voxels of dx x dy x dz mm.
    virtual void setVolume(float dx, float dy, float dz, int nx, int ny, int nz) = 0;

    //! Moves the slice to index i (clamped into the volume); the current index does nothing.
    void setPosition(int index);
    int getSliceCount() const { return m_selection->getSliceCount(); }
    float getVoxelSize() const { return m_selection->getVoxelSize(); }
    int getCurrentIndex() const { return m_selection->getCurrentIndex(); }
    //! The signal fired with each new index during a drag; not owned, may be null.
    void setPositionSignal(CPlaneUpdateSelection::TSignal* signal)
    {
        m_selection->setSignal(signal);
    }

    CSliceGeode* getSliceGeode() const { return m_sliceGeode.get(); }
    CFrameGeode* getFrameGeode() const { return m_frameGeode.get(); }
    osgManipulator::Dragger* getDragger() const { return m_dragger.get(); }
    CDummyDraggableGeode* getPickSlab() const { return m_pickSlab.get(); }
    CPlaneUpdateSelection* getPlaneSelection() const { return m_selection.get(); }
    manipul::CSliceConstraint* getConstraint() const { return m_constraint.get(); }
    //! Nodes added here move with the slice (unit-cube coordinates).
    osg::Group* getGroup() const { return m_group.get(); }

    //! The slice plane's centre in world coordinates (the scene's position queries).
    osg::Vec3f getWorldPosition() const;

protected:
    CDraggableSlice();
    ~CDraggableSlice() override = default;

    //! Builds the graph of one plane form; see the plane table in the source.
    void build(int axis, bool otherLineDragger);
    void fitVolume(int axis, float dx, float dy, float dz, int nx, int ny, int nz);

    osg::ref_ptr<CSliceGeode> m_sliceGeode;
    osg::ref_ptr<osgManipulator::Translate1DDragger> m_dragger;
    osg::ref_ptr<CDummyDraggableGeode> m_pickSlab;
    osg::ref_ptr<CFrameGeode> m_frameGeode;
    osg::ref_ptr<manipul::CSliceConstraint> m_constraint;
    osg::ref_ptr<CPlaneUpdateSelection> m_selection;
    osg::ref_ptr<osg::Group> m_group;
};

//! An ortho slice of one plane form that follows its slice entry.
template <class TSliceData, int Axis>
class CDraggableOrthoSlice : public CDraggableSlice,
                             public CObjectObserverOSG<TSliceData, scene::CViewHost>
{
public:
    //! entryId 0 observes nothing.
    CDraggableOrthoSlice(scene::CViewHost* canvas, bool otherLineDragger, int entryId);
    void setVolume(float dx, float dy, float dz, int nx, int ny, int nz) override
    {
        fitVolume(Axis, dx, dy, dz, nx, ny, nz);
    }
    void updateFromStorage() override;

protected:
    ~CDraggableOrthoSlice() override = default;
    int m_entryId;
};

//! The axial slice (entry 21 in the scenes).
using CDraggableSliceXY = CDraggableOrthoSlice<data::COrthoSliceXY, AXIS_XY>;
//! The coronal slice (entry 22 in the scenes).
using CDraggableSliceXZ = CDraggableOrthoSlice<data::COrthoSliceXZ, AXIS_XZ>;
//! The sagittal slice (entry 23 in the scenes).
using CDraggableSliceYZ = CDraggableOrthoSlice<data::COrthoSliceYZ, AXIS_YZ>;

}  // namespace scene
