/*
 * Checks that the tracker and offset value types hand back exactly what was put in them. Both
 * types pair a kind with a position or translation and a rotation, and a tracker also has a text
 * ID. The tests build each type through its constructors, read it through the getters and, for the
 * tracker, overwrite the pose and read again. Values are compared exactly, since they are stored
 * and not computed.
 */
#include <gtest/gtest.h>

#include "HubraLite/Definitions/Tracker.h"

namespace
{
using HubraLite::Definitions::Tracker;
using HubraLite::Definitions::TrackerOffset;
using HubraLite::Definitions::TrackerOffsetType;
using HubraLite::Definitions::TrackerType;

// Pins the numeric values and the four-byte size, so reordering the enumerators or changing the
// underlying type fails here.
TEST(TrackerEnums, HaveTheirNumbers)
{
    EXPECT_EQ(static_cast<int>(TrackerType::None), 0);
    EXPECT_EQ(static_cast<int>(TrackerType::LeftHand), 1);
    EXPECT_EQ(static_cast<int>(TrackerType::RightHand), 2);
    EXPECT_EQ(static_cast<int>(TrackerOffsetType::None), 0);
    EXPECT_EQ(static_cast<int>(TrackerOffsetType::LeftHand), 1);
    EXPECT_EQ(static_cast<int>(TrackerOffsetType::RightHand), 2);
    EXPECT_EQ(sizeof(TrackerType), 4u);
    EXPECT_EQ(sizeof(TrackerOffsetType), 4u);
}

TEST(Tracker, DefaultIsAnEmptyTrackerAtTheOrigin)
{
    const Tracker tracker;
    EXPECT_EQ(tracker.GetTrackerID(), "");
    EXPECT_EQ(tracker.GetTrackerType(), TrackerType::None);
    // glm::quat takes w first in this constructor, so (1, 0, 0, 0) is the identity rotation.
    EXPECT_EQ(tracker.GetRotation(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(tracker.GetPosition(), glm::vec3(0.0f));
}

TEST(Tracker, KeepsItsIdTypeAndPose)
{
    const glm::quat rotation(0.5f, 0.5f, -0.5f, 0.5f);
    Tracker tracker("vive-tracker-7", TrackerType::RightHand, glm::vec3(1, 2, 3), rotation);
    EXPECT_EQ(tracker.GetTrackerID(), "vive-tracker-7");
    EXPECT_EQ(tracker.GetTrackerType(), TrackerType::RightHand);
    EXPECT_EQ(tracker.GetPosition(), glm::vec3(1, 2, 3));
    EXPECT_EQ(tracker.GetRotation(), rotation);

    // Replacing the pose must leave the ID alone, which is read again at the end of these steps.
    tracker.SetPosition(glm::vec3(-4.0f, 0.0f, 0.5f));
    tracker.SetRotation(glm::quat(0.0f, 0.0f, 1.0f, 0.0f));
    EXPECT_EQ(tracker.GetPosition(), glm::vec3(-4.0f, 0.0f, 0.5f));
    EXPECT_EQ(tracker.GetRotation(), glm::quat(0.0f, 0.0f, 1.0f, 0.0f));
    EXPECT_EQ(tracker.GetTrackerID(), "vive-tracker-7");

    // An empty ID is accepted even when the type is a real hand.
    const Tracker empty("", TrackerType::LeftHand, glm::vec3(0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(empty.GetTrackerID(), "");
}

TEST(TrackerOffset, Constructors)
{
    const TrackerOffset none;
    EXPECT_EQ(none.GetOffsetType(), TrackerOffsetType::None);
    EXPECT_EQ(none.GetTranslation(), glm::vec3(0.0f));
    EXPECT_EQ(none.GetRotation(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));

    // Giving the type alone leaves a zero translation and the identity rotation, as in the default
    // offset.
    const TrackerOffset left(TrackerOffsetType::LeftHand);
    EXPECT_EQ(left.GetOffsetType(), TrackerOffsetType::LeftHand);
    EXPECT_EQ(left.GetTranslation(), glm::vec3(0.0f));
    EXPECT_EQ(left.GetRotation(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));

    const glm::quat rotation(0.0f, 1.0f, 0.0f, 0.0f);
    const TrackerOffset right(TrackerOffsetType::RightHand, glm::vec3(0.01f, -0.02f, 0.1f), rotation);
    EXPECT_EQ(right.GetOffsetType(), TrackerOffsetType::RightHand);
    EXPECT_EQ(right.GetTranslation(), glm::vec3(0.01f, -0.02f, 0.1f));
    EXPECT_EQ(right.GetRotation(), rotation);
}
} // namespace
