/*
 * Provides the compression channels and a factory that builds them by method id. Each compressor
 * sits over a channel below it (m_channel, set through setChannel): writes encode and pass the
 * result down, and reads pull bytes from below and decode them. The raw form passes bytes through.
 * The run-length forms pack 8- or 16-bit values into run and literal packets. The zlib form
 * deflates and inflates. The density form feeds a delta predictor into the run-length member
 * m_rle, which writes to the channel. The factory's create looks up the creator under a lock,
 * builds the object, then gives it the channel.
 */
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
    // The flush happens while the compressor still holds the channel; without a channel it is
    // skipped.
    if (m_channel) m_channel->flush();
    m_channel.release();
}

// ---------------------------------------------------------------- raw

int CRawCompressor::read(void* buffer, int length)
{
    // Without a channel this reports 0 bytes; otherwise it returns the lower channel's count
    // unchanged.
    return m_channel ? m_channel->read(buffer, length) : 0;
}

bool CRawCompressor::write(const void* buffer, int length)
{
    // Fails without a channel; otherwise the result is the lower write's.
    return m_channel && m_channel->write(buffer, length);
}

// ---------------------------------------------------------------- run-length

namespace
{
// Values are little-endian: bytes 0x34, 0x12 load as 0x1234 for a 16-bit T.
template <class T>
T loadValue(const std::uint8_t* p)
{
    if constexpr (sizeof(T) == 1)
        return *p;
    else
        return static_cast<T>(p[0] | p[1] << 8);
}

// Low byte first, the inverse of loadValue.
template <class T>
void storeValue(std::uint8_t* p, T v)
{
    p[0] = static_cast<std::uint8_t>(v);
    if constexpr (sizeof(T) == 2) p[1] = static_cast<std::uint8_t>(v >> 8);
}
}  // namespace

namespace
{
// A packet's count lives in the control byte's low seven bits; bit 0x80 marks a run.
constexpr int RUN_LENGTH_MAX = 127;

#ifdef __SSE2__
//! Byte masks that pick a literal's bytes (0) or a run's value (1).
alignas(16) constexpr std::uint8_t RUN_LENGTH_PICK[2][16] = {
    {}, {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}};
#endif

//! First index from `from` on, below limit, whose value differs from the one at
//! `at`; limit when there is none. `count` values are readable.
template <class T>
int runLengthRunEnd(const std::uint8_t* data, int at, int from, int limit, int count)
{
    // The byte form compares sixteen values at once against data[at]; loads only happen while j +
    // 16 <= count, so they stay inside the data.
    constexpr int W = sizeof(T);
    int j = from;
#ifdef __SSE2__
    if constexpr (W == 1)
    {
        const __m128i want = _mm_set1_epi8(static_cast<char>(data[at]));
        for (; j < limit && j + 16 <= count; j += 16)
        {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + j));
            // movemask sets a bit per equal lane; inverting and masking to sixteen bits leaves one
            // bit per differing lane, and ctz gives the first.
            const unsigned differ =
                ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, want))) & 0xFFFFu;
            if (differ) return std::min(j + __builtin_ctz(differ), limit);
        }
        // j can pass limit by up to fifteen here, so the answer is clamped; otherwise the scalar
        // loop finishes from j.
        if (j >= limit) return limit;
    }
#endif
    // The scalar path checks the rest, and all of a 16-bit T.
    const T value = loadValue<T>(data + at * W);
    while (j < limit && loadValue<T>(data + j * W) == value) ++j;
    return j;
}

//! First index from `from` (at least 1) on, below limit, whose value equals the
//! one before it; limit when there is none.
template <class T>
int runLengthLiteralEnd(const std::uint8_t* data, int from, int limit, int count)
{
    // Each vector compares values j..j+15 with j-1..j+14, which is why from must be at least 1.
    constexpr int W = sizeof(T);
    int j = from;
#ifdef __SSE2__
    if constexpr (W == 1)
    {
        for (; j < limit && j + 16 <= count; j += 16)
        {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + j));
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + j - 1));
            const unsigned equal =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, before)));
            if (equal) return std::min(j + __builtin_ctz(equal), limit);
        }
        if (j >= limit) return limit;
    }
#endif
    while (j < limit && loadValue<T>(data + j * W) != loadValue<T>(data + (j - 1) * W)) ++j;
    return j;
}
}  // namespace

// The output is a run packet (control 0x80|n, then one value of W bytes) or a literal packet
// (control n, then n values). A worst-case packet is 128 bytes for bytes or 255 for 16-bit values.
// Packets are built in a 64 KiB buffer and written down when it fills and at the end.
template <class T, int METHOD>
bool CRunLengthCompressor<T, METHOD>::encode(const std::uint8_t* data, int count)
{
    constexpr int W = sizeof(T);
    constexpr int PACKET_MAX = 1 + RUN_LENGTH_MAX * W;
    constexpr int OUTPUT_SIZE = 1 << 16;
    if (m_output.size() < static_cast<std::size_t>(OUTPUT_SIZE)) m_output.resize(OUTPUT_SIZE);
    std::uint8_t* out = m_output.data();
    int used = 0;
    // Packets as the state machine of pending value, run and literal makes them:
    // a run needs two equal values at its start, and a value equal to the last
    // one of a literal ends the literal and starts the next packet.
    for (int i = 0; i < count;)
    {
        // The buffer is written out before it could fail to hold one more worst-case packet; the
        // vector store's 17 bytes also fit in that margin.
        if (used > OUTPUT_SIZE - PACKET_MAX)
        {
            if (!m_channel->write(out, used)) return false;
            used = 0;
        }
#ifdef __SSE2__
        if constexpr (W == 1)
        {
            // `next` loads values i+1..i+16, so seventeen values must be present.
            if (i + 17 <= count)
            {
                // Bit k: value i + k equals value i + k + 1. A run goes on to the first
                // bit clear, a literal to the first bit set; most packets end inside
                // these sixteen values, and their bytes are stored whole.
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
                const __m128i next =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
                const unsigned equal =
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, next)));
                // All sixteen bits when value i equals value i+1 (a run starts), else zero.
                const unsigned runMask = (0u - (equal & 1u)) & 0xFFFFu;
                // In a run the stops are the clear bits of equal; in a literal they are the set
                // bits.
                const unsigned stops = equal ^ runMask;
                if (stops != 0)
                {
                    // Example: bytes 5,5,5,7 give equal bits 0 and 1, runMask 0xFFFF, first stop
                    // bit 2, so n = 3 and control 0x83. Bytes 1,2,3,3 give a literal of n = 3
                    // (1,2,3), and the next packet starts at the second 3.
                    const int n = __builtin_ctz(stops) + 1;
                    out[used] = static_cast<std::uint8_t>(n | (runMask & 0x80u));
                    // A run needs only the first stored byte; the surplus is overwritten by the
                    // next packet.
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + used + 1), x);
                    used += 1 + (runMask ? 1 : n);
                    i += n;
                    continue;
                }
            }
        }
#endif
        // A packet covers at most 127 values.
        const int limit = std::min(count, i + RUN_LENGTH_MAX);
        int n;
        if (i + 1 < count && loadValue<T>(data + (i + 1) * W) == loadValue<T>(data + i * W))
        {
            // Value i+1 is already known to match, so the search starts at i+2.
            n = runLengthRunEnd<T>(data, i, i + 2, limit, count) - i;
            out[used] = static_cast<std::uint8_t>(0x80 | n);
            std::memcpy(out + used + 1, data + i * W, W);
            used += 1 + W;
        }
        else
        {
            // A last lone value becomes a literal of one. Value i+1 is known to differ from i, so
            // the search starts at i+2.
            n = i + 1 < count ? runLengthLiteralEnd<T>(data, i + 2, limit, count) - i : 1;
            out[used] = static_cast<std::uint8_t>(n);
            std::memcpy(out + used + 1, data + i * W, static_cast<std::size_t>(n) * W);
            used += 1 + n * W;
        }
        i += n;
    }
    // An empty write sends nothing and succeeds.
    return used == 0 || m_channel->write(out, used);
}

// count and the result are in values. m_left, m_control and m_value keep the packet a previous
// call could not finish.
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
            // The rest of a cut literal is still in the input and is fetched straight into data.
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
    // decodeWhole takes packets lying wholly in the buffered input. decodeOne then takes the next
    // packet, refilling from the channel, and may deliver only part of it. The loop ends when the
    // request is met or input runs out.
    while (delivered < count)
    {
        delivered = decodeWhole(data, delivered, count);
        if (delivered >= count || !decodeOne(data, delivered, count)) break;
    }
    return delivered;
}

// Stops at the first packet that is not fully buffered or holds more values than count allows.
// m_inputPos is left at that packet so decodeOne starts from its header.
template <class T, int METHOD>
int CRunLengthCompressor<T, METHOD>::decodeWhole(std::uint8_t* data, int delivered, int count)
{
    constexpr int W = sizeof(T);
    if (m_inputPos >= m_inputEnd) return delivered;
    const std::uint8_t* in = m_input.data() + m_inputPos;
    const std::uint8_t* const end = m_input.data() + m_inputEnd;
    while (delivered < count && end - in >= 1 + W)
    {
        const int control = in[0];
        const int n = control & 0x7F;
        std::uint8_t* dst = data + delivered * W;
#ifdef __SSE2__
        if constexpr (W == 1)
        {
            // Most packets are short and come in no predictable order: sixteen bytes
            // of either kind are stored without a branch, the surplus overwritten
            // by the packets after it.
            if (n <= 16 && count - delivered >= 16 && end - in >= 17)
            {
                // 1 for a run, 0 for a literal; it selects the mask row that blends the broadcast
                // value or the literal bytes.
                const int run = control >> 7;
                const __m128i literal = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 1));
                const __m128i repeated =
                    _mm_set1_epi64x(static_cast<long long>(in[1] * 0x0101010101010101ull));
                const __m128i pick =
                    _mm_load_si128(reinterpret_cast<const __m128i*>(RUN_LENGTH_PICK[run]));
                _mm_storeu_si128(
                    reinterpret_cast<__m128i*>(dst),
                    _mm_or_si128(_mm_and_si128(pick, repeated), _mm_andnot_si128(pick, literal)));
                // A run takes one value byte, a literal n (an empty one still one).
                const int values = n + (n == 0);
                in += 1 + values + ((1 - values) & -run);
                delivered += n;
                continue;
            }
        }
#endif
        // A packet bigger than the room left goes to decodeOne, which delivers part and saves the
        // rest in m_left.
        if (n > count - delivered) break;
        if (control & 0x80)
        {
            if constexpr (W == 1)
                std::memset(dst, in[1], static_cast<std::size_t>(n));
            else
                for (int i = 0; i < n; ++i) std::memcpy(dst + i * W, in + 1, W);
            in += 1 + W;
        }
        else
        {
            // An empty literal still carries one value, which nothing delivers.
            const int size = n > 0 ? n * W : W;
            // A literal whose bytes are not all buffered is left for decodeOne.
            if (end - in < 1 + size) break;
            if (n > 0) std::memcpy(dst, in + 1, static_cast<std::size_t>(size));
            in += 1 + size;
        }
        delivered += n;
    }
    // Every packet decoded here was delivered whole.
    m_left = 0;
    m_inputPos = static_cast<int>(in - m_input.data());
    return delivered;
}

// The header and the packet's first value are fetched together, refilling from the channel if
// needed. Returns false when they cannot be fetched or a literal comes up short; delivered still
// counts what arrived.
template <class T, int METHOD>
bool CRunLengthCompressor<T, METHOD>::decodeOne(std::uint8_t* data, int& delivered, int count)
{
    constexpr int W = sizeof(T);
    std::uint8_t head[1 + W];
    if (fetch(head, sizeof(head)) != static_cast<int>(sizeof(head))) return false;
    m_control = head[0];
    m_value = loadValue<T>(head + 1);
    const int n = m_control & 0x7F;
    const int k = std::min(n, count - delivered);
    std::uint8_t* dst = data + delivered * W;
    if (m_control & 0x80)
    {
        for (int i = 0; i < k; ++i) storeValue<T>(dst + i * W, m_value);
        m_left = n - k;
        delivered += k;
    }
    else if (k > 0)
    {
        storeValue<T>(dst, m_value);
        // The first literal value came with the header, so only k-1 more are fetched.
        const int got = k > 1 ? fetch(dst + W, (k - 1) * W) / W : 0;
        delivered += 1 + got;
        if (got < k - 1)
        {
            m_left = 0;
            return false;
        }
        m_left = n - k;
    }
    else
        m_left = 0;
    return true;
}

// Copies from the 4096-byte read-ahead buffer, refilling it from the channel when used up. A
// negative read counts as none, and a short result means the input ended.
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

// Lengths must be a positive multiple of the value size; a 7-byte read on the 16-bit form returns
// 0. The result is in bytes.
template <class T, int METHOD>
int CRunLengthCompressor<T, METHOD>::read(void* buffer, int length)
{
    CLock guard(this);
    constexpr int W = sizeof(T);
    if (!isReadable() || !buffer || length <= 0 || length % W != 0 || !m_channel) return 0;
    return W * decode(static_cast<std::uint8_t*>(buffer), length / W);
}

// A zero length is accepted and writes nothing.
template <class T, int METHOD>
bool CRunLengthCompressor<T, METHOD>::write(const void* buffer, int length)
{
    CLock guard(this);
    constexpr int W = sizeof(T);
    if (!isWritable() || !buffer || length < 0 || length % W != 0 || !m_channel) return false;
    return encode(static_cast<const std::uint8_t*>(buffer), length / W);
}

// Only these two forms are instantiated.
template class CRunLengthCompressor<std::uint8_t, Compression::RLE8>;
template class CRunLengthCompressor<std::uint16_t, Compression::RLE16>;

// ---------------------------------------------------------------- zlib

CGZipCompressor::CGZipCompressor()
    : CChannelCompressor(Compression::ZLIB),
      m_deflateOut(BUFFER_SIZE),
      m_inflateIn(BUFFER_SIZE),
      m_inflateOut(BUFFER_SIZE)
{
    // Level 6. A failed init is recorded so that write or read refuse to work.
    m_deflateReady = deflateInit(&m_deflate, 6) == Z_OK;
    m_inflateReady = inflateInit(&m_inflate) == Z_OK;
}

// flush runs while the channel is still held, and the channel is released before the zlib state is
// freed.
CGZipCompressor::~CGZipCompressor()
{
    flush();
    m_channel.release();
    if (m_deflateReady) deflateEnd(&m_deflate);
    if (m_inflateReady) inflateEnd(&m_inflate);
}

// deflate may keep input internally and produce nothing in a round. The loop runs until zlib has
// taken all input, sending each round's output down.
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

// Z_FINISH is repeated until a round produces no output, so all pending compressed bytes are
// written before the base flush.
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

// Buffered inflated bytes are served first. New input is read from below only once zlib has used
// up the old. Any zlib error ends the read with what was delivered so far.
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
        // No output, no input consumed and no stream end means no progress, for example when the
        // channel below returned nothing.
        if (m_outEnd == 0 && m_inflate.avail_in == before && rc != Z_STREAM_END) break;
    }
    return delivered;
}

// ---------------------------------------------------------------- density

CDensityPredictor::~CDensityPredictor()
{
    // The channel below is flushed while still held.
    if (m_channel) m_channel->flush();
    m_channel.release();
}

// Each 16-bit value v becomes v + OFFSET - previous (modulo 65536), with previous 0 at the start
// of each call. The channel gets all high bytes first, then all low bytes. Example, with O for
// OFFSET: values 100, 103 give O+100 and O+3.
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
    int i = 0;
#ifdef __SSE2__
    // Sixteen values at a time: each less the one before it (the previous
    // sixteen's last for the first), plus the offset, split into the planes.
    const __m128i offset = _mm_set1_epi16(static_cast<short>(OFFSET));
    const __m128i lowByte = _mm_set1_epi16(0xFF);
    __m128i carry = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16)
    {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i + 16));
        // Shifting by two bytes moves each value up one lane; the carry fills lane 0 with the
        // prior vector's last value.
        const __m128i da =
            _mm_add_epi16(_mm_sub_epi16(a, _mm_or_si128(_mm_slli_si128(a, 2), carry)), offset);
        const __m128i db = _mm_add_epi16(
            _mm_sub_epi16(b, _mm_or_si128(_mm_slli_si128(b, 2), _mm_srli_si128(a, 14))), offset);
        carry = _mm_srli_si128(b, 14);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(high + i),
                         _mm_packus_epi16(_mm_srli_epi16(da, 8), _mm_srli_epi16(db, 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(low + i),
                         _mm_packus_epi16(_mm_and_si128(da, lowByte), _mm_and_si128(db, lowByte)));
    }
    // With no vector rounds the carry is zero, so previous starts at 0 as in the scalar loop.
    previous = static_cast<std::uint16_t>(_mm_cvtsi128_si32(carry));
#endif
    for (; i < n; ++i)
    {
        auto v = static_cast<std::uint16_t>(src[2 * i] | src[2 * i + 1] << 8);
        auto d = static_cast<std::uint16_t>(v + OFFSET - previous);
        high[i] = static_cast<std::uint8_t>(d >> 8);
        low[i] = static_cast<std::uint8_t>(d);
        previous = v;
    }
    return m_channel->write(m_buffer.data(), length);
}

// One read undoes exactly one write of the same length, because both the byte planes and the
// running value start anew per call. A short read from below gives 0.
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
        // Interleaving low and high bytes rebuilds each 16-bit difference.
        __m128i x = _mm_sub_epi16(_mm_unpacklo_epi8(l, h), offset);
        x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
        x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
        // The three shift-and-add steps (1, 2 and 4 lanes) leave a running sum over the eight
        // lanes.
        x = _mm_add_epi16(x, _mm_slli_si128(x, 8));
        x = _mm_add_epi16(x, carry);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), x);
        __m128i last = _mm_shufflehi_epi16(x, 0xFF);
        // Lane 7 is copied to all lanes, so the next block adds the last value.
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

// Data flows predictor, then m_rle, then whatever channel m_rle is given.
CDensityCompressor::CDensityCompressor() : CChannelCompressor(Compression::DENSITY)
{
    m_predictor.setChannel(&m_rle);
}

// Only m_channel is released here; no flush is issued.
CDensityCompressor::~CDensityCompressor() { m_channel.release(); }

// m_rle takes the new channel and the predictor is pointed at m_rle again, keeping the chain in
// order.
void CDensityCompressor::setChannel(CChannel* channel)
{
    CChannelCompressor::setChannel(channel);
    m_rle.setChannel(channel);
    m_predictor.setChannel(&m_rle);
}

// Reads and writes enter at the predictor only.
int CDensityCompressor::read(void* buffer, int length) { return m_predictor.read(buffer, length); }

bool CDensityCompressor::write(const void* buffer, int length)
{
    return m_predictor.write(buffer, length);
}

// ---------------------------------------------------------------- factory

namespace
{
// Each call returns a new default-constructed compressor.
template <class T>
CChannelCompressor* makeCompressor()
{
    return new T;
}
}  // namespace

// Five methods are registered.
CCompressorFactory::CCompressorFactory()
{
    registerCreator(Compression::RAW, &makeCompressor<CRawCompressor>);
    registerCreator(Compression::RLE8, &makeCompressor<CRLE8Compressor>);
    registerCreator(Compression::RLE16, &makeCompressor<CRLE16Compressor>);
    registerCreator(Compression::ZLIB, &makeCompressor<CGZipCompressor>);
    registerCreator(Compression::DENSITY, &makeCompressor<CDensityCompressor>);
}

// A null creator is refused. A duplicate id keeps the first creator, and emplace reports false.
bool CCompressorFactory::registerCreator(int methodId, tCreator creator)
{
    if (!creator) return false;
    CLock guard;
    return m_creators.emplace(methodId, creator).second;
}

// Only the lookup is under the lock; construction happens outside it. An unknown id throws, and
// the caller gets the new compressor already set over the channel.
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
