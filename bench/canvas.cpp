// Frame time of the views' canvases against a bare OpenSceneGraph viewer drawing
// the same scene in its own window of the same size, in the same run: a 2D canvas
// showing a textured 512 x 512 slice, and the 3D canvas showing a triangle mesh.
// Each iteration renders one frame of each, in turn: for the canvas a redraw
// request, the redraw tick and the pending events of the program's loop; for the
// viewer frame(). The figure is the median wall-clock frame time of each, with
// the median CPU time of the calling thread beside it. Both are single-threaded;
// Mesa's llvmpipe draws with its own threads (printed; LP_NUM_THREADS=0 keeps all
// drawing on the calling thread).
//
// Usage (under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1):
//   bench_canvas [benchmark flags] [--slice VOLUME.raw NX NY NZ] [--mesh MESH.stl]
//   Without --slice the slice is a synthetic head cut; without --mesh the mesh is
//   a closed surface of 1 M triangles. --size W H changes the 1000 x 750 windows.

#include "graph/scene/CameraManipulators.h"
#include "graph/canvas/Ortho2DCanvas.h"
#include "graph/canvas/OSGCanvas.h"
#include "graph/canvas/VolumeRendererWindow.h"

#include "FrameHarness.h"
#include "Phantom.h"
#include "RawVolume.h"

#include <benchmark/benchmark.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Texture2D>
#include <osgDB/ReadFile>
#include <osgViewer/Viewer>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/sizer.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using bench::median;
using bench::pump;
using bench::startWx;
using bench::stopWx;

int g_width = 1000;
int g_height = 750;

//! A 512 x 512 slice as an 8-bit luminance texture on a quad of 512 x 512 mm.
osg::ref_ptr<osg::Node> makeSliceScene(const std::vector<unsigned char>& pixels)
{
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(512, 512, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE);
    std::memcpy(image->data(), pixels.data(), pixels.size());
    osg::ref_ptr<osg::Texture2D> texture = new osg::Texture2D(image.get());
    texture->setFilter(osg::Texture::MIN_FILTER, osg::Texture::LINEAR);
    texture->setFilter(osg::Texture::MAG_FILTER, osg::Texture::LINEAR);

    osg::ref_ptr<osg::Geometry> quad = osg::createTexturedQuadGeometry(
        osg::Vec3(-256, -256, 0), osg::Vec3(512, 0, 0), osg::Vec3(0, 512, 0));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(quad.get());
    osg::StateSet* state = geode->getOrCreateStateSet();
    state->setTextureAttributeAndModes(0, texture.get());
    state->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    return geode;
}

//! The middle axial cut of the volume under a bone-and-tissue window.
std::vector<unsigned char> windowedSlice(const tvk::img::CDensityVolume& volume)
{
    std::vector<unsigned char> pixels(512 * 512);
    const int z = volume.getZSize() / 2;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
        {
            const int hu =
                (x < volume.getXSize() && y < volume.getYSize()) ? volume.at(x, y, z) : -1000;
            const double v = (hu + 400.0) / 2000.0 * 255.0;
            pixels[static_cast<std::size_t>(y) * 512 + x] =
                static_cast<unsigned char>(std::clamp(v, 0.0, 255.0));
        }
    return pixels;
}

//! A lit, closed, wavy surface of about 2 x rings x segments triangles (VBOs).
osg::ref_ptr<osg::Node> makeMeshScene(int rings, int segments)
{
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
    const double pi = 3.14159265358979323846;
    for (int i = 0; i <= rings; ++i)
    {
        const double theta = pi * i / rings;
        for (int j = 0; j < segments; ++j)
        {
            const double phi = 2.0 * pi * j / segments;
            const double r = 60.0 + 4.0 * std::sin(7.0 * theta) * std::cos(9.0 * phi);
            const osg::Vec3 n(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                              std::cos(theta));
            vertices->push_back(n * r);
            normals->push_back(n);
        }
    }
    osg::ref_ptr<osg::DrawElementsUInt> triangles = new osg::DrawElementsUInt(GL_TRIANGLES);
    triangles->reserve(static_cast<std::size_t>(rings) * segments * 6);
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j)
        {
            const unsigned a = i * segments + j, b = i * segments + (j + 1) % segments;
            const unsigned c = a + segments, d = b + segments;
            for (unsigned v : {a, c, b, b, c, d}) triangles->push_back(v);
        }
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setUseDisplayList(false);
    geometry->setUseVertexBufferObjects(true);
    geometry->setVertexArray(vertices.get());
    geometry->setNormalArray(normals.get(), osg::Array::BIND_PER_VERTEX);
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    colours->push_back(osg::Vec4(0.9f, 0.85f, 0.7f, 1.0f));
    geometry->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
    geometry->addPrimitiveSet(triangles.get());
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry.get());
    return geode;
}

unsigned countTriangles(osg::Node* node)
{
    struct CCounter : osg::NodeVisitor
    {
        CCounter() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        void apply(osg::Geode& geode) override
        {
            for (unsigned i = 0; i < geode.getNumDrawables(); ++i)
                if (const osg::Geometry* g = geode.getDrawable(i)->asGeometry())
                    for (unsigned p = 0; p < g->getNumPrimitiveSets(); ++p)
                        if (g->getPrimitiveSet(p)->getMode() == GL_TRIANGLES)
                            count += g->getPrimitiveSet(p)->getNumIndices() / 3;
        }
        unsigned count = 0;
    } counter;
    node->accept(counter);
    return counter.count;
}

struct SSetup
{
    wxFrame* frame = nullptr;
    OSGwxOrtho2DCanvas* canvas2d = nullptr;
    CVolumeRendererWindow* canvas3d = nullptr;
    osg::ref_ptr<osg::Node> slice;
    osg::ref_ptr<osg::Node> mesh;
    osg::ref_ptr<osgViewer::Viewer> bare2d;
    osg::ref_ptr<osgViewer::Viewer> bare3d;
};
SSetup g_setup;

//! A viewer with a window of its own, placed beside the canvases.
osg::ref_ptr<osgViewer::Viewer> makeBareViewer(int x, osg::Node* scene,
                                               osgGA::CameraManipulator* manipulator,
                                               const osg::Matrixd& projection,
                                               const osg::Vec4& clear)
{
    osg::ref_ptr<osgViewer::Viewer> viewer = new osgViewer::Viewer;
    osg::ref_ptr<osg::GraphicsContext::Traits> traits = new osg::GraphicsContext::Traits;
    traits->readDISPLAY();
    traits->setUndefinedScreenDetailsToDefaultScreen();
    traits->x = x;
    traits->y = 0;
    traits->width = g_width;
    traits->height = g_height;
    traits->windowDecoration = false;
    traits->doubleBuffer = true;
    traits->depth = 24;
    traits->vsync = false;
    osg::ref_ptr<osg::GraphicsContext> gc =
        osg::GraphicsContext::createGraphicsContext(traits.get());
    if (!gc.valid()) return nullptr;
    viewer->getCamera()->setGraphicsContext(gc.get());
    viewer->getCamera()->setViewport(0, 0, g_width, g_height);
    viewer->getCamera()->setProjectionMatrix(projection);
    viewer->getCamera()->setClearColor(clear);
    viewer->getCamera()->setDrawBuffer(GL_BACK);
    viewer->getCamera()->setReadBuffer(GL_BACK);
    viewer->setThreadingModel(osgViewer::ViewerBase::SingleThreaded);
    viewer->setKeyEventSetsDone(0);
    viewer->setCameraManipulator(manipulator, true);
    viewer->setSceneData(scene);
    viewer->realize();
    return viewer;
}

//! Wall-clock and calling-thread CPU time of one frame, in milliseconds.
struct STime
{
    double wall = 0.0;
    double cpu = 0.0;
};

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

template <class F>
STime timed(F&& frame)
{
    const double c0 = threadCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    frame();
    const auto t1 = std::chrono::steady_clock::now();
    return {std::chrono::duration<double, std::milli>(t1 - t0).count(), threadCpuMs() - c0};
}

struct SFigures
{
    std::vector<double> canvasWall, viewerWall, canvasCpu, viewerCpu;
    void add(const STime& canvas, const STime& viewer)
    {
        canvasWall.push_back(canvas.wall);
        canvasCpu.push_back(canvas.cpu);
        viewerWall.push_back(viewer.wall);
        viewerCpu.push_back(viewer.cpu);
    }
};
std::map<std::string, SFigures> g_figures;

//! Renders one canvas frame and one viewer frame per iteration, so that both
//! meet the same load of a shared machine; keeps the frame times of the last run.
void compare(benchmark::State& state, OSGwxCanvas* canvas, osgViewer::Viewer* viewer,
             const std::string& key)
{
    SFigures f;
    bool canvasFirst = true;
    bool drawn = true;
    const auto canvasFrame = [&]
    {
        canvas->requestRedraw();
        drawn = canvas->redrawIfRequested();
        wxTheApp->ProcessPendingEvents();
    };
    const auto viewerFrame = [&] { viewer->frame(); };
    for (auto _ : state)
    {
        // The first frame of a pair pays for waking the renderer: take turns.
        STime c, v;
        if (!canvasFirst) v = timed(viewerFrame);
        c = timed(canvasFrame);
        if (canvasFirst) v = timed(viewerFrame);
        canvasFirst = !canvasFirst;
        if (!drawn)
        {
            state.SkipWithError("the canvas did not draw");
            break;
        }
        f.add(c, v);
    }
    state.counters["canvas_ms"] = median(f.canvasWall);
    state.counters["viewer_ms"] = median(f.viewerWall);
    g_figures[key] = f;
}

void BM_Slice2D(benchmark::State& s)
{
    compare(s, g_setup.canvas2d, g_setup.bare2d.get(), "2D slice");
}
void BM_Mesh3D(benchmark::State& s)
{
    compare(s, g_setup.canvas3d, g_setup.bare3d.get(), "3D mesh");
}

bool setUp(int argc, char** argv)
{
    std::string slicePath, meshPath;
    int nx = 512, ny = 512, nz = 1;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--slice" && i + 4 < argc)
        {
            slicePath = argv[++i];
            nx = std::atoi(argv[++i]);
            ny = std::atoi(argv[++i]);
            nz = std::atoi(argv[++i]);
        }
        else if (a == "--mesh" && i + 1 < argc)
            meshPath = argv[++i];
        else if (a == "--size" && i + 2 < argc)
        {
            g_width = std::atoi(argv[++i]);
            g_height = std::atoi(argv[++i]);
        }
        else
        {
            std::cerr << "usage: " << argv[0]
                      << " [benchmark flags] [--slice VOLUME.raw NX NY NZ] [--mesh MESH.stl]"
                         " [--size W H]\n";
            return false;
        }
    }

    tvk::img::CDensityVolume volume(nx, ny, nz);
    if (slicePath.empty())
        fillHeadPhantom(volume, 0.0, 300.0);
    else if (!readRawVoxels(slicePath, volume))
    {
        std::cerr << "cannot read " << nx << " x " << ny << " x " << nz << " voxels from "
                  << slicePath << "\n";
        return false;
    }
    g_setup.slice = makeSliceScene(windowedSlice(volume));
    g_setup.mesh = meshPath.empty() ? makeMeshScene(500, 1000)
                                    : osg::ref_ptr<osg::Node>(osgDB::readNodeFile(meshPath));
    if (!g_setup.mesh.valid())
    {
        std::cerr << "cannot read the mesh " << meshPath << "\n";
        return false;
    }

    g_setup.frame = new wxFrame(nullptr, wxID_ANY, "bench_canvas", wxPoint(0, 0));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    g_setup.canvas2d = new OSGwxOrtho2DCanvas(g_setup.frame, wxID_ANY, wxDefaultPosition,
                                              wxSize(g_width, g_height));
    g_setup.canvas3d = new CVolumeRendererWindow(g_setup.frame, wxID_ANY, wxDefaultPosition,
                                                 wxSize(g_width, g_height));
    g_setup.canvas2d->SetMinSize(wxSize(g_width, g_height));
    g_setup.canvas3d->SetMinSize(wxSize(g_width, g_height));
    sizer->Add(g_setup.canvas2d);
    sizer->Add(g_setup.canvas3d);
    g_setup.frame->SetSizer(sizer);
    sizer->Fit(g_setup.frame);
    g_setup.frame->Show();
    for (int i = 0;
         i < 500 && !(g_setup.canvas2d->IsShownOnScreen() && g_setup.canvas3d->IsShownOnScreen() &&
                      g_setup.canvas3d->GetClientSize() == wxSize(g_width, g_height));
         ++i)
        pump(10);
    pump(100);
    g_setup.canvas2d->setScene(g_setup.slice.get(), true);
    g_setup.canvas3d->setScene(g_setup.mesh.get());
    const osg::Vec4 clear = g_setup.canvas2d->getViewer()->getCamera()->getClearColor();
    if (!g_setup.canvas2d->redrawIfRequested() || !g_setup.canvas3d->redrawIfRequested())
    {
        std::cerr << "the canvases do not draw (no display?)\n";
        return false;
    }

    // The same cameras for the viewers: the canvases' manipulators, homed alike.
    g_setup.bare2d =
        makeBareViewer(g_width + 10, g_setup.slice.get(), new osgGA::OrthoManipulator,
                       g_setup.canvas2d->getViewer()->getCamera()->getProjectionMatrix(), clear);
    if (g_setup.bare2d.valid())
        static_cast<osgGA::OrthoManipulator*>(g_setup.bare2d->getCameraManipulator())
            ->setByMatrix(g_setup.canvas2d->getViewer()->getCameraManipulator()->getMatrix());
    g_setup.bare3d =
        makeBareViewer(g_width + 10, g_setup.mesh.get(), new osg::CSceneManipulator,
                       g_setup.canvas3d->getViewer()->getCamera()->getProjectionMatrix(), clear);
    if (!g_setup.bare2d.valid() || !g_setup.bare3d.valid())
    {
        std::cerr << "cannot open the viewers' windows\n";
        return false;
    }
    const char* lp = std::getenv("LP_NUM_THREADS");
    std::printf("windows %d x %d; slice 512 x 512 (%s); mesh %u triangles (%s)\n", g_width,
                g_height, slicePath.empty() ? "synthetic" : slicePath.c_str(),
                countTriangles(g_setup.mesh.get()),
                meshPath.empty() ? "synthetic" : meshPath.c_str());
    std::printf("threads: canvas and viewer single-threaded; llvmpipe %s threads; %u cores\n",
                lp ? lp : "default (one per core)", std::thread::hardware_concurrency());
    return true;
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(bench::CBenchApp);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!startWx(argv)) return 1;
    if (!setUp(argc, argv)) return 1;

    benchmark::RegisterBenchmark("Slice2D", BM_Slice2D)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Mesh3D", BM_Mesh3D)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();

    // Median frame time of the last run of each; a mean would follow the load
    // spikes of a shared machine. The CPU time is the calling (GUI) thread's: the
    // renderer's own threads and the X server are not in it.
    for (const auto& [what, f] : g_figures)
    {
        std::printf("%s: canvas %.2f ms, bare viewer %.2f ms per frame, median of %zu (%+.1f %%)\n",
                    what.c_str(), median(f.canvasWall), median(f.viewerWall), f.canvasWall.size(),
                    100.0 * (median(f.canvasWall) / median(f.viewerWall) - 1.0));
        std::printf("%s: GUI-thread CPU canvas %.2f ms, bare viewer %.2f ms per frame\n",
                    what.c_str(), median(f.canvasCpu), median(f.viewerCpu));
    }
    std::fflush(stdout);

    g_setup.bare2d = nullptr;
    g_setup.bare3d = nullptr;
    g_setup.frame->Destroy();
    pump(50);
    stopWx();
    benchmark::Shutdown();
    return 0;
}
