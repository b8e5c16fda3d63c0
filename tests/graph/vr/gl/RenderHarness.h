#pragma once

// A GL window for the renderer while the 3D canvas is not there: a wxGLCanvas in a
// frame hosting an embedded OpenSceneGraph viewer whose scene draws the renderer
// from a drawable in render bin 30, as the 3D scene will. The camera looks along +y
// with an orthographic projection over the volume's x-z extent, so a pixel maps
// to a known (x, z) column of the volume.

#include <GL/glew.h>

#include "../core/RendererTestSupport.h"
#include "GuiTest.h"
#include "graph/vr/VolumeRendering.h"

#include <osg/Drawable>
#include <osg/Geode>
#include <osg/Group>
#include <osgViewer/Viewer>
#include <wx/frame.h>
#include <wx/glcanvas.h>
#include <wx/image.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vrtest
{
//! An RGB image read back from the frame buffer, row 0 at the bottom.
struct SImage
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    const std::uint8_t* at(int x, int y) const { return &rgb[(std::size_t(y) * width + x) * 3]; }
    //! Sum of r + g + b over the rectangle [x0, x1) x [y0, y1).
    double sum(int x0, int y0, int x1, int y1) const;
    //! Number of pixels that differ from the colour by more than `tolerance` in a channel.
    int countDifferent(const std::uint8_t colour[3], int tolerance = 8) const;
    //! Written as a PNG into the test's working folder, for a person to look at.
    void save(const std::string& name) const;
};

//! Calls the renderer from OpenSceneGraph's draw, with OpenSceneGraph's state.
class CRendererDrawable : public osg::Drawable
{
public:
    CRendererDrawable() = default;
    explicit CRendererDrawable(QsVR::QsVolumeRendering* renderer);
    CRendererDrawable(const CRendererDrawable& other, const osg::CopyOp& op);
    osg::Object* cloneType() const override { return new CRendererDrawable(); }
    osg::Object* clone(const osg::CopyOp& op) const override
    {
        return new CRendererDrawable(*this, op);
    }
    const char* libraryName() const override { return "vrtest"; }
    const char* className() const override { return "CRendererDrawable"; }
    osg::BoundingBox computeBoundingBox() const override;
    void drawImplementation(osg::RenderInfo& info) const override;

private:
    QsVR::QsVolumeRendering* m_renderer = nullptr;
};

class CRenderHarness
{
public:
    //! A shown frame with a GL canvas of the given client size and the viewer.
    CRenderHarness(QsVR::QsVolumeRendering& renderer, int width = 512, int height = 512);
    ~CRenderHarness();
    CRenderHarness(const CRenderHarness&) = delete;
    CRenderHarness& operator=(const CRenderHarness&) = delete;

    bool ok() const { return m_ok; }
    wxGLCanvas* canvas() const { return m_canvas; }
    //! The view the renderer is told to draw in.
    scene::CViewHost* host() { return &m_host; }
    osg::Group* root() const { return m_root.get(); }
    osgViewer::Viewer* viewer() const { return m_viewer.get(); }
    void makeCurrent() const;

    //! Orthographic view along +y (from behind: along -y, x running to the left) over
    //! x in [-halfX, halfX], z in [-halfZ, halfZ].
    void lookAlongY(double halfX, double halfZ, bool fromBehind = false);
    //! Looks at the renderer's prepared volume (its x and z extent).
    void lookAtVolume(bool fromBehind = false);
    void setClearColour(float r, float g, float b);
    //! Resizes the canvas and the viewer's viewport.
    void resize(int width, int height);
    //! Sets only the viewer's viewport (the canvas keeps its size).
    void setViewport(int x, int y, int width, int height);

    //! Draws one frame and reads the whole canvas back.
    SImage frame();
    //! Frames until the renderer has uploaded a prepared volume, then one more.
    SImage frameWhenPrepared();

private:
    QsVR::QsVolumeRendering& m_renderer;
    wxFrame* m_frame = nullptr;
    wxGLCanvas* m_canvas = nullptr;
    //! Repaints the canvas when the renderer asks, also from its preparation thread:
    //! the repaint is queued to the canvas, which drops it should it go first.
    vrtest::CTestViewHost m_host{{},
                                 [this]
                                 {
                                     if (wxGLCanvas* canvas = m_canvas)
                                         canvas->CallAfter([canvas] { canvas->Refresh(false); });
                                 }};
    std::unique_ptr<wxGLContext> m_context;
    osg::ref_ptr<osgViewer::Viewer> m_viewer;
    osg::ref_ptr<osgViewer::GraphicsWindowEmbedded> m_window;
    osg::ref_ptr<osg::Group> m_root;
    int m_width = 0;
    int m_height = 0;
    bool m_ok = false;
};

//! An opaque, unlit box of one colour.
osg::ref_ptr<osg::Geode> makeBox(const osg::Vec3& centre, const osg::Vec3& size,
                                 const osg::Vec4& colour);

}  // namespace vrtest
