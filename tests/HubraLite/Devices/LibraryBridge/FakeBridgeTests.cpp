/*
 * Runs the fake bridge against a device service that notes every record offered to it and whether
 * it was accepted. The bridge's worker thread offers a glove connect until the service takes it,
 * then streams flex and IMU records at a fixed pattern of ticks. The tests wait on the counts of
 * accepted and refused offers, and then compare the recorded offers with a computed sequence. The
 * service is declared before the bridge, because the worker calls into it until the bridge is
 * destroyed. Thread names show whether the workers have ended.
 */
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Devices/LibraryBridge/FakeBridge.h"
#include "HubraLite/Devices/LibraryBridge/ILibraryBridge.h"
#include "HubraLite/Devices/LibraryData/DeviceConnect.h"
#include "HubraLite/Devices/LibraryData/FlexData.h"
#include "HubraLite/Devices/LibraryData/IMUData.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace FakeBridgeTests
{
using HubraLite::Definitions::DeviceClassType;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Settings::SettingsLocation;
using HubraLite::Devices::DeviceService;
using HubraLite::Devices::LibraryBridge::BridgeType;
using HubraLite::Devices::LibraryBridge::FakeBridge;
using HubraLite::Devices::LibraryBridge::ILibraryBridge;
using HubraLite::Devices::LibraryData::BaseLibraryData;
using HubraLite::Devices::LibraryData::DeviceConnect;
using HubraLite::Devices::LibraryData::FlexData;
using HubraLite::Devices::LibraryData::IMUData;
using HubraLite::Devices::LibraryData::LibraryDataType;
using KalvoTest::HasThreadNamed;
using KalvoTest::NoThreadNamed;
using KalvoTest::LogCapture;
using KalvoTest::WaitUntil;

namespace
{
constexpr int s_Error = 3;
constexpr uint32_t s_GloveID = 0x12345678;
// The tests find running workers by these names, so a renamed thread would make the checks that it
// is gone pass without proving anything.
const std::string s_BridgeThread = "FakeBridge";
const std::string s_ServiceThread = "Devices";

// What the service was offered: the record's contents, read before the
// service took it, and whether it was accepted.
struct Offer
{
    LibraryDataType type = LibraryDataType::Invalid;
    uint32_t deviceID = 0;
    // Kept for its address alone and not dereferenced: it is still compared after the bridge has
    // been destroyed.
    const void* source = nullptr;
    bool accepted = false;
    std::vector<float> flex;
    std::vector<glm::quat> imu;
    uint64_t serial = 0;
    // This default and haptics = true differ from what the fake glove reports, so a connect that
    // was not read fails the checks.
    uint32_t dongleID = 0xFFFFFFFF;
    DeviceClassType classType = DeviceClassType::Unknown;
    DeviceFamilyType family = DeviceFamilyType::Unknown;
    Side side = Side::Invalid;
    bool haptics = true;
};

// A device service that notes every record a bridge offers it before taking
// it the usual way.
class RecordingDeviceService final : public DeviceService
{
public:
    explicit RecordingDeviceService(const std::string& folder) : DeviceService(LocationIn(folder)) {}
    // Stops the service while m_Mutex and m_Offers still exist, since the override above the base
    // class uses both.
    ~RecordingDeviceService() override { Stop(true); }

    bool AddIncomingLibraryData(BaseLibraryData* data) override
    {
        // Has to come first: an accepted record belongs to the service, which may already have
        // deleted it when the call below returns.
        Offer offer = Describe(*data);
        offer.accepted = DeviceService::AddIncomingLibraryData(data);
        // Locked after the service has answered, so the lock is not held while service code runs.
        // An offer is therefore counted a moment after it was accepted or refused.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Offers.push_back(offer);
        return offer.accepted;
    }

    std::vector<Offer> Offers() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Offers;
    }

    // Counts the accepted offers for true and the refused ones for false; the tests poll it while
    // the worker is adding to the list.
    size_t Count(bool accepted) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        size_t count = 0;
        for (const Offer& offer : m_Offers)
        {
            count += offer.accepted == accepted ? 1 : 0;
        }
        return count;
    }

private:
    static SettingsLocation LocationIn(const std::string& folder)
    {
        SettingsLocation location;
        location.SetDirectory(KalvoTest::TempRoot() + "/" + folder + "/");
        return location;
    }

    static Offer Describe(const BaseLibraryData& data)
    {
        Offer offer;
        offer.type = data.GetType();
        offer.deviceID = data.GetDeviceID();
        offer.source = data.GetSourceLibrary();
        // A cast to the wrong type gives null, so fields that do not belong to the record's type
        // keep their defaults.
        if (const auto* connect = dynamic_cast<const DeviceConnect*>(&data))
        {
            offer.serial = connect->GetSerialNumber();
            offer.dongleID = connect->GetDongleID();
            offer.classType = connect->GetClassType();
            offer.family = connect->GetFamilyType();
            offer.side = connect->GetSide();
            offer.haptics = connect->HasHaptics();
        }
        if (const auto* flex = dynamic_cast<const FlexData*>(&data))
        {
            offer.flex = flex->GetData();
        }
        if (const auto* imu = dynamic_cast<const IMUData*>(&data))
        {
            offer.imu = imu->GetData();
        }
        return offer;
    }

    mutable std::mutex m_Mutex;
    std::vector<Offer> m_Offers;
};

// The records of data ticks 1 to ticks, in the order the bridge sends them:
// flex on ticks that are no multiple of 3, IMU on odd ticks.
std::vector<Offer> ExpectedDataOffers(uint32_t ticks)
{
    std::vector<Offer> expected;
    for (uint32_t tick = 1; tick <= ticks; ++tick)
    {
        // Ticks 1 to 6 give flex and IMU, flex, IMU, flex, flex and IMU, and nothing on tick 6.
        // Where a tick has both, flex goes first.
        if (tick % 3 != 0)
        {
            Offer flex;
            flex.type = LibraryDataType::FlexData;
            // The test compares these floats exactly, so the arithmetic matters: a division by 100
            // could round differently from this multiplication.
            flex.flex.assign(10, static_cast<float>(tick % 100) * 0.01f);
            expected.push_back(flex);
        }
        if (tick % 2 != 0)
        {
            Offer imu;
            imu.type = LibraryDataType::IMUData;
            // The constructor takes w first, so w ramps and z stays 1. The division is done in
            // double and then narrowed, which again matters for the exact comparison.
            imu.imu.assign(6, glm::quat(static_cast<float>((tick % 255) / 255.0), 0.0f, 0.0f, 1.0f));
            expected.push_back(imu);
        }
    }
    return expected;
}
} // namespace

TEST(FakeBridgeTest, InitNeedsADeviceServiceAndStartsOneWorker)
{
    {
        LogCapture log;
        FakeBridge bridge;
        // With no service set, Init fails with a single error line and leaves no worker running.
        EXPECT_FALSE(bridge.Init());
        EXPECT_EQ(log.Count("Init - No Device Service", s_Error), 1u);
        EXPECT_EQ(log.Lines().size(), 1u);
        EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed(s_BridgeThread); }));
    }

    // Not started, so it refuses whatever it is offered. It is declared outside the blocks below
    // so that it outlives both bridges.
    RecordingDeviceService service("init");
    {
        LogCapture log;
        FakeBridge bridge;
        bridge.SetDeviceService(&service);
        ASSERT_TRUE(bridge.Init());
        EXPECT_TRUE(WaitUntil([] { return HasThreadNamed(s_BridgeThread); }));
        // A second Init is refused with one error. The worker of the first one goes on, as the
        // refused offer awaited below shows.
        EXPECT_FALSE(bridge.Init());
        EXPECT_EQ(log.Count("Init - ", s_Error), 1u);
        EXPECT_TRUE(WaitUntil([&] { return service.Count(false) >= 1; }));
    }
    // The bridge has left its scope, and its worker must end although no offer was ever accepted.
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed(s_BridgeThread); }));

    // Destroyed right after Init: the worker still ends.
    {
        FakeBridge bridge;
        bridge.SetDeviceService(&service);
        ASSERT_TRUE(bridge.Init());
    }
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed(s_BridgeThread); }));
}

TEST(FakeBridgeTest, OffersTheGloveUntilAcceptedThenStreamsRampingFlexAndIMURecords)
{
    RecordingDeviceService service("stream");
    auto bridge = std::make_unique<FakeBridge>();
    // Converted to the interface first, because the address of a base can differ from that of the
    // whole object and the records carry the interface pointer.
    const void* source = static_cast<ILibraryBridge*>(bridge.get());
    bridge->SetDeviceService(&service);
    ASSERT_TRUE(bridge->Init());

    // A service that does not run yet refuses the connect, which comes again
    // and again, with nothing else.
    ASSERT_TRUE(WaitUntil([&] { return service.Count(false) >= 3; }));
    // Started after at least three refusals, so the list is sure to begin with refused connects.
    service.Start();
    // 110 data ticks give 110 - 36 flex and 55 IMU records.
    constexpr uint32_t s_Ticks = 110;
    // 74 flex and 55 IMU records make 129, or 130 with the connect. Going past tick 100 lets the
    // flex ramp wrap to 0.
    const std::vector<Offer> expectedData = ExpectedDataOffers(s_Ticks);
    ASSERT_TRUE(WaitUntil([&] { return service.Count(true) >= 1 + expectedData.size(); }, std::chrono::seconds(20)));
    // The bridge goes before the service stops, so no record meets a stopped service and every
    // offer after the connect must have been accepted.
    bridge.reset();
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed(s_BridgeThread); }));
    service.Stop(true);

    const std::vector<Offer> offers = service.Offers();
    // Becomes the index of the first accepted offer, the connect; everything before it must be a
    // refused connect.
    size_t first = 0;
    while (first < offers.size() && !offers[first].accepted)
    {
        EXPECT_EQ(offers[first].type, LibraryDataType::DeviceConnect) << first;
        ++first;
    }
    ASSERT_GE(first, 3u);
    // The worker may have sent more than the 110 ticks before it ended, so extra records are fine.
    // Fewer would make the indexing below run past the end.
    ASSERT_GE(offers.size(), first + 1 + expectedData.size());

    for (size_t i = 0; i < offers.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(offers[i].deviceID, s_GloveID);
        EXPECT_EQ(offers[i].source, source);
        EXPECT_EQ(offers[i].accepted, i >= first);
    }

    const Offer& connect = offers[first];
    EXPECT_EQ(connect.type, LibraryDataType::DeviceConnect);
    EXPECT_EQ(connect.serial, s_GloveID);
    EXPECT_EQ(connect.dongleID, s_GloveID) << "a wired glove is its own dongle";
    EXPECT_EQ(connect.classType, DeviceClassType::Glove);
    EXPECT_EQ(connect.family, DeviceFamilyType::Tarvi3);
    EXPECT_EQ(connect.side, Side::Left);
    EXPECT_FALSE(connect.haptics);

    for (size_t i = 0; i < expectedData.size(); ++i)
    {
        SCOPED_TRACE(i);
        const Offer& actual = offers[first + 1 + i];
        const Offer& expected = expectedData[i];
        // Stops at the first wrong type: one missing or extra record shifts all that follow, and
        // the rest would be noise.
        ASSERT_EQ(actual.type, expected.type);
        EXPECT_EQ(actual.flex, expected.flex);
        EXPECT_EQ(actual.imu, expected.imu);
    }
    // The ramps as they read: flex 0.01, 0.02, 0.04 (tick 3 has none), ...,
    // 0.98 (tick 98), then 0.00 at tick 100; IMU w 1/255, 3/255, ...
    std::vector<float> flex;
    std::vector<float> w;
    for (size_t i = first + 1; i < offers.size(); ++i)
    {
        if (!offers[i].flex.empty())
        {
            flex.push_back(offers[i].flex[0]);
        }
        if (!offers[i].imu.empty())
        {
            w.push_back(offers[i].imu[0].w);
        }
    }
    // Up to tick 98 there are 98 - 32 = 66 flex records, so tick 98 is index 65. Tick 99 has none,
    // and tick 100 is index 66.
    ASSERT_GE(flex.size(), 67u);
    ASSERT_GE(w.size(), 2u);
    EXPECT_FLOAT_EQ(flex[0], 0.01f);
    EXPECT_FLOAT_EQ(flex[1], 0.02f);
    EXPECT_FLOAT_EQ(flex[2], 0.04f);
    EXPECT_FLOAT_EQ(flex[65], 0.98f);
    // Exact, because tick 100 multiplies 0 by 0.01.
    EXPECT_EQ(flex[66], 0.0f);
    EXPECT_FLOAT_EQ(w[0], 1.0f / 255.0f);
    EXPECT_FLOAT_EQ(w[1], 3.0f / 255.0f);
}

TEST(FakeBridgeTest, RecordsRefusedByAStoppedServiceAreDeletedAndTheConnectIsNotOfferedAgain)
{
    RecordingDeviceService service("stopped");
    service.Start();
    auto bridge = std::make_unique<FakeBridge>();
    bridge->SetDeviceService(&service);
    ASSERT_TRUE(bridge->Init());
    // Five accepted records are the connect and at least four data records, so the bridge is past
    // its connect phase when the service stops.
    ASSERT_TRUE(WaitUntil([&] { return service.Count(true) >= 5; }));

    service.Stop(true);
    const size_t acceptedBeforeStop = service.Count(true);
    // Waits for ten refusals, which shows that the worker keeps sending data after a refusal
    // instead of ending.
    ASSERT_TRUE(WaitUntil([&] { return service.Count(false) >= 10; }));
    // The bridge deleted each of them (a leak would fail the sanitizer build),
    // and it ends while the service refuses everything.
    bridge.reset();
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed(s_BridgeThread); }));

    const std::vector<Offer> offers = service.Offers();
    EXPECT_EQ(service.Count(true), acceptedBeforeStop);
    size_t connects = 0;
    for (const Offer& offer : offers)
    {
        connects += offer.type == LibraryDataType::DeviceConnect ? 1 : 0;
        if (!offer.accepted)
        {
            // A refusal in the data phase must not send the bridge back to offering its connect,
            // so the refused records are all data.
            EXPECT_NE(offer.type, LibraryDataType::DeviceConnect);
        }
    }
    // The service was running before the bridge was created, so the first connect was accepted and
    // no other may follow.
    EXPECT_EQ(connects, 1u);
}

TEST(FakeBridgeTest, StartingAndStoppingAServiceWithABridgeManyTimesLeavesNothingBehind)
{
    for (int cycle = 0; cycle < 50; ++cycle)
    {
        SCOPED_TRACE(cycle);
        RecordingDeviceService service("cycles");
        service.Start();
        // Create returns a raw pointer that the caller owns. The bridge is declared after the
        // service, so it is also destroyed first when an assertion leaves the loop early.
        std::unique_ptr<ILibraryBridge> bridge(ILibraryBridge::Create(BridgeType::FakeBridge));
        ASSERT_NE(bridge, nullptr);
        bridge->SetDeviceService(&service);
        ASSERT_TRUE(bridge->Init());
        // The connect and at least one data record arrive.
        ASSERT_TRUE(WaitUntil([&] { return service.Count(true) >= 2; }));

        // Either order of teardown is safe.
        if (cycle % 2 == 0)
        {
            // In even cycles the worker ends while the service still accepts records.
            bridge.reset();
            service.Stop(true);
        }
        else
        {
            // In odd cycles the worker is still offering records when the service stops, and has
            // to end while it is being refused.
            service.Stop(true);
            bridge.reset();
        }
        // Both threads must be gone before the next cycle starts threads with the same names, or a
        // leftover could not be told from a new one.
        EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed(s_BridgeThread); }));
        EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed(s_ServiceThread); }));
    }
}
} // namespace FakeBridgeTests
