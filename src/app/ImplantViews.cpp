/*
 * Wires implant display and editing into the views. For each view it makes an implants view node,
 * adds it to that view's scene, and installs an implant-operations event handler on the view's
 * canvas. The 3D handler picks against two stored models and treats the three slice planes as
 * obstacles, while each slice view's handler reacts only to its own slice image. Every handler
 * gets a callable that shows the "all positions used" box over the given parent.
 */
#include "app/ImplantViews.h"

#include "graph/implants/ImplantOperations.h"
#include "graph/implants/ImplantVisualizer.h"
#include "graph/canvas/OSGCanvas.h"
#include "graph/scene/Scenes.h"
#include "gui/dialogs/Prompts.h"

#include "data/storage/StorageIds.h"

#include <wx/intl.h>
#include <wx/msgdlg.h>

#include <functional>

namespace app
{
namespace
{
// Returns a callable rather than showing the box, so a handler can call it later and as often as
// needed. The parent pointer is captured as is, so it has to stay valid for as long as a handler
// may call it.
std::function<void()> slotsFullMessage(wxWindow* parent)
{
    return [parent]()
    {
        gui::messageBox(_("All implant positions are used. Remove an implant before adding "
                          "another one."),
                        _("Message"), wxOK | wxICON_INFORMATION, parent);
    };
}
}  // namespace

void attachImplantViews(scene::CSceneOSG* const (&scenes)[4], OSGwxCanvas* const (&canvases)[4],
                        wxWindow* parent)
{
    // Built once and shared by the four handlers this call installs.
    const auto slotsFull = slotsFullMessage(parent);

    // The perspective implants view goes on canvas 0; its visualizers are made before it enters
    // the scene.
    osg::ref_ptr<osg::CImplantsView> view3D = new osg::CImplantsView(canvases[0]);
    view3D->createVisualizers();
    scenes[0]->addNode(view3D.get(), true);
    osg::ref_ptr<osgGA::CImplantOperationsEventHandler> handler3D =
        new osgGA::CImplantOperationsEventHandler(scenes[0], true, true, false);
    // The bone model the user builds, and the model the other tools may leave in 803.
    handler3D->addStorageId(data::Storage::Model1);
    handler3D->addStorageId(data::Storage::Model3);
    handler3D->addObstacleNode(scenes[0]->getSliceXY());
    handler3D->addObstacleNode(scenes[0]->getSliceXZ());
    handler3D->addObstacleNode(scenes[0]->getSliceYZ());
    handler3D->setSlotsFullHandler(slotsFull);
    canvases[0]->addEventHandler(handler3D.get());

    // planes[i - 1] pairs slice view i with its plane normal and its slice storage entry. For
    // example, i = 1 is the axial view with normal (0, 0, 1) and SliceXY, and i = 3 is the
    // sagittal view with normal (1, 0, 0) and SliceYZ.
    const std::pair<osg::Vec3d, int> planes[] = {{{0, 0, 1}, data::Storage::SliceXY},
                                                 {{0, 1, 0}, data::Storage::SliceXZ},
                                                 {{1, 0, 0}, data::Storage::SliceYZ}};
    for (int i = 1; i < 4; ++i)
    {
        scene::CSceneOSG* scene = scenes[i];
        const auto& [normal, sliceId] = planes[i - 1];
        osg::ref_ptr<osg::CImplantsOrthoView> view =
            new osg::CImplantsOrthoView(canvases[i], osg::Plane(normal, 0.0), sliceId);
        view->createVisualizers();
        scene->addNode(view.get(), true);
        osg::ref_ptr<osgGA::CImplantOperationsEventHandler> handler =
            new osgGA::CImplantOperationsEventHandler(scene, true, true, true);
        // The slice image only: the pick box around it would start implants off the slice.
        scene::CDraggableSlice* const slices[] = {scene->getSliceXY(), scene->getSliceXZ(),
                                                  scene->getSliceYZ()};
        // slices[i - 1] picks the same slice as planes[i - 1], so the coronal view (i = 2) takes
        // presses only on the XZ slice geode.
        handler->addDesiredNode(slices[i - 1]->getSliceGeode());
        handler->setSlotsFullHandler(slotsFull);
        canvases[i]->addEventHandler(handler.get());
    }
}

void attachNormalImplantView(scene::CSceneBase* scene, OSGwxCanvas* canvas, wxWindow* parent)
{
    osg::ref_ptr<osg::CNormalPlaneImplantsView> view =
        new osg::CNormalPlaneImplantsView(canvas, osg::Plane(), data::Storage::NormalSlice);
    view->createVisualizers();
    scene->addNode(view.get(), true);
    osg::ref_ptr<osgGA::CNormalPlaneIOEH> handler = new osgGA::CNormalPlaneIOEH(scene);
    handler->addDesiredNode(scene);
    // Unlike attachImplantViews, this builds a fresh message callable for its single handler.
    handler->setSlotsFullHandler(slotsFullMessage(parent));
    canvas->addEventHandler(handler.get());
}
}  // namespace app
