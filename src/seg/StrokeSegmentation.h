#pragma once

#include "seg/Sampler.h"

#include <osg/Vec3f>

#include <memory>
#include <string>
#include <vector>

namespace data
{
class CSnapshot;
}

namespace seg
{
//! Tissue segmentation trained by strokes: the voxels of strokes drawn with the right
//! button are samples of class B, those of any other button samples of class A. A run
//! fits both classes and labels the whole region volume (entry 501): 1 where class A
//! wins, 0 elsewhere; the labels before the run go to the undo manager first, and the
//! region overlay is switched on so the slices show the result.
class CStrokeSegmentation
{
public:
    //! The mouse button whose strokes train class B.
    static constexpr int BUTTON_RIGHT = 4;
    static constexpr int LABEL = 1;

    CStrokeSegmentation(CVoxelNeighbourhoodSampler& samplerA, CVoxelNeighbourhoodSampler& samplerB)
        : m_samplerA(samplerA), m_samplerB(samplerB)
    {
    }

    //! Samples the voxels of one stroke (whole voxel indices of the active data set) into
    //! the class of button: see sampledVoxels. Answers the count of voxels sampled.
    int addStroke(const std::vector<osg::Vec3f>& voxels, int button);

    //! The voxels of a stroke that are sampled, in stroke order: every voxel the line
    //! through its points crosses, a face neighbour of the one before, once per passage;
    //! voxels off the density volume left out. The view reports the pointer only now and
    //! then: a quick stroke would otherwise be sampled at a point or two. A point further
    //! off the volume than its margin is moved onto the margin first.
    static std::vector<osg::Vec3f> sampledVoxels(const std::vector<osg::Vec3f>& voxels,
                                                 const data::CDensityData& density);

    //! Trains and labels. False, with a log line and the labels as they were, when the
    //! region volume does not match the density volume; false, with a log line and entry
    //! 501 announced so the views show its true state, when a step throws.
    bool run();
    //! As run(), with learnt chained to the undo step of the labels, which takes it over:
    //! undoing the step also takes back what learnt covers. Left with the caller when the
    //! run makes no step.
    bool run(std::unique_ptr<data::CSnapshot>& learnt);

    //! Why the last run failed (empty after a success).
    const std::string& getError() const { return m_error; }

private:
    bool runUnguarded(std::unique_ptr<data::CSnapshot>& learnt);

    CVoxelNeighbourhoodSampler& m_samplerA;
    CVoxelNeighbourhoodSampler& m_samplerB;
    std::string m_error;
};

}  // namespace seg
