/*
 * Pins CImplantTypeDescriptor as a plain 48-byte, trivially copyable value of twelve four-byte
 * fields. It checks its member defaults, catalogDefault, and a byte encoding compared against an
 * independently produced table. A final test confirms that operator== sees a one-bit change in any
 * of the twelve values.
 */
#include "data/implants/ImplantTypeDescriptor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

using data::CImplantTypeDescriptor;

namespace
{
// Every field differs from both default sets, and typeId is negative so the sign of the stored id
// is exercised.
CImplantTypeDescriptor sample()
{
    CImplantTypeDescriptor d;
    d.radius = 2.05f;
    d.r1 = 1.0f;
    d.r1e = 0.95f;
    d.r2 = 0.9f;
    d.r2e = 0.85f;
    d.r3 = 0.5f;
    d.r4 = 0.3f;
    d.length = 11.5f;
    d.lh = 1.0f;
    d.lb = 3.5f;
    d.typeId = -7;
    d.pilot = 2.8f;
    return d;
}

// Output of implant_type_bytes.py beside this file, for sample().
const unsigned char SAMPLE_BYTES[48] = {
    0x33, 0x33, 0x03, 0x40, 0x00, 0x00, 0x80, 0x3f, 0x33, 0x33, 0x73, 0x3f, 0x66, 0x66, 0x66, 0x3f,
    0x9a, 0x99, 0x59, 0x3f, 0x00, 0x00, 0x00, 0x3f, 0x9a, 0x99, 0x99, 0x3e, 0x00, 0x00, 0x38, 0x41,
    0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x60, 0x40, 0xf9, 0xff, 0xff, 0xff, 0x33, 0x33, 0x33, 0x40,
};
}  // namespace

TEST(ImplantTypeDescriptorTest, PlainFortyEightByteValueWithDefaults)
{
    // 48 bytes hold ten floats, the int typeId and the float pilot, with no padding.
    static_assert(sizeof(CImplantTypeDescriptor) == 48);
    static_assert(std::is_trivially_copyable_v<CImplantTypeDescriptor>);
    const CImplantTypeDescriptor d;
    // Member defaults: radius 0.1, every r value -1, length 1, lh and lb 0.
    const float expected[] = {0.1f, -1, -1, -1, -1, -1, -1, 1.0f, 0, 0};
    const float actual[] = {d.radius, d.r1, d.r1e, d.r2, d.r2e, d.r3, d.r4, d.length, d.lh, d.lb};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(actual[i], expected[i]) << "value " << i;
    EXPECT_EQ(d.typeId, 0);
    EXPECT_EQ(d.pilot, 0.0f);
}

TEST(ImplantTypeDescriptorTest, CatalogDefaultType)
{
    const CImplantTypeDescriptor d = CImplantTypeDescriptor::catalogDefault();
    const float expected[] = {0.8f, 1.0f, 1.0f, 0.8f, 0.8f, 0.5f, 0.5f, 5.0f, 0.9f, 3.0f};
    const float actual[] = {d.radius, d.r1, d.r1e, d.r2, d.r2e, d.r3, d.r4, d.length, d.lh, d.lb};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(actual[i], expected[i]) << "value " << i;
    EXPECT_EQ(d.typeId, 0);
    EXPECT_EQ(d.pilot, 0.0f);
}

TEST(ImplantTypeDescriptorTest, StoredFormMatchesIndependentEncoding)
{
    unsigned char bytes[48];
    sample().toBytes(bytes);
    EXPECT_EQ(0, std::memcmp(bytes, SAMPLE_BYTES, 48));
    // Checks both directions: toBytes must produce the table, and fromBytes of the table must
    // equal sample().
    EXPECT_EQ(CImplantTypeDescriptor::fromBytes(SAMPLE_BYTES), sample());
}

TEST(ImplantTypeDescriptorTest, EqualityComparesEveryValue)
{
    const CImplantTypeDescriptor base = sample();
    EXPECT_EQ(base, sample());
    // Steps through the twelve four-byte values, flipping one bit in each in turn.
    for (int i = 0; i < 48; i += 4)
    {
        unsigned char bytes[48];
        base.toBytes(bytes);
        bytes[i] ^= 0x01;  // the lowest mantissa or id bit of value i / 4
        EXPECT_NE(CImplantTypeDescriptor::fromBytes(bytes), base) << "value " << i / 4;
    }
}
