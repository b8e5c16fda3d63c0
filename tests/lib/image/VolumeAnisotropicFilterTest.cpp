/*
 * Tests CVolumeAnisotropicFilter on density volumes against referenceSweeps, which computes the
 * same update voxel by voxel. Each sweep moves every inner voxel by one sixth of its source
 * difference plus six conduction-weighted neighbour fluxes, then truncates toward zero and clamps
 * to 16 bits. Sweeps stop at the iteration limit, at a zero total update, or when the total
 * changes by less than 10%. Further cases cover the progress callback and cancelling, a source
 * without a margin, kappa at or below zero, clamping, and rows that cross storage parts.
 */
#include "image/VolumeAnisotropicFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

using tvk::img::CDensityVolume;
using TFilter = tvk::img::CVolumeAnisotropicFilter<CDensityVolume>;
using TCalls = std::vector<std::pair<int, int>>;

namespace
{
// The filter as described, voxel by voxel with the conduction computed each
// time; the flat running total decides the stop. Kept apart from the filter's
// table and plane order on purpose.
int referenceSweeps(const CDensityVolume& s, CDensityVolume& d, double kappa, int iterations)
{
    // A kappa at or below zero uses ik = 1. An infinite kappa gives ik = 0 and so a conduction of
    // 1 for every difference.
    const double ik = kappa > 0 ? 1.0 / kappa : 1.0;
    // Only the region common to both volumes is filtered.
    const int X = std::min(s.getXSize(), d.getXSize());
    const int Y = std::min(s.getYSize(), d.getYSize());
    const int Z = std::min(s.getZSize(), d.getZSize());
    d.copyFrom(s);
    // w holds the previous sweep, so every voxel of a sweep reads the same state. Its margin stays
    // 0 because copyFrom copies only inner voxels.
    CDensityVolume w(X, Y, Z, s.getMargin());
    w.fill(0);
    // flux(diff) = exp(-(|diff| / kappa)^2) * diff.
    auto flux = [&](double diff) { return std::exp(-std::pow(std::fabs(diff) * ik, 2.0)) * diff; };
    double previous = 1.0;
    int sweeps = 0;
    // Iterations below 1 mean no limit, and the loop then ends only on convergence.
    while (iterations < 1 || sweeps < iterations)
    {
        w.copyFrom(d);
        double total = 0;
        for (int z = 0; z < Z; ++z)
            for (int y = 0; y < Y; ++y)
                for (int x = 0; x < X; ++x)
                {
                    const double v = w.get(x, y, z);
                    const double r = ((s.get(x, y, z) - v) + flux(w.get(x, y + 1, z) - v) -
                                      flux(v - w.get(x, y - 1, z)) + flux(w.get(x + 1, y, z) - v) -
                                      flux(v - w.get(x - 1, y, z)) + flux(w.get(x, y, z + 1) - v) -
                                      flux(v - w.get(x, y, z - 1))) *
                                     0.166666666666667;
                    // Worked example: a voxel of 1100 among 1000s with kappa 150 gets r = -100 *
                    // exp(-4/9), about -64.12, and trunc(1035.88) = 1035.
                    const double n = std::trunc(d.get(x, y, z) + r);
                    d.set(x, y, z, static_cast<short>(std::clamp(n, -32768.0, 32767.0)));
                    total += std::fabs(r);
                }
        ++sweeps;
        // previous starts at 1, so the first sweep can stop only on a zero total or a total within
        // 10% of 1.
        if (total == 0 || std::fabs(total / previous - 1) < 0.1) break;
        previous = total;
    }
    return sweeps;
}

// Soft tissue, bone and a metal-bright spot with noise: CT-like contrasts.
CDensityVolume makePhantom(int x, int y, int z, int margin, unsigned seed)
{
    CDensityVolume v(x, y, z, margin);
    v.fill(-1000);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 40);
    for (int k = 0; k < z; ++k)
        for (int j = 0; j < y; ++j)
            for (int i = 0; i < x; ++i)
            {
                double dx = (i - x / 2.0) / (x / 2.5), dy = (j - y / 2.0) / (y / 2.5),
                       dz = (k - z / 2.0) / (z / 2.5);
                double r = std::sqrt(dx * dx + dy * dy + dz * dz);
                double hu = r < 0.8 ? 40 : r < 1.0 ? 1300 : -1000;
                // A 3 x 3 column of 7000 through every plane plays the bright spot.
                if (std::abs(i - x / 3) < 2 && std::abs(j - y / 3) < 2) hu = 7000;
                v.set(i, j, k, static_cast<short>(std::lround(hu + noise(rng))));
            }
    return v;
}

bool sameInner(const CDensityVolume& a, const CDensityVolume& b)
{
    for (int z = 0; z < a.getZSize(); ++z)
        for (int y = 0; y < a.getYSize(); ++y)
            for (int x = 0; x < a.getXSize(); ++x)
                if (a.get(x, y, z) != b.get(x, y, z)) return false;
    return true;
}

// Records each progress call and returns false to cancel when the counter equals cancelAt. The
// default 0 never matches, because counters start at 1.
struct CRecorder
{
    TCalls calls;
    int cancelAt = 0;
    bool onProgress(int counter, int total)
    {
        calls.emplace_back(counter, total);
        return counter != cancelAt;
    }
};

void record(TFilter& f, CRecorder& r)
{
    // Binds the callback to r's onProgress, so r must outlive the filter's calls.
    f.setProgressFunc(TFilter::TProgressFunc(&r, &CRecorder::onProgress));
}

TEST(VolumeAnisotropicFilter, ConstantVolumeStopsAfterTwoSweeps)
{
    CDensityVolume s(6, 5, 4, 3), d(6, 5, 4, 3);
    s.fill(1000);
    d.fill(-5);
    TFilter f(150.0, 5);
    CRecorder r;
    record(f, r);
    EXPECT_TRUE(f(s, d));
    // Two sweeps give one progress call: the sweep that ends the run reports nothing.
    EXPECT_EQ(r.calls, (TCalls{{1, 5}}));
    EXPECT_EQ(f.getSweeps(), 2);
    EXPECT_TRUE(sameInner(s, d));
}

TEST(VolumeAnisotropicFilter, SingleBrightVoxelFirstSweep)
{
    CDensityVolume s(5, 5, 5, 3), d(5, 5, 5, 3);
    s.fill(1000);
    s.set(2, 2, 2, 1100);
    TFilter f(150.0, 1);
    EXPECT_TRUE(f(s, d));
    // At the centre, 1100 - 64.12 truncates to 1035; the neighbour at x = 1 sees a single flux of
    // +64.12, which is divided by 6.
    EXPECT_EQ(d.get(2, 2, 2), 1035);
    EXPECT_EQ(d.get(1, 2, 2), 1000 + static_cast<int>(std::exp(-std::pow(100 / 150.0, 2)) * 100 *
                                                      0.166666666666667));
}

TEST(VolumeAnisotropicFilter, KappaAtOrBelowZeroActsAsOne)
{
    // A step of 2 HU diffuses almost fully with kappa 150 but barely with kappa 1.
    struct SCase
    {
        double kappa;
        short centre;
    };
    // Worked: a step of 2 with kappa 150 gives r = -2 * 0.9998, and trunc(1000.0004) = 1000. With
    // kappa 1, r = -2 * exp(-4), about -0.037, and trunc gives 1001.
    for (SCase c : {SCase{150.0, 1000}, {1.0, 1001}, {0.0, 1001}, {-20.0, 1001}})
    {
        CDensityVolume s(3, 3, 3, 1), d(3, 3, 3, 1);
        s.fill(1000);
        s.set(1, 1, 1, 1002);
        TFilter f(c.kappa, 1);
        EXPECT_TRUE(f(s, d));
        EXPECT_EQ(d.get(1, 1, 1), c.centre) << c.kappa;
    }
}

TEST(VolumeAnisotropicFilter, ProgressAndCancelKeepLastSweep)
{
    CDensityVolume s = makePhantom(20, 18, 12, 3, 7);
    CDensityVolume d(20, 18, 12, 3), twoSweeps(20, 18, 12, 3);
    TFilter f(150.0, 5);
    CRecorder r;
    record(f, r);
    EXPECT_TRUE(f(s, d));
    ASSERT_GE(r.calls.size(), 2u);
    for (std::size_t i = 0; i < r.calls.size(); ++i)
        EXPECT_EQ(r.calls[i], std::make_pair(int(i) + 1, 5));

    CRecorder cancel;
    cancel.cancelAt = 2;
    // Cancelling at the second call returns false and leaves d as two full sweeps left it.
    record(f, cancel);
    EXPECT_FALSE(f(s, d));
    EXPECT_EQ(cancel.calls, (TCalls{{1, 5}, {2, 5}}));
    EXPECT_EQ(referenceSweeps(s, twoSweeps, 150.0, 2), 2);
    EXPECT_TRUE(sameInner(d, twoSweeps));
}

TEST(VolumeAnisotropicFilter, SourceWithoutMarginIsRefused)
{
    CDensityVolume s(4, 4, 4, 0), d(4, 4, 4, 3);
    s.fill(10);
    d.fill(-7);
    TFilter f(150.0, 5);
    CRecorder r;
    record(f, r);
    EXPECT_FALSE(f(s, d));
    // A refused run leaves d and the sweep counter untouched.
    EXPECT_EQ(d.get(0, 0, 0), -7);
    EXPECT_EQ(f.getCounter(), 0);
    // The default callback is back: a later run reports nothing to r.
    CDensityVolume s1 = makePhantom(6, 6, 6, 1, 3);
    EXPECT_TRUE(f(s1, d));
    EXPECT_TRUE(r.calls.empty());
}

// An all-zero volume updates by exactly 0: without a limit that must count as
// converged rather than sweep until cancelled.
TEST(VolumeAnisotropicFilter, ZeroUpdateWithoutLimitConverges)
{
    CDensityVolume s(5, 4, 3, 2), d(5, 4, 3, 2);
    s.fill(0);
    TFilter f(150.0, 0);
    CRecorder r;
    r.cancelAt = 50;  // fails the test instead of hanging
    record(f, r);
    EXPECT_TRUE(f(s, d));
    EXPECT_TRUE(r.calls.empty());
    EXPECT_EQ(f.getSweeps(), 1);
}

// A checkerboard of the two extreme densities with g = 1 (infinite kappa)
// inverts in the first sweep; the second overshoots the 16-bit range.
TEST(VolumeAnisotropicFilter, UpdateBeyondSixteenBitsIsClamped)
{
    CDensityVolume s(5, 5, 5, 1), d(5, 5, 5, 1), expected(5, 5, 5, 1);
    for (int z = 0; z < 5; ++z)
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) s.set(x, y, z, (x + y + z) % 2 ? -32768 : 32767);
    // Worked: the centre (even sum, 32767) has six neighbours of -32768, so sweep 1 gives r =
    // -65535 and 32767 - 65535 = -32768. In sweep 2 the source term 32767 - (-32768) adds to the
    // neighbour term, r = 7 * 65535 / 6, and the result clamps to 32767.
    TFilter f(std::numeric_limits<double>::infinity(), 2);
    f(s, d);
    EXPECT_EQ(d.get(2, 2, 2), 32767);
    EXPECT_EQ(d.get(1, 2, 2), -32768);
    referenceSweeps(s, expected, std::numeric_limits<double>::infinity(), 2);
    EXPECT_TRUE(sameInner(d, expected));
}

struct SShapeCase
{
    // Source sizes and margin, destination sizes and margin, and the iteration limit, where 0
    // means none.
    int sx, sy, sz, sm, dx, dy, dz, dm, iterations;
};

// Identical voxels to the plain formula, also across different source and
// destination shapes and margins.
TEST(VolumeAnisotropicFilter, MatchesTheFormulaBitForBit)
{
    for (SShapeCase c : {SShapeCase{23, 19, 11, 3, 23, 19, 11, 3, 4},
                         {17, 21, 9, 1, 15, 25, 12, 2, 3},
                         {12, 12, 12, 3, 12, 12, 12, 3, 0}})
    {
        CDensityVolume s = makePhantom(c.sx, c.sy, c.sz, c.sm, 11);
        CDensityVolume d(c.dx, c.dy, c.dz, c.dm), expected(c.dx, c.dy, c.dz, c.dm);
        d.fill(0);
        expected.fill(0);
        TFilter f(150.0, c.iterations);
        f(s, d);
        // The number of sweeps must match as well as the voxels.
        EXPECT_EQ(f.getSweeps(), referenceSweeps(s, expected, 150.0, c.iterations)) << c.sx;
        EXPECT_TRUE(sameInner(d, expected)) << c.sx;
    }
}

// Margins this wide put a storage part boundary inside an inner row of both
// volumes (rows are then staged through a copy).
TEST(VolumeAnisotropicFilter, RowsAcrossStorageParts)
{
    // A margin of 135 makes each side 78 + 270 = 348 voxels, and 348^3 = 42,144,192 elements
    // exceeds the 2^24 of one part.
    const int n = 78, m = 135;
    CDensityVolume s = makePhantom(n, n, n, m, 5);
    ASSERT_GT(s.getStorage().getParts(), 1);
    CDensityVolume d(n, n, n, m), expected(n, n, n, m);
    TFilter f(150.0, 2);
    f(s, d);
    referenceSweeps(s, expected, 150.0, 2);
    EXPECT_TRUE(sameInner(d, expected));
}

}  // namespace
