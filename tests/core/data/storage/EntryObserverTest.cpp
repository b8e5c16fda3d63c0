/*
 * Tests CObjectObserver and CMultiObjectObserver on a CDataStorage whose factory maps ids 1 and 4
 * to CFirst, 2 to CSecond and 3 to CThird, with 4 depending on 1. Observers connect to entry ids.
 * Each invalidate calls objectChanged with the held object, raises the observer's seen version and
 * merges the change flags into its pending set until the consumer clears them. The tests cover
 * starting versions, coalescing, reaching a dependant, order when one observer reads, duplicate
 * connections, a mismatched type and dispatch by held type.
 */
#include "core/data/LogCapture.h"

#include "data/storage/EntryObserver.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace data
{
namespace
{
// Empty held types; only their distinct types matter, for casting and for choosing an overload.
struct CFirst : tvk::base::CObject
{
};
struct CSecond : tvk::base::CObject
{
};
struct CThird : tvk::base::CObject
{
};

//! A consumer that only records, as the scene observers do.
struct CFirstObserver : CObjectObserver<CFirst>
{
    // Keeps every object passed, so tests can count calls and compare the pointer with the entry's
    // data.
    void objectChanged(CFirst* o) override { objects.push_back(o); }
    std::vector<CFirst*> objects;
};

// Each overload records its letter, so calls shows which held type each notification carried;
// versions and changes are kept apart per type.
struct CPairObserver : CMultiObjectObserver<CFirst, CSecond>
{
    void objectChanged(CSecond*) override { calls.push_back("B"); }
    void objectChanged(CFirst*) override { calls.push_back("A"); }
    std::vector<std::string> calls;
};

class EntryObserverTest : public ::testing::Test
{
protected:
    // Entry 4 holds a CFirst and lists 1 as its dependency, so a change of 1 can reach observers
    // of 4.
    EntryObserverTest()
    {
        storage.setFactory(&factory);
        factory.registerEntry(1, &CObjectHolder<CFirst>::create);
        factory.registerEntry(2, &CObjectHolder<CSecond>::create);
        factory.registerEntry(3, &CObjectHolder<CThird>::create);
        factory.registerEntry(4, &CObjectHolder<CFirst>::create, {1});
    }
    // ENTRY_READ builds the object on first request; only the raw entry pointer is returned.
    CStorageEntry* entry(int id) { return storage.getEntry(id, ENTRY_READ).entry; }

    CStorableFactory factory;
    CDataStorage storage;
};

TEST_F(EntryObserverTest, FreshObserverDiffersFromFreshEntry)
{
    CFirstObserver o;
    // A new observer starts at applied 0 and seen 1, below a new entry's version 2, and reports
    // itself outdated.
    EXPECT_EQ(o.getAppliedVersion(), 0);
    EXPECT_EQ(o.getSeenVersion(), 1);
    EXPECT_TRUE(o.isOutdated());
    EXPECT_EQ(entry(1)->getVersion(), 2);
}

TEST_F(EntryObserverTest, ChangesCoalesceUntilPendingUpdate)
{
    CFirstObserver o;
    storage.connect(1, &o);
    // Each invalidate raises the entry's version by one, 2 → 3 → 4, and the seen version follows
    // to 4; flags 0 and 32 pile up in one set.
    storage.invalidate(entry(1), 0);
    storage.invalidate(entry(1), 32);
    EXPECT_EQ(o.objects.size(), 2u);
    EXPECT_EQ(o.objects.back(), entry(1)->castData<CFirst>()->getObject());
    EXPECT_EQ(o.getSeenVersion(), 4);
    CEntryFlags expected;
    expected.insert(0);
    expected.insert(32);
    EXPECT_EQ(o.getChanges(), expected);

    // The consumer applies; after the pending update only new flags arrive.
    o.setAppliedVersion(o.getSeenVersion());
    o.clearChanges();
    EXPECT_FALSE(o.isOutdated());
    // Reading runs the pending update (version 4 → 5), so the next invalidate gives 6 and delivers
    // only flag 8 to the cleared set.
    CObjectPtr<CFirst>(storage.getEntry(1, ENTRY_READ));
    storage.invalidate(entry(1), 8);
    EXPECT_EQ(o.getSeenVersion(), 6);
    EXPECT_TRUE(o.getChanges().checkFlagsAll(8));
    EXPECT_EQ(o.getChanges().size(), 1u);
}

TEST_F(EntryObserverTest, DependantChangeReachesObserverOfDependant)
{
    // Entry 4 must be requested first to become a dependant of 1; flag 64 then reaches its
    // observer, whose seen version goes from 2 to 3.
    entry(4);
    CFirstObserver o;
    storage.connect(4, &o);
    storage.invalidate(entry(1), 64);
    EXPECT_EQ(o.objects.size(), 1u);
    EXPECT_EQ(o.getSeenVersion(), 3);
    EXPECT_TRUE(o.getChanges().checkFlagsAll(64));
}

//! An observer told first that reads an entry (running its pending update) leaves the
//! flags of the change for the observers told after it: the one of the same entry and
//! the one of a dependant.
TEST_F(EntryObserverTest, AReaderToldFirstLeavesTheFlagsForTheOthers)
{
    // Reads entry read inside its own notification, running that entry's pending update while
    // invalidate is still telling the other observers.
    struct SReader : CFirstObserver
    {
        void objectChanged(CFirst* o) override
        {
            CFirstObserver::objectChanged(o);
            CObjectPtr<CFirst>(storage->getEntry(read, ENTRY_READ));
        }
        CDataStorage* storage = nullptr;
        int read = 0;
    };
    // With 1 the later observer shares the reader's entry; with 4 it watches the dependant. Either
    // way it must still get flag 4 alone.
    for (const int observed : {1, 4})
    {
        SCOPED_TRACE(observed);
        entry(4);
        SReader reader;
        reader.storage = &storage;
        reader.read = observed;
        CFirstObserver later;
        storage.connect(1, &reader);
        storage.connect(observed, &later);
        storage.invalidate(entry(1), 4);
        ASSERT_EQ(reader.objects.size(), 1u);
        ASSERT_EQ(later.objects.size(), 1u);
        EXPECT_TRUE(later.getChanges().checkFlagsAll(4));
        EXPECT_EQ(later.getChanges().size(), 1u);
    }
}

TEST_F(EntryObserverTest, ConnectingTwiceNotifiesTwiceAndDestructionDisconnects)
{
    {
        CFirstObserver o;
        storage.connect(1, &o);
        storage.connect(1, &o);
        // Two connections of one observer give two calls per change; leaving the scope destroys
        // it, and both connections go, as the count of 0 shows.
        storage.invalidate(entry(1), 0);
        EXPECT_EQ(o.objects.size(), 2u);
    }
    EXPECT_EQ(entry(1)->getSignal().getNumOfConnections(), 0);
    storage.invalidate(entry(1), 0);  // nobody left to call
}

TEST_F(EntryObserverTest, WrongTypeIsLoggedAndSwallowed)
{
    CFirstObserver o;
    storage.connect(2, &o);
    test::CLogCapture log;
    // Entry 2 holds CSecond, so the CFirst observer gets no call and a note is logged instead of
    // an exception leaving invalidate.
    storage.invalidate(entry(2), 0);
    EXPECT_TRUE(o.objects.empty());
    EXPECT_EQ(log.text(), "<note> CObjectObserver::changed(): Wrong data type\n");
    // The data lock was given back.
    EXPECT_NO_THROW(CObjectPtr<CSecond>(storage.getEntry(2, ENTRY_READ)));
}

TEST_F(EntryObserverTest, PairObserverDispatchesByHeldType)
{
    CPairObserver o;
    for (int id : {1, 2, 3}) storage.connect(id, &o);
    storage.invalidate(entry(1), 0);
    storage.invalidate(entry(2), 2);
    // Entry 3 holds CThird, which the pair does not handle, so no call is made; A and B each move
    // from 2 to 3, and flag 2 lands only in B's changes.
    storage.invalidate(entry(3), 0);
    EXPECT_EQ(o.calls, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(o.getSeenVersionA(), 3);
    EXPECT_EQ(o.getSeenVersionB(), 3);
    EXPECT_TRUE(o.getChangesB().checkFlagsAny(2));
    EXPECT_FALSE(o.getChangesA().checkFlagsAny(2));
}

}  // namespace
}  // namespace data
