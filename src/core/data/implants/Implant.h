#pragma once

#include "data/storage/EntryFlags.h"
#include "data/implants/ImplantTypeDescriptor.h"
#include "data/storage/StorableData.h"
#include "data/storage/StorageIds.h"

#include "base/Object.h"
#include "base/Serializable.h"

#include <osg/Matrixd>
#include <osg/Vec3f>

#include <cstdint>
#include <string>

namespace data
{
class CDataStorage;
class CStorableFactory;

//! One implant slot (entries 1201 to 1220). Placements are in volume millimetres:
//! the translation is the entry point, the rotation turns +Z onto the axis towards the apex.
class CImplant : public tvk::base::CObject, public tvk::mod::CSerializable
{
public:
    //! Verification states.
    enum EStatus
    {
        NOT_VERIFIED = 0,
        VERIFIED = 1,
        FLAGGED = 2,
    };

    //! Bytes of the stored record.
    static constexpr int RECORD_SIZE = 61;

    CImplant() = default;
    CImplant(const CImplant& other) : tvk::base::CObject(), tvk::mod::CSerializable()
    {
        assign(other);
    }
    CImplant& operator=(const CImplant& other)
    {
        assign(other);
        return *this;
    }
    ~CImplant() override = default;

    //! Empties the slot; number, status and the label flag stay.
    void reset();
    //! A change of the patient data empties the slot unless every recorded flag carries 4.
    void update(const CEntryChanges& changes);
    bool hasData() const { return m_slotId != -1; }

    //! The 61-byte record: slot id, visible, type, number, status. No placement.
    void serialize(tSerializer& s) const;
    //! Reads the record; a stored status other than 0 or 1 becomes 2.
    void deserialize(tSerializer& s);

    //! The implant axis from the entry point towards the apex.
    osg::Vec3f getDirection() const;
    //! The entry point (the placement's translation).
    osg::Vec3d getEntryPoint() const { return m_placement.getTrans(); }

    int getSlotId() const { return m_slotId; }
    void setSlotId(int id) { m_slotId = id; }
    const osg::Matrixd& getPlacement() const { return m_placement; }
    void setPlacement(const osg::Matrixd& m) { m_placement = m; }
    const CImplantTypeDescriptor& getType() const { return m_type; }
    void setType(const CImplantTypeDescriptor& t) { m_type = t; }
    bool isVisible() const { return m_visible; }
    void setVisible(bool v) { m_visible = v; }
    bool isMovable() const { return m_movable; }
    void setMovable(bool v) { m_movable = v; }
    bool isLabelShown() const { return m_labelShown; }
    void setLabelShown(bool v) { m_labelShown = v; }
    int getStatus() const { return m_status; }
    void setStatus(int s) { m_status = s; }
    int getNumber() const { return m_number; }
    //! The implant's number in decimal, as its label shows it.
    std::string getNumberText() const { return std::to_string(m_number); }
    void setNumber(int n) { m_number = n; }

private:
    void assign(const CImplant& o);

    std::int32_t m_slotId = -1;
    osg::Matrixd m_placement;
    CImplantTypeDescriptor m_type;
    bool m_visible = false;
    bool m_movable = false;
    bool m_labelShown = false;
    std::int32_t m_status = NOT_VERIFIED;
    std::int32_t m_number = -1;
};

//! Entry 1200: the twenty implant slots as one document. Writes block "CAllImplants"
//! (twenty records, unused slots included) and after it block "ImplantPlacements"
//! with what the records lack: the placement matrices and the movable and label flags.
class CAllImplants : public tvk::base::CObject, public tvk::mod::CSerializable
{
public:
    static constexpr const char* BLOCK_NAME = "CAllImplants";
    static constexpr const char* PLACEMENT_BLOCK_NAME = "ImplantPlacements";

    //! Works on the given storage; null means the storage singleton.
    explicit CAllImplants(CDataStorage* storage = nullptr) : m_storage(storage) {}
    //! Works on the storage whose entry holds it.
    void attach(CDataStorage& storage) { m_storage = &storage; }

    //! True when some slot is used.
    bool hasData();
    void serialize(tSerializer& s);
    //! Reads the records and, when the file has it, the placement block; invalidates every slot.
    void deserialize(tSerializer& s);

private:
    CDataStorage& storage();

    CDataStorage* m_storage;
};

//! Holder of entry 1200: update and reset do nothing.
class CAllImplantsHolder : public CObjectHolder<CAllImplants>
{
public:
    using CObjectHolder<CAllImplants>::CObjectHolder;
    static CStorableData* create() { return new CAllImplantsHolder; }
    void update(const CEntryChanges&) override {}
    void reset() override {}
};

//! Registers entries 1201 to 1220 (depending on 101 and 201), 1200 (depending on the
//! twenty slots) and 1245 (the catalogue) with the factory; the first registration wins.
void registerImplantEntries(CStorableFactory& factory);

}  // namespace data
