/*
 * Checks how a thumb compensation angle builds up while a finger touches the thumb and fades once
 * none does. Each test makes its own processor, feeds it arrays of five positions with the thumb
 * at index 0, and reads the angle back after the calls. The angle carries over from call to call,
 * so the number and order of frames matter. Contact results are compared with a small formula kept
 * here, and fading with one inside its test.
 */
#include "HubraLite/EstimationSystem/Hands/Tarvi3/Processing/ThumbDataProcessing.h"

#include <array>
#include <cmath>

#include <gtest/gtest.h>

#include "Math/Math.h"
#include "tests/Math/GlmTestUtilities.h"

namespace
{
using HubraLite::Definitions::Side;
using HubraLite::EstimationSystem::Hands::Processing::ThumbDataProcessing;
using KalvoTest::SameRotation;
using Positions = std::array<glm::vec3, 5>;

// The thumb at the origin and every finger far behind it (no contact).
Positions Apart()
{
    // Finger 1 has the thumb's own y and z, so the 0.1 gap along -X alone keeps it out of contact.
    return Positions{glm::vec3(0.0f), glm::vec3(-0.1f, 0.0f, 0.0f), glm::vec3(-0.1f, 0.0f, 0.02f),
                     glm::vec3(-0.1f, 0.0f, 0.04f), glm::vec3(-0.1f, 0.0f, 0.06f)};
}

// The expected angle after one contact frame with the offset dz.
float AfterContact(float angle, float dz)
{
    // An offset inside the 0.01 band gives a negative bracket, so the turn runs against the sign
    // of dz. From angle 0, dz = 0.004 gives (0.004 - 0.01) * 90 = -0.54; the next line then eases
    // it by (0.54 / 180)^2 to -0.539991.
    angle += glm::Sign(dz) * (std::fabs(dz) - 0.01f) * 90.0f;
    return angle - glm::Sign(angle) * (angle / 180.0f) * (angle / 180.0f);
}

class ThumbDataProcessingSideTest : public ::testing::TestWithParam<Side>
{
};

TEST_P(ThumbDataProcessingSideTest, ContactTurnsTheThumbBySide)
{
    ThumbDataProcessing thumb(GetParam());
    Positions positions = Apart();
    positions[2] = glm::vec3(0.0f, 0.0f, 0.004f);
    const float expected = AfterContact(0.0f, 0.004f);
    const glm::quat rotation = thumb.CalcThumbCompensation(positions);
    EXPECT_NEAR(thumb.GetCompensationAngle(), expected, 1e-6f);
    // The stored angle is the same for both hands; the side flips just the rotation built from it,
    // so -0.54 turns the left thumb by +0.54.
    const float sign = GetParam() == Side::Left ? -1.0f : 1.0f;
    EXPECT_TRUE(SameRotation(rotation, glm::UnityEuler(0.0f, 0.0f, expected * sign)));
}

INSTANTIATE_TEST_SUITE_P(Sides, ThumbDataProcessingSideTest, ::testing::Values(Side::Left, Side::Right),
                         [](const ::testing::TestParamInfo<Side>& info) {
                             return info.param == Side::Left ? std::string("Left") : std::string("Right");
                         });

TEST(ThumbDataProcessingTest, TheFirstFingerInContactCounts)
{
    ThumbDataProcessing thumb(Side::Right);
    Positions positions = Apart();
    // The two fingers pull opposite ways, which shows which one was used: finger 1 gives +0.72 and
    // finger 3 would give -0.18.
    positions[1] = glm::vec3(0.0f, 0.0f, -0.002f);
    positions[3] = glm::vec3(0.0f, 0.0f, 0.008f);
    thumb.CalcThumbCompensation(positions);
    EXPECT_NEAR(thumb.GetCompensationAngle(), AfterContact(0.0f, -0.002f), 1e-6f);
}

TEST(ThumbDataProcessingTest, MarginsDecideContact)
{
    struct Case
    {
        const char* name;
        glm::vec3 finger;
        bool contact;
    };
    const Case cases[] = {
        {"x within margin", glm::vec3(-0.004f, 0.0f, 0.0f), true},
        {"x behind margin", glm::vec3(-0.006f, 0.0f, 0.0f), false},
        {"y within margin", glm::vec3(0.0f, 0.004f, 0.0f), true},
        {"y above margin", glm::vec3(0.0f, 0.006f, 0.0f), false},
        {"z outside band", glm::vec3(0.0f, 0.0f, 0.011f), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new processor per case starts at angle 0, so an earlier contact cannot make a later
        // case look like one.
        ThumbDataProcessing thumb(Side::Right);
        Positions positions = Apart();
        positions[1] = c.finger;
        thumb.CalcThumbCompensation(positions);
        EXPECT_EQ(thumb.GetCompensationAngle() != 0.0f, c.contact);
    }
}

TEST(ThumbDataProcessingTest, RelaxesWithoutContact)
{
    ThumbDataProcessing thumb(Side::Right);
    Positions touching = Apart();
    touching[1] = glm::vec3(0.0f);
    // A zero offset counts as positive, so each frame adds about -0.9 degrees and 20 frames pass
    // -10 with room to spare.
    for (int i = 0; i < 20; ++i)
    {
        thumb.CalcThumbCompensation(touching);
    }
    float angle = thumb.GetCompensationAngle();
    ASSERT_LT(angle, -10.0f);
    for (int i = 0; i < 5; ++i)
    {
        thumb.CalcThumbCompensation(Apart());
        angle = angle * 0.99f * (1.0f - (angle / 90.0f) * (angle / 90.0f));
        EXPECT_NEAR(thumb.GetCompensationAngle(), angle, 1e-4f);
    }
}

TEST(ThumbDataProcessingTest, AnAngleBeyondNinetyDropsToZeroInsteadOfSwinging)
{
    ThumbDataProcessing thumb(Side::Right);
    Positions touching = Apart();
    touching[1] = glm::vec3(0.0f);
    // Under steady contact the angle levels off near -171, where the easing (angle / 180)^2 equals
    // the added 0.9. There the fading factor 1 - (angle / 90)^2 is about -2.6 and would throw the
    // angle to the other side, so zero is expected instead.
    for (int i = 0; i < 400; ++i)
    {
        thumb.CalcThumbCompensation(touching);
    }
    ASSERT_LT(thumb.GetCompensationAngle(), -90.0f);
    for (int i = 0; i < 50; ++i)
    {
        const glm::quat rotation = thumb.CalcThumbCompensation(Apart());
        ASSERT_TRUE(KalvoTest::IsFinite(rotation));
        EXPECT_EQ(thumb.GetCompensationAngle(), 0.0f);
    }
}
} // namespace
