#pragma once

#include "module/Channel.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tvk::mod
{
//! Data-entity container: a 256-byte entity header, named blocks, a terminal block.
namespace Entity
{
constexpr int HEADER_SIZE = 256;
constexpr int BLOCK_HEADER_SIZE = 256;
constexpr int NAME_SIZE = 32;
//! "TVK" and a zero byte, read as a little-endian int32.
constexpr std::int32_t MAGIC = 0x004B5654;
constexpr std::int32_t VERSION = 51;
constexpr std::int32_t CHUNK_MAGIC = 0x5A53;
//! Chunk size of every block this program writes.
constexpr int CHUNK_SIZE = 4096;
constexpr const char* TERMINAL_BLOCK = "TerminalBlock";
}  // namespace Entity

class CBlockChannel;
//! Looks at a block before it is skipped: its name, method and chunk stream, from which
//! it may read the block's first values.
using tBlockLook = std::function<void(const std::string& name, int method, CBlockChannel& block)>;

bool writeEntityHeader(CChannel* channel);
//! True when 256 bytes arrived with the right magic and version.
bool readEntityHeader(CChannel* channel);
//! Names of 32 characters or more fill the name field without a terminator.
bool writeBlockHeader(CChannel* channel, const std::string& name, int method, int chunkSize);
bool writeTerminalBlock(CChannel* channel);
//! Walks forward to the block of that name, skipping others; false at the
//! terminal block, at the end of input or at a block that cannot be skipped.
bool findBlock(CChannel* channel, const std::string& name, int& method, int& chunkSize);
bool skipToTerminalBlock(CChannel* channel);
//! Names of the blocks from here up to the terminal block, in file order; false
//! when the input ends first or a block cannot be skipped.
//! look, when given, is called at each block that has a chunk stream.
bool listBlocks(CChannel* channel, std::vector<std::string>& names, const tBlockLook& look = {});

//! Reads or writes one block's chunk stream over another channel.
class CBlockChannel : public CWrappingChannel
{
public:
    //! Smaller chunk sizes are raised to this.
    static constexpr int MIN_CHUNK_SIZE = 64;
    //! Larger chunk sizes come only from damaged files; such a channel refuses
    //! every transfer instead of allocating what the file claims.
    static constexpr int MAX_CHUNK_SIZE = Entity::CHUNK_SIZE;

    CBlockChannel(int chunkSize, CChannel* channel);
    ~CBlockChannel() override;

    int read(void* buffer, int length) override;
    bool write(const void* buffer, int length) override;
    //! Ends the block: writing sends the final chunk, reading skips the rest.
    bool flush() override;

    int getChunkSize() const { return m_chunkSize; }
    bool isEnded() const { return m_ended; }

private:
    bool sendChunk(int length);
    //! Reads a chunk header; false when short or damaged.
    bool readChunkHeader(int& length);

    int m_chunkSize;
    std::vector<char> m_buffer;
    int m_cursor = 0;
    int m_count = 0;
    bool m_ended = false;
    bool m_broken = false;
};

}  // namespace tvk::mod
