#include "base/MappedMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using namespace tvk::base;

// Sizes round up to whole pages (huge pages from two of them on, aligned to
// one); the whole array can be written and read back.
TEST(MappedMemory, ArraysOfAnySizeAreWholeAndAligned)
{
    const std::size_t hugePage = std::size_t(2) << 20;
    for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(4097), 2 * hugePage + 3})
    {
        tMappedArray<std::uint8_t> a = mappedArray<std::uint8_t>(n);
        ASSERT_TRUE(a) << n;
        EXPECT_GE(a.get_deleter().size, n) << n;
        std::memset(a.get(), 0x5a, a.get_deleter().size);
        EXPECT_EQ(a[a.get_deleter().size - 1], 0x5a) << n;
        if (n >= 2 * hugePage)
        {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.get()) % hugePage, 0u) << n;
        }
    }
    tMappedArray<double> d = mappedArray<double>(1000);
    for (int i = 0; i < 1000; ++i) d[i] = i * 0.5;
    EXPECT_EQ(d[999], 499.5);
}
