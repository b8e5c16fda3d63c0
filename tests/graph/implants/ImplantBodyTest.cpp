/*
 * Builds CIGComposite bodies from catalogue records supplied by CatalogueFixture::implantOf and
 * checks what ends up under its Geode. Each section present (head, body, apex) becomes one
 * drawable, in that order along +z, and each is a closed frustum mesh checked by expectSection;
 * the tests also check per-section materials, the screw texture and the head's render bin.
 * setStatus recolours the materials the body already holds, while rebuild replaces the sections
 * for another record. A record without a head or apex drops that drawable and returns a null
 * material for it, and an unknown type leaves the Geode empty without adding anything to the
 * catalogue.
 */
#include "graph/implants/ImplantBody.h"

#include "CatalogueFixture.h"
#include "MeshChecks.h"

#include <osg/Texture2D>

#include <gtest/gtest.h>

#include <cmath>

using implants::test::CatalogueFixture;
using implants::test::polygonArea;
using implants::test::STriangles;
using osg::CIGComposite;

namespace
{
// Channel value shared by the expected body and apex diffuse colours; the checks compare with
// exact equality, so the composite must produce this same float.
constexpr float Q = 191.0f / 255.0f;

// One section's expected geometry: its ends z0 and z1 along the axis, the radii r0 and r1 at those
// ends, and the texture s coordinates s0 and s1 there.
struct SSection
{
    float z0, z1, r0, r1, s0, s1;
};

// The cast assumes the geometry stores Vec3 positions; asGeometry gives null for a drawable that
// is not a geometry.
const osg::Vec3Array& vertices(const osg::Drawable* d)
{
    return *static_cast<const osg::Vec3Array*>(d->asGeometry()->getVertexArray());
}

//! Checks one drawn section against the record: ends, radii, texture range and a
//! closed surface enclosing the frustum's volume.
void expectSection(const osg::Drawable* d, const SSection& s)
{
    const osg::Geometry* g = d->asGeometry();
    ASSERT_TRUE(g);
    const unsigned int n = CIGComposite::SEGMENTS;
    const osg::Vec3Array& v = vertices(d);
    // The checks below read only the ring at z0 (vertices 0..n) and the ring at z1 (n+1..2n+1),
    // each with a repeated seam vertex; the remaining 2(n+1)+2 vertices are only counted.
    ASSERT_EQ(v.size(), 4 * (n + 1) + 2);
    const auto& tc = *static_cast<const osg::Vec2Array*>(g->getTexCoordArray(0));
    for (unsigned int k = 0; k <= n; ++k)
    {
        EXPECT_NEAR(v[k].z(), s.z0, 1e-5);
        EXPECT_NEAR(std::hypot(v[k].x(), v[k].y()), s.r0, 1e-5);
        EXPECT_NEAR(v[n + 1 + k].z(), s.z1, 1e-5);
        EXPECT_NEAR(std::hypot(v[n + 1 + k].x(), v[n + 1 + k].y()), s.r1, 1e-5);
        // s follows the length and t goes once around, so vertex 0 has t = 0 and vertex n closes
        // the seam with t = 1.
        EXPECT_NEAR(tc[k].x(), s.s0, 1e-6);
        EXPECT_NEAR(tc[n + 1 + k].x(), s.s1, 1e-6);
        EXPECT_NEAR(tc[k].y(), float(k) / n, 1e-6);
    }
    ASSERT_EQ(g->getNumPrimitiveSets(), 3u);
    EXPECT_EQ(g->getPrimitiveSet(0)->getMode(), GLenum(GL_TRIANGLE_FAN));
    // These counts are constants rather than formulas in n, so changing SEGMENTS breaks this check
    // even if the mesh stays correct.
    EXPECT_EQ(g->getPrimitiveSet(0)->getNumIndices(), 18u);
    EXPECT_EQ(g->getPrimitiveSet(1)->getNumIndices(), 18u);
    EXPECT_EQ(g->getPrimitiveSet(2)->getMode(), GLenum(GL_TRIANGLE_STRIP));
    EXPECT_EQ(g->getPrimitiveSet(2)->getNumIndices(), 34u);

    STriangles t;
    t.add(*g);
    // closed() needs the triangles of all three primitive sets to leave no gap, which is what
    // makes the oriented volume meaningful.
    EXPECT_TRUE(t.closed());
    // Side normals are horizontal, so the side's volume share uses the mean radius:
    // compare with the exact frustum loosely and with the sign strictly.
    const double a0 = polygonArea(s.r0, n), a1 = polygonArea(s.r1, n);
    // Exact volume of a frustum between regular n-gons of areas a0 and a1; for the full record's
    // head that is height 1 with radii 2.0 and 1.9.
    const double volume = (s.z1 - s.z0) / 3.0 * (a0 + a1 + std::sqrt(a0 * a1));
    EXPECT_NEAR(t.orientedVolume(), volume, 1e-3 * volume);
}

osg::Vec4 diffuse(osg::Material* m) { return m->getDiffuse(osg::Material::FRONT); }
}  // namespace

class ImplantBodyTest : public CatalogueFixture
{
};

TEST_F(ImplantBodyTest, AFullRecordGivesHeadBodyAndApexAlongTheAxis)
{
    osg::ref_ptr<CIGComposite> body = new CIGComposite(implantOf(FULL));
    osg::Geode* geode = body->getGeode();
    // The composite's single child is the Geode that holds every section.
    ASSERT_EQ(body->getNumChildren(), 1u);
    ASSERT_EQ(geode->getNumDrawables(), 3u);
    // Radius 2: head 2.0 -> 1.9, body 1.8 -> 1.7, apex 1.6 -> 1.0; s runs 0 .. 1 over 10 mm.
    expectSection(geode->getDrawable(0), {0, 1, 2.0f, 1.9f, 0, 0.1f});
    expectSection(geode->getDrawable(1), {1, 8, 1.8f, 1.7f, 0.1f, 0.8f});
    expectSection(geode->getDrawable(2), {8, 10, 1.6f, 1.0f, 0.8f, 1.0f});

    // At the record's starting status the head is white, and body and apex share one tint.
    EXPECT_EQ(diffuse(body->getMaterial(CIGComposite::HEAD)), osg::Vec4(1, 1, 1, 1));
    EXPECT_EQ(diffuse(body->getMaterial(CIGComposite::BODY)), osg::Vec4(Q, Q, 1, 1));
    EXPECT_EQ(diffuse(body->getMaterial(CIGComposite::APEX)), osg::Vec4(Q, Q, 1, 1));
    const osg::StateSet* head = geode->getDrawable(0)->getStateSet();
    // Only the head is checked for its bin: number 10 of type RenderBin, with the rendering hint
    // left at 0.
    EXPECT_EQ(head->getRenderingHint(), 0);
    EXPECT_EQ(head->getBinNumber(), 10);
    EXPECT_EQ(head->getBinName(), "RenderBin");
}

TEST_F(ImplantBodyTest, TheScrewPictureCoversBodyAndApexOnly)
{
    osg::ref_ptr<CIGComposite> body = new CIGComposite(implantOf(FULL));
    osg::Geode* geode = body->getGeode();
    EXPECT_EQ(
        geode->getDrawable(0)->getStateSet()->getTextureAttribute(0, osg::StateAttribute::TEXTURE),
        nullptr);
    for (unsigned int i = 1; i < 3; ++i)
    {
        auto* texture = dynamic_cast<const osg::Texture2D*>(
            geode->getDrawable(i)->getStateSet()->getTextureAttribute(
                0, osg::StateAttribute::TEXTURE));
        // The message names the image file SCREW_IMAGE, which must sit beside the test binary for
        // the texture to load.
        ASSERT_TRUE(texture) << "the build places " << CIGComposite::SCREW_IMAGE
                             << " beside the test";
        ASSERT_TRUE(texture->getImage());
        // Body and apex both reference a 256 by 64 image.
        EXPECT_EQ(texture->getImage()->s(), 256);
        EXPECT_EQ(texture->getImage()->t(), 64);
    }
}

TEST_F(ImplantBodyTest, ARecordWithoutAHeadStartsTheBodyAtTheEntryPointAndStillTakesAStatus)
{
    osg::ref_ptr<CIGComposite> body = new CIGComposite(implantOf(NO_HEAD));
    osg::Geode* geode = body->getGeode();
    // Without a head, body and apex become drawables 0 and 1, and the body starts at z = 0 with s
    // = 0.
    ASSERT_EQ(geode->getNumDrawables(), 2u);
    // Without "r2e" the body ends at the apex's start radius ("r3").
    expectSection(geode->getDrawable(0), {0, 8, 1.8f, 1.6f, 0, 0.8f});
    expectSection(geode->getDrawable(1), {8, 10, 1.6f, 1.0f, 0.8f, 1.0f});
    // A missing section has no material, yet setStatus still recolours the sections that exist.
    EXPECT_EQ(body->getMaterial(CIGComposite::HEAD), nullptr);
    body->setStatus(1);
    EXPECT_EQ(diffuse(body->getMaterial(CIGComposite::BODY)), osg::Vec4(Q, 1, 1, 1));
}

TEST_F(ImplantBodyTest, ARecordWhoseHeadAndBodyFillItsLengthHasNoApex)
{
    // The second argument acts as the starting status: the head is (1, 0.5, 0.5) here and turns
    // white after setStatus(0), the same as FULL at its start.
    osg::ref_ptr<CIGComposite> body = new CIGComposite(implantOf(NO_APEX, 2));
    ASSERT_EQ(body->getGeode()->getNumDrawables(), 2u);
    EXPECT_EQ(body->getMaterial(CIGComposite::APEX), nullptr);
    EXPECT_EQ(diffuse(body->getMaterial(CIGComposite::HEAD)), osg::Vec4(1, 0.5f, 0.5f, 1));
    body->setStatus(0);
    EXPECT_EQ(diffuse(body->getMaterial(CIGComposite::HEAD)), osg::Vec4(1, 1, 1, 1));
}

TEST_F(ImplantBodyTest, AnUnknownTypeLeavesTheBodyEmptyAndTheCatalogueUnchanged)
{
    size_t before = 0;
    {
        // The catalogue size is read in its own scope, before the body is built, so it can be
        // compared afterwards.
        data::CObjectPtr<data::CImplantDB> db(catalogueEntry());
        before = db->getTypes().size();
    }
    osg::ref_ptr<CIGComposite> body = new CIGComposite(implantOf(999));
    EXPECT_EQ(body->getGeode()->getNumDrawables(), 0u);
    // On an empty body setStatus has nothing to recolour and must not fail.
    body->setStatus(1);
    data::CObjectPtr<data::CImplantDB> db(catalogueEntry());
    EXPECT_EQ(db->getTypes().size(), before);
    // The lookup for 999 must not leave a placeholder entry in the catalogue.
    EXPECT_EQ(db->findType(999), nullptr);
}

TEST_F(ImplantBodyTest, AStatusChangeRecoloursWithoutRebuilding)
{
    osg::ref_ptr<CIGComposite> body = new CIGComposite(implantOf(FULL));
    // The drawable pointer is kept to show that setStatus reuses the drawables and only edits
    // their materials.
    const osg::Drawable* first = body->getGeode()->getDrawable(0);
    body->setStatus(1);
    EXPECT_EQ(body->getGeode()->getDrawable(0), first);
    osg::Material* head = body->getMaterial(CIGComposite::HEAD);
    // Status 1 for the head: light green diffuse, dim green ambient and no shininess.
    EXPECT_EQ(diffuse(head), osg::Vec4(0.5f, 1, 0.5f, 1));
    EXPECT_EQ(head->getAmbient(osg::Material::FRONT), osg::Vec4(0.1f, 0.2f, 0.1f, 1));
    EXPECT_EQ(head->getShininess(osg::Material::FRONT), 0.0f);
    EXPECT_EQ(diffuse(body->getMaterial(CIGComposite::APEX)), osg::Vec4(Q, 1, 1, 1));
}

TEST_F(ImplantBodyTest, RebuildingForAnotherTypeReplacesTheSections)
{
    osg::ref_ptr<CIGComposite> body = new CIGComposite(implantOf(NO_HEAD));
    // rebuild drops the two NO_HEAD sections and builds three for WIDE; its second argument sets
    // status 1, as the head colour below shows.
    body->rebuild(implantOf(WIDE, 1));
    ASSERT_EQ(body->getGeode()->getNumDrawables(), 3u);
    // Radius 3, length 12: the apex ends at 12 with radius 1.2.
    expectSection(body->getGeode()->getDrawable(2), {9.5f, 12, 2.4f, 1.2f, 9.5f / 12, 1.0f});
    EXPECT_EQ(diffuse(body->getMaterial(CIGComposite::HEAD)), osg::Vec4(0.5f, 1, 0.5f, 1));
}
