#pragma once

#include "base/Object.h"
#include "data/storage/EntryFlags.h"

namespace data
{
//! Entry 104: the smallest and largest density of the active data set.
class CDataStats : public tvk::base::CObject
{
public:
    void reset() { m_min = m_max = 0; }
    //! Recomputes both from the active data set, whatever changed.
    void update(const CEntryChanges& changes);

    short getMin() const { return m_min; }
    short getMax() const { return m_max; }

private:
    short m_min = 0;
    short m_max = 0;
};

}  // namespace data
