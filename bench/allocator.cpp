// Small-object allocator against glibc malloc: ten million mesh-sized blocks
// (a mix like points, vertices, edges and triangles) allocated, then freed in
// random order, as the decimation frees them in cost order.
//
// Usage: bench_allocator [benchmark flags]   (no input files)

#include "base/SmallObject.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

namespace
{
constexpr std::size_t BLOCKS = 10'000'000;
// SIZES[i & 3] cycles the four sizes by the low two bits of the index (block 5 gets 40 bytes), and
// the release recomputes the same size from the same index.
constexpr std::size_t SIZES[] = {32, 40, 48, 64};

using TSmallBase = tvk::base::CSmallObjectBase<4096, 256, 4>;
using TClock = std::chrono::steady_clock;

// The shuffled order is built once, on the first call, and shared by both benchmarks, so each
// frees the blocks in the same order; the fixed seed repeats it from run to run.
const std::vector<std::uint32_t>& freeOrder()
{
    static const std::vector<std::uint32_t> order = []
    {
        std::vector<std::uint32_t> o(BLOCKS);
        std::iota(o.begin(), o.end(), 0u);
        std::shuffle(o.begin(), o.end(), std::mt19937(1537));
        return o;
    }();
    return order;
}

// Both adapters take the block size on release, since the pooled delete is given the size the
// block was allocated with.
struct SPooled
{
    static void* allocate(std::size_t n) { return TSmallBase::operator new(n); }
    static void release(void* p, std::size_t n) { TSmallBase::operator delete(p, n); }
};

struct SMalloc
{
    static void* allocate(std::size_t n) { return std::malloc(n); }
    static void release(void* p, std::size_t) { std::free(p); }
};

template <class A>
void BM_RandomOrderFree(benchmark::State& state)
{
    const auto& order = freeOrder();
    // Sized outside the timed loop, so only allocation and release are measured.
    std::vector<void*> blocks(BLOCKS);
    double allocSeconds = 0, freeSeconds = 0;
    for (auto _ : state)
    {
        auto t0 = TClock::now();
        for (std::size_t i = 0; i < BLOCKS; ++i)
        {
            blocks[i] = A::allocate(SIZES[i & 3]);
            std::memset(blocks[i], 0, 8);  // touch it as a constructor would
        }
        auto t1 = TClock::now();
        // The order is a permutation of 0..BLOCKS-1, so each block is released exactly once.
        for (std::uint32_t i : order) A::release(blocks[i], SIZES[i & 3]);
        auto t2 = TClock::now();
        // Overwritten each iteration: the counters below report the last iteration only.
        allocSeconds = std::chrono::duration<double>(t1 - t0).count();
        freeSeconds = std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(allocSeconds + freeSeconds);
    }
    // For example, 1.5 s of allocation over ten million blocks gives 150 ns per block.
    state.counters["alloc_ns"] = allocSeconds * 1e9 / BLOCKS;
    state.counters["free_ns"] = freeSeconds * 1e9 / BLOCKS;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * BLOCKS));
}

BENCHMARK_TEMPLATE(BM_RandomOrderFree, SPooled)
    ->Name("small_object_allocator/10M_random_free")
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_RandomOrderFree, SMalloc)
    ->Name("glibc_malloc/10M_random_free")
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
