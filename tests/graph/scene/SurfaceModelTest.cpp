/*
 * Tests the triangle mesh node, which copies a mesh from mshk into scene-graph geometry, and the
 * model visualizer, which shows one model held by the model manager. The TriMesh tests build nodes
 * directly. They cover null and empty meshes, copying vertices and triangles in list order,
 * normals that match osgUtil's SmoothingVisitor bit for bit, colour turned into material values,
 * and the state set for lighting and transparency. The fixture tests change the model only through
 * the manager and then run updateOnce so the visualizer picks up the change. They count mesh
 * rebuilds to show which changes rebuild geometry, and the last test renders the model in a canvas
 * and checks its pixels.
 */
#include "graph/canvas/CanvasFixture.h"
#include "WidgetTestSupport.h"

#include "graph/scene/ModelVisualizer.h"
#include "graph/scene/TriMesh.h"

#include "data/models/ModelManager.h"
#include "data/storage/StorageIds.h"

#include <osg/CullFace>
#include <osg/Depth>
#include <osg/LightModel>
#include <osgUtil/SmoothingVisitor>

#include <functional>
#include <memory>

using gui::test::pixelAt;
using scene::test::CanvasFixture;
using scene::test::makeSphereMesh;
using scene::test::updateOnce;

namespace
{
using tVisualizer = osg::CAnyModelVisualizer<data::CModel>;
constexpr int MODEL = data::Storage::Model1;

//! A storage with the model manager owning entries 801 to 804, model 801 emptied.
class SurfaceModelTest : public CanvasFixture
{
protected:
    // Gives the model an empty mesh, white colour and hidden state before each test, so every test
    // starts from the same model.
    void SetUp() override
    {
        CanvasFixture::SetUp();
        manager = std::make_unique<data::CModelManager>();
        manager->setModelMesh(MODEL, new mshk::MCTriS);
        manager->setModelColor(MODEL, 1, 1, 1, 1);
        manager->setModelVisibility(MODEL, false);
    }
    void TearDown() override
    {
        CanvasFixture::TearDown();
        manager.reset();
    }

    std::unique_ptr<data::CModelManager> manager;
};

// Front diffuse colour, which the tests expect to be the model colour scaled by 0.8 with alpha
// kept.
osg::Vec4 diffuse(const osg::CTriMesh* mesh)
{
    return mesh->getMaterial()->getDiffuse(osg::Material::FRONT);
}
}  // namespace

TEST(TriMesh, ANewNodeIsEmptyAndWhiteAndAnEmptyOrNullMeshLeavesItEmpty)
{
    osg::ref_ptr<osg::CTriMesh> node = new osg::CTriMesh;
    EXPECT_TRUE(node->getVertices()->empty());
    EXPECT_TRUE(node->getIndices()->empty());
    EXPECT_EQ(node->getColor(), osg::Vec4(1, 1, 1, 1));
    // A null mesh triggers no rebuild.
    node->update(nullptr, true, true);
    EXPECT_EQ(node->getRebuildCount(), 0u);
    mshk::MCTriS empty;
    node->update(&empty, true, true);
    EXPECT_TRUE(node->getVertices()->empty());
    EXPECT_TRUE(node->getIndices()->empty());
}

TEST(TriMesh, CopiesVerticesAndTrianglesInListOrderWithOutwardSmoothNormals)
{
    // The expected counts show 2 poles and 3 rings of 6 vertices for these arguments. The radius
    // is 10 around (1, 2, 3), so the top pole is (1, 2, 13).
    std::unique_ptr<mshk::MCTriS> sphere(makeSphereMesh(10.0, osg::Vec3d(1, 2, 3), 4, 6));
    osg::ref_ptr<osg::CTriMesh> node = new osg::CTriMesh;
    node->update(sphere.get(), true, true);
    ASSERT_EQ(node->getVertices()->size(), static_cast<std::size_t>(2 + 3 * 6));
    ASSERT_EQ(node->getIndices()->size(), static_cast<std::size_t>(3 * sphere->getCount()));
    EXPECT_EQ((*node->getVertices())[0], osg::Vec3(1, 2, 13));  // the top pole came first
    const mshk::MCTri* first = sphere->getFirst();
    // The first triangle's indices equal its corners' own index fields, so both vertices and
    // triangles keep their list order.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ((*node->getIndices())[k], static_cast<GLuint>(first->p[k]->index));
    const auto* normals =
        dynamic_cast<const osg::Vec3Array*>(node->getGeometry()->getNormalArray());
    ASSERT_NE(normals, nullptr);
    ASSERT_EQ(normals->size(), node->getVertices()->size());
    for (std::size_t i = 0; i < normals->size(); ++i)
    {
        osg::Vec3 out = (*node->getVertices())[i] - osg::Vec3(1, 2, 3);
        out.normalize();
        // A dot product above 0.8 keeps each normal within about 37 degrees of the radial
        // direction from the centre.
        EXPECT_GT((*normals)[i] * out, 0.8f) << i;
    }
    EXPECT_FLOAT_EQ(node->getGeometry()->getBoundingBox().zMax(), 13.0f);
}

// The normals are those of the scene library's smoothing visitor, bit for bit: vertices at
// one position share the sum of their triangles' normals, degenerate triangles add nothing.
TEST(TriMesh, NormalsEqualTheSmoothingVisitorsOnes)
{
    struct SCase
    {
        const char* name;
        std::function<mshk::MCTriS*()> make;
    };
    const auto seam = []
    {
        // Two fans meeting along a seam whose vertices are doubled, one of them at -0.
        auto* mesh = new mshk::MCTriS;
        mshk::MCVerticeS* v = mesh->getVerticeS();
        mshk::MCVertex* a = v->addVertex(0, 0, 0);
        mshk::MCVertex* b = v->addVertex(0, 1, 0.5);
        mshk::MCVertex* c = v->addVertex(1, 0.5, 0);
        // The same position as a, written as -0.0, which still has to count as one position.
        mshk::MCVertex* a2 = v->addVertex(-0.0, 0, 0);
        mshk::MCVertex* b2 = v->addVertex(0, 1, 0.5);
        mshk::MCVertex* d = v->addVertex(-1, 0.5, 0.25);
        mshk::MCVertex* e = v->addVertex(0.3, -1, 0.1);
        mesh->addTri(a, b, c);
        mesh->addTri(b2, a2, d);
        mesh->addTri(a, c, e);
        mesh->addTri(a2, e, d);
        // Its normal has zero length, so it must not change the sum at a or b.
        mesh->addTri(a, a2, b);  // degenerate: two corners at one place
        return mesh;
    };
    const SCase cases[] = {
        {"sphere", [] { return makeSphereMesh(10.0, osg::Vec3d(1, 2, 3), 7, 11); }},
        {"doubled seam", seam},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<mshk::MCTriS> mesh(c.make());
        osg::ref_ptr<osg::CTriMesh> node = new osg::CTriMesh;
        node->update(mesh.get(), true, true);
        const auto* normals =
            dynamic_cast<const osg::Vec3Array*>(node->getGeometry()->getNormalArray());
        ASSERT_NE(normals, nullptr);
        EXPECT_EQ(node->getGeometry()->getNormalBinding(), osg::Geometry::BIND_PER_VERTEX);

        osg::ref_ptr<osg::Geometry> reference = new osg::Geometry;
        // The reference uses the node's own vertices and indices, so any difference can only come
        // from the normals.
        reference->setVertexArray(new osg::Vec3Array(*node->getVertices()));
        reference->addPrimitiveSet(new osg::DrawElementsUInt(*node->getIndices()));
        // A crease angle of pi smooths across every edge, as the node's per-vertex normals
        // require.
        osgUtil::SmoothingVisitor::smooth(*reference, osg::PI);
        const auto* expected = dynamic_cast<const osg::Vec3Array*>(reference->getNormalArray());
        ASSERT_NE(expected, nullptr);
        ASSERT_EQ(normals->size(), expected->size());
        for (std::size_t i = 0; i < normals->size(); ++i)
            for (int a = 0; a < 3; ++a)
                EXPECT_EQ((*normals)[i][a], (*expected)[i][a]) << "vertex " << i << " axis " << a;
    }
}

TEST(TriMesh, ColourSetsTheColourArrayAndScaledMaterial)
{
    osg::ref_ptr<osg::CTriMesh> node = new osg::CTriMesh;
    node->setColor(1, 0, 0, 1);
    EXPECT_EQ(node->getColor(), osg::Vec4(1, 0, 0, 1));
    const osg::Material* m = node->getMaterial();
    // Red 1 becomes diffuse 0.8 and ambient and specular 0.5; shininess is fixed at 25.
    EXPECT_EQ(m->getDiffuse(osg::Material::BACK), osg::Vec4(0.8f, 0, 0, 1));
    EXPECT_EQ(m->getAmbient(osg::Material::FRONT), osg::Vec4(0.5f, 0, 0, 1));
    EXPECT_EQ(m->getSpecular(osg::Material::FRONT), osg::Vec4(0.5f, 0, 0, 1));
    EXPECT_FLOAT_EQ(m->getShininess(osg::Material::FRONT), 25.0f);
}

TEST(TriMesh, TransparencyAndLightingStatesFollowTheAlpha)
{
    // Both setup functions return false for a null node.
    EXPECT_FALSE(osg::setupModelLighting(nullptr));
    EXPECT_FALSE(osg::setupModelTransparency(nullptr, 0.5f));

    osg::ref_ptr<osg::CTriMesh> node = new osg::CTriMesh;
    ASSERT_TRUE(osg::setupModelLighting(node.get()));
    osg::StateSet* s = node->getStateSet();
    const auto* model =
        dynamic_cast<const osg::LightModel*>(s->getAttribute(osg::StateAttribute::LIGHTMODEL));
    ASSERT_NE(model, nullptr);
    // Two-sided lighting together with culling switched off lights the back faces as well.
    EXPECT_TRUE(model->getTwoSided());
    EXPECT_FALSE(s->getMode(GL_CULL_FACE) & osg::StateAttribute::ON);  // back faces shown

    struct SCase
    {
        float alpha;
        int bin;
        bool blended, lit, depthWrites;
    };
    // The opaque case follows a transparent one: it must write depth again.
    for (const SCase c : {SCase{0.5f, osg::StateSet::TRANSPARENT_BIN, true, false, false},
                          SCase{1.0f, osg::StateSet::OPAQUE_BIN, false, true, true}})
    {
        ASSERT_TRUE(osg::setupModelTransparency(node.get(), c.alpha));
        EXPECT_EQ(s->getRenderingHint(), c.bin) << c.alpha;
        EXPECT_EQ((s->getMode(GL_BLEND) & osg::StateAttribute::ON) != 0, c.blended) << c.alpha;
        EXPECT_EQ((s->getMode(GL_LIGHTING) & osg::StateAttribute::ON) != 0, c.lit) << c.alpha;
        const auto* depth =
            dynamic_cast<const osg::Depth*>(s->getAttribute(osg::StateAttribute::DEPTH));
        // No depth attribute at all counts as writing depth.
        EXPECT_EQ(depth ? depth->getWriteMask() : true, c.depthWrites) << c.alpha;
        EXPECT_FALSE(s->getMode(GL_CULL_FACE) & osg::StateAttribute::ON) << c.alpha;
    }
}

TEST_F(SurfaceModelTest, ColourAndVisibilityChangesLeaveTheMeshAlone)
{
    manager->setModelMesh(MODEL, makeSphereMesh(5.0));
    // The visualizer builds its mesh node in its constructor, so the count read next includes that
    // build.
    osg::ref_ptr<tVisualizer> node = new tVisualizer(MODEL);
    const osg::CTriMesh* mesh = node->getMeshNode();
    const unsigned built = mesh->getRebuildCount();
    EXPECT_GT(mesh->getVertices()->size(), 0u);
    updateOnce(node.get());  // a new observer always updates once
    EXPECT_FALSE(node->isOn());

    struct SStep
    {
        const char* what;
        std::function<void()> change;
        bool on;
        osg::Vec4 colour;
        unsigned rebuilds;  // beyond the construction's
    };
    // Showing, hiding and recolouring must not rebuild anything. A new mesh followed by a colour
    // before the next frame must cause exactly one rebuild and still end with the later colour.
    const SStep steps[] = {
        {"show", [&] { manager->setModelVisibility(MODEL, true); }, true, {1, 1, 1, 1}, 0},
        {"recolour", [&] { manager->setModelColor(MODEL, 0, 1, 0, 1); }, true, {0, 1, 0, 1}, 0},
        {"hide", [&] { manager->setModelVisibility(MODEL, false); }, false, {0, 1, 0, 1}, 0},
        {"show again", [&] { manager->setModelVisibility(MODEL, true); }, true, {0, 1, 0, 1}, 0},
        {"new mesh, then colour before the frame",
         [&]
         {
             manager->setModelMesh(MODEL, makeSphereMesh(7.0));
             manager->setModelColor(MODEL, 0, 0, 1, 1);
         },
         true,
         {0, 0, 1, 1},
         1},
    };
    for (const SStep& s : steps)
    {
        s.change();
        updateOnce(node.get());
        EXPECT_EQ(node->isOn(), s.on) << s.what;
        EXPECT_EQ(mesh->getColor(), s.colour) << s.what;
        EXPECT_EQ(diffuse(mesh),
                  osg::Vec4(s.colour.r() * 0.8f, s.colour.g() * 0.8f, s.colour.b() * 0.8f, 1))
            << s.what;
        // The extra 1 is the rebuild from the first updateOnce after construction.
        EXPECT_EQ(mesh->getRebuildCount(), built + 1 + s.rebuilds) << s.what;
    }
    // The new sphere has radius 7 around the origin.
    EXPECT_FLOAT_EQ(mesh->getGeometry()->getBoundingBox().zMax(), 7.0f);  // the new mesh
}

TEST_F(SurfaceModelTest, AModelWithAlphaBelowOneIsDrawnTransparent)
{
    manager->setModelMesh(MODEL, makeSphereMesh(5.0));
    osg::ref_ptr<tVisualizer> node = new tVisualizer(MODEL);
    // The colour changes after construction, so the transparent state must come from the update.
    manager->setModelColor(MODEL, 1, 0, 0, 0.5f);
    updateOnce(node.get());
    const osg::StateSet* s = node->getMeshNode()->getStateSet();
    EXPECT_EQ(s->getRenderingHint(), osg::StateSet::TRANSPARENT_BIN);
    EXPECT_EQ(node->getMeshNode()->getColor(), osg::Vec4(1, 0, 0, 0.5f));
}

TEST_F(SurfaceModelTest, TheModelShowsLitAndColouredInA3DCanvas)
{
    OSGwxCanvas* canvas = add<OSGwxCanvas>(240, 240);
    ASSERT_TRUE(show());
    manager->setModelMesh(MODEL, makeSphereMesh(20.0, osg::Vec3d(0, 0, 0), 32, 48));
    manager->setModelColor(MODEL, 1, 0, 0, 1);
    manager->setModelVisibility(MODEL, true);
    osg::ref_ptr<tVisualizer> node = new tVisualizer(MODEL);
    node->setCanvas(canvas);
    canvas->setBackgroundColour(osg::Vec4(0, 0, 0, 1));
    canvas->setScene(node.get());
    // Fits the view to the scene.
    canvas->homeView();

    osg::ref_ptr<osg::Image> image = gui::test::grabFrame(canvas);
    ASSERT_TRUE(image.valid());
    gui::test::savePng(image.get(), "surface_model_lit.png");
    // Red, brightest where the sphere faces the head light and darker towards its rim.
    const gui::test::SRgb centre = pixelAt(image.get(), 120, 120);
    EXPECT_GT(centre.r, 150);
    EXPECT_LT(centre.g, 60);
    EXPECT_LT(centre.b, 60);
    int rimX = 120;
    while (rimX < 239 && pixelAt(image.get(), rimX + 1, 120).r > 10) ++rimX;
    ASSERT_GT(rimX, 150);
    const gui::test::SRgb rim = pixelAt(image.get(), rimX - 2, 120);
    EXPECT_GT(rim.r, 5);
    // Two pixels inside the edge the surface is still lit, but at least 40 levels darker than at
    // the centre.
    EXPECT_LT(rim.r + 40, centre.r);

    // Hiding it takes the next frame, and nothing is rebuilt for it.
    const unsigned built = node->getMeshNode()->getRebuildCount();
    manager->setModelVisibility(MODEL, false);
    // A visibility change alone requests a redraw.
    EXPECT_TRUE(canvas->isRedrawRequested());
    osg::ref_ptr<osg::Image> hidden = gui::test::grabFrame(canvas);
    ASSERT_TRUE(hidden.valid());
    EXPECT_LT(pixelAt(hidden.get(), 120, 120).r, 10);
    // Hiding rebuilt nothing.
    EXPECT_EQ(node->getMeshNode()->getRebuildCount(), built);
}
