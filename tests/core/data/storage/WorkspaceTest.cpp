/*
 * Checks saving and loading of workspaces through CSerializationManager, saveWorkspace and
 * loadWorkspace, against a storage the fixture fills with plan() or one of its larger variants.
 * Many tests save to bytes, patch or cut them at offsets found by scanning for 256-byte block
 * headers, and then expect the load to fail while the open planning keeps its entry versions and
 * values. Others compare the layout with a fixture file and check that a save replaces the target
 * only when complete and that failures carry the system's error text. SLoadCalls and SSaveCalls
 * record the progress calls, check that they spread over one range, and cancel at a chosen call.
 */
#include "core/data/implants/ImplantStorage.h"

#include "data/volume/DensityData.h"
#include "data/volume/RegionData.h"
#include "data/coloring/DensityWindowEntry.h"
#include "data/curve/DentalCurve.h"
#include "data/document/EntryTable.h"
#include "data/models/Model.h"
#include "data/storage/SerializationManager.h"

#include "mesh/MCTriS.h"
#include "support/Files.h"
#include "module/Compressor.h"
#include "module/Serializer.h"
#include "module/VolumeForms.h"
#include "support/Oracle.h"
#include "support/Progress.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace data::test
{
namespace
{
namespace fs = std::filesystem;
using tvk::mod::CBinarySerializer;
using tvk::mod::CMemoryChannel;
using tvk::mod::Serializer::CReadFailed;
using tBytes = std::vector<std::uint8_t>;
using tIds = CSerializationManager::tIds;

using ostrada::test::cancelNow;
using ostrada::test::keepGoing;

using ostrada::test::int32At;

// Reads a block name: the bytes at `offset` up to the first zero, at most 32, so a name field
// without a terminator still ends.
std::string nameAt(const tBytes& b, std::size_t offset)
{
    return std::string(reinterpret_cast<const char*>(b.data() + offset),
                       strnlen(reinterpret_cast<const char*>(b.data() + offset), 32));
}

using ostrada::test::readBytes;
using ostrada::test::writeBytes;

fs::path fixtureDir()
{
    return fs::path(ostrada::test::sourceDir()) / "tests" / "core" / "data" / "storage" /
           "fixtures";
}

class WorkspaceTest : public ImplantStorage
{
protected:
    WorkspaceTest()
    {
        registerGeneralEntries(factory);
        factory.registerEntry(Storage::DentalCurve, &CObjectHolder<CDentalCurve>::create,
                              {Storage::ActiveDataSet});
        factory.registerEntry(Storage::Model1, &CObjectHolder<CModel>::create,
                              {Storage::PatientData, Storage::AuxData});
        registerSavedEntries(factory);
        for (int id : {10, 11, 101, 201, 558, 1002, 1200, 801, 2000}) entry(id);

        // The process id and a counter that grows with each fixture give every test its own
        // temporary directory. The destructor removes that directory with all its contents.
        static int counter = 0;
        dir = fs::temp_directory_path() /
              ("ostrada-ws-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(dir);
    }
    ~WorkspaceTest() override { fs::remove_all(dir); }

    template <class T>
    CObjectPtr<T> get(int id)
    {
        // Opens the entry for reading as type T. As RoundTrip notes, such typed accesses run the
        // entry's pending updates.
        return CObjectPtr<T>(storage.getEntry(id, ENTRY_READ));
    }

    //! The planning every round trip starts from.
    void plan()
    {
        get<CDensityWindow>(Storage::DensityWindow)->setWindow({300, 1200});
        {
            auto d = get<CDensityData>(Storage::PatientData);
            d->resize(10, 8, 6, 3);
            // Each voxel encodes its position as x*100 + y*10 + z - 700, so (9, 7, 5) gives 275
            // and a loaded volume can be checked voxel by voxel.
            for (int z = 0; z < 6; ++z)
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 10; ++x)
                        d->set(x, y, z, static_cast<short>(x * 100 + y * 10 + z - 700));
            d->setVoxel(0.5, 0.25, 1.0);
            d->setPatientData(true);
        }
        storage.invalidate(entry(Storage::PatientData), 0);
        {
            auto c = get<CDentalCurve>(Storage::DentalCurve);
            c->clear();
            for (double x : {1.0, 3.0, 5.0, 7.0}) c->addPoint(osg::Vec3d(x, x * x * 0.2, 0.0));
        }
        {
            // A tetrahedron, hidden faces and all, in half-transparent green.
            auto m = get<CModel>(Storage::Model1);
            mshk::MCTriS* mesh = m->getMesh();
            mshk::MCVertex* v[4];
            // The vertices are (0, 0, 0.5), (2.5, 0, 0.5), (0, -1.25, 0.5) and (0, 0, 3).
            // expectPlannedModel() checks the second vertex, the first triangle's flags and corner
            // order, and the third triangle's state.
            for (int i = 0; i < 4; ++i)
                v[i] = mesh->getVerticeS()->addVertex(i == 1 ? 2.5 : 0.0, i == 2 ? -1.25 : 0.0,
                                                      i == 3 ? 3.0 : 0.5);
            mesh->addTri(v[0], v[2], v[1])->flags = 3;
            mesh->addTri(v[0], v[1], v[3]);
            mesh->addTri(v[1], v[2], v[3])->state = 2;
            mesh->addTri(v[2], v[0], v[3]);
            m->setVisible(true);
            m->setColor(CColor4f(0.0f, 1.0f, 0.0f, 0.5f));
        }
        {
            auto s = slot(0);
            s->setSlotId(0);
            s->setVisible(true);
            s->setNumber(1);
            s->setStatus(1);
            s->setLabelShown(true);
            CImplantTypeDescriptor t;
            t.radius = 2.0f;
            t.length = 11.5f;
            t.typeId = 9;
            s->setType(t);
            osg::Matrixd m;
            m.setRotate(osg::Quat(0.3, osg::Vec3d(1, 0, 0)));
            m.setTrans(4.0, 1.5, 2.5);
            s->setPlacement(m);
            // Kept so a round trip can compare the loaded placement matrix exactly.
            placement0 = m;
        }
        {
            auto s = slot(5);
            s->setSlotId(5);
            s->setNumber(2);
            s->setMovable(true);
            s->setPlacement(osg::Matrixd::translate(-1, 2, 9));
        }
    }

    // Serializes the given ids into memory and returns the bytes. A failed serialize shows as a
    // test failure, and the bytes are still returned.
    tBytes save(const tIds& ids)
    {
        tvk::base::CSharedPtr<CMemoryChannel> out(new CMemoryChannel);
        CBinarySerializer s(out.get(), 0);
        CSerializationManager manager(&storage);
        EXPECT_TRUE(manager.serialize(s, ids));
        return out->getData();
    }

    //! Entry 801 holds the model of plan().
    void expectPlannedModel()
    {
        auto m = get<CModel>(Storage::Model1);
        EXPECT_TRUE(m->isVisible());
        EXPECT_EQ(m->getColor(), CColor4f(0.0f, 1.0f, 0.0f, 0.5f));
        const mshk::MCTriS* mesh = m->getMesh();
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->getVerticeS()->getCount(), 4);
        ASSERT_EQ(mesh->getCount(), 4);
        // The vertex after the first is v[1] of plan(). The first triangle was added as (v0, v2,
        // v1), so its second corner has y -1.25 and its third is v1 itself.
        const mshk::MCVertex* v1 = mesh->getVerticeS()->getFirst()->getNext();
        EXPECT_EQ(v1->x, 2.5);
        EXPECT_EQ(v1->z, 0.5);
        const mshk::MCTri* t0 = mesh->getFirst();
        EXPECT_EQ(t0->flags, 3);
        EXPECT_EQ(t0->p[1]->y, -1.25);
        EXPECT_EQ(t0->p[2], v1);
        EXPECT_EQ(t0->getNext()->getNext()->state, 2);
    }

    //! plan() with a patient volume of 256 x 256 x slices voxels of noise, which no
    //! compression shrinks: a workspace of some megabytes.
    void planNoise(int slices)
    {
        plan();
        {
            auto d = get<CDensityData>(Storage::PatientData);
            d->resize(256, 256, slices, 3);
            std::uint32_t r = 12345;
            for (int z = 0; z < slices; ++z)
                for (int y = 0; y < 256; ++y)
                    for (int x = 0; x < 256; ++x)
                    {
                        // A linear congruential step. r >> 20 keeps the top 12 bits, 0 to 4095, so
                        // voxels range from -1000 to 3095 with no pattern a compressor could use.
                        r = r * 1664525u + 1013904223u;
                        d->set(x, y, z, static_cast<short>((r >> 20) - 1000));
                    }
            d->setVoxel(0.5, 0.5, 0.5);
        }
        // Without an update the model and implants keep what plan() gave them.
        entry(Storage::PatientData)->update();
    }

    //! plan() with a patient volume of 128 x 128 x slices voxels of one value and its
    //! labels, all 0 but one: two volumes of megabytes in a file of kilobytes, whose
    //! decoding reads next to nothing.
    void planLabels(int slices)
    {
        plan();
        {
            auto d = get<CDensityData>(Storage::PatientData);
            // Every voxel is 40, and (5, 6, 7) is the single label that later tests read back
            // after a load.
            d->resize(128, 128, slices, 3);
            d->fill(40);
        }
        storage.invalidate(entry(Storage::PatientData), 0);
        {
            auto labels = get<CRegionData>(Storage::RegionData);
            labels->fitTo(128, 128, slices, 3, true);
            labels->set(5, 6, 7, 1);
        }
        storage.invalidate(entry(Storage::RegionData), 0);
    }

    fs::path dir;
    osg::Matrixd placement0;
    // The ids most tests save. The header lists them in this order, as the first test checks one
    // by one.
    const tIds usual{10, 101, 1002, 1200, 801};
};

TEST_F(WorkspaceTest, HeaderBlockThenEntriesFromByte548)
{
    plan();
    const tBytes b = save(usual);
    ASSERT_GT(b.size(), 548u + 256u);
    // The first 256 bytes form the file's own block. The serialization manager's block header
    // follows at 256, with its name, then 0 and 4096 at +32 and +36, and its payload from 512.
    EXPECT_EQ(int32At(b, 0), 0x004B5654);
    EXPECT_EQ(int32At(b, 4), 51);
    EXPECT_EQ(nameAt(b, 256), "SerializationManager");
    EXPECT_EQ(int32At(b, 256 + 32), 0);
    EXPECT_EQ(int32At(b, 256 + 36), 4096);
    EXPECT_EQ(int32At(b, 512), 0x5A53);
    EXPECT_EQ(int32At(b, 516), 28);
    EXPECT_EQ(int32At(b, 520), 60);
    // The payload ends with the count and the ids, 4 bytes each: 528 + 4 * 5 = 548, where the
    // first entry block starts.
    EXPECT_EQ(int32At(b, 524), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(int32At(b, 528 + 4 * i), usual[i]);
    EXPECT_EQ(nameAt(b, 548), "DensityWindow");
    // The terminal block occupies the last 256 bytes; EmptyListNeedsTheTerminalBlock cuts exactly
    // that much.
    EXPECT_EQ(nameAt(b, b.size() - 256), "TerminalBlock");
}

TEST_F(WorkspaceTest, EntriesWithoutDataAreLeftOut)
{
    // No patient data, no implant, no model: the window and the curve remain.
    const tBytes b = save(usual);
    // Only two of the five requested ids hold data. The count says 2, and the list keeps their
    // requested order.
    EXPECT_EQ(int32At(b, 524), 2);
    EXPECT_EQ(int32At(b, 528), 10);
    EXPECT_EQ(int32At(b, 532), 1002);
}

TEST_F(WorkspaceTest, ImplantBlocksMatchTheIndependentEncoding)
{
    {
        auto s = slot(0);
        s->setSlotId(0);
        s->setVisible(true);
        CImplantTypeDescriptor t;
        t.radius = 2.0f, t.r1 = 1.0f, t.r1e = 0.95f, t.r2 = 0.9f, t.r2e = 0.85f, t.r3 = 0.5f,
        t.r4 = 0.3f;
        t.length = 10.0f, t.lh = 1.0f, t.lb = 3.5f, t.typeId = 7, t.pilot = 2.8f;
        s->setType(t);
        s->setNumber(1);
        s->setPlacement(osg::Matrixd::translate(10, 20, 30));
        s->setLabelShown(true);
    }
    {
        auto s = slot(3);
        s->setSlotId(3);
        s->setNumber(2);
        s->setStatus(2);
        // A placement with permuted axes and a fractional translation, written element by element,
        // so the fixture fixes every matrix value.
        s->setPlacement(osg::Matrixd(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 1.5, -2.25, 4, 1));
        s->setMovable(true);
    }
    // The comparison is byte for byte, so any change to the implant encoding makes this test fail.
    const tBytes expected = readBytes(fixtureDir() / "workspace_implants.edp");
    ASSERT_EQ(expected.size(), 5140u);
    EXPECT_EQ(save({1200}), expected);
}

TEST_F(WorkspaceTest, RoundTripKeepsThePlanning)
{
    plan();
    const fs::path file = dir / "plan.edp";
    ASSERT_TRUE(saveWorkspace(file.string(), usual, &keepGoing, &storage));
    const tBytes before = readBytes(file);

    // resetAll() clears the planning, so every value checked below must come from the file.
    storage.resetAll();
    ASSERT_TRUE(loadWorkspace(file.string(), &keepGoing, &storage));

    // Typed accesses run every pending update: nothing read may be wiped by them.
    EXPECT_EQ(get<CDensityWindow>(Storage::DensityWindow)->getWindow(),
              SDensityWindow({300, 1200}));
    {
        auto d = get<CDensityData>(Storage::PatientData);
        ASSERT_EQ(d->getXSize(), 10);
        EXPECT_EQ(d->getZSize(), 6);
        EXPECT_EQ(d->get(9, 7, 5), 900 + 70 + 5 - 700);
        EXPECT_EQ(d->getDY(), 0.25);
    }
    {
        auto c = get<CDentalCurve>(Storage::DentalCurve);
        ASSERT_EQ(c->getControlArray()->size(), 4u);
        EXPECT_EQ((*c->getControlArray())[3], osg::Vec3d(7.0, 7.0 * 7.0 * 0.2, 0.0));
    }
    expectPlannedModel();
    {
        auto s = slot(0);
        EXPECT_EQ(s->getSlotId(), 0);
        EXPECT_TRUE(s->isVisible());
        EXPECT_EQ(s->getType().length, 11.5f);
        EXPECT_EQ(s->getNumber(), 1);
        EXPECT_EQ(s->getStatus(), 1);
        EXPECT_TRUE(s->isLabelShown());
        EXPECT_TRUE(s->getPlacement() == placement0);
    }
    EXPECT_EQ(slot(5)->getSlotId(), 5);
    EXPECT_TRUE(slot(5)->isMovable());
    EXPECT_EQ(slot(5)->getPlacement().getTrans(), osg::Vec3d(-1, 2, 9));
    // Slot 1 was never set, so the load must not give it data.
    EXPECT_FALSE(slot(1)->hasData());

    // What was loaded saves to the same bytes.
    ASSERT_TRUE(saveWorkspace(file.string(), usual, &keepGoing, &storage));
    EXPECT_EQ(readBytes(file), before);
}

TEST_F(WorkspaceTest, FileWithoutPlacementBlockStillLoads)
{
    plan();
    tBytes b = save({1200, 801});
    // Cut the placement block out, as in files of earlier versions: the model's
    // block then follows "CAllImplants" directly.
    const std::string name = CAllImplants::PLACEMENT_BLOCK_NAME;
    auto at = std::search(b.begin(), b.end(), name.begin(), name.end());
    ASSERT_NE(at, b.end());
    // The whole block: its 256-byte header, the 8-byte chunk header and a payload of 4 + 20 * 130
    // = 2604 bytes. Cutting any other length would misalign every later block.
    const std::size_t blockSize = 256 + 8 + 4 + 20 * 130;
    // Removing the whole block keeps the following blocks intact, so the reader meets the model's
    // block where the placement block stood.
    b.erase(at, at + blockSize);
    const fs::path file = dir / "old.edp";
    writeBytes(file, b);

    storage.resetAll();
    ASSERT_TRUE(loadWorkspace(file.string(), &keepGoing, &storage));
    EXPECT_EQ(slot(0)->getSlotId(), 0);
    EXPECT_EQ(slot(0)->getNumber(), 1);
    // Without the placement block the slots keep an identity placement, while their other fields
    // still load.
    EXPECT_TRUE(slot(0)->getPlacement().isIdentity());
    EXPECT_EQ(slot(5)->getSlotId(), 5);
    expectPlannedModel();
}

TEST_F(WorkspaceTest, ReaderWithoutLookAheadSkipsThePlacementBlock)
{
    // A reader that knows nothing of the placement block, as earlier versions.
    plan();
    const tBytes b = save({1200, 801});
    storage.resetAll();
    tvk::base::CSharedPtr<CMemoryChannel> in(new CMemoryChannel(b.data(), b.size()));
    CBinarySerializer s(in.get(), 0);
    CSerializationManager manager(&storage);
    tIds ids;
    // Only readHeader and readEntries run here, so the placement block has to be passed over by
    // the entry reading itself.
    manager.readHeader(s, ids);
    EXPECT_TRUE(manager.readEntries(s, ids));
    EXPECT_EQ(slot(0)->getSlotId(), 0);
    EXPECT_TRUE(slot(0)->getPlacement().isIdentity());
    expectPlannedModel();
}

TEST_F(WorkspaceTest, RefusedFilesTouchNothing)
{
    plan();
    const tBytes good = save(usual);
    // Each case overwrites one 4-byte field of a good file: the leading magic, the format at 520,
    // an id in the list from 528, or the count at 524.
    const struct
    {
        const char* what;
        std::size_t offset;
        std::int32_t value;
    } cases[] = {
        {"entity magic", 0, 0x12345678},
        {"format 59", 520, 59},
        {"format 61", 520, 61},
        {"undo manager listed", 528, Storage::UndoManager},
        {"saved-entries list listed", 532, Storage::SavedEntries},
        {"implant slot listed", 528, Storage::Implant},
        {"id outside the storage", 528, 5000},
        {"huge count", 524, 0x7fffffff},
    };
    for (const auto& c : cases)
    {
        tBytes b = good;
        std::memcpy(b.data() + c.offset, &c.value, 4);
        const fs::path file = dir / "bad.edp";
        writeBytes(file, b);
        // If the window entry's version is unchanged, the refused load reset nothing.
        const int version = entry(Storage::DensityWindow)->getVersion();
        EXPECT_FALSE(loadWorkspace(file.string(), &keepGoing, &storage)) << c.what;
        EXPECT_EQ(entry(Storage::DensityWindow)->getVersion(), version) << c.what;
        EXPECT_EQ(slot(0)->getSlotId(), 0) << c.what;
    }
    EXPECT_FALSE(loadWorkspace((dir / "missing.edp").string(), &keepGoing, &storage));
    expectPlannedModel();
}

TEST_F(WorkspaceTest, VolumeSizesBeyondAnyVolumeFailTheLoadAndTouchNothing)
{
    planLabels(8);
    const tBytes good = save({10, 101, 501, 1200});
    // The labels' volume block as a damaged or forged file has it: sizes whose product
    // overflows even 64 bits.
    tBytes forged;
    {
        tvk::base::CSharedPtr<CMemoryChannel> out(new CMemoryChannel);
        CBinarySerializer s(out.get(), 0);
        s.beginWrite(tvk::mod::VolumeBlock::LABELS, tvk::mod::Compression::ZLIB,
                     tvk::mod::Entity::CHUNK_SIZE);
        // Three sizes of 2e9 multiply to 8e27, past the roughly 1.8e19 that 64 bits hold.
        for (int i = 0; i < 3; ++i) s.writeInt(2000000000);
        s.endWrite();
        forged = out->getData();
    }
    ASSERT_EQ(nameAt(forged, 0), tvk::mod::VolumeBlock::LABELS);
    // `from` is the first labels volume block, found by its name and by the 4096 at +36 that marks
    // a block header. `to` is the first CRegionData block after it, so the splice replaces exactly
    // that volume block.
    std::size_t from = good.size(), to = good.size();
    for (std::size_t i = 0; i + 256 <= good.size(); ++i)
    {
        if (from == good.size() && nameAt(good, i) == tvk::mod::VolumeBlock::LABELS &&
            int32At(good, i + 36) == 4096)
            from = i;
        if (from < i && nameAt(good, i) == CRegionData::BLOCK_NAME && int32At(good, i + 36) == 4096)
        {
            to = i;
            break;
        }
    }
    ASSERT_LT(to, good.size());
    tBytes b(good.begin(), good.begin() + std::ptrdiff_t(from));
    b.insert(b.end(), forged.begin(), forged.end());
    b.insert(b.end(), good.begin() + std::ptrdiff_t(to), good.end());
    const fs::path file = dir / "forged.edp";
    writeBytes(file, b);

    const int version = entry(Storage::PatientData)->getVersion();
    std::string message;
    EXPECT_FALSE(loadWorkspace(file.string(), &keepGoing, &storage, &message));
    // A refusal over sizes must say the file is damaged, and both the patient volume and the
    // labels keep their values.
    EXPECT_NE(message.find("damaged"), std::string::npos) << message;
    EXPECT_EQ(entry(Storage::PatientData)->getVersion(), version);
    EXPECT_EQ(get<CRegionData>(Storage::RegionData)->get(5, 6, 7), 1);
}

TEST_F(WorkspaceTest, CutFileIsRefusedBeforeAnythingIsReset)
{
    plan();
    const tBytes good = save(usual);
    const fs::path file = dir / "cut.edp";
    // A cut of 256 removes exactly the terminal block; half the size cuts through the entries.
    for (std::size_t cut : {std::size_t(256), good.size() / 2})
    {
        tBytes b = good;
        b.resize(b.size() - cut);  // no terminal block, or half the entries gone
        writeBytes(file, b);
        std::string message;
        EXPECT_FALSE(loadWorkspace(file.string(), &keepGoing, &storage, &message)) << cut;
        // A short file is refused as incomplete before any entry is reset, so the planning of
        // plan() stays readable below.
        EXPECT_NE(message.find("incomplete"), std::string::npos) << message;
        EXPECT_EQ(get<CDensityWindow>(Storage::DensityWindow)->getWindow(),
                  SDensityWindow({300, 1200}));
        EXPECT_EQ(slot(0)->getSlotId(), 0);
        expectPlannedModel();
    }
}

TEST_F(WorkspaceTest, DamagedModelBlocksFailTheLoad)
{
    plan();
    const tBytes good = save(usual);
    // The model's blocks come last; each payload follows its 256-byte header and the
    // 8-byte chunk header, and starts with the count.
    const auto payloadOf = [&](const std::string& name)
    {
        // Keeps the last match rather than the first, since the model's blocks come last in the
        // file.
        std::size_t at = good.size();
        for (std::size_t i = 0; i + 256 <= good.size(); ++i)
            if (nameAt(good, i) == name && int32At(good, i + 36) == 4096) at = i;
        return at + 256 + 8;
    };
    // The vertex and triangle payloads each start with their count, 4 for this tetrahedron, as the
    // ASSERTs confirm.
    const std::size_t vertices = payloadOf("MCVerticeS");
    const std::size_t triangles = payloadOf("MCTriS");
    ASSERT_LT(triangles, good.size());
    ASSERT_EQ(int32At(good, vertices), 4);
    ASSERT_EQ(int32At(good, triangles), 4);
    // The vertices are numbered 0 to 3, so 4 is one past the last. A count of 5 claims one more
    // triangle than the payload holds.
    const struct
    {
        const char* what;
        std::size_t offset;
        std::int32_t value;
    } cases[] = {
        {"vertex number past the vertices", triangles + 4, 4},
        {"negative vertex number", triangles + 4 + 20, -1},
        {"negative vertex count", vertices, -4},
        {"negative triangle count", triangles, -1},
        {"more triangles than stored", triangles, 5},
    };
    for (const auto& c : cases)
    {
        tBytes b = good;
        std::memcpy(b.data() + c.offset, &c.value, 4);
        const fs::path file = dir / "bad-model.edp";
        writeBytes(file, b);
        EXPECT_FALSE(loadWorkspace(file.string(), &keepGoing, &storage)) << c.what;
        // Refused before anything was reset: the planning is the one of plan().
        SCOPED_TRACE(c.what);
        expectPlannedModel();
        EXPECT_EQ(slot(0)->getSlotId(), 0);
    }
    // The unpatched bytes still load, so each failure above comes from its patched value alone.
    writeBytes(dir / "good.edp", good);
    ASSERT_TRUE(loadWorkspace((dir / "good.edp").string(), &keepGoing, &storage));
    expectPlannedModel();
}

TEST_F(WorkspaceTest, ValuesOutsideTheBoundsOfEveryLoadAreRefused)
{
    plan();
    const tBytes good = save(usual);
    // Raw blocks: the payload follows the 256-byte block header and the 8-byte chunk header.
    const auto payloadOf = [&](const std::string& name)
    {
        // Returns the first match, or good.size() when the block is missing. The ASSERT on
        // `dental` catches that for the curve.
        for (std::size_t i = 0; i + 256 <= good.size(); ++i)
            if (nameAt(good, i) == name && int32At(good, i + 36) == 4096) return i + 256 + 8;
        return good.size();
    };
    const std::size_t voxels = payloadOf("DensityVolume");
    // Skips a leading 4-byte field of the payload, two of them for Curve2D, before the doubles
    // that get patched.
    const std::size_t directions = payloadOf("DensityData") + 4;
    const std::size_t firstVertex = payloadOf("MCVerticeS") + 4;
    const std::size_t firstPoint = payloadOf("Curve2D") + 4 + 4;
    const std::size_t dental = payloadOf("DentalCurve");
    ASSERT_LT(dental, good.size());
    const double nan = std::nan("");
    // Each case writes one 8-byte double: NaN, infinities, a negative or denormal size, or values
    // beyond a kilometre. Every load must reject all of them.
    const struct
    {
        const char* what;
        std::size_t offset;
        double value;
    } cases[] = {
        {"voxel size NaN", voxels, nan},
        {"voxel size infinite", voxels + 8, HUGE_VAL},
        {"voxel size negative", voxels + 16, -1.0},
        {"voxel size denormal", voxels, 5e-324},
        {"voxel size of a kilometre", voxels + 8, 1.0e6},
        {"row direction NaN", directions, nan},
        {"mesh vertex NaN", firstVertex, nan},
        {"mesh vertex beyond a kilometre", firstVertex + 16, -2.0e6},
        {"curve point NaN", firstPoint + 8, nan},
        {"curve width NaN", dental + 16, nan},
        {"curve offset infinite", dental + 24, -HUGE_VAL},
    };
    for (const auto& c : cases)
    {
        tBytes b = good;
        std::memcpy(b.data() + c.offset, &c.value, 8);
        const fs::path file = dir / "bad-value.edp";
        writeBytes(file, b);
        EXPECT_FALSE(loadWorkspace(file.string(), &keepGoing, &storage)) << c.what;
        SCOPED_TRACE(c.what);
        // The refused load left the volume alone, so getDY() still returns the 0.25 from plan().
        EXPECT_DOUBLE_EQ(get<CDensityData>(Storage::PatientData)->getDY(), 0.25);
        expectPlannedModel();
    }
    writeBytes(dir / "good.edp", good);
    ASSERT_TRUE(loadWorkspace((dir / "good.edp").string(), &keepGoing, &storage));
    EXPECT_DOUBLE_EQ(get<CDensityData>(Storage::PatientData)->getDY(), 0.25);
    expectPlannedModel();
}

TEST_F(WorkspaceTest, EmptyListNeedsTheTerminalBlock)
{
    tvk::base::CSharedPtr<CMemoryChannel> out(new CMemoryChannel);
    {
        CBinarySerializer s(out.get(), 0);
        CSerializationManager manager(&storage);
        // An empty id list still yields the header blocks and the terminal block.
        manager.serialize(s, {});
    }
    tBytes b = out->getData();
    {
        tvk::base::CSharedPtr<CMemoryChannel> in(new CMemoryChannel(b.data(), b.size()));
        CBinarySerializer s(in.get(), 0);
        CSerializationManager manager(&storage);
        tIds ids{1, 2};
        // Deserializing replaces the caller's ids, so {1, 2} comes back empty.
        EXPECT_TRUE(manager.deserialize(s, ids));
        EXPECT_TRUE(ids.empty());
        EXPECT_EQ(manager.getFormat(), 60);
    }
    // Without its terminal block the same file must throw CReadFailed rather than read as an empty
    // list.
    b.resize(b.size() - 256);
    tvk::base::CSharedPtr<CMemoryChannel> in(new CMemoryChannel(b.data(), b.size()));
    CBinarySerializer s(in.get(), 0);
    CSerializationManager manager(&storage);
    tIds ids;
    EXPECT_THROW(manager.deserialize(s, ids), CReadFailed);
}

TEST_F(WorkspaceTest, SaveReplacesTheFileOnlyWhenComplete)
{
    plan();
    const fs::path file = dir / "plan.edp";
    writeBytes(file, tBytes{'o', 'l', 'd'});

    // Stops the save once `done` reaches 2, partway through. The unary + turns the captureless
    // lambda into a plain function pointer.
    auto cancelSecond = [](int done, int) { return done < 2; };
    EXPECT_FALSE(saveWorkspace(file.string(), usual, +cancelSecond, &storage));
    EXPECT_EQ(readBytes(file), (tBytes{'o', 'l', 'd'}));
    EXPECT_FALSE(saveWorkspace(file.string(), usual, &cancelNow, &storage));
    EXPECT_EQ(readBytes(file), (tBytes{'o', 'l', 'd'}));
    EXPECT_FALSE(saveWorkspace((dir / "no" / "such.edp").string(), usual, &keepGoing, &storage));
    // Nothing but the old file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // A complete save replaces the old bytes and leaves only the one file in the directory.
    EXPECT_TRUE(saveWorkspace(file.string(), usual, &keepGoing, &storage));
    EXPECT_EQ(nameAt(readBytes(file), 256), "SerializationManager");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(WorkspaceTest, AFailedSaveSaysWhyInTheSystemsWords)
{
    plan();
    const fs::path file = dir / "plan.edp";
    writeBytes(file, tBytes{'o', 'l', 'd'});
    writeBytes(dir / "plain", tBytes{'x'});
    // The expected reason is the path, a colon and strerror's text for the error.
    const auto systems = [](const fs::path& path, int error)
    { return path.string() + ": " + std::strerror(error); };
    struct SCase
    {
        fs::path path;
        std::string reason;
    };
    const SCase cases[] = {
        {dir / "no" / "such.edp", systems(dir / "no" / "such.edp", ENOENT)},
        {dir / "plain" / "plan.edp", systems(dir / "plain" / "plan.edp", ENOTDIR)},
        // Made, but the file system takes no more than the first bytes.
        {file, systems(file, EFBIG)},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.path);
        std::string reason = "unset";
        // Limits written files to 64 bytes while in scope. The two bad paths fail before writing,
        // so only the existing path reaches the limit, hence EFBIG.
        ostrada::test::CFileSizeLimit limit(64);
        EXPECT_FALSE(saveWorkspace(c.path.string(), usual, &keepGoing, &storage, &reason));
        EXPECT_EQ(reason, c.reason);
    }
    // A cancel is no failure to explain.
    std::string reason = "unset";
    EXPECT_FALSE(saveWorkspace(file.string(), usual, &cancelNow, &storage, &reason));
    EXPECT_EQ(reason, "");
    EXPECT_EQ(readBytes(file), (tBytes{'o', 'l', 'd'}));
    // Two entries, the old file and `plain`, so no temporary file was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(WorkspaceTest, AKilledSaveLeavesTheOldFileAndNoStrayTemporary)
{
    plan();
    const fs::path file = dir / "plan.edp";
    ASSERT_TRUE(saveWorkspace(file.string(), usual, &keepGoing, &storage));
    const tBytes before = readBytes(file);
    ::chmod(file.c_str(), 0600);
    // The save process dies after writing the patient volume.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        auto die = [](int done, int)
        {
            // SIGKILL ends the child at once, with no chance to remove its temporary file.
            if (done >= 2) ::kill(::getpid(), SIGKILL);
            return true;
        };
        saveWorkspace(file.string(), usual, +die, &storage);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(readBytes(file), before);
    // Two entries: the untouched old file and the temporary of the killed save.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
    // The next save removes the dead save's temporary and keeps the file's permissions.
    EXPECT_TRUE(saveWorkspace(file.string(), usual, &keepGoing, &storage));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    // The old file was set to 0600, so matching that mode shows the replacement took over the
    // file's permissions.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(loadWorkspace(file.string(), &keepGoing, &storage));
    expectPlannedModel();
}

TEST_F(WorkspaceTest, CompleteSavesAndLoadsClearTheUndoHistory)
{
    plan();
    struct CShot : CSnapshot
    {
        // A snapshot with no provider and a size of 10, enough to count undo steps.
        CShot() : CSnapshot(2, nullptr) {}
        std::int64_t getSize() override { return 10; }
    };
    get<CUndoManager>(Storage::UndoManager)->push(new CShot);
    const fs::path file = dir / "plan.edp";
    // A cancelled or failed save wrote no file: the user can still undo.
    EXPECT_FALSE(saveWorkspace(file.string(), usual, &cancelNow, &storage));
    EXPECT_EQ(get<CUndoManager>(Storage::UndoManager)->getUndoSize(), 1);
    EXPECT_FALSE(saveWorkspace((dir / "no" / "such.edp").string(), usual, &keepGoing, &storage));
    EXPECT_EQ(get<CUndoManager>(Storage::UndoManager)->getUndoSize(), 1);
    ASSERT_TRUE(saveWorkspace(file.string(), usual, &keepGoing, &storage));
    // Only a complete save clears the history. A load clears it too, even when the history holds a
    // step pushed after the save.
    EXPECT_EQ(get<CUndoManager>(Storage::UndoManager)->getUndoSize(), 0);
    get<CUndoManager>(Storage::UndoManager)->push(new CShot);
    ASSERT_TRUE(loadWorkspace(file.string(), &keepGoing, &storage));
    EXPECT_EQ(get<CUndoManager>(Storage::UndoManager)->getUndoSize(), 0);
}

TEST_F(WorkspaceTest, SavedEntriesSurviveReset)
{
    get<CSavedEntries>(Storage::SavedEntries)->getIds() = usual;
    storage.resetAll();
    EXPECT_EQ(get<CSavedEntries>(Storage::SavedEntries)->getIds(), usual);
    EXPECT_TRUE(entry(Storage::SavedEntries)->hasData());
}

//! The progress calls of a load, each with whether the storage was reset by then; says
//! stop at call number `stopAt` (1 the first, 0 never).
struct SLoadCalls
{
    CDataStorage* storage = nullptr;
    int version = 0;
    int stopAt = 0;
    struct SCall
    {
        int done, total;
        bool touched;
    };
    std::vector<SCall> calls;
    bool report(int done, int total)
    {
        calls.push_back(
            {done, total, storage->getEntry(Storage::PatientData).entry->getVersion() != version});
        // A `stopAt` of 0 never equals a count of 1 or more, so it never asks to stop.
        return int(calls.size()) != stopAt;
    }
    tvk::mod::CProgress::TProgressFunc func() { return {this, &SLoadCalls::report}; }
    // Counts the calls that came before the first call that saw the storage changed.
    int untouched() const
    {
        int n = 0;
        while (n < int(calls.size()) && !calls[std::size_t(n)].touched) ++n;
        return n;
    }
};

TEST_F(WorkspaceTest, TheChecksReportProgressFromTheFirstBlockOnOverTheWholeRange)
{
    planNoise(160);  // a file of about 20 MB
    const fs::path file = dir / "large.edp";
    ASSERT_TRUE(saveWorkspace(file.string(), usual, &keepGoing, &storage));
    const auto bytes = static_cast<double>(fs::file_size(file));
    // 256 * 256 * 160 voxels of 2 bytes each come to 20,971,520 bytes, and noise keeps the file
    // near that size.
    ASSERT_GT(bytes, 16e6);

    SLoadCalls load;
    load.storage = &storage;
    load.version = entry(Storage::PatientData)->getVersion();
    ASSERT_TRUE(loadWorkspace(file.string(), load.func(), &storage));
    ASSERT_FALSE(load.calls.empty());
    // The first call comes with the first block, before anything is changed.
    EXPECT_FALSE(load.calls.front().touched);
    EXPECT_LT(load.calls.front().done, 64);
    const int total = load.calls.front().total;
    int last = 0;
    for (const auto& c : load.calls)
    {
        EXPECT_EQ(c.total, total);
        EXPECT_GE(c.done, last);
        EXPECT_LE(c.done, total);
        // Never more than the share of a few megabytes of the two passes between two calls.
        EXPECT_LE(c.done - last, total * double(8 << 20) / (2 * bytes));
        last = c.done;
    }
    EXPECT_GE(last, total * 9 / 10);
    // The planning is replaced only after the last call; the check and the read each
    // have their share of the bar: every byte is read in both.
    EXPECT_EQ(load.untouched(), int(load.calls.size()));
    // If each step covers at most 8 MiB of the 2 * bytes walked by the two passes, at least that
    // many calls are needed, about 5 for 21 MB.
    EXPECT_GE(int(load.calls.size()), int(2 * bytes / (8 << 20)));
    EXPECT_TRUE(get<CDensityData>(Storage::PatientData)->hasData());
}

TEST_F(WorkspaceTest, ACancelAtAnyReportLeavesTheOpenPlanning)
{
    // Reports of every kind: bytes read by the check and the read (noise does not
    // shrink), and planes decoded (the labels come from a few kilobytes).
    planNoise(40);
    {
        auto labels = get<CRegionData>(Storage::RegionData);
        labels->fitTo(256, 256, 40, 3, true);
        labels->set(1, 2, 3, 1);
    }
    storage.invalidate(entry(Storage::RegionData), 0);
    const fs::path file = dir / "large.edp";
    const tIds ids{10, 101, 501, 1002, 1200, 801};
    ASSERT_TRUE(saveWorkspace(file.string(), ids, &keepGoing, &storage));
    int calls = 0;
    {
        SLoadCalls all;
        all.storage = &storage;
        all.version = entry(Storage::PatientData)->getVersion();
        ASSERT_TRUE(loadWorkspace(file.string(), all.func(), &storage));
        calls = int(all.calls.size());
    }
    ASSERT_EQ(get<CRegionData>(Storage::RegionData)->get(1, 2, 3), 1);
    ASSERT_GE(calls, 4);
    // Each run stops at a different report, so every report point of the check, the read and the
    // decoding gets a cancel.
    for (int stopAt = 1; stopAt <= calls; ++stopAt)
    {
        SCOPED_TRACE("stopped at report " + std::to_string(stopAt) + " of " +
                     std::to_string(calls));
        // The open planning differs from the file's.
        storage.resetAll();
        plan();
        // A different window makes the open planning differ from the file, so a load that applied
        // even one entry would show.
        get<CDensityWindow>(Storage::DensityWindow)->setWindow({-100, 400});
        const int window = entry(Storage::DensityWindow)->getVersion();
        const int volume = entry(Storage::PatientData)->getVersion();
        SLoadCalls load;
        load.storage = &storage;
        load.version = volume;
        load.stopAt = stopAt;
        std::string message;
        bool changed = true;
        ASSERT_FALSE(loadWorkspace(file.string(), load.func(), &storage, &message, &changed));
        // Stopped at once: no call after the one that said stop.
        EXPECT_EQ(int(load.calls.size()), stopAt);
        // `changed` comes back false, and the message stays empty because a cancel is not an
        // error.
        EXPECT_FALSE(changed);
        EXPECT_EQ(message, "");
        EXPECT_EQ(entry(Storage::DensityWindow)->getVersion(), window);
        EXPECT_EQ(entry(Storage::PatientData)->getVersion(), volume);
        EXPECT_EQ(get<CDensityWindow>(Storage::DensityWindow)->getWindow(),
                  SDensityWindow({-100, 400}));
        EXPECT_EQ(get<CDensityData>(Storage::PatientData)->getXSize(), 10);
        EXPECT_EQ(get<CRegionData>(Storage::RegionData)->get(1, 2, 3), 0);
        EXPECT_EQ(slot(0)->getNumber(), 1);
        expectPlannedModel();
        // Stops at the first failing position so that one fault does not repeat for every report.
        if (HasFailure()) break;
    }
}

//! The progress calls of a save; says stop at call number `stopAt` (1 the first, 0 never).
struct SSaveCalls
{
    int stopAt = 0;
    std::vector<std::pair<int, int>> calls;  // done, total
    bool report(int done, int total)
    {
        calls.emplace_back(done, total);
        return int(calls.size()) != stopAt;
    }
    tvk::mod::CProgress::TProgressFunc func() { return {this, &SSaveCalls::report}; }
};

//! The bar of one task: one total, never back, within it; and spread over the work, as the
//! task reports every plane: no percent of the bar holds more than a tenth of the reports.
void expectSpread(const std::vector<std::pair<int, int>>& calls)
{
    ASSERT_FALSE(calls.empty());
    const int total = calls.front().second;
    ASSERT_GT(total, 0);
    int last = 0;
    std::map<int, int> atPercent;
    for (const auto& [done, t] : calls)
    {
        EXPECT_EQ(t, total);
        EXPECT_GE(done, last);
        EXPECT_LT(done, total);
        last = done;
        // Files each report under the whole percent of the total it reached.
        ++atPercent[int(std::int64_t(done) * 100 / total)];
    }
    for (const auto& [percent, n] : atPercent)
        EXPECT_LE(n, std::max<int>(2, int(calls.size()) / 10))
            << n << " of " << calls.size() << " reports at " << percent << " %";
    // The bar ends full, but short of the total, where the progress dialog would pulse.
    EXPECT_EQ(last, total - 1);
}

TEST_F(WorkspaceTest, ASaveReportsEveryPlaneSpreadOverOneRange)
{
    // Two volumes of 24 planes each mean at least 48 reports.
    const int slices = 24;
    planLabels(slices);
    const fs::path file = dir / "labels.edp";
    SSaveCalls save;
    ASSERT_TRUE(saveWorkspace(file.string(), {10, 101, 501, 1200}, save.func(), &storage));
    // Every plane of the patient volume and of the labels.
    EXPECT_GE(int(save.calls.size()), 2 * slices);
    expectSpread(save.calls);
}

TEST_F(WorkspaceTest, ALoadsBarFollowsTheDecodingOfVolumesFromFewBytes)
{
    // 128 * 128 * 96 voxels of 2 bytes are 3 MB per volume.
    const int slices = 96;
    planLabels(slices);
    const fs::path file = dir / "labels.edp";
    ASSERT_TRUE(saveWorkspace(file.string(), {10, 101, 501, 1200}, &keepGoing, &storage));
    // Two volumes of 3 MB each from far fewer bytes than one report period.
    ASSERT_LT(fs::file_size(file), 1u << 20);

    storage.resetAll();
    SLoadCalls load;
    load.storage = &storage;
    load.version = entry(Storage::PatientData)->getVersion();
    ASSERT_TRUE(loadWorkspace(file.string(), load.func(), &storage));
    // The patient volume and the labels are decoded once, plane by plane.
    EXPECT_GE(int(load.calls.size()), 2 * slices);
    std::vector<std::pair<int, int>> calls;
    for (const auto& c : load.calls) calls.emplace_back(c.done, c.total);
    // The load's calls are turned into (done, total) pairs, so the same spread rules apply as for
    // a save.
    expectSpread(calls);
    EXPECT_EQ(get<CRegionData>(Storage::RegionData)->get(5, 6, 7), 1);
    EXPECT_EQ(get<CDensityData>(Storage::PatientData)->get(127, 127, slices - 1), 40);
}

TEST_F(WorkspaceTest, ACancelledOrFailedSaveAtAnyPointLeavesTheOldFileAlone)
{
    const int slices = 8;
    planLabels(slices);
    const fs::path file = dir / "plan.edp";
    const tIds ids{10, 101, 501, 1002, 1200, 801};
    int calls = 0;
    std::uintmax_t size = 0;
    {
        SSaveCalls all;
        ASSERT_TRUE(saveWorkspace(file.string(), ids, all.func(), &storage));
        calls = int(all.calls.size());
        size = fs::file_size(file);
    }
    // A cancel within each volume, at every plane.
    ASSERT_GE(calls, 2 * slices);
    const tBytes old{'o', 'l', 'd'};
    const auto expectOldAlone = [&]
    {
        EXPECT_EQ(readBytes(file), old);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    };
    for (int stopAt = 1; stopAt <= calls; ++stopAt)
    {
        SCOPED_TRACE("stopped at report " + std::to_string(stopAt) + " of " +
                     std::to_string(calls));
        // Restores the old bytes before each run, so any write to the target would show in
        // expectOldAlone().
        writeBytes(file, old);
        SSaveCalls save;
        save.stopAt = stopAt;
        std::string reason = "unset";
        EXPECT_FALSE(saveWorkspace(file.string(), ids, save.func(), &storage, &reason));
        // Stopped at once, and a cancel is no failure to explain.
        EXPECT_EQ(int(save.calls.size()), stopAt);
        EXPECT_EQ(reason, "");
        expectOldAlone();
        if (HasFailure()) break;
    }
    // The disk full at points through the file.
    for (const std::uintmax_t limit : {std::uintmax_t(600), size / 3, size / 2, size - 1})
    {
        // A limit of 600 bytes fails inside the first blocks, and size - 1 fails on the very last
        // byte.
        SCOPED_TRACE("a file system that takes " + std::to_string(limit) + " bytes of " +
                     std::to_string(size));
        writeBytes(file, old);
        std::string reason;
        {
            ostrada::test::CFileSizeLimit full(limit);
            EXPECT_FALSE(saveWorkspace(file.string(), ids, &keepGoing, &storage, &reason));
        }
        // The reason carries the system's text for the file-size error, not a generic message.
        EXPECT_NE(reason.find(std::strerror(EFBIG)), std::string::npos) << reason;
        expectOldAlone();
    }
}

}  // namespace
}  // namespace data::test
