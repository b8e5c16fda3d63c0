#pragma once

class OSGwxCanvas;

namespace QsVR
{
//! The GPU volume renderer of the 3D view. The 3D canvas holds one by value and
//! sets itself as its canvas; frames call init() under the canvas's context.
//!
//! Interface only for now: the ray casting stands behind it later.
class QsVolumeRendering
{
public:
    QsVolumeRendering();
    ~QsVolumeRendering();
    QsVolumeRendering(const QsVolumeRendering&) = delete;
    QsVolumeRendering& operator=(const QsVolumeRendering&) = delete;

    void setCanvas(OSGwxCanvas* canvas) { m_canvas = canvas; }
    OSGwxCanvas* getCanvas() const { return m_canvas; }

    //! One-time set-up under the canvas's current GL context; true when ready.
    bool init();
    //! Stops the worker and frees the GL objects; the canvas's context must be current.
    void cleanup();
    //! Rebuilds the render targets at the next frame.
    void setSizeChanged();
    //! Fast, lower-resolution rendering while the user drags.
    void setInteractive(bool on);
    //! Switches drawing on or off and asks the canvas to repaint.
    void enable(bool on);
    bool isEnabled() const { return m_enabled; }

private:
    OSGwxCanvas* m_canvas = nullptr;
    bool m_enabled = false;
};

}  // namespace QsVR
