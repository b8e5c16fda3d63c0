#pragma once

#include "base/Singleton.h"
#include "module/Channel.h"

#include <zlib.h>

#include <cstdint>
#include <map>
#include <vector>

namespace tvk::mod
{
//! Compression method ids of the block header.
namespace Compression
{
constexpr int RAW = 0;
constexpr int RLE8 = 1;
constexpr int RLE16 = 2;
constexpr int ZLIB = 3;
constexpr int DENSITY = 8;
}  // namespace Compression

//! A channel that transforms the bytes on their way to and from the channel it wraps.
class CChannelCompressor : public CWrappingChannel
{
public:
    explicit CChannelCompressor(int methodId) : m_methodId(methodId) {}

    //! Wraps another channel, taking its flags (plus the compressor bit) and type.
    virtual void setChannel(CChannel* channel) { wrap(channel, COMPRESSOR); }
    int getMethodId() const { return m_methodId; }

protected:
    //! Flushes the wrapped channel (ending its block) and lets it go.
    void finish();

private:
    std::int32_t m_methodId;
};

//! Method 0: the bytes unchanged.
class CRawCompressor : public CChannelCompressor
{
public:
    CRawCompressor() : CChannelCompressor(Compression::RAW) {}
    ~CRawCompressor() override { finish(); }
    int read(void* buffer, int length) override;
    bool write(const void* buffer, int length) override;
};

//! Run-length packets over 8- or 16-bit little-endian values T. Each write is
//! coded on its own; a packet cut by a read stays pending for the next one.
template <class T, int METHOD>
class CRunLengthCompressor : public CChannelCompressor
{
public:
    CRunLengthCompressor() : CChannelCompressor(METHOD) {}
    ~CRunLengthCompressor() override { finish(); }
    //! Byte lengths must be whole values. A short read may have overwritten the
    //! buffer past the bytes it delivered.
    int read(void* buffer, int length) override;
    bool write(const void* buffer, int length) override;

private:
    //! Codes count values; the packets go out in few large writes.
    bool encode(const std::uint8_t* data, int count);
    int decode(std::uint8_t* data, int count);
    //! Delivers the whole packets that lie in the read-ahead and fit; answers
    //! the new number of values delivered.
    int decodeWhole(std::uint8_t* data, int delivered, int count);
    //! Delivers one packet through fetch, keeping what the count cuts off;
    //! false at the end of the coded bytes.
    bool decodeOne(std::uint8_t* data, int& delivered, int count);
    //! Copies up to size coded bytes, refilling the read-ahead from the channel.
    int fetch(std::uint8_t* dst, int size);

    std::uint8_t m_control = 0;
    T m_value = 0;
    int m_left = 0;
    // Coded bytes read ahead: one read of the wrapped channel per 4096 bytes
    // instead of one or two per packet.
    std::vector<std::uint8_t> m_input;
    int m_inputPos = 0;
    int m_inputEnd = 0;
    // Coded packets gathered before they go down.
    std::vector<std::uint8_t> m_output;
};

//! Method 1: byte run-length packets.
class CRLE8Compressor : public CRunLengthCompressor<std::uint8_t, Compression::RLE8>
{
};

//! Method 2: run-length packets of 16-bit values; lengths must be even.
class CRLE16Compressor : public CRunLengthCompressor<std::uint16_t, Compression::RLE16>
{
};

//! Method 3: zlib streams, level 6. Streams that follow each other read as one.
class CGZipCompressor : public CChannelCompressor
{
public:
    static constexpr int BUFFER_SIZE = 4096;

    CGZipCompressor();
    ~CGZipCompressor() override;
    int read(void* buffer, int length) override;
    bool write(const void* buffer, int length) override;
    //! Writing: finishes the deflate stream first.
    bool flush() override;

private:
    z_stream m_deflate{};
    z_stream m_inflate{};
    bool m_deflateReady = false;
    bool m_inflateReady = false;
    std::vector<Bytef> m_deflateOut;
    std::vector<Bytef> m_inflateIn;
    std::vector<Bytef> m_inflateOut;
    int m_outPos = 0;
    int m_outEnd = 0;
};

//! A channel that recodes values before another channel; flags get the predictor bit.
class CPredictorChannel : public CWrappingChannel
{
public:
    virtual void setChannel(CChannel* channel) { wrap(channel, PREDICTOR); }
};

//! Difference predictor of 16-bit densities: each call's codes split into a
//! high-byte plane and a low-byte plane. Readers must use the writer's call sizes.
class CDensityPredictor : public CPredictorChannel
{
public:
    //! Added to every difference so that densities -1500..7000 give codes 0..17000.
    static constexpr int OFFSET = 8500;

    ~CDensityPredictor() override;
    //! Delivers length bytes or nothing.
    int read(void* buffer, int length) override;
    bool write(const void* buffer, int length) override;

private:
    std::vector<std::uint8_t> m_buffer;
};

//! Method 8: the density predictor in front of the byte run-length coder.
class CDensityCompressor : public CChannelCompressor
{
public:
    CDensityCompressor();
    ~CDensityCompressor() override;
    void setChannel(CChannel* channel) override;
    int read(void* buffer, int length) override;
    bool write(const void* buffer, int length) override;

private:
    // Destroyed in reverse order: the predictor ends the block through the coder first.
    CRLE8Compressor m_rle;
    CDensityPredictor m_predictor;
};

//! Makes the compressor channel of a method id.
class CCompressorFactory : public base::CSingleton<CCompressorFactory, 2048>,
                           public base::CLibraryLockableClass<CCompressorFactory>
{
public:
    using tCreator = CChannelCompressor* (*)();

    //! A new compressor over the channel, reference count 0: the caller takes the
    //! first reference. Throws base::Factory::CCannotCreate for an unknown id.
    static CChannelCompressor* create(int methodId, CChannel* channel);
    //! Refuses a null creator; the first creator of an id stays.
    bool registerCreator(int methodId, tCreator creator);

private:
    friend class base::CSingleton<CCompressorFactory, 2048>;
    CCompressorFactory();

    std::map<int, tCreator> m_creators;
};

}  // namespace tvk::mod
