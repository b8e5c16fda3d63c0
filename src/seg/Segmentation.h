#pragma once

#include "base/Object.h"
#include "image/DensityVolume.h"
#include "seg/TrainingSet.h"

namespace data
{
class CRegionData;
}

namespace seg
{
//! Labels the voxels of a region volume from a density volume.
class CASegmentation : public tvk::base::CObject
{
public:
    //! The density volume of a data set; the patient's density data is one.
    using tDensity = tvk::img::CDensityVolume;

    //! Writes label or 0 into every voxel of regions.
    virtual void segment(const tDensity& density, data::CRegionData& regions, int label) = 0;
};

//! A segmentation learnt from samples of two classes.
template <class TKind>
class CATrainableSegmentation : public CASegmentation
{
public:
    //! Learns class A from setA and class B from setB; a class without samples keeps its state.
    virtual bool train(const CTrainingSet<TKind>& setA, const CTrainingSet<TKind>& setB) = 0;
};

}  // namespace seg
