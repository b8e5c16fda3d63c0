// Speed of the storage's per-frame path and of the density window's table.
// Goals: a typed read under 100 ns, a table rebuild under 50 us.
#include "data/coloring/DensityWindowEntry.h"
#include "data/document/EntryTable.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"

#include <benchmark/benchmark.h>

namespace
{
data::CDataStorage* storageWithWindow()
{
    static data::CDataStorage* storage = []
    {
        data::CStorableFactory* factory = data::CStorableFactory::getInstance();
        factory->registerEntry(data::Storage::DensityWindow,
                               &data::CObjectHolder<data::CDensityWindow>::create);
        data::CDataStorage* s = data::CDataStorage::getInstance();
        s->getEntry(data::Storage::DensityWindow, data::ENTRY_READ);
        return s;
    }();
    return storage;
}

// What a scene callback does every frame: a typed pointer with flags 24 on a clean entry.
void BM_TypedRead(benchmark::State& state)
{
    data::CDataStorage* storage = storageWithWindow();
    for (auto _ : state)
    {
        data::CObjectPtr<data::CDensityWindow> window(
            storage->getEntry(data::Storage::DensityWindow, data::ENTRY_READ));
        benchmark::DoNotOptimize(window->getWindow().centre);
    }
}
BENCHMARK(BM_TypedRead);

// The lock-free fast path alone.
void BM_GetEntry(benchmark::State& state)
{
    data::CDataStorage* storage = storageWithWindow();
    for (auto _ : state)
    {
        data::SEntryRef ref = storage->getEntry(data::Storage::DensityWindow, data::ENTRY_READ);
        benchmark::DoNotOptimize(ref.entry);
    }
}
BENCHMARK(BM_GetEntry);

// Rebuild of the 8501-entry table after a window change, without and with a colouring.
void BM_TableRebuild(benchmark::State& state)
{
    data::CDensityWindow window;
    if (state.range(0))
        window.setColoring(new data::CConstColoring(0, 1000, data::CColor4ub(255, 0, 0, 128)));
    int width = 2000;
    for (auto _ : state)
    {
        width = width == 2000 ? 1990 : 2000;
        window.setWindow(data::SDensityWindow{500, width});
        benchmark::DoNotOptimize(window.getTable().data());
    }
}
BENCHMARK(BM_TableRebuild)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
