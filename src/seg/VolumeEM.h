#pragma once

#include "math/MaxLikelihoodByEM.h"
#include "seg/Segmentation.h"

#include <cstdint>
#include <vector>

namespace seg
{
//! One plane of constant z for CVolumeEM::segmentPlane.
struct SPlaneDescriptor
{
    int z = 0;
    int xSize = 0;
    int ySize = 0;
    //! Nonzero: the plane is skipped.
    int skip = 0;
};

//! Two-class tissue classifier: a Gaussian mixture per class, turned into a
//! decision table over every 16-bit density, then one look-up per voxel.
class CVolumeEM : public CATrainableSegmentation<CVoxelValue>
{
public:
    using tEstimator = tvk::math::CMaxLikelihoodByEM<tvk::math::CVector<double>, 1>;

    //! One entry per int16 density, 32767 included.
    static constexpr int TABLE_SIZE = 65536;
    static constexpr int TABLE_OFFSET = 32768;
    //! Share of its peak below which a density is atypical of a lone class.
    static constexpr double SINGLE_CLASS_THRESHOLD = 0.05;
    //! Distinct sampled densities a component needs within two standard deviations of
    //! its mean: more than one marked voxel and its six neighbours give.
    static constexpr int DISTINCT_DENSITIES_PER_COMPONENT = 8;

    CVolumeEM() = default;
    ~CVolumeEM() override = default;

    //! segmentVolume.
    void segment(const tDensity& density, data::CRegionData& regions, int label) override;
    //! Fits each class that has samples; true. A class gets componentCount components,
    //! fewer when its samples hold too few distinct densities for them (see fitClass).
    bool train(const CTrainingSet<CVoxelValue>& setA,
               const CTrainingSet<CVoxelValue>& setB) override;
    //! Decision per density: 1 class A, 0 class B.
    virtual void buildTable();
    //! Classifies one plane after rebuilding the table; a plane outside either
    //! volume, or marked skip, is left alone.
    virtual void segmentPlane(const tDensity& density, data::CRegionData& regions,
                              const SPlaneDescriptor& plane, int label);
    //! Builds the table, then writes label where class A wins and 0 elsewhere into
    //! every voxel of regions (which has the density volume's size).
    virtual void segmentVolume(const tDensity& density, data::CRegionData& regions, int label);

    bool isTrainedA() const { return m_trainedA; }
    bool isTrainedB() const { return m_trainedB; }
    double getPeakA() const { return m_peakA; }
    double getPeakB() const { return m_peakB; }
    int getComponentCount() const { return m_componentCount; }
    const tEstimator& getEstimatorA() const { return m_estimatorA; }
    const tEstimator& getEstimatorB() const { return m_estimatorB; }
    const std::vector<std::int32_t>& getDecisionTable() const { return m_decisionTable; }
    //! Table entry of a density (the table must be built).
    int decide(int density) const { return m_decisionTable[density + TABLE_OFFSET]; }

private:
    //! Fits one class and returns its mixture density at every table density. Few or
    //! repeated samples let a component collapse onto a density or two; its peak then
    //! dwarfs every other density of the class, which would label little more than
    //! those. So a class has at most one component per DISTINCT_DENSITIES_PER_COMPONENT
    //! distinct densities, and a fit with a component resting on fewer is done again
    //! with one component fewer; a fit where none does is kept as it is.
    void fitClass(const CTrainingSet<CVoxelValue>& set, tEstimator& estimator,
                  std::vector<double>& mixture, double& peak);

    tEstimator m_estimatorA;
    bool m_trainedA = false;
    tEstimator m_estimatorB;
    bool m_trainedB = false;
    int m_componentCount = 4;
    double m_peakA = 0.0;
    double m_peakB = 0.0;
    std::vector<std::int32_t> m_decisionTable;
    //! Mixture density of each class at every table density, kept from training.
    std::vector<double> m_mixtureA;
    std::vector<double> m_mixtureB;
};

}  // namespace seg
