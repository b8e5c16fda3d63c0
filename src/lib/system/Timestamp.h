#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace tvk::sys
{
//! Calendar record of the local time, 16-bit fields as the system gives them.
struct SSystemTime
{
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t dayOfWeek = 0;
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t millisecond = 0;
};

//! Reads the local time.
SSystemTime getLocalTime();

//! Local time of its creation together with a text; prints itself in the
//! log's time-stamped form.
class CTimestamp
{
public:
    explicit CTimestamp(const std::string& text);
    //! Stamp with a given time.
    CTimestamp(const std::string& text, const SSystemTime& time) : m_time(time), m_text(text) {}
    virtual ~CTimestamp() = default;

    const SSystemTime& getTime() const { return m_time; }
    const std::string& getText() const { return m_text; }

private:
    SSystemTime m_time;
    std::string m_text;
};

//! Writes "<H h:M m:S s:MS ms> Time: text" (numbers plain, without leading
//! zeros), an end of line and a flush.
std::ostream& operator<<(std::ostream& os, const CTimestamp& stamp);

//! Writes a time-stamped line with the text to the application log.
void logTimed(const std::string& text);

}  // namespace tvk::sys
