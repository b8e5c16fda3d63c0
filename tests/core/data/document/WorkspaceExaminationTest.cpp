#include "core/data/ExaminationFixture.h"

#include "data/curve/DentalCurve.h"
#include "data/coloring/DensityWindowEntry.h"
#include "data/implants/Implant.h"
#include "data/implants/ImplantManager.h"
#include "data/models/Model.h"
#include "data/models/ModelManager.h"
#include "data/volume/RegionData.h"
#include "data/storage/SerializationManager.h"

#include "mesh/MCTriS.h"
#include "module/BlockChannel.h"
#include "module/Serializer.h"
#include "support/Files.h"
#include "support/Progress.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace data::test
{
namespace
{
namespace fs = std::filesystem;
using tBytes = std::vector<std::uint8_t>;

using ostrada::test::keepGoing;

using ostrada::test::readBytes;
using ostrada::test::writeBytes;

using ostrada::test::int32At;

//! Label of voxel (x, y, z) in the planned segmentation.
std::uint16_t label(int x, int y, int z) { return static_cast<std::uint16_t>((x + 2 * y + z) % 4); }

//! The program's documents as the main frame makes them, saving and loading whole
//! workspaces through the file tasks.
class WorkspaceExaminationTest : public ExaminationFixture
{
protected:
    void SetUp() override
    {
        ExaminationFixture::SetUp();
        models = std::make_unique<CModelManager>();
        implants = std::make_unique<CImplantManager>();
        static int counter = 0;
        dir = fs::temp_directory_path() /
              ("ostrada-wse-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        implants.reset();
        models.reset();
        ExaminationFixture::TearDown();
        fs::remove_all(dir);
    }

    template <class T>
    CObjectPtr<T> get(int id)
    {
        return CObjectPtr<T>(storage->getEntry(id, ENTRY_READ));
    }

    //! A planning that fills every saved entry: window, patient data with its
    //! default arch, segmentation labels shown, a bone model and two implants.
    void plan()
    {
        loadVolume(12, 10, 7, 0.5, [](int x, int y, int z) { return short(100 * x - 10 * y + z); });
        SetDensityWindowSignal::getInstance()->invoke(300, 1200);
        // The views take in the new volume before anyone edits: the model's pending
        // clear must not meet the mesh set below.
        get<CModel>(Storage::Model1);
        {
            auto regions = get<CRegionData>(Storage::RegionData);
            for (int z = 0; z < 7; ++z)
                for (int y = 0; y < 10; ++y)
                    for (int x = 0; x < 12; ++x) regions->set(x, y, z, label(x, y, z));
            storage->invalidate(regions.getEntry(), 0);
        }
        SetRegionsShownSignal::getInstance()->invoke(true);
        {
            auto* mesh = new mshk::MCTriS;
            mshk::MCVertex* v[4];
            for (int i = 0; i < 4; ++i)
                v[i] = mesh->getVerticeS()->addVertex(i == 1 ? 2.0 : 0.5, i == 2 ? 3.0 : 0.5,
                                                      i == 3 ? 1.5 : 0.5);
            mesh->addTri(v[0], v[2], v[1]);
            mesh->addTri(v[0], v[1], v[3]);
            mesh->addTri(v[1], v[2], v[3]);
            mesh->addTri(v[2], v[0], v[3]);
            SetModelMeshSignal::getInstance()->invoke(Storage::Model1, mesh);
        }
        ASSERT_EQ(implants->createImplant(osg::Vec3f(2.0f, 1.5f, 1.0f), osg::Vec3f(0, 0, 1)), 0);
        ASSERT_EQ(implants->createImplant(osg::Vec3f(4.0f, 2.5f, 2.0f), osg::Vec3f(0, 0.6f, 0.8f)),
                  1);
        placements[0] = get<CImplant>(Storage::Implant)->getPlacement();
        placements[1] = get<CImplant>(Storage::Implant + 1)->getPlacement();
        arch = controlPoints();
    }

    //! What plan() made, read through typed accesses (every pending update runs).
    void expectPlan()
    {
        EXPECT_EQ(GetDensityWindowSignal::getInstance()->invoke(), (SDensityWindow{300, 1200}));
        {
            auto d = get<CDensityData>(Storage::PatientData);
            ASSERT_EQ(d->getXSize(), 12);
            ASSERT_EQ(d->getZSize(), 7);
            EXPECT_EQ(d->get(11, 9, 6), 1100 - 90 + 6);
        }
        {
            auto regions = get<CRegionData>(Storage::RegionData);
            ASSERT_EQ(regions->getXSize(), 12);
            ASSERT_EQ(regions->getYSize(), 10);
            ASSERT_EQ(regions->getZSize(), 7);
            EXPECT_TRUE(regions->getColoringFlag());
            int wrong = 0;
            for (int z = 0; z < 7; ++z)
                for (int y = 0; y < 10; ++y)
                    for (int x = 0; x < 12; ++x) wrong += regions->get(x, y, z) != label(x, y, z);
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(regions->get(-3, -3, -3), 0);
            EXPECT_EQ(regions->get(14, 12, 9), 0);
        }
        EXPECT_EQ(controlPoints(), arch);
        {
            auto model = get<CModel>(Storage::Model1);
            ASSERT_NE(model->getMesh(), nullptr);
            ASSERT_EQ(model->getMesh()->getCount(), 4);
            EXPECT_EQ(model->getMesh()->getVerticeS()->getFirst()->getNext()->x, 2.0);
        }
        for (int i = 0; i < 2; ++i)
        {
            auto s = get<CImplant>(Storage::Implant + i);
            EXPECT_EQ(s->getSlotId(), i);
            EXPECT_EQ(s->getNumber(), i + 1);
            EXPECT_TRUE(s->getPlacement() == placements[i]) << i;
        }
        EXPECT_FALSE(get<CImplant>(Storage::Implant + 2)->hasData());
    }

    std::vector<osg::Vec3d> controlPoints()
    {
        auto curve = get<CDentalCurve>(Storage::DentalCurve);
        return std::vector<osg::Vec3d>(curve->getControlArray()->begin(),
                                       curve->getControlArray()->end());
    }

    const std::vector<int>& savedIds()
    {
        return get<CSavedEntries>(Storage::SavedEntries)->getIds();
    }

    std::unique_ptr<CModelManager> models;
    std::unique_ptr<CImplantManager> implants;
    fs::path dir;
    osg::Matrixd placements[2];
    std::vector<osg::Vec3d> arch;
};

TEST_F(WorkspaceExaminationTest, WholePlanningWithLabelsAndPlacedImplantsRoundTrips)
{
    plan();
    const fs::path file = dir / "plan.edp";
    ASSERT_TRUE(saveWorkspace(file.string(), savedIds(), &keepGoing));
    const tBytes saved = readBytes(file);
    // The header block's list: window, patient data, curve, implants, model, labels.
    ASSERT_EQ(int32At(saved, 524), 6);
    const std::int32_t listed[] = {10, 101, 1002, 1200, 801, 501};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(int32At(saved, 528 + 4 * i), listed[i]);

    // Another planning in between, so that nothing read can come from before.
    loadVolume(12, 10, 7, 0.5, [](int, int, int) { return short(-1000); });
    SetRegionsShownSignal::getInstance()->invoke(false);
    SetDensityWindowSignal::getInstance()->invoke(0, 100);
    implants->deleteAllImplants();

    std::string message = "untouched";
    ASSERT_TRUE(loadWorkspace(file.string(), &keepGoing, nullptr, &message));
    EXPECT_EQ(message, "untouched");
    expectPlan();

    // What was loaded saves to the same bytes.
    ASSERT_TRUE(saveWorkspace(file.string(), savedIds(), &keepGoing));
    EXPECT_EQ(readBytes(file), saved);
}

TEST_F(WorkspaceExaminationTest, EachEntryWritesTheBlocksTheLoadChecksFor)
{
    plan();
    for (int id : savedIds())
    {
        tvk::base::CSharedPtr<tvk::mod::CMemoryChannel> out(new tvk::mod::CMemoryChannel);
        {
            tvk::mod::CBinarySerializer s(out.get(), 0);
            CSerializationManager manager;
            ASSERT_TRUE(manager.serialize(s, {id}));
        }
        const tBytes& bytes = out->getData();
        tvk::mod::CMemoryChannel in(bytes.data(), bytes.size());
        ASSERT_TRUE(tvk::mod::readEntityHeader(&in));
        std::vector<std::string> names;
        ASSERT_TRUE(tvk::mod::listBlocks(&in, names)) << id;
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names.front(), CSerializationManager::BLOCK_NAME);
        names.erase(names.begin());
        // The placements follow the implants, the patient's description the patient
        // data, as blocks that older readers skip.
        for (const char* optional :
             {CAllImplants::PLACEMENT_BLOCK_NAME, CDensityData::DESCRIPTION_BLOCK})
            names.erase(std::remove(names.begin(), names.end(), optional), names.end());
        EXPECT_EQ(names, CSerializationManager::getStoredBlocks(id)) << id;
    }
}

// The main frame makes a new examination over the one storage each time it is made.
TEST_F(WorkspaceExaminationTest, ALaterExaminationOverTheSameStorageSavesEachBlockOnce)
{
    plan();
    const fs::path file = dir / "plan.edp";
    ASSERT_TRUE(saveWorkspace(file.string(), savedIds(), &keepGoing));
    const tBytes first = readBytes(file);

    exam = std::make_unique<CExtendedExamination>();
    exam = std::make_unique<CExtendedExamination>();
    EXPECT_EQ(savedIds(), (std::vector<int>{10, 101, 1002, 1200, 801, 501}));
    ASSERT_TRUE(saveWorkspace(file.string(), savedIds(), &keepGoing));
    EXPECT_EQ(readBytes(file), first);
}

TEST_F(WorkspaceExaminationTest, ListedEntryWithoutItsBlocksIsRefusedBeforeAnythingChanges)
{
    plan();
    const fs::path good = dir / "good.edp";
    ASSERT_TRUE(saveWorkspace(good.string(), {10, 101, 1002, 1200, 801}, &keepGoing));
    const tBytes withoutLabels = readBytes(good);
    ASSERT_TRUE(saveWorkspace(good.string(), savedIds(), &keepGoing));
    const tBytes full = readBytes(good);

    // As earlier versions wrote them: 501 listed, nothing of it stored. The id goes
    // at the end of the header block's list, whose chunk then grows by four bytes.
    tBytes old = withoutLabels;
    const std::int32_t count = int32At(old, 524);
    const std::size_t end = 528 + 4 * static_cast<std::size_t>(count);
    const std::int32_t patched[] = {int32At(old, 516) + 4, count + 1};
    std::memcpy(old.data() + 516, &patched[0], 4);
    std::memcpy(old.data() + 524, &patched[1], 4);
    const std::int32_t labels = Storage::RegionData;
    const auto* id = reinterpret_cast<const std::uint8_t*>(&labels);
    old.insert(old.begin() + static_cast<std::ptrdiff_t>(end), id, id + 4);

    // A curve whose second block is gone: its name no longer matches.
    tBytes cut = full;
    const std::string name = "DentalCurve";
    auto at = std::search(cut.begin(), cut.end(), name.begin(), name.end());
    ASSERT_NE(at, cut.end());
    *at = 'X';

    const struct
    {
        const char* what;
        const tBytes& bytes;
        const char* says;
    } cases[] = {
        {"labels listed but never written", old, "segmentation labels"},
        {"curve block missing", cut, "\"DentalCurve\""},
    };
    for (const auto& c : cases)
    {
        const fs::path file = dir / "refused.edp";
        writeBytes(file, c.bytes);
        const int versionBefore = entry(Storage::PatientData)->getVersion();
        std::string message;
        EXPECT_FALSE(loadWorkspace(file.string(), &keepGoing, nullptr, &message)) << c.what;
        EXPECT_NE(message.find(c.says), std::string::npos) << c.what << ": " << message;
        EXPECT_EQ(entry(Storage::PatientData)->getVersion(), versionBefore) << c.what;
        expectPlan();
    }
}

TEST_F(WorkspaceExaminationTest, LabelsOfAnotherSizeThanThePatientDataAreRefused)
{
    plan();
    const fs::path file = dir / "plan.edp";
    // Labels before the patient data: they are read against the default volume.
    ASSERT_TRUE(saveWorkspace(file.string(), {501, 101}, &keepGoing));
    const int versionBefore = entry(Storage::PatientData)->getVersion();
    std::string message;
    EXPECT_FALSE(loadWorkspace(file.string(), &keepGoing, nullptr, &message));
    EXPECT_NE(message.find("not changed"), std::string::npos) << message;
    EXPECT_EQ(entry(Storage::PatientData)->getVersion(), versionBefore);
    expectPlan();
}

//! One block of a container: where its header stands and where each of its chunks does.
struct SBlock
{
    std::string name;
    std::size_t header = 0;
    std::vector<std::size_t> chunks;
    std::size_t end = 0;
};

//! The blocks after the entity header up to the terminal block, walked as the
//! container describes them.
std::vector<SBlock> blocksOf(const tBytes& b)
{
    std::vector<SBlock> blocks;
    std::size_t at = 256;
    while (at + 256 <= b.size())
    {
        SBlock block;
        block.header = at;
        block.name.assign(reinterpret_cast<const char*>(b.data() + at),
                          strnlen(reinterpret_cast<const char*>(b.data() + at), 32));
        const std::int32_t size = int32At(b, at + 36);
        at += 256;
        if (size == 0) break;
        for (;;)
        {
            block.chunks.push_back(at);
            const std::int32_t length = int32At(b, at + 4);
            at += 8 + static_cast<std::size_t>(length);
            if (length < size) break;
        }
        block.end = at;
        blocks.push_back(block);
    }
    return blocks;
}

TEST_F(WorkspaceExaminationTest, AWorkspaceDamagedInsideItsBlocksLeavesThePlanningAsItWas)
{
    plan();
    const fs::path good = dir / "good.edp";
    ASSERT_TRUE(saveWorkspace(good.string(), savedIds(), &keepGoing));
    const tBytes saved = readBytes(good);
    const std::vector<SBlock> blocks = blocksOf(saved);
    std::vector<std::string> names;
    for (const SBlock& b : blocks) names.push_back(b.name);
    // Every kind of entry the program saves has its blocks in the file.
    for (const char* name : {"DensityWindow", "Volume<tDensityPixel>", "DensityVolume",
                             "DensityData", "Curve2D", "DentalCurve", "CAllImplants",
                             "ImplantPlacements", "Model", "MCVerticeS", "MCTriS",
                             "Volume<tPixel16>", "CRegionData"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;

    const auto flipped = [](tBytes b, const SBlock& block)
    {
        // Up to 300 payload bytes inverted, chunk headers left whole.
        int left = 300;
        for (std::size_t chunk : block.chunks)
        {
            const std::size_t length = static_cast<std::size_t>(int32At(b, chunk + 4));
            for (std::size_t i = 0; i < length && left > 0; ++i, --left) b[chunk + 8 + i] ^= 0xFF;
        }
        return b;
    };
    const auto shrunk = [](tBytes b, const SBlock& block)
    {
        // The last chunk loses half its bytes (a payload of one byte loses it), its
        // length told truly: the container still walks, the values run short.
        const std::size_t chunk = block.chunks.back();
        const std::int32_t length = int32At(b, chunk + 4);
        const std::int32_t kept = length / 2;
        std::memcpy(b.data() + chunk + 4, &kept, 4);
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(chunk + 8 + kept),
                b.begin() + static_cast<std::ptrdiff_t>(chunk + 8 + length));
        return b;
    };
    const auto cut = [](tBytes b, const SBlock& block)
    {
        b.resize((block.chunks.front() + block.end) / 2);
        return b;
    };
    const struct
    {
        const char* how;
        std::function<tBytes(tBytes, const SBlock&)> damage;
        //! Whether every block damaged so must be refused.
        bool alwaysRefused;
    } kinds[] = {
        {"flipped", flipped, false},
        {"shrunk", shrunk, true},
        {"cut", cut, true},
    };
    int refusedFlips = 0;
    for (const auto& kind : kinds)
        for (const SBlock& block : blocks)
        {
            const std::string what = std::string(kind.how) + " " + block.name;
            const tBytes bytes = kind.damage(saved, block);
            if (bytes == saved) continue;
            const fs::path file = dir / "damaged.edp";
            writeBytes(file, bytes);
            const int versionBefore = entry(Storage::PatientData)->getVersion();
            std::string message;
            if (loadWorkspace(file.string(), &keepGoing, nullptr, &message))
            {
                // Damage the readers cannot see is loaded; the planning is then set
                // back from the good file for the next case.
                EXPECT_FALSE(kind.alwaysRefused) << what;
                ASSERT_TRUE(loadWorkspace(good.string(), &keepGoing)) << what;
                expectPlan();
                continue;
            }
            refusedFlips += !kind.alwaysRefused;
            EXPECT_FALSE(message.empty()) << what;
            EXPECT_EQ(entry(Storage::PatientData)->getVersion(), versionBefore) << what;
            SCOPED_TRACE(what);
            expectPlan();
            // Nothing of the damaged file is left to be undone or saved instead.
            ASSERT_TRUE(saveWorkspace((dir / "again.edp").string(), savedIds(), &keepGoing));
            EXPECT_EQ(readBytes(dir / "again.edp"), saved) << what;
        }
    // The compressed volumes and mesh cannot survive 300 inverted bytes.
    EXPECT_GE(refusedFlips, 3);
}

}  // namespace
}  // namespace data::test
