/*
 * Runs the storage overload of verify over slots placed in the ImplantStorage fixture, so findings
 * come from slot placements and implant types rather than hand-built axes. Findings name slot ids,
 * not positions in a list, and the validator's neighbour distance decides whether a tilt between
 * two implants is reported.
 */
#include "ImplantStorage.h"
#include "core/data/LogCapture.h"

#include "data/implants/ImplantValidator.h"

#include <osg/Quat>

#include <cmath>
#include <limits>

namespace data::test
{
namespace
{
class ImplantVerifyTest : public ImplantStorage
{
protected:
    // Sets the slot id to i, a placement whose rotation tilts the implant by tiltAboutY radians
    // about Y and whose translation is the entry point, and a type with the given radius and
    // length.
    void place(int i, const osg::Vec3d& entry, double tiltAboutY, float radius,
               float length = 10.0f)
    {
        auto s = slot(i);
        s->setSlotId(i);
        osg::Matrixd m;
        m.setRotate(osg::Quat(tiltAboutY, osg::Vec3d(0, 1, 0)));
        m.setTrans(entry);
        s->setPlacement(m);
        CImplantTypeDescriptor t;
        t.radius = radius;
        t.length = length;
        s->setType(t);
    }

    CImplantValidator validator;
    CImplantValidator::tFindings findings;
};

TEST_F(ImplantVerifyTest, NoImplantAndOneImplant)
{
    EXPECT_TRUE(validator.verify(findings, &storage));
    EXPECT_TRUE(findings.empty());
    place(4, {0, 0, 0}, 0.0, 2.0f);
    EXPECT_FALSE(validator.verify(findings, &storage));
    EXPECT_TRUE(findings.empty());
}

TEST_F(ImplantVerifyTest, FindingsNameTheSlots)
{
    place(2, {0, 0, 0}, 0.0, 2.0f);
    place(7, {5, 0, 0}, 0.0, 2.0f);
    ASSERT_TRUE(validator.verify(findings, &storage));
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].kind, CImplantValidator::TOO_CLOSE);
    EXPECT_EQ(findings[0].first, 2);
    EXPECT_EQ(findings[0].second, 7);
    EXPECT_NEAR(findings[0].value, 1.0, 1e-6);
}

TEST_F(ImplantVerifyTest, NeighbourDistanceLimitsTheAngleFinding)
{
    validator.setMaxAngle(0.31415926);
    place(0, {0, 0, 0}, 0.0, 1.5f);
    // The entries are 12 apart. Under the default neighbour distance no angle finding arises; with
    // 15 the 0.4 tilt is reported.
    place(1, {12, 0, 0}, 0.4, 1.5f);
    EXPECT_FALSE(validator.verify(findings, &storage));
    validator.setNeighbourDistance(15.0);
    ASSERT_TRUE(validator.verify(findings, &storage));
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].kind, CImplantValidator::NOT_PARALLEL);
    EXPECT_NEAR(findings[0].value, 0.4, 1e-6);
}

TEST_F(ImplantVerifyTest, ImplantWithoutUsableSizeIsLeftOutAndLogged)
{
    place(0, {0, 0, 0}, 0.0, 2.0f);
    // A NaN radius drops slot 1 from the check, so no too-close finding arises despite the 1 mm
    // spacing, and the log names it implant 2.
    place(1, {1, 0, 0}, 0.0, std::numeric_limits<float>::quiet_NaN());
    CLogCapture log;
    EXPECT_FALSE(validator.verify(findings, &storage));
    EXPECT_NE(log.text().find("implant 2"), std::string::npos);
}

}  // namespace
}  // namespace data::test
