#pragma once

#include "image/Slice.h"

#include <string>

namespace tvk::img
{
//! One DICOM image: its 16-bit pixels and geometry (the slice) with the DICOM
//! description it came from. Texts are bytes as the reader delivers them.
//! The slice position holds the dot product of the image position and the
//! slice normal.
class CDicomSlice : public CSlice
{
public:
    //! Empty 0 x 0 image with margin 16, window 1000 / 1000, identity orientation.
    CDicomSlice() = default;
    //! Own copy of the pixels, margins included, and of every field.
    CDicomSlice(const CDicomSlice& other) = default;
    ~CDicomSlice() override;

    //! Pixels as copyFrom, the slice geometry and every DICOM field; the size stays.
    virtual CDicomSlice& operator=(const CDicomSlice& other);
    //! Pixels as copyFrom and the slice geometry; the DICOM fields stay.
    virtual CDicomSlice& operator=(const CSlice& other);
    //! Pixels only (copyFrom).
    virtual CDicomSlice& operator=(const tImage& other);

    //! (0010,0010) PatientName
    const std::string& getPatientName() const { return m_patientName; }
    void setPatientName(const std::string& value) { m_patientName = value; }
    //! (0010,0020) PatientID
    const std::string& getPatientId() const { return m_patientId; }
    void setPatientId(const std::string& value) { m_patientId = value; }
    //! (0010,0030) PatientBirthDate
    const std::string& getBirthDate() const { return m_birthDate; }
    void setBirthDate(const std::string& value) { m_birthDate = value; }
    //! (0010,0040) PatientSex
    const std::string& getSex() const { return m_sex; }
    void setSex(const std::string& value) { m_sex = value; }
    //! (0010,4000) PatientComments
    const std::string& getPatientComments() const { return m_patientComments; }
    void setPatientComments(const std::string& value) { m_patientComments = value; }
    //! (0020,000D) StudyInstanceUID
    const std::string& getStudyUid() const { return m_studyUid; }
    void setStudyUid(const std::string& value) { m_studyUid = value; }
    //! (0020,0010) StudyID
    const std::string& getStudyId() const { return m_studyId; }
    void setStudyId(const std::string& value) { m_studyId = value; }
    //! (0008,0020) StudyDate
    const std::string& getStudyDate() const { return m_studyDate; }
    void setStudyDate(const std::string& value) { m_studyDate = value; }
    //! (0008,1030) StudyDescription
    const std::string& getStudyDescription() const { return m_studyDescription; }
    void setStudyDescription(const std::string& value) { m_studyDescription = value; }
    //! (0020,000E) SeriesInstanceUID
    const std::string& getSeriesUid() const { return m_seriesUid; }
    void setSeriesUid(const std::string& value) { m_seriesUid = value; }
    //! (0020,0011) SeriesNumber
    int getSeriesNumber() const { return m_seriesNumber; }
    void setSeriesNumber(int value) { m_seriesNumber = value; }
    //! (0008,0060) Modality
    const std::string& getModality() const { return m_modality; }
    void setModality(const std::string& value) { m_modality = value; }
    //! (0008,0012) InstanceCreationDate
    const std::string& getCreationDate() const { return m_creationDate; }
    void setCreationDate(const std::string& value) { m_creationDate = value; }
    //! (0008,0013) InstanceCreationTime
    const std::string& getCreationTime() const { return m_creationTime; }
    void setCreationTime(const std::string& value) { m_creationTime = value; }
    //! (0008,103E) SeriesDescription
    const std::string& getSeriesDescription() const { return m_seriesDescription; }
    void setSeriesDescription(const std::string& value) { m_seriesDescription = value; }
    //! (0020,0013) InstanceNumber
    //! SOP Instance UID of the file, and which of its frames this is (0 for a
    //! single-frame file): the same pair twice is one image read twice.
    const std::string& getInstanceUid() const { return m_instanceUid; }
    void setInstanceUid(const std::string& value) { m_instanceUid = value; }
    int getFrame() const { return m_frame; }
    void setFrame(int value) { m_frame = value; }

    int getInstanceNumber() const { return m_instanceNumber; }
    void setInstanceNumber(int value) { m_instanceNumber = value; }
    //! (0028,1050) WindowCenter
    int getWindowCenter() const { return m_windowCenter; }
    void setWindowCenter(int value) { m_windowCenter = value; }
    //! (0028,1051) WindowWidth
    int getWindowWidth() const { return m_windowWidth; }
    void setWindowWidth(int value) { m_windowWidth = value; }
    //! not filled by the loaders
    const std::string& getSpareText1() const { return m_spareText1; }
    void setSpareText1(const std::string& value) { m_spareText1 = value; }
    //! not filled by the loaders
    int getSpareInt() const { return m_spareInt; }
    void setSpareInt(int value) { m_spareInt = value; }
    //! (0028,0103) PixelRepresentation
    int getPixelRepresentation() const { return m_pixelRepresentation; }
    void setPixelRepresentation(int value) { m_pixelRepresentation = value; }
    //! (0020,0032) ImagePositionPatient, millimetres
    const double* getImagePosition() const { return m_imagePosition; }
    void setImagePosition(double x, double y, double z)
    {
        m_imagePosition[0] = x;
        m_imagePosition[1] = y;
        m_imagePosition[2] = z;
    }
    //! (0020,0037) ImageOrientationPatient values 0 to 2
    const double* getRowDirection() const { return m_rowDirection; }
    void setRowDirection(double x, double y, double z)
    {
        m_rowDirection[0] = x;
        m_rowDirection[1] = y;
        m_rowDirection[2] = z;
    }
    //! (0020,0037) ImageOrientationPatient values 3 to 5
    const double* getColumnDirection() const { return m_columnDirection; }
    void setColumnDirection(double x, double y, double z)
    {
        m_columnDirection[0] = x;
        m_columnDirection[1] = y;
        m_columnDirection[2] = z;
    }
    //! not filled by the loaders
    const std::string& getSpareText2() const { return m_spareText2; }
    void setSpareText2(const std::string& value) { m_spareText2 = value; }
    //! (0008,0008) ImageType, first value
    const std::string& getImageType() const { return m_imageType; }
    void setImageType(const std::string& value) { m_imageType = value; }
    //! (0018,0022) ScanOptions
    const std::string& getScanOptions() const { return m_scanOptions; }
    void setScanOptions(const std::string& value) { m_scanOptions = value; }

    //! Copies the DICOM fields only.
    void copyDicomInfo(const CDicomSlice& other);

private:
    std::string m_patientName;
    std::string m_patientId;
    std::string m_birthDate;
    std::string m_sex;
    std::string m_patientComments;
    std::string m_studyUid;
    std::string m_studyId;
    std::string m_studyDate;
    std::string m_studyDescription;
    std::string m_seriesUid;
    int m_seriesNumber = 0;
    std::string m_modality;
    std::string m_creationDate;
    std::string m_creationTime;
    std::string m_seriesDescription;
    int m_instanceNumber = 0;
    std::string m_instanceUid;
    int m_frame = 0;
    int m_windowCenter = 1000;
    int m_windowWidth = 1000;
    std::string m_spareText1;
    int m_spareInt = 0;
    int m_pixelRepresentation = 0;
    double m_imagePosition[3] = {0.0, 0.0, 0.0};
    double m_rowDirection[3] = {1.0, 0.0, 0.0};
    double m_columnDirection[3] = {0.0, 1.0, 0.0};
    std::string m_spareText2;
    std::string m_imageType;
    std::string m_scanOptions;
};

}  // namespace tvk::img
