#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace tvk
{
//! Placeholder for unused argument places of functors and signals.
struct tNull
{
};

namespace base
{
//! Base of every shared toolkit and data-model object: an intrusive reference
//! count and a heap stamp telling whether the toolkit's new made the object.
class CObject
{
public:
    //! Value of the stamp word of an object allocated through operator new.
    static constexpr std::uint32_t HEAP_STAMP = 0x70616568u;

    //! Count 0 when allocated through operator new (deleted at the last release),
    //! 1 otherwise (never deleted by a release).
    CObject();
    CObject(const CObject&);
    virtual ~CObject();

    //! Assignment copies derived data only: stamp and count stay.
    CObject& operator=(const CObject&) { return *this; }

    void addReference()
    {
        settle();
        ++m_refCount;
    }
    //! Lowers the count; deletes the object when it reaches 0. True when deleted.
    bool delReference();
    int getReferencesCount() const
    {
        settle();
        return m_refCount;
    }
    bool isOnHeap() const
    {
        settle();
        return m_heapStamp == HEAP_STAMP;
    }

    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}

private:
    //! Stamp word of an object constructed inside an allocated block but not at its
    //! start: a member, or the allocated object itself when an earlier base comes
    //! first in the layout. Which one is known only once construction is over;
    //! until then the count word holds the offset from the block's start.
    static constexpr std::uint32_t UNSETTLED_STAMP = 0x3f706165u;

    void initStamp();
    void settle() const
    {
        if (m_heapStamp == UNSETTLED_STAMP) settleStamp();
    }
    void settleStamp() const;

    mutable std::uint32_t m_heapStamp;
    mutable std::int32_t m_refCount;
};

}  // namespace base
}  // namespace tvk
