#include "graph/vr/VolumeRendering.h"

#include "base/HugePages.h"
#include "base/Log.h"
#include "data/volume/DensityData.h"
#include "graph/vr/LookupTables.h"
#include "graph/vr/Shaders.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <new>
#include <string>

namespace QsVR
{
//! The volume being rendered: a counted reference to the voxel block of the
//! density volume given to setData, with its layout and voxel size.
struct QsVolumeRendering::SSource
{
    tvk::img::CDensityVolume volume;
};

namespace
{
using CLock = tvk::base::CLockableObject<QsVolumeRendering>::CLock;

bool finite(std::initializer_list<float> values)
{
    for (const float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

//! Texel of every possible density: preparation then costs one look-up per voxel.
const std::array<std::uint16_t, 65536>& texelTable()
{
    static const std::array<std::uint16_t, 65536> table = []
    {
        std::array<std::uint16_t, 65536> t{};
        for (int v = -32768; v < 32768; ++v) t[static_cast<std::uint16_t>(v)] = densityToTexel(v);
        return t;
    }();
    return table;
}

inline std::uint16_t texel(const std::array<std::uint16_t, 65536>& table, std::int16_t v)
{
    return table[static_cast<std::uint16_t>(v)];
}

// Planes of fewer voxels are prepared on the worker alone: waking a team costs more.
constexpr int PARALLEL_MIN = 1 << 16;

//! Uninitialised room for voxels (freed with std::free), or null. Large volumes go
//! in huge pages: a fresh buffer of 4 KiB pages costs a page fault per 2048 voxels
//! when it is first written.
void* allocateVoxels(std::size_t bytes)
{
    constexpr std::size_t HUGE_PAGE = std::size_t(1) << 21;
    bytes = std::max<std::size_t>(bytes, 1);
    if (bytes < HUGE_PAGE) return std::malloc(bytes);
    const std::size_t rounded = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    void* p = std::aligned_alloc(HUGE_PAGE, rounded);
    if (p) tvk::base::adviseHugePages(p, rounded);
    return p;
}

}  // namespace

QsVolumeRendering::QsVolumeRendering()
    : m_params(std::make_unique<SRenderParameters>()), m_prepared(SPreparedVolume::zeros(32))
{
    buildProxyGeometry(m_quads, 5);
    m_worker = std::make_unique<tvk::sys::CThread>(&QsVolumeRendering::threadEntry, this, true);
}

QsVolumeRendering::~QsVolumeRendering()
{
    cleanup();
    // Released here, on the owner's thread, with the worker gone.
    CLock lock(*this);
    m_source.reset();
    m_retiredSources.clear();
}

void QsVolumeRendering::enable(bool on)
{
    if (on) m_errors.fetch_and(~unsigned(ERROR_GL_OBJECTS));
    m_enabled.store(on);
    m_canvas.refresh();
}

void QsVolumeRendering::redraw() { m_canvas.refresh(); }

void QsVolumeRendering::setHost(scene::CViewHost* host)
{
    // Under the lock: the worker asks the host for frames only while holding it.
    CLock lock(*this);
    m_canvas.setHost(host);
}

void QsVolumeRendering::setRenderingMode(unsigned mode)
{
    if (mode >= VR_MODE_COUNT) return;
    CLock lock(*this);
    m_params->mode = static_cast<std::int32_t>(mode);
}

void QsVolumeRendering::setLookupTable(unsigned table)
{
    if (table >= unsigned(LOOKUP_TABLE_COUNT)) return;
    CLock lock(*this);
    m_params->lookupTable = static_cast<std::int32_t>(table);
    m_state.fetch_or(STATE_LUT_DIRTY);
}

void QsVolumeRendering::setQuality(unsigned level)
{
    if (level >= QUALITY_LEVELS) return;
    CLock lock(*this);
    if (static_cast<std::int32_t>(level) == m_params->quality) return;
    applyQuality(static_cast<int>(level));
    startPreparation();
}

void QsVolumeRendering::applyQuality(int level)
{
    m_params->quality = static_cast<std::int32_t>(level);
    m_params->textureSampling = QUALITY_TABLE[level].textureSampling;
    m_params->renderLimit = QUALITY_TABLE[level].renderLimit;
    m_state.fetch_or(STATE_TARGETS_DIRTY);
}

STextureLimits QsVolumeRendering::getTextureLimits() const
{
    CLock lock(*this);
    return tighterLimits(m_cardLimits, m_limitCap);
}

void QsVolumeRendering::capTextureLimits(const STextureLimits& cap)
{
    CLock lock(*this);
    m_limitCap = cap;
}

bool QsVolumeRendering::lowerQualityToFit()
{
    if (!m_source) return false;
    const tvk::img::CDensityVolume& v = m_source->volume;
    const int size[3] = {v.getXSize(), v.getYSize(), v.getZSize()};
    const double voxel[3] = {v.getDX(), v.getDY(), v.getDZ()};
    const int level =
        fittingQuality(size, voxel, m_params->quality, tighterLimits(m_cardLimits, m_limitCap));
    // When nothing fits, the wanted level is tried and its failure told as such.
    if (level < 0 || level == m_params->quality) return false;
    tvk::base::logNote(
        "Volume rendering: the texture of quality " + std::to_string(m_params->quality) +
        " does not fit the graphics card; quality " + std::to_string(level) + " is used.");
    applyQuality(level);
    m_qualityLowered = true;
    // Told at once, not when the lower quality is ready.
    m_canvas.refresh();
    return true;
}

void QsVolumeRendering::setInteractive(bool on)
{
    CLock lock(*this);
    m_workerMutex.lock();
    if (on)
        m_state.fetch_or(STATE_INTERACTIVE | STATE_TARGETS_DIRTY);
    else
    {
        m_state.fetch_and(~unsigned(STATE_INTERACTIVE));
        m_state.fetch_or(STATE_TARGETS_DIRTY);
    }
    m_wakeUp.notify();
    m_workerMutex.unlock();
}

void QsVolumeRendering::setInputAdjustment(float gain, float offset)
{
    if (!finite({gain, offset}) || gain < 0.0f) return;
    CLock lock(*this);
    m_params->inputGain = gain;
    m_params->inputOffset = offset;
}

void QsVolumeRendering::setImageAdjustment(float offset, float gain)
{
    if (!finite({gain, offset}) || gain < 0.0f) return;
    CLock lock(*this);
    m_params->imageOffset = offset;
    m_params->imageGain = gain;
}

void QsVolumeRendering::setSurfaceParameters(float scale, float exponent)
{
    if (!finite({scale, exponent}) || scale <= 0.0f || exponent <= 0.0f) return;
    CLock lock(*this);
    m_params->surfaceScale = scale;
    m_params->surfaceExponent = exponent;
}

void QsVolumeRendering::setCuttingPlane(float a, float b, float c, float d)
{
    if (!finite({a, b, c, d})) return;
    CLock lock(*this);
    m_params->plane[0] = a;
    m_params->plane[1] = b;
    m_params->plane[2] = c;
    m_params->plane[3] = d;
}

void QsVolumeRendering::setCuttingPlaneShift(float shift)
{
    if (!finite({shift})) return;
    CLock lock(*this);
    m_params->planeShift = shift;
}

void QsVolumeRendering::setSizeChanged() { m_state.fetch_or(STATE_TARGETS_DIRTY); }

void QsVolumeRendering::setData(const data::CDensityData* volume, bool homeView)
{
    if (!volume) return;
    auto source = std::make_shared<SSource>();
    if (volume->getMargin() >= 1)
        source->volume.makeRef(*volume);
    else
    {
        // Interpolation reads one voxel beyond the last: give it a margin of its own.
        source->volume.resize(volume->getXSize(), volume->getYSize(), volume->getZSize(), 1);
        source->volume.copyFrom(*volume);
        source->volume.mirrorMargin();
        source->volume.setVoxel(volume->getDX(), volume->getDY(), volume->getDZ());
    }
    // Sources nobody else holds any more: their voxels are let go after the lock.
    std::vector<std::shared_ptr<SSource>> released;
    {
        CLock lock(*this);
        // Sources the worker has let go are released here, on the owner's thread. The
        // worker takes and drops its reference under the lock, so a count of one is
        // final; only one the worker still reads waits for a later call. Keeping the
        // last one would hold a replaced volume (a whole planning after a workspace
        // load) until the next volume comes.
        if (m_source) m_retiredSources.push_back(std::move(m_source));
        const auto free = std::partition(m_retiredSources.begin(), m_retiredSources.end(),
                                         [](const auto& s) { return s.use_count() > 1; });
        std::move(free, m_retiredSources.end(), std::back_inserter(released));
        m_retiredSources.erase(free, m_retiredSources.end());
        m_source = std::move(source);
        const tvk::img::CDensityVolume& v = m_source->volume;
        const float real[3] = {static_cast<float>(v.getXSize() * v.getDX()),
                               static_cast<float>(v.getYSize() * v.getDY()),
                               static_cast<float>(v.getZSize() * v.getDZ())};
        for (int a = 0; a < 3; ++a)
        {
            m_params->realSize[a] = real[a];
            m_realSize[a].store(real[a]);
        }
        m_errors.fetch_and(~unsigned(ERROR_NO_DATA));
        m_state.fetch_or(STATE_LUT_DIRTY);
        startPreparation();
    }
    if (homeView) m_canvas.home();
}

void QsVolumeRendering::startPreparation()
{
    // The caller holds the lock: a worker that takes its job under the lock sees
    // either the old generation with the old job or the new one with the new job.
    m_generation.fetch_add(1);
    m_workerMutex.lock();
    m_state.fetch_or(STATE_PREPARE | STATE_TARGETS_DIRTY);
    m_wakeUp.notify();
    m_workerMutex.unlock();
}

SRenderParameters QsVolumeRendering::getParameters() const
{
    CLock lock(*this);
    return *m_params;
}

bool QsVolumeRendering::getPreparedVolume(std::vector<std::uint16_t>& voxels, int size[3]) const
{
    CLock lock(*this);
    if (!(m_state.load() & STATE_UPLOAD)) return false;
    if (!m_prepared.voxels) return false;
    voxels.assign(m_prepared.voxels.get(), m_prepared.voxels.get() + m_prepared.count());
    for (int a = 0; a < 3; ++a) size[a] = m_prepared.geometry.size[a];
    return true;
}

bool QsVolumeRendering::getPreparedGradients(std::vector<std::uint16_t>& voxels, int size[3]) const
{
    CLock lock(*this);
    if (!(m_state.load() & STATE_UPLOAD)) return false;
    if (!m_prepared.gradients) return false;
    voxels.assign(m_prepared.gradients.get(), m_prepared.gradients.get() + 4 * m_prepared.count());
    for (int a = 0; a < 3; ++a) size[a] = m_prepared.geometry.size[a];
    return true;
}

void QsVolumeRendering::setFailureHandler(std::function<void(const std::string&)> handler)
{
    CLock lock(*this);
    m_failureHandler = std::move(handler);
}

std::string QsVolumeRendering::takeFailureMessage()
{
    CLock lock(*this);
    std::string message;
    message.swap(m_failureMessage);
    return message;
}

void QsVolumeRendering::switchOff(const std::string& message)
{
    CLock lock(*this);
    m_enabled.store(false);
    reportFailure(message);
}

void QsVolumeRendering::reportFailure(const std::string& message)
{
    CLock lock(*this);
    m_failureMessage = message;
    m_failurePending = true;
}

void QsVolumeRendering::notifyFailure()
{
    std::function<void(const std::string&)> handler;
    std::string message;
    {
        CLock lock(*this);
        if (!m_failurePending) return;
        m_failurePending = false;
        handler = m_failureHandler;
        message = m_failureMessage;
    }
    if (handler) handler(message);
}

const char* QsVolumeRendering::getShaderText(EProgram program, bool vertex) const
{
    switch (program)
    {
        case PROGRAM_PASS1:
            return vertex ? shaders::VERTEX : shaders::PASS1_FRAGMENT;
        case PROGRAM_UPSAMPLING:
            return vertex ? nullptr : shaders::UPSAMPLING_FRAGMENT;
        case PROGRAM_SHADED_GRADIENTS:
            return vertex ? shaders::VERTEX : shaders::SHADED_GRADIENTS_FRAGMENT;
        case PROGRAM_SURFACE_GRADIENTS:
            return vertex ? shaders::VERTEX : shaders::SURFACE_GRADIENTS_FRAGMENT;
        case PROGRAM_COUNT:
            return nullptr;
        default:
            return vertex ? shaders::VERTEX : shaders::RAY_FRAGMENT[program - PROGRAM_XRAY];
    }
}

// --- worker -------------------------------------------------------------------

int QsVolumeRendering::threadEntry(tvk::sys::CThread* thread)
{
    static_cast<QsVolumeRendering*>(thread->getData())->threadLoop(*thread);
    return 0;
}

void QsVolumeRendering::threadLoop(tvk::sys::CThread& thread)
{
    while (!thread.checkTermination() && !m_stopping.load())
    {
        m_workerMutex.lock();
        bool woken = false;
        // A job raised while the worker was busy is taken at once: a notify that
        // finds nobody waiting is lost.
        if (!(m_state.load() & STATE_PREPARE) && !m_stopping.load())
            woken = m_wakeUp.wait(m_workerMutex, 250);
        const unsigned state = m_state.fetch_and(~unsigned(STATE_PREPARE));
        m_workerMutex.unlock();
        if (m_stopping.load()) break;
        if (state & STATE_PREPARE) prepareData();
        if (woken) tvk::sys::sleep(1);
    }
}

void QsVolumeRendering::stopWorker()
{
    if (!m_worker) return;
    m_generation.fetch_add(1);
    m_workerMutex.lock();
    m_stopping.store(true);
    m_wakeUp.notify();
    m_workerMutex.unlock();
    m_worker->terminate(false, 0);
    // The worker gives up a preparation between planes, so it ends soon; it is
    // joined, never abandoned, because it works on this object.
    while (!m_worker->getFinishedEvent().wait(2000))
        tvk::base::logNote("Volume rendering: waiting for the preparation thread to stop");
    m_worker.reset();
}

bool QsVolumeRendering::prepareData()
{
    std::shared_ptr<SSource> source;
    unsigned generation = 0;
    float factor = 1.0f;
    {
        CLock lock(*this);
        source = m_source;
        generation = m_generation.load();
        // The sizes tell whether the texture fits before any of it is prepared.
        lowerQualityToFit();
        factor = QUALITY_TABLE[m_params->quality].downsampling;
    }
    // The reference is dropped under the lock, so that the owner decides when the
    // last one goes.
    struct SDrop
    {
        QsVolumeRendering& r;
        std::shared_ptr<SSource>& s;
        ~SDrop()
        {
            CLock lock(r);
            s.reset();
        }
    } drop{*this, source};
    if (!source || source->volume.getZSize() < 1) return false;
    auto cancelled = [&]
    { return m_generation.load(std::memory_order_relaxed) != generation || m_stopping.load(); };

    const tvk::img::CDensityVolume& src = source->volume;
    const int sourceSize[3] = {src.getXSize(), src.getYSize(), src.getZSize()};
    const double voxelSize[3] = {src.getDX(), src.getDY(), src.getDZ()};
    SPreparedVolume prepared;
    prepared.geometry = computePreparedGeometry(sourceSize, voxelSize, factor);
    const SPreparedGeometry& g = prepared.geometry;
    if (!g.valid)
    {
        // Nothing renderable: an empty volume replaces the last one's texture.
        m_errors.fetch_or(ERROR_NO_DATA);
        tvk::base::logNote("Error: The volume is too small for volume rendering!");
        prepared = SPreparedVolume::zeros(2);
        CLock lock(*this);
        if (cancelled()) return false;
        source.reset();  // before the hand-over, as below
        handOver(prepared);
        return true;
    }

    const int nx = g.size[0], ny = g.size[1], nz = g.size[2];
    try
    {
        prepared.allocate();
    }
    catch (const std::bad_alloc&)
    {
        tvk::base::logNote("Error: Not enough memory to prepare the volume for rendering!");
        return false;
    }

    const auto& table = texelTable();
    const std::size_t planeSize = static_cast<std::size_t>(nx) * ny;
    if (factor < 1.0f)
    {
        // Positions grow by repeated addition from 0, the same for every row and plane.
        std::vector<double> pos[3];
        for (int a = 0; a < 3; ++a)
        {
            const double step = double(sourceSize[a] - 1) / double(g.size[a] - 1);
            pos[a].resize(static_cast<std::size_t>(g.size[a]));
            double p = 0.0;
            for (int i = 0; i < g.size[a]; ++i, p += step) pos[a][i] = p;
        }
        for (int z = 0; z < nz; ++z)
        {
            if (cancelled()) return false;
            std::uint16_t* plane = prepared.voxels.get() + z * planeSize;
            const double pz = pos[2][z];
#pragma omp parallel for schedule(static) if (planeSize >= PARALLEL_MIN)
            for (int y = 0; y < ny; ++y)
            {
                std::uint16_t* row = plane + static_cast<std::size_t>(y) * nx;
                const double py = pos[1][y];
                for (int x = 0; x < nx; ++x)
                    row[x] = texel(table, src.interpolate(pos[0][x], py, pz));
            }
            planePrepared(z, nz);
        }
    }
    else
    {
        for (int z = 0; z < nz; ++z)
        {
            if (cancelled()) return false;
            std::uint16_t* plane = prepared.voxels.get() + z * planeSize;
#pragma omp parallel for schedule(static) if (planeSize >= PARALLEL_MIN)
            for (int y = 0; y < ny; ++y)
            {
                std::uint16_t* row = plane + static_cast<std::size_t>(y) * nx;
                int run = 0;
                const std::int16_t* in = src.getStorage().getRun(src.getIdx(0, y, z), run);
                if (run >= nx)
                {
                    for (int x = 0; x < nx; ++x) row[x] = texel(table, in[x]);
                }
                else
                {
                    for (int x = 0; x < nx; ++x) row[x] = texel(table, src.get(x, y, z));
                }
            }
            planePrepared(z, nz);
        }
    }

    if (prepared.count() <= GRADIENT_VOXEL_LIMIT)
    {
        if (!prepared.allocateGradients())
            tvk::base::logNote(
                "Volume rendering: no memory for the gradient volume; the "
                "gradients are computed along the rays.");
        else if (!prepareGradients(prepared, cancelled))
            return false;
    }

    CLock lock(*this);
    if (cancelled()) return false;
    // Let go before the hand-over shows: a volume replaced from then on is released by
    // the owner at once, not kept until the next one comes.
    source.reset();
    handOver(prepared);
    return true;
}

bool QsVolumeRendering::prepareGradients(SPreparedVolume& volume,
                                         const std::function<bool()>& cancelled)
{
    // Central differences of the texture as the ray programs take them: the
    // linearly filtered texture 1.25 voxels either side along each axis, with the
    // texture's edge clamping. Exact at voxel centres; the texture's filtering
    // interpolates them in between.
    const int nx = volume.geometry.size[0], ny = volume.geometry.size[1],
              nz = volume.geometry.size[2];
    const std::size_t planeSize = static_cast<std::size_t>(nx) * ny;
    const std::uint16_t* in = volume.voxels.get();
    std::uint16_t* out = volume.gradients.get();
    // A difference of texels in texture units, then encoded.
    const float scale = GRADIENT_SCALE / 65535.0f;
    auto encode = [scale](float near, float far)
    {
        return static_cast<std::uint16_t>(
            std::nearbyint(GRADIENT_ZERO + (0.75f * near + 0.25f * far) * scale));
    };
    auto clampIndex = [](int i, int n) { return std::min(std::max(i, 0), n - 1); };
    std::atomic<bool> stop{false};
#pragma omp parallel for schedule(dynamic, 1) if (volume.count() >= PARALLEL_MIN)
    for (int z = 0; z < nz; ++z)
    {
        if (stop.load(std::memory_order_relaxed)) continue;
        if (cancelled())
        {
            stop.store(true);
            continue;
        }
        const std::uint16_t* planes[5];
        for (int d = -2; d <= 2; ++d) planes[d + 2] = in + clampIndex(z + d, nz) * planeSize;
        for (int y = 0; y < ny; ++y)
        {
            const std::size_t row = static_cast<std::size_t>(y) * nx;
            const std::uint16_t* rows[5];
            for (int d = -2; d <= 2; ++d)
                rows[d + 2] = planes[2] + static_cast<std::size_t>(clampIndex(y + d, ny)) * nx;
            const std::uint16_t* r = rows[2];
            std::uint16_t* o = out + (z * planeSize + row) * 4;
            for (int x = 0; x < nx; ++x, o += 4)
            {
                const int xm2 = clampIndex(x - 2, nx), xm1 = clampIndex(x - 1, nx),
                          xp1 = clampIndex(x + 1, nx), xp2 = clampIndex(x + 2, nx);
                const std::size_t i = row + x;
                o[0] = encode(float(r[xp1]) - float(r[xm1]), float(r[xp2]) - float(r[xm2]));
                o[1] = encode(float(rows[3][x]) - float(rows[1][x]),
                              float(rows[4][x]) - float(rows[0][x]));
                o[2] = encode(float(planes[3][i]) - float(planes[1][i]),
                              float(planes[4][i]) - float(planes[0][i]));
                o[3] = r[x];
            }
        }
        gradientPlanePrepared(z, nz);
    }
    return !stop.load() && !cancelled();
}

QsVolumeRendering::SPreparedVolume QsVolumeRendering::SPreparedVolume::zeros(int n)
{
    SPreparedVolume v;
    v.geometry.valid = true;
    for (int a = 0; a < 3; ++a)
    {
        v.geometry.size[a] = n;
        v.geometry.voxelSize[a] = 1.0f;
    }
    v.allocate();
    std::fill_n(v.voxels.get(), v.count(), std::uint16_t(0));
    return v;
}

void QsVolumeRendering::SPreparedVolume::allocate()
{
    void* p = allocateVoxels(count() * sizeof(std::uint16_t));
    if (!p) throw std::bad_alloc();
    voxels.reset(static_cast<std::uint16_t*>(p));
}

bool QsVolumeRendering::SPreparedVolume::allocateGradients()
{
    void* p = allocateVoxels(count() * 4 * sizeof(std::uint16_t));
    if (!p) return false;
    gradients.reset(static_cast<std::uint16_t*>(p));
    return true;
}

void QsVolumeRendering::SFreeVoxels::operator()(std::uint16_t* voxels) const { std::free(voxels); }

void QsVolumeRendering::handOver(SPreparedVolume& volume)
{
    // The old one is freed after the lock is released, by the caller's copy.
    std::swap(m_prepared, volume);
    const SPreparedGeometry& geometry = m_prepared.geometry;
    for (int a = 0; a < 3; ++a)
    {
        m_params->size[a] = geometry.size[a];
        m_params->voxelSize[a] = geometry.voxelSize[a];
    }
    m_params->aspectY = geometry.aspectY;
    m_params->aspectZ = geometry.aspectZ;
    m_state.fetch_or(STATE_UPLOAD);
    // Nothing else may ask for a frame until the next input.
    m_canvas.refresh();
}

void QsVolumeRendering::cleanup()
{
    stopWorker();
    CLock lock(*this);
    m_enabled.store(false);
    m_errors.store(ERROR_NO_DATA);
    m_qualityLowered = false;
    if (m_state.load() & STATE_GL_READY) deleteGLObjects();
    m_state.store(0);
}

}  // namespace QsVR
