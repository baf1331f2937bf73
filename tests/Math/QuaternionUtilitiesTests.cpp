/*
 * Tests the scalar, rotation and matrix functions that sit in the glm namespace, along with a
 * value range and a clock conversion. Rotations are mostly judged by what they do, such as unit
 * length and where they send an axis, since q and -q turn vectors alike. Much of the input is
 * degenerate on purpose, with zero, parallel, opposite, huge or non-finite vectors, and must still
 * give finite results. Blend is also compared bit for bit with a reference written in glm's own
 * operators, which in turn relies on LookRotation.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Math/Math.h"
#include "tests/Math/GlmTestUtilities.h"

namespace QuaternionUtilitiesTests
{
namespace
{
using KalvoTest::IsFinite;
using KalvoTest::QuatNear;
using KalvoTest::SameRotation;
using KalvoTest::VecNear;

constexpr float s_NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float s_Infinity = std::numeric_limits<float>::infinity();

// glm::angleAxis expects a unit axis, so the axis is normalised here and callers may pass any
// length but zero.
glm::quat AxisAngle(float degrees, glm::vec3 axis)
{
    return glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
}

TEST(MatrixConstants, HaveTheirValues)
{
    // == on quaternions compares member by member and says nothing of the layout. The raw first
    // float is therefore read as well: it is 1 only if w comes first, as the other three are 0.
    EXPECT_EQ(glm::s_IdentityQuaternion, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    // Stored w first.
    EXPECT_EQ(reinterpret_cast<const float*>(&glm::s_IdentityQuaternion)[0], 1.0f);
    EXPECT_EQ(glm::s_IdentityMatrix3x3, glm::mat3(1.0f));
    EXPECT_EQ(glm::s_IdentityMatrix4x4, glm::mat4(1.0f));
    EXPECT_EQ(glm::s_Matrix4x4Zero, glm::mat4(0.0f));
    // EXPECT_EQ asks for exactly these floats; a neighbouring float fails.
    EXPECT_EQ(glm::s_Deg2Rad, 0.017453292f);
    EXPECT_EQ(glm::s_Rad2Deg, 57.29578f);
}

// ---------------------------------------------------------------- scalars

TEST(ScalarUtilities, InverseLerp)
{
    // The value is (v - a) / (b - a) and may leave [0, 1]: 15 / 10 = 1.5. A falling range works
    // too, as both differences change sign: (2.5 - 10) / (0 - 10) = 0.75.
    EXPECT_FLOAT_EQ(glm::InverseLerp(0.0f, 10.0f, 15.0f), 1.5f);
    EXPECT_FLOAT_EQ(glm::InverseLerp(10.0f, 0.0f, 2.5f), 0.75f);
    EXPECT_FLOAT_EQ(glm::InverseLerp(1.0f, 0.8f, 0.9f), 0.5f);
    EXPECT_EQ(glm::InverseLerpClamped(0.0f, 10.0f, 15.0f), 1.0f);
    EXPECT_EQ(glm::InverseLerpClamped(0.0f, 10.0f, -5.0f), 0.0f);
    EXPECT_FLOAT_EQ(glm::InverseLerpClamped(0.0f, 10.0f, 2.5f), 0.25f);
    EXPECT_FLOAT_EQ(glm::InverseLerpClamped(6.9f, 1.0f, 3.95f), 0.5f);
}

// With equal ends the divisor is 0: the value 5 would give 2 / 0 = infinity and 3 would give 0 / 0
// = NaN. Values below, on and above the point must all come out as 0.
TEST(ScalarUtilities, InverseLerpOfAnEmptyRangeIsZero)
{
    const float values[] = {-1.0f, 3.0f, 5.0f};
    for (const float v : values)
    {
        EXPECT_EQ(glm::InverseLerp(3.0f, 3.0f, v), 0.0f) << v;
        EXPECT_EQ(glm::InverseLerpClamped(3.0f, 3.0f, v), 0.0f) << v;
    }
}

// There is no zero result: both zeros count as positive. NaN fails any ordered comparison and ends
// up with the negative numbers.
TEST(ScalarUtilities, Sign)
{
    EXPECT_EQ(glm::Sign(0.0f), 1.0f);
    EXPECT_EQ(glm::Sign(-0.0f), 1.0f);
    EXPECT_EQ(glm::Sign(2.5f), 1.0f);
    EXPECT_EQ(glm::Sign(-1e-30f), -1.0f);
    EXPECT_EQ(glm::Sign(s_NaN), -1.0f);
}

TEST(ScalarUtilities, NormalizeAngle)
{
    struct Case
    {
        float angle;
        float expected;
    };
    // Whole turns are taken off or added until the angle lies in [0, 360): 1000 - 720 = 280 and
    // -720.5 + 1080 = 359.5. 360 itself becomes 0.
    const Case cases[] = {{-90.0f, 270.0f}, {720.0f, 0.0f}, {360.0f, 0.0f}, {0.0f, 0.0f},
                          {359.5f, 359.5f}, {-720.5f, 359.5f}, {45.0f, 45.0f}, {1000.0f, 280.0f}};
    for (const Case& c : cases)
    {
        EXPECT_FLOAT_EQ(glm::NormalizeAngle(c.angle), c.expected) << c.angle;
    }
    // Tiny negative angles round to exactly 360, which is outside [0, 360).
    const float tiny[] = {-1e-6f, -1e-10f, -std::numeric_limits<float>::denorm_min()};
    // Floats just below 360 are about 3e-5 apart, so 360 - 1e-6 has no float of its own. Adding a
    // turn is not enough for such angles; the upper bound has to be enforced afterwards.
    for (const float angle : tiny)
    {
        const float normalized = glm::NormalizeAngle(angle);
        EXPECT_GE(normalized, 0.0f) << angle;
        EXPECT_LT(normalized, 360.0f) << angle;
    }
    EXPECT_EQ(glm::NormalizeAngles(glm::vec3(-90.0f, 720.0f, 45.0f)), glm::vec3(270.0f, 0.0f, 45.0f));
}

// On the range 2 to 4, the value 3 maps to (3 - 2) / (4 - 2) = 0.5 and 0.5 maps back to 2 + 0.5 *
// 2 = 3. Only ClampToRange limits its argument. With min 4 and max 2 the value 3 lies beyond both
// bounds, and max wins.
TEST(NormalizedValue, MapsIntoAndOutOfTheRange)
{
    const Math::NormalizedValue range(2.0f, 4.0f);
    EXPECT_EQ(range.GetMin(), 2.0f);
    EXPECT_EQ(range.GetMax(), 4.0f);
    EXPECT_FLOAT_EQ(range.ToNormalized(3.0f), 0.5f);
    EXPECT_FLOAT_EQ(range.ToActual(0.5f), 3.0f);
    EXPECT_FLOAT_EQ(range.ToNormalized(6.0f), 2.0f); // not clamped
    EXPECT_EQ(range.ClampToRange(5.0f), 4.0f);
    EXPECT_EQ(range.ClampToRange(1.0f), 2.0f);
    EXPECT_EQ(range.ClampToRange(2.5f), 2.5f);
    // An inverted range clamps to its max.
    EXPECT_EQ(Math::NormalizedValue(4.0f, 2.0f).ClampToRange(3.0f), 2.0f);
    // An empty range normalises to 0 instead of NaN.
    EXPECT_EQ(Math::NormalizedValue(3.0f, 3.0f).ToNormalized(3.0f), 0.0f);
    EXPECT_EQ(Math::NormalizedValue(3.0f, 3.0f).ToActual(0.7f), 3.0f);
}

TEST(SteadyClockToTimeT, MatchesTheSystemClock)
{
    const auto steadyNow = std::chrono::steady_clock::now();
    const std::time_t before = std::time(nullptr);
    const std::time_t converted = Math::steady_clock_to_time_t(steadyNow);
    const std::time_t after = std::time(nullptr);
    // time_t counts whole seconds here, and converting between two clocks can land on either side
    // of a tick, hence one second of slack at both ends.
    EXPECT_GE(converted, before - 1);
    EXPECT_LE(converted, after + 1);
    const std::time_t hourAgo = Math::steady_clock_to_time_t(steadyNow - std::chrono::hours(1));
    // The two conversions are made at different moments and may round differently, so the hour may
    // be off by one second.
    EXPECT_NEAR(static_cast<double>(converted - hourAgo), 3600.0, 1.0);
}

// ---------------------------------------------------------------- rotations

TEST(LookRotation, TurnsZOntoForwardWithYTowardsUp)
{
    EXPECT_TRUE(QuatNear(glm::LookRotation(glm::vec3(0, 0, 1), glm::vec3(0, 1, 0)), glm::s_IdentityQuaternion));
    // Looking along +X is a quarter turn about +Y, the turn that carries +Z onto +X.
    EXPECT_TRUE(SameRotation(glm::LookRotation(glm::vec3(1, 0, 0), glm::vec3(0, 1, 0)),
                             AxisAngle(90.0f, glm::vec3(0, 1, 0))));

    struct Case
    {
        glm::vec3 forward;
        glm::vec3 up;
    };
    // The forwards are unit vectors, so the turned +Z can be compared with them directly. The ups
    // need be neither unit nor perpendicular to forward.
    const Case cases[] = {
        {{0, 0, -1}, {0, 1, 0}}, {{0.6f, 0.0f, 0.8f}, {0.3f, 1.0f, 0.0f}}, {{0, 1, 0}, {0, 0, -1}},
        {{-0.48f, 0.6f, 0.64f}, {0, 1, 0}}, {{0, 0, 1}, {1, 1, 0}},
    };
    for (const Case& c : cases)
    {
        const glm::quat q = glm::LookRotation(c.forward, c.up);
        EXPECT_NEAR(glm::length(q), 1.0f, 1e-5f);
        EXPECT_TRUE(VecNear(q * glm::vec3(0, 0, 1), c.forward));
        // +Y lies in the plane of forward and up, on the side of up.
        const glm::vec3 y = q * glm::vec3(0, 1, 0);
        // The cross product is the normal of the plane of forward and up. A zero dot product puts
        // y in that plane but allows two opposite directions; the next check picks the one towards
        // up.
        EXPECT_NEAR(glm::dot(y, glm::cross(c.forward, c.up)), 0.0f, 1e-5f);
        EXPECT_GT(glm::dot(y, c.up), 0.0f);
    }
}

TEST(LookRotation, UpParallelToForwardStillTurnsZOntoForward)
{
    struct Case
    {
        glm::vec3 forward;
        glm::vec3 up;
    };
    // In these rows up defines no plane with forward: it is parallel, opposite, a multiple, zero
    // or NaN. The roll is then free, so only the forward direction and unit length are checked.
    const Case cases[] = {
        {{0, 1, 0}, {0, 1, 0}},   {{0, 1, 0}, {0, -3, 0}}, {{0, 0, 1}, {0, 0, 1}},     {{0, 0, -1}, {0, 0, 1}},
        {{1, 0, 0}, {0, 0, 0}},   {{0, 0, -1}, {0, 0, 0}}, {{0.6f, 0.8f, 0}, {1.2f, 1.6f, 0}},
        {{0, -1, 0}, {s_NaN, 0, 0}},
    };
    for (const Case& c : cases)
    {
        const glm::quat q = glm::LookRotation(c.forward, c.up);
        ASSERT_TRUE(IsFinite(q)) << glm::to_string(c.forward) << " " << glm::to_string(c.up);
        EXPECT_NEAR(glm::length(q), 1.0f, 1e-5f);
        EXPECT_TRUE(VecNear(q * glm::vec3(0, 0, 1), glm::normalize(c.forward)));
    }
    // Looking straight back keeps +Y up.
    EXPECT_TRUE(VecNear(glm::LookRotation(glm::vec3(0, 0, -1), glm::vec3(0, 0, 1)) * glm::vec3(0, 1, 0),
                        glm::vec3(0, 1, 0)));
}

TEST(LookRotation, ZeroForwardGivesTheIdentity)
{
    // Without a forward there is no direction to turn to, and a usable up does not change that.
    EXPECT_EQ(glm::LookRotation(glm::vec3(0.0f), glm::vec3(0, 1, 0)), glm::s_IdentityQuaternion);
    EXPECT_EQ(glm::LookRotation(glm::vec3(0.0f), glm::vec3(0.0f)), glm::s_IdentityQuaternion);
}

TEST(FromToRotation, TurnsFromOntoTo)
{
    EXPECT_TRUE(QuatNear(glm::FromToRotation(glm::vec3(1, 0, 0), glm::vec3(0, 1, 0)),
                         glm::quat(0.7071068f, 0.0f, 0.0f, 0.7071068f)));
    struct Case
    {
        glm::vec3 from;
        glm::vec3 to;
    };
    // The rows cover equal vectors, nearly opposite ones, and lengths whose squares leave the
    // normal range: 1e-20 squared is a denormal and 1e20 squared is infinite. A finite unit
    // quaternion is required from these as well.
    const Case cases[] = {
        {{1, 0, 0}, {0, 0, 5}},      {{0.2f, -0.4f, 1.0f}, {3.0f, 1.0f, -2.0f}}, {{0, 1, 0}, {0, 1, 0}},
        {{1, 2, 3}, {-1, -2, -2.9f}}, {{1e-20f, 0, 0}, {0, 1e-20f, 0}},          {{1e20f, 0, 0}, {0, 0, 1e20f}},
    };
    for (const Case& c : cases)
    {
        const glm::quat q = glm::FromToRotation(c.from, c.to);
        ASSERT_TRUE(IsFinite(q)) << glm::to_string(c.from) << " " << glm::to_string(c.to);
        EXPECT_NEAR(glm::length(q), 1.0f, 1e-5f);
        EXPECT_TRUE(VecNear(q * glm::normalize(c.from), glm::normalize(c.to), 1e-4f));
    }
}

TEST(FromToRotation, OppositeVectorsGiveAHalfTurn)
{
    // The cross product of opposite vectors is zero and yields no axis, so one has to be chosen.
    // All three coordinate axes are listed because a single fixed helper axis would be parallel to
    // one of them.
    const glm::vec3 directions[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -2}, {1, 2, 3}, {-0.3f, 0.5f, 0.8f}};
    for (const glm::vec3& from : directions)
    {
        const glm::quat q = glm::FromToRotation(from, -from * 2.0f);
        ASSERT_TRUE(IsFinite(q)) << glm::to_string(from);
        EXPECT_NEAR(glm::length(q), 1.0f, 1e-6f);
        // w is the cosine of half the angle, and cos(90 degrees) is 0.
        EXPECT_NEAR(q.w, 0.0f, 1e-6f); // 180 degrees
        // The axis is perpendicular to the vectors.
        EXPECT_NEAR(glm::dot(glm::vec3(q.x, q.y, q.z), from), 0.0f, 1e-5f);
        EXPECT_TRUE(VecNear(q * glm::normalize(from), -glm::normalize(from)));
    }
}

TEST(FromToRotation, ZeroOrNonFiniteVectorsGiveTheIdentity)
{
    const glm::vec3 v(0.0f, 3.0f, 4.0f);
    // A zero vector has no direction, whichever side it is on; NaN and infinity are treated the
    // same way, with the exact identity as the result.
    EXPECT_EQ(glm::FromToRotation(glm::vec3(0.0f), v), glm::s_IdentityQuaternion);
    EXPECT_EQ(glm::FromToRotation(v, glm::vec3(0.0f)), glm::s_IdentityQuaternion);
    EXPECT_EQ(glm::FromToRotation(glm::vec3(0.0f), glm::vec3(0.0f)), glm::s_IdentityQuaternion);
    EXPECT_EQ(glm::FromToRotation(glm::vec3(s_NaN, 0, 0), v), glm::s_IdentityQuaternion);
    EXPECT_EQ(glm::FromToRotation(v, glm::vec3(0, s_Infinity, 0)), glm::s_IdentityQuaternion);
}

TEST(Blend, WeightsBetweenTwoRotations)
{
    const glm::quat a = AxisAngle(10.0f, glm::vec3(1, 0, 0));
    const glm::quat b = AxisAngle(80.0f, glm::vec3(0, 1, 0));
    EXPECT_TRUE(SameRotation(glm::Blend(a, b, 0.0f), a));
    EXPECT_TRUE(SameRotation(glm::Blend(a, b, 1.0f), b));

    const glm::quat yaw0 = glm::s_IdentityQuaternion;
    const glm::quat yaw90 = AxisAngle(90.0f, glm::vec3(0, 1, 0));
    // At equal weights the blend agrees with a slerp by symmetry: forward is (0.5, 0, 0.5), which
    // is 45 degrees.
    EXPECT_TRUE(SameRotation(glm::Blend(yaw0, yaw90, 0.5f), AxisAngle(45.0f, glm::vec3(0, 1, 0))));
    // Not a slerp: the forward axes are mixed linearly, (0.25, 0, 0.75).
    const float yaw = glm::degrees(std::atan2(0.25f, 0.75f));
    // atan2(0.25, 0.75) is about 18.43 degrees, where a slerp would give 22.5.
    EXPECT_TRUE(SameRotation(glm::Blend(yaw0, yaw90, 0.25f), AxisAngle(yaw, glm::vec3(0, 1, 0))));
}

TEST(Blend, DegenerateBlendsGiveFiniteRotations)
{
    // Exact half turns, so that the blended axes cancel exactly.
    const glm::quat a = glm::s_IdentityQuaternion;
    // Written as literals because a half turn computed through the cosine of a float angle leaves
    // a tiny w instead of 0.
    const glm::quat halfTurnY(0.0f, 0.0f, 1.0f, 0.0f);
    const glm::quat halfTurnZ(0.0f, 0.0f, 0.0f, 1.0f);
    // Opposite forwards: the rotation with the larger weight.
    EXPECT_EQ(glm::Blend(a, halfTurnY, 0.5f), a);
    // Away from equal weights the forwards do not cancel: 0.75 - 0.25 leaves 0.5 along +Z, and
    // both rotations have +Y as up. At 0.75 the remainder points along -Z and the half turn wins.
    EXPECT_TRUE(SameRotation(glm::Blend(a, halfTurnY, 0.25f), a));
    EXPECT_TRUE(SameRotation(glm::Blend(a, halfTurnY, 0.75f), halfTurnY));
    // Opposite ups: the forward is kept.
    const glm::quat noUp = glm::Blend(a, halfTurnZ, 0.5f);
    // The blended up is the zero vector here, which leaves the roll open, so only forward is
    // checked.
    ASSERT_TRUE(IsFinite(noUp));
    EXPECT_TRUE(VecNear(noUp * glm::vec3(0, 0, 1), glm::vec3(0, 0, 1)));
}

// Blend as its definition reads with glm's own operators: the axes turned by
// quaternion-vector products, mixed by weight, the forward normalised.
glm::quat BlendThroughGlmOperators(glm::quat a, glm::quat b, float t)
{
    // The products run from left to right: the axis is turned first and weighted afterwards.
    // Weighting first would round differently and change the bits that the comparison depends on.
    const glm::vec3 forwardSum = a * glm::vec3(0, 0, 1) * (1.0f - t) + b * glm::vec3(0, 0, 1) * t;
    // Written as a negated > so that a NaN sum takes this branch too, besides a sum of zero.
    if (!(glm::dot(forwardSum, forwardSum) > 0.0f))
    {
        // A tie at 0.5 goes to a.
        return t <= 0.5f ? a : b;
    }
    // up stays unnormalised and may even be zero; LookRotation takes any length.
    const glm::vec3 up = a * glm::vec3(0, 1, 0) * (1.0f - t) + b * glm::vec3(0, 1, 0) * t;
    return glm::LookRotation(glm::normalize(forwardSum), up);
}

// Compares the bytes, so 0.0f and -0.0f differ while an identical NaN is equal.
bool SameBits(glm::quat a, glm::quat b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

TEST(Blend, GivesTheSameBitsAsTheOperatorsItStandsFor)
{
    // Unit and non-unit rotations, components of both zero signs, half turns
    // and near-opposite pairs, with weights inside and outside [0, 1].
    std::mt19937 generator(20261216u);
    std::uniform_real_distribution<float> component(-1.0f, 1.0f);
    std::vector<glm::quat> rotations{glm::s_IdentityQuaternion,
                                     glm::quat(0.0f, 0.0f, 1.0f, 0.0f),
                                     glm::quat(0.0f, 0.0f, 0.0f, 1.0f),
                                     glm::quat(-0.0f, 1.0f, -0.0f, 0.0f),
                                     glm::quat(1.0f, -0.0f, -0.0f, -0.0f),
                                     glm::quat(0.5f, -0.5f, 0.5f, -0.5f),
                                     AxisAngle(179.9f, glm::vec3(0, 1, 0)),
                                     glm::quat(2.0f, 0.25f, -1.0f, 0.5f)};
    // Together with the 8 fixed rotations this makes 128. Every third random one keeps its random
    // length, so non-unit input is covered as well.
    for (int i = 0; i < 120; ++i)
    {
        // The order in which the four arguments are evaluated is unspecified, so compilers may
        // place the draws differently. The test depends on no particular values.
        const glm::quat q(component(generator), component(generator), component(generator), component(generator));
        rotations.push_back(i % 3 == 0 ? q : glm::normalize(q));
    }
    const float weights[] = {0.0f, 0.22222222f, 0.5f, 0.7f, 1.0f, -0.25f, 1.5f};
    int compared = 0;
    for (size_t i = 0; i < rotations.size(); ++i)
    {
        // Steps of 7 keep the pairs down: 128 * 19 * 7 weights = 17024 comparisons.
        for (size_t j = 0; j < rotations.size(); j += 7)
        {
            for (float t : weights)
            {
                const glm::quat blended = glm::Blend(rotations[i], rotations[j], t);
                const glm::quat expected = BlendThroughGlmOperators(rotations[i], rotations[j], t);
                // ASSERT stops at the first mismatch, whose inputs are printed, instead of
                // reporting thousands.
                ASSERT_TRUE(SameBits(blended, expected))
                    << glm::to_string(rotations[i]) << " " << glm::to_string(rotations[j]) << " " << t << ": "
                    << glm::to_string(blended) << " != " << glm::to_string(expected);
                ++compared;
            }
        }
    }
    // Guards against loops that pass because they compared next to nothing.
    EXPECT_GT(compared, 2000);
}

TEST(UnityEuler, FollowsUnitysOrder)
{
    EXPECT_TRUE(QuatNear(glm::UnityEuler(0.0f, 90.0f, 0.0f), glm::quat(0.7071068f, 0.0f, 0.7071068f, 0.0f), 1e-7f));
    EXPECT_EQ(glm::UnityEuler(0.0f, 0.0f, 0.0f), glm::s_IdentityQuaternion);
    // Z first, then X, then Y: q = qY * qX * qZ.
    const glm::vec3 angles[] = {{30.0f, 45.0f, 60.0f}, {-10.0f, 200.0f, 15.0f}, {89.0f, -30.0f, 170.0f}};
    for (const glm::vec3& e : angles)
    {
        // In a quaternion product the rightmost factor acts first, so Z stands last. The sign has
        // to match too: for y = 200 the half angle is 100 degrees, whose cosine is negative.
        const glm::quat expected = AxisAngle(e.y, glm::vec3(0, 1, 0)) * AxisAngle(e.x, glm::vec3(1, 0, 0)) *
                                   AxisAngle(e.z, glm::vec3(0, 0, 1));
        EXPECT_TRUE(QuatNear(glm::UnityEuler(e), expected, 1e-6f)) << glm::to_string(e);
        EXPECT_EQ(glm::UnityEuler(e), glm::UnityEuler(e.x, e.y, e.z));
    }
}

TEST(ToUnityEuler, RoundTripsUnityEuler)
{
    EXPECT_TRUE(VecNear(glm::ToUnityEuler(glm::UnityEuler(0.0f, 90.0f, 0.0f)), glm::vec3(0.0f, 90.0f, 0.0f), 1e-4f));
    // Only triples in the function's own output form can come back unchanged: every angle in [0,
    // 360), and x within 90 degrees of level, so 275 stands for -85. An x of 100 would return as
    // another triple for the same rotation.
    const glm::vec3 angles[] = {{30.0f, 45.0f, 60.0f}, {350.0f, 200.0f, 15.0f}, {80.0f, 330.0f, 170.0f},
                                {275.0f, 10.0f, 359.0f}, {0.0f, 0.0f, 0.0f}};
    for (const glm::vec3& e : angles)
    {
        const glm::vec3 result = glm::ToUnityEuler(glm::UnityEuler(e));
        EXPECT_TRUE(VecNear(result, e, 2e-3f)) << glm::to_string(e) << " gave " << glm::to_string(result);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_GE(result[i], 0.0f);
            EXPECT_LT(result[i], 360.0f);
        }
    }
}

// The pole test is relative to the squared length. In the non-unit case w * x = 2 and the squared
// length is 4, and 2 > 0.4995 * 4 = 1.998, so it is recognised like its unit counterpart.
TEST(ToUnityEuler, PolesTakeTheirBranches)
{
    // 90 degrees about X: f = 0.5 > 0.4995.
    EXPECT_TRUE(VecNear(glm::ToUnityEuler(glm::quat(0.7071068f, 0.7071068f, 0.0f, 0.0f)), glm::vec3(90.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(VecNear(glm::ToUnityEuler(glm::quat(0.7071068f, -0.7071068f, 0.0f, 0.0f)),
                        glm::vec3(270.0f, 0.0f, 0.0f)));
    // Pitched up with a yaw: the yaw comes back, the roll is folded into it.
    const glm::vec3 pole = glm::ToUnityEuler(glm::UnityEuler(90.0f, 40.0f, 0.0f));
    EXPECT_NEAR(pole.x, 90.0f, 1e-4f);
    EXPECT_NEAR(pole.y, 40.0f, 1e-3f);
    // Exactly 0: at the pole yaw and roll turn about the same axis, so the roll carries no
    // information of its own.
    EXPECT_EQ(pole.z, 0.0f);
    // Non-unit quaternions are judged by their own length.
    EXPECT_TRUE(VecNear(glm::ToUnityEuler(glm::quat(1.4142136f, 1.4142136f, 0.0f, 0.0f)), glm::vec3(90.0f, 0.0f, 0.0f)));
}

TEST(ToUnityEuler, LongQuaternionsNeverGiveNaN)
{
    // A unit rotation of about 36.87 degrees about X has f = 0.3; scaled by 2,
    // f = 1.2 stays below the pole test (0.4995 * 4) while 2f = 2.4.
    const glm::quat unit = AxisAngle(36.869898f, glm::vec3(1, 0, 0));
    const glm::vec3 result = glm::ToUnityEuler(unit * 2.0f);
    ASSERT_TRUE(IsFinite(result));
    // asin is defined only up to 1. Limiting 2.4 to 1 gives 90 degrees, not the 36.87 of the unit
    // rotation, so normalise first where the angle matters.
    EXPECT_NEAR(result.x, 90.0f, 1e-4f);
    // For the zero quaternion only finite angles are asked for, not particular ones.
    EXPECT_TRUE(IsFinite(glm::ToUnityEuler(glm::quat(0.0f, 0.0f, 0.0f, 0.0f))));
}

TEST(QuaternionMeasures, AngleLengthAndValidity)
{
    const glm::quat a = AxisAngle(30.0f, glm::vec3(0, 1, 0));
    // The tolerance is wide because acos is steep near 1: a dot product short by 6e-8 already
    // reads as about 0.04 degrees.
    EXPECT_NEAR(glm::Angle(a, a), 0.0f, 0.05f);
    EXPECT_NEAR(glm::Angle(glm::s_IdentityQuaternion, a), 30.0f, 1e-3f);
    EXPECT_NEAR(glm::Angle(glm::s_IdentityQuaternion, -a), 30.0f, 1e-3f); // q and -q are one rotation
    EXPECT_NEAR(glm::Angle(glm::s_IdentityQuaternion, AxisAngle(180.0f, glm::vec3(1, 0, 0))), 180.0f, 1e-3f);
    // Rounding past 1 is clamped, not NaN.
    const glm::quat b = glm::normalize(glm::quat(0.3f, 0.5f, -0.7f, 0.1f));
    EXPECT_FALSE(std::isnan(glm::Angle(b, b)));

    EXPECT_FLOAT_EQ(glm::LengthSqr(glm::quat(1.0f, 2.0f, 3.0f, 4.0f)), 30.0f);

    // Infinity is not NaN, so the third case passes HasNaN's test yet is refused by IsValid like
    // the other two.
    const glm::quat cases[] = {glm::quat(s_NaN, 0, 0, 0), glm::quat(1, 0, 0, s_NaN), glm::quat(1, s_Infinity, 0, 0)};
    EXPECT_TRUE(glm::HasNaN(cases[0]));
    EXPECT_TRUE(glm::HasNaN(cases[1]));
    EXPECT_FALSE(glm::HasNaN(cases[2]));
    for (const glm::quat& q : cases)
    {
        EXPECT_FALSE(glm::IsValid(q));
    }
    EXPECT_TRUE(glm::IsValid(a));
    EXPECT_FALSE(glm::HasNaN(a));
}

TEST(TRS, ScalesOnlyTheDiagonal)
{
    const glm::mat4 uniform = glm::TRS(glm::vec3(1, 2, 3), glm::s_IdentityQuaternion, glm::vec3(2.0f));
    for (int i = 0; i < 3; ++i)
    {
        // glm indexes by column and then row, so [i][3] is the bottom row and [3] the translation
        // column.
        EXPECT_EQ(uniform[i][i], 2.0f);
        EXPECT_EQ(uniform[i][3], 0.0f);
    }
    EXPECT_EQ(uniform[3], glm::vec4(1, 2, 3, 1));

    const glm::quat rotation = AxisAngle(90.0f, glm::vec3(0, 0, 1));
    const glm::mat4 m = glm::TRS(glm::vec3(0.0f), rotation, glm::vec3(2.0f, 3.0f, 4.0f));
    const glm::mat4 r = glm::mat4_cast(rotation);
    for (int column = 0; column < 3; ++column)
    {
        for (int row = 0; row < 3; ++row)
        {
            // Off the diagonal the rotation's entries stay unscaled. For 90 degrees about Z,
            // m[0][1] remains 1, where the full product of rotation and scale would hold 2; the
            // two agree only when the rotation part is diagonal.
            const float factor = row != column ? 1.0f : (column == 0 ? 2.0f : column == 1 ? 3.0f : 4.0f);
            EXPECT_EQ(m[column][row], r[column][row] * factor) << column << " " << row;
        }
    }
}

TEST(ToScale, UsesRowLengths)
{
    EXPECT_TRUE(VecNear(glm::ToScale(glm::TRS(glm::vec3(5.0f), glm::s_IdentityQuaternion, glm::vec3(2, 3, 4))),
                        glm::vec3(2, 3, 4)));
    // An asymmetric matrix tells rows from columns: the row lengths are sqrt(17), 2 and 3, while
    // the column lengths would be sqrt(5), 3 and 4.
    glm::mat4 m(0.0f);
    m[0] = glm::vec4(1, 2, 0, 0); // column 0
    m[1] = glm::vec4(0, 0, 3, 0);
    m[2] = glm::vec4(4, 0, 0, 0);
    // Rows: (1, 0, 4), (2, 0, 0), (0, 3, 0).
    EXPECT_TRUE(VecNear(glm::ToScale(m), glm::vec3(std::sqrt(17.0f), 2.0f, 3.0f)));
}
} // namespace
} // namespace QuaternionUtilitiesTests
