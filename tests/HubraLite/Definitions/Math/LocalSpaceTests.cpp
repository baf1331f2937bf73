/*
 * Checks the conversion of points, rotations, transforms and lists of transforms into a frame and
 * back out of it. Going in, a point becomes inverse(rotation) * (point - position) and a rotation
 * becomes inverse(frame) * rotation; coming out undoes this. Round trips are compared within a
 * tolerance, while results that should come from the same arithmetic by two routes are compared
 * exactly. The edge cases are a frame rotation that is not of unit length, one that is all zero,
 * and an output list that is also the input.
 */
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Math/LocalSpace.h"
#include "Math/Math.h"
#include "tests/Math/GlmTestUtilities.h"

namespace
{
using HubraLite::Definitions::Transform;
using HubraLite::Definitions::Math::FromLocalSpace;
using HubraLite::Definitions::Math::ToLocalSpace;
using KalvoTest::IsFinite;
using KalvoTest::QuatNear;
using KalvoTest::SameRotation;
using KalvoTest::VecNear;

// Origin and orientation only; a frame has no scale.
struct Frame
{
    glm::vec3 position;
    glm::quat rotation;
};

// Quaternions are written w first, so {1, 0, 0, 0} is the identity. The set runs from no change,
// through a pure shift, to shift and turn together. The list tests pick entries 2 and 3 by index,
// so reordering changes what they cover.
const Frame s_Frames[] = {
    {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}},
    {{1.0f, -2.0f, 0.5f}, {1.0f, 0.0f, 0.0f, 0.0f}},
    {{0.3f, 0.1f, -4.0f}, glm::UnityEuler(30.0f, -60.0f, 15.0f)},
    {{-2.0f, 5.0f, 1.0f}, glm::UnityEuler(170.0f, 20.0f, -95.0f)},
};

TEST(LocalSpace, PointsIntoTheFrame)
{
    glm::vec3 out;
    ToLocalSpace(glm::vec3(1, 1, 0), glm::vec3(1, 0, 0), glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1)), out);
    // (0, 1, 0) seen from a frame turned 90 degrees about Z lies along its +X.
    EXPECT_TRUE(VecNear(out, glm::vec3(1, 0, 0)));
    // The way back turns first and shifts second: (1, 0, 0) turned 90 degrees about Z is (0, 1,
    // 0), and adding the position gives (1, 1, 0).
    FromLocalSpace(glm::vec3(1, 0, 0), glm::vec3(1, 0, 0), glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1)),
                   out);
    EXPECT_TRUE(VecNear(out, glm::vec3(1, 1, 0)));
}

TEST(LocalSpace, RoundTripsPointsAndRotations)
{
    const glm::vec3 points[] = {{0, 0, 0}, {1, 2, 3}, {-0.5f, 4.0f, -7.0f}};
    const glm::quat rotations[] = {glm::s_IdentityQuaternion, glm::UnityEuler(10.0f, 20.0f, 30.0f),
                                   glm::UnityEuler(-80.0f, 190.0f, 5.0f)};
    for (const Frame& frame : s_Frames)
    {
        for (const glm::vec3& point : points)
        {
            glm::vec3 local;
            glm::vec3 back;
            ToLocalSpace(point, frame.position, frame.rotation, local);
            FromLocalSpace(local, frame.position, frame.rotation, back);
            EXPECT_TRUE(VecNear(back, point, 1e-5f));
        }
        for (const glm::quat& rotation : rotations)
        {
            glm::quat local;
            glm::quat back;
            ToLocalSpace(rotation, frame.rotation, local);
            // Pins the multiplication order. A round trip alone would also pass if both directions
            // multiplied on the wrong side.
            EXPECT_TRUE(QuatNear(frame.rotation * local, rotation, 1e-6f));
            FromLocalSpace(local, frame.rotation, back);
            EXPECT_TRUE(QuatNear(back, rotation, 1e-6f));
        }
    }
}

TEST(LocalSpace, NonUnitFrameRotationIsUndoneByItsTrueInverse)
{
    // Twice a unit rotation: the inverse is the conjugate over the squared length.
    const glm::quat doubled = glm::UnityEuler(0.0f, 90.0f, 0.0f) * 2.0f;
    glm::quat out;
    // For q = 2u the inverse is conj(u) / 2, which times 2u gives 1. Using the bare conjugate
    // would give 4 instead.
    ToLocalSpace(doubled, doubled, out);
    EXPECT_TRUE(QuatNear(out, glm::s_IdentityQuaternion, 1e-6f));
}

TEST(LocalSpace, TransformsGetUnitScale)
{
    // An uneven scale other than 1, so that any part of it carried into the result is noticed.
    const Transform transform(glm::vec3(1, 2, 3), glm::UnityEuler(5.0f, 6.0f, 7.0f), glm::vec3(4, 5, 6));
    for (const Frame& frame : s_Frames)
    {
        Transform local = Transform::Default();
        ToLocalSpace(transform, frame.position, frame.rotation, local);
        EXPECT_EQ(local.GetScale(), glm::vec3(1.0f));
        glm::vec3 expectedPosition;
        ToLocalSpace(transform.GetPosition(), frame.position, frame.rotation, expectedPosition);
        // Exact equality: the transform overload has to give the very position that the point
        // overload gives.
        EXPECT_EQ(local.GetPosition(), expectedPosition);

        Transform back = Transform::Default();
        FromLocalSpace(local, frame.position, frame.rotation, back);
        // Scale does not survive the round trip. The original (4, 5, 6) is not restored; only
        // position and rotation come back.
        EXPECT_EQ(back.GetScale(), glm::vec3(1.0f));
        EXPECT_TRUE(VecNear(back.GetPosition(), transform.GetPosition(), 1e-5f));
        EXPECT_TRUE(QuatNear(back.GetRotation(), transform.GetRotation(), 1e-6f));
    }
}

TEST(LocalSpace, ListsAreClearedThenFilledInOrder)
{
    const std::vector<Transform> transforms = {
        Transform(glm::vec3(1, 0, 0), glm::s_IdentityQuaternion, glm::vec3(2.0f)),
        Transform(glm::vec3(0, 1, 0), glm::UnityEuler(0.0f, 45.0f, 0.0f), glm::vec3(3.0f)),
        Transform(glm::vec3(0, 0, 1), glm::UnityEuler(90.0f, 0.0f, 0.0f), glm::vec3(4.0f)),
    };
    const Frame& frame = s_Frames[2];
    // Longer than the input on purpose: appending without clearing would leave 8 entries, and
    // overwriting without shrinking would leave 5, where 3 are expected.
    std::vector<Transform> local(5, Transform::Default()); // stale content is dropped
    ToLocalSpace(transforms, frame.position, frame.rotation, local);
    ASSERT_EQ(local.size(), transforms.size());
    for (size_t i = 0; i < transforms.size(); ++i)
    {
        Transform expected = Transform::Default();
        // The single-transform overload is the reference, so entry i must match input i bit for
        // bit.
        ToLocalSpace(transforms[i], frame.position, frame.rotation, expected);
        EXPECT_EQ(local[i].GetPosition(), expected.GetPosition()) << i;
        EXPECT_EQ(local[i].GetRotation(), expected.GetRotation()) << i;
        EXPECT_EQ(local[i].GetScale(), glm::vec3(1.0f)) << i;
    }

    // This time the output starts shorter than the input and has to grow from 1 to 3.
    std::vector<Transform> back(1, Transform::Default());
    FromLocalSpace(local, frame.position, frame.rotation, back);
    ASSERT_EQ(back.size(), transforms.size());
    for (size_t i = 0; i < transforms.size(); ++i)
    {
        EXPECT_TRUE(VecNear(back[i].GetPosition(), transforms[i].GetPosition(), 1e-5f)) << i;
        EXPECT_TRUE(QuatNear(back[i].GetRotation(), transforms[i].GetRotation(), 1e-6f)) << i;
    }
}

TEST(LocalSpace, ListsConvertInPlaceWhenOutputIsTheInput)
{
    const Frame& frame = s_Frames[3];
    const std::vector<Transform> original = {
        Transform(glm::vec3(1, 2, 3), glm::UnityEuler(10.0f, 0.0f, 0.0f), glm::vec3(1.0f)),
        Transform(glm::vec3(-1, 0, 2), glm::UnityEuler(0.0f, 10.0f, 0.0f), glm::vec3(1.0f)),
    };
    std::vector<Transform> separate;
    // A conversion into a distinct list, kept as the reference for the in-place one.
    ToLocalSpace(original, frame.position, frame.rotation, separate);

    std::vector<Transform> inPlace = original;
    // Input and output are the same vector here. Clearing the output before the input has been
    // read would lose the data and leave an empty list.
    ToLocalSpace(inPlace, frame.position, frame.rotation, inPlace);
    // Stops the test on a wrong size, since the loop below indexes up to the original size.
    ASSERT_EQ(inPlace.size(), original.size());
    for (size_t i = 0; i < original.size(); ++i)
    {
        EXPECT_EQ(inPlace[i].GetPosition(), separate[i].GetPosition());
        EXPECT_EQ(inPlace[i].GetRotation(), separate[i].GetRotation());
    }
    // The same aliasing has to hold on the way out of the frame.
    FromLocalSpace(inPlace, frame.position, frame.rotation, inPlace);
    ASSERT_EQ(inPlace.size(), original.size());
    for (size_t i = 0; i < original.size(); ++i)
    {
        EXPECT_TRUE(VecNear(inPlace[i].GetPosition(), original[i].GetPosition(), 1e-5f));
    }
}

TEST(LocalSpace, ZeroFrameRotationActsAsTheIdentity)
{
    // A zero quaternion has squared length 0, so its plain inverse would divide by zero.
    const glm::quat zero(0.0f, 0.0f, 0.0f, 0.0f);
    const glm::vec3 position(1.0f, 0.0f, 0.0f);
    glm::vec3 point;
    ToLocalSpace(glm::vec3(3, 2, 1), position, zero, point);
    // With no turn only the shift is left: (3, 2, 1) - (1, 0, 0) = (2, 2, 1). These small whole
    // numbers are exact in float, so no tolerance is needed.
    EXPECT_EQ(point, glm::vec3(2, 2, 1));
    // The point is both input and output, so this also covers converting a point in place.
    FromLocalSpace(point, position, zero, point);
    EXPECT_EQ(point, glm::vec3(3, 2, 1));

    const glm::quat rotation = glm::UnityEuler(10.0f, 20.0f, 30.0f);
    glm::quat out;
    ToLocalSpace(rotation, zero, out);
    EXPECT_TRUE(IsFinite(out));
    EXPECT_TRUE(SameRotation(out, rotation));
    FromLocalSpace(rotation, zero, out);
    EXPECT_TRUE(SameRotation(out, rotation));
}
} // namespace
