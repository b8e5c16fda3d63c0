#pragma once

#include "math/Matrix.h"
#include "math/PseudoRNG.h"
#include "math/Vector.h"

#include <cmath>
#include <vector>

namespace tvk::math
{
//! One Gaussian of a mixture, with the cached inverse variance and normalisation.
struct SGaussianComponent
{
    //! Floor of every variance before use.
    static constexpr double MIN_VARIANCE = 0.001;
    //! sqrt(2 * pi).
    static constexpr double SQRT_TWO_PI = 2.506628274631001;

    double weight = 0.0;
    double mean = 0.0;
    double variance = 0.0;
    double inverseVariance = 0.0;
    double norm = 0.0;
    //! The cached values must be recomputed before use.
    bool dirty = false;

    //! Floors the variance and recomputes the cache when dirty.
    void refresh()
    {
        if (!dirty) return;
        if (variance < MIN_VARIANCE) variance = MIN_VARIANCE;
        norm = 1.0 / (std::sqrt(variance) * SQRT_TWO_PI);
        inverseVariance = 1.0 / variance;
        dirty = false;
    }

    //! Normal density at x.
    double density(double x)
    {
        refresh();
        const double d = x - mean;
        return norm * std::exp(-0.5 * d * d * inverseVariance);
    }
};

//! Maximum-likelihood estimator of a mixture by expectation maximisation.
template <class TSamples, int Dim>
class CMaxLikelihoodByEM;

//! One-dimensional Gaussian mixture grown from one component by splitting the
//! widest, with the means perturbed between EM runs and components that lie too
//! close re-seeded. Not thread-safe.
//!
//! Samples of equal value have equal responsibilities, so the estimator works on
//! the distinct sample values with their counts: density samples are whole
//! Hounsfield values and repeat a lot.
template <>
class CMaxLikelihoodByEM<CVector<double>, 1>
{
public:
    using tComponents = std::vector<SGaussianComponent>;

    //! Relative change of the log-likelihood that ends an EM cycle.
    static constexpr double TOLERANCE = 1e-6;
    //! Log-likelihood term of a sample of zero mixture density.
    static constexpr double ZERO_LIKELIHOOD_TERM = -1e10;

    CMaxLikelihoodByEM();
    virtual ~CMaxLikelihoodByEM();

    //! Fits count components; false, with nothing changed, when there are no samples.
    //! Throws std::bad_alloc when count x samples exceeds the int32 range.
    virtual bool estimate(const CVector<double>& samples, int count);
    //! Fits with the component count of minimal description length, writing the
    //! criterion to the application log; false when there are no samples.
    virtual bool estimateByMDL(const CVector<double>& samples);

    int getNumOfComponents() const { return static_cast<int>(m_components.size()); }
    const tComponents& getComponents() const { return m_components; }
    double getWeight(int i) const { return m_components[i].weight; }
    double getMean(int i) const { return m_components[i].mean; }
    double getVariance(int i) const { return m_components[i].variance; }
    //! Density of component i at x.
    double getDensity(int i, double x) { return m_components[i].density(x); }
    //! Sum over the components of weight x density at x.
    double getMixtureDensity(double x);
    //! The distinct values of the samples of the last fit, increasing.
    const std::vector<double>& getValues() const { return m_values; }

protected:
    //! E step: responsibilities of each component for each sample value.
    void expectation();
    //! M step: weights, means and variances from the responsibilities.
    void maximisation();
    //! Log-likelihood of all samples under the present mixture.
    double logLikelihood();
    //! Splits the widest component into the first pair found too close; true when it did.
    bool separate();
    //! Ten perturbed EM cycles; returns the last cycle's log-likelihood.
    double run(double tolerance);

    void perturb(double scale);
    //! Replaces the components (tests of the separation rules).
    void setComponents(const tComponents& components);
    int findWidest() const;
    void split(int from, int into);
    bool isSeparated(int i, int j, double factor) const;

private:
    //! Takes the distinct values of the samples and their counts.
    void setSamples(const CVector<double>& samples);
    void initFromData();
    //! Resizes the responsibilities for count components.
    void allocate(int count);
    //! Appends a component and splits the widest into it.
    void grow();

    tComponents m_components;
    //! One row per component, one column per distinct sample value.
    CMatrix<double> m_responsibilities;
    CUniformPRNG m_uniform;
    CNormalPRNG m_normal;

    std::vector<double> m_values;
    std::vector<double> m_counts;
    //! Number of samples (sum of the counts).
    int m_sampleCount = 0;
    //! Mixture density per distinct value, valid while m_productsValid.
    std::vector<double> m_sums;
    //! The responsibilities hold weight x density (not yet normalised) of the
    //! present components: the log-likelihood leaves them for the next E step.
    bool m_productsValid = false;
};

}  // namespace tvk::math
