/*
 * Exercises the intrusive reference counting of CObject with CSharedPtr. An object made by new
 * starts at zero references and is deleted when the last pointer releases it. A stack object or a
 * member starts at one, so its pointers never bring it to zero. Tests tell the cases apart through
 * isOnHeap and count destructor runs in CCounted::deleted, which the counting tests reset first.
 * The last tests check the printed and what() forms of the exception classes.
 */
#include "base/Exception.h"
#include "base/Lock.h"
#include "base/SharedPtr.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace tvk::base;

namespace
{
struct CCounted : CObject
{
    // Shared by every test type here: CNode, CHolder and the layout types below bump it too.
    static int deleted;
    ~CCounted() override { ++deleted; }
};
int CCounted::deleted = 0;

struct COuter : CObject
{
    CCounted member;
};
}  // namespace

TEST(Object, StackObjectSurvivesBalancedReferences)
{
    CCounted::deleted = 0;
    CCounted local;
    // The extra reference on a stack object keeps a pointer's release from reaching zero and
    // deleting memory that new never gave.
    EXPECT_EQ(local.getReferencesCount(), 1);
    EXPECT_FALSE(local.isOnHeap());
    {
        CSharedPtr<CCounted> p(&local);
        EXPECT_EQ(local.getReferencesCount(), 2);
    }
    EXPECT_EQ(local.getReferencesCount(), 1);
    EXPECT_EQ(CCounted::deleted, 0);
}

TEST(Object, HeapObjectDeletedOnceAtLastRelease)
{
    CCounted::deleted = 0;
    auto* o = new CCounted;
    EXPECT_TRUE(o->isOnHeap());
    // A heap object starts at zero, so the first pointer makes it 1 and the last release deletes
    // it.
    EXPECT_EQ(o->getReferencesCount(), 0);
    CSharedPtr<CCounted> a(o);
    CSharedPtr<CCounted> b(a);
    a.release();
    EXPECT_EQ(CCounted::deleted, 0);
    b.release();
    EXPECT_EQ(CCounted::deleted, 1);
}

TEST(Object, MemberOfHeapObjectIsNotStamped)
{
    CCounted::deleted = 0;
    CSharedPtr<COuter> outer(new COuter);
    EXPECT_TRUE(outer->isOnHeap());
    EXPECT_FALSE(outer->member.isOnHeap());
    EXPECT_EQ(outer->member.getReferencesCount(), 1);
    outer.release();
    // The one deletion counted is the member's, run by COuter's destructor; COuter itself counts
    // nothing.
    EXPECT_EQ(CCounted::deleted, 1);
}

TEST(SharedPtr, SelfAssignmentKeepsSoleReference)
{
    CCounted::deleted = 0;
    CSharedPtr<CCounted> p(new CCounted);
    // Self-assignment in both forms, from the raw pointer and from the pointer itself.
    p = p.get();
    p = p;
    EXPECT_EQ(CCounted::deleted, 0);
    EXPECT_EQ(p->getReferencesCount(), 1);
}

namespace
{
struct CNode : CObject
{
    explicit CNode(int v) : value(v) {}
    ~CNode() override { ++CCounted::deleted; }
    int value;
    CSharedPtr<CNode> next{nullptr};
};
}  // namespace

TEST(SharedPtr, AssigningWhatTheHeldObjectOwnsKeepsIt)
{
    // The held node is the only owner of the one assigned: releasing it first
    // would free the node being assigned.
    CCounted::deleted = 0;
    CSharedPtr<CNode> p(new CNode(1));
    p->next = new CNode(2);
    p->next->next = new CNode(3);
    // Node 2 gains a reference before node 1 goes. Deleting node 1 drops its own next, leaving
    // node 2 at one reference. The raw-pointer assignment below takes the same path to node 3.
    p = p->next;
    ASSERT_TRUE(p);
    EXPECT_EQ(p->value, 2);
    EXPECT_EQ(p->getReferencesCount(), 1);
    EXPECT_EQ(CCounted::deleted, 1);
    p = p->next.get();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->value, 3);
    EXPECT_EQ(p->getReferencesCount(), 1);
    EXPECT_EQ(CCounted::deleted, 2);
    p.release();
    EXPECT_EQ(CCounted::deleted, 3);
}

TEST(SharedPtr, ReleasingNullDoesNothing)
{
    CSharedPtr<CCounted> p(nullptr);
    p.release();
    EXPECT_FALSE(p);
}

TEST(SharedPtr, DefaultConstructionMakesObject)
{
    // A default-constructed pointer makes its own object and holds the only reference.
    CSharedPtr<CCounted> p;
    ASSERT_TRUE(p);
    EXPECT_EQ(p->getReferencesCount(), 1);
}

TEST(Exception, PrintForms)
{
    struct Case
    {
        const CFullException* e;
        const char* expected;
    };
    CFullException full("m", "F", 3);
    CError error("Method CThread::terminate() failed", "F", 7);
    CWarning warning("Method CMutex::lock() failed", "file.cpp", 61);
    for (const Case& c : {Case{&full, "<F><3> Exception: m\n"},
                          Case{&error, "<F><7> Error: Method CThread::terminate() failed\n"},
                          Case{&warning, "<file.cpp><61> Warning: Method CMutex::lock() failed\n"}})
    {
        std::ostringstream os;
        os << *c.e;
        EXPECT_EQ(os.str(), c.expected);
    }
}

TEST(Exception, WhatThroughStandardBase)
{
    try
    {
        throw CError("boom", "F", 1);
    }
    catch (const std::exception& e)
    {
        EXPECT_STREQ(e.what(), "boom");
    }
    EXPECT_STREQ(CException().what(), "Unknown exception");
    EXPECT_STREQ(Factory::CCannotCreate().what(), "Failed to create a new object");
}

namespace
{
struct CHolder : CObject
{
    explicit CHolder(CCounted* inner) : held(inner) {}
    CSharedPtr<CCounted> held;
    ~CHolder() override { ++CCounted::deleted; }
};
}  // namespace

TEST(Object, NestedNewStampsBothObjects)
{
    // The holder's block is allocated before the argument's.
    CCounted::deleted = 0;
    auto* holder = new CHolder(new CCounted);
    EXPECT_TRUE(holder->isOnHeap());
    EXPECT_TRUE(holder->held->isOnHeap());
    CSharedPtr<CHolder> p(holder);
    p.release();
    EXPECT_EQ(CCounted::deleted, 2);
}

namespace
{
// The lock of the first base is itself a CObject, constructed before the object's own
// CObject base.
struct CLockedObject : CLockableObject<CLockedObject>, CObject
{
    ~CLockedObject() override { ++CCounted::deleted; }
};

// A polymorphic first base holding a CObject member: the object's own CObject base
// lies after the member, away from the start of the block.
struct CPolyBase
{
    virtual ~CPolyBase() = default;
    CCounted inner;
};
struct CAfterPolyBase : CPolyBase, CObject
{
    ~CAfterPolyBase() override { ++CCounted::deleted; }
};

template <class T>
void expectStampOnTheAllocatedObject(int deletedWithIt)
{
    CCounted::deleted = 0;
    // Allocating with new must stamp the whole object, whichever base or member comes first in it.
    // deletedWithIt is the number of destructors that bump the counter: 1 for CLockedObject, 2 for
    // CAfterPolyBase with its member.
    T* raw = new T;
    EXPECT_TRUE(raw->isOnHeap());
    EXPECT_EQ(raw->getReferencesCount(), 0);
    CSharedPtr<T> p(raw);
    CSharedPtr<T> q(p);
    p.release();
    EXPECT_EQ(CCounted::deleted, 0);
    q.release();
    EXPECT_EQ(CCounted::deleted, deletedWithIt);
}
}  // namespace

TEST(Object, StampGoesToTheAllocatedObjectWhateverItsLayout)
{
    expectStampOnTheAllocatedObject<CLockedObject>(1);
    // The member's destructor counts too.
    expectStampOnTheAllocatedObject<CAfterPolyBase>(2);
}

TEST(Object, MemberBeforeTheObjectsBaseIsNotStamped)
{
    CCounted::deleted = 0;
    CSharedPtr<CAfterPolyBase> outer(new CAfterPolyBase);
    EXPECT_FALSE(outer->inner.isOnHeap());
    EXPECT_EQ(outer->inner.getReferencesCount(), 1);
    {
        // A pointer to the member lifts its count to 2 and back to 1 without deleting it. The
        // final release then runs both the outer and the member destructors, giving 2.
        CSharedPtr<CCounted> member(&outer->inner);
        EXPECT_EQ(outer->inner.getReferencesCount(), 2);
    }
    EXPECT_EQ(CCounted::deleted, 0);
    EXPECT_TRUE(outer->isOnHeap());
    outer.release();
    EXPECT_EQ(CCounted::deleted, 2);
}
