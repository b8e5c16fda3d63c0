// The volume renderer on a CT volume: the frame time of each rendering mode at
// each quality level into a 512 x 512 view (OpenSceneGraph draws the renderer from
// a drawable, as the 3D view does), and the time to prepare the texture volume.
// Beside them from the same run: VTK's vtkGPUVolumeRayCastMapper rendering the same
// voxels into the same view size with the same ray step and ray-cast image size,
// and a plain copy of the volume.
//
// Usage: bench_volume_rendering [benchmark flags] VOLUME.raw [NX NY NZ DX DY DZ]
//   A raw volume is little-endian int16, x fastest; the default sizes are those of
//   tools/make_head_series.py --cbct --raw (512 x 512 x 432, 0.48 x 0.48 x 0.375 mm).
//   Needs an X display with GLX (xvfb-run; LIBGL_ALWAYS_SOFTWARE=1 for Mesa's
//   llvmpipe). OSTRADA_PYTHON names the interpreter with Debian's python3-vtk9
//   (default /usr/bin/python3). OSTRADA_BENCH_FRAMES names a folder that receives
//   each case's frame as a PPM image.

#include <GL/glew.h>

#include "PeerScript.h"
#include "base/HugePages.h"
#include "data/volume/DensityData.h"
#include "graph/scene/ViewHost.h"
#include "graph/vr/VolumeRendering.h"
#include "image/StorageCopy.h"
#include "system/Thread.h"

#include "RawVolume.h"

#include <benchmark/benchmark.h>
#include <omp.h>
#include <osg/Drawable>
#include <osg/Geode>
#include <osgViewer/Viewer>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace QsVR;
using tClock = std::chrono::steady_clock;

constexpr int VIEW = 512;
constexpr int FRAMES = 5;
constexpr int PEER_FRAMES = 5;
const char* const MODE_NAMES[VR_MODE_COUNT] = {"xray", "mip", "shaded", "additive", "surface"};
// The table the panel pairs with each mode (the additive mode has no preset).
const unsigned MODE_TABLES[VR_MODE_COUNT] = {3, 1, 5, 1, 7};

std::string g_rawPath;
int g_nx = 512, g_ny = 512, g_nz = 432;
double g_dx = 0.48, g_dy = 0.48, g_dz = 0.375;
std::unique_ptr<data::CDensityData> g_volume;
//! Every time we took for each case; the peer reports its minimum and median.
std::map<std::string, std::vector<double>> g_ours;
struct STimes
{
    double minimum = -1, median = -1;
};
std::map<std::string, STimes> g_peer;
std::string g_peerRenderer;

double seconds(tClock::time_point t0)
{
    return std::chrono::duration<double>(tClock::now() - t0).count();
}

void record(const std::string& name, double s) { g_ours[name].push_back(s); }

//! Minimum and median of our times of a case; -1 when it did not run.
STimes ours(const std::string& name)
{
    auto it = g_ours.find(name);
    if (it == g_ours.end() || it->second.empty()) return {};
    std::vector<double> t = it->second;
    std::sort(t.begin(), t.end());
    const std::size_t n = t.size();
    return {t[0], n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2};
}

bool waitPrepared(const QsVolumeRendering& r)
{
    const auto end = tClock::now() + std::chrono::minutes(5);
    while (!(r.getState() & QsVolumeRendering::STATE_UPLOAD))
    {
        if (tClock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

class CDrawable : public osg::Drawable
{
public:
    CDrawable() = default;
    explicit CDrawable(QsVolumeRendering* r) : m_renderer(r)
    {
        setSupportsDisplayList(false);
        setUseDisplayList(false);
    }
    CDrawable(const CDrawable& o, const osg::CopyOp& op)
        : osg::Drawable(o, op), m_renderer(o.m_renderer)
    {
    }
    osg::Object* cloneType() const override { return new CDrawable(); }
    osg::Object* clone(const osg::CopyOp& op) const override { return new CDrawable(*this, op); }
    const char* libraryName() const override { return "bench"; }
    const char* className() const override { return "CDrawable"; }
    osg::BoundingBox computeBoundingBox() const override
    {
        const float x = m_renderer->getRealSizeX(), y = m_renderer->getRealSizeY(),
                    z = m_renderer->getRealSizeZ();
        return osg::BoundingBox(-1.5f * x, -1.5f * y, -1.5f * z, 1.5f * x, 1.5f * y, 1.5f * z);
    }
    void drawImplementation(osg::RenderInfo&) const override { m_renderer->render(); }

private:
    QsVolumeRendering* m_renderer = nullptr;
};

//! Makes the frame's time include the GL work, which a software GL runs lazily;
//! on request it also keeps the frame's pixels.
struct SFinish : osg::Camera::DrawCallback
{
    void operator()(osg::RenderInfo&) const override
    {
        glFinish();
        if (!keep) return;
        pixels.resize(std::size_t(VIEW) * VIEW * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, VIEW, VIEW, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    }
    bool keep = false;
    mutable std::vector<unsigned char> pixels;
};

//! An off-screen viewer drawing the renderer, looking at the volume from the front.
class CView
{
public:
    bool open()
    {
        osg::ref_ptr<osg::GraphicsContext::Traits> traits = new osg::GraphicsContext::Traits;
        traits->readDISPLAY();
        traits->setUndefinedScreenDetailsToDefaultScreen();
        traits->x = 0;
        traits->y = 0;
        traits->width = VIEW;
        traits->height = VIEW;
        traits->red = traits->green = traits->blue = traits->alpha = 8;
        traits->depth = 24;
        traits->doubleBuffer = false;
        traits->pbuffer = true;
        osg::ref_ptr<osg::GraphicsContext> gc = osg::GraphicsContext::createGraphicsContext(traits);
        if (!gc.valid()) return false;
        m_viewer = new osgViewer::Viewer;
        m_viewer->setThreadingModel(osgViewer::ViewerBase::SingleThreaded);
        osg::Camera* camera = m_viewer->getCamera();
        camera->setGraphicsContext(gc);
        camera->setViewport(0, 0, VIEW, VIEW);
        camera->setDrawBuffer(GL_FRONT);
        camera->setReadBuffer(GL_FRONT);
        camera->setComputeNearFarMode(osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR);
        camera->setClearColor(osg::Vec4(0.2f, 0.2f, 0.4f, 1.0f));
        m_finish = new SFinish;
        camera->setFinalDrawCallback(m_finish);
        osg::ref_ptr<osg::Geode> geode = new osg::Geode;
        geode->addDrawable(new CDrawable(&m_renderer));
        geode->setCullingActive(false);
        geode->getOrCreateStateSet()->setRenderBinDetails(30, "RenderBin");
        m_viewer->setSceneData(geode);
        m_viewer->realize();
        return true;
    }

    //! The same view as the peer's: along +y, z up, 30 degrees, the volume's x-z
    //! extent filling 90 % of the view.
    void lookAtVolume()
    {
        const double rx = m_renderer.getRealSizeX(), ry = m_renderer.getRealSizeY(),
                     rz = m_renderer.getRealSizeZ();
        const double half = std::max(rx, rz) / 2 / 0.9;
        const double distance = half / std::tan(15.0 * M_PI / 180.0) + ry / 2;
        osg::Camera* camera = m_viewer->getCamera();
        camera->setProjectionMatrixAsPerspective(30.0, 1.0, distance - ry, distance + ry);
        camera->setViewMatrixAsLookAt(osg::Vec3d(0, -distance, 0), osg::Vec3d(0, 0, 0),
                                      osg::Vec3d(0, 0, 1));
    }

    double frame()
    {
        const auto t0 = tClock::now();
        m_viewer->frame();
        return seconds(t0);
    }

    QsVolumeRendering& renderer() { return m_renderer; }

    //! Draws one more frame and writes it as a binary PPM, for a person to look at.
    void saveFrame(const std::string& path)
    {
        m_finish->keep = true;
        m_viewer->frame();
        m_finish->keep = false;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return;
        std::fprintf(f, "P6\n%d %d\n255\n", VIEW, VIEW);
        for (int y = VIEW - 1; y >= 0; --y)
            std::fwrite(m_finish->pixels.data() + std::size_t(y) * VIEW * 3, 1, VIEW * 3, f);
        std::fclose(f);
    }

    void close()
    {
        // The renderer's GL objects go with the context.
        m_renderer.cleanup();
        m_viewer = nullptr;
    }

private:
    QsVolumeRendering m_renderer;
    osg::ref_ptr<osgViewer::Viewer> m_viewer;
    osg::ref_ptr<SFinish> m_finish;
};

std::unique_ptr<CView> g_view;

//! The view the renderer is told of: the bench draws its frames itself.
class CBenchViewHost : public scene::CViewHost
{
public:
    void requestRedraw() override {}
    void homeView() override {}
    void homeViewAfterUpdate() override {}
    void showScene(osg::Node*) override {}
    void addEventHandler(osgGA::GUIEventHandler*) override {}
    osgViewer::Viewer* getViewer() const override { return nullptr; }
};
CBenchViewHost g_host;

unsigned g_quality = 99;

bool runPeer()
{
    const char* python = std::getenv("OSTRADA_PYTHON");
    const std::string script = bench::peerScript("vtk_volume_rendering.py");
    char args[256];
    std::snprintf(args, sizeof args, " %d %d %d %.9g %.9g %.9g %d %d %d", g_nx, g_ny, g_nz, g_dx,
                  g_dy, g_dz, VIEW, VIEW, PEER_FRAMES);
    const std::string command = std::string(python && *python ? python : "/usr/bin/python3") + " " +
                                script + " " + g_rawPath + args;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return false;
    char name[128];
    char rest[512];
    while (std::fscanf(p, "%127s %511[^\n]", name, rest) == 2)
    {
        if (std::string(name) == "renderer")
            g_peerRenderer = rest;
        else
        {
            STimes& t = g_peer[name];
            if (std::sscanf(rest, "%lf %lf", &t.minimum, &t.median) < 2) t.median = t.minimum;
        }
    }
    return pclose(p) == 0 && !g_peer.empty();
}

//! From handing the volume over to the prepared texture volume waiting for upload.
void prepare(benchmark::State& state, unsigned quality)
{
    const std::string name = "prepare_q" + std::to_string(quality);
    for (auto _ : state)
    {
        QsVolumeRendering r;
        r.setQuality(quality);
        const auto t0 = tClock::now();
        r.setData(g_volume.get());
        if (!waitPrepared(r))
        {
            state.SkipWithError("the preparation did not finish");
            return;
        }
        const double s = seconds(t0);
        record(name, s);
        state.SetIterationTime(s);
        r.cleanup();
    }
    state.counters["threads"] = omp_get_max_threads();
}

//! The peer of the preparation: the voxels copied once into a new contiguous
//! 16-bit buffer, planes in parallel on as many threads.
void plainCopy(benchmark::State& state)
{
    const data::CDensityData& v = *g_volume;
    for (auto _ : state)
    {
        const auto t0 = tClock::now();
        // Allocated as the renderer's prepared volume is: left uninitialised, in
        // huge pages.
        const std::size_t bytes = std::size_t(g_nx) * g_ny * g_nz * 2, page = 1 << 21;
        const std::size_t rounded = (bytes + page - 1) / page * page;
        std::unique_ptr<std::int16_t, void (*)(void*)> copy(
            static_cast<std::int16_t*>(std::aligned_alloc(page, rounded)), &std::free);
        tvk::base::adviseHugePages(copy.get(), rounded);
#pragma omp parallel for schedule(static)
        for (int z = 0; z < g_nz; ++z)
            for (int y = 0; y < g_ny; ++y)
                tvk::img::readElements(v.getStorage(), v.getIdx(0, y, z),
                                       copy.get() + (std::size_t(z) * g_ny + y) * g_nx, g_nx);
        benchmark::DoNotOptimize(copy.get());
        const double s = seconds(t0);
        record("copy", s);
        state.SetIterationTime(s);
    }
    state.counters["threads"] = omp_get_max_threads();
}

void frame(benchmark::State& state, unsigned quality, unsigned mode)
{
    QsVolumeRendering& r = g_view->renderer();
    if (quality != g_quality)
    {
        r.setQuality(quality);
        if (g_quality == 99) r.setData(g_volume.get());
        if (!waitPrepared(r))
        {
            state.SkipWithError("the preparation did not finish");
            return;
        }
        g_view->lookAtVolume();
        g_view->frame();  // uploads
        g_quality = quality;
    }
    r.setRenderingMode(mode);
    r.setLookupTable(MODE_TABLES[mode]);
    g_view->frame();  // the colour table
    const std::string name =
        std::string("frame_") + MODE_NAMES[mode] + "_q" + std::to_string(quality);
    for (auto _ : state)
    {
        const double s = g_view->frame();
        record(name, s);
        state.SetIterationTime(s);
    }
    if (!(r.getState() & QsVolumeRendering::STATE_GL_READY) || !r.isEnabled())
        state.SkipWithError("the renderer did not draw");
    if (const char* folder = std::getenv("OSTRADA_BENCH_FRAMES"))
        g_view->saveFrame(std::string(folder) + "/" + name + ".ppm");
}

void registerAll()
{
    auto reg = [](const std::string& name, std::function<void(benchmark::State&)> fn, int n)
    {
        benchmark::RegisterBenchmark(("BM_" + name).c_str(), [fn](benchmark::State& s) { fn(s); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(n);
    };
    reg("copy", plainCopy, 5);
    for (unsigned q = 0; q < QUALITY_LEVELS; ++q)
        reg(
            "prepare_q" + std::to_string(q), [q](benchmark::State& s) { prepare(s, q); }, 3);
    for (unsigned q = 0; q < QUALITY_LEVELS; ++q)
        for (unsigned m = 0; m < VR_MODE_COUNT; ++m)
            reg(
                std::string("frame_") + MODE_NAMES[m] + "_q" + std::to_string(q),
                [q, m](benchmark::State& s) { frame(s, q, m); }, FRAMES);
}

void printTable()
{
    std::printf("\nthreads: preparation and copy %d (OpenMP); GL both sides: llvmpipe, %s\n",
                omp_get_max_threads(),
                std::getenv("LP_NUM_THREADS")
                    ? (std::string("LP_NUM_THREADS=") + std::getenv("LP_NUM_THREADS")).c_str()
                    : "one thread per core");
    if (!g_peerRenderer.empty()) std::printf("peer's GL renderer: %s\n", g_peerRenderer.c_str());
    std::printf("frames per case: ours %d, VTK %d; median and minimum in ms\n", FRAMES,
                PEER_FRAMES);
    std::printf("\n%-22s %9s %9s %9s %9s %8s\n", "frame 512 x 512", "ours med", "ours min",
                "VTK med", "VTK min", "ratio");
    for (unsigned q = 0; q < QUALITY_LEVELS; ++q)
        for (unsigned m = 0; m < VR_MODE_COUNT; ++m)
        {
            const std::string name =
                std::string("frame_") + MODE_NAMES[m] + "_q" + std::to_string(q);
            const STimes o = ours(name);
            const STimes peer = g_peer.count(name) ? g_peer[name] : STimes{};
            std::printf("%-22s %9.1f %9.1f %9.1f %9.1f %8.2f\n", name.c_str(), o.median * 1000,
                        o.minimum * 1000, peer.median * 1000, peer.minimum * 1000,
                        o.median > 0 && peer.median > 0 ? peer.median / o.median : 0.0);
        }
    std::printf("(ratio = VTK median / our median; above 1 means faster than VTK)\n");
    std::printf("\n%-22s %9s %9s %9s %9s %8s\n", "preparation", "ours med", "ours min", "copy med",
                "copy min", "ratio");
    const STimes copy = ours("copy");
    for (unsigned q = 0; q < QUALITY_LEVELS; ++q)
    {
        const STimes o = ours("prepare_q" + std::to_string(q));
        std::printf("%-22s %9.1f %9.1f %9.1f %9.1f %8.2f\n",
                    ("prepare_q" + std::to_string(q)).c_str(), o.median * 1000, o.minimum * 1000,
                    copy.median * 1000, copy.minimum * 1000,
                    o.median > 0 && copy.median > 0 ? o.median / copy.median : 0.0);
    }
    std::printf(
        "(ratio = preparation median / copy median; the preparation includes the "
        "gradient volume up to %zu voxels)\n",
        QsVolumeRendering::GRADIENT_VOXEL_LIMIT);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc != 2 && argc != 8)
    {
        std::cerr << "usage: " << argv[0] << " [benchmark flags] VOLUME.raw [NX NY NZ DX DY DZ]\n";
        return 2;
    }
    g_rawPath = argv[1];
    if (argc == 8)
    {
        g_nx = std::atoi(argv[2]), g_ny = std::atoi(argv[3]), g_nz = std::atoi(argv[4]);
        g_dx = std::atof(argv[5]), g_dy = std::atof(argv[6]), g_dz = std::atof(argv[7]);
    }
    g_volume = std::make_unique<data::CDensityData>();
    g_volume->resize(g_nx, g_ny, g_nz, 3);
    g_volume->setVoxel(g_dx, g_dy, g_dz);
    if (!readRawVoxels(g_rawPath, *g_volume))
    {
        std::cerr << "cannot read " << g_nx << " x " << g_ny << " x " << g_nz
                  << " int16 voxels from " << g_rawPath << "\n";
        return 1;
    }
    g_volume->mirrorMargin();

    // The renderer asks a window to repaint; an unshown frame serves.
    int wxArgc = 1;
    wxApp::SetInstance(new wxApp);
    if (!std::getenv("DISPLAY") || !wxEntryStart(wxArgc, argv))
    {
        std::cerr << "needs an X display (run under xvfb-run)\n";
        return 1;
    }
    g_view = std::make_unique<CView>();
    if (!g_view->open())
    {
        std::cerr << "cannot create a GL pbuffer on this display\n";
        return 1;
    }
    g_view->renderer().setHost(&g_host);
    g_view->renderer().enable(true);

    if (!runPeer()) std::cerr << "the VTK peer failed (apt-get install python3-vtk9); ours only\n";

    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    printTable();
    g_view->close();
    g_view.reset();
    wxEntryCleanup();
    benchmark::Shutdown();
    return 0;
}
