#pragma once

class OSGwxCanvas;
class wxWindow;

namespace scene
{
class CSceneBase;
class CSceneOSG;
}  // namespace scene

namespace app
{
//! Puts the twenty implant slots into the 3D view and the three slice views and
//! installs the implant operations (add, remove, retype, inspect) on their canvases.
//! `scenes` and `canvases` are in the order 3D, axial, coronal, sagittal.
void attachImplantViews(scene::CSceneOSG* const (&scenes)[4], OSGwxCanvas* const (&canvases)[4],
                        wxWindow* parent);

//! The same for the normal-slice view: its implants are those that reach the normal
//! plane, and a press anywhere in its scene can start an implant there.
void attachNormalImplantView(scene::CSceneBase* scene, OSGwxCanvas* canvas, wxWindow* parent);
}  // namespace app
