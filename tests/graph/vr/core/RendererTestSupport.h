#pragma once

#include "data/volume/DensityData.h"
#include "graph/scene/ViewHost.h"
#include "graph/vr/VolumeRendering.h"
#include "system/Thread.h"

#include <chrono>
#include <functional>
#include <memory>

namespace vrtest
{
//! A view for a renderer drawn outside the program's canvases: homing and a redraw
//! request run what the test gives.
class CTestViewHost : public scene::CViewHost
{
public:
    explicit CTestViewHost(std::function<void()> home = {}, std::function<void()> redraw = {})
        : m_home(std::move(home)), m_redraw(std::move(redraw))
    {
    }
    void requestRedraw() override
    {
        if (m_redraw) m_redraw();
    }
    void homeView() override
    {
        if (m_home) m_home();
    }
    void homeViewAfterUpdate() override { homeView(); }
    void showScene(osg::Node*) override {}
    void addEventHandler(osgGA::GUIEventHandler*) override {}
    osgViewer::Viewer* getViewer() const override { return nullptr; }

private:
    std::function<void()> m_home;
    std::function<void()> m_redraw;
};

//! A density volume of the given sizes whose voxels come from f(x, y, z).
inline std::unique_ptr<data::CDensityData> makeVolume(int nx, int ny, int nz, double dx, double dy,
                                                      double dz,
                                                      const std::function<int(int, int, int)>& f,
                                                      int margin = 3)
{
    auto v = std::make_unique<data::CDensityData>();
    v->resize(nx, ny, nz, margin);
    v->fill(0);
    v->setVoxel(dx, dy, dz);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) v->set(x, y, z, static_cast<std::int16_t>(f(x, y, z)));
    if (margin > 0) v->mirrorMargin();
    return v;
}

//! Polls until done() holds or the time-out passes (the machine may be loaded).
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end) return false;
        tvk::sys::sleep(2);
    }
    return true;
}

inline bool waitPrepared(const QsVR::QsVolumeRendering& r, int timeoutMs = 20000)
{
    return waitFor([&] { return (r.getState() & QsVR::QsVolumeRendering::STATE_UPLOAD) != 0; },
                   timeoutMs);
}

}  // namespace vrtest
