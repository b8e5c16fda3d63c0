#include "base/Object.h"

#include <cstdlib>

namespace tvk::base
{
namespace
{
// Blocks returned by this thread's operator new whose object is not constructed yet.
// The first CObject constructed inside a block is the allocated object; reading the
// stamp word of a stack or member object instead would read indeterminate memory.
// More than one can be pending: in new A(new B) the block of A is allocated before B.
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
} // namespace

void* CObject::operator new(std::size_t size)
{
    void* p = ::operator new(size);
    if (t_pendingCount == MAX_PENDING) forget(0);
    t_pending[t_pendingCount++] = {static_cast<const char*>(p), size};
    return p;
}

void CObject::operator delete(void* p) noexcept
{
    // Construction failed before any CObject claimed the block.
    for (int i = t_pendingCount - 1; i >= 0; --i)
        if (t_pending[i].block == p)
        {
            forget(i);
            break;
        }
    ::operator delete(p);
}

void CObject::initStamp()
{
    const char* self = reinterpret_cast<const char*>(this);
    for (int i = t_pendingCount - 1; i >= 0; --i)
    {
        if (self >= t_pending[i].block && self < t_pending[i].block + t_pending[i].size)
        {
            forget(i);
            m_heapStamp = HEAP_STAMP;
            m_refCount = 0;
            return;
        }
    }
    m_heapStamp = 0;
    m_refCount = 1;
}

CObject::CObject()
{
    initStamp();
}

CObject::CObject(const CObject&)
{
    initStamp();
}

bool CObject::delReference()
{
    if (--m_refCount == 0)
    {
        delete this;
        return true;
    }
    return false;
}

CObject::~CObject()
{
    m_heapStamp = 0;
}

} // namespace tvk::base
