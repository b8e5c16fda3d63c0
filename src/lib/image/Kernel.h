/*
 * Fixed-size float coefficient tables for filters. The square 2D kernel is filled by the caller
 * through at or getData. The cubic 3D kernel is filled once from an array the caller supplies.
 * Both own their coefficients through a unique_ptr, copy them on copy construction and refuse
 * assignment. Both throw CBadAllocation for a side below 0 or above 1024.
 */
#pragma once

#include "image/PixelTypes.h"

#include <algorithm>
#include <memory>
#include <new>

namespace tvk::img
{
//! Square table of n x n float coefficients, row by row.
class CKernel2D
{
public:
    //! Coefficients uninitialised.
    explicit CKernel2D(int n) : m_size(n), m_coeffs(allocate(n, 2)) {}
    CKernel2D(const CKernel2D& other) : m_size(other.m_size), m_coeffs(allocate(other.m_size, 2))
    {
        std::copy_n(other.m_coeffs.get(), getCount(), m_coeffs.get());
    }
    CKernel2D& operator=(const CKernel2D&) = delete;
    virtual ~CKernel2D() = default;

    int getSize() const { return m_size; }
    int getCount() const { return m_size * m_size; }
    //! Coefficient of row i, column j.
    float& at(int i, int j) { return m_coeffs[i * m_size + j]; }
    float at(int i, int j) const { return m_coeffs[i * m_size + j]; }
    float* getData() { return m_coeffs.get(); }
    const float* getData() const { return m_coeffs.get(); }

protected:
    // The element count is n raised to the power dims, computed in size_t; for example, n = 5 and
    // dims = 2 give 25 floats. At least one float is always allocated, so n = 0 still yields a
    // valid pointer. Allocation uses nothrow new, so a failure raises CBadAllocation instead of
    // bad_alloc.
    static float* allocate(int n, int dims)
    {
        if (n < 0 || n > 1024) throw CBadAllocation();
        std::size_t count = 1;
        for (int d = 0; d < dims; ++d) count *= std::size_t(n);
        float* p = new (std::nothrow) float[std::max<std::size_t>(1, count)];
        if (!p) throw CBadAllocation();
        return p;
    }

    int m_size;
    std::unique_ptr<float[]> m_coeffs;
};

//! Cubic table of n x n x n float coefficients, x fastest.
class CKernel3D
{
public:
    //! Copies n^3 coefficients.
    CKernel3D(int n, const float* coeffs) : m_size(n), m_size2(n * n), m_coeffs(allocate(n))
    {
        // Reads n^3 values from coeffs, which must hold at least that many.
        std::copy_n(coeffs, getCount(), m_coeffs.get());
    }
    CKernel3D(const CKernel3D& other) : CKernel3D(other.m_size, other.m_coeffs.get()) {}
    CKernel3D& operator=(const CKernel3D&) = delete;
    virtual ~CKernel3D() = default;

    int getSize() const { return m_size; }
    int getCount() const { return m_size2 * m_size; }
    //! Coefficient at (x, y, z), each 0 .. n - 1.
    float at(int x, int y, int z) const { return m_coeffs[z * m_size2 + y * m_size + x]; }
    const float* getData() const { return m_coeffs.get(); }

private:
    static float* allocate(int n)
    {
        if (n < 0 || n > 1024) throw CBadAllocation();
        float* p = new (std::nothrow) float[std::max<std::size_t>(1, std::size_t(n) * n * n)];
        if (!p) throw CBadAllocation();
        return p;
    }

    int m_size;
    int m_size2;
    std::unique_ptr<float[]> m_coeffs;
};

}  // namespace tvk::img
