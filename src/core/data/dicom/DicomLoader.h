#pragma once

#include "base/Object.h"
#include "base/SharedPtr.h"
#include "base/Progress.h"

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class DcmItem;

namespace tvk::img
{
class CDensityVolume;
class CDicomSlice;
}  // namespace tvk::img

namespace data
{
class CSeries;

//! Bound of the directory scan; images and volumes keep tvk::img::SBounds.
struct SDicomLimits
{
    //! Files larger than this are not offered by the scan.
    static constexpr long long MAX_FILE_BYTES = 4LL << 30;
};

//! Walks a directory tree for DICOM series and loads slices from DICOM files.
class CDicomLoader : public tvk::base::CObject, public tvk::mod::CProgress
{
public:
    using tSliceList = std::vector<tvk::base::CSharedPtr<tvk::img::CDicomSlice>>;

    CDicomLoader() = default;
    ~CDicomLoader() override = default;

    //! Scans the tree breadth-first, each folder's entries sorted by name. Null
    //! when no DICOM file with a series UID was found; the caller takes the first reference.
    CSeries* scanDirectory(const std::wstring& directory);
    //! The same for a path given as the file system's bytes.
    CSeries* scanDirectoryUtf8(const std::string& directory);

    //! One frame (the middle one of a multi-frame file) into slice.
    static bool loadSlice(const std::wstring& directory, const std::string& fileName,
                          tvk::img::CDicomSlice& slice, bool withPixels);
    //! One new slice per frame, each paired with its own position, appended to slices.
    static bool loadSlices(const std::wstring& directory, const std::string& fileName,
                           tSliceList& slices, bool withPixels);
    //! The two above for a full path given as the file system's bytes.
    static bool loadSliceFile(const std::string& path, tvk::img::CDicomSlice& slice,
                              bool withPixels);
    //! A file read by loadSlicesFile without pixels, kept for loadPlanesFile,
    //! which then reads only its pixel data.
    struct SOpenedFile;
    using tOpenedFile = std::shared_ptr<SOpenedFile>;
    //! With keep (and without pixels) the whole file is read and kept there.
    static bool loadSlicesFile(const std::string& path, tSliceList& slices, bool withPixels,
                               tOpenedFile* keep = nullptr);

    //! Decodes frames of one file straight into planes of volume: each pair is
    //! (frame, plane); the overlap of image and plane is written, as
    //! CVolume::setPlaneXY copies it, and -1500 in the rest of the plane and in
    //! its margin: every voxel of the plane is written once. The file's geometry is checked as by
    //! loadSlicesFile, its description is not read. opened, when given, is the file as
    //! loadSlicesFile kept it, and is used instead of reading it again.
    static bool loadPlanesFile(const std::string& path,
                               const std::vector<std::pair<int, int>>& framePlanes,
                               tvk::img::CDensityVolume& volume, tOpenedFile opened = nullptr);

    //! Fills the description fields; throws CDicomLoadingFailure when a
    //! compulsory attribute is missing, the pixel spacing is not finite and
    //! positive or the slice thickness is not finite or negative.
    static void readTags(DcmItem* dataset, tvk::img::CDicomSlice& slice);
    //! Row and column directions and their normal, normalised; throws
    //! CDicomLoadingFailure without a data set and for non-finite, zero-length
    //! or parallel directions.
    static void readOrientation(DcmItem* dataset, double row[3], double column[3],
                                double normal[3]);

    const std::set<std::wstring>& getExtensions() const { return m_extensions; }
    void setExtensions(const std::set<std::wstring>& e) { m_extensions = e; }
    void setAcceptFilesWithoutExtension(bool b) { m_acceptNoExtension = b; }
    void setAcceptEveryFile(bool b) { m_acceptEveryFile = b; }

private:
    bool isOffered(const std::string& name) const;

    std::set<std::wstring> m_extensions;
    bool m_acceptNoExtension = false;
    bool m_acceptEveryFile = true;
};

//! Normalises v in place: below 1e-5 (as float), or of a length that overflows,
//! it becomes 0. False when it became 0.
bool normalizeVector(double v[3]);

}  // namespace data
