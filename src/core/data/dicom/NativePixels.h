#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace data
{
//! Modality value to density, clamped to the density range.
inline short clampDensity(long long v)
{
    return static_cast<short>(v > 7000 ? 7000 : (v < -1500 ? -1500 : v));
}

inline short clampDensity(double v)
{
    if (!(v > -1500.0)) return -1500;  // also NaN
    if (v > 7000.0) return 7000;
    return static_cast<short>(static_cast<long long>(v));  // truncation toward zero, as DCMTK casts
}

//! The modality transformation of native 16-bit stored values: the stored bits
//! (shifted down from the high bit), their sign, the frame's rescale and the
//! clamp to the density range, as DCMTK's intermediate data hold them.
class CNative16
{
public:
    //! False for a pixel format this cannot take.
    static bool applies(int bitsAllocated, int bitsStored, int highBit)
    {
        return bitsAllocated == 16 && bitsStored >= 1 && bitsStored <= 16 &&
               highBit + 1 >= bitsStored && highBit < 16;
    }

    CNative16(int bitsStored, int highBit, bool isSigned)
        : m_shift(highBit + 1 - bitsStored),
          m_mask(bitsStored == 16 ? 0xFFFF : ((1 << bitsStored) - 1)),
          m_signBit(1 << (bitsStored - 1)),
          m_signed(isSigned),
          m_wide(!isSigned && bitsStored == 16)
    {
        setRescale(1.0, 0.0);
    }

    //! The rescale of the rows that follow (checked when the geometry was read).
    void setRescale(double slope, double intercept)
    {
        m_slope = slope;
        m_intercept = intercept;
        m_integral = slope == 1.0 && intercept == std::floor(intercept) &&
                     std::fabs(intercept) < 2147483647.0 - 65536.0;
        m_offset = m_integral ? static_cast<int>(intercept) : 0;
        // In 16-bit lanes a value is held as w = value - base (base 32768 for
        // unsigned 16-bit values, which do not fit a signed lane, else 0). The
        // clamp then bounds w, and adding base + offset with wrap-around gives
        // the density exactly, as it lies inside the 16-bit range. That holds
        // while each bound of w lies inside the lane's range.
        const long long base = m_wide ? 32768 : 0;
        const long long shift = base + m_offset;
        const long long lo = -1500 - shift, hi = 7000 - shift;
        m_lanes = m_integral && lo <= 32767 && hi >= -32768;
        m_lo = static_cast<std::int16_t>(lo < -32768 ? -32768 : lo);
        m_hi = static_cast<std::int16_t>(hi > 32767 ? 32767 : hi);
        m_add = static_cast<std::int16_t>(static_cast<std::uint16_t>(shift & 0xFFFF));
    }

    void convert(const std::uint16_t* in, short* dst, int n) const
    {
        int x = 0;
#if defined(__SSE2__)
        if (m_lanes)
        {
            const __m128i shift = _mm_cvtsi32_si128(m_shift);
            const __m128i mask = _mm_set1_epi16(static_cast<short>(m_mask));
            const __m128i sign = _mm_set1_epi16(static_cast<short>(m_signBit));
            const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
            const __m128i lo = _mm_set1_epi16(m_lo), hi = _mm_set1_epi16(m_hi);
            const __m128i add = _mm_set1_epi16(m_add);
            for (; x + 8 <= n; x += 8)
            {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
                v = _mm_and_si128(_mm_srl_epi16(v, shift), mask);
                if (m_signed)
                    v = _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
                else if (m_wide)
                    v = _mm_xor_si128(v, flip);
                v = _mm_add_epi16(_mm_min_epi16(_mm_max_epi16(v, lo), hi), add);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), v);
            }
        }
#endif
        if (m_integral)
        {
            for (; x < n; ++x)
                dst[x] = clampDensity(static_cast<long long>(value(in[x]) + m_offset));
        }
        else
        {
            for (; x < n; ++x)
                dst[x] = clampDensity(static_cast<double>(value(in[x])) * m_slope + m_intercept);
        }
    }

private:
    //! The stored value with its sign.
    int value(std::uint16_t stored) const
    {
        int v = (static_cast<int>(stored) >> m_shift) & m_mask;
        if (m_signed) v = (v ^ m_signBit) - m_signBit;
        return v;
    }

    int m_shift;
    int m_mask;
    int m_signBit;
    bool m_signed;
    bool m_wide;
    double m_slope = 1.0;
    double m_intercept = 0.0;
    bool m_integral = true;
    int m_offset = 0;
    bool m_lanes = false;
    std::int16_t m_lo = 0;
    std::int16_t m_hi = 0;
    std::int16_t m_add = 0;
};

}  // namespace data
