#pragma once

class OSGwxCanvas;
class wxWindow;

namespace scene
{
class CSceneOSG;
}

namespace app
{
//! Puts the twenty implant slots into the 3D view and the three slice views and
//! installs the implant operations (add, remove, retype, inspect) on their canvases.
//! `scenes` and `canvases` are in the order 3D, axial, coronal, sagittal.
void attachImplantViews(scene::CSceneOSG* const (&scenes)[4], OSGwxCanvas* const (&canvases)[4],
                        wxWindow* parent);
}  // namespace app
