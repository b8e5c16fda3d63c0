/*
 * Tests how a CModel is written to and read from the binary serializer, and how CModelManager
 * drives models through global signals. The form has a Model block with visibility and four colour
 * floats, an MCVerticeS block with a count and per-vertex position, flags and state, and an MCTriS
 * block with a count and per-triangle vertex numbers, flags and state. Cost is not carried.
 * Written bytes are compared with those from a separate Python script, and damaged forms must
 * throw CReadFailed and leave the model as it was. The manager tests read change flags through
 * takeChange.
 */
#include "data/volume/DensityData.h"
#include "data/document/GlobalSignals.h"
#include "data/models/Model.h"
#include "data/models/ModelManager.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"

#include "mesh/MCTriS.h"
#include "module/Channel.h"
#include "module/Compressor.h"
#include "module/Serializer.h"

#include "support/Oracle.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace data
{
namespace
{
using tvk::mod::CBinarySerializer;
using tvk::mod::CChannelSerializer;
using tvk::mod::CMemoryChannel;
using tvk::mod::Serializer::CReadFailed;
using tBytes = std::vector<std::uint8_t>;

// One row of VERTICES: a position plus the flags and state marks copied onto the mesh vertex.
struct SVertex
{
    double x, y, z;
    int flags, state;
};
// One row of TRIANGLES: indices into VERTICES, then flags and state.
struct STri
{
    int p0, p1, p2, flags, state;
};

//! Three triangles over five vertices, with marks in flags and state.
const SVertex VERTICES[] = {{0, 0, 0, 0, -1},
                            {1.5, 0, 0, 2, -1},
                            {0, -2.25, 0.125, 0, 3},
                            {1e-3, 7, -0.1, 5, 6},
                            {100, 200, 300, 1, -1}};
// Vertex 1 is in all three triangles, which the ring check in expectTestMesh relies on.
const STri TRIANGLES[] = {{0, 1, 2, 0, -1}, {2, 1, 3, 4, 0}, {4, 3, 1, 0, 7}};

// Builds a new heap mesh from VERTICES and TRIANGLES, keeping vertex pointers in table order so
// triangles can look them up by index. Every cost is set to 9, so a mesh left untouched can be
// told from one read back with cost 0. Each caller here passes the mesh on to a model or a signal.
mshk::MCTriS* makeMesh()
{
    auto* mesh = new mshk::MCTriS;
    std::vector<mshk::MCVertex*> v;
    for (const SVertex& s : VERTICES)
    {
        v.push_back(mesh->getVerticeS()->addVertex(s.x, s.y, s.z));
        v.back()->flags = s.flags;
        v.back()->state = s.state;
        v.back()->cost = 9.0;
    }
    for (const STri& t : TRIANGLES)
    {
        mshk::MCTri* tri = mesh->addTri(v[t.p0], v[t.p1], v[t.p2]);
        tri->flags = t.flags;
        tri->state = t.state;
        tri->cost = 9.0;
    }
    return mesh;
}

//! Checks the mesh against VERTICES and TRIANGLES: order, winding, positions and marks;
//! cost is 9 as made, 0 as read.
void expectTestMesh(const mshk::MCTriS& mesh, double cost = 0.0)
{
    const mshk::MCVerticeS& vs = *mesh.getVerticeS();
    ASSERT_EQ(vs.getCount(), 5);
    ASSERT_EQ(mesh.getCount(), 3);
    std::vector<mshk::MCVertex*> v;
    // toVector is expected to list vertices in the order they were added, so index i matches
    // VERTICES[i].
    vs.toVector(v);
    for (std::size_t i = 0; i < v.size(); ++i)
    {
        EXPECT_EQ(v[i]->x, VERTICES[i].x) << i;
        EXPECT_EQ(v[i]->y, VERTICES[i].y) << i;
        EXPECT_EQ(v[i]->z, VERTICES[i].z) << i;
        EXPECT_EQ(v[i]->flags, VERTICES[i].flags) << i;
        EXPECT_EQ(v[i]->state, VERTICES[i].state) << i;
        EXPECT_EQ(v[i]->cost, cost) << i;
    }
    std::vector<mshk::MCTri*> t;
    mesh.toVector(t);
    for (std::size_t i = 0; i < t.size(); ++i)
    {
        // Comparing pointers checks both that the triangle uses the right vertices and that its
        // corners keep their order.
        EXPECT_EQ(t[i]->p[0], v[TRIANGLES[i].p0]) << i;
        EXPECT_EQ(t[i]->p[1], v[TRIANGLES[i].p1]) << i;
        EXPECT_EQ(t[i]->p[2], v[TRIANGLES[i].p2]) << i;
        EXPECT_EQ(t[i]->flags, TRIANGLES[i].flags) << i;
        EXPECT_EQ(t[i]->state, TRIANGLES[i].state) << i;
        EXPECT_EQ(t[i]->cost, cost) << i;
    }
    // The rings were built: vertex 1 lies in all three triangles.
    std::vector<mshk::MCTri*> ring;
    v[1]->collectTriangles(ring);
    EXPECT_EQ(ring.size(), 3u);
}

// Visibility and colour differ from what the read tests write, so a read that left the model alone
// is visible in them.
void fillModel(CModel& model)
{
    model.setMesh(makeMesh(), true);
    model.setVisible(true);
    model.setColor(CColor4f(0.25f, 0.5f, 0.75f, 0.5f));
}

// Writes the model as the root object into a fresh memory channel and returns all its bytes; flags
// pick the channel form, here 0 or RAW.
tBytes write(const CModel& model, int flags = 0)
{
    tvk::base::CSharedPtr<CMemoryChannel> channel(new CMemoryChannel);
    CBinarySerializer s(channel.get(), flags);
    s.writeRoot(model);
    return channel->getData();
}

// Reads with the given flags; the round-trip test uses the same flags on both sides.
void read(const tBytes& bytes, CModel& model, int flags = 0)
{
    tvk::base::CSharedPtr<CMemoryChannel> channel(new CMemoryChannel(bytes.data(), bytes.size()));
    CBinarySerializer s(channel.get(), flags);
    s.readRoot(model);
}

// Asks a separate Python script for the expected bytes. The command line holds visibility as 0 or
// 1, then the four colour components with 9 significant digits (enough to give back the same
// float). With a mesh it adds v records with 17 digits (enough for a double) and t records, each
// in table order. The script's hex output becomes the returned bytes.
tBytes oracle(bool visible, const CColor4f& c, bool withMesh)
{
    std::string cmd = visible ? "1" : "0";
    char number[128];
    for (float f : {c.r, c.g, c.b, c.a})
    {
        std::snprintf(number, sizeof(number), " %.9g", double(f));
        cmd += number;
    }
    if (withMesh)
    {
        for (const SVertex& v : VERTICES)
        {
            std::snprintf(number, sizeof(number), " v %.17g %.17g %.17g %d %d", v.x, v.y, v.z,
                          v.flags, v.state);
            cmd += number;
        }
        for (const STri& t : TRIANGLES)
        {
            std::snprintf(number, sizeof(number), " t %d %d %d %d %d", t.p0, t.p1, t.p2, t.flags,
                          t.state);
            cmd += number;
        }
    }
    return ostrada::test::hexBytes(
        ostrada::test::runScript("tests/core/data/models/model_blocks_oracle.py", cmd));
}

TEST(ModelBlocks, RoundTripKeepsMeshLooksAndMarks)
{
    // Both the default form and RAW must round-trip.
    for (int flags : {0, CChannelSerializer::RAW})
    {
        CModel written;
        fillModel(written);
        CModel back;
        back.clear();
        read(write(written, flags), back, flags);
        EXPECT_TRUE(back.isVisible()) << flags;
        EXPECT_EQ(back.getColor(), CColor4f(0.25f, 0.5f, 0.75f, 0.5f)) << flags;
        ASSERT_NE(back.getMesh(), nullptr);
        // Cost stays at the default 0 because the read mesh gets no cost from the stream.
        expectTestMesh(*back.getMesh());
    }
}

TEST(ModelBlocks, MeshSpanningManyChunksRoundTrips)
{
    // 3600 vertices and 6962 triangles: both blocks run over many 4096-byte chunks.
    constexpr int N = 60;
    CModel written;
    written.clear();
    mshk::MCTriS& mesh = *written.getMesh();
    std::vector<mshk::MCVertex*> v;
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i)
            v.push_back(mesh.getVerticeS()->addVertex(i * 0.1, j * 0.3, i * j));
    for (int j = 0; j + 1 < N; ++j)
        for (int i = 0; i + 1 < N; ++i)
        {
            mshk::MCVertex* a = v[std::size_t(j * N + i)];
            mshk::MCVertex* b = v[std::size_t(j * N + i + 1)];
            mshk::MCVertex* c = v[std::size_t((j + 1) * N + i)];
            mshk::MCVertex* d = v[std::size_t((j + 1) * N + i + 1)];
            // Each grid cell gives two triangles. flags carries the column and state the row, so a
            // triangle read in the wrong place has the wrong marks.
            mesh.addTri(a, b, d)->flags = i;
            mesh.addTri(a, d, c)->state = j;
        }

    CModel back;
    read(write(written), back);
    const mshk::MCTriS& got = *back.getMesh();
    ASSERT_EQ(got.getVerticeS()->getCount(), N * N);
    ASSERT_EQ(got.getCount(), 2 * (N - 1) * (N - 1));
    std::vector<mshk::MCVertex*> w;
    got.getVerticeS()->toVector(w);
    for (std::size_t k = 0; k < w.size(); ++k)
        ASSERT_TRUE(w[k]->x == v[k]->x && w[k]->y == v[k]->y && w[k]->z == v[k]->z) << k;
    // The read vertices are new objects, so triangles are compared through vertex index numbers,
    // which numberVertices sets on both meshes.
    mesh.getVerticeS()->numberVertices();
    got.getVerticeS()->numberVertices();
    const mshk::MCTri* t = got.getFirst();
    // Both lists are walked together; the assert on t catches a read list that ends early.
    for (const mshk::MCTri* u = mesh.getFirst(); u; u = u->getNext(), t = t->getNext())
    {
        ASSERT_NE(t, nullptr);
        for (int k = 0; k < 3; ++k) ASSERT_EQ(t->p[k]->index, u->p[k]->index);
        ASSERT_EQ(t->flags, u->flags);
        ASSERT_EQ(t->state, u->state);
    }
}

TEST(ModelBlocks, BytesMatchTheIndependentEncoding)
{
    CModel model;
    fillModel(model);
    const tBytes expected = oracle(true, model.getColor(), true);
    ASSERT_FALSE(expected.empty());
    // The written bytes at flags 0 must equal the script's encoding exactly.
    EXPECT_EQ(write(model), expected);

    // And the encoding reads back into a model that had nothing.
    CModel back;
    // A fresh model reads the script's bytes and is expected to own the mesh it gets.
    read(expected, back);
    ASSERT_NE(back.getMesh(), nullptr);
    EXPECT_TRUE(back.ownsMesh());
    expectTestMesh(*back.getMesh());
}

TEST(ModelBlocks, EmptyModelWritesZeroCounts)
{
    CModel model;
    model.clear();
    model.setColor(CColor4f(1, 0, 0, 1));
    CObjectHolder<CModel> holder;
    holder.reset();
    EXPECT_FALSE(holder.hasData());

    const tBytes bytes = write(model);
    // Visibility was never set, and the script is asked for false, so a new model starts hidden.
    EXPECT_EQ(bytes, oracle(false, model.getColor(), false));

    CModel back;
    fillModel(back);
    // Reading over a filled model replaces all three parts: the mesh empties, and visibility and
    // colour take the stream's values.
    read(bytes, back);
    EXPECT_FALSE(back.hasData());
    EXPECT_EQ(back.getMesh()->getVerticeS()->getCount(), 0);
    EXPECT_FALSE(back.isVisible());
    EXPECT_EQ(back.getColor(), CColor4f(1, 0, 0, 1));
}

TEST(ModelBlocks, RepeatedTriangleIsReadAsTheSameOne)
{
    // A second record (c, b, a) on the vertex set of the first, in the other winding.
    tvk::base::CSharedPtr<CMemoryChannel> channel(new CMemoryChannel);
    {
        // Built by hand in RAW form with compression 0, so the blocks carry exactly the values
        // written here.
        CBinarySerializer s(channel.get(), CChannelSerializer::RAW);
        s.beginWrite("Model", 0, 0);
        s.writeBool(true);
        for (int i = 0; i < 4; ++i) s.writeFloat(1.0f);
        s.endWrite();
        s.beginWrite("MCVerticeS", 0, 0);
        s.writeInt(3);
        const double pos[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        for (const auto& p : pos)
        {
            for (double c : p) s.writeDouble(c);
            s.writeInt(0);
            s.writeInt(-1);
        }
        s.endWrite();
        s.beginWrite("MCTriS", 0, 0);
        s.writeInt(2);
        // Two five-value records: 0, 1, 2 with flags 0 and state 5, then 2, 1, 0 with flags 0 and
        // state 6. The second names the same three vertices.
        for (int n : {0, 1, 2, 0, 5, 2, 1, 0, 0, 6}) s.writeInt(n);
        s.endWrite();
    }
    CModel back;
    read(channel->getData(), back, CChannelSerializer::RAW);
    // The reader keeps one triangle for the vertex set, and the state of 6 checked below shows the
    // second record's marks replaced the first's.
    ASSERT_EQ(back.getMesh()->getCount(), 1);
    const mshk::MCTri* t = back.getMesh()->getFirst();
    // The first record's winding stays, the later record's marks land on it.
    EXPECT_EQ(t->p[1]->x, 1.0);
    EXPECT_EQ(t->state, 6);
}

//! Writes a model form whose mesh blocks say what the case wants, counts included.
struct SDamage
{
    const char* what;
    // Count written at the head of the vertex block.
    int vertexCount;
    // Vertex records actually written, which may differ from vertexCount.
    int verticesWritten;
    int triangleCount;
    std::vector<int> triangleValues;  // five per triangle
    // False leaves the triangle block out entirely.
    bool writeTriangleBlock;
};

tBytes damagedForm(const SDamage& d)
{
    tvk::base::CSharedPtr<CMemoryChannel> channel(new CMemoryChannel);
    {
        CBinarySerializer s(channel.get(), 0);
        tvk::mod::writeEntityHeader(channel.get());
        s.beginWrite("Model", tvk::mod::Compression::ZLIB, 4096);
        s.writeBool(false);
        for (int i = 0; i < 4; ++i) s.writeFloat(0.5f);
        s.endWrite();
        s.beginWrite("MCVerticeS", 0, 4096);
        s.writeInt(d.vertexCount);
        for (int i = 0; i < d.verticesWritten; ++i)
        {
            s.writeDouble(i);
            s.writeDouble(2.0 * i);
            s.writeDouble(-i);
            s.writeInt(0);
            s.writeInt(-1);
        }
        s.endWrite();
        if (d.writeTriangleBlock)
        {
            s.beginWrite("MCTriS", 0, 4096);
            s.writeInt(d.triangleCount);
            for (int v : d.triangleValues) s.writeInt(v);
            s.endWrite();
        }
    }
    tvk::mod::writeTerminalBlock(channel.get());
    return channel->getData();
}

TEST(ModelBlocks, MalformedMeshBlocksAreRefusedAndKeepTheModel)
{
    // Vertex numbers must lie in 0 to count - 1, and counts must be non-negative and backed by
    // records. With 3 vertices, number 3 is already out of range, and a missing triangle block
    // fails too.
    const SDamage cases[] = {
        {"sound form", 3, 3, 1, {0, 1, 2, 0, -1}, true},
        {"negative vertex count", -1, 0, 0, {}, true},
        {"most negative vertex count", INT32_MIN, 0, 0, {}, true},
        {"negative triangle count", 3, 3, -5, {}, true},
        {"vertex number -1", 3, 3, 1, {0, -1, 2, 0, -1}, true},
        {"vertex number equal to the count", 3, 3, 1, {0, 1, 3, 0, -1}, true},
        {"vertex number far out", 3, 3, 1, {0x7fffffff, 1, 2, 0, -1}, true},
        {"second triangle out of range", 3, 3, 2, {0, 1, 2, 0, -1, 2, 1, 9, 0, -1}, true},
        {"index into an empty vertex block", 0, 0, 1, {0, 0, 0, 0, -1}, true},
        {"vertex block shorter than its count", 4, 3, 1, {0, 1, 2, 0, -1}, true},
        {"huge vertex count, little data", 0x7fffffff, 3, 1, {0, 1, 2, 0, -1}, true},
        {"triangle block shorter than its count", 3, 3, 2, {0, 1, 2, 0, -1}, true},
        {"triangle record cut", 3, 3, 1, {0, 1, 2}, true},
        {"huge triangle count, little data", 3, 3, 0x7fffffff, {0, 1, 2, 0, -1}, true},
        {"no triangle block", 3, 3, 0, {}, false},
    };
    for (const SDamage& d : cases)
    {
        CModel model;
        fillModel(model);
        mshk::MCTriS* mesh = model.getMesh();
        const tBytes bytes = damagedForm(d);
        // The sound form is the control: it must read into the same mesh object and replace its
        // content.
        if (std::string(d.what) == "sound form")
        {
            read(bytes, model);
            EXPECT_EQ(model.getMesh(), mesh);
            EXPECT_EQ(mesh->getCount(), 1);
            EXPECT_EQ(mesh->getVerticeS()->getCount(), 3);
            EXPECT_FALSE(model.isVisible());
            continue;
        }
        // Every other case must throw and leave the pointer, visibility, colour and mesh
        // untouched; a cost of 9 shows the mesh was not rebuilt from the stream.
        EXPECT_THROW(read(bytes, model), CReadFailed) << d.what;
        EXPECT_EQ(model.getMesh(), mesh) << d.what;
        EXPECT_TRUE(model.isVisible()) << d.what;
        EXPECT_EQ(model.getColor(), CColor4f(0.25f, 0.5f, 0.75f, 0.5f)) << d.what;
        expectTestMesh(*mesh, 9.0);
    }
}

// ------------------------------------------------------------------ storage and manager

class ModelManagerTest : public ::testing::Test
{
protected:
    // The factory is attached before any entry is made, and PatientData gets a density-data holder
    // so models can depend on it. The manager is built last, over the storage and the factory.
    ModelManagerTest()
    {
        storage.setFactory(&factory);
        factory.registerEntry(Storage::PatientData, &CObjectHolder<CDensityData>::create);
        manager.reset(new CModelManager(&storage, &factory));
    }
    // Drops the manager first, so its handlers are gone before the storage and factory it uses.
    ~ModelManagerTest() override { manager.reset(); }

    CStorageEntry* entry(int id) { return storage.getEntry(id, ENTRY_CREATE).entry; }
    CObjectPtr<CModel> model(int id)
    {
        return CObjectPtr<CModel>(storage.getEntry(id, ENTRY_READ));
    }
    //! Takes in the pending change (as the model's node would) and gives its flags.
    CEntryFlags takeChange(int id)
    {
        // Flags are read before model(id), since opening the model takes the pending change in.
        CEntryFlags flags = entry(id)->getChangeFlags();
        model(id);
        return flags;
    }

    CStorableFactory factory;
    CDataStorage storage;
    std::unique_ptr<CModelManager> manager;
};

TEST_F(ModelManagerTest, StartsWithTheDefaultLooks)
{
    // Default colours for ids 801 to 804; every model also starts hidden, owning its mesh and
    // holding no data.
    const CColor4f expected[] = {{1, 1, 1, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(GetModelColorSignal::getInstance()->invoke(801 + i), expected[i]) << i;
        EXPECT_FALSE(IsModelShownSignal::getInstance()->invoke(801 + i)) << i;
        EXPECT_TRUE(model(801 + i)->ownsMesh());
        EXPECT_FALSE(entry(801 + i)->hasData());
    }
    // The patient-data entry lists model 803 among its dependants.
    EXPECT_EQ(entry(Storage::PatientData)->getDependants().count(803), 1u);
}

TEST_F(ModelManagerTest, LooksChangeAsAppearanceOnly)
{
    // Takes in the changes left by creation, so the next flags hold only the change made here.
    takeChange(801);
    takeChange(802);
    ShowModelSignal::getInstance()->invoke(801, true);
    EXPECT_TRUE(IsModelShownSignal::getInstance()->invoke(801));
    EXPECT_FALSE(IsModelShownSignal::getInstance()->invoke(802));
    CEntryFlags flags;
    // Flag 8 alone is the change the test expects from showing or recolouring a model.
    flags.insert(8);
    EXPECT_EQ(takeChange(801), flags);

    SetModelColorSignal::getInstance()->invoke(802, CColor4f(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(takeChange(802), flags);
    EXPECT_EQ(GetModelColorSignal::getInstance()->invoke(802), CColor4f(0.1f, 0.2f, 0.3f, 0.4f));

    ShowModelSignal::getInstance()->invoke(801, false);
    EXPECT_FALSE(IsModelShownSignal::getInstance()->invoke(801));
}

TEST_F(ModelManagerTest, MeshSignalHandsTheMeshOver)
{
    takeChange(804);
    mshk::MCTriS* mesh = makeMesh();
    // The signal hands the mesh over; the model then owns it and has data.
    SetModelMeshSignal::getInstance()->invoke(804, mesh);
    {
        auto m = model(804);
        EXPECT_EQ(m->getMesh(), mesh);
        EXPECT_TRUE(m->ownsMesh());
        EXPECT_TRUE(m->hasData());
    }
    EXPECT_TRUE(entry(804)->hasData());

    // The same mesh again: kept, and still a change of the mesh.
    takeChange(804);
    SetModelMeshSignal::getInstance()->invoke(804, mesh);
    CEntryFlags meshChange;
    meshChange.insert(0);
    EXPECT_EQ(takeChange(804), meshChange);
    expectTestMesh(*model(804)->getMesh(), 9.0);

    // A new mesh replaces it; the old one is freed (the sanitizer run watches that).
    mshk::MCTriS* second = makeMesh();
    SetModelMeshSignal::getInstance()->invoke(804, second);
    EXPECT_EQ(model(804)->getMesh(), second);
}

TEST_F(ModelManagerTest, IgnoresForeignIdsAndNullMeshes)
{
    for (int id = 801; id <= 804; ++id) takeChange(id);
    std::vector<int> versions;
    for (int id = 801; id <= 804; ++id) versions.push_back(entry(id)->getVersion());
    mshk::MCTriS* kept = model(801)->getMesh();

    // Sent to ids outside 801 to 804, which must all ignore it: no version moves, and the getters
    // answer with a zero colour and false.
    mshk::MCTriS outside;
    for (int id : {0, 800, 805, -801})
    {
        SetModelMeshSignal::getInstance()->invoke(id, &outside);
        SetModelColorSignal::getInstance()->invoke(id, CColor4f(1, 1, 0, 1));
        ShowModelSignal::getInstance()->invoke(id, true);
        EXPECT_EQ(GetModelColorSignal::getInstance()->invoke(id), CColor4f(0, 0, 0, 0)) << id;
        EXPECT_FALSE(IsModelShownSignal::getInstance()->invoke(id)) << id;
    }
    // A null mesh for a valid id is ignored too, keeping the old mesh.
    SetModelMeshSignal::getInstance()->invoke(801, nullptr);

    for (int id = 801; id <= 804; ++id)
        EXPECT_EQ(entry(id)->getVersion(), versions[std::size_t(id - 801)]) << id;
    EXPECT_EQ(model(801)->getMesh(), kept);
}

TEST_F(ModelManagerTest, SignalsGoQuietWithTheManager)
{
    // Without the manager nothing answers the signals: the getter returns a zero colour, and show
    // does not reach model 801, which keeps its white default.
    manager.reset();
    EXPECT_EQ(GetModelColorSignal::getInstance()->invoke(801), CColor4f(0, 0, 0, 0));
    ShowModelSignal::getInstance()->invoke(801, true);
    EXPECT_FALSE(model(801)->isVisible());
    EXPECT_EQ(model(801)->getColor(), CColor4f(1, 1, 1, 1));
}

TEST_F(ModelManagerTest, PatientDataChangeEmptiesModelsUnlessFlaggedFour)
{
    SetModelMeshSignal::getInstance()->invoke(801, makeMesh());
    ShowModelSignal::getInstance()->invoke(801, true);
    SetModelColorSignal::getInstance()->invoke(801, CColor4f(0, 1, 0, 1));
    takeChange(801);

    // Both changes carry flag 4, so the model keeps its mesh and stays visible.
    storage.invalidate(entry(Storage::PatientData), 4);
    storage.invalidate(entry(Storage::PatientData), 4 | 1);
    {
        auto m = model(801);
        EXPECT_TRUE(m->isVisible());
        EXPECT_TRUE(m->hasData());
    }

    // A pending change without flag 4 empties the model: it is hidden and has no data, still owns
    // a mesh and keeps its colour.
    storage.invalidate(entry(Storage::PatientData), 4);
    storage.invalidate(entry(Storage::PatientData), 0);
    auto m = model(801);
    EXPECT_FALSE(m->isVisible());
    EXPECT_FALSE(m->hasData());
    EXPECT_TRUE(m->ownsMesh());
    EXPECT_EQ(m->getColor(), CColor4f(0, 1, 0, 1));
}

}  // namespace
}  // namespace data
