#include "data/storage/EntryFlags.h"

#include "base/Log.h"

namespace data
{
namespace
{
// Stored logs and their readers know the warning by this place.
const char* const FLAGS_SOURCE = "src\\core\\data\\CEntryFlags";
const char* const FLAGS_FULL = "CEntryFlags::insert(): Too many items in the history";
}  // namespace

void CEntryFlags::insert(int value)
{
    if (m_values.size() <= MAX_VALUES - 1)
    {
        m_values.insert(value);
        return;
    }
    tvk::base::logWarning(tvk::base::CWarning(FLAGS_FULL, FLAGS_SOURCE, 39));
}

void CEntryFlags::insert(const CEntryFlags& other)
{
    // Overlapping values count twice: the test is on the sizes alone.
    if (m_values.size() + other.m_values.size() <= MAX_VALUES - 1)
    {
        m_values.insert(other.m_values.begin(), other.m_values.end());
        return;
    }
    tvk::base::logWarning(tvk::base::CWarning(FLAGS_FULL, FLAGS_SOURCE, 55));
}

bool CEntryFlags::checkFlagsAll(int mask) const
{
    if (m_values.empty()) return false;
    int v = 0x7FFFFFFF;
    for (int f : m_values) v &= f;
    return (v & mask) == mask;
}

bool CEntryFlags::checkFlagsAny(int mask) const
{
    if (m_values.empty()) return false;
    int v = 0;
    for (int f : m_values) v |= f;
    return (v & mask) == mask;
}

}  // namespace data
