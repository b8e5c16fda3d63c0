#include "mesh/MCSmoothing.h"

#include <algorithm>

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
    vs.numberVertices();
    std::vector<int> start(std::size_t(count) + 1, 0);
    std::vector<int> neighbours;
    neighbours.reserve(std::size_t(count) * 6);
    std::vector<double> pos(std::size_t(count) * 3);
    for (int i = 0; i < count; ++i)
    {
        MCVertex* v = m_vertexList[i];
        pos[3 * i] = v->x;
        pos[3 * i + 1] = v->y;
        pos[3 * i + 2] = v->z;
        v->collectTriangles(m_triList);
        const std::size_t first = neighbours.size();
        for (MCTri* t : m_triList)
        {
            MCVertex *o1, *o2;
            t->otherVertices(v, o1, o2);
            if (o1 == v) continue;  // a vertex repeated in its triangle
            // A neighbour shared by several triangles (open or non-manifold fans) counts once.
            if (std::find(neighbours.begin() + std::ptrdiff_t(first), neighbours.end(),
                          o1->index) == neighbours.end())
                neighbours.push_back(o1->index);
        }
        start[i + 1] = static_cast<int>(neighbours.size());
    }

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
