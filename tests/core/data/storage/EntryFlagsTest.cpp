/*
 * Tests CEntryFlags as a set of int values. A table of value sets and masks fixes the answers of
 * checkFlagsAll and checkFlagsAny. Two further tests pin the size cap, where a refused insert or
 * merge leaves the set unchanged and writes one warning, read back through test::CLogCapture.
 */
#include "core/data/LogCapture.h"

#include "data/storage/EntryFlags.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace data
{
namespace
{
CEntryFlags flagsOf(std::initializer_list<int> values)
{
    CEntryFlags f;
    for (int v : values) f.insert(v);
    return f;
}

// Inserts from, from+1, ..., from+count-1; e.g. flagsRange(100, 60) gives 100..159, disjoint from
// flagsRange(0, 40).
CEntryFlags flagsRange(int from, int count)
{
    CEntryFlags f;
    for (int i = 0; i < count; ++i) f.insert(from + i);
    return f;
}

// One table row: the values to insert, the mask given to both checks and the expected answer of
// each.
struct SQuery
{
    std::initializer_list<int> values;
    int mask;
    bool all;
    bool any;
};

TEST(EntryFlags, Queries)
{
    // An empty set gives false for both checks even with mask 0, while {0} with mask 0 gives true
    // for both.
    const SQuery cases[] = {
        {{4, 6}, 4, true, true},  {{0, 4}, 4, false, true},   {{}, 4, false, false},
        {{0, 2}, 2, false, true}, {{2, 4}, 6, false, true},   {{2}, 6, false, false},
        {{32}, 32, true, true},   {{0, 32}, 32, false, true}, {{8, 12}, 8, true, true},
        {{0}, 0, true, true},     {{}, 0, false, false},
    };
    for (const SQuery& c : cases)
    {
        CEntryFlags f = flagsOf(c.values);
        EXPECT_EQ(f.checkFlagsAll(c.mask), c.all) << "mask " << c.mask << " size " << f.size();
        EXPECT_EQ(f.checkFlagsAny(c.mask), c.any) << "mask " << c.mask << " size " << f.size();
    }
}

const char* const WARNING_TEXT = " Warning: CEntryFlags::insert(): Too many items in the history\n";

TEST(EntryFlags, HistoryLimitOfOneValue)
{
    CEntryFlags f = flagsRange(0, 100);
    // The capture starts after the first 100 values, so only messages from later inserts are seen.
    test::CLogCapture log;
    f.insert(1000);  // the 101st value is still taken
    EXPECT_EQ(f.size(), 101u);
    EXPECT_TRUE(log.text().empty());

    // At 101 values every further single insert is refused with one warning, so two refusals give
    // the line twice.
    f.insert(2000);
    f.insert(5);  // refused although present
    EXPECT_EQ(f.size(), 101u);
    EXPECT_FALSE(f.contains(2000));
    const std::string line = std::string("<src\\core\\data\\CEntryFlags><39>") + WARNING_TEXT;
    EXPECT_EQ(log.text(), line + line);
}

TEST(EntryFlags, HistoryLimitOfMerge)
{
    CEntryFlags small = flagsRange(0, 41);
    test::CLogCapture log;
    small.insert(flagsRange(0, 60));  // overlapping values count twice
    // The merge is refused as a whole: 41 + 60 = 101 counted values is too many, so none of 41..59
    // is added.
    EXPECT_EQ(small.size(), 41u);
    EXPECT_EQ(log.text(), std::string("<src\\core\\data\\CEntryFlags><55>") + WARNING_TEXT);

    // 40 + 60 = 100 disjoint values is taken, so a merge may reach exactly 100 while a single
    // insert was still taken at 101.
    CEntryFlags a = flagsRange(0, 40);
    a.insert(flagsRange(100, 60));
    EXPECT_EQ(a.size(), 100u);
}

}  // namespace
}  // namespace data
