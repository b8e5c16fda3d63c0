/*
 * Checks how CLog hands stream text to its channels. A line ended by std::endl arrives as one
 * piece, a longer line is cut after 511 characters, a channel registered twice still gets one
 * copy, a null channel is ignored, and a log made with false passes nothing on. CRecorder keeps
 * every non-empty piece so the tests can count and compare them. The file channel and the global
 * log's helpers are checked the same way.
 */
#include "base/Log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace tvk::base;

namespace
{
struct CRecorder : CLogChannel
{
    std::vector<std::string> pieces;
    // Empty pieces (a flush of an empty buffer, as at the log's end) carry nothing.
    void write(const char* text) override
    {
        if (*text) pieces.emplace_back(text);
    }
};
} // namespace

TEST(Log, NoteArrivesAsOnePiece)
{
    CLog log(true);
    CSharedPtr<CRecorder> rec(new CRecorder);
    log.registerChannel(rec.get());
    log.getStream() << "<note> " << "Logging enabled" << std::endl;
    ASSERT_EQ(rec->pieces.size(), 1u);
    EXPECT_EQ(rec->pieces[0], "<note> Logging enabled\n");
    // "<note> " has 7 characters, "Logging enabled" has 15, and the newline makes 23.
    EXPECT_EQ(rec->pieces[0].size(), 23u);
}

TEST(Log, LongLineSplitsAt511)
{
    CLog log(true);
    CSharedPtr<CRecorder> rec(new CRecorder);
    log.registerChannel(rec.get());
    log.getStream() << std::string(600, 'x') << std::endl;
    ASSERT_EQ(rec->pieces.size(), 2u);
    EXPECT_EQ(rec->pieces[0].size(), 511u);
    // 600 characters plus the newline: the first piece holds 511 x's and the second the other 89
    // with the newline.
    EXPECT_EQ(rec->pieces[1], std::string(89, 'x') + "\n");
}

TEST(Log, DuplicateRegistrationAndDisabledLog)
{
    CSharedPtr<CRecorder> rec(new CRecorder);
    {
        CLog log(true);
        log.registerChannel(rec.get());
        log.registerChannel(rec.get());
        log.registerChannel(nullptr);
        log.getStream() << "a" << std::endl;
    }
    // The log is destroyed in the inner scope. One piece arrives despite the duplicate
    // registration and the null one.
    EXPECT_EQ(rec->pieces.size(), 1u);
    CLog off(false);
    off.registerChannel(rec.get());
    off.getStream() << std::string(2000, 'y') << std::endl;
    EXPECT_EQ(rec->pieces.size(), 1u);
}

TEST(Log, WarningLineForm)
{
    CLog log(true);
    CSharedPtr<CRecorder> rec(new CRecorder);
    log.registerChannel(rec.get());
    log.getStream() << CWarning("Method CMutex::lock() failed", "F", 61);
    ASSERT_EQ(rec->pieces.size(), 1u);
    EXPECT_EQ(rec->pieces[0], "<F><61> Warning: Method CMutex::lock() failed\n");
}

TEST(Log, FileChannelTruncatesOldFile)
{
    const std::string path = testing::TempDir() + "ostrada_log_test.log";
    {
        std::ofstream old(path);
        old << "old contents\n";
    }
    {
        CLog log(true);
        log.registerChannel(new CLogChannelFStream(path));
        log.getStream() << "<note> " << "new" << std::endl;
    }
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "<note> new\n");
    std::remove(path.c_str());
}

TEST(Log, GlobalHelpersWriteWholeLines)
{
    CSharedPtr<CRecorder> rec(new CRecorder);
    CGlobalLog::getInstance()->registerChannel(rec.get());
    logNote("hello");
    TVK_LOG_WARNING("Method CEvent::set() failed");
    ASSERT_EQ(rec->pieces.size(), 2u);
    EXPECT_EQ(rec->pieces[0], "<note> hello\n");
    // The warning's prefix carries the macro's file and line, so only the tail is matched.
    EXPECT_NE(rec->pieces[1].find("> Warning: Method CEvent::set() failed\n"), std::string::npos);
}
