#pragma once

#include <osg/Array>
#include <osgGA/GUIEventHandler>

namespace scene
{
//! Strokes on the slices of a view while the program is in the segmentation stroke
//! mode: a press on a slice begins a stroke with its button, drags extend it, and the
//! release hands the stroke's voxels (whole voxel indices of the active data set) on
//! with CAppMode::strokeSignal (voxels, button, view id). Presses off the slices start
//! nothing; other modes pass every event on.
class CStrokeEventHandler : public osgGA::GUIEventHandler
{
public:
    explicit CStrokeEventHandler(int viewId = 0) : m_viewId(viewId) {}

    bool handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) override;

protected:
    ~CStrokeEventHandler() override = default;

private:
    int m_viewId;
    int m_button = 0;
    osg::ref_ptr<osg::Vec3Array> m_voxels;
};

}  // namespace scene
