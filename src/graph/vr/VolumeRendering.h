#pragma once

#include "base/Lock.h"
#include "graph/vr/CanvasLink.h"
#include "graph/vr/ProxyGeometry.h"
#include "graph/vr/RenderParameters.h"
#include "system/Condition.h"
#include "system/Mutex.h"
#include "system/Thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace data
{
class CDensityData;
}

namespace QsVR
{
struct SGLObjects;
//! Frees the record of GL names (not the GL objects themselves).
struct SGLObjectsDeleter
{
    void operator()(SGLObjects* objects) const;
};

//! The GPU ray-casting volume renderer of the 3D view. The 3D canvas holds one and
//! sets itself as its canvas; the scene's drawable calls render() from its draw
//! callback with the canvas's context current. A worker thread prepares the 16-bit
//! texture volume from the density volume given to setData.
//!
//! Threads: setters, setData and cleanup run on the GUI thread; render on the thread
//! that draws the 3D view; the worker only prepares. Lock order: the renderer's
//! lock, then the worker mutex. The worker never holds both.
class QsVolumeRendering : public tvk::base::CLockableObject<QsVolumeRendering>
{
public:
    //! Bits of the state word.
    enum EState : unsigned
    {
        STATE_GL_READY = 0x01,       //!< GL objects exist
        STATE_INTERACTIVE = 0x02,    //!< faster, smaller rendering while the view is dragged
        STATE_SUPPORTED = 0x04,      //!< the capability checks passed
        STATE_LUT_DIRTY = 0x08,      //!< upload the colour table at the next frame
        STATE_TARGETS_DIRTY = 0x10,  //!< re-allocate the render targets at the next frame
        STATE_PREPARE = 0x20,        //!< the worker must prepare the volume
        STATE_UPLOAD = 0x40          //!< a prepared volume waits for upload
    };
    //! Bits of the error word, each set with its log line.
    enum EError : unsigned
    {
        ERROR_NO_DATA = 0x01,
        ERROR_GLEW = 0x02,
        ERROR_NO_CANVAS = 0x04,
        ERROR_UNSUPPORTED = 0x08,
        ERROR_MEMORY = 0x10,
        ERROR_GL_OBJECTS = 0x80,
        ERROR_TEXTURE_UPLOAD = 0x100
    };
    //! The renderer's GL programs.
    enum EProgram
    {
        PROGRAM_PASS1,
        PROGRAM_XRAY,
        PROGRAM_MIP,
        PROGRAM_SHADED,
        PROGRAM_ADDITIVE,
        PROGRAM_SURFACE,
        PROGRAM_UPSAMPLING,
        //! The shaded and surface modes reading the prepared gradients.
        PROGRAM_SHADED_GRADIENTS,
        PROGRAM_SURFACE_GRADIENTS,
        PROGRAM_COUNT
    };

    //! Least graphics memory (MB) the renderer starts with.
    static constexpr unsigned MIN_GRAPHICS_MEMORY_MB = 256;
    //! Largest prepared volume (voxels) that also gets a gradient volume (8 bytes a
    //! voxel); larger ones have their gradients computed along the rays.
    static constexpr std::size_t GRADIENT_VOXEL_LIMIT = std::size_t(1) << 25;

    //! Starts the worker; the prepared volume is 32 x 32 x 32 zeros until data comes.
    QsVolumeRendering();
    //! cleanup(). A derived class that overrides the hooks calls cleanup() in its own
    //! destructor, so that the worker is gone before the derived part is.
    virtual ~QsVolumeRendering();
    QsVolumeRendering(const QsVolumeRendering&) = delete;
    QsVolumeRendering& operator=(const QsVolumeRendering&) = delete;

    //! The view the renderer draws in: asked to redraw (also from the preparation
    //! thread, when a volume is ready) and to home; not owned.
    void setHost(scene::CViewHost* host);
    scene::CViewHost* getHost() const { return m_canvas.getHost(); }

    //! Switches drawing on or off and asks the canvas to repaint. Switching on after
    //! a failure that switched it off lets the next frame try again.
    void enable(bool on);
    bool isEnabled() const { return m_enabled.load(); }
    //! Asks the canvas to repaint.
    void redraw();

    // Setters ignore arguments out of range (and any value that is not finite).
    // None repaints: the caller asks with redraw().

    //! VR_MODE_XRAY .. VR_MODE_SURFACE.
    void setRenderingMode(unsigned mode);
    //! Colour table 0-7.
    void setLookupTable(unsigned table);
    //! Quality 0-3; a new level re-prepares the volume. A level whose texture would
    //! not fit the graphics card gives way to the highest one that fits, which
    //! getParameters() then shows; the user is told at the next frame that draws.
    void setQuality(unsigned level);
    //! Lower resolution and a coarser ray step while the user drags the view.
    void setInteractive(bool on);
    //! Applied to the density before the colour table (gain >= 0).
    void setInputAdjustment(float gain, float offset);
    //! Brightness and contrast of the result (gain >= 0).
    void setImageAdjustment(float offset, float gain);
    //! Surface mode: a sample's opacity grows with (|gradient| x scale)^exponent
    //! (both > 0).
    void setSurfaceParameters(float scale, float exponent);
    //! Plane a x + b y + c z + d = 0 in texture space; samples with a negative side are cut.
    void setCuttingPlane(float a, float b, float c, float d);
    //! Added to the plane's d.
    void setCuttingPlaneShift(float shift);
    //! The canvas was resized: the render targets follow at the next frame.
    void setSizeChanged();

    //! Renders this volume from now on: keeps a counted reference to its voxels
    //! (the caller holds the entry's lock), homes the 3D view unless told not to (new
    //! values in the same geometry) and starts a new preparation, cancelling one that
    //! runs. Null does nothing.
    void setData(const data::CDensityData* volume, bool homeView = true);

    float getRealSizeX() const { return m_realSize[0].load(); }
    float getRealSizeY() const { return m_realSize[1].load(); }
    float getRealSizeZ() const { return m_realSize[2].load(); }

    //! Checks the GL support under the current context once; true when the GL
    //! objects exist. Without a current context the checks wait for the first frame.
    bool init();
    //! One frame into the current frame buffer and viewport, composited by depth.
    //! Leaves the GL state as it found it. Runs inside a drawable's draw callback.
    void render();
    //! Stops and joins the worker and deletes the GL objects (when a context is
    //! current); rendering stays off afterwards.
    void cleanup();

    unsigned getState() const { return m_state.load(); }
    unsigned getErrors() const { return m_errors.load(); }
    SRenderParameters getParameters() const;
    //! Copies the prepared volume that waits for upload; false when none waits.
    bool getPreparedVolume(std::vector<std::uint16_t>& voxels, int size[3]) const;
    //! Copies the gradient volume prepared with it (per voxel the x, y and z
    //! gradient encoded by encodeGradient, then the texel); false when none waits.
    bool getPreparedGradients(std::vector<std::uint16_t>& voxels, int size[3]) const;

    //! The graphics card's limits for the volume texture, as far as known (from the
    //! first frame on, and narrowed by a texture the card refused), within the cap.
    STextureLimits getTextureLimits() const;
    //! Caps the card's limits (zero fields cap nothing): lets a small volume stand in
    //! for one too large for the card.
    void capTextureLimits(const STextureLimits& cap);

    //! The shaded and surface modes read the gradients prepared with the volume
    //! (on by default); off, or without them, they compute them along the rays.
    void setPrecomputedGradients(bool on) { m_precomputedGradients.store(on); }
    bool usesPrecomputedGradients() const { return m_precomputedGradients.load(); }

    //! Called (on the drawing thread) when a failure switches rendering off or a volume
    //! cannot be uploaded, with the English text to show the user (marked for the
    //! catalogue). The renderer shows no box itself.
    void setFailureHandler(std::function<void(const std::string&)> handler);
    //! The text of the last failure reported to the handler, then empty.
    std::string takeFailureMessage();

protected:
    //! Source of a program's shader text (vertex or fragment); null: the program has
    //! no shader of that kind.
    virtual const char* getShaderText(EProgram program, bool vertex) const;
    //! Graphics memory in MB, or -1 when the GL implementation does not tell.
    virtual int queryGraphicsMemory() const;
    //! Called by the worker after each prepared plane.
    virtual void planePrepared(int /*plane*/, int /*planes*/) {}
    //! Called after each plane of gradients, possibly from several threads at once.
    virtual void gradientPlanePrepared(int /*plane*/, int /*planes*/) {}

    //! Worker: prepares the texture volume from the source; true when a volume
    //! was handed over for upload.
    bool prepareData();

private:
    struct SSource;
    struct SFreeVoxels
    {
        void operator()(std::uint16_t* voxels) const;
    };
    //! A prepared texture volume, x fastest. Its voxels are left uninitialised when
    //! made: the preparation writes each once, so large volumes are touched once.
    struct SPreparedVolume
    {
        std::unique_ptr<std::uint16_t[], SFreeVoxels> voxels;
        //! Four values a voxel (gradient x, y, z, texel), or none.
        std::unique_ptr<std::uint16_t[], SFreeVoxels> gradients;

        //! Room for the voxels of the geometry; throws std::bad_alloc.
        void allocate();
        //! Room for the gradients; false when there is not enough memory.
        bool allocateGradients();
        SPreparedGeometry geometry;

        //! An n x n x n volume of zeros with voxels of 1 mm.
        static SPreparedVolume zeros(int n);
        std::size_t count() const
        {
            return std::size_t(geometry.size[0]) * geometry.size[1] * geometry.size[2];
        }
    };

    static int threadEntry(tvk::sys::CThread* thread);
    void threadLoop(tvk::sys::CThread& thread);
    void stopWorker();
    void startPreparation();
    //! Hands a prepared volume over for upload and asks the view for a frame; the
    //! caller holds the lock.
    void handOver(SPreparedVolume& volume);
    //! Sets a quality level's parameters; the caller holds the lock.
    void applyQuality(int level);
    //! Lowers the quality to the highest level whose texture of the current volume
    //! fits the card, and has the user told; false when the wanted one fits or none
    //! does. The caller holds the lock.
    bool lowerQualityToFit();
    //! Worker: fills the gradient volume from the prepared voxels; false when
    //! cancelled.
    bool prepareGradients(SPreparedVolume& volume, const std::function<bool()>& cancelled);

    // GL side (VolumeRenderingGL.cpp), with the lock held unless noted.
    bool initUnderContext();
    //! Reads the card's texture limits under the current context.
    void queryTextureLimits(int memoryMegabytes);
    bool checkSupport();
    bool createGLObjects();
    void deleteGLObjects();
    bool buildProgram(EProgram program);
    bool uploadVolumeTexture();
    //! The gradients prepared with a volume, or an empty texture when it has none.
    void uploadGradientTexture(const SPreparedVolume& volume);
    //! The program that ray-casts in a mode.
    EProgram rayProgram(int mode) const;
    void uploadLookupTable(int table);
    bool resizeRenderTargets(const SRenderSize& size);
    //! Without the lock, from a parameter copy.
    void drawProxyGeometry(const SRenderParameters& p) const;
    void renderPasses(const SRenderParameters& p, unsigned state, const int viewport[4]);
    void setRayUniforms(const SRenderParameters& p, unsigned state, const SRenderSize& size);
    //! Rendering goes off with a message for the user; the handler hears of it
    //! from notifyFailure, outside the lock.
    void switchOff(const std::string& message);
    //! A failure the user is told of, with rendering left as it is.
    void reportFailure(const std::string& message);
    void notifyFailure();

    CCanvasLink m_canvas;
    std::atomic<bool> m_enabled{false};
    std::atomic<bool> m_precomputedGradients{true};
    std::atomic<unsigned> m_errors{ERROR_NO_DATA};
    std::atomic<unsigned> m_state{0};
    int m_glewState = 0;  // 0 not tried, -1 failed, 1 initialised
    std::atomic<float> m_realSize[3] = {32.0f, 32.0f, 32.0f};

    std::unique_ptr<SRenderParameters> m_params;
    std::unique_ptr<SGLObjects, SGLObjectsDeleter> m_gl;
    std::vector<SProxyQuad> m_quads;

    // Worker hand-over. A new job bumps the generation; the worker gives up a
    // preparation whose generation is no longer current.
    tvk::sys::CMutex m_workerMutex;
    tvk::sys::CCondition m_wakeUp;
    std::unique_ptr<tvk::sys::CThread> m_worker;
    std::atomic<bool> m_stopping{false};
    std::atomic<unsigned> m_generation{0};

    // The volume to render. Changed under the lock on the GUI thread; the worker
    // takes a counted reference under the lock, and old sources are only released on
    // the GUI thread once the worker has let them go (the voxel block's own count is
    // not atomic).
    std::shared_ptr<SSource> m_source;
    std::vector<std::shared_ptr<SSource>> m_retiredSources;

    //! Waits for upload; empty once uploaded.
    SPreparedVolume m_prepared;

    STextureLimits m_cardLimits;
    STextureLimits m_limitCap;
    //! The quality was lowered to fit the card: told at the next frame that draws.
    bool m_qualityLowered = false;

    std::string m_failureMessage;
    bool m_failurePending = false;
    std::function<void(const std::string&)> m_failureHandler;
};

}  // namespace QsVR
