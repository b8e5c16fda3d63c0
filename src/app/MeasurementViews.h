#pragma once

#include <osg/ref_ptr>

#include <array>

class OSGwxCanvas;

namespace osg
{
class Node;
}

namespace scene
{
class CMeasurementsEH;
class CSceneBase;
class CSceneOSG;
}  // namespace scene

namespace app
{
//! The measurement handlers of the views that measure: the 3D view, the three slice
//! views and the normal-slice view. They live on their canvases; this keeps them to
//! clear them all at once.
class CMeasurementViews
{
public:
    //! `scenes` and `canvases` in the order 3D, axial, coronal, sagittal; hits on
    //! `normal3DSlice` count as hits on a slice of the 3D view.
    CMeasurementViews(scene::CSceneOSG* const (&scenes)[4], OSGwxCanvas* const (&canvases)[4],
                      scene::CSceneBase* normalScene, OSGwxCanvas* normalCanvas,
                      osg::Node* normal3DSlice);
    ~CMeasurementViews();

    //! Removes the measurements drawn in every view.
    void clear();
    //! Whether any view shows a measurement.
    bool any() const;
    //! The handler of a view: 0 3D, 1 axial, 2 coronal, 3 sagittal, 4 normal slice.
    scene::CMeasurementsEH* handler(int view) const;

    static constexpr int VIEWS = 5;

private:
    std::array<osg::ref_ptr<scene::CMeasurementsEH>, VIEWS> m_handlers;
};
}  // namespace app
