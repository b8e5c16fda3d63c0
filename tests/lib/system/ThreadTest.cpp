#include "base/Log.h"
#include "base/Sanitizers.h"
#include "system/Condition.h"
#include "system/Event.h"
#include "system/Mutex.h"
#include "system/Thread.h"
#include "system/Timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

using namespace tvk::sys;
using TClock = std::chrono::steady_clock;

namespace
{
long long msSince(TClock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - t).count();
}

// Log text written since the last call.
std::string takeLog()
{
    static std::ostringstream* text = []
    {
        auto* os = new std::ostringstream;
        tvk::base::CGlobalLog::getInstance()->registerChannel(
            new tvk::base::CLogChannelOStream(os));
        return os;
    }();
    tvk::base::CGlobalLog::CLock guard;
    tvk::base::CGlobalLog::getInstance()->getStream().flush();
    std::string s = text->str();
    text->str("");
    return s;
}

TEST(Event, ManualStaysSetAutomaticIsTakenByOneWait)
{
    CEvent manual(true, true);
    EXPECT_TRUE(manual.wait(0));
    EXPECT_TRUE(manual.isSet());
    EXPECT_TRUE(manual.reset());
    EXPECT_FALSE(manual.isSet());

    CEvent automatic(false, false);
    EXPECT_TRUE(automatic.set());
    EXPECT_TRUE(automatic.wait(0));
    EXPECT_FALSE(automatic.wait(0));
}

TEST(Event, WaitTimesOutOrIsReleasedFromAnotherThread)
{
    CEvent e(false, false);
    auto t0 = TClock::now();
    EXPECT_FALSE(e.wait(60));
    EXPECT_GE(msSince(t0), 59);

    std::thread setter(
        [&]
        {
            tvk::sys::sleep(20);
            e.set();
        });
    EXPECT_TRUE(e.wait(10000));
    setter.join();
}

TEST(Event, AutomaticSetReleasesOneOfTwoWaiters)
{
    CEvent e(false, false);
    std::atomic<int> released{0};
    auto waiter = [&]
    {
        if (e.wait(60000)) ++released;
    };
    std::thread a(waiter), b(waiter);
    e.set();
    while (released.load() == 0) tvk::sys::sleep(1);
    // A set that released both would show here; the second set lets the other go.
    tvk::sys::sleep(50);
    EXPECT_EQ(released.load(), 1);
    e.set();
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 2);
}

TEST(Mutex, RecursiveAndForeignUnlockIsLogged)
{
    takeLog();
    CMutex m(true);
    m.lock();
    m.unlock();
    m.unlock();
    EXPECT_EQ(takeLog(), "");
#if OSTRADA_UNDER_TSAN
    GTEST_SKIP() << "ThreadSanitizer aborts on the deliberate foreign unlock";
#endif
    std::thread other([&] { m.unlock(); });
    other.join();
    EXPECT_NE(takeLog().find("Warning: Method CMutex::unlock() failed"), std::string::npos);
}

TEST(Condition, WaitWithoutNotifyTimesOutHoldingTheMutex)
{
    takeLog();
    CMutex m;
    CCondition c;
    m.lock();
    auto t0 = TClock::now();
    EXPECT_FALSE(c.wait(m, 250));
    EXPECT_GE(msSince(t0), 249);
    m.unlock();  // logs a warning unless the wait took the mutex back
    EXPECT_EQ(takeLog(), "");
}

TEST(Condition, NotifyFromAnotherThreadWakes)
{
    CMutex m;
    CCondition c;
    std::atomic<bool> done{false};
    std::thread notifier(
        [&]
        {
            // A notify with nobody waiting is lost, so repeat until the wait returns.
            while (!done)
            {
                c.notify();
                tvk::sys::sleep(2);
            }
        });
    m.lock();
    EXPECT_TRUE(c.wait(m, 10000));
    m.unlock();
    done = true;
    notifier.join();
}

TEST(Condition, NotifiesBeforeWakingFoldIntoOne)
{
    CMutex m;
    CCondition c;
    std::atomic<bool> waiting{false};
    bool first = false, second = true;
    std::thread waiter(
        [&]
        {
            m.lock();
            waiting = true;
            first = c.wait(m, 10000);
            second = c.wait(m, 200);
            m.unlock();
        });
    while (!waiting) tvk::sys::sleep(1);
    m.lock();  // only once the waiter has released it inside wait
    c.notify();
    c.notify();
    m.unlock();
    waiter.join();
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
}

// The waiter is held between its wake and its return while two more notifies come:
// they fold into the one that woke it, so the next wait times out, round after round.
TEST(Condition, NotifiesWhileAWokenWaiterReturnsFoldIntoItsWake)
{
    CMutex m;
    CCondition c;
    CEvent woken(false, false), release(false, false);
    std::atomic<bool> hold{false};
    c.setWakeHook(
        [&]
        {
            if (!hold.exchange(false)) return;
            woken.set();
            release.wait();
        });
    for (int round = 0; round < 5; ++round)
    {
        std::atomic<bool> waiting{false};
        bool first = false, second = true;
        hold = true;
        std::thread waiter(
            [&]
            {
                m.lock();
                waiting = true;
                first = c.wait(m, 10000);
                second = c.wait(m, 20);
                m.unlock();
            });
        while (!waiting) tvk::sys::sleep(1);
        m.lock();  // only once the waiter has released it inside wait
        m.unlock();
        c.notify();
        EXPECT_TRUE(woken.wait(10000));
        c.notify();
        c.notify();
        release.set();
        waiter.join();
        EXPECT_TRUE(first) << "round " << round;
        EXPECT_FALSE(second) << "round " << round;
    }
}

TEST(Condition, ANotifyWakesOneOfTwoWaiters)
{
    CMutex m;
    CCondition c;
    std::atomic<int> inWait{0}, notified{0};
    const auto wait = [&]
    {
        m.lock();
        ++inWait;
        if (c.wait(m, 60000)) ++notified;
        m.unlock();
    };
    std::thread a(wait), b(wait);
    while (inWait < 2) tvk::sys::sleep(1);
    m.lock();  // both have released it inside wait
    m.unlock();
    c.notify();
    while (notified.load() == 0) tvk::sys::sleep(1);
    // A notify that woke both would show here; the second notify wakes the other.
    tvk::sys::sleep(50);
    EXPECT_EQ(notified.load(), 1);
    c.notify();
    a.join();
    b.join();
    EXPECT_EQ(notified.load(), 2);
}

TEST(Condition, NotifyWithNobodyWaitingIsNotKept)
{
    CMutex m;
    CCondition c;
    c.notify();
    m.lock();
    EXPECT_FALSE(c.wait(m, 100));
    m.unlock();
}

int countUntilStopped(CThread* thread)
{
    auto* counter = static_cast<std::atomic<int>*>(thread->getData());
    while (!thread->checkTermination())
    {
        ++*counter;
        tvk::sys::sleep(1);
    }
    return 42;
}

TEST(Thread, SuspendedThreadRunsOnlyAfterResume)
{
    std::atomic<int> counter{0};
    CThread t(&countUntilStopped, &counter, false);
    EXPECT_TRUE(t.isSuspended());
    tvk::sys::sleep(50);
    EXPECT_EQ(counter.load(), 0);
    EXPECT_EQ(t.getResult(), -1);
    t.resume();
    while (counter.load() < 3) tvk::sys::sleep(1);

    t.suspend();
    // The worker finishes the piece of work it is in and pauses at its next check.
    int paused = counter.load();
    for (int settled = 0; settled < 3;)
    {
        tvk::sys::sleep(50);
        const int now = counter.load();
        settled = now == paused ? settled + 1 : 0;
        paused = now;
    }
    tvk::sys::sleep(150);
    EXPECT_EQ(counter.load(), paused);
    t.resume();
    while (counter.load() < paused + 3) tvk::sys::sleep(1);
    t.terminate(true, 2000);
    EXPECT_EQ(t.getResult(), 42);
    EXPECT_FALSE(t.isRunning());
}

TEST(Thread, TerminateWakesASuspendedThreadThatStopsAtOnce)
{
    std::atomic<int> counter{0};
    CThread t(&countUntilStopped, &counter, false);
    // Left suspended, it would finish only when the wait gave up and then say so.
    takeLog();
    t.terminate(true, 60000);
    EXPECT_EQ(takeLog(), "");
    EXPECT_EQ(counter.load(), 0);
    EXPECT_EQ(t.getResult(), 42);
    EXPECT_TRUE(t.getFinishedEvent().isSet());
    t.terminate(true, 2000);  // second call does nothing
}

// State of a worker that ignores stop requests; kept alive by the test.
struct SStubborn
{
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    std::atomic<int> keepAliveDestroyedEarly{0};
};

struct CKeepAlive
{
    static std::atomic<bool> alive;
    CKeepAlive() { alive = true; }
    ~CKeepAlive() { alive = false; }
};
std::atomic<bool> CKeepAlive::alive{false};

int ignoreStop(CThread* thread)
{
    auto* s = static_cast<SStubborn*>(thread->getData());
    while (!s->release) tvk::sys::sleep(5);
    // The owner is gone by now: the handle and the kept object must still be.
    if (!CKeepAlive::alive) ++s->keepAliveDestroyedEarly;
    thread->checkTermination();
    s->finished = true;
    return 7;
}

TEST(Thread, WorkerThatIgnoresTheStopIsLeftRunningNotKilled)
{
    takeLog();
    SStubborn s;
    {
        CThread t(&ignoreStop, &s, true, std::make_shared<CKeepAlive>());
        auto t0 = TClock::now();
        t.terminate(true, 100);
        EXPECT_GE(msSince(t0), 99);
        EXPECT_EQ(t.getResult(), -1);
        EXPECT_FALSE(t.getFinishedEvent().isSet());
    }
    EXPECT_NE(takeLog().find("Warning: Method CThread::terminate() failed"), std::string::npos);
    EXPECT_TRUE(CKeepAlive::alive);
    s.release = true;
    while (!s.finished) tvk::sys::sleep(1);
    while (CKeepAlive::alive) tvk::sys::sleep(1);
    EXPECT_EQ(s.keepAliveDestroyedEarly.load(), 0);
}

// The renderer's worker: wait for requests on a condition, stop on request.
struct SWorker
{
    CMutex mutex;
    CCondition condition;
    bool request = false;
    std::atomic<int> served{0};
};

int serveRequests(CThread* thread)
{
    auto* w = static_cast<SWorker*>(thread->getData());
    while (!thread->checkTermination())
    {
        w->mutex.lock();
        if (w->condition.wait(w->mutex, 250))
        {
            w->request = false;
            w->mutex.unlock();
            ++w->served;
            tvk::sys::sleep(1);
        }
        else
            w->mutex.unlock();
    }
    return 0;
}

TEST(Thread, ConditionWorkerServesRequestsAndStops)
{
    takeLog();
    SWorker w;
    CThread t(&serveRequests, &w, true);
    while (w.served.load() < 3)
    {
        w.mutex.lock();
        w.request = true;
        w.condition.notify();
        w.mutex.unlock();
        tvk::sys::sleep(2);
    }
    t.terminate(true, 60000);
    EXPECT_EQ(t.getResult(), 0);
    EXPECT_EQ(takeLog(), "");
}

TEST(Timer, PeriodZeroSetsTheEventOnce)
{
    CTimer timer(0, true);
    EXPECT_FALSE(timer.isRunning());
    EXPECT_TRUE(timer.getEvent().wait(0));
    EXPECT_FALSE(timer.getEvent().wait(50));
}

TEST(Timer, PeriodicUntilStopped)
{
    CTimer timer(40, false);
    EXPECT_FALSE(timer.getEvent().wait(100));
    auto t0 = TClock::now();
    timer.start();
    // A loaded machine may run the timer's thread late (missed periods fold), but
    // no tick comes before its period.
    for (int tick = 1; tick <= 5; ++tick)
    {
        ASSERT_TRUE(timer.getEvent().wait(60000));
        EXPECT_GE(msSince(t0), tick * 40 - 1) << "tick " << tick;
    }
    timer.stop();
    timer.getEvent().reset();
    EXPECT_FALSE(timer.getEvent().wait(150));
}

TEST(Sleep, WaitsAtLeastTheTime)
{
    auto t0 = TClock::now();
    tvk::sys::sleep(30);
    EXPECT_GE(msSince(t0), 29);
}

}  // namespace
