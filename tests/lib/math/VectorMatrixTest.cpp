/*
 * Checks CVector and CMatrix storage: zero fill, 16-byte alignment, deep copies, resizing that
 * keeps existing values, and row-major layout. It also checks that a resize whose cell count would
 * not fit in a 32-bit int throws bad_alloc and leaves the old contents intact.
 */
#include "math/Matrix.h"
#include "math/Vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

using tvk::math::CMatrix;
using tvk::math::CVector;

namespace
{
bool aligned16(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 16 == 0; }

TEST(Vector, CountZerosAndAlignment)
{
    CVector<double> v(5);
    EXPECT_EQ(v.getSize(), 5);
    EXPECT_TRUE(aligned16(v.getPtr()));
    for (double x : v) EXPECT_EQ(x, 0.0);
    // A large int vector is checked too, written through ( ) at its last index 8500 and read back
    // through [ ].
    CVector<int> h(8501, 0);
    h(8500) = 3;
    EXPECT_TRUE(aligned16(h.getPtr()));
    EXPECT_EQ(h[8500], 3);
}

TEST(Vector, CopyIsDeepAndResizeKeepsPrefix)
{
    CVector<double> a(3, 1.5);
    CVector<double> b = a;
    b(0) = 7;
    EXPECT_EQ(a(0), 1.5);
    a = b;
    EXPECT_EQ(a(0), 7);
    // Growing from 3 to 5 keeps the three values and zero-fills the two new ones.
    a.resize(5);
    EXPECT_EQ(a(0), 7);
    EXPECT_EQ(a(2), 1.5);
    EXPECT_EQ(a(4), 0.0);
    a.resize(0);
    EXPECT_TRUE(a.isEmpty());
    CVector<double> empty;
    b = empty;
    EXPECT_EQ(b.getSize(), 0);
}

TEST(Matrix, RowMajorFillAndAssignment)
{
    CMatrix<double> m(2, 3, 0.5);
    m(1, 2) = 4;
    // In row-major order, (1, 2) in a 2 x 3 matrix is flat index 1 * 3 + 2 = 5.
    EXPECT_EQ(m.getPtr()[5], 4);
    EXPECT_EQ(m.getRowPtr(1)[2], 4);
    EXPECT_TRUE(aligned16(m.getPtr()));
    CMatrix<double> c;
    c = m;
    // Filling m afterwards must not reach c, which shows the assignment copied the storage.
    m.fill(1);
    EXPECT_EQ(c(1, 2), 4);
    EXPECT_EQ(c(0, 0), 0.5);
    EXPECT_EQ(c.getNumOfRows(), 2);
    EXPECT_EQ(c.getNumOfCols(), 3);
}

TEST(Matrix, ResizeKeepsStorageWhenCountStays)
{
    CMatrix<double> m(2, 3, 2.0);
    const double* storage = m.getPtr();
    // 2 x 3 and 3 x 2 both hold 6 cells, so the pointer stays and (2, 1), flat index 5, still
    // reads 2.0.
    m.resize(3, 2);
    EXPECT_EQ(m.getPtr(), storage);
    EXPECT_EQ(m(2, 1), 2.0);
    m.resize(4, 2);
    EXPECT_EQ(m.getSize(), 8);
    // Growing to 8 cells leaves the new cells at zero.
    EXPECT_EQ(m(3, 1), 0.0);
}

TEST(Matrix, CountBeyondInt32Throws)
{
    CMatrix<double> m(2, 2, 1.0);
    // 65536 x 32768 is 2^31, one past the int32 maximum; 5 x 2147483647 overflows as well; and a
    // negative row count is also rejected. Each failed resize must leave the 2 x 2 contents.
    for (auto [rows, cols] : {std::pair<int, int>{65536, 32768}, {5, 2147483647}, {-1, 4}})
    {
        EXPECT_THROW(m.resize(rows, cols), std::bad_alloc) << rows << "x" << cols;
        EXPECT_EQ(m.getNumOfRows(), 2);
        EXPECT_EQ(m(1, 1), 1.0);
    }
    // 100000 x 100000 is 10^10 cells, also beyond int32.
    EXPECT_THROW((CMatrix<double>(100000, 100000)), std::bad_alloc);
}

}  // namespace
