#include "DicomCases.h"

#include "data/dicom/DicomCheck.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

using data::SDicomCheck;
using data::SDicomStructureLimits;
using dicomtest::CTempDir;

namespace
{
using tBytes = std::string;

tBytes le16(unsigned v) { return tBytes{char(v & 0xFF), char(v >> 8 & 0xFF)}; }
tBytes le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
tBytes be16(unsigned v) { return tBytes{char(v >> 8 & 0xFF), char(v & 0xFF)}; }
tBytes be32(std::uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }

constexpr std::uint32_t UNDEFINED = 0xFFFFFFFFu;

//! An explicit little endian element with a two-byte length.
tBytes shortElement(unsigned group, unsigned element, const char* vr, const tBytes& value)
{
    return le16(group) + le16(element) + vr + le16(unsigned(value.size())) + value;
}

//! Explicit little endian header of a value with a four-byte length.
tBytes longHeader(unsigned group, unsigned element, const char* vr, std::uint32_t length)
{
    return le16(group) + le16(element) + vr + tBytes(2, '\0') + le32(length);
}

tBytes implicitHeader(unsigned group, unsigned element, std::uint32_t length)
{
    return le16(group) + le16(element) + le32(length);
}

tBytes itemTag(unsigned element, std::uint32_t length, bool big = false)
{
    return big ? be16(0xFFFE) + be16(element) + be32(length)
               : le16(0xFFFE) + le16(element) + le32(length);
}

//! depth sequences nested in one another, undefined lengths, in explicit (SQ or UN) or implicit
//! form.
tBytes nested(int depth, const char* how)
{
    const std::string kind = how;
    tBytes open = kind == "implicit" ? implicitHeader(0x0009, 0x1010, UNDEFINED)
                                     : longHeader(0x0009, 0x1010, how, UNDEFINED);
    if (kind == "UN") open = longHeader(0x0009, 0x1010, "UN", UNDEFINED);
    tBytes out;
    for (int i = 0; i < depth; ++i)
    {
        out += open + itemTag(0xE000, UNDEFINED);
        // Inside an unknown sequence everything is implicit little endian.
        if (kind == "UN") open = implicitHeader(0x0009, 0x1010, UNDEFINED);
    }
    for (int i = 0; i < depth; ++i) out += itemTag(0xE00D, 0) + itemTag(0xE0DD, 0);
    return out;
}

//! depth sequences nested with defined lengths (explicit SQ).
tBytes nestedDefined(int depth)
{
    tBytes inner;
    for (int i = 0; i < depth; ++i)
    {
        const tBytes item = itemTag(0xE000, std::uint32_t(inner.size())) + inner;
        inner = longHeader(0x0009, 0x1010, "SQ", std::uint32_t(item.size())) + item;
    }
    return inner;
}

//! depth values of defined length that hold one item each: no VR says they are
//! sequences, their bytes do.
tBytes nestedImplicitDefined(int depth)
{
    tBytes inner;
    for (int i = 0; i < depth; ++i)
    {
        const tBytes item = itemTag(0xE000, std::uint32_t(inner.size())) + inner;
        inner = implicitHeader(0x0009, 0x1010, std::uint32_t(item.size())) + item;
    }
    return inner;
}

const char* const EXPLICIT_LE = "1.2.840.10008.1.2.1";
const char* const IMPLICIT_LE = "1.2.840.10008.1.2";
const char* const EXPLICIT_BE = "1.2.840.10008.1.2.2";
const char* const DEFLATED = "1.2.840.10008.1.2.1.99";

//! Preamble, "DICM" and the meta information naming the transfer syntax.
tBytes part10(const char* syntax)
{
    std::string uid = syntax;
    if (uid.size() % 2) uid.push_back('\0');
    const tBytes meta = shortElement(0x0002, 0x0010, "UI", uid);
    return tBytes(128, '\0') + "DICM" + shortElement(0x0002, 0x0000, "UL", le32(meta.size())) +
           meta;
}

//! A small data set start: the patient's name.
tBytes patient(const char* syntax)
{
    const std::string s = syntax;
    if (s == IMPLICIT_LE) return implicitHeader(0x0010, 0x0010, 4) + "A^B ";
    if (s == EXPLICIT_BE) return be16(0x0010) + be16(0x0010) + "PN" + be16(4) + "A^B ";
    return shortElement(0x0010, 0x0010, "PN", "A^B ");
}

tBytes pixelData(std::uint32_t length, const tBytes& bytes)
{
    return longHeader(0x7FE0, 0x0010, "OW", length) + bytes;
}

tBytes deflate(const tBytes& in)
{
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    tBytes out(deflateBound(&z, in.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

//! A deflated stream whose data are whole up to the end of in and damaged right after: in
//! as a stored block, then a block of a type that does not exist.
tBytes deflatedThenDamaged(const tBytes& in)
{
    const auto length = std::uint16_t(in.size());
    tBytes out(1, '\0');  // a stored block, not the last
    for (std::uint16_t v : {length, std::uint16_t(~length)})
    {
        out += char(v & 0xFF);
        out += char(v >> 8);
    }
    return out + in + '\x07';
}

class DicomCheck : public ::testing::Test
{
protected:
    std::string write(const tBytes& bytes)
    {
        const std::string path = m_dir.path() + "/f" + std::to_string(m_count++) + ".dcm";
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    SDicomCheck check(const tBytes& bytes, bool headerOnly = false)
    {
        return data::checkDicomFile(write(bytes), headerOnly);
    }

    CTempDir m_dir;
    int m_count = 0;
};

const char* name(SDicomCheck::EResult r)
{
    return r == SDicomCheck::DICOM       ? "DICOM"
           : r == SDicomCheck::NOT_DICOM ? "NOT_DICOM"
                                         : "REFUSED";
}
}  // namespace

TEST_F(DicomCheck, StructuresAreToldApartWithoutTheLibrary)
{
    const int limit = SDicomStructureLimits::MAX_DEPTH;
    const tBytes pixels = pixelData(8, tBytes(8, '\x01'));
    // One element per eight bytes: just past the element limit.
    tBytes many;
    for (std::int64_t i = 0; i <= SDicomStructureLimits::MAX_ELEMENTS; ++i)
        many += shortElement(0x0009, 0x1000, "US", "\x01\x00");
    // An implicit value that begins like an item but is none: plain bytes.
    const tBytes looksLikeItem =
        implicitHeader(0x0009, 0x1010, 12) + itemTag(0xE000, 100) + tBytes(4, 'x');
    struct Case
    {
        const char* what;
        tBytes bytes;
        SDicomCheck::EResult expected;
    } cases[] = {
        {"empty", "", SDicomCheck::NOT_DICOM},
        {"text", "not a DICOM file at all, just some words\n", SDicomCheck::NOT_DICOM},
        {"zeros", tBytes(4096, '\0'), SDicomCheck::NOT_DICOM},
        {"preamble then zeros", tBytes(128, '\0') + "DICM" + tBytes(4096, '\0'),
         SDicomCheck::REFUSED},
        {"explicit little endian", part10(EXPLICIT_LE) + patient(EXPLICIT_LE) + pixels,
         SDicomCheck::DICOM},
        {"implicit little endian",
         part10(IMPLICIT_LE) + patient(IMPLICIT_LE) + implicitHeader(0x7FE0, 0x0010, 2) + "xx",
         SDicomCheck::DICOM},
        {"explicit big endian", part10(EXPLICIT_BE) + patient(EXPLICIT_BE), SDicomCheck::DICOM},
        {"no preamble, implicit", implicitHeader(0x0008, 0x0060, 2) + "CT" + patient(IMPLICIT_LE),
         SDicomCheck::DICOM},
        {"nesting at the limit", part10(EXPLICIT_LE) + patient(EXPLICIT_LE) + nested(limit, "SQ"),
         SDicomCheck::DICOM},
        {"nesting past the limit",
         part10(EXPLICIT_LE) + patient(EXPLICIT_LE) + nested(limit + 1, "SQ"),
         SDicomCheck::REFUSED},
        {"20000 nested sequences", part10(EXPLICIT_LE) + nested(20000, "SQ"), SDicomCheck::REFUSED},
        {"nested unknown sequences", part10(EXPLICIT_LE) + nested(limit + 1, "UN"),
         SDicomCheck::REFUSED},
        {"nested implicit sequences", part10(IMPLICIT_LE) + nested(20000, "implicit"),
         SDicomCheck::REFUSED},
        {"nested without preamble", patient(IMPLICIT_LE) + nested(20000, "implicit"),
         SDicomCheck::REFUSED},
        {"nested with defined lengths", part10(EXPLICIT_LE) + nestedDefined(limit + 1),
         SDicomCheck::REFUSED},
        {"defined lengths at the limit", part10(EXPLICIT_LE) + nestedDefined(limit),
         SDicomCheck::DICOM},
        {"implicit values nesting items", part10(IMPLICIT_LE) + nestedImplicitDefined(limit + 1),
         SDicomCheck::REFUSED},
        {"implicit value that only starts like an item",
         part10(IMPLICIT_LE) + looksLikeItem + patient(IMPLICIT_LE), SDicomCheck::DICOM},
        {"deflated", part10(DEFLATED) + deflate(patient(EXPLICIT_LE) + pixels), SDicomCheck::DICOM},
        {"deflated nesting", part10(DEFLATED) + deflate(patient(EXPLICIT_LE) + nested(20000, "SQ")),
         SDicomCheck::REFUSED},
        {"deflated and cut short",
         part10(DEFLATED) + deflate(patient(EXPLICIT_LE) + pixels).substr(0, 12),
         SDicomCheck::REFUSED},
        {"deflated and damaged after an element",
         part10(DEFLATED) + deflatedThenDamaged(patient(EXPLICIT_LE)), SDicomCheck::REFUSED},
        {"too many elements", part10(EXPLICIT_LE) + many, SDicomCheck::REFUSED},
        {"value past the end", part10(EXPLICIT_LE) + patient(EXPLICIT_LE) + pixelData(64, "short"),
         SDicomCheck::REFUSED},
        {"unknown value representation",
         part10(EXPLICIT_LE) + shortElement(0x0010, 0x0010, "ZZ", "A^B "), SDicomCheck::REFUSED},
        {"item outside a sequence", part10(EXPLICIT_LE) + itemTag(0xE000, 0), SDicomCheck::REFUSED},
        {"sequence never closed", part10(EXPLICIT_LE) + longHeader(0x0009, 0x1010, "SQ", 40),
         SDicomCheck::REFUSED},
    };
    for (const Case& c : cases)
    {
        const SDicomCheck result = check(c.bytes);
        EXPECT_STREQ(name(c.expected), name(result.result)) << c.what << ": " << result.problem;
        EXPECT_EQ(result.result == SDicomCheck::REFUSED, !result.problem.empty()) << c.what;
    }
    EXPECT_EQ("sequences are nested too deeply",
              check(part10(EXPLICIT_LE) + nested(limit + 1, "SQ")).problem);
}

TEST_F(DicomCheck, HeaderReadsStopAtThePixelData)
{
    // What follows the pixel data is never looked at by a header read.
    const tBytes file = part10(EXPLICIT_LE) + patient(EXPLICIT_LE) +
                        pixelData(8, tBytes(8, '\x01')) + nested(20000, "SQ");
    EXPECT_EQ(SDicomCheck::DICOM, check(file, true).result);
    EXPECT_EQ(SDicomCheck::REFUSED, check(file, false).result);
    // A file cut inside its pixel data has a whole header.
    const tBytes cut = part10(EXPLICIT_LE) + patient(EXPLICIT_LE) + pixelData(1 << 20, "x");
    EXPECT_EQ(SDicomCheck::DICOM, check(cut, true).result);
    EXPECT_EQ(SDicomCheck::REFUSED, check(cut, false).result);
}

TEST_F(DicomCheck, TopLevelPixelDataAreLocatedOnlyWhereTheyCanBeReadAsBytes)
{
    // The import reads native little-endian pixel data straight from where the
    // check found them; any other form is left to the library (length 0).
    const tBytes values(8, '\x01');
    const tBytes explicitStart = part10(EXPLICIT_LE) + patient(EXPLICIT_LE);
    const tBytes implicitStart = part10(IMPLICIT_LE) + patient(IMPLICIT_LE);
    const tBytes fragments = longHeader(0x7FE0, 0x0010, "OB", UNDEFINED) + itemTag(0xE000, 0) +
                             itemTag(0xE000, 8) + values + itemTag(0xE0DD, 0);
    const tBytes iconItem = pixelData(8, values);
    const tBytes icon = longHeader(0x0088, 0x0200, "SQ", UNDEFINED) + itemTag(0xE000, UNDEFINED) +
                        iconItem + itemTag(0xE00D, 0) + itemTag(0xE0DD, 0);
    struct Case
    {
        const char* what;
        tBytes bytes;
        std::uint64_t offset;  // of the value; 0: not located
        int header;
    } cases[] = {
        {"explicit", explicitStart + pixelData(8, values), explicitStart.size() + 12, 12},
        {"implicit", implicitStart + implicitHeader(0x7FE0, 0x0010, 8) + values,
         implicitStart.size() + 8, 8},
        {"after an icon in a sequence", explicitStart + icon + pixelData(8, values),
         explicitStart.size() + icon.size() + 12, 12},
        {"only the icon's", explicitStart + icon, 0, 0},
        {"big endian",
         part10(EXPLICIT_BE) + patient(EXPLICIT_BE) + be16(0x7FE0) + be16(0x0010) + "OW" +
             tBytes(2, '\0') + be32(8) + values,
         0, 0},
        {"deflated", part10(DEFLATED) + deflate(patient(EXPLICIT_LE) + pixelData(8, values)), 0, 0},
        {"encapsulated", explicitStart + fragments, 0, 0},
        {"twice", explicitStart + pixelData(8, values) + pixelData(8, values), 0, 0},
    };
    for (const Case& c : cases)
    {
        for (bool headerOnly : {false, true})
        {
            const SDicomCheck result = check(c.bytes, headerOnly);
            ASSERT_EQ(SDicomCheck::DICOM, result.result) << c.what << ": " << result.problem;
            // A header read stops at the first pixel data and cannot tell a second one.
            const std::uint64_t offset = headerOnly ? 0 : c.offset;
            EXPECT_EQ(result.pixelOffset, offset) << c.what;
            EXPECT_EQ(result.pixelLength, offset ? 8u : 0u) << c.what;
            EXPECT_EQ(result.pixelHeader, offset ? c.header : 0) << c.what;
        }
    }
}

TEST_F(DicomCheck, LargeFilesAreToldFromTheirFirstBytes)
{
    // Sparse files of 300 MB: reading them through would show as seconds per scan.
    const std::string zeros = write("");
    std::filesystem::resize_file(zeros, 300u << 20);
    EXPECT_EQ(SDicomCheck::NOT_DICOM, data::checkDicomFile(zeros, true).result);
    const std::string preamble = write(tBytes(128, '\0') + "DICM");
    std::filesystem::resize_file(preamble, 300u << 20);
    EXPECT_EQ(SDicomCheck::REFUSED, data::checkDicomFile(preamble, true).result);
    // A header followed by 300 MB of pixel data is passed over by its length.
    const std::string big =
        write(part10(EXPLICIT_LE) + patient(EXPLICIT_LE) + pixelData(300u << 20, ""));
    std::filesystem::resize_file(big, std::filesystem::file_size(big) + (300u << 20));
    EXPECT_EQ(SDicomCheck::DICOM, data::checkDicomFile(big, false).result);
}

TEST(DicomCheckReal, EveryFileTheLibraryReadsIsLetThrough)
{
    // Debian's pydicom ships real files in every encoding, deflated, with private
    // and unknown sequences, without meta information or preamble: what DCMTK
    // reads cleanly must not be refused.
    const std::string folder = "/usr/lib/python3/dist-packages/pydicom/data/test_files";
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << "python3-pydicom is missing";
    int read = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        const std::string path = entry.path().string();
        if (entry.path().extension() != ".dcm") continue;
        DcmFileFormat file;
        if (file.loadFile(path.c_str()).bad()) continue;
        ++read;
        const SDicomCheck result = data::checkDicomFile(path, false);
        EXPECT_EQ(SDicomCheck::DICOM, result.result) << path << ": " << result.problem;
    }
    EXPECT_GT(read, 40);
}
