#pragma once

#include <algorithm>

namespace data
{
//! A density window in Hounsfield units. A value-initialised window is {0, 0}, the
//! answer of a window query that nobody handles.
struct SDensityWindow
{
    int centre = 0;
    int width = 0;

    //! Lowest and highest density a window may reach.
    static constexpr int MIN_DENSITY = -1500;
    static constexpr int MAX_DENSITY = 7000;

    //! The window moved inside the density range: the centre limited to the range,
    //! the width to 0 .. whatever keeps centre -+ width / 2 inside it.
    constexpr SDensityWindow clamped() const
    {
        SDensityWindow w{std::clamp(centre, MIN_DENSITY, MAX_DENSITY), std::max(width, 0)};
        w.width = std::min(w.width, 2 * w.centre - 2 * MIN_DENSITY);
        w.width = std::min(w.width, 2 * MAX_DENSITY - 2 * w.centre);
        return w;
    }

    constexpr bool operator==(const SDensityWindow& o) const
    {
        return centre == o.centre && width == o.width;
    }
    constexpr bool operator!=(const SDensityWindow& o) const { return !(*this == o); }
};

//! The window the program starts with and the panel's "Default" button sets.
inline constexpr SDensityWindow DEFAULT_DENSITY_WINDOW{500, 2000};
//! The window of the panel's "Show Bones" button.
inline constexpr SDensityWindow BONE_DENSITY_WINDOW{500, 400};

}  // namespace data
