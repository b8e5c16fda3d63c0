#include "data/volume/SeriesImport.h"

#include "base/HugePages.h"
#include "base/Log.h"
#include "data/volume/DensityData.h"
#include "data/dicom/Dicom.h"
#include "data/dicom/DicomLoader.h"
#include "data/storage/ObjectPtr.h"
#include "data/dicom/Series.h"
#include "data/slices/SliceParallel.h"
#include "data/document/SmallObjects.h"
#include "data/storage/Storage.h"
#include "image/Bounds.h"
#include "image/DensityVolume.h"
#include "image/DicomSlice.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <osg/Matrixd>
#include <osg/Vec3d>

#ifdef _OPENMP
#include <omp.h>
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

//! Threads of the import: the process's OpenMP setting (OMP_NUM_THREADS), at
//! most one per core.
int threadCount()
{
#ifdef _OPENMP
    return std::max(1, omp_get_max_threads());
#else
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
#endif
}

osg::Vec3d vec(const double* a) { return osg::Vec3d(a[0], a[1], a[2]); }

//! The slice frame of the series: row u, column v and normal n of the middle
//! file, normalised; every accepted slice has exactly these directions.
struct SSliceFrame
{
    double u[3];
    double v[3];
    double n[3];
};

//! The progress callback with the running count and total that every step advances.
struct SProgressCount
{
    const CSeriesImport::tProgressFunc& progress;
    int done;
    int total;
    bool report() const { return progress(done, total); }
};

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

//! Runs body(i) for i in [0, n), a grain of indices at a time, on the
//! import's threads; a thread the system holds back never holds up the
//! others. The first exception reaches the calling thread once every begun
//! grain has ended.
template <class F>
void parallelFor(int n, F body, int grain = 1)
{
    parallelChunks(
        n, grain,
        [&](int begin, int end)
        {
            for (int i = begin; i < end; ++i) body(i);
        },
        threadCount());
}

//! The working or resampled volume fits the bounds every volume keeps; refused
//! with a note before anything is allocated.
bool fitsBounds(double x, double y, double z)
{
    constexpr double side = static_cast<double>(tvk::img::SBounds::MAX_SIDE);
    if (!(x >= 1 && y >= 1 && z >= 1 && x <= side && y <= side && z <= side) ||
        !CSeriesImport::SSeriesSize{static_cast<int>(x), static_cast<int>(y), static_cast<int>(z)}
             .fitsBounds())
    {
        tvk::base::logNote("Warning: DICOM dataset is too large to be loaded");
        return false;
    }
    return true;
}

//! Asks for huge pages for the untouched parts of a new volume: a few hundred
//! faults instead of ~10^5 when its pages are first written.
void adviseHugePages(CDensityVolume& volume)
{
    auto& storage = volume.getStorage();
    for (int p = 0; p < storage.getParts(); ++p)
        tvk::base::adviseHugePages(storage.getPart(p),
                                   std::size_t(storage.getPartLength(p)) * sizeof(short));
}

//! Fills plane z with value, margin included; row holds a row stride of it.
void fillPlane(CDensityVolume& volume, int z, const std::vector<short>& row)
{
    const int m = volume.getMargin();
    for (int y = -m; y < volume.getYSize() + m; ++y)
        tvk::img::writeElements(volume.getStorage(), volume.getIdx(-m, y, z), row.data(),
                                volume.getRowStride());
}

//! Fills voxels with value, margins included, spread over all threads.
void fillParallel(CDensityVolume& volume, short value)
{
    const int m = volume.getMargin();
    const std::vector<short> row(static_cast<size_t>(volume.getRowStride()), value);
#pragma omp parallel for schedule(dynamic, 4)
    for (int z = -m; z < volume.getZSize() + m; ++z) fillPlane(volume, z, row);
}

//! Loads the pixels of the placed slices straight into their planes, each
//! written whole, and fills the planes no slice takes (margin planes
//! included) with air: every voxel once, in one pass spread over all threads.
//! The calling thread also makes the recorded progress calls as files
//! complete; a false answer stops the loading.
bool fillPlanes(const CSerieInfo& serie, const std::vector<SItem>& items,
                std::vector<CDicomLoader::tOpenedFile>& opened, const std::vector<int>& planeOf,
                const std::vector<char>& taken, const std::vector<int>& calls, int total,
                const CSeriesImport::tProgressFunc& progress, CDensityVolume& volume)
{
    // Per file, the (frame, plane) pairs to fill.
    std::vector<std::vector<std::pair<int, int>>> work(serie.getNumOfFiles());
    for (size_t i = 0; i < items.size(); ++i)
        if (planeOf[i] >= 0) work[items[i].file].emplace_back(items[i].frame, planeOf[i]);
    // The work in plane order, a file at its first plane, -1 for a plane of air:
    // each thread takes a run of neighbouring planes, about a huge page, so
    // that a new page is first written by one thread, not zeroed by several.
    std::vector<std::pair<int, int>> order;  // (plane, file)
    int n = 0;
    for (int f = 0; f < serie.getNumOfFiles(); ++f)
        if (!work[f].empty())
        {
            order.emplace_back(work[f].front().second, f);
            ++n;
        }
    const int m = volume.getMargin();
    for (int z = -m; z < volume.getZSize() + m; ++z)
        if (z < 0 || z >= volume.getZSize() || !taken[z]) order.emplace_back(z, -1);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const double planeBytes =
        2.0 * volume.getRowStride() * (volume.getYSize() + 2.0 * volume.getMargin());
    const int run = std::max(1, static_cast<int>(std::ceil((2 << 20) / planeBytes)));
    const std::vector<short> air(static_cast<size_t>(volume.getRowStride()), AIR);

    std::atomic<int> completed{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    bool cancelled = false;
    size_t nextCall = 0;
    const std::thread::id caller = std::this_thread::get_id();
    auto callUpTo = [&](int filesDone)
    {
        const size_t upTo =
            n > 0 ? calls.size() * static_cast<size_t>(filesDone) / static_cast<size_t>(n)
                  : calls.size();
        for (; nextCall < upTo && !cancelled; ++nextCall)
            if (!progress(calls[nextCall], total)) cancelled = true;
    };
    parallelFor(
        static_cast<int>(order.size()),
        [&](int j)
        {
            if (stop.load(std::memory_order_relaxed)) return;
            const int f = order[size_t(j)].second;
            if (f < 0)
            {
                fillPlane(volume, order[size_t(j)].first, air);
                return;
            }
            // The file's header goes as soon as its pixels are in.
            CDicomLoader::tOpenedFile file = std::move(opened[size_t(f)]);
            bool loaded = false;
            try
            {
                loaded = CDicomLoader::loadPlanesFile(serie.getFilePath(f), work[f], volume,
                                                      std::move(file));
            }
            catch (...)
            {
                stop = true;
                throw;
            }
            if (!loaded)
            {
                failed = true;
                stop = true;
            }
            const int now = ++completed;
            if (std::this_thread::get_id() == caller)
            {
                callUpTo(now);
                if (cancelled) stop = true;
            }
        },
        run);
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

//! Reads the middle file of the series (in scan order) with its pixels: it
//! fixes the slice frame, the image size and the pixel sizes of the volume.
bool readReference(const CSerieInfo& serie, CDicomSlice& reference, SSliceFrame& frame)
{
    if (!serie.loadSlice(serie.getNumOfFiles() / 2, reference, true)) return false;
    std::copy(reference.getRowDirection(), reference.getRowDirection() + 3, frame.u);
    std::copy(reference.getColumnDirection(), reference.getColumnDirection() + 3, frame.v);
    const osg::Vec3d n = vec(frame.u) ^ vec(frame.v);
    std::copy(n.ptr(), n.ptr() + 3, frame.n);
    normalizeVector(frame.u);
    normalizeVector(frame.v);
    normalizeVector(frame.n);
    return true;
}

//! Key of a slice's position, as the directory scan makes it.
CDicom::tPositionKey positionKey(const CDicomSlice& slice)
{
    const double* p = slice.getImagePosition();
    CDicom::tPositionKey key{{0, 0, 0}};
    CDicom::makePositionKey(p[0], p[1], p[2], key);  // the loaders checked the range
    return key;
}

//! The geometry of every frame of every file, read on all threads without
//! pixels (they stay on disk until their plane is known); the checks and the
//! progress calls then run in file order. A slice of another orientation is
//! left out with a note. A folder copied twice into itself holds every image
//! twice: the same SOP Instance UID and frame at the same position is read
//! once; the same image at two positions fails the import.
bool collectSlices(const CSerieInfo& serie, const SSliceFrame& frame, SProgressCount& count,
                   int& skipped, std::vector<SItem>& items,
                   std::vector<CDicomLoader::tOpenedFile>& opened)
{
    const int fileCount = serie.getNumOfFiles();
    std::vector<CSerieInfo::tSliceList> loaded(fileCount);
    std::vector<char> ok(fileCount, 0);
    // Each file is read once: what is read here is kept for its pixels.
    opened.assign(size_t(fileCount), nullptr);
    parallelFor(fileCount,
                [&](int i)
                {
                    ok[i] = CDicomLoader::loadSlicesFile(serie.getFilePath(i), loaded[i], false,
                                                         &opened[size_t(i)])
                                ? 1
                                : 0;
                });
    std::map<std::pair<std::string, int>, CDicom::tPositionKey> seen;
    int duplicates = 0;
    for (int i = 0; i < fileCount; ++i)
    {
        if (!ok[i]) return false;
        for (size_t f = 0; f < loaded[i].size(); ++f)
        {
            const auto& s = loaded[i][f];
            double r[3], c[3];
            std::copy(s->getRowDirection(), s->getRowDirection() + 3, r);
            std::copy(s->getColumnDirection(), s->getColumnDirection() + 3, c);
            normalizeVector(r);
            normalizeVector(c);
            s->setRowDirection(r[0], r[1], r[2]);
            s->setColumnDirection(c[0], c[1], c[2]);
            // Exact equality: a slice tilted by the last bit is another orientation.
            if (!std::equal(r, r + 3, frame.u) || !std::equal(c, c + 3, frame.v))
            {
                ++skipped;
                tvk::base::logNote("Warning: Differently oriented slice was found");
                ++count.done;
                continue;
            }
            if (!s->getInstanceUid().empty())
            {
                const auto key = positionKey(*s);
                const auto [at, first] =
                    seen.emplace(std::make_pair(s->getInstanceUid(), s->getFrame()), key);
                if (!first && at->second != key)
                {
                    tvk::base::logNote("Warning: One image (SOP Instance UID " +
                                       s->getInstanceUid() + ") lies at two positions");
                    return false;
                }
                if (!first)
                {
                    ++duplicates;
                    ++count.done;
                    continue;
                }
            }
            s->setPosition(vec(s->getImagePosition()) * vec(frame.n));
            items.push_back({s, i, static_cast<int>(f)});
            if (!count.report()) return false;
            ++count.done;
        }
    }
    if (duplicates > 0)
        tvk::base::logNote("Note: " + std::to_string(duplicates) +
                           " images present twice in the series were read once");
    return true;
}

//! Two different images at one position come from different acquisitions (or
//! a damaged series): which one the volume should show cannot be told, so the
//! import is refused rather than one of them dropped. items are sorted.
bool onlyOneImagePerPosition(const std::vector<SItem>& items)
{
    for (size_t i = 1; i < items.size(); ++i)
    {
        const CDicomSlice& a = *items[i - 1].slice;
        const CDicomSlice& b = *items[i].slice;
        if (positionKey(a) != positionKey(b)) continue;
        const double* p = b.getImagePosition();
        tvk::base::logNote("Warning: Different images lie at one position (" +
                           std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " +
                           std::to_string(p[2]) + " mm): " +
                           (a.getInstanceUid().empty() ? std::string("an image without UID")
                                                       : a.getInstanceUid()) +
                           " and " +
                           (b.getInstanceUid().empty() ? std::string("an image without UID")
                                                       : b.getInstanceUid()));
        return false;
    }
    return true;
}

//! A first or last slice much farther from its neighbour than the next gap is
//! a scout or a stray slice: dropped, at most one at each end.
void dropStrayEndSlices(std::vector<SItem>& items, int& done)
{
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
}

//! The plane spacing (the median gap between neighbouring slices, robust against
//! a missing slice, or the slice thickness of a one-slice series) outside the
//! voxel-size bounds, as for slices nanometres apart or gaps of kilometres, would
//! make a volume no load accepts: refused with a note.
bool usableSpacing(double spacing)
{
    if (tvk::img::SBounds::isVoxelSize(spacing)) return true;
    tvk::base::logNote("Warning: Slice spacing of " + std::to_string(spacing) +
                       " mm lies outside " + std::to_string(tvk::img::SBounds::MIN_VOXEL_SIZE) +
                       " to " + std::to_string(tvk::img::SBounds::MAX_VOXEL_SIZE) + " mm");
    return false;
}

//! Chooses each slice's plane in list order; a plane taken twice keeps its first
//! slice with a note. The progress calls are recorded with the count each would
//! see, to be made while the pixels load.
void choosePlanes(const std::vector<SItem>& items, double spacing, int depth,
                  std::vector<char>& taken, std::vector<int>& planeOf, std::vector<int>& calls,
                  int& done)
{
    const double first = items.front().slice->getPosition();
    planeOf.assign(items.size(), -1);
    for (size_t i = 0; i < items.size(); ++i)
    {
        const int k =
            static_cast<int>(std::trunc((items[i].slice->getPosition() - first) / spacing + 0.5));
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
}

bool isAxial(const SSliceFrame& f)
{
    return std::fabs(1.0 - f.u[0]) < 0.001 && std::fabs(1.0 - f.v[1]) < 0.001 &&
           std::fabs(1.0 - f.n[2]) < 0.001;
}

//! A tilted gantry shears the stack: the true slice normal is the direction from
//! one middle slice to the next, not u x v. Positions and spacing follow it.
bool realignNormal(std::vector<SItem>& items, SSliceFrame& frame, double& spacing)
{
    const size_t count = items.size();
    if (count > 1)
    {
        double dir[3];
        const double* a = items[count / 2].slice->getImagePosition();
        const double* b = items[count / 2 - 1].slice->getImagePosition();
        for (int i = 0; i < 3; ++i) dir[i] = a[i] - b[i];
        normalizeVector(dir);
        if (vec(dir) * vec(frame.n) < 0)
            for (double& c : dir) c = -c;
        std::copy(dir, dir + 3, frame.n);
    }
    for (auto& item : items)
        item.slice->setPosition(vec(item.slice->getImagePosition()) * vec(frame.n));
    sortByPosition(items);
    if (count > 1) spacing = medianSpacing(items);
    return usableSpacing(spacing);
}

//! Resamples the working volume (planes along the slice frame) onto the patient
//! axes. M has the rows u, v, n, so a slice-frame offset s lies at M^T s; each
//! output voxel is traced back through the inverse, which is not the transpose
//! once the normal was realigned.
bool resampleToPatientAxes(const CDensityVolume& working, const SSliceFrame& frame,
                           SProgressCount& count, CDensityVolume& result)
{
    const double sizes[3] = {working.getDX(), working.getDY(), working.getDZ()};
    const int extents[3] = {working.getXSize(), working.getYSize(), working.getZSize()};
    // osg's matrices act on row vectors: p * mt is M^T p.
    const osg::Matrixd mt(frame.u[0], frame.u[1], frame.u[2], 0.0, frame.v[0], frame.v[1],
                          frame.v[2], 0.0, frame.n[0], frame.n[1], frame.n[2], 0.0, 0.0, 0.0, 0.0,
                          1.0);
    osg::Matrixd back;
    if (!back.invert(mt) || !back.valid()) return false;

    // Bounding box of the working volume in patient axes.
    osg::Vec3d lo(HUGE_VAL, HUGE_VAL, HUGE_VAL), hi(-HUGE_VAL, -HUGE_VAL, -HUGE_VAL);
    for (int corner = 0; corner < 8; ++corner)
    {
        osg::Vec3d s;
        for (int a = 0; a < 3; ++a) s[a] = ((corner >> a) & 1) ? (extents[a] - 1) * sizes[a] : 0.0;
        const osg::Vec3d p = s * mt;
        for (int r = 0; r < 3; ++r)
        {
            lo[r] = std::min(lo[r], p[r]);
            hi[r] = std::max(hi[r], p[r]);
        }
    }
    // Each patient axis takes the voxel size of the slice axis that maps onto it
    // most closely, so a coronal series keeps its fine pixels along x and z.
    double out[3];
    for (int r = 0; r < 3; ++r)
    {
        int best = 0;
        for (int a = 1; a < 3; ++a)
            if (std::fabs(mt(a, r)) > std::fabs(mt(best, r))) best = a;
        out[r] = sizes[best];
    }
    double dims[3];
    for (int r = 0; r < 3; ++r) dims[r] = std::trunc((hi[r] - lo[r]) / out[r] + 1.0 + 0.5);
    if (!fitsBounds(dims[0], dims[1], dims[2])) return false;
    const int nx = static_cast<int>(dims[0]), ny = static_cast<int>(dims[1]),
              nz = static_cast<int>(dims[2]);

    CDensityVolume resampled(nx, ny, nz, CDensityVolume::DEFAULT_MARGIN);
    adviseHugePages(resampled);
    fillParallel(resampled, AIR);
    resampled.setVoxel(out[0], out[1], out[2]);
    // The source point q of output voxel (x, y, z), in working voxels, is linear
    // in x, y and z: each row starts at q0 and steps by qx.
    double qx[3], qy[3], qz[3], q00[3];
    for (int a = 0; a < 3; ++a)
    {
        qx[a] = back(0, a) * out[0] / sizes[a];
        qy[a] = back(1, a) * out[1] / sizes[a];
        qz[a] = back(2, a) * out[2] / sizes[a];
        q00[a] = (back(0, a) * lo[0] + back(1, a) * lo[1] + back(2, a) * lo[2]) / sizes[a];
    }
    count.total += nz;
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
            if (!count.report()) return false;
            ++count.done;
        }
    }
    result.makeRef(resampled);
    return true;
}

}  // namespace

bool CSeriesImport::buildVolume(const CSerieInfo& serie, const tProgressFunc& progress,
                                CDensityVolume& result, CDicomSlice& reference)
{
    const int positionCount = serie.getNumOfPositions();
    if (positionCount <= 0)
    {
        tvk::base::logNote("Warning: No file of the series has a usable image position");
        return false;
    }
    SSliceFrame frame;
    if (!readReference(serie, reference, frame)) return false;

    SProgressCount count{progress, 0, 2 * positionCount + 1};
    int skipped = 0;
    std::vector<SItem> items;
    std::vector<CDicomLoader::tOpenedFile> opened;
    if (!collectSlices(serie, frame, count, skipped, items, opened)) return false;
    // A few odd slices are scouts or localisers; more mean a mixed series.
    if (skipped > positionCount / 10)
    {
        tvk::base::logNote("Warning: Cannot load DICOM datasets with varying image orientation");
        return false;
    }
    if (items.empty()) return false;

    sortByPosition(items);
    if (!onlyOneImagePerPosition(items)) return false;
    dropStrayEndSlices(items, count.done);
    double spacing = items.size() <= 1 ? reference.getThickness() : medianSpacing(items);
    if (!usableSpacing(spacing)) return false;

    // The working volume has one plane per spacing step from the first slice to the
    // last, refused before allocation when that would be absurd.
    const double planes =
        std::trunc((items.back().slice->getPosition() - items.front().slice->getPosition()) /
                       spacing +
                   0.5) +
        1.0;
    const int width = reference.getXSize();
    const int height = reference.getYSize();
    if (!fitsBounds(width, height, planes)) return false;
    const int depth = static_cast<int>(planes);
    CDensityVolume working(width, height, depth, CDensityVolume::DEFAULT_MARGIN);
    adviseHugePages(working);
    working.setVoxel(reference.getDX(), reference.getDY(), spacing);

    std::vector<char> taken(depth, 0);
    std::vector<int> planeOf;
    std::vector<int> calls;
    choosePlanes(items, spacing, depth, taken, planeOf, calls, count.done);
    const bool filled =
        fillPlanes(serie, items, opened, planeOf, taken, calls, count.total, progress, working);
    opened.clear();
    if (!filled) return false;
    interpolateMissing(working, taken, width, height);

    if (isAxial(frame))
    {
        result.makeRef(working);
        return true;
    }
    if (!realignNormal(items, frame, spacing)) return false;
    items.clear();
    working.setVoxel(reference.getDX(), reference.getDY(), spacing);
    return resampleToPatientAxes(working, frame, count, result);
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

std::int64_t CSeriesImport::SSeriesSize::voxelsWithMargin() const
{
    return tvk::img::SBounds::voxelsWithMargin(x, y, z, CDensityVolume::DEFAULT_MARGIN);
}

bool CSeriesImport::SSeriesSize::fitsBounds() const
{
    return tvk::img::SBounds::isVolumeSize(x, y, z, CDensityVolume::DEFAULT_MARGIN);
}

CSeriesImport::SSeriesSize CSeriesImport::seriesSize(const CSerieInfo& serie,
                                                     const CDicomSlice& middle)
{
    return SSeriesSize{middle.getXSize(), middle.getYSize(), serie.getNumOfPositions()};
}

void CSeriesImport::describe(const CSerieInfo& serie, CImageLoaderInfo& info)
{
    info.getFileNames().clear();
    for (int i = 0; i < serie.getNumOfFiles(); ++i)
        info.getFileNames().push_back(serie.getFilePath(i));
    info.setSeriesUid(serie.getSeriesUid());
}

}  // namespace data
