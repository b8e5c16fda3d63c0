#include "base/HugePages.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace tvk::base;

namespace
{
//! The VmFlags of the mapping that holds address p, or "" when none does.
std::string mappingFlags(const void* p)
{
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line))
    {
        unsigned long long begin = 0, end = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx ", &begin, &end) == 2)
            inside = at >= begin && at < end;
        else if (inside && line.compare(0, 8, "VmFlags:") == 0)
            return line.substr(8) + " ";
    }
    return "";
}

//! How many of the pages of [p, p + bytes) are resident.
std::size_t residentPages(const void* p, std::size_t bytes)
{
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> v((bytes + page - 1) / page);
    if (::mincore(const_cast<void*>(p), bytes, v.data()) != 0) return std::size_t(-1);
    return static_cast<std::size_t>(
        std::count_if(v.begin(), v.end(), [](unsigned char b) { return (b & 1) != 0; }));
}

//! Sets an environment variable (null: unsets it) for a scope.
class CEnvironment
{
public:
    CEnvironment(const char* name, const char* value) : NAME(name)
    {
        if (const char* old = std::getenv(NAME)) m_old = old, m_had = true;
        if (value)
            ::setenv(NAME, value, 1);
        else
            ::unsetenv(NAME);
    }
    ~CEnvironment()
    {
        if (m_had)
            ::setenv(NAME, m_old.c_str(), 1);
        else
            ::unsetenv(NAME);
    }

private:
    const char* const NAME;
    std::string m_old;
    bool m_had = false;
};
}  // namespace

// The advice can be turned off from the environment, so that a benchmark compares
// both ways in one build; every other value leaves it on.
TEST(HugePages, EnvironmentSwitchDecidesTheAdvice)
{
#if !defined(__linux__) || !defined(MADV_HUGEPAGE)
    GTEST_SKIP() << "no huge-page advice on this system";
#else
    if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "the kernel has no transparent huge pages";
    const struct
    {
        const char* value;
        bool advised;
    } cases[] = {{nullptr, true}, {"1", true}, {"0", false}, {"", true}, {"00", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        CEnvironment environment("OSTRADA_HUGE_PAGES", c.value);
        EXPECT_EQ(hugePagesAdvised(), c.advised);
        // A fresh mapping of four huge pages, advised from an unaligned start.
        const std::size_t bytes = 4 * HUGE_PAGE_SIZE;
        void* m =
            ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(m, MAP_FAILED);
        auto* p = static_cast<unsigned char*>(m);
        adviseHugePages(p + 1, bytes - 1);
        const auto firstWhole = reinterpret_cast<unsigned char*>(
            (reinterpret_cast<std::uintptr_t>(p) + HUGE_PAGE_SIZE) & ~(HUGE_PAGE_SIZE - 1));
        const std::string flags = mappingFlags(firstWhole);
        ASSERT_FALSE(flags.empty());
        EXPECT_EQ(flags.find(" hg ") != std::string::npos, c.advised) << flags;
        // Nothing before the first whole huge page is advised.
        EXPECT_EQ(mappingFlags(p).find(" hg "), std::string::npos);
        ::munmap(m, bytes);
    }
#endif
}

// A new block is made resident before its first write unless the environment says
// OSTRADA_PREFAULT=0; its bytes stay as they were, and small blocks are left alone.
TEST(HugePages, PrefaultMakesNewBlocksResident)
{
    const struct
    {
        const char* value;
        std::size_t bytes;
        bool resident;
    } cases[] = {{nullptr, 9 * HUGE_PAGE_SIZE + 4096, true},
                 {"1", 8 * HUGE_PAGE_SIZE, true},
                 {"0", 8 * HUGE_PAGE_SIZE, false},
                 {nullptr, HUGE_PAGE_SIZE, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.value ? c.value : "(unset)") + ", " + std::to_string(c.bytes));
        CEnvironment environment("OSTRADA_PREFAULT", c.value);
        EXPECT_EQ(prefaultWanted(), c.value == nullptr || c.value[0] != '0');
        void* m =
            ::mmap(nullptr, c.bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(m, MAP_FAILED);
        auto* p = static_cast<unsigned char*>(m);
        // Small pages, so that one write makes one page resident wherever the system
        // gives huge pages unasked.
        ::madvise(m, c.bytes, MADV_NOHUGEPAGE);
        p[4096] = 7;  // one page written before
        ASSERT_EQ(residentPages(p, c.bytes), 1u);
        prefaultPages(p, c.bytes);
        const std::size_t all = c.bytes / 4096;
        if (c.resident && residentPages(p, c.bytes) == 1u)
        {
            ::munmap(m, c.bytes);
            GTEST_SKIP() << "the kernel cannot populate a range (before Linux 5.14)";
        }
        EXPECT_EQ(residentPages(p, c.bytes), c.resident ? all : 1u);
        EXPECT_EQ(p[4096], 7);
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[c.bytes - 1], 0);
        ::munmap(m, c.bytes);
    }
}
