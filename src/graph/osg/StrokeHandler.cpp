/*
 * Collects a stroke in the segmentation stroke mode: a press on a slice opens a voxel array, drags
 * and the release append the picked voxels, and the release sends the array through strokeSignal.
 */
#include "graph/osg/StrokeHandler.h"

#include "graph/osg/AppMode.h"
#include "graph/osg/SceneEventHandlers.h"
#include "graph/osg/Scenes.h"

#include <osgViewer/View>

namespace scene
{
bool CStrokeEventHandler::handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa)
{
    if (CAppMode::getInstance()->current != CAppMode::MODE_SEGMENTATION_STROKE)
    {
        // Leaving the mode drops any stroke in progress, so a later drag or release without a new
        // press sends nothing.
        m_voxels = nullptr;
        return false;
    }
    const auto type = ea.getEventType();
    if (type != osgGA::GUIEventAdapter::PUSH && type != osgGA::GUIEventAdapter::DRAG &&
        type != osgGA::GUIEventAdapter::RELEASE)
        return false;
    auto* view = dynamic_cast<osgViewer::View*>(&aa);
    auto* scene = view ? dynamic_cast<CSceneBase*>(view->getSceneData()) : nullptr;
    if (!scene) return false;

    osg::Vec3f voxel;
    const bool onSlice = pickSliceVoxel(ea, *view, *scene, voxel);
    if (type == osgGA::GUIEventAdapter::PUSH)
    {
        if (!onSlice) return true;
        m_button = ea.getButton();
        m_voxels = new osg::Vec3Array;
    }
    if (!m_voxels) return true;
    // Positions off the slices are skipped without ending the stroke.
    if (onSlice) m_voxels->push_back(voxel);
    if (type == osgGA::GUIEventAdapter::RELEASE)
    {
        // Taken first: a listener may start another stroke.
        osg::ref_ptr<osg::Vec3Array> stroke = m_voxels;
        m_voxels = nullptr;
        CAppMode::getInstance()->strokeSignal.invoke(stroke.get(), m_button, m_viewId);
    }
    return true;
}

}  // namespace scene
