/*
 * Checks the channel compressors made by CCompressorFactory byte for byte: each coder's output is
 * compared with hand-written expected bytes or oracle fixtures, and every coded stream is read
 * back. encode runs a list of write calls through a compressor over a CMemoryChannel and returns
 * what reached the sink once the compressor is gone. decode reads coded bytes back with a list of
 * read sizes and joins what each read delivered. In the run-length cases a header byte with the
 * high bit set is a run of (low seven bits) copies of the next value, and a clear one counts the
 * literal values that follow. Further tests cover cut or damaged streams, zlib interoperability,
 * factory errors and how blocks end.
 */
#include "FixtureFiles.h"
#include "module/BlockChannel.h"
#include "module/Compressor.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

using namespace tvk::mod;
using namespace tvk::mod::test;
using tvk::base::CSharedPtr;

namespace
{
//! The bytes a compressor sends down for the given write calls.
tBytes encode(int method, const std::vector<tBytes>& calls)
{
    // The compressor lives in an inner scope, so it is destroyed before getData and anything it
    // emits on release also reaches the sink.
    CMemoryChannel sink;
    {
        CSharedPtr<CChannelCompressor> c(CCompressorFactory::create(method, &sink));
        for (const tBytes& call : calls)
            EXPECT_TRUE(c->write(call.data(), static_cast<int>(call.size())));
        // The expected bytes include the trailing packet, e.g. 0x01 0x42 of RunThenPending, so
        // flush must leave nothing behind in the coder.
        EXPECT_TRUE(c->flush());
    }
    return sink.getData();
}

//! Reads the coded bytes back with the given read sizes.
tBytes decode(int method, const tBytes& coded, const std::vector<int>& sizes)
{
    CMemoryChannel source(coded.data(), coded.size());
    CSharedPtr<CChannelCompressor> c(CCompressorFactory::create(method, &source));
    tBytes out;
    for (int n : sizes)
    {
        tBytes piece(static_cast<std::size_t>(n));
        // A read may deliver fewer bytes than asked; only the first got bytes are kept, so a short
        // or empty stream shows up as a shorter result.
        int got = c->read(piece.data(), n);
        out.insert(out.end(), piece.begin(), piece.begin() + got);
    }
    return out;
}

// Lays each value out as two bytes, low byte first; negative values keep their two's-complement
// low 16 bits, so -1 gives FF FF.
tBytes int16s(std::initializer_list<int> values)
{
    tBytes out;
    for (int v : values)
    {
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    return out;
}

// Bytes from..to inclusive, each cut to uint8_t, so sequence(0, 129) is the 130 bytes 0x00..0x81.
tBytes sequence(int from, int to)
{
    tBytes out;
    for (int i = from; i <= to; ++i) out.push_back(static_cast<std::uint8_t>(i));
    return out;
}
}  // namespace

// One exact-format case: the method id, the write calls in order, and the bytes the coder must
// produce for them.
struct CodeCase
{
    const char* name;
    int method;
    std::vector<tBytes> calls;
    tBytes coded;
};

class Packets : public ::testing::TestWithParam<CodeCase>
{
};

// The writer's call sizes are reused as read sizes, which the density coder needs and the other
// coders accept.
TEST_P(Packets, CodesExactlyAndDecodes)
{
    const CodeCase& c = GetParam();
    EXPECT_EQ(c.coded, encode(c.method, c.calls));
    tBytes plain;
    std::vector<int> sizes;
    for (const tBytes& call : c.calls)
    {
        plain.insert(plain.end(), call.begin(), call.end());
        sizes.push_back(static_cast<int>(call.size()));
    }
    EXPECT_EQ(plain, decode(c.method, c.coded, sizes));
}

// In the RLE8 cases, 0x84 0x41 is a run of four 0x41 and 0x01 0x42 a literal of one. After a
// literal, two equal bytes stay split: the first joins the literal and the second starts a new
// packet, which becomes a run only with a third copy (0x82 0x42). Packets hold at most 127 values,
// so 200 copies become 0xFF (127) plus 0xC9 (73), and 130 distinct bytes become a literal of 127
// then one of 3. Separate write calls are never merged into one run.
INSTANTIATE_TEST_SUITE_P(
    Format, Packets,
    ::testing::Values(
        CodeCase{"RunThenPending",
                 1,
                 {bytesOf({0x41, 0x41, 0x41, 0x41, 0x42})},
                 bytesOf({0x84, 0x41, 0x01, 0x42})},
        CodeCase{"Literal",
                 1,
                 {bytesOf({0x41, 0x42, 0x43, 0x44})},
                 bytesOf({0x04, 0x41, 0x42, 0x43, 0x44})},
        CodeCase{"EqualByteEndsLiteral",
                 1,
                 {bytesOf({0x41, 0x42, 0x42})},
                 bytesOf({0x02, 0x41, 0x42, 0x01, 0x42})},
        CodeCase{"RunAfterLiteral",
                 1,
                 {bytesOf({0x41, 0x42, 0x42, 0x42})},
                 bytesOf({0x02, 0x41, 0x42, 0x82, 0x42})},
        CodeCase{"LongRun", 1, {tBytes(200, 0x41)}, bytesOf({0xFF, 0x41, 0xC9, 0x41})},
        CodeCase{"LongLiteral",
                 1,
                 {sequence(0, 129)},
                 []
                 {
                     // A full literal packet of 127 bytes, followed by a literal of the remaining
                     // three values 0x7F..0x81.
                     tBytes t{0x7F};
                     tBytes s = sequence(0, 126);
                     t.insert(t.end(), s.begin(), s.end());
                     t.insert(t.end(), {0x03, 0x7F, 0x80, 0x81});
                     return t;
                 }()},
        CodeCase{"CallsCodedApart",
                 1,
                 {bytesOf({0x41, 0x41}), bytesOf({0x41, 0x41})},
                 bytesOf({0x82, 0x41, 0x82, 0x41})},
        CodeCase{"Run16", 2, {int16s({5, 5, 5})}, bytesOf({0x83, 0x05, 0x00})},
        CodeCase{"Literal16", 2, {int16s({1, 2})}, bytesOf({0x02, 0x01, 0x00, 0x02, 0x00})},
        CodeCase{"DensityRow",
                 8,
                 {int16s({100, 100, 101})},
                 bytesOf({0x83, 0x21, 0x03, 0x98, 0x34, 0x35})},
        CodeCase{"DensityInt32",
                 8,
                 {bytesOf({0x00, 0x01, 0x00, 0x00})},
                 bytesOf({0x03, 0x22, 0x20, 0x34, 0x01, 0x34})},
        CodeCase{"DensityCalls",
                 8,
                 {int16s({100, 100, 101}), bytesOf({0x00, 0x01, 0x00, 0x00})},
                 bytesOf({0x83, 0x21, 0x03, 0x98, 0x34, 0x35, 0x03, 0x22, 0x20, 0x34, 0x01, 0x34})},
        CodeCase{"Raw", 0, {bytesOf({1, 2, 3})}, bytesOf({1, 2, 3})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunLength, MatchesOracleOnLongerInput)
{
    // Symbols from ((i*i)>>3)%7+65 stay within 'A'..'G' and repeat irregularly, so both runs and
    // literals occur.
    tBytes text;
    for (int i = 0; i < 3000; ++i)
        text.push_back(static_cast<std::uint8_t>(((i * i) >> 3) % 7 + 65));
    EXPECT_EQ(readFixture("rle8_text.bin"), encode(Compression::RLE8, {text}));
    EXPECT_EQ(text, decode(Compression::RLE8, readFixture("rle8_text.bin"), {3000}));

    tBytes values;
    for (int i = 0; i < 900; ++i)
    {
        // Values 0, 1000, 2000, 3000 or 4000, stored low byte first.
        int v = ((i * i) >> 4) % 5 * 1000;
        values.push_back(static_cast<std::uint8_t>(v));
        values.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    EXPECT_EQ(readFixture("rle16_text.bin"), encode(Compression::RLE16, {values}));
    // The read sizes 1000 and 800 add up to all 1800 bytes and need not match the single write
    // call.
    EXPECT_EQ(values, decode(Compression::RLE16, readFixture("rle16_text.bin"), {1000, 800}));
}

TEST(RunLength, ReaderKeepsCutPacketForNextCall)
{
    // The run of four is split across reads of 3 and 1, so the reader must keep the undelivered
    // copy for the next call.
    EXPECT_EQ(tBytes(4, 0x41), decode(Compression::RLE8, bytesOf({0x84, 0x41}), {3, 1}));
    // A literal cut by the read size too, and a zero-count packet that delivers nothing.
    EXPECT_EQ(
        bytesOf({1, 2, 3, 4, 5}),
        decode(Compression::RLE8, bytesOf({0x00, 0x00, 0x04, 1, 2, 3, 4, 0x01, 5}), {2, 1, 2}));
}

// The 16-bit coder rejects a write whose length is not a multiple of two but accepts an empty one;
// on reading, a request for three bytes gets nothing even though the stream holds a full run.
TEST(RunLength, OddLengthsAreRefusedBy16BitCoder)
{
    CMemoryChannel sink;
    CSharedPtr<CChannelCompressor> c(CCompressorFactory::create(Compression::RLE16, &sink));
    EXPECT_FALSE(c->write("abc", 3));
    EXPECT_TRUE(c->write("abc", 0));
    const tBytes coded = bytesOf({0x83, 0x05, 0x00});
    CMemoryChannel source(coded.data(), coded.size());
    CSharedPtr<CChannelCompressor> r(CCompressorFactory::create(Compression::RLE16, &source));
    std::uint8_t b[3];
    EXPECT_EQ(0, r->read(b, 3));
}

TEST(RunLength, DamagedStreamReadsShort)
{
    // A literal that claims 5 bytes where 2 follow.
    EXPECT_EQ(bytesOf({1, 2, 3}), decode(Compression::RLE8, bytesOf({0x05, 1, 2, 3}), {5}));
    // A run header with no value byte after it delivers nothing.
    EXPECT_TRUE(decode(Compression::RLE8, bytesOf({0x84}), {4}).empty());
}

// All twelve coded bytes read in the writer's sizes 6 and 4 rebuild the data, other sizes do not,
// and a stream cut to 5 bytes yields nothing.
TEST(Density, ReadNeedsTheWriterCallSizes)
{
    const tBytes coded =
        bytesOf({0x83, 0x21, 0x03, 0x98, 0x34, 0x35, 0x03, 0x22, 0x20, 0x34, 0x01, 0x34});
    const tBytes plain = []
    {
        tBytes t = int16s({100, 100, 101});
        t.insert(t.end(), {0x00, 0x01, 0x00, 0x00});
        return t;
    }();
    EXPECT_EQ(plain, decode(Compression::DENSITY, coded, {6, 4}));
    EXPECT_NE(tBytes(plain.begin(), plain.begin() + 6),
              decode(Compression::DENSITY, coded, {2, 4}));
    // Too few bytes: nothing at all is delivered.
    EXPECT_TRUE(
        decode(Compression::DENSITY, tBytes(coded.begin(), coded.begin() + 5), {6}).empty());
}

TEST(Density, ExtremeValuesWrapAround)
{
    // Rows of every length from 1 to 40, so that whole groups of eight and the
    // rest after them are both decoded.
    const tBytes pattern =
        int16s({-32768, 32767, 0, -1500, 7000, -32768, 1, -1, 32767, 32767, -2, 8500, -8500});
    for (int n = 1; n <= 40; ++n)
    {
        tBytes row;
        for (int i = 0; i < n; ++i)
        {
            // Stepping the index by 5 modulo 13 visits all 13 pattern values before repeating (0,
            // 5, 10, 2, ...), so extremes end up next to each other.
            std::size_t at = 2 * static_cast<std::size_t>((i * 5) % 13);
            row.insert(row.end(), pattern.begin() + static_cast<long>(at),
                       pattern.begin() + static_cast<long>(at) + 2);
        }
        // Each row is written in one call of 2n bytes and read back with that same size.
        EXPECT_EQ(row, decode(Compression::DENSITY, encode(Compression::DENSITY, {row}), {2 * n}))
            << n;
    }
}

TEST(Zlib, OutputInflatesWithStockZlib)
{
    tBytes plain;
    for (int i = 0; i < 100000; ++i) plain.push_back(static_cast<std::uint8_t>((i / 7) ^ (i % 13)));
    // Two writes of 70000 and 30000 bytes must still form one stream that stock uncompress accepts
    // whole.
    const tBytes coded = encode(Compression::ZLIB, {tBytes(plain.begin(), plain.begin() + 70000),
                                                    tBytes(plain.begin() + 70000, plain.end())});
    tBytes back(plain.size());
    uLongf size = static_cast<uLongf>(back.size());
    ASSERT_EQ(Z_OK, uncompress(back.data(), &size, coded.data(), static_cast<uLong>(coded.size())));
    EXPECT_EQ(plain.size(), size);
    EXPECT_EQ(plain, back);
    // Reads of 1, 99999 and 10 bytes: the last asks past the end, and only the total of 100000
    // comes back.
    EXPECT_EQ(plain, decode(Compression::ZLIB, coded, {1, 99999, 10}));
}

TEST(Zlib, TwoStreamsInOneBlockReadAsOne)
{
    const tBytes file = readFixture("zlib_two_streams.bin");
    const tBytes expected = readFixture("zlib_two_streams.expected");
    CMemoryChannel in(file.data(), file.size());
    int method = 0, chunk = 0;
    ASSERT_TRUE(findBlock(&in, "Labels", method, chunk));
    ASSERT_EQ(Compression::ZLIB, method);
    CSharedPtr<CBlockChannel> block(new CBlockChannel(chunk, &in));
    CSharedPtr<CChannelCompressor> c(CCompressorFactory::create(method, block.get()));
    block.release();
    // The fixture's Labels block holds two zlib streams; one read asking for 10 bytes more than
    // expected must return exactly the expected count, going on into the second stream and
    // stopping at the block's end.
    tBytes back(expected.size() + 10);
    EXPECT_EQ(static_cast<int>(expected.size()),
              c->read(back.data(), static_cast<int>(back.size())));
    back.resize(expected.size());
    EXPECT_EQ(expected, back);
    // After flush, the outer channel must still be positioned so that the terminal block can be
    // found.
    EXPECT_TRUE(c->flush());
    EXPECT_TRUE(skipToTerminalBlock(&in));
}

TEST(Zlib, CutOrGarbageReadsShort)
{
    tBytes plain(20000);
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<std::uint8_t>(i * 31 % 253);
    const tBytes coded = encode(Compression::ZLIB, {plain});
    // Only the first half of the coded stream.
    const tBytes cut(coded.begin(), coded.begin() + static_cast<long>(coded.size() / 2));
    EXPECT_LT(decode(Compression::ZLIB, cut, {20000}).size(), plain.size());
    tBytes garbage = coded;
    // Flips bits in every third byte from offset 10 on, leaving the first bytes intact.
    for (std::size_t i = 10; i < garbage.size(); i += 3) garbage[i] ^= 0x5A;
    EXPECT_LT(decode(Compression::ZLIB, garbage, {20000}).size(), plain.size());
    // Four bytes that are no zlib stream give no output at all.
    EXPECT_TRUE(decode(Compression::ZLIB, bytesOf({1, 2, 3, 4}), {100}).empty());
}

TEST(CompressorFactory, UnknownIdCannotBeCreated)
{
    CMemoryChannel sink;
    // Ids outside the registered set throw CCannotCreate instead of returning a compressor.
    for (int id : {4, 5, 6, 7, 9, -1})
    {
        try
        {
            CCompressorFactory::create(id, &sink);
            ADD_FAILURE() << id;
        }
        catch (const tvk::base::Factory::CCannotCreate& e)
        {
            EXPECT_STREQ("Failed to create a new object", e.what());
        }
    }
    // Registration refuses an id that is already taken, and also a null creator.
    EXPECT_FALSE(CCompressorFactory::getInstance()->registerCreator(
        0, [] { return static_cast<CChannelCompressor*>(new CRLE8Compressor); }));
    EXPECT_FALSE(CCompressorFactory::getInstance()->registerCreator(42, nullptr));
}

TEST(CompressorFactory, CompressorTakesFlagsOfWrappedChannel)
{
    CMemoryChannel sink;
    CSharedPtr<CChannelCompressor> c(CCompressorFactory::create(Compression::DENSITY, &sink));
    // The compressor reports the sink's WRITABLE flag plus COMPRESSOR, and the sink's type.
    EXPECT_EQ(CChannel::WRITABLE | CChannel::COMPRESSOR, c->getFlags());
    EXPECT_EQ(sink.getType(), c->getType());
    EXPECT_EQ(Compression::DENSITY, c->getMethodId());
}

TEST(CompressorFactory, ReleasingCompressorEndsTheBlock)
{
    // The compressor is destroyed without a flush, and the block written to the sink must still
    // end properly for every method.
    for (int method : {0, 1, 2, 3, 8})
    {
        CMemoryChannel sink;
        {
            CSharedPtr<CBlockChannel> block(new CBlockChannel(4096, &sink));
            CSharedPtr<CChannelCompressor> c(CCompressorFactory::create(method, block.get()));
            block.release();
            EXPECT_TRUE(c->write("abcd", 4));
        }
        // Ends with a final chunk; what a reader gets back is the data.
        CMemoryChannel in(sink.getData().data(), sink.getData().size());
        CSharedPtr<CBlockChannel> block(new CBlockChannel(4096, &in));
        CSharedPtr<CChannelCompressor> c(CCompressorFactory::create(method, block.get()));
        char out[4] = {};
        EXPECT_EQ(4, c->read(out, 4)) << method;
        EXPECT_EQ(0, std::memcmp(out, "abcd", 4));
        EXPECT_TRUE(c->flush());
        // Reading back consumes the whole sink, so nothing is left after the final chunk.
        EXPECT_EQ(0u, in.getRemaining());
    }
}
