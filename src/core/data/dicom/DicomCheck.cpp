#include "data/dicom/DicomCheck.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

namespace data
{
namespace
{
constexpr std::uint32_t UNDEFINED_LENGTH = 0xFFFFFFFFu;
constexpr std::uint64_t NO_END = std::numeric_limits<std::uint64_t>::max();
// A header of a few kilobytes fits in one read; values beyond it are passed over, not read.
constexpr std::size_t BUFFER_SIZE = 8 * 1024;

//! Bytes with a position, a look ahead and skipping; reads come in through produce().
class CSource
{
public:
    explicit CSource(std::uint64_t position = 0) : m_position(position) {}
    virtual ~CSource() = default;
    CSource(const CSource&) = delete;
    CSource& operator=(const CSource&) = delete;

    //! Up to n bytes, at least one unless the input has ended.
    std::size_t readSome(void* out, std::size_t n)
    {
        if (m_begin == m_end && !fill()) return 0;
        const std::size_t k = std::min(n, m_end - m_begin);
        std::memcpy(out, m_buffer.get() + m_begin, k);
        m_begin += k;
        m_position += k;
        return k;
    }

    //! Exactly n bytes, or false at the end.
    bool read(void* out, std::size_t n)
    {
        auto* p = static_cast<std::uint8_t*>(out);
        while (n > 0)
        {
            if (m_begin == m_end && !fill()) return false;
            const std::size_t k = std::min(n, m_end - m_begin);
            std::memcpy(p, m_buffer.get() + m_begin, k);
            m_begin += k;
            m_position += k;
            p += k;
            n -= k;
        }
        return true;
    }

    //! The next n (at most 16) bytes without consuming them.
    bool peek(void* out, std::size_t n)
    {
        while (m_end - m_begin < n)
        {
            // Keep what is buffered and append.
            if (m_begin > 0)
            {
                std::memmove(m_buffer.get(), m_buffer.get() + m_begin, m_end - m_begin);
                m_end -= m_begin;
                m_begin = 0;
            }
            const std::size_t got = produce(m_buffer.get() + m_end, BUFFER_SIZE - m_end);
            if (got == 0) return false;
            m_end += got;
        }
        std::memcpy(out, m_buffer.get() + m_begin, n);
        return true;
    }

    bool skip(std::uint64_t n)
    {
        const std::uint64_t buffered = m_end - m_begin;
        if (n <= buffered)
        {
            m_begin += static_cast<std::size_t>(n);
            m_position += n;
            return true;
        }
        m_begin = m_end = 0;
        m_position += buffered;
        n -= buffered;
        if (!jump(n)) return false;
        m_position += n;
        return true;
    }

    bool atEnd()
    {
        std::uint8_t b;
        return !peek(&b, 1);
    }

    std::uint64_t position() const { return m_position; }

protected:
    //! Up to n next bytes of the input; 0 at its end.
    virtual std::size_t produce(std::uint8_t* out, std::size_t n) = 0;
    //! Passes over n bytes that are not buffered; false when the input ends first.
    virtual bool jump(std::uint64_t n)
    {
        std::uint8_t scratch[4096];
        while (n > 0)
        {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, 4096));
            const std::size_t got = produce(scratch, want);
            if (got == 0) return false;
            n -= got;
        }
        return true;
    }

private:
    bool fill()
    {
        m_begin = 0;
        m_end = produce(m_buffer.get(), BUFFER_SIZE);
        return m_end > 0;
    }

    // Left uninitialised: only the bytes read into it are ever looked at.
    std::unique_ptr<std::uint8_t[]> m_buffer{new std::uint8_t[BUFFER_SIZE]};
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    std::uint64_t m_position = 0;
};

class CFileSource : public CSource
{
public:
    //! Reads fd from offset position on, never past size.
    CFileSource(int fd, std::uint64_t position, std::uint64_t size)
        : CSource(position), m_fd(fd), m_offset(position), m_size(size)
    {
    }

protected:
    std::size_t produce(std::uint8_t* out, std::size_t n) override
    {
        // Reads at an offset of our own: no system call to move or ask the file's.
        if (m_offset >= m_size) return 0;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, m_size - m_offset));
        for (;;)
        {
            const ssize_t got = ::pread(m_fd, out, n, static_cast<off_t>(m_offset));
            if (got >= 0)
            {
                m_offset += static_cast<std::uint64_t>(got);
                return static_cast<std::size_t>(got);
            }
            if (errno != EINTR) return 0;
        }
    }
    bool jump(std::uint64_t n) override
    {
        // Values are passed over unread: pixel data cost nothing.
        if (m_offset + n > m_size) return false;
        m_offset += n;
        return true;
    }

private:
    int m_fd;
    std::uint64_t m_offset;
    std::uint64_t m_size;
};

//! The deflated data set of the deflated transfer syntax, inflated as it is read.
class CInflateSource : public CSource
{
public:
    explicit CInflateSource(CSource& base) : m_base(base)
    {
        std::memset(&m_stream, 0, sizeof m_stream);
        m_ok = inflateInit2(&m_stream, -MAX_WBITS) == Z_OK;
    }
    ~CInflateSource() override
    {
        if (m_ok) inflateEnd(&m_stream);
    }

    //! The stream broke off or could not be inflated before its end: what came out
    //! before is all there is, and no reader may take it for the whole data set.
    bool damaged() const { return !m_ok || m_damaged; }

protected:
    std::size_t produce(std::uint8_t* out, std::size_t n) override
    {
        if (!m_ok || m_done || m_damaged) return 0;
        m_stream.next_out = out;
        m_stream.avail_out = static_cast<uInt>(n);
        while (m_stream.avail_out == n)
        {
            if (m_stream.avail_in == 0)
            {
                const std::size_t got = m_base.readSome(m_input, sizeof m_input);
                if (got == 0)
                {
                    m_damaged = true;
                    break;
                }
                m_stream.next_in = m_input;
                m_stream.avail_in = static_cast<uInt>(got);
            }
            const int status = inflate(&m_stream, Z_NO_FLUSH);
            if (status == Z_STREAM_END)
            {
                m_done = true;
                break;
            }
            if (status != Z_OK)
            {
                m_damaged = true;
                break;
            }
        }
        return n - m_stream.avail_out;
    }

private:
    CSource& m_base;
    z_stream m_stream;
    std::uint8_t m_input[16384];
    bool m_ok = false;
    bool m_done = false;
    bool m_damaged = false;
};

enum class ESyntax
{
    IMPLICIT_LITTLE,
    EXPLICIT_LITTLE,
    EXPLICIT_BIG
};

bool isBig(ESyntax s) { return s == ESyntax::EXPLICIT_BIG; }
bool isExplicit(ESyntax s) { return s != ESyntax::IMPLICIT_LITTLE; }

std::uint16_t get16(const std::uint8_t* p, bool big)
{
    return big ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
}

std::uint32_t get32(const std::uint8_t* p, bool big)
{
    return big ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
                     p[3]
               : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 |
                     p[0];
}

enum class EVrLength
{
    UNKNOWN,
    SHORT,  // two-byte length
    LONG    // two reserved bytes, four-byte length
};

EVrLength vrLength(const std::uint8_t* vr)
{
    static const char* const SHORT_VRS[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT",
                                            "FL", "FD", "IS", "LO", "LT", "PN", "SH",
                                            "SL", "SS", "ST", "TM", "UI", "UL", "US"};
    static const char* const LONG_VRS[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                           "SV", "UC", "UN", "UR", "UT", "UV"};
    for (const char* v : SHORT_VRS)
        if (vr[0] == v[0] && vr[1] == v[1]) return EVrLength::SHORT;
    for (const char* v : LONG_VRS)
        if (vr[0] == v[0] && vr[1] == v[1]) return EVrLength::LONG;
    return EVrLength::UNKNOWN;
}

bool isVr(const std::uint8_t* vr, const char* name) { return vr[0] == name[0] && vr[1] == name[1]; }

//! A group a data set may plausibly start with, when it comes without preamble.
bool isFirstGroup(std::uint16_t group)
{
    return group >= 0x0002 && group <= 0x0010 && group % 2 == 0;
}

struct SFrame
{
    enum EKind
    {
        DATASET,
        ITEM,
        SEQUENCE,
        FRAGMENTS
    } kind;
    //! End of the frame's value, or NO_END for undefined length.
    std::uint64_t end;
    //! Nearest end of this frame and every frame around it.
    std::uint64_t limit;
    ESyntax syntax;
    int depth;
    //! A value that only looks like a sequence: when it does not parse as one it
    //! is passed over as plain bytes.
    bool tentative;
};

class CWalker
{
public:
    //! With locatePixels the offset and length of the top-level pixel data are
    //! recorded (positions of the source are then those of the file).
    CWalker(CSource& source, std::uint64_t limit, ESyntax syntax, bool headerOnly,
            bool locatePixels)
        : m_source(source), m_headerOnly(headerOnly), m_locatePixels(locatePixels)
    {
        m_frames.push_back({SFrame::DATASET, NO_END, limit, syntax, 0, false});
    }

    SDicomCheck run()
    {
        SDicomCheck check;
        check.result = SDicomCheck::DICOM;
        while (!m_frames.empty())
        {
            const char* problem = step();
            if (!problem) continue;
            if (problem == DONE) break;
            if (problem == TOO_DEEP || problem == TOO_MANY || !recover())
            {
                check.result = SDicomCheck::REFUSED;
                check.problem = problem;
                break;
            }
        }
        if (check.result == SDicomCheck::DICOM && m_pixelValues == 1)
        {
            check.pixelOffset = m_pixelOffset;
            check.pixelLength = m_pixelLength;
            check.pixelHeader = m_pixelHeader;
        }
        return check;
    }

    static const char* const DONE;
    static const char* const TOO_DEEP;
    static const char* const TOO_MANY;

private:
    //! Back out of the innermost tentative sequence and pass over its bytes.
    bool recover()
    {
        auto it = std::find_if(m_frames.rbegin(), m_frames.rend(),
                               [](const SFrame& f) { return f.tentative; });
        if (it == m_frames.rend()) return false;
        const std::uint64_t end = it->end;
        m_frames.erase(std::next(it).base(), m_frames.end());
        const std::uint64_t now = m_source.position();
        return end >= now && m_source.skip(end - now);
    }

    bool fits(std::uint64_t n) const
    {
        const SFrame& f = m_frames.back();
        return f.limit == NO_END || m_source.position() + n <= f.limit;
    }

    void push(SFrame::EKind kind, std::uint64_t length, ESyntax syntax, int depth, bool tentative)
    {
        const SFrame& outer = m_frames.back();
        const std::uint64_t end =
            length == UNDEFINED_LENGTH ? NO_END : m_source.position() + length;
        m_frames.push_back(
            {kind, end, std::min(end, outer.limit), syntax, depth, tentative || outer.tentative});
    }

    //! One element, item or delimiter; null to go on, DONE at the end of the data set.
    const char* step()
    {
        SFrame& frame = m_frames.back();
        const std::uint64_t at = m_source.position();
        if (frame.end != NO_END && at >= frame.end)
        {
            m_frames.pop_back();
            return m_frames.empty() ? DONE : nullptr;
        }
        if (frame.kind == SFrame::DATASET && (at == frame.limit || m_source.atEnd())) return DONE;
        if (++m_elements > SDicomStructureLimits::MAX_ELEMENTS) return TOO_MANY;

        const bool big = isBig(frame.syntax);
        std::uint8_t head[8];
        if (!fits(4) || !m_source.read(head, 4)) return "the data end inside an element";
        const std::uint16_t group = get16(head, big);
        const std::uint16_t element = get16(head + 2, big);

        if (group == 0xFFFE)
        {
            // Items and delimiters carry a four-byte length and no VR in every syntax.
            if (!fits(4) || !m_source.read(head + 4, 4)) return "the data end inside an item";
            const std::uint32_t length = get32(head + 4, big);
            return item(frame, element, length);
        }
        if (frame.kind == SFrame::SEQUENCE || frame.kind == SFrame::FRAGMENTS)
            return "an element stands where an item is due";

        std::uint32_t length = 0;
        std::uint8_t vr[2] = {0, 0};
        int headerBytes = 8;
        if (isExplicit(frame.syntax))
        {
            if (!fits(4) || !m_source.read(head + 4, 4)) return "the data end inside an element";
            vr[0] = head[4];
            vr[1] = head[5];
            const EVrLength kind = vrLength(vr);
            if (kind == EVrLength::UNKNOWN) return "an element has an unknown value representation";
            if (kind == EVrLength::SHORT)
            {
                length = get16(head + 6, big);
            }
            else
            {
                if (!fits(4) || !m_source.read(head, 4)) return "the data end inside an element";
                length = get32(head, big);
                headerBytes = 12;
            }
        }
        else
        {
            if (!fits(4) || !m_source.read(head + 4, 4)) return "the data end inside an element";
            length = get32(head + 4, false);
        }

        const bool pixelData = group == 0x7FE0 && element == 0x0010;
        if (pixelData && m_frames.size() == 1)
        {
            // Two would leave open which one a reader takes: then none is located.
            if (++m_pixelValues == 1 && m_locatePixels && length != UNDEFINED_LENGTH &&
                !isBig(frame.syntax))
            {
                m_pixelOffset = m_source.position();
                m_pixelLength = length;
                m_pixelHeader = headerBytes;
            }
            if (m_headerOnly) return DONE;
        }
        const int depth = frame.depth + 1;
        if (length == UNDEFINED_LENGTH)
        {
            if (pixelData)
            {
                push(SFrame::FRAGMENTS, length, frame.syntax, frame.depth, false);
                return nullptr;
            }
            ESyntax inner = frame.syntax;
            if (isExplicit(frame.syntax) && isVr(vr, "UN"))
                inner = ESyntax::IMPLICIT_LITTLE;  // an unknown sequence is encoded implicitly
            else if (isExplicit(frame.syntax) && !isVr(vr, "SQ"))
                return "a value of undefined length is no sequence";
            if (depth > SDicomStructureLimits::MAX_DEPTH) return TOO_DEEP;
            push(SFrame::SEQUENCE, length, inner, depth, false);
            return nullptr;
        }
        if (!fits(length)) return "a value runs past the end of what holds it";
        if (isExplicit(frame.syntax) && isVr(vr, "SQ"))
        {
            if (depth > SDicomStructureLimits::MAX_DEPTH) return TOO_DEEP;
            push(SFrame::SEQUENCE, length, frame.syntax, depth, false);
            return nullptr;
        }
        if (!isExplicit(frame.syntax) || isVr(vr, "UN"))
        {
            // Without a dictionary a value may be a sequence: walk it as one when it
            // starts with an item, and count its depth either way.
            const ESyntax inner =
                isExplicit(frame.syntax) ? ESyntax::IMPLICIT_LITTLE : frame.syntax;
            std::uint8_t first[4];
            if (length >= 8 && m_source.peek(first, 4) && get16(first, isBig(inner)) == 0xFFFE &&
                get16(first + 2, isBig(inner)) == 0xE000)
            {
                if (depth > SDicomStructureLimits::MAX_DEPTH) return TOO_DEEP;
                push(SFrame::SEQUENCE, length, inner, depth, true);
                return nullptr;
            }
        }
        if (!m_source.skip(length)) return "a value runs past the end of the file";
        return nullptr;
    }

    const char* item(SFrame& frame, std::uint16_t element, std::uint32_t length)
    {
        switch (element)
        {
            case 0xE000:  // item
                if (frame.kind == SFrame::FRAGMENTS)
                {
                    if (length == UNDEFINED_LENGTH) return "a pixel data fragment has no length";
                    if (!fits(length) || !m_source.skip(length))
                        return "a pixel data fragment runs past the end of the file";
                    return nullptr;
                }
                if (frame.kind != SFrame::SEQUENCE) return "an item stands outside a sequence";
                if (length != UNDEFINED_LENGTH && !fits(length))
                    return "an item runs past the end of its sequence";
                push(SFrame::ITEM, length, frame.syntax, frame.depth, false);
                return nullptr;
            case 0xE00D:  // item delimitation
                if (frame.kind != SFrame::ITEM || frame.end != NO_END)
                    return "an item ends where none began";
                m_frames.pop_back();
                return nullptr;
            case 0xE0DD:  // sequence delimitation
                if ((frame.kind != SFrame::SEQUENCE && frame.kind != SFrame::FRAGMENTS) ||
                    frame.end != NO_END)
                    return "a sequence ends where none began";
                m_frames.pop_back();
                return nullptr;
            default:
                return "an element of the item group is unknown";
        }
    }

    CSource& m_source;
    bool m_headerOnly;
    bool m_locatePixels;
    std::vector<SFrame> m_frames;
    std::int64_t m_elements = 0;
    int m_pixelValues = 0;
    std::uint64_t m_pixelOffset = 0;
    std::uint64_t m_pixelLength = 0;
    int m_pixelHeader = 0;
};

const char* const CWalker::DONE = "";
const char* const CWalker::TOO_DEEP = "sequences are nested too deeply";
const char* const CWalker::TOO_MANY = "it holds too many elements";

//! Reads the meta information (explicit little endian, group 0002); answers the
//! transfer syntax UID, empty when none is given.
bool readMeta(CSource& source, std::uint64_t size, std::string& syntax, std::string& problem)
{
    for (int count = 0;; ++count)
    {
        std::uint8_t head[8];
        if (!source.peek(head, 2) || get16(head, false) != 0x0002) return true;
        if (count > 1000 || !source.read(head, 8))
        {
            problem = "the meta information is damaged";
            return false;
        }
        const std::uint16_t element = get16(head + 2, false);
        std::uint32_t length;
        const EVrLength kind = vrLength(head + 4);
        if (kind == EVrLength::SHORT)
        {
            length = get16(head + 6, false);
        }
        else if (kind == EVrLength::LONG && source.read(head, 4))
        {
            length = get32(head, false);
        }
        else
        {
            problem = "the meta information is damaged";
            return false;
        }
        if (length == UNDEFINED_LENGTH || source.position() + length > size)
        {
            problem = "the meta information is damaged";
            return false;
        }
        if (element == 0x0010 && length <= 64)
        {
            char uid[65] = {};
            if (!source.read(uid, length)) return false;
            syntax.assign(uid, length);
            while (!syntax.empty() && (syntax.back() == '\0' || syntax.back() == ' '))
                syntax.pop_back();
        }
        else if (!source.skip(length))
        {
            problem = "the meta information is damaged";
            return false;
        }
    }
}

//! The syntax of a data set without a transfer syntax in meta information, from
//! its first tag, as the DICOM library guesses it. Without preamble and meta
//! information the first tag must also look like the start of a data set;
//! false when it does not look like DICOM.
bool guessSyntax(CSource& source, bool strict, ESyntax& syntax)
{
    std::uint8_t head[6];
    if (!source.peek(head, 6)) return false;
    const bool explicitVr = vrLength(head + 4) != EVrLength::UNKNOWN;
    const bool little = isFirstGroup(get16(head, false));
    const bool big = isFirstGroup(get16(head, true)) && explicitVr;
    if (strict && !little && !big) return false;
    // Zeros are no tag of any data set.
    if (get16(head, false) == 0 && get16(head + 2, false) == 0) return false;
    syntax = big && !little ? ESyntax::EXPLICIT_BIG
             : explicitVr   ? ESyntax::EXPLICIT_LITTLE
                            : ESyntax::IMPLICIT_LITTLE;
    return true;
}

//! Closes the descriptor when the check ends.
struct SFileDescriptor
{
    int fd;
    ~SFileDescriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};
}  // namespace

SDicomCheck checkDicomFile(const std::string& path, bool headerOnly)
{
    SDicomCheck check;
    SFileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat info;
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return check;
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    std::uint8_t start[132];
    const bool preamble = size >= 132 && ::pread(file.fd, start, 132, 0) == 132 &&
                          std::memcmp(start + 128, "DICM", 4) == 0;
    // Without the preamble the stream starts at the first byte.
    const std::uint64_t first = preamble ? 132 : 0;
    CFileSource source(file.fd, first, size);

    std::uint8_t head[6];
    const bool meta = source.peek(head, 6) && get16(head, false) == 0x0002 &&
                      vrLength(head + 4) != EVrLength::UNKNOWN;
    std::string uid;
    if (meta && !readMeta(source, size, uid, check.problem))
    {
        check.result = SDicomCheck::REFUSED;
        return check;
    }

    ESyntax syntax = ESyntax::EXPLICIT_LITTLE;
    bool deflated = false;
    if (uid == "1.2.840.10008.1.2")
        syntax = ESyntax::IMPLICIT_LITTLE;
    else if (uid == "1.2.840.10008.1.2.2")
        syntax = ESyntax::EXPLICIT_BIG;
    else if (uid == "1.2.840.10008.1.2.1.99")
        deflated = true;
    else if (uid.empty() && !guessSyntax(source, !preamble && !meta, syntax))
    {
        // Meta information alone is an empty data set.
        if ((preamble || meta) && !source.atEnd())
        {
            check.result = SDicomCheck::REFUSED;
            check.problem = "the data set does not start with a DICOM element";
        }
        else if (preamble || meta)
        {
            check.result = SDicomCheck::DICOM;
        }
        return check;
    }

    if (deflated)
    {
        CInflateSource inflated(source);
        check = CWalker(inflated, NO_END, syntax, headerOnly, false).run();
        // Where the stream broke off, the walk met a clean end that the library would read
        // past, taking lengths of the broken bytes at their word.
        if (check.result == SDicomCheck::DICOM && inflated.damaged())
        {
            check.result = SDicomCheck::REFUSED;
            check.problem = "the deflated data set is damaged";
        }
        return check;
    }
    // Only a walk to the end can tell that the pixel data are the only ones.
    return CWalker(source, size, syntax, headerOnly, !headerOnly).run();
}

}  // namespace data
