#pragma once

#include <cstddef>
#include <set>

namespace data
{
//! The distinct change-flag values recorded for an entry since its last pending
//! update; bounded so that an entry nobody reads cannot grow without end.
class CEntryFlags
{
public:
    using tSet = std::set<int>;
    using const_iterator = tSet::const_iterator;

    //! A set of this many values refuses further inserts.
    static constexpr std::size_t MAX_VALUES = 101;

    //! Adds the value; a full set refuses it (even when present) and logs a warning.
    void insert(int value);
    //! Adds every value of other unless the two sizes together pass the limit.
    void insert(const CEntryFlags& other);

    //! True when the set is not empty and every value carries all bits of mask.
    bool checkFlagsAll(int mask) const;
    //! True when the set is not empty and every bit of mask occurs in some value.
    bool checkFlagsAny(int mask) const;

    void clear() { m_values.clear(); }
    std::size_t size() const { return m_values.size(); }
    bool empty() const { return m_values.empty(); }
    bool contains(int value) const { return m_values.count(value) != 0; }
    const_iterator begin() const { return m_values.begin(); }
    const_iterator end() const { return m_values.end(); }
    bool operator==(const CEntryFlags& other) const { return m_values == other.m_values; }
    bool operator!=(const CEntryFlags& other) const { return m_values != other.m_values; }

private:
    tSet m_values;
};

//! What changed for an entry since its held object last caught up.
class CEntryChanges
{
public:
    using tIds = std::set<int>;

    //! Ids through which changes arrived (the entry's own id for its own change).
    const tIds& getIds() const { return m_ids; }
    bool hasChanged(int id) const { return m_ids.count(id) != 0; }
    const CEntryFlags& getFlags() const { return m_flags; }
    //! Id of the entry this record belongs to.
    int getEntryId() const { return m_entryId; }

    //! Shorthands of the two flag queries.
    bool checkFlagsAll(int mask) const { return m_flags.checkFlagsAll(mask); }
    bool checkFlagsAny(int mask) const { return m_flags.checkFlagsAny(mask); }

    void add(int id, int flag)
    {
        m_ids.insert(id);
        m_flags.insert(flag);
    }
    void clear()
    {
        m_ids.clear();
        m_flags.clear();
    }
    void setEntryId(int id) { m_entryId = id; }

private:
    tIds m_ids;
    CEntryFlags m_flags;
    int m_entryId = 0;
};

}  // namespace data
