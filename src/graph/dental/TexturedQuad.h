#pragma once

#include <osg/Geometry>
#include <osg/Texture>

// The slice images of the dental views are quads that show a slice's texture.

namespace scene
{
//! Texture coordinates that show the whole texture once on a quad whose vertices run
//! counter-clockwise from its lower left corner.
inline osg::Vec2Array* unitTexCoords()
{
    auto* tc = new osg::Vec2Array;
    tc->push_back(osg::Vec2(0, 0));
    tc->push_back(osg::Vec2(1, 0));
    tc->push_back(osg::Vec2(1, 1));
    tc->push_back(osg::Vec2(0, 1));
    return tc;
}

//! Shows texture on quad in full colour; st holds the texture coordinates of the
//! quad's four vertices in their order.
inline void showTexture(osg::Geometry* quad, osg::Texture* texture, const osg::Vec2 (&st)[4])
{
    auto* white = new osg::Vec4Array;
    white->push_back(osg::Vec4(1, 1, 1, 1));
    quad->setColorArray(white, osg::Array::BIND_OVERALL);
    auto* tc = new osg::Vec2Array;
    for (const osg::Vec2& p : st) tc->push_back(p);
    quad->setTexCoordArray(0, tc);
    quad->getOrCreateStateSet()->setTextureAttributeAndModes(0, texture, osg::StateAttribute::ON);
    quad->dirtyDisplayList();
}

}  // namespace scene
