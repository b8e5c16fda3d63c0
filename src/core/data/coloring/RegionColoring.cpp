/*
 * Keeps a label-indexed colour table and a matching list of region names and shown flags, colours
 * labels from both, and saves and restores them through undo snapshots. The table answers
 * out-of-range indices with its default or spare colour instead of failing. The colouring builds
 * its defaults by resizing the table and then overwriting every entry. Snapshots copy the region
 * list and each indexed colour, and restore copies them back.
 */
#include "data/coloring/RegionColoring.h"

#include "data/storage/StorableData.h"
#include "data/storage/StorableFactory.h"
#include "data/storage/StorageIds.h"

#include <memory>

namespace data
{
void CRegionColorTable::resize(int count, bool random, unsigned char alpha)
{
    // A negative count is treated as zero, so resize(-2, ...) empties the table.
    if (count < 0) count = 0;
    const std::size_t n = static_cast<std::size_t>(count);
    // Shrinking, or keeping the same size, never draws random colours: from 12 colours, resize(10,
    // true, a) drops the last two and keeps the rest.
    if (m_table.size() >= n)
    {
        m_table.resize(n);
        return;
    }
    if (!random)
    {
        m_table.resize(n, m_below);
        return;
    }
    // Each new colour takes three draws from the generator, each multiplied by 255 and truncated
    // to a byte; growing from 3 to 5 colours draws six values.
    m_table.reserve(n);
    while (m_table.size() < n)
    {
        const unsigned char r = static_cast<unsigned char>(m_random.random() * 255);
        const unsigned char g = static_cast<unsigned char>(m_random.random() * 255);
        const unsigned char b = static_cast<unsigned char>(m_random.random() * 255);
        m_table.emplace_back(r, g, b, alpha);
    }
}

// Writes through the returned reference to index -1, or to any index past the end, land in the
// shared default or spare colour and never touch the table.
CRegionColorTable::tColor& CRegionColorTable::at(int i)
{
    if (i < 0) return m_below;
    if (static_cast<std::size_t>(i) >= m_table.size()) return m_above;
    return m_table[static_cast<std::size_t>(i)];
}

const CRegionColorTable::tColor& CRegionColorTable::at(int i) const
{
    // Shares the bounds rule of the non-const overload.
    return const_cast<CRegionColorTable*>(this)->at(i);
}

CRegionColoring::CRegionColoring()
    : CUndoProvider(Storage::RegionColoring, true),
      m_colors(DEFAULT_REGIONS),
      m_regions(DEFAULT_REGIONS),
      m_dummyRegion{"Dummy Region", true}
{
    // The table already holds ten colours here, so setDefaults draws no random colours on
    // construction.
    setDefaults();
}

CRegionColoring::~CRegionColoring() = default;

void CRegionColoring::setDefaults()
{
    struct SDefault
    {
        const char* name;
        unsigned char r, g, b, a;
    };
    static const SDefault defaults[DEFAULT_REGIONS] = {
        {"Not classified", 0, 0, 0, 0},   {"Region 1", 255, 128, 128, 128},
        {"Region 2", 128, 255, 128, 128}, {"Region 3", 128, 128, 255, 128},
        {"Region 4", 255, 255, 128, 128}, {"Region 5", 128, 255, 255, 128},
        {"Region 6", 255, 128, 255, 128}, {"Region 7", 255, 128, 64, 128},
        {"Region 8", 0, 128, 128, 128},   {"Region 9", 128, 128, 64, 128},
    };
    // Grows or truncates the table to ten entries; any colours drawn for new entries are replaced
    // by the loop below.
    m_colors.resize(DEFAULT_REGIONS, true, DEFAULT_ALPHA);
    m_regions.resize(DEFAULT_REGIONS);
    for (int i = 0; i < DEFAULT_REGIONS; ++i)
    {
        const SDefault& d = defaults[i];
        m_colors.at(i) = CColor4ub(d.r, d.g, d.b, d.a);
        m_regions[static_cast<std::size_t>(i)] = SRegionInfo{d.name, true};
    }
    m_defaultsSet = 1;
}

CColor4ub CRegionColoring::colour(int label) const
{
    // A label needs both a colour and a region record: with 12 colours and 10 regions, label 11
    // gets the hidden colour.
    if (label < 0 || label >= m_colors.getSize() || label >= getNumOfRegions())
        return m_hiddenColor;
    if (!m_regions[static_cast<std::size_t>(label)].shown) return m_hiddenColor;
    return m_colors.at(label);
}

CColor4ub& CRegionColoring::getColor(CColor4ub& out, short label) const
{
    out = colour(label);
    return out;
}

const SRegionInfo& CRegionColoring::getRegion(int label) const
{
    if (label < 0 || label >= getNumOfRegions()) return m_dummyRegion;
    return m_regions[static_cast<std::size_t>(label)];
}

SRegionInfo& CRegionColoring::getRegion(int label)
{
    // This overload returns the same dummy record by reference, so a change made through it shows
    // in every later out-of-range lookup.
    if (label < 0 || label >= getNumOfRegions()) return m_dummyRegion;
    return m_regions[static_cast<std::size_t>(label)];
}

CSnapshot* CRegionColoring::makeSnapshot(CSnapshot*)
{
    // The unique_ptr frees the snapshot if a copy below throws; ownership passes to the caller on
    // return.
    std::unique_ptr<CRegionColoringSnapshot> snapshot(new CRegionColoringSnapshot(this));
    snapshot->getRegions() = m_regions;
    CRegionColorTable& colors = snapshot->getColorTable();
    // Sizing without random colours and then copying each index makes the snapshot's table match
    // the live one entry for entry; the default and spare colours are not copied.
    colors.resize(m_colors.getSize(), false, 255);
    for (int i = 0; i < m_colors.getSize(); ++i) colors.at(i) = m_colors.at(i);
    return snapshot.release();
}

void CRegionColoring::restore(CSnapshot* snapshot)
{
    auto* s = dynamic_cast<CRegionColoringSnapshot*>(snapshot);
    // A snapshot of any other type is ignored, leaving colours and regions unchanged.
    if (!s) return;
    m_regions = s->getRegions();
    const CRegionColorTable& colors = s->getColorTable();
    m_colors.resize(colors.getSize(), false, 255);
    for (int i = 0; i < colors.getSize(); ++i) m_colors.at(i) = colors.at(i);
}

std::int64_t CRegionColoringSnapshot::getSize()
{
    // Ten regions and ten colours give 32 * 20 = 640.
    return 32 * (static_cast<int>(m_regions.size()) + m_colors.getSize());
}

void registerRegionColoringEntry(CStorableFactory& factory)
{
    factory.registerEntry(Storage::RegionColoring, &CObjectHolder<CRegionColoring>::create);
}

}  // namespace data
