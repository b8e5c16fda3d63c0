/*
 * Keeps a density volume together with the description of its DICOM series and reads and writes
 * both. serialize writes the volume, a fixed block with series number and directions, and, unless
 * raw, the description block. deserialize reads everything into locals and checks bounds and
 * finite directions before it changes this object, so a throw leaves it untouched.
 * getChangedDensityData finds the density entry a change came through.
 */
#include "data/volume/DensityData.h"

#include "data/storage/SerializationManager.h"
#include "data/storage/Storage.h"
#include "data/storage/StorageIds.h"
#include "image/Bounds.h"
#include "image/DicomSlice.h"
#include "module/Serializer.h"
#include "module/VolumeForms.h"

#include <algorithm>
#include <cmath>

namespace data
{
namespace
{
// Scales to unit length; a zero vector is copied as it is, avoiding a division by zero. Example:
// (3, 4, 0) becomes (0.6, 0.8, 0).
void setUnit(double out[3], const double in[3])
{
    const double length = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2]);
    for (int i = 0; i < 3; ++i) out[i] = length > 0.0 ? in[i] / length : in[i];
}
}  // namespace

CDensityData::CDensityData() = default;

void CDensityData::clear()
{
    resize(DEFAULT_SIZE, DEFAULT_SIZE, DEFAULT_SIZE, DEFAULT_MARGIN);
    fill(-1500);
    setVoxel(1.0, 1.0, 1.0);
    clearDicomInfo();
    // The flag, not the volume's size, is what hasData reads, so it has to be cleared here too.
    m_hasPatientData = false;
}

void CDensityData::clearDicomInfo()
{
    m_seriesNumber = 0;
    m_patientName.clear();
    m_patientId.clear();
    m_modality.clear();
    m_seriesUid.clear();
    m_creationDate.clear();
    m_creationTime.clear();
    m_spareText.clear();
    setRowDirection(1.0, 0.0, 0.0);
    setColumnDirection(0.0, 1.0, 0.0);
}

void CDensityData::setDicomInfo(const tvk::img::CDicomSlice& slice)
{
    m_seriesNumber = slice.getSeriesNumber();
    m_patientName = slice.getPatientName();
    m_patientId = slice.getPatientId();
    m_modality = slice.getModality();
    m_seriesUid = slice.getSeriesUid();
    m_creationDate = slice.getCreationDate();
    m_creationTime = slice.getCreationTime();
    m_spareText = slice.getSpareText1();
    setUnit(m_rowDirection, slice.getRowDirection());
    setUnit(m_columnDirection, slice.getColumnDirection());
}

void CDensityData::setRowDirection(double x, double y, double z)
{
    m_rowDirection[0] = x;
    m_rowDirection[1] = y;
    m_rowDirection[2] = z;
}

void CDensityData::setColumnDirection(double x, double y, double z)
{
    m_columnDirection[0] = x;
    m_columnDirection[1] = y;
    m_columnDirection[2] = z;
}

namespace
{
void writeText(tSerializer& s, const std::string& text)
{
    // The byte count comes first, with no terminator after the bytes; an empty string writes only
    // a count of 0.
    s.writeUInt(static_cast<std::uint32_t>(text.size()));
    if (!text.empty()) s.writeBytes(text.data(), static_cast<int>(text.size()));
}

//! Read in pieces, so that a damaged count fails at the short read instead of
//! asking for memory the file does not back.
std::string readText(tSerializer& s)
{
    std::uint32_t left = s.readUInt();
    std::string text;
    char piece[256];
    while (left > 0)
    {
        // Example: 600 bytes are read as pieces of 256, 256 and 88.
        const std::uint32_t n = std::min<std::uint32_t>(left, sizeof(piece));
        s.readBytes(piece, static_cast<int>(n));
        text.append(piece, n);
        left -= n;
    }
    return text;
}
}  // namespace

void CDensityData::serialize(tSerializer& s) const
{
    tvk::mod::serialize(s, static_cast<const tvk::img::CDensityVolume&>(*this));
    s.beginWrite("DensityData", 0, 4096);
    s.writeInt(m_seriesNumber);
    for (double v : m_rowDirection) s.writeDouble(v);
    for (double v : m_columnDirection) s.writeDouble(v);
    s.endWrite();
    // A raw reader cannot tell whether an optional block follows.
    if (s.isRaw()) return;
    s.beginWrite(DESCRIPTION_BLOCK, 0, 4096);
    for (const std::string* text : {&m_patientName, &m_patientId, &m_modality, &m_seriesUid,
                                    &m_creationDate, &m_creationTime})
        writeText(s, *text);
    s.endWrite();
}

void CDensityData::deserialize(tSerializer& s)
{
    // Read aside and checked against the bounds every load keeps: a damaged
    // block leaves this volume as it was.
    tvk::img::CDensityVolume volume(0, 0, 0, getMargin());
    tvk::mod::deserialize(s, volume);
    s.beginRead("DensityData");
    const int seriesNumber = s.readInt();
    double row[3], column[3];
    for (double& v : row) v = s.readDouble();
    for (double& v : column) v = s.readDouble();
    s.endRead();
    // Checked after the fixed block is fully read, and before anything of this object changes.
    if (!isWithinBounds(volume)) throw tvk::mod::Serializer::CReadFailed();
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(row[i]) || !std::isfinite(column[i]))
            throw tvk::mod::Serializer::CReadFailed();
    // Stay empty when no description block follows, so such a file clears any earlier description.
    std::string texts[6];
    if (nextBlockIs(s, DESCRIPTION_BLOCK))
    {
        s.beginRead(DESCRIPTION_BLOCK);
        for (std::string& text : texts) text = readText(s);
        s.endRead();
    }
    // From here on this object changes: the checked copy becomes its volume, then mirrorMargin is
    // applied to the margin.
    makeRef(volume);
    mirrorMargin();
    m_seriesNumber = seriesNumber;
    std::copy(row, row + 3, m_rowDirection);
    std::copy(column, column + 3, m_columnDirection);
    m_patientName = texts[0];
    m_patientId = texts[1];
    m_modality = texts[2];
    m_seriesUid = texts[3];
    m_creationDate = texts[4];
    m_creationTime = texts[5];
    // Set on every load that gets this far, whatever the content.
    m_hasPatientData = true;
}

bool isWithinBounds(const tvk::img::CDensityVolume& volume)
{
    using tvk::img::SBounds;
    return SBounds::isVolumeSize(volume.getXSize(), volume.getYSize(), volume.getZSize(),
                                 volume.getMargin()) &&
           SBounds::isVoxelSize(volume.getDX(), volume.getDY(), volume.getDZ());
}

void CDensityData::update(const CEntryChanges& changes)
{
    // Entry 101 itself ignores its updates.
    if (changes.getEntryId() != Storage::AuxData) return;
    // Only changes coming through entry AuxData count; a patient-data change whose flags all carry
    // 4 keeps the contents.
    if (changes.hasChanged(Storage::PatientData) && !changes.checkFlagsAll(4)) clear();
}

SEntryRef CDataStorage::getChangedDensityData(const CEntryChanges& changes, int flags)
{
    const auto& ids = changes.getIds();
    // Searched from the back, so the last listed id holding density data wins; ids outside the
    // storage range are skipped before m_entries is indexed.
    for (auto it = ids.rbegin(); it != ids.rend(); ++it)
    {
        if (*it < Storage::MIN_ID || *it > Storage::MAX_ID) continue;
        CStorageEntry* entry = m_entries[*it].get();
        if (entry->getId() == *it && entry->holds<CDensityData>()) return {entry, flags};
    }
    // No listed id holds density data.
    throw Storage::CUnknowEntry();
}

}  // namespace data
