/*
 * Checks the quads that buildProxyGeometry produces. For a subdivision n, it fills the list with 6
 * × n × n quads that tile the faces of the cube from -1 to +1. Each corner carries a texture
 * coordinate between 0 and 1.
 */
#include "graph/vr/ProxyGeometry.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace QsVR;

namespace
{
using tVec = std::array<double, 3>;

tVec sub(const float* a, const float* b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
tVec cross(const tVec& a, const tVec& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
}  // namespace

TEST(ProxyGeometry, SixFacesOfFiveByFiveQuadsInOrder)
{
    std::vector<SProxyQuad> quads;
    buildProxyGeometry(quads, 5);
    ASSERT_EQ(quads.size(), 150u);
    // Face axis of each quad: z for the first 50 (-1 and +1 alternating), then y, then x.
    for (std::size_t q = 0; q < quads.size(); ++q)
    {
        // With n = 5 each face holds 25 quads, so each axis takes 50. Even indices lie on the -1
        // face and odd indices on the +1 face.
        const int axis = q < 50 ? 2 : q < 100 ? 1 : 0;
        const float side = (q % 2 == 0) ? -1.0f : 1.0f;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(quads[q].position[k][axis], side) << q;
    }
}

TEST(ProxyGeometry, QuadsFaceOutwardsAndCoverTheCube)
{
    for (int n : {1, 2, 5})
    {
        std::vector<SProxyQuad> quads;
        buildProxyGeometry(quads, n);
        ASSERT_EQ(quads.size(), static_cast<std::size_t>(6 * n * n));
        double area[3][2] = {};
        for (const SProxyQuad& q : quads)
        {
            // Counter-clockwise seen from outside: the normal of the first corner's
            // edges points away from the centre.
            const tVec normal =
                cross(sub(q.position[1], q.position[0]), sub(q.position[3], q.position[0]));
            double centre[3] = {};
            for (int k = 0; k < 4; ++k)
                for (int d = 0; d < 3; ++d) centre[d] += q.position[k][d] / 4.0;
            EXPECT_GT(normal[0] * centre[0] + normal[1] * centre[1] + normal[2] * centre[2], 0.0);
            const double a =
                std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
            // A quad's centre is exactly ±1 on its own face axis, so its area is added to that
            // face. The cross product's length equals the quad's area, which is 4 / n² for a quad
            // of side 2 / n.
            for (int d = 0; d < 3; ++d)
                if (std::fabs(centre[d]) == 1.0) area[d][centre[d] > 0] += a;
            for (int k = 0; k < 4; ++k)
                for (int d = 0; d < 3; ++d)
                    EXPECT_FLOAT_EQ(q.texCoord[k][d], (q.position[k][d] + 1.0f) / 2.0f);
        }
        // Each face has side 2, so its quads must add up to an area of 4.
        for (auto& face : area)
            for (double a : face) EXPECT_NEAR(a, 4.0, 1e-9) << n;
    }
}
