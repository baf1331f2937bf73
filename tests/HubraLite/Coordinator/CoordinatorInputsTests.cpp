/*
 * Hands inputs to a CoordinatorService directly and checks who owns them, when they take effect
 * and what the queries answer. An object passed as a raw pointer to an Add call belongs to the
 * coordinator from then on, also while its thread does not run; the CloneAndAdd calls leave the
 * caller's object with the caller. Ticks run on the coordinator's own thread, so tests that need
 * one call Start, poll with WaitUntil and end with Stop(true). CountedProfile makes ownership
 * visible as a number of living instances.
 */
#include <atomic>
#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "HubraLite/Callbacks/IStreamPublisher.h"
#include "HubraLite/Coordinator/CoordinatorService.h"
#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Definitions/Streams.h"
#include "HubraLite/Definitions/Tracker.h"
#include "tests/support/TestSupport.h"

namespace CoordinatorInputsTests
{
namespace
{
using HubraLite::Coordinator::CoordinatorService;
using HubraLite::Definitions::DeviceClassType;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::DeviceLandscape;
using HubraLite::Definitions::DeviceUpdateStatus;
using HubraLite::Definitions::Glove;
using HubraLite::Definitions::GloveInfo;
using HubraLite::Definitions::GloveLandscapeData;
using HubraLite::Definitions::PairedState;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Timestamp;
using HubraLite::Definitions::Version;
using HubraLite::Definitions::Calibration::GloveProfile;
using HubraLite::Definitions::Calibration::GloveProfileType;
using KalvoTest::WaitUntil;

// A profile that counts the instances alive.
class CountedProfile : public GloveProfile
{
public:
    // Atomic because the test creates profiles while the coordinator's thread may destroy others.
    static inline std::atomic<int> s_Alive{0};

    explicit CountedProfile(Side side = Side::Left)
        : GloveProfile(GloveProfileType::Veldra, std::chrono::system_clock::now(), side)
    {
        ++s_Alive;
    }
    // Copies have to count themselves too: the destructor subtracts for each instance, so an
    // uncounted copy would push the number too low.
    CountedProfile(const CountedProfile& other) : GloveProfile(other) { ++s_Alive; }
    ~CountedProfile() override { --s_Alive; }
    // Returns the derived type, so a copy made through the base class is counted as well.
    GloveProfile* Clone() const override { return new CountedProfile(*this); }
};

class CoordinatorInputsTest : public ::testing::Test
{
protected:
    // The counter is static and outlives a test; without the reset, a profile leaked by one test
    // would shift the numbers of the next.
    void SetUp() override { CountedProfile::s_Alive = 0; }
};

TEST_F(CoordinatorInputsTest, OwnedInputsAreDestroyedWhileTheServiceDoesNotRun)
{
    CoordinatorService coordinator(nullptr, nullptr);
    coordinator.AddGloveProfile(1, new CountedProfile());
    coordinator.AddUserGloveProfile(2, new CountedProfile());
    coordinator.AddTrackerData(new HubraLite::Definitions::Tracker());
    coordinator.AddGestureData(new HubraLite::Definitions::GestureStream());
    // Read without waiting: no thread runs that could destroy the profiles later, so both must be
    // gone once the calls have returned.
    EXPECT_EQ(CountedProfile::s_Alive.load(), 0);
    // A null profile has to be accepted as well; the check is simply that the call returns.
    coordinator.AddGloveProfile(1, nullptr);
}

TEST_F(CoordinatorInputsTest, OneProfileIsKeptPerGloveAndPerUserSideAndKind)
{
    {
        // The inner scope destroys the coordinator before the final count below.
        CoordinatorService coordinator(nullptr, nullptr);
        coordinator.Start();
        // Whether the second call replaces the first while it waits or after
        // a tick took it, one profile of the glove is left.
        coordinator.AddGloveProfile(7, new CountedProfile());
        coordinator.AddGloveProfile(7, new CountedProfile());
        // Both profiles exist before the polling starts, so the count goes from 2 to 1 only when
        // the replaced one is destroyed.
        EXPECT_TRUE(WaitUntil([] { return CountedProfile::s_Alive.load() == 1; }));
        // User profiles: one per side and kind; a second left replaces the
        // first, the right one stays.
        coordinator.AddUserGloveProfile(3, new CountedProfile(Side::Left));
        coordinator.AddUserGloveProfile(3, new CountedProfile(Side::Right));
        coordinator.AddUserGloveProfile(3, new CountedProfile(Side::Left));
        // Five profiles were handed in and two replaced: one for glove 7 plus a left and a right
        // one for user 3 leaves 3.
        EXPECT_TRUE(WaitUntil([] { return CountedProfile::s_Alive.load() == 3; }));
        coordinator.Stop(true);
    }
    // The three kept profiles go at the latest with the coordinator.
    EXPECT_EQ(CountedProfile::s_Alive.load(), 0);
}

TEST_F(CoordinatorInputsTest, FirstLandscapeComesWithTheFirstTickAndListsTheDevicePiece)
{
    CoordinatorService coordinator(nullptr, nullptr);
    EXPECT_EQ(coordinator.GetCurrentLandscape(), nullptr);
    coordinator.Start();
    // Fatal on failure, because the lambda below uses the landscape without a null check.
    ASSERT_TRUE(WaitUntil([&] { return coordinator.GetCurrentLandscape() != nullptr; }));

    DeviceLandscape piece("DeviceService");
    for (const uint32_t id : {0x10u, 0x11u})
    {
        // Both gloves start out excluded (the last argument), so a cleared flag can only come from
        // arriving frames.
        piece.AddGlove(new GloveLandscapeData(id, DeviceClassType::Glove, DeviceFamilyType::Tarvi3, Side::Left, false,
                                              PairedState::Paired, 0, Version(1, 0, 0), Version(1, 0, 0), Timestamp(),
                                              DeviceUpdateStatus::None, 100, 0, {}, Timestamp(), true));
    }
    // Frames keep arriving for 0x10 only: it is handed on, 0x11 stays
    // excluded.
    Glove glove(GloveInfo(0x10, Side::Left, DeviceFamilyType::Tarvi3), nullptr);
    // Reads the newest landscape on each call. A glove that is not listed yet gives false for
    // either flag, so the polling simply goes on.
    auto listed = [&](uint32_t id, bool excluded) {
        const auto landscape = coordinator.GetCurrentLandscape();
        const auto& gloves = landscape->GetGloveDevices()->GetGloves();
        const auto entry = gloves.find(id);
        return entry != gloves.end() && entry->second->GetExcluded() == excluded;
    };
    // Piece and frame are handed in again on every poll: a landscape is built only about once a
    // second, and 0x10 needs a current frame at that moment.
    ASSERT_TRUE(WaitUntil(
        [&] {
            coordinator.CloneAndAddLandscapeData(&piece);
            coordinator.CloneAndAddGloveData(&glove);
            return listed(0x10, false) && listed(0x11, true);
        }));
    coordinator.Stop(true);
}

// Counts the gesture streams the coordinator publishes; every other stream is
// dropped. Threads: the coordinator publishes, the test reads the count.
class GestureCountingPublisher final : public HubraLite::IStreamPublisher
{
public:
    void PublishSkeletonStream(std::shared_ptr<HubraLite::Definitions::SkeletonStream>, bool) override {}
    void PublishRawSkeletonStream(std::shared_ptr<HubraLite::Definitions::SkeletonStream>, bool) override {}
    void PublishErgonomicStream(std::shared_ptr<HubraLite::Definitions::ErgonomicsStream>, bool) override {}
    void PublishGestureStream(std::shared_ptr<HubraLite::Definitions::GestureStream>, bool) override { ++gestures; }
    void PublishExtraDataStream(std::shared_ptr<HubraLite::Definitions::ExtraDataStream>, bool) override {}
    void PublishRawDeviceDataStream(std::shared_ptr<HubraLite::Definitions::RawDeviceDataStream>, bool) override {}
    void PublishLandscapeStream(std::shared_ptr<HubraLite::Definitions::Landscape>, bool) override {}
    void WakeIfQueued() override {}

    std::atomic<int> gestures{0};
};

// A gesture stream handed in while a glove streams waits for the tick of the
// glove's next frame; when no frame comes any more, it goes out at the end of
// the hold all the same, and without a glove at once.
TEST_F(CoordinatorInputsTest, AGestureStreamGoesOutWhenTheGloveItWaitsForStops)
{
    // Declared before the coordinator and so destroyed after it, since the coordinator's thread
    // calls into it.
    GestureCountingPublisher publisher;
    CoordinatorService coordinator(&publisher, nullptr);
    coordinator.Start();
    coordinator.AddGestureData(new HubraLite::Definitions::GestureStream());
    // No glove has sent a frame yet, so this stream has nothing to wait for. The exact count gives
    // the second half a known start.
    ASSERT_TRUE(WaitUntil([&] { return publisher.gestures.load() == 1; }));

    // A frame without raw data is enough here; only its arrival matters.
    Glove glove(GloveInfo(0x10, Side::Left, DeviceFamilyType::Tarvi3), nullptr);
    coordinator.CloneAndAddGloveData(&glove);
    coordinator.AddGestureData(new HubraLite::Definitions::GestureStream());
    // No second frame is handed in, so the count reaches 2 only if the stream does not depend on
    // one.
    EXPECT_TRUE(WaitUntil([&] { return publisher.gestures.load() == 2; }));
    coordinator.Stop(true);
}

TEST_F(CoordinatorInputsTest, AnotherCoordinatorReplacesTheSingletonUntilItIsDestroyed)
{
    auto first = std::make_unique<CoordinatorService>(nullptr, nullptr);
    EXPECT_EQ(CoordinatorService::GetSingleton(), first.get());
    auto second = std::make_unique<CoordinatorService>(nullptr, nullptr);
    EXPECT_EQ(CoordinatorService::GetSingleton(), second.get());
    // The older instance goes first: its destructor must leave the singleton alone, because that
    // already points to the second.
    first.reset();
    EXPECT_EQ(CoordinatorService::GetSingleton(), second.get());
    second.reset();
    EXPECT_EQ(CoordinatorService::GetSingleton(), nullptr);
}

TEST_F(CoordinatorInputsTest, SkeletonQueriesForUnknownIds)
{
    CoordinatorService coordinator(nullptr, nullptr);
    // Starts at a value other than 0, so the check below shows that a failed query overwrites the
    // output.
    uint32_t glove = 5;
    EXPECT_FALSE(coordinator.GetGloveFromSkeleton(99, Side::Left, glove));
    EXPECT_EQ(glove, 0u);
    // An unknown skeleton id is reported as result 13, not ignored.
    EXPECT_EQ(coordinator.UnloadSkeleton(99), 13u);
    uint32_t id = 7;
    // A null skeleton gives result 1 and sets the id from 7 to 0, so the caller is not left with a
    // stale id.
    EXPECT_EQ(coordinator.LoadSkeleton(nullptr, id), 1u);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(coordinator.GetRawSkeletonInfo(0x10), nullptr);
}
} // namespace
} // namespace CoordinatorInputsTests
