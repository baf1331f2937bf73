/*
 * Checks a position, rotation and scale bundle, both as plain storage and as input to averaging.
 * The storage tests cover the identity default, the setters and copying. The averaging tests go
 * from one transform to two and then to none, so that the single and empty lists are covered
 * beside the ordinary mean. Exact comparison is used where a value should pass through unchanged,
 * and a tolerance where floating-point work may round it.
 */
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Transform.h"
#include "Math/Math.h"
#include "tests/Math/GlmTestUtilities.h"

namespace
{
using HubraLite::Definitions::Transform;
using KalvoTest::SameRotation;
using KalvoTest::VecNear;

TEST(Transform, DefaultIsTheIdentity)
{
    const Transform identity = Transform::Default();
    EXPECT_EQ(identity.GetPosition(), glm::vec3(0.0f));
    EXPECT_EQ(identity.GetScale(), glm::vec3(1.0f));
    const glm::quat rotation = identity.GetRotation();
    // Stored w first.
    EXPECT_EQ(reinterpret_cast<const float*>(&rotation)[0], 1.0f);
    // This comparison builds its expected value through the w-first constructor, so it holds under
    // either memory layout; the raw float read above is what pins the layout.
    EXPECT_EQ(rotation, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
}

TEST(Transform, StoresAndReplacesItsParts)
{
    Transform transform(glm::vec3(1, 2, 3), glm::quat(0.0f, 1.0f, 0.0f, 0.0f), glm::vec3(4, 5, 6));
    EXPECT_EQ(transform.GetPosition(), glm::vec3(1, 2, 3));
    EXPECT_EQ(transform.GetRotation(), glm::quat(0.0f, 1.0f, 0.0f, 0.0f));
    EXPECT_EQ(transform.GetScale(), glm::vec3(4, 5, 6));

    // Taken before the setters run, so that a copy sharing state with its source would show the
    // new values below.
    const Transform copy(transform);
    transform.SetPosition(glm::vec3(-1.0f));
    transform.SetRotation(glm::quat(0.0f, 0.0f, 0.0f, 1.0f));
    transform.SetScale(glm::vec3(0.5f));
    EXPECT_EQ(transform.GetPosition(), glm::vec3(-1.0f));
    EXPECT_EQ(transform.GetRotation(), glm::quat(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(transform.GetScale(), glm::vec3(0.5f));
    // The copy is independent.
    EXPECT_EQ(copy.GetPosition(), glm::vec3(1, 2, 3));
    EXPECT_EQ(copy.GetScale(), glm::vec3(4, 5, 6));
}

TEST(Transform, AverageOfOneTransformIsThatTransform)
{
    const glm::quat rotation = glm::UnityEuler(20.0f, -75.0f, 130.0f);
    const Transform one(glm::vec3(0.1f, -2.0f, 3.5f), rotation, glm::vec3(1.0f, 2.0f, 0.5f));
    // Position and scale must come back bit for bit, while the rotation is allowed a 1e-6
    // difference.
    const Transform average = Transform::Average({one});
    EXPECT_EQ(average.GetPosition(), one.GetPosition());
    EXPECT_EQ(average.GetScale(), one.GetScale());
    EXPECT_TRUE(SameRotation(average.GetRotation(), rotation, 1e-6f));
}

TEST(Transform, AverageAveragesEachPart)
{
    // Positions average to ((1+3)/2, (0+2)/2, 0) = (2, 1, 0) and scales to (1+3)/2 = 2. The turns
    // of -30 and +30 degrees about y cancel out.
    const std::vector<Transform> transforms = {
        Transform(glm::vec3(1, 0, 0), glm::angleAxis(glm::radians(-30.0f), glm::vec3(0, 1, 0)), glm::vec3(1.0f)),
        Transform(glm::vec3(3, 2, 0), glm::angleAxis(glm::radians(30.0f), glm::vec3(0, 1, 0)), glm::vec3(3.0f)),
    };
    const Transform average = Transform::Average(transforms);
    EXPECT_TRUE(VecNear(average.GetPosition(), glm::vec3(2, 1, 0)));
    EXPECT_TRUE(VecNear(average.GetScale(), glm::vec3(2.0f)));
    // The rotations agree with glm::Average over the same list.
    const glm::quat expected = glm::Average(std::vector<glm::quat>{transforms[0].GetRotation(), transforms[1].GetRotation()});
    EXPECT_EQ(average.GetRotation(), expected);
    // Turning a vector gives the same answer for q and -q, so this check doesn't depend on the
    // quaternion's sign. Positive z rules out a half turn, which would also leave x near 0.
    const glm::vec3 forward = average.GetRotation() * glm::vec3(0, 0, 1);
    EXPECT_NEAR(forward.x, 0.0f, 1e-6f);
    EXPECT_GT(forward.z, 0.0f);
}

TEST(Transform, AverageOfNoTransformsIsTheIdentity)
{
    // With no entries there is no count to divide by; a 0/0 would give NaN, which equals nothing
    // and would fail these checks.
    const Transform average = Transform::Average({});
    EXPECT_EQ(average.GetPosition(), glm::vec3(0.0f));
    EXPECT_EQ(average.GetRotation(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(average.GetScale(), glm::vec3(1.0f));
}
} // namespace
