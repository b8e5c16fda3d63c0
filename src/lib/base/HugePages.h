#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tvk::base
{
//! Size of a huge page where the system has them.
constexpr std::size_t HUGE_PAGE_SIZE = std::size_t(2) << 20;

//! Whether large blocks ask for huge pages. OSTRADA_HUGE_PAGES=0 in the environment
//! turns the advice off and =1 on, so that one build can be measured both ways.
inline bool hugePagesAdvised()
{
    const char* v = std::getenv("OSTRADA_HUGE_PAGES");
    return !(v && v[0] == '0' && v[1] == '\0');
}

//! Whether large new blocks that will be written whole are made resident at once, on
//! all threads. OSTRADA_PREFAULT=0 in the environment turns it off and =1 on.
inline bool prefaultWanted()
{
    const char* v = std::getenv("OSTRADA_PREFAULT");
    return !(v && v[0] == '0' && v[1] == '\0');
}

//! Makes the pages of the new block [p, p + bytes) resident, split over the cores, and
//! leaves its bytes as they are. On a virtual machine each first write to a page may
//! trap to the host, and a huge page is cleared by the one thread that writes it
//! first: the kernel does both faster, without a trap per page and on all threads.
//! Nothing happens where the kernel cannot (before Linux 5.14), or when switched off.
inline void prefaultPages(void* p, std::size_t bytes)
{
#if defined(__linux__)
    constexpr int POPULATE_WRITE = 23;                 // MADV_POPULATE_WRITE, Linux 5.14
    constexpr std::size_t SHARE = 2 * HUGE_PAGE_SIZE;  // per thread, at least
    if (bytes < SHARE || !prefaultWanted()) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t(4095);
    const std::size_t length = reinterpret_cast<std::uintptr_t>(p) + bytes - begin;
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = std::min(cores, length / SHARE);
    const std::size_t slice = (length / threads + HUGE_PAGE_SIZE - 1) & ~(HUGE_PAGE_SIZE - 1);
    auto populate = [begin, length, slice](std::size_t t)
    {
        const std::size_t from = std::min(length, t * slice);
        const std::size_t to = std::min(length, from + slice);
        if (to > from) ::madvise(reinterpret_cast<void*>(begin + from), to - from, POPULATE_WRITE);
    };
    std::vector<std::thread> team;
    team.reserve(threads - 1);
    try
    {
        for (std::size_t t = 1; t < threads; ++t) team.emplace_back(populate, t);
    }
    catch (const std::system_error&)
    {
        // Fewer threads: the rest is done on this one.
        for (std::size_t t = team.size() + 1; t < threads; ++t) populate(t);
    }
    populate(0);
    for (auto& t : team) t.join();
#else
    (void)p;
    (void)bytes;
#endif
}

//! Asks for huge pages for the whole huge pages inside [p, p + bytes): the
//! first writes to a large new block then cost a few hundred page faults
//! instead of one per 4 KiB. Only a hint; nothing happens where it is unknown.
inline void adviseHugePages(void* p, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (!hugePagesAdvised()) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (begin + HUGE_PAGE_SIZE - 1) & ~(HUGE_PAGE_SIZE - 1);
    const std::uintptr_t last = (begin + bytes) & ~(HUGE_PAGE_SIZE - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

//! Gives the whole huge pages inside [p, p + bytes) that hold only zero bytes back to
//! the system: they read as zeros again, so the values stay. For private anonymous
//! memory that no other thread writes meanwhile. Answers the bytes given back.
inline std::size_t releaseZeroHugePages(void* p, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_DONTNEED)
    static const unsigned char zeros[4096] = {};
    const auto begin = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (begin + HUGE_PAGE_SIZE - 1) & ~(HUGE_PAGE_SIZE - 1);
    const std::uintptr_t last = (begin + bytes) & ~(HUGE_PAGE_SIZE - 1);
    std::size_t released = 0;
    for (std::uintptr_t page = first; page < last; page += HUGE_PAGE_SIZE)
    {
        const auto* bytesOf = reinterpret_cast<const unsigned char*>(page);
        bool zero = true;
        for (std::size_t at = 0; zero && at < HUGE_PAGE_SIZE; at += sizeof(zeros))
            zero = std::memcmp(bytesOf + at, zeros, sizeof(zeros)) == 0;
        if (zero && ::madvise(reinterpret_cast<void*>(page), HUGE_PAGE_SIZE, MADV_DONTNEED) == 0)
            released += HUGE_PAGE_SIZE;
    }
    return released;
#else
    (void)p;
    (void)bytes;
    return 0;
#endif
}

//! Allocator for containers that grow to many megabytes and are filled once:
//! blocks of at least LARGE bytes are aligned to huge pages and ask for them,
//! smaller ones come from the ordinary heap.
template <class T>
class CHugePageAllocator
{
public:
    using value_type = T;
    static constexpr std::size_t LARGE = std::size_t(4) << 20;

    CHugePageAllocator() noexcept = default;
    template <class U>
    CHugePageAllocator(const CHugePageAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < LARGE) return static_cast<T*>(::operator new(bytes));
        const std::size_t rounded = (bytes + HUGE_PAGE_SIZE - 1) & ~(HUGE_PAGE_SIZE - 1);
        void* p = std::aligned_alloc(HUGE_PAGE_SIZE, rounded);
        if (!p) throw std::bad_alloc();
        adviseHugePages(p, rounded);
        prefaultPages(p, bytes);
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (n * sizeof(T) < LARGE)
            ::operator delete(p);
        else
            std::free(p);
    }

    template <class U>
    bool operator==(const CHugePageAllocator<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const CHugePageAllocator<U>&) const noexcept
    {
        return false;
    }
};

}  // namespace tvk::base
