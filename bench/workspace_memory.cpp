// The resident memory a workspace load leaves, without the window: the workspace loaded
// into a fresh storage, then loaded again over the planning it opened, a few times, and
// saved and cancelled in between. A load over an open planning reads the new one aside
// and frees the old one: it must end where the first load into the fresh storage ended,
// not a volume above it. Figures: the resident size after each step and its peak in it.
// Arguments: WORKSPACE_FILE and Google Benchmark's own; a workspace of a 1024^3 volume
// comes from `bench_large_volume SERIES_FOLDER --keep`. Needs about three times the
// volume's memory: run it under the big-memory lock.
#include "data/document/Examination.h"
#include "data/implants/ImplantManager.h"
#include "data/models/ModelManager.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/SerializationManager.h"
#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"
#include "data/volume/DensityData.h"
#include "base/Log.h"

#include "MemorySteps.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace
{
using namespace data;

std::string g_file;
bench::CMemorySteps g_run;

void setUpStorage()
{
    // The program's storage with the program's entries, as the frame sets it up.
    CDataStorage::getInstance()->setFactory(CStorableFactory::getInstance());
    new CExtendedExamination;
    new CModelManager;
    new CImplantManager;
}

bool goOn(int, int) { return true; }

//! Asks to stop at the hundredth report: a load cancelled early in its read.
int g_reports = 0;
bool stopSoon(int, int) { return ++g_reports < 100; }

bool load()
{
    std::string message;
    const bool ok =
        loadWorkspace(g_file, tvk::mod::CProgress::TProgressFunc(&goOn), nullptr, &message);
    if (!ok) std::cerr << message << "\n";
    return ok;
}

std::string savedPath()
{
    return (std::filesystem::path(g_file).parent_path() / "ostrada_bench_memory.edp").string();
}

void BM_LoadIntoFresh(benchmark::State& state)
{
    g_run.step(state, "load into the fresh storage", load);
}
void BM_LoadOver(benchmark::State& state)
{
    g_run.step(state, "load over the open planning", load);
}
void BM_LoadOverAgain(benchmark::State& state) { g_run.step(state, "load over it again", load); }
void BM_Save(benchmark::State& state)
{
    g_run.step(state, "save",
               []
               {
                   CSerializationManager::tIds ids;
                   {
                       CObjectPtr<CSavedEntries> saved(
                           CDataStorage::getInstance()->getEntry(Storage::SavedEntries));
                       ids = saved->getIds();
                   }
                   const bool ok =
                       saveWorkspace(savedPath(), ids, tvk::mod::CProgress::TProgressFunc(&goOn));
                   std::filesystem::remove(savedPath());
                   return ok;
               });
}
void BM_Cancelled(benchmark::State& state)
{
    g_run.step(state, "load cancelled",
               []
               {
                   g_reports = 0;
                   // A cancelled load must fail and keep the planning.
                   return !loadWorkspace(g_file, tvk::mod::CProgress::TProgressFunc(&stopSoon));
               });
}
void BM_LoadAfter(benchmark::State& state) { g_run.step(state, "load over it once more", load); }

}  // namespace

BENCHMARK(BM_LoadIntoFresh)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_LoadOver)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_LoadOverAgain)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Save)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Cancelled)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_LoadAfter)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s WORKSPACE_FILE [benchmark options]\n", argv[0]);
        return 2;
    }
    g_file = argv[1];
    tvk::base::CGlobalLog::getInstance()->registerChannel(
        new tvk::base::CLogChannelOStream(&std::cerr));
    setUpStorage();
    g_run.mark("start");
    benchmark::RunSpecifiedBenchmarks();
    g_run.printTable();
    const std::vector<bench::SMemoryStep>& steps = g_run.steps;
    if (steps.size() >= 3)
        std::printf(
            "resident size kept over the fresh load by the load over it: %.0f MiB "
            "(goal: about 0)\n",
            (steps[2].rssKb - steps[1].rssKb) / 1024.0);
    benchmark::Shutdown();
    return g_run.failed ? 1 : 0;
}
