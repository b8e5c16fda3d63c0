// A CBCT-sized series end to end without the window: the scan and import of the
// folder into the program's storage, the workspace saved and loaded with the whole
// volume, a cut to a volume of interest, the workspace saved and loaded again, and in
// the same run the cut volume saved and read back as a volume file, the peer figure of
// the workspace. Every loaded volume must equal what was saved, and the cut the
// imported voxels of its box (compared by a hash of every voxel).
// Figures: the seconds of each step, the resident memory after it and its peak within
// the step; a save must give back what it took (resident size after it against before).
// A save and a load also give the longest time between two of their progress reports
// (the window repaints and hears a Cancel only in them; goal: under half a second) and the
// longest time their bar stood at one percent; saves and loads of the whole volume
// cancelled at several points tell how soon they return, a save keeping the old file and
// leaving no temporary, a load keeping the planning.
// Goal: a 1024 x 1024 x 1024 series (2 GiB of voxels) goes through every step.
// Arguments: SERIES_FOLDER [--keep] and Google Benchmark's own; the files go to the
// temporary folder (or OSTRADA_BENCH_DIR) and are removed unless --keep.
// Needs about three times the volume's memory: run it under the big-memory lock.
#include "data/document/Examination.h"
#include "data/implants/ImplantManager.h"
#include "data/models/ModelManager.h"
#include "data/dicom/DicomLoader.h"
#include "data/dicom/Series.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/SerializationManager.h"
#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"
#include "data/volume/DensityData.h"
#include "base/Log.h"
#include "module/Channel.h"
#include "module/Serializer.h"
#include "module/VolumeForms.h"

#include "FileMark.h"
#include "MemorySteps.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace
{
using namespace data;

using bench::SFileMark;

std::string g_folder;
bool g_keep = false;
bench::CMemorySteps g_run;

std::string filePath(const char* name)
{
    const char* dir = std::getenv("OSTRADA_BENCH_DIR");
    return (std::filesystem::path(dir ? dir : std::filesystem::temp_directory_path().string()) /
            name)
        .string();
}

bool goOn(int, int) { return true; }

CExtendedExamination& examination()
{
    static CExtendedExamination* exam = []
    {
        // The program's storage with the program's entries, as the frame sets it up.
        CDataStorage::getInstance()->setFactory(CStorableFactory::getInstance());
        auto* made = new CExtendedExamination;
        new CModelManager;
        new CImplantManager;
        return made;
    }();
    return *exam;
}

//! FNV-1a over the voxels of the box (x0, y0, z0) of extent (nx, ny, nz), x fastest.
std::uint64_t hashBox(const tvk::img::CDensityVolume& v, int x0, int y0, int z0, int nx, int ny,
                      int nz)
{
    std::uint64_t h = 1469598103934665603ULL;
    std::vector<short> row(static_cast<size_t>(nx));
    for (int z = z0; z < z0 + nz; ++z)
        for (int y = y0; y < y0 + ny; ++y)
        {
            tvk::img::readElements(v.getStorage(), v.getIdx(x0, y, z), row.data(), nx);
            for (short s : row)
            {
                h ^= static_cast<std::uint16_t>(s);
                h *= 1099511628211ULL;
            }
        }
    return h;
}

std::uint64_t hashWhole(const tvk::img::CDensityVolume& v)
{
    return hashBox(v, 0, 0, 0, v.getXSize(), v.getYSize(), v.getZSize());
}

//! What a volume must equal: its sizes, voxel sizes and the hash of its voxels.
struct SExpected
{
    int sizes[3] = {0, 0, 0};
    double voxel[3] = {0, 0, 0};
    std::uint64_t hash = 0;

    static SExpected of(const tvk::img::CDensityVolume& v)
    {
        return {{v.getXSize(), v.getYSize(), v.getZSize()},
                {v.getDX(), v.getDY(), v.getDZ()},
                hashWhole(v)};
    }
    bool matches(const tvk::img::CDensityVolume& v) const
    {
        return v.getXSize() == sizes[0] && v.getYSize() == sizes[1] && v.getZSize() == sizes[2] &&
               v.getDX() == voxel[0] && v.getDY() == voxel[1] && v.getDZ() == voxel[2] &&
               hashWhole(v) == hash;
    }
};

//! The patient data now, and what it must stay.
SExpected g_patient;

//! The patient data held now: a workspace load puts another object in the entry.
const tvk::img::CDensityVolume& patient()
{
    CObjectPtr<CDensityData> p(CDataStorage::getInstance()->getEntry(Storage::PatientData));
    return *p;
}

//! Checks the patient data against g_patient; a difference fails the run.
void expectPatient(const char* what)
{
    const bool same = g_patient.matches(patient());
    std::printf("%s: %d x %d x %d voxels, %s\n", what, patient().getXSize(), patient().getYSize(),
                patient().getZSize(), same ? "equal" : "DIFFERENT");
    if (!same) g_run.failed = true;
}

void BM_Import(benchmark::State& state)
{
    g_run.step(state, "scan + import",
               []
               {
                   CDicomLoader loader;
                   tvk::base::CSharedPtr<CSeries> series(loader.scanDirectoryUtf8(g_folder));
                   if (!series || series->getNumOfSeries() < 1) return false;
                   return examination().loadDicomSeries(*series->getSerie(0),
                                                        CExamination::tProgressFunc(&goOn),
                                                        Storage::PatientData);
               });
    if (g_run.failed) return;
    g_patient = SExpected::of(patient());
    std::printf("imported %d x %d x %d voxels\n", patient().getXSize(), patient().getYSize(),
                patient().getZSize());
}

//! The times between the progress reports of a save or a load: the window repaints and
//! hears a Cancel only in them. Also the longest time the bar stood at one percent.
//! Optionally asks to stop at one report.
struct SReportGaps
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point last = Clock::now();
    double longest = 0;
    int reports = 0;
    int cancelAt = -1;  // the report that answers false; -1: none
    Clock::time_point cancelled;
    int percent = -1;
    Clock::time_point percentSince = last;
    double longestPercent = 0;  // the longest time at one percent
    int longestPercentAt = -1;  // which percent that was

    bool report(int done, int total)
    {
        const auto now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double>(now - last).count());
        last = now;
        const int p = total > 0 ? static_cast<int>(std::int64_t(done) * 100 / total) : -1;
        if (p != percent) standAt(now, p);
        if (reports++ != cancelAt) return true;
        cancelled = now;
        return false;
    }
    //! The gap from the last report to the end counts too.
    void finish()
    {
        const auto now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double>(now - last).count());
        standAt(now, -1);
    }

private:
    void standAt(Clock::time_point now, int p)
    {
        const double stood = std::chrono::duration<double>(now - percentSince).count();
        if (stood > longestPercent)
        {
            longestPercent = stood;
            longestPercentAt = percent;
        }
        percent = p;
        percentSince = now;
    }
};
SReportGaps* g_gaps = nullptr;
int g_wholeReports = 0;      // the reports of the last whole load
int g_wholeSaveReports = 0;  // the reports of the last whole save
bool reportGap(int done, int total) { return g_gaps->report(done, total); }

//! The ids the program saves.
CSerializationManager::tIds savedIds()
{
    CObjectPtr<CSavedEntries> saved(CDataStorage::getInstance()->getEntry(Storage::SavedEntries));
    return saved->getIds();
}

//! The longest gap between reports and the longest time at one percent of a task.
void printStalls(const char* task, const std::string& what, const SReportGaps& gaps)
{
    std::printf(
        "workspace %s (%s): %d progress reports, longest gap between two %.3f s, "
        "longest at one percent %.3f s (at %d %%)\n",
        task, what.c_str(), gaps.reports, gaps.longest, gaps.longestPercent, gaps.longestPercentAt);
}

//! The workspace saved with the program's saved entries.
void save(benchmark::State& state, const std::string& what)
{
    g_run.mark("before the save (" + what + ")");
    SReportGaps gaps;
    g_run.step(state, "workspace save (" + what + ")",
               [&gaps]
               {
                   gaps = SReportGaps();
                   g_gaps = &gaps;
                   const bool ok = saveWorkspace(filePath("ostrada_bench_large.edp"), savedIds(),
                                                 tvk::mod::CProgress::TProgressFunc(&reportGap));
                   gaps.finish();
                   return ok;
               });
    state.counters["longest_gap_s"] = gaps.longest;
    state.counters["longest_percent_s"] = gaps.longestPercent;
    g_wholeSaveReports = gaps.reports;
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(filePath("ostrada_bench_large.edp"), ec);
    std::printf("workspace of %.2f GB\n", ec ? 0.0 : double(bytes) / 1e9);
    printStalls("save", what, gaps);
}

//! The workspace loaded back into the storage; the patient data must be as before.
void load(benchmark::State& state, const std::string& what)
{
    SReportGaps gaps;
    g_run.step(state, "workspace load (" + what + ")",
               [&gaps]
               {
                   std::string message;
                   gaps = SReportGaps();
                   g_gaps = &gaps;
                   const bool ok = loadWorkspace(filePath("ostrada_bench_large.edp"),
                                                 tvk::mod::CProgress::TProgressFunc(&reportGap),
                                                 nullptr, &message);
                   gaps.finish();
                   if (!ok) std::fprintf(stderr, "%s\n", message.c_str());
                   return ok;
               });
    state.counters["longest_gap_s"] = gaps.longest;
    state.counters["longest_percent_s"] = gaps.longestPercent;
    g_wholeReports = gaps.reports;
    printStalls("load", what, gaps);
    if (!g_run.failed) expectPatient(("workspace load (" + what + ")").c_str());
}

//! Files beside the workspace that a save leaves: none but the workspace may stay.
int strayFiles()
{
    const std::filesystem::path file(filePath("ostrada_bench_large.edp"));
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(file.parent_path()))
        if (e.path().filename().string().find(".ostrada_bench_large.edp") == 0) ++n;
    return n;
}

//! A save cancelled at a tenth, a quarter ... of its reports: how long the save takes to
//! return after the callback said stop; the old file must stay and no temporary beside it.
void cancelledSaves(benchmark::State& state, const std::string& what, int reports)
{
    for (auto _ : state)
    {
        if (g_run.failed || reports < 2)
        {
            state.SkipWithError("no whole save before");
            return;
        }
        const SFileMark before = SFileMark::of(filePath("ostrada_bench_large.edp"));
        double slowest = 0;
        for (const double at : {0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 0.99})
        {
            SReportGaps gaps;
            gaps.cancelAt = static_cast<int>(at * reports);
            g_gaps = &gaps;
            const bool ok = saveWorkspace(filePath("ostrada_bench_large.edp"), savedIds(),
                                          tvk::mod::CProgress::TProgressFunc(&reportGap));
            const double answer =
                std::chrono::duration<double>(SReportGaps::Clock::now() - gaps.cancelled).count();
            slowest = std::max(slowest, answer);
            const bool kept = SFileMark::of(filePath("ostrada_bench_large.edp")) == before;
            const int strays = strayFiles();
            std::printf(
                "save (%s) cancelled at report %d of %d: %s after %.3f s; the old file "
                "%s, %d temporary files left\n",
                what.c_str(), gaps.cancelAt, reports, ok ? "SAVED" : "stopped", answer,
                kept ? "kept" : "NOT KEPT", strays);
            if (ok || !kept || strays) g_run.failed = true;
        }
        state.SetIterationTime(slowest);
        std::printf("save (%s): a cancel answered within %.3f s at worst\n", what.c_str(), slowest);
    }
}

//! A load cancelled at a tenth, a quarter ... of its reports: how long the loader takes
//! to return after the callback said stop, and the patient data must be as before.
void cancelledLoads(benchmark::State& state, const std::string& what, int reports)
{
    for (auto _ : state)
    {
        if (g_run.failed || reports < 2)
        {
            state.SkipWithError("no whole load before");
            return;
        }
        double slowest = 0;
        for (const double at : {0.1, 0.25, 0.5, 0.75, 0.9, 0.99})
        {
            SReportGaps gaps;
            gaps.cancelAt = static_cast<int>(at * reports);
            g_gaps = &gaps;
            const bool ok = loadWorkspace(filePath("ostrada_bench_large.edp"),
                                          tvk::mod::CProgress::TProgressFunc(&reportGap));
            const double answer =
                std::chrono::duration<double>(SReportGaps::Clock::now() - gaps.cancelled).count();
            slowest = std::max(slowest, answer);
            std::printf("load (%s) cancelled at report %d of %d: %s after %.3f s\n", what.c_str(),
                        gaps.cancelAt, reports, ok ? "LOADED" : "stopped", answer);
            // A cancel keeps the open planning whole.
            const bool kept = g_patient.matches(patient());
            std::printf("  the open planning %s\n", kept ? "kept" : "NOT KEPT");
            if (ok || !kept) g_run.failed = true;
        }
        state.SetIterationTime(slowest);
        std::printf("load (%s): a cancel answered within %.3f s at worst\n", what.c_str(), slowest);
    }
}

void BM_WholeSave(benchmark::State& state) { save(state, "whole volume"); }
void BM_WholeSaveCancelled(benchmark::State& state)
{
    cancelledSaves(state, "whole volume", g_wholeSaveReports);
}
void BM_WholeLoad(benchmark::State& state) { load(state, "whole volume"); }
void BM_WholeLoadCancelled(benchmark::State& state)
{
    cancelledLoads(state, "whole volume", g_wholeReports);
}

void BM_Cut(benchmark::State& state)
{
    // A sixteenth off each side of x and y, an eighth off each end of z: a box through
    // every storage part, not at the origin.
    int box[6];
    for (int a = 0; a < 3; ++a)
    {
        const int n = g_patient.sizes[a];
        const int off = a < 2 ? n / 16 : n / 8;
        box[2 * a] = off;
        box[2 * a + 1] = n - 1 - off;
    }
    const std::uint64_t inBox = hashBox(patient(), box[0], box[2], box[4], box[1] - box[0] + 1,
                                        box[3] - box[2] + 1, box[5] - box[4] + 1);
    g_run.step(state, "cut",
               [&box]
               {
                   return examination().applyVolumeOfInterest(box[0], box[1], box[2], box[3],
                                                              box[4], box[5], Storage::PatientData);
               });
    if (g_run.failed) return;
    g_patient = SExpected::of(patient());
    const bool same = g_patient.hash == inBox;
    std::printf("cut to %d x %d x %d voxels, %s the imported box\n", patient().getXSize(),
                patient().getYSize(), patient().getZSize(), same ? "equal to" : "DIFFERENT FROM");
    if (!same) g_run.failed = true;
}

void BM_CutSave(benchmark::State& state) { save(state, "cut volume"); }
void BM_CutLoad(benchmark::State& state) { load(state, "cut volume"); }

void BM_VlmSave(benchmark::State& state)
{
    g_run.step(state, "volume file save (peer)",
               []
               {
                   return writeVolumeFile(filePath("ostrada_bench_large.vlm"), patient(),
                                          CExamination::tProgressFunc(&goOn));
               });
}

void BM_VlmLoad(benchmark::State& state)
{
    tvk::img::CDensityVolume read;
    g_run.step(state, "volume file load (peer)",
               [&read]
               {
                   tvk::mod::CFileChannel in(tvk::mod::CChannel::READABLE,
                                             filePath("ostrada_bench_large.vlm"));
                   tvk::mod::CBinarySerializer s(&in, 0);
                   s.readRoot(read);
                   return true;
               });
    if (g_run.failed) return;
    const bool same = g_patient.matches(read);
    std::printf("volume file: %s\n", same ? "equal" : "DIFFERENT");
    if (!same) g_run.failed = true;
}

}  // namespace

BENCHMARK(BM_Import)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_WholeSave)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_WholeSaveCancelled)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_WholeLoad)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_WholeLoadCancelled)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Cut)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_CutSave)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_CutLoad)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_VlmSave)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_VlmLoad)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--keep") == 0)
            g_keep = true;
        else
            g_folder = argv[i];
    }
    if (g_folder.empty())
    {
        std::fprintf(stderr, "usage: %s SERIES_FOLDER [--keep] [benchmark options]\n", argv[0]);
        return 2;
    }
    // The program's notes (why a step failed) go to the error output.
    tvk::base::CGlobalLog::getInstance()->registerChannel(
        new tvk::base::CLogChannelOStream(&std::cerr));
    g_run.mark("start");
    benchmark::RunSpecifiedBenchmarks();
    g_run.printTable();
    const std::vector<bench::SMemoryStep>& steps = g_run.steps;
    for (size_t i = 0; i + 1 < steps.size(); ++i)
        if (steps[i].name.rfind("before the save", 0) == 0)
            std::printf("resident size kept by the %s: %.0f MiB (goal: about 0)\n",
                        steps[i + 1].name.c_str(), (steps[i + 1].rssKb - steps[i].rssKb) / 1024.0);
    if (!g_keep)
        for (const char* name : {"ostrada_bench_large.edp", "ostrada_bench_large.vlm"})
            std::filesystem::remove(filePath(name));
    benchmark::Shutdown();
    return g_run.failed ? 1 : 0;
}
