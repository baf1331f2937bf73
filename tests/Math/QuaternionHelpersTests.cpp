/*
 * Pins down how the quaternion helpers treat ordinary, degenerate and extreme input: finiteness,
 * three ways to normalise, the shortest slerp and signed Euler angles. The three normalisations
 * get largely the same inputs, so their tables read side by side show where they part, above all
 * when the squares overflow. Quaternions are written w first. Results whose sign matters go
 * through QuatNear, while the slerp results go through SameRotation, which also takes the negated
 * quaternion.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Math/Math.h"
#include "Math/QuaternionHelpers.h"
#include "tests/Math/GlmTestUtilities.h"

namespace QuaternionHelpersTests
{
namespace
{
using KalvoTest::QuatNear;
using KalvoTest::SameRotation;
using KalvoTest::VecNear;

constexpr float s_NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float s_Inf = std::numeric_limits<float>::infinity();
constexpr float s_Max = std::numeric_limits<float>::max();
const glm::quat s_Identity(1.0f, 0.0f, 0.0f, 0.0f);

TEST(QuaternionHelpers, IsFiniteRefusesEveryNonFiniteComponent)
{
    struct Case
    {
        const char* name;
        glm::quat q;
        bool finite;
    };
    // The largest floats count as finite although their squares overflow, so a check by way of the
    // squared length would fail that row.
    const Case cases[] = {
        {"identity", s_Identity, true},
        {"zero", glm::quat(0, 0, 0, 0), true},
        {"largest floats", glm::quat(s_Max, -s_Max, s_Max, -s_Max), true},
        {"NaN in w", glm::quat(s_NaN, 0, 0, 0), false},
        {"NaN in x", glm::quat(1, s_NaN, 0, 0), false},
        {"infinite y", glm::quat(1, 0, s_Inf, 0), false},
        {"minus infinite z", glm::quat(1, 0, 0, -s_Inf), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Math::IsFinite(c.q), c.finite);
        // The vec3 overload must agree with the quaternion one on x, y and z. For "NaN in w" the
        // bad component is left out on both sides, so both see zeros.
        EXPECT_EQ(Math::IsFinite(glm::vec3(c.q.x, c.q.y, c.q.z)), Math::IsFinite(glm::quat(0, c.q.x, c.q.y, c.q.z)));
        // The glm names answer the same.
        EXPECT_EQ(glm::IsValid(c.q), c.finite);
    }
    EXPECT_TRUE(Math::IsFinite(glm::vec3(s_Max, 0.0f, -s_Max)));
    EXPECT_FALSE(Math::IsFinite(glm::vec3(0.0f, 0.0f, s_NaN)));
    EXPECT_FALSE(Math::IsFinite(glm::vec3(-s_Inf, 0.0f, 0.0f)));
    EXPECT_FALSE(glm::IsValid(glm::vec3(0.0f, s_Inf, 0.0f)));
}

// The plain normalisations: identity for a length that is not above the
// minimum; NormalizeOrIdentity also for an infinite length, where
// NormalizeNonZeroOrIdentity divides by it.
TEST(QuaternionHelpers, NormalizeOrIdentityGuardsZeroShortAndNonFiniteLengths)
{
    struct Case
    {
        const char* name;
        glm::quat input;
        float minLength;
        glm::quat expected;
    };
    const float half = std::sqrt(0.5f);
    // The minimum is exclusive: a length of exactly 1e-6 against a minimum of 1e-6 gives the
    // identity, 2e-6 does not. Signs are kept, as (-3, 3) has length 4.2426 and becomes (-0.7071,
    // 0.7071). In the overflow row the components are finite, but 3e38 squared is infinite and so
    // is the length.
    const Case cases[] = {
        {"unit", glm::quat(0, 1, 0, 0), 0.0f, glm::quat(0, 1, 0, 0)},
        {"long", glm::quat(2, 0, 0, 0), 0.0f, s_Identity},
        {"negative", glm::quat(0, 0, -3, 3), 0.0f, glm::quat(0, 0, -half, half)},
        {"zero", glm::quat(0, 0, 0, 0), 0.0f, s_Identity},
        {"not a number", glm::quat(1, s_NaN, 0, 0), 0.0f, s_Identity},
        {"infinite", glm::quat(1, s_Inf, 0, 0), 0.0f, s_Identity},
        {"sum of squares overflows", glm::quat(3e38f, 3e38f, 0, 0), 0.0f, s_Identity},
        {"short, no minimum", glm::quat(0, 1e-7f, 0, 0), 0.0f, glm::quat(0, 1, 0, 0)},
        {"below the minimum", glm::quat(0, 1e-7f, 0, 0), 1e-6f, s_Identity},
        {"at the minimum", glm::quat(0, 0, 1e-6f, 0), 1e-6f, s_Identity},
        {"above the minimum", glm::quat(0, 0, 0, 2e-6f), 1e-6f, glm::quat(0, 0, 0, 1)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(QuatNear(Math::NormalizeOrIdentity(c.input, c.minLength), c.expected, 1e-6f));
    }
}

TEST(QuaternionHelpers, NormalizeNonZeroOrIdentityDividesEvenByAnInfiniteLength)
{
    EXPECT_TRUE(QuatNear(Math::NormalizeNonZeroOrIdentity(glm::quat(0, 0, 0, 0)), s_Identity, 0.0f));
    EXPECT_TRUE(QuatNear(Math::NormalizeNonZeroOrIdentity(glm::quat(s_NaN, 0, 0, 0)), s_Identity, 0.0f));
    EXPECT_TRUE(QuatNear(Math::NormalizeNonZeroOrIdentity(glm::quat(0, 0, 4, 0)), glm::quat(0, 0, 1, 0), 1e-6f));
    // 1e-23 squared is 1e-46, less than half the smallest denormal float, and rounds to 0.
    EXPECT_TRUE(QuatNear(Math::NormalizeNonZeroOrIdentity(glm::quat(0, 1e-23f, 0, 0)), s_Identity, 0.0f))
        << "the squares underflow to a zero length";

    // The length is infinite here, so w becomes 1 / infinity = 0 and x becomes infinity / infinity
    // = NaN. Callers with unchecked input can get a NaN back.
    const glm::quat infinite = Math::NormalizeNonZeroOrIdentity(glm::quat(1, s_Inf, 0, 0));
    EXPECT_EQ(infinite.w, 0.0f);
    EXPECT_TRUE(std::isnan(infinite.x));
    // Both components are finite but the length overflows, so the division leaves the zero
    // quaternion, which is neither a unit rotation nor the identity.
    const glm::quat overflow = Math::NormalizeNonZeroOrIdentity(glm::quat(3e38f, 3e38f, 0, 0));
    EXPECT_TRUE(QuatNear(overflow, glm::quat(0, 0, 0, 0), 0.0f));
}

TEST(QuaternionHelpers, NormalizeScaledOrIdentityHandlesHugeAndTinyQuaternions)
{
    struct Case
    {
        const char* name;
        glm::quat input;
        glm::quat expected;
    };
    const float half = std::sqrt(0.5f);
    // The last two rows need more than a plain length: 3e38 squared overflows, and 1e-30 squared
    // underflows to 0. Both directions must still come out, with equal components at sqrt(0.5).
    const Case cases[] = {
        {"zero", glm::quat(0, 0, 0, 0), s_Identity},
        {"not a number", glm::quat(s_NaN, 0, 0, 0), s_Identity},
        {"infinite", glm::quat(1, s_Inf, 0, 0), s_Identity},
        {"long", glm::quat(2, 0, 0, 0), s_Identity},
        {"negative", glm::quat(0, -5, 0, 0), glm::quat(0, -1, 0, 0)},
        {"huge", glm::quat(3e38f, 3e38f, 0, 0), glm::quat(half, half, 0, 0)},
        {"tiny", glm::quat(0, 0, 1e-30f, 1e-30f), glm::quat(0, 0, half, half)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(QuatNear(Math::NormalizeScaledOrIdentity(c.input), c.expected, 1e-6f));
    }
}

TEST(QuaternionHelpers, SlerpTakesTheShortestPath)
{
    const glm::quat from = glm::UnityEuler(0, 0, 10);
    const glm::quat to = glm::UnityEuler(0, 0, 50);
    EXPECT_TRUE(SameRotation(Math::SlerpShortest(from, to, 0.0f), from));
    EXPECT_TRUE(SameRotation(Math::SlerpShortest(from, to, 1.0f), to));
    // The rotations are 40 degrees apart about Z, so a quarter of the way is 10 + 10 = 20 degrees.
    EXPECT_TRUE(SameRotation(Math::SlerpShortest(from, to, 0.25f), glm::UnityEuler(0, 0, 20)));
    // The negated target is the same rotation: no detour over 180 degrees.
    EXPECT_TRUE(SameRotation(Math::SlerpShortest(from, -to, 0.5f), glm::UnityEuler(0, 0, 30)));
    // Nearly equal inputs are blended linearly and stay finite; so are a
    // rotation and its negation (the same rotation).
    EXPECT_TRUE(KalvoTest::IsFinite(Math::SlerpShortest(from, from, 0.5f)));
    // Mixing q and -q in equal parts without turning one sign would cancel to the zero quaternion.
    EXPECT_TRUE(SameRotation(Math::SlerpShortest(from, -from, 0.5f), from));
    // Far apart: the angle is split, not the components.
    EXPECT_TRUE(SameRotation(Math::SlerpShortest(s_Identity, glm::UnityEuler(0, 170, 0), 0.5f),
                             glm::UnityEuler(0, 85, 0)));
}

TEST(QuaternionHelpers, SignedAnglesLieAboveMinus180UpTo180)
{
    struct Case
    {
        float degrees;
        float expected;
    };
    // 180 itself stays, and anything above it drops by a full turn: 180.5 - 360 = -179.5.
    const Case cases[] = {{0.0f, 0.0f}, {90.0f, 90.0f}, {180.0f, 180.0f}, {180.5f, -179.5f}, {359.0f, -1.0f}};
    for (const Case& c : cases)
    {
        EXPECT_FLOAT_EQ(Math::SignedAngle(c.degrees), c.expected) << c.degrees;
    }
    // 350 and 330 would describe the same x and z angles, but only the signed values -10 and -30
    // pass.
    EXPECT_TRUE(VecNear(Math::SignedUnityEuler(glm::UnityEuler(-10, 20, -30)), glm::vec3(-10, 20, -30), 1e-3f));
    EXPECT_TRUE(VecNear(Math::SignedUnityEuler(s_Identity), glm::vec3(0.0f)));
}

// In these cases z stays as the bend, and the pair (x, y) is turned by minus that angle: (10, 0)
// turned by -90 degrees is (0, -10). With no bend the pair is left alone.
TEST(QuaternionHelpers, SplitEulerTurnsXAndYAboutTheBend)
{
    EXPECT_TRUE(VecNear(Math::SplitQuatIntoEuler(glm::UnityEuler(0, 0, 30)), glm::vec3(0, 0, 30), 1e-3f));
    EXPECT_TRUE(VecNear(Math::SplitQuatIntoEuler(glm::UnityEuler(0, 0, -30)), glm::vec3(0, 0, -30), 1e-3f));
    // A bend of 90 turns an x angle of 10 into a y angle of -10.
    EXPECT_TRUE(VecNear(Math::SplitQuatIntoEuler(glm::UnityEuler(10, 0, 90)), glm::vec3(0, -10, 90), 1e-3f));
    // Without a bend the signed angles pass unchanged.
    EXPECT_TRUE(VecNear(Math::SplitQuatIntoEuler(glm::UnityEuler(-10, 20, 0)), glm::vec3(-10, 20, 0), 1e-3f));
}
} // namespace
} // namespace QuaternionHelpersTests
