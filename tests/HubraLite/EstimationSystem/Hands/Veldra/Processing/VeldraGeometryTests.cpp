// The Veldra hand pose's rotation helpers worked out in four-float lanes give
// the very bits of the plain formulas they stand for.
#include "HubraLite/EstimationSystem/Hands/Veldra/Processing/VeldraGeometry.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "Math/GlmVec3.h"
#include "Math/Math.h"
#include "tests/support/TestSupport.h"

namespace
{
namespace Geometry = HubraLite::EstimationSystem::Hands::Processing::VeldraGeometry;

using KalvoTest::SameBits;

// The blend written out with glm's scalar operators: LookRotation of the
// normalised mix of the +Z axes and the mix of the +Y axes, both read off the
// quaternions.
glm::quat PlainBlend(const glm::quat& a, const glm::quat& b, float t)
{
    // These are the third and second columns of the rotation matrix; the identity gives (0, 0, 1)
    // and (0, 1, 0). The order of the operations matters, because regrouping them can round
    // differently and the comparison is by bits.
    const auto forwardOf = [](const glm::quat& q) {
        return glm::vec3(2.0f * (q.x * q.z + q.w * q.y), 2.0f * (q.y * q.z - q.w * q.x),
                         1.0f - 2.0f * (q.x * q.x + q.y * q.y));
    };
    const auto upOf = [](const glm::quat& q) {
        return glm::vec3(2.0f * (q.x * q.y - q.w * q.z), 1.0f - 2.0f * (q.x * q.x + q.z * q.z),
                         2.0f * (q.y * q.z + q.w * q.x));
    };
    const float keep = 1.0f - t;
    const glm::vec3 forwardSum = forwardOf(a) * keep + forwardOf(b) * t;
    // Written as a negated > so that a NaN length takes this way out too, instead of going into
    // normalize.
    if (!(glm::dot(forwardSum, forwardSum) > 0.0f))
    {
        // With the identity and a half turn about Y at weight 0.5, the forwards (0, 0, 1) and (0,
        // 0, -1) cancel and leave no direction to look along. The rotation with the larger weight
        // is returned, and a tie goes to the first.
        return t <= 0.5f ? a : b;
    }
    // Just the forward mix is normalised; the up mix goes in at whatever length it has.
    return glm::LookRotation(glm::normalize(forwardSum), upOf(a) * keep + upOf(b) * t);
}

// Takes degrees and an axis of any length but zero, which could not be normalised.
glm::quat Turn(float degrees, glm::vec3 axis)
{
    return glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
}

TEST(VeldraGeometry, BlendGivesThePlainFormulasBitsForEveryCase)
{
    const std::vector<glm::quat> rotations{
        glm::quat(1.0f, 0.0f, 0.0f, 0.0f),
        Turn(37.0f, glm::vec3(1.0f, 0.2f, -0.3f)),
        Turn(-112.5f, glm::vec3(0.1f, 1.0f, 0.4f)),
        Turn(179.0f, glm::vec3(-0.6f, 0.3f, 1.0f)),
        Turn(90.0f, glm::vec3(0.0f, 0.0f, 1.0f)),
        // Not of unit length, as a chain of rounded products gets.
        glm::quat(0.7071f, 0.0003f, -0.7072f, 0.0001f),
        glm::quat(-0.2f, 0.5f, 0.6f, -0.58f),
        // Turned half round about Y and X: forwards opposite to the identity's.
        glm::quat(0.0f, 0.0f, 1.0f, 0.0f),
        glm::quat(0.0f, 1.0f, 0.0f, 0.0f),
    };
    // Both ends are included, and 0.5 is the weight at which opposite forwards cancel exactly.
    const std::vector<float> weights{0.0f, 0.04f, 0.2f, 0.5f, 0.73f, 1.0f};
    for (size_t i = 0; i < rotations.size(); ++i)
    {
        // Pairs run in both orders and include a rotation with itself, since the blend is not
        // symmetric: 9 * 9 pairs with 6 weights make 486 cases.
        for (size_t j = 0; j < rotations.size(); ++j)
        {
            for (const float t : weights)
            {
                const glm::quat expected = PlainBlend(rotations[i], rotations[j], t);
                const glm::quat blended = Geometry::Blend(rotations[i], rotations[j], t);
                EXPECT_TRUE(SameBits(blended, expected))
                    << "rotations " << i << " and " << j << ", weight " << t << ": " << blended.w << " "
                    << blended.x << " " << blended.y << " " << blended.z << " against " << expected.w << " "
                    << expected.x << " " << expected.y << " " << expected.z;
                // The lane overload is measured against the plain formula as well, not against the
                // scalar overload, so the two cannot agree on a shared mistake.
                const Math::Lanes::Float4 lanes = Geometry::Blend(Math::Lanes::FromQuat(rotations[i]),
                                                                  Math::Lanes::FromQuat(rotations[j]), t);
                EXPECT_TRUE(SameBits(Math::Lanes::ToQuat(lanes), expected)) << "lanes, " << i << " " << j << " " << t;
            }
        }
    }
}
TEST(VeldraGeometry, VectorHelpersInLanesGiveTheScalarHelpersBits)
{
    using Math::Lanes::FromQuat;
    using Math::Lanes::FromVec3;
    using Math::Lanes::ToQuat;
    using Math::Lanes::ToVec3;
    // The large vector has a squared length of about 1.6e37, which still fits a float, while the
    // product of two such squares does not. The small and the zero vector try the other end, where
    // lengths become tiny or vanish.
    const std::vector<glm::vec3> vectors{
        glm::vec3(0.0f),
        glm::vec3(1.0f, 0.0f, 0.0f),
        glm::vec3(0.3f, -0.7f, 0.2f),
        glm::vec3(-0.011f, 0.043f, 0.0071f),
        glm::vec3(1e-5f, -2e-5f, 3e-6f),
        glm::vec3(2.5e18f, -1e18f, 3e18f),
        // Nearly parallel to the one before the last but one: a cosine next to 1.
        glm::vec3(-0.0110001f, 0.0430002f, 0.0070999f),
    };
    for (const glm::vec3& a : vectors)
    {
        // The zero vector passes through here too, so the lane version must treat a missing
        // direction just as the scalar one does.
        EXPECT_TRUE(SameBits(ToVec3(Geometry::SafeNormalize(FromVec3(a))), Geometry::SafeNormalize(a)));
        for (const glm::vec3& b : vectors)
        {
            // Adding the three products in another order can round differently, so equal bits also
            // pin down the order of the sum.
            EXPECT_TRUE(SameBits(Math::Lanes::Dot(FromVec3(a), FromVec3(b)), glm::dot(a, b)));
            // These two are the plain vector overloads; the lane versions of the same helpers
            // follow and are held to the same glm results.
            EXPECT_TRUE(SameBits(Geometry::ProjectOnPlane(a, b), glm::ProjectOnPlane(a, b)));
            EXPECT_TRUE(SameBits(Geometry::Angle(a, b), glm::Angle(a, b)));
            EXPECT_TRUE(
                SameBits(ToVec3(Math::Lanes::ProjectOnPlane(FromVec3(a), FromVec3(b))), glm::ProjectOnPlane(a, b)));
            EXPECT_TRUE(SameBits(Math::Lanes::Angle(FromVec3(a), FromVec3(b)), glm::Angle(a, b)));
            // Zero and opposite vectors included: those take FromToRotation's own way.
            EXPECT_TRUE(
                SameBits(ToQuat(Math::Lanes::FromToRotation(FromVec3(a), FromVec3(b))), glm::FromToRotation(a, b)));
            EXPECT_TRUE(
                SameBits(ToQuat(Math::Lanes::FromToRotation(FromVec3(a), FromVec3(-a))), glm::FromToRotation(a, -a)));
        }
    }
    // Unit length is not assumed: the list includes the zero quaternion and one whose squared
    // length is 14.25. Both forms of the helper must agree on those as well, whatever value they
    // give.
    const std::vector<glm::quat> rotations{glm::quat(1.0f, 0.0f, 0.0f, 0.0f), Turn(37.0f, glm::vec3(1.0f, 0.2f, -0.3f)),
                                           glm::quat(-0.2f, 0.5f, 0.6f, -0.58f), glm::quat(0.0f, 0.0f, 0.0f, 0.0f),
                                           glm::quat(2.0f, -1.0f, 0.5f, 3.0f)};
    for (const glm::quat& q : rotations)
    {
        EXPECT_TRUE(SameBits(ToQuat(Geometry::Inverse(FromQuat(q))), Geometry::Inverse(q)));
    }
}
} // namespace
