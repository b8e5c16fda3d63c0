/*
 * Holds one heap block of trivially copyable elements aligned to 16 bytes, with the count kept as
 * an int. The constructors, reset and resize all get their block from allocate, which checks the
 * count and value-initialises each element; it runs before release, so a throwing allocation
 * leaves the old block in place. Copying makes a new block only when the counts differ, and a move
 * hands the pointer over.
 */
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>
#include <type_traits>

namespace tvk::math
{
//! Owned array of elements on 16-byte boundaries (SIMD loads); counts are int32.
template <typename T>
class CAlignedBuffer
{
    // Elements are copied with std::copy and freed without destructor calls, which this
    // requirement permits.
    static_assert(std::is_trivially_copyable<T>::value, "CAlignedBuffer holds plain numbers");

public:
    static constexpr std::size_t ALIGNMENT = 16;

    CAlignedBuffer() = default;
    explicit CAlignedBuffer(long long count) { reset(count); }
    CAlignedBuffer(const CAlignedBuffer& o) { assign(o); }
    CAlignedBuffer(CAlignedBuffer&& o) noexcept : m_data(o.m_data), m_count(o.m_count)
    {
        o.m_data = nullptr;
        o.m_count = 0;
    }
    CAlignedBuffer& operator=(const CAlignedBuffer& o)
    {
        if (this != &o) assign(o);
        return *this;
    }
    CAlignedBuffer& operator=(CAlignedBuffer&& o) noexcept
    {
        // Swapping gives o this buffer's old block, and o's destructor frees it.
        std::swap(m_data, o.m_data);
        std::swap(m_count, o.m_count);
        return *this;
    }
    ~CAlignedBuffer() { release(); }

    //! New storage of count zeroed elements; a count outside 0..INT_MAX throws
    //! std::bad_alloc and leaves the buffer as it was.
    void reset(long long count)
    {
        T* fresh = allocate(count);
        release();
        m_data = fresh;
        m_count = static_cast<int>(count);
    }

    //! Keeps the first min(old, new) elements; new ones are zero.
    void resize(long long count)
    {
        if (count == m_count) return;
        T* fresh = allocate(count);
        long long kept = std::min<long long>(count, m_count);
        // fresh is null for count 0, so nothing is copied. For example, 5 elements resized to 3
        // keep the first three.
        if (kept > 0 && fresh) std::copy(m_data, m_data + kept, fresh);
        release();
        m_data = fresh;
        m_count = static_cast<int>(count);
    }

    int size() const { return m_count; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }

private:
    static T* allocate(long long count)
    {
        // The upper bound exists because m_count is an int.
        if (count < 0 || count > INT_MAX) throw std::bad_alloc();
        if (count == 0) return nullptr;
        void* p = ::operator new(static_cast<std::size_t>(count) * sizeof(T),
                                 std::align_val_t(ALIGNMENT));
        T* t = static_cast<T*>(p);
        std::fill(t, t + count, T());
        return t;
    }
    void release()
    {
        if (m_data) ::operator delete(m_data, std::align_val_t(ALIGNMENT));
        m_data = nullptr;
        m_count = 0;
    }
    void assign(const CAlignedBuffer& o)
    {
        // Equal counts reuse the existing block, so copying 4 elements into 4 only copies values.
        if (o.m_count != m_count) reset(o.m_count);
        if (m_count > 0) std::copy(o.m_data, o.m_data + o.m_count, m_data);
    }

    T* m_data = nullptr;
    int m_count = 0;
};

}  // namespace tvk::math
