#pragma once

#include "image/Volume.h"
#include "mesh/MCMarchingCubes.h"
#include "mesh/MCTriS.h"

#include <map>
#include <random>
#include <utility>

namespace mshk::test
{
using tVolume = tvk::img::CVolume<short>;

//! A volume of the given size, all voxels 0.
inline tVolume makeVolume(int x, int y, int z)
{
    tVolume v(x, y, z, 3);
    v.fill(0);
    return v;
}

//! Random binary mask: each voxel 1 with probability p.
inline tVolume randomMask(int x, int y, int z, double p, unsigned seed)
{
    tVolume v = makeVolume(x, y, z);
    std::mt19937 rng(seed);
    std::bernoulli_distribution bit(p);
    for (int k = 0; k < z; ++k)
        for (int j = 0; j < y; ++j)
            for (int i = 0; i < x; ++i) v.set(i, j, k, bit(rng) ? 1 : 0);
    return v;
}

//! Surface of the voxels equal to 1 with the given voxel size.
inline bool extract(MCTriS& mesh, const tVolume& v, float dx = 1, float dy = 1, float dz = 1)
{
    MCMarchingCubes mc;
    mc.setVolumeGeometry(v.getXSize(), v.getYSize(), v.getZSize(), dx, dy, dz);
    return mc.generate(mesh, packThresholds(1, 1), v);
}

//! Result of the closedness check.
struct SClosed
{
    bool undirectedTwice = true;  // every undirected edge in exactly two triangles
    bool directedOnce = true;     // every directed edge once
};

inline SClosed checkClosed(const MCTriS& mesh)
{
    std::map<std::pair<const MCVertex*, const MCVertex*>, int> directed;
    for (const MCTri* t = mesh.getFirst(); t; t = t->getNext())
        for (int i = 0; i < 3; ++i) ++directed[{t->p[i], t->p[(i + 1) % 3]}];
    SClosed r;
    for (const auto& [edge, count] : directed)
    {
        if (count != 1) r.directedOnce = false;
        auto rev = directed.find({edge.second, edge.first});
        const int undirected = count + (rev == directed.end() ? 0 : rev->second);
        if (undirected != 2) r.undirectedTwice = false;
    }
    return r;
}

inline double signedVolume(const MCTriS& mesh)
{
    double v = 0;
    for (const MCTri* t = mesh.getFirst(); t; t = t->getNext())
        v += t->p[0]->pos().dot(t->p[1]->pos().cross(t->p[2]->pos()));
    return v / 6.0;
}

}  // namespace mshk::test

namespace mshk::test
{
//! A flat grid of w x h quads (2wh triangles) at height z, starting at x0.
inline std::vector<MCVertex*> addGrid(MCTriS& mesh, int w, int h, double z, double x0 = 0)
{
    MCVerticeS& vs = *mesh.getVerticeS();
    std::vector<MCVertex*> v;
    for (int j = 0; j <= h; ++j)
        for (int i = 0; i <= w; ++i) v.push_back(vs.addVertex(x0 + i, j, z));
    auto at = [&](int i, int j) { return v[std::size_t(j * (w + 1) + i)]; };
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
        {
            mesh.addTri(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            mesh.addTri(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    return v;
}

//! A ball of the given radius in voxels, centred in a cube of side 2r + 4.
inline tVolume ball(int r)
{
    const int n = 2 * r + 4;
    tVolume v = makeVolume(n, n, n);
    const double c = (n - 1) / 2.0;
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                if ((i - c) * (i - c) + (j - c) * (j - c) + (k - c) * (k - c) <= r * r)
                    v.set(i, j, k, 1);
    return v;
}
}  // namespace mshk::test

#include <cstdint>
#include <cstring>
#include <vector>

namespace mshk::test
{
//! FNV-1a over everything a later step can see of a mesh: the vertex list
//! with exact coordinate and cost bits, the triangle list as vertex numbers,
//! each vertex's triangle ring in ring order and, when there are edges, the
//! edge list with costs and choices and each vertex's edge ring.
inline std::uint64_t meshFingerprint(MCTriS& mesh)
{
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* data, std::size_t n)
    {
        const auto* b = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    MCVerticeS& vs = *mesh.getVerticeS();
    vs.numberVertices();
    for (MCVertex* v = vs.getFirst(); v; v = v->getNext())
    {
        const double c[4] = {v->x, v->y, v->z, v->cost};
        mix(c, sizeof c);
    }
    std::map<const MCTri*, std::int32_t> triIndex;
    for (MCTri* t = mesh.getFirst(); t; t = t->getNext())
    {
        triIndex.emplace(t, std::int32_t(triIndex.size()));
        for (MCVertex* p : t->p) mix(&p->index, sizeof p->index);
    }
    std::map<const MCEdge*, std::int32_t> edgeIndex;
    for (MCEdge* e = mesh.getEdgeS().getFirst(); e; e = e->getNext())
    {
        edgeIndex.emplace(e, std::int32_t(edgeIndex.size()));
        const std::int32_t ends[2] = {e->a->index, e->b->index};
        mix(ends, sizeof ends);
        mix(&e->cost, sizeof e->cost);
        mix(&e->state, sizeof e->state);
    }
    std::vector<MCTri*> ring;
    std::vector<MCEdge*> edges;
    const std::int32_t end = -1;
    for (MCVertex* v = vs.getFirst(); v; v = v->getNext())
    {
        v->collectTriangles(ring);
        for (MCTri* t : ring) mix(&triIndex.at(t), sizeof(std::int32_t));
        mix(&end, sizeof end);
        v->collectEdges(edges);
        for (MCEdge* e : edges) mix(&edgeIndex.at(e), sizeof(std::int32_t));
        mix(&end, sizeof end);
    }
    return h;
}
}  // namespace mshk::test
