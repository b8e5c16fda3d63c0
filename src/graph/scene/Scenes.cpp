/*
 * Builds the scene graphs of the views as transform trees: a base root with a plain group and a
 * volume-centred group for markers and measurements, slice scenes that add the three draggable
 * ortho slices under on/off switches, and a volume-rendering variant. Each scene observes the
 * active data set entry; when it changes, setupForVolume fits the slices, recentres the groups and
 * homes the camera. Every signal connection made through connectSignal is undone in the base
 * destructor. Render bins order drawing: content 10, other slices' frames 11, markers and
 * measurements 20, volume rendering 30.
 */
#include "graph/scene/Scenes.h"

#include "data/document/GlobalSignals.h"
#include "data/document/SmallObjects.h"
#include "data/slices/OrthoSlice.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/volume/DensityData.h"
#include "graph/scene/ViewHost.h"

#include <osg/StateSet>
#include <osgGA/CameraManipulator>
#include <osgViewer/Viewer>

#include <cmath>
#include <utility>

namespace scene
{
namespace
{
void setBin(osg::Node* node, int bin)
{
    node->getOrCreateStateSet()->setRenderBinDetails(bin, "RenderBin",
                                                     osg::StateSet::USE_RENDERBIN_DETAILS);
}

using data::storage;
}  // namespace

// --- base

CSceneBase::CSceneBase(scene::CViewHost* canvas)
    : m_uncenteredGroup(new osg::MatrixTransform), m_centeredGroup(new osg::MatrixTransform)
{
    setCanvas(canvas);
    getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    addChild(m_uncenteredGroup.get());
    addChild(m_centeredGroup.get());

    // The marker node exists before clearMarkers is connected, so the handler never meets a null
    // group.
    m_markerNode = new osg::COnOffNode(true);
    // Each connectSignal call stores a disconnecting closure in m_disconnects, which the
    // destructor runs.
    connectSignal(ClearDrawingsSignal::getInstance(), this, &CSceneBase::clearMarkers);
    data::CStorageEntry::tSignal* manipulatorSignal =
        &storage().getEntry(data::Storage::SceneManipulator, data::ENTRY_CREATE).entry->getSignal();
    connectSignal(manipulatorSignal, this, &CSceneBase::onSceneManipulatorChanged);
    m_centeredGroup->addChild(m_markerNode.get());
    m_measurementNode = new osg::COnOffNode(true);
    m_centeredGroup->addChild(m_measurementNode.get());

    m_draggerHandler = new CDraggerEventHandler(canvas);
    m_draggerHandler->setPickMask(CDraggerEventHandler::VIEW_PICK_MASK);
    m_draggerHandler->setPickPolicy(CDraggerEventHandler::VIEW_PICK_POLICY);
    m_densityWindowHandler = new CDensityWindowEventHandler;
    m_commandHandler = new CCommandEventHandler;
    if (canvas)
    {
        canvas->addEventHandler(m_draggerHandler.get());
        canvas->addEventHandler(m_densityWindowHandler.get());
        canvas->addEventHandler(m_commandHandler.get());
        // The camera manipulator, when the viewer has one, homes on the whole scene root rather
        // than on one group.
        if (osgGA::CameraManipulator* manipulator = canvas->getViewer()->getCameraManipulator())
        {
            manipulator->setNode(this);
            manipulator->computeHomePosition(nullptr, false);
        }
    }

    // Bin 20 for markers and measurements draws them after the bin 10 content, so they stay on
    // top.
    setBin(this, 10);
    setBin(m_uncenteredGroup.get(), 10);
    setBin(m_centeredGroup.get(), 10);
    setBin(m_markerNode.get(), 20);
    setBin(m_measurementNode.get(), 20);

    // Subscribes to the active data set entry; with the update callback installed next,
    // updateFromStorage then runs in the update traversal.
    storage().connect(data::Storage::ActiveDataSet, this);
    installUpdateCallback(this);
}

CSceneBase::~CSceneBase()
{
    // Each closure captures its signal and connection, so every connection made by this scene or
    // its subclasses is released here.
    for (auto& disconnect : m_disconnects) disconnect();
}

void CSceneBase::addNode(osg::Node* node, bool centered)
{
    // A null node is ignored.
    if (!node) return;
    (centered ? m_centeredGroup : m_uncenteredGroup)->addChild(node);
}

void CSceneBase::requestRepaint()
{
    if (m_canvas) m_canvas->requestRedraw();
}

void CSceneBase::clearMarkers()
{
    m_markerNode->removeChildren(0, m_markerNode->getNumChildren());
    requestRepaint();
}

// The entry argument is unused; any change of the manipulator entry empties the drawings.
void CSceneBase::onSceneManipulatorChanged(data::CStorageEntry*) { clearMarkers(); }

// --- slices

CSceneOSG::CSceneOSG(scene::CViewHost* canvas, bool flagXY, bool flagXZ, bool flagYZ)
    : CSceneBase(canvas), m_xyCenteredGroup(new osg::MatrixTransform), m_widgetGroup(new osg::Group)
{
    // This group hangs from the root, not from the centred group, so its own matrix decides the
    // placement.
    addChild(m_xyCenteredGroup.get());
    m_sliceXY = new CDraggableSliceXY(canvas, flagXY, data::Storage::SliceXY);
    m_sliceXZ = new CDraggableSliceXZ(canvas, flagXZ, data::Storage::SliceXZ);
    m_sliceYZ = new CDraggableSliceYZ(canvas, flagYZ, data::Storage::SliceYZ);
    // Until setupForVolume runs, each slice gets a 64-voxel cube with unit spacing.
    for (CDraggableSlice* slice : {static_cast<CDraggableSlice*>(m_sliceXY.get()),
                                   static_cast<CDraggableSlice*>(m_sliceXZ.get()),
                                   static_cast<CDraggableSlice*>(m_sliceYZ.get())})
        slice->setVolume(1, 1, 1, 64, 64, 64);
    // A slice view sees the two other slices edge-on, their frames lying on the volume's
    // faces. At the first or last slice the view's own image lies in the nearest face and,
    // at equal depth, hides them. They only mark where those slices are: drawn after the
    // slices' images, without the depth test, as in front of the volume they always are.
    if (flagXY || flagXZ || flagYZ)
    {
        const std::pair<CDraggableSlice*, bool> slices[] = {
            {m_sliceXY.get(), flagXY}, {m_sliceXZ.get(), flagXZ}, {m_sliceYZ.get(), flagYZ}};
        for (const auto& [slice, own] : slices)
        {
            // The view's own slice keeps the depth test and the default bin.
            if (own) continue;
            osg::StateSet* state = slice->getFrameGeode()->getOrCreateStateSet();
            state->setMode(GL_DEPTH_TEST, osg::StateAttribute::OFF);
            // Bin 11 puts these frames after the slices' images (bin 10) and before the markers
            // (bin 20).
            state->setRenderBinDetails(11, "RenderBin", osg::StateSet::USE_RENDERBIN_DETAILS);
        }
    }
    m_sliceXY->setPositionSignal(SetSliceXYPositionSignal::getInstance());
    m_sliceXZ->setPositionSignal(SetSliceXZPositionSignal::getInstance());
    m_sliceYZ->setPositionSignal(SetSliceYZPositionSignal::getInstance());

    m_switchXY = new osg::COnOffNode(true);
    m_switchXZ = new osg::COnOffNode(true);
    m_switchYZ = new osg::COnOffNode(true);
    // Only a scene with no own slice answers the show, hide and query signals; the three switches
    // of the 2D scenes stay on.
    if (!flagXY && !flagXZ && !flagYZ)
    {
        connectSignal(ShowSliceXYSignal::getInstance(), m_switchXY, &osg::COnOffNode::setOn);
        connectSignal(IsSliceXYShownSignal::getInstance(), m_switchXY, &osg::COnOffNode::isOn);
        connectSignal(ShowSliceXZSignal::getInstance(), m_switchXZ, &osg::COnOffNode::setOn);
        connectSignal(IsSliceXZShownSignal::getInstance(), m_switchXZ, &osg::COnOffNode::isOn);
        connectSignal(ShowSliceYZSignal::getInstance(), m_switchYZ, &osg::COnOffNode::setOn);
        connectSignal(IsSliceYZShownSignal::getInstance(), m_switchYZ, &osg::COnOffNode::isOn);
    }
    m_switchXY->addChild(m_sliceXY.get());
    m_switchXZ->addChild(m_sliceXZ.get());
    m_switchYZ->addChild(m_sliceYZ.get());
    addChild(m_switchXY.get());
    addChild(m_switchXZ.get());
    addChild(m_switchYZ.get());
}

void CSceneOSG::centerSlices()
{
    // Integer division: 64 slices give index 32, 5 slices give 2.
    m_sliceXY->setPosition(m_sliceXY->getSliceCount() / 2);
    m_sliceXZ->setPosition(m_sliceXZ->getSliceCount() / 2);
    m_sliceYZ->setPosition(m_sliceYZ->getSliceCount() / 2);
    requestRepaint();
}

void CSceneOSG::setupForVolume(data::CDensityData& volume)
{
    const int sx = volume.getXSize(), sy = volume.getYSize(), sz = volume.getZSize();
    const double vx = volume.getDX(), vy = volume.getDY(), vz = volume.getDZ();
    for (CDraggableSlice* slice : {static_cast<CDraggableSlice*>(m_sliceXY.get()),
                                   static_cast<CDraggableSlice*>(m_sliceXZ.get()),
                                   static_cast<CDraggableSlice*>(m_sliceYZ.get())})
        slice->setVolume(static_cast<float>(vx), static_cast<float>(vy), static_cast<float>(vz), sx,
                         sy, sz);
    centerSlices();

    // The negated half extent in millimetres; for sx = 512 and vx = 0.4 the x offset is -102.4, so
    // the volume's 0 to 204.8 mm spans -102.4 to 102.4.
    const osg::Vec3f half(static_cast<float>(sx * -0.5 * vx), static_cast<float>(sy * -0.5 * vy),
                          static_cast<float>(sz * -0.5 * vz));
    m_centeredGroup->setMatrix(osg::Matrix::translate(half));
    // Only x and y are shifted; z keeps the volume's own origin.
    m_xyCenteredGroup->setMatrix(osg::Matrix::translate(half.x(), half.y(), 0.0f));

    m_markerNode->removeChildren(0, m_markerNode->getNumChildren());
    requestRepaint();
    // The bound must be recomputed before the camera is homed on it.
    dirtyBound();
    // This runs in the update traversal: the arch and other parts below rebuild for
    // the new volume only after it.
    if (m_canvas) m_canvas->homeViewAfterUpdate();

    {
        // The read pointer lives only inside this block.
        data::CObjectPtr<data::CSceneManipulatorDummy> manipulator(
            storage().getEntry(data::Storage::SceneManipulator, data::ENTRY_READ));
        // Invalidates the scene manipulator entry, so observers of that entry see a change for the
        // new volume.
        storage().invalidate(manipulator.getEntry(), 0);
        requestRepaint();
    }
}

void CSceneOSG::updateFromStorage()
{
    // The active data set's id, asked through the global signal, selects the density volume entry.
    const int id = GetActiveDataSetSignal::getInstance()->invoke();
    data::CObjectPtr<data::CDensityData> volume(storage().getEntry(id, data::ENTRY_READ));
    // Changes that keep the volume's geometry (flag 4 on all of them) leave the
    // slices and the camera where the user put them.
    if (!getChanges().checkFlagsAll(4)) setupForVolume(*volume);
    // A repaint is asked for even when the slices and camera stay as they are.
    requestRepaint();
}

void CSceneOSG::attachWidgets(scene::CViewHost*, const osg::Matrixd& orientation, int flags)
{
    // The canvas argument is unused; later calls only overwrite the orientation and flags.
    m_widgetOrientation = orientation;
    m_widgetFlags = flags;
    // The parent check keeps the widget group from being added to the root twice.
    if (m_widgetGroup->getNumParents() == 0) addChild(m_widgetGroup.get());
}

void CSceneOSG::setWidgetOverlay(osg::Node* overlay)
{
    // Any previous overlay is removed first; a null overlay leaves the group empty.
    m_widgetGroup->removeChildren(0, m_widgetGroup->getNumChildren());
    if (overlay) m_widgetGroup->addChild(overlay);
    requestRepaint();
}

// --- 2D scenes

namespace
{
// Moves a slice one index through its position signal rather than directly, so every handler of
// that signal follows; axis indexes the size array and must be 0, 1 or 2.
template <class TSlice, class TSignal>
void step(int sliceEntry, int axis, bool forward)
{
    data::CObjectPtr<data::CActiveDataSet> active(
        storage().getEntry(data::Storage::ActiveDataSet, data::ENTRY_READ));
    data::CObjectPtr<data::CDensityData> volume(
        storage().getEntry(active->getId(), data::ENTRY_READ));
    int index = 0;
    {
        // The slice's read pointer is dropped before the signal fires.
        data::CObjectPtr<TSlice> slice(storage().getEntry(sliceEntry, data::ENTRY_READ));
        index = slice->getPosition();
    }
    const int size[3] = {volume->getXSize(), volume->getYSize(), volume->getZSize()};
    const int next = forward ? index + 1 : index - 1;
    // At either end the step is refused: from 0 backward gives -1, and from size - 1 forward gives
    // size.
    if (next < 0 || next >= size[axis]) return;
    TSignal::getInstance()->invoke(next);
}

const double PI = 3.14159265358979323846;
}  // namespace

CSceneXY::CSceneXY(scene::CViewHost* canvas) : CSceneOSG(canvas, true, false, false)
{
    // The widget orientation is only a 180° turn about z, without the scene's 1000 offset along z.
    attachWidgets(canvas, osg::Matrixd::rotate(PI, osg::Vec3d(0, 0, 1)), 31);
    // With row vectors the left factor applies first: turn by π about z, then shift along z by
    // 1000.
    m_sceneMatrix =
        osg::Matrixd::rotate(PI, osg::Vec3d(0, 0, 1)) * osg::Matrixd::translate(0, 0, 1000);
    setMatrix(m_sceneMatrix);
}

void CSceneXY::stepSlice(bool forward)
{
    step<data::COrthoSliceXY, SetSliceXYPositionSignal>(data::Storage::SliceXY, AXIS_XY, forward);
}

CSceneXZ::CSceneXZ(scene::CViewHost* canvas) : CSceneOSG(canvas, false, true, false)
{
    attachWidgets(canvas,
                  osg::Matrixd::rotate(PI, osg::Vec3d(0, 1, 0)) *
                      osg::Matrixd::rotate(-PI / 2, osg::Vec3d(1, 0, 0)),
                  47);
    // The π turn about z gives (-x, -y, z); the -π/2 turn about x then maps (a, b, c) to (a, c,
    // -b).
    m_sceneMatrix = osg::Matrixd::rotate(PI, osg::Vec3d(0, 0, 1)) *
                    osg::Matrixd::rotate(-PI / 2, osg::Vec3d(1, 0, 0)) *
                    osg::Matrixd::translate(0, 0, 1000);
    setMatrix(m_sceneMatrix);
}

void CSceneXZ::stepSlice(bool forward)
{
    step<data::COrthoSliceXZ, SetSliceXZPositionSignal>(data::Storage::SliceXZ, AXIS_XZ, forward);
}

CSceneYZ::CSceneYZ(scene::CViewHost* canvas) : CSceneOSG(canvas, false, false, true)
{
    attachWidgets(canvas,
                  osg::Matrixd::rotate(PI / 2, osg::Vec3d(0, 0, 1)) *
                      osg::Matrixd::rotate(PI / 2, osg::Vec3d(1, 0, 0)),
                  55);
    // The -π/2 turn about z gives (y, -x, z); the turn about x then gives (y, z, x) before the
    // shift.
    m_sceneMatrix = osg::Matrixd::rotate(-PI / 2, osg::Vec3d(0, 0, 1)) *
                    osg::Matrixd::rotate(-PI / 2, osg::Vec3d(1, 0, 0)) *
                    osg::Matrixd::translate(0, 0, 1000);
    setMatrix(m_sceneMatrix);
}

void CSceneYZ::stepSlice(bool forward)
{
    step<data::COrthoSliceYZ, SetSliceYZPositionSignal>(data::Storage::SliceYZ, AXIS_YZ, forward);
}

// --- 3D

CSceneOSGVR::CSceneOSGVR(scene::CViewHost* canvas, bool flagXY, bool flagXZ, bool flagYZ)
    : CSceneOSG(canvas, flagXY, flagXZ, flagYZ),
      m_vrTransform(new osg::MatrixTransform),
      m_vrStateSet(new osg::StateSet)
{
    // Bin 30 makes the volume rendering draw after the slices, markers and measurements.
    m_vrStateSet->setRenderBinDetails(30, "RenderBin", osg::StateSet::USE_RENDERBIN_DETAILS);
    m_vrTransform->setStateSet(m_vrStateSet.get());
    // The volume-rendering scenes keep volume space unrotated.
    m_sceneMatrix.makeIdentity();
    addChild(m_vrTransform.get());
}

void CSceneOSGVR::setVolumeRenderingNode(osg::Node* node)
{
    // Replaces any previous node; a null node leaves the transform empty.
    m_vrTransform->removeChildren(0, m_vrTransform->getNumChildren());
    if (node) m_vrTransform->addChild(node);
    requestRepaint();
}

CScene3D::CScene3D(scene::CViewHost* canvas) : CSceneOSGVR(canvas, false, false, false)
{
    m_sceneMatrix.makeIdentity();
    // Position queries are answered by the slices: C by the YZ slice, B by the XZ slice, A by the
    // XY slice.
    connectSignal(GetSceneNodePositionCSignal::getInstance(), m_sliceYZ,
                  &CDraggableSlice::getWorldPosition);
    connectSignal(GetSceneNodePositionBSignal::getInstance(), m_sliceXZ,
                  &CDraggableSlice::getWorldPosition);
    connectSignal(GetSceneNodePositionASignal::getInstance(), m_sliceXY,
                  &CDraggableSlice::getWorldPosition);
    attachWidgets(canvas, osg::Matrixd::identity(), 123);
}

}  // namespace scene
