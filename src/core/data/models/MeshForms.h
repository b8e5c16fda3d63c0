#pragma once

#include "data/storage/StorableData.h"

namespace mshk
{
class MCTriS;
}

namespace data
{
//! Writes the mesh as block "MCVerticeS" (count, then x, y, z, flags, state per
//! vertex in list order) and block "MCTriS" (count, then the vertex numbers of
//! p0, p1, p2, flags, state per triangle). Numbers the vertices on the way.
void writeMeshBlocks(tSerializer& s, mshk::MCTriS& mesh);

//! Reads the two blocks back and replaces the mesh's content with them. Damaged
//! blocks (a negative count, a vertex number outside the vertex block, too little
//! data) throw tvk::mod::Serializer::CReadFailed and leave the mesh as it was.
void readMeshBlocks(tSerializer& s, mshk::MCTriS& mesh);

}  // namespace data
