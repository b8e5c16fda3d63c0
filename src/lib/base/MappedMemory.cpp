#include "base/MappedMemory.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace tvk::base
{
namespace
{
constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;
}

void* mapMemory(std::size_t& size)
{
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    if (size == 0) size = 1;
    const bool huge = size >= 2 * HUGE_PAGE;
    const std::size_t align = huge ? HUGE_PAGE : page;
    size = (size + align - 1) / align * align;
    // Over-map by the alignment and cut the ends off.
    const std::size_t mapped = huge ? size + HUGE_PAGE : size;
    void* m = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    auto* base = static_cast<unsigned char*>(m);
    if (huge)
    {
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(base);
        const std::size_t lead = (HUGE_PAGE - at % HUGE_PAGE) % HUGE_PAGE;
        if (lead) ::munmap(base, lead);
        if (HUGE_PAGE - lead) ::munmap(base + lead + size, HUGE_PAGE - lead);
        base += lead;
#ifdef MADV_HUGEPAGE
        ::madvise(base, size, MADV_HUGEPAGE);
#endif
    }
    return base;
}

void unmapMemory(void* p, std::size_t size)
{
    if (p) ::munmap(p, size);
}

}  // namespace tvk::base
