#pragma once

#include "image/Image.h"
#include "image/Volume.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace tvk::img
{
//! Run-length code of 16-bit values, kept in memory by the undo snapshots of
//! label volumes. One control byte per group: bit 7 set is a run of one value,
//! clear a literal group copying its values; bits 0..6 give the group length.
//! The values used by the groups are kept in a second array, in group order.
class CRunLengthCode
{
public:
    //! Longest group a control byte can describe.
    static constexpr int MAX_GROUP = 127;
    static constexpr std::uint8_t RUN_BIT = 0x80;

    //! Empties both arrays and the encoder state; the storage is kept.
    void reset();
    //! As reset, and frees the storage.
    void clear();

    //! Encodes one more value; always true.
    inline bool push(std::uint16_t value);

    //! Encodes n values taken from source() in order after a reset. False,
    //! with nothing encoded, when n < 1.
    template <class Source>
    bool encode(Source&& source, std::int64_t n);

    const std::vector<std::uint8_t>& getControls() const { return m_controls; }
    const std::vector<std::uint16_t>& getValues() const { return m_values; }
    //! Number of values encoded since the last reset.
    std::int64_t getCount() const { return m_count; }
    //! Bytes of the code: control bytes plus two per value. 64-bit, so that
    //! codes of more than 10^9 values still count right.
    std::int64_t getSize() const
    {
        return static_cast<std::int64_t>(m_controls.size()) +
               2 * static_cast<std::int64_t>(m_values.size());
    }

    //! Builds a code from raw arrays (tests, or codes made elsewhere).
    void assign(std::vector<std::uint8_t> controls, std::vector<std::uint16_t> values);

private:
    std::vector<std::uint8_t> m_controls;
    std::vector<std::uint16_t> m_values;
    std::uint16_t m_last = 0;
    std::int32_t m_length = 0;
    bool m_run = false;
    std::int64_t m_count = 0;
};

//! Decodes up to n values of a code into a sink. The sink offers
//! fill(value, count) for a run and copy(const uint16_t* values, count) for a
//! literal group; both write at the sink's own position and advance it.
//! True when n < 1 or at least one value was written; false for an empty code.
//! A group cut by n still consumes its run value (a literal only what it wrote);
//! a literal never reads past the end of the values.
template <class Sink>
bool unpackRuns(const CRunLengthCode& code, Sink& sink, std::int64_t n)
{
    if (n < 1)
    {
        return true;
    }
    const std::vector<std::uint8_t>& controls = code.getControls();
    const std::vector<std::uint16_t>& values = code.getValues();
    if (controls.empty() || values.empty())
    {
        return false;
    }
    const std::size_t valueCount = values.size();
    std::size_t read = 0;
    std::int64_t left = n;
    std::int64_t written = 0;
    for (std::size_t c = 0; c < controls.size() && read < valueCount && left > 0; ++c)
    {
        const std::uint8_t b = controls[c];
        std::int64_t len = std::min<std::int64_t>(b & 0x7F, left);
        if (b & CRunLengthCode::RUN_BIT)
        {
            if (len > 0)
            {
                sink.fill(values[read], len);
            }
            ++read;
        }
        else
        {
            len = std::min<std::int64_t>(len, static_cast<std::int64_t>(valueCount - read));
            if (len > 0)
            {
                sink.copy(values.data() + read, len);
            }
            read += static_cast<std::size_t>(len);
        }
        written += len;
        left -= len;
    }
    return written > 0;
}

//! Sink writing into a plain array of at least the decoded count.
class CArraySink
{
public:
    explicit CArraySink(std::uint16_t* out) : m_out(out) {}
    void fill(std::uint16_t value, std::int64_t n) { m_out = std::fill_n(m_out, n, value); }
    void copy(const std::uint16_t* values, std::int64_t n)
    {
        m_out = std::copy_n(values, n, m_out);
    }

private:
    std::uint16_t* m_out;
};

bool CRunLengthCode::push(std::uint16_t value)
{
    ++m_count;
    if (m_length == 0)
    {
        m_values.push_back(value);
        m_controls.push_back(1);
        m_last = value;
        m_length = 1;
    }
    else if (value == m_last && m_length < MAX_GROUP)
    {
        if (m_run)
        {
            ++m_length;
            ++m_controls.back();
        }
        else if (m_length == 1)
        {
            // A single literal becomes a run of two.
            m_controls.back() = static_cast<std::uint8_t>((m_controls.back() + 1) | RUN_BIT);
            m_length = 2;
            m_run = true;
        }
        else
        {
            // The previous value leaves the literal group and starts a run of two;
            // its value is already stored.
            --m_controls.back();
            m_controls.push_back(RUN_BIT | 2);
            m_length = 2;
            m_run = true;
        }
    }
    else if (value != m_last && m_length < MAX_GROUP && !m_run)
    {
        ++m_controls.back();
        ++m_length;
        m_values.push_back(value);
        m_last = value;
    }
    else
    {
        m_values.push_back(value);
        m_controls.push_back(1);
        m_last = value;
        m_length = 1;
        m_run = false;
    }
    return true;
}

namespace detail
{
// Inner rows of a volume (y, then z) or of an image (y): each is contiguous in
// index space, though it may cross a storage part.
inline int rowCount(const CVolumeBase& v) { return v.getYSize() * v.getZSize(); }
inline int rowStart(const CVolumeBase& v, int row)
{
    return v.getIdx(0, row % v.getYSize(), row / v.getYSize());
}
inline int rowCount(const CImageBase& i) { return i.getYSize(); }
inline int rowStart(const CImageBase& i, int row) { return i.getIdx(0, row); }
}  // namespace detail

//! Sink writing into the inner elements of a 16-bit volume (x fastest, then y,
//! then z) or image (x fastest, then y). Values beyond the last element are dropped.
template <class Grid>
class CGridSink
{
    using T = typename Grid::tStorage::tElement;
    static_assert(sizeof(T) == 2, "run-length codes carry 16-bit values");

public:
    explicit CGridSink(Grid& grid) : m_grid(grid), m_rows(detail::rowCount(grid)) {}

    void fill(std::uint16_t value, std::int64_t n)
    {
        write(n, [value](T* out, int k) { std::fill_n(out, k, static_cast<T>(value)); });
    }
    void copy(const std::uint16_t* values, std::int64_t n)
    {
        write(n,
              [&values](T* out, int k)
              {
                  for (int i = 0; i < k; ++i) out[i] = static_cast<T>(values[i]);
                  values += k;
              });
    }

private:
    template <class F>
    void write(std::int64_t n, F&& f)
    {
        const int width = m_grid.getXSize();
        if (width <= 0) return;
        while (n > 0 && m_row < m_rows)
        {
            int run = 0;
            T* out = m_grid.getStorage().getRun(detail::rowStart(m_grid, m_row) + m_x, run);
            const int k = static_cast<int>(std::min<std::int64_t>(n, std::min(width - m_x, run)));
            f(out, k);
            n -= k;
            m_x += k;
            if (m_x == width)
            {
                m_x = 0;
                ++m_row;
            }
        }
    }

    Grid& m_grid;
    int m_rows;
    int m_row = 0;
    int m_x = 0;
};

//! Encodes the inner elements of a 16-bit volume or image, x fastest. False for
//! an empty one.
template <class Grid>
bool encodeGrid(CRunLengthCode& code, const Grid& grid)
{
    using T = typename Grid::tStorage::tElement;
    static_assert(sizeof(T) == 2, "run-length codes carry 16-bit values");
    const int width = grid.getXSize();
    const int rows = detail::rowCount(grid);
    const std::int64_t n = static_cast<std::int64_t>(width) * rows;
    if (width <= 0 || rows <= 0) return code.encode([] { return 0; }, 0);
    int row = 0, x = 0, run = 0;
    const T* p = nullptr;
    return code.encode(
        [&]() -> std::uint16_t
        {
            if (run == 0)
            {
                p = grid.getStorage().getRun(detail::rowStart(grid, row) + x, run);
                run = std::min(run, width - x);
            }
            const std::uint16_t v = static_cast<std::uint16_t>(*p++);
            --run;
            if (++x == width)
            {
                x = 0;
                ++row;
                run = 0;
            }
            return v;
        },
        n);
}

//! Decodes up to count values into the inner pixels of a 16-bit image, row by row.
template <class T, class Storage>
bool unpackRunsToImage(const CRunLengthCode& code, CImage<T, Storage>& image, int count)
{
    CGridSink<CImage<T, Storage>> sink(image);
    return unpackRuns(code, sink, count);
}

template <class Source>
bool CRunLengthCode::encode(Source&& source, std::int64_t n)
{
    reset();
    if (n < 1)
    {
        return false;
    }
    const std::size_t reserve = static_cast<std::size_t>(n / 2 + 1);
    m_controls.reserve(reserve);
    m_values.reserve(reserve);
    for (std::int64_t i = 0; i < n; ++i)
    {
        push(static_cast<std::uint16_t>(source()));
    }
    // The reserve suits busy labels; a snapshot of uniform labels must not keep it.
    m_controls.shrink_to_fit();
    m_values.shrink_to_fit();
    return true;
}

}  // namespace tvk::img
