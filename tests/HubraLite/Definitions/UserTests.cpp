/*
 * Checks how a user keeps its tracker offsets, glove IDs and identity. Offsets are handed over as
 * pointers and looked up by type, so the tests compare addresses to tell a kept object from a
 * replaced or copied one. The remaining tests cover setting a glove ID by side and the landscape
 * data built from the user's fields.
 */
#include <memory>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/User.h"

using HubraLite::Definitions::Side;
using HubraLite::Definitions::TrackerOffset;
using HubraLite::Definitions::TrackerOffsetType;
using HubraLite::Users::User;

TEST(UserTest, SetTrackerOffsetReplacesTheOffsetOfItsTypeOnly)
{
    User user;
    // A new user already has a left-hand offset. Its address is kept to show later that replacing
    // the right-hand one did not touch it.
    const TrackerOffset* left = user.GetTrackerOffsetPtr(TrackerOffsetType::LeftHand);
    ASSERT_NE(left, nullptr);

    auto* right = new TrackerOffset(TrackerOffsetType::RightHand, glm::vec3(1.0f, 2.0f, 3.0f),
                                    glm::quat(0.0f, 1.0f, 0.0f, 0.0f));
    // The user takes the pointer itself, not a copy: the lookup below returns this same address,
    // and the test never deletes it.
    user.SetTrackerOffset(right);

    EXPECT_EQ(user.GetTrackerOffsetPtr(TrackerOffsetType::LeftHand), left);
    EXPECT_EQ(user.GetTrackerOffsetPtr(TrackerOffsetType::RightHand), right);
    // Replacing keeps the count at two and the order left, then right; an append would give three.
    ASSERT_EQ(user.GetTrackerOffsetPtrs().size(), 2u);
    EXPECT_EQ(user.GetTrackerOffsetPtrs()[0]->GetOffsetType(), TrackerOffsetType::LeftHand);
    EXPECT_EQ(user.GetTrackerOffsetPtrs()[1]->GetOffsetType(), TrackerOffsetType::RightHand);
    EXPECT_EQ(user.GetTrackerOffsetPtr(TrackerOffsetType::None), nullptr);
}

TEST(UserTest, CopiesOwnTheirOffsets)
{
    User user;
    user.SetUserID(0x1234);
    user.SetTrackerOffset(new TrackerOffset(TrackerOffsetType::LeftHand, glm::vec3(4.0f), glm::quat(1, 0, 0, 0)));
    // The copy lives on the heap so that it can be destroyed before the original is read again. If
    // both shared one offset, that last read would touch freed memory.
    auto copy = std::make_unique<User>(user);

    EXPECT_EQ(copy->GetUserID(), 0x1234u);
    const TrackerOffset* copied = copy->GetTrackerOffsetPtr(TrackerOffsetType::LeftHand);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, user.GetTrackerOffsetPtr(TrackerOffsetType::LeftHand));
    EXPECT_EQ(copied->GetTranslation(), glm::vec3(4.0f));
    copy.reset();
    EXPECT_EQ(user.GetTrackerOffsetPtr(TrackerOffsetType::LeftHand)->GetTranslation(), glm::vec3(4.0f));
}

TEST(UserTest, SetGloveIDSetsOnlyTheHandsAndRefusesOtherSides)
{
    struct Case
    {
        Side side;
        bool accepted;
        uint32_t left;
        uint32_t right;
    };
    // The gloves start as 1 and 2 and the new ID is 9, so Left gives 9 and 2, Right gives 1 and 9,
    // and a refused side leaves 1 and 2.
    for (const Case& test : {Case{Side::Left, true, 9, 2}, Case{Side::Right, true, 1, 9},
                             Case{Side::Invalid, false, 1, 2}, Case{Side::Centre, false, 1, 2}})
    {
        SCOPED_TRACE(static_cast<int>(test.side));
        User user;
        user.SetLeftGloveID(1);
        user.SetRightGloveID(2);
        EXPECT_EQ(user.SetGloveID(test.side, 9), test.accepted);
        EXPECT_EQ(user.GetLeftGloveID(), test.left);
        EXPECT_EQ(user.GetRightGloveID(), test.right);
    }
}

TEST(UserTest, LandscapeDataCarriesIdNameDongleAndGloves)
{
    User user;
    user.SetUserID(5);
    user.SetUserName("Ada");
    user.SetDongleID(6);
    user.SetLeftGloveID(7);
    user.SetRightGloveID(8);
    // The unique_ptr frees the returned data when the test ends. Each number set above is
    // different, so a swapped field would show.
    std::unique_ptr<HubraLite::Definitions::UserLandscapeData> data(user.GetLandscapeData());
    EXPECT_EQ(data->GetID(), 5u);
    EXPECT_EQ(data->GetName(), "Ada");
    EXPECT_EQ(data->GetDongleID(), 6u);
    EXPECT_EQ(data->GetLeftGloveID(), 7u);
    EXPECT_EQ(data->GetRightGloveID(), 8u);
}
