#include "base/Object.h"

#include <cstdlib>

namespace tvk::base
{
namespace
{
// The block the calling thread's last operator new returned. The first CObject
// constructed inside it is the allocated object; reading the stamp word of a
// stack or member object instead would read indeterminate memory.
thread_local const char* t_newBlock = nullptr;
thread_local std::size_t t_newSize = 0;
} // namespace

void* CObject::operator new(std::size_t size)
{
    void* p = ::operator new(size);
    t_newBlock = static_cast<const char*>(p);
    t_newSize = size;
    return p;
}

void CObject::operator delete(void* p) noexcept
{
    ::operator delete(p);
}

void CObject::initStamp()
{
    const char* self = reinterpret_cast<const char*>(this);
    if (t_newBlock && self >= t_newBlock && self < t_newBlock + t_newSize)
    {
        t_newBlock = nullptr;
        t_newSize = 0;
        m_heapStamp = HEAP_STAMP;
        m_refCount = 0;
    }
    else
    {
        m_heapStamp = 0;
        m_refCount = 1;
    }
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
