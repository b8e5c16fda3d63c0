#pragma once

#include "math/AlignedBuffer.h"

#include <algorithm>
#include <cassert>

namespace tvk::math
{
//! Dense row-major matrix with 16-byte aligned storage.
template <typename T>
class CMatrix
{
public:
    using tElement = T;

    //! rows x cols zero elements; more than INT_MAX elements throw std::bad_alloc.
    CMatrix(int rows = 0, int cols = 0) : m_buffer(count(rows, cols)), m_rows(rows), m_cols(cols) {}
    CMatrix(int rows, int cols, T value) : CMatrix(rows, cols) { fill(value); }

    int getNumOfRows() const { return m_rows; }
    int getNumOfCols() const { return m_cols; }
    int getSize() const { return m_buffer.size(); }

    //! Keeps the storage (and the elements in row-major order) when the element
    //! count stays; otherwise new zeroed storage. Throws std::bad_alloc beyond
    //! INT_MAX elements, leaving the matrix unchanged.
    void resize(int rows, int cols)
    {
        long long n = count(rows, cols);
        if (n != m_buffer.size()) m_buffer.reset(n);
        m_rows = rows;
        m_cols = cols;
    }
    void fill(T value) { std::fill(m_buffer.data(), m_buffer.data() + m_buffer.size(), value); }

    T& operator()(int row, int col)
    {
        assert(row >= 0 && row < m_rows && col >= 0 && col < m_cols);
        return m_buffer.data()[static_cast<long long>(row) * m_cols + col];
    }
    const T& operator()(int row, int col) const
    {
        assert(row >= 0 && row < m_rows && col >= 0 && col < m_cols);
        return m_buffer.data()[static_cast<long long>(row) * m_cols + col];
    }

    T* getRowPtr(int row) { return m_buffer.data() + static_cast<long long>(row) * m_cols; }
    const T* getRowPtr(int row) const
    {
        return m_buffer.data() + static_cast<long long>(row) * m_cols;
    }
    T* getPtr() { return m_buffer.data(); }
    const T* getPtr() const { return m_buffer.data(); }

private:
    static long long count(int rows, int cols)
    {
        if (rows < 0 || cols < 0) throw std::bad_alloc();
        return static_cast<long long>(rows) * cols;
    }

    CAlignedBuffer<T> m_buffer;
    int m_rows;
    int m_cols;
};

}  // namespace tvk::math
