// The bone-model pipeline of the mesh library: marching cubes, small-area
// removal, 10 smoothing iterations, decimation to 20 % and binary STL write and
// read, beside VTK's counterparts (vtkMarchingCubes and vtkFlyingEdges3D,
// vtkWindowedSincPolyDataFilter with 10 and with 20 iterations, vtkQuadricDecimation to
// 20 %, vtkSTLWriter and vtkSTLReader) run on the same input by
// bench/peers/vtk_mesh.py. The flat-area reduction is timed as well (no peer).
// The two surfaces differ: ours takes the voxels inside the threshold band
// [LOW, HIGH] with its own vertex rule, VTK's is the iso-surface at LOW, so the
// marching-cubes rows compare similar, not equal, work (the triangle counts are
// printed). Smoothing is therefore also compared on one input: our mesh after
// the small-area removal, written as STL and read by both sides, on one thread as
// well as on all. Decimation is compared on exactly the same input only: our
// smoothed mesh, written as binary STL and read by both sides; each side warms
// up with one untimed run and then times the decimation alone over the same
// number of runs (OSTRADA_DECIMATION_RUNS, default 3), and the median and the
// minimum of both are printed, ours on all threads and on one, VTK's serial
// filter on one. Our marching cubes
// runs on all threads beside vtkFlyingEdges3D on VTK's thread pool, and on one
// beside vtkMarchingCubes. The digests of the marching cubes', the flat-area
// reduction's, the smoothing's and the decimation's meshes are printed to show
// that speed work left them as they were.
//
// Usage: bench_mesh [benchmark flags] [VOLUME.raw NX NY NZ DX DY DZ [LOW HIGH] | MESH.stl]
//   VOLUME.raw: little-endian int16, x fastest. Without input a synthetic
//   skull-like phantom of 320 x 320 x 256 voxels of 0.5 mm is used.
//   OSTRADA_PYTHON names the interpreter with Debian's python3-vtk9
//   (default /usr/bin/python3).

#include "PeerScript.h"
#include "Statistics.h"
#include "image/StorageCopy.h"
#include "mesh/MCDecimation.h"
#include "mesh/MCMarchingCubes.h"
#include "mesh/MCSmallAreasReduction.h"
#include "mesh/MCSmoothing.h"
#include "module/Channel.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <unistd.h>

namespace
{
using tVolume = tvk::img::CVolume<short>;
using tClock = std::chrono::steady_clock;

std::string g_volumePath, g_stlInput;
int g_nx = 320, g_ny = 320, g_nz = 256;
float g_dx = 0.5f, g_dy = 0.5f, g_dz = 0.5f;
int g_low = 300, g_high = 3000;
std::unique_ptr<tVolume> g_volume;
std::unique_ptr<mshk::MCTriS> g_mesh;
std::string g_stlPath;
std::string g_preSmoothPath;    // our mesh after the small-area removal, for the same-input rows
std::string g_preDecimatePath;  // our smoothed mesh, the input of both decimations
bool g_haveDecimationInput = false;
int g_stage = 0;  // pipeline stages done on g_mesh
std::map<std::string, double> g_ours, g_oursCpu;
std::map<std::string, int> g_oursTriangles;

std::string python()
{
    const char* p = std::getenv("OSTRADA_PYTHON");
    return p ? p : "/usr/bin/python3";
}

// Skull-like phantom: soft tissue, a skull shell, a jaw arch with teeth and
// scattered dense specks (the small islands the area reduction removes).
void makePhantom()
{
    g_volume = std::make_unique<tVolume>(g_nx, g_ny, g_nz, 3);
    std::uint32_t seed = 1537;
    auto rnd = [&seed]()
    {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / double(1 << 24);
    };
    std::vector<short> row(static_cast<std::size_t>(g_nx));
    const double cx = g_nx / 2.0, cy = g_ny / 2.0, cz = g_nz * 0.55;
    for (int z = 0; z < g_nz; ++z)
        for (int y = 0; y < g_ny; ++y)
        {
            for (int x = 0; x < g_nx; ++x)
            {
                const double u = (x - cx) / (g_nx * 0.42), v = (y - cy) / (g_ny * 0.46),
                             w = (z - cz) / (g_nz * 0.44);
                const double q = std::sqrt(u * u + v * v + w * w);
                double value = -1000;
                if (q < 1.0) value = 40;
                if (q > 0.86 && q < 0.95 && w > -0.35)
                    value = 1200 + 200 * std::sin(x * 0.2) * std::cos(y * 0.15);
                // Jaw: an arch of bone below the skull with cylindrical teeth on top.
                const double jz = z - g_nz * 0.12, ay = (y - cy * 0.7) / (g_ny * 0.3),
                             ax = (x - cx) / (g_nx * 0.3);
                const double arch = std::sqrt(ax * ax + ay * ay);
                if (jz > 0 && jz < g_nz * 0.12 && ay > 0 && std::fabs(arch - 1.0) < 0.12)
                    value = 1500;
                if (jz >= g_nz * 0.12 && jz < g_nz * 0.2 && ay > 0 && std::fabs(arch - 1.0) < 0.08)
                {
                    const double angle = std::atan2(ay, ax);
                    if (std::fmod(angle + 4.0, 0.2) < 0.13) value = 2500;
                }
                if (rnd() < 2e-4) value = 1000 + 500 * rnd();
                row[static_cast<std::size_t>(x)] = static_cast<short>(value);
            }
            tvk::img::writeElements(g_volume->getStorage(), g_volume->getIdx(0, y, z), row.data(),
                                    g_nx);
        }
}

bool loadVolume()
{
    std::ifstream in(g_volumePath, std::ios::binary);
    if (!in) return false;
    g_volume = std::make_unique<tVolume>(g_nx, g_ny, g_nz, 3);
    std::vector<short> row(static_cast<std::size_t>(g_nx));
    for (int z = 0; z < g_nz; ++z)
        for (int y = 0; y < g_ny; ++y)
        {
            if (!in.read(reinterpret_cast<char*>(row.data()),
                         std::streamsize(row.size() * sizeof(short))))
                return false;
            tvk::img::writeElements(g_volume->getStorage(), g_volume->getIdx(0, y, z), row.data(),
                                    g_nx);
        }
    return true;
}

bool saveVolume(const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<short> row(static_cast<std::size_t>(g_nx));
    for (int z = 0; z < g_nz; ++z)
        for (int y = 0; y < g_ny; ++y)
        {
            tvk::img::readElements(g_volume->getStorage(), g_volume->getIdx(0, y, z), row.data(),
                                   g_nx);
            out.write(reinterpret_cast<const char*>(row.data()),
                      std::streamsize(row.size() * sizeof(short)));
        }
    return bool(out);
}

// Runs one pipeline stage on g_mesh and returns its seconds; earlier stages
// run first, untimed, when a benchmark is run alone.
double g_lastCpu = 0;  // process CPU seconds of the last stage (all threads)

double runStage(int stage)
{
    while (g_stage < stage - 1) runStage(g_stage + 1);
    const std::clock_t c0 = std::clock();
    const auto t0 = tClock::now();
    bool ok = true;
    switch (stage)
    {
        case 1:
            g_mesh = std::make_unique<mshk::MCTriS>();
            if (!g_stlInput.empty())
            {
                tvk::mod::CFileChannel in(tvk::mod::CChannel::READABLE, g_stlInput);
                ok = g_mesh->readSTL(in);
            }
            else
            {
                mshk::MCMarchingCubes mc;
                mc.setVolumeGeometry(g_nx, g_ny, g_nz, g_dx, g_dy, g_dz);
                ok = mc.generate(*g_mesh, mshk::packThresholds(g_low, g_high), *g_volume);
            }
            break;
        case 2:
            ok = mshk::MCSmallAreasReduction().removeSmall(*g_mesh, 500);
            break;
        case 3:
            ok = mshk::MCSmoothing().smooth(*g_mesh, 10, 0.6073, 0.1);
            break;
        case 4:
            ok = mshk::MCDecimation().decimate(*g_mesh, g_mesh->getCount() * 20 / 100);
            break;
        case 5:
        {
            tvk::mod::CFileChannel out(tvk::mod::CChannel::WRITABLE, g_stlPath);
            ok = g_mesh->writeBinarySTL(out) && out.flush();
            break;
        }
        case 6:
        {
            tvk::mod::CFileChannel in(tvk::mod::CChannel::READABLE, g_stlPath);
            mshk::MCTriS read;
            ok = read.readSTL(in) && read.getCount() == g_mesh->getCount();
            break;
        }
        default:
            break;
    }
    const double seconds = std::chrono::duration<double>(tClock::now() - t0).count();
    g_lastCpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
    if (!ok)
    {
        std::fprintf(stderr, "stage %d failed\n", stage);
        std::exit(1);
    }
    g_stage = stage;
    return seconds;
}

// FNV-1a over the vertex list (coordinate bits), the triangle list (vertex
// numbers) and each vertex's triangle ring, so that speed work on the
// decimation can show that its output did not change.
std::uint64_t g_decimatedFingerprint = 0;
std::uint64_t fingerprint(mshk::MCTriS& mesh)
{
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* data, std::size_t n)
    {
        const auto* b = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    mshk::MCVerticeS& vs = *mesh.getVerticeS();
    vs.numberVertices();
    for (mshk::MCVertex* v = vs.getFirst(); v; v = v->getNext())
    {
        const double c[3] = {v->x, v->y, v->z};
        mix(c, sizeof c);
    }
    std::int32_t n = 0;
    for (mshk::MCTri* t = mesh.getFirst(); t; t = t->getNext())
    {
        t->flags = n++;
        for (mshk::MCVertex* p : t->p) mix(&p->index, sizeof p->index);
    }
    std::vector<mshk::MCTri*> ring;
    for (mshk::MCVertex* v = vs.getFirst(); v; v = v->getNext())
    {
        v->collectTriangles(ring);
        for (mshk::MCTri* t : ring) mix(&t->flags, sizeof t->flags);
        const std::int32_t end = -1;
        mix(&end, sizeof end);
    }
    return h;
}

// The same digest without touching the mesh (numbers through maps), for the
// outputs that later stages take as they are: the marching cubes' and the
// smoothing's, so that speed work on them can show that they did not change.
std::map<int, std::uint64_t> g_stageFingerprints;
std::uint64_t fingerprintAsIs(const mshk::MCTriS& mesh)
{
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* data, std::size_t n)
    {
        const auto* b = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    std::unordered_map<const void*, std::int32_t> vertexNumber, triNumber;
    vertexNumber.reserve(std::size_t(mesh.getVerticeS()->getCount()));
    triNumber.reserve(std::size_t(mesh.getCount()));
    for (const mshk::MCVertex* v = mesh.getVerticeS()->getFirst(); v; v = v->getNext())
    {
        vertexNumber.emplace(v, std::int32_t(vertexNumber.size()));
        const double c[3] = {v->x, v->y, v->z};
        mix(c, sizeof c);
    }
    for (const mshk::MCTri* t = mesh.getFirst(); t; t = t->getNext())
    {
        triNumber.emplace(t, std::int32_t(triNumber.size()));
        for (const mshk::MCVertex* p : t->p) mix(&vertexNumber.at(p), sizeof(std::int32_t));
    }
    std::vector<mshk::MCTri*> ring;
    for (const mshk::MCVertex* v = mesh.getVerticeS()->getFirst(); v; v = v->getNext())
    {
        v->collectTriangles(ring);
        for (const mshk::MCTri* t : ring) mix(&triNumber.at(t), sizeof(std::int32_t));
        const std::int32_t end = -1;
        mix(&end, sizeof end);
    }
    return h;
}

bool saveDecimationInput()
{
    tvk::mod::CFileChannel out(tvk::mod::CChannel::WRITABLE, g_preDecimatePath);
    g_haveDecimationInput = g_mesh->writeBinarySTL(out) && out.flush();
    return g_haveDecimationInput;
}

const char* STAGE_NAMES[] = {
    "",          "marching cubes", "small-area removal", "smoothing (10 it.)", "decimation to 20 %",
    "STL write", "STL read"};

void BM_Stage(benchmark::State& state)
{
    const int stage = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        // Each stage runs once on the output of the one before.
        if (g_stage >= stage)
        {
            g_stage = 0;
        }
        const double seconds = runStage(stage);
        state.SetIterationTime(seconds);
        g_ours[STAGE_NAMES[stage]] = seconds;
        g_oursCpu[STAGE_NAMES[stage]] = g_lastCpu;
        g_oursTriangles[STAGE_NAMES[stage]] = g_mesh->getCount();
        if (stage == 4) g_decimatedFingerprint = fingerprint(*g_mesh);
        if (stage == 1 || stage == 3) g_stageFingerprints[stage] = fingerprintAsIs(*g_mesh);
        if (stage == 3 && !saveDecimationInput()) state.SkipWithError("cannot save");
        if (stage == 2)
        {
            tvk::mod::CFileChannel out(tvk::mod::CChannel::WRITABLE, g_preSmoothPath);
            if (!g_mesh->writeBinarySTL(out) || !out.flush()) state.SkipWithError("cannot save");
        }
    }
    state.counters["triangles"] = g_mesh->getCount();
}
BENCHMARK(BM_Stage)->DenseRange(1, 6)->UseManualTime()->Iterations(1)->Unit(
    benchmark::kMillisecond);

//! Marching cubes on one thread, beside vtkMarchingCubes (which runs on one).
void BM_MarchingCubesOneThread(benchmark::State& state)
{
    const int before = omp_get_max_threads();
    omp_set_num_threads(1);
    for (auto _ : state)
    {
        if (!g_volume)
        {
            state.SkipWithError("no volume");
            break;
        }
        auto mesh = std::make_unique<mshk::MCTriS>();
        mshk::MCMarchingCubes mc;
        mc.setVolumeGeometry(g_nx, g_ny, g_nz, g_dx, g_dy, g_dz);
        const std::clock_t c0 = std::clock();
        const auto t0 = tClock::now();
        mc.generate(*mesh, mshk::packThresholds(g_low, g_high), *g_volume);
        const double seconds = std::chrono::duration<double>(tClock::now() - t0).count();
        g_ours["marching cubes, 1 thread"] = seconds;
        g_oursCpu["marching cubes, 1 thread"] = double(std::clock() - c0) / CLOCKS_PER_SEC;
        g_oursTriangles["marching cubes, 1 thread"] = mesh->getCount();
        state.SetIterationTime(seconds);
    }
    omp_set_num_threads(before);
}
BENCHMARK(BM_MarchingCubesOneThread)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

//! Smoothing of the small-area removal's output on one thread.
void BM_SameInputOneThread(benchmark::State& state)
{
    const int before = omp_get_max_threads();
    omp_set_num_threads(1);
    for (auto _ : state)
    {
        mshk::MCTriS mesh;
        tvk::mod::CFileChannel in(tvk::mod::CChannel::READABLE, g_preSmoothPath);
        if (!mesh.readSTL(in))
        {
            state.SkipWithError("no input mesh");
            break;
        }
        // CPU seconds as well: on a busy machine the wall clock also counts the
        // time the one thread waited for a core.
        const std::clock_t c0 = std::clock();
        const auto t0 = tClock::now();
        mshk::MCSmoothing().smooth(mesh, 10, 0.6073, 0.1);
        const double smoothing = std::chrono::duration<double>(tClock::now() - t0).count();
        g_oursCpu["smoothing, 1 thread"] = double(std::clock() - c0) / CLOCKS_PER_SEC;
        g_ours["smoothing, 1 thread"] = smoothing;
        state.SetIterationTime(smoothing);
    }
    omp_set_num_threads(before);
}
BENCHMARK(BM_SameInputOneThread)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int decimationRuns()
{
    const char* runs = std::getenv("OSTRADA_DECIMATION_RUNS");
    return runs && std::atoi(runs) > 0 ? std::atoi(runs) : 3;
}

// Seconds of the timed runs of one side on the same input.
struct SRuns
{
    int threads = 0;
    int trianglesIn = 0, verticesIn = 0, trianglesOut = 0;
    std::vector<double> wall, cpu;
    double load = -1;  // the machine's one-minute load average when the side started
};

double loadAverage()
{
    double load[1] = {-1};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}
std::map<int, SRuns> g_decimationRuns;  // by our thread count
std::uint64_t g_sameInputFingerprint = 0;
bool g_sameInputStable = true;  // every run gave the same mesh

//! Decimation to 20 % of our smoothed mesh, read from the STL file that VTK's
//! side reads as well: one untimed run, then the timed ones, only the
//! decimation inside the clock. range(0): threads (0: all).
void BM_DecimationSameInput(benchmark::State& state)
{
    const int before = omp_get_max_threads();
    const int threads = state.range(0) > 0 ? int(state.range(0)) : before;
    if (!g_haveDecimationInput)
    {
        g_stage = 0;
        runStage(3);
        if (!saveDecimationInput())
        {
            state.SkipWithError("cannot save the input mesh");
            return;
        }
    }
    omp_set_num_threads(threads);
    SRuns& runs = g_decimationRuns[threads];
    runs = SRuns();
    runs.threads = threads;
    runs.load = loadAverage();
    const int count = decimationRuns();
    for (auto _ : state)
    {
        for (int k = 0; k <= count; ++k)
        {
            mshk::MCTriS mesh;
            tvk::mod::CFileChannel in(tvk::mod::CChannel::READABLE, g_preDecimatePath);
            if (!mesh.readSTL(in))
            {
                state.SkipWithError("no input mesh");
                break;
            }
            runs.trianglesIn = mesh.getCount();
            runs.verticesIn = mesh.getVerticeS()->getCount();
            const std::clock_t c0 = std::clock();
            const auto t0 = tClock::now();
            mshk::MCDecimation().decimate(mesh, mesh.getCount() * 20 / 100);
            const double seconds = std::chrono::duration<double>(tClock::now() - t0).count();
            const double cpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
            runs.trianglesOut = mesh.getCount();
            const std::uint64_t print = fingerprint(mesh);
            if (g_sameInputFingerprint && print != g_sameInputFingerprint)
                g_sameInputStable = false;
            g_sameInputFingerprint = print;
            if (k == 0) continue;  // the warm-up
            runs.wall.push_back(seconds);
            runs.cpu.push_back(cpu);
        }
        double sum = 0;
        for (double w : runs.wall) sum += w;
        state.SetIterationTime(sum);
    }
    omp_set_num_threads(before);
}
BENCHMARK(BM_DecimationSameInput)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

std::uint64_t g_flatFingerprint = 0;
void BM_FlatAreaReduction(benchmark::State& state)
{
    for (auto _ : state)
    {
        mshk::MCTriS mesh;
        mshk::MCMarchingCubes mc;
        mc.setVolumeGeometry(g_nx, g_ny, g_nz, g_dx, g_dy, g_dz);
        if (!g_volume || !mc.generate(mesh, mshk::packThresholds(g_low, g_high), *g_volume))
        {
            state.SkipWithError("no volume");
            return;
        }
        const auto t0 = tClock::now();
        mc.reduceFlatAreas(mesh);
        state.SetIterationTime(std::chrono::duration<double>(tClock::now() - t0).count());
        g_flatFingerprint = fingerprintAsIs(mesh);
        state.counters["triangles"] = mesh.getCount();
    }
}
BENCHMARK(BM_FlatAreaReduction)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

struct SPeer
{
    double seconds = -1;
    double cpu = -1;
    int triangles = 0;
};

// oneThread: VTK's thread pool limited to one thread; smoothOnly: the
// smoothing is the last stage.
std::map<std::string, SPeer> runPeers(const std::string& rawPath, const std::string& stlInput,
                                      bool oneThread = false, bool smoothOnly = false)
{
    std::ostringstream cmd;
    const std::string stl = g_stlPath + ".vtk.stl";
    if (oneThread) cmd << "OSTRADA_VTK_THREADS=1 ";
    if (smoothOnly) cmd << "OSTRADA_VTK_SMOOTH_ONLY=1 ";
    cmd << python() << " " << bench::peerScript("vtk_mesh.py") << " ";
    if (!stlInput.empty())
        cmd << stlInput << " 10 0.8 " << stl;
    else
        cmd << rawPath << " " << g_nx << " " << g_ny << " " << g_nz << " " << g_dx << " " << g_dy
            << " " << g_dz << " " << g_low << " 10 0.8 " << stl;
    std::map<std::string, SPeer> peers;
    if (FILE* f = popen(cmd.str().c_str(), "r"))
    {
        char name[128];
        SPeer p;
        while (std::fscanf(f, "%127s %lf %lf %d", name, &p.seconds, &p.cpu, &p.triangles) == 4)
            peers[name] = p;
        pclose(f);
    }
    std::remove(stl.c_str());
    return peers;
}

//! VTK's decimation of the same STL file, runs as many as ours.
SRuns runDecimationPeer()
{
    SRuns runs;
    runs.load = loadAverage();
    std::ostringstream cmd;
    cmd << python() << " " << bench::peerScript("vtk_decimation.py") << " " << g_preDecimatePath
        << " 0.8 " << decimationRuns();
    if (FILE* f = popen(cmd.str().c_str(), "r"))
    {
        char word[32];
        while (std::fscanf(f, "%31s", word) == 1)
        {
            const std::string w = word;
            double wall = 0, cpu = 0;
            if (w == "threads" && std::fscanf(f, "%d", &runs.threads) == 1) continue;
            if (w == "input" && std::fscanf(f, "%d %d", &runs.trianglesIn, &runs.verticesIn) == 2)
                continue;
            if (w == "run" && std::fscanf(f, "%lf %lf %d", &wall, &cpu, &runs.trianglesOut) == 3)
            {
                runs.wall.push_back(wall);
                runs.cpu.push_back(cpu);
                continue;
            }
            break;
        }
        pclose(f);
    }
    return runs;
}

using bench::median;
using bench::minimum;

void printDecimationRows(const SRuns& peer)
{
    std::printf(
        "\ndecimation to 20 %% on the same input (our smoothed mesh as binary STL, read by both "
        "sides), %d timed runs after one warm-up on each side; ms\n",
        decimationRuns());
    std::printf("%-22s %3s %5s %9s %9s %9s %9s %9s %9s %9s %9s\n", "side", "thr", "load", "tri in",
                "vert in", "tri out", "median", "min", "cpu med", "x median", "x min");
    auto row = [](const char* name, const SRuns& r, const SRuns* against)
    {
        const double med = median(r.wall) * 1e3, lo = minimum(r.wall) * 1e3;
        std::printf("%-22s %3d %5.1f %9d %9d %9d %9.1f %9.1f %9.1f", name, r.threads, r.load,
                    r.trianglesIn, r.verticesIn, r.trianglesOut, med, lo, median(r.cpu) * 1e3);
        if (against && !against->wall.empty() && med > 0)
            std::printf(" %9.2f %9.2f", median(against->wall) * 1e3 / med,
                        minimum(against->wall) * 1e3 / lo);
        std::printf("\n");
    };
    for (const auto& [threads, runs] : g_decimationRuns) row("mshk::MCDecimation", runs, &peer);
    if (!peer.wall.empty()) row("vtkQuadricDecimation", peer, nullptr);
    std::printf(
        "x = VTK's time / ours for the same statistic (above 1: mshk is faster); load: the "
        "one-minute load average of the machine (%ld cores) when the side started\n",
        sysconf(_SC_NPROCESSORS_ONLN));
    if (g_sameInputFingerprint)
        std::printf("same-input decimated mesh fingerprint 0x%016llx%s\n",
                    static_cast<unsigned long long>(g_sameInputFingerprint),
                    g_sameInputStable ? "" : " (RUNS DIFFER)");
}
}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc == 2)
    {
        g_stlInput = argv[1];
    }
    else if (argc >= 8)
    {
        g_volumePath = argv[1];
        g_nx = std::atoi(argv[2]);
        g_ny = std::atoi(argv[3]);
        g_nz = std::atoi(argv[4]);
        g_dx = std::strtof(argv[5], nullptr);
        g_dy = std::strtof(argv[6], nullptr);
        g_dz = std::strtof(argv[7], nullptr);
        if (argc >= 10)
        {
            g_low = std::atoi(argv[8]);
            g_high = std::atoi(argv[9]);
        }
    }
    else if (argc != 1)
    {
        std::fprintf(stderr, "usage: %s [VOLUME.raw NX NY NZ DX DY DZ [LOW HIGH] | MESH.stl]\n",
                     argv[0]);
        return 2;
    }
    const std::string tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    g_stlPath = tmp + "/bench_mesh_" + std::to_string(::getpid()) + ".stl";
    g_preSmoothPath = tmp + "/bench_mesh_input_" + std::to_string(::getpid()) + ".stl";
    g_preDecimatePath = tmp + "/bench_mesh_smoothed_" + std::to_string(::getpid()) + ".stl";
    std::string rawPath = g_volumePath;
    if (g_stlInput.empty())
    {
        if (g_volumePath.empty())
        {
            makePhantom();
            rawPath = tmp + "/bench_mesh_phantom_" + std::to_string(::getpid()) + ".raw";
            if (!saveVolume(rawPath)) return 1;
        }
        else if (!loadVolume())
        {
            std::fprintf(stderr, "cannot read %s\n", g_volumePath.c_str());
            return 1;
        }
    }
    benchmark::RunSpecifiedBenchmarks();

    // OSTRADA_NO_PEERS=1 skips VTK (for profiling the project's side alone).
    const char* noPeers = std::getenv("OSTRADA_NO_PEERS");
    const bool withPeers = !(noPeers && std::string(noPeers) == "1");
    const std::map<std::string, SPeer> peers =
        withPeers ? runPeers(rawPath, g_stlInput) : std::map<std::string, SPeer>();
    const std::map<std::string, SPeer> samePeers =
        withPeers ? runPeers(rawPath, g_preSmoothPath, false, true)
                  : std::map<std::string, SPeer>();
    const std::map<std::string, SPeer> sameOnePeers =
        withPeers ? runPeers(rawPath, g_preSmoothPath, true, true) : std::map<std::string, SPeer>();
    const SRuns decimationPeer = withPeers && g_haveDecimationInput && !g_decimationRuns.empty()
                                     ? runDecimationPeer()
                                     : SRuns();
    if (g_volumePath.empty() && g_stlInput.empty()) std::remove(rawPath.c_str());
    std::remove(g_stlPath.c_str());
    std::remove(g_preSmoothPath.c_str());
    std::remove(g_preDecimatePath.c_str());
    const int threads = omp_get_max_threads();
    struct SRow
    {
        const char* ours;
        int oursThreads;  // 0: all
        const char* peer;
        bool sameInput;
        int peerThreads;  // 0: VTK's thread pool; 1: a filter that runs on one thread, or
                          // (same input) the pool limited to one thread
    } rows[] = {{"marching cubes, 1 thread", 1, "vtkMarchingCubes", false, 1},
                {"marching cubes", 0, "vtkFlyingEdges3D", false, 0},
                {"smoothing (10 it.)", 0, "vtkWindowedSincPolyDataFilter", false, 0},
                {"smoothing (10 it.)", 0, "vtkWindowedSincPolyDataFilter(20it)", false, 0},
                {"smoothing (10 it.)", 0, "vtkWindowedSincPolyDataFilter", true, 0},
                {"smoothing, 1 thread", 1, "vtkWindowedSincPolyDataFilter", true, 1},
                {"STL write", 0, "vtkSTLWriter", false, 1},
                {"STL read", 0, "vtkSTLReader", false, 1}};
    std::printf("\n%-20s %3s %9s %9s %9s   %-35s %5s %3s %9s %9s %9s %7s %7s\n", "stage", "thr",
                "wall ms", "cpu ms", "triangles", "peer", "input", "thr", "wall ms", "cpu ms",
                "triangles", "wall x", "cpu x");
    for (const SRow& r : rows)
    {
        auto o = g_ours.find(r.ours);
        const bool smoothing = std::string(r.peer).find("WindowedSinc") != std::string::npos;
        const auto& from =
            !r.sameInput ? peers : (r.peerThreads == 1 && smoothing ? sameOnePeers : samePeers);
        auto p = from.find(r.peer);
        if (o == g_ours.end()) continue;
        const double ms = o->second * 1e3;
        const double cpu = g_oursCpu.count(r.ours) ? g_oursCpu[r.ours] * 1e3 : ms;
        const double peerMs = p == from.end() ? -1 : p->second.seconds * 1e3;
        const double peerCpu = p == from.end() ? -1 : p->second.cpu * 1e3;
        std::printf("%-20s %3d %9.1f %9.1f %9d   %-35s %5s %3s %9.1f %9.1f %9d %7.2f %7.2f\n",
                    r.ours, r.oursThreads ? r.oursThreads : threads, ms, cpu,
                    g_oursTriangles[r.ours], r.peer, r.sameInput ? "ours" : "own",
                    r.peerThreads ? "1" : "smp", peerMs, peerCpu,
                    p == from.end() ? 0 : p->second.triangles, peerMs > 0 ? peerMs / ms : 0.0,
                    peerCpu > 0 && cpu > 0 ? peerCpu / cpu : 0.0);
    }
    std::printf(
        "input \"own\": each side's surface from the volume; \"ours\": both sides on our "
        "mesh after the small-area removal; \"smp\": VTK's own thread pool; the one-thread "
        "smoothing row limits that pool to one thread\n");
    if (peers.count("vtkSMPThreads"))
        std::printf("VTK's thread pool: %d threads\n", int(peers.at("vtkSMPThreads").seconds));
    for (const auto& [stage, print] : g_stageFingerprints)
        std::printf("%s mesh fingerprint 0x%016llx\n", STAGE_NAMES[stage],
                    static_cast<unsigned long long>(print));
    if (g_flatFingerprint)
        std::printf("flat-area reduced mesh fingerprint 0x%016llx\n",
                    static_cast<unsigned long long>(g_flatFingerprint));
    if (g_decimatedFingerprint)
        std::printf("decimated mesh fingerprint 0x%016llx\n",
                    static_cast<unsigned long long>(g_decimatedFingerprint));
    std::printf(
        "wall x, cpu x = peer time / mshk time (above 1: mshk is faster); cpu counts all "
        "threads\n");
    if (!g_decimationRuns.empty()) printDecimationRows(decimationPeer);
    // Mesh entities go back to the pooled allocator, which must outlive them.
    g_mesh.reset();
    g_volume.reset();
    benchmark::Shutdown();
    return 0;
}
