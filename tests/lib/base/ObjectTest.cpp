#include "base/Exception.h"
#include "base/SharedPtr.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace tvk::base;

namespace
{
struct CCounted : CObject
{
    static int deleted;
    ~CCounted() override { ++deleted; }
};
int CCounted::deleted = 0;

struct COuter : CObject
{
    CCounted member;
};
} // namespace

TEST(Object, StackObjectSurvivesBalancedReferences)
{
    CCounted::deleted = 0;
    CCounted local;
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
    EXPECT_EQ(CCounted::deleted, 1);
}

TEST(SharedPtr, SelfAssignmentKeepsSoleReference)
{
    CCounted::deleted = 0;
    CSharedPtr<CCounted> p(new CCounted);
    p = p.get();
    p = p;
    EXPECT_EQ(CCounted::deleted, 0);
    EXPECT_EQ(p->getReferencesCount(), 1);
}

TEST(SharedPtr, ReleasingNullDoesNothing)
{
    CSharedPtr<CCounted> p(nullptr);
    p.release();
    EXPECT_FALSE(p);
}

TEST(SharedPtr, DefaultConstructionMakesObject)
{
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
} // namespace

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
