// STL reading and writing of a triangle mesh.

#include "mesh/MCTriS.h"

#include "module/Channel.h"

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

bool readBinary(tvk::mod::CChannel& channel, MCTriS& mesh)
{
    unsigned char countBytes[4];
    if (readFully(channel, countBytes, 4) != 4) return false;
    std::uint32_t count = 0;
    for (int i = 0; i < 4; ++i) count |= std::uint32_t(countBytes[i]) << (8 * i);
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
                    if (!std::isfinite(c[a])) return false;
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
        std::memcpy(m_buffer, start, length);
    }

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
        for (;;)
        {
            while (m_pos < m_length && isSpace(m_buffer[m_pos])) ++m_pos;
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

//! Optional "-", digits, optional "." and digits, optional "e" or "E" with an
//! optional "-" and digits; every run of digits may be empty.
bool validNumber(std::string_view t)
{
    std::size_t i = 0;
    if (i < t.size() && t[i] == '-') ++i;
    while (i < t.size() && isDigit(t[i])) ++i;
    if (i < t.size() && t[i] == '.')
    {
        ++i;
        while (i < t.size() && isDigit(t[i])) ++i;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E'))
    {
        ++i;
        if (i < t.size() && t[i] == '-') ++i;
        while (i < t.size() && isDigit(t[i])) ++i;
    }
    return i == t.size();
}

ETokenKind classify(std::string_view t)
{
    if (isDigit(t[0]) || t[0] == '-' || t[0] == '.') return validNumber(t) ? NUMBER : BAD_NUMBER;
    static const std::pair<std::string_view, ETokenKind> KEYWORDS[] = {
        {"solid", KW_SOLID},     {"facet", KW_FACET},       {"normal", KW_NORMAL},
        {"outer", KW_OUTER},     {"loop", KW_LOOP},         {"vertex", KW_VERTEX},
        {"endloop", KW_ENDLOOP}, {"endfacet", KW_ENDFACET}, {"endsolid", KW_ENDSOLID}};
    for (const auto& [word, kind] : KEYWORDS)
        if (t == word) return kind;
    return NAME;
}

//! Value of a valid number token as float32 (the longest convertible prefix, 0
//! when there is none, as the C conversion gives); false when not finite.
bool numberValue(std::string_view t, float& value)
{
    double d = 0.0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), d);
    if (r.ec == std::errc::result_out_of_range)
    {
        // Underflow converts to 0; overflow is no coordinate.
        const bool negativeExponent =
            t.find("e-") != std::string_view::npos || t.find("E-") != std::string_view::npos;
        if (!negativeExponent) return false;
        d = 0.0;
    }
    else if (r.ec != std::errc())
    {
        d = 0.0;
    }
    value = static_cast<float>(d);
    return std::isfinite(value);
}

bool readText(tvk::mod::CChannel& channel, MCTriS& mesh, const char* header)
{
    CTokenizer tokens(channel, header, HEADER_SIZE);
    enum
    {
        S0,
        S1,
        S2,
        S3,
        S4,
        S5,
        S6,
        S7,
        S8,
        S9,
        S10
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
        if (r != CTokenizer::TOKEN) return false;
        const ETokenKind kind = classify(t);
        if (kind == BAD_NUMBER) return false;
        switch (state)
        {
            case S0:
                if (kind != KW_SOLID) return false;
                state = S1;
                break;
            case S1:
                if (kind != NAME) return false;
                state = S2;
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
                if (kind == NUMBER)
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
            case S9:
                if (kind != NAME) return false;
                state = S10;
                break;
            case S10:
                break;
        }
    }
    // The rest of the input is ignored.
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
    char header[HEADER_SIZE];
    if (readFully(channel, header, HEADER_SIZE) != HEADER_SIZE) return false;
    // Read into a mesh of its own so that a bad file leaves this one untouched.
    MCTriS read;
    read.getVerticeS()->setMerging(true);
    const bool text = std::memcmp(header, "solid", 5) == 0;
    const bool ok = text ? readText(channel, read, header) : readBinary(channel, read);
    read.getVerticeS()->setMerging(false);
    if (!ok) return false;
    swap(read);
    return true;
}

}  // namespace mshk
