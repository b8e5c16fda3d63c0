/*
 * Tests the binary record of a single CImplant, the reaction of its update to storage changes, and
 * the CAllImplants entry over the twenty implant slots. rawRecord and readRecord run one implant
 * through a RAW binary serializer over a memory channel, so byte offsets can be checked directly
 * and patched before reading back. The AllImplants tests use the fixture's own storage, where
 * entry Storage::AllImplants depends on every slot. They serialize it with a header, check its
 * layout, and show that reading it back bumps every slot's version. The last test shows that the
 * catalogue entry falls back on the default type when no catalogue file exists.
 */
#include "ImplantStorage.h"

#include "data/implants/ImplantDB.h"
#include "module/Serializer.h"
#include "support/Files.h"

#include <osg/Quat>

#include <cstring>

namespace data::test
{
namespace
{
using tvk::mod::CBinarySerializer;
using tvk::mod::CChannelSerializer;
using tvk::mod::CMemoryChannel;
using tBytes = std::vector<std::uint8_t>;

// A RAW serializer writes only the implant's own fields, so the bytes are exactly the record.
tBytes rawRecord(const CImplant& implant)
{
    tvk::base::CSharedPtr<CMemoryChannel> out(new CMemoryChannel);
    CBinarySerializer s(out.get(), CChannelSerializer::RAW);
    implant.serialize(s);
    return out->getData();
}

// Reads into a default-constructed implant, so any field the record lacks keeps its default.
CImplant readRecord(const tBytes& bytes)
{
    tvk::base::CSharedPtr<CMemoryChannel> in(new CMemoryChannel(bytes.data(), bytes.size()));
    CBinarySerializer s(in.get(), CChannelSerializer::RAW);
    CImplant implant;
    implant.deserialize(s);
    return implant;
}

using ostrada::test::int32At;

// The layout is slot id int32 at 0, visible byte at 4, the 48-byte type at 5, number at 53 and
// status at 57: 4 + 1 + 48 + 4 + 4 = 61. Movable is set, but no byte is left for it.
TEST(Implant, RecordIsSixtyOneBytesInFieldOrder)
{
    CImplant implant;
    implant.setSlotId(4);
    implant.setVisible(true);
    implant.setNumber(3);
    implant.setStatus(1);
    implant.setMovable(true);
    CImplantTypeDescriptor type;
    type.radius = 2.5f;
    type.typeId = 77;
    implant.setType(type);

    const tBytes b = rawRecord(implant);
    ASSERT_EQ(b.size(), 61u);
    EXPECT_EQ(int32At(b, 0), 4);
    EXPECT_EQ(b[4], 1);
    float radius;
    std::memcpy(&radius, b.data() + 5, 4);
    EXPECT_EQ(radius, 2.5f);
    // typeId is the eleventh four-byte value of the descriptor, 40 bytes into it.
    EXPECT_EQ(int32At(b, 5 + 40), 77);
    EXPECT_EQ(int32At(b, 53), 3);
    EXPECT_EQ(int32At(b, 57), 1);

    const CImplant back = readRecord(b);
    EXPECT_EQ(back.getSlotId(), 4);
    EXPECT_TRUE(back.isVisible());
    EXPECT_EQ(back.getType(), type);
    EXPECT_EQ(back.getNumber(), 3);
    EXPECT_EQ(back.getStatus(), 1);
}

TEST(Implant, StoredStatusIsMapped)
{
    const struct
    {
        std::int32_t stored;
        int read;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {7, 2}, {-1, 2}};
    for (const auto& c : cases)
    {
        tBytes b = rawRecord(CImplant());
        // Overwrites the status int32 at offset 57 of an otherwise default record.
        std::memcpy(b.data() + 57, &c.stored, 4);
        EXPECT_EQ(readRecord(b).getStatus(), c.read) << "stored " << c.stored;
    }
}

TEST(Implant, ShortRecordFailsToRead)
{
    tBytes b = rawRecord(CImplant());
    // Dropping the last byte cuts the status short, and the read throws instead of returning a
    // partial implant.
    b.pop_back();
    EXPECT_THROW(readRecord(b), tvk::mod::Serializer::CReadFailed);
}

TEST(Implant, PatientDataChangeEmptiesUnlessEveryFlagCarriesFour)
{
    const struct
    {
        std::vector<std::pair<int, int>> changes;
        bool kept;
    } cases[] = {
        {{{Storage::PatientData, 4}}, true},
        {{{Storage::PatientData, 0}}, false},
        {{{Storage::PatientData, 0}, {Storage::PatientData, 4}}, false},
        {{{Storage::AuxData, 0}}, true},
        {{{Storage::Implant, 0}}, true},
    };
    for (const auto& c : cases)
    {
        CImplant implant;
        implant.setSlotId(0);
        implant.setVisible(true);
        implant.setMovable(true);
        implant.setPlacement(osg::Matrixd::translate(1, 2, 3));
        CEntryChanges changes;
        for (const auto& [id, flag] : c.changes) changes.add(id, flag);
        implant.update(changes);
        EXPECT_EQ(implant.hasData(), c.kept);
        EXPECT_EQ(implant.isVisible(), c.kept);
        EXPECT_EQ(implant.isMovable(), c.kept);
        // The placement survives in every case, including when the slot is emptied.
        EXPECT_EQ(implant.getPlacement().getTrans(), osg::Vec3d(1, 2, 3));
    }
}

TEST(Implant, ResetKeepsNumberStatusAndLabel)
{
    CImplant implant;
    implant.setSlotId(2);
    implant.setNumber(5);
    implant.setStatus(2);
    implant.setLabelShown(true);
    implant.setPlacement(osg::Matrixd::translate(1, 2, 3));
    // reset clears the data and the placement but keeps the number, the status and the label.
    implant.reset();
    EXPECT_FALSE(implant.hasData());
    EXPECT_TRUE(implant.getPlacement().isIdentity());
    EXPECT_EQ(implant.getNumber(), 5);
    EXPECT_EQ(implant.getStatus(), 2);
    EXPECT_TRUE(implant.isLabelShown());
}

TEST(Implant, DirectionFollowsTheRotation)
{
    CImplant implant;
    // With no rotation the direction is +z; a rotation taking z onto x turns it to +x, and the
    // translation plays no part.
    EXPECT_EQ(implant.getDirection(), osg::Vec3f(0, 0, 1));
    osg::Matrixd m;
    osg::Quat q;
    q.makeRotate(osg::Vec3d(0, 0, 1), osg::Vec3d(1, 0, 0));
    m.setRotate(q);
    m.setTrans(5, 5, 5);
    implant.setPlacement(m);
    const osg::Vec3f d = implant.getDirection();
    EXPECT_NEAR(d.x(), 1.0f, 1e-6f);
    EXPECT_NEAR(d.y(), 0.0f, 1e-6f);
    EXPECT_NEAR(d.z(), 0.0f, 1e-6f);
}

class AllImplantsTest : public ImplantStorage
{
};

TEST_F(AllImplantsTest, UnusedSlotsGiveTwentyRecordsAndNoData)
{
    CObjectPtr<CAllImplants> all(storage.getEntry(Storage::AllImplants, ENTRY_READ));
    EXPECT_FALSE(all->hasData());

    tvk::base::CSharedPtr<CMemoryChannel> out(new CMemoryChannel);
    {
        // Flags 0 rather than RAW, so the stream carries the named header checked below.
        CBinarySerializer s(out.get(), 0);
        all->serialize(s);
    }
    const tBytes& b = out->getData();
    // A 256-byte name field comes first, then an int32 at 256 and the block length 1220 = 20 × 61
    // at 260. Record i starts at 264 + 61 × i and opens with slot id -1 for an unused slot.
    ASSERT_GT(b.size(), 256u + 8u + 1220u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data())), "CAllImplants");
    EXPECT_EQ(int32At(b, 256), 0x5A53);
    EXPECT_EQ(int32At(b, 260), 1220);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(int32At(b, 264 + 61 * i), -1) << "slot " << i;
    // The placement block follows at once.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 264 + 1220)),
              "ImplantPlacements");

    slot(7)->setSlotId(7);
    // Giving one slot a slot id is enough to make the whole entry report data.
    EXPECT_TRUE(all->hasData());
}

TEST_F(AllImplantsTest, ReadingInvalidatesEverySlot)
{
    slot(2)->setSlotId(2);
    tvk::base::CSharedPtr<CMemoryChannel> out(new CMemoryChannel);
    {
        CBinarySerializer s(out.get(), 0);
        CObjectPtr<CAllImplants>(storage.getEntry(Storage::AllImplants, ENTRY_READ))->serialize(s);
    }
    // Slot 2 is cleared before reading, so its restored slot id shows the read took effect.
    slot(2)->setSlotId(-1);
    std::vector<int> versions;
    for (int i = 0; i < 20; ++i) versions.push_back(entry(Storage::Implant + i)->getVersion());

    tvk::base::CSharedPtr<CMemoryChannel> in(
        new CMemoryChannel(out->getData().data(), out->getData().size()));
    CBinarySerializer s(in.get(), 0);
    CObjectPtr<CAllImplants>(storage.getEntry(Storage::AllImplants, ENTRY_READ))->deserialize(s);
    EXPECT_EQ(slot(2)->getSlotId(), 2);
    // Every slot's version rises, including slots whose content did not change.
    for (int i = 0; i < 20; ++i)
        EXPECT_GT(entry(Storage::Implant + i)->getVersion(), versions[i]) << i;
}

TEST_F(AllImplantsTest, SlotsEmptiedByANewVolumeAreNoData)
{
    slot(4)->setSlotId(4);
    // Invalidating PatientData with flag 0 empties slot 4, as Implant::update does, so the entry
    // no longer reports data.
    storage.invalidate(entry(Storage::PatientData), 0);
    CObjectPtr<CAllImplants> all(storage.getEntry(Storage::AllImplants, ENTRY_READ));
    EXPECT_FALSE(all->hasData());
}

TEST_F(AllImplantsTest, CatalogueEntryFallsBackOnTheDefaultType)
{
    // No catalogue beside the test program.
    CObjectPtr<CImplantDB> db(storage.getEntry(Storage::ImplantDB, ENTRY_READ));
    // With no catalogue file the entry still answers id 0 with catalogDefault, but reports no
    // data.
    ASSERT_NE(db->findType(0), nullptr);
    EXPECT_EQ(db->findType(0)->descriptor, CImplantTypeDescriptor::catalogDefault());
    EXPECT_FALSE(entry(Storage::ImplantDB)->hasData());
}

}  // namespace
}  // namespace data::test
