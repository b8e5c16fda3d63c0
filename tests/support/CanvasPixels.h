#pragma once

// Reading back what a canvas shows. Header-only: include it from tests that link
// the scene library.

#include "GuiTest.h"
#include "Files.h"
#include "graph/canvas/OSGCanvas.h"

#include <osg/Camera>
#include <osg/Image>
#include <osg/RenderInfo>
#include <osgDB/WriteFile>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace gui::test
{
//! Copies the back buffer of the camera's viewport right after the camera drew,
//! before the swap (on whichever thread draws).
class CBackBufferGrab : public osg::Camera::DrawCallback
{
public:
    void operator()(osg::RenderInfo& info) const override
    {
        const osg::Viewport* vp = info.getCurrentCamera()->getViewport();
        osg::ref_ptr<osg::Image> image = new osg::Image;
        glReadBuffer(GL_BACK);
        image->readPixels(static_cast<int>(vp->x()), static_cast<int>(vp->y()),
                          static_cast<int>(vp->width()), static_cast<int>(vp->height()), GL_RGBA,
                          GL_UNSIGNED_BYTE);
        std::lock_guard<std::mutex> guard(m_mutex);
        m_image = image;
    }

    osg::ref_ptr<osg::Image> image() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_image;
    }

private:
    mutable std::mutex m_mutex;
    mutable osg::ref_ptr<osg::Image> m_image;
};

//! Asks the canvas for a frame, drives its redraw tick until it drew and returns
//! the pixels of that frame (RGBA, rows from the bottom); null when none came.
inline osg::ref_ptr<osg::Image> grabFrame(OSGwxCanvas* canvas, int timeoutMs = 5000)
{
    osg::ref_ptr<CBackBufferGrab> grab = new CBackBufferGrab;
    osg::Camera* camera = canvas->getViewer()->getCamera();
    camera->setFinalDrawCallback(grab.get());
    canvas->requestRedraw();
    pumpUntil(
        [&]
        {
            canvas->redrawIfRequested();
            return grab->image().valid();
        },
        timeoutMs);
    camera->setFinalDrawCallback(nullptr);
    return grab->image();
}

//! The frame the canvas draws while `nodes` are left out (their node masks 0 for that
//! frame).
inline osg::ref_ptr<osg::Image> grabFrameWithout(OSGwxCanvas* canvas,
                                                 const std::vector<osg::Node*>& nodes,
                                                 int timeoutMs = 5000)
{
    std::vector<osg::Node::NodeMask> masks;
    for (osg::Node* node : nodes)
    {
        masks.push_back(node->getNodeMask());
        node->setNodeMask(0);
    }
    osg::ref_ptr<osg::Image> image = grabFrame(canvas, timeoutMs);
    for (size_t i = 0; i < nodes.size(); ++i) nodes[i]->setNodeMask(masks[i]);
    canvas->requestRedraw();
    return image;
}

struct SRgb
{
    int r = 0, g = 0, b = 0;
};

//! The colour at (x, y), y counted from the top like window coordinates; works on
//! RGB and RGBA images with rows from the bottom.
inline SRgb pixelAt(const osg::Image* image, int x, int yFromTop)
{
    const int y = image->t() - 1 - yFromTop;
    const unsigned char* p = image->data(x, y);
    return {p[0], p[1], p[2]};
}

//! Whether a pixel is within tolerance of a colour.
inline bool isColour(const SRgb& p, int r, int g, int b, int tolerance = 40)
{
    const auto near = [tolerance](int a, int e)
    { return a >= e - tolerance && a <= e + tolerance; };
    return near(p.r, r) && near(p.g, g) && near(p.b, b);
}

//! Pixels of the disc of `radius` about (x, y), y from the top, in which two frames of
//! one canvas differ, and how many pixels of the frames the disc holds ({-1, 0} when the
//! frames differ in size).
inline std::pair<int, int> differingNear(const osg::Image* a, const osg::Image* b, int x,
                                         int yFromTop, int radius)
{
    if (!a || !b || a->s() != b->s() || a->t() != b->t()) return {-1, 0};
    int differing = 0, disc = 0;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
        {
            const int px = x + dx, py = yFromTop + dy;
            if (dx * dx + dy * dy > radius * radius || px < 0 || py < 0 || px >= a->s() ||
                py >= a->t())
                continue;
            ++disc;
            const SRgb p = pixelAt(a, px, py), q = pixelAt(b, px, py);
            differing += p.r != q.r || p.g != q.g || p.b != q.b;
        }
    return {differing, disc};
}

//! The box of the pixels of one colour, in window coordinates (y from the top);
//! empty (right < left) when there is none.
struct SBox
{
    int left = 0, top = 0, right = -1, bottom = -1;
    bool empty() const { return right < left; }
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    double centreX() const { return 0.5 * (left + right); }
    double centreY() const { return 0.5 * (top + bottom); }
};

inline SBox findColour(const osg::Image* image, int r, int g, int b)
{
    SBox box;
    bool any = false;
    for (int y = 0; y < image->t(); ++y)
        for (int x = 0; x < image->s(); ++x)
        {
            if (!isColour(pixelAt(image, x, y), r, g, b)) continue;
            if (!any) box = {x, y, x, y};
            any = true;
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y);
        }
    return box;
}

//! Share of the pixels that differ from the colour of the first pixel (a corner, which
//! the scene leaves to the background), and how many grey levels they take.
struct SContent
{
    double share = 0.0;
    int levels = 0;
};

inline SContent contentOf(const osg::Image* image)
{
    const SRgb background = pixelAt(image, 0, 0);
    std::set<int> levels;
    long differing = 0;
    for (int y = 0; y < image->t(); ++y)
        for (int x = 0; x < image->s(); ++x)
        {
            const SRgb p = pixelAt(image, x, y);
            if (isColour(p, background.r, background.g, background.b, 8)) continue;
            ++differing;
            levels.insert((p.r + p.g + p.b) / 3);
        }
    return {double(differing) / (image->s() * image->t()), int(levels.size())};
}

//! Saves the image as PNG to look at it, a bare name among the test pictures
//! (ostrada::test::picturePath); the writer itself puts the bottom row (row 0 of a
//! read-back) at the bottom of the picture.
inline bool savePng(const osg::Image* image, const std::string& path)
{
    return osgDB::writeImageFile(*image, ostrada::test::picturePath(path).string());
}

}  // namespace gui::test
