#pragma once

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Material>
#include <osg/PrimitiveSet>
#include <osg/ref_ptr>

namespace mshk
{
class MCTriS;
}

namespace osg
{
//! A triangle mesh of the mesh library as one geometry with a material made from
//! the model's colour.
class CTriMesh : public osg::Geode
{
public:
    CTriMesh();

    //! Rebuilds the vertex and index arrays from mesh (nothing for null); with
    //! faceNormals or smooth the vertices get normals averaged from their triangles.
    void update(const mshk::MCTriS* mesh, bool faceNormals, bool smooth);
    //! Colour array and material (diffuse 0.8, ambient and specular 0.5 of the colour).
    void setColor(float r, float g, float b, float a);

    osg::Geometry* getGeometry() const { return m_geometry.get(); }
    osg::Vec3Array* getVertices() const { return m_vertices.get(); }
    osg::DrawElementsUInt* getIndices() const { return m_indices.get(); }
    osg::Material* getMaterial() const { return m_material.get(); }
    //! The one colour of the whole mesh.
    osg::Vec4 getColor() const;
    //! Times update() rebuilt the arrays from a mesh.
    unsigned getRebuildCount() const { return m_rebuilds; }

protected:
    ~CTriMesh() override = default;

private:
    osg::ref_ptr<osg::Geometry> m_geometry;
    osg::ref_ptr<osg::Vec3Array> m_vertices;
    osg::ref_ptr<osg::Vec3Array> m_normals;
    osg::ref_ptr<osg::DrawElementsUInt> m_indices;
    osg::ref_ptr<osg::Material> m_material;
    unsigned m_rebuilds = 0;
};

//! Depth test, rescaled normals, two-sided lighting with a dim ambient light and no
//! face culling (an open mesh shows its inside). False for a null node.
bool setupModelLighting(osg::Node* node);

//! Below 1: blended, unlit, in the transparent bin without depth writes; otherwise
//! opaque and lit. False for a null node.
bool setupModelTransparency(osg::Node* node, float alpha);

}  // namespace osg
