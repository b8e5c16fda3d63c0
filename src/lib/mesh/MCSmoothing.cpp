#include "mesh/MCSmoothing.h"

#include <algorithm>
#include <cstdint>

#include <omp.h>

namespace mshk
{
bool MCSmoothing::smooth(MCTriS& mesh, int n, double lambda, double kpb)
{
    MCVerticeS& vs = *mesh.getVerticeS();
    const int count = vs.getCount();
    const double factors[2] = {lambda, mu(lambda, kpb)};
    setMax(2 * n);
    setCounter(0);
    if (n <= 0)
    {
        resetProgressFunc();
        return true;
    }

    // The topology does not change while smoothing, so the one-rings are
    // gathered once into flat arrays and the passes run over positions only.
    vs.toVector(m_vertexList);
    // Numbered from the array: the loads are independent, where a second walk
    // of the list would wait for one vertex after the other.
#pragma omp parallel for schedule(static) if (count > 20000)
    for (int i = 0; i < count; ++i) m_vertexList[i]->index = i;
    // Each thread gathers a contiguous share of the vertices; the shares are
    // joined in vertex order, so the neighbour lists do not depend on the threads.
    std::vector<int> start(std::size_t(count) + 1, 0);
    std::vector<double> pos(std::size_t(count) * 3);
    const int maxThreads = omp_get_max_threads();
    std::vector<std::vector<int>> shares(static_cast<std::size_t>(maxThreads));
    std::vector<int> shareBegin(static_cast<std::size_t>(maxThreads), 0);
#pragma omp parallel if (count > 20000)
    {
        const int thread = omp_get_thread_num(), threads = omp_get_num_threads();
        const int lo = static_cast<int>(std::int64_t(count) * thread / threads);
        const int hi = static_cast<int>(std::int64_t(count) * (thread + 1) / threads);
        shareBegin[std::size_t(thread)] = lo;
        std::vector<int>& share = shares[std::size_t(thread)];
        share.reserve(std::size_t(hi - lo) * 6);
        std::vector<MCTri*> tris;
        for (int i = lo; i < hi; ++i)
        {
            MCVertex* v = m_vertexList[i];
            pos[3 * i] = v->x;
            pos[3 * i + 1] = v->y;
            pos[3 * i + 2] = v->z;
            v->collectTriangles(tris);
            const std::size_t first = share.size();
            for (MCTri* t : tris)
            {
                MCVertex *o1, *o2;
                t->otherVertices(v, o1, o2);
                if (o1 == v) continue;  // a vertex repeated in its triangle
                // A neighbour shared by several triangles (open or non-manifold fans) counts once.
                if (std::find(share.begin() + std::ptrdiff_t(first), share.end(), o1->index) ==
                    share.end())
                    share.push_back(o1->index);
            }
            start[i + 1] = static_cast<int>(share.size() - first);
        }
    }
    for (int i = 0; i < count; ++i) start[i + 1] += start[i];
    std::vector<int> neighbours(static_cast<std::size_t>(start[count]));
    for (std::size_t k = 0; k < shares.size(); ++k)
        std::copy(shares[k].begin(), shares[k].end(), neighbours.begin() + start[shareBegin[k]]);
    std::vector<std::vector<int>>().swap(shares);

    std::vector<double> next(pos.size());
    auto writeBack = [&]()
    {
        for (int i = 0; i < count; ++i)
        {
            m_vertexList[i]->x = pos[3 * i];
            m_vertexList[i]->y = pos[3 * i + 1];
            m_vertexList[i]->z = pos[3 * i + 2];
        }
    };
    for (int it = 0; it < n; ++it)
    {
        for (double f : factors)
        {
#pragma omp parallel for schedule(static) if (count > 20000)
            for (int i = 0; i < count; ++i)
            {
                const int b = start[i], e = start[i + 1];
                const double* p = &pos[3 * std::size_t(i)];
                double* q = &next[3 * std::size_t(i)];
                if (b == e)
                {
                    q[0] = p[0];
                    q[1] = p[1];
                    q[2] = p[2];
                    continue;
                }
                double sx = 0, sy = 0, sz = 0;
                for (int k = b; k < e; ++k)
                {
                    const double* o = &pos[3 * std::size_t(neighbours[k])];
                    sx += o[0] - p[0];
                    sy += o[1] - p[1];
                    sz += o[2] - p[2];
                }
                const double w = f / (e - b);
                q[0] = p[0] + w * sx;
                q[1] = p[1] + w * sy;
                q[2] = p[2] + w * sz;
            }
            pos.swap(next);
            if (!progress())
            {
                writeBack();
                return false;
            }
        }
    }
    writeBack();
    resetProgressFunc();
    return true;
}

}  // namespace mshk
