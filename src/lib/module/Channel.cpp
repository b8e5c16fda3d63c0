/*
 * Implements the channel kinds. The base skip reads or pads by direction, wrapping channels
 * delegate to an inner channel, file channels run on C stdio, and the memory channel works on a
 * byte vector. Stream-buffer adapters present a channel as an ostream or istream. File and memory
 * channels work in one direction only. Reads and writes run under CLock. Reads report short counts
 * at the end of input, and writes report failure as false.
 */
#include "module/Channel.h"

#include <algorithm>
#include <cstring>

#include <sys/stat.h>

namespace tvk::mod
{
namespace
{
// Skip moves through a 64-byte stack buffer, so any length needs no allocation.
constexpr int SKIP_PIECE = 64;

//! UTF-8 form of a wide path; wchar_t holds code points on this platform.
std::string toUtf8(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    // Each code point takes 1 to 4 bytes by range. For example, U+00E9 becomes 0xC0|3 = C3 and
    // 0x80|0x29 = A9; reserve covers only the all-ASCII case.
    for (wchar_t wc : text)
    {
        auto c = static_cast<std::uint32_t>(wc);
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0x800)
        {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        else
        {
            out += static_cast<char>(0xF0 | ((c >> 18) & 0x07));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}
}  // namespace

bool CChannel::skip(int length)
{
    CLock guard(this);
    // Skip needs exactly one direction; a channel with neither or both refuses.
    if (isReadable() == isWritable()) return false;
    char piece[SKIP_PIECE];
    if (isReadable())
    {
        while (length > 0)
        {
            int n = std::min(length, SKIP_PIECE);
            // A short read returns false with the position somewhere inside the skipped span.
            if (read(piece, n) != n) return false;
            length -= n;
        }
        return true;
    }
    // In the writing direction, skip pads with zero bytes.
    std::memset(piece, 0, sizeof(piece));
    while (length > 0)
    {
        int n = std::min(length, SKIP_PIECE);
        if (!write(piece, n)) return false;
        length -= n;
    }
    return true;
}

// ---------------------------------------------------------------- wrapping channels

void CWrappingChannel::wrap(CChannel* channel, int extraFlags)
{
    m_channel = channel;
    // A null inner channel gives no flags and TYPE_NONE, and every delegating method below then
    // returns false.
    setFlags((channel ? channel->getFlags() : 0) | extraFlags);
    setType(channel ? channel->getType() : TYPE_NONE);
}

bool CWrappingChannel::wait(int timeoutMs) { return m_channel && m_channel->wait(timeoutMs); }

bool CWrappingChannel::waitOutput(int timeoutMs)
{
    return m_channel && m_channel->waitOutput(timeoutMs);
}

void CWrappingChannel::disconnect()
{
    if (m_channel) m_channel->disconnect();
}

bool CWrappingChannel::isConnected() { return m_channel && m_channel->isConnected(); }

bool CWrappingChannel::isInputReady(int timeoutMs)
{
    return m_channel && m_channel->isInputReady(timeoutMs);
}

bool CWrappingChannel::flush() { return m_channel && m_channel->flush(); }

// ---------------------------------------------------------------- file channels

CFileChannelBase::CFileChannelBase(int flags, const std::string& nativePath)
    : CChannel(flags, TYPE_FILE)
{
    // A failed fopen leaves a null file rather than throwing; each method below checks for it.
    if ((flags & READABLE) && (flags & WRITABLE)) throw CCannotCreate();
    if (flags & READABLE)
        m_file = std::fopen(nativePath.c_str(), "rb");
    else if (flags & WRITABLE)
        m_file = std::fopen(nativePath.c_str(), "wb");
    useLargeBuffer();
}

void CFileChannelBase::useLargeBuffer()
{
    // Block channels read and write 4 KiB chunks: with the stream's own 4 KiB
    // buffer a volume file took a system call per chunk. The C library takes the
    // size only with a buffer given.
    constexpr std::size_t SIZE = 1 << 18;
    // Runs once per stream, and only when a file is open.
    if (!m_file || m_streamBuffer) return;
    m_streamBuffer.reset(new char[SIZE]);
    // On failure the buffer is dropped and stdio keeps its own.
    if (std::setvbuf(m_file, m_streamBuffer.get(), _IOFBF, SIZE) != 0) m_streamBuffer.reset();
}

CFileChannelBase::CFileChannelBase(int flags, std::FILE* file) : CChannel(flags, TYPE_FILE)
{
    if ((flags & READABLE) && (flags & WRITABLE))
    {
        // The channel owns the given file, so it closes it before throwing.
        if (file) std::fclose(file);
        throw CCannotCreate();
    }
    m_file = file;
}

CFileChannelBase::~CFileChannelBase() { disconnect(); }

bool CFileChannelBase::wait(int)
{
    CLock guard(this);
    // Never blocks and ignores the timeout: ready means neither end of file nor an error.
    return m_file && !std::feof(m_file) && !std::ferror(m_file);
}

bool CFileChannelBase::waitOutput(int timeoutMs) { return wait(timeoutMs); }

void CFileChannelBase::disconnect()
{
    if (!m_file) return;
    // Flushes before closing; neither result is checked.
    std::fflush(m_file);
    std::fclose(m_file);
    m_file = nullptr;
}

bool CFileChannelBase::isConnected()
{
    CLock guard(this);
    if (!m_file) return false;
    if (isReadable())
    {
        // Peeks one byte so that a readable file at its end reports not connected. The byte is
        // pushed back for the next read.
        int c = std::fgetc(m_file);
        if (c == EOF || std::ferror(m_file)) return false;
        return std::ungetc(c, m_file) != EOF;
    }
    return !std::ferror(m_file);
}

bool CFileChannelBase::isInputReady(int)
{
    CLock guard(this);
    return isReadable() && m_file && !std::feof(m_file) && !std::ferror(m_file);
}

int CFileChannelBase::read(void* buffer, int length)
{
    CLock guard(this);
    if (!buffer || length <= 0 || !isReadable() || !m_file) return 0;
    // fread returns fewer bytes at end of file or on error.
    return static_cast<int>(std::fread(buffer, 1, static_cast<std::size_t>(length), m_file));
}

bool CFileChannelBase::write(const void* buffer, int length)
{
    CLock guard(this);
    if (!buffer || length < 0 || !isWritable() || !m_file) return false;
    // A zero-length write succeeds without touching the stream.
    if (length == 0) return true;
    return std::fwrite(buffer, 1, static_cast<std::size_t>(length), m_file) ==
           static_cast<std::size_t>(length);
}

bool CFileChannelBase::flush()
{
    CLock guard(this);
    return m_file && std::fflush(m_file) == 0;
}

std::int64_t CFileChannelBase::getSize()
{
    CLock guard(this);
    struct stat info;
    // A size is given only for readable regular files; write channels, pipes and devices give -1.
    if (!m_file || !isReadable() || ::fstat(::fileno(m_file), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return static_cast<std::int64_t>(info.st_size);
}

CFileChannel::CFileChannel(int flags, const std::string& path) : CFileChannelBase(flags, path) {}

CFileChannel::CFileChannel(int flags, std::FILE* file) : CFileChannelBase(flags, file) {}

// The wide path is handed to fopen as UTF-8.
CFileChannelU::CFileChannelU(int flags, const std::wstring& path)
    : CFileChannelBase(flags, toUtf8(path))
{
}

// ---------------------------------------------------------------- memory channel

CMemoryChannel::CMemoryChannel(const void* data, std::size_t size)
    : CChannel(READABLE, TYPE_FILE),
      m_data(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size)
{
}

CMemoryChannel::CMemoryChannel() : CChannel(WRITABLE, TYPE_FILE) {}

// m_atEnd is set by a short read, by isConnected at the end of the data, or by a write past the
// limit.
bool CMemoryChannel::wait(int) { return m_connected && !m_atEnd; }

void CMemoryChannel::disconnect() { m_connected = false; }

bool CMemoryChannel::isConnected()
{
    if (!m_connected) return false;
    if (isReadable())
    {
        if (m_position < m_data.size()) return true;
        // Once everything is consumed, the end is recorded, so wait and isInputReady also report
        // false.
        m_atEnd = true;
        return false;
    }
    return !m_atEnd;
}

bool CMemoryChannel::isInputReady(int timeoutMs) { return isReadable() && wait(timeoutMs); }

int CMemoryChannel::read(void* buffer, int length)
{
    CLock guard(this);
    if (!buffer || length <= 0 || !isReadable() || !m_connected) return 0;
    std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(length), m_data.size() - m_position);
    // A short read marks the end, as a short fread would.
    if (n < static_cast<std::size_t>(length)) m_atEnd = true;
    if (n > 0) std::memcpy(buffer, m_data.data() + m_position, n);
    m_position += n;
    return static_cast<int>(n);
}

bool CMemoryChannel::write(const void* buffer, int length)
{
    CLock guard(this);
    if (!buffer || length < 0 || !isWritable() || !m_connected) return false;
    if (length == 0) return true;
    if (m_data.size() + static_cast<std::size_t>(length) > m_limit)
    {
        // Like a full disk: what fits lands, the error sticks.
        std::size_t room = m_limit > m_data.size() ? m_limit - m_data.size() : 0;
        auto p = static_cast<const std::uint8_t*>(buffer);
        // For example, with a limit of 10 and 8 bytes held, a 5-byte write appends 2 bytes and
        // returns false. Every later isConnected then reports false.
        m_data.insert(m_data.end(), p, p + room);
        m_atEnd = true;
        return false;
    }
    auto p = static_cast<const std::uint8_t*>(buffer);
    m_data.insert(m_data.end(), p, p + length);
    return true;
}

// ---------------------------------------------------------------- stream adapters

COStreamChannel::COStreamChannel(CChannel* channel) : m_channel(channel)
{
    // The whole buffer is the put area; overflow runs when it is full.
    setp(m_buffer, m_buffer + sizeof(m_buffer));
    m_stream = new std::ostream(this);
}

COStreamChannel::~COStreamChannel()
{
    drain();
    if (m_channel) m_channel->flush();
    m_channel.release();
    delete m_stream;
}

bool COStreamChannel::drain()
{
    // The put area is reset before writing, so a failed write drops the pending bytes and sets
    // badbit on the stream.
    int n = static_cast<int>(pptr() - pbase());
    setp(m_buffer, m_buffer + sizeof(m_buffer));
    if (n == 0) return true;
    if (m_channel && m_channel->write(m_buffer, n)) return true;
    m_stream->setstate(std::ios::badbit);
    return false;
}

COStreamChannel::int_type COStreamChannel::overflow(int_type c)
{
    if (!drain()) return traits_type::eof();
    // EOF only drains; any other character starts the fresh buffer.
    if (!traits_type::eq_int_type(c, traits_type::eof()))
    {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

// -1 makes the stream's flush set badbit.
int COStreamChannel::sync() { return drain() ? 0 : -1; }

CIStreamChannel::CIStreamChannel(CChannel* channel) : m_channel(channel)
{
    // An empty get area makes the first read call underflow.
    setg(m_buffer, m_buffer, m_buffer);
    m_stream = new std::istream(this);
}

CIStreamChannel::~CIStreamChannel()
{
    if (m_channel) m_channel->flush();
    m_channel.release();
    delete m_stream;
}

CIStreamChannel::int_type CIStreamChannel::underflow()
{
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    int n = m_channel ? m_channel->read(m_buffer, sizeof(m_buffer)) : 0;
    // A read of 0 or fewer bytes, or a missing channel, ends the stream.
    if (n <= 0) return traits_type::eof();
    setg(m_buffer, m_buffer, m_buffer + n);
    return traits_type::to_int_type(*gptr());
}

}  // namespace tvk::mod
