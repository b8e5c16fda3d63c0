#include "image/VolumeAnisotropicFilter.h"

#include "image/StorageCopy.h"

#include <omp.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace tvk::img
{
namespace
{
using tVoxel = tDensityPixel;
using tStorage = CDensityVolume::tStorage;

// Differences of two 16-bit voxels.
constexpr int MAX_DIFF = 65535;

//! Flux g(d) * d for every integer difference d, g(d) = exp(-(|d| / kappa)^2):
//! the same double the formula gives, looked up instead of computed.
std::vector<double> makeFluxTable(double invKappa)
{
    std::vector<double> table(2 * MAX_DIFF + 1);
    for (int d = -MAX_DIFF; d <= MAX_DIFF; ++d)
    {
        const double t = std::fabs(static_cast<double>(d)) * invKappa;
        table[static_cast<std::size_t>(d + MAX_DIFF)] = std::exp(-(t * t)) * static_cast<double>(d);
    }
    return table;
}

//! Planes of the work volume with a margin of one zero voxel, which is all
//! the six neighbours read.
class CPlanes
{
public:
    //! With zeroMargin the one-voxel margin is zeroed (the inner voxels are
    //! loaded before use); planes read only at their inner voxels skip it.
    CPlanes(int count, int x, int y, bool zeroMargin) : m_x(x), m_y(y), m_rowStride(x + 2)
    {
        const std::size_t size = static_cast<std::size_t>(x + 2) * static_cast<std::size_t>(y + 2);
        m_planes.resize(static_cast<std::size_t>(count));
        for (auto& p : m_planes)
        {
            p.reset(new tVoxel[size]);
            if (!zeroMargin) continue;
            std::fill_n(p.get(), m_rowStride, tVoxel(0));
            std::fill_n(p.get() + size - static_cast<std::size_t>(m_rowStride), m_rowStride,
                        tVoxel(0));
            for (int j = 1; j <= y; ++j)
            {
                p[static_cast<std::size_t>(j * m_rowStride)] = 0;
                p[static_cast<std::size_t>(j * m_rowStride + x + 1)] = 0;
            }
        }
    }
    tVoxel* plane(int i) const { return m_planes[static_cast<std::size_t>(i)].get(); }
    //! Voxel (0, y) of a plane; y from -1.
    const tVoxel* row(const tVoxel* plane, int y) const
    {
        return plane + (y + 1) * m_rowStride + 1;
    }
    //! Copies plane z of the volume into the inner voxels of a plane.
    void load(tVoxel* plane, const CDensityVolume& volume, const tStorage& storage, int z) const
    {
        for (int y = 0; y < m_y; ++y)
            readElements(storage, volume.getIdx(0, y, z), plane + (y + 1) * m_rowStride + 1, m_x);
    }

private:
    int m_x, m_y, m_rowStride;
    std::vector<std::unique_ptr<tVoxel[]>> m_planes;
};

//! n voxels of a parted storage from index on: the voxels themselves when they
//! lie in one part, else a copy in scratch.
const tVoxel* readRow(const tStorage& storage, int index, int n, std::vector<tVoxel>& scratch)
{
    int run = 0;
    const tVoxel* p = storage.getRun(index, run);
    if (run >= n) return p;
    scratch.resize(static_cast<std::size_t>(n));
    readElements(storage, index, scratch.data(), n);
    return scratch.data();
}

constexpr double ONE_SIXTH = 0.166666666666667;

//! Update of one voxel: the total update R, and the new value in d.
inline double filterVoxel(int v, int sv, double fYp, double fYm, double fXp, double fXm, double fZp,
                          double fZm, tVoxel& d)
{
    const double r =
        ((static_cast<double>(sv - v) + fYp) - fYm + fXp - fXm + fZp - fZm) * ONE_SIXTH;
    // Clamped: a large update must not wrap around the 16-bit range.
    const double updated = std::min(std::max(static_cast<double>(v) + r, -32768.0), 32767.0);
    d = static_cast<tVoxel>(static_cast<int>(updated));
    return r;
}

//! Filters one row of n voxels (old values in w, its neighbour rows, source s)
//! into d; returns total plus the |R| of the row, added in voxel order.
double filterRow(const tVoxel* w, const tVoxel* wYm, const tVoxel* wYp, const tVoxel* wZm,
                 const tVoxel* wZp, const tVoxel* s, tVoxel* d, int n, const double* flux,
                 double total)
{
    // The flux toward x - 1 is the previous voxel's flux toward x.
    double fXm = flux[w[0] - w[-1]];
    int x = 0;
#ifdef __SSE2__
    // Two voxels per step in the two lanes: the same operations in the same
    // order as one voxel at a time, so the same doubles.
    const __m128d sixth = _mm_set1_pd(ONE_SIXTH);
    const __m128d low = _mm_set1_pd(-32768.0);
    const __m128d high = _mm_set1_pd(32767.0);
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    for (; x + 1 < n; x += 2)
    {
        const int v0 = w[x], v1 = w[x + 1];
        const double fXp0 = flux[v1 - v0];
        const double fXp1 = flux[w[x + 2] - v1];
        const __m128i vs = _mm_set_epi32(0, 0, v1, v0);
        __m128d a = _mm_cvtepi32_pd(_mm_set_epi32(0, 0, s[x + 1] - v1, s[x] - v0));
        a = _mm_add_pd(a, _mm_set_pd(flux[wYp[x + 1] - v1], flux[wYp[x] - v0]));
        a = _mm_sub_pd(a, _mm_set_pd(flux[v1 - wYm[x + 1]], flux[v0 - wYm[x]]));
        a = _mm_add_pd(a, _mm_set_pd(fXp1, fXp0));
        a = _mm_sub_pd(a, _mm_set_pd(fXp0, fXm));
        a = _mm_add_pd(a, _mm_set_pd(flux[wZp[x + 1] - v1], flux[wZp[x] - v0]));
        a = _mm_sub_pd(a, _mm_set_pd(flux[v1 - wZm[x + 1]], flux[v0 - wZm[x]]));
        const __m128d r = _mm_mul_pd(a, sixth);
        fXm = fXp1;
        const __m128d updated =
            _mm_min_pd(_mm_max_pd(_mm_add_pd(_mm_cvtepi32_pd(vs), r), low), high);
        const int packed =
            _mm_cvtsi128_si32(_mm_packs_epi32(_mm_cvttpd_epi32(updated), _mm_setzero_si128()));
        std::memcpy(d + x, &packed, sizeof packed);
        const __m128d ar = _mm_and_pd(r, absMask);
        total += _mm_cvtsd_f64(ar);
        total += _mm_cvtsd_f64(_mm_unpackhi_pd(ar, ar));
    }
#endif
    for (; x < n; ++x)
    {
        const int v = w[x];
        const double fXp = flux[w[x + 1] - v];
        const double r = filterVoxel(v, s[x], flux[wYp[x] - v], flux[v - wYm[x]], fXp, fXm,
                                     flux[wZp[x] - v], flux[v - wZm[x]], d[x]);
        fXm = fXp;
        total += std::fabs(r);
    }
    return total;
}

}  // namespace

CVolumeAnisotropicFilter<CDensityVolume>::CVolumeAnisotropicFilter(double kappa, int iterations)
    : m_kappa(kappa), m_invKappa(kappa > 0 ? 1.0 / kappa : 1.0), m_iterations(iterations)
{
}

// The work volume is never held whole: each sweep runs over runs of planes,
// and a run keeps the old values of three planes (below, current, above) while
// it overwrites the destination plane by plane. The old planes bordering each
// run are saved before any run starts. Every voxel thus reads exactly the values
// of the previous sweep, whatever the order of the runs.
// Only allocation failure can throw, and it does so before any sweep.
bool CVolumeAnisotropicFilter<CDensityVolume>::operator()(const CDensityVolume& source,
                                                          CDensityVolume& destination)
{
    CResetGuard resetCallback(this);
    setCounter(0);
    m_sweeps = 0;
    int sx, sy, sz;
    getMinSize(source, destination, sx, sy, sz);
    if (source.getMargin() < 1) return false;

    if (sx <= 0 || sy <= 0 || sz <= 0)
    {
        destination.copyFrom(source);
        return true;
    }

    const int threads = std::max(1, omp_get_max_threads());
    // Many more runs than threads, so a thread held up by the system does not
    // hold up the sweep; at least four planes a run, so the saved edge planes
    // stay below half the volume.
    const int runs = std::max(1, std::min(sz / 4, 8 * threads));
    auto runStart = [&](int r) { return static_cast<int>(static_cast<long long>(r) * sz / runs); };
    std::unique_ptr<CPlanes> ring, edges, outside;
    std::vector<double> fluxTable;
    std::vector<double> planeTotals;
    try
    {
        ring = std::make_unique<CPlanes>(3 * threads, sx, sy, true);
        // The old plane below and the one above each run.
        edges = std::make_unique<CPlanes>(2 * runs, sx, sy, false);
        // Zeros beyond the first and the last plane.
        outside = std::make_unique<CPlanes>(1, sx, sy, true);
        fluxTable = makeFluxTable(m_invKappa);
        planeTotals.resize(static_cast<std::size_t>(sz));
    }
    catch (const std::bad_alloc&)
    {
        destination.copyFrom(source);
        throw CBadAllocation();
    }
    std::fill_n(outside->plane(0),
                static_cast<std::size_t>(sx + 2) * static_cast<std::size_t>(sy + 2), tVoxel(0));
    setMax(m_iterations);
    const double* flux = fluxTable.data() + MAX_DIFF;
    const tStorage& src = source.getStorage();
    tStorage& dst = destination.getStorage();

    double previous = 1.0;
    while (m_iterations < 1 || m_sweeps < m_iterations)
    {
        // The destination starts as a copy of the source: the first sweep reads
        // the source itself and spares that copy.
        const CDensityVolume& from = m_sweeps == 0 ? source : destination;
        const tStorage& fromData = from.getStorage();
#pragma omp parallel num_threads(threads)
        {
            std::vector<tVoxel> scratchS, scratchD;
#pragma omp for schedule(dynamic, 1)
            for (int r = 0; r < runs; ++r)
            {
                const int z0 = runStart(r), z1 = runStart(r + 1);
                if (z0 > 0) edges->load(edges->plane(2 * r), from, fromData, z0 - 1);
                if (z1 < sz) edges->load(edges->plane(2 * r + 1), from, fromData, z1);
            }

            tVoxel* slots[3];
            for (int i = 0; i < 3; ++i) slots[i] = ring->plane(3 * omp_get_thread_num() + i);
            auto oldPlane = [&](int z, int z1, int r, const tVoxel* keep1,
                                const tVoxel* keep2) -> const tVoxel*
            {
                if (z >= sz) return outside->plane(0);
                if (z == z1) return edges->plane(2 * r + 1);
                tVoxel* free = slots[0] != keep1 && slots[0] != keep2   ? slots[0]
                               : slots[1] != keep1 && slots[1] != keep2 ? slots[1]
                                                                        : slots[2];
                ring->load(free, from, fromData, z);
                return free;
            };

            // Each plane's total is summed in voxel order and the plane totals in
            // plane order, so the stop decision does not depend on the threads.
#pragma omp for schedule(dynamic, 1)
            for (int r = 0; r < runs; ++r)
            {
                const int z0 = runStart(r), z1 = runStart(r + 1);
                const tVoxel* below = z0 > 0 ? edges->plane(2 * r) : outside->plane(0);
                const tVoxel* here = oldPlane(z0, z1, r, below, nullptr);
                const tVoxel* above = oldPlane(z0 + 1, z1, r, below, here);
                for (int z = z0; z < z1; ++z)
                {
                    double planeTotal = 0.0;
                    for (int y = 0; y < sy; ++y)
                    {
                        const tVoxel* w = ring->row(here, y);
                        const tVoxel* wYm = ring->row(here, y - 1);
                        const tVoxel* wYp = ring->row(here, y + 1);
                        const tVoxel* wZm = ring->row(below, y);
                        const tVoxel* wZp = ring->row(above, y);
                        const tVoxel* s = readRow(src, source.getIdx(0, y, z), sx, scratchS);
                        const int dIndex = destination.getIdx(0, y, z);
                        int run = 0;
                        tVoxel* d = dst.getRun(dIndex, run);
                        const bool split = run < sx;
                        if (split)
                        {
                            scratchD.resize(static_cast<std::size_t>(sx));
                            d = scratchD.data();
                        }
                        planeTotal = filterRow(w, wYm, wYp, wZm, wZp, s, d, sx, flux, planeTotal);
                        if (split) writeElements(dst, dIndex, d, sx);
                    }
                    planeTotals[static_cast<std::size_t>(z)] = planeTotal;
                    if (z + 1 < z1)
                    {
                        below = here;
                        here = above;
                        above = oldPlane(z + 2, z1, r, below, here);
                    }
                }
            }
        }
        double total = 0.0;
        for (double t : planeTotals) total += t;
        ++m_sweeps;

        // A sweep that changed nothing leaves the next one identical: converged
        // (0 / 0 would never compare below the bound).
        if (total == 0.0 || std::fabs(total / previous - 1.0) < 0.1) return true;
        previous = total;
        if (!progress()) return false;
    }
    return true;
}

}  // namespace tvk::img
