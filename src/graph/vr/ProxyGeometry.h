#pragma once

#include <vector>

namespace QsVR
{
//! One quad of the proxy cube: four corners, then their 3D texture coordinates.
struct SProxyQuad
{
    float position[4][3];
    float texCoord[4][3];
};

//! Covers the six faces of the cube [-1, 1]^3 with n x n quads each: the faces
//! z = -1 and z = +1 first (per grid cell the -1 quad, then the +1 quad), then
//! y, then x. Every quad is counter-clockwise seen from outside, so its front face
//! points outwards; a corner's texture coordinate is (position + 1) / 2.
void buildProxyGeometry(std::vector<SProxyQuad>& quads, int subdivisions);

}  // namespace QsVR
