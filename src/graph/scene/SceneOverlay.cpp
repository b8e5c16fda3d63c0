/*
 * Builds a view's widget overlay node and adds the information box, the orientation box and the
 * ruler that the flag bits ask for. The orientation box is 100 by 100 and, with camera following,
 * starts from the camera's current view rotation. The ruler, 60 by 400, joins the window manager
 * only when the overlay accepts it. attachWidgetOverlay feeds in the scene's own orientation and
 * flags.
 */
#include "graph/scene/SceneOverlay.h"

#include "graph/scene/Scenes.h"
#include "graph/scene/SceneWidgets.h"
#include "graph/scene/ViewHost.h"
#include "graph/scene/WidgetOverlay.h"

namespace scene
{
osg::ref_ptr<CWidgetOverlayNode> makeWidgetOverlay(scene::CViewHost* canvas,
                                                   const osg::Matrixd& orientation, int flags)
{
    osg::ref_ptr<CWidgetOverlayNode> overlay = new CWidgetOverlayNode(canvas);
    if (flags & WIDGET_INFO) overlay->addWindow(new CSceneInfoWidget(canvas));
    if (flags & WIDGET_ORIENTATION)
    {
        osg::ref_ptr<CSceneOrientationWidget> box =
            new CSceneOrientationWidget(canvas, 100, 100, orientation, flags);
        overlay->addWindow(box.get());
        if (flags & WIDGET_FOLLOW_CAMERA)
        {
            const osg::Quat rotation =
                canvas->getViewer()->getCamera()->getViewMatrix().getRotate();
            box->getTurningTransform()->setMatrix(osg::Matrixd::rotate(rotation));
            box->getTurningTransform()->dirtyBound();
        }
    }
    if (flags & WIDGET_RULER)
    {
        osg::ref_ptr<CRulerWidget> ruler = new CRulerWidget(canvas, 60, 400);
        if (overlay->addWindow(ruler.get()))
            ruler->attachToWindowManager(overlay->getWindowManager());
    }
    return overlay;
}

void attachWidgetOverlay(CSceneOSG* scene, scene::CViewHost* canvas)
{
    // The temporary reference keeps the new overlay alive until setWidgetOverlay returns.
    scene->setWidgetOverlay(
        makeWidgetOverlay(canvas, scene->getWidgetOrientation(), scene->getWidgetFlags()).get());
}

}  // namespace scene
