#pragma once

#include "data/storage/EntryFlags.h"
#include "data/storage/StorableData.h"
#include "image/DensityVolume.h"

#include <string>

namespace tvk::img
{
class CDicomSlice;
}

namespace data
{
//! Entries 101 and 201: a density volume with a short description of the DICOM
//! series it came from.
class CDensityData : public tvk::img::CDensityVolume
{
public:
    //! Sizes of the empty default volume.
    static constexpr int DEFAULT_SIZE = 64;

    //! An empty volume and an empty description; the holder's reset then clears it.
    CDensityData();

    //! The default content: 64 x 64 x 64 voxels of -1500 with margin 3, voxel size
    //! 1 mm, no description and no patient data.
    void clear();
    void reset() { clear(); }
    //! Series number 0, texts empty, directions (1, 0, 0) and (0, 1, 0); the volume stays.
    void clearDicomInfo();
    //! Copies the description of a DICOM slice, directions normalised.
    void setDicomInfo(const tvk::img::CDicomSlice& slice);

    //! Block after "DensityData" with whose volume it is: patient name, patient id,
    //! modality, series UID, creation date and time, each as uint32 byte count and
    //! UTF-8 bytes. Readers that do not know it skip it.
    static constexpr const char* DESCRIPTION_BLOCK = "PatientDescription";

    //! The density volume's blocks, block "DensityData" (series number, directions),
    //! then, unless raw, the description block.
    void serialize(tSerializer& s) const;
    //! Reads what serialize writes, the description when it follows (texts stay empty
    //! otherwise); the volume then holds patient data. Sizes, voxel sizes and
    //! directions outside the bounds of every load throw CReadFailed and leave the
    //! volume as it was.
    void deserialize(tSerializer& s);

    //! Entry 201 goes back to its defaults when 101 changes without flag 4.
    void update(const CEntryChanges& changes);

    //! Whether the volume is patient data (imported, loaded or read from a workspace)
    //! rather than the empty default. Kept apart from the volume's size, so that a
    //! real 64 x 64 x 64 volume is data too.
    bool hasData() const { return m_hasPatientData; }
    void setPatientData(bool has) { m_hasPatientData = has; }

    int getSeriesNumber() const { return m_seriesNumber; }
    void setSeriesNumber(int n) { m_seriesNumber = n; }
    const std::string& getPatientName() const { return m_patientName; }
    const std::string& getPatientId() const { return m_patientId; }
    const std::string& getModality() const { return m_modality; }
    const std::string& getSeriesUid() const { return m_seriesUid; }
    const std::string& getCreationDate() const { return m_creationDate; }
    const std::string& getCreationTime() const { return m_creationTime; }
    const std::string& getSpareText() const { return m_spareText; }
    const double* getRowDirection() const { return m_rowDirection; }
    const double* getColumnDirection() const { return m_columnDirection; }
    void setRowDirection(double x, double y, double z);
    void setColumnDirection(double x, double y, double z);

private:
    int m_seriesNumber = 0;
    std::string m_patientName;
    std::string m_patientId;
    std::string m_modality;
    std::string m_seriesUid;
    std::string m_creationDate;
    std::string m_creationTime;
    std::string m_spareText;
    double m_rowDirection[3] = {0.0, 0.0, 0.0};
    double m_columnDirection[3] = {0.0, 0.0, 0.0};
    bool m_hasPatientData = false;
};

//! Whether the sizes and voxel sizes of a volume are inside the bounds that
//! the import, the volume load and the workspace load all keep (tvk::img::SBounds).
bool isWithinBounds(const tvk::img::CDensityVolume& volume);

//! The stored form as a whole file's root (tvk::mod::CChannelSerializer::writeRoot).
inline void serialize(tSerializer& s, const CDensityData& object) { object.serialize(s); }
inline void deserialize(tSerializer& s, CDensityData& object) { object.deserialize(s); }

}  // namespace data
