// Scans a DICOM series folder and imports it into the patient entry, and in the
// same run times (a) the floor: DCMTK decoding every file alone into a
// pre-sized buffer, with as many threads as the import, and (b) the peers:
// python3-pydicom and VTK's vtkDICOMImageReader (python3-vtk9) reading and
// stacking the same files (bench/peers/dicom_import.py), each warmed once and
// repeated in one process as ours is. The import and the floor run on one
// thread and on all; the peers on one (they have no other). Every figure is the
// median and the minimum of its runs. The import and the floor alternate run by
// run, so that a shared machine's load falls on both alike. The floor's buffer
// is made afresh in each run, aligned to huge pages and asking for them, as the
// import's volume is (a second figure uses one buffer touched beforehand); the
// previous buffer, like the previous run's imported volume, is released before
// the run. The floor parses with DCMTK
// but does not walk each file's structure first, as the import does to refuse
// hostile files, nor check geometry or convert values. A raw floor, for reference
// only, reads each file's bytes unparsed and copies where the pixels lie.
// The peers parse every header as they read, so they compare with the scan
// plus the import.
// Goal: import within 1.3x of the floor and faster than the peers; peak memory
// of the import at most 2.2x the volume.
// Arguments: SERIES_FOLDER [--save FILE.vlm] and Google Benchmark's own.
// Make the CBCT-sized series with tools/make_head_series.py OUT --cbct.
#include "base/HugePages.h"
#include "data/volume/DensityData.h"
#include "data/dicom/Dicom.h"
#include "data/dicom/DicomLoader.h"
#include "data/document/Examination.h"
#include "data/storage/ObjectPtr.h"
#include "data/dicom/Series.h"
#include "data/volume/SeriesImport.h"
#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"

#include "DicomPeer.h"
#include "ProcessStatus.h"
#include "Statistics.h"

#include <benchmark/benchmark.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace
{
std::string g_folder;
std::map<std::string, std::vector<double>> g_seconds;  // seconds of every run, by figure

using bench::median;
using bench::minimum;
using bench::statusKb;

int allThreads()
{
#ifdef _OPENMP
    static const int n = omp_get_max_threads();
    return n;
#else
    return 1;
#endif
}

//! Threads for the run: the benchmark's argument, 0 for all.
void useThreads(benchmark::State& state, int argument = 0)
{
    const int n = state.range(argument) > 0 ? int(state.range(argument)) : allThreads();
#ifdef _OPENMP
    omp_set_num_threads(n);
#endif
    state.counters["threads"] = n;
}

std::string threadSuffix(benchmark::State& state, int argument = 0)
{
    return state.range(argument) > 0 ? " 1 thread" : " all threads";
}

bool alwaysGoOn(int, int) { return true; }

//! The one series of the folder.
tvk::base::CSharedPtr<data::CSeries> scan()
{
    data::CDicomLoader loader;
    return tvk::base::CSharedPtr<data::CSeries>(loader.scanDirectoryUtf8(g_folder));
}

//! A storage of its own holding only the patient entry.
struct SPatientStorage
{
    SPatientStorage()
    {
        storage.setFactory(&factory);
        factory.registerEntry(data::Storage::PatientData,
                              &data::CObjectHolder<data::CDensityData>::create);
    }
    data::CStorableFactory factory;
    data::CDataStorage storage;
};

bool importOnce(const data::CSerieInfo& serie, data::CDataStorage& storage)
{
    return data::CSeriesImport::importInto(serie, data::CSeriesImport::tProgressFunc(&alwaysGoOn),
                                           data::Storage::PatientData, storage);
}

template <class F>
void timed(benchmark::State& state, const std::string& name, F run)
{
    timed(state, name, run, [] {});
}

//! As above, with prepare() run untimed before every run.
template <class F, class P>
void timed(benchmark::State& state, const std::string& name, F run, P prepare)
{
    std::vector<double>& runs = g_seconds[name];
    for (auto _ : state)
    {
        prepare();
        const auto t0 = std::chrono::steady_clock::now();
        run();
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        runs.push_back(s);
        state.SetIterationTime(s);
    }
}

//! A fresh buffer with the memory treatment of the import's volume: aligned to
//! huge pages and asking for them, as the volume's large parts are.
struct SHugeBuffer
{
    explicit SHugeBuffer(std::size_t n)
        : data(static_cast<Uint16*>(std::aligned_alloc(
              tvk::base::HUGE_PAGE_SIZE, (n * sizeof(Uint16) + tvk::base::HUGE_PAGE_SIZE - 1) &
                                             ~(tvk::base::HUGE_PAGE_SIZE - 1))))
    {
        if (data) tvk::base::adviseHugePages(data, n * sizeof(Uint16));
    }
    ~SHugeBuffer() { std::free(data); }
    SHugeBuffer(const SHugeBuffer&) = delete;
    SHugeBuffer& operator=(const SHugeBuffer&) = delete;
    Uint16* data;
};

void BM_Scan(benchmark::State& state)
{
    useThreads(state);
    int files = 0;
    timed(state, "scan" + threadSuffix(state),
          [&]
          {
              auto series = scan();
              files = series ? series->getSerie(0)->getNumOfFiles() : 0;
          });
    state.counters["files"] = files;
}

//! Pixels of one plane of the series, from its first file.
size_t planePixelsOf(const data::CSerieInfo& serie)
{
    DcmFileFormat probe;
    Uint16 rows = 0, columns = 0;
    if (probe.loadFile(serie.getFilePath(0).c_str()).good())
    {
        probe.getDataset()->findAndGetUint16(DCM_Rows, rows);
        probe.getDataset()->findAndGetUint16(DCM_Columns, columns);
    }
    return size_t(rows) * columns;
}

//! The floor's work: DCMTK alone, each file loaded, made native and its pixels
//! copied to their plane, on the OpenMP threads; answers the files that failed.
int decodeWithDcmtk(const data::CSerieInfo& serie, size_t planePixels, Uint16* buffer)
{
    int failures = 0;
    const int files = serie.getNumOfFiles();
#pragma omp parallel for schedule(dynamic) reduction(+ : failures)
    for (int i = 0; i < files; ++i)
    {
        DcmFileFormat file;
        const Uint16* pixels = nullptr;
        unsigned long count = 0;
        if (file.loadFile(serie.getFilePath(i).c_str()).bad() ||
            file.getDataset()->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad() ||
            file.getDataset()->findAndGetUint16Array(DCM_PixelData, pixels, &count).bad() ||
            count < planePixels)
        {
            ++failures;
            continue;
        }
        std::memcpy(buffer + planePixels * i, pixels, planePixels * sizeof(Uint16));
    }
    return failures;
}

//! The import and the floor in turn, the order swapped every run, so that the
//! load of a shared machine falls on both alike. Each imports into an empty
//! entry, its predecessor's volume released beforehand, as the floor's buffer
//! is made afresh after the last one was freed: both sides take memory the
//! system has just had back.
void BM_ImportAndFloor(benchmark::State& state)
{
    auto series = scan();
    if (!series)
    {
        state.SkipWithError("no series");
        return;
    }
    const data::CSerieInfo& serie = *series->getSerie(0);
    const size_t planePixels = planePixelsOf(serie);
    const size_t voxels = planePixels * size_t(serie.getNumOfFiles());
    useThreads(state);
    std::vector<double>& imports = g_seconds["import" + threadSuffix(state)];
    std::vector<double>& floors = g_seconds["floor" + threadSuffix(state)];
    bool ok = true;
    int failures = 0;
    auto seconds = [](auto t0)
    { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    auto runImport = [&]
    {
        auto patient = std::make_unique<SPatientStorage>();
        const auto t0 = std::chrono::steady_clock::now();
        ok = importOnce(serie, patient->storage) && ok;
        const double s = seconds(t0);
        imports.push_back(s);
        return s;
    };
    auto runFloor = [&]
    {
        const auto t0 = std::chrono::steady_clock::now();
        {
            SHugeBuffer made(voxels);
            failures += decodeWithDcmtk(serie, planePixels, made.data);
        }
        floors.push_back(seconds(t0));
    };
    int run = 0;
    for (auto _ : state)
    {
        double s;
        if (run++ % 2 == 0)
        {
            s = runImport();
            runFloor();
        }
        else
        {
            runFloor();
            s = runImport();
        }
        state.SetIterationTime(s);
    }
    if (!ok) state.SkipWithError("import failed");
    if (failures) state.SkipWithError("DCMTK failed on some files");
}

//! What the peers' figure holds: the folder's headers read, then the volume made.
void BM_ScanAndImport(benchmark::State& state)
{
    useThreads(state);
    std::unique_ptr<SPatientStorage> patient;
    bool ok = true;
    timed(
        state, "scan + import" + threadSuffix(state),
        [&]
        {
            auto series = scan();
            ok = series && importOnce(*series->getSerie(0), patient->storage) && ok;
        },
        [&]
        {
            patient.reset();
            patient = std::make_unique<SPatientStorage>();
        });
    if (!ok) state.SkipWithError("import failed");
}

//! The floor into one buffer touched beforehand, outside the timing.
void BM_FloorTouched(benchmark::State& state)
{
    auto series = scan();
    if (!series)
    {
        state.SkipWithError("no series");
        return;
    }
    const data::CSerieInfo& serie = *series->getSerie(0);
    const size_t planePixels = planePixelsOf(serie);
    useThreads(state);
    std::unique_ptr<Uint16[]> kept(new Uint16[planePixels * serie.getNumOfFiles()]());
    int failures = 0;
    timed(state, "floor touched" + threadSuffix(state),
          [&] { failures += decodeWithDcmtk(serie, planePixels, kept.get()); });
    if (failures) state.SkipWithError("DCMTK failed on some files");
}

//! Less than any reader can do: each file's bytes read whole, unparsed, into a
//! buffer of the thread, and its last rows x columns values (where these files
//! keep their pixels) copied to their plane. The import cannot skip the
//! parsing, the checks and the conversion this leaves out; for reference only.
void BM_FloorRaw(benchmark::State& state)
{
    auto series = scan();
    if (!series)
    {
        state.SkipWithError("no series");
        return;
    }
    const data::CSerieInfo& serie = *series->getSerie(0);
    const int files = serie.getNumOfFiles();
    const size_t planePixels = planePixelsOf(serie);
    useThreads(state);
    int failures = 0;
    timed(state, "floor raw" + threadSuffix(state),
          [&]
          {
              failures = 0;
              SHugeBuffer made(planePixels * files);
#pragma omp parallel reduction(+ : failures)
              {
                  std::vector<char> bytes;
#pragma omp for schedule(dynamic)
                  for (int i = 0; i < files; ++i)
                  {
                      std::ifstream in(serie.getFilePath(i), std::ios::binary | std::ios::ate);
                      const std::streamoff size = in.tellg();
                      if (!in || size < std::streamoff(planePixels * sizeof(Uint16)))
                      {
                          ++failures;
                          continue;
                      }
                      bytes.resize(size_t(size));
                      in.seekg(0);
                      if (!in.read(bytes.data(), size))
                      {
                          ++failures;
                          continue;
                      }
                      std::memcpy(made.data + planePixels * i,
                                  bytes.data() + size - planePixels * sizeof(Uint16),
                                  planePixels * sizeof(Uint16));
                  }
              }
          });
    if (failures) state.SkipWithError("some files could not be read");
}

std::string peerScript() { return bench::dicomPeerScript(); }

std::map<std::string, std::string> g_peer;  // "reader key" -> value

//! Runs the peer script once for a reader; it warms itself and repeats in-process.
void BM_Peer(benchmark::State& state, const char* reader)
{
    for (auto _ : state)
    {
        std::vector<double>& runs = g_seconds[std::string(reader) + " 1 thread"];
        if (!bench::runDicomPeer(peerScript(), g_folder, reader, int(state.range(0)), g_peer, runs))
        {
            state.SkipWithError("the peer did not run");
            return;
        }
        state.SetIterationTime(median(runs));
        state.counters["threads"] = 1;
    }
}

//! Peak resident memory added by one scan and import, against the volume's bytes.
void measurePeakMemory(double& peakBytes, double& volumeBytes)
{
    peakBytes = volumeBytes = 0;
    {
        // DCMTK's dictionary and the decoders are loaded before the baseline.
        data::initDicomLibrary();
        data::CDicom warm;
        warm.open("/dev/null");
    }
    const long base = statusKb("VmRSS:");
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";  // restarts the peak (VmHWM) at the current size
    }
    SPatientStorage patient;
    auto series = scan();
    if (!series || !importOnce(*series->getSerie(0), patient.storage)) return;
    const long peak = statusKb("VmHWM:");
    data::CObjectPtr<data::CDensityData> volume(
        patient.storage.getEntry(data::Storage::PatientData));
    volumeBytes = 2.0 * volume->getXSize() * volume->getYSize() * volume->getZSize();
    peakBytes = double(peak - base) * 1024.0;
}

bool saveVolume(const std::string& path)
{
    SPatientStorage patient;
    auto series = scan();
    if (!series || !importOnce(*series->getSerie(0), patient.storage)) return false;
    data::CObjectPtr<data::CDensityData> volume(
        patient.storage.getEntry(data::Storage::PatientData));
    // The program's own safe save: a failed or interrupted run leaves an existing file whole.
    return data::writeVolumeFile(path, *volume, data::CExamination::tProgressFunc(&alwaysGoOn));
}

}  // namespace

// Nine timed runs of every figure, after one untimed run that warms the files'
// pages and the libraries (the peers warm themselves the same way).
constexpr int RUNS = 9;
BENCHMARK(BM_Scan)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(RUNS);
BENCHMARK(BM_ImportAndFloor)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(RUNS);
BENCHMARK(BM_ScanAndImport)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(RUNS);
BENCHMARK(BM_FloorTouched)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(RUNS);
BENCHMARK(BM_FloorRaw)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(RUNS);
BENCHMARK_CAPTURE(BM_Peer, pydicom, "pydicom")
    ->Arg(RUNS)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Peer, vtk, "vtk")
    ->Arg(RUNS)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::string save;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--save") == 0 && i + 1 < argc)
            save = argv[++i];
        else
            g_folder = argv[i];
    }
    if (g_folder.empty())
    {
        std::fprintf(stderr, "usage: %s SERIES_FOLDER [--save FILE.vlm] [benchmark options]\n",
                     argv[0]);
        return 2;
    }
    allThreads();  // before any run sets fewer
    double peak = 0, volumeBytes = 0;
    measurePeakMemory(peak, volumeBytes);
    {
        // The untimed warm run: file pages, DCMTK's dictionary and decoders.
        SPatientStorage patient;
        auto series = scan();
        if (series) importOnce(*series->getSerie(0), patient.storage);
    }
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n%-26s %10s %10s   (%d runs each; all threads = %d)\n", "figure", "median s",
                "min s", RUNS, allThreads());
    for (const auto& [name, runs] : g_seconds)
        std::printf("%-26s %10.3f %10.3f\n", name.c_str(), median(runs), minimum(runs));
    auto ratio = [](const std::string& a, const std::string& b)
    {
        const double x = median(g_seconds[a]), y = median(g_seconds[b]);
        return y > 0 ? x / y : 0.0;
    };
    for (const char* threads : {" 1 thread", " all threads"})
    {
        const std::string t = threads;
        std::printf("import / floor,%s: %.2f (goal <= 1.3)\n", threads,
                    ratio("import" + t, "floor" + t));
        std::printf("pydicom / (scan + import),%s: %.2f; vtk / (scan + import): %.2f (goal > 1)\n",
                    threads, ratio("pydicom 1 thread", "scan + import" + t),
                    ratio("vtk 1 thread", "scan + import" + t));
    }
    std::printf("import / floor into an already touched buffer, all threads: %.2f\n",
                ratio("import all threads", "floor touched all threads"));
    std::printf(
        "import / raw floor (bytes read unparsed, nothing converted), 1 thread: %.2f, "
        "all threads: %.2f\n",
        ratio("import 1 thread", "floor raw 1 thread"),
        ratio("import all threads", "floor raw all threads"));
    if (volumeBytes > 0)
        std::printf(
            "peak memory of one scan and import: %.1f MB = %.2f x the volume of %.1f MB (goal <= "
            "2.2)\n",
            peak / 1e6, peak / volumeBytes, volumeBytes / 1e6);
    for (const char* reader : {"pydicom", "vtk"})
        if (g_peer.count(std::string(reader) + " peak_bytes"))
            std::printf("%s process peak: %.1f MB, shape %s\n", reader,
                        std::atof(g_peer[std::string(reader) + " peak_bytes"].c_str()) / 1e6,
                        g_peer[std::string(reader) + " shape"].c_str());
    if (!save.empty())
    {
        const bool ok = saveVolume(save);
        std::printf("saved %s: %s\n", save.c_str(), ok ? "yes" : "FAILED");
        if (!ok) return 1;
    }
    benchmark::Shutdown();
    return 0;
}
