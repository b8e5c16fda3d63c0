#pragma once

#include <cstddef>
#include <cstdint>

namespace data
{
//! The type part of an implant: twelve 4-byte values, copied by value everywhere and
//! stored in this order. Lengths in millimetres; r1 .. r4 are fractions of the radius,
//! -1 when the catalogue gave none. The body draws a head section of length lh from r1
//! to r1e, a body section of length lb from r2 to r2e and the apex from r3 to r4.
class CImplantTypeDescriptor
{
public:
    //! Size of the stored form.
    static constexpr std::size_t BYTE_SIZE = 48;

    float radius = 0.1f;  //!< half the diameter
    float r1 = -1.0f;
    float r1e = -1.0f;
    float r2 = -1.0f;
    float r2e = -1.0f;
    float r3 = -1.0f;
    float r4 = -1.0f;
    float length = 1.0f;      //!< overall length
    float lh = 0.0f;          //!< head section length
    float lb = 0.0f;          //!< body section length
    std::int32_t typeId = 0;  //!< catalogue id of the type
    float pilot = 0.0f;       //!< the catalogue's "pilot" value, carried unchanged

    //! The type the catalogue falls back on when its file cannot be read (id 0).
    static CImplantTypeDescriptor catalogDefault();

    //! The stored form: the twelve values in declaration order, little-endian.
    void toBytes(unsigned char (&out)[BYTE_SIZE]) const;
    static CImplantTypeDescriptor fromBytes(const unsigned char (&in)[BYTE_SIZE]);

    //! Value by value; a NaN never equals itself.
    bool operator==(const CImplantTypeDescriptor& o) const;
    bool operator!=(const CImplantTypeDescriptor& o) const { return !(*this == o); }
};

static_assert(sizeof(CImplantTypeDescriptor) == CImplantTypeDescriptor::BYTE_SIZE,
              "the implant type part is copied as 48 bytes");

}  // namespace data
