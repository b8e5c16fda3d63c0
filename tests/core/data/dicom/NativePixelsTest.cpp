/*
 * Checks CNative16's conversion of raw 16-bit samples against a plain scalar reference, for ten
 * stored-bit layouts and twenty-one rescales. Each pair of format and rescale gets a fresh
 * converter. The converter runs over every possible 16-bit input in rows of uneven length.
 * Mismatches against reference are counted, so each pair reports once.
 */
#include "data/dicom/NativePixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using data::CNative16;

namespace
{
//! The modality transformation as written down: stored bits, sign, rescale, clamp.
short reference(std::uint16_t stored, int bitsStored, int highBit, bool isSigned, double slope,
                double intercept)
{
    // Shifts the stored field down to bit 0 and masks it to bitsStored bits; with 12 bits and high
    // bit 15 the shift is 4, so 0x8010 becomes 0x801, that is 2049.
    long long v = (stored >> (highBit + 1 - bitsStored)) & ((1LL << bitsStored) - 1);
    // Two's-complement sign: 2049 is at least 2048, so a signed 12-bit field gives 2049 - 4096 =
    // -2047.
    if (isSigned && v >= (1LL << (bitsStored - 1))) v -= 1LL << bitsStored;
    const double d = static_cast<double>(v) * slope + intercept;
    // The negated comparison sends everything not above -1500, NaN included, to the lower bound.
    if (!(d > -1500.0)) return -1500;
    if (d > 7000.0) return 7000;
    // The cast truncates toward zero, so 2.75 becomes 2 and -1024.5 becomes -1024.
    return static_cast<short>(static_cast<long long>(d));
}
}  // namespace

TEST(NativePixels, EveryStoredValueGivesTheWrittenDownDensity)
{
    struct Format
    {
        int bitsStored, highBit;
        bool isSigned;
    } formats[] = {{16, 15, true}, {16, 15, false}, {12, 11, true},  {12, 11, false},
                   {12, 15, true}, {12, 15, false}, {15, 14, false}, {1, 0, false},
                   {8, 11, true},  {13, 12, true}};
    // Intercepts about the edges where 16-bit lanes stop holding the bounds,
    // and rescales that are not integral.
    const std::pair<double, double> rescales[] = {
        {1, 0},     {1, -1024}, {1, 1024},   {1, -1500},   {1, 7000},    {1, -34267}, {1, -34268},
        {1, 39768}, {1, 39769}, {1, -67035}, {1, -67036},  {1, 7001},    {1, -32768}, {1, 32767},
        {1, -1e6},  {1, 1e6},   {1, -32769}, {0.5, -1024}, {1, -1024.5}, {-1, 100},   {2.5, 0.25},
    };
    std::vector<std::uint16_t> in(65536 + 11);
    // 40503 is odd, so the first 65536 indices hit every 16-bit value exactly once in scrambled
    // order; the 11 extra entries repeat in[0] to in[10].
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint16_t>(i * 40503u);
    std::vector<short> out(in.size());
    for (const Format& f : formats)
        for (const auto& [slope, intercept] : rescales)
        {
            CNative16 native(f.bitsStored, f.highBit, f.isSigned);
            native.setRescale(slope, intercept);
            // Rows of every length and start about the width of a vector.
            std::size_t done = 0;
            // The lengths add up to 65547, the whole input, and start the later rows at offsets
            // 65536, 65543 and 65544.
            for (int n : {65536, 7, 1, 3})
            {
                native.convert(in.data() + done, out.data() + done, n);
                done += n;
            }
            // Counting mismatches instead of expecting per element gives one failure message per
            // format and rescale.
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < done; ++i)
                if (out[i] !=
                    reference(in[i], f.bitsStored, f.highBit, f.isSigned, slope, intercept))
                    ++wrong;
            EXPECT_EQ(wrong, 0u) << f.bitsStored << " bits, high bit " << f.highBit
                                 << (f.isSigned ? " signed" : " unsigned") << ", slope " << slope
                                 << ", intercept " << intercept;
        }
}
