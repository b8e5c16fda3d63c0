/*
 * Tests the volume serializers against byte fixtures written by an oracle. makeVolume rebuilds the
 * oracle's test volumes from the same formulas, save and load run a serializer of any type over a
 * CMemoryChannel, and expectSameVolume compares sizes, voxel spacing and every voxel. The binary
 * form is checked for exact bytes, round trips, progress and cancelling, chunk boundaries, damaged
 * files, impossible sizes and finding blocks by name. The XML form is checked for layout, exact
 * doubles in any locale and refusal of bad documents. Failures surface as Serializer::CReadFailed
 * or CWriteFailed.
 */
#include "FixtureFiles.h"
#include "module/Compressor.h"
#include "module/Serializer.h"
#include "module/VolumeForms.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>

using namespace tvk::mod;
using namespace tvk::mod::test;
using tvk::base::CSharedPtr;
using tvk::img::CDensityVolume;

namespace
{
//! A voxel of the oracle's "mixed" volume: every kind of row the run-length coder meets.
int mixedValue(int x, int y, int z, std::uint32_t seed)
{
    // r takes the upper bits of the current seed; the caller advances the seed after each voxel.
    const int r = static_cast<int>(seed >> 8);
    // Each row picks one of six patterns by (y + z) % 6: a gentle ramp, noise in -1500..7000, a
    // constant -1000, pairs of equal step values, 40 voxels of noise alternating with 40 voxels of
    // 40, and small repeating values 0..18.
    switch ((y + z) % 6)
    {
        case 0:
            return 200 + x * 3 + r % 40;
        case 1:
            return r % 8501 - 1500;
        case 2:
            return -1000;
        case 3:
            return (x / 2) * 300 % 8000 - 1000;
        case 4:
            return (x / 40) % 2 == 0 ? r % 8501 - 1500 : 40;
        default:
            return ((x * x) >> 5) % 7 * 3;
    }
}

//! The test volumes of the oracle, built from the same formulas.
CDensityVolume makeVolume(const std::string& name, int sx, int sy, int sz, double dx, double dy,
                          double dz, int margin = 3)
{
    CDensityVolume v(sx, sy, sz, margin);
    v.setVoxel(dx, dy, dz);
    // Every volume starts from the same seed and uses the 31-bit linear congruential step below;
    // "mixed" uses the seed before stepping it and the other noise after, and both orders are
    // needed to match the fixtures.
    std::uint32_t seed = 1537;
    for (int z = 0; z < sz; ++z)
        for (int y = 0; y < sy; ++y)
            for (int x = 0; x < sx; ++x)
            {
                int value;
                if (name == "steps")
                {
                    // -1000 for x < 150, a constant 40 for x in 200..259, and a deterministic
                    // spread in -1500..6999 elsewhere.
                    value = x < 150 ? -1000 : (x * 37 + y * 101 + z * 977) % 8500 - 1500;
                    if (x >= 200 && x < 260) value = 40;
                }
                else if (name == "mixed")
                {
                    value = mixedValue(x, y, z, seed);
                    seed = (seed * 1103515245u + 12345u) & 0x7FFFFFFFu;
                }
                else
                {
                    seed = (seed * 1103515245u + 12345u) & 0x7FFFFFFFu;
                    value = static_cast<int>((seed >> 8) % 8501) - 1500;
                }
                // Every formula stays inside the int16 range, so the cast only narrows the type.
                v.set(x, y, z, static_cast<std::int16_t>(value));
            }
    return v;
}

// The three fixture volumes; their sizes and spacings must match the oracle's files exactly.
CDensityVolume steps() { return makeVolume("steps", 300, 3, 2, 0.4, 0.4, 1.25); }

CDensityVolume noise() { return makeVolume("noise", 40, 40, 3, 0.3125, 0.3125, 0.5); }

CDensityVolume mixed() { return makeVolume("mixed", 517, 6, 2, 0.48, 0.48, 0.375); }

// Sizes must match before any voxel is compared; spacings are compared for exact equality.
void expectSameVolume(const CDensityVolume& a, const CDensityVolume& b)
{
    ASSERT_EQ(a.getXSize(), b.getXSize());
    ASSERT_EQ(a.getYSize(), b.getYSize());
    ASSERT_EQ(a.getZSize(), b.getZSize());
    EXPECT_EQ(a.getDX(), b.getDX());
    EXPECT_EQ(a.getDY(), b.getDY());
    EXPECT_EQ(a.getDZ(), b.getDZ());
    for (int z = 0; z < a.getZSize(); ++z)
        for (int y = 0; y < a.getYSize(); ++y)
            for (int x = 0; x < a.getXSize(); ++x)
                ASSERT_EQ(a.get(x, y, z), b.get(x, y, z)) << x << y << z;
}

// Serializes v as the root object through a fresh S on a memory channel; flags go to the
// serializer's constructor, e.g. CChannelSerializer::RAW.
template <class S>
tBytes save(const CDensityVolume& v, int flags = 0)
{
    CMemoryChannel sink;
    S s(&sink, flags);
    s.writeRoot(v);
    return sink.getData();
}

template <class S>
CDensityVolume load(const tBytes& bytes, int flags = 0)
{
    CMemoryChannel source(bytes.data(), bytes.size());
    S s(&source, flags);
    CDensityVolume v;
    s.readRoot(v);
    return v;
}

//! A volume read from bytes must end in CReadFailed.
void expectRefused(const tBytes& bytes)
{
    // An exception other than CReadFailed escapes and fails the test by itself; acceptance is
    // reported explicitly.
    try
    {
        load<CBinarySerializer>(bytes);
        ADD_FAILURE() << "accepted";
    }
    catch (const Serializer::CReadFailed& e)
    {
        EXPECT_STREQ("Failed to deserialize an object", e.what());
    }
}

// Overwrites the four bytes at offset at with v in the machine's byte order.
void putInt(tBytes& b, std::size_t at, std::int32_t v) { std::memcpy(b.data() + at, &v, 4); }

//! Counts calls to the channel below a compressor; records their sizes.
class CCallRecorder : public CMemoryChannel
{
public:
    // Records the length of every write that reaches this channel, then stores the bytes.
    bool write(const void* buffer, int length) override
    {
        sizes.push_back(length);
        return CMemoryChannel::write(buffer, length);
    }
    std::vector<int> sizes;
};

struct CCancelAt
{
    int plane;
    std::vector<std::pair<int, int>> calls;
    // Logs every progress call and returns false, which cancels, once done reaches plane.
    bool report(int done, int total)
    {
        calls.emplace_back(done, total);
        return done < plane;
    }
};
}  // namespace

TEST(VolumeFile, WritesOracleBytes)
{
    // Each fixture must be reproduced byte for byte from the rebuilt volume.
    EXPECT_EQ(readFixture("steps.vlm"), save<CBinarySerializer>(steps()));
    EXPECT_EQ(readFixture("noise.vlm"), save<CBinarySerializer>(noise()));
    EXPECT_EQ(readFixture("mixed.vlm"), save<CBinarySerializer>(mixed()));
}

TEST(VolumeFile, ReadsOracleBytesAndRewritesThemUnchanged)
{
    const std::pair<const char*, CDensityVolume> cases[] = {
        {"steps.vlm", steps()}, {"noise.vlm", noise()}, {"mixed.vlm", mixed()}};
    for (const auto& [name, expected] : cases)
    {
        SCOPED_TRACE(name);
        const tBytes file = readFixture(name);
        CDensityVolume v = load<CBinarySerializer>(file);
        expectSameVolume(expected, v);
        // Writing the loaded volume again must give the very same bytes.
        EXPECT_EQ(file, save<CBinarySerializer>(v));
    }
}

TEST(VolumeFile, RoundTripsThroughFileChannels)
{
    CTempFile file("volume.vlm");
    const CDensityVolume original = makeVolume("noise", 97, 61, 9, 0.1, 0.2, 0.7);
    {
        CFileChannel out(CChannel::WRITABLE, file.str());
        CBinarySerializer s(&out, 0);
        s.writeRoot(original);
    }
    // The target starts as a 1x1x1 volume with margin 5, so reading must resize it.
    CDensityVolume back(1, 1, 1, 5);
    {
        CFileChannel in(CChannel::READABLE, file.str());
        // wait(0) must succeed before the serializer reads from the file.
        ASSERT_TRUE(in.wait(0));
        CBinarySerializer s(&in, 0);
        s.readRoot(back);
    }
    expectSameVolume(original, back);
    EXPECT_EQ(5, back.getMargin());  // the reader keeps its own margin
    // A volume with a different margin still saves to the same bytes as the file.
    EXPECT_EQ(file.bytes(), save<CBinarySerializer>(back));
}

TEST(VolumeFile, RawAndShmFormsMatchOracle)
{
    // RAW leaves the binary form uncompressed; the SHM serializer has its own fixture.
    EXPECT_EQ(readFixture("steps.raw"), save<CBinarySerializer>(steps(), CChannelSerializer::RAW));
    EXPECT_EQ(readFixture("steps.shm"), save<CSHMSerializer>(steps()));
    expectSameVolume(steps(),
                     load<CBinarySerializer>(readFixture("steps.raw"), CChannelSerializer::RAW));
    expectSameVolume(steps(), load<CSHMSerializer>(readFixture("steps.shm")));
}

TEST(VolumeForm, SmallVolumeCallsAndProgress)
{
    CDensityVolume v(3, 2, 2, 3);
    // Twelve voxels filled in x, y, z order with values -500..600 in steps of 100.
    for (int i = 0; i < 12; ++i)
        v.set(i % 3, i / 3 % 2, i / 6, static_cast<std::int16_t>(i * 100 - 500));
    CMemoryChannel sink;
    CBinarySerializer s(&sink, 0);
    CCancelAt progress{100, {}};
    s.setProgressFunc(CProgress::TProgressFunc(&progress, &CCancelAt::report));
    s.writeRoot(v);
    // Progress is reported once per plane as (planes done, plane count), here for 2 planes.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}), progress.calls);
    // After the root call the default callback is back.
    EXPECT_TRUE(s.progress());

    // The form's calls, seen without a compressor in between: three int32, four
    // rows of 6 bytes, three float64.
    CCallRecorder raw;
    CBinarySerializer r(&raw, CChannelSerializer::RAW);
    r.writeRoot(v);
    // For 3 x 2 x 2: three sizes of 4 bytes, one row of 3 voxels x 2 bytes for each of the 2 x 2
    // (y, z) pairs, then three doubles of spacing.
    EXPECT_EQ((std::vector<int>{4, 4, 4, 6, 6, 6, 6, 8, 8, 8}), raw.sizes);
    expectSameVolume(v, load<CBinarySerializer>(sink.getData()));
}

TEST(VolumeForm, CancelledWriteLeavesNoTerminalBlock)
{
    CMemoryChannel sink;
    CBinarySerializer s(&sink, 0);
    // Cancelling at plane 1 stops after the first of noise's three planes.
    CCancelAt cancel{1, {}};
    s.setProgressFunc(CProgress::TProgressFunc(&cancel, &CCancelAt::report));
    EXPECT_THROW(s.writeRoot(noise()), Serializer::CWriteFailed);
    EXPECT_EQ(1u, cancel.calls.size());
    // What was written before the cancel must not read as a valid file.
    expectRefused(sink.getData());
}

TEST(VolumeForm, CancelledReadThrows)
{
    CMemoryChannel source(readFixture("noise.vlm").data(), readFixture("noise.vlm").size());
    CBinarySerializer s(&source, 0);
    // Returns false on the second plane, after both calls were recorded.
    CCancelAt cancel{2, {}};
    s.setProgressFunc(CProgress::TProgressFunc(&cancel, &CCancelAt::report));
    CDensityVolume v;
    EXPECT_THROW(s.readRoot(v), Serializer::CReadFailed);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 3}, {2, 3}}), cancel.calls);
}

TEST(VolumeForm, PayloadOfExactlyOneChunkEndsWithEmptyChunk)
{
    // A row of 2035 literal-coded voxels: 12 bytes of sizes code to 3 x 6 = 18
    // bytes, and 4078 literal bytes (32 packets of 127 and one of 14) to 4078 + 33.
    // Search a width whose payload is exactly 4096 instead of trusting the arithmetic.
    for (int width = 1000; width < 2100; ++width)
    {
        CDensityVolume v = makeVolume("noise", width, 1, 1, 1, 1, 1);
        const tBytes file = save<CBinarySerializer>(v);
        std::int32_t firstChunk;
        // The first chunk starts at byte 512; its length field is the four bytes after the chunk's
        // first four.
        std::memcpy(&firstChunk, file.data() + 512 + 4, 4);
        if (firstChunk != 4096) continue;
        std::int32_t next;
        // The next chunk header follows the 8-byte header and 4096 payload bytes; its length must
        // be 0, an empty chunk closing the block.
        std::memcpy(&next, file.data() + 512 + 8 + 4096 + 4, 4);
        EXPECT_EQ(0, next);
        expectSameVolume(v, load<CBinarySerializer>(file));
        return;
    }
    // Without such a width the test is skipped, not failed.
    GTEST_SKIP() << "no width gives a payload of exactly 4096 bytes";
}

TEST(VolumeForm, RowsAcrossStoragePartsKeepTheirVoxels)
{
    // Two planes of 3001 x 2800: a row of the second plane holds element 2^24, the
    // first of the second storage part.
    CDensityVolume v(3001, 2800, 2, 0);
    v.setVoxel(0.5, 0.5, 0.5);
    // The storage must really be split for the test to mean anything.
    ASSERT_GT(v.getStorage().getParts(), 1);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2800; ++y)
            for (int x = 0; x < 3001; ++x)
                v.set(x, y, z, static_cast<std::int16_t>((x * 7 + y * 13 + z * 5) % 3000 - 1000));
    const CDensityVolume back = load<CBinarySerializer>(save<CBinarySerializer>(v));
    expectSameVolume(v, back);
}

TEST(VolumeForm, LabelVolumeUsesZlib)
{
    // A 20 x 10 x 4 label volume with margin 2; only row y = 5 gets non-zero values x*1000 + z,
    // for x in 3..11.
    tLabelVolume16 labels(20, 10, 4, 2);
    labels.fill(0);
    for (int z = 0; z < 4; ++z)
        for (int x = 3; x < 12; ++x) labels.set(x, 5, z, static_cast<std::uint16_t>(x * 1000 + z));
    CMemoryChannel sink;
    {
        CBinarySerializer s(&sink, 0);
        serialize(s, labels);
    }
    int method = 0, chunk = 0;
    CMemoryChannel in(sink.getData().data(), sink.getData().size());
    // The block is named after the pixel type, and its header must name zlib.
    ASSERT_TRUE(findBlock(&in, "Volume<tPixel16>", method, chunk));
    EXPECT_EQ(Compression::ZLIB, method);

    CMemoryChannel source(sink.getData().data(), sink.getData().size());
    CBinarySerializer r(&source, 0);
    // Starts empty, so deserialize must size it from the block.
    tLabelVolume16 back(0, 0, 0, 2);
    deserialize(r, back);
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x) ASSERT_EQ(labels.get(x, y, z), back.get(x, y, z));
}

// ---------------------------------------------------------------- bad input

TEST(VolumeFile, DamagedFilesAreRefused)
{
    // Offsets into noise.vlm: the volume block header at 256 and the first chunk at 512; within
    // the header, bytes +32 and +36 hold the method and the chunk size, which the cases below
    // change.
    const tBytes good = readFixture("noise.vlm");
    const std::size_t volumeHeader = 256, firstChunk = 512;
    std::vector<std::pair<const char*, tBytes>> cases;
    // Each case is a copy of the good file with one change applied.
    auto damaged = [&](const char* what, auto change)
    {
        tBytes b = good;
        change(b);
        cases.emplace_back(what, b);
    };
    damaged("empty", [](tBytes& b) { b.clear(); });
    damaged("wrong magic", [](tBytes& b) { b[0] = 'X'; });
    damaged("version 50", [](tBytes& b) { b[4] = 50; });
    damaged("cut in header", [](tBytes& b) { b.resize(200); });
    damaged("cut in first chunk", [](tBytes& b) { b.resize(3000); });
    // The last 256 bytes are the terminal block: this case drops it whole, the next cuts into it,
    // and the last case renames it.
    damaged("cut before terminal", [&](tBytes& b) { b.resize(good.size() - 256); });
    damaged("cut inside terminal", [&](tBytes& b) { b.resize(good.size() - 10); });
    damaged("no volume block", [&](tBytes& b) { b[volumeHeader] = 'v'; });
    damaged("wrong chunk magic", [&](tBytes& b) { b[firstChunk] = 0x54; });
    // A chunk length of 4097 exceeds the block's chunk size of 4096.
    damaged("chunk length N+1", [&](tBytes& b) { putInt(b, firstChunk + 4, 4097); });
    damaged("negative chunk length", [&](tBytes& b) { putInt(b, firstChunk + 4, -1); });
    damaged("chunk size in header too big",
            [&](tBytes& b) { putInt(b, volumeHeader + 36, 1 << 30); });
    damaged("negative chunk size", [&](tBytes& b) { putInt(b, volumeHeader + 36, -4096); });
    damaged("unknown method", [&](tBytes& b) { putInt(b, volumeHeader + 32, 5); });
    // Method 3, zlib, is refused for density data.
    damaged("method zlib on density data", [&](tBytes& b) { putInt(b, volumeHeader + 32, 3); });
    // Packets that decode to far more voxels than the sizes allow, or to none; runs
    // and literals of 16 go through the decoder's short-packet path.
    for (std::uint8_t fill : {0xFF, 0x00, 0x7F, 0x90, 0x10})
    {
        // 4000 bytes overwritten from 20 bytes into the first chunk's payload, after the 8-byte
        // chunk header.
        damaged("garbage payload",
                [&](tBytes& b) { std::memset(b.data() + firstChunk + 8 + 20, fill, 4000); });
    }
    damaged("no terminal block",
            [&](tBytes& b) { std::memcpy(b.data() + b.size() - 256, "Other", 6); });
    for (const auto& [what, bytes] : cases)
    {
        SCOPED_TRACE(what);
        expectRefused(bytes);
    }
}

namespace
{
//! A volume file whose density block holds the given three sizes and nothing else.
tBytes fileWithSizes(std::int32_t x, std::int32_t y, std::int32_t z)
{
    CMemoryChannel sink;
    CBinarySerializer s(&sink, 0);
    // Entity header, then a density block holding only the three int32 sizes, then the terminal
    // block: the file is complete except for the voxel rows.
    writeEntityHeader(&sink);
    s.beginWrite(VolumeBlock::DENSITY, Compression::DENSITY, 4096);
    s.writeInt(x);
    s.writeInt(y);
    s.writeInt(z);
    s.endWrite();
    writeTerminalBlock(&sink);
    return sink.getData();
}
}  // namespace

TEST(VolumeFile, ImpossibleSizesAreRefusedBeforeAllocating)
{
    const std::int32_t big = std::numeric_limits<std::int32_t>::max();
    struct Sizes
    {
        std::int32_t x, y, z;
    };
    // Zero, negative and minimal sizes; products that overflow 32 bits, e.g. 65536 x 65536 x 2 =
    // 2^33; and 1290^3 = 2,146,689,000, just below 2^31.
    for (Sizes s : {Sizes{0, 10, 10}, Sizes{10, -1, 10},
                    Sizes{10, 10, std::numeric_limits<std::int32_t>::min()}, Sizes{big, big, big},
                    Sizes{65536, 65536, 2}, Sizes{big, 1, 1}, Sizes{1290, 1290, 1290}})
    {
        SCOPED_TRACE(std::to_string(s.x) + "x" + std::to_string(s.y) + "x" + std::to_string(s.z));
        expectRefused(fileWithSizes(s.x, s.y, s.z));
    }
    // Fits in 32-bit indices but not in the memory allowed.
    setVolumeReadLimit(1 << 20);
    // 512 x 512 x 100 is 26,214,400 voxels, far above the limit of 1 << 20.
    expectRefused(fileWithSizes(512, 512, 100));
    // Set back to 0 so the following case and tests run without that limit.
    setVolumeReadLimit(0);
    // Plausible sizes with no voxels behind them fail on the first row.
    expectRefused(fileWithSizes(64, 64, 8));
}

// ---------------------------------------------------------------- block operations

TEST(BinarySerializer, BlocksAreFoundInWriteOrderAndOthersSkipped)
{
    CMemoryChannel sink;
    {
        CBinarySerializer s(&sink, 0);
        writeEntityHeader(&sink);
        // First holds 3000 int32 values, 12000 bytes, so it spans several 4096-byte chunks that
        // the reader must skip.
        s.beginWrite("First", Compression::RLE8, 4096);
        for (int i = 0; i < 3000; ++i) s.writeInt(i);
        s.endWrite();
        s.beginWrite("Second", Compression::ZLIB, 4096);
        s.writeDouble(2.5);
        s.writeBool(true);
        s.writeUInt(0xFFFFFFFFu);
        s.writeFloat(1.25f);
        s.endWrite();
        // No endWrite: releasing the compressor ends the block.
        s.beginWrite("Third", Compression::RAW, 10);
        s.writeInt(3);
        // Fourth is begun while Third's compressor is still open.
        s.beginWrite("Fourth", Compression::RLE16, 4096);
        s.writeInt(4);
        s.endWrite();
        writeTerminalBlock(&sink);
    }
    CMemoryChannel source(sink.getData().data(), sink.getData().size());
    CBinarySerializer r(&source, 0);
    ASSERT_TRUE(readEntityHeader(&source));
    // beginRead searches forward past First to the block named Second.
    r.beginRead("Second");
    EXPECT_EQ(2.5, r.readDouble());
    EXPECT_TRUE(r.readBool());
    EXPECT_EQ(0xFFFFFFFFu, r.readUInt());
    EXPECT_EQ(1.25f, r.readFloat());
    EXPECT_THROW(r.readInt(), Serializer::CReadFailed);  // past the block's end
    r.endRead();
    r.beginRead("Third");
    EXPECT_EQ(3, r.readInt());
    // Not even reading to the end of a block, or calling endRead, loses the next one.
    r.beginRead("Fourth");
    EXPECT_EQ(4, r.readInt());
    r.endRead();
    // First lies behind the read position, so it can no longer be found.
    EXPECT_THROW(r.beginRead("First"), Serializer::CReadFailed);
}

TEST(BinarySerializer, FailedWritesThrow)
{
    CMemoryChannel sink;
    // A limit of 300 bytes fails while the header is written; the next limit fails only 100 bytes
    // before the end.
    sink.setWriteLimit(300);
    CBinarySerializer s(&sink, 0);
    EXPECT_THROW(s.writeRoot(noise()), Serializer::CWriteFailed);

    CMemoryChannel late;
    late.setWriteLimit(readFixture("noise.vlm").size() - 100);
    CBinarySerializer t(&late, 0);
    EXPECT_THROW(t.writeRoot(noise()), Serializer::CWriteFailed);

    CMemoryChannel other;
    CBinarySerializer u(&other, 0);
    // Method 4 has no compressor, and raw method 0 is refused with a chunk size of 8192.
    EXPECT_THROW(u.beginWrite("X", 4, 4096), Serializer::CWriteFailed);
    EXPECT_THROW(u.beginWrite("X", 0, 8192), Serializer::CWriteFailed);
}

TEST(ShmSerializer, RefusesChunkedBlocks)
{
    CMemoryChannel source(readFixture("steps.vlm").data(), readFixture("steps.vlm").size());
    CSHMSerializer s(&source, 0);
    CDensityVolume v;
    // steps.vlm is chunked binary output, which the SHM reader throws on.
    EXPECT_THROW(s.readRoot(v), Serializer::CReadFailed);
}

TEST(SerializerChoice, FollowsTypeCodeAndFlags)
{
    CMemoryChannel sink;
    // Flag 8 selects XML and 0 selects binary; the flags are kept as given, and for 0 no bit other
    // than 4 may be set.
    EXPECT_NE(nullptr, dynamic_cast<CBinarySerializer*>(createSerializer(&sink, 0).get()));
    EXPECT_NE(nullptr, dynamic_cast<CXMLSerializer*>(createSerializer(&sink, 8).get()));
    EXPECT_EQ(8 | 16, createSerializer(&sink, 16 | 8)->getFlags());
    EXPECT_EQ(4, createSerializer(&sink, 0)->getFlags() | 4);
}

// ---------------------------------------------------------------- XML

namespace
{
std::string text(const tBytes& b) { return std::string(b.begin(), b.end()); }
}  // namespace

TEST(XmlSerializer, RoundTripsVolumeInBothLayouts)
{
    // Spacings 0.1, 1/3 and 2.5e-7 have no short exact decimal form, so they test full-precision
    // output.
    const CDensityVolume v = makeVolume("noise", 5, 3, 2, 0.1, 1.0 / 3.0, 2.5e-7);
    for (int flags : {0, CChannelSerializer::COMPACT})
    {
        const tBytes xml = save<CXMLSerializer>(v, flags);
        const std::string doc = text(xml);
        // Without COMPACT the document is indented, with the Volume element on its own line two
        // spaces in.
        EXPECT_EQ(flags == 0, doc.find("\n  <Volume type=\"tDensityPixel\">") != std::string::npos)
            << doc;
        EXPECT_NE(std::string::npos, doc.find("<Tovik version=\"51\">"));
        // The voxel sizes nest inside the volume element, after its rows.
        EXPECT_LT(doc.rfind("<Data"), doc.find("<DensityVolume>"));
        EXPECT_LT(doc.find("</DensityVolume>"), doc.find("</Volume>"));
        expectSameVolume(v, load<CXMLSerializer>(xml, flags));
    }
}

TEST(XmlSerializer, DoublesKeepEveryDigitInAnyLocale)
{
    const double values[] = {0.1, 1.0 / 3.0, 123456.789012345678, -2.5e-300, 6.02214076e23};
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The locale name is copied, since the string setlocale returns may be overwritten by the next
    // call.
    std::string saved = old ? old : "C";
    // A comma locale when the machine has one; the C locale otherwise.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    CDensityVolume v(1, 1, 1, 0);
    v.set(0, 0, 0, 7);
    v.setVoxel(0.1, 0.5, 2);
    const std::string doc = text(save<CXMLSerializer>(v));
    // 0.1 is written with 17 significant digits and a point, never a comma; 0.5 needs no more
    // digits.
    EXPECT_NE(std::string::npos, doc.find("<Value double=\"0.10000000000000001\" />")) << doc;
    EXPECT_NE(std::string::npos, doc.find("<Value double=\"0.5\" />"));
    for (double d : values)
    {
        // Each value, its negation and its triple must come back exactly equal.
        v.setVoxel(d, -d, d * 3);
        const CDensityVolume back = load<CXMLSerializer>(save<CXMLSerializer>(v));
        EXPECT_EQ(d, back.getDX());
        EXPECT_EQ(-d, back.getDY());
        EXPECT_EQ(d * 3, back.getDZ());
    }
    // Restores the saved locale so later tests see it unchanged.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(XmlSerializer, FailedPrintThrows)
{
    for (int flags : {0, CChannelSerializer::COMPACT})
    {
        // Write limits of 0, 100 and 700 bytes make printing fail at different points of the
        // document.
        for (std::size_t limit : {0u, 100u, 700u})
        {
            CMemoryChannel sink;
            sink.setWriteLimit(limit);
            CXMLSerializer s(&sink, flags);
            EXPECT_THROW(s.writeRoot(steps()), Serializer::CWriteFailed) << flags << " " << limit;
        }
    }
}

TEST(XmlSerializer, BadDocumentsAreRefused)
{
    // A 2 x 1 x 1 volume, small enough that every replaced text below occurs in it.
    const std::string good = text(save<CXMLSerializer>(makeVolume("noise", 2, 1, 1, 1, 1, 1)));
    auto replaced = [&](const std::string& from, const std::string& to)
    {
        std::string s = good;
        std::size_t at = s.find(from);
        // Flags a case whose text is not in the document; otherwise that case would test the good
        // document.
        EXPECT_NE(std::string::npos, at) << from;
        if (at != std::string::npos) s.replace(at, from.size(), to);
        return s;
    };
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"not XML", "<<<"},
        {"empty", ""},
        {"version", replaced("version=\"51\"", "version=\"50\"")},
        {"root", replaced("<Tovik", "<Other")},
        {"type", replaced("tDensityPixel", "tPixel16")},
        {"int", replaced("int=\"2\"", "int=\"two\"")},
        {"double", replaced("double=\"1\"", "double=\"1x\"")},
        {"size", replaced("size=\"2\"", "size=\"4\"")},
        {"text length",
         [&]
         {
             std::string s = good;
             std::size_t at = s.find("</Data>");
             // Two extra hex digits make the Data text longer than its size attribute.
             return s.insert(at, "00");
         }()},
    };
    for (const auto& [what, doc] : cases)
    {
        SCOPED_TRACE(what);
        const tBytes bytes(doc.begin(), doc.end());
        EXPECT_THROW(load<CXMLSerializer>(bytes), Serializer::CReadFailed);
    }
}

TEST(XmlSerializer, DataElementSizeMustMatchText)
{
    // A hand-built document of four voxels along x; the Data text gives each int16 as four hex
    // digits, low byte first, so 0400 is 4.
    auto document = [](const std::string& hex)
    {
        return "<?xml version=\"1.0\" ?><Tovik version=\"51\"><Volume type=\"tDensityPixel\">"
               "<Value int=\"4\"/><Value int=\"1\"/><Value int=\"1\"/><Data size=\"4\">" +
               hex +
               "</Data><DensityVolume><Value double=\"1\"/><Value double=\"1\"/><Value "
               "double=\"1\"/>"
               "</DensityVolume></Volume></Tovik>";
    };
    const std::string good = document("0100020003000400");
    const CDensityVolume v = load<CXMLSerializer>(tBytes(good.begin(), good.end()));
    EXPECT_EQ(4, v.get(3, 0, 0));
    // Only three values for a size of four.
    const std::string bad = document("010002000300");
    EXPECT_THROW(load<CXMLSerializer>(tBytes(bad.begin(), bad.end())), Serializer::CReadFailed);
    // Characters that are no upper-case hexadecimal digit count as 0.
    const std::string odd = document("0100020003000z0G");
    EXPECT_EQ(0, load<CXMLSerializer>(tBytes(odd.begin(), odd.end())).get(3, 0, 0));
}

TEST(XmlSerializer, ValuesWithoutRootAreRefused)
{
    CMemoryChannel sink;
    CXMLSerializer s(&sink, 0);
    // Before writeRoot there is no root element, so writing a block or a value throws, and so does
    // reading a value.
    EXPECT_THROW(s.beginWrite("Volume<tDensityPixel>", 8, 4096), Serializer::CWriteFailed);
    EXPECT_THROW(s.writeInt(1), Serializer::CWriteFailed);
    EXPECT_THROW(s.readInt(), Serializer::CReadFailed);
}
