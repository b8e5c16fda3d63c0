/*
 * Tests the run-length code of 16-bit values. encode fills control bytes and values from a
 * generator. unpackRuns and unpackRunsToImage replay them into a sink, an image or a grid, and
 * encodeGrid reads a volume's inner voxels. Each control byte holds a group length in its low 7
 * bits, so at most 127; a set high bit marks a run that stores one value, and a clear bit marks a
 * literal that stores one value per element. getSize counts one byte per control and two per
 * value, and expected codes come from hand-worked cases and from an external script's answer.
 */
#include "image/RunLength.h"

#include "support/Oracle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using tvk::img::CArraySink;
using tvk::img::CRunLengthCode;

namespace
{
// Feeds the vector to encode through a generator that returns the next element on each call;
// encode is given the exact count, so the index stays inside the vector.
CRunLengthCode encodeAll(const std::vector<std::uint16_t>& in)
{
    CRunLengthCode code;
    std::size_t i = 0;
    code.encode([&] { return in[i++]; }, static_cast<std::int64_t>(in.size()));
    return code;
}

std::vector<std::uint16_t> repeat(std::uint16_t v, int n)
{
    return std::vector<std::uint16_t>(n, v);
}

std::vector<std::uint16_t> ramp(int n)
{
    std::vector<std::uint16_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<std::uint16_t>(i + 1);
    return v;
}

// One hand-encoded case: the control bytes and values that encode must produce for input.
struct SEncodeCase
{
    const char* name;
    std::vector<std::uint16_t> input;
    std::vector<std::uint8_t> controls;
    std::vector<std::uint16_t> values;
};

std::vector<std::uint16_t> join(std::vector<std::uint16_t> a, const std::vector<std::uint16_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(RunLengthCode, EncodesGroupsExactly)
{
    std::vector<std::uint16_t> ramp127 = ramp(127);
    std::vector<std::uint16_t> ramp128 = ramp(128);
    // Worked example "129 equal": a run closes when full at 127 (0xFF = 0x80 | 127), and the last
    // two equal values open a run of 2 (0x82); with 128 equal values the single leftover becomes a
    // literal of 1 (0x01). In "literal then run" the repeated 2 leaves the literal and becomes a
    // run, while in the last case the literal is already full at 127, so the repeat of 127 opens a
    // literal of one.
    const std::vector<SEncodeCase> cases = {
        {"run of three", {5, 5, 5}, {0x83}, {5}},
        {"literal of three", {1, 2, 3}, {0x03}, {1, 2, 3}},
        {"literal then run", {1, 2, 2}, {0x01, 0x82}, {1, 2}},
        {"128 equal", repeat(9, 128), {0xFF, 0x01}, {9, 9}},
        {"129 equal", repeat(9, 129), {0xFF, 0x82}, {9, 9}},
        {"127 different", ramp127, {0x7F}, ramp127},
        {"128 different", ramp128, {0x7F, 0x01}, ramp128},
        // After a run, a new value opens a literal of one that turns into a run.
        {"run, literal turned run", {4, 4, 4, 7, 7}, {0x83, 0x82}, {4, 7}},
        {"run then literal", {4, 4, 7, 8}, {0x82, 0x02}, {4, 7, 8}},
        {"single value", {65535}, {0x01}, {65535}},
        {"full literal then equal value", join(ramp127, {127}), {0x7F, 0x01}, join(ramp127, {127})},
    };
    for (const SEncodeCase& c : cases)
    {
        CRunLengthCode code = encodeAll(c.input);
        EXPECT_EQ(code.getControls(), c.controls) << c.name;
        EXPECT_EQ(code.getValues(), c.values) << c.name;
        // The count is the number of input values, and the size in bytes is one per control plus
        // two per 16-bit value.
        EXPECT_EQ(code.getCount(), static_cast<std::int64_t>(c.input.size())) << c.name;
        EXPECT_EQ(code.getSize(),
                  static_cast<std::int64_t>(c.controls.size() + 2 * c.values.size()))
            << c.name;
    }
}

TEST(RunLengthCode, ZeroVolumeOfOneMillionValues)
{
    CRunLengthCode code;
    // Worked numbers: 1,000,000 zeros make 7874 full runs of 127 (999,998 values) plus a run of
    // the last 2, so there are 7875 groups with one value each. Index 7873 is the last full run,
    // and the size is 7875 + 2 * 7875 bytes.
    code.encode([] { return 0; }, 100 * 100 * 100);
    ASSERT_EQ(code.getControls().size(), 7875u);
    ASSERT_EQ(code.getValues().size(), 7875u);
    EXPECT_EQ(code.getControls().front(), 0xFF);
    EXPECT_EQ(code.getControls()[7873], 0xFF);
    EXPECT_EQ(code.getControls().back(), 0x82);
    EXPECT_EQ(code.getSize(), 3 * 7875);
}

TEST(RunLengthCode, EncodeOfNothingFailsAndResets)
{
    CRunLengthCode code = encodeAll({1, 2, 3});
    // A count of zero returns false and still empties a code that held three values.
    EXPECT_FALSE(code.encode([] { return 0; }, 0));
    EXPECT_TRUE(code.getControls().empty());
    EXPECT_TRUE(code.getValues().empty());
    EXPECT_EQ(code.getCount(), 0);
}

TEST(RunLengthCode, RoundTripOfMixedData)
{
    std::mt19937 rng(1537);
    std::vector<std::uint16_t> in;
    // Runs and literals of all lengths around the group limit.
    while (in.size() < 20000)
    {
        // Lengths from 1 to 300 cross the 127 limit up to twice; runs draw from only four values,
        // so neighbouring runs sometimes share a value and merge.
        int len = static_cast<int>(rng() % 300) + 1;
        if (rng() % 2)
        {
            in.insert(in.end(), len, static_cast<std::uint16_t>(rng() % 4));
        }
        else
        {
            for (int i = 0; i < len; ++i) in.push_back(static_cast<std::uint16_t>(rng()));
        }
    }
    CRunLengthCode code = encodeAll(in);
    // Every literal must hold at least one value and every run at least two.
    for (std::uint8_t b : code.getControls())
    {
        ASSERT_GE(b & 0x7F, (b & 0x80) ? 2 : 1);
    }
    // The sentinel 0xABCD exposes any element the decoder did not write.
    std::vector<std::uint16_t> out(in.size(), 0xABCD);
    CArraySink sink(out.data());
    EXPECT_TRUE(tvk::img::unpackRuns(code, sink, static_cast<std::int64_t>(out.size())));
    EXPECT_EQ(out, in);
}

// A code handed directly to assign, the count passed to unpackRuns, its expected return value and
// the sink's expected contents.
struct SDecodeCase
{
    const char* name;
    std::vector<std::uint8_t> controls;
    std::vector<std::uint16_t> values;
    std::int64_t count;
    bool answer;
    std::vector<std::uint16_t> expected;  // sink of 6 values, prefilled with 0xEEEE
};

TEST(RunLengthCode, DecoderStopRules)
{
    const std::uint16_t E = 0xEEEE;
    // "whole" writes the literal 7 8 9, the run 5 5 and the literal 6; "cut by count" stops after
    // four values, in the middle of the run. Empty controls, empty values, or groups that write
    // nothing return false, while a count of zero returns true.
    const std::vector<SDecodeCase> cases = {
        {"whole", {0x03, 0x82, 0x01}, {7, 8, 9, 5, 6}, 6, true, {7, 8, 9, 5, 5, 6}},
        {"cut by count", {0x03, 0x82, 0x01}, {7, 8, 9, 5, 6}, 4, true, {7, 8, 9, 5, E, E}},
        {"count zero", {0x03}, {1, 2, 3}, 0, true, {E, E, E, E, E, E}},
        {"empty controls", {}, {1}, 3, false, {E, E, E, E, E, E}},
        {"empty values", {0x83}, {}, 3, false, {E, E, E, E, E, E}},
        // A run of length 0 steps over its value; a literal of 0 steps over none.
        {"run of zero", {0x80, 0x82}, {1, 2}, 6, true, {2, 2, E, E, E, E}},
        {"literal of zero", {0x00, 0x82}, {1, 2}, 6, true, {1, 1, E, E, E, E}},
        {"only empty groups", {0x80, 0x00}, {1, 2}, 6, false, {E, E, E, E, E, E}},
        // A shorter code leaves the rest of the sink alone.
        {"shorter code", {0x82}, {3}, 6, true, {3, 3, E, E, E, E}},
        // Stops at the end of the values although control bytes remain.
        {"values end first", {0x82, 0x82}, {3}, 6, true, {3, 3, E, E, E, E}},
        // A literal claiming more values than exist writes only those.
        {"literal past the values", {0x05}, {1, 2}, 6, true, {1, 2, E, E, E, E}},
    };
    for (const SDecodeCase& c : cases)
    {
        CRunLengthCode code;
        // assign stores controls and values as given, so these cases can build groups that encode
        // never produces.
        code.assign(c.controls, c.values);
        std::vector<std::uint16_t> out(6, E);
        CArraySink sink(out.data());
        EXPECT_EQ(tvk::img::unpackRuns(code, sink, c.count), c.answer) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(RunLengthCode, DecodingLeavesTheCodeReusable)
{
    // Decoding twice from the same code gives equal output, so a decode leaves nothing in the code
    // that changes the next one.
    CRunLengthCode code = encodeAll({1, 1, 2, 3});
    std::vector<std::uint16_t> a(4), b(4);
    CArraySink sa(a.data()), sb(b.data());
    tvk::img::unpackRuns(code, sa, 4);
    tvk::img::unpackRuns(code, sb, 4);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, (std::vector<std::uint16_t>{1, 1, 2, 3}));
}

TEST(RunLengthCode, ResetAndClearEmptyTheCode)
{
    CRunLengthCode code = encodeAll({1, 2, 2, 2});
    code.reset();
    EXPECT_EQ(code.getSize(), 0);
    EXPECT_EQ(code.getCount(), 0);
    // After a reset the next value opens a fresh group.
    code.push(2);
    // After the reset, the single value opens a literal of one (0x01) instead of joining the
    // earlier run of 2s.
    EXPECT_EQ(code.getControls(), (std::vector<std::uint8_t>{0x01}));
    // Unlike reset, clear also frees the storage of the values, leaving a capacity of 0.
    code.clear();
    EXPECT_EQ(code.getValues().capacity(), 0u);
}

namespace
{
// Parses whitespace-separated integers as long and narrows each to T; parsing stops at the first
// token that is not a number.
template <class T>
std::vector<T> numbers(const std::string& line)
{
    std::vector<T> out;
    std::istringstream is(line);
    long v;
    while (is >> v) out.push_back(static_cast<T>(v));
    return out;
}
}  // namespace

TEST(RunLengthCode, MatchesTheScriptOracle)
{
    // Runs and literals around both group limits, a full literal followed by its
    // last value, and a run broken by a new value that then repeats.
    std::mt19937 rng(1537);
    std::vector<std::uint16_t> in;
    for (int block = 0; block < 400; ++block)
    {
        // Kind 0 makes a constant run, 1 random values, 2 a ramp from 0, and 3 random zeros and
        // ones; lengths up to 260 can fill two whole groups.
        const int kind = static_cast<int>(rng() % 4);
        const int len = static_cast<int>(rng() % 260) + 1;
        const std::uint16_t base = static_cast<std::uint16_t>(rng() % 3);
        for (int i = 0; i < len; ++i)
        {
            if (kind == 0)
                in.push_back(base);
            else if (kind == 1)
                in.push_back(static_cast<std::uint16_t>(rng()));
            else if (kind == 2)
                in.push_back(static_cast<std::uint16_t>(i));
            else
                in.push_back(static_cast<std::uint16_t>(rng() % 2));
        }
    }
    // The values go to a temporary file whose path is passed to the script quoted as one argument.
    // The file is removed before any assertion, so a failing check cannot leave it behind.
    const std::string path = ::testing::TempDir() + "run_length_values.txt";
    {
        std::ofstream out(path);
        for (std::uint16_t v : in) out << v << ' ';
    }
    const std::string text =
        ostrada::test::runScript("tests/lib/image/run_length_oracle.py", "'" + path + "'");
    std::remove(path.c_str());
    // The script answers with the control bytes on its first line and the values on the rest;
    // without a newline there is nothing to compare.
    const std::size_t eol = text.find('\n');
    ASSERT_NE(eol, std::string::npos) << "no answer from the oracle";
    const std::vector<std::uint8_t> controls = numbers<std::uint8_t>(text.substr(0, eol));
    const std::vector<std::uint16_t> values = numbers<std::uint16_t>(text.substr(eol + 1));

    CRunLengthCode code = encodeAll(in);
    // More than 100 control bytes confirms the answer was parsed and not an empty line.
    ASSERT_GT(controls.size(), 100u);
    EXPECT_EQ(code.getControls(), controls);
    EXPECT_EQ(code.getValues(), values);
}

TEST(RunLengthCode, UnpacksIntoTheInnerPixelsOfAnImageRowByRow)
{
    CRunLengthCode code;
    // The same code as the "whole" decode case: 7 8 9, then 5 5, then 6, six values for the 3 x 2
    // inner pixels.
    code.assign({0x03, 0x82, 0x01}, {7, 8, 9, 5, 6});
    struct SCase
    {
        int count;
        std::vector<int> rows;  // the 3 x 2 inner pixels, row 0 first
    };
    for (const SCase& c :
         {SCase{6, {7, 8, 9, 5, 5, 6}}, SCase{4, {7, 8, 9, 5, 1, 1}}, SCase{0, {1, 1, 1, 1, 1, 1}}})
    {
        tvk::img::CImage<std::uint16_t> image(3, 2, 1);
        // Filling the whole storage with 1 makes any write outside the inner pixels visible in the
        // margin reads below.
        image.getStorage().fill(1);
        EXPECT_TRUE(tvk::img::unpackRunsToImage(code, image, c.count)) << c.count;
        std::vector<int> got;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) got.push_back(image.get(x, y));
        EXPECT_EQ(got, c.rows) << c.count;
        // The margin is never written.
        for (int x = -1; x <= 3; ++x) EXPECT_EQ(image.get(x, -1), 1) << c.count;
        EXPECT_EQ(image.get(3, 0), 1) << c.count;
    }
    // A count beyond the image stops at its last pixel.
    tvk::img::CImage<std::uint16_t> small(2, 1, 1);
    // From a count of 6, a 2 x 1 image takes only its two pixels and still returns true; get(0, 1)
    // reads the row below, outside the inner pixels.
    small.getStorage().fill(1);
    EXPECT_TRUE(tvk::img::unpackRunsToImage(code, small, 6));
    EXPECT_EQ(small.get(0, 1), 1);
}

TEST(RunLengthCode, GridRoundTripSkipsTheMargin)
{
    // Inner values differ from the margin's 99: x < 3 gives three 4s in each row, and the last two
    // columns vary with y and z.
    tvk::img::CVolume<std::uint16_t> volume(5, 3, 2, 2);
    volume.fill(99);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                volume.set(x, y, z, static_cast<std::uint16_t>(x < 3 ? 4 : x + y + z));
    CRunLengthCode code;
    ASSERT_TRUE(tvk::img::encodeGrid(code, volume));
    // 5 * 3 * 2 = 30 inner voxels, so the margin is not encoded.
    EXPECT_EQ(code.getCount(), 30);
    // The copy's margin of 1 differs from the source's 2, so a matching result shows that the sink
    // places values by inner coordinates and not by raw storage order.
    tvk::img::CVolume<std::uint16_t> copy(5, 3, 2, 1);
    copy.fill(0);
    tvk::img::CGridSink<tvk::img::CVolume<std::uint16_t>> sink(copy);
    EXPECT_TRUE(tvk::img::unpackRuns(code, sink, 30));
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_EQ(copy.get(x, y, z), volume.get(x, y, z));
    EXPECT_EQ(copy.get(-1, 0, 0), 0);
    // With no X extent, encodeGrid has nothing to encode and returns false.
    tvk::img::CVolume<std::uint16_t> empty(0, 3, 2, 1);
    EXPECT_FALSE(tvk::img::encodeGrid(code, empty));
}
