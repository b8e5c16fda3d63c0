#pragma once

#include "data/coloring/ColoringFunc.h"
#include "data/coloring/DensityWindowEntry.h"
#include "data/storage/UndoManager.h"

#include <string>
#include <vector>

namespace data
{
//! Name and visibility of one region label.
struct SRegionInfo
{
    std::string name;
    bool shown = false;

    bool operator==(const SRegionInfo& o) const { return name == o.name && shown == o.shown; }
};

//! Colour table of the region labels: a colour vector that grows, with random
//! colours or copies of its default colour, and never indexes past its ends.
class CRegionColorTable : public CColorVector<unsigned char>
{
public:
    //! count colours (0, 0, 0, 0); default and spare colour (0, 0, 0, 0).
    explicit CRegionColorTable(int count = 0)
        : CColorVector<unsigned char>(count, tColor(), tColor())
    {
    }

    int getSize() const { return static_cast<int>(m_table.size()); }

    //! Drops the colours from index count on, or appends colours up to count:
    //! random ones (R, G, B drawn in that order, alpha given) or copies of the
    //! default colour.
    void resize(int count, bool random, unsigned char alpha);

    //! The colour of index i; the default colour for a negative index, the spare
    //! colour at or beyond the end (writing there changes only the spare).
    tColor& at(int i);
    const tColor& at(int i) const;

    const tColor& getDefaultColor() const { return m_below; }
    const tColor& getSpareColor() const { return m_above; }
};

class CRegionColoringSnapshot;
class CStorableFactory;

//! Entry 502: a name, a shown flag and a colour per region label, ten regions by
//! default. Colours the slice overlay by label; its colours and names can be undone.
class CRegionColoring : public CColoringFunc<unsigned char>, public CUndoProvider
{
public:
    static constexpr int DEFAULT_REGIONS = 10;
    //! Alpha of the colours drawn when the table grows at the defaults.
    static constexpr unsigned char DEFAULT_ALPHA = 128;

    CRegionColoring();
    ~CRegionColoring() override;

    //! The region's colour when 0 <= label < number of colours and the region is
    //! shown; the hidden colour (0, 0, 0, 0) otherwise.
    CColor4ub colour(int label) const;
    CColor4ub& getColor(CColor4ub& out, short label) const override;
    int getType() const override { return REGION_COLORING; }

    //! Ten regions: "Not classified" (transparent) and "Region 1" to "Region 9".
    void setDefaults();
    void reset() { setDefaults(); }
    bool hasData() const { return false; }

    CRegionColorTable& getColorTable() { return m_colors; }
    const CRegionColorTable& getColorTable() const { return m_colors; }
    int getNumOfRegions() const { return static_cast<int>(m_regions.size()); }
    //! The record of a region; the dummy region for a label outside the regions.
    const SRegionInfo& getRegion(int label) const;
    SRegionInfo& getRegion(int label);
    bool areDefaultsSet() const { return m_defaultsSet != 0; }

    //! A snapshot of the colours and names (the given snapshot is not looked at).
    CSnapshot* makeSnapshot(CSnapshot* snapshot) override;
    //! Puts a colouring snapshot's colours and names back; another kind changes nothing.
    void restore(CSnapshot* snapshot) override;

private:
    CRegionColorTable m_colors;
    std::vector<SRegionInfo> m_regions;
    SRegionInfo m_dummyRegion;
    int m_defaultsSet = 0;
    CColor4ub m_hiddenColor;
};

//! Snapshot of the region colouring: every colour and region record. Type 0.
class CRegionColoringSnapshot : public CSnapshot
{
public:
    explicit CRegionColoringSnapshot(CRegionColoring* provider)
        : CSnapshot(0, provider), m_colors(1)
    {
    }

    //! 32 bytes per region record and per colour.
    std::int64_t getSize() override;

    CRegionColorTable& getColorTable() { return m_colors; }
    std::vector<SRegionInfo>& getRegions() { return m_regions; }

private:
    CRegionColorTable m_colors;
    std::vector<SRegionInfo> m_regions;
};

//! Registers entry 502 with its holder (no dependencies).
void registerRegionColoringEntry(CStorableFactory& factory);

}  // namespace data
