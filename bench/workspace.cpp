// Saves and loads a workspace (.edp) holding a 512 x 512 x 432 CT-like patient
// volume, the density window, the dental curve and 20 implants, and in the same
// run saves and loads the same volume alone as a volume file (.vlm), the peer
// figure. Goal: the workspace within 1.2x of the volume file, both ways.
// Arguments: Google Benchmark's own; the data is made here, the files go to the
// temporary folder (or OSTRADA_BENCH_DIR).
#include "data/volume/DensityData.h"
#include "data/coloring/DensityWindowEntry.h"
#include "data/curve/DentalCurve.h"
#include "data/document/EntryTable.h"
#include "data/implants/Implant.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/SerializationManager.h"
#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"

#include "module/Channel.h"
#include "module/Serializer.h"
#include "module/VolumeForms.h"

#include "Phantom.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace
{
using namespace data;

constexpr int SX = 512, SY = 512, SZ = 432;

std::string filePath(const char* name)
{
    const char* dir = std::getenv("OSTRADA_BENCH_DIR");
    return (std::filesystem::path(dir ? dir : std::filesystem::temp_directory_path().string()) /
            name)
        .string();
}

CDataStorage* g_storage = nullptr;
CStorableData* createAllImplants()
{
    // Made apart: the heap stamp goes to the first object constructed after an allocation.
    auto* all = new CAllImplants(g_storage);
    return new CAllImplantsHolder(all);
}

//! A storage with the saved entries filled: the head phantom of the volume
//! benchmark in entry 101, a window, an arch and 20 implants.
CDataStorage& storage()
{
    static CDataStorage* s = []
    {
        auto* factory = new CStorableFactory;
        auto* st = new CDataStorage;
        g_storage = st;
        st->setFactory(factory);
        registerGeneralEntries(*factory);
        factory->registerEntry(Storage::DentalCurve, &CObjectHolder<CDentalCurve>::create,
                               {Storage::ActiveDataSet});
        CStorableFactory::tIdSet slots;
        for (int i = 0; i < Storage::IMPLANT_SLOTS; ++i) slots.insert(Storage::Implant + i);
        factory->registerEntry(Storage::AllImplants, &createAllImplants, slots);
        registerImplantEntries(*factory);
        {
            CObjectPtr<CDensityData> d(st->getEntry(Storage::PatientData, ENTRY_READ));
            d->resize(SX, SY, SZ, 3);
            d->setVoxel(0.3, 0.3, 0.3);
            d->setPatientData(true);
            fillHeadPhantom(*d, 216.0, 240.0);
        }
        CObjectPtr<CDensityWindow>(st->getEntry(Storage::DensityWindow, ENTRY_READ))
            ->setWindow({400, 1800});
        {
            CObjectPtr<CDentalCurve> c(st->getEntry(Storage::DentalCurve, ENTRY_READ));
            for (int i = 0; i < 6; ++i)
                c->addPoint(osg::Vec3d(40.0 + 18.0 * i, 60.0 + 30.0 * std::sin(i * 0.6), 0.0));
        }
        for (int i = 0; i < Storage::IMPLANT_SLOTS; ++i)
        {
            CObjectPtr<CImplant> implant(st->getEntry(Storage::Implant + i, ENTRY_READ));
            implant->setSlotId(i);
            implant->setNumber(i + 1);
            implant->setVisible(true);
            implant->setPlacement(osg::Matrixd::translate(30.0 + 5.0 * i, 80.0, 20.0));
        }
        return st;
    }();
    return *s;
}

//! The patient data held now: a workspace load puts another object in the entry.
const tvk::img::CDensityVolume& volume()
{
    CObjectPtr<CDensityData> p(storage().getEntry(Storage::PatientData, ENTRY_CREATE));
    return *p;
}

const CSerializationManager::tIds IDS{Storage::DensityWindow, Storage::PatientData,
                                      Storage::DentalCurve, Storage::AllImplants};

std::map<std::string, double> g_seconds;
std::int16_t g_probe = 0;  // a voxel in the teeth, compared after the load

template <class F>
void timed(benchmark::State& state, const char* name, F&& run)
{
    double total = 0;
    for (auto _ : state)
    {
        auto t0 = std::chrono::steady_clock::now();
        run();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    g_seconds[name] = total / double(state.iterations());
    state.counters["s"] = g_seconds[name];
}

bool goOn(int, int) { return true; }

void saveVlm()
{
    tvk::mod::CFileChannel out(tvk::mod::CChannel::WRITABLE,
                               filePath("ostrada_bench_ws_volume.vlm"));
    tvk::mod::CBinarySerializer s(&out, 0);
    s.writeRoot(volume());
}

void saveEdp(benchmark::State& state)
{
    if (!saveWorkspace(filePath("ostrada_bench_ws.edp"), IDS, &goOn, &storage()))
        state.SkipWithError("save failed");
}

void BM_VlmSave(benchmark::State& state)
{
    g_probe = volume().get(256, 330, 100);
    timed(state, "vlm save", saveVlm);
}

void BM_WorkspaceSave(benchmark::State& state)
{
    volume();
    timed(state, "edp save", [&] { saveEdp(state); });
    state.counters["file MB"] =
        double(std::filesystem::file_size(filePath("ostrada_bench_ws.edp"))) / 1e6;
}

void BM_VlmLoad(benchmark::State& state)
{
    if (!std::filesystem::exists(filePath("ostrada_bench_ws_volume.vlm"))) saveVlm();
    tvk::img::CDensityVolume loaded;
    auto load = [&]
    {
        tvk::mod::CFileChannel in(tvk::mod::CChannel::READABLE,
                                  filePath("ostrada_bench_ws_volume.vlm"));
        tvk::mod::CBinarySerializer s(&in, 0);
        s.readRoot(loaded);
    };
    // The workspace loads into a volume whose memory is in place: so does this one,
    // and both figures measure decoding, not page faults.
    load();
    timed(state, "vlm load", load);
}

void BM_WorkspaceLoad(benchmark::State& state)
{
    if (!std::filesystem::exists(filePath("ostrada_bench_ws.edp"))) saveEdp(state);
    auto load = [&]
    {
        if (!loadWorkspace(filePath("ostrada_bench_ws.edp"), &goOn, &storage()))
            state.SkipWithError("load failed");
    };
    load();
    timed(state, "edp load", load);
    const auto& v = volume();
    if (v.getXSize() != SX || v.getZSize() != SZ || v.get(256, 330, 100) != g_probe)
        state.SkipWithError("volume differs");
    CObjectPtr<CImplant> implant(storage().getEntry(Storage::Implant + 19, ENTRY_READ));
    if (!implant->hasData() || implant->getPlacement().getTrans().x() != 125.0)
        state.SkipWithError("implants lost");
}

BENCHMARK(BM_VlmSave)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_WorkspaceSave)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_VlmLoad)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_WorkspaceLoad)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char* way : {"save", "load"})
    {
        const std::string edp = std::string("edp ") + way, vlm = std::string("vlm ") + way;
        if (g_seconds.count(edp) && g_seconds.count(vlm))
            std::printf("workspace %s %.2f s, volume file %s %.2f s: %.2fx (goal at most 1.2x)\n",
                        way, g_seconds[edp], way, g_seconds[vlm], g_seconds[edp] / g_seconds[vlm]);
    }
    std::error_code ec;
    std::filesystem::remove(filePath("ostrada_bench_ws.edp"), ec);
    std::filesystem::remove(filePath("ostrada_bench_ws_volume.vlm"), ec);
    return 0;
}
