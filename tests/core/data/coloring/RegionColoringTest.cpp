/*
 * Tests the region colouring: a default table of ten label colours with names and shown flags,
 * reset, growth of the colour table by a seeded generator or by default copies, indexes outside
 * the table, snapshots that restore colours, names and size, and the storable holder the factory
 * creates for entry 502.
 */
#include "data/coloring/RegionColoring.h"

#include "data/storage/StorableData.h"
#include "data/storage/StorableFactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using data::CColor4ub;
using data::CRegionColoring;
using data::CRegionColoringSnapshot;
using data::CRegionColorTable;

TEST(RegionColoring, ColourOfEachLabel)
{
    CRegionColoring coloring;
    struct SCase
    {
        int label;
        CColor4ub expected;
    };
    // Labels 1 to 9 have half-transparent colours; label 0 and any label outside 0..9, down to the
    // smallest short, give all zeros.
    const std::vector<SCase> cases = {
        {0, {0, 0, 0, 0}},        {1, {255, 128, 128, 128}}, {2, {128, 255, 128, 128}},
        {7, {255, 128, 64, 128}}, {8, {0, 128, 128, 128}},   {9, {128, 128, 64, 128}},
        {10, {0, 0, 0, 0}},       {-1, {0, 0, 0, 0}},        {-32768, {0, 0, 0, 0}},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(coloring.colour(c.label), c.expected) << c.label;
        // Filled with other values first, so the result cannot come from what out held before.
        CColor4ub out(1, 2, 3, 4);
        EXPECT_EQ(coloring.getColor(out, static_cast<short>(c.label)), c.expected) << c.label;
    }
    EXPECT_EQ(coloring.getType(), 4);
    EXPECT_FALSE(coloring.hasData());
    // A hidden region loses its colour.
    coloring.getRegion(3).shown = false;
    EXPECT_EQ(coloring.colour(3), CColor4ub());
}

TEST(RegionColoring, DefaultNamesAndRecords)
{
    CRegionColoring coloring;
    // Exactly ten regions, all shown at first; a region index outside the table gives a "Dummy
    // Region" record instead of failing.
    ASSERT_EQ(coloring.getNumOfRegions(), 10);
    EXPECT_EQ(coloring.getRegion(0).name, "Not classified");
    EXPECT_EQ(coloring.getRegion(9).name, "Region 9");
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(coloring.getRegion(i).shown) << i;
    EXPECT_EQ(coloring.getRegion(10).name, "Dummy Region");
    EXPECT_EQ(coloring.getRegion(-1).name, "Dummy Region");
    EXPECT_TRUE(coloring.areDefaultsSet());
    EXPECT_EQ(coloring.getEntryId(), 502);
    EXPECT_TRUE(coloring.getInvalidate());
}

TEST(RegionColoring, ResetRestoresTheDefaults)
{
    CRegionColoring coloring;
    // Shrunk to three entries and renamed, then reset: the table is back to ten entries with the
    // default names and colours.
    coloring.getColorTable().resize(3, false, 0);
    coloring.getRegion(1).name = "Bone";
    coloring.reset();
    EXPECT_EQ(coloring.getColorTable().getSize(), 10);
    EXPECT_EQ(coloring.getRegion(1).name, "Region 1");
    EXPECT_EQ(coloring.colour(5), CColor4ub(128, 255, 255, 128));
}

TEST(RegionColorTable, GrowsWithTheGeneratorSequenceOrDefaultCopies)
{
    CRegionColorTable a(1), b(1);
    a.resize(3, true, 7);
    b.resize(3, true, 7);
    // Channels drawn R, G, B from the generator seeded 1537, truncated.
    EXPECT_EQ(a.at(1), CColor4ub(174, 137, 2, 7));
    EXPECT_EQ(a.at(2), CColor4ub(106, 89, 163, 7));
    // Two tables made and resized alike get equal colours, so growth from the generator repeats
    // from run to run.
    EXPECT_EQ(a.at(2), b.at(2));

    CRegionColorTable c(2);
    // Without the generator the new entries copy the default colour, still zero here; shrinking
    // with the generator only cuts the table to one entry.
    c.resize(4, false, 99);
    EXPECT_EQ(c.at(3), CColor4ub());
    c.resize(1, true, 5);
    EXPECT_EQ(c.getSize(), 1);
}

TEST(RegionColorTable, IndexingNeverLeavesTheTable)
{
    CRegionColorTable t(2);
    // Negative indexes reach the default colour and indexes at or past the size reach the spare
    // colour, so index 0 stays zero, 1000 reads the spare and the size stays 2.
    t.at(-3) = CColor4ub(1, 1, 1, 1);
    t.at(2) = CColor4ub(2, 2, 2, 2);
    EXPECT_EQ(t.getDefaultColor(), CColor4ub(1, 1, 1, 1));
    EXPECT_EQ(t.getSpareColor(), CColor4ub(2, 2, 2, 2));
    EXPECT_EQ(t.at(0), CColor4ub());
    EXPECT_EQ(t.at(1000), CColor4ub(2, 2, 2, 2));
    EXPECT_EQ(t.getSize(), 2);
}

TEST(RegionColoring, SnapshotRoundTripAndSize)
{
    CRegionColoring coloring;
    std::unique_ptr<data::CSnapshot> snap(coloring.makeSnapshot(nullptr));
    ASSERT_TRUE(snap);
    // Holds the default ten regions; the changes below to a colour, a name and a shown flag are
    // all undone by restoring it.
    EXPECT_EQ(snap->getSize(), 640);
    EXPECT_EQ(snap->getType(), 0);
    EXPECT_EQ(snap->getProvider(), &coloring);

    coloring.getColorTable().at(1) = CColor4ub(9, 9, 9, 9);
    coloring.getRegion(2).name = "Nerve";
    coloring.getRegion(2).shown = false;
    coloring.restore(snap.get());
    EXPECT_EQ(coloring.colour(1), CColor4ub(255, 128, 128, 128));
    EXPECT_EQ(coloring.getRegion(2).name, "Region 2");
    EXPECT_TRUE(coloring.getRegion(2).shown);
}

TEST(RegionColoring, RestoreResizesTheTableToTheSnapshot)
{
    // Counts below and above the default ten: restore sets the table to the snapshot's size and
    // copies each colour across.
    for (int count : {3, 14})
    {
        CRegionColoring other;
        other.getColorTable().resize(count, true, 50);
        std::unique_ptr<data::CSnapshot> snap(other.makeSnapshot(nullptr));
        CRegionColoring coloring;
        coloring.restore(snap.get());
        ASSERT_EQ(coloring.getColorTable().getSize(), count);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(coloring.getColorTable().at(i), other.getColorTable().at(i));
    }
}

TEST(RegionColoring, SnapshotOfAnotherKindChangesNothing)
{
    // A snapshot of another kind with no provider; restoring it leaves the table as it was.
    struct CForeign : data::CSnapshot
    {
        CForeign() : CSnapshot(0, nullptr) {}
        std::int64_t getSize() override { return 1; }
    };
    CRegionColoring coloring;
    coloring.getColorTable().at(4) = CColor4ub(1, 2, 3, 4);
    CForeign foreign;
    coloring.restore(&foreign);
    EXPECT_EQ(coloring.getColorTable().at(4), CColor4ub(1, 2, 3, 4));
}

TEST(RegionColoring, HolderResetsToTheDefaultsAndHoldsNoData)
{
    data::CStorableFactory factory;
    // The factory makes entry 502 as an object holder of a region colouring; resetting the holder
    // resets the held colouring's names, and the holder reports no data.
    data::registerRegionColoringEntry(factory);
    tvk::base::CSharedPtr<data::CStorableData> holder(factory.create(502));
    auto* typed = dynamic_cast<data::CObjectHolder<CRegionColoring>*>(holder.get());
    ASSERT_NE(typed, nullptr);
    typed->getObject()->getRegion(1).name = "Bone";
    holder->reset();
    EXPECT_EQ(typed->getObject()->getRegion(1).name, "Region 1");
    EXPECT_FALSE(holder->hasData());
}
