#include "data/SeriesImport.h"

#include "base/Log.h"
#include "data/DensityData.h"
#include "data/DicomLoader.h"
#include "data/ObjectPtr.h"
#include "data/Series.h"
#include "data/SmallObjects.h"
#include "data/Storage.h"
#include "image/DensityVolume.h"
#include "image/DicomSlice.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#endif

using tvk::img::CDensityVolume;
using tvk::img::CDicomSlice;

namespace data
{
namespace
{
constexpr short AIR = -1500;

//! One accepted slice: its geometry (no pixels) and where its pixels are.
struct SItem
{
    tvk::base::CSharedPtr<CDicomSlice> slice;
    int file;
    int frame;
};

int threadCount()
{
#ifdef _OPENMP
    return std::max(1, omp_get_max_threads());
#else
    return 1;
#endif
}

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void sortByPosition(std::vector<SItem>& items)
{
    std::sort(items.begin(), items.end(),
              [](const SItem& a, const SItem& b)
              { return a.slice->getPosition() < b.slice->getPosition(); });
}

//! Median gap of the sorted positions (the upper middle one for an even count).
double medianSpacing(const std::vector<SItem>& items)
{
    std::vector<double> gaps;
    gaps.reserve(items.size());
    for (size_t i = 0; i + 1 < items.size(); ++i)
        gaps.push_back(
            std::fabs(items[i + 1].slice->getPosition() - items[i].slice->getPosition()));
    std::sort(gaps.begin(), gaps.end());
    return gaps[(items.size() - 1) / 2];
}

//! Runs body(i) for i in [0, n) on all threads; the first exception is
//! rethrown on the calling thread once every iteration has ended.
template <class F>
void parallelFor(int n, F body)
{
    std::exception_ptr error;
#pragma omp parallel for schedule(dynamic)
    for (int i = 0; i < n; ++i)
    {
        try
        {
            body(i);
        }
        catch (...)
        {
#pragma omp critical(ostrada_series_import_error)
            if (!error) error = std::current_exception();
        }
    }
    if (error) std::rethrow_exception(error);
}

bool tooLarge(double x, double y, double z)
{
    const double margin = 2.0 * CDensityVolume::DEFAULT_MARGIN;
    if (!(x >= 1 && y >= 1 && z >= 1)) return true;
    if (x > SDicomLimits::MAX_SIDE || y > SDicomLimits::MAX_SIDE || z > SDicomLimits::MAX_PLANES)
        return true;
    return (x + margin) * (y + margin) * (z + margin) >
           static_cast<double>(SDicomLimits::MAX_VOXELS);
}

void noteTooLarge() { tvk::base::logNote("Warning: DICOM dataset is too large to be loaded"); }

//! 3 x 3 inverse by cofactors; false for a singular matrix.
bool invert(const double m[3][3], double out[3][3])
{
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
    const double inv = 1.0 / det;
    out[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * inv;
    out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv;
    out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv;
    out[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * inv;
    out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv;
    out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv;
    out[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * inv;
    out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv;
    out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv;
    return true;
}

int threadIndex()
{
#ifdef _OPENMP
    return omp_get_thread_num();
#else
    return 0;
#endif
}

//! Asks for huge pages for the untouched parts of a new volume: a few hundred
//! faults instead of ~10^5 when its pages are first written.
void adviseHugePages(CDensityVolume& volume)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t HUGE_PAGE = uintptr_t(2) << 20;
    auto& storage = volume.getStorage();
    for (int p = 0; p < storage.getParts(); ++p)
    {
        const auto begin = reinterpret_cast<uintptr_t>(storage.getPart(p));
        const uintptr_t end = begin + uintptr_t(storage.getPartLength(p)) * sizeof(short);
        const uintptr_t first = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
        const uintptr_t last = end & ~(HUGE_PAGE - 1);
        if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#else
    (void)volume;
#endif
}

//! Fills voxels with value, margins included, spread over all threads. With
//! skip, the inner part (x, y inside the sizes) of the planes it marks is left
//! alone: the loading writes those once.
void fillParallel(CDensityVolume& volume, short value, const std::vector<char>* skip = nullptr)
{
    auto& storage = volume.getStorage();
    const int m = volume.getMargin();
    const int w = volume.getXSize(), h = volume.getYSize(), d = volume.getZSize();
    const std::vector<short> row(static_cast<size_t>(volume.getRowStride()), value);
#pragma omp parallel for schedule(dynamic, 4)
    for (int z = -m; z < d + m; ++z)
    {
        const bool inner = skip && z >= 0 && z < d && (*skip)[z];
        for (int y = -m; y < h + m; ++y)
        {
            if (inner && y >= 0 && y < h)
            {
                tvk::img::writeElements(storage, volume.getIdx(-m, y, z), row.data(), m);
                tvk::img::writeElements(storage, volume.getIdx(w, y, z), row.data(), m);
            }
            else
            {
                tvk::img::writeElements(storage, volume.getIdx(-m, y, z), row.data(),
                                        volume.getRowStride());
            }
        }
    }
}

//! Loads the pixels of the placed slices straight into their planes, the files
//! spread over all threads. The calling thread also makes the recorded
//! progress calls as files complete; a false answer stops the loading.
bool fillPlanes(const CSerieInfo& serie, const std::vector<SItem>& items,
                const std::vector<int>& planeOf, const std::vector<int>& calls, int total,
                const CSeriesImport::tProgressFunc& progress, CDensityVolume& volume)
{
    // Per file, the (frame, plane) pairs to fill.
    std::vector<std::vector<std::pair<int, int>>> work(serie.getNumOfFiles());
    for (size_t i = 0; i < items.size(); ++i)
        if (planeOf[i] >= 0) work[items[i].file].emplace_back(items[i].frame, planeOf[i]);
    std::vector<int> files;
    for (int f = 0; f < serie.getNumOfFiles(); ++f)
        if (!work[f].empty()) files.push_back(f);

    const int n = static_cast<int>(files.size());
    std::atomic<int> completed{0};
    std::atomic<bool> stop{false};
    bool failed = false;
    bool cancelled = false;
    size_t nextCall = 0;
    std::exception_ptr error;
    auto callUpTo = [&](int filesDone)
    {
        const size_t upTo =
            n > 0 ? calls.size() * static_cast<size_t>(filesDone) / static_cast<size_t>(n)
                  : calls.size();
        for (; nextCall < upTo && !cancelled; ++nextCall)
            if (!progress(calls[nextCall], total)) cancelled = true;
    };
#pragma omp parallel
    {
#pragma omp for schedule(dynamic, 1) nowait
        for (int j = 0; j < n; ++j)
        {
            if (stop.load(std::memory_order_relaxed)) continue;
            try
            {
                const int f = files[j];
                if (!CDicomLoader::loadPlanesFile(serie.getFilePath(f), work[f], volume))
                {
#pragma omp critical(ostrada_series_import_error)
                    failed = true;
                    stop = true;
                }
                const int now = ++completed;
                if (threadIndex() == 0)
                {
                    callUpTo(now);
                    if (cancelled) stop = true;
                }
            }
            catch (...)
            {
#pragma omp critical(ostrada_series_import_error)
                if (!error) error = std::current_exception();
                stop = true;
            }
        }
    }
    if (error) std::rethrow_exception(error);
    if (failed || cancelled) return false;
    callUpTo(n);
    return !cancelled;
}

//! Fills each free plane between taken planes from its nearest taken neighbours.
void interpolateMissing(CDensityVolume& volume, const std::vector<char>& taken, int width,
                        int height)
{
    const int depth = static_cast<int>(taken.size());
    int fi = -1, la = -1;
    for (int z = 0; z < depth; ++z)
        if (taken[z])
        {
            if (fi < 0) fi = z;
            la = z;
        }
    if (fi < 0 || fi >= la)
    {
        tvk::base::logNote("Warning: Cannot interpolate missing slices");
        return;
    }
    int prev = fi;
    for (int z = fi + 1; z < la; ++z)
    {
        if (taken[z])
        {
            prev = z;
            continue;
        }
        int next = z + 1;
        while (!taken[next]) ++next;
        const double w = static_cast<double>(z - prev) / static_cast<double>(next - prev);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                volume.at(x, y, z) = static_cast<short>(static_cast<int>(
                    volume.get(x, y, prev) * (1.0 - w) + volume.get(x, y, next) * w));
        tvk::base::logNote("Warning: Missing slice was interpolated");
    }
}

}  // namespace

bool CSeriesImport::buildVolume(const CSerieInfo& serie, const tProgressFunc& progress,
                                CDensityVolume& result, CDicomSlice& reference)
{
    // 1. Counts.
    const int fileCount = serie.getNumOfFiles();
    const int positionCount = serie.getNumOfPositions();
    if (positionCount <= 0) return false;

    // 2. Reference slice and frame.
    if (!serie.loadSlice(fileCount / 2, reference, true)) return false;
    double u[3], v[3], n[3];
    std::copy(reference.getRowDirection(), reference.getRowDirection() + 3, u);
    std::copy(reference.getColumnDirection(), reference.getColumnDirection() + 3, v);
    n[0] = u[1] * v[2] - u[2] * v[1];
    n[1] = u[2] * v[0] - u[0] * v[2];
    n[2] = u[0] * v[1] - u[1] * v[0];
    normalizeVector(u);
    normalizeVector(v);
    normalizeVector(n);
    const int width = reference.getXSize();
    const int height = reference.getYSize();
    const double dx = reference.getDX();
    const double dy = reference.getDY();

    // 3. Geometry of every frame of every file, read on all threads; the
    // orientation check and the progress calls then run in file order. The
    // pixels stay on disk until their plane is known (step 9).
    int total = 2 * positionCount + 1;
    int done = 0;
    int skipped = 0;
    std::vector<SItem> items;
    std::vector<CSerieInfo::tSliceList> loaded(fileCount);
    std::vector<char> ok(fileCount, 0);
    parallelFor(fileCount, [&](int i) { ok[i] = serie.loadSlices(i, loaded[i], false) ? 1 : 0; });
    for (int i = 0; i < fileCount; ++i)
    {
        if (!ok[i]) return false;
        for (size_t frame = 0; frame < loaded[i].size(); ++frame)
        {
            const auto& s = loaded[i][frame];
            double r[3], c[3];
            std::copy(s->getRowDirection(), s->getRowDirection() + 3, r);
            std::copy(s->getColumnDirection(), s->getColumnDirection() + 3, c);
            normalizeVector(r);
            normalizeVector(c);
            s->setRowDirection(r[0], r[1], r[2]);
            s->setColumnDirection(c[0], c[1], c[2]);
            if (std::equal(r, r + 3, u) && std::equal(c, c + 3, v))
            {
                s->setPosition(dot(s->getImagePosition(), n));
                items.push_back({s, i, static_cast<int>(frame)});
                if (!progress(done, total)) return false;
            }
            else
            {
                ++skipped;
                tvk::base::logNote("Warning: Differently oriented slice was found");
            }
            ++done;
        }
    }
    loaded.clear();

    // 4. Too many rejects.
    if (skipped > positionCount / 10)
    {
        tvk::base::logNote("Warning: Cannot load DICOM datasets with varying image orientation");
        return false;
    }
    if (items.empty()) return false;

    // 5. Order.
    sortByPosition(items);

    // 6. Badly placed end slices.
    auto d = [&](size_t i) { return items[i].slice->getPosition(); };
    if (items.size() > 2 && 2.0 * std::fabs(d(1) - d(2)) < std::fabs(d(0) - d(1)))
    {
        items.erase(items.begin());
        ++done;
        tvk::base::logNote("Warning: Wrongly positioned slice was found");
    }
    if (items.size() > 2)
    {
        const size_t last = items.size() - 1;
        if (2.0 * std::fabs(d(last - 1) - d(last - 2)) < std::fabs(d(last) - d(last - 1)))
        {
            items.pop_back();
            ++done;
            tvk::base::logNote("Warning: Wrongly positioned slice was found");
        }
    }

    // 7. Spacing.
    const double first = d(0);
    const double last = d(items.size() - 1);
    double spacing = items.size() <= 1 ? reference.getThickness() : medianSpacing(items);
    if (!(spacing > 0.0) || !std::isfinite(spacing)) return false;

    // 8. Working volume, refused before allocation when it would be absurd.
    const double planes = std::trunc((last - first) / spacing + 0.5) + 1.0;
    if (tooLarge(width, height, planes))
    {
        noteTooLarge();
        return false;
    }
    const int depth = static_cast<int>(planes);
    CDensityVolume working(width, height, depth, CDensityVolume::DEFAULT_MARGIN);
    adviseHugePages(working);
    working.setVoxel(dx, dy, spacing);
    std::vector<char> taken(depth, 0);

    // 9. Placing: planes are chosen in list order, then the pixels are loaded
    // straight into them. The progress calls are recorded with the done value
    // each would see and made as the loading proceeds.
    std::vector<int> planeOf(items.size(), -1);
    std::vector<int> calls;
    for (size_t i = 0; i < items.size(); ++i)
    {
        const int k = static_cast<int>(std::trunc((d(i) - first) / spacing + 0.5));
        if (k < 0 || k >= depth)
        {
            ++done;
            continue;
        }
        if (!taken[k])
        {
            taken[k] = 1;
            planeOf[i] = k;
        }
        else
        {
            tvk::base::logNote("Warning: Overlapping slices was detected");
        }
        calls.push_back(done);
        ++done;
    }
    // Air everywhere the slices do not write; every voxel is written once.
    fillParallel(working, AIR, &taken);
    if (!fillPlanes(serie, items, planeOf, calls, total, progress, working)) return false;

    // 10. Missing planes.
    interpolateMissing(working, taken, width, height);

    // 11. Axial test.
    if (std::fabs(1.0 - u[0]) < 0.001 && std::fabs(1.0 - v[1]) < 0.001 &&
        std::fabs(1.0 - n[2]) < 0.001)
    {
        result.makeRef(working);
        result.setVoxel(dx, dy, spacing);
        return true;
    }

    // 12. Resampling onto the patient axes.
    // 12.1 The normal from the positions of the two middle slices.
    const size_t count = items.size();
    if (count > 1)
    {
        double dir[3];
        const double* a = items[count / 2].slice->getImagePosition();
        const double* b = items[count / 2 - 1].slice->getImagePosition();
        for (int i = 0; i < 3; ++i) dir[i] = a[i] - b[i];
        normalizeVector(dir);
        if (dot(dir, n) < 0)
            for (double& c : dir) c = -c;
        std::copy(dir, dir + 3, n);
    }
    for (auto& item : items) item.slice->setPosition(dot(item.slice->getImagePosition(), n));
    sortByPosition(items);
    if (count > 1) spacing = medianSpacing(items);
    if (!(spacing > 0.0) || !std::isfinite(spacing)) return false;
    items.clear();

    // 12.2 M has the rows u, v, n: a slice-frame offset s lies at M^T s in patient axes.
    const double m[3][3] = {{u[0], u[1], u[2]}, {v[0], v[1], v[2]}, {n[0], n[1], n[2]}};
    double mt[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) mt[r][c] = m[c][r];
    // 12.3 Bounding box of the working volume in patient axes.
    const double sizes[3] = {dx, dy, spacing};
    const int extents[3] = {width, height, depth};
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (int corner = 0; corner < 8; ++corner)
    {
        double s[3];
        for (int a = 0; a < 3; ++a) s[a] = ((corner >> a) & 1) ? (extents[a] - 1) * sizes[a] : 0.0;
        for (int r = 0; r < 3; ++r)
        {
            const double p = mt[r][0] * s[0] + mt[r][1] * s[1] + mt[r][2] * s[2];
            lo[r] = std::min(lo[r], p);
            hi[r] = std::max(hi[r], p);
        }
    }
    // 12.4 Each patient axis takes the voxel size of the slice axis that maps onto it most closely.
    double out[3];
    for (int r = 0; r < 3; ++r)
    {
        int best = 0;
        for (int a = 1; a < 3; ++a)
            if (std::fabs(mt[r][a]) > std::fabs(mt[r][best])) best = a;
        out[r] = sizes[best];
    }
    // 12.5 Output size.
    double dims[3];
    for (int r = 0; r < 3; ++r) dims[r] = std::trunc((hi[r] - lo[r]) / out[r] + 1.0 + 0.5);
    if (tooLarge(dims[0], dims[1], dims[2]))
    {
        noteTooLarge();
        return false;
    }
    const int nx = static_cast<int>(dims[0]), ny = static_cast<int>(dims[1]),
              nz = static_cast<int>(dims[2]);
    // 12.6 Patient offsets map back to the slice frame through the inverse of M^T.
    double back[3][3];
    if (!invert(mt, back)) return false;
    // 12.7 Output volume.
    CDensityVolume resampled(nx, ny, nz, CDensityVolume::DEFAULT_MARGIN);
    adviseHugePages(resampled);
    fillParallel(resampled, AIR);
    resampled.setVoxel(out[0], out[1], out[2]);
    // 12.8 Source point q of output voxel (x, y, z), in working voxels: linear
    // in x, y and z, so each plane starts at q0 and steps by qx and qy.
    double qx[3], qy[3], qz[3], q00[3];
    for (int a = 0; a < 3; ++a)
    {
        qx[a] = back[a][0] * out[0] / sizes[a];
        qy[a] = back[a][1] * out[1] / sizes[a];
        qz[a] = back[a][2] * out[2] / sizes[a];
        q00[a] = (back[a][0] * lo[0] + back[a][1] * lo[1] + back[a][2] * lo[2]) / sizes[a];
    }
    total += nz;
    const int planeBatch = std::max(4, 2 * threadCount());
    for (int z0 = 0; z0 < nz; z0 += planeBatch)
    {
        const int z1 = std::min(nz, z0 + planeBatch);
        parallelFor(
            z1 - z0,
            [&](int j)
            {
                const int z = z0 + j;
                for (int y = 0; y < ny; ++y)
                {
                    double q[3];
                    for (int a = 0; a < 3; ++a) q[a] = q00[a] + z * qz[a] + y * qy[a];
                    for (int x = 0; x < nx; ++x, q[0] += qx[0], q[1] += qx[1], q[2] += qx[2])
                    {
                        if (working.checkPosition(static_cast<int>(q[0]), static_cast<int>(q[1]),
                                                  static_cast<int>(q[2])))
                            resampled.at(x, y, z) = working.interpolate(q);
                    }
                }
            });
        for (int z = z0; z < z1; ++z)
        {
            if (!progress(done, total)) return false;
            ++done;
        }
    }
    // 12.10 The working volume goes with this scope.
    result.makeRef(resampled);
    return true;
}

void CSeriesImport::storeVolume(CDensityVolume& volume, const CDicomSlice& reference, int entryId,
                                CDataStorage& storage)
{
    // Everything that can fail happens before the entry's data are touched.
    volume.mirrorMargin();
    CObjectPtr<CDensityData> data(storage.getEntry(entryId, ENTRY_READ));
    data->makeRef(volume);
    data->setDicomInfo(reference);
    data->setPatientData(true);
    storage.invalidate(data.getEntry(), 0);
}

bool CSeriesImport::importInto(const CSerieInfo& serie, const tProgressFunc& progress, int entryId,
                               CDataStorage& storage)
{
    CDensityVolume volume;
    CDicomSlice reference;
    if (!buildVolume(serie, progress, volume, reference)) return false;
    storeVolume(volume, reference, entryId, storage);
    return true;
}

bool CSeriesImport::importInto(const CSerieInfo& serie, const tProgressFunc& progress, int entryId)
{
    return importInto(serie, progress, entryId, *CDataStorage::getInstance());
}

void CSeriesImport::describe(const CSerieInfo& serie, CImageLoaderInfo& info)
{
    info.getFileNames().clear();
    for (int i = 0; i < serie.getNumOfFiles(); ++i)
        info.getFileNames().push_back(serie.getFilePath(i));
    info.setSeriesUid(serie.getSeriesUid());
}

}  // namespace data
