/*
 * Connects to the application mode's stroke signal for as long as the object lives, and feeds the
 * voxels of each non-empty stroke into the stroke segmentation, which runs again whenever
 * addStroke gives a non-zero result.
 */
#include "app/StrokeSegmentation.h"

#include "graph/osg/AppMode.h"

#include <vector>

namespace app
{
CStrokeSegmentationLink::CStrokeSegmentationLink() : m_segmentation(m_samplerA, m_samplerB)
{
    m_connection = scene::CAppMode::getInstance()->strokeSignal.connect(
        this, &CStrokeSegmentationLink::onStroke);
}

CStrokeSegmentationLink::~CStrokeSegmentationLink()
{
    scene::CAppMode::getInstance()->strokeSignal.disconnect(m_connection);
}

void CStrokeSegmentationLink::onStroke(const osg::Vec3Array* voxels, int button, int)
{
    if (!voxels || voxels->empty()) return;
    const std::vector<osg::Vec3f> stroke(voxels->begin(), voxels->end());
    if (m_segmentation.addStroke(stroke, button) == 0) return;
    m_segmentation.run();
}

}  // namespace app
