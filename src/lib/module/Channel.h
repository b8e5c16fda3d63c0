#pragma once

#include "base/Exception.h"
#include "base/Lock.h"
#include "base/Object.h"
#include "base/SharedPtr.h"

#include <cstdint>
#include <cstdio>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace tvk::mod
{
//! The toolkit's byte stream. Channels stack: a serializer writes into a
//! compressor, which writes into a block channel, which writes into a file.
class CChannel : public base::CObject, public base::CLockableObject<CChannel>
{
public:
    TVK_FIXED_EXCEPTION(CCannotCreate, "Failed to create a new channel");

    //! Flag bits.
    enum EFlags : int
    {
        READABLE = 1,
        WRITABLE = 2,
        COMPRESSOR = 4,
        PREDICTOR = 8,
    };
    //! Type codes.
    enum EType : int
    {
        TYPE_NONE = 0,
        TYPE_FILE = 2,
        //! Makes the serializer choice take the SHM form; no channel here carries it.
        TYPE_SHM = 4,
    };

    CChannel(int flags = 0, int type = TYPE_NONE) : m_flags(flags), m_type(type) {}
    CChannel(const CChannel&) = delete;
    CChannel& operator=(const CChannel&) = delete;
    ~CChannel() override = default;

    //! Whether the channel is ready for transfer.
    virtual bool wait(int timeoutMs) = 0;
    virtual bool waitOutput(int timeoutMs) = 0;
    //! Closes the underlying resource.
    virtual void disconnect() = 0;
    virtual bool isConnected() = 0;
    virtual bool isInputReady(int timeoutMs) = 0;
    //! Copies up to length bytes into buffer; returns the number delivered.
    virtual int read(void* buffer, int length) = 0;
    //! True only when all length bytes were written.
    virtual bool write(const void* buffer, int length) = 0;
    //! Pushes buffered data down; block and compressor channels end their block.
    virtual bool flush() = 0;
    //! Reads and drops (readable) or writes zeros (writable); no seeking anywhere.
    virtual bool skip(int length);
    //! Bytes a readable channel holds from its start to its end, or -1 when that
    //! is not known (streams, channels over other channels).
    virtual std::int64_t getSize() { return -1; }

    int getFlags() const { return m_flags; }
    int getType() const { return m_type; }
    bool isReadable() const { return (m_flags & READABLE) != 0; }
    bool isWritable() const { return (m_flags & WRITABLE) != 0; }

protected:
    void setFlags(int flags) { m_flags = flags; }
    void setType(int type) { m_type = type; }

private:
    std::int32_t m_flags;
    std::int32_t m_type;
};

//! A channel over another one (block, compressor and predictor channels): the
//! readiness and connection questions go to the channel below.
class CWrappingChannel : public CChannel
{
public:
    CChannel* getChannel() const { return m_channel.get(); }

    bool wait(int timeoutMs) override;
    bool waitOutput(int timeoutMs) override;
    void disconnect() override;
    bool isConnected() override;
    bool isInputReady(int timeoutMs) override;
    //! Passes the flush down; false without a channel.
    bool flush() override;

protected:
    //! Holds the channel and takes its flags plus extraFlags, and its type code.
    void wrap(CChannel* channel, int extraFlags);

    base::CSharedPtr<CChannel> m_channel{nullptr};
};

//! Shared part of the two file channels: one C stream.
class CFileChannelBase : public CChannel
{
public:
    ~CFileChannelBase() override;

    bool wait(int timeoutMs) override;
    bool waitOutput(int timeoutMs) override;
    void disconnect() override;
    bool isConnected() override;
    bool isInputReady(int timeoutMs) override;
    int read(void* buffer, int length) override;
    bool write(const void* buffer, int length) override;
    bool flush() override;
    std::int64_t getSize() override;

protected:
    //! Throws CCannotCreate for both direction bits; a failed open leaves no file.
    CFileChannelBase(int flags, const std::string& nativePath);
    //! Takes over a stream opened by the caller (closed by disconnect).
    CFileChannelBase(int flags, std::FILE* file);
    //! Gives the stream, on which nothing was read or written yet, a buffer of 256 KiB.
    void useLargeBuffer();

private:
    std::FILE* m_file = nullptr;
    std::unique_ptr<char[]> m_streamBuffer;
};

//! File channel over a narrow path. Flags 1 read ("rb"), 2 write ("wb"), 3 throws.
class CFileChannel : public CFileChannelBase
{
public:
    CFileChannel(int flags, const std::string& path);
    //! A channel over a stream the caller opened; it is closed with the channel.
    CFileChannel(int flags, std::FILE* file);
};

//! File channel over a wide path (encoded as UTF-8 for the file system).
class CFileChannelU : public CFileChannelBase
{
public:
    CFileChannelU(int flags, const std::wstring& path);
};

//! Channel over bytes in memory with the file channel's answers: reads from a
//! copy of the given bytes, or collects what is written.
class CMemoryChannel : public CChannel
{
public:
    //! A readable channel over a copy of the bytes.
    CMemoryChannel(const void* data, std::size_t size);
    //! A writable, empty channel.
    CMemoryChannel();

    bool wait(int timeoutMs) override;
    bool waitOutput(int timeoutMs) override { return wait(timeoutMs); }
    void disconnect() override;
    bool isConnected() override;
    bool isInputReady(int timeoutMs) override;
    int read(void* buffer, int length) override;
    bool write(const void* buffer, int length) override;
    bool flush() override { return m_connected; }
    std::int64_t getSize() override
    {
        return isReadable() ? static_cast<std::int64_t>(m_data.size()) : -1;
    }

    const std::vector<std::uint8_t>& getData() const { return m_data; }
    //! Bytes of a readable channel not read yet.
    std::size_t getRemaining() const { return m_data.size() - m_position; }
    //! From now on writes fail once the channel holds limit bytes.
    void setWriteLimit(std::size_t limit) { m_limit = limit; }

private:
    std::vector<std::uint8_t> m_data;
    std::size_t m_position = 0;
    std::size_t m_limit = SIZE_MAX;
    bool m_connected = true;
    bool m_atEnd = false;
};

//! Lets a standard output stream write into a channel through a 512-byte buffer.
class COStreamChannel : public base::CObject, public std::streambuf
{
public:
    explicit COStreamChannel(CChannel* channel);
    ~COStreamChannel() override;
    COStreamChannel(const COStreamChannel&) = delete;
    COStreamChannel& operator=(const COStreamChannel&) = delete;

    std::ostream& getStream() { return *m_stream; }

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    bool drain();

    base::CSharedPtr<CChannel> m_channel;
    char m_buffer[512];
    std::ostream* m_stream;
};

//! Lets a standard input stream read from a channel through a 512-byte buffer.
class CIStreamChannel : public base::CObject, public std::streambuf
{
public:
    explicit CIStreamChannel(CChannel* channel);
    ~CIStreamChannel() override;
    CIStreamChannel(const CIStreamChannel&) = delete;
    CIStreamChannel& operator=(const CIStreamChannel&) = delete;

    std::istream& getStream() { return *m_stream; }

protected:
    int_type underflow() override;

private:
    base::CSharedPtr<CChannel> m_channel;
    char m_buffer[512];
    std::istream* m_stream;
};

}  // namespace tvk::mod
