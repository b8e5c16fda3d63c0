#include "base/Object.h"

#include <cstdlib>

namespace tvk::base
{
namespace
{
// Blocks returned by this thread's operator new whose object is not settled yet.
// The stamp is kept here rather than in the block: reading the stamp word of a stack
// or member object would read indeterminate memory. More than one can be pending:
// in new A(new B) the block of A is allocated before B.
struct SPending
{
    const char* block;
    std::size_t size;
};
constexpr int MAX_PENDING = 32;
thread_local SPending t_pending[MAX_PENDING];
thread_local int t_pendingCount = 0;

void forget(int i)
{
    for (int k = i + 1; k < t_pendingCount; ++k) t_pending[k - 1] = t_pending[k];
    --t_pendingCount;
}

void forgetBlock(const void* block)
{
    for (int i = t_pendingCount - 1; i >= 0; --i)
        if (t_pending[i].block == block)
        {
            forget(i);
            return;
        }
}
}  // namespace

void* CObject::operator new(std::size_t size)
{
    void* p = ::operator new(size);
    if (t_pendingCount == MAX_PENDING) forget(0);
    t_pending[t_pendingCount++] = {static_cast<const char*>(p), size};
    return p;
}

void CObject::operator delete(void* p) noexcept
{
    // Construction failed, or the object was never asked about its stamp.
    forgetBlock(p);
    ::operator delete(p);
}

void CObject::initStamp()
{
    const char* self = reinterpret_cast<const char*>(this);
    for (int i = t_pendingCount - 1; i >= 0; --i)
    {
        const char* block = t_pending[i].block;
        if (self < block || self >= block + t_pending[i].size) continue;
        if (self == block)
        {
            // The object of a dynamic class starts with its primary base, never with
            // a member: a CObject at the block's start belongs to the allocated object.
            forget(i);
            m_heapStamp = HEAP_STAMP;
            m_refCount = 0;
            return;
        }
        // A member, or the allocated object's own base placed after an earlier base:
        // told apart once the whole object is built.
        m_heapStamp = UNSETTLED_STAMP;
        m_refCount = static_cast<std::int32_t>(self - block);
        return;
    }
    m_heapStamp = 0;
    m_refCount = 1;
}

void CObject::settleStamp() const
{
    const char* block = reinterpret_cast<const char*>(this) - m_refCount;
    // The complete object of the allocated object's base starts at the block; that
    // of a member starts at the member.
    if (dynamic_cast<const void*>(this) == block)
    {
        forgetBlock(block);
        m_heapStamp = HEAP_STAMP;
        m_refCount = 0;
        return;
    }
    m_heapStamp = 0;
    m_refCount = 1;
}

CObject::CObject() { initStamp(); }

CObject::CObject(const CObject&) { initStamp(); }

bool CObject::delReference()
{
    settle();
    if (--m_refCount == 0)
    {
        delete this;
        return true;
    }
    return false;
}

CObject::~CObject() { m_heapStamp = 0; }

}  // namespace tvk::base
