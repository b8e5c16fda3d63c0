/*
 * Keeps the density window entry's RGBA table in step with its window and colouring: every setter,
 * reset and deserialize ends in rebuildTable. The table runs from black below the window's lower
 * edge through a grey ramp to white from its upper edge, then blends any colouring over it by
 * alpha. Only centre and width are serialized.
 */
#include "data/coloring/DensityWindowEntry.h"

#include "module/Serializer.h"

namespace data
{
namespace
{
const CColor4ub BLACK(0, 0, 0, 255);
const CColor4ub WHITE(255, 255, 255, 255);
}  // namespace

CDensityWindow::CDensityWindow()
    : CColorVector<unsigned char>(TABLE_SIZE, BLACK, WHITE),
      m_window(DEFAULT_DENSITY_WINDOW),
      m_defaultWindow(DEFAULT_DENSITY_WINDOW),
      m_coloring(new CNoColoring)
{
    // Fills the table at once, so getColor answers before any setter has run.
    rebuildTable();
}

CDensityWindow::CDensityWindow(const SDensityWindow& window) : CDensityWindow()
{
    setWindow(window);
}

void CDensityWindow::reset()
{
    m_window = DEFAULT_DENSITY_WINDOW;
    m_defaultWindow = DEFAULT_DENSITY_WINDOW;
    m_coloring = new CNoColoring;
    m_window = m_window.clamped();
    rebuildTable();
}

void CDensityWindow::setWindow(const SDensityWindow& window)
{
    m_window = window.clamped();
    rebuildTable();
}

void CDensityWindow::setColoring(CColoringFunc<unsigned char>* coloring)
{
    // Ignoring null keeps m_coloring non-null, so rebuildTable calls it unchecked.
    if (!coloring) return;
    m_coloring = coloring;
    rebuildTable();
}

void CDensityWindow::serialize(tSerializer& s) const
{
    s.beginWrite("DensityWindow", 0, 4096);
    s.writeInt(m_window.centre);
    s.writeInt(m_window.width);
    s.endWrite();
}

void CDensityWindow::deserialize(tSerializer& s)
{
    s.beginRead("DensityWindow");
    SDensityWindow window;
    window.centre = s.readInt();
    window.width = s.readInt();
    s.endRead();
    setWindow(window);
}

void CDensityWindow::rebuildTable()
{
    const int lower = m_window.centre - m_window.width / 2;
    const int upper = m_window.centre + m_window.width / 2;
    // With zero width, lower equals upper and the ramp is empty: below centre black, from centre
    // on white.
    const double scale = upper > lower ? 255.0 / (upper - lower) : 0.0;

    // Densities below lower stay black and from upper on white; the ramp between
    // is truncated, so it runs from 0 to just below 255.
    const int rampFrom = std::max(lower, MIN_DENSITY);
    const int rampTo = std::min(upper, MAX_DENSITY + 1);
    CColor4ub* table = m_table.data();
    int d = MIN_DENSITY;
    for (; d < rampFrom; ++d) table[d - MIN_DENSITY] = BLACK;
    for (; d < rampTo; ++d)
    {
        // For the default window 500/2000, lower is -500 and scale 0.1275, so density 500 gives
        // 1000 * 0.1275 = 127.5, truncated to 127.
        const auto g = static_cast<unsigned char>((d - lower) * scale);
        table[d - MIN_DENSITY] = CColor4ub(g, g, g, 255);
    }
    for (; d <= MAX_DENSITY; ++d) table[d - MIN_DENSITY] = WHITE;

    // The no-colouring function adds nothing (alpha 0): the grey ramp is the table.
    if (m_coloring->getType() == CColoringFunc<unsigned char>::NO_COLORING) return;

    CColor4ub k;
    for (d = MIN_DENSITY; d <= MAX_DENSITY; ++d)
    {
        m_coloring->getColor(k, static_cast<short>(d));
        if (k.a == 0) continue;
        CColor4ub& e = table[d - MIN_DENSITY];
        // Alpha f weights the colouring and 1 - f the grey, so alpha 255 replaces the entry
        // outright.
        const double f = k.a / 255.0;
        const double g = 1.0 - f;
        e.r = static_cast<unsigned char>(f * k.r + g * e.r);
        e.g = static_cast<unsigned char>(f * k.g + g * e.g);
        e.b = static_cast<unsigned char>(f * k.b + g * e.b);
        e.a = static_cast<unsigned char>(f * k.a + g * e.a);
    }
}

}  // namespace data
