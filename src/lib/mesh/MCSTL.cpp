// STL reading and writing of a triangle mesh.

#include "mesh/MCTriS.h"

#include "image/Bounds.h"
#include "module/Channel.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace mshk
{
namespace
{
constexpr char STL_HEADER[] =
    "Binary STL file created by conversion of TRI file format, Tovik::Velantrima library";
constexpr int HEADER_SIZE = 80;
constexpr int RECORD_SIZE = 50;
constexpr int RECORDS_PER_BLOCK = 1024;

void putFloat(unsigned char* out, float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(bits >> (8 * i));
}

float getFloat(const unsigned char* in)
{
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= std::uint32_t(in[i]) << (8 * i);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

//! Reads until length bytes arrived or the input ends; the number read.
int readFully(tvk::mod::CChannel& channel, void* buffer, int length)
{
    auto* p = static_cast<unsigned char*>(buffer);
    int done = 0;
    while (done < length)
    {
        const int n = channel.read(p + done, length - done);
        if (n <= 0) break;
        done += n;
    }
    return done;
}

//! Adds a facet; a facet whose corners merge into fewer than three vertices is
//! kept out, since every algorithm on the mesh expects three distinct corners.
void addFacet(MCTriS& mesh, const float c[3][3])
{
    MCVerticeS& vs = *mesh.getVerticeS();
    MCVertex* p = vs.addVertex(c[0][0], c[0][1], c[0][2]);
    MCVertex* q = vs.addVertex(c[1][0], c[1][1], c[1][2]);
    MCVertex* r = vs.addVertex(c[2][0], c[2][1], c[2][2]);
    if (p == q || q == r || r == p) return;
    mesh.addTri(p, q, r);
}

std::uint32_t countOf(const unsigned char* bytes)
{
    std::uint32_t count = 0;
    for (int i = 0; i < 4; ++i) count |= std::uint32_t(bytes[i]) << (8 * i);
    return count;
}

bool readBinary(tvk::mod::CChannel& channel, MCTriS& mesh, std::uint32_t count)
{
    // The count is not trusted for any allocation: records are read block by
    // block and the first short read fails the file.
    std::unique_ptr<unsigned char[]> block(new unsigned char[RECORDS_PER_BLOCK * RECORD_SIZE]);
    struct SCorner
    {
        double x, y, z;
        std::uint32_t hash;
    };
    std::vector<SCorner> corners(3 * RECORDS_PER_BLOCK);
    MCVerticeS& vs = *mesh.getVerticeS();
    while (count > 0)
    {
        const int n = static_cast<int>(std::min<std::uint32_t>(count, RECORDS_PER_BLOCK));
        if (readFully(channel, block.get(), n * RECORD_SIZE) != n * RECORD_SIZE) return false;
        for (int r = 0; r < n; ++r)
        {
            const unsigned char* rec = block.get() + r * RECORD_SIZE + 12;
            for (int k = 0; k < 3; ++k)
            {
                float c[3];
                for (int a = 0; a < 3; ++a)
                {
                    c[a] = getFloat(rec + 12 * k + 4 * a);
                    if (!tvk::img::SBounds::isCoordinate(c[a])) return false;
                }
                corners[3 * r + k] = {c[0], c[1], c[2], MCVerticeS::hashOf(c[0], c[1], c[2])};
            }
        }
        // Identity look-ups hit the hash table and the vertices at random:
        // their memory is fetched a few corners ahead.
        const int total = 3 * n;
        for (int i = 0; i < total; i += 3)
        {
            for (int k = i + 12; k < i + 15 && k < total; ++k) vs.prefetchSlot(corners[k].hash);
            for (int k = i + 6; k < i + 9 && k < total; ++k) vs.prefetchChain(corners[k].hash);
            MCVertex* v[3];
            for (int k = 0; k < 3; ++k)
            {
                const SCorner& c = corners[i + k];
                v[k] = vs.addVertex(c.x, c.y, c.z, c.hash);
            }
            if (v[0] != v[1] && v[1] != v[2] && v[2] != v[0]) mesh.addTri(v[0], v[1], v[2]);
        }
        count -= static_cast<std::uint32_t>(n);
    }
    return true;
}

//! Whitespace-separated tokens of the text form through a window of 1024 bytes.
class CTokenizer
{
public:
    static constexpr int SIZE = 1024;

    CTokenizer(tvk::mod::CChannel& channel, const char* start, int length)
        : m_channel(channel), m_length(length)
    {
        std::memcpy(m_buffer, start, std::size_t(length));
    }

    //! Whether a line ended between the previous token and the last one.
    bool startsLine() const { return m_newLine; }

    enum EResult
    {
        TOKEN,
        END,
        TOO_LONG
    };

    //! The next token. A token that reaches the end of the buffered text is
    //! completed from the channel unless the input has ended, whatever its length.
    EResult next(std::string_view& token)
    {
        m_newLine = false;
        for (;;)
        {
            while (m_pos < m_length && isSpace(m_buffer[m_pos]))
            {
                if (m_buffer[m_pos] == '\n' || m_buffer[m_pos] == '\r') m_newLine = true;
                ++m_pos;
            }
            if (m_pos < m_length) break;
            if (!refill()) return END;
        }
        int end = m_pos;
        for (;;)
        {
            while (end < m_length && !isSpace(m_buffer[end])) ++end;
            if (end < m_length || m_ended) break;
            const int consumed = end - m_pos;
            if (m_pos == 0 && m_length == SIZE) return TOO_LONG;
            const bool more = refill();
            end = m_pos + consumed;
            if (!more) break;
        }
        token = std::string_view(m_buffer + m_pos, std::size_t(end - m_pos));
        m_pos = end;
        return TOKEN;
    }

private:
    static bool isSpace(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }

    //! Moves the unread rest to the front and fills the buffer up; false when nothing came.
    bool refill()
    {
        if (m_ended) return false;
        const int rest = m_length - m_pos;
        std::memmove(m_buffer, m_buffer + m_pos, std::size_t(rest));
        m_pos = 0;
        m_length = rest;
        const int n = m_channel.read(m_buffer + m_length, SIZE - m_length);
        if (n <= 0)
        {
            m_ended = true;
            return false;
        }
        m_length += n;
        return true;
    }

    tvk::mod::CChannel& m_channel;
    char m_buffer[SIZE];
    int m_length;
    int m_pos = 0;
    bool m_ended = false;
    bool m_newLine = false;
};

enum ETokenKind
{
    NUMBER,
    BAD_NUMBER,
    NAME,
    KW_SOLID,
    KW_FACET,
    KW_NORMAL,
    KW_OUTER,
    KW_LOOP,
    KW_VERTEX,
    KW_ENDLOOP,
    KW_ENDFACET,
    KW_ENDSOLID
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

//! A number in any form of the C conversion: an optional sign, then digits with
//! an optional point and an optional exponent ("e" or "E", optional sign,
//! digits), or "0x" with hexadecimal digits and a binary exponent ("p"). The
//! mantissa has at least one digit.
bool validNumber(std::string_view t)
{
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    const bool hex = t.size() >= i + 2 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X');
    if (hex) i += 2;
    auto digit = [&](char c) { return hex ? isHexDigit(c) : isDigit(c); };
    std::size_t digits = 0;
    while (i < t.size() && digit(t[i])) ++i, ++digits;
    if (i < t.size() && t[i] == '.')
    {
        ++i;
        while (i < t.size() && digit(t[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    const char e = hex ? 'p' : 'e';
    if (i < t.size() && lower(t[i]) == e)
    {
        ++i;
        if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
        std::size_t exponent = 0;
        while (i < t.size() && isDigit(t[i])) ++i, ++exponent;
        if (exponent == 0) return false;
    }
    return i == t.size();
}

//! Keywords are matched whatever their case: some writers use capitals throughout.
ETokenKind classify(std::string_view t)
{
    if (isDigit(t[0]) || t[0] == '-' || t[0] == '+' || t[0] == '.')
        return validNumber(t) ? NUMBER : BAD_NUMBER;
    static const std::pair<std::string_view, ETokenKind> KEYWORDS[] = {
        {"solid", KW_SOLID},     {"facet", KW_FACET},       {"normal", KW_NORMAL},
        {"outer", KW_OUTER},     {"loop", KW_LOOP},         {"vertex", KW_VERTEX},
        {"endloop", KW_ENDLOOP}, {"endfacet", KW_ENDFACET}, {"endsolid", KW_ENDSOLID}};
    for (const auto& [word, kind] : KEYWORDS)
        if (equalsIgnoringCase(t, word)) return kind;
    return NAME;
}

//! Value of a valid number token as float32; false when it is no coordinate
//! (beyond float or the coordinate bound). An underflow reads as 0.
bool numberValue(std::string_view t, float& value)
{
    bool negative = false;
    if (t[0] == '-' || t[0] == '+')
    {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    const bool hex = t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    if (hex) t.remove_prefix(2);
    double d = 0.0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), d,
                                   hex ? std::chars_format::hex : std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range)
    {
        // Underflow converts to 0; overflow is no coordinate.
        const char e = hex ? 'p' : 'e';
        const std::size_t at = std::min(t.find(e), t.find(char(e - 'a' + 'A')));
        if (at == std::string_view::npos || at + 1 >= t.size() || t[at + 1] != '-') return false;
        d = 0.0;
    }
    else if (r.ec != std::errc() || r.ptr != t.data() + t.size())
    {
        return false;
    }
    value = static_cast<float>(negative ? -d : d);
    return std::isfinite(value) && tvk::img::SBounds::isCoordinate(value);
}

//! Whether t spells a number that is not finite as the C library reads it: an
//! optional sign, then "inf", "infinity", "nan" or "nan(chars)", in any case.
bool nonFiniteWord(std::string_view t)
{
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
    if (equalsIgnoringCase(t, "inf") || equalsIgnoringCase(t, "infinity") ||
        equalsIgnoringCase(t, "nan"))
        return true;
    if (t.size() < 5 || !equalsIgnoringCase(t.substr(0, 4), "nan(") || t.back() != ')')
        return false;
    for (char c : t.substr(4, t.size() - 5))
        if (!isDigit(c) && !std::isalpha(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

//! The text form as other tools write it: one or more solids, each "solid" with a
//! name of any words (or none) to the end of its line, facets, and "endsolid"
//! with or without the name; keywords in any case; CRLF or LF line ends.
//! Whatever follows the last solid's "endsolid" line is ignored.
bool readText(tvk::mod::CChannel& channel, MCTriS& mesh, const char* start, int length)
{
    CTokenizer tokens(channel, start, length);
    enum
    {
        S0,   // before "solid"
        S1,   // the solid's name, up to the end of its line
        S2,   // a facet or "endsolid"
        S3,   // "normal"
        S4,   // normal numbers, then "outer"
        S5,   // "endfacet" or another loop
        S6,   // "loop"
        S7,   // the first "vertex" or "endloop"
        S8,   // vertex numbers, "vertex" or "endloop"
        S9,   // the name after "endsolid", up to the end of its line
        S10,  // after the last solid
    } state = S0;
    int count = 0;    // numbers of the current normal or vertex
    int corners = 0;  // corners of the current loop
    float point[3] = {0, 0, 0};
    float loop[3][3];
    std::string_view t;
    auto endCorner = [&]()
    {
        if (corners >= 3) return false;
        std::memcpy(loop[corners++], point, sizeof point);
        point[0] = point[1] = point[2] = 0;
        count = 0;
        return true;
    };
    while (state != S10)
    {
        const auto r = tokens.next(t);
        if (r == CTokenizer::END) return state == S9;
        if (r != CTokenizer::TOKEN) return false;
        const ETokenKind kind = classify(t);
        const bool newLine = tokens.startsLine();
        if (state == S1)
        {
            // The name ends with its line; a one-line file goes straight on.
            if (!newLine && kind != KW_FACET && kind != KW_ENDSOLID) continue;
            state = S2;
        }
        else if (state == S9)
        {
            if (!newLine) continue;
            if (kind != KW_SOLID) break;
            state = S1;
            continue;
        }
        // The facet normal is recomputed from the corners, so its values are only
        // counted: some writers put nan or inf there for a degenerate facet.
        const bool normalValue = state == S4 && (kind == NUMBER || nonFiniteWord(t));
        if (kind == BAD_NUMBER && !normalValue) return false;
        switch (state)
        {
            case S0:
                if (kind != KW_SOLID) return false;
                state = S1;
                break;
            case S2:
                if (kind == KW_FACET)
                    state = S3;
                else if (kind == KW_ENDSOLID)
                    state = S9;
                else
                    return false;
                break;
            case S3:
                if (kind != KW_NORMAL) return false;
                count = 0;
                state = S4;
                break;
            case S4:
                if (normalValue)
                {
                    if (++count > 3) return false;
                }
                else if (kind == KW_OUTER)
                    state = S6;
                else
                    return false;
                break;
            case S6:
                if (kind != KW_LOOP) return false;
                state = S7;
                break;
            case S7:
                if (kind == KW_VERTEX)
                {
                    corners = 0;
                    count = 0;
                    point[0] = point[1] = point[2] = 0;
                    state = S8;
                }
                else if (kind == KW_ENDLOOP)
                    state = S5;
                else
                    return false;
                break;
            case S8:
                if (kind == NUMBER)
                {
                    if (count >= 3 || !numberValue(t, point[count])) return false;
                    ++count;
                }
                else if (kind == KW_VERTEX)
                {
                    if (!endCorner()) return false;
                }
                else if (kind == KW_ENDLOOP)
                {
                    if (!endCorner() || corners != 3) return false;
                    addFacet(mesh, loop);
                    state = S5;
                }
                else
                    return false;
                break;
            case S5:
                if (kind == KW_ENDFACET)
                    state = S2;
                else if (kind == KW_OUTER)
                    state = S6;
                else
                    return false;
                break;
            case S1:
            case S9:
            case S10:
                break;
        }
    }
    // The rest of the input is ignored.
    return true;
}

//! Whether bytes can begin a text file: no zero and no control character but white space.
bool looksLikeText(const unsigned char* bytes, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const unsigned char c = bytes[i];
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') return false;
        if (c == 0x7F) return false;
    }
    return true;
}
}  // namespace

bool MCTriS::writeBinarySTL(tvk::mod::CChannel& channel) const
{
    if (!channel.isConnected()) return false;
    unsigned char head[HEADER_SIZE + 4];
    std::memcpy(head, STL_HEADER, HEADER_SIZE);
    const auto count = static_cast<std::uint32_t>(getCount());
    for (int i = 0; i < 4; ++i)
        head[HEADER_SIZE + i] = static_cast<unsigned char>(count >> (8 * i));
    if (!channel.write(head, sizeof head)) return false;

    std::unique_ptr<unsigned char[]> block(new unsigned char[RECORDS_PER_BLOCK * RECORD_SIZE]);
    int inBlock = 0;
    for (const MCTri* t = getFirst(); t; t = t->getNext())
    {
        // After decimation the list is scattered over the pool: fetch the
        // triangle after next and the next triangle's corners ahead.
        if (const MCTri* next = t->getNext())
        {
            __builtin_prefetch(next->getNext());
            for (const MCVertex* v : next->p) __builtin_prefetch(v);
        }
        unsigned char* rec = block.get() + inBlock * RECORD_SIZE;
        const MCVector3D n = t->normal();
        const double values[12] = {n.x,        n.y,        n.z,        t->p[0]->x,
                                   t->p[0]->y, t->p[0]->z, t->p[1]->x, t->p[1]->y,
                                   t->p[1]->z, t->p[2]->x, t->p[2]->y, t->p[2]->z};
        for (int i = 0; i < 12; ++i) putFloat(rec + 4 * i, static_cast<float>(values[i]));
        rec[48] = rec[49] = 0;
        if (++inBlock == RECORDS_PER_BLOCK)
        {
            if (!channel.write(block.get(), inBlock * RECORD_SIZE)) return false;
            inBlock = 0;
        }
    }
    return inBlock == 0 || channel.write(block.get(), inBlock * RECORD_SIZE);
}

bool MCTriS::readSTL(tvk::mod::CChannel& channel)
{
    if (!channel.isConnected()) return false;
    unsigned char head[HEADER_SIZE + 4];
    const int got = readFully(channel, head, sizeof head);
    const bool solid =
        got >= 5 && equalsIgnoringCase(std::string_view(reinterpret_cast<char*>(head), 5), "solid");
    // Many CAD programs begin binary headers with "solid" too: as established
    // readers do, the size decides (84 + 50 N bytes), or, when the channel does
    // not know its size, bytes no text holds.
    bool binary = !solid;
    if (solid && got == int(sizeof head))
    {
        const std::int64_t size = channel.getSize();
        binary = size >= 0 ? size == std::int64_t(sizeof head) +
                                         std::int64_t(RECORD_SIZE) * countOf(head + HEADER_SIZE)
                           : !looksLikeText(head, got);
    }
    if (binary && got != int(sizeof head)) return false;
    // Read into a mesh of its own so that a bad file leaves this one untouched.
    MCTriS read;
    read.getVerticeS()->setMerging(true);
    const bool ok = binary ? readBinary(channel, read, countOf(head + HEADER_SIZE))
                           : readText(channel, read, reinterpret_cast<const char*>(head), got);
    read.getVerticeS()->setMerging(false);
    if (!ok) return false;
    swap(read);
    return true;
}

}  // namespace mshk
