#include "data/models/MeshForms.h"

#include "image/Bounds.h"
#include "mesh/MCTriS.h"
#include "module/Compressor.h"
#include "module/Serializer.h"

#include <new>
#include <vector>

namespace data
{
namespace
{
constexpr const char* VERTICES_BLOCK = "MCVerticeS";
constexpr const char* TRIANGLES_BLOCK = "MCTriS";
constexpr int CHUNK_SIZE = 4096;

//! A count from the file; a negative one is damage.
std::int32_t readCount(tSerializer& s)
{
    const std::int32_t count = s.readInt();
    if (count < 0) throw tvk::mod::Serializer::CReadFailed();
    return count;
}

//! Reads into an empty mesh. Nothing is reserved from the counts: entities are made
//! only for values actually present, so a count larger than the data fails at the
//! short read instead of asking for memory the file does not back.
void readInto(tSerializer& s, mshk::MCTriS& mesh)
{
    mshk::MCVerticeS& vertices = *mesh.getVerticeS();
    std::vector<mshk::MCVertex*> table;

    s.beginRead(VERTICES_BLOCK);
    const std::int32_t vertexCount = readCount(s);
    for (std::int32_t i = 0; i < vertexCount; ++i)
    {
        const double x = s.readDouble();
        const double y = s.readDouble();
        const double z = s.readDouble();
        const std::int32_t flags = s.readInt();
        const std::int32_t state = s.readInt();
        // A vertex farther than any coordinate the program keeps (or NaN) is damage.
        if (!tvk::img::SBounds::isCoordinate(x, y, z)) throw tvk::mod::Serializer::CReadFailed();
        mshk::MCVertex* v = vertices.addVertex(x, y, z);
        v->flags = flags;
        v->state = state;
        v->cost = 0.0;
        table.push_back(v);
    }
    s.endRead();

    s.beginRead(TRIANGLES_BLOCK);
    const std::int32_t triangleCount = readCount(s);
    const auto vertexAt = [&](std::int32_t number)
    {
        if (number < 0 || number >= vertexCount) throw tvk::mod::Serializer::CReadFailed();
        return table[static_cast<std::size_t>(number)];
    };
    for (std::int32_t i = 0; i < triangleCount; ++i)
    {
        std::int32_t numbers[3];
        for (std::int32_t& n : numbers) n = s.readInt();
        const std::int32_t flags = s.readInt();
        const std::int32_t state = s.readInt();
        mshk::MCTri* t =
            mesh.addTri(vertexAt(numbers[0]), vertexAt(numbers[1]), vertexAt(numbers[2]));
        t->flags = flags;
        t->state = state;
        t->cost = 0.0;
    }
    s.endRead();
}
}  // namespace

void writeMeshBlocks(tSerializer& s, mshk::MCTriS& mesh)
{
    const mshk::MCVerticeS& vertices = *mesh.getVerticeS();
    s.beginWrite(VERTICES_BLOCK, tvk::mod::Compression::RAW, CHUNK_SIZE);
    s.writeInt(vertices.getCount());
    std::int32_t number = 0;
    for (mshk::MCVertex* v = vertices.getFirst(); v; v = v->getNext())
    {
        v->index = number++;
        s.writeDouble(v->x);
        s.writeDouble(v->y);
        s.writeDouble(v->z);
        s.writeInt(v->flags);
        s.writeInt(v->state);
    }
    s.endWrite();

    s.beginWrite(TRIANGLES_BLOCK, tvk::mod::Compression::RAW, CHUNK_SIZE);
    s.writeInt(mesh.getCount());
    for (const mshk::MCTri* t = mesh.getFirst(); t; t = t->getNext())
    {
        for (const mshk::MCVertex* p : t->p) s.writeInt(p->index);
        s.writeInt(t->flags);
        s.writeInt(t->state);
    }
    s.endWrite();
}

void readMeshBlocks(tSerializer& s, mshk::MCTriS& mesh)
{
    mshk::MCTriS read;
    try
    {
        readInto(s, read);
    }
    catch (const std::bad_alloc&)
    {
        // A mesh too large for this machine is a file that cannot be read, not a crash.
        throw tvk::mod::Serializer::CReadFailed();
    }
    mesh.swap(read);
}

}  // namespace data
