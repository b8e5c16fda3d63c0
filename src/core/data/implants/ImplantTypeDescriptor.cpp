/*
 * Converts implant type descriptors to and from their 48-byte stored form and supplies the
 * catalogue's fallback type. The helpers write each 32-bit value least significant byte first,
 * whatever the host's byte order.
 */
#include "data/implants/ImplantTypeDescriptor.h"

#include <cstring>

namespace data
{
namespace
{
void putU32(unsigned char* p, std::uint32_t v)
{
    // Example: 0x01020304 is written as the bytes 04 03 02 01.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t getU32(const unsigned char* p)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return v;
}

void putFloat(unsigned char* p, float f)
{
    std::uint32_t v;
    // memcpy carries the float's bit pattern into the integer rather than converting its value.
    std::memcpy(&v, &f, 4);
    putU32(p, v);
}

float getFloat(const unsigned char* p)
{
    const std::uint32_t v = getU32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
}  // namespace

CImplantTypeDescriptor CImplantTypeDescriptor::catalogDefault()
{
    CImplantTypeDescriptor d;
    d.radius = 0.8f;
    d.r1 = 1.0f;
    d.r1e = 1.0f;
    d.r2 = 0.8f;
    d.r2e = 0.8f;
    d.r3 = 0.5f;
    d.r4 = 0.5f;
    d.length = 5.0f;
    d.lh = 0.9f;
    d.lb = 3.0f;
    d.typeId = 0;
    d.pilot = 0.0f;
    return d;
}

void CImplantTypeDescriptor::toBytes(unsigned char (&out)[BYTE_SIZE]) const
{
    // Ten floats fill bytes 0 to 39, typeId goes to 40 and pilot to 44, 48 bytes in all; fromBytes
    // reads the same offsets.
    const float before[] = {radius, r1, r1e, r2, r2e, r3, r4, length, lh, lb};
    unsigned char* p = out;
    for (float f : before)
    {
        putFloat(p, f);
        p += 4;
    }
    putU32(p, static_cast<std::uint32_t>(typeId));
    putFloat(p + 4, pilot);
}

CImplantTypeDescriptor CImplantTypeDescriptor::fromBytes(const unsigned char (&in)[BYTE_SIZE])
{
    CImplantTypeDescriptor d;
    float* before[] = {&d.radius, &d.r1, &d.r1e,    &d.r2, &d.r2e,
                       &d.r3,     &d.r4, &d.length, &d.lh, &d.lb};
    const unsigned char* p = in;
    for (float* f : before)
    {
        *f = getFloat(p);
        p += 4;
    }
    // The cast back restores negative ids, e.g. -1 stored as 0xFFFFFFFF.
    d.typeId = static_cast<std::int32_t>(getU32(p));
    d.pilot = getFloat(p + 4);
    return d;
}

bool CImplantTypeDescriptor::operator==(const CImplantTypeDescriptor& o) const
{
    return radius == o.radius && r1 == o.r1 && r1e == o.r1e && r2 == o.r2 && r2e == o.r2e &&
           r3 == o.r3 && r4 == o.r4 && length == o.length && lh == o.lh && lb == o.lb &&
           typeId == o.typeId && pilot == o.pilot;
}

}  // namespace data
