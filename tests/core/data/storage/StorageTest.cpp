/*
 * Tests CDataStorage, CStorableFactory and CObjectPtr, with a fresh storage and factory per test.
 * Entries are registered with a creator and dependency ids, built on first request, and become
 * dependants of their dependencies only once requested. invalidate raises versions and walks
 * dependants, signalling observers, while a read through CObjectPtr runs the held object's update
 * and holds the entry's data lock. The tests pin the id range, version steps, walk order, refused
 * changes, resetAll, failure logging, locking across threads, and a debug-only abort when the
 * storage is used from another thread.
 */
#include "core/data/LogCapture.h"

#include "data/storage/EntryObserver.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <vector>

namespace data
{
namespace
{
//! A held object that counts its storage calls.
struct CCounter : tvk::base::CObject
{
    // Called when a dirty entry is read; it counts calls, keeps the changes passed and can throw a
    // toolkit exception on demand to test failure handling.
    void update(const CEntryChanges& c)
    {
        ++updates;
        lastChanges = c;
        if (failUpdate) throw Storage::CUnknowEntry();
    }
    // Counts calls and zeroes value; the tests expect one call after a READ then CREATE request,
    // and value 0 when ENTRY_CREATE follows resetAll.
    void reset()
    {
        ++resets;
        value = 0;
    }
    // Starts at 7 so a reset to 0 can be seen.
    int value = 7;
    int updates = 0;
    int resets = 0;
    bool failUpdate = false;
    CEntryChanges lastChanges;
};

struct COther : tvk::base::CObject
{
};

// Counts created counters; tests zero it before checking how many objects a run of requests built.
int g_created = 0;
CStorableData* createCounter()
{
    ++g_created;
    return CObjectHolder<CCounter>::create();
}

//! Records the ids of the entries whose signal it saw, in order.
struct CRecorder : CEntryObserver
{
    void changed(CStorageEntry* e) override { ids.push_back(e->getId()); }
    std::vector<int> ids;
};

//! A private storage over a private factory, so each test starts fresh.
class StorageTest : public ::testing::Test
{
protected:
    StorageTest() { storage.setFactory(&factory); }

    // Registers id with the counting creator and the ids it depends on.
    void reg(int id, std::set<int> deps = {}) { factory.registerEntry(id, &createCounter, deps); }
    CStorageEntry* entry(int id, int flags = ENTRY_READ)
    {
        return storage.getEntry(id, flags).entry;
    }
    // Requests the entry with ENTRY_READ, so any pending update runs before the CCounter is
    // returned.
    CCounter* counter(int id) { return entry(id)->castData<CCounter>()->getObject(); }

    CStorableFactory factory;
    CDataStorage storage;
};

TEST_F(StorageTest, IdRange)
{
    reg(2047);
    // Valid ids are 1..2047: 0, 2048 and negatives throw CUnknowEntry, while 2047 works once
    // registered.
    EXPECT_THROW(storage.getEntry(0, ENTRY_READ), Storage::CUnknowEntry);
    EXPECT_THROW(storage.getEntry(2048, ENTRY_READ), Storage::CUnknowEntry);
    EXPECT_THROW(storage.getEntry(-5, ENTRY_READ), Storage::CUnknowEntry);
    EXPECT_EQ(entry(2047)->getId(), 2047);
    EXPECT_STREQ(Storage::CUnknowEntry().what(), "Failed to recognize a storage entry");
}

TEST_F(StorageTest, SecondRequestNeitherCreatesNorRegistersAgain)
{
    reg(5);
    reg(6, {5});
    g_created = 0;
    SEntryRef a = storage.getEntry(6, ENTRY_READ);
    // The second request returns the same entry with its own flags and only resets the object; the
    // creator ran once and 6 is listed once as a dependant of 5.
    SEntryRef b = storage.getEntry(6, ENTRY_CREATE);
    EXPECT_EQ(a.entry, b.entry);
    EXPECT_EQ(b.flags, ENTRY_CREATE);
    EXPECT_EQ(g_created, 1);
    EXPECT_EQ(counter(6)->resets, 1);
    EXPECT_EQ(storage.getEntry(5, 0).entry->getDependants(), std::set<int>{6});
}

TEST_F(StorageTest, FirstRegistrationWins)
{
    // A null creator is refused; the first real registration is kept, and a later one still
    // returns true but changes neither creator nor dependencies.
    EXPECT_FALSE(factory.registerEntry(3, nullptr, {}));
    EXPECT_TRUE(factory.registerEntry(3, &createCounter, {1}));
    EXPECT_TRUE(factory.registerEntry(3, &CObjectHolder<COther>::create, {2}));
    EXPECT_EQ(factory.getDependencies(3), std::set<int>{1});
    EXPECT_TRUE(entry(3)->holds<CCounter>());
    // An unknown id has no dependencies, and creating it throws CCannotCreate.
    EXPECT_TRUE(factory.getDependencies(99).empty());
    EXPECT_THROW(factory.create(99), tvk::base::Factory::CCannotCreate);
}

TEST_F(StorageTest, UnregisteredIdStaysWithoutObject)
{
    // The first request throws, yet the entry exists afterwards with no data, hasEntry reports it
    // absent and typed access throws CTypecastFailed.
    EXPECT_THROW(storage.getEntry(40, ENTRY_READ), tvk::base::Factory::CCannotCreate);
    SEntryRef again = storage.getEntry(40, ENTRY_READ);
    EXPECT_EQ(again.entry->getData(), nullptr);
    EXPECT_FALSE(storage.hasEntry(40));
    EXPECT_THROW(CObjectPtr<CCounter> p(again), Storage::CTypecastFailed);
}

TEST_F(StorageTest, VersionArithmetic)
{
    reg(1);
    CStorageEntry* e = entry(1);
    // A fresh entry is at version 2; invalidate adds one and marks it dirty.
    EXPECT_EQ(e->getVersion(), 2);
    storage.invalidate(e, 0);
    EXPECT_EQ(e->getVersion(), 3);
    EXPECT_TRUE(e->isDirty());
    {
        // ENTRY_CREATE does not run the pending update, so the entry stays dirty.
        CObjectPtr<CCounter> p(storage.getEntry(1, ENTRY_CREATE));
        EXPECT_TRUE(e->isDirty());
        EXPECT_EQ(p->updates, 0);
    }
    {
        // ENTRY_READ runs update once and raises the version 3 → 4, clearing dirty; a later read
        // of the clean entry does neither.
        CObjectPtr<CCounter> p(storage.getEntry(1, ENTRY_READ));
        EXPECT_EQ(p->updates, 1);
    }
    EXPECT_EQ(e->getVersion(), 4);
    EXPECT_FALSE(e->isDirty());
    CObjectPtr<CCounter> p(storage.getEntry(1, ENTRY_READ));
    EXPECT_EQ(p->updates, 1);
    EXPECT_EQ(e->getVersion(), 4);
}

// 1 <- 2 <- 3 and 1 <- 3: entry 3 is reached along two paths.
TEST_F(StorageTest, WalkMarksPerPathAndSignalsOnce)
{
    reg(1);
    reg(2, {1});
    reg(3, {1, 2});
    reg(4, {1});
    // 3 is requested after 1 and 2 so both record it as a dependant.
    for (int id : {1, 2, 3}) entry(id);
    entry(4, 0);  // accessed without an object: still reached
    CRecorder rec;
    // Connected out of order, yet signals come in id order 1, 2, 3, 4, and 3 is signalled once
    // though two paths reach it.
    for (int id : {3, 1, 4, 2}) storage.connect(id, &rec);

    storage.invalidate(entry(1), 0);

    EXPECT_EQ(rec.ids, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(entry(1)->getVersion(), 3);
    EXPECT_EQ(entry(2)->getVersion(), 3);
    // 1 and 2 gain one step each, but 3 gains two (2 → 4) because it is marked once per path, and
    // its change ids list both senders.
    EXPECT_EQ(entry(3)->getVersion(), 4);
    EXPECT_EQ(entry(3)->getChanges().getIds(), (std::set<int>{1, 2}));
    EXPECT_EQ(entry(2)->getChanges().getIds(), std::set<int>{1});
    EXPECT_EQ(entry(1)->getChanges().getIds(), std::set<int>{1});
    EXPECT_TRUE(entry(4, 0)->isDirty());
}

TEST_F(StorageTest, ChangeDoesNotReachUnaccessedDependants)
{
    reg(1);
    reg(2, {1});
    CRecorder rec;
    storage.connect(1, &rec);
    storage.connect(2, &rec);
    // Entry 2 was never requested, so it is no dependant of 1 and hears nothing; once requested,
    // the next change reaches it.
    storage.invalidate(entry(1), 0);
    EXPECT_EQ(rec.ids, std::vector<int>{1});
    EXPECT_TRUE(entry(1)->getDependants().empty());
    // 2 joins when it is first requested.
    entry(2);
    storage.invalidate(entry(1), 0);
    EXPECT_EQ(rec.ids, (std::vector<int>{1, 1, 2}));
}

//! Takes changes from entry 2 only, as the active data set does.
struct CRefuser : tvk::base::CObject
{
    // Accepts a change only when it comes from entry 2.
    bool acceptsChange(CStorageEntry* e) { return e->getId() == 2; }
};

TEST_F(StorageTest, RefusedChangeStopsTheWalk)
{
    reg(1);
    reg(2);
    factory.registerEntry(5, &CObjectHolder<CRefuser>::create, {1, 2});
    reg(6, {5});
    for (int id : {1, 2, 5, 6}) entry(id);
    CRecorder rec;
    for (int id : {5, 6}) storage.connect(id, &rec);
    // Entry 5 refuses the change from 1, so neither 5 nor its dependant 6 is marked or signalled;
    // the change from 2 is taken and both are signalled in order.
    storage.invalidate(entry(1), 0);
    EXPECT_TRUE(rec.ids.empty());
    EXPECT_FALSE(entry(6)->isDirty());
    storage.invalidate(entry(2), 0);
    EXPECT_EQ(rec.ids, (std::vector<int>{5, 6}));
}

//! Sees whether the dependant had already caught up when the signal came.
struct CDirtyProbe : CEntryObserver
{
    void changed(CStorageEntry* e) override { dirtyAtSignal.push_back(e->isDirty()); }
    std::vector<bool> dirtyAtSignal;
};

TEST_F(StorageTest, FlagTwoUpdatesDependantsBeforeSignals)
{
    reg(1);
    reg(2, {1});
    entry(1);
    entry(2);
    CDirtyProbe probe;
    storage.connect(1, &probe);
    storage.connect(2, &probe);
    // With flag 2 dependants are updated before any signal: entry 2 is clean when signalled after
    // one update (2 → 3 → 4), while entry 1 stays dirty and not updated.
    storage.invalidate(entry(1), 2);
    EXPECT_EQ(probe.dirtyAtSignal, (std::vector<bool>{true, false}));
    EXPECT_EQ(counter(2)->updates, 1);
    EXPECT_EQ(counter(1)->updates, 0);
    EXPECT_TRUE(entry(1)->isDirty());
    EXPECT_EQ(entry(2)->getVersion(), 4);
}

TEST_F(StorageTest, ResetAllMarksAndSignalsEveryEntryInIndexOrder)
{
    reg(1);
    reg(2, {1});
    reg(9);
    entry(1);
    entry(2);
    counter(1)->value = 5;
    CRecorder rec;
    for (int id : {2047, 9, 2, 1}) storage.connect(id, &rec);

    // Signals come in index order, and the two connected entries never requested are signalled
    // too, reporting id 0.
    storage.resetAll();

    EXPECT_EQ(rec.ids, (std::vector<int>{1, 2, 0, 0}));  // 9 and 2047 were never accessed
    EXPECT_TRUE(entry(1, 0)->isDirty());
    // Entry 1 goes 2 → 3, and entry 2's change ids hold both 1 and 2.
    EXPECT_EQ(entry(1, 0)->getVersion(), 3);
    EXPECT_EQ(entry(2, 0)->getChanges().getIds(), (std::set<int>{1, 2}));
    CObjectPtr<CCounter> p(storage.getEntry(1, ENTRY_CREATE));
    EXPECT_EQ(p->value, 0);
    p.release();
    // An entry first accessed afterwards catches up right after its creation.
    EXPECT_EQ(counter(9)->updates, 1);
    EXPECT_EQ(counter(9)->lastChanges.getIds(), std::set<int>{0});
}

TEST_F(StorageTest, FailingUpdateKeepsEntryDirtyAndLogs)
{
    reg(1);
    counter(1)->failUpdate = true;
    // Each read tries update, which throws a toolkit exception that CObjectPtr logs with the id
    // and swallows, so the entry stays dirty at 3 and the next read tries again.
    storage.invalidate(entry(1), 0);
    test::CLogCapture log;
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        CObjectPtr<CCounter> p(storage.getEntry(1, ENTRY_READ));
        EXPECT_TRUE(p.getEntry()->isDirty());
        EXPECT_EQ(p.getEntry()->getVersion(), 3);
    }
    const std::string line =
        "<note> CObjectPtr::doUpdate(): Failed to recognize a storage entry, Id = 1\n";
    EXPECT_EQ(log.text(), line + line);
}

//! An update that fails with something other than a toolkit exception.
struct CBroken : tvk::base::CObject
{
    // Throws a standard exception, which reaches the caller instead of being logged.
    void update(const CEntryChanges&) { throw std::runtime_error("broken"); }
};

TEST_F(StorageTest, ForeignExceptionFromUpdateLeavesDataLockFree)
{
    factory.registerEntry(1, &CObjectHolder<CBroken>::create);
    storage.invalidate(entry(1), 0);
    // The std::runtime_error leaves the CObjectPtr constructor, yet the entry stays dirty and
    // another thread can take the data lock.
    EXPECT_THROW(CObjectPtr<CBroken> p(storage.getEntry(1, ENTRY_READ)), std::runtime_error);
    CStorageEntry* e = entry(1);
    EXPECT_TRUE(e->isDirty());
    EXPECT_TRUE(std::async(std::launch::async,
                           [e]
                           {
                               // Probes from another thread and releases at once if taken, so the
                               // answer only shows whether the lock is free.
                               bool ok = e->tryLockData();
                               if (ok) e->unlockData();
                               return ok;
                           })
                    .get());
}

struct CFailing : tvk::base::CObject
{
    void update(const CEntryChanges&) { throw Storage::CTypecastFailed(); }
};

TEST_F(StorageTest, FailingUpdateAtFirstAccessIsLoggedAndAccessGoesOn)
{
    factory.registerEntry(9, &CObjectHolder<CFailing>::create);
    // After resetAll an entry's first request runs its update; here that throws CTypecastFailed,
    // which getEntry logs with the id and swallows, leaving the entry dirty but holding its
    // object.
    storage.resetAll();
    test::CLogCapture log;
    CStorageEntry* e = entry(9);
    EXPECT_TRUE(e->holds<CFailing>());
    EXPECT_TRUE(e->isDirty());
    EXPECT_EQ(log.text(), "<note> CDataStorage::getEntry(): Wrong data type, Id = 9\n");
}

TEST_F(StorageTest, WrongTypeLeavesDataLockFree)
{
    reg(1);
    // A wrong type throws CTypecastFailed and must still leave the data lock free, as the probe
    // from another thread shows.
    EXPECT_THROW(CObjectPtr<COther> p(storage.getEntry(1, ENTRY_READ)), Storage::CTypecastFailed);
    CStorageEntry* e = entry(1);
    auto other = std::async(std::launch::async,
                            [e]
                            {
                                bool ok = e->tryLockData();
                                if (ok) e->unlockData();
                                return ok;
                            });
    EXPECT_TRUE(other.get());
    // A default SEntryRef has no entry, so typed access throws CNullEntry.
    EXPECT_THROW(CObjectPtr<CCounter> p(SEntryRef{}), Storage::CNullEntry);
}

TEST_F(StorageTest, TypedPointerHoldsDataLockForItsLife)
{
    reg(1);
    CStorageEntry* e = entry(1);
    auto tryFromOtherThread = [e]
    {
        return std::async(std::launch::async,
                          [e]
                          {
                              bool ok = e->tryLockData();
                              if (ok) e->unlockData();
                              return ok;
                          })
            .get();
    };
    CObjectPtr<CCounter> p(storage.getEntry(1, ENTRY_READ));
    EXPECT_FALSE(tryFromOtherThread());
    // release drops the pointer and the lock before p leaves scope.
    p.release();
    EXPECT_EQ(p.get(), nullptr);
    EXPECT_TRUE(tryFromOtherThread());
}

TEST_F(StorageTest, ConnectOutsideRangeDoesNothing)
{
    CRecorder rec;
    // Ids 0 and 2048 lie outside 1..2047, so these connections take nothing and resetAll signals
    // nobody.
    storage.connect(0, &rec);
    storage.connect(2048, &rec);
    storage.resetAll();
    EXPECT_TRUE(rec.ids.empty());
}

TEST_F(StorageTest, HasEntry)
{
    reg(1);
    EXPECT_FALSE(storage.hasEntry(1));
    // A request with flags 0 builds no object, so hasEntry stays false; it turns true only once an
    // entry holds its object.
    entry(1, 0);
    EXPECT_FALSE(storage.hasEntry(1));
    reg(2);
    entry(2);
    EXPECT_TRUE(storage.hasEntry(2));
    EXPECT_FALSE(storage.hasEntry(0));
}

}  // namespace
}  // namespace data

namespace data
{
namespace
{
TEST(StorageThreadDeathTest, UseOffTheGuiThreadIsCaughtInDebugBuilds)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    CStorableFactory factory;
    factory.registerEntry(1, &CObjectHolder<COther>::create);
    CDataStorage storage;
    storage.setFactory(&factory);
    // Debug builds must abort with a message containing GUI thread when getEntry runs on another
    // thread; in other builds the call just runs.
    EXPECT_DEBUG_DEATH(
        std::async(std::launch::async, [&storage] { storage.getEntry(1, ENTRY_READ); }).get(),
        "GUI thread");
}
}  // namespace
}  // namespace data
