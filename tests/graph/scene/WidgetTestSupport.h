#pragma once

#include "mesh/MCTriS.h"

#include <osg/FrameStamp>
#include <osg/Vec3d>
#include <osgDB/Registry>
#include <osgUtil/UpdateVisitor>

#include <cmath>
#include <string>
#include <vector>

namespace scene::test
{
//! Lets the font lookup find the fonts the build laid out beside the program, as
//! the program's own working directory would.
inline void useProgramFonts()
{
    static const bool done = []
    {
        osgDB::Registry::instance()->getDataFilePathList().push_back(OSTRADA_BUILD_ROOT);
        return true;
    }();
    (void)done;
}

//! Runs one update traversal over node, as a frame of a viewer would.
inline void updateOnce(osg::Node* node)
{
    static unsigned frame = 0;
    osgUtil::UpdateVisitor visitor;
    osg::ref_ptr<osg::FrameStamp> stamp = new osg::FrameStamp;
    stamp->setFrameNumber(++frame);
    visitor.setFrameStamp(stamp.get());
    node->accept(visitor);
}

//! A closed sphere of radius r around c made of rings x segments quads, two triangles each.
inline mshk::MCTriS* makeSphereMesh(double r, const osg::Vec3d& c = {}, int rings = 16,
                                    int segments = 24)
{
    auto* mesh = new mshk::MCTriS;
    mshk::MCVerticeS* v = mesh->getVerticeS();
    const auto at = [&](int i, int j)
    {
        const double theta = M_PI * i / rings, phi = 2 * M_PI * (j % segments) / segments;
        return osg::Vec3d(r * std::sin(theta) * std::cos(phi), r * std::sin(theta) * std::sin(phi),
                          r * std::cos(theta)) +
               c;
    };
    std::vector<mshk::MCVertex*> grid;
    mshk::MCVertex* top = v->addVertex(c.x(), c.y(), c.z() + r);
    mshk::MCVertex* bottom = v->addVertex(c.x(), c.y(), c.z() - r);
    for (int i = 1; i < rings; ++i)
        for (int j = 0; j < segments; ++j)
        {
            const osg::Vec3d p = at(i, j);
            grid.push_back(v->addVertex(p.x(), p.y(), p.z()));
        }
    const auto g = [&](int i, int j) { return grid[(i - 1) * segments + (j % segments)]; };
    for (int j = 0; j < segments; ++j)
    {
        mesh->addTri(top, g(1, j), g(1, j + 1));
        mesh->addTri(bottom, g(rings - 1, j + 1), g(rings - 1, j));
        for (int i = 1; i < rings - 1; ++i)
        {
            mesh->addTri(g(i, j), g(i + 1, j), g(i + 1, j + 1));
            mesh->addTri(g(i, j), g(i + 1, j + 1), g(i, j + 1));
        }
    }
    return mesh;
}

}  // namespace scene::test
