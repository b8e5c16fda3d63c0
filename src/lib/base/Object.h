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

    void addReference() { ++m_refCount; }
    //! Lowers the count; deletes the object when it reaches 0. True when deleted.
    bool delReference();
    int getReferencesCount() const { return m_refCount; }
    bool isOnHeap() const { return m_heapStamp == HEAP_STAMP; }

    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}

private:
    void initStamp();

    std::uint32_t m_heapStamp;
    std::int32_t m_refCount;
};

} // namespace base
} // namespace tvk
