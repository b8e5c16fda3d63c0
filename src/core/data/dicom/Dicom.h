#pragma once

#include "base/Exception.h"
#include "base/Object.h"
#include "base/Singleton.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctag.h>

class DcmFileFormat;
class DcmItem;

namespace data
{
struct SDicomCheck;

//! Thrown by the DICOM reading steps; the loaders turn it into a false answer
//! and log the reason when one is given.
class CDicomLoadingFailure : public tvk::base::CException
{
public:
    explicit CDicomLoadingFailure(std::string reason = std::string()) : m_reason(std::move(reason))
    {
    }
    const char* what() const noexcept override { return "Failed to load DICOM image."; }
    //! What is wrong with the file, for the log; empty when it was logged already.
    const std::string& reason() const { return m_reason; }

private:
    std::string m_reason;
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

//! Lets the DICOM library read a file only after its structure was checked
//! (checkDicomFile): nothing the library would recurse into without bound
//! reaches it. With headerOnly the parse stops before the pixel data. False for
//! a file that is not DICOM, and, with a log line naming the file and the
//! problem, for one that is refused or that the library cannot read. walk,
//! when given, receives what the structure check found.
bool loadDicomFile(DcmFileFormat& file, const std::string& path, bool headerOnly,
                   SDicomCheck* walk = nullptr);

//! Each frame's image position, as the loaders pair them with frames (the
//! per-frame functional groups' plane positions of an enhanced file, else the
//! data set's own); false when a position is missing or damaged.
bool readFramePositions(DcmItem* dataset, std::vector<std::array<double, 3>>& positions);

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

    //! Reads the data set of a file up to its pixel data (path as UTF-8 bytes);
    //! large values stay on disk. False, without exception, when it is no
    //! readable DICOM file (loadDicomFile).
    bool open(const std::string& fileName);
    bool isLoaded() const { return m_loaded; }
    const std::string& getFileName() const { return m_fileName; }

    //! SeriesInstanceUID, empty when absent or nothing is open.
    std::string getSeriesUid() const;
    //! Appends the key of each frame's image position (the per-frame functional
    //! groups' plane positions of an enhanced file); false, appending nothing,
    //! when a position is missing, not finite or out of range.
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
