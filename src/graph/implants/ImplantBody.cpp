/*
 * Draws an implant from its type record in the implant catalogue as up to three stacked frusta
 * along z: a head and two body sections. Each section gets its own lit material, which is coloured
 * by the implant's status. The two body sections also get a shared screw texture that is loaded
 * once per process. rebuild clears the geode and the materials before building, so a missing type
 * or a failed lookup leaves an empty drawing. setStatus later recolours only the materials that
 * rebuild actually created.
 */
#include "graph/implants/ImplantBody.h"

#include "data/implants/Implant.h"
#include "data/implants/ImplantDB.h"
#include "data/storage/ObjectPtr.h"
#include "data/document/ResourcePath.h"
#include "data/storage/Storage.h"

#include "base/Log.h"

#include <osg/ShadeModel>
#include <osg/Texture2D>
#include <osgDB/ReadFile>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace osg
{
namespace
{
// This fraction is the red and green level of the body colours, so those sections get a stronger
// blue component.
constexpr float Q = 191.0f / 255.0f;

void colourMaterial(osg::Material* m, const osg::Vec4& c)
{
    m->setDiffuse(osg::Material::FRONT, c);
    // The ambient colour is a fifth of the diffuse colour with its alpha kept, and shininess zero
    // gives no highlight.
    m->setAmbient(osg::Material::FRONT, osg::Vec4(0.2f * c.r(), 0.2f * c.g(), 0.2f * c.b(), c.a()));
    m->setShininess(osg::Material::FRONT, 0.0f);
}

// Statuses outside 0..2 are clamped, so -3 uses the first colour and 5 the last.
int statusIndex(int status) { return std::clamp(status, 0, 2); }

osg::Vec3 unitOrZero(const osg::Vec3& v)
{
    const float len = v.length();
    return len > 0 ? v / len : v;
}
}  // namespace

osg::Image* getScrewImage()
{
    static std::once_flag once;
    static osg::ref_ptr<osg::Image> image;
    // call_once loads the image only once even across threads; a failed read is logged that one
    // time, and later calls return null without trying again.
    std::call_once(once,
                   []
                   {
                       const std::string path = data::getResourcePath(CIGComposite::SCREW_IMAGE);
                       image = osgDB::readRefImageFile(path);
                       if (!image) tvk::base::logNote("Cannot read the implant texture " + path);
                   });
    return image.get();
}

CIGComposite::CIGComposite(const data::CImplant& implant) : m_geode(new osg::Geode)
{
    rebuild(implant);
    addChild(m_geode.get());
}

osg::Vec4 CIGComposite::headColour(int status)
{
    static const osg::Vec4 colours[3] = {osg::Vec4(1, 1, 1, 1), osg::Vec4(0.5f, 1, 0.5f, 1),
                                         osg::Vec4(1, 0.5f, 0.5f, 1)};
    return colours[statusIndex(status)];
}

osg::Vec4 CIGComposite::bodyColour(int status)
{
    static const osg::Vec4 colours[3] = {osg::Vec4(Q, Q, 1, 1), osg::Vec4(Q, 1, 1, 1),
                                         osg::Vec4(Q, Q, 1, 1)};
    return colours[statusIndex(status)];
}

void CIGComposite::rebuild(const data::CImplant& implant)
{
    m_geode->removeDrawables(0, m_geode->getNumDrawables());
    // Materials are cleared with the drawables, so a rebuild that stops early leaves setStatus
    // nothing to recolour.
    for (auto& m : m_materials) m = nullptr;
    try
    {
        data::CObjectPtr<data::CImplantDB> catalogue(
            data::CDataStorage::getInstance()->getEntry(data::Storage::ImplantDB));
        rebuildFrom(*catalogue, implant);
    }
    catch (const tvk::base::CException& e)
    {
        // A catalogue failure is only logged, and the implant is then shown empty.
        tvk::base::logNote(std::string("CIGComposite::rebuild(): ") + e.what());
    }
}

void CIGComposite::rebuildFrom(const data::CImplantDB& catalogue, const data::CImplant& implant)
{
    const data::SImplantEntry* entry = catalogue.findType(implant.getType().typeId);
    if (!entry) return;
    const data::CImplantTypeDescriptor& d = entry->descriptor;
    const float r = d.radius;
    const float l = d.length;
    const float lh = d.lh;
    const float lhb = d.lh + d.lb;
    // A type of no length is no implant.
    if (!(l > 0)) return;

    struct SSection
    {
        float z0, z1, r0, r1, s0, s1;
        bool textured;
        bool head;
    };
    // Sections run along z from 0: head 0..lh, then lh..lh+lb, then the rest to l. Their s range
    // is the fraction of the length they cover; for l = 10, lh = 2 and lb = 3 that gives 0..0.2,
    // 0.2..0.5 and 0.5..1.
    const SSection sections[SECTION_COUNT] = {
        {0, lh, r * d.r1, r * d.r1e, 0, lh / l, false, true},
        {lh, lhb, r * d.r2, r * d.r2e, lh / l, lhb / l, true, false},
        {lhb, l, r * d.r3, r * d.r4, lhb / l, 1, true, false},
    };
    osg::Image* image = nullptr;
    for (int i = 0; i < SECTION_COUNT; ++i)
    {
        const SSection& s = sections[i];
        osg::ref_ptr<osg::Geometry> g = buildFrustum(s.z0, s.z1, s.r0, s.r1, s.s0, s.s1, SEGMENTS);
        // A record without this section draws nothing and has no material to colour.
        if (!g) continue;
        m_geode->addDrawable(g.get());

        osg::StateSet* ss = g->getOrCreateStateSet();
        // PROTECTED keeps lighting and material from being overridden by state set higher in the
        // scene.
        ss->setMode(GL_LIGHTING, osg::StateAttribute::ON | osg::StateAttribute::PROTECTED);
        ss->setRenderBinDetails(10, "RenderBin");
        osg::ref_ptr<osg::Material> material = new osg::Material;
        colourMaterial(material.get(),
                       s.head ? headColour(implant.getStatus()) : bodyColour(implant.getStatus()));
        ss->setAttributeAndModes(material.get(),
                                 osg::StateAttribute::ON | osg::StateAttribute::PROTECTED);
        ss->setAttributeAndModes(new osg::ShadeModel(osg::ShadeModel::SMOOTH),
                                 osg::StateAttribute::ON);
        if (s.textured)
        {
            // The image is fetched at most once per rebuild and shared by both textured sections;
            // each section still gets its own texture object.
            if (!image) image = getScrewImage();
            if (image)
            {
                osg::ref_ptr<osg::Texture2D> texture = new osg::Texture2D(image);
                texture->setWrap(osg::Texture::WRAP_S, osg::Texture::REPEAT);
                texture->setWrap(osg::Texture::WRAP_T, osg::Texture::REPEAT);
                texture->setFilter(osg::Texture::MIN_FILTER, osg::Texture::LINEAR_MIPMAP_LINEAR);
                texture->setFilter(osg::Texture::MAG_FILTER, osg::Texture::LINEAR);
                ss->setTextureAttributeAndModes(0, texture.get(), osg::StateAttribute::ON);
            }
        }
        // Materials are stored by section index, so setStatus can tell the head from the body
        // sections.
        m_materials[i] = material;
    }
}

void CIGComposite::setStatus(int status)
{
    for (int i = 0; i < SECTION_COUNT; ++i)
    {
        // Sections the record does not have keep no material.
        if (!m_materials[i]) continue;
        colourMaterial(m_materials[i].get(), i == HEAD ? headColour(status) : bodyColour(status));
    }
}

osg::ref_ptr<osg::Geometry> CIGComposite::buildFrustum(float z0, float z1, float r0, float r1,
                                                       float s0, float s1, unsigned int segments)
{
    // A section of no height or with no segments gives no geometry, and the caller skips it; the
    // negated test also catches NaN.
    if (!(std::fabs(z0 - z1) > 0) || segments == 0) return nullptr;
    const unsigned int n = segments;
    const unsigned int ring = n + 1;
    // There are four rings of n + 1 vertices each (side bottom, side top, bottom cap, top cap)
    // plus the two cap centres; for n = 4 that makes 22 vertices, with the centres at 20 and 21.
    osg::ref_ptr<osg::Vec3Array> v = new osg::Vec3Array(4 * ring + 2);
    osg::ref_ptr<osg::Vec3Array> nr = new osg::Vec3Array(4 * ring + 2);
    osg::ref_ptr<osg::Vec2Array> tc = new osg::Vec2Array(4 * ring + 2);
    // Each cap normal points away from the section along the axis, so for z0 < z1 the first cap
    // faces -z.
    const osg::Vec3 cap0 = unitOrZero(osg::Vec3(0, 0, z0 - z1));
    const osg::Vec3 cap1 = unitOrZero(osg::Vec3(0, 0, z1 - z0));

    for (unsigned int k = 0; k <= n; ++k)
    {
        const double a = 2.0 * osg::PI * k / n;
        const float sa = std::sin(a);
        const float ca = std::cos(a);
        // t runs from 0 to 1 around the circle and s from s0 to s1 along the section, so the
        // repeating texture wraps once around the implant.
        const float t = static_cast<float>(k) / n;
        // x takes the sine and y the cosine, so the angle is measured from +y.
        const osg::Vec3 p0(r0 * sa, r0 * ca, z0);
        const osg::Vec3 p1(r1 * sa, r1 * ca, z1);
        // The side faces away from the axis; a point on the axis has no side normal.
        (*v)[k] = p0;
        (*nr)[k] = unitOrZero(osg::Vec3(p0.x(), p0.y(), 0));
        (*tc)[k] = osg::Vec2(s0, t);
        (*v)[ring + k] = p1;
        (*nr)[ring + k] = unitOrZero(osg::Vec3(p1.x(), p1.y(), 0));
        (*tc)[ring + k] = osg::Vec2(s1, t);
        (*v)[2 * ring + k] = p0;
        (*nr)[2 * ring + k] = cap0;
        (*tc)[2 * ring + k] = osg::Vec2(s0, t);
        (*v)[3 * ring + k] = p1;
        (*nr)[3 * ring + k] = cap1;
        (*tc)[3 * ring + k] = osg::Vec2(s1, t);
    }
    const unsigned int c0 = 4 * ring;
    const unsigned int c1 = 4 * ring + 1;
    (*v)[c0] = osg::Vec3(0, 0, z0);
    (*nr)[c0] = cap0;
    (*tc)[c0] = osg::Vec2(s0, 0);
    (*v)[c1] = osg::Vec3(0, 0, z1);
    (*nr)[c1] = cap1;
    (*tc)[c1] = osg::Vec2(s1, 0);

    osg::ref_ptr<osg::DrawElementsUInt> fan0 = new osg::DrawElementsUInt(GL_TRIANGLE_FAN);
    osg::ref_ptr<osg::DrawElementsUInt> fan1 = new osg::DrawElementsUInt(GL_TRIANGLE_FAN);
    osg::ref_ptr<osg::DrawElementsUInt> strip = new osg::DrawElementsUInt(GL_TRIANGLE_STRIP);
    // Each fan starts at its centre and then walks its ring, seam vertex included, so it closes
    // without extra indices.
    fan0->push_back(c0);
    fan1->push_back(c1);
    for (unsigned int k = 0; k <= n; ++k)
    {
        fan0->push_back(2 * ring + k);
        fan1->push_back(3 * ring + k);
        // The strip alternates bottom and top side vertices, which yields two triangles per
        // segment.
        strip->push_back(k);
        strip->push_back(ring + k);
    }

    osg::ref_ptr<osg::Geometry> g = new osg::Geometry;
    g->setVertexArray(v.get());
    g->setNormalArray(nr.get(), osg::Array::BIND_PER_VERTEX);
    g->setTexCoordArray(0, tc.get());
    g->addPrimitiveSet(fan0.get());
    g->addPrimitiveSet(fan1.get());
    g->addPrimitiveSet(strip.get());
    return g;
}

}  // namespace osg
