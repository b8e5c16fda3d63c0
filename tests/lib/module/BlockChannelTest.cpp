/*
 * Tests the block container format against fixture files written by an external oracle script. The
 * entity header and block headers are written and compared byte for byte, then read back and
 * checked to reject altered or short input. CBlockChannel splits a payload into chunks on write
 * and joins them again on read. After flush, the underlying channel must sit exactly at the byte
 * after the block, however much was read. findBlock, listBlocks and skipToTerminalBlock walk a
 * container only forward and fail when no terminal block is reached.
 */
#include "FixtureFiles.h"
#include "module/BlockChannel.h"

#include "support/Oracle.h"

#include <gtest/gtest.h>

using namespace tvk::mod;
using namespace tvk::mod::test;

namespace
{
// A fixed payload of bytes 0, 7, 14, … wrapping modulo 251; for example, i = 37 gives 259 − 251 =
// 8.
tBytes ramp(int n)
{
    tBytes out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 % 251);
    return out;
}

// Writes the payload in `pieces` calls of at most step bytes: 5000 bytes in 7 pieces gives step
// 715, so six writes of 715 and one of 710. An empty payload makes no write, only the flush. The
// inner scope ends the block channel before the sink's bytes are taken.
tBytes writeBlock(const tBytes& payload, int chunkSize, int pieces = 1)
{
    CMemoryChannel sink;
    {
        tvk::base::CSharedPtr<CBlockChannel> block(new CBlockChannel(chunkSize, &sink));
        std::size_t step = payload.size() / static_cast<std::size_t>(pieces) + 1;
        for (std::size_t at = 0; at < payload.size(); at += step)
            EXPECT_TRUE(block->write(payload.data() + at,
                                     static_cast<int>(std::min(step, payload.size() - at))));
        EXPECT_TRUE(block->flush());
    }
    return sink.getData();
}
}  // namespace

TEST(EntityHeader, MatchesOracleAndIsChecked)
{
    CMemoryChannel sink;
    ASSERT_TRUE(writeEntityHeader(&sink));
    EXPECT_EQ(readFixture("entity_header.bin"), sink.getData());

    // The header is 256 bytes here: a channel over just those reads fine, while one byte fewer, a
    // byte 4 set to 50 or a changed byte 1 are each refused.
    CMemoryChannel good(sink.getData().data(), 256);
    EXPECT_TRUE(readEntityHeader(&good));
    tBytes v50 = sink.getData();
    v50[4] = 50;
    CMemoryChannel old(v50.data(), v50.size());
    EXPECT_FALSE(readEntityHeader(&old));
    tBytes magic = sink.getData();
    magic[1] = 'X';
    CMemoryChannel wrong(magic.data(), magic.size());
    EXPECT_FALSE(readEntityHeader(&wrong));
    CMemoryChannel shortFile(sink.getData().data(), 255);
    EXPECT_FALSE(readEntityHeader(&shortFile));
}

TEST(BlockHeader, MatchesOracleIncludingLongNames)
{
    CMemoryChannel a, b;
    // Method 8 and chunk size 4096; the second name is 40 characters long, and its fixture fixes
    // how such a name is stored.
    ASSERT_TRUE(writeBlockHeader(&a, "Volume<tDensityPixel>", 8, 4096));
    EXPECT_EQ(readFixture("block_header_volume.bin"), a.getData());
    const std::string longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
    ASSERT_TRUE(writeBlockHeader(&b, longName, 3, 4096));
    EXPECT_EQ(readFixture("block_header_long.bin"), b.getData());

    tBytes file = b.getData();
    tBytes term;
    {
        CMemoryChannel t;
        writeTerminalBlock(&t);
        term = t.getData();
    }
    file.insert(file.end(), {0x53, 0x5A, 0, 0, 0, 0, 0, 0});  // its empty chunk stream
    file.insert(file.end(), term.begin(), term.end());
    CMemoryChannel in(file.data(), file.size());
    int method = 0, chunk = 0;
    // Starting at a block header, findBlock matches the name and hands back the method and chunk
    // size written for it.
    EXPECT_TRUE(findBlock(&in, longName, method, chunk));
    EXPECT_EQ(3, method);
    EXPECT_EQ(4096, chunk);
}

struct ChunkCase
{
    int size;
    const char* fixture;
};

class ChunkStream : public ::testing::TestWithParam<ChunkCase>
{
};

TEST_P(ChunkStream, WritesOracleBytesAndReadsBackToNextBlock)
{
    const ChunkCase c = GetParam();
    const tBytes payload = ramp(c.size);
    const tBytes expected = readFixture(c.fixture);
    // The same bytes must come out whether the payload goes in as one write or as seven.
    EXPECT_EQ(expected, writeBlock(payload, 4096));
    EXPECT_EQ(expected, writeBlock(payload, 4096, 7));  // the cut into writes does not matter

    tBytes file = expected;
    file.push_back(0xEE);  // first byte of whatever follows the block
    // Reads of 1 byte, 333 bytes and more than the whole payload must each rebuild the payload;
    // the first short read ends the loop. After flush, only the 0xEE byte may remain in the file.
    for (int readSize : {1, 333, c.size + 10})
    {
        CMemoryChannel in(file.data(), file.size());
        tvk::base::CSharedPtr<CBlockChannel> block(new CBlockChannel(4096, &in));
        tBytes back;
        std::vector<std::uint8_t> piece(static_cast<std::size_t>(readSize));
        for (;;)
        {
            int n = block->read(piece.data(), readSize);
            back.insert(back.end(), piece.begin(), piece.begin() + n);
            if (n < readSize) break;
        }
        EXPECT_EQ(payload, back);
        EXPECT_TRUE(block->flush());
        EXPECT_EQ(1u, in.getRemaining());
    }
    // A reader that stops early still leaves the file at the next block.
    CMemoryChannel in(file.data(), file.size());
    {
        tvk::base::CSharedPtr<CBlockChannel> block(new CBlockChannel(4096, &in));
        std::uint8_t b[3];
        // Only 3 bytes are read, yet flush must still carry the file past the rest of the block.
        block->read(b, 3);
        EXPECT_TRUE(block->flush());
    }
    EXPECT_EQ(1u, in.getRemaining());
}

// Sizes of zero, under one chunk, between one and two, exactly one chunk and exactly two chunks.
INSTANTIATE_TEST_SUITE_P(Sizes, ChunkStream,
                         ::testing::Values(ChunkCase{0, "chunks_0.bin"},
                                           ChunkCase{10, "chunks_10.bin"},
                                           ChunkCase{5000, "chunks_5000.bin"},
                                           ChunkCase{4096, "chunks_4096.bin"},
                                           ChunkCase{8192, "chunks_8192.bin"}));

TEST(BlockChannel, SmallChunkSizeIsRaisedTo64)
{
    // A chunk size of 10 writes the bytes of the 64-byte fixture; a block channel can be built on
    // a null channel just to ask its size.
    EXPECT_EQ(readFixture("chunks_100_of_10.bin"), writeBlock(ramp(100), 10));
    CBlockChannel block(10, nullptr);
    EXPECT_EQ(64, block.getChunkSize());
}

TEST(BlockChannel, DamagedChunkHeaderStopsReadAndFlush)
{
    const tBytes good = readFixture("chunks_5000.bin");
    struct Damage
    {
        std::size_t offset;
        std::uint8_t value;
    };
    // Wrong magic, and a length of N + 1 (4097 = 01 10 00 00), in the first chunk header.
    for (Damage d : {Damage{0, 0x54}, Damage{4, 0x01}})
    {
        tBytes file = good;
        file[d.offset] = d.value;
        // The length damage changes two bytes, 4 and 5; the magic damage changes byte 0 alone.
        // Either way nothing is read and flush fails.
        if (d.offset == 4) file[5] = 0x10;
        CMemoryChannel in(file.data(), file.size());
        CBlockChannel block(4096, &in);
        std::vector<std::uint8_t> out(5000);
        EXPECT_EQ(0, block.read(out.data(), 5000));
        EXPECT_FALSE(block.flush());
    }
    // A cut inside the second chunk: the first chunk arrives, the rest does not.
    tBytes cut(good.begin(), good.begin() + 4200);
    CMemoryChannel in(cut.data(), cut.size());
    CBlockChannel block(4096, &in);
    std::vector<std::uint8_t> out(5000);
    EXPECT_EQ(4096, block.read(out.data(), 5000));
    EXPECT_FALSE(block.flush());
}

TEST(BlockChannel, ChunkSizeAboveCapIsRefused)
{
    CMemoryChannel sink;
    // A chunk size of 1 << 30 is over the cap, so writes are refused and reads deliver nothing.
    CBlockChannel block(1 << 30, &sink);
    EXPECT_FALSE(block.write("x", 1));
    std::uint8_t b[4];
    EXPECT_EQ(0, block.read(b, 4));
}

namespace
{
// Builds an entity header, then for each entry a header (method 0, chunk 4096) and its chunk
// stream, and last the terminal block unless `terminal` is false. Return values are not checked.
tBytes containerWith(const std::vector<std::pair<std::string, tBytes>>& blocks,
                     bool terminal = true)
{
    CMemoryChannel sink;
    writeEntityHeader(&sink);
    for (const auto& [name, payload] : blocks)
    {
        writeBlockHeader(&sink, name, 0, 4096);
        tvk::base::CSharedPtr<CBlockChannel> block(new CBlockChannel(4096, &sink));
        block->write(payload.data(), static_cast<int>(payload.size()));
        block->flush();
    }
    if (terminal) writeTerminalBlock(&sink);
    return sink.getData();
}
}  // namespace

TEST(FindBlock, SkipsOthersAndStopsAtTerminal)
{
    const tBytes file =
        containerWith({{"First", ramp(5000)}, {"Second", ramp(4096)}, {"Third", ramp(3)}});
    int method = -1, chunk = -1;
    {
        CMemoryChannel in(file.data(), file.size());
        ASSERT_TRUE(readEntityHeader(&in));
        // findBlock passes over the streams of First and Second to reach Third. After Third is
        // read and flushed, the search for First only looks ahead, fails and consumes the file.
        ASSERT_TRUE(findBlock(&in, "Third", method, chunk));
        EXPECT_EQ(0, method);
        EXPECT_EQ(4096, chunk);
        CBlockChannel block(chunk, &in);
        std::uint8_t b[8];
        EXPECT_EQ(3, block.read(b, 8));
        EXPECT_TRUE(block.flush());
        // A block behind the current position is not found.
        EXPECT_FALSE(findBlock(&in, "First", method, chunk));
        EXPECT_EQ(0u, in.getRemaining());
    }
    {
        CMemoryChannel in(file.data(), file.size());
        readEntityHeader(&in);
        EXPECT_FALSE(findBlock(&in, "Missing", method, chunk));
        EXPECT_EQ(0u, in.getRemaining());
    }
    {
        CMemoryChannel in(file.data(), file.size());
        readEntityHeader(&in);
        // With a terminal block the skip succeeds; the container built without one makes it fail.
        EXPECT_TRUE(skipToTerminalBlock(&in));
    }
    const tBytes open = containerWith({{"First", ramp(10)}}, false);
    CMemoryChannel in(open.data(), open.size());
    readEntityHeader(&in);
    EXPECT_FALSE(skipToTerminalBlock(&in));
}

TEST(ListBlocks, NamesEveryBlockUpToTheTerminalOne)
{
    // A name of the full 32 characters has no terminator in the file.
    const std::string longName(32, 'L');
    const tBytes file =
        containerWith({{"First", ramp(5000)}, {longName, ramp(4096)}, {"First", ramp(0)}});
    {
        CMemoryChannel in(file.data(), file.size());
        ASSERT_TRUE(readEntityHeader(&in));
        std::vector<std::string> names;
        EXPECT_TRUE(listBlocks(&in, names));
        EXPECT_EQ(names, (std::vector<std::string>{"First", longName, "First"}));
        EXPECT_EQ(0u, in.getRemaining());
    }
    // A container cut short before its end makes listBlocks fail.
    for (std::size_t cut : {std::size_t(256), std::size_t(1000)})
    {
        const tBytes open(file.begin(), file.end() - static_cast<std::ptrdiff_t>(cut));
        CMemoryChannel in(open.data(), open.size());
        readEntityHeader(&in);
        std::vector<std::string> names;
        EXPECT_FALSE(listBlocks(&in, names)) << cut;
    }
}

TEST(FindBlock, RefusesBlockThatCannotBeSkipped)
{
    CMemoryChannel sink;
    // A header claiming a chunk size of 1 << 30 cannot be skipped, so the search stops with false
    // instead of going on to the terminal block.
    writeBlockHeader(&sink, "Huge", 0, 1 << 30);
    writeTerminalBlock(&sink);
    CMemoryChannel in(sink.getData().data(), sink.getData().size());
    int method = 0, chunk = 0;
    EXPECT_FALSE(findBlock(&in, "Later", method, chunk));
}

TEST(Oracle, CommittedFixturesAreWhatTheOracleWrites)
{
    // A directory named after the process id keeps parallel runs apart. oracle.py writes fresh
    // fixtures there, each must equal the committed file of the same name, and more than 10 must
    // be compared.
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("ostrada_oracle_" + std::to_string(::getpid()));
    ostrada::test::runScript("tests/lib/module/oracle.py", "'" + out.string() + "'");
    ASSERT_TRUE(std::filesystem::is_directory(out)) << "the oracle wrote nothing";
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out))
    {
        std::ifstream in(entry.path(), std::ios::binary);
        const tBytes fresh((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(readFixture(entry.path().filename().string()), fresh) << entry.path().filename();
        ++compared;
    }
    std::filesystem::remove_all(out);
    EXPECT_GT(compared, 10);
}
