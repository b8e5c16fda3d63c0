// The renderer's frame life: GL checks, switching on and off, quality and size
// changes, failures that switch it off, and the GL state it leaves to the scene.
#include "RenderHarness.h"

#include "../core/RendererTestSupport.h"
#include "core/data/LogCapture.h"
#include "graph/vr/GraficCardDesc.h"

#include <gtest/gtest.h>
#include <osg/Geometry>
#include <osg/Texture2D>
#include <wx/dcclient.h>

#include <cstdio>
#include <regex>

// Last: X11 defines names that other headers use.
#include <GL/glx.h>

using namespace QsVR;
using vrtest::CRenderHarness;
using vrtest::SImage;

namespace
{
using R = QsVolumeRendering;

//! A 64^3 volume of air with a dense ball of radius 6 centred at voxel (16, 32, 48).
std::unique_ptr<data::CDensityData> ballVolume()
{
    // The value is 2500 inside the ball and -1000 elsewhere, on 1 mm voxels, so the ball is the
    // only bright thing a MIP of this volume can show.
    return vrtest::makeVolume(64, 64, 64, 1.0, 1.0, 1.0,
                              [](int x, int y, int z)
                              {
                                  const int dx = x - 16, dy = y - 32, dz = z - 48;
                                  // Squared distance against 36 gives radius 6 inclusive. For
                                  // example, x = 22 gives dx = 6 and 36, which is inside, while x
                                  // = 23 gives 49, which is outside. The ball therefore spans
                                  // voxels 10..22, which is 13 voxels, the width the first test
                                  // checks.
                                  return dx * dx + dy * dy + dz * dz <= 36 ? 2500 : -1000;
                              });
}

// The largest per-byte difference over the whole image. Images of different sizes return 256,
// above any real channel difference, so every "at most 2" check fails for them.
int maxDifference(const SImage& a, const SImage& b)
{
    if (a.rgb.size() != b.rgb.size()) return 256;
    int d = 0;
    // The bytes are promoted to int before subtracting, so a smaller minus a larger value stays
    // negative instead of wrapping.
    for (std::size_t i = 0; i < a.rgb.size(); ++i) d = std::max(d, std::abs(a.rgb[i] - b.rgb[i]));
    return d;
}

int countLines(const std::string& text, const std::string& what)
{
    int n = 0;
    // Searching resumes one past the start of each match, so overlapping occurrences are counted
    // too, not only whole lines.
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

//! Centre of the pixels brighter than a threshold, within a rectangle.
bool brightCentre(const SImage& image, int threshold, double& u, double& v, int x0 = 0, int y0 = 0,
                  int x1 = 1 << 20, int y1 = 1 << 20)
{
    // Only the red channel is tested. Each pixel counts at its centre (x + 0.5, y + 0.5). The
    // default bounds of 1 << 20 are clipped to the image size.
    double su = 0, sv = 0;
    int n = 0;
    for (int y = y0; y < std::min(y1, image.height); ++y)
        for (int x = x0; x < std::min(x1, image.width); ++x)
            if (image.at(x, y)[0] > threshold)
            {
                su += x + 0.5;
                sv += y + 0.5;
                ++n;
            }
    // With no bright pixel, u and v are left as the caller set them.
    if (n == 0) return false;
    u = su / n;
    v = sv / n;
    return true;
}

const std::uint8_t BLACK[3] = {0, 0, 0};

// Every test starts from the same reference. The ball is shown at quality 3 in MIP with table 1
// and drawn once fully prepared into `first`. Later frames are compared with it within 2 per byte.
class RendererFrames : public testing::Test
{
protected:
    void SetUp() override
    {
        // The harness is built before the renderer is configured, so the renderer's host and the
        // GL window exist when it is enabled.
        harness = std::make_unique<CRenderHarness>(renderer);
        ASSERT_TRUE(harness->ok());
        ball = ballVolume();
        renderer.setQuality(3);
        renderer.setRenderingMode(VR_MODE_MIP);
        renderer.setLookupTable(1);
        renderer.setData(ball.get());
        renderer.enable(true);
        first = harness->frameWhenPrepared();
    }
    // The harness goes here, before any member destructor runs, so the window and its GL context
    // go while the renderer and the ball still exist.
    void TearDown() override { harness.reset(); }

    QsVolumeRendering renderer;
    std::unique_ptr<CRenderHarness> harness;
    std::unique_ptr<data::CDensityData> ball;
    SImage first;
};

}  // namespace

TEST_F(RendererFrames, ABallAppearsWhereItIs)
{
    first.save("ball_mip");
    EXPECT_EQ(renderer.getState() & R::STATE_GL_READY, unsigned(R::STATE_GL_READY));
    double u = 0, v = 0;
    ASSERT_TRUE(brightCentre(first, 60, u, v));
    // Voxel 16.5 of 64 across x, 48.5 of 64 up z.
    EXPECT_NEAR(u, 16.5 / 64 * 512, 6.0);
    EXPECT_NEAR(v, 48.5 / 64 * 512, 6.0);
    // Its width: 13 voxels of 64.
    int wide = 0;
    // This counts bright pixels along the row through the centre. 13 / 64 * 512 = 104 is expected,
    // with a tolerance of 16.
    for (int x = 0; x < 512; ++x) wide += first.at(x, int(v))[0] > 60;
    EXPECT_NEAR(wide, 13.0 / 64 * 512, 16.0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RendererFrames, SwitchingOffAndOnLeavesNoStaleImage)
{
    renderer.enable(false);
    const SImage off = harness->frame();
    // With tolerance 0, every pixel of the switched-off frame must be exactly black.
    EXPECT_EQ(off.countDifferent(BLACK, 0), 0);
    renderer.enable(true);
    // No wait for preparation here: switching back on must draw the volume it already has, at once
    // and as before.
    EXPECT_LE(maxDifference(harness->frame(), first), 2);
}

TEST_F(RendererFrames, AVolumeTooLargeForATextureKeepsTheLastOneAndIsToldOnce)
{
    data::test::CLogCapture log;
    std::vector<std::string> shown;
    renderer.setFailureHandler([&](const std::string& text) { shown.push_back(text); });
    // The canvas's context must be current for glGetIntegerv to answer about this card.
    harness->makeCurrent();
    GLint largest = 0;
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &largest);
    ASSERT_GT(largest, 0);
    // A row of bone ten times wider than the ball, longer than any 3D texture may be at
    // every quality (a quarter of it still is).
    auto huge = vrtest::makeVolume(4 * largest + 8, 2, 2, 10.0, 10.0, 10.0,
                                   [](int, int, int) { return 2500; });
    renderer.setData(huge.get());
    // Preparation runs apart from the frames, so the frame below is the one that tries the upload.
    ASSERT_TRUE(vrtest::waitPrepared(renderer));
    const SImage kept = harness->frame();
    kept.save("too_large_volume");
    EXPECT_TRUE(renderer.isEnabled());
    EXPECT_NE(renderer.getErrors() & R::ERROR_TEXTURE_UPLOAD, 0u);
    EXPECT_EQ(countLines(log.text(), "Cannot create 3D texture!"), 1) << log.text();
    // The ball is still drawn where and as large as it was.
    EXPECT_LE(maxDifference(kept, first), 2);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0].empty());

    // Told once: later frames draw the same and say nothing.
    EXPECT_LE(maxDifference(harness->frame(), first), 2);
    EXPECT_EQ(shown.size(), 1u);

    // A volume that fits replaces it as usual.
    renderer.setData(ball.get());
    // A successful upload clears ERROR_TEXTURE_UPLOAD again, and adds no message.
    EXPECT_LE(maxDifference(harness->frameWhenPrepared(), first), 2);
    EXPECT_EQ(renderer.getErrors() & R::ERROR_TEXTURE_UPLOAD, 0u);
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

//! The text the renderer reports when it lowers the quality to fit the card.
const std::string QUALITY_LOWERED =
    "The volume is too large for the graphics card at this rendering quality. The 3D view "
    "shows it at the highest quality that fits.";

TEST_F(RendererFrames, AQualityTooLargeForTheCardGivesWayToOneThatFitsAndIsToldOnce)
{
    data::test::CLogCapture log;
    std::vector<std::string> shown;
    renderer.setFailureHandler([&](const std::string& text) { shown.push_back(text); });
    harness->makeCurrent();
    GLint largest = 0;
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &largest);
    // The card's limits were read at the first frame.
    EXPECT_EQ(renderer.getTextureLimits().maxSize, largest);
    // One voxel longer than a texture may be: half of it fits.
    auto row =
        vrtest::makeVolume(largest + 2, 2, 2, 10.0, 10.0, 10.0, [](int, int, int) { return 2500; });
    renderer.setData(row.get());
    const SImage drawn = harness->frameWhenPrepared();
    drawn.save("quality_lowered");
    EXPECT_EQ(renderer.getParameters().quality, 2);
    // The halved width is rounded down to even. For largest = 2048, that is (1024 + 1) & ~1 =
    // 1024.
    EXPECT_EQ(renderer.getParameters().size[0], (largest / 2 + 1) & ~1);
    EXPECT_EQ(renderer.getErrors() & R::ERROR_TEXTURE_UPLOAD, 0u);
    // The quality is lowered before any upload is tried, so no texture failure is logged.
    EXPECT_EQ(countLines(log.text(), "Cannot create 3D texture!"), 0) << log.text();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], QUALITY_LOWERED);
    // The bone fills the view where the ball left it black.
    EXPECT_GT(drawn.countDifferent(BLACK), first.countDifferent(BLACK) * 4);
    // Told once.
    harness->frame();
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RendererFrames, QualityChangesComeAndGoWithoutTrace)
{
    renderer.setQuality(1);
    const SImage low = harness->frameWhenPrepared();
    low.save("ball_quality1");
    // Quality 1 is a quarter of the 64 voxels, i.e. 16. The centre tolerance is doubled to 12
    // because each texel now covers 4 voxels.
    EXPECT_EQ(renderer.getParameters().size[0], 16);
    double u = 0, v = 0;
    ASSERT_TRUE(brightCentre(low, 60, u, v));
    EXPECT_NEAR(u, 16.5 / 64 * 512, 12.0);
    EXPECT_NEAR(v, 48.5 / 64 * 512, 12.0);
    renderer.setQuality(3);
    // Going back to quality 3 must re-prepare at full size and reproduce the reference frame.
    EXPECT_LE(maxDifference(harness->frameWhenPrepared(), first), 2);
}

TEST_F(RendererFrames, ResizingFollowsTheViewportAndComesBack)
{
    harness->resize(320, 200);
    const SImage small = harness->frame();
    small.save("ball_320x200");
    double u = 0, v = 0;
    ASSERT_TRUE(brightCentre(small, 60, u, v));
    // The projection is stretched to each axis of the viewport, so the centre moves to 16.5 / 64 *
    // 320 = 82.5 and 48.5 / 64 * 200 ≈ 151.6.
    EXPECT_NEAR(u, 16.5 / 64 * 320, 6.0);
    EXPECT_NEAR(v, 48.5 / 64 * 200, 6.0);
    harness->resize(512, 512);
    EXPECT_LE(maxDifference(harness->frame(), first), 2);
}

TEST_F(RendererFrames, InteractiveRenderingIsCoarserAndThenRestored)
{
    renderer.setInteractive(true);
    const SImage fast = harness->frame();
    fast.save("ball_interactive");
    // The interactive frame must differ visibly from the full one, yet keep the ball within 8
    // pixels of its place.
    EXPECT_GT(maxDifference(fast, first), 2);
    double u = 0, v = 0;
    ASSERT_TRUE(brightCentre(fast, 60, u, v));
    EXPECT_NEAR(u, 16.5 / 64 * 512, 8.0);
    renderer.setInteractive(false);
    EXPECT_LE(maxDifference(harness->frame(), first), 2);
}

TEST_F(RendererFrames, AnEmptyViewportSkipsThePasses)
{
    // A zero-sized viewport must give no GL error and must not switch the renderer off.
    harness->setViewport(0, 0, 0, 0);
    harness->frame();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(renderer.isEnabled());
    harness->setViewport(0, 0, 512, 512);
    EXPECT_LE(maxDifference(harness->frame(), first), 2);
}

TEST_F(RendererFrames, AnOffsetViewportIsDrawnInPlace)
{
    harness->setViewport(100, 50, 256, 256);
    const SImage image = harness->frame();
    image.save("ball_offset_viewport");
    // Outside the viewport the window keeps what the last frame left there.
    double u = 0, v = 0;
    // The search is limited to the viewport [100, 356) x [50, 306). The previous frame's ball,
    // near (132, 388), lies outside it and cannot pull the centre.
    ASSERT_TRUE(brightCentre(image, 60, u, v, 100, 50, 356, 306));
    // The expected centre is 100 + 66 = 166 and 50 + 194 = 244.
    EXPECT_NEAR(u, 100 + 16.5 / 64 * 256, 5.0);
    EXPECT_NEAR(v, 50 + 48.5 / 64 * 256, 5.0);
}

TEST_F(RendererFrames, LaterDrawablesFindTheirStateUnchanged)
{
    // A textured quad drawn after the volume, beside it: whatever the passes bind
    // or switch must not reach it.
    harness->lookAlongY(64, 64);
    osg::ref_ptr<osg::Image> checker = new osg::Image;
    checker->allocateImage(2, 2, 1, GL_RGB, GL_UNSIGNED_BYTE);
    const unsigned char texels[12] = {255, 0, 0, 0, 0, 255, 0, 0, 255, 255, 0, 0};
    std::copy(texels, texels + 12, checker->data());
    osg::ref_ptr<osg::Texture2D> texture = new osg::Texture2D(checker);
    // Nearest filtering keeps the texel edges sharp, so with and without the volume, the pixels
    // can be compared exactly.
    texture->setFilter(osg::Texture::MIN_FILTER, osg::Texture::NEAREST);
    texture->setFilter(osg::Texture::MAG_FILTER, osg::Texture::NEAREST);
    osg::ref_ptr<osg::Geometry> quad = osg::createTexturedQuadGeometry(
        osg::Vec3(-62, -40, -62), osg::Vec3(24, 0, 0), osg::Vec3(0, 0, 24));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(quad);
    osg::StateSet* ss = geode->getOrCreateStateSet();
    ss->setTextureAttributeAndModes(0, texture);
    ss->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    // Bin 31 is drawn after the renderer's bin 30, so any GL state the passes leave behind reaches
    // this quad.
    ss->setRenderBinDetails(31, "RenderBin");
    harness->root()->addChild(geode);

    renderer.enable(false);
    const SImage without = harness->frame();
    renderer.enable(true);
    const SImage with = harness->frame();
    with.save("ball_with_textured_quad");
    // The quad covers pixels 8..104 on both axes: red and blue checks.
    int red = 0, blue = 0;
    // A 4-pixel margin inside the quad's 8..104 avoids its edge pixels. That leaves 88 x 88 = 7744
    // pixels, more than 3000 each for red and blue.
    for (int y = 12; y < 100; ++y)
        for (int x = 12; x < 100; ++x)
        {
            const std::uint8_t* a = with.at(x, y);
            const std::uint8_t* b = without.at(x, y);
            EXPECT_TRUE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) << x << "," << y;
            red += a[0] > 200 && a[2] < 50;
            blue += a[2] > 200 && a[0] < 50;
            // The test stops at the first differing pixel instead of reporting thousands.
            if (HasFailure()) return;
        }
    EXPECT_GT(red, 3000);
    EXPECT_GT(blue, 3000);
    // The volume is there too.
    EXPECT_GT(with.sum(0, 0, 512, 512), without.sum(0, 0, 512, 512) + 100000);
    harness->makeCurrent();
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    // The passes must leave no shader program bound.
    EXPECT_EQ(program, 0);
    GLint framebuffer = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
    // They must also leave the window's default framebuffer bound.
    EXPECT_EQ(framebuffer, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RendererFrames, EnablingAsksTheCanvasToRepaint)
{
    int paints = 0;
    harness->canvas()->Bind(wxEVT_PAINT,
                            [&](wxPaintEvent&)
                            {
                                // A wxWidgets paint handler has to create a wxPaintDC, even one it
                                // does not use.
                                wxPaintDC dc(harness->canvas());
                                ++paints;
                            });
    // Paints already pending are drained, so the counts below come only from the renderer's
    // requests.
    gui::test::pumpFor(100);
    const int before = paints;
    renderer.enable(false);
    // The repaint is queued through the host's callback and Refresh, so events are pumped until it
    // arrives.
    EXPECT_TRUE(gui::test::pumpUntil([&] { return paints > before; }));
    const int again = paints;
    renderer.redraw();
    EXPECT_TRUE(gui::test::pumpUntil([&] { return paints > again; }));
}

namespace
{
//! The shaded mode's fragment shader compiles but cannot be linked.
class CUnlinkableRenderer : public QsVolumeRendering
{
public:
    ~CUnlinkableRenderer() override { cleanup(); }

protected:
    const char* getShaderText(EProgram program, bool vertex) const override
    {
        // Only the shaded fragment shader is replaced. Its declared but never defined function
        // compiles, and fails only when linked. Every other shader comes from the base class.
        if (program == PROGRAM_SHADED && !vertex)
            return "#version 110\n"
                   "void neverDefined();\n"
                   "void main()\n"
                   "{\n"
                   "    neverDefined();\n"
                   "    gl_FragData[0] = vec4(1.0);\n"
                   "}\n";
        return QsVolumeRendering::getShaderText(program, vertex);
    }
};

//! Answers a fixed amount of graphics memory.
class CMemoryRenderer : public QsVolumeRendering
{
public:
    explicit CMemoryRenderer(int megabytes) : m_megabytes(megabytes) {}
    ~CMemoryRenderer() override { cleanup(); }

protected:
    // The megabytes are fixed at construction; -1 stands for memory the card did not report.
    int queryGraphicsMemory() const override { return m_megabytes; }

private:
    int m_megabytes;
};
}  // namespace

TEST(RendererFailures, AVolumePreparedBeforeTheCardWasKnownGivesWayAtItsUpload)
{
    data::test::CLogCapture log;
    QsVolumeRendering renderer;
    std::vector<std::string> shown;
    renderer.setFailureHandler([&](const std::string& text) { shown.push_back(text); });
    CRenderHarness harness(renderer);
    ASSERT_TRUE(harness.ok());
    harness.makeCurrent();
    GLint largest = 0;
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &largest);
    // Prepared whole before the first frame told the card's limits.
    renderer.setQuality(3);
    renderer.setRenderingMode(VR_MODE_MIP);
    renderer.setLookupTable(1);
    renderer.enable(true);
    auto row =
        vrtest::makeVolume(largest + 2, 2, 2, 10.0, 10.0, 10.0, [](int, int, int) { return 2500; });
    renderer.setData(row.get());
    ASSERT_TRUE(vrtest::waitPrepared(renderer));
    std::vector<std::uint16_t> voxels;
    int size[3] = {0, 0, 0};
    ASSERT_TRUE(renderer.getPreparedVolume(voxels, size));
    // Before any frame, the limits are unknown, so the row is prepared whole at largest + 2.
    ASSERT_EQ(size[0], largest + 2);

    // The first frame reads the limits, finds the prepared row too large, and lowers the quality,
    // telling the handler once.
    harness.frame();
    EXPECT_EQ(renderer.getParameters().quality, 2);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], QUALITY_LOWERED);
    const SImage drawn = harness.frameWhenPrepared();
    EXPECT_EQ(renderer.getErrors() & R::ERROR_TEXTURE_UPLOAD, 0u);
    // The re-prepared row must fill more than half of the 262144 pixels.
    EXPECT_GT(drawn.countDifferent(BLACK), 512 * 512 / 2);
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_TRUE(renderer.isEnabled());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(RendererFailures, AProgramThatFailsToLinkSwitchesRenderingOffCleanly)
{
    data::test::CLogCapture log;
    CUnlinkableRenderer renderer;
    CRenderHarness harness(renderer);
    ASSERT_TRUE(harness.ok());
    std::vector<std::string> shown;
    renderer.setFailureHandler([&](const std::string& text) { shown.push_back(text); });
    // The rest of the scene: a green box.
    harness.root()->addChild(
        vrtest::makeBox(osg::Vec3(0, 0, 0), osg::Vec3(100, 10, 100), osg::Vec4(0, 1, 0, 1)));
    auto ball = ballVolume();
    renderer.setData(ball.get());
    renderer.enable(true);
    // One frame suffices. The link fails during it and the renderer switches itself off.
    const SImage image = harness.frame();
    image.save("link_failure");
    EXPECT_FALSE(renderer.isEnabled());
    EXPECT_NE(renderer.getErrors() & R::ERROR_GL_OBJECTS, 0u);
    EXPECT_EQ(renderer.getState() & R::STATE_GL_READY, 0u);
    EXPECT_EQ(countLines(log.text(), "Cannot link shader program!"), 1) << log.text();
    ASSERT_EQ(shown.size(), 1u);
    // The taken message is the one shown, and a second take finds it already consumed.
    EXPECT_EQ(renderer.takeFailureMessage(), shown[0]);
    EXPECT_TRUE(renderer.takeFailureMessage().empty());
    // The box is drawn as if no renderer were there: 100 of 300 mm around the centre.
    const std::uint8_t green[3] = {0, 255, 0};
    int boxPixels = 0;
    // 100 of 300 mm on 512 pixels is about 171 pixels, from 170.7 to 341.3. The 152 x 152 square
    // 180..332 lies well inside and must be entirely green.
    for (int y = 180; y < 332; ++y)
        for (int x = 180; x < 332; ++x)
            boxPixels += image.at(x, y)[1] == 255 && image.at(x, y)[0] == 0;
    EXPECT_EQ(boxPixels, 152 * 152);
    // The box covers 171² = 29241 pixels, so 262144 − 29241 = 232903 pixels are expected not to be
    // exact green. The tolerance of 1100 allows for the box's edge pixels.
    EXPECT_NEAR(image.countDifferent(green, 0), 512 * 512 - 171 * 171, 1100);
    harness.makeCurrent();
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);

    // Later frames neither retry nor log again.
    harness.frame();
    EXPECT_EQ(countLines(log.text(), "Cannot link shader program!"), 1);
    EXPECT_EQ(shown.size(), 1u);
    // Switching on again tries once more.
    renderer.enable(true);
    harness.frame();
    // Enabling again retries the link: one more log line and message, and the renderer is off
    // again.
    EXPECT_EQ(countLines(log.text(), "Cannot link shader program!"), 2);
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_FALSE(renderer.isEnabled());
}

TEST(RendererFailures, TooLittleGraphicsMemoryIsRefusedAndUnknownMemoryAccepted)
{
    struct SCase
    {
        int megabytes;
        bool supported;
    };
    // 255 MB is refused, 256 MB is accepted, and -1 (unknown) is accepted. A fresh log, renderer
    // and harness are made for each case.
    for (const SCase c : {SCase{255, false}, SCase{256, true}, SCase{-1, true}})
    {
        data::test::CLogCapture log;
        CMemoryRenderer renderer(c.megabytes);
        CRenderHarness harness(renderer);
        ASSERT_TRUE(harness.ok());
        renderer.enable(true);
        harness.frame();
        // A second frame shows that the outcome of the first holds and is not logged again.
        harness.frame();
        EXPECT_EQ((renderer.getState() & R::STATE_GL_READY) != 0, c.supported) << c.megabytes;
        EXPECT_EQ((renderer.getErrors() & R::ERROR_MEMORY) != 0, !c.supported) << c.megabytes;
        EXPECT_EQ(countLines(log.text(), "Not enough graphic memory!"), c.supported ? 0 : 1);
    }
}

TEST(RendererFailures, NoCanvasIsReported)
{
    QsVolumeRendering renderer;
    CRenderHarness harness(renderer);
    ASSERT_TRUE(harness.ok());
    renderer.setHost(nullptr);
    renderer.enable(true);
    harness.frame();
    // Without a host, the renderer reports ERROR_NO_CANVAS and does not reach STATE_SUPPORTED.
    EXPECT_NE(renderer.getErrors() & R::ERROR_NO_CANVAS, 0u);
    EXPECT_EQ(renderer.getState() & R::STATE_SUPPORTED, 0u);
    renderer.setHost(harness.host());
    // Restoring the host clears the error and makes the GL objects in a single frame.
    harness.frame();
    EXPECT_EQ(renderer.getErrors() & R::ERROR_NO_CANVAS, 0u);
    EXPECT_NE(renderer.getState() & R::STATE_GL_READY, 0u);
}

TEST(RendererContext, ChecksWaitForAContextAndKeepTheCurrentOne)
{
    QsVolumeRendering renderer;
    CRenderHarness harness(renderer);
    ASSERT_TRUE(harness.ok());
    // As the canvas's show handler: the canvas's context is current, no frame runs.
    harness.makeCurrent();
    void* before = glXGetCurrentContext();
    // init only checks support. It leaves the same GLX context current and does not make the GL
    // objects, so STATE_GL_READY stays clear.
    EXPECT_TRUE(renderer.init());
    EXPECT_EQ(glXGetCurrentContext(), before);
    EXPECT_NE(renderer.getState() & R::STATE_SUPPORTED, 0u);
    EXPECT_EQ(renderer.getState() & R::STATE_GL_READY, 0u);
    // The objects are made at the first frame, drawn or not.
    harness.frame();
    EXPECT_NE(renderer.getState() & R::STATE_GL_READY, 0u);
    // init still succeeds once the objects exist.
    EXPECT_TRUE(renderer.init());
}

TEST(GraphicsMemory, MesaReportsWhatGlxinfoShows)
{
    QsVolumeRendering renderer;
    CRenderHarness harness(renderer);
    ASSERT_TRUE(harness.ok());
    harness.makeCurrent();
    // The card's memory as this code reads it, with the canvas's context current.
    const unsigned megabytes = vr::CGraficCardDesc().getAdapterMemory();
    EXPECT_GE(megabytes, 256u);
    // The same figure through Mesa's own tool on this display.
    FILE* p = popen("glxinfo -B 2>/dev/null", "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
    std::smatch m;
    // glxinfo prints the same figure as "Video memory: NMB". Without glxinfo, the assertion fails
    // and shows what was read.
    ASSERT_TRUE(std::regex_search(out, m, std::regex("Video memory: ([0-9]+)MB")))
        << "glxinfo (mesa-utils) is needed: " << out;
    EXPECT_EQ(megabytes, unsigned(std::stoul(m[1])));
}
