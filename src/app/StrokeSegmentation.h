#pragma once

#include "module/Signal.h"
#include "seg/Sampler.h"
#include "seg/StrokeSegmentation.h"

#include <osg/Array>

namespace app
{
//! Ties the strokes of the views to the tissue segmentation: each finished stroke is
//! sampled into its class (right button: class B, any other: class A) and the run
//! labels the region volume from every stroke sampled so far.
class CStrokeSegmentationLink
{
public:
    CStrokeSegmentationLink();
    ~CStrokeSegmentationLink();
    CStrokeSegmentationLink(const CStrokeSegmentationLink&) = delete;
    CStrokeSegmentationLink& operator=(const CStrokeSegmentationLink&) = delete;

    void onStroke(const osg::Vec3Array* voxels, int button, int view);

    seg::CStrokeSegmentation& getSegmentation() { return m_segmentation; }

private:
    seg::CVoxelNeighbourhoodSampler m_samplerA;
    seg::CVoxelNeighbourhoodSampler m_samplerB;
    seg::CStrokeSegmentation m_segmentation;
    tvk::mod::CSignalConnection m_connection;
};

}  // namespace app
