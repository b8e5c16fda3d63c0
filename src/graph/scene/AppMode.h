#pragma once

#include "base/Singleton.h"
#include "module/Signal.h"

#include <osg/Array>

namespace scene
{
//! The program-wide mouse mode: what a click or a drag does in any view.
//! Handlers read `current` and act only in their own modes; `previous` holds the
//! basic mode a temporary mode or a one-shot command returns to.
class CAppMode : public tvk::base::CSingleton<CAppMode, 1024>
{
public:
    static constexpr int MODE_ONE_SHOT_FLAG = 0x8000;

    static constexpr int MODE_TRACKBALL = 0;
    static constexpr int MODE_OBJECT_MANIPULATION = 1;
    static constexpr int MODE_DENSITY_WINDOW = 2;
    static constexpr int COMMAND_BEST_FIT = 32868;
    static constexpr int COMMAND_PICK_SLICE_POINT = 32869;
    static constexpr int MODE_DENSITY_MEASUREMENT = 32968;
    static constexpr int MODE_DISTANCE_MEASUREMENT = 32969;
    static constexpr int MODE_RESERVED_DRAWING = 33068;
    static constexpr int MODE_STROKE_DRAWING = 33069;
    static constexpr int MODE_IMPLANT_ADD = 33168;
    static constexpr int MODE_IMPLANT_REMOVE = 33169;
    static constexpr int MODE_IMPLANT_REPLACE = 33170;
    static constexpr int MODE_IMPLANT_INFO = 33171;
    static constexpr int MODE_SEGMENTATION_STROKE = 33268;

    using TModeSignal = tvk::mod::CSignal<void, int>;
    using TPointSignal = tvk::mod::CSignal<void, float, float, float, int>;
    using TDensitySignal = tvk::mod::CSignal<void, int>;
    using TDistanceSignal = tvk::mod::CSignal<void, double>;
    using TOptionSignal = tvk::mod::CSignal<void, int, int>;
    using TStrokeSignal = tvk::mod::CSignal<void, const osg::Vec3Array*, int, int>;

    //! Changes the mode; a basic mode left for another goes to `previous`.
    void setMode(int mode);

    //! Returns to `previous`; false (and no signal) when already there.
    bool restorePreviousMode();

    //! Back to the trackball with no history; always announces it.
    void resetMode();

    //! Writes `current` without touching `previous`, announcing only a real change
    //! (the toolbar's mode tools and the volume-of-interest dialog work this way).
    void replaceMode(int mode);

    //! Sends a slice point picked in voxel coordinates to whoever asked for it.
    void firePick(float x, float y, float z, int code) { slicePointSignal.invoke(x, y, z, code); }

    //! Forgets every listener of the slice pick (one-shot pickers connect anew).
    void clearPickHandlers() { slicePointSignal.disconnectAll(); }

    static bool isOneShot(int mode) { return (mode & MODE_ONE_SHOT_FLAG) != 0; }

    int current = MODE_TRACKBALL;
    int previous = MODE_TRACKBALL;

    // Declared in creation order; members are destroyed in the reverse order.
    TModeSignal modeChangedSignal;
    TPointSignal slicePointSignal;
    TDensitySignal densityMeasuredSignal;
    TDensitySignal densityProbedSignal;
    TDistanceSignal distanceMeasuredSignal;
    TOptionSignal measurementOptionSignal;
    TStrokeSignal strokeSignal;

private:
    friend class tvk::base::CSingleton<CAppMode, 1024>;
    CAppMode() = default;
};

//! The program's mode.
inline CAppMode* appMode() { return CAppMode::getInstance(); }
//! The basic mode in which a drag turns, moves or zooms the view.
inline bool inTrackballMode() { return appMode()->current == CAppMode::MODE_TRACKBALL; }

}  // namespace scene
