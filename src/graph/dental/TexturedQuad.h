#pragma once

#include <osg/Geometry>
#include <osg/Texture>

// The slice images of the dental views are quads that show a slice's texture.

namespace scene
{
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
