/*
 * Tests that a timestamp prints its time of day as plain numbers followed by its text. It also
 * checks that a timestamp made without a given time takes the local time, and that logTimed writes
 * one stamped line to a registered log channel. The helper builds the times for the printing
 * cases, and the recorder channel collects what the log writes.
 */
#include "system/Timestamp.h"

#include "base/Log.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

using tvk::sys::CTimestamp;
using tvk::sys::SSystemTime;

namespace
{
// Sets only the time-of-day fields; the expected strings show that the printed form holds no date.
SSystemTime at(int h, int m, int s, int ms)
{
    SSystemTime t;
    t.hour = static_cast<std::uint16_t>(h);
    t.minute = static_cast<std::uint16_t>(m);
    t.second = static_cast<std::uint16_t>(s);
    t.millisecond = static_cast<std::uint16_t>(ms);
    return t;
}

struct CTimestampRecorder : tvk::base::CLogChannel
{
    std::string text;
    // Appends each piece, so text holds the whole log output in order.
    void write(const char* piece) override { text += piece; }
};
}  // namespace

TEST(Timestamp, PrintsPlainNumbersAndTheText)
{
    struct Case
    {
        SSystemTime time;
        const char* text;
        const char* expected;
    };
    // Numbers are not zero-padded (5 minutes prints as 5m), and an empty text still yields "Time:
    // " and the newline.
    const Case cases[] = {
        {at(9, 5, 3, 42), "Ostrada started", "<9h:5m:3s:42ms> Time: Ostrada started\n"},
        {at(14, 0, 0, 7), "x", "<14h:0m:0s:7ms> Time: x\n"},
        {at(23, 59, 59, 999), "", "<23h:59m:59s:999ms> Time: \n"},
    };
    for (const Case& c : cases)
    {
        std::ostringstream os;
        os << CTimestamp(c.text, c.time);
        EXPECT_EQ(os.str(), c.expected);
    }
}

TEST(Timestamp, TakesTheLocalTime)
{
    const CTimestamp stamp("now");
    const SSystemTime& t = stamp.getTime();
    // Only ranges are checked, since the local time at the moment the test runs is unknown.
    EXPECT_GE(t.year, 2000);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    EXPECT_LE(t.hour, 23);
    EXPECT_LE(t.millisecond, 999);
    EXPECT_EQ(stamp.getText(), "now");
}

TEST(Timestamp, LogTimedWritesOneStampedLine)
{
    tvk::base::CSharedPtr<CTimestampRecorder> rec(new CTimestampRecorder);
    tvk::base::CGlobalLog::getInstance()->registerChannel(rec.get());
    tvk::sys::logTimed("Ostrada started");
    // The pattern checks only the line's form, because the stamp takes the current time.
    EXPECT_TRUE(std::regex_match(rec->text,
                                 std::regex("<\\d+h:\\d+m:\\d+s:\\d+ms> Time: Ostrada started\n")))
        << rec->text;
}
