#pragma once

#include "graph/scene/ViewHost.h"
#include <osg/Matrixd>
#include <osg/ref_ptr>

namespace scene
{
class CSceneOSG;
class CWidgetOverlayNode;

//! The overlay of a view: the information box (flag 1), the orientation box (flag 2,
//! turned by orientation; flags 8, 16 and 32 pick its letters, 64 turns it with the
//! camera, starting from the camera's current view) and the ruler (flag 4), which
//! follows the overlay's size.
osg::ref_ptr<CWidgetOverlayNode> makeWidgetOverlay(scene::CViewHost* canvas,
                                                   const osg::Matrixd& orientation, int flags);

//! Builds the overlay the scene asks for (its orientation and flags) and puts it in place.
void attachWidgetOverlay(CSceneOSG* scene, scene::CViewHost* canvas);

}  // namespace scene
