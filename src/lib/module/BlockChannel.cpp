/*
 * Reads and writes an entity file. It starts with a 256-byte header holding the magic and version,
 * followed by named blocks, and a terminal block ends it. Each block has a 256-byte header: a
 * 32-byte name, the method as an int32 at offset 32 and the chunk size at offset 36. The block's
 * data follows as a chunk stream. CBlockChannel frames that stream into chunks, each with an
 * 8-byte header (magic, length), and a chunk shorter than the chunk size ends the block.
 * walkBlocks drives findBlock, skipToTerminalBlock and listBlocks by reading block headers and
 * skipping chunk streams through a temporary CBlockChannel.
 */
#include "module/BlockChannel.h"

#include <algorithm>
#include <cstring>

namespace tvk::mod
{
namespace
{
// Little-endian whatever the host order; negative values keep their two's-complement bits. For
// example, 51 is stored as 33 00 00 00.
void putInt32(std::uint8_t* p, std::int32_t value)
{
    auto v = static_cast<std::uint32_t>(value);
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

std::int32_t getInt32(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                     std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24);
}

//! The name as the 32-byte field stores it.
void nameField(const std::string& name, std::uint8_t field[Entity::NAME_SIZE])
{
    // Zero-filling terminates short names and makes the unused bytes compare equal; names of 32
    // bytes or more are cut to 32.
    std::memset(field, 0, Entity::NAME_SIZE);
    std::memcpy(field, name.data(), std::min<std::size_t>(name.size(), Entity::NAME_SIZE));
}

// Stops at the first zero byte, so bytes after a terminator are ignored; an unterminated name must
// match in all 32 bytes.
bool sameName(const std::uint8_t* stored, const std::uint8_t* wanted)
{
    for (int i = 0; i < Entity::NAME_SIZE; ++i)
    {
        if (stored[i] != wanted[i]) return false;
        if (stored[i] == 0) return true;
    }
    return true;
}

//! Reads block headers, skipping each block that `stop` does not stop at; false at
//! the terminal block (unless `stop` stops there), a short header or a block that
//! cannot be skipped.
template <class Stop>
bool walkBlocks(CChannel* channel, Stop stop, const tBlockLook& look = {})
{
    if (!channel) return false;
    std::uint8_t terminal[Entity::NAME_SIZE];
    nameField(Entity::TERMINAL_BLOCK, terminal);
    std::uint8_t header[Entity::BLOCK_HEADER_SIZE];
    for (;;)
    {
        if (channel->read(header, sizeof(header)) != static_cast<int>(sizeof(header))) return false;
        const int storedChunk = getInt32(header + 36);
        // stop sees each header before the terminal check, so listBlocks and skipToTerminalBlock
        // can accept the terminal block itself.
        if (stop(header, getInt32(header + 32), storedChunk)) return true;
        if (sameName(header, terminal)) return false;
        // A chunk size of 0 or less means no chunk stream is skipped; the next bytes are read as
        // the next block header.
        if (storedChunk > 0)
        {
            // A damaged size is refused before anything is allocated for it.
            if (storedChunk > CBlockChannel::MAX_CHUNK_SIZE) return false;
            // Counted: a look may read the block through a channel wrapped around it.
            base::CSharedPtr<CBlockChannel> skipper(new CBlockChannel(storedChunk, channel));
            if (look)
            {
                const char* name = reinterpret_cast<const char*>(header);
                look(std::string(name, strnlen(name, Entity::NAME_SIZE)), getInt32(header + 32),
                     *skipper);
            }
            // In read mode, flush skips the chunks the look left unread. This leaves the channel
            // at the next block header.
            if (!skipper->flush()) return false;
        }
    }
}

bool walkTo(CChannel* channel, const std::string& name, int& method, int& chunkSize)
{
    std::uint8_t wanted[Entity::NAME_SIZE];
    nameField(name, wanted);
    return walkBlocks(channel,
                      [&](const std::uint8_t* header, int storedMethod, int storedChunk)
                      {
                          // The output arguments are written only on a match.
                          if (!sameName(header, wanted)) return false;
                          method = storedMethod;
                          chunkSize = storedChunk;
                          return true;
                      });
}
}  // namespace

bool writeEntityHeader(CChannel* channel)
{
    if (!channel) return false;
    // Only magic and version are set; the other 248 bytes are written as zeros.
    std::uint8_t header[Entity::HEADER_SIZE] = {};
    putInt32(header, Entity::MAGIC);
    putInt32(header + 4, Entity::VERSION);
    return channel->write(header, sizeof(header));
}

bool readEntityHeader(CChannel* channel)
{
    if (!channel) return false;
    std::uint8_t header[Entity::HEADER_SIZE];
    if (channel->read(header, sizeof(header)) != static_cast<int>(sizeof(header))) return false;
    // A short read fails before anything is compared.
    return getInt32(header) == Entity::MAGIC && getInt32(header + 4) == Entity::VERSION;
}

bool writeBlockHeader(CChannel* channel, const std::string& name, int method, int chunkSize)
{
    if (!channel) return false;
    std::uint8_t header[Entity::BLOCK_HEADER_SIZE] = {};
    nameField(name, header);
    putInt32(header + 32, method);
    putInt32(header + 36, chunkSize);
    return channel->write(header, sizeof(header));
}

bool writeTerminalBlock(CChannel* channel)
{
    // Chunk size 0, so a walker does not try to skip a chunk stream behind it.
    return writeBlockHeader(channel, Entity::TERMINAL_BLOCK, 0, 0);
}

bool findBlock(CChannel* channel, const std::string& name, int& method, int& chunkSize)
{
    return walkTo(channel, name, method, chunkSize);
}

bool skipToTerminalBlock(CChannel* channel)
{
    int method = 0, chunkSize = 0;
    // The terminal name matches in stop, so reaching the terminal block counts as success here.
    return walkTo(channel, Entity::TERMINAL_BLOCK, method, chunkSize);
}

bool listBlocks(CChannel* channel, std::vector<std::string>& names, const tBlockLook& look)
{
    std::uint8_t terminal[Entity::NAME_SIZE];
    nameField(Entity::TERMINAL_BLOCK, terminal);
    return walkBlocks(
        channel,
        [&](const std::uint8_t* header, int, int)
        {
            // Stopping here makes walkBlocks return true; the terminal name is not added to names.
            if (sameName(header, terminal)) return true;
            const char* name = reinterpret_cast<const char*>(header);
            names.emplace_back(name, strnlen(name, Entity::NAME_SIZE));
            return false;
        },
        look);
}

// ---------------------------------------------------------------- block channel

CBlockChannel::CBlockChannel(int chunkSize, CChannel* channel)
    : m_chunkSize(std::max(chunkSize, MIN_CHUNK_SIZE))
{
    // Takes the inner channel's flags, so this channel reads or writes as that one does.
    wrap(channel, 0);
    if (m_chunkSize > MAX_CHUNK_SIZE)
    {
        // With no flags, every read and write is refused. m_ended makes flush return true without
        // touching the inner channel.
        setFlags(0);
        m_ended = true;
        return;
    }
    m_buffer.resize(static_cast<std::size_t>(m_chunkSize));
    // While writing, m_count counts free buffer bytes; while reading, it counts unread ones.
    if (isWritable()) m_count = m_chunkSize;
}

// Ends the block if the caller did not flush.
CBlockChannel::~CBlockChannel() { flush(); }

bool CBlockChannel::sendChunk(int length)
{
    std::uint8_t header[8];
    putInt32(header, Entity::CHUNK_MAGIC);
    putInt32(header + 4, length);
    if (!m_channel->write(header, sizeof(header))) return false;
    // Length 0 sends only the header; this is the empty chunk that ends a stream whose last chunk
    // was full.
    return length == 0 || m_channel->write(m_buffer.data(), length);
}

bool CBlockChannel::write(const void* buffer, int length)
{
    CLock guard(this);
    if (!buffer || length < 0 || !isWritable() || !m_channel || m_ended) return false;
    auto src = static_cast<const char*>(buffer);
    // With chunk size 4096, writing 4096 bytes only fills the buffer. The 4097th byte sends the
    // full chunk first and starts a new one.
    while (length > 0)
    {
        if (m_count > 0)
        {
            int n = std::min(length, m_count);
            std::memcpy(m_buffer.data() + m_cursor, src, static_cast<std::size_t>(n));
            m_cursor += n;
            m_count -= n;
            src += n;
            length -= n;
            continue;
        }
        // Full and more to come: only now is it certain this is not the last chunk.
        if (!sendChunk(m_chunkSize)) return false;
        m_cursor = 0;
        m_count = m_chunkSize;
    }
    return true;
}

bool CBlockChannel::readChunkHeader(int& length)
{
    std::uint8_t header[8];
    if (m_channel->read(header, sizeof(header)) != static_cast<int>(sizeof(header))) return false;
    if (getInt32(header) != Entity::CHUNK_MAGIC) return false;
    length = getInt32(header + 4);
    // A length above the chunk size would overrun the buffer, so it counts as damage.
    return length >= 0 && length <= m_chunkSize;
}

int CBlockChannel::read(void* buffer, int length)
{
    CLock guard(this);
    // Returns the bytes delivered; fewer than asked means the block ended or the stream broke.
    if (!buffer || length <= 0 || !isReadable() || !m_channel) return 0;
    auto dst = static_cast<char*>(buffer);
    int delivered = 0;
    while (delivered < length)
    {
        if (m_count > 0)
        {
            int n = std::min(length - delivered, m_count);
            std::memcpy(dst + delivered, m_buffer.data() + m_cursor, static_cast<std::size_t>(n));
            m_cursor += n;
            m_count -= n;
            delivered += n;
            continue;
        }
        // After the short chunk, nothing more belongs to this block.
        if (m_ended) break;
        int chunk = 0;
        if (m_broken || !readChunkHeader(chunk) ||
            (chunk > 0 && m_channel->read(m_buffer.data(), chunk) != chunk))
        {
            // Sticky: later reads deliver only what is buffered, and flush fails.
            m_broken = true;
            break;
        }
        m_cursor = 0;
        m_count = chunk;
        // A short chunk is the last one; a full chunk means at least one more follows, even if it
        // is empty.
        if (chunk < m_chunkSize) m_ended = true;
    }
    return delivered;
}

bool CBlockChannel::flush()
{
    CLock guard(this);
    // A second flush, or one on a refused oversized channel, does no I/O.
    if (m_ended) return true;
    // A damaged chunk stream is not walked again from wherever the failure left the file.
    if (m_broken || !m_channel || !m_channel->isConnected()) return false;
    if (isWritable())
    {
        int used = m_chunkSize - m_count;
        bool ok = sendChunk(used);
        // With chunk size 4096, 100 buffered bytes go out as one short chunk that ends the stream.
        // Exactly 4096 need a following empty chunk, since a full chunk tells the reader more
        // follows.
        if (ok && used == m_chunkSize) ok = sendChunk(0);
        m_cursor = 0;
        m_count = 0;
        m_ended = true;
        return ok && m_channel->flush();
    }
    // Unread buffered bytes are dropped; whole chunks are then skipped until the short one.
    m_count = 0;
    while (!m_ended)
    {
        int chunk = 0;
        if (!readChunkHeader(chunk) || !m_channel->skip(chunk))
        {
            m_broken = true;
            return false;
        }
        if (chunk < m_chunkSize) m_ended = true;
    }
    return true;
}

}  // namespace tvk::mod
