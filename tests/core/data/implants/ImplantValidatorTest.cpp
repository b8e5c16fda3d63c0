/*
 * Checks the pairwise rules of CImplantValidator on hand-built axes. Each test builds implants
 * from an entry point, a direction, a length and a radius, then runs verify with a validator whose
 * minimum gap is 2 and maximum angle is 0.314 rad. Findings are compared by kind, slot pair and
 * measured value. Kind 1 carries the signed gap between the bodies and kind 2 the angle in
 * radians, and the middle argument of verify limits how far apart two entries may be for the angle
 * to count.
 */
#include "data/implants/ImplantValidator.h"

#include <gtest/gtest.h>

#include <cmath>

using data::CImplantValidator;
using Axis = CImplantValidator::SImplantAxis;

namespace
{
// Length and radius default to 10 and 2, so two parallel defaults with entries d apart leave a gap
// of d - 4.
Axis implant(int slot, osg::Vec3d entry, osg::Vec3d dir, double length = 10, double radius = 2)
{
    return Axis{slot, entry, dir, length, radius};
}

CImplantValidator validator()
{
    CImplantValidator v;
    v.setMinDistance(2.0);
    v.setMaxAngle(0.31415926);
    return v;
}
} // namespace

TEST(ImplantValidator, EmptyAndSingle)
{
    // Starts non-empty so the test shows verify clears earlier findings even when it has nothing
    // to report.
    CImplantValidator::tFindings f{{1, 2, 3, 4.0}};
    EXPECT_TRUE(validator().verify({}, 10.0, f));
    EXPECT_TRUE(f.empty());
    EXPECT_FALSE(validator().verify({implant(0, {0, 0, 0}, {0, 0, 1})}, 10.0, f));
    EXPECT_TRUE(f.empty());
}

TEST(ImplantValidator, FindingsOnPairs)
{
    const double tilt = 0.4;
    const osg::Vec3d tilted(std::sin(tilt), 0, std::cos(tilt));
    struct Case
    {
        const char* name;
        Axis a, b;
        std::vector<CImplantValidator::SFinding> expected;
    };
    // Gaps are entry distance minus both radii: 5 - 2 - 2 = 1 and 1 - 4 = -3 fall below 2, while
    // 10 - 4 = 6 does not. The 0.4 tilt exceeds the maximum angle but is reported only at 8 mm,
    // within the 10 passed to verify, not at 12 mm.
    const Case cases[] = {
        {"parallel 5 mm apart", implant(0, {0, 0, 0}, {0, 0, 1}), implant(1, {5, 0, 0}, {0, 0, 1}), {{1, 0, 1, 1.0}}},
        {"parallel 10 mm apart", implant(0, {0, 0, 0}, {0, 0, 1}), implant(1, {10, 0, 0}, {0, 0, 1}), {}},
        {"overlapping bodies", implant(0, {0, 0, 0}, {0, 0, 1}), implant(3, {1, 0, 0}, {0, 0, 1}), {{1, 0, 3, -3.0}}},
        {"far apart and tilted", implant(0, {0, 0, 0}, {0, 0, 1}, 10, 1.5), implant(1, {12, 0, 0}, tilted, 10, 1.5), {}},
        {"8 mm apart, tilted away", implant(0, {0, 0, 0}, {0, 0, 1}, 10, 1.5),
         implant(1, {8, 0, 0}, tilted, 10, 1.5), {{2, 0, 1, 0.4}}},
        {"zero-length axis", implant(0, {0, 0, 0}, {0, 0, 0}, 10, 1), implant(1, {30, 0, 0}, {0, 0, 1}, 10, 1), {}},
    };
    for (const Case& c : cases)
    {
        CImplantValidator::tFindings f;
        validator().verify({c.a, c.b}, 10.0, f);
        ASSERT_EQ(f.size(), c.expected.size()) << c.name;
        for (size_t k = 0; k < f.size(); ++k)
        {
            EXPECT_EQ(f[k].kind, c.expected[k].kind) << c.name;
            EXPECT_EQ(f[k].first, c.expected[k].first) << c.name;
            EXPECT_EQ(f[k].second, c.expected[k].second) << c.name;
            EXPECT_NEAR(f[k].value, c.expected[k].value, 1e-9) << c.name;
        }
    }
}

TEST(ImplantValidator, TiltedImplantsTouchingAtTheApex)
{
    // Entry points 8 mm apart and apexes 0 mm apart: the middles are 4 mm apart
    // (gap 2 with radii 1, no finding by middles), but the bodies touch.
    CImplantValidator::tFindings f;
    // The directions are not unit length: (0.4, 0, 1) has length sqrt(1.16), so sqrt(116) walks 10
    // along it and both apexes land on (4, 0, 10), a gap of 0 - 1 - 1 = -2. The 0.0 keeps the
    // angle finding out.
    validator().verify({implant(0, {0, 0, 0}, {0.4, 0, 1}, std::sqrt(116.0), 1),
                        implant(1, {8, 0, 0}, {-0.4, 0, 1}, std::sqrt(116.0), 1)},
                       0.0, f);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].kind, 1);
    EXPECT_NEAR(f[0].value, -2.0, 1e-9);
}

TEST(ImplantValidator, EveryPairIsChecked)
{
    // Slot 0's nearest successor is slot 2, yet slots 0 and 1 are too close too.
    CImplantValidator::tFindings f;
    validator().verify({implant(0, {0, 0, 0}, {0, 0, 1}, 10, 1), implant(1, {3.5, 0, 0}, {0, 0, 1}, 10, 1),
                        implant(2, {0, 3, 0}, {0, 0, 1}, 10, 1)},
                       10.0, f);
    // With radii 1, pair 0-1 has a gap of 3.5 - 2 = 1.5 and pair 0-2 a gap of 3 - 2 = 1, both
    // under 2, so pair 0-1 must be reported as well.
    bool pair01 = false;
    for (const auto& x : f) pair01 |= x.kind == 1 && x.first == 0 && x.second == 1;
    EXPECT_TRUE(pair01);
}

TEST(ImplantValidator, NearlyIdenticalAxesGiveNoNaN)
{
    const osg::Vec3d d(0.1, 0.2, 0.97);
    CImplantValidator::tFindings f;
    // d and 3d point the same way but differ in length, so the angle between them must come out
    // near zero, not NaN, and give no finding at a neighbour distance of 100.
    validator().verify({implant(0, {0, 0, 0}, d, 10, 1), implant(1, {20, 0, 0}, d * 3.0, 10, 1)}, 100.0, f);
    EXPECT_TRUE(f.empty());
}
