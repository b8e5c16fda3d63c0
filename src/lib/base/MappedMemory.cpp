/*
 * Maps private anonymous memory in whole pages. From two huge pages on, it rounds the size to
 * whole huge pages and aligns the start to a huge-page boundary by mapping one extra huge page and
 * unmapping both ends.
 */
#include "base/MappedMemory.h"

#include "base/HugePages.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace tvk::base
{
void* mapMemory(std::size_t& size)
{
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    if (size == 0) size = 1;
    const bool huge = size >= 2 * HUGE_PAGE_SIZE;
    const std::size_t align = huge ? HUGE_PAGE_SIZE : page;
    size = (size + align - 1) / align * align;
    // Over-map by the alignment and cut the ends off.
    const std::size_t mapped = huge ? size + HUGE_PAGE_SIZE : size;
    void* m = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    auto* base = static_cast<unsigned char*>(m);
    if (huge)
    {
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(base);
        // If the mapping starts 0.5 MiB past a boundary, lead is 1.5 MiB and the 0.5 MiB beyond
        // size is cut. An aligned start gives lead 0 and cuts the whole extra huge page.
        const std::size_t lead = (HUGE_PAGE_SIZE - at % HUGE_PAGE_SIZE) % HUGE_PAGE_SIZE;
        if (lead) ::munmap(base, lead);
        if (HUGE_PAGE_SIZE - lead) ::munmap(base + lead + size, HUGE_PAGE_SIZE - lead);
        base += lead;
        adviseHugePages(base, size);
    }
    return base;
}

void unmapMemory(void* p, std::size_t size)
{
    if (p) ::munmap(p, size);
}

}  // namespace tvk::base
