// How soon a cancel of "Create Surface Model" takes effect, stage by stage, with the
// command's parameters: marching cubes, flat-area reduction, small-area removal,
// 10 smoothing iterations, decimation to 20 %.
// First one uncancelled run records every poll of the cancel: the longest wait
// between two polls (or between a stage's start or end and its nearest poll) is how
// long a click can go unseen. Then each stage is run again, from the same input,
// and cancelled at a quarter, a half and three quarters of its time; the figure is
// the time from the cancel to the stage's return, plus handing the mesh over to be
// freed, which the command does before its dialog goes away. Freeing it, on the
// disposal thread, is its peer.
//
// Usage: bench_surface_model_cancel VOLUME.raw NX NY NZ DX DY DZ [LOW HIGH]
//   VOLUME.raw: little-endian int16, x fastest (see bench_surface_model).

#include "RawVolume.h"
#include "mesh/MCDecimation.h"
#include "mesh/MCDisposal.h"
#include "mesh/MCMarchingCubes.h"
#include "mesh/MCSmallAreasReduction.h"
#include "mesh/MCSmoothing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using tClock = std::chrono::steady_clock;
using tProgressFunc = tvk::mod::CProgress::TProgressFunc;

double seconds(tClock::duration d) { return std::chrono::duration<double>(d).count(); }

//! The cancel as the stages see it: records when it was asked and says stop from a
//! given time on.
struct SHook
{
    std::vector<tClock::time_point> polls;
    tClock::time_point cancelAt = tClock::time_point::max();
    bool ask()
    {
        polls.push_back(tClock::now());
        return polls.back() < cancelAt;
    }
};
SHook* g_hook = nullptr;
bool poll(int, int) { return g_hook->ask(); }

struct SStage
{
    const char* name;
    std::function<bool(mshk::MCTriS&, const tProgressFunc&)> run;
};

std::unique_ptr<tvk::img::CDensityVolume> g_volume;
int g_nx, g_ny, g_nz;
float g_dx, g_dy, g_dz;
int g_low = 300, g_high = 3000;

std::vector<SStage> stages()
{
    return {
        {"marching cubes",
         [](mshk::MCTriS& mesh, const tProgressFunc& f)
         {
             mshk::MCMarchingCubes cubes;
             cubes.setProgressFunc(f);
             cubes.setVolumeGeometry(g_nx, g_ny, g_nz, g_dx, g_dy, g_dz);
             return cubes.generate(mesh, mshk::packThresholds(g_low, g_high), *g_volume);
         }},
        {"flat areas",
         [](mshk::MCTriS& mesh, const tProgressFunc& f)
         {
             mshk::MCMarchingCubes cubes;
             cubes.setProgressFunc(f);
             return cubes.reduceFlatAreas(mesh);
         }},
        {"small areas",
         [](mshk::MCTriS& mesh, const tProgressFunc& f)
         {
             mshk::MCSmallAreasReduction reduction;
             reduction.setProgressFunc(f);
             return reduction.removeSmall(mesh, 500);
         }},
        {"smoothing",
         [](mshk::MCTriS& mesh, const tProgressFunc& f)
         {
             mshk::MCSmoothing smoothing;
             smoothing.setProgressFunc(f);
             return smoothing.smooth(mesh, 10, 0.6073, 0.1);
         }},
        {"decimation",
         [](mshk::MCTriS& mesh, const tProgressFunc& f)
         {
             mshk::MCDecimation decimation;
             decimation.setProgressFunc(f);
             return decimation.decimate(mesh, mesh.getCount() * 20 / 100);
         }},
    };
}

//! Runs the stages before `last` uncancelled into mesh.
void runUpTo(mshk::MCTriS& mesh, std::size_t last)
{
    const std::vector<SStage> all = stages();
    SHook hook;
    g_hook = &hook;
    for (std::size_t s = 0; s < last; ++s) all[s].run(mesh, tProgressFunc(&poll));
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 8)
    {
        std::fprintf(stderr, "usage: %s VOLUME.raw NX NY NZ DX DY DZ [LOW HIGH]\n", argv[0]);
        return 2;
    }
    g_nx = std::atoi(argv[2]);
    g_ny = std::atoi(argv[3]);
    g_nz = std::atoi(argv[4]);
    g_dx = float(std::atof(argv[5]));
    g_dy = float(std::atof(argv[6]));
    g_dz = float(std::atof(argv[7]));
    if (argc >= 10)
    {
        g_low = std::atoi(argv[8]);
        g_high = std::atoi(argv[9]);
    }
    g_volume = std::make_unique<tvk::img::CDensityVolume>(g_nx, g_ny, g_nz);
    g_volume->setVoxel(g_dx, g_dy, g_dz);
    if (!readRawVoxels(argv[1], *g_volume))
    {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    g_volume->mirrorMargin();

    const std::vector<SStage> all = stages();
    std::vector<double> durations;
    std::printf("uncancelled run: stage, time (s), polls, longest unpolled stretch (s)\n");
    {
        auto owned = std::make_unique<mshk::MCTriS>();
        mshk::MCTriS& mesh = *owned;
        for (const SStage& stage : all)
        {
            SHook hook;
            g_hook = &hook;
            const tClock::time_point start = tClock::now();
            stage.run(mesh, tProgressFunc(&poll));
            const tClock::time_point end = tClock::now();
            // The stretch after poll `at` (0: from the start; the poll count: to the end).
            double longest = 0;
            std::size_t at = 0;
            hook.polls.push_back(end);
            tClock::time_point last = start;
            for (std::size_t i = 0; i < hook.polls.size(); ++i)
            {
                if (seconds(hook.polls[i] - last) > longest)
                {
                    longest = seconds(hook.polls[i] - last);
                    at = i;
                }
                last = hook.polls[i];
            }
            durations.push_back(seconds(end - start));
            std::printf("  %-15s %7.3f %8zu %7.3f after poll %zu   (%d triangles)\n", stage.name,
                        durations.back(), hook.polls.size() - 1, longest, at, mesh.getCount());
            std::fflush(stdout);
        }
        const tClock::time_point start = tClock::now();
        owned.reset();
        std::printf("  freeing the mesh %.3f s\n", seconds(tClock::now() - start));
    }

    std::printf(
        "cancelled runs: stage, cancel at (s), to return (s), handing over (s), "
        "freeing meanwhile (s)\n");
    for (std::size_t s = 0; s < all.size(); ++s)
        for (double fraction : {0.25, 0.5, 0.75})
        {
            auto mesh = std::make_unique<mshk::MCTriS>();
            runUpTo(*mesh, s);
            SHook hook;
            g_hook = &hook;
            const tClock::time_point start = tClock::now();
            hook.cancelAt = start + std::chrono::duration_cast<tClock::duration>(
                                        std::chrono::duration<double>(fraction * durations[s]));
            const bool done = all[s].run(*mesh, tProgressFunc(&poll));
            const tClock::time_point end = tClock::now();
            mshk::MCDisposal::dispose(std::move(mesh));
            const tClock::time_point handed = tClock::now();
            mshk::MCDisposal::waitUntilFreed();
            const tClock::time_point freed = tClock::now();
            std::printf("  %-15s %7.3f %7.3f %7.3f %7.3f%s\n", all[s].name,
                        seconds(hook.cancelAt - start), seconds(end - hook.cancelAt),
                        seconds(handed - end), seconds(freed - handed),
                        done ? "  (ran to the end)" : "");
            std::fflush(stdout);
        }
    return 0;
}
