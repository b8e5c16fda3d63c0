/*
 * Turns a mesh-library triangle list into a scene-library geode and sets the render state that
 * model nodes use. CTriMesh owns one geometry whose vertex, index and normal arrays update()
 * refills from the mesh. Per-vertex normals come from smoothNormals, which groups vertices by
 * exact position with SPositionKey and SPositionHash. setColor keeps the single overall colour and
 * the protected material in step through setMaterialColours. setupModelTransparency should run
 * after setupModelLighting, because both set GL_LIGHTING on the same state set and the later
 * setMode replaces the earlier value.
 */
#include "graph/scene/TriMesh.h"

#include "mesh/MCTriS.h"

#include <osg/CullFace>
#include <osg/Depth>
#include <osg/LightModel>

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace osg
{
namespace
{
//! Exact position of a vertex as a key: equal coordinates (0 and -0 alike) give equal keys.
struct SPositionKey
{
    // Raw bit patterns of x, y and z, compared and hashed as integers, so positions match only
    // when their floats are identical.
    std::uint32_t bits[3];
    explicit SPositionKey(const osg::Vec3& v)
    {
        for (int a = 0; a < 3; ++a)
        {
            // The comparison is true for -0 as well, so both zeros are stored as +0 and land in
            // the same group.
            const float f = v[a] == 0.0f ? 0.0f : v[a];
            std::memcpy(&bits[a], &f, sizeof(f));
        }
    }
    bool operator==(const SPositionKey& o) const
    {
        return bits[0] == o.bits[0] && bits[1] == o.bits[1] && bits[2] == o.bits[2];
    }
};

struct SPositionHash
{
    std::size_t operator()(const SPositionKey& k) const
    {
        // Folds the three words together by multiply-and-xor, then mixes the high bits into the
        // low ones because the map uses the low bits.
        std::uint64_t h = k.bits[0];
        h = h * 0x9E3779B97F4A7C15ull ^ k.bits[1];
        h = h * 0x9E3779B97F4A7C15ull ^ k.bits[2];
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

//! Vertex normals as the smoothing visitor of the scene library makes them at its crease
//! angle of pi: every vertex gets the normalised sum of the unnormalised normals of the
//! triangles at its position (vertices at equal positions share it), summed in triangle
//! order. Its search tree costs most of a mesh update; a hash of the positions does not.
osg::ref_ptr<osg::Vec3Array> smoothNormals(const osg::Vec3Array& vertices,
                                           const osg::DrawElementsUInt& indices)
{
    const std::size_t n = vertices.size();
    // group[i] is the group number of vertex i; numbers are given in order of first appearance,
    // e.g. positions A, B, A give groups 0, 1, 0 and groups ends at 2.
    std::vector<std::uint32_t> group(n);
    std::uint32_t groups = 0;
    {
        std::unordered_map<SPositionKey, std::uint32_t, SPositionHash> first;
        first.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
        {
            // emplace inserts only for a new position, so a repeated position reuses the first
            // number and groups advances only on insertion.
            const auto [at, added] = first.emplace(SPositionKey(vertices[i]), groups);
            group[i] = at->second;
            if (added) ++groups;
        }
    }
    std::vector<osg::Vec3> sums(groups, osg::Vec3(0.0f, 0.0f, 0.0f));
    // t + 2 < size steps whole triangles only, so one or two leftover indices at the end are
    // ignored.
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3)
    {
        const GLuint i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
        // A triangle with any index past the vertex array adds to no sum instead of reading out of
        // range.
        if (i0 >= n || i1 >= n || i2 >= n) continue;
        const osg::Vec3& v1 = vertices[i0];
        // The cross product is left unnormalised: its length is twice the triangle's area, so
        // larger triangles weigh more in each sum.
        const osg::Vec3 normal = (vertices[i1] - v1) ^ (vertices[i2] - v1);
        sums[group[i0]] += normal;
        sums[group[i1]] += normal;
        sums[group[i2]] += normal;
    }
    osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array(n);
    // A vertex used by no triangle keeps a zero normal, since osg's normalize leaves a zero-length
    // vector unchanged.
    for (std::size_t i = 0; i < n; ++i)
    {
        (*normals)[i] = sums[group[i]];
        (*normals)[i].normalize();
    }
    return normals;
}

void setMaterialColours(osg::Material* material, const osg::Vec4& c)
{
    // Material alpha is always 1, whatever c's alpha; e.g. c = (1, 0.5, 0, 0.3) gives diffuse
    // (0.8, 0.4, 0, 1).
    const auto scaled = [&c](float f) { return osg::Vec4(f * c.r(), f * c.g(), f * c.b(), 1.0f); };
    material->setDiffuse(osg::Material::FRONT_AND_BACK, scaled(0.8f));
    material->setSpecular(osg::Material::FRONT_AND_BACK, scaled(0.5f));
    material->setAmbient(osg::Material::FRONT_AND_BACK, scaled(0.5f));
    material->setShininess(osg::Material::FRONT_AND_BACK, 25.0f);
}
}  // namespace

CTriMesh::CTriMesh()
    : m_geometry(new osg::Geometry),
      m_vertices(new osg::Vec3Array),
      m_indices(new osg::DrawElementsUInt(GL_TRIANGLES)),
      m_material(new osg::Material)
{
    m_geometry->setVertexArray(m_vertices.get());
    m_geometry->addPrimitiveSet(m_indices.get());
    // One white entry bound overall; setColor and getColor both assume this entry at index 0
    // exists.
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    colours->push_back(osg::Vec4(1, 1, 1, 1));
    m_geometry->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
    addDrawable(m_geometry.get());

    setMaterialColours(m_material.get(), osg::Vec4(1, 1, 1, 1));
    m_material->setEmission(osg::Material::FRONT_AND_BACK, osg::Vec4(0, 0, 0, 1));
    // PROTECTED keeps an OVERRIDE material from a parent state set from replacing this one.
    getOrCreateStateSet()->setAttribute(m_material.get(),
                                        osg::StateAttribute::ON | osg::StateAttribute::PROTECTED);
}

void CTriMesh::update(const mshk::MCTriS* mesh, bool faceNormals, bool smooth)
{
    // A null mesh leaves every array, the normals and the rebuild count as they were.
    if (!mesh) return;
    mshk::MCVerticeS* vertices = mesh->getVerticeS();
    // Runs before any p->index is read below; positions are written in list order, and the indices
    // address them by that order.
    vertices->numberVertices();

    m_vertices->resize(static_cast<std::size_t>(vertices->getCount()));
    std::size_t i = 0;
    for (const mshk::MCVertex* v = vertices->getFirst(); v; v = v->getNext(), ++i)
        (*m_vertices)[i].set(static_cast<float>(v->x), static_cast<float>(v->y),
                             static_cast<float>(v->z));

    // Three indices per triangle; the loop below fills exactly that many, one per corner in t->p.
    m_indices->resize(3 * static_cast<std::size_t>(mesh->getCount()));
    i = 0;
    for (const mshk::MCTri* t = mesh->getFirst(); t; t = t->getNext())
        for (const mshk::MCVertex* p : t->p) (*m_indices)[i++] = static_cast<GLuint>(p->index);

    // Old normals are dropped on each rebuild, so a call with both flags false leaves the geometry
    // unlit by normals rather than with stale ones.
    m_normals = nullptr;
    m_geometry->setNormalArray(nullptr);
    // OSG binds normals per vertex or per primitive set only, so face normals are
    // drawn as the vertex normals the smoothing visitor averages from them.
    if ((faceNormals || smooth) && !m_indices->empty())
    {
        m_normals = smoothNormals(*m_vertices, *m_indices);
        m_geometry->setNormalArray(m_normals.get(), osg::Array::BIND_PER_VERTEX);
    }
    // Marks the buffers, display list and both bounds stale so the next frame uploads the new
    // arrays and culls with the new extent.
    m_vertices->dirty();
    m_indices->dirty();
    m_geometry->dirtyDisplayList();
    m_geometry->dirtyBound();
    dirtyBound();
    // Counts successful rebuilds only; the null-mesh return does not reach this line.
    ++m_rebuilds;
}

void CTriMesh::setColor(float r, float g, float b, float a)
{
    // Relies on the Vec4Array the constructor set; the display list is dirtied below because it
    // may hold the old colour.
    auto* colours = static_cast<osg::Vec4Array*>(m_geometry->getColorArray());
    (*colours)[0].set(r, g, b, a);
    colours->dirty();
    setMaterialColours(m_material.get(), osg::Vec4(r, g, b, a));
    m_geometry->dirtyDisplayList();
}

osg::Vec4 CTriMesh::getColor() const
{
    return (*static_cast<const osg::Vec4Array*>(m_geometry->getColorArray()))[0];
}

bool setupModelLighting(osg::Node* node)
{
    if (!node) return false;
    osg::StateSet* state = node->getOrCreateStateSet();
    // PROTECTED on depth test, normal rescaling and the light model stops an ancestor's OVERRIDE
    // from switching them.
    const auto onProtected = osg::StateAttribute::ON | osg::StateAttribute::PROTECTED;
    state->setMode(GL_DEPTH_TEST, onProtected);
    state->setMode(GL_RESCALE_NORMAL, onProtected);
    osg::ref_ptr<osg::LightModel> model = new osg::LightModel;
    model->setTwoSided(true);
    model->setAmbientIntensity(osg::Vec4(0.1f, 0.1f, 0.1f, 1.0f));
    state->setAttributeAndModes(model.get(), onProtected);
    // Lighting is set ON without PROTECTED, so setupModelTransparency can replace it afterwards.
    state->setMode(GL_LIGHTING, osg::StateAttribute::ON);
    state->setAttributeAndModes(new osg::CullFace(osg::CullFace::BACK), osg::StateAttribute::OFF);
    return true;
}

bool setupModelTransparency(osg::Node* node, float alpha)
{
    if (!node) return false;
    osg::StateSet* state = node->getOrCreateStateSet();
    const auto protectedOff = osg::StateAttribute::OFF | osg::StateAttribute::PROTECTED;
    const auto protectedOn = osg::StateAttribute::ON | osg::StateAttribute::PROTECTED;
    // alpha serves only as a threshold here: no colour or material alpha is changed, e.g. 0.5 and
    // 0.99 take the same branch.
    if (alpha < 1.0f)
    {
        state->setMode(GL_BLEND, osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE);
        state->setRenderingHint(osg::StateSet::TRANSPARENT_BIN);
        // Depth test LESS over 0..1 with depth writes off, so transparent surfaces are hidden by
        // opaque ones but do not hide each other.
        state->setAttributeAndModes(new osg::Depth(osg::Depth::LESS, 0.0, 1.0, false),
                                    osg::StateAttribute::ON);
        state->setAttributeAndModes(new osg::CullFace(osg::CullFace::BACK), protectedOff);
        state->setMode(GL_CULL_FACE, osg::StateAttribute::OFF);
        state->setMode(GL_LIGHTING, protectedOff);
    }
    else
    {
        // OVERRIDE makes the blend choice win over any GL_BLEND setting in descendant state sets.
        state->setMode(GL_BLEND, osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE);
        state->setRenderingHint(osg::StateSet::OPAQUE_BIN);
        // An opaque model writes depth again, whatever an earlier transparent state left.
        state->removeAttribute(osg::StateAttribute::DEPTH);
        state->setAttributeAndModes(new osg::CullFace(osg::CullFace::BACK), protectedOff);
        state->setMode(GL_CULL_FACE, osg::StateAttribute::OFF);
        state->setMode(GL_LIGHTING, protectedOn);
    }
    return true;
}

}  // namespace osg
