/*
 * Keeps the implant slots, writes and reads them as one document, and registers their storage
 * entries. Each CImplant holds a slot's placement, type and flags. CAllImplants walks the slot
 * entries through typed pointers: it writes a record block and then a placement block, reads both
 * back the same way, and invalidates each slot it fills. The record and placement layouts here are
 * the file format, so serialize and deserialize must change in step. registerImplantEntries ties
 * each slot to the patient data, which update() then examines.
 */
#include "data/implants/Implant.h"

#include "data/implants/ImplantDB.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/SerializationManager.h"
#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"

#include "module/BlockChannel.h"
#include "module/Serializer.h"

#include <cmath>
#include <cstring>

namespace data
{
using tvk::mod::Serializer::CReadFailed;
using tvk::mod::Serializer::CWriteFailed;

void CImplant::assign(const CImplant& o)
{
    // Only the implant's own fields are copied; the copy constructor builds fresh bases and then
    // calls this.
    m_slotId = o.m_slotId;
    m_placement = o.m_placement;
    m_type = o.m_type;
    m_visible = o.m_visible;
    m_movable = o.m_movable;
    m_labelShown = o.m_labelShown;
    m_status = o.m_status;
    m_number = o.m_number;
}

void CImplant::reset()
{
    m_slotId = -1;
    m_placement.makeIdentity();
    m_type = CImplantTypeDescriptor();
    m_visible = false;
    m_movable = false;
}

void CImplant::update(const CEntryChanges& changes)
{
    // Any other change, or a patient change whose every recorded flag carries 4, leaves the slot
    // alone. An emptied slot keeps its placement and type, but hasData() turns false.
    if (!changes.hasChanged(Storage::PatientData) || changes.checkFlagsAll(4)) return;
    m_slotId = -1;
    m_visible = false;
    m_movable = false;
}

void CImplant::serialize(tSerializer& s) const
{
    unsigned char type[CImplantTypeDescriptor::BYTE_SIZE];
    m_type.toBytes(type);
    // This order (slot id, visible byte, type bytes, number, status) is the record that
    // deserialize() reads back field by field.
    s.writeInt(m_slotId);
    s.writeBool(m_visible);
    s.writeBytes(type, sizeof(type));
    s.writeInt(m_number);
    s.writeInt(m_status);
}

void CImplant::deserialize(tSerializer& s)
{
    unsigned char type[CImplantTypeDescriptor::BYTE_SIZE];
    m_slotId = s.readInt();
    unsigned char visible = 0;
    s.readBytes(&visible, 1);
    m_visible = visible != 0;
    s.readBytes(type, sizeof(type));
    m_type = CImplantTypeDescriptor::fromBytes(type);
    m_number = s.readInt();
    const std::int32_t status = s.readInt();
    // Example: a stored 7 or -1 loads as FLAGGED, so only a stored 1 reads as verified.
    m_status = (status == NOT_VERIFIED || status == VERIFIED) ? status : FLAGGED;
}

osg::Vec3f CImplant::getDirection() const
{
    // Row vectors: (0, 0, 1) times the rotation is the third row of the 3x3 part.
    return osg::Vec3f(float(m_placement(2, 0)), float(m_placement(2, 1)), float(m_placement(2, 2)));
}

// ------------------------------------------------------------------ all implants

CDataStorage& CAllImplants::storage()
{
    return m_storage ? *m_storage : *CDataStorage::getInstance();
}

bool CAllImplants::hasData()
{
    for (int slot = 0; slot < Storage::IMPLANT_SLOTS; ++slot)
    {
        // With the pending update: a slot that a new patient volume emptied is not data.
        CObjectPtr<CImplant> implant(storage().getEntry(Storage::Implant + slot, ENTRY_READ));
        if (implant->hasData()) return true;
    }
    return false;
}

namespace
{
// Placement block: int32 slot count, then per slot the sixteen matrix values
// (row by row, as float64), the movable byte and the label byte.
constexpr std::int32_t PLACEMENT_SLOTS = Storage::IMPLANT_SLOTS;

void writePlacement(tSerializer& s, const CImplant& implant)
{
    const osg::Matrixd& m = implant.getPlacement();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) s.writeDouble(m(r, c));
    s.writeBool(implant.isMovable());
    s.writeBool(implant.isLabelShown());
}

struct SPlacement
{
    osg::Matrixd matrix;
    bool movable = false;
    bool labelShown = false;
};

SPlacement readPlacement(tSerializer& s)
{
    SPlacement p;
    double values[16];
    for (double& v : values) v = s.readDouble();
    // All sixteen values are read before the check, and a single NaN or infinite value throws
    // CReadFailed rather than giving a slot an undefined placement.
    for (double v : values)
        if (!std::isfinite(v)) throw CReadFailed();
    p.matrix.set(values);
    p.movable = s.readBool();
    p.labelShown = s.readBool();
    return p;
}

}  // namespace

void CAllImplants::serialize(tSerializer& s)
{
    // In raw mode the serializer writes no block header and the records go straight out.
    s.beginWrite(BLOCK_NAME, 0, tvk::mod::Entity::CHUNK_SIZE);
    for (int slot = 0; slot < Storage::IMPLANT_SLOTS; ++slot)
    {
        CObjectPtr<CImplant> implant(storage().getEntry(Storage::Implant + slot, ENTRY_READ));
        implant->serialize(s);
    }
    s.endWrite();
    // Raw output ends after the records, so a raw stream never holds placements.
    if (s.isRaw()) return;

    // The records carry no placement; older readers skip this block.
    s.beginWrite(PLACEMENT_BLOCK_NAME, 0, tvk::mod::Entity::CHUNK_SIZE);
    // The count lets the reader refuse a block written for another number of slots.
    s.writeInt(PLACEMENT_SLOTS);
    for (int slot = 0; slot < Storage::IMPLANT_SLOTS; ++slot)
    {
        CObjectPtr<CImplant> implant(storage().getEntry(Storage::Implant + slot, ENTRY_READ));
        writePlacement(s, *implant);
    }
    s.endWrite();
}

void CAllImplants::deserialize(tSerializer& s)
{
    s.beginRead(BLOCK_NAME);
    for (int slot = 0; slot < Storage::IMPLANT_SLOTS; ++slot)
    {
        // The typed pointer takes in any pending change (a new patient volume
        // read just before) first, so that it cannot empty the slot afterwards.
        CObjectPtr<CImplant> implant(storage().getEntry(Storage::Implant + slot, ENTRY_READ));
        implant->deserialize(s);
        // The slot's pointer is released before its entry is invalidated, so the invalidation
        // follows the completed record.
        implant.release();
        storage().invalidate(storage().getEntry(Storage::Implant + slot, ENTRY_READ).entry, 0);
    }
    s.endRead();
    // A file without the placement block leaves every slot's placement, movable flag and label
    // flag as they were before the read.
    if (!nextBlockIs(s, PLACEMENT_BLOCK_NAME)) return;
    s.beginRead(PLACEMENT_BLOCK_NAME);
    if (s.readInt() != PLACEMENT_SLOTS) throw CReadFailed();
    // All placements are read into this buffer first, so a throw on a bad value leaves every
    // slot's placement untouched.
    SPlacement placements[Storage::IMPLANT_SLOTS];
    for (SPlacement& p : placements) p = readPlacement(s);
    s.endRead();
    for (int slot = 0; slot < Storage::IMPLANT_SLOTS; ++slot)
    {
        CObjectPtr<CImplant> implant(storage().getEntry(Storage::Implant + slot, ENTRY_READ));
        implant->setPlacement(placements[slot].matrix);
        implant->setMovable(placements[slot].movable);
        implant->setLabelShown(placements[slot].labelShown);
        implant.release();
        storage().invalidate(storage().getEntry(Storage::Implant + slot, ENTRY_READ).entry, 0);
    }
}

// ------------------------------------------------------------------ registration

namespace
{
//! Holder of entry 1245: its reset reads the catalogue; nothing is saved.
class CImplantDBHolder : public CObjectHolder<CImplantDB>
{
public:
    static CStorableData* create() { return new CImplantDBHolder; }
    // The catalogue is loaded on reset; hasData() returns false and serialize and deserialize
    // write and read nothing.
    void reset() override { getObject()->load(); }
    bool hasData() override { return false; }
    void serialize(tSerializer&) override {}
    void deserialize(tSerializer&) override {}
};
}  // namespace

void registerImplantEntries(CStorableFactory& factory)
{
    // Each slot depends on the patient and auxiliary data, whose changes are what
    // CImplant::update() examines.
    for (int slot = 0; slot < Storage::IMPLANT_SLOTS; ++slot)
        factory.registerEntry(Storage::Implant + slot, &CObjectHolder<CImplant>::create,
                              {Storage::PatientData, Storage::AuxData});
    CStorableFactory::tIdSet slots;
    for (int slot = 0; slot < Storage::IMPLANT_SLOTS; ++slot) slots.insert(Storage::Implant + slot);
    // The all-implants entry depends on every slot, so a change to any slot also concerns it.
    factory.registerEntry(Storage::AllImplants, &CAllImplantsHolder::create, slots);
    factory.registerEntry(Storage::ImplantDB, &CImplantDBHolder::create);
}

}  // namespace data
