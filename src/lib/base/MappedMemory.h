#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace tvk::base
{
//! Anonymous memory straight from the system, its size rounded up to whole
//! pages; from two huge pages on aligned to and backed by huge pages where the
//! system offers them (fewer page faults and TLB misses in large work arrays).
//! Null when none can be had. Sets size to the mapped size, which unmapMemory takes.
void* mapMemory(std::size_t& size);
void unmapMemory(void* p, std::size_t size);

//! Gives mapped memory back.
struct SUnmapMemory
{
    std::size_t size = 0;
    void operator()(void* p) const { unmapMemory(p, size); }
};

template <class T>
using tMappedArray = std::unique_ptr<T[], SUnmapMemory>;

//! An array of n trivial elements in mapped memory, not initialised (so that its
//! pages are first touched by the threads that use them); std::bad_alloc when
//! no memory is left.
template <class T>
tMappedArray<T> mappedArray(std::size_t n)
{
    std::size_t size = n * sizeof(T);
    void* p = mapMemory(size);
    if (!p) throw std::bad_alloc();
    return tMappedArray<T>(static_cast<T*>(p), SUnmapMemory{size});
}

}  // namespace tvk::base
