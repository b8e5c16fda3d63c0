#include "mesh/MCMarchingCubes.h"

#include "base/MappedMemory.h"
#include "image/StorageCopy.h"
#include "mesh/MCTables.h"

#include <algorithm>
#include <atomic>
#include <bitset>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>

#include <omp.h>

namespace mshk
{
namespace
{
// Corner offsets in cell units, matching the corner numbering of the tables.
constexpr int CORNER_OFFSET[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                     {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

// Membership of neighbour cases in the patch rows: [table][current case] -> set of neighbour cases.
struct SPatchSets
{
    std::bitset<256> sets[3][256];
    bool any[3][256] = {};
    SPatchSets()
    {
        const int(*tables[3])[11] = {tables::patchPrevSlice, tables::patchPrevRow,
                                     tables::patchPrevColumn};
        for (int t = 0; t < 3; ++t)
            for (int c = 0; c < 256; ++c)
                for (int i = 0; i < 11 && tables[t][c][i] >= 0; ++i)
                {
                    sets[t][c].set(tables[t][c][i]);
                    any[t][c] = true;
                }
    }
};

const SPatchSets& patchSets()
{
    static const SPatchSets sets;
    return sets;
}

int insideCount(int cellCase) { return static_cast<int>(std::bitset<8>(cellCase).count()); }

// A slice of a large volume is cut into bands of rows of about this many cells,
// after each of which the walk may stop: a slice of a head takes milliseconds,
// and a thread that the system runs little takes far longer.
constexpr int BAND_CELLS = 1 << 16;

//! Rows of a band for rows of x cells; a slice of fewer rows is one band.
int sliceBandRows(int x) { return std::max(1, BAND_CELLS / (std::max(x, 0) + 1)); }
}  // namespace

//! The output of a run of consecutive slices.
struct MCMarchingCubes::SSlab
{
    int first = 0, last = 0;  // slices [first, last]
    MCTriS mesh;
    //! Vertices made on the cube edges of a plane: slot 2 * cell + 0 for the x
    //! edge, + 1 for the y edge. lower: those of the slab's first slice on its
    //! lower plane (the slab before may have made them already); upper: every
    //! vertex on the upper plane of the last slice.
    std::vector<std::pair<int, MCVertex*>> lower, upper;
};

//! The cell walk over slices with the state one slice hands to the next: the
//! inside flags and cases of the previous slice and the vertices made on the
//! cube edges of the current one.
class MCMarchingCubes::CSlicer
{
public:
    CSlicer(const MCMarchingCubes& mc, const tVolume& volume, int low, int high)
        : m_volume(volume),
          m_low(low),
          m_high(high),
          m_X(std::max(mc.m_sizeX, 0)),
          m_Y(std::max(mc.m_sizeY, 0)),
          m_Z(std::max(mc.m_sizeZ, 0)),
          m_dx(mc.m_dx),
          m_dy(mc.m_dy),
          m_dz(mc.m_dz),
          m_s(m_X + 10),
          m_planeSize(std::size_t(m_X + 10) * std::size_t(m_Y + 10)),
          m_bandRows(sliceBandRows(m_X))
    {
        for (auto* v : {&m_casePlane[0], &m_casePlane[1], &m_insidePlane[0], &m_insidePlane[1]})
            v->assign(m_planeSize, 0);
        // Fresh mapped memory reads as zero, that is as null pointers: only the
        // pages of the slots that get a vertex are ever touched.
        for (int e = 0; e < EDGE_ARRAYS; ++e)
            m_slots[e] = tvk::base::mappedArray<MCVertex*>(m_planeSize);
        m_row.assign(std::size_t(std::max(volume.getXSize(), 0)) + 1, 0);
    }

    std::size_t planeSize() const { return m_planeSize; }

    //! Walks the slab's slices; afterBand() is asked after each band of rows that
    //! ends inside a slice, afterSlice() after each slice, whether to go on.
    template <class FBand, class FSlice>
    bool run(SSlab& slab, FBand afterBand, FSlice afterSlice)
    {
        m_mesh = &slab.mesh;
        // Blocks for the entities many at a time: the threads share one allocator.
        MCTri::CThreadStash stash(sizeof(MCTri), sizeof(MCVertex));
        m_lowerOut = slab.first > 0 ? &slab.lower : nullptr;
        // The inside flags and cases of the slice before the first one.
        for (auto* v : {&m_insidePlane[0], &m_insidePlane[1]}) std::fill(v->begin(), v->end(), 0);
        for (int i = std::max(slab.first - 2, 0); i < slab.first; ++i) slice(i, false, afterBand);
        for (int i = slab.first; i <= slab.last; ++i)
        {
            if (!slice(i, true, afterBand)) return false;
            m_lowerOut = nullptr;
            if (!afterSlice()) return false;
        }
        // After the last slice the upper plane's vertices are in the lower arrays.
        for (int plane = 0; plane < 2; ++plane)
            for (int c : m_made[LOWER_X + plane])
                slab.upper.emplace_back(2 * c + plane, m_slots[LOWER_X + plane][std::size_t(c)]);
        for (int e = 0; e < EDGE_ARRAYS; ++e) forget(e);
        return true;
    }

private:
    // The vertex arrays of the cube edges: x and y edges of the lower and the
    // upper plane of the slice and its vertical edges, each slot at the cell
    // (or cell row) that starts the edge.
    enum
    {
        LOWER_X,
        LOWER_Y,
        UPPER_X,
        UPPER_Y,
        VERTICAL,
        EDGE_ARRAYS
    };

    //! Clears the slots that hold vertices (a slice makes few beside the plane's size).
    void forget(int e)
    {
        for (int c : m_made[e]) m_slots[e][std::size_t(c)] = nullptr;
        m_made[e].clear();
    }

    MCVertex* edgeVertex(int edge, int c)
    {
        static constexpr int ARRAY[12] = {LOWER_X,  LOWER_Y,  LOWER_X, LOWER_Y, VERTICAL, VERTICAL,
                                          VERTICAL, VERTICAL, UPPER_X, UPPER_Y, UPPER_X,  UPPER_Y};
        const int s = m_s;
        const int offset[12] = {0, 1, s, 0, 0, 1, s + 1, s, 0, 1, s, 0};
        const int e = ARRAY[edge];
        const int slot = c + offset[edge];
        MCVertex*& v = m_slots[e][std::size_t(slot)];
        if (!v)
        {
            const MCPoint3D& a = m_corners[tables::edgeToCorners[edge][0]];
            const MCPoint3D& b = m_corners[tables::edgeToCorners[edge][1]];
            v = m_mesh->getVerticeS()->addVertex(0.5 * (a.x + b.x), 0.5 * (a.y + b.y),
                                                 0.5 * (a.z + b.z));
            m_made[e].push_back(slot);
            if (m_lowerOut && e <= LOWER_Y) m_lowerOut->emplace_back(2 * slot + e, v);
        }
        return v;
    }

    void triangulate(int cellCase, int c)
    {
        const int* row = tables::triTable[cellCase];
        for (int t = 0; t < 12 && row[t] >= 0; t += 3)
        {
            MCVertex* p = edgeVertex(row[t], c);
            MCVertex* q = edgeVertex(row[t + 1], c);
            MCVertex* r = edgeVertex(row[t + 2], c);
            m_mesh->addTri(p, q, r);
        }
    }

    void patch(int cellCase, int c)
    {
        const SPatchSets& sets = patchSets();
        const int s = m_s;
        const bool f = insideCount(cellCase) <= 4;
        // Previous slice, previous row, previous column: the neighbour's case and
        // the edges of the shared face (in the order the patch triangles use).
        const int neighbour[3] = {m_casePlane[1][std::size_t(c + s + 1)],
                                  m_casePlane[0][std::size_t(c + 1)],
                                  m_casePlane[0][std::size_t(c + s)]};
        static constexpr int FACE_EDGES[3][4] = {{0, 1, 2, 3}, {0, 4, 8, 5}, {3, 7, 11, 4}};
        for (int n = 0; n < 3; ++n)
        {
            if (!sets.any[n][cellCase] || !sets.sets[n][cellCase].test(neighbour[n])) continue;
            MCVertex* e[4];
            for (int i = 0; i < 4; ++i) e[i] = edgeVertex(FACE_EDGES[n][i], c);
            if (f)
            {
                m_mesh->addTri(e[0], e[1], e[2]);
                m_mesh->addTri(e[2], e[3], e[0]);
            }
            else
            {
                m_mesh->addTri(e[0], e[2], e[1]);
                m_mesh->addTri(e[2], e[0], e[3]);
            }
        }
    }

    //! Classifies slice i's cells and, with emit, makes their triangles; false when
    //! afterBand() (asked with emit only) says stop.
    template <class FBand>
    bool slice(int i, bool emit, FBand afterBand)
    {
        const int X = m_X, Y = m_Y, Z = m_Z, s = m_s;
        const int vx = m_volume.getXSize(), vy = m_volume.getYSize(), vz = m_volume.getZSize();
        const double z0 = (i - 0.5) * m_dz, z1 = z0 + m_dz;
        for (int k = 0; k < 8; ++k) m_corners[k].z = CORNER_OFFSET[k][2] ? z1 : z0;
        std::uint8_t* inside = m_insidePlane[0].data();
        const std::uint8_t* prevInside = m_insidePlane[1].data();
        std::uint8_t* cases = m_casePlane[0].data();
        short* const row = m_row.data();
        for (int j = 0; j <= Y; ++j)
        {
            const double y0 = (j - 0.5) * m_dy, y1 = y0 + m_dy;
            for (int k = 0; k < 8; ++k) m_corners[k].y = CORNER_OFFSET[k][1] ? y1 : y0;
            // Voxels of this row that lie in the volume; the slice, row and
            // column past the grid are outside.
            const bool rowInVolume = i < std::min(vz, Z) && j < std::min(vy, Y);
            const int inRow = rowInVolume ? std::min(vx, X) : 0;
            if (inRow > 0)
                tvk::img::readElements(m_volume.getStorage(), m_volume.getIdx(0, j, i), row, inRow);
            const int base = j * s;
            for (int k = 0; k <= X; ++k)
            {
                const int c = base + k;  // plane position (k, j)
                const int value = k < inRow ? row[k] : 0;
                inside[c + s + 1] = (k < inRow && value >= m_low && value <= m_high) ? 1 : 0;
                const int cellCase = prevInside[c] | prevInside[c + 1] << 1 |
                                     prevInside[c + s + 1] << 2 | prevInside[c + s] << 3 |
                                     inside[c] << 4 | inside[c + 1] << 5 | inside[c + s + 1] << 6 |
                                     inside[c + s] << 7;
                cases[c + s + 1] = static_cast<std::uint8_t>(cellCase);
                if (!emit || cellCase == 0 || cellCase == 255) continue;
                const double x0 = (k - 0.5) * m_dx, x1 = x0 + m_dx;
                for (int q = 0; q < 8; ++q) m_corners[q].x = CORNER_OFFSET[q][0] ? x1 : x0;
                triangulate(cellCase, c);
                patch(cellCase, c);
            }
            if (emit && j < Y && (j + 1) % m_bandRows == 0 && !afterBand()) return false;
        }
        // The upper plane becomes the next slice's lower one.
        std::swap(m_insidePlane[0], m_insidePlane[1]);
        std::swap(m_casePlane[0], m_casePlane[1]);
        forget(LOWER_X);
        forget(LOWER_Y);
        forget(VERTICAL);
        std::swap(m_slots[UPPER_X], m_slots[LOWER_X]);
        std::swap(m_slots[UPPER_Y], m_slots[LOWER_Y]);
        std::swap(m_made[UPPER_X], m_made[LOWER_X]);
        std::swap(m_made[UPPER_Y], m_made[LOWER_Y]);
        return true;
    }

    const tVolume& m_volume;
    const int m_low, m_high;
    const int m_X, m_Y, m_Z;
    const double m_dx, m_dy, m_dz;
    const int m_s;  // row length of the planes
    const std::size_t m_planeSize;
    const int m_bandRows;
    std::vector<std::uint8_t> m_casePlane[2];    // current, previous
    std::vector<std::uint8_t> m_insidePlane[2];  // current, previous
    tvk::base::tMappedArray<MCVertex*> m_slots[EDGE_ARRAYS];
    std::vector<int> m_made[EDGE_ARRAYS];  // slots that hold a vertex
    std::vector<short> m_row;
    MCPoint3D m_corners[8];
    MCTriS* m_mesh = nullptr;
    std::vector<std::pair<int, MCVertex*>>* m_lowerOut = nullptr;
};

MCMarchingCubes::MCMarchingCubes() = default;

MCMarchingCubes::~MCMarchingCubes() = default;

void MCMarchingCubes::setVolumeGeometry(int x, int y, int z, float dx, float dy, float dz)
{
    m_sizeX = x;
    m_sizeY = y;
    m_sizeZ = z;
    m_dx = dx;
    m_dy = dy;
    m_dz = dz;
}

void MCMarchingCubes::joinSlabs(MCTriS& mesh, std::vector<SSlab>& slabs, std::size_t planeSize)
{
    std::vector<MCVertex*> made(2 * planeSize, nullptr);
    for (std::size_t n = 0; n < slabs.size(); ++n)
    {
        SSlab& slab = slabs[n];
        MCVerticeS& own = *slab.mesh.getVerticeS();
        if (n > 0)
        {
            // A vertex of the lower plane that the slab before made too is that
            // one: its triangles go to the front of the older vertex's ring, as
            // they would have been linked after the older ones. No triangle of a
            // slab repeats one of the slab before (which adding it to one mesh
            // would have found): only the patches of the slice above a plane lie
            // in it, no cell's own triangle does.
            for (const auto& [slot, v] : slabs[n - 1].upper) made[std::size_t(slot)] = v;
            for (const auto& [slot, v] : slab.lower)
            {
                MCVertex* older = made[std::size_t(slot)];
                if (!older) continue;
                MCTri* last = nullptr;
                int lastIndex = 0;
                for (MCTri* t = v->m_triHead; t;)
                {
                    const int i = t->indexOf(v);
                    t->p[i] = older;
                    last = t;
                    lastIndex = i;
                    t = t->m_ring[i];
                }
                if (last)
                {
                    last->m_ring[lastIndex] = older->m_triHead;
                    older->m_triHead = v->m_triHead;
                    v->m_triHead = nullptr;
                }
                own.removeVertex(v);
            }
            for (const auto& [slot, v] : slabs[n - 1].upper) made[std::size_t(slot)] = nullptr;
        }
        mesh.appendMesh(slab.mesh);
    }
}

bool MCMarchingCubes::generate(MCTriS& mesh, std::int32_t thresholds, const tVolume& volume)
{
    CResetGuard reset(this);
    const int low = static_cast<std::int16_t>(thresholds & 0xFFFF);
    const int high =
        static_cast<std::int16_t>((static_cast<std::uint32_t>(thresholds) >> 16) & 0xFFFF);
    const int Z = std::max(m_sizeZ, 0);
    setMax(Z);
    setCounter(0);

    // Slabs of slices, handed out in order to the threads; several per thread
    // so that one with much surface does not hold up the rest. Small volumes
    // run on the calling thread alone.
    const std::size_t cells = std::size_t(std::max(m_sizeX, 0) + 1) *
                              std::size_t(std::max(m_sizeY, 0) + 1) * std::size_t(Z + 1);
    const int threads = cells < (std::size_t(1) << 15) ? 1 : std::max(omp_get_max_threads(), 1);
    const int slabCount = threads == 1 ? 1 : std::min(Z + 1, 4 * threads);
    std::vector<SSlab> slabs(static_cast<std::size_t>(slabCount));
    for (int n = 0; n < slabCount; ++n)
    {
        slabs[std::size_t(n)].first = int(std::int64_t(Z + 1) * n / slabCount);
        slabs[std::size_t(n)].last = int(std::int64_t(Z + 1) * (n + 1) / slabCount) - 1;
    }

    std::atomic<int> nextSlab{0};
    std::atomic<int> bandsDone{0};
    std::atomic<int> slicesDone{0};
    std::atomic<int> slabsDone{0};
    std::atomic<bool> stop{false};
    std::atomic_flag failing = ATOMIC_FLAG_INIT;
    std::exception_ptr failure;
    bool cancelled = false;
    std::size_t planeSize = 0;
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
        // The calling thread asks once per band and moves the bar once per slice
        // done by any thread, between its own bands and slices and, out of slabs,
        // until all are done; the others stop at their next band once it has been
        // told to stop. So a cancel is seen after a bounded amount of work, and the
        // questions do not depend on the number of threads.
        const bool caller = omp_get_thread_num() == 0;
        int asked = 0, reported = 0;
        auto report = [&]()
        {
            auto goOn = [&](bool counted)
            {
                if (counted ? progress() : poll()) return true;
                cancelled = true;
                stop.store(true, std::memory_order_release);
                return false;
            };
            for (const int done = bandsDone.load(std::memory_order_acquire); asked < done; ++asked)
                if (!goOn(false)) return false;
            for (const int done = slicesDone.load(std::memory_order_acquire); reported < done;
                 ++reported)
                if (!goOn(true)) return false;
            return true;
        };
        auto after = [&](std::atomic<int>& counter)
        {
            counter.fetch_add(1, std::memory_order_acq_rel);
            if (caller && !report()) return false;
            return !stop.load(std::memory_order_acquire);
        };
        try
        {
            CSlicer slicer(*this, volume, low, high);
            if (caller) planeSize = slicer.planeSize();
            auto afterBand = [&]() { return after(bandsDone); };
            auto afterSlice = [&]() { return after(slicesDone); };
            for (int n; !stop.load(std::memory_order_acquire) &&
                        (n = nextSlab.fetch_add(1, std::memory_order_relaxed)) < slabCount;)
            {
                if (!slicer.run(slabs[std::size_t(n)], afterBand, afterSlice)) break;
                slabsDone.fetch_add(1, std::memory_order_acq_rel);
            }
        }
        catch (...)
        {
            if (!failing.test_and_set()) failure = std::current_exception();
            stop.store(true, std::memory_order_release);
        }
        if (caller)
            while (!stop.load(std::memory_order_acquire) &&
                   slabsDone.load(std::memory_order_acquire) < slabCount)
            {
                if (!report()) break;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        if (caller && !stop.load(std::memory_order_acquire)) report();
    }
    if (failure) std::rethrow_exception(failure);
    if (cancelled) return false;
    if (mesh.getVerticeS()->getMerging())
    {
        // Vertices looked up by position: add the surface through the mesh's own
        // look-up, as one pass that added to it directly would have.
        MCTriS surface;
        joinSlabs(surface, slabs, planeSize);
        MCVerticeS& vs = *mesh.getVerticeS();
        for (MCVertex* v = surface.getVerticeS()->getFirst(); v; v = v->getNext())
            v->m_hashNext = vs.addVertex(v->x, v->y, v->z);  // borrowed as the map
        for (MCTri* t = surface.getFirst(); t; t = t->getNext())
            mesh.addTri(t->p[0]->m_hashNext, t->p[1]->m_hashNext, t->p[2]->m_hashNext);
        for (MCVertex* v = surface.getVerticeS()->getFirst(); v; v = v->getNext())
            v->m_hashNext = nullptr;
        return true;
    }
    joinSlabs(mesh, slabs, planeSize);
    return true;
}

}  // namespace mshk
