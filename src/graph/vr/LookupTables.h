#pragma once

#include <cstdint>

namespace QsVR
{
//! How many colour tables there are: the records in LookupTables.cpp, one a table
//! (its name and knots), which the build checks against this count.
constexpr int LOOKUP_TABLE_COUNT = 8;
constexpr int LOOKUP_TABLE_SIZE = 4096;

//! Table t of the renderer's colour tables: entry i holds R, G, B, A at [4 i .. 4 i + 3],
//! 65535 being 1.0. A is the sample's transparency: 65535 is fully transparent, 0
//! opaque. Null for a table outside 0 to LOOKUP_TABLE_COUNT - 1.
const std::uint16_t* getLookupTable(int table);

//! The preset name the volume rendering panel shows for a table (untranslated), null
//! outside 0 to LOOKUP_TABLE_COUNT - 1.
const char* getLookupTableName(int table);

}  // namespace QsVR
