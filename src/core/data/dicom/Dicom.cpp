/*
 * Reads DICOM files with DCMTK and turns their text and positions into forms the rest of the
 * program uses. Loading first runs the file check, then sets up the library once per process, and
 * then reads either the header up to the pixel data or the whole file. CDicom opens headers that
 * way and reads the series UID and frame positions from the loaded dataset. Text helpers convert
 * between UTF-8, wide strings and the declared character set, and the sorted tag set gives
 * logarithmic insert and lookup.
 */
#include "data/dicom/Dicom.h"

#include "base/Log.h"
#include "data/dicom/DicomCheck.h"
#include "image/Bounds.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcspchrs.h>
#include <dcmtk/dcmdata/dcstack.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/oflog/oflog.h>

namespace data
{
// Keeps m_tags sorted by (group, element) with no duplicates. lower_bound finds the first tag not
// below the key, and an equal tag there means the key is already present, so the first insert of a
// key wins.
void CDicomTagSet::insert(const DcmTag& tag)
{
    const DcmTagKey key(tag.getGroup(), tag.getElement());
    auto it = std::lower_bound(m_tags.begin(), m_tags.end(), key,
                               [](const DcmTag& a, const DcmTagKey& k)
                               { return DcmTagKey(a.getGroup(), a.getElement()) < k; });
    if (it != m_tags.end() && it->getGroup() == key.getGroup() &&
        it->getElement() == key.getElement())
        return;
    m_tags.insert(it, tag);
}

bool CDicomTagSet::contains(const DcmTagKey& key) const
{
    const DcmTagKey k(key.getGroup(), key.getElement());
    // The generic comparator takes both DcmTag and DcmTagKey arguments because binary_search
    // compares in both directions; it relies on the order that insert keeps.
    return std::binary_search(m_tags.begin(), m_tags.end(), k,
                              [](const auto& a, const auto& b) {
                                  return DcmTagKey(a.getGroup(), a.getElement()) <
                                         DcmTagKey(b.getGroup(), b.getElement());
                              });
}

CCompulsoryTags::CCompulsoryTags()
{
    insert(DcmTag(DCM_PatientName));
    insert(DcmTag(DCM_PatientID));
    insert(DcmTag(DCM_StudyInstanceUID));
    insert(DcmTag(DCM_SeriesInstanceUID));
    insert(DcmTag(DCM_ImagePositionPatient));
}

void initDicomLibrary()
{
    static std::once_flag once;
    // std::call_once runs the setup exactly once even when several threads load files at the same
    // time; every later call returns at once.
    std::call_once(once,
                   []
                   {
                       // The process keeps the decoders for its whole life: registering and
                       // cleaning up per file races when files are loaded in parallel.
                       OFLog::configure(OFLogger::OFF_LOG_LEVEL);
                       DJDecoderRegistration::registerCodecs(EDC_photometricInterpretation,
                                                             EUC_default, EPC_default, OFFalse);
                   });
}

bool isValidUtf8(const std::string& text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n)
    {
        const unsigned char c = s[i];
        int follow;
        unsigned int cp;
        // ASCII bytes are one-byte characters. Lead bytes C2-DF, E0-EF and F0-F4 start two-,
        // three- and four-byte forms. C0, C1 and F5-FF can only start overlong or out-of-range
        // forms and are rejected.
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        else if (c >= 0xC2 && c <= 0xDF)
        {
            follow = 1;
            cp = c & 0x1F;
        }
        else if (c >= 0xE0 && c <= 0xEF)
        {
            follow = 2;
            cp = c & 0x0F;
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
            follow = 3;
            cp = c & 0x07;
        }
        else
        {
            return false;
        }
        // The lead byte needs follow more bytes after it: a two-byte lead in the last position
        // gives n - i = 1 <= 1 and fails.
        if (n - i <= static_cast<size_t>(follow)) return false;
        for (int k = 1; k <= follow; ++k)
        {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            // Example: C3 A9 starts with cp = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((follow == 2 && cp < 0x800) || (follow == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += follow + 1;
    }
    return true;
}

std::string wideToUtf8(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        unsigned long cp = static_cast<unsigned long>(text[i]);
        // Code units are paired only where wchar_t is 16 bits: D83D followed by DE00 gives 0x10000
        // + (0x3D << 10) + 0x200 = 0x1F600.
        if (sizeof(wchar_t) == 2 && cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size())
        {
            const unsigned long low = static_cast<unsigned long>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        // An unpaired surrogate or a value past U+10FFFF discards the whole result, so callers get
        // an empty string rather than partial text.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return std::string();
        // Below 0x80 a code point takes one byte, below 0x800 two, below 0x10000 three, otherwise
        // four; 0xE9 becomes C3 A9.
        if (cp < 0x80)
        {
            out.push_back(static_cast<char>(cp));
        }
        else if (cp < 0x800)
        {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
        else if (cp < 0x10000)
        {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
        else
        {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::wstring utf8ToWide(const std::string& text)
{
    // Validating first lets the loop below classify lead bytes by simple ranges and read
    // continuation bytes without bounds checks; invalid input yields an empty string.
    if (!isValidUtf8(text)) return std::wstring();
    std::wstring out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();)
    {
        unsigned long cp;
        int follow;
        if (s[i] < 0x80)
        {
            cp = s[i];
            follow = 0;
        }
        else if (s[i] < 0xE0)
        {
            cp = s[i] & 0x1F;
            follow = 1;
        }
        else if (s[i] < 0xF0)
        {
            cp = s[i] & 0x0F;
            follow = 2;
        }
        else
        {
            cp = s[i] & 0x07;
            follow = 3;
        }
        for (int k = 1; k <= follow; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        i += follow + 1;
        // With 16-bit wchar_t, code points above 0xFFFF become a surrogate pair: 0x1F600 gives
        // D83D DE00.
        if (sizeof(wchar_t) == 2 && cp >= 0x10000)
        {
            out.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
        else
        {
            out.push_back(static_cast<wchar_t>(cp));
        }
    }
    return out;
}

namespace
{
// Each byte is taken as the code point of the same value, so a byte of 0x80 or more becomes two
// bytes, E9 becoming C3 A9; the reserve covers the worst case of doubling.
std::string latin1ToUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (unsigned char c : text)
    {
        if (c < 0x80)
        {
            out.push_back(static_cast<char>(c));
        }
        else
        {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

bool isPlainAscii(const std::string& text)
{
    // ESC starts an ISO 2022 code extension even among 7-bit bytes.
    return std::all_of(text.begin(), text.end(),
                       [](char c)
                       {
                           const auto u = static_cast<unsigned char>(c);
                           return u < 0x80 && u != 0x1B;
                       });
}
}  // namespace

std::string dicomTextToUtf8(DcmItem& dataset, const std::string& text)
{
    // The order is fixed. Pure 7-bit text is returned as it is. Next, the declared character set
    // drives a conversion to ISO_IR 192, DICOM's term for UTF-8. Then text that is already valid
    // UTF-8 is kept, and only what is left is read as Latin-1, which always succeeds.
    if (isPlainAscii(text)) return text;
    OFString charset;
    // A missing or unreadable character-set element leaves charset empty, so the text counts as
    // undeclared.
    dataset.findAndGetOFStringArray(DCM_SpecificCharacterSet, charset);
    const bool declared = !charset.empty();
    if (declared && DcmSpecificCharacterSet::isConversionAvailable())
    {
        DcmSpecificCharacterSet converter;
        OFString converted;
        if (converter.selectCharacterSet(charset, "ISO_IR 192").good() &&
            converter.convertString(text.data(), text.size(), converted).good())
        {
            std::string result(converted.c_str(), converted.length());
            // A conversion that succeeds but yields invalid UTF-8 falls through to the checks
            // below.
            if (isValidUtf8(result)) return result;
        }
    }
    // Without a declared set the bytes are often UTF-8 already.
    if (isValidUtf8(text)) return text;
    return latin1ToUtf8(text);
}

CDicom::CDicom() : m_file(new DcmFileFormat) {}

// m_file is owned by the object: it is created in the constructor and deleted here.
CDicom::~CDicom() { delete m_file; }

bool loadDicomFile(DcmFileFormat& file, const std::string& path, bool headerOnly, SDicomCheck* walk)
{
    const SDicomCheck check = checkDicomFile(path, headerOnly);
    // The check result is handed out whatever it is, so a caller can tell a non-DICOM file from a
    // refused one; only refusals and read failures are logged.
    if (walk) *walk = check;
    if (check.result == SDicomCheck::NOT_DICOM) return false;
    if (check.result == SDicomCheck::REFUSED)
    {
        tvk::base::logNote("Warning: DICOM file " + path + " was refused: " + check.problem);
        return false;
    }
    initDicomLibrary();
    // Values longer than this stay on disk until asked for.
    const Uint32 maxReadLength = headerOnly ? 4096 : DCM_MaxReadLength;
    // A header-only load stops at the pixel data element, so the dataset holds only the elements
    // before the pixels.
    const OFCondition status =
        headerOnly
            ? file.loadFileUntilTag(path.c_str(), EXS_Unknown, EGL_noChange, maxReadLength,
                                    ERM_autoDetect, DCM_PixelData)
            : file.loadFile(path.c_str(), EXS_Unknown, EGL_noChange, maxReadLength, ERM_autoDetect);
    if (status.bad() || !file.getDataset())
    {
        tvk::base::logNote("Warning: DICOM file " + path + " cannot be read: " + status.text());
        return false;
    }
    return true;
}

bool CDicom::open(const std::string& fileName)
{
    // Clearing the flag first means a failed open leaves the object unloaded, even if an earlier
    // file had loaded; the file name is kept only on success.
    m_loaded = false;
    if (!loadDicomFile(*m_file, fileName, true)) return false;
    m_loaded = true;
    m_fileName = fileName;
    return true;
}

std::string CDicom::getSeriesUid() const
{
    // Returns an empty string when nothing is loaded or the element cannot be read.
    if (!m_loaded) return std::string();
    OFString uid;
    if (m_file->getDataset()->findAndGetOFString(DCM_SeriesInstanceUID, uid).bad())
        return std::string();
    return std::string(uid.c_str());
}

bool CDicom::getPositionKeys(std::vector<tPositionKey>& keys) const
{
    // Nothing loaded contributes no keys and is not an error.
    if (!m_loaded) return true;
    std::vector<std::array<double, 3>> positions;
    if (!readFramePositions(m_file->getDataset(), positions)) return false;
    // Keys are collected separately and appended only when every position converts, so a failure
    // leaves the caller's vector as it was.
    std::vector<tPositionKey> made;
    for (const auto& p : positions)
    {
        tPositionKey key;
        if (!makePositionKey(p[0], p[1], p[2], key)) return false;
        made.push_back(key);
    }
    keys.insert(keys.end(), made.begin(), made.end());
    return true;
}

bool CDicom::makePositionKey(double x, double y, double z, tPositionKey& key)
{
    const double v[3] = {x, y, z};
    for (int i = 0; i < 3; ++i)
    {
        // The coordinate bound keeps the micrometre count far inside 64 bits.
        if (!tvk::img::SBounds::isCoordinate(v[i])) return false;
        // Rounds to an integer count of thousandths, so 12.3456 becomes 12346. If a later axis
        // fails, the earlier entries of key are already written.
        key[i] = std::llround(v[i] * 1000.0);
    }
    return true;
}

}  // namespace data
