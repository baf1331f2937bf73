#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Coordinator/ICoordinatorInputs.h"
#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Definitions/Landscape/GestureLandscape.h"
#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "HubraLite/Definitions/Streams.h"
#include "HubraLite/Gestures/GestureService.h"
#include "tests/HubraLite/ServiceTestChecks.h"
#include "tests/support/TestSupport.h"

namespace GestureServiceTests
{
using HubraLite::Definitions::ErgonomicsData;
using HubraLite::Definitions::ErgonomicsDataType;
using HubraLite::Definitions::ErgonomicsStream;
using HubraLite::Definitions::Landscape;
using HubraLite::Gestures::GestureService;
using KalvoTest::HasThreadNamed;
using KalvoTest::NoThreadNamed;
using KalvoTest::WaitUntil;

namespace
{
using KalvoTest::EmptyLandscape;
const std::string s_ThreadName = "Gestures";


std::shared_ptr<ErgonomicsStream> StreamWithTwoRecords()
{
    auto stream = std::make_shared<ErgonomicsStream>();
    for (uint32_t id : {11u, 12u})
    {
        auto* record = new ErgonomicsData(id, false);
        record->AddData(ErgonomicsDataType::LeftThumbMCPSpread, 12.5f);
        record->AddData(ErgonomicsDataType::LeftIndexMCPStretch, -3.0f);
        stream->AddData(record);
    }
    return stream;
}
} // namespace

TEST(GestureServiceTest, KeepsTheLatestLandscapeOnlyWhileRunning)
{
    GestureService service;
    KalvoTest::ExpectKeepsTheLatestLandscapeOnlyWhileRunning(service);
}

// The service has no accessor for the ergonomics it keeps, so this checks what
// is visible from outside: the service never holds on to the caller's stream,
// and the caller may change or drop its stream right after handing it in while
// the service keeps (and finally deletes) its own copy. The sanitizers catch a
// copy that shares records with the caller's stream.
TEST(GestureServiceTest, KeepsItsOwnCopyOfTheErgonomicsNotTheCallersStream)
{
    auto service = std::make_unique<GestureService>();

    auto ignored = StreamWithTwoRecords();
    service->AddErgonomicsData(ignored);
    EXPECT_EQ(ignored.use_count(), 1);

    service->Start();
    for (int handIn = 0; handIn < 3; ++handIn)
    {
        auto stream = StreamWithTwoRecords();
        service->AddErgonomicsData(stream);
        EXPECT_EQ(stream.use_count(), 1) << handIn;

        // The caller changes and then drops its stream at once.
        ASSERT_TRUE(stream->RemoveData(0));
        stream->AddData(new ErgonomicsData(99, true));
        stream.reset();
    }
    service->AddErgonomicsData(nullptr);

    // The last copy is still pending when the running service is destroyed.
    service.reset();
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed(s_ThreadName); }));
}

namespace
{
using HubraLite::Definitions::DeviceClassType;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::DeviceLandscape;
using HubraLite::Definitions::DeviceUpdateStatus;
using HubraLite::Definitions::GenericLandscape;
using HubraLite::Definitions::GestureLandscape;
using HubraLite::Definitions::GestureStream;
using HubraLite::Definitions::GloveLandscapeData;
using HubraLite::Definitions::PairedState;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Timestamp;
using HubraLite::Definitions::Version;

// Records what the gesture service hands the coordinator (on the thread that
// ticks the service; these tests tick it themselves).
class RecordingCoordinator : public HubraLite::Coordinator::ICoordinatorInputs
{
public:
    void CloneAndAddGloveData(const HubraLite::Definitions::Glove*) override {}
    void CloneAndAddLandscapeData(const GenericLandscape* piece) override
    {
        ASSERT_NE(piece, nullptr);
        pieces.emplace_back(piece->Clone());
    }
    void AddGloveProfile(uint32_t, HubraLite::Definitions::Calibration::GloveProfile*) override {}
    void AddUserGloveProfile(uint32_t, HubraLite::Definitions::Calibration::GloveProfile*) override {}
    void AddTrackerData(HubraLite::Definitions::Tracker*) override {}
    void AddGestureData(GestureStream* stream) override { streams.emplace_back(stream); }
    uint32_t LoadSkeleton(HubraLite::Definitions::Skeleton*, uint32_t& id) override
    {
        id = 0;
        return 1;
    }
    uint32_t UnloadSkeleton(uint32_t) override { return 13; }

    std::vector<std::unique_ptr<GenericLandscape>> pieces;
    std::vector<std::unique_ptr<GestureStream>> streams;
};

// A gesture service ticked by the test, without its thread.
class DrivenGestureService : public GestureService
{
public:
    using GestureService::GetSecondsUntilNextDuty;
    using GestureService::StoreErgonomics;
    using GestureService::StoreLandscape;
    using GestureService::Update;
};

std::shared_ptr<Landscape> LandscapeWithGloves(const std::vector<std::pair<uint32_t, Side>>& gloves)
{
    auto* devices = new DeviceLandscape("Devices");
    for (const auto& [id, side] : gloves)
    {
        devices->AddGlove(new GloveLandscapeData(id, DeviceClassType::Glove, DeviceFamilyType::VeldraPro, side, false,
                                                 PairedState::Paired, 0, Version(), Version(), Timestamp(),
                                                 DeviceUpdateStatus::None, 0, 0, {}, Timestamp(), false));
    }
    return std::make_shared<Landscape>(devices, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// One glove record per id: every finger straight (a "Flat" hand) on the
// given hand's types, or a per-user record.
ErgonomicsStream FlatHands(const std::vector<uint32_t>& gloveIDs, int offset = 0, bool userIDs = false)
{
    ErgonomicsStream stream;
    for (uint32_t id : gloveIDs)
    {
        auto* record = new ErgonomicsData(id, userIDs);
        for (int type : {6, 7, 8, 10, 11, 12, 14, 15, 16, 18, 19, 20})
        {
            record->AddData(static_cast<ErgonomicsDataType>(type + offset), 5.0f);
        }
        stream.AddData(record);
    }
    return stream;
}

const std::vector<std::pair<uint32_t, std::string>> s_Gestures = {{1, "Fist"},  {2, "Flat"}, {3, "Birdie"},
                                                                  {4, "Index"}, {5, "Gun"},  {6, "Grab"}};
} // namespace

TEST(GestureServiceTest, FirstTickPublishesTheGestureLandscapeAndThenEverySecond)
{
    RecordingCoordinator coordinator;
    DrivenGestureService service;
    service.SetCoordinator(&coordinator);
    ASSERT_EQ(service.GetGestures().size(), s_Gestures.size());

    service.Update(0.001);
    ASSERT_EQ(coordinator.pieces.size(), 1u);
    const auto* piece = dynamic_cast<const GestureLandscape*>(coordinator.pieces[0].get());
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(piece->GetID(), "JesterService");
    ASSERT_EQ(piece->GetGestureLandscapeData().size(), s_Gestures.size());
    for (const auto& [id, name] : s_Gestures)
    {
        const auto entry = piece->GetGestureLandscapeData().find(id);
        ASSERT_NE(entry, piece->GetGestureLandscapeData().end()) << id;
        EXPECT_EQ(entry->second.GetID(), id);
        EXPECT_EQ(entry->second.GetName(), name);
    }
    // Without a landscape nothing is rated.
    EXPECT_TRUE(coordinator.streams.empty());
    EXPECT_NEAR(service.GetSecondsUntilNextDuty(), 0.1, 1e-6);

    for (int tick = 0; tick < 9; ++tick)
    {
        service.Update(0.11);
    }
    EXPECT_EQ(coordinator.pieces.size(), 1u);
    service.Update(0.11);
    EXPECT_EQ(coordinator.pieces.size(), 2u);
}

TEST(GestureServiceTest, RatesTheNewestStreamOfKnownGlovesEveryTenthOfASecond)
{
    RecordingCoordinator coordinator;
    DrivenGestureService service;
    service.SetCoordinator(&coordinator);

    // Ergonomics before any landscape wait.
    service.StoreErgonomics(FlatHands({21}));
    service.Update(0.001);
    EXPECT_TRUE(coordinator.streams.empty());

    service.StoreLandscape(LandscapeWithGloves({{21, Side::Left}, {22, Side::Right}}));
    service.Update(0.05);
    EXPECT_TRUE(coordinator.streams.empty()) << "not due yet";
    service.Update(0.06);
    ASSERT_EQ(coordinator.streams.size(), 1u);
    ASSERT_EQ(coordinator.streams[0]->GetData().size(), 1u);
    EXPECT_EQ(coordinator.streams[0]->GetData()[0]->GetID(), 21u);

    // Two streams within one step: only the second is rated. It holds a user
    // record, a glove missing from the landscape and both known gloves, the
    // right one with its angles on the right hand.
    service.StoreErgonomics(FlatHands({21}));
    ErgonomicsStream newest = FlatHands({22}, 20);
    for (auto* extra : {new ErgonomicsData(21, true), new ErgonomicsData(99, false), new ErgonomicsData(21, false)})
    {
        newest.AddData(extra);
    }
    service.StoreErgonomics(newest);
    service.Update(0.11);
    ASSERT_EQ(coordinator.streams.size(), 2u);
    const auto& rated = coordinator.streams[1]->GetData();
    ASSERT_EQ(rated.size(), 2u);
    EXPECT_EQ(rated[0]->GetID(), 22u);
    EXPECT_FALSE(rated[0]->IsUserID());
    EXPECT_FLOAT_EQ(rated[0]->GetData().at(2), 1.0f) << "a flat right hand";
    EXPECT_EQ(rated[1]->GetID(), 21u);
    EXPECT_EQ(rated[1]->GetData().at(2), 0.0f) << "an empty record";
    for (const auto& probabilities : rated)
    {
        ASSERT_EQ(probabilities->GetData().size(), s_Gestures.size());
        uint32_t expectedID = 1;
        for (const auto& [id, rating] : probabilities->GetData())
        {
            EXPECT_EQ(id, expectedID++);
            EXPECT_GE(rating, 0.0f);
            EXPECT_LE(rating, 1.0f);
        }
    }

    // Nothing new: no stream. A stream with no qualifying record: an empty one.
    service.Update(0.11);
    EXPECT_EQ(coordinator.streams.size(), 2u);
    service.StoreErgonomics(FlatHands({21}, 0, true));
    service.Update(0.11);
    ASSERT_EQ(coordinator.streams.size(), 3u);
    EXPECT_TRUE(coordinator.streams[2]->GetData().empty());
}

TEST(GestureServiceTest, AGloveOfNeitherSideIsRatedOnLeftTypesExceptForTheGrab)
{
    GestureService service;
    const auto landscape = LandscapeWithGloves({{5, Side::Centre}});
    ErgonomicsStream stream = FlatHands({5});
    const auto rated = service.RateGloves(stream, *landscape);
    ASSERT_EQ(rated->GetData().size(), 1u);
    const auto& ratings = rated->GetData()[0]->GetData();
    EXPECT_FLOAT_EQ(ratings.at(2), 1.0f) << "Flat read on the left-hand types";
    // The grab reads the right-hand types, all missing: the thumb's curl at 0
    // degrees alone.
    EXPECT_NEAR(ratings.at(6), 1.0f / 15.0f, 1e-6);
}

TEST(GestureServiceTest, WithoutACoordinatorTheCountdownsStillRestart)
{
    DrivenGestureService service;
    service.StoreLandscape(LandscapeWithGloves({{21, Side::Left}}));
    service.StoreErgonomics(FlatHands({21}));
    service.Update(0.001);
    EXPECT_NEAR(service.GetSecondsUntilNextDuty(), 0.1, 1e-6);
    service.Update(0.1);
    EXPECT_NEAR(service.GetSecondsUntilNextDuty(), 0.1, 1e-6);
    service.Update(0.05);
    EXPECT_NEAR(service.GetSecondsUntilNextDuty(), 0.05, 1e-6);
}
} // namespace GestureServiceTests
