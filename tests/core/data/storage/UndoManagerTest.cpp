/*
 * Exercises CUndoManager through a provider that owns one int: each snapshot holds an earlier
 * value, and restoring it writes that value back and appends it to `restored`. The fixture's
 * edit() pushes a snapshot of the current value before changing it, so every undo and redo can be
 * checked against plain numbers. The tests cover redo clearing on push, undo by type, the byte
 * budget and its 64-bit sizes, chained snapshots, pushes and exceptions during a restore, and
 * history dropped by entry changes. The static `alive` count shows which snapshots the manager has
 * deleted.
 */
#include "data/storage/UndoManager.h"
#include "data/volume/RegionData.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <vector>

namespace data
{
namespace
{
//! Owns one int; a snapshot holds an earlier value of it.
struct CValueProvider : CUndoProvider
{
    // Counts live instances in `alive`, so a test can tell when the manager deletes a snapshot,
    // including the opposites it builds through makeSnapshot.
    struct CValueSnapshot : CSnapshot
    {
        CValueSnapshot(int type, CUndoProvider* p, int v, std::int64_t size)
            : CSnapshot(type, p), value(v), size(size)
        {
            ++alive;
        }
        ~CValueSnapshot() override { --alive; }
        // The manager adds up these sizes: getMemoryInUse() below equals the number of held
        // snapshots times 4160.
        std::int64_t getSize() override { return size; }
        int value;
        std::int64_t size;
        static inline int alive = 0;
    };

    // Builds the opposite of a snapshot about to be restored. It keeps the type of that snapshot
    // and the value from before the restore, so an undo fills redo and a redo fills undo.
    CSnapshot* makeSnapshot(CSnapshot* s) override
    {
        return new CValueSnapshot(s->getType(), this, value, snapshotSize);
    }
    // Throws before changing anything when failRestore is set. Otherwise it records and applies
    // the value and, if pushDuringRestore is set, pushes a new snapshot from inside the restore.
    void restore(CSnapshot* s) override
    {
        if (failRestore) throw std::runtime_error("restore failed");
        restored.push_back(static_cast<CValueSnapshot*>(s)->value);
        value = static_cast<CValueSnapshot*>(s)->value;
        if (pushDuringRestore) pushDuringRestore->push(snap(0));
    }
    //! Records the current value, as a provider does before an edit.
    CValueSnapshot* snap(int type, std::int64_t size = 4160)
    {
        return new CValueSnapshot(type, this, value, size);
    }

    int value = 0;
    // Size of the opposites made by makeSnapshot. It matches snap()'s default, so every step in
    // these tests weighs 4160 bytes.
    int snapshotSize = 4160;
    bool failRestore = false;
    //! The manager an edit inside the restore pushes to.
    CUndoManager* pushDuringRestore = nullptr;
    std::vector<int> restored;
};
using CValueSnapshot = CValueProvider::CValueSnapshot;

class UndoManagerTest : public ::testing::Test
{
protected:
    //! An edit: snapshot the old value, then change it.
    void edit(int newValue, int type = 2)
    {
        manager.push(provider.snap(type));
        provider.value = newValue;
    }
    CValueProvider provider;
    CUndoManager manager;
};

TEST_F(UndoManagerTest, UndoRedoRoundTrip)
{
    edit(1);
    edit(2);
    // Restores 1, the value the second edit recorded, and moves an opposite holding 2 onto the
    // redo stack.
    manager.undo(0);
    EXPECT_EQ(provider.value, 1);
    EXPECT_EQ(manager.getRedoSize(), 1);
    manager.redo();
    EXPECT_EQ(provider.value, 2);
    EXPECT_EQ(manager.getUndoSize(), 2);
    EXPECT_EQ(manager.getRedoSize(), 0);
    manager.undo(0);
    manager.undo(0);
    EXPECT_EQ(provider.value, 0);
    manager.undo(0);  // empty: nothing happens
    EXPECT_EQ(provider.value, 0);
    EXPECT_EQ(manager.getRedoSize(), 2);
}

TEST_F(UndoManagerTest, PushClearsRedoAndNullIsIgnored)
{
    int signals = 0;
    struct CCount
    {
        int* n;
        void on() { ++*n; }
    } counter{&signals};
    manager.getChangedSignal().connect(&counter, &CCount::on);
    manager.push(nullptr);
    EXPECT_EQ(signals, 0);
    edit(1);
    manager.undo(0);
    edit(5);
    // Pushing after an undo discards the redo step, so the redo below finds nothing and the value
    // stays 5.
    EXPECT_EQ(manager.getRedoSize(), 0);
    manager.redo();
    EXPECT_EQ(provider.value, 5);
    // The three signals match the two accepted pushes and the undo. Neither the null push nor the
    // redo with an empty stack adds one.
    EXPECT_EQ(signals, 3);
}

TEST_F(UndoManagerTest, TypedUndoTakesFromTheMiddle)
{
    edit(1, 1);
    edit(2, 2);
    edit(3, 1);
    // Only the middle step has type 2, and its snapshot recorded 1. The two type-1 steps stay in
    // their order.
    manager.undo(2);
    EXPECT_EQ(provider.restored, std::vector<int>{1});
    EXPECT_EQ(manager.getUndoTypes(), (std::deque<int>{1, 1}));
    // No step has type 7, so nothing happens. Type 0 below takes the top step, which recorded 2.
    manager.undo(7);
    EXPECT_EQ(manager.getUndoSize(), 2);
    manager.undo(0);
    EXPECT_EQ(provider.restored, (std::vector<int>{1, 2}));
}

TEST_F(UndoManagerTest, BudgetDropsOldestWhenFull)
{
    // The assertion pins the budget at exactly 12019 snapshots of 4160 bytes, so the next push
    // must evict the oldest one to stay within it.
    const int fit = CUndoManager::DEFAULT_BUDGET / 4160;
    ASSERT_EQ(fit, 12019);
    for (int i = 0; i < fit; ++i) manager.push(provider.snap(2));
    EXPECT_EQ(manager.getUndoSize(), fit);
    EXPECT_EQ(manager.getMemoryInUse(), fit * 4160);
    manager.push(provider.snap(2));
    EXPECT_EQ(manager.getUndoSize(), fit);
    EXPECT_EQ(manager.getMemoryInUse(), fit * 4160);
}

TEST_F(UndoManagerTest, OversizedSnapshotEmptiesHistoryAndCountIsRecounted)
{
    edit(1);
    edit(2);
    manager.undo(0);
    // The history now holds one undo step and one redo opposite. The refused snapshot is deleted
    // as well, so the count ends two below this.
    const int aliveBefore = CValueSnapshot::alive;
    manager.push(provider.snap(2, CUndoManager::DEFAULT_BUDGET + 1));
    EXPECT_EQ(manager.getUndoSize(), 0);
    EXPECT_EQ(manager.getRedoSize(), 0);
    EXPECT_EQ(manager.getMemoryInUse(), 0);
    EXPECT_EQ(CValueSnapshot::alive, aliveBefore - 2);
    // The in-use total starts again from zero: one new step weighs exactly 4160.
    edit(3);
    EXPECT_EQ(manager.getMemoryInUse(), 4160);
}

TEST_F(UndoManagerTest, ChainRestoresHeadFirstAndRedoesInOrder)
{
    CValueProvider second;
    second.value = 10;
    // The second provider's snapshot is chained to the head, so one push covers both providers and
    // one undo restores both.
    CSnapshot* head = provider.snap(2);
    head->addSnapshot(second.snap(2));
    manager.push(head);
    provider.value = 1;
    second.value = 11;
    manager.undo(0);
    EXPECT_EQ(provider.value, 0);
    EXPECT_EQ(second.value, 10);
    manager.redo();
    EXPECT_EQ(provider.value, 1);
    EXPECT_EQ(second.value, 11);
    EXPECT_EQ(manager.getUndoSize(), 1);
}

TEST_F(UndoManagerTest, PushDuringRestoreIsIgnored)
{
    edit(1);
    // The restore below pushes a snapshot of its own. That push must not become a step, since a
    // push would also clear the redo step the undo just made.
    provider.pushDuringRestore = &manager;
    manager.undo(0);
    EXPECT_EQ(manager.getUndoSize(), 0);
    EXPECT_EQ(manager.getRedoSize(), 1);
    provider.pushDuringRestore = nullptr;
    manager.redo();
    EXPECT_EQ(manager.getUndoSize(), 1);
}

TEST_F(UndoManagerTest, FailedRestoreLeavesStacksConsistent)
{
    edit(1);
    edit(2);
    const int alive = CValueSnapshot::alive;
    provider.failRestore = true;
    // The opposite for the redo stack is made before restore() throws. The manager deletes it and
    // keeps both undo steps in place.
    EXPECT_THROW(manager.undo(0), std::runtime_error);
    EXPECT_EQ(manager.getUndoSize(), 2);
    EXPECT_EQ(manager.getRedoSize(), 0);
    EXPECT_EQ(CValueSnapshot::alive, alive);  // the opposite made before the failure is gone
    provider.failRestore = false;
    manager.undo(0);
    EXPECT_EQ(provider.value, 1);
    // A later push is accepted again: the restore mark did not stick.
    edit(4);
    EXPECT_EQ(manager.getUndoSize(), 2);
}

TEST_F(UndoManagerTest, PatientDataChangeDropsHistory)
{
    edit(1);
    edit(2);
    manager.undo(0);
    // A change to entry 558 leaves the history alone. A change with flag 0 to entry 101 drops
    // every step and frees all memory.
    CEntryChanges other;
    other.add(558, 0);
    manager.update(other);
    EXPECT_EQ(manager.getUndoSize(), 1);
    CEntryChanges patient;
    patient.add(101, 0);
    manager.update(patient);
    EXPECT_EQ(manager.getUndoSize(), 0);
    EXPECT_EQ(manager.getRedoSize(), 0);
    EXPECT_EQ(manager.getMemoryInUse(), 0);
}

TEST_F(UndoManagerTest, NewValuesOfTheSameSizesDropOnlyTheStepsThatHoldLabels)
{
    struct SCase
    {
        const char* name;
        std::vector<int> flags;
        std::deque<int> undoTypes;
        int redoSize;
    };
    // Flag 4 alone removes each step holding a REGION_SNAPSHOT_TYPE snapshot, including a step
    // that only has one chained to it. Adding flag 0 drops the whole history.
    const SCase cases[] = {
        {"new values", {4}, {2}, 1},
        {"new values and sizes", {4, 0}, {}, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // clear() starts each case from an empty history. `alive` is read after it, so only this
        // case's snapshots count.
        manager.clear();
        const int aliveBefore = CValueSnapshot::alive;
        edit(1, 2);
        edit(2, REGION_SNAPSHOT_TYPE);
        {
            // A planning step with labels chained to it goes as a whole.
            CSnapshot* step = provider.snap(2);
            step->addSnapshot(provider.snap(REGION_SNAPSHOT_TYPE));
            manager.push(step);
            provider.value = 3;
        }
        edit(4, 2);
        edit(5, REGION_SNAPSHOT_TYPE);
        // Two undos leave the undo types {2, REGION, 2 with chained labels} and two opposites on
        // the redo stack, one of each type.
        manager.undo(0);
        manager.undo(0);
        ASSERT_EQ(manager.getUndoTypes(), (std::deque<int>{2, REGION_SNAPSHOT_TYPE, 2}));
        ASSERT_EQ(manager.getRedoSize(), 2);

        CEntryChanges patient;
        for (int flag : c.flags) patient.add(101, flag);
        manager.update(patient);
        EXPECT_EQ(manager.getUndoTypes(), c.undoTypes);
        EXPECT_EQ(manager.getRedoSize(), c.redoSize);
        // Each kept step holds one live 4160-byte snapshot, so both the live count and the memory
        // follow from the expected stacks. For example, the first case keeps 1 + 1 = 2.
        const int kept = int(c.undoTypes.size()) + c.redoSize;
        EXPECT_EQ(CValueSnapshot::alive - aliveBefore, kept);
        EXPECT_EQ(manager.getMemoryInUse(), 4160 * kept);
    }
}

}  // namespace
}  // namespace data

namespace data
{
TEST(UndoManagerSizes, SnapshotsAboveTwoGigabytesAreRefusedNotWrapped)
{
    // 3e9 bytes read as a 32-bit count is negative and would slip under the budget.
    CUndoManager manager;
    CValueProvider p;
    // The 100-byte step shows that the oversized push empties an existing history instead of only
    // being skipped.
    manager.push(p.snap(2, 100));
    manager.push(p.snap(2, 3000000000LL));
    EXPECT_EQ(manager.getUndoSize(), 0);
    EXPECT_EQ(manager.getMemoryInUse(), 0);
}
}  // namespace data
