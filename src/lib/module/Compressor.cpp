#include "module/Compressor.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tvk::mod
{
// ---------------------------------------------------------------- base

void CChannelCompressor::finish()
{
    if (m_channel) m_channel->flush();
    m_channel.release();
}

// ---------------------------------------------------------------- raw

int CRawCompressor::read(void* buffer, int length)
{
    return m_channel ? m_channel->read(buffer, length) : 0;
}

bool CRawCompressor::write(const void* buffer, int length)
{
    return m_channel && m_channel->write(buffer, length);
}

// ---------------------------------------------------------------- run-length

namespace
{
template <class T>
T loadValue(const std::uint8_t* p)
{
    if constexpr (sizeof(T) == 1)
        return *p;
    else
        return static_cast<T>(p[0] | p[1] << 8);
}

template <class T>
void storeValue(std::uint8_t* p, T v)
{
    p[0] = static_cast<std::uint8_t>(v);
    if constexpr (sizeof(T) == 2) p[1] = static_cast<std::uint8_t>(v >> 8);
}
}  // namespace

template <class T, int METHOD>
bool CRunLengthCompressor<T, METHOD>::encode(const std::uint8_t* data, int count)
{
    CChannel* out = m_channel.get();
    constexpr int W = sizeof(T);
    constexpr int MAX = 127;
    enum
    {
        EMPTY,
        PENDING,
        RUN,
        LITERAL
    } state = EMPTY;
    // Packet under construction: control byte, then the values.
    std::uint8_t packet[1 + MAX * W];
    int n = 0;
    T value = 0;  // pending or run value, or the literal's last value
    bool ok = true;

    auto emitRun = [&]
    {
        packet[0] = static_cast<std::uint8_t>(0x80 | n);
        storeValue<T>(packet + 1, value);
        return out->write(packet, 1 + W);
    };
    auto emitLiteral = [&]
    {
        packet[0] = static_cast<std::uint8_t>(n);
        return out->write(packet, 1 + n * W);
    };

    for (int i = 0; i < count; ++i)
    {
        T v = loadValue<T>(data + i * W);
        switch (state)
        {
            case EMPTY:
                value = v;
                state = PENDING;
                break;
            case PENDING:
                if (v == value)
                {
                    n = 2;
                    state = RUN;
                }
                else
                {
                    storeValue<T>(packet + 1, value);
                    storeValue<T>(packet + 1 + W, v);
                    value = v;
                    n = 2;
                    state = LITERAL;
                }
                break;
            case RUN:
                if (v == value && n < MAX)
                    ++n;
                else
                {
                    if (!(ok = emitRun())) return false;
                    value = v;
                    state = PENDING;
                }
                break;
            case LITERAL:
                if (v != value && n < MAX)
                {
                    storeValue<T>(packet + 1 + n * W, v);
                    value = v;
                    ++n;
                }
                else
                {
                    // An equal byte stays at the end of the literal; a run may only
                    // start after a pending byte.
                    if (!(ok = emitLiteral())) return false;
                    value = v;
                    state = PENDING;
                }
                break;
        }
    }
    switch (state)
    {
        case EMPTY:
            break;
        case PENDING:
            n = 1;
            storeValue<T>(packet + 1, value);
            ok = emitLiteral();
            break;
        case RUN:
            ok = emitRun();
            break;
        case LITERAL:
            ok = emitLiteral();
            break;
    }
    return ok;
}

template <class T, int METHOD>
int CRunLengthCompressor<T, METHOD>::decode(std::uint8_t* data, int count)
{
    constexpr int W = sizeof(T);
    int delivered = 0;
    // What is left of the packet the previous call cut.
    if (m_left > 0)
    {
        int k = std::min(m_left, count);
        if (m_control & 0x80)
        {
            for (int i = 0; i < k; ++i) storeValue<T>(data + i * W, m_value);
            m_left -= k;
            delivered = k;
        }
        else
        {
            int got = fetch(data, k * W) / W;
            m_left -= got;
            if (got < k)
            {
                m_left = 0;  // the stream is damaged; nothing more of this packet will come
                return got;
            }
            delivered = k;
        }
    }
    std::uint8_t head[1 + W];
    while (delivered < count)
    {
        if (fetch(head, sizeof(head)) != static_cast<int>(sizeof(head))) break;
        m_control = head[0];
        m_value = loadValue<T>(head + 1);
        int n = m_control & 0x7F;
        int k = std::min(n, count - delivered);
        std::uint8_t* dst = data + delivered * W;
        if (m_control & 0x80)
        {
            if constexpr (W == 1)
                std::memset(dst, m_value, static_cast<std::size_t>(k));
            else
                for (int i = 0; i < k; ++i) storeValue<T>(dst + i * W, m_value);
            m_left = n - k;
            delivered += k;
        }
        else if (k > 0)
        {
            storeValue<T>(dst, m_value);
            int got = k > 1 ? fetch(dst + W, (k - 1) * W) / W : 0;
            delivered += 1 + got;
            if (got < k - 1)
            {
                m_left = 0;
                break;
            }
            m_left = n - k;
        }
        else
            m_left = 0;
    }
    return delivered;
}

template <class T, int METHOD>
int CRunLengthCompressor<T, METHOD>::fetch(std::uint8_t* dst, int size)
{
    constexpr int AHEAD = 4096;
    int copied = 0;
    while (copied < size)
    {
        if (m_inputPos == m_inputEnd)
        {
            if (m_input.empty()) m_input.resize(AHEAD);
            m_inputPos = 0;
            m_inputEnd = std::max(m_channel->read(m_input.data(), AHEAD), 0);
            if (m_inputEnd == 0) break;
        }
        int n = std::min(size - copied, m_inputEnd - m_inputPos);
        std::memcpy(dst + copied, m_input.data() + m_inputPos, static_cast<std::size_t>(n));
        m_inputPos += n;
        copied += n;
    }
    return copied;
}

template <class T, int METHOD>
int CRunLengthCompressor<T, METHOD>::read(void* buffer, int length)
{
    CLock guard(this);
    constexpr int W = sizeof(T);
    if (!isReadable() || !buffer || length <= 0 || length % W != 0 || !m_channel) return 0;
    return W * decode(static_cast<std::uint8_t*>(buffer), length / W);
}

template <class T, int METHOD>
bool CRunLengthCompressor<T, METHOD>::write(const void* buffer, int length)
{
    CLock guard(this);
    constexpr int W = sizeof(T);
    if (!isWritable() || !buffer || length < 0 || length % W != 0 || !m_channel) return false;
    return encode(static_cast<const std::uint8_t*>(buffer), length / W);
}

template class CRunLengthCompressor<std::uint8_t, Compression::RLE8>;
template class CRunLengthCompressor<std::uint16_t, Compression::RLE16>;

// ---------------------------------------------------------------- zlib

CGZipCompressor::CGZipCompressor()
    : CChannelCompressor(Compression::ZLIB),
      m_deflateOut(BUFFER_SIZE),
      m_inflateIn(BUFFER_SIZE),
      m_inflateOut(BUFFER_SIZE)
{
    m_deflateReady = deflateInit(&m_deflate, 6) == Z_OK;
    m_inflateReady = inflateInit(&m_inflate) == Z_OK;
}

CGZipCompressor::~CGZipCompressor()
{
    flush();
    m_channel.release();
    if (m_deflateReady) deflateEnd(&m_deflate);
    if (m_inflateReady) inflateEnd(&m_inflate);
}

bool CGZipCompressor::write(const void* buffer, int length)
{
    CLock guard(this);
    if (!isWritable() || !buffer || length < 0 || !m_channel || !m_deflateReady) return false;
    if (length == 0) return true;
    m_deflate.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
    m_deflate.avail_in = static_cast<uInt>(length);
    do
    {
        m_deflate.next_out = m_deflateOut.data();
        m_deflate.avail_out = BUFFER_SIZE;
        if (deflate(&m_deflate, Z_NO_FLUSH) == Z_STREAM_ERROR) return false;
        int produced = BUFFER_SIZE - static_cast<int>(m_deflate.avail_out);
        if (produced > 0 && !m_channel->write(m_deflateOut.data(), produced)) return false;
    } while (m_deflate.avail_in > 0);
    return true;
}

bool CGZipCompressor::flush()
{
    if (isWritable() && m_deflateReady && m_channel)
    {
        for (;;)
        {
            m_deflate.next_in = nullptr;
            m_deflate.avail_in = 0;
            m_deflate.next_out = m_deflateOut.data();
            m_deflate.avail_out = BUFFER_SIZE;
            if (deflate(&m_deflate, Z_FINISH) == Z_STREAM_ERROR) return false;
            int produced = BUFFER_SIZE - static_cast<int>(m_deflate.avail_out);
            if (produced == 0) break;
            if (!m_channel->write(m_deflateOut.data(), produced)) return false;
        }
    }
    return CChannelCompressor::flush();
}

int CGZipCompressor::read(void* buffer, int length)
{
    CLock guard(this);
    if (!isReadable() || !buffer || length < 0 || !m_channel || !m_inflateReady) return 0;
    auto dst = static_cast<std::uint8_t*>(buffer);
    int delivered = 0;
    while (delivered < length)
    {
        if (m_outPos < m_outEnd)
        {
            int n = std::min(length - delivered, m_outEnd - m_outPos);
            std::memcpy(dst + delivered, m_inflateOut.data() + m_outPos,
                        static_cast<std::size_t>(n));
            m_outPos += n;
            delivered += n;
            continue;
        }
        int fetched = 0;
        if (m_inflate.avail_in == 0)
        {
            fetched = m_channel->read(m_inflateIn.data(), BUFFER_SIZE);
            m_inflate.next_in = m_inflateIn.data();
            m_inflate.avail_in = static_cast<uInt>(std::max(fetched, 0));
        }
        uInt before = m_inflate.avail_in;
        m_inflate.next_out = m_inflateOut.data();
        m_inflate.avail_out = BUFFER_SIZE;
        int rc = inflate(&m_inflate, Z_NO_FLUSH);
        m_outPos = 0;
        m_outEnd = BUFFER_SIZE - static_cast<int>(m_inflate.avail_out);
        if (rc == Z_NEED_DICT || rc == Z_STREAM_ERROR || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR)
        {
            m_outEnd = 0;
            break;
        }
        // The next stream of the block carries on from the input left over.
        if (rc == Z_STREAM_END) inflateReset(&m_inflate);
        if (m_outEnd == 0 && m_inflate.avail_in == before && rc != Z_STREAM_END) break;
    }
    return delivered;
}

// ---------------------------------------------------------------- density

CDensityPredictor::~CDensityPredictor()
{
    if (m_channel) m_channel->flush();
    m_channel.release();
}

bool CDensityPredictor::write(const void* buffer, int length)
{
    // Odd lengths carry no whole value pair; no form writes them.
    if (!isWritable() || !buffer || length < 0 || (length & 1) || !m_channel) return false;
    if (length == 0) return true;
    const int n = length / 2;
    if (m_buffer.size() < static_cast<std::size_t>(length))
        m_buffer.resize(static_cast<std::size_t>(length));
    auto src = static_cast<const std::uint8_t*>(buffer);
    std::uint8_t* high = m_buffer.data();
    std::uint8_t* low = high + n;
    std::uint16_t previous = 0;
    for (int i = 0; i < n; ++i)
    {
        auto v = static_cast<std::uint16_t>(src[2 * i] | src[2 * i + 1] << 8);
        auto d = static_cast<std::uint16_t>(v + OFFSET - previous);
        high[i] = static_cast<std::uint8_t>(d >> 8);
        low[i] = static_cast<std::uint8_t>(d);
        previous = v;
    }
    return m_channel->write(m_buffer.data(), length);
}

int CDensityPredictor::read(void* buffer, int length)
{
    if (!isReadable() || !buffer || length <= 0 || (length & 1) || !m_channel) return 0;
    const int n = length / 2;
    if (m_buffer.size() < static_cast<std::size_t>(length))
        m_buffer.resize(static_cast<std::size_t>(length));
    if (m_channel->read(m_buffer.data(), length) != length) return 0;
    const std::uint8_t* high = m_buffer.data();
    const std::uint8_t* low = high + n;
    auto dst = static_cast<std::uint8_t*>(buffer);
    std::uint16_t previous = 0;
    int i = 0;
#ifdef __SSE2__
    // Eight values at a time: join the planes, take off the offset, then a
    // running sum inside the vector plus the last value of the previous eight.
    const __m128i offset = _mm_set1_epi16(static_cast<short>(OFFSET));
    __m128i carry = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8)
    {
        __m128i h = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(high + i));
        __m128i l = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(low + i));
        __m128i x = _mm_sub_epi16(_mm_unpacklo_epi8(l, h), offset);
        x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
        x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
        x = _mm_add_epi16(x, _mm_slli_si128(x, 8));
        x = _mm_add_epi16(x, carry);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), x);
        __m128i last = _mm_shufflehi_epi16(x, 0xFF);
        carry = _mm_unpackhi_epi64(last, last);
    }
    previous = static_cast<std::uint16_t>(_mm_extract_epi16(carry, 0));
#endif
    for (; i < n; ++i)
    {
        auto v = static_cast<std::uint16_t>(previous + (high[i] << 8 | low[i]) - OFFSET);
        dst[2 * i] = static_cast<std::uint8_t>(v);
        dst[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        previous = v;
    }
    return length;
}

CDensityCompressor::CDensityCompressor() : CChannelCompressor(Compression::DENSITY)
{
    m_predictor.setChannel(&m_rle);
}

CDensityCompressor::~CDensityCompressor() { m_channel.release(); }

void CDensityCompressor::setChannel(CChannel* channel)
{
    CChannelCompressor::setChannel(channel);
    m_rle.setChannel(channel);
    m_predictor.setChannel(&m_rle);
}

int CDensityCompressor::read(void* buffer, int length) { return m_predictor.read(buffer, length); }

bool CDensityCompressor::write(const void* buffer, int length)
{
    return m_predictor.write(buffer, length);
}

// ---------------------------------------------------------------- factory

namespace
{
template <class T>
CChannelCompressor* makeCompressor()
{
    return new T;
}
}  // namespace

CCompressorFactory::CCompressorFactory()
{
    registerCreator(Compression::RAW, &makeCompressor<CRawCompressor>);
    registerCreator(Compression::RLE8, &makeCompressor<CRLE8Compressor>);
    registerCreator(Compression::RLE16, &makeCompressor<CRLE16Compressor>);
    registerCreator(Compression::ZLIB, &makeCompressor<CGZipCompressor>);
    registerCreator(Compression::DENSITY, &makeCompressor<CDensityCompressor>);
}

bool CCompressorFactory::registerCreator(int methodId, tCreator creator)
{
    if (!creator) return false;
    CLock guard;
    return m_creators.emplace(methodId, creator).second;
}

CChannelCompressor* CCompressorFactory::create(int methodId, CChannel* channel)
{
    CCompressorFactory* factory = getInstance();
    tCreator creator = nullptr;
    {
        CLock guard;
        auto it = factory->m_creators.find(methodId);
        if (it != factory->m_creators.end()) creator = it->second;
    }
    if (!creator) throw base::Factory::CCannotCreate();
    CChannelCompressor* compressor = creator();
    compressor->setChannel(channel);
    return compressor;
}

}  // namespace tvk::mod
