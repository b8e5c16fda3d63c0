#include "graph/vr/ProxyGeometry.h"

namespace QsVR
{
void buildProxyGeometry(std::vector<SProxyQuad>& quads, int subdivisions)
{
    quads.clear();
    if (subdivisions < 1) return;
    const int n = subdivisions;
    quads.reserve(static_cast<std::size_t>(6 * n * n));
    // Face axis, then its two in-face axes (u, v) with u x v along +axis.
    const int axes[3][3] = {{2, 0, 1}, {1, 2, 0}, {0, 1, 2}};
    for (const auto& axis : axes)
    {
        const int a = axis[0], u = axis[1], v = axis[2];
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
            {
                const float u0 = -1.0f + 2.0f * i / n, u1 = -1.0f + 2.0f * (i + 1) / n;
                const float v0 = -1.0f + 2.0f * j / n, v1 = -1.0f + 2.0f * (j + 1) / n;
                const float corners[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
                for (const float side : {-1.0f, 1.0f})
                {
                    // (u0,v0), (u1,v0), (u1,v1), (u0,v1) turns counter-clockwise about
                    // +axis; the -1 face is seen from the other side, so it goes back.
                    const int order[2][4] = {{0, 3, 2, 1}, {0, 1, 2, 3}};
                    SProxyQuad q{};
                    for (int k = 0; k < 4; ++k)
                    {
                        const float* c = corners[order[side > 0 ? 1 : 0][k]];
                        q.position[k][a] = side;
                        q.position[k][u] = c[0];
                        q.position[k][v] = c[1];
                        for (int d = 0; d < 3; ++d)
                            q.texCoord[k][d] = (q.position[k][d] + 1.0f) * 0.5f;
                    }
                    quads.push_back(q);
                }
            }
    }
}

}  // namespace QsVR
