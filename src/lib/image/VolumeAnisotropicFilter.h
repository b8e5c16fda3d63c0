#pragma once

#include "image/DensityVolume.h"
#include "image/VolumeFilter.h"
#include "base/Progress.h"

namespace tvk::img
{
//! Edge-preserving (Perona-Malik) diffusion over the six face neighbours, with a
//! term pulling each voxel back toward its source density.
template <class V>
class CVolumeAnisotropicFilter;

template <>
class CVolumeAnisotropicFilter<CDensityVolume> : public CVolumeFilter<CDensityVolume>,
                                                 public tvk::mod::CProgress
{
public:
    //! kappa in Hounsfield units (<= 0 acts as 1); iterations below 1: no limit.
    CVolumeAnisotropicFilter(double kappa, int iterations);

    //! Filters source into destination. True when the run converged or reached
    //! the iteration limit; false when the source has no margin or the progress
    //! callback cancelled (destination then holds the last finished sweep).
    //! Throws std::bad_alloc ("bad allocation") when the work volume cannot be had.
    bool operator()(const CDensityVolume& source, CDensityVolume& destination) override;

    double getKappa() const { return m_kappa; }
    int getIterations() const { return m_iterations; }
    //! Number of sweeps the last run finished.
    int getSweeps() const { return m_sweeps; }

private:
    double m_kappa;
    double m_invKappa;
    int m_iterations;
    int m_sweeps = 0;
};

}  // namespace tvk::img
