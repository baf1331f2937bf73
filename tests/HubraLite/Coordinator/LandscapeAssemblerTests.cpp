/*
 * Drives LandscapeAssembler without a thread or a real clock: each test passes the time in, so age
 * limits can be checked to the millisecond. Gather takes over pieces with the time they were
 * received and keeps the latest of each id. Build drops those that are too old, merges the device
 * pieces and adds users, skeletons and trackers given to it directly. IsDue tells when the next
 * build should follow, but Build itself does not insist on it.
 */
#include "HubraLite/Coordinator/LandscapeAssembler.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Definitions/Landscape/GestureLandscape.h"
#include "HubraLite/Definitions/Landscape/SettingsLandscape.h"
#include "HubraLite/Definitions/Landscape/TimeLandscape.h"
#include "HubraLite/Definitions/Landscape/TrackerLandscape.h"
#include "HubraLite/Definitions/Tracker.h"
#include "tests/HubraLite/CountingLandscapePiece.h"

namespace LandscapeAssemblerTests
{
namespace
{
using namespace HubraLite::Definitions;
using HubraLite::Coordinator::LandscapeAssembler;
using namespace std::chrono_literals;
using SteadyTime = LandscapeAssembler::SteadyTime;

// Well past the clock's zero point, so times before the start stay positive: the oldest piece
// below is received at 1000 s - 60 s = 940 s.
const SteadyTime s_Start = SteadyTime() + 1000s;

// The caller takes ownership. The glove starts out excluded (the last argument), which lets a test
// see when a build clears that flag.
GloveLandscapeData* MakeGlove(uint32_t id)
{
    return new GloveLandscapeData(id, DeviceClassType::Glove, DeviceFamilyType::Tarvi3, Side::Left, false,
                                  PairedState::Paired, 0, Version(1, 0, 0), Version(1, 0, 0), Timestamp(),
                                  DeviceUpdateStatus::None, 100, 0, {}, Timestamp(), true);
}

// The received time is set by the caller, so a piece can be made to look old without waiting.
LandscapeAssembler::Piece DevicePiece(const std::string& id, std::vector<uint32_t> gloves, SteadyTime received)
{
    auto piece = std::make_unique<DeviceLandscape>(id);
    for (uint32_t glove : gloves)
    {
        piece->AddGlove(MakeGlove(glove));
    }
    return {std::move(piece), received};
}

// Passes no users, skeletons or trackers, so whatever a test finds there comes from the assembler
// itself.
std::shared_ptr<Landscape> BuildWith(LandscapeAssembler& assembler, SteadyTime now,
                                     const std::vector<uint32_t>& currentGloves = {})
{
    return assembler.Build(now, nullptr, {}, {}, currentGloves);
}

TEST(LandscapeAssembler, BuildsFirstAtOnceThenOncePerSecond)
{
    LandscapeAssembler assembler;
    EXPECT_TRUE(assembler.IsDue(s_Start));
    BuildWith(assembler, s_Start);
    // The interval counts from the time given to the last build, and its end is included: 999 ms
    // is too early, 1000 ms is due.
    EXPECT_FALSE(assembler.IsDue(s_Start + 500ms));
    EXPECT_FALSE(assembler.IsDue(s_Start + 999ms));
    EXPECT_TRUE(assembler.IsDue(s_Start + 1000ms));
}

TEST(LandscapeAssembler, EmptyInputsStillGiveACompleteLandscape)
{
    LandscapeAssembler assembler;
    // Neither pieces nor users were given, yet each section must exist, so readers of a landscape
    // need not handle missing ones.
    const auto landscape = BuildWith(assembler, s_Start);
    ASSERT_NE(landscape, nullptr);
    ASSERT_NE(landscape->GetGloveDevices(), nullptr);
    EXPECT_EQ(landscape->GetGloveDevices()->GetID(), "Devices");
    EXPECT_TRUE(landscape->GetGloveDevices()->GetGloves().empty());
    ASSERT_NE(landscape->GetUsers(), nullptr);
    EXPECT_EQ(landscape->GetUsers()->GetID(), "Users");
    EXPECT_EQ(landscape->GetSkeletons()->GetID(), "Skeletons");
    EXPECT_EQ(landscape->GetTrackers()->GetID(), "Trackers");
    EXPECT_EQ(landscape->GetGestures()->GetID(), "Gestures");
    EXPECT_EQ(landscape->GetTime()->GetID(), "Time");
    // No input supplies these numbers: the assembler reports version 3.1.1 and firmware 37 by
    // itself.
    const Version version = landscape->GetSettings()->GetKalvoHubraVersion();
    EXPECT_EQ(version.GetMajor(), 3u);
    EXPECT_EQ(version.GetMinor(), 1u);
    EXPECT_EQ(version.GetPatch(), 1u);
    EXPECT_EQ(landscape->GetSettings()->GetFirmwareVersionOne().GetVersion(), 37);
    EXPECT_EQ(landscape->GetSettings()->GetFirmwareVersionTwo().GetVersion(), 37);
}

TEST(LandscapeAssembler, LaterPieceOfTheSameIdReplacesTheEarlier)
{
    LandscapeAssembler assembler;
    std::vector<LandscapeAssembler::Piece> pieces;
    pieces.push_back(DevicePiece("DeviceService", {1}, s_Start));
    pieces.push_back(DevicePiece("DeviceService", {2}, s_Start));
    assembler.Gather(pieces);
    // Already 1 before any build: the replacement happens in Gather, keyed by the id of the piece.
    EXPECT_EQ(assembler.GetGatheredCount(), 1u);
    const auto landscape = BuildWith(assembler, s_Start);
    const auto& gloves = landscape->GetGloveDevices()->GetGloves();
    // The whole piece is replaced, not merged glove by glove, so glove 1 disappears with the
    // earlier one.
    EXPECT_EQ(gloves.count(1), 0u);
    EXPECT_EQ(gloves.count(2), 1u);
}

TEST(LandscapeAssembler, PiecesExpireFiveSecondsAfterTheyWereHandedIn)
{
    struct Case
    {
        std::chrono::milliseconds age;
        bool kept;
    };
    // The limit itself counts as expired: 4999 ms is kept, 5000 ms is not.
    const Case cases[] = {{0ms, true}, {4900ms, true}, {4999ms, true}, {5000ms, false}, {60s, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.age.count());
        // A new assembler for each case, so a piece kept by one case cannot be found by the next.
        LandscapeAssembler assembler;
        std::vector<LandscapeAssembler::Piece> pieces;
        pieces.push_back(DevicePiece("DeviceService", {7}, s_Start - c.age));
        assembler.Gather(pieces);
        const auto landscape = BuildWith(assembler, s_Start);
        EXPECT_EQ(landscape->GetGloveDevices()->GetGloves().count(7), c.kept ? 1u : 0u);
        // An expired piece is removed, not just skipped. Gather gets no current time, so it is the
        // build that drops it.
        EXPECT_EQ(assembler.GetGatheredCount(), c.kept ? 1u : 0u);
    }
}

TEST(LandscapeAssembler, PiecesOfKindsThatAreNotMergedAreKeptButAddNothing)
{
    KalvoTest::CountingPiece::ResetCounts();
    {
        LandscapeAssembler assembler;
        std::vector<LandscapeAssembler::Piece> pieces;
        pieces.push_back({std::make_unique<TimeLandscape>("SomeTime"), s_Start});
        // Claims to be a device piece without being one: never merged as one.
        pieces.push_back({std::make_unique<KalvoTest::CountingPiece>("Impostor"), s_Start});
        pieces.push_back(DevicePiece("DeviceService", {3}, s_Start));
        assembler.Gather(pieces);
        const auto landscape = BuildWith(assembler, s_Start);
        // The two other pieces stay stored and only expire like the rest; storing does not depend
        // on the kind.
        EXPECT_EQ(assembler.GetGatheredCount(), 3u);
        EXPECT_EQ(landscape->GetGloveDevices()->GetGloves().size(), 1u);
        // Each piece was received at s_Start and is now exactly 5 s old, so this build drops all
        // three.
        BuildWith(assembler, s_Start + 5s);
        EXPECT_EQ(assembler.GetGatheredCount(), 0u);
    }
    // Checked after the assembler is gone; the stored piece must be destroyed as its own type, or
    // the count would not return to 0.
    EXPECT_EQ(KalvoTest::CountingPiece::s_Alive.load(), 0);
}

TEST(LandscapeAssembler, OnlyGlovesWithCurrentFramesAreNoLongerExcluded)
{
    LandscapeAssembler assembler;
    std::vector<LandscapeAssembler::Piece> pieces;
    pieces.push_back(DevicePiece("DeviceService", {10, 11}, s_Start));
    assembler.Gather(pieces);
    // Glove 99 has current frames but is in no device piece. Frames only clear the flag of listed
    // gloves, so the landscape still has two.
    const auto landscape = BuildWith(assembler, s_Start, {11, 99});
    const auto& gloves = landscape->GetGloveDevices()->GetGloves();
    ASSERT_EQ(gloves.size(), 2u);
    EXPECT_TRUE(gloves.at(10)->GetExcluded());
    EXPECT_FALSE(gloves.at(11)->GetExcluded());
}

TEST(LandscapeAssembler, AddsRowsForSkeletonsTrackersAndKeepsTheUsers)
{
    LandscapeAssembler assembler;
    // Marked with auto assignment and one user, so a fresh empty user section in the result would
    // be noticed.
    auto users = std::make_unique<UserLandscape>("Users", true);
    users->AddUserLandscapeData(new UserLandscapeData(5, "Ana", 0, 1, 2));
    const std::vector<SkeletonLandscapeData> skeletons{
        SkeletonLandscapeData(1, 1, 0, SkeletonType::Hand, "hand_l", false),
        SkeletonLandscapeData(2, 1, 5, SkeletonType::Hand, "hand_r", true)};
    // Handed over by pointer, so it has to live until Build returns.
    const Tracker left("left-tracker", TrackerType::LeftHand, glm::vec3(0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    // The user section is moved in; from here on it can only be read through the landscape.
    const auto landscape = assembler.Build(s_Start, std::move(users), skeletons, {&left}, {});
    EXPECT_TRUE(landscape->GetUsers()->GetAutoUserAssignment());
    EXPECT_EQ(landscape->GetUsers()->GetUserLandscapeData().size(), 1u);
    EXPECT_EQ(landscape->GetSkeletons()->GetSkeletonLandscapeDataPtr().size(), 2u);
    const auto& trackers = landscape->GetTrackers()->GetTrackerLandscapeDataPtr();
    ASSERT_EQ(trackers.size(), 1u);
    // The row carries the id of the tracker, by which it can be matched to its data.
    EXPECT_EQ(trackers.front().GetID(), "left-tracker");
}
} // namespace
} // namespace LandscapeAssemblerTests
