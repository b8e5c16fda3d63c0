/*
 * Reads the local calendar time to the millisecond and pairs it with a text for timed log lines;
 * on a clock or conversion failure the record stays all zeros.
 */
#include "system/Timestamp.h"

#include "base/Log.h"

#include <ctime>

namespace tvk::sys
{
SSystemTime getLocalTime()
{
    SSystemTime t;
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return t;
    std::tm local{};
    if (!localtime_r(&now.tv_sec, &local)) return t;
    t.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    t.month = static_cast<std::uint16_t>(local.tm_mon + 1);
    t.dayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
    t.day = static_cast<std::uint16_t>(local.tm_mday);
    t.hour = static_cast<std::uint16_t>(local.tm_hour);
    t.minute = static_cast<std::uint16_t>(local.tm_min);
    t.second = static_cast<std::uint16_t>(local.tm_sec);
    // Nanoseconds are truncated to milliseconds: 123456789 ns gives 123.
    t.millisecond = static_cast<std::uint16_t>(now.tv_nsec / 1000000);
    return t;
}

CTimestamp::CTimestamp(const std::string& text) : m_time(getLocalTime()), m_text(text) {}

std::ostream& operator<<(std::ostream& os, const CTimestamp& stamp)
{
    const SSystemTime& t = stamp.getTime();
    os << "<" << t.hour << "h:" << t.minute << "m:" << t.second << "s:" << t.millisecond << "ms>"
       << " Time: " << stamp.getText() << std::endl;
    return os;
}

void logTimed(const std::string& text)
{
    // The stamp is taken before the log lock, so it records when logTimed was called, not when the
    // line was written.
    const CTimestamp stamp(text);
    tvk::base::CGlobalLog* log = tvk::base::CGlobalLog::getInstance();
    tvk::base::CGlobalLog::CLock guard;
    log->getStream() << stamp;
}

}  // namespace tvk::sys
