/*
 * Builds the three axis-aligned slices of the active density volume. A slice is either a cut at
 * m_position along its axis or a maximum or average projection along that axis, and the result is
 * coloured into the texture. update enters updateSlice<Axis>. In cut mode it reads the density
 * plane, and the region plane when available, with cutPlane, then calls colorize. In projection
 * mode it calls project, which picks an accumulator type, runs one of the projectAlong functions
 * and calls colorizeAutoContrast. Large cuts and projections are split over threads with
 * parallelChunks, and each chunk writes rows of its own.
 */
#include "data/slices/OrthoSlice.h"

#include "base/Sanitizers.h"
#include "data/document/EntryTable.h"
#include "data/document/GlobalSignals.h"
#include "data/slices/SliceParallel.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"
#include "data/volume/DensityData.h"
#include "data/volume/RegionData.h"
#include "image/StorageCopy.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <thread>
#include <type_traits>
#include <vector>

namespace data
{
namespace
{
// Cuts and projections of this many voxels or more share the work between threads.
constexpr long long PARALLEL_VOXELS = 1 << 16;
// Partial images of an axial projection: as many as there are cores to share the planes.
const int PROJECTION_PARTS = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

//! Pointer to the x row (y, z) of a volume: straight into the storage when the
//! row lies in one part, else a copy in buffer.
template <class V>
const typename V::tVoxel* rowOf(const V& volume, int y, int z,
                                std::vector<typename V::tVoxel>& buffer)
{
    // n is the row length. A whole x row is n consecutive storage indices starting at getIdx(0, y,
    // z).
    const int n = volume.getXSize();
    const int index = volume.getIdx(0, y, z);
    int run = 0;
    // run comes back as the number of voxels the returned pointer covers. Only when that reaches
    // the whole row is the storage read in place.
    const auto* p = volume.getStorage().getRun(index, run);
    if (run >= n) return p;
    // The copy goes into the caller's buffer, so the returned pointer is only good until the next
    // call with that same buffer.
    buffer.resize(static_cast<std::size_t>(n));
    tvk::img::readElements(volume.getStorage(), index, buffer.data(), n);
    return buffer.data();
}

//! Sizes of the cut of an ortho slice over a volume, and the size along its axis.
template <int Axis>
void cutGeometry(const tvk::img::CVolumeBase& v, int& w, int& h, int& depth)
{
    // w and h are the image's columns and rows, and depth is the range of the position. For
    // example, a 400x300x200 volume with Axis 1 gives w 400, h 200 and depth 300.
    if (Axis == 2)
        w = v.getXSize(), h = v.getYSize(), depth = v.getZSize();
    else if (Axis == 1)
        w = v.getXSize(), h = v.getZSize(), depth = v.getYSize();
    else
        w = v.getYSize(), h = v.getZSize(), depth = v.getXSize();
}

//! The plane at position of the volume into image (over their overlap); false,
//! with nothing copied, for a position outside the volume.
template <int Axis, class V>
bool cutPlane(const V& volume, int position, typename V::tImage& image)
{
    // Axial and coronal cuts: every image row is one contiguous x row of the volume, so rows are
    // copied whole.
    if (Axis != 0)
    {
        // Rows of the plane, copied by several threads: a cut is dragged interactively.
        const int depth = Axis == 2 ? volume.getZSize() : volume.getYSize();
        // A position outside the volume returns false and leaves the image as it was.
        if (position < 0 || position >= depth) return false;
        // The callers size the image to the cut itself, so the overlap is the whole plane; the
        // minimum only guards a smaller image.
        const int w = std::min(volume.getXSize(), image.getXSize());
        const int h = std::min(Axis == 2 ? volume.getYSize() : volume.getZSize(), image.getYSize());
        if (w <= 0) return true;
        // Each chunk holds about 32768 voxels. For example, w 512 gives 64 rows per chunk.
        parallelChunks(
            h, std::max(1, 32768 / w),
            [&](int r0, int r1)
            {
                for (int r = r0; r < r1; ++r)
                {
                    // Axis 2 reads row y = r at z = position. Axis 1 reads row z = r at y =
                    // position, so image row r runs along z.
                    const int index =
                        Axis == 2 ? volume.getIdx(0, r, position) : volume.getIdx(0, position, r);
                    tvk::img::readElements(volume.getStorage(), index, image.getPtr(0, r), w);
                }
            });
        return true;
    }
    // For the sagittal cut, image columns run along y and image rows along z, and neighbouring y
    // voxels lie one row stride apart in storage.
    if (position < 0 || position >= volume.getXSize()) return false;
    // A sagittal cut reads one voxel per row: spread the rows over the threads.
    const int w = std::min(volume.getYSize(), image.getXSize());
    const int h = std::min(volume.getZSize(), image.getYSize());
    const int stride = volume.getRowStride();
    const auto& storage = volume.getStorage();
    // Each chunk covers about 4096 pixels. For example, w 400 gives 10 rows.
    parallelChunks(h, std::max(1, 4096 / std::max(1, w)),
                   [&](int z0, int z1)
                   {
                       for (int z = z0; z < z1; ++z)
                       {
                           auto* out = image.getPtr(0, z);
                           const int first = volume.getIdx(position, 0, z);
                           // When the first and last voxels of the strided column lie in one
                           // storage part, one direct pointer serves the whole column. Otherwise
                           // each voxel is fetched with at().
                           if (w > 0 && V::tStorage::samePart(first, first + (w - 1) * stride))
                           {
                               int run = 0;
                               const auto* p = storage.getRun(first, run);
                               for (int y = 0; y < w; ++y) out[y] = p[y * stride];
                           }
                           else
                           {
                               for (int y = 0; y < w; ++y) out[y] = storage.at(first + y * stride);
                           }
                       }
                   });
    return true;
}

// The sum is multiplied by the reciprocal and truncated toward zero. For example, a sum of -7 over
// count 2 gives -3.5, which becomes -3.
template <class Acc>
short averageOf(Acc sum, int count)
{
    return static_cast<short>(static_cast<int>(static_cast<double>(sum) * (1.0 / count)));
}

// The inner loops run over rows that never overlap; "omp simd" says so, which
// the compiler cannot prove and would otherwise not vectorise at -O2.
// Hot loops of the projections, also built for AVX2 and picked at load time.
// The sanitizers' runtimes are not up when the loader runs the picking code.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && \
    !OSTRADA_UNDER_ASAN && !OSTRADA_UNDER_TSAN
#define OSTRADA_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define OSTRADA_VECTOR_CLONES
#endif

// __restrict promises that the accumulator and the row never overlap, which the simd loop relies
// on.
OSTRADA_VECTOR_CLONES
void maxRow(short* __restrict acc, const short* __restrict row, int n)
{
#pragma omp simd
    for (int x = 0; x < n; ++x) acc[x] = acc[x] > row[x] ? acc[x] : row[x];
}

OSTRADA_VECTOR_CLONES
void sumRow(int* __restrict acc, const short* __restrict row, int n)
{
#pragma omp simd
    for (int x = 0; x < n; ++x) acc[x] += row[x];
}

// The 64-bit sums only serve projections of 65536 planes or more, and they have neither clones nor
// simd.
void sumRow(long long* __restrict acc, const short* __restrict row, int n)
{
    for (int x = 0; x < n; ++x) acc[x] += row[x];
}

//! The largest value of a row.
OSTRADA_VECTOR_CLONES
short rowMaximum(const short* __restrict row, int n)
{
    // Sixteen independent lane maxima break the dependency chain so that the block loop
    // vectorises, and the leftovers are folded in afterwards. For example, n 37 gives two blocks
    // of 16 and a tail of 5. An empty row yields the smallest short.
    constexpr int LANES = 16;
    short lane[LANES];
    std::fill_n(lane, LANES, std::numeric_limits<short>::min());
    int x = 0;
    for (; x + LANES <= n; x += LANES)
    {
#pragma omp simd
        for (int k = 0; k < LANES; ++k) lane[k] = lane[k] > row[x + k] ? lane[k] : row[x + k];
    }
    short m = std::numeric_limits<short>::min();
    for (int k = 0; k < LANES; ++k) m = std::max(m, lane[k]);
    for (; x < n; ++x) m = std::max(m, row[x]);
    return m;
}

template <class Acc>
void accumulateRow(Acc* acc, const short* row, int n, bool maximum)
{
    // project instantiates a short accumulator only for maximum projections, so the type alone
    // selects the maximum.
    if constexpr (std::is_same_v<Acc, short>)
    {
        (void)maximum;
        maxRow(acc, row, n);
    }
    else
    {
        sumRow(acc, row, n);
    }
}

template <class Acc>
void finishRow(short* __restrict out, const Acc* __restrict acc, int n, bool maximum, int count)
{
    // Maxima already fit in a short. Sums are divided by count, the number of voxels summed along
    // the projection axis.
    if (maximum)
        for (int x = 0; x < n; ++x) out[x] = static_cast<short>(acc[x]);
    else
        for (int x = 0; x < n; ++x) out[x] = averageOf(acc[x], count);
}

//! Maximum (or average) along z into an x by y image. The planes stream through
//! in storage order; each chunk of planes gathers into an image of its own, and
//! the partial images are merged at the end.
template <class Acc>
void projectAlongZ(const CDensityData& v, CSlice::tDensityImage& image, bool maximum)
{
    // For example, nz 200 on 8 cores gives 8 parts with a grain of 25, so 8 partial images are
    // made. A volume below PARALLEL_VOXELS gets one part with a grain of nz, so a single image is
    // made.
    const int nx = v.getXSize(), ny = v.getYSize(), nz = v.getZSize();
    const std::size_t pixels = static_cast<std::size_t>(nx) * ny;
    const Acc start = maximum ? Acc(std::numeric_limits<short>::min()) : Acc(0);
    const bool parallel = static_cast<long long>(pixels) * nz >= PARALLEL_VOXELS;
    const int parts = parallel ? std::min(nz, PROJECTION_PARTS) : 1;
    const int grain = (nz + parts - 1) / parts;
    // There is one partial image per chunk of grain planes, which is ceil(nz / grain) images.
    std::vector<std::vector<Acc>> partial(static_cast<std::size_t>((nz + grain - 1) / grain));
    parallelChunks(nz, grain,
                   [&](int z0, int z1)
                   {
                       // z0 / grain picks this chunk's own slot, so no two chunks write the same
                       // image.
                       std::vector<Acc>& acc = partial[static_cast<std::size_t>(z0 / grain)];
                       acc.assign(pixels, start);
                       std::vector<short> buffer;
                       for (int z = z0; z < z1; ++z)
                           for (int y = 0; y < ny; ++y)
                               accumulateRow(&acc[static_cast<std::size_t>(y) * nx],
                                             rowOf(v, y, z, buffer), nx, maximum);
                   });
    // project returns early on an empty volume, so nz is at least 1 and partial[0] exists. The
    // merge runs on the calling thread.
    std::vector<Acc>& total = partial[0];
    for (std::size_t t = 1; t < partial.size(); ++t)
    {
        const std::vector<Acc>& part = partial[t];
        for (std::size_t i = 0; i < pixels; ++i)
            total[i] = maximum ? std::max(total[i], part[i]) : Acc(total[i] + part[i]);
    }
    // The average is taken over all nz planes.
    for (int y = 0; y < ny; ++y)
        finishRow(image.getPtr(0, y), &total[static_cast<std::size_t>(y) * nx], nx, maximum, nz);
}

//! Maximum (or average) along y into an x by z image.
template <class Acc>
void projectAlongY(const CDensityData& v, CSlice::tDensityImage& image, bool maximum)
{
    // Each z gives one output row. Chunks of 4 planes are shared out for large volumes, and small
    // ones run as a single chunk of nz.
    const int nx = v.getXSize(), ny = v.getYSize(), nz = v.getZSize();
    const bool parallel = static_cast<long long>(nx) * ny * nz >= PARALLEL_VOXELS;
    parallelChunks(nz, parallel ? 4 : nz,
                   [&](int z0, int z1)
                   {
                       std::vector<short> buffer;
                       std::vector<Acc> acc;
                       for (int z = z0; z < z1; ++z)
                       {
                           // The accumulator is reset for every plane because each plane finishes
                           // its own image row.
                           acc.assign(static_cast<std::size_t>(nx),
                                      maximum ? Acc(std::numeric_limits<short>::min()) : Acc(0));
                           for (int y = 0; y < ny; ++y)
                               accumulateRow(acc.data(), rowOf(v, y, z, buffer), nx, maximum);
                           finishRow(image.getPtr(0, z), acc.data(), nx, maximum, ny);
                       }
                   });
}

//! Maximum (or average) along x into a y by z image.
template <class Acc>
void projectAlongX(const CDensityData& v, CSlice::tDensityImage& image, bool maximum)
{
    // Each x row collapses to one pixel: row y of plane z becomes column y of image row z.
    const int nx = v.getXSize(), ny = v.getYSize(), nz = v.getZSize();
    const bool parallel = static_cast<long long>(nx) * ny * nz >= PARALLEL_VOXELS;
    parallelChunks(nz, parallel ? 4 : nz,
                   [&](int z0, int z1)
                   {
                       std::vector<short> buffer;
                       for (int z = z0; z < z1; ++z)
                       {
                           short* out = image.getPtr(0, z);
                           for (int y = 0; y < ny; ++y)
                           {
                               const short* __restrict row = rowOf(v, y, z, buffer);
                               if (maximum)
                               {
                                   out[y] = rowMaximum(row, nx);
                                   continue;
                               }
                               // In maximum mode the continue above skips this branch, so the sum
                               // is only used for averages.
                               Acc sum = 0;
#pragma omp simd reduction(+ : sum)
                               // The reduction clause lets the sum be vectorised despite the
                               // loop-carried dependency.
                               for (int x = 0; x < nx; ++x) sum += row[x];
                               out[y] = averageOf(sum, nx);
                           }
                       }
                   });
}

template <int Axis, class Acc>
void projectInto(const CDensityData& v, CSlice::tDensityImage& image, bool maximum)
{
    // Axis 2 projects along z, Axis 1 along y and Axis 0 along x, matching cutGeometry.
    if (Axis == 2)
        projectAlongZ<Acc>(v, image, maximum);
    else if (Axis == 1)
        projectAlongY<Acc>(v, image, maximum);
    else
        projectAlongX<Acc>(v, image, maximum);
}

template <class T>
CStorableData* createSlice()
{
    // The factory entry point creates a fresh holder of the slice type on each call.
    return new CObjectHolder<T>;
}
}  // namespace

// The base reset runs first and reinitialises the images and the texture, then the position and
// the mode are set.
void COrthoSlice::reset()
{
    CSlice::reset();
    m_position = RESET_POSITION;
    m_mode = MODE_DEFAULT;
}

template <int Axis>
void COrthoSlice::project(const CDensityData& volume, bool maximum)
{
    const long long count =
        static_cast<long long>(volume.getXSize()) * volume.getYSize() * volume.getZSize();
    // An empty volume leaves both the image and the texture untouched.
    if (count < 1) return;
    int w, h, depth;
    cutGeometry<Axis>(volume, w, h, depth);
    // The size is compared before the resize, so a new cut size forces the colour image to be
    // rebuilt.
    const bool sizeChanged = w != m_densityImage.getXSize() || h != m_densityImage.getYSize();
    m_densityImage.resize(w, h, 0);
    // Maxima stay in 16 bits; 32-bit sums hold any 65535 densities, longer
    // projections need 64 bits.
    if (maximum)
        projectInto<Axis, short>(volume, m_densityImage, maximum);
    else if (depth < 65536)
        projectInto<Axis, int>(volume, m_densityImage, maximum);
    else
        projectInto<Axis, long long>(volume, m_densityImage, maximum);
    // Projections carry no regions. Emptying the region image drops any region cut that is still
    // there from cut mode.
    m_regionImage.resize(0, 0, 0);
    // reload is true when the colour buffer was replaced, and updateTexture then hands the new
    // buffer to the OSG image.
    const bool reload = colorizeAutoContrast(sizeChanged);
    updateTexture(reload);
}

template <int Axis>
void COrthoSlice::updateSlice(const CEntryChanges& changes)
{
    // The active data set is asked for through the global signal on every update.
    const int id = GetActiveDataSetSignal::getInstance()->invoke();
    CObjectPtr<CDensityData> data(storage().getEntry(id, ENTRY_READ));
    int w, h, depth;
    cutGeometry<Axis>(*data, w, h, depth);

    const bool dataSetChanged = changes.hasChanged(Storage::ActiveDataSet);
    // Flag 4 on every change: new values in the same geometry (a filter run), so the
    // user's position stays.
    if (dataSetChanged && !changes.checkFlagsAll(4))
        m_position = depth / 2;
    else
        m_position = std::min(std::max(m_position, 0), depth - 1);

    if (m_mode == MODE_MIP || m_mode == MODE_RTG)
    {
        // A projection is recomputed only when the data set changes or flag 2 is set. On other
        // changes the last image and texture stay as they are.
        if (dataSetChanged || changes.checkFlagsAny(2))
        {
            if (m_mode == MODE_MIP)
                projectMaximum(*data);
            else
                projectAverage(*data);
        }
        return;
    }

    const bool sizeChanged = w != m_densityImage.getXSize() || h != m_densityImage.getYSize();
    m_densityImage.resize(w, h, 0);
    // A refused position returns before colouring, so the previous texture stays on show.
    if (!cutPlane<Axis>(static_cast<const CDensityData::tVolume&>(*data), m_position,
                        m_densityImage))
        return;
    // The density entry is given up before the region entry is taken.
    data.release();

    bool regions = false;
    if (storage().hasEntry(Storage::RegionData))
    {
        CObjectPtr<CRegionData> region(storage().getEntry(Storage::RegionData, ENTRY_READ));
        int rw, rh, rdepth;
        cutGeometry<Axis>(*region, rw, rh, rdepth);
        // Regions are cut only when their colouring is switched on and their cut matches the
        // density cut in size. Otherwise the emptied region image makes colorize paint density
        // alone.
        if (region->getColoringFlag() && rw == w && rh == h)
        {
            m_regionImage.resize(w, h, 0);
            if (!cutPlane<Axis>(static_cast<const CRegionData::tVolume&>(*region), m_position,
                                m_regionImage))
                return;
            regions = true;
        }
    }
    if (!regions) m_regionImage.resize(0, 0, 0);

    const bool reload = colorize(sizeChanged);
    updateTexture(reload);
}

// Each class only binds its axis: XY uses 2, XZ uses 1 and YZ uses 0.
void COrthoSliceXY::update(const CEntryChanges& changes) { updateSlice<2>(changes); }
void COrthoSliceXY::projectMaximum(const CDensityData& volume) { project<2>(volume, true); }
void COrthoSliceXY::projectAverage(const CDensityData& volume) { project<2>(volume, false); }

void COrthoSliceXZ::update(const CEntryChanges& changes) { updateSlice<1>(changes); }
void COrthoSliceXZ::projectMaximum(const CDensityData& volume) { project<1>(volume, true); }
void COrthoSliceXZ::projectAverage(const CDensityData& volume) { project<1>(volume, false); }

void COrthoSliceYZ::update(const CEntryChanges& changes) { updateSlice<0>(changes); }
void COrthoSliceYZ::projectMaximum(const CDensityData& volume) { project<0>(volume, true); }
void COrthoSliceYZ::projectAverage(const CDensityData& volume) { project<0>(volume, false); }

void registerOrthoSliceEntries(CStorableFactory& factory)
{
    // Each entry is tied to its slice type's factory and to the dependencies the storage table
    // lists for it.
    factory.registerEntry(Storage::SliceXY, &createSlice<COrthoSliceXY>,
                          Storage::getTableDependencies(Storage::SliceXY));
    factory.registerEntry(Storage::SliceXZ, &createSlice<COrthoSliceXZ>,
                          Storage::getTableDependencies(Storage::SliceXZ));
    factory.registerEntry(Storage::SliceYZ, &createSlice<COrthoSliceYZ>,
                          Storage::getTableDependencies(Storage::SliceYZ));
}

}  // namespace data
