/*
 * Assignment for DICOM slices works at three levels. From a full DICOM slice it copies pixels,
 * geometry and every DICOM field. From a plain slice it copies pixels and geometry and keeps the
 * DICOM fields. From a bare image it copies only the common pixels through copyFrom. copyDicomInfo
 * is the single list of DICOM fields, so a new field has to be added there as well.
 */
#include "image/DicomSlice.h"

#include <algorithm>

namespace tvk::img
{
CDicomSlice::~CDicomSlice() = default;

CDicomSlice& CDicomSlice::operator=(const CDicomSlice& other)
{
    // Self-assignment returns at once and skips the field-by-field copy.
    if (&other == this) return *this;
    CSlice::operator=(other);
    copyDicomInfo(other);
    return *this;
}

CDicomSlice& CDicomSlice::operator=(const CSlice& other)
{
    CSlice::operator=(other);
    return *this;
}

CDicomSlice& CDicomSlice::operator=(const tImage& other)
{
    copyFrom(other);
    return *this;
}

void CDicomSlice::copyDicomInfo(const CDicomSlice& other)
{
    m_patientName = other.m_patientName;
    m_patientId = other.m_patientId;
    m_birthDate = other.m_birthDate;
    m_sex = other.m_sex;
    m_patientComments = other.m_patientComments;
    m_studyUid = other.m_studyUid;
    m_studyId = other.m_studyId;
    m_studyDate = other.m_studyDate;
    m_studyDescription = other.m_studyDescription;
    m_seriesUid = other.m_seriesUid;
    m_seriesNumber = other.m_seriesNumber;
    m_modality = other.m_modality;
    m_creationDate = other.m_creationDate;
    m_creationTime = other.m_creationTime;
    m_seriesDescription = other.m_seriesDescription;
    m_instanceNumber = other.m_instanceNumber;
    m_instanceUid = other.m_instanceUid;
    m_frame = other.m_frame;
    m_windowCenter = other.m_windowCenter;
    m_windowWidth = other.m_windowWidth;
    m_spareText1 = other.m_spareText1;
    m_spareInt = other.m_spareInt;
    m_pixelRepresentation = other.m_pixelRepresentation;
    // The position and direction members are fixed arrays of three doubles, so each is copied
    // element by element.
    std::copy_n(other.m_imagePosition, 3, m_imagePosition);
    std::copy_n(other.m_rowDirection, 3, m_rowDirection);
    std::copy_n(other.m_columnDirection, 3, m_columnDirection);
    m_spareText2 = other.m_spareText2;
    m_imageType = other.m_imageType;
    m_scanOptions = other.m_scanOptions;
}

}  // namespace tvk::img
