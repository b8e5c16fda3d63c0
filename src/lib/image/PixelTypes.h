#pragma once

#include <cstdint>
#include <new>

namespace tvk::img
{
//! Density in Hounsfield units.
using tDensityPixel = std::int16_t;
//! Region label.
using tPixel16 = std::uint16_t;
using tPixel8 = std::uint8_t;

//! RGBA pixel, four bytes in memory order red, green, blue, alpha.
struct CRGBPixel
{
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    CRGBPixel() = default;
    CRGBPixel(std::uint8_t r_, std::uint8_t g_, std::uint8_t b_, std::uint8_t a_ = 255)
        : r(r_), g(g_), b(b_), a(a_)
    {
    }
    bool operator==(const CRGBPixel& o) const
    {
        return r == o.r && g == o.g && b == o.b && a == o.a;
    }
    bool operator!=(const CRGBPixel& o) const { return !(*this == o); }
};
static_assert(sizeof(CRGBPixel) == 4, "CRGBPixel must be four packed bytes");

//! Allocation failure of image and volume storage.
class CBadAllocation : public std::bad_alloc
{
public:
    const char* what() const noexcept override { return "bad allocation"; }
};

}  // namespace tvk::img
