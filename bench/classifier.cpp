// The tissue classifier: labelling every voxel of a 512 x 512 x 432 CT volume with
// a trained classifier (one table look-up per voxel) beside a plain memory copy
// of the same volume on the same threads, and the same table method written in
// numpy (one thread); fitting four components per class to 10^5 density
// samples, beside scikit-learn's GaussianMixture(n_components=4) fit on the same
// samples. scikit-learn's per-voxel predict over the volume is printed for
// reference only: it is far more work than a table. Also compares the means and
// weights of a two-component fit of two separated modes with scikit-learn's.
// Every figure on both sides is the median and minimum of five runs.
//
// Usage: bench_classifier [benchmark flags] VOLUME.raw [NX NY NZ]
//   VOLUME.raw: little-endian int16, x fastest (bench/peers/classifier_volume.py
//   writes the 512 x 512 x 432 one). OSTRADA_PYTHON names the interpreter with
//   Debian's python3-sklearn (default /usr/bin/python3).

#include "PeerScript.h"
#include "Statistics.h"
#include "data/volume/RegionData.h"
#include "image/DensityVolume.h"
#include "image/StorageCopy.h"
#include "math/MaxLikelihoodByEM.h"
#include "math/PseudoRNG.h"
#include "seg/VolumeEM.h"

#include "RawVolume.h"

#include <benchmark/benchmark.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using tvk::img::CDensityVolume;

namespace
{
constexpr int SAMPLES = 100000;
constexpr int COMPONENTS = 4;

// Filled by loadRawVolumeArgs and passed unchanged to the peer script as the volume path.
std::string g_path;
// Defaults only; loadRawVolumeArgs overwrites them when the command line gives sizes, and every
// loop, share and item count below uses them.
int g_nx = 512, g_ny = 512, g_nz = 432;
std::unique_ptr<CDensityVolume> g_volume;
// Allocated on the first memory-copy run and kept for every later repetition, so allocation never
// enters a timed run.
std::unique_ptr<CDensityVolume> g_copy;
std::unique_ptr<data::CRegionData> g_regions;
// Filled by drawSamples with exactly SAMPLES whole voxel values each; main trains g_trained on
// them and BM_Train retrains on the same sets.
seg::CTrainingSet<seg::CVoxelValue> g_setA, g_setB;
tvk::math::CVector<double> g_samplesA, g_samplesB, g_twoModes;
// Trained once in main, outside any timing, and used by every labelling run.
std::unique_ptr<seg::CVolumeEM> g_trained;
// Keyed by the registered benchmark name, for example "classifier/label"; CRecorder appends one
// entry per repetition.
std::map<std::string, std::vector<double>> g_seconds;  // seconds of each run

//! Density samples as the strokes give them: whole voxel values of bone (A) and
//! of soft tissue and air (B), at random voxels.
void drawSamples()
{
    // A fixed seed draws the same voxels every time, so our fits and the peer's see identical
    // samples.
    tvk::math::CUniformPRNG rng(1537);
    // Keeps drawing until both sets are full; a voxel whose value is 200 to 399 joins neither set.
    while (g_setA.getSize() < SAMPLES || g_setB.getSize() < SAMPLES)
    {
        const int x = static_cast<int>(rng.random() * (g_nx - 1));
        const int y = static_cast<int>(rng.random() * (g_ny - 1));
        const int z = static_cast<int>(rng.random() * (g_nz - 1));
        const int v = g_volume->get(x, y, z);
        // The size checks stop a full set from growing while the other is still filling; the two
        // ranges are disjoint, so no voxel joins both.
        if (v >= 400 && g_setA.getSize() < SAMPLES) g_setA.add(v);
        if (v < 200 && g_setB.getSize() < SAMPLES) g_setB.add(v);
    }
    // The loop has left each set with exactly SAMPLES values, so copying that many from getPtr
    // covers the whole set.
    g_samplesA = tvk::math::CVector<double>(SAMPLES);
    g_samplesB = tvk::math::CVector<double>(SAMPLES);
    std::copy(g_setA.getPtr(), g_setA.getPtr() + SAMPLES, g_samplesA.getPtr());
    std::copy(g_setB.getPtr(), g_setB.getPtr() + SAMPLES, g_samplesB.getPtr());

    // Two separated modes, 30 % around -500 (sd 80) and 70 % around 800 (sd 150).
    tvk::math::CNormalPRNG normal(4242);
    // The first SAMPLES * 3 / 10 = 30000 values come from the -500 mode and the remaining 70000
    // from the 800 mode; rounding makes them whole numbers like voxel values.
    g_twoModes = tvk::math::CVector<double>(SAMPLES);
    for (int i = 0; i < SAMPLES; ++i)
        g_twoModes[i] =
            std::round(i < SAMPLES * 3 / 10 ? normal.random(-500, 80) : normal.random(800, 150));
}

// Writes the raw native doubles with no header or count; returns false if the file could not be
// opened or a write failed.
bool writeDoubles(const std::string& path, const tvk::math::CVector<double>& v)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(v.getPtr()),
              std::streamsize(sizeof(double) * v.size()));
    return bool(out);
}

//! The copy runs on the threads the labelling gets: each thread copies its own
//! share of planes.
void memoryCopy(benchmark::State& state, int threads)
{
    if (!g_copy)
    {
        g_copy = std::make_unique<CDensityVolume>(g_nx, g_ny, g_nz);
        // Touched once beforehand, as the labelled volume is: page faults are not copying.
        g_copy->fill(0);
    }
    const int before = omp_get_max_threads();
    // Zero means the OpenMP default count, the same rule label uses.
    const int used = threads > 0 ? threads : before;
    const int n = g_volume->getStorage().getCount();
    for (auto _ : state)
    {
#pragma omp parallel for num_threads(used) schedule(static)
        // With a static schedule and exactly used iterations, each thread gets one contiguous
        // share; for n = 10 and used = 3 the shares are [0,3), [3,6) and [6,10).
        for (int t = 0; t < used; ++t)
        {
            // The product is taken in 64 bits because n (about 113 million for 512 x 512 x 432)
            // times t overflows int once t reaches 19.
            const int first = int(std::int64_t(n) * t / used);
            const int last = int(std::int64_t(n) * (t + 1) / used);
            tvk::img::copyElements(g_volume->getStorage(), first, g_copy->getStorage(), first,
                                   last - first);
        }
        // Without this the compiler could treat the copied storage as never read and drop the
        // copy.
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = used;
    // Counts two bytes per element, the int16 voxel size.
    state.SetBytesProcessed(state.iterations() * int64_t(n) * 2);
}

void BM_MemoryCopy(benchmark::State& state) { memoryCopy(state, 0); }
void BM_MemoryCopyOneThread(benchmark::State& state) { memoryCopy(state, 1); }

void label(benchmark::State& state, int threads)
{
    const int before = omp_get_max_threads();
    if (threads > 0) omp_set_num_threads(threads);
    for (auto _ : state)
    {
        g_trained->segmentVolume(*g_volume, *g_regions, 1);
        benchmark::ClobberMemory();
    }
    omp_set_num_threads(before);
    state.counters["threads"] = threads > 0 ? threads : before;
    // One item per voxel, so the reported rate is voxels per second.
    state.SetItemsProcessed(state.iterations() * int64_t(g_nx) * g_ny * g_nz);
}

void BM_Label(benchmark::State& state) { label(state, 0); }
void BM_LabelOneThread(benchmark::State& state) { label(state, 1); }

void BM_FitA(benchmark::State& state)
{
    for (auto _ : state)
    {
        // A fresh estimator each iteration, so no state from an earlier fit carries into the timed
        // one.
        tvk::math::CMaxLikelihoodByEM<tvk::math::CVector<double>, 1> estimator;
        estimator.estimate(g_samplesA, COMPONENTS);
        // Keeps the fit from being optimised away as unused.
        benchmark::DoNotOptimize(estimator.getMean(0));
    }
}

void BM_FitB(benchmark::State& state)
{
    for (auto _ : state)
    {
        tvk::math::CMaxLikelihoodByEM<tvk::math::CVector<double>, 1> estimator;
        estimator.estimate(g_samplesB, COMPONENTS);
        benchmark::DoNotOptimize(estimator.getMean(0));
    }
}

//! Both classes, their peaks and the decision table: a whole training.
void BM_Train(benchmark::State& state)
{
    for (auto _ : state)
    {
        seg::CVolumeEM em;
        // Training precedes building the decision table, and both are timed together as one whole
        // training.
        em.train(g_setA, g_setB);
        em.buildTable();
        benchmark::DoNotOptimize(em.getDecisionTable().data());
    }
}

//! Class A's samples moved off the whole numbers, so that none repeats.
const tvk::math::CVector<double>& distinctSamples()
{
    // Built once, on first use, which must come after drawSamples; the benchmark and the file
    // handed to the peer share this one vector.
    static const tvk::math::CVector<double> distinct = []
    {
        tvk::math::CVector<double> v(SAMPLES);
        // The offset (i % 997) / 997 lies in [0, 996/997], so a value of 512 at i = 998 becomes
        // 512 + 1/997 and never reaches the next whole number.
        for (int i = 0; i < SAMPLES; ++i) v[i] = g_samplesA[i] + (i % 997) / 997.0;
        return v;
    }();
    return distinct;
}

//! Samples that never repeat (no whole numbers): the estimator's worst case.
void BM_FitDistinctSamples(benchmark::State& state)
{
    const tvk::math::CVector<double>& distinct = distinctSamples();
    for (auto _ : state)
    {
        tvk::math::CMaxLikelihoodByEM<tvk::math::CVector<double>, 1> estimator;
        estimator.estimate(distinct, COMPONENTS);
        benchmark::DoNotOptimize(estimator.getMean(0));
    }
}

//! Keeps each run's seconds for the summary (one iteration a run).
class CRecorder : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            // Skips the aggregate rows (mean, median and so on) that repetitions add; with one
            // iteration per run, each kept value is one run's wall time.
            if (run.iterations > 0 && run.run_type == Run::RT_Iteration)
                g_seconds[run.run_name.function_name].push_back(run.real_accumulated_time /
                                                                double(run.iterations));
        }
        // Still prints the usual console table after recording.
        ConsoleReporter::ReportRuns(runs);
    }
};

using bench::median;
using bench::minimum;

std::map<std::string, std::vector<double>> runPeer(const std::string& dir)
{
    std::map<std::string, std::vector<double>> out;
    const char* python = std::getenv("OSTRADA_PYTHON");
    const std::string script = bench::peerScript("classifier.py");
    // Argument order is the class A file, the class B file, the volume, its three sizes, the
    // two-mode file and the distinct-sample file, all in dir.
    const std::string command = std::string(python && *python ? python : "/usr/bin/python3") + " " +
                                script + " " + dir + "/a.f64 " + dir + "/b.f64 " + g_path + " " +
                                std::to_string(g_nx) + " " + std::to_string(g_ny) + " " +
                                std::to_string(g_nz) + " " + dir + "/two.f64 " + dir +
                                "/distinct.f64";
    FILE* p = popen(command.c_str(), "r");
    // An empty map is what main reads as the peer having failed.
    if (!p) return out;
    char line[4096];
    while (std::fgets(line, sizeof line, p))
    {
        std::istringstream is(line);
        std::string key;
        is >> key;
        double v;
        while (is >> v) out[key].push_back(v);
    }
    pclose(p);
    return out;
}

double first(const std::map<std::string, std::vector<double>>& m, const char* key)
{
    auto it = m.find(key);
    // The -1 sentinel for an absent or empty key fails the callers' greater-than-zero tests.
    return it == m.end() || it->second.empty() ? -1.0 : it->second[0];
}

}  // namespace

int main(int argc, char** argv)
{
    // Consumes the benchmark flags, so only the volume arguments remain for loadRawVolumeArgs; a
    // failed load exits with status 2.
    benchmark::Initialize(&argc, argv);
    if (!loadRawVolumeArgs(argc, argv, g_path, g_nx, g_ny, g_nz, g_volume)) return 2;
    drawSamples();
    g_regions = std::make_unique<data::CRegionData>();
    // Sizes the region output to the volume and its margin before any labelling run writes into
    // it.
    g_regions->fitTo(g_nx, g_ny, g_nz, g_volume->getMargin(), true);
    g_trained = std::make_unique<seg::CVolumeEM>();
    g_trained->train(g_setA, g_setB);

    const std::pair<const char*, void (*)(benchmark::State&)> figures[] = {
        {"classifier/memory_copy", &BM_MemoryCopy},
        {"classifier/memory_copy_one_thread", &BM_MemoryCopyOneThread},
        {"classifier/label", &BM_Label},
        {"classifier/label_one_thread", &BM_LabelOneThread},
        {"classifier/fit4_class_a", &BM_FitA},
        {"classifier/fit4_class_b", &BM_FitB},
        {"classifier/train_both", &BM_Train},
        {"classifier/fit4_distinct_samples", &BM_FitDistinctSamples},
    };
    // One iteration and five repetitions give five single-run entries per name in g_seconds, the
    // basis of every median and minimum below.
    for (const auto& [name, function] : figures)
        benchmark::RegisterBenchmark(name, function)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(5)
            ->ReportAggregatesOnly(false);
    CRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();

    // mkdtemp replaces the XXXXXX in this array in place, so dir then names the created directory.
    char dir[] = "/tmp/ostrada_classifier_XXXXXX";
    std::map<std::string, std::vector<double>> peer;
    // The && chain stops at the first failure, leaving peer empty and skipping the script.
    if (mkdtemp(dir) && writeDoubles(std::string(dir) + "/a.f64", g_samplesA) &&
        writeDoubles(std::string(dir) + "/b.f64", g_samplesB) &&
        writeDoubles(std::string(dir) + "/two.f64", g_twoModes) &&
        writeDoubles(std::string(dir) + "/distinct.f64", distinctSamples()))
    {
        peer = runPeer(dir);
    }
    // Removes whichever files were written; removing a file that was never written just fails, and
    // rmdir succeeds only once the directory is empty.
    for (const char* f : {"/a.f64", "/b.f64", "/two.f64", "/distinct.f64"})
        std::remove((std::string(dir) + f).c_str());
    rmdir(dir);

    // operator[] inserts an empty entry for a name that never ran, which row prints as missing.
    auto ours = [](const char* name) { return g_seconds["classifier/" + std::string(name)]; };
    auto theirs = [&peer](const char* key)
    {
        auto it = peer.find(key);
        return it == peer.end() ? std::vector<double>() : it->second;
    };
    std::printf(
        "\nclassifier on %d x %d x %d voxels, %d samples per class, %d components; "
        "median and minimum of five runs, in ms:\n",
        g_nx, g_ny, g_nz, SAMPLES, COMPONENTS);
    // Converts seconds to milliseconds for both the median and the minimum.
    auto row = [](const char* what, int threads, const std::vector<double>& runs)
    {
        if (runs.empty())
            std::printf("  %-44s %2d thr   (missing)\n", what, threads);
        else
            std::printf("  %-44s %2d thr %9.1f %9.1f\n", what, threads, 1e3 * median(runs),
                        1e3 * minimum(runs));
    };
    // The multi-thread rows are labelled with the default count, the one BM_Label and
    // BM_MemoryCopy used.
    const int all = omp_get_max_threads();
    row("labelling, ours", all, ours("label"));
    row("memory copy, ours", all, ours("memory_copy"));
    row("labelling, ours", 1, ours("label_one_thread"));
    row("memory copy, ours", 1, ours("memory_copy_one_thread"));
    row("labelling by a density table, numpy", 1, theirs("table_label_runs"));
    row("memory copy, numpy", 1, theirs("copy_runs"));
    row("fit of 4 components class A, ours", 1, ours("fit4_class_a"));
    row("fit of 4 components class A, scikit-learn", 1, theirs("fit_a_runs"));
    row("fit of 4 components class B, ours", 1, ours("fit4_class_b"));
    row("fit of 4 components class B, scikit-learn", 1, theirs("fit_b_runs"));
    row("fit of 4 components, samples never repeat, ours", 1, ours("fit4_distinct_samples"));
    row("fit of 4 components, samples never repeat, scikit-learn", 1, theirs("fit_distinct_runs"));
    row("whole training of both classes, ours", 1, ours("train_both"));
    const double labelOne = median(ours("label_one_thread"));
    const double numpyLabel = median(theirs("table_label_runs"));
    // Ratios of medians: for a numpy table at 3.0 s and ours at 0.5 s the first figure reads
    // 6.00x; the other two divide each side's labelling by its own copy.
    if (labelOne > 0 && numpyLabel > 0)
        std::printf(
            "  labelling on one thread: numpy's table %.2fx ours; against the copy: ours "
            "%.2fx, numpy %.2fx\n",
            numpyLabel / labelOne, labelOne / median(ours("memory_copy_one_thread")),
            numpyLabel / median(theirs("copy_runs")));
    const double skPredict = first(peer, "predict_seconds");
    if (skPredict > 0)
        std::printf(
            "  for reference, scikit-learn's per-voxel predict over the volume: %.2f s "
            "(one run)\n",
            skPredict);
    // An empty map means popen failed or the script printed nothing it could parse.
    if (peer.empty()) std::printf("  the peer failed (apt-get install python3-sklearn)\n");

    // Two separated modes: means and weights beside scikit-learn's.
    tvk::math::CMaxLikelihoodByEM<tvk::math::CVector<double>, 1> two;
    // This fit is untimed and only compared.
    two.estimate(g_twoModes, 2);
    // EM does not fix the order of its components, so the component with the lower mean is taken
    // as the -500 mode and the other as the 800 mode.
    const int lo = two.getMean(0) < two.getMean(1) ? 0 : 1;
    std::printf("  two modes (-500/80 30 %%, 800/150 70 %%): means %.2f %.2f, weights %.4f %.4f\n",
                two.getMean(lo), two.getMean(1 - lo), two.getWeight(lo), two.getWeight(1 - lo));
    auto means = peer.find("two_means");
    auto weights = peer.find("two_weights");
    // Compares only when the peer printed exactly two means and two weights.
    if (means != peer.end() && weights != peer.end() && means->second.size() == 2 &&
        weights->second.size() == 2)
    {
        std::printf(
            "  scikit-learn:                              means %.2f %.2f, weights %.4f %.4f\n",
            means->second[0], means->second[1], weights->second[0], weights->second[1]);
        // The largest absolute gap over the two paired components, for the means and then, below,
        // for the weights.
        const double dm = std::max(std::fabs(means->second[0] - two.getMean(lo)),
                                   std::fabs(means->second[1] - two.getMean(1 - lo)));
        const double dw = std::max(std::fabs(weights->second[0] - two.getWeight(lo)),
                                   std::fabs(weights->second[1] - two.getWeight(1 - lo)));
        std::printf("  largest difference: mean %.4f, weight %.6f\n", dm, dw);
    }
    return 0;
}
