#pragma once

#include "graph/scene/DraggableSlice.h"
#include "graph/scene/ObjectObserverOSG.h"
#include "graph/scene/OnOffNode.h"
#include "graph/scene/SceneEventHandlers.h"
#include "graph/scene/ViewHost.h"
#include "module/Signal.h"

#include <osg/MatrixTransform>

#include <functional>
#include <vector>

namespace data
{
class CActiveDataSet;
class CDensityData;
class CStorageEntry;
}  // namespace data

// The scene roots of the views. A scene is built for one canvas and handed to it
// with scene::CViewHost::setScene (or scene::CViewHost::setScene); from then on it
// follows the active density volume by itself: at the first frame and after every
// change of the active data set it fits the three ortho slices to the volume,
// centres its content and homes the camera.
//
// Where other parts of a view go:
// - addNode(node, true): content in volume millimetres centred on the volume
//   (implants, models, curves);
// - getDrawingsGroup(): markers and drawings; emptied by the clear-drawings signal
//   (701), by every change of the scene manipulator entry (550) and by a new volume;
// - getMeasurementGroup(): measurement gizmos; left to the measurement handlers;
// - setWidgetOverlay(node): the view's overlay of information box, orientation
//   letters and ruler, built from getWidgetOrientation() and getWidgetFlags();
// - CSceneOSG::addChildToTransform(node): content centred in x and y only;
// - CSceneOSGVR::setVolumeRenderingNode(node): the volume-rendering geode.
//
// The 2D scenes turn volume space toward the 2D canvas's camera, which looks along
// +z: a volume point (x, y, z) is drawn at (-x, -y, z + 1000) in the axial scene,
// (-x, z, y + 1000) in the coronal one and (y, z, x + 1000) in the sagittal one.

namespace scene
{
//! Root of every view scene.
class CSceneBase : public osg::MatrixTransform,
                   public CObjectObserverOSG<data::CActiveDataSet, scene::CViewHost>
{
public:
    explicit CSceneBase(scene::CViewHost* canvas);

    //! Adds node under the volume-centred group (centered) or the plain one.
    void addNode(osg::Node* node, bool centered = true);

    //! Empties the drawings group and asks for a repaint.
    void clearMarkers();
    void onSceneManipulatorChanged(data::CStorageEntry* entry);

    virtual void centerSlices() {}
    virtual void setupForVolume(data::CDensityData& volume) { (void)volume; }
    virtual osg::Matrixd getSceneMatrix() const { return m_sceneMatrix; }
    virtual osg::Matrixd getInverseSceneMatrix() const
    {
        return osg::Matrixd::inverse(m_sceneMatrix);
    }

    void updateFromStorage() override {}

    //! Whether the view's points lie on the plane of one image (the normal view's
    //! slice), which handlers of other features pick on.
    virtual bool isPlaneScene() const { return false; }
    //! That image, once the scene has it; null in every other scene.
    virtual const osg::Drawable* getPlaneImage() const { return nullptr; }

    scene::CViewHost* getCanvasWindow() const { return m_canvas; }
    osg::COnOffNode* getDrawingsGroup() const { return m_markerNode.get(); }
    osg::COnOffNode* getMeasurementGroup() const { return m_measurementNode.get(); }
    osg::MatrixTransform* getCenteredGroup() const { return m_centeredGroup.get(); }
    osg::MatrixTransform* getUncenteredGroup() const { return m_uncenteredGroup.get(); }
    CDraggerEventHandler* getDraggerHandler() const { return m_draggerHandler.get(); }
    CDensityWindowEventHandler* getDensityWindowHandler() const
    {
        return m_densityWindowHandler.get();
    }
    CCommandEventHandler* getCommandHandler() const { return m_commandHandler.get(); }

protected:
    ~CSceneBase() override;

    //! Keeps a signal connection until the destructor.
    template <class S, class P, class M>
    void connectSignal(S* signal, const P& object, M member)
    {
        const tvk::mod::CSignalConnection c = signal->connect(object, member);
        m_disconnects.push_back([signal, c] { signal->disconnect(c); });
    }
    void requestRepaint();

    osg::ref_ptr<CDraggerEventHandler> m_draggerHandler;
    osg::ref_ptr<CDensityWindowEventHandler> m_densityWindowHandler;
    osg::ref_ptr<CCommandEventHandler> m_commandHandler;
    osg::ref_ptr<osg::COnOffNode> m_markerNode;
    osg::ref_ptr<osg::COnOffNode> m_measurementNode;
    osg::Matrixd m_sceneMatrix;
    osg::ref_ptr<osg::MatrixTransform> m_uncenteredGroup;
    osg::ref_ptr<osg::MatrixTransform> m_centeredGroup;
    std::vector<std::function<void()>> m_disconnects;
};

//! A scene with the three draggable ortho slices.
class CSceneOSG : public CSceneBase
{
public:
    //! A flag set gives that slice the dragger that moves it along its normal by a
    //! motion within its plane (the 2D views set it for the slice they face).
    CSceneOSG(scene::CViewHost* canvas, bool flagXY, bool flagXZ, bool flagYZ);

    void addChildToTransform(osg::Node* node) { m_xyCenteredGroup->addChild(node); }

    //! Each slice to the middle index of its axis; fires no position signal.
    void centerSlices() override;
    void setupForVolume(data::CDensityData& volume) override;
    void updateFromStorage() override;

    //! Records the overlay's orientation and flags; the overlay itself comes
    //! through setWidgetOverlay.
    void attachWidgets(scene::CViewHost* canvas, const osg::Matrixd& orientation, int flags);
    //! Puts the view's overlay node in place (replacing the previous one).
    void setWidgetOverlay(osg::Node* overlay);
    osg::Group* getWidgetGroup() const { return m_widgetGroup.get(); }
    const osg::Matrixd& getWidgetOrientation() const { return m_widgetOrientation; }
    int getWidgetFlags() const { return m_widgetFlags; }

    CDraggableSliceXY* getSliceXY() const { return m_sliceXY.get(); }
    CDraggableSliceXZ* getSliceXZ() const { return m_sliceXZ.get(); }
    CDraggableSliceYZ* getSliceYZ() const { return m_sliceYZ.get(); }
    osg::COnOffNode* getSliceSwitchXY() const { return m_switchXY.get(); }
    osg::COnOffNode* getSliceSwitchXZ() const { return m_switchXZ.get(); }
    osg::COnOffNode* getSliceSwitchYZ() const { return m_switchYZ.get(); }
    osg::MatrixTransform* getXYCenteredGroup() const { return m_xyCenteredGroup.get(); }

protected:
    ~CSceneOSG() override = default;

    osg::ref_ptr<osg::MatrixTransform> m_xyCenteredGroup;
    osg::ref_ptr<CDraggableSliceXY> m_sliceXY;
    osg::ref_ptr<CDraggableSliceXZ> m_sliceXZ;
    osg::ref_ptr<CDraggableSliceYZ> m_sliceYZ;
    osg::ref_ptr<osg::COnOffNode> m_switchXY;
    osg::ref_ptr<osg::COnOffNode> m_switchXZ;
    osg::ref_ptr<osg::COnOffNode> m_switchYZ;
    osg::ref_ptr<osg::Group> m_widgetGroup;
    osg::Matrixd m_widgetOrientation;
    int m_widgetFlags = 0;
};

//! The axial view's scene.
class CSceneXY : public CSceneOSG
{
public:
    explicit CSceneXY(scene::CViewHost* canvas);
    //! One slice up (forward) or down through the position signal; nothing at the ends.
    void stepSlice(bool forward);

protected:
    ~CSceneXY() override = default;
};

//! The coronal view's scene.
class CSceneXZ : public CSceneOSG
{
public:
    explicit CSceneXZ(scene::CViewHost* canvas);
    void stepSlice(bool forward);

protected:
    ~CSceneXZ() override = default;
};

//! The sagittal view's scene.
class CSceneYZ : public CSceneOSG
{
public:
    explicit CSceneYZ(scene::CViewHost* canvas);
    void stepSlice(bool forward);

protected:
    ~CSceneYZ() override = default;
};

//! A slice scene with a place for the volume rendering (render bin 30).
class CSceneOSGVR : public CSceneOSG
{
public:
    CSceneOSGVR(scene::CViewHost* canvas, bool flagXY, bool flagXZ, bool flagYZ);

    //! Puts the volume-rendering node under the scene's transform (replacing the previous one).
    void setVolumeRenderingNode(osg::Node* node);
    osg::MatrixTransform* getVolumeRenderingTransform() const { return m_vrTransform.get(); }

protected:
    ~CSceneOSGVR() override = default;

    osg::ref_ptr<osg::MatrixTransform> m_vrTransform;
    osg::ref_ptr<osg::StateSet> m_vrStateSet;
};

//! The 3D view's scene: answers the slice position queries and the slice show
//! and hide signals.
class CScene3D : public CSceneOSGVR
{
public:
    explicit CScene3D(scene::CViewHost* canvas);

protected:
    ~CScene3D() override = default;
};

}  // namespace scene
