/*
 * Checks the uniform and normal pseudo-random generators against values computed outside the code.
 * The uniform generator keeps a 31-bit state updated by the multiplicative recurrence given below
 * and returns state / 2147483647. The normal one sums twelve uniform draws, subtracts 6 and scales
 * by sigma. Exact states, the default sequence, reseeding, draws consumed per normal value and the
 * value range are covered.
 */
#include "math/PseudoRNG.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using tvk::math::CNormalPRNG;
using tvk::math::CUniformPRNG;

namespace
{
// Expected values come from Python's arbitrary-precision arithmetic:
//   s = seed % 2**32; s = s * 1220703125 % 2**32 & 0x7fffffff; u = s / 2147483647.0
struct SStateCase
{
    std::int32_t seed;
    std::vector<std::int32_t> states;
};

// Seeds 2147483647 and -1 reduce to 2^31 - 1 and 2^32 - 1. Their products with the odd multiplier
// differ by exactly 2^31 modulo 2^32, the bit the mask drops, so both give the same states. Seed 0
// stays 0 because the recurrence only multiplies.
const SStateCase STATE_CASES[] = {
    {1537, {1467478421, 1161792185, 25090221, 893637553, 750041349}},
    // Products far beyond 2^31: these would overflow in signed arithmetic.
    {2147483647, {926780523, 1308412743, 2000762195}},
    {-1, {926780523, 1308412743, 2000762195}},
    {0, {0, 0, 0}},
};
}  // namespace

TEST(PseudoRNGTest, StatesFollowTheRecurrence)
{
    for (const auto& c : STATE_CASES)
    {
        CUniformPRNG rng(c.seed);
        for (std::size_t i = 0; i < c.states.size(); ++i)
        {
            const double u = rng.random();
            EXPECT_EQ(rng.getState(), c.states[i]) << "seed " << c.seed << " draw " << i;
            // The returned value is the new state over 2^31 - 1, so it lies in [0, 1].
            EXPECT_DOUBLE_EQ(u, c.states[i] / 2147483647.0);
        }
    }
}

TEST(PseudoRNGTest, DefaultSeedGivesTheFixedUniformSequence)
{
    CUniformPRNG rng;
    // These equal the seed-1537 states above divided by 2147483647.
    const double expected[] = {0.6833478909373972, 0.5410016447030946, 0.011683544615136248,
                               0.41613241351029484, 0.3492652202720126};
    for (double e : expected) EXPECT_DOUBLE_EQ(rng.random(), e);
}

TEST(PseudoRNGTest, SameSeedSameSequenceAndReseedRestarts)
{
    CUniformPRNG a, b;
    std::vector<double> first;
    for (int i = 0; i < 1000; ++i)
    {
        first.push_back(a.random());
        EXPECT_EQ(first.back(), b.random());
    }
    // Reseeding with the default restarts the sequence from its first value.
    a.setSeed(CUniformPRNG::DEFAULT_SEED);
    for (double v : first) EXPECT_EQ(a.random(), v);
}

TEST(PseudoRNGTest, NormalValuesMatchTwelveUniformSums)
{
    // Python: twelve uniform values summed left to right, then (sum - 6) * 35 + 0.
    CNormalPRNG rng;
    EXPECT_DOUBLE_EQ(rng.random(0.0, 35.0), -13.480829290803902);
    EXPECT_DOUBLE_EQ(rng.random(0.0, 35.0), 34.99222713755086);
    EXPECT_DOUBLE_EQ(rng.random(0.0, 35.0), 24.982519771429963);
    // Each normal value consumes exactly twelve states.
    CUniformPRNG uniform;
    // Three normal draws at twelve states each make 36 uniform draws.
    for (int i = 0; i < 36; ++i) uniform.random();
    EXPECT_EQ(rng.getState(), uniform.getState());
}

TEST(PseudoRNGTest, NormalValuesStayWithinSixSigma)
{
    CNormalPRNG rng;
    const double mean = 10.0, sigma = 2.5;
    double sum = 0.0;
    const int n = 200000;
    for (int i = 0; i < n; ++i)
    {
        const double v = rng.random(mean, sigma);
        // Twelve values in [0, 1] sum to between 0 and 12, so sum - 6 stays within plus or minus 6
        // and these bounds hold for every draw.
        ASSERT_GE(v, mean - 6 * sigma);
        ASSERT_LE(v, mean + 6 * sigma);
        sum += v;
    }
    // The mean of 200000 draws has a standard error of 2.5 / sqrt(200000), about 0.0056, so 0.05
    // allows roughly nine of them.
    EXPECT_NEAR(sum / n, mean, 0.05);
}
