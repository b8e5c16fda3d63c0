// Saves and loads a 512 x 512 x 400 CT-like density volume as a volume file
// (.vlm) and, in the same run, deflates (zlib level 6) and inflates the same raw
// voxel bytes as the peer figure. Goal: save at least 10x faster than the
// deflate, load at least 1.5x faster than the inflate.
// Arguments: Google Benchmark's own; the volume is made here, the file goes to
// the temporary folder (or OSTRADA_BENCH_DIR).
#include "image/DensityVolume.h"
#include "module/Channel.h"
#include "module/Serializer.h"
#include "module/VolumeForms.h"

#include "Phantom.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr int SX = 512, SY = 512, SZ = 400;
constexpr double VOXEL_MB = double(SX) * SY * SZ * 2 / 1e6;

const tvk::img::CDensityVolume& phantom()
{
    static tvk::img::CDensityVolume* volume = []
    {
        auto* v = new tvk::img::CDensityVolume(SX, SY, SZ);
        v->setVoxel(0.3, 0.3, 0.3);
        fillHeadPhantom(*v, 200.0, 230.0);
        return v;
    }();
    return *volume;
}

//! The voxels without margins, row after row: what the peer compresses.
const std::vector<std::uint8_t>& rawBytes()
{
    static const std::vector<std::uint8_t> raw = []
    {
        const auto& v = phantom();
        std::vector<std::uint8_t> out(std::size_t(SX) * SY * SZ * 2);
        auto* p = reinterpret_cast<std::int16_t*>(out.data());
        for (int z = 0; z < SZ; ++z)
            for (int y = 0; y < SY; ++y)
                for (int x = 0; x < SX; ++x) *p++ = v.get(x, y, z);
        return out;
    }();
    return raw;
}

std::string filePath()
{
    const char* dir = std::getenv("OSTRADA_BENCH_DIR");
    return (std::filesystem::path(dir ? dir : std::filesystem::temp_directory_path().string()) /
            "ostrada_bench_volume.vlm")
        .string();
}

std::vector<std::uint8_t> g_deflated;
std::map<std::string, double> g_seconds;  // mean seconds per run, by benchmark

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
    state.counters["MB/s"] =
        benchmark::Counter(VOXEL_MB * double(state.iterations()), benchmark::Counter::kIsRate);
}

void saveVolume()
{
    tvk::mod::CFileChannel out(tvk::mod::CChannel::WRITABLE, filePath());
    tvk::mod::CBinarySerializer s(&out, 0);
    s.writeRoot(phantom());
}

void BM_VlmSave(benchmark::State& state)
{
    phantom();
    timed(state, "save", saveVolume);
    state.counters["file MB"] = double(std::filesystem::file_size(filePath())) / 1e6;
}

void BM_VlmLoad(benchmark::State& state)
{
    if (!std::filesystem::exists(filePath())) saveVolume();
    tvk::img::CDensityVolume volume;
    auto load = [&]
    {
        tvk::mod::CFileChannel in(tvk::mod::CChannel::READABLE, filePath());
        tvk::mod::CBinarySerializer s(&in, 0);
        s.readRoot(volume);
    };
    // Like the inflate's output buffer, the volume's memory is in place before
    // timing starts: both figures measure decoding, not page faults.
    load();
    timed(state, "load", load);
    if (volume.get(256, 256, 200) != phantom().get(256, 256, 200))
        state.SkipWithError("volume differs");
}

void BM_ZlibDeflate6(benchmark::State& state)
{
    const auto& raw = rawBytes();
    timed(state, "deflate",
          [&]
          {
              uLongf size = compressBound(static_cast<uLong>(raw.size()));
              g_deflated.resize(size);
              compress2(g_deflated.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6);
              g_deflated.resize(size);
          });
    state.counters["zlib MB"] = double(g_deflated.size()) / 1e6;
}

void BM_ZlibInflate(benchmark::State& state)
{
    const auto& raw = rawBytes();
    if (g_deflated.empty())
    {
        uLongf size = compressBound(static_cast<uLong>(raw.size()));
        g_deflated.resize(size);
        compress2(g_deflated.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6);
        g_deflated.resize(size);
    }
    std::vector<std::uint8_t> out(raw.size());
    timed(state, "inflate",
          [&]
          {
              uLongf size = static_cast<uLongf>(out.size());
              uncompress(out.data(), &size, g_deflated.data(),
                         static_cast<uLong>(g_deflated.size()));
              benchmark::DoNotOptimize(out.data());
          });
    if (out != raw) state.SkipWithError("inflate differs");
}

BENCHMARK(BM_VlmSave)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_VlmLoad)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ZlibDeflate6)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto mbps = [](const char* name) { return VOXEL_MB / g_seconds[name]; };
    if (g_seconds.count("save") && g_seconds.count("deflate"))
        std::printf(
            "vlm save %.0f MB/s, zlib-6 deflate %.0f MB/s: save is %.1fx the deflate (goal 10x)\n",
            mbps("save"), mbps("deflate"), g_seconds["deflate"] / g_seconds["save"]);
    if (g_seconds.count("load") && g_seconds.count("inflate"))
        std::printf(
            "vlm load %.0f MB/s, zlib inflate %.0f MB/s: load is %.2fx the inflate (goal 1.5x)\n",
            mbps("load"), mbps("inflate"), g_seconds["inflate"] / g_seconds["load"]);
    std::error_code ec;
    std::filesystem::remove(filePath(), ec);
    return 0;
}
