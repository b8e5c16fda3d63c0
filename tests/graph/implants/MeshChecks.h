#pragma once

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/TriangleIndexFunctor>

#include <array>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

namespace implants::test
{
//! The triangles of drawables, in their own coordinates, with the normals given at
//! their corners: what a shape looks like to the renderer.
struct STriangles
{
    struct STri
    {
        osg::Vec3 p[3];
        osg::Vec3 n[3];
    };
    std::vector<STri> tris;

    void add(const osg::Geometry& g)
    {
        SCollector c;
        const_cast<osg::Geometry&>(g).accept(c);
        const auto* v = dynamic_cast<const osg::Vec3Array*>(g.getVertexArray());
        const auto* n = dynamic_cast<const osg::Vec3Array*>(g.getNormalArray());
        for (const auto& t : c.indices)
        {
            STri tri;
            for (int k = 0; k < 3; ++k)
            {
                tri.p[k] = (*v)[t[k]];
                tri.n[k] = n ? (*n)[t[k]] : osg::Vec3();
            }
            tris.push_back(tri);
        }
    }

    void add(const osg::Geode& geode)
    {
        for (unsigned int i = 0; i < geode.getNumDrawables(); ++i)
            if (auto* g = dynamic_cast<const osg::Geometry*>(geode.getDrawable(i))) add(*g);
    }

    static bool degenerate(const STri& t)
    {
        return ((t.p[1] - t.p[0]) ^ (t.p[2] - t.p[0])).length() < 1e-10f;
    }

    //! Volume enclosed, each triangle oriented by the normals given at its corners;
    //! matches the true volume only for a closed surface whose normals point outwards.
    double orientedVolume() const
    {
        double v = 0;
        for (const auto& t : tris)
        {
            if (degenerate(t)) continue;
            const osg::Vec3d a(t.p[0]), b(t.p[1]), c(t.p[2]);
            double signedVol = a * (b ^ c) / 6.0;
            const osg::Vec3d face = (b - a) ^ (c - a);
            const osg::Vec3d given = osg::Vec3d(t.n[0]) + osg::Vec3d(t.n[1]) + osg::Vec3d(t.n[2]);
            if (face * given < 0) signedVol = -signedVol;
            v += signedVol;
        }
        return v;
    }

    //! True when every edge of the non-degenerate triangles is shared by exactly two of
    //! them, edges matched by position: a surface without holes.
    bool closed() const
    {
        std::map<std::pair<Key, Key>, int> edges;
        for (const auto& t : tris)
        {
            if (degenerate(t)) continue;
            for (int k = 0; k < 3; ++k)
            {
                Key a = key(t.p[k]), b = key(t.p[(k + 1) % 3]);
                if (b < a) std::swap(a, b);
                ++edges[{a, b}];
            }
        }
        for (const auto& e : edges)
            if (e.second != 2) return false;
        return !edges.empty();
    }

private:
    using Key = std::tuple<long, long, long>;
    static Key key(const osg::Vec3& p)
    {
        auto q = [](float x) { return std::lround(x * 1e4); };
        return {q(p.x()), q(p.y()), q(p.z())};
    }

    struct SIndex
    {
        std::vector<std::array<unsigned int, 3>>* out = nullptr;
        void operator()(unsigned int a, unsigned int b, unsigned int c)
        {
            out->push_back({a, b, c});
        }
    };
    struct SCollector : osg::TriangleIndexFunctor<SIndex>
    {
        SCollector() { out = &indices; }
        std::vector<std::array<unsigned int, 3>> indices;
    };
};

//! Area of the regular n-gon with circumradius r.
inline double polygonArea(double r, unsigned int n)
{
    return 0.5 * n * r * r * std::sin(2.0 * osg::PI / n);
}

}  // namespace implants::test
