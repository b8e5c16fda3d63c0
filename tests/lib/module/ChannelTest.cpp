/*
 * Tests the channel classes. CFileChannel is checked on refused or missing files, on writes, and
 * on reads with peeking and skipping. The wide-path CFileChannelU is checked on a UTF-8 file name.
 * The stream adapters must buffer, report a refused write as a bad stream, and carry a round trip
 * of integers.
 */
#include "FixtureFiles.h"
#include "module/Channel.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tvk::mod;
using tvk::mod::test::CTempFile;
using tvk::mod::test::tBytes;

TEST(FileChannel, BothDirectionsCannotBeCreated)
{
    CTempFile file("chan");
    try
    {
        // Type 3 cannot be built: the constructor throws CCannotCreate with this exact message.
        CFileChannel channel(3, file.str());
        FAIL();
    }
    catch (const CChannel::CCannotCreate& e)
    {
        EXPECT_STREQ("Failed to create a new channel", e.what());
    }
}

TEST(FileChannel, WithoutFileEveryOperationFails)
{
    CTempFile file("chan");
    // Type 0 opens nothing, and a missing file cannot be read; for both, every call below fails.
    CFileChannel none(0, file.str());
    CFileChannel missing(CChannel::READABLE, file.str() + "_missing");
    for (CChannel* c : {static_cast<CChannel*>(&none), static_cast<CChannel*>(&missing)})
    {
        char b[4] = {};
        EXPECT_FALSE(c->wait(0));
        EXPECT_FALSE(c->isConnected());
        EXPECT_EQ(0, c->read(b, 4));
        EXPECT_FALSE(c->write(b, 4));
        EXPECT_FALSE(c->flush());
    }
    // The channel that failed to open still reports type 2.
    EXPECT_EQ(2, missing.getType());
}

TEST(FileChannel, WriteThenReadWithPeekAndSkip)
{
    CTempFile file("chan");
    {
        CFileChannel out(CChannel::WRITABLE, file.str());
        ASSERT_TRUE(out.wait(0));
        // A zero-length write succeeds, while a null buffer or a negative length is refused.
        EXPECT_TRUE(out.write("abc", 0));
        EXPECT_FALSE(out.write(nullptr, 1));
        EXPECT_FALSE(out.write("abc", -1));
        std::string text(60, 'x');
        text[0] = 'A';
        EXPECT_TRUE(out.write(text.data(), static_cast<int>(text.size())));
        EXPECT_TRUE(out.skip(100));  // appends zeros
        EXPECT_TRUE(out.isConnected());
    }
    // 60 written bytes plus 100 skipped ones make 160, and the last of them is zero.
    EXPECT_EQ(160u, file.bytes().size());
    EXPECT_EQ(0, file.bytes()[159]);

    CFileChannel in(CChannel::READABLE, file.str());
    char b[8];
    // A zero-byte read returns 0 and leaves the channel connected.
    EXPECT_EQ(0, in.read(b, 0));
    EXPECT_TRUE(in.isConnected());
    ASSERT_EQ(1, in.read(b, 1));
    EXPECT_EQ('A', b[0]);  // the peeked byte is delivered first
    // One byte read plus 119 skipped reaches offset 120 of 160.
    EXPECT_TRUE(in.skip(119));
    // 40 bytes left: a skip of 100 gets a short piece and answers false.
    EXPECT_FALSE(in.skip(100));
    // After the short skip the channel counts as disconnected and wait fails.
    EXPECT_FALSE(in.isConnected());
    EXPECT_FALSE(in.wait(0));
}

TEST(FileChannel, WidePathOpensUtf8Name)
{
    CTempFile file("chan_\xC5\xA1");
    // The same name with the code point in place of its two UTF-8 bytes.
    const std::string narrow = file.str();
    const std::size_t at = narrow.find("\xC5\xA1");
    // The wide path swaps the two UTF-8 bytes for the one wide character; writing through it must
    // create the very file the narrow name names.
    const std::wstring wide =
        std::wstring(narrow.begin(), narrow.begin() + static_cast<long>(at)) + L"\u0161" +
        std::wstring(narrow.begin() + static_cast<long>(at) + 2, narrow.end());
    {
        CFileChannelU out(CChannel::WRITABLE, wide);
        EXPECT_TRUE(out.write("xy", 2));
    }
    EXPECT_EQ(2u, file.bytes().size());
}

TEST(FileChannel, SkipNeedsExactlyOneDirection)
{
    CMemoryChannel neither;
    EXPECT_TRUE(neither.skip(0));  // writable: nothing to do
    CTempFile file("chan");
    CFileChannel none(0, file.str());
    // A type 0 channel has no direction, so a skip fails.
    EXPECT_FALSE(none.skip(10));
}

namespace
{
//! Refuses every write.
class CRejectingChannel : public CMemoryChannel
{
public:
    // Refuses every write, so any data the adapter passes on is lost.
    bool write(const void*, int) override { return false; }
};
}  // namespace

TEST(StreamChannel, OutputTurnsBadWhenChannelRejects)
{
    CRejectingChannel sink;
    auto* adapter = new COStreamChannel(&sink);
    tvk::base::CSharedPtr<COStreamChannel> hold(adapter);
    adapter->getStream() << std::string(100, 'a');
    // 100 bytes still sit in the adapter's buffer. 500 more force a hand-off to the channel, whose
    // refusal turns the stream bad.
    EXPECT_TRUE(adapter->getStream().good());  // still buffered
    adapter->getStream() << std::string(500, 'b');
    EXPECT_TRUE(adapter->getStream().bad());
}

TEST(StreamChannel, RoundTripThroughAdapters)
{
    CMemoryChannel sink;
    {
        // Ending the adapter's scope puts its buffered text into the sink before the sink's data
        // is read.
        tvk::base::CSharedPtr<COStreamChannel> out(new COStreamChannel(&sink));
        for (int i = 0; i < 300; ++i) out->getStream() << i << ' ';
    }
    EXPECT_EQ(2, sink.getReferencesCount() + 1);  // the adapter let its reference go
    CMemoryChannel source(sink.getData().data(), sink.getData().size());
    tvk::base::CSharedPtr<CIStreamChannel> in(new CIStreamChannel(&source));
    int value = -1, count = 0;
    // Reads integers until extraction fails at the end of the data; they must be 0 to 299 in
    // order.
    while (in->getStream() >> value)
    {
        EXPECT_EQ(count, value);
        ++count;
    }
    EXPECT_EQ(300, count);
}
