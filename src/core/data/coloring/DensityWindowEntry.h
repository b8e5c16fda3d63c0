#pragma once

#include "base/Object.h"
#include "base/SharedPtr.h"
#include "data/coloring/Color4.h"
#include "data/coloring/ColoringFunc.h"
#include "data/coloring/DensityWindow.h"
#include "data/storage/StorableData.h"
#include "math/PseudoRNG.h"

#include <vector>

namespace data
{
//! A colour per density of a fixed range, with colours below and above it.
template <typename T>
class CColorVector
{
public:
    using tColor = CColor4<T>;
    using tTable = std::vector<tColor>;

    const tTable& getTable() const { return m_table; }
    const tColor& getBelowColor() const { return m_below; }
    const tColor& getAboveColor() const { return m_above; }

protected:
    CColorVector(int size, const tColor& below, const tColor& above)
        : m_table(size), m_below(below), m_above(above), m_random(1537)
    {
    }

    tTable m_table;
    tColor m_below;
    tColor m_above;
    tvk::math::CUniformPRNG m_random;
};

//! Entry 10: the density window and its colouring, turned into an RGBA table
//! with one entry per density from -1500 to 7000. Every slice image colours its
//! voxels through the table.
class CDensityWindow : public tvk::base::CObject, public CColorVector<unsigned char>
{
public:
    static constexpr int MIN_DENSITY = SDensityWindow::MIN_DENSITY;
    static constexpr int MAX_DENSITY = SDensityWindow::MAX_DENSITY;
    static constexpr int TABLE_SIZE = MAX_DENSITY - MIN_DENSITY + 1;

    CDensityWindow();
    //! The given window, clamped.
    explicit CDensityWindow(const SDensityWindow& window);

    //! Window and default window 500 and 2000, no colouring.
    void reset();
    bool hasData() const { return true; }

    //! Clamps the window and rebuilds the table.
    void setWindow(const SDensityWindow& window);
    //! Replaces the colouring and rebuilds the table; null changes nothing.
    void setColoring(CColoringFunc<unsigned char>* coloring);

    const SDensityWindow& getWindow() const { return m_window; }
    const SDensityWindow& getDefaultWindow() const { return m_defaultWindow; }
    CColoringFunc<unsigned char>* getColoring() const { return m_coloring.get(); }

    //! The colour of a density: below colour, table entry or above colour.
    const CColor4ub& getColor(int density) const
    {
        const unsigned index = static_cast<unsigned>(density - MIN_DENSITY);
        if (density < MIN_DENSITY) return m_below;
        return index < static_cast<unsigned>(TABLE_SIZE) ? m_table[index] : m_above;
    }

    //! Block "DensityWindow": the centre and width of the window.
    void serialize(tSerializer& s) const;
    //! Reads the block; the window is then clamped and the table rebuilt.
    void deserialize(tSerializer& s);

    //! Recomputes the table from the window and the colouring.
    void rebuildTable();

private:
    SDensityWindow m_window;
    SDensityWindow m_defaultWindow;
    tvk::base::CSharedPtr<CColoringFunc<unsigned char>> m_coloring;
};

//! The stored form as a whole file's root (tvk::mod::CChannelSerializer::writeRoot).
inline void serialize(tSerializer& s, const CDensityWindow& object) { object.serialize(s); }
inline void deserialize(tSerializer& s, CDensityWindow& object) { object.deserialize(s); }

}  // namespace data
