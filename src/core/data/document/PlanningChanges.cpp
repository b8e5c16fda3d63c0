/*
 * Tracks whether the open planning differs from its last saved state in two ways. The three large
 * entries watched from construction only raise a flag through changed(). The implants and the arch
 * are copied by implants() and arch() at markSaved() and compared by value in hasChanges().
 * markSaved() must follow each save, load or import, since the flag and the copies are the state
 * both depend on.
 */
#include "data/document/PlanningChanges.h"

#include "data/curve/DentalCurve.h"
#include "data/implants/Implant.h"
#include "data/models/Model.h"
#include "data/models/ModelManager.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/storage/StorageIds.h"
#include "data/volume/DensityData.h"

#include <algorithm>
#include <iterator>

namespace data
{
CPlanningChanges::CPlanningChanges(CDataStorage& storage) : m_storage(storage)
{
    // Only these three are watched; the implants and the dental curve need no notification because
    // hasChanges() reads them again and compares them.
    for (int id : {Storage::PatientData, Storage::RegionData, Storage::Model1})
        m_storage.connect(id, this);
}

CPlanningChanges::~CPlanningChanges() = default;

void CPlanningChanges::changed(CStorageEntry* entry)
{
    // A model change still counts unless every flag recorded for it carries the appearance-only
    // flag, so one mixed change is enough to mark an edit.
    if (entry->getId() == Storage::Model1 &&
        entry->getToldFlags().checkFlagsAll(FLAG_MODEL_APPEARANCE_ONLY))
        return;
    m_changed = true;
}

void CPlanningChanges::markSaved()
{
    // The model tells the flags recorded since its last update: an older mesh change
    // still pending would make a later change of its look count as an edit.
    if (m_storage.hasEntry(Storage::Model1))
        CObjectPtr<CModel> model(m_storage.getEntry(Storage::Model1, ENTRY_READ));
    m_implants = implants();
    m_arch = arch();
    m_changed = false;
}

bool CPlanningChanges::hasChanges()
{
    if (!m_storage.hasEntry(Storage::PatientData)) return false;
    {
        // The inner scope drops the volume pointer before implants() and arch() open other
        // entries.
        CObjectPtr<CDensityData> volume(m_storage.getEntry(Storage::PatientData, ENTRY_READ));
        if (!volume->hasData()) return false;
    }
    // Example: an implant moved and then moved back yields equal records, so only m_changed can
    // make this true for it.
    return m_changed || implants() != m_implants || !(arch() == m_arch);
}

std::vector<CPlanningChanges::SImplant> CPlanningChanges::implants()
{
    // Every slot starts default, so a missing entry and an unused one compare equal whatever they
    // held before.
    std::vector<SImplant> list(Storage::IMPLANT_SLOTS);
    for (int slot = 0; slot < Storage::IMPLANT_SLOTS; ++slot)
    {
        if (!m_storage.hasEntry(Storage::Implant + slot)) continue;
        CObjectPtr<CImplant> implant(m_storage.getEntry(Storage::Implant + slot, ENTRY_READ));
        SImplant& s = list[slot];
        s.used = implant->hasData();
        if (!s.used) continue;
        s.placement = implant->getPlacement();
        unsigned char type[CImplantTypeDescriptor::BYTE_SIZE];
        implant->getType().toBytes(type);
        std::copy(std::begin(type), std::end(type), s.type.begin());
        s.status = implant->getStatus();
    }
    return list;
}

CPlanningChanges::SArch CPlanningChanges::arch()
{
    SArch a;
    if (!m_storage.hasEntry(Storage::DentalCurve)) return a;
    CObjectPtr<CDentalCurve> curve(m_storage.getEntry(Storage::DentalCurve, ENTRY_READ));
    if (const osg::Vec3dArray* points = curve->getControlArray())
        a.points.assign(points->begin(), points->end());
    a.width = curve->getWidth();
    a.offset = curve->getOffset();
    return a;
}

}  // namespace data
