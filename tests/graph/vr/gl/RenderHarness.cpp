/*
 * Provides the offscreen-style harness that the head tests render through. CRenderHarness builds a
 * wx window with a GL context and embeds a single-threaded osgViewer in it. A CRendererDrawable in
 * bin 30 calls the volume renderer's render() while the scene is drawn. frame() draws one frame
 * and reads the back buffer into an SImage, whose rows start at the bottom. The volume renderer
 * keeps a pointer to the harness's host from construction on, and it must be cleaned up while the
 * context is still current.
 */
#include "RenderHarness.h"

#include "../core/RendererTestSupport.h"

#include <osg/Material>
#include <osg/ShapeDrawable>
#include <osgViewer/GraphicsWindow>
#include <wx/filename.h>

#include <algorithm>
#include <cstdlib>

namespace vrtest
{
double SImage::sum(int x0, int y0, int x1, int y1) const
{
    // The rectangle is half-open, [x0, x1) by [y0, y1), and clamped to the image, so parts outside
    // add nothing.
    double s = 0;
    for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(width, x1); ++x)
        {
            const std::uint8_t* p = at(x, y);
            s += p[0] + p[1] + p[2];
        }
    return s;
}

int SImage::countDifferent(const std::uint8_t colour[3], int tolerance) const
{
    // A pixel counts once however many of its channels differ; the break stops at the first
    // channel over the tolerance.
    int n = 0;
    for (int i = 0; i < width * height; ++i)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(rgb[std::size_t(i) * 3 + c]) - int(colour[c])) > tolerance)
            {
                ++n;
                break;
            }
    return n;
}

void SImage::save(const std::string& name) const
{
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const std::uint8_t* p = at(x, y);
            // GL read-back rows start at the bottom and wxImage rows start at the top, so the rows
            // are flipped for the PNG.
            image.SetRGB(x, height - 1 - y, p[0], p[1], p[2]);
        }
    // The file is written relative to the working directory, e.g. save("head_mip") gives
    // vr_head_mip.png.
    image.SaveFile("vr_" + name + ".png", wxBITMAP_TYPE_PNG);
}

CRendererDrawable::CRendererDrawable(QsVR::QsVolumeRendering* renderer) : m_renderer(renderer)
{
    // With display lists off, osg calls drawImplementation on every frame, so the renderer draws
    // anew each time.
    setSupportsDisplayList(false);
    setUseDisplayList(false);
}

CRendererDrawable::CRendererDrawable(const CRendererDrawable& other, const osg::CopyOp& op)
    : osg::Drawable(other, op), m_renderer(other.m_renderer)
{
}

osg::BoundingBox CRendererDrawable::computeBoundingBox() const
{
    // Without a renderer a unit box keeps the bound valid. Otherwise the box spans 1.5 times the
    // real size on each side of the origin.
    if (!m_renderer) return osg::BoundingBox(-1, -1, -1, 1, 1, 1);
    const float x = 1.5f * m_renderer->getRealSizeX(), y = 1.5f * m_renderer->getRealSizeY(),
                z = 1.5f * m_renderer->getRealSizeZ();
    return osg::BoundingBox(-x, -y, -z, x, y, z);
}

void CRendererDrawable::drawImplementation(osg::RenderInfo&) const
{
    if (m_renderer) m_renderer->render();
}

CRenderHarness::CRenderHarness(QsVR::QsVolumeRendering& renderer, int width, int height)
    : m_renderer(renderer), m_width(width), m_height(height)
{
    m_frame = new wxFrame(nullptr, wxID_ANY, "volume rendering test");
    wxGLAttributes attributes;
    attributes.PlatformDefaults().RGBA().DoubleBuffer().Depth(24).EndList();
    m_canvas =
        new wxGLCanvas(m_frame, attributes, wxID_ANY, wxDefaultPosition, wxSize(width, height));
    m_frame->SetClientSize(width, height);
    // If the window cannot be shown or the context cannot be made current, m_ok stays false and
    // the rest of the harness is not built.
    if (!gui::test::showAndWait(m_frame)) return;
    gui::test::pumpUntil([&] { return m_canvas->GetClientSize() == wxSize(width, height); });
    m_context = std::make_unique<wxGLContext>(m_canvas);
    if (!m_canvas->SetCurrent(*m_context)) return;

    m_viewer = new osgViewer::Viewer;
    m_viewer->setThreadingModel(osgViewer::ViewerBase::SingleThreaded);
    m_window = m_viewer->setUpViewerAsEmbeddedInWindow(0, 0, width, height);
    osg::Camera* camera = m_viewer->getCamera();
    // Near and far stay as set by lookAlongY, so the volume is not clipped by a computed depth
    // range.
    camera->setComputeNearFarMode(osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR);
    camera->setProjectionResizePolicy(osg::Camera::FIXED);
    camera->setClearColor(osg::Vec4(0, 0, 0, 1));
    m_root = new osg::Group;
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(new CRendererDrawable(&m_renderer));
    geode->setCullingActive(false);
    // The scene draws the volume after the opaque geometry, as the 3D scene will.
    geode->getOrCreateStateSet()->setRenderBinDetails(30, "RenderBin");
    m_root->addChild(geode);
    m_viewer->setSceneData(m_root);
    m_viewer->realize();
    m_renderer.setHost(&m_host);
    // This starting view is replaced by lookAtVolume once the volume's extent is known, as in
    // frameWhenPrepared.
    lookAlongY(150, 150);
    m_ok = true;
}

CRenderHarness::~CRenderHarness()
{
    // The context is made current before cleanup, and the viewer, window, context and frame are
    // then released in that order.
    if (m_context) makeCurrent();
    // The renderer frees its GL objects while the context lives.
    m_renderer.cleanup();
    m_viewer = nullptr;
    m_window = nullptr;
    m_context.reset();
    if (m_frame) gui::test::destroyAndPump(m_frame);
}

void CRenderHarness::makeCurrent() const { m_canvas->SetCurrent(*m_context); }

void CRenderHarness::lookAlongY(double halfX, double halfZ, bool fromBehind)
{
    osg::Camera* camera = m_viewer->getCamera();
    camera->setProjectionMatrixAsOrtho(-halfX, halfX, -halfZ, halfZ, 1.0, 4000.0);
    // The eye stands 2000 units along -y, or along +y when seen from behind, with +z up. A volume
    // at the origin therefore lies mid-way in the 1 to 4000 depth range.
    camera->setViewMatrixAsLookAt(osg::Vec3d(0, fromBehind ? 2000 : -2000, 0), osg::Vec3d(0, 0, 0),
                                  osg::Vec3d(0, 0, 1));
}

void CRenderHarness::lookAtVolume(bool fromBehind)
{
    const QsVR::SRenderParameters p = m_renderer.getParameters();
    const double halfX = p.realSize[0] / 2.0;
    // halfZ keeps the view's proportions to the volume. For example, with 256 x 108 voxels it is
    // halfX times 108/256, scaled by aspectZ.
    const double halfZ = halfX * double(p.size[2]) / p.size[0] * p.aspectZ;
    lookAlongY(halfX, halfZ, fromBehind);
}

void CRenderHarness::setClearColour(float r, float g, float b)
{
    m_viewer->getCamera()->setClearColor(osg::Vec4(r, g, b, 1));
}

void CRenderHarness::resize(int width, int height)
{
    m_frame->SetClientSize(width, height);
    m_canvas->SetSize(width, height);
    // Events are pumped until the canvas has its new size, before osg, the viewport and the
    // renderer are told of it.
    gui::test::pumpUntil([&] { return m_canvas->GetClientSize() == wxSize(width, height); });
    m_width = width;
    m_height = height;
    m_window->resized(0, 0, width, height);
    m_viewer->getCamera()->setViewport(0, 0, width, height);
    m_renderer.setSizeChanged();
}

void CRenderHarness::setViewport(int x, int y, int width, int height)
{
    m_viewer->getCamera()->setViewport(x, y, width, height);
}

SImage CRenderHarness::frame()
{
    makeCurrent();
    m_viewer->frame();
    SImage image;
    image.width = m_width;
    image.height = m_height;
    image.rgb.resize(std::size_t(m_width) * m_height * 3);
    glReadBuffer(GL_BACK);
    // An alignment of 1 keeps RGB rows of width * 3 bytes packed with no padding, which matches
    // rgb's layout.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, m_width, m_height, GL_RGB, GL_UNSIGNED_BYTE, image.rgb.data());
    // Pixels are read before the swap because the back buffer's contents are not defined after it.
    m_canvas->SwapBuffers();
    return image;
}

SImage CRenderHarness::frameWhenPrepared()
{
    waitPrepared(m_renderer);
    SImage image = frame();
    // The upload happens in that frame; the view is then set to the new extent.
    lookAtVolume();
    // The first image is dropped because it was drawn with the view set up before the volume's
    // extent was known.
    return frame();
}

osg::ref_ptr<osg::Geode> makeBox(const osg::Vec3& centre, const osg::Vec3& size,
                                 const osg::Vec4& colour)
{
    osg::ref_ptr<osg::ShapeDrawable> box =
        new osg::ShapeDrawable(new osg::Box(centre, size.x(), size.y(), size.z()));
    box->setColor(colour);
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(box);
    // With lighting off the box shows its colour exactly, so the tests can check for pure green.
    geode->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    return geode;
}

}  // namespace vrtest
