/*
 * Tests CFunctor and CSignal through their public calls. CFunctor wraps a free function or an
 * object-and-member pair, and CSignal calls a list of them, each tied to a numbered
 * CSignalConnection. The tests cover what invoke returns, how ids are assigned, and what happens
 * when handlers connect, disconnect or throw during a walk. The last tests cover CGlobalSignal
 * instances and CProgress cancelling.
 */
#include "module/GlobalSignal.h"
#include "base/Progress.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

using namespace tvk;
using tvk::mod::CSignal;
using tvk::mod::CSignalConnection;

namespace
{
struct CAnswer
{
    int value;
    int get() { return value; }
};

// The default of 7 lets a test tell a value-initialized answer apart from any other value.
struct SPoint
{
    int x = 7;
};

int twice(int v) { return 2 * v; }
}  // namespace

TEST(Functor, FunctionMemberAndCopies)
{
    base::CFunctor<int, int> f(&twice);
    EXPECT_EQ(f(4), 8);
    CAnswer a{5};
    base::CFunctor<int> g(&a, &CAnswer::get);
    // The copy still calls a itself, so after a.value becomes 6 the copy answers 6.
    base::CFunctor<int> copy(g);
    a.value = 6;
    EXPECT_EQ(copy(), 6);
    base::CFunctor<int> empty;
    // Assigning an empty functor clears the target. Assigning g back, and then self-assignment,
    // must both leave it callable.
    copy = empty;
    EXPECT_TRUE(copy.empty());
    copy = g;
    EXPECT_EQ(copy(), 6);
    copy = copy;
    EXPECT_EQ(copy(), 6);
}

TEST(Signal, DefaultAnswersWithoutHandlers)
{
    // With no handlers, invoke returns a value-initialized result: 0, false, or the struct's
    // member defaults.
    EXPECT_EQ((CSignal<int>().invoke()), 0);
    EXPECT_FALSE((CSignal<bool>().invoke()));
    EXPECT_EQ((CSignal<SPoint>().invoke().x), 7);
    CSignal<int> s;
    CAnswer a{1};
    auto c = s.connect(&a, &CAnswer::get);
    // A blocked connection counts as absent, so the result falls back to the default.
    s.block(c);
    EXPECT_EQ(s.invoke(), 0);
}

TEST(Signal, LastUnblockedAnswerWins)
{
    CSignal<int> s;
    CAnswer a{1}, b{2}, c{3};
    s.connect(&a, &CAnswer::get);
    s.connect(&b, &CAnswer::get);
    auto third = s.connect(&c, &CAnswer::get);
    // The answer comes from the last connected handler that is not blocked: 3, then 2 while the
    // third is blocked, then 3 again.
    EXPECT_EQ(s.invoke(), 3);
    s.block(third);
    EXPECT_EQ(s.invoke(), 2);
    s.unblock(third);
    EXPECT_EQ(s.invoke(), 3);
}

TEST(Signal, IdsAreNeverReused)
{
    CSignal<int> s;
    CAnswer a{1};
    s.connect(&a, &CAnswer::get);
    auto second = s.connect(&a, &CAnswer::get);
    s.connect(&a, &CAnswer::get);
    s.disconnect(second);
    // Ids count up from 1, and removing id 2 does not free it, so the fourth connection gets 4.
    EXPECT_EQ(s.connect(&a, &CAnswer::get).getId(), 4);
}

TEST(Signal, ForeignAndRepeatedDisconnectsChangeNothing)
{
    CSignal<int> s, other;
    CAnswer a{1};
    auto c = s.connect(&a, &CAnswer::get);
    auto foreign = other.connect(&a, &CAnswer::get);
    s.disconnect(foreign);
    EXPECT_EQ(s.getNumOfConnections(), 1);
    s.disconnect(c);
    // A foreign connection, a repeated disconnect and blocking a removed connection all change
    // nothing.
    s.disconnect(c);
    s.block(c);
    EXPECT_EQ(s.getNumOfConnections(), 0);
    EXPECT_EQ(s.invoke(), 0);
}

namespace
{
// Handlers that change their own signal while it is being invoked; calls records what ran.
struct CReentrant
{
    CSignal<void>* signal = nullptr;
    std::vector<int> calls;
    CSignalConnection self, other;
    bool added = false;

    void adder()
    {
        calls.push_back(1);
        if (!added)
        {
            added = true;
            signal->connect(this, &CReentrant::late);
        }
    }
    void late() { calls.push_back(2); }
    void selfRemover()
    {
        calls.push_back(3);
        signal->disconnect(self);
        signal->disconnect(other);
    }
    void removed() { calls.push_back(4); }
    void thrower() { throw std::runtime_error("handler failed"); }
};
}  // namespace

TEST(Signal, ConnectionMadeDuringInvokeIsCalledInSameWalk)
{
    CSignal<void> s;
    CReentrant r;
    r.signal = &s;
    s.connect(&r, &CReentrant::adder);
    s.invoke();
    // late, connected during the walk, runs in that same walk right after adder.
    EXPECT_EQ(r.calls, (std::vector<int>{1, 2}));
}

TEST(Signal, HandlerMayDisconnectItselfAndOthersWhileRunning)
{
    CSignal<void> s;
    CReentrant r;
    r.signal = &s;
    r.self = s.connect(&r, &CReentrant::selfRemover);
    r.other = s.connect(&r, &CReentrant::removed);
    s.invoke();
    // removed never runs because selfRemover took it out before the walk reached it.
    EXPECT_EQ(r.calls, (std::vector<int>{3}));
    EXPECT_EQ(s.getNumOfConnections(), 0);
}

TEST(Signal, DisconnectAllInsideAWalkEndsEveryLaterCall)
{
    CSignal<void> s;
    std::vector<int> calls;
    struct CClearer
    {
        CSignal<void>* signal;
        std::vector<int>* calls;
        void clear()
        {
            calls->push_back(1);
            signal->disconnectAll();
        }
        void later() { calls->push_back(2); }
    } c{&s, &calls};
    s.connect(&c, &CClearer::clear);
    s.connect(&c, &CClearer::later);
    s.invoke();
    // After disconnectAll, later is skipped in this walk, and the next walk calls nothing; a fresh
    // connection then works again.
    s.invoke();
    EXPECT_EQ(calls, (std::vector<int>{1}));
    EXPECT_EQ(s.getNumOfConnections(), 0);
    s.connect(&c, &CClearer::later);
    s.invoke();
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}

TEST(Signal, ThrowingHandlerReleasesLock)
{
    CSignal<void> s;
    CReentrant r;
    s.connect(&r, &CReentrant::thrower);
    EXPECT_THROW(s.invoke(), std::runtime_error);
    bool locked = false;
    // The lock is tried from another thread, so a lock left held by the throwing invoke would
    // leave locked false.
    std::thread(
        [&]
        {
            locked = s.tryLock();
            if (locked) s.unlock();
        })
        .join();
    EXPECT_TRUE(locked);
}

TEST(Signal, ReferenceArgumentsAreShared)
{
    struct CEditor
    {
        void edit(SPoint& p) { p.x = 42; }
    } editor;
    CSignal<void, SPoint&> s;
    s.connect(&editor, &CEditor::edit);
    SPoint p;
    s.invoke(p);
    EXPECT_EQ(p.x, 42);
}

TEST(GlobalSignal, OneInstancePerNumber)
{
    using A = mod::CGlobalSignal<90001, int>;
    using B = mod::CGlobalSignal<90002, int>;
    EXPECT_EQ(A::getInstance(), A::getInstance());
    EXPECT_NE(static_cast<void*>(A::getInstance()), static_cast<void*>(B::getInstance()));
}

namespace
{
struct CStepper : mod::CProgress
{
    int steps = 0;
    bool run(int total)
    {
        CResetGuard guard(this);
        setCounter(0);
        setMax(total);
        for (int i = 0; i < total; ++i)
        {
            ++steps;
            if (!progress()) return false;
        }
        return true;
    }
};

bool stopAtThird(int counter, int) { return counter < 3; }
}  // namespace

TEST(Progress, CancelStopsAndGuardRestoresDefault)
{
    CStepper s;
    s.setProgressFunc(mod::CProgress::TProgressFunc(&stopAtThird));
    // With a maximum of 5, the third progress call is rejected by stopAtThird, so run stops after
    // 3 steps.
    EXPECT_FALSE(s.run(5));
    EXPECT_EQ(s.steps, 3);
    // progress() answers true again, so the guard has removed the cancelling callback.
    EXPECT_TRUE(s.progress());
}
