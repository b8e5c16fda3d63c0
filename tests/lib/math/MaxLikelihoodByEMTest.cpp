/*
 * Checks a one-dimensional Gaussian mixture fitted by expectation maximization. The tests cover
 * the component density and its variance floor, empty and single-sample input, recovery of known
 * modes from seeded data, repeatability, the split and reseed rules, allocation failure, and the
 * MDL search over component counts with its log output. CProbe opens the protected separation
 * steps so they can be driven on hand-built components. SReference repeats the whole fit with
 * plain loops: it starts from one component, runs cycles of perturbation, separation and EM, and
 * splits the widest component until the count is reached. The last test requires the estimator to
 * match it within tight tolerances.
 */
#include "math/MaxLikelihoodByEM.h"

#include "base/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

using tvk::math::CMaxLikelihoodByEM;
using tvk::math::CNormalPRNG;
using tvk::math::CVector;
using tvk::math::SGaussianComponent;

namespace
{
using tEstimator = CMaxLikelihoodByEM<CVector<double>, 1>;

//! Opens the separation rules to the tests.
class CProbe : public tEstimator
{
public:
    using tEstimator::findWidest;
    using tEstimator::isSeparated;
    using tEstimator::separate;
    using tEstimator::setComponents;
    using tEstimator::split;
};

// The component is marked dirty, so its first density call applies the variance floor and clears
// the flag, as the first test checks.
SGaussianComponent component(double mean, double variance, double weight = 1.0)
{
    SGaussianComponent c;
    c.mean = mean;
    c.variance = variance;
    c.weight = weight;
    c.dirty = true;
    return c;
}

//! Whole-number samples of two normal modes, as voxel densities are.
CVector<double> twoModes(int n, double wA, double meanA, double sdA, double meanB, double sdB)
{
    // The fixed seed makes every call with the same arguments return the same data. The first n *
    // wA samples come from mode A and the rest from B; for example, n = 20000 and wA = 0.3 give
    // 6000 and 14000.
    CVector<double> v(n);
    CNormalPRNG rng(4242);
    const int nA = static_cast<int>(n * wA);
    for (int i = 0; i < n; ++i)
    {
        v[i] = std::round(i < nA ? rng.random(meanA, sdA) : rng.random(meanB, sdB));
    }
    return v;
}

struct SCluster
{
    double weight = 0.0;
    double mean = 0.0;
};

//! Sums the components on each side of a split point (K = 4 splits a mode into parts).
std::vector<SCluster> clusters(const tEstimator& e, double splitAt)
{
    // Index 0 gathers components whose mean is below splitAt and index 1 the rest. Each side's
    // weighted sum of means is then divided by its summed weight, so a side with no component ends
    // with weight 0 and mean 0/0.
    std::vector<SCluster> c(2);
    for (const SGaussianComponent& g : e.getComponents())
    {
        SCluster& s = c[g.mean < splitAt ? 0 : 1];
        s.weight += g.weight;
        s.mean += g.weight * g.mean;
    }
    for (SCluster& s : c) s.mean /= s.weight;
    return c;
}

struct CRecorder : tvk::base::CLogChannel
{
    std::vector<std::string> lines;
    void write(const char* text) override
    {
        // Empty writes are dropped, so lines holds only non-empty text, which is what the line
        // count in the MDL test relies on.
        if (*text) lines.emplace_back(text);
    }
};

}  // namespace

TEST(GaussianComponent, DensityFloorsTheVarianceOnFirstUse)
{
    SGaussianComponent c = component(2.0, 0.0);
    // At variance 0 the density is evaluated with the floored variance 0.001; 2.506628274631001 is
    // the square root of 2 pi.
    const double peak = 1.0 / (std::sqrt(0.001) * 2.506628274631001);
    EXPECT_DOUBLE_EQ(c.density(2.0), peak);
    EXPECT_DOUBLE_EQ(c.variance, 0.001);
    EXPECT_FALSE(c.dirty);

    SGaussianComponent d = component(0.0, 4.0);
    // With mean 0, variance 4 and x = 2, the sample is one standard deviation out, so the density
    // is exp(-1/2) over sd 2 times sqrt(2 pi).
    EXPECT_DOUBLE_EQ(d.density(2.0), std::exp(-0.5) / (2.0 * 2.506628274631001));
}

TEST(MaxLikelihoodByEM, NoSamplesFailsAndKeepsTheFit)
{
    tEstimator e;
    CVector<double> none;
    // An empty sample must fail both the fixed count and the MDL search, and leave no components.
    EXPECT_FALSE(e.estimate(none, 4));
    EXPECT_FALSE(e.estimateByMDL(none));
    EXPECT_EQ(e.getNumOfComponents(), 0);

    CVector<double> some(3);
    some[0] = 1;
    some[1] = 2;
    some[2] = 3;
    ASSERT_TRUE(e.estimate(some, 1));
    const double mean = e.getMean(0);
    // A failed call after a good one must leave the earlier one-component fit, including its mean,
    // unchanged.
    EXPECT_FALSE(e.estimate(none, 2));
    ASSERT_EQ(e.getNumOfComponents(), 1);
    EXPECT_EQ(e.getMean(0), mean);
}

TEST(MaxLikelihoodByEM, OneComponentIsTheSampleMeanAndVariance)
{
    const double xs[] = {-3.5, 1.25, 2.0, 2.0, 10.0, 0.125};
    CVector<double> v(6);
    double sum = 0;
    for (int i = 0; i < 6; ++i) sum += (v[i] = xs[i]);
    const double mean = sum / 6;
    double sq = 0;
    for (double x : xs) sq += (x - mean) * (x - mean);

    // A count of 0 is expected to act like 1 and give a single component.
    for (int count : {0, 1})
    {
        tEstimator e;
        ASSERT_TRUE(e.estimate(v, count));
        ASSERT_EQ(e.getNumOfComponents(), 1);
        // The perturbed means of K = 1 are pulled back by every M step.
        EXPECT_NEAR(e.getMean(0), mean, 1e-9) << count;
        // The expected variance is the population one, divided by n = 6 rather than n - 1.
        EXPECT_NEAR(e.getVariance(0), sq / 6, 1e-9) << count;
        EXPECT_DOUBLE_EQ(e.getWeight(0), 1.0);
    }
}

TEST(MaxLikelihoodByEM, OneSampleGivesTheFlooredVariance)
{
    CVector<double> v(1, 7.0);
    tEstimator e;
    ASSERT_TRUE(e.estimate(v, 1));
    EXPECT_DOUBLE_EQ(e.getMean(0), 7.0);
    // A single sample has zero spread, so the variance sits at the 0.001 floor.
    EXPECT_DOUBLE_EQ(e.getVariance(0), 0.001);

    // More components than distinct values still gives the count asked for.
    tEstimator f;
    ASSERT_TRUE(f.estimate(v, 3));
    ASSERT_EQ(f.getNumOfComponents(), 3);
    // Each of the three components must keep at least the floor, and the weights must still sum to
    // one.
    double weights = 0;
    for (int i = 0; i < 3; ++i)
    {
        weights += f.getWeight(i);
        EXPECT_GE(f.getVariance(i), 0.001);
    }
    EXPECT_NEAR(weights, 1.0, 1e-12);
}

TEST(MaxLikelihoodByEM, RecoversTwoSeparatedModes)
{
    // 30% of 20000 samples lie around -500 (sd 80) and 70% around 800 (sd 150). The split point
    // 150 lies between the modes, so clusters() can sum the parts each mode gets when K = 4.
    const CVector<double> v = twoModes(20000, 0.3, -500.0, 80.0, 800.0, 150.0);
    for (int count : {2, 4})
    {
        tEstimator e;
        ASSERT_TRUE(e.estimate(v, count));
        ASSERT_EQ(e.getNumOfComponents(), count);
        const std::vector<SCluster> c = clusters(e, 150.0);
        EXPECT_NEAR(c[0].weight, 0.3, 0.005) << count;
        EXPECT_NEAR(c[1].weight, 0.7, 0.005) << count;
        EXPECT_NEAR(c[0].mean, -500.0, 3.0) << count;
        EXPECT_NEAR(c[1].mean, 800.0, 5.0) << count;
        if (count == 2)
        {
            // Component order is not fixed, so the index with the lower mean is found before the
            // standard deviations are checked.
            const int a = e.getMean(0) < e.getMean(1) ? 0 : 1;
            EXPECT_NEAR(std::sqrt(e.getVariance(a)), 80.0, 3.0);
            EXPECT_NEAR(std::sqrt(e.getVariance(1 - a)), 150.0, 5.0);
        }
    }
}

TEST(MaxLikelihoodByEM, SameSeedSameFitAndNoiseContinuesOnTheSameEstimator)
{
    const CVector<double> v = twoModes(5000, 0.5, 0.0, 30.0, 400.0, 60.0);
    tEstimator a, b;
    // Two fresh estimators start their generators alike, so the fits must match bit for bit.
    ASSERT_TRUE(a.estimate(v, 4));
    ASSERT_TRUE(b.estimate(v, 4));
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(a.getMean(i), b.getMean(i));
        EXPECT_EQ(a.getWeight(i), b.getWeight(i));
        EXPECT_EQ(a.getVariance(i), b.getVariance(i));
    }
    // The generator keeps running, so a second fit on a used estimator is no replay.
    tEstimator fresh;
    ASSERT_TRUE(fresh.estimate(v, 2));
    ASSERT_TRUE(a.estimate(v, 2));
    bool same = true;
    for (int i = 0; i < 2; ++i) same = same && a.getMean(i) == fresh.getMean(i);
    EXPECT_FALSE(same);
}

TEST(MaxLikelihoodByEM, WidestIsTheFirstOfTheLargestVariance)
{
    CProbe p;
    // With variances 2, 9, 9, 3 the strict comparison picks index 1, the first 9, not the tie at
    // index 2.
    p.setComponents({component(0, 2), component(5, 9), component(9, 9), component(1, 3)});
    EXPECT_EQ(p.findWidest(), 1);
    p.setComponents({component(0, 2)});
    EXPECT_EQ(p.findWidest(), 0);
}

TEST(MaxLikelihoodByEM, SplitHalvesTheWeightAndMovesTheMeansBySdOverTwo)
{
    CProbe p;
    // Mean 10, variance 16 (sd 4) and weight 0.8 split into 12 and 8, each with weight 0.4, and
    // the variance is copied into the default-built target.
    p.setComponents({component(10, 16, 0.8), SGaussianComponent()});
    p.split(0, 1);
    const auto& c = p.getComponents();
    EXPECT_DOUBLE_EQ(c[0].mean, 12.0);
    EXPECT_DOUBLE_EQ(c[1].mean, 8.0);
    EXPECT_DOUBLE_EQ(c[0].weight, 0.4);
    EXPECT_DOUBLE_EQ(c[1].weight, 0.4);
    EXPECT_DOUBLE_EQ(c[1].variance, 16.0);
    EXPECT_TRUE(c[1].dirty);
}

TEST(MaxLikelihoodByEM, SeparationFactorGrowsWithTheComponentCount)
{
    // k components of variance 1 spaced d apart are separated when d >= factor.
    struct SCase
    {
        int k;
        double factor;
    };
    // The factor is 1 up to k = 4, then (k - 4) / 2 + 1 in integer arithmetic: k = 6 and 7 give 2,
    // and k = 8 and 9 give 3, as in SReference::separate.
    for (SCase c : {SCase{2, 1}, SCase{4, 1}, SCase{5, 1}, SCase{6, 2}, SCase{7, 2}, SCase{8, 3},
                    SCase{9, 3}})
    {
        // At exactly the factor no pair is too close and separate() returns false. At 0.01 below,
        // neighbours are closer than factor times sd 1, so it reseeds and returns true.
        for (double d : {c.factor, c.factor - 0.01})
        {
            CProbe p;
            std::vector<SGaussianComponent> comps;
            for (int i = 0; i < c.k; ++i) comps.push_back(component(i * d, 1.0));
            p.setComponents(comps);
            EXPECT_EQ(p.separate(), d < c.factor) << c.k << " " << d;
        }
    }
    CProbe one;
    one.setComponents({component(0, 1)});
    // With one component there is no pair, so nothing is reseeded.
    EXPECT_FALSE(one.separate());
    EXPECT_FALSE(one.isSeparated(0, 1, 1.0));
}

TEST(MaxLikelihoodByEM, CloseComponentsAreReseededFromTheWidest)
{
    struct SCase
    {
        const char* name;
        std::vector<SGaussianComponent> comps;
        int moved;  // the component that takes the split
        int widest;
    };
    // In the first case |0 - 0.5| < 1 * sqrt(1), and the widest (variance 25) moves to 52.5 while
    // 1 takes 47.5. In the second, pair (0, 1) is 100 apart but |0 - 1| < sqrt(9) = 3; the widest
    // is 2, the later of that pair, so 0 takes the split: 2 goes to 2.5 and 0 to -0.5.
    const std::vector<SCase> cases = {
        // 0 and 1 too close; the widest (2) is split into the later one, 1.
        {"into the later", {component(0, 1), component(0.5, 1), component(50, 25)}, 1, 2},
        // 0 and 2 too close; 2 is the widest, so it is split into the earlier one.
        {"widest is the later", {component(0, 4), component(100, 1), component(1, 9)}, 0, 2},
    };
    for (const SCase& c : cases)
    {
        CProbe p;
        p.setComponents(c.comps);
        ASSERT_TRUE(p.separate()) << c.name;
        // c.comps is the unchanged input, so the expected values come from the widest component as
        // it was before the split.
        const SGaussianComponent& w = c.comps[c.widest];
        const double sd = std::sqrt(w.variance);
        EXPECT_DOUBLE_EQ(p.getMean(c.widest), w.mean + sd / 2) << c.name;
        EXPECT_DOUBLE_EQ(p.getMean(c.moved), w.mean - sd / 2) << c.name;
        EXPECT_DOUBLE_EQ(p.getVariance(c.moved), w.variance) << c.name;
    }
}

TEST(MaxLikelihoodByEM, TooManyComponentsForTheMatrixThrow)
{
    // 4096 components by 2^20 samples is 2^32 cells, beyond the int32 count at which the matrix
    // tests expect bad_alloc. The fit must stay empty after the throw.
    CVector<double> v(1 << 20);
    tEstimator e;
    EXPECT_THROW(e.estimate(v, 4096), std::bad_alloc);
    EXPECT_EQ(e.getNumOfComponents(), 0);
}

TEST(MaxLikelihoodByEM, MdlChoosesTwoModesAndLogsTheCriterion)
{
    // The recorder is registered with the global log before the fit, so every note the MDL search
    // writes lands in lines.
    tvk::base::CSharedPtr<CRecorder> rec(new CRecorder);
    tvk::base::CGlobalLog::getInstance()->registerChannel(rec.get());
    const CVector<double> v = twoModes(4000, 0.4, -300.0, 40.0, 600.0, 70.0);
    tEstimator e;
    ASSERT_TRUE(e.estimateByMDL(v));
    EXPECT_EQ(e.getNumOfComponents(), 2);
    const std::vector<SCluster> c = clusters(e, 150.0);
    EXPECT_NEAR(c[0].weight, 0.4, 0.01);
    EXPECT_NEAR(c[0].mean, -300.0, 5.0);
    ASSERT_GE(rec->lines.size(), 4u);
    // The first note prints the starting criterion, the largest double shown with six significant
    // digits.
    EXPECT_EQ(rec->lines[0], "<note> Initial MDL = 1.79769e+308\n");
    // One line per model tried: 1, 2 and the rejected 3.
    EXPECT_EQ(rec->lines.size(), 4u);
    // rfind at position 0 checks that the line starts with the prefix.
    EXPECT_EQ(rec->lines[1].rfind("<note> MDL = ", 0), 0u);
}

namespace
{
//! The fit written out sample by sample with a k x n responsibility matrix, in
//! the order the estimator must keep: perturb, separate, then EM iterations.
struct SReference
{
    // comps is the running mixture, x the samples as plain doubles, and r[j][i] the responsibility
    // of component j for sample i.
    std::vector<SGaussianComponent> comps;
    std::vector<double> x;
    std::vector<std::vector<double>> r;
    // 1537 is the seed whose first states, divided by 2147483647, equal the default-seed values in
    // the generator tests, so the perturbations follow the same sequence as the estimator's.
    CNormalPRNG normal{1537};

    double mixture(double v)
    {
        double s = 0;
        for (auto& c : comps) s += c.weight * c.density(v);
        return s;
    }
    double loglik()
    {
        double l = 0;
        for (double v : x)
        {
            const double s = mixture(v);
            // A sample whose densities all underflow to zero, as in the apart set, adds a finite
            // -1e10 instead of minus infinity.
            l += (s == 0 || std::log(s) < -5e9) ? -1e10 : std::log(s);
        }
        return l;
    }
    void em()
    {
        const std::size_t k = comps.size(), n = x.size();
        r.assign(k, std::vector<double>(n));
        for (std::size_t i = 0; i < n; ++i)
        {
            double sum = 0;
            for (std::size_t j = 0; j < k; ++j)
                sum += (r[j][i] = comps[j].weight * comps[j].density(x[i]));
            // When every density underflows, the sample keeps zero responsibilities instead of
            // being divided by zero.
            if (sum > 0)
                for (std::size_t j = 0; j < k; ++j) r[j][i] /= sum;
        }
        for (std::size_t j = 0; j < k; ++j)
        {
            double s = 0, t = 0, q = 0;
            for (std::size_t i = 0; i < n; ++i)
            {
                s += r[j][i];
                t += r[j][i] * x[i];
                // The spread uses the mean from before this M step, since comps[j].mean is only
                // overwritten below.
                q += r[j][i] * (x[i] - comps[j].mean) * (x[i] - comps[j].mean);
            }
            // A component with no responsibility gets g = 1, so its mean and variance become 0
            // rather than 0/0.
            const double g = s > 0 ? 1 / s : 1;
            comps[j].weight = s / n;
            comps[j].mean = g * t;
            comps[j].variance = g * q;
            comps[j].dirty = true;
            comps[j].refresh();
        }
    }
    int widest()
    {
        int w = 0;
        for (int i = 1; i < int(comps.size()); ++i)
            if (comps[i].variance > comps[w].variance) w = i;
        return w;
    }
    void split(int p, int q)
    {
        // sd and weight are read before p changes. q copies p's mean and variance, then the two
        // move sd/2 apart and share the weight.
        const double sd = std::sqrt(comps[p].variance), w = comps[p].weight;
        comps[q].mean = comps[p].mean;
        comps[q].variance = comps[p].variance;
        comps[q].dirty = true;
        comps[p].mean += sd / 2;
        comps[q].mean -= sd / 2;
        comps[p].weight = comps[q].weight = w / 2;
    }
    bool separate()
    {
        const int k = int(comps.size());
        if (k < 2) return false;
        // (k - 4) / 2 is integer division, so k = 5 still gives 1.
        const double a = k <= 4 ? 1 : (k - 4) / 2 + 1;
        for (int i = 0; i < k; ++i)
            for (int j = i + 1; j < k; ++j)
                if (std::fabs(comps[i].mean - comps[j].mean) <
                    a * std::sqrt(std::max(comps[i].variance, comps[j].variance)))
                {
                    const int p = widest();
                    // The widest is split into j, unless the widest is j itself, in which case it
                    // goes into i.
                    split(p, p == j ? i : j);
                    // Only the first close pair found is reseeded per call.
                    return true;
                }
        return false;
    }
    void run()
    {
        // Perturbation starts at half a standard deviation and halves each cycle. After a reseed
        // it is set to 1.5, so the next cycle moves the means by up to 1.5 sd before halving
        // again.
        double s = 0.5;
        for (int cycle = 0; cycle < 10; ++cycle)
        {
            for (auto& c : comps) c.mean += normal.random(0, s * std::sqrt(c.variance));
            s /= 2;
            if (separate()) s = 1.5;
            // prev starts at 1.0, so the first EM step cannot meet the 1e-6 relative-change test;
            // at most 10 steps run per cycle.
            double prev = 1.0;
            for (int it = 0; it < 10; ++it)
            {
                em();
                const double l = loglik();
                if (std::fabs(l / prev - 1) < 1e-6) break;
                prev = l;
            }
        }
    }
    void fit(const CVector<double>& v, int count)
    {
        x.assign(v.begin(), v.end());
        double mean = 0, sq = 0;
        for (double s : x) mean += s;
        mean /= x.size();
        for (double s : x) sq += (s - mean) * (s - mean);
        // The fit starts from one component at the sample mean and population variance.
        comps.assign(1, component(mean, sq / x.size()));
        for (int k = 1;; ++k)
        {
            run();
            // Each pass runs ten cycles; for example, count 3 runs them at 1, 2 and 3 components,
            // splitting the widest into a new last slot between passes.
            if (k == count) break;
            const int p = widest();
            comps.push_back(SGaussianComponent());
            split(p, k);
        }
    }
};
}  // namespace

TEST(MaxLikelihoodByEM, AgreesWithTheSampleBySampleFit)
{
    // Repeated whole numbers (grouped by the estimator) and three close modes, so
    // that the separation pass has work to do; values that never repeat; and
    // narrow modes so far apart that the densities of one at the other's samples
    // fall below the smallest normal number and to zero.
    CNormalPRNG rng(77);
    CVector<double> repeated(600), distinct(600), apart(600);
    for (int i = 0; i < 600; ++i)
    {
        repeated[i] = std::round(rng.random(i % 3 == 0 ? 0 : i % 3 == 1 ? 30 : 90, 12));
        distinct[i] = rng.random(i % 3 == 0 ? -40 : i % 3 == 1 ? 25 : 70, 9);
        apart[i] = rng.random(i % 3 == 0 ? 0 : i % 3 == 1 ? 150 : 4000, i % 3 == 2 ? 2 : 4);
    }
    const std::pair<const char*, const CVector<double>*> sets[] = {
        {"repeated", &repeated}, {"distinct", &distinct}, {"apart", &apart}};
    for (const auto& [name, v] : sets)
        for (int count : {1, 3, 4})
        {
            tEstimator e;
            ASSERT_TRUE(e.estimate(*v, count));
            SReference ref;
            ref.fit(*v, count);
            ASSERT_EQ(e.getNumOfComponents(), count);
            for (int j = 0; j < count; ++j)
            {
                // Tolerances scale with the reference magnitude, so a mean near 4000 in the apart
                // set is compared to within 4e-3.
                const double scale = std::max(1.0, std::fabs(ref.comps[j].mean));
                EXPECT_NEAR(e.getMean(j), ref.comps[j].mean, 1e-6 * scale)
                    << name << " " << count << " " << j;
                EXPECT_NEAR(e.getWeight(j), ref.comps[j].weight, 1e-9)
                    << name << " " << count << " " << j;
                EXPECT_NEAR(e.getVariance(j), ref.comps[j].variance,
                            1e-6 * std::max(1.0, ref.comps[j].variance))
                    << name << " " << count << " " << j;
            }
        }
}
