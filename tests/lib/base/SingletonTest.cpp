/*
 * Checks that singletons are destroyed at exit in ascending longevity and that one instance is
 * shared across threads and repeated calls. It also checks that CCriticalSection is recursive and
 * excludes other threads, and that the object and class lock guards release when an exception
 * unwinds through them.
 */
#include "base/Singleton.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

using namespace tvk::base;

namespace
{
// Each instance writes its Name character to stderr when destroyed, so the exit test can read the
// destruction order from the output; P and R share one longevity to cover ties.
template <char Name, int Longevity>
struct CNamed : CSingleton<CNamed<Name, Longevity>, Longevity>
{
    ~CNamed() { std::fputc(Name, stderr); }
};
using P = CNamed<'P', 1024>;
using Q = CNamed<'Q', 2048>;
using R = CNamed<'R', 1024>;
using S = CNamed<'S', 512>;

struct CRecreated : CSingleton<CRecreated, 100>
{
    // Counts constructions, so GetInstanceIsStable can show that two calls built one object.
    static int made;
    CRecreated() { ++made; }
};
int CRecreated::made = 0;
} // namespace

TEST(SingletonDeathTest, DestroyedAtExitInAscendingLongevity)
{
    // The '[' marks where the exit begins, and the regex then expects S (512), R and P (both 1024,
    // the later-created R first) and Q (2048).
    EXPECT_EXIT(
        {
            P::getInstance();
            Q::getInstance();
            R::getInstance();
            S::getInstance();
            std::fputc('[', stderr);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "\\[SRPQ");
}

TEST(Singleton, SameInstanceAcrossThreads)
{
    struct CShared : CSingleton<CShared, 10>
    {
    };
    CShared* a = nullptr;
    CShared* b = nullptr;
    std::thread t1([&] { a = CShared::getInstance(); });
    std::thread t2([&] { b = CShared::getInstance(); });
    t1.join();
    t2.join();
    EXPECT_EQ(a, b);
    EXPECT_NE(a, nullptr);
}

TEST(Singleton, GetInstanceIsStable)
{
    EXPECT_EQ(CRecreated::getInstance(), CRecreated::getInstance());
    EXPECT_EQ(CRecreated::made, 1);
}

TEST(Lock, RecursiveAndTryLockFromOtherThread)
{
    tvk::sys::CCriticalSection cs;
    cs.lock();
    // The owner may lock again because the lock is recursive; it now holds two levels.
    EXPECT_TRUE(cs.tryLock());
    bool other = true;
    std::thread([&] { other = cs.tryLock(); }).join();
    EXPECT_FALSE(other);
    cs.unlock();
    // One level is still held after the first unlock, so another thread still fails to take it.
    std::thread([&] { other = cs.tryLock(); }).join();
    EXPECT_FALSE(other);
    cs.unlock();
    std::thread([&] {
        other = cs.tryLock();
        if (other) cs.unlock();
    }).join();
    EXPECT_TRUE(other);
}

TEST(Lock, GuardReleasesOnException)
{
    struct CItem : CLockableObject<CItem>
    {
    } item;
    try
    {
        CItem::CLock guard(item);
        throw std::runtime_error("x");
    }
    catch (const std::runtime_error&)
    {
    }
    bool got = false;
    std::thread([&] {
        got = item.tryLock();
        if (got) item.unlock();
    }).join();
    EXPECT_TRUE(got);

    try
    {
        CLibraryLockableClass<CItem>::CLock guard;
        throw std::runtime_error("x");
    }
    catch (const std::runtime_error&)
    {
    }
    std::thread([&] {
        CLibraryLockableClass<CItem>::CLock guard;
        got = true;
    }).join();
    EXPECT_TRUE(got);
}
