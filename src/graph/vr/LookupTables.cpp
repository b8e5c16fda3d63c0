/*
 * Builds the renderer's colour tables once from knot records by linear interpolation and hands out
 * pointers into them and their names. buildTables fills one static array on the first
 * getLookupTable call; getLookupTableName reads the records directly and needs no build.
 */
#include "graph/vr/LookupTables.h"

#include "graph/scene/SceneTexts.h"

#include <array>
#include <cmath>
#include <iterator>

namespace QsVR
{
namespace
{
using scene::sceneTextMark;

struct SKnot
{
    // Entry index in 0 to LOOKUP_TABLE_SIZE - 1; the channels run from 0 to 65535.
    int index;
    std::uint16_t r, g, b, a;
};

struct SLookupTableRecord
{
    const char* name;  // untranslated
    // Unused slots are zero, and a zero index after a higher one ends the walk in buildTables.
    SKnot knots[8];
};

// One record a table: the name the volume rendering panel shows and the knots. Every
// channel is piecewise linear in the entry index; a jump is two adjacent knots.
const SLookupTableRecord TABLES[] = {
    {sceneTextMark("Soft tissues"),
     {{0, 0, 0, 0, 65535},
      {504, 57054, 46260, 17219, 0},
      {1004, 0, 0, 0, 65535},
      {4095, 0, 0, 0, 65535}}},
    {sceneTextMark("Bone tissues"),
     {{0, 0, 0, 0, 65535},
      {712, 0, 0, 0, 65535},
      {2185, 64764, 64764, 64764, 0},
      {4095, 65535, 65535, 65535, 0}}},
    {sceneTextMark("Enhance soft"),
     {{0, 0, 0, 0, 65535},
      {155, 0, 0, 0, 65535},
      {533, 22359, 17476, 6682, 56432},
      {1266, 1028, 2570, 7196, 65535},
      {1267, 0, 0, 0, 65535},
      {4095, 0, 0, 0, 65535}}},
    {sceneTextMark("Enhance hard"),
     {{0, 0, 0, 0, 65535},
      {605, 0, 0, 0, 65535},
      {606, 2827, 4626, 6682, 65535},
      {4095, 65535, 65535, 65535, 0}}},
    {sceneTextMark("Air pockets"),
     {{0, 0, 0, 0, 65535},
      {430, 0, 0, 0, 65535},
      {431, 0, 0, 0, 62850},
      {570, 26728, 64764, 62965, 52114},
      {663, 0, 0, 0, 65535},
      {4095, 0, 0, 0, 65535}}},
    {sceneTextMark("Transparent"),
     {{0, 0, 0, 0, 65535},
      {291, 0, 0, 0, 65535},
      {530, 64764, 0, 0, 63298},
      {742, 62451, 63479, 1285, 63298},
      {915, 5397, 64250, 0, 62179},
      {1120, 34695, 65535, 62451, 54351},
      {1687, 51657, 55255, 65535, 0},
      {4095, 514, 1799, 64250, 0}}},
    {sceneTextMark("Skin surface"),
     {{0, 0, 0, 0, 65535}, {417, 65535, 65278, 64764, 0}, {4095, 32639, 32639, 32639, 0}}},
    {sceneTextMark("Bone surface"),
     {{0, 0, 0, 0, 65535},
      {705, 0, 0, 0, 65535},
      {706, 24929, 16962, 4369, 65535},
      {1104, 65535, 65535, 65535, 0},
      {4095, 65535, 65535, 65535, 0}}},
};
static_assert(std::size(TABLES) == LOOKUP_TABLE_COUNT, "LOOKUP_TABLE_COUNT counts the records");

using tTables = std::array<std::uint16_t, LOOKUP_TABLE_COUNT * LOOKUP_TABLE_SIZE * 4>;

tTables buildTables()
{
    // Zeroed first, so entries past a table's last knot stay 0.
    tTables tables{};
    for (int t = 0; t < LOOKUP_TABLE_COUNT; ++t)
    {
        const auto& knots = TABLES[t].knots;
        std::uint16_t* out = tables.data() + t * LOOKUP_TABLE_SIZE * 4;
        // Stops at the first knot whose index does not rise.
        for (std::size_t k = 0; k + 1 < std::size(knots) && knots[k + 1].index > knots[k].index;
             ++k)
        {
            const SKnot& a = knots[k];
            const SKnot& b = knots[k + 1];
            // Knots at 100 with 0 and at 200 with 1000 give entry 150 the value 500 and entry 133
            // the value 330; lround rounds halves away from zero.
            const double span = b.index - a.index;
            const double from[4] = {double(a.r), double(a.g), double(a.b), double(a.a)};
            const double to[4] = {double(b.r), double(b.g), double(b.b), double(b.a)};
            // Both ends are written, so a knot shared by two spans gets the same value twice;
            // adjacent knots leave no entries between them, so the value jumps.
            for (int i = a.index; i <= b.index; ++i)
                for (int c = 0; c < 4; ++c)
                    out[i * 4 + c] = static_cast<std::uint16_t>(
                        std::lround(from[c] + (to[c] - from[c]) * ((i - a.index) / span)));
        }
    }
    return tables;
}

}  // namespace

const std::uint16_t* getLookupTable(int table)
{
    // Built on the first call, by C++ static initialisation, and shared by every later call.
    static const tTables tables = buildTables();
    // Checked after the build, so even a rejected index triggers it once.
    if (table < 0 || table >= LOOKUP_TABLE_COUNT) return nullptr;
    return tables.data() + table * LOOKUP_TABLE_SIZE * 4;
}

const char* getLookupTableName(int table)
{
    if (table < 0 || table >= LOOKUP_TABLE_COUNT) return nullptr;
    return TABLES[table].name;
}

}  // namespace QsVR
