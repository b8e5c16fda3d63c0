/*
 * Wraps a CAlignedBuffer as a typed vector whose size, element access and iteration all go through
 * the buffer; indexing checks its range by assert only, so builds with NDEBUG do no check.
 */
#pragma once

#include "math/AlignedBuffer.h"

#include <algorithm>
#include <cassert>

namespace tvk::math
{
//! Dense vector with its count and 16-byte aligned storage.
template <typename T>
class CVector
{
public:
    using tElement = T;

    //! count zero elements.
    explicit CVector(int count = 0) : m_buffer(count) {}
    // Sizes the buffer first, then overwrites every element with value.
    CVector(int count, T value) : m_buffer(count) { fill(value); }

    int getSize() const { return m_buffer.size(); }
    int size() const { return m_buffer.size(); }
    bool isEmpty() const { return m_buffer.size() == 0; }

    //! Keeps the first elements; added ones are zero.
    void resize(int count) { m_buffer.resize(count); }
    void fill(T value) { std::fill(begin(), end(), value); }

    T& operator()(int i)
    {
        assert(i >= 0 && i < size());
        return m_buffer.data()[i];
    }
    const T& operator()(int i) const
    {
        assert(i >= 0 && i < size());
        return m_buffer.data()[i];
    }
    // Forwards to operator(), so both index forms share its range assert.
    T& operator[](int i) { return (*this)(i); }
    const T& operator[](int i) const { return (*this)(i); }

    T* getPtr() { return m_buffer.data(); }
    const T* getPtr() const { return m_buffer.data(); }
    T* begin() { return m_buffer.data(); }
    // One past the last element, so an empty vector gives begin() == end().
    T* end() { return m_buffer.data() + size(); }
    const T* begin() const { return m_buffer.data(); }
    const T* end() const { return m_buffer.data() + size(); }

private:
    CAlignedBuffer<T> m_buffer;
};

}  // namespace tvk::math
