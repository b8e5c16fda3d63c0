#pragma once

#include "base/Object.h"
#include "seg/TrainingSet.h"

#include <osg/Vec3f>

namespace data
{
class CDensityData;
}

namespace seg
{
//! Owner of one training set.
template <class TKind>
class CSamplerBase : public tvk::base::CObject
{
public:
    CTrainingSet<TKind>& getTrainingSet() { return m_trainingSet; }
    const CTrainingSet<TKind>& getTrainingSet() const { return m_trainingSet; }

protected:
    CTrainingSet<TKind> m_trainingSet;
};

//! Turns a marked position of a data set into samples of its training set.
template <class TKind, class TPosition, class TData>
class CSampler : public CSamplerBase<TKind>
{
public:
    //! Appends the samples of position to the training set.
    virtual void sample(const TPosition& position, const TData& data) = 0;
    //! The value at position.
    virtual double value(const TPosition& position, const TData& data) = 0;
};

//! Samples a voxel and its six face neighbours. Positions are whole voxel
//! indices inside the volume; a neighbour on the border lies in the margin.
class CVoxelNeighbourhoodSampler : public CSampler<CVoxelValue, osg::Vec3f, data::CDensityData>
{
public:
    //! Seven samples: p, then p +- x, p +- y, p +- z, each plus before minus.
    void sample(const osg::Vec3f& position, const data::CDensityData& density) override;
    //! The density at voxel (int(p.x), int(p.y), int(p.z)).
    double value(const osg::Vec3f& position, const data::CDensityData& density) override;
};

}  // namespace seg
