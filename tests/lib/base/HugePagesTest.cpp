#include "base/HugePages.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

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

//! Sets OSTRADA_HUGE_PAGES (null: unsets it) for a scope.
class CEnvironment
{
public:
    explicit CEnvironment(const char* value)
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
    static constexpr const char* NAME = "OSTRADA_HUGE_PAGES";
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
        CEnvironment environment(c.value);
        EXPECT_EQ(hugePagesAdvised(), c.advised);
        // A fresh mapping of four huge pages, advised from an unaligned start.
        const std::size_t bytes = 4 * HUGE_PAGE_SIZE;
        void* m = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                         -1, 0);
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
