/*
 * Reads densities at whole voxel indices to train a segmentation. value reads one voxel,
 * truncating each coordinate; sample adds that voxel and its six face neighbours to the training
 * set.
 */
#include "seg/Sampler.h"

#include "data/volume/DensityData.h"

namespace seg
{
double CVoxelNeighbourhoodSampler::value(const osg::Vec3f& position,
                                         const data::CDensityData& density)
{
    const tvk::img::CDensityVolume& volume = density;
    // int() truncates toward zero: (3.7, 2.2, 0.9) reads voxel (3, 2, 0).
    return static_cast<double>(volume.get(static_cast<int>(position.x()),
                                          static_cast<int>(position.y()),
                                          static_cast<int>(position.z())));
}

void CVoxelNeighbourhoodSampler::sample(const osg::Vec3f& p, const data::CDensityData& density)
{
    const osg::Vec3f steps[7] = {
        osg::Vec3f(0, 0, 0),  osg::Vec3f(1, 0, 0), osg::Vec3f(-1, 0, 0), osg::Vec3f(0, 1, 0),
        osg::Vec3f(0, -1, 0), osg::Vec3f(0, 0, 1), osg::Vec3f(0, 0, -1),
    };
    // Seven values are added per position, in the order of steps.
    for (const osg::Vec3f& step : steps)
    {
        m_trainingSet.add(value(p + step, density));
    }
}

}  // namespace seg
