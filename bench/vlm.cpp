// Saves and loads a density volume as a volume file (.vlm) and, in the same run,
// deflates (zlib levels 1 and 6) and inflates the same raw voxel bytes as the
// peer figures; every side runs on one thread, three times, and is reported by
// its median and minimum, with the compressed sizes. The save is the program's
// durable one (a temporary beside the file, fsync, rename); the peers work in
// memory. Goal: save at least 4x faster than the level-1 deflate, load at least
// 3x faster than the inflate. The CRC-32 of the saved file is printed: the
// format does not change, so neither may it.
// Arguments: Google Benchmark's own, then the real volume as "VOLUME.raw NX NY NZ"
// (int16, x fastest: tools/make_head_series.py --raw); without them a 512 x 512 x
// 400 phantom. The file goes to the temporary folder (or OSTRADA_BENCH_DIR).
#include "image/DensityVolume.h"
#include "module/Channel.h"
#include "module/SafeFile.h"
#include "module/Serializer.h"
#include "module/VolumeForms.h"

#include "Phantom.h"
#include "RawVolume.h"
#include "Statistics.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
int SX = 512, SY = 512, SZ = 400;
double VOXEL_MB = 0;
std::unique_ptr<tvk::img::CDensityVolume> g_volume;

const tvk::img::CDensityVolume& phantom()
{
    if (!g_volume)
    {
        g_volume = std::make_unique<tvk::img::CDensityVolume>(SX, SY, SZ);
        g_volume->setVoxel(0.3, 0.3, 0.3);
        fillHeadPhantom(*g_volume, 200.0, 230.0);
    }
    return *g_volume;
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

std::map<int, std::vector<std::uint8_t>> g_deflated;   // by zlib level
std::map<std::string, std::vector<double>> g_seconds;  // seconds of each run, by benchmark
std::map<std::string, double> g_megabytes;             // compressed size, by benchmark
std::uint32_t g_crc = 0;                               // of the saved file

template <class F>
void timed(benchmark::State& state, const char* name, F&& run)
{
    std::vector<double>& runs = g_seconds[name];
    for (auto _ : state)
    {
        auto t0 = std::chrono::steady_clock::now();
        run();
        runs.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["MB/s"] =
        benchmark::Counter(VOXEL_MB * double(state.iterations()), benchmark::Counter::kIsRate);
}

using bench::median;

void deflate(int level)
{
    const auto& raw = rawBytes();
    std::vector<std::uint8_t>& out = g_deflated[level];
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    out.resize(size);
    compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), level);
    out.resize(size);
}

//! Saves as the program does: into a temporary beside the file, on disk (fsync)
//! before it is renamed over the file.
void saveVolume()
{
    tvk::mod::CSafeFileWriter file(filePath());
    if (!file.getChannel()) throw std::runtime_error("cannot write " + filePath());
    {
        tvk::mod::CBinarySerializer s(file.getChannel(), 0);
        s.writeRoot(phantom());
    }
    if (!file.commit()) throw std::runtime_error("cannot commit " + filePath());
}

//! zlib's CRC-32 of the saved file: the same on every build keeps the format.
std::uint32_t fileCrc()
{
    std::FILE* f = std::fopen(filePath().c_str(), "rb");
    if (!f) return 0;
    std::vector<unsigned char> buffer(1 << 20);
    uLong crc = crc32(0, Z_NULL, 0);
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0;)
        crc = crc32(crc, buffer.data(), static_cast<uInt>(n));
    std::fclose(f);
    return static_cast<std::uint32_t>(crc);
}

void BM_VlmSave(benchmark::State& state)
{
    phantom();
    timed(state, "save", saveVolume);
    g_megabytes["save"] = double(std::filesystem::file_size(filePath())) / 1e6;
    state.counters["file MB"] = g_megabytes["save"];
    g_crc = fileCrc();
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
    const auto& original = phantom();
    for (int z = 0; z < SZ; ++z)
        for (int y = 0; y < SY; ++y)
            for (int x = 0; x < SX; ++x)
                if (volume.get(x, y, z) != original.get(x, y, z))
                {
                    state.SkipWithError("volume differs");
                    return;
                }
}

void BM_ZlibDeflate(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    rawBytes();
    const std::string name = "deflate " + std::to_string(level);
    timed(state, name.c_str(), [&] { deflate(level); });
    g_megabytes[name] = double(g_deflated[level].size()) / 1e6;
    state.counters["zlib MB"] = g_megabytes[name];
}

void BM_ZlibInflate(benchmark::State& state)
{
    const auto& raw = rawBytes();
    if (!g_deflated.count(6)) deflate(6);
    const std::vector<std::uint8_t>& in = g_deflated[6];
    std::vector<std::uint8_t> out(raw.size());
    timed(state, "inflate",
          [&]
          {
              uLongf size = static_cast<uLongf>(out.size());
              uncompress(out.data(), &size, in.data(), static_cast<uLong>(in.size()));
              benchmark::DoNotOptimize(out.data());
          });
    if (out != raw) state.SkipWithError("inflate differs");
}

BENCHMARK(BM_VlmSave)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_VlmLoad)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ZlibDeflate)
    ->Arg(1)
    ->Arg(6)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc > 1)
    {
        std::string path;
        if (!loadRawVolumeArgs(argc, argv, path, SX, SY, SZ, g_volume)) return 2;
        g_volume->setVoxel(0.3, 0.3, 0.3);
        std::printf("volume %s, %d x %d x %d\n", path.c_str(), SX, SY, SZ);
    }
    else
    {
        std::printf("volume: a %d x %d x %d phantom (give VOLUME.raw NX NY NZ for a real one)\n",
                    SX, SY, SZ);
    }
    VOXEL_MB = double(SX) * SY * SZ * 2 / 1e6;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("one thread on every side; median and minimum of three runs; %.0f MB of voxels\n",
                VOXEL_MB);
    for (const auto& [name, runs] : g_seconds)
    {
        if (runs.empty()) continue;
        const double best = *std::min_element(runs.begin(), runs.end());
        std::printf("  %-10s median %7.0f ms (%5.0f MB/s)  min %7.0f ms", name.c_str(),
                    1e3 * median(runs), VOXEL_MB / median(runs), 1e3 * best);
        if (g_megabytes.count(name)) std::printf("  %6.1f MB written", g_megabytes[name]);
        std::printf("\n");
    }
    auto ratio = [](const char* peer, const char* ours)
    { return median(g_seconds[peer]) / median(g_seconds[ours]); };
    if (!g_seconds["save"].empty() && !g_seconds["deflate 6"].empty())
        std::printf("vlm save is %.1fx zlib-1 deflate (goal 4x) and %.1fx zlib-6 deflate\n",
                    ratio("deflate 1", "save"), ratio("deflate 6", "save"));
    if (!g_seconds["load"].empty() && !g_seconds["inflate"].empty())
        std::printf("vlm load is %.2fx zlib inflate (goal 3x)\n", ratio("inflate", "load"));
    if (g_crc) std::printf("vlm file crc32 0x%08x\n", g_crc);
    std::error_code ec;
    std::filesystem::remove(filePath(), ec);
    return 0;
}
