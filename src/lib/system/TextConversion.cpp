/*
 * Converts between UTF-8 and UTF-16 using counted C-style buffers and wraps both directions in
 * string helpers. With no output buffer either converter only counts. Each string helper first
 * counts with a null buffer, then converts into a buffer one unit larger and checks that the
 * second count matches. Any failure becomes an empty string, which openFile treats as no file.
 */
#include "system/TextConversion.h"

#include <climits>
#include <vector>

namespace tvk::sys
{
namespace
{
// Appends one unit; false when the output is full.
inline bool putUnit(char16_t* out, int capacity, int& count, char16_t unit)
{
    // In counting mode nothing is written and the buffer never fills, so only the int counter
    // limits it.
    if (out && capacity > 0)
    {
        if (count >= capacity) return false;
        out[count] = unit;
    }
    ++count;
    return true;
}
}  // namespace

int utf8ToUtf16(char16_t* out, int capacity, const char* text, int length)
{
    if (!text) return -1;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const bool toZero = length == -1;
    if (length < -1) return -1;
    int count = 0;
    long long i = 0;
    for (;;)
    {
        if (!toZero && i >= length) break;
        const unsigned char lead = s[i];
        unsigned int c;
        int follow;
        // Lead bytes C0, C1 and F5 to FF are refused, as is a continuation byte in lead position.
        if (lead < 0x80)
        {
            c = lead;
            follow = 0;
        }
        else if (lead >= 0xC2 && lead <= 0xDF)
        {
            // Example: 'é' is C3 A9, so c = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
            c = lead & 0x1F;
            follow = 1;
        }
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            c = lead & 0x0F;
            follow = 2;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            c = lead & 0x07;
            follow = 3;
        }
        else
        {
            return -1;
        }
        // With an explicit length the whole sequence must fit: lead E2 at i = 0 with length 2
        // gives 0 + 2 >= 2 and fails.
        if (!toZero && i + follow >= length) return -1;
        for (int k = 1; k <= follow; ++k)
        {
            // Up to the terminator, the zero byte itself fails this test.
            const unsigned char b = s[i + k];
            if (b < 0x80 || b > 0xBF) return -1;
            c = (c << 6) | (b & 0x3F);
        }
        i += 1 + follow;
        if (c <= 0xFFFF)
        {
            if (!putUnit(out, capacity, count, static_cast<char16_t>(c))) return -1;
        }
        else if (c <= 0x10FFFF)
        {
            // Above 0xFFFF a surrogate pair is written: U+1F600 minus 0x10000 is 0xF600, giving
            // 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
            if (!putUnit(out, capacity, count,
                         static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10))) ||
                !putUnit(out, capacity, count,
                         static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))))
            {
                return -1;
            }
        }
        // The terminator has already been stored and counted, so the answer includes it.
        if (toZero && lead == 0) break;
        if (count == INT_MAX) return -1;
    }
    return count;
}

int utf16ToUtf8(char* out, int capacity, const char16_t* text, int length)
{
    if (!text) return -1;
    if (length < -1) return -1;
    const bool toZero = length == -1;
    const bool write = out && capacity > 0;
    int count = 0;
    long long i = 0;
    for (;;)
    {
        if (!toZero && i >= length) break;
        unsigned int c = text[i];
        int used = 1;
        // A high surrogate joins only a following low one; with an explicit length it must not be
        // the last unit.
        if (c >= 0xD800 && c <= 0xDBFF && (toZero || i + 1 < length))
        {
            const unsigned int low = text[i + 1];
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                used = 2;
            }
        }
        unsigned char bytes[4];
        int n;
        if (c <= 0x7F)
        {
            bytes[0] = static_cast<unsigned char>(c);
            n = 1;
        }
        else if (c <= 0x7FF)
        {
            bytes[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
            bytes[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            n = 2;
        }
        else if (c <= 0xFFFF)
        {
            // Example: U+20AC gives E2 82 AC.
            bytes[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
            bytes[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            n = 3;
        }
        else
        {
            bytes[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
            bytes[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            bytes[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            n = 4;
        }
        // Checked before adding so count + n cannot overflow, in counting mode too.
        if (count > INT_MAX - n) return -1;
        if (write)
        {
            if (n > capacity - count) return -1;
            for (int k = 0; k < n; ++k) out[count + k] = static_cast<char>(bytes[k]);
        }
        count += n;
        i += used;
        if (toZero && c == 0) break;
    }
    return count;
}

std::u16string toWideString(const std::string& text)
{
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int length = static_cast<int>(text.size());
    const int units = utf8ToUtf16(nullptr, 0, text.data(), length);
    if (units < 0) return {};
    // Empty text gives an empty string without a second pass.
    if (units == 0) return {};
    std::vector<char16_t> buffer(static_cast<std::size_t>(units) + 1, 0);
    if (utf8ToUtf16(buffer.data(), units + 1, text.data(), length) != units) return {};
    return std::u16string(buffer.data(), static_cast<std::size_t>(units));
}

std::string toUtf8String(const std::u16string& text)
{
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int length = static_cast<int>(text.size());
    const int bytes = utf16ToUtf8(nullptr, 0, text.data(), length);
    if (bytes <= 0) return {};
    std::vector<char> buffer(static_cast<std::size_t>(bytes) + 1, 0);
    if (utf16ToUtf8(buffer.data(), bytes + 1, text.data(), length) != bytes) return {};
    return std::string(buffer.data(), static_cast<std::size_t>(bytes));
}

std::FILE* openFile(const std::u16string& path, const char* mode)
{
    const std::string narrow = toUtf8String(path);
    // A path that is empty or fails to convert is refused before fopen is called.
    if (narrow.empty()) return nullptr;
    return std::fopen(narrow.c_str(), mode);
}

}  // namespace tvk::sys
