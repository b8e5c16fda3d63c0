#pragma once

#include "base/Exception.h"
#include "base/Object.h"
#include "base/Singleton.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctag.h>

class DcmFileFormat;
class DcmItem;

namespace data
{
//! Thrown by the DICOM reading steps; the loaders turn it into a false answer.
class CDicomLoadingFailure : public tvk::base::CException
{
public:
    const char* what() const noexcept override { return "Failed to load DICOM image."; }
};

//! Ordered set of DICOM tags (by group, then element).
class CDicomTagSet
{
public:
    virtual ~CDicomTagSet() = default;

    void insert(const DcmTag& tag);
    //! True when a tag of the same group and element is held; the VR plays no part.
    bool contains(const DcmTagKey& key) const;

private:
    std::vector<DcmTag> m_tags;
};

//! Attributes without which a file is refused.
class CCompulsoryTags : public tvk::base::CSingleton<CCompulsoryTags, 1024>, public CDicomTagSet
{
    friend class tvk::base::CSingleton<CCompulsoryTags, 1024>;

protected:
    CCompulsoryTags();
};

//! Registers DCMTK's JPEG decoders and silences its logger; safe to call from
//! any thread, does the work once per process.
void initDicomLibrary();

//! Converts a text of a data set to UTF-8 by its Specific Character Set
//! (0008,0005); bytes that are not valid UTF-8 and cannot be converted are read
//! as ISO-8859-1.
std::string dicomTextToUtf8(DcmItem& dataset, const std::string& text);

//! Wide text (UTF-32 on Linux) to UTF-8 and back; unpaired surrogates and
//! invalid bytes give an empty result.
std::string wideToUtf8(const std::wstring& text);
std::wstring utf8ToWide(const std::string& text);

//! True when the bytes form valid UTF-8.
bool isValidUtf8(const std::string& text);

//! Light header reader used by the directory scan: no pixels are read.
class CDicom : public tvk::base::CObject
{
public:
    //! Image position rounded to 1 micrometre, x, y, z.
    using tPositionKey = std::array<std::int64_t, 3>;

    CDicom();
    ~CDicom() override;
    CDicom(const CDicom&) = delete;
    CDicom& operator=(const CDicom&) = delete;

    //! Reads the header and data set of a file (path as UTF-8 bytes); large
    //! values stay on disk. False, without exception, when it is no readable DICOM file.
    bool open(const std::string& fileName);
    bool isLoaded() const { return m_loaded; }
    const std::string& getFileName() const { return m_fileName; }

    //! SeriesInstanceUID, empty when absent or nothing is open.
    std::string getSeriesUid() const;
    //! Appends the key of every ImagePositionPatient occurrence; false when an
    //! occurrence is not finite or out of range (nothing appended for it).
    bool getPositionKeys(std::vector<tPositionKey>& keys) const;

    //! Key of a position in millimetres; false for a non-finite position or one
    //! beyond a kilometre from the origin.
    static bool makePositionKey(double x, double y, double z, tPositionKey& key);

private:
    DcmFileFormat* m_file;
    bool m_loaded = false;
    std::string m_fileName;
};

}  // namespace data
