/*
 * Tests the UTF-8 and UTF-16 converters and the helpers built on them. Both converters return the
 * count needed when given a null buffer or zero capacity. Given a buffer, they write and return
 * the count. They return -1 for bad input or too little room. A length of -1 converts through the
 * terminator, which is included in the count. The helpers below convert twice: once to size a
 * vector and once to fill it.
 */
#include "system/TextConversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tvk::sys;

namespace
{
// The counting call sizes the vector, and the filling call must report the same count. A negative
// count returns an empty vector and is passed back through answer.
std::vector<char16_t> toUtf16(const std::vector<unsigned char>& bytes, int length,
                              int* answer = nullptr)
{
    const char* text = reinterpret_cast<const char*>(bytes.data());
    const int n = utf8ToUtf16(nullptr, 0, text, length);
    if (answer) *answer = n;
    if (n < 0) return {};
    std::vector<char16_t> out(static_cast<std::size_t>(n));
    EXPECT_EQ(utf8ToUtf16(out.data(), n, text, length), n);
    return out;
}

// The same two-pass pattern in the other direction, written through a char buffer and copied out
// as unsigned bytes.
std::vector<unsigned char> toUtf8(const std::vector<char16_t>& units, int length,
                                  int* answer = nullptr)
{
    const int n = utf16ToUtf8(nullptr, 0, units.data(), length);
    if (answer) *answer = n;
    if (n < 0) return {};
    std::vector<char> out(static_cast<std::size_t>(n));
    EXPECT_EQ(utf16ToUtf8(out.data(), n, units.data(), length), n);
    return std::vector<unsigned char>(out.begin(), out.end());
}
}  // namespace

TEST(TextConversion, Utf8ToUtf16Vectors)
{
    struct Case
    {
        std::vector<unsigned char> bytes;
        int length;
        int answer;
        std::vector<char16_t> units;
    };
    // Each case lists the input bytes, the length passed, the expected count and the expected
    // units. A four-byte sequence yields two units.
    const Case cases[] = {
        {{0xC3, 0xA9}, 2, 1, {0x00E9}},
        {{0xF0, 0x9F, 0x98, 0x80}, 4, 2, {0xD83D, 0xDE00}},
        {{0x61, 0x62, 0x00}, -1, 3, {0x0061, 0x0062, 0x0000}},
        {{0x61, 0x62, 0x00, 0x63},
         4,
         4,
         {0x61, 0x62, 0, 0x63}},  // explicit length passes zeros through
        {{0xE2, 0x82, 0xAC}, 3, 1, {0x20AC}},
        {{0xF4, 0x90, 0x80, 0x80}, 4, 0, {}},  // beyond U+10FFFF: dropped
        {{0xC0, 0x80}, 2, -1, {}},             // invalid leading bytes
        {{0xC1, 0xBF}, 2, -1, {}},
        {{0x80}, 1, -1, {}},
        {{0xF5, 0x80, 0x80, 0x80}, 4, -1, {}},
        {{0xFF}, 1, -1, {}},
        {{0xE2, 0x82}, 2, -1, {}},  // sequence longer than the bytes left
        {{0xE2, 0x82, 0xAC}, 2, -1, {}},
        {{0xE2, 0x82, 0x00}, -1, -1, {}},  // the terminator cannot continue a sequence
        {{0xC3, 0x41}, 2, -1, {}},         // bad following byte
    };
    for (const Case& c : cases)
    {
        int answer = 0;
        const std::vector<char16_t> units = toUtf16(c.bytes, c.length, &answer);
        EXPECT_EQ(answer, c.answer) << c.bytes.size();
        // Units are compared only on success, because failures return an empty vector.
        if (c.answer >= 0)
        {
            EXPECT_EQ(units, c.units);
        }
    }
}

TEST(TextConversion, Utf16ToUtf8Vectors)
{
    struct Case
    {
        std::vector<char16_t> units;
        int length;
        std::vector<unsigned char> bytes;
    };
    // Unpaired surrogates are not rejected: each is written as its own three-byte sequence. A pair
    // cut by the length is treated as a lone high surrogate.
    const Case cases[] = {
        {{0xFFFF}, 1, {0xEF, 0xBF, 0xBF}},
        {{0xD83D, 0xDE00}, 2, {0xF0, 0x9F, 0x98, 0x80}},
        {{0xDC00}, 1, {0xED, 0xB0, 0x80}},                // lone low surrogate
        {{0xD83D, 0x0041}, 2, {0xED, 0xA0, 0xBD, 0x41}},  // lone high surrogate
        {{0xD83D, 0xDE00}, 1, {0xED, 0xA0, 0xBD}},        // the pair is cut by the length
        {{0x41, 0x7F, 0x80, 0x7FF, 0x800},
         5,
         {0x41, 0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80}},
        {{0x61, 0xE9, 0x00}, -1, {0x61, 0xC3, 0xA9, 0x00}},
        {{0xDBFF, 0xDFFF}, 2, {0xF4, 0x8F, 0xBF, 0xBF}},
    };
    for (const Case& c : cases)
    {
        int answer = 0;
        EXPECT_EQ(toUtf8(c.units, c.length, &answer), c.bytes);
        // Every case here succeeds, so the returned count must equal the expected byte count.
        EXPECT_EQ(answer, static_cast<int>(c.bytes.size()));
    }
}

TEST(TextConversion, PairReadsNoUnitBeyondTheLength)
{
    // Only the first two units are readable: a third access would be caught by the sanitizers.
    std::unique_ptr<char16_t[]> units(new char16_t[2]{0xD83D, 0xDE00});
    char out[8];
    // A pair that ends exactly at the length limit is still joined into one four-byte sequence.
    EXPECT_EQ(utf16ToUtf8(out, 8, units.get(), 2), 4);
    EXPECT_EQ(static_cast<unsigned char>(out[0]), 0xF0);
}

TEST(TextConversion, CapacityOneTooSmallFails)
{
    const char* text = "a\xC3\xA9\xF0\x9F\x98\x80";  // 4 units, 7 bytes
    char16_t units[4];
    EXPECT_EQ(utf8ToUtf16(units, 4, text, 7), 4);
    // Capacity 3 for 4 units fails as a whole with -1, with no partial result.
    EXPECT_EQ(utf8ToUtf16(units, 3, text, 7), -1);
    EXPECT_EQ(utf8ToUtf16(units, 0, text, 7), 4);  // capacity 0 only counts
    char bytes[7];
    EXPECT_EQ(utf16ToUtf8(bytes, 7, units, 4), 7);
    EXPECT_EQ(std::string(bytes, 7), text);
    // The same capacity rule holds for UTF-8 output. With a null buffer the capacity is ignored
    // and the needed 7 is returned.
    EXPECT_EQ(utf16ToUtf8(bytes, 6, units, 4), -1);
    EXPECT_EQ(utf16ToUtf8(nullptr, 5, units, 4), 7);
}

TEST(TextConversion, StringConversions)
{
    EXPECT_EQ(toWideString("P\xC5\x99\xC3\xAD"
                           "klad"),
              u"P\u0159\u00EDklad");
    EXPECT_EQ(toUtf8String(u"P\u0159\u00EDklad"),
              "P\xC5\x99\xC3\xAD"
              "klad");
    EXPECT_EQ(toWideString("\xF0\x9F\x98\x80"), std::u16string({0xD83D, 0xDE00}));
    // Empty input gives empty output in both directions.
    EXPECT_EQ(toWideString(""), u"");
    EXPECT_EQ(toUtf8String(u""), "");
    EXPECT_EQ(toWideString("ok\xC0\x80"), u"");  // a failing conversion gives an empty text
}

TEST(TextConversion, EveryCodePointRoundTrips)
{
    std::u16string all;
    // Starting at 1, the loop steps by 1 below 0x10000 and by 97 above it. This covers every BMP
    // value and a sample of supplementary ones.
    for (char32_t c = 1; c <= 0x10FFFF; c += (c < 0x10000 ? 1 : 97))
    {
        // Surrogate code points are skipped because they cannot stand alone as characters.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (c < 0x10000)
        {
            all += static_cast<char16_t>(c);
        }
        else
        {
            // For example, with c = 0x1F600, c - 0x10000 = 0xF600. Shifting right by 10 gives
            // 0x3D, so the high unit is 0xD83D. The low ten bits are 0x200, so the low unit is
            // 0xDE00.
            all += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            all += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    const std::string narrow = toUtf8String(all);
    // A failing conversion gives an empty string, so an empty result would mean the input was
    // rejected.
    ASSERT_FALSE(narrow.empty());
    EXPECT_EQ(toWideString(narrow), all);
}

TEST(TextConversion, OpenFileWithAWidePath)
{
    const std::string dir = testing::TempDir();
    // The name is appended directly because TempDir ends with a separator.
    const std::u16string path = toWideString(dir) + u"h3_\u017Elu\u0165.txt";
    std::FILE* f = openFile(path, "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    std::fclose(f);
    // Plain fopen reopens the file by its UTF-8 name, so openFile must have created the file under
    // that same name.
    std::FILE* g = std::fopen((dir + "h3_\xC5\xBElu\xC5\xA5.txt").c_str(), "rb");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(std::fgetc(g), 'x');
    std::fclose(g);
    std::remove((dir + "h3_\xC5\xBElu\xC5\xA5.txt").c_str());
}
