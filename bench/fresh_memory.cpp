// The cost of first writes to new memory, with and without the huge-page advice,
// on one thread and on all of them, from cold memory (freed long enough ago for a
// virtual machine's host to have taken it back) and from warm (freed just before).
// Each round runs every configuration cold, then warm, so both sides come from the
// same run; it prints medians and minimums of wall and system time, and the page
// faults and huge pages the kernel counted.
//
// Usage: bench_fresh_memory [GiB=4] [rounds=3] [cool seconds=40]
// Cold waits until the system has reported the freed memory to the host
// (/sys/module/page_reporting/parameters/reported_kib grew by as much), or for the
// cool seconds where nothing is reported. Run it under `flock /tmp/ostrada-bigmem.lock`.

#include "Statistics.h"

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace
{
using TClock = std::chrono::steady_clock;
constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;

long long counter(const char* file, const char* key)
{
    std::ifstream in(file);
    std::string name;
    long long value = 0;
    if (!key)
    {
        in >> value;
        return in ? value : -1;
    }
    while (in >> name >> value)
        if (name == key) return value;
    return -1;
}

long long reportedKib()
{
    return counter("/sys/module/page_reporting/parameters/reported_kib", nullptr);
}

double systemSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6;
}

enum class EWrite
{
    SERIAL,   // one thread writes one byte per 4 KiB page
    THREADS,  // every thread writes its slice so
    POPULATE  // every thread asks the kernel to fault its slice in (MADV_POPULATE_WRITE)
};

struct SConfig
{
    const char* name;
    bool huge;
    EWrite write;
};

const SConfig CONFIGS[] = {
    {"4k serial", false, EWrite::SERIAL},
    {"huge serial", true, EWrite::SERIAL},
    {"4k threads", false, EWrite::THREADS},
    {"huge threads", true, EWrite::THREADS},
    {"4k populate threads", false, EWrite::POPULATE},
    {"huge populate threads", true, EWrite::POPULATE},
};

struct SRun
{
    double wall, system;
    long long faults, huge, reported;
};

void touch(char* p, std::size_t bytes)
{
    for (std::size_t at = 0; at < bytes; at += 4096) p[at] = 1;
}

SRun run(const SConfig& c, std::size_t bytes, long long reportedBefore)
{
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    void* m = mmap(nullptr, bytes + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
    if (m == MAP_FAILED)
    {
        std::perror("mmap");
        std::exit(1);
    }
    char* p = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(m) + HUGE_PAGE - 1) &
                                      ~(HUGE_PAGE - 1));
    if (c.huge) madvise(p, bytes, MADV_HUGEPAGE);
    const long long faults0 = counter("/proc/vmstat", "pgfault");
    const long long huge0 = counter("/proc/vmstat", "thp_fault_alloc");
    const double sys0 = systemSeconds();
    const auto t0 = TClock::now();
    if (c.write == EWrite::SERIAL)
        touch(p, bytes);
    else
    {
        const std::size_t slice = (bytes / threads + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
        std::vector<std::thread> team;
        for (unsigned t = 0; t < threads; ++t)
        {
            const std::size_t begin = std::min(bytes, t * slice);
            const std::size_t length = std::min(bytes, begin + slice) - begin;
            team.emplace_back(
                [&c, q = p + begin, length]
                {
                    if (c.write == EWrite::THREADS || madvise(q, length, MADV_POPULATE_WRITE) != 0)
                        touch(q, length);
                });
        }
        for (auto& t : team) t.join();
    }
    SRun r{std::chrono::duration<double>(TClock::now() - t0).count(), systemSeconds() - sys0,
           counter("/proc/vmstat", "pgfault") - faults0,
           counter("/proc/vmstat", "thp_fault_alloc") - huge0, reportedKib() - reportedBefore};
    munmap(m, bytes + HUGE_PAGE);
    return r;
}

//! Waits until the system has reported about bytes of freed memory since before, or
//! for seconds at most; answers the seconds waited.
double cool(long long before, std::size_t bytes, double seconds)
{
    const auto t0 = TClock::now();
    const long long want = static_cast<long long>(bytes / 1024 * 9 / 10);
    double waited = 0;
    while ((waited = std::chrono::duration<double>(TClock::now() - t0).count()) < seconds)
    {
        if (before >= 0 && reportedKib() - before >= want && waited > 5) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return waited;
}

}  // namespace

int main(int argc, char** argv)
{
    const double gib = argc > 1 ? std::atof(argv[1]) : 4;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const double coolSeconds = argc > 3 ? std::atof(argv[3]) : 40;
    const std::size_t bytes = static_cast<std::size_t>(gib * (1 << 30)) & ~(HUGE_PAGE - 1);
    std::printf("fresh memory: %.1f GiB, %d rounds, %u threads; THP %s\n", gib, rounds,
                std::thread::hardware_concurrency(),
                []
                {
                    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
                    static std::string s;
                    std::getline(in, s);
                    return s.c_str();
                }());
    constexpr std::size_t N = sizeof(CONFIGS) / sizeof(CONFIGS[0]);
    std::vector<SRun> cold[N], warm[N];
    for (int round = 0; round < rounds; ++round)
        for (std::size_t c = 0; c < N; ++c)
        {
            // The previous run freed its memory just now: let the host take it back.
            const long long before = reportedKib();
            const double waited = cool(before, bytes, coolSeconds);
            const long long atStart = reportedKib();
            cold[c].push_back(run(CONFIGS[c], bytes, atStart));
            const long long atWarm = reportedKib();
            warm[c].push_back(run(CONFIGS[c], bytes, atWarm));
            std::printf(
                "round %d %-22s cold %6.2f s (sys %6.2f, waited %4.1f s)  warm %6.2f s "
                "(sys %6.2f, reported meanwhile %lld MiB)\n",
                round, CONFIGS[c].name, cold[c].back().wall, cold[c].back().system, waited,
                warm[c].back().wall, warm[c].back().system, warm[c].back().reported / 1024);
            std::fflush(stdout);
        }
    std::printf("\n%-22s | %-27s | %-27s | %-27s | %-27s | faults cold/warm | huge pages\n", "",
                "cold wall median/min", "cold system median/min", "warm wall median/min",
                "warm system median/min");
    for (std::size_t c = 0; c < N; ++c)
    {
        auto pick = [](const std::vector<SRun>& v, double SRun::*f)
        {
            std::vector<double> out;
            for (const auto& r : v) out.push_back(r.*f);
            return out;
        };
        const auto cw = pick(cold[c], &SRun::wall), cs = pick(cold[c], &SRun::system);
        const auto ww = pick(warm[c], &SRun::wall), ws = pick(warm[c], &SRun::system);
        std::printf(
            "%-22s | %12.2f %12.2f  | %12.2f %12.2f  | %12.2f %12.2f  | %12.2f %12.2f  | "
            "%lld/%lld | %lld\n",
            CONFIGS[c].name, bench::median(cw), bench::minimum(cw), bench::median(cs),
            bench::minimum(cs), bench::median(ww), bench::minimum(ww), bench::median(ws),
            bench::minimum(ws), cold[c].back().faults, warm[c].back().faults, cold[c].back().huge);
    }
    return 0;
}
