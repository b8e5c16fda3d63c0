// Scans a DICOM series folder and imports it into the patient entry, and in the
// same run times (a) the floor: DCMTK decoding every file alone into a
// pre-sized buffer, with as many threads as the import, and (b) the peer:
// python3-pydicom reading and stacking the same files (bench/peers/dicom_import.py).
// The floor's buffer is made afresh in each run, as the import's volume is (a
// second figure uses one buffer touched beforehand).
// Goal: import within 1.3x of the floor and faster than the peer; peak memory
// of the import at most 2.2x the volume.
// Arguments: SERIES_FOLDER [--save FILE.vlm] and Google Benchmark's own.
// Make the CBCT-sized series with tools/make_head_series.py OUT --cbct.
#include "data/DensityData.h"
#include "data/Dicom.h"
#include "data/DicomLoader.h"
#include "data/Examination.h"
#include "data/ObjectPtr.h"
#include "data/Series.h"
#include "data/SeriesImport.h"
#include "data/StorableFactory.h"
#include "data/Storage.h"

#include "DicomPeer.h"

#include <benchmark/benchmark.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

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
std::map<std::string, double> g_seconds;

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
void timed(benchmark::State& state, const char* name, F run)
{
    double best = 1e300;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, s);
        state.SetIterationTime(s);
    }
    g_seconds[name] = best;
}

void BM_Scan(benchmark::State& state)
{
    int files = 0;
    timed(state, "scan",
          [&]
          {
              auto series = scan();
              files = series ? series->getSerie(0)->getNumOfFiles() : 0;
          });
    state.counters["files"] = files;
}

void BM_Import(benchmark::State& state)
{
    auto series = scan();
    if (!series)
    {
        state.SkipWithError("no series");
        return;
    }
    SPatientStorage patient;
    bool ok = true;
    timed(state, "import", [&] { ok = importOnce(*series->getSerie(0), patient.storage) && ok; });
    if (!ok) state.SkipWithError("import failed");
}

//! DCMTK alone: each file loaded, made native and its pixels copied to their plane.
void BM_FloorDcmtk(benchmark::State& state)
{
    auto series = scan();
    if (!series)
    {
        state.SkipWithError("no series");
        return;
    }
    const data::CSerieInfo& serie = *series->getSerie(0);
    const int files = serie.getNumOfFiles();
    size_t planePixels = 0;
    {
        DcmFileFormat probe;
        Uint16 rows = 0, columns = 0;
        if (probe.loadFile(serie.getFilePath(0).c_str()).good())
        {
            probe.getDataset()->findAndGetUint16(DCM_Rows, rows);
            probe.getDataset()->findAndGetUint16(DCM_Columns, columns);
        }
        planePixels = size_t(rows) * columns;
    }
    const bool fresh = state.range(0) != 0;
    // Touched once here, outside the timing; or made afresh in every run, as the import's volume
    // is.
    std::unique_ptr<Uint16[]> kept(fresh ? nullptr : new Uint16[planePixels * files]());
    int failures = 0;
    timed(
        state, fresh ? "floor" : "floor_touched",
        [&]
        {
            failures = 0;
            std::unique_ptr<Uint16[]> made(fresh ? new Uint16[planePixels * files] : nullptr);
            Uint16* buffer = fresh ? made.get() : kept.get();
#pragma omp parallel for schedule(dynamic) reduction(+ : failures)
            for (int i = 0; i < files; ++i)
            {
                DcmFileFormat file;
                const Uint16* pixels = nullptr;
                unsigned long count = 0;
                if (file.loadFile(serie.getFilePath(i).c_str()).bad() ||
                    file.getDataset()
                        ->chooseRepresentation(EXS_LittleEndianExplicit, nullptr)
                        .bad() ||
                    file.getDataset()->findAndGetUint16Array(DCM_PixelData, pixels, &count).bad() ||
                    count < planePixels)
                {
                    ++failures;
                    continue;
                }
                std::memcpy(buffer + planePixels * i, pixels, planePixels * sizeof(Uint16));
            }
        });
    if (failures) state.SkipWithError("DCMTK failed on some files");
}

std::string peerScript() { return bench::dicomPeerScript(__FILE__); }

std::map<std::string, std::string> g_peer;

void BM_PeerPydicom(benchmark::State& state)
{
    for (auto _ : state)
    {
        if (!bench::runDicomPeer(peerScript(), g_folder, g_peer))
        {
            state.SkipWithError("the peer did not run");
            return;
        }
        const double s = std::atof(g_peer["seconds"].c_str());
        state.SetIterationTime(s);
        g_seconds["peer"] = g_seconds.count("peer") ? std::min(g_seconds["peer"], s) : s;
    }
}

long statusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n + 1);
    return -1;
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

BENCHMARK(BM_Scan)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Import)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_FloorDcmtk)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK(BM_PeerPydicom)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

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
    double peak = 0, volumeBytes = 0;
    measurePeakMemory(peak, volumeBytes);
    benchmark::RunSpecifiedBenchmarks();
#ifdef _OPENMP
    std::printf("threads: %d\n", omp_get_max_threads());
#endif
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    if (g_seconds.count("import") && g_seconds.count("floor"))
        std::printf(
            "import / floor: %.2f (goal <= 1.3): import %.3f s, DCMTK floor %.3f s, scan %.3f s\n",
            ratio(g_seconds["import"], g_seconds["floor"]), g_seconds["import"], g_seconds["floor"],
            g_seconds["scan"]);
    if (g_seconds.count("import") && g_seconds.count("floor_touched"))
        std::printf("import / floor into an already touched buffer: %.2f (floor %.3f s)\n",
                    ratio(g_seconds["import"], g_seconds["floor_touched"]),
                    g_seconds["floor_touched"]);
    if (g_seconds.count("import") && g_seconds.count("peer"))
        std::printf("peer / import: %.2f (goal > 1): pydicom %.3f s\n",
                    ratio(g_seconds["peer"], g_seconds["import"]), g_seconds["peer"]);
    if (volumeBytes > 0)
        std::printf(
            "peak memory of one scan and import: %.1f MB = %.2f x the volume of %.1f MB (goal <= "
            "2.2)\n",
            peak / 1e6, peak / volumeBytes, volumeBytes / 1e6);
    if (g_peer.count("peak_bytes"))
        std::printf("pydicom process peak: %.1f MB\n",
                    std::atof(g_peer["peak_bytes"].c_str()) / 1e6);
    if (!save.empty())
    {
        const bool ok = saveVolume(save);
        std::printf("saved %s: %s\n", save.c_str(), ok ? "yes" : "FAILED");
        if (!ok) return 1;
    }
    benchmark::Shutdown();
    return 0;
}
