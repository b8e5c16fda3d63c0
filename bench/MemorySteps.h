// The steps of a large-memory benchmark: each timed, with the resident size after it, its
// peak within it and the kernel's time in it, and a table of them at the end.
#pragma once

#include "ProcessStatus.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace bench
{
struct SMemoryStep
{
    std::string name;
    double seconds;
    long rssKb;
    long peakKb;           // the peak since the step began
    double systemSeconds;  // the kernel's time on all threads (page faults, clearing pages)
};

//! The kernel's time of the process so far, all threads.
inline double systemSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) * 1e-6;
}

struct CMemorySteps
{
    std::vector<SMemoryStep> steps;
    //! A step failed: the later ones are skipped and the program exits with 1.
    bool failed = false;

    //! Where the memory stands now, as a step of no time to compare the next ones with.
    void mark(const std::string& name) { steps.push_back({name, 0, statusKb("VmRSS:"), 0, 0}); }

    //! Runs one step as the benchmark's iteration; `run` answers whether it succeeded.
    template <class F>
    void step(benchmark::State& state, const std::string& name, F&& run)
    {
        for (auto _ : state)
        {
            if (failed)
            {
                state.SkipWithError("an earlier step failed");
                return;
            }
            {
                std::ofstream reset("/proc/self/clear_refs");
                reset << "5";  // restarts the peak (VmHWM) at the current size
            }
            const double sys0 = systemSeconds();
            const auto t0 = std::chrono::steady_clock::now();
            const bool ok = run();
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            state.SetIterationTime(s);
            steps.push_back(
                {name, s, statusKb("VmRSS:"), statusKb("VmHWM:"), systemSeconds() - sys0});
            state.counters["rss_MiB"] = double(steps.back().rssKb) / 1024.0;
            if (!ok)
            {
                failed = true;
                state.SkipWithError((name + " failed").c_str());
            }
        }
    }

    void printTable() const
    {
        std::printf("\n%-40s %10s %10s %14s %14s\n", "step", "seconds", "system s", "RSS MiB after",
                    "peak MiB in it");
        for (const SMemoryStep& s : steps)
            std::printf("%-40s %10.2f %10.2f %14.0f %14.0f\n", s.name.c_str(), s.seconds,
                        s.systemSeconds, s.rssKb / 1024.0, s.peakKb / 1024.0);
    }
};
}  // namespace bench
