#pragma once

#include "graph/scene/IntersectionFilters.h"
#include "graph/scene/SceneEventHandlers.h"

#include "module/Signal.h"

#include <osg/Matrixd>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// Measuring with the mouse in the views, in the two measurement modes of the
// application mode: a press and a drag on a slice draw a ruler and send its length
// (millimetres) through CAppMode::distanceMeasuredSignal; a press on a slice draws a
// marker with the density there (Hounsfield units) and sends it through
// CAppMode::densityMeasuredSignal. What is drawn stays until the view's slice moves
// or the measurements are cleared.

namespace tvk::img
{
class CDensityVolume;
}

namespace data
{
class CStorageEntry;
}

namespace scene
{
class CRulerGizmo;
class CSceneBase;

//! The density at voxel (x, y, z), each coordinate first kept within the volume:
//! kind 0 the voxel itself, 1 the weighted 3 x 3 x 3 average about it, 2 the median of
//! the 3 x 3 x 3 block whose lowest corner it is; 0 for any other kind.
short sampleDensity(int kind, const tvk::img::CDensityVolume& volume, float x, float y, float z);

//! The measurement handler of a slice view (axial, coronal, sagittal) or the 3D view.
class CMeasurementsEH : public CEventHandlerBase
{
public:
    using THit = osg::CIntersectionFilters::THit;

    //! Density kind of a new handler: the weighted average.
    static constexpr int DEFAULT_DENSITY_KIND = 1;

    CMeasurementsEH(scene::CViewHost* canvas, CSceneBase* scene, bool distanceEnabled,
                    bool densityEnabled);

    //! Hits on this node (or below it) count as hits on a slice; null does nothing.
    void addDesiredNode(osg::Node* node);

    using osgGA::GUIEventHandler::handle;
    bool handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) override;

    //! Removes every gizmo of the view and asks for a repaint (GUI thread).
    void clearMeasurements();
    //! Option 0 with value 0, 1 or 2 chooses the density kind; anything else is ignored.
    void onMeasurementOption(int option, int value);
    //! From the scene's centred millimetres to the frame of the measurement group.
    virtual void toGizmoFrame(osg::Vec3f& point, osg::Vec3f& normal);

    int getDensityKind() const { return m_densityKind; }
    CSceneBase* getScene() const { return m_scene.get(); }
    CRulerGizmo* getCurrentRuler() const { return m_ruler.get(); }
    //! Gizmos the view shows now.
    unsigned measurementCount() const;

protected:
    ~CMeasurementsEH() override;

    //! For views that pick other nodes and keep their own density kind.
    CMeasurementsEH(scene::CViewHost* canvas, CSceneBase* scene, bool distanceEnabled,
                    bool densityEnabled, std::unique_ptr<osg::CIntersectionDesired<THit>> desired);

    //! Whether a press may measure (the normal view waits for its plane).
    virtual bool ready() const { return true; }
    //! The orientation of a density marker's label offset.
    virtual osg::Matrixd labelOrientation() const;

    //! The nearest accepted hit under the pointer in scene coordinates.
    bool pick(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa, osg::Vec3f& point,
              osg::Vec3f& normal) const;
    bool measureDistance(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa);
    bool measureDensity(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa);
    void addGizmo(osg::Node* gizmo);

    //! Clearing asked for from a signal or an entry observer: done on the GUI thread
    //! at the handler's next event, before that event is handled.
    void requestClear();
    //! Watches an ortho slice entry (21, 22, 23): when its slice index changes the
    //! measurements go.
    void watchSlice(int entryId);
    //! Clears on every signal of `signal` (any arguments).
    template <class S>
    void clearOn(S* signal)
    {
        const auto connection = signal->connect(this, &CMeasurementsEH::onClearSignal);
        m_disconnects.push_back([signal, connection] { signal->disconnect(connection); });
    }
    void onClearSignal(int) { requestClear(); }
    //! Clears on every change of a storage entry.
    void clearOnEntry(int entryId);
    void onClearEntry(data::CStorageEntry*) { requestClear(); }
    void onEntryChanged(data::CStorageEntry* entry);
    void applyPending();
    //! Slice indexes of the watched entries now.
    std::vector<int> slicePositions() const;

    osg::ref_ptr<CSceneBase> m_scene;
    bool m_distanceEnabled;
    bool m_densityEnabled;
    osg::CIntersectionFilters m_filters;
    osg::CNodeListIntersectionDesired<THit>* m_nodes = nullptr;
    osg::Vec3f m_startPoint, m_startNormal;
    osg::ref_ptr<CRulerGizmo> m_ruler;
    int m_densityKind = DEFAULT_DENSITY_KIND;

    std::vector<std::function<void()>> m_disconnects;
    std::vector<int> m_watchedSlices;
    //! Slice indexes when the first gizmo now shown was drawn.
    std::vector<int> m_drawnAt;
    // Set from any thread, read on the GUI thread.
    std::atomic<bool> m_clearPending{false};
    std::atomic<bool> m_checkSlices{false};
};

//! Axial view: clears when the axial slice moves.
class CMeasurementsXYEH : public CMeasurementsEH
{
public:
    CMeasurementsXYEH(scene::CViewHost* canvas, CSceneBase* scene);

protected:
    ~CMeasurementsXYEH() override = default;
};

//! Coronal view: clears when the coronal slice moves.
class CMeasurementsXZEH : public CMeasurementsEH
{
public:
    CMeasurementsXZEH(scene::CViewHost* canvas, CSceneBase* scene);

protected:
    ~CMeasurementsXZEH() override = default;
};

//! Sagittal view: clears when the sagittal slice moves.
class CMeasurementsYZEH : public CMeasurementsEH
{
public:
    CMeasurementsYZEH(scene::CViewHost* canvas, CSceneBase* scene);

protected:
    ~CMeasurementsYZEH() override = default;
};

//! 3D view: clears when any slice moves and on every change of the scene manipulator
//! (entry 550).
class CMeasurements3DEH : public CMeasurementsEH
{
public:
    CMeasurements3DEH(scene::CViewHost* canvas, CSceneBase* scene);

protected:
    ~CMeasurements3DEH() override = default;
};

//! The normal-slice view's handler: picks only the normal scene's own nodes, carries
//! picked points from the plane into volume millimetres with the frame of the plane
//! last announced by NormalPlaneMovedSignal, and always samples the weighted average.
//! Until a valid plane has arrived (and after a reset with a zero direction) presses
//! measure nothing.
class CNormalPlaneMeasurementsEH : public CMeasurementsEH
{
public:
    CNormalPlaneMeasurementsEH(scene::CViewHost* canvas, CSceneBase* scene, bool distanceEnabled,
                               bool densityEnabled);

    //! Takes the plane's frame; a plane that differs from the last one (or none) clears.
    void onNormalPlaneMoved(osg::Vec3f& position, osg::Vec3f& direction);
    void toGizmoFrame(osg::Vec3f& point, osg::Vec3f& normal) override;

    const osg::Matrixd& getPlaneMatrix() const { return m_planeMatrix; }
    bool isPlaneValid() const { return m_planeValid; }

protected:
    ~CNormalPlaneMeasurementsEH() override = default;

    bool ready() const override { return m_planeValid; }
    osg::Matrixd labelOrientation() const override { return osg::Matrixd(); }

    osg::Matrixd m_planeMatrix;
    bool m_planeValid = false;
};

}  // namespace scene
