/*
 * Exercises what library bridges have in common: creation by type, the answers of operations a
 * bridge does not override, the conversion of motor intensity to a byte, and the hand-over of
 * records to a sink. The hand-over tests follow ownership through a shared deletion counter given
 * to each record. A sink that answers true keeps the record, and one that answers false leaves it
 * to the bridge to delete. Since the counter is a running total, a leaked record and one deleted
 * twice both show up as a wrong number.
 */
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Devices/ILibraryDataSink.h"
#include "HubraLite/Devices/LibraryBridge/ILibraryBridge.h"
#include "tests/HubraLite/Devices/CountedRecord.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace ILibraryBridgeTests
{
using HubraLite::Definitions::Settings::SettingsLocation;
using HubraLite::Devices::DeviceService;
using HubraLite::Devices::LibraryBridge::BridgeType;
using HubraLite::Devices::LibraryBridge::ILibraryBridge;
using KalvoTest::CountedRecord;
using KalvoTest::LogCapture;
using KalvoTest::WaitUntil;

namespace
{
constexpr int s_Error = 3;

// A bridge with nothing of its own: every operation is the interface's, and
// the hand-over is open to the tests.
class IdleBridge final : public ILibraryBridge
{
public:
    std::string GetName() const override { return "IdleBridge"; }
    bool Init() override { return true; }

    using ILibraryBridge::HandOver;
};

// A sink that is not a device service: takes records while open and keeps
// them, refuses them while closed.
class RecordingSink final : public HubraLite::Devices::ILibraryDataSink
{
public:
    // The answer decides ownership: after true the sink owns the raw pointer, after false it still
    // belongs to the caller.
    bool AddIncomingLibraryData(HubraLite::Devices::LibraryData::BaseLibraryData* data) override
    {
        // This check comes before the pointer is wrapped. Wrapping a refused record would delete
        // it here, and the bridge would then delete it a second time.
        if (!m_Open || data == nullptr)
        {
            return false;
        }
        m_Records.emplace_back(data);
        return true;
    }

    bool m_Open = true;
    // Clearing this vector deletes the kept records, which is how a test ends the sink's
    // ownership.
    std::vector<std::unique_ptr<HubraLite::Devices::LibraryData::BaseLibraryData>> m_Records;
};

// The folder becomes a directory below the test root with a closing slash, so "handover" gives
// TempRoot() + "/handover/". It is not emptied first.
SettingsLocation LocationIn(const std::string& folder)
{
    SettingsLocation location;
    location.SetDirectory(KalvoTest::TempRoot() + "/" + folder + "/");
    return location;
}
} // namespace

TEST(ILibraryBridgeTest, CreateMakesTheBridgesOfThisBuildAndRefusesOtherTypes)
{
    const std::pair<BridgeType, const char*> made[] = {
        {BridgeType::FakeBridge, "FakeBridge"},
        {BridgeType::BLEBridge, "BLEBridge"},
        {BridgeType::EmbeddedBridge, "EmbeddedBridge"},
        {BridgeType::HIDAPIBridge, "HIDAPIBridge"},
    };
    for (const auto& [type, name] : made)
    {
        SCOPED_TRACE(name);
        LogCapture log;
        // Create returns a raw pointer that the caller owns, so each bridge is deleted at the end
        // of its pass.
        std::unique_ptr<ILibraryBridge> bridge(ILibraryBridge::Create(type));
        ASSERT_NE(bridge, nullptr);
        EXPECT_EQ(bridge->GetName(), name);
        EXPECT_EQ(bridge->GetDeviceService(), nullptr);
        EXPECT_TRUE(log.Lines().empty());
    }
    // These numbers must give null and not a default bridge. The log line shows them as signed
    // decimals, so -1 has to read "type -1".
    for (const int type : {0, 5, -1})
    {
        SCOPED_TRACE(type);
        LogCapture log;
        EXPECT_EQ(ILibraryBridge::Create(static_cast<BridgeType>(type)), nullptr);
        EXPECT_EQ(log.Count("Create - No library bridge of type " + std::to_string(type) +
                                " is available in this build.",
                            s_Error),
                  1u);
        // Together with the count above, this proves the refusal is the one and only line logged.
        EXPECT_EQ(log.Lines().size(), 1u);
    }
}

TEST(ILibraryBridgeTest, OperationsABridgeDoesNotOverrideAreRefused)
{
    IdleBridge bridge;
    const std::array<bool, 10> sensors{true, true, true, true, true, true, true, true, true, true};
    EXPECT_EQ(bridge.GetDongleIDForGlove(0x10), 0u);
    EXPECT_FALSE(bridge.SetLRAs(0x10, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_FALSE(bridge.Pair(0x10, 0x20));
    EXPECT_FALSE(bridge.Unpair(0x10, 0x20));
    EXPECT_FALSE(bridge.LumarSetSensorEnabled(0x10, true, true, true, true, true));
    EXPECT_FALSE(bridge.LumarSetRunning(0x10, true));
    EXPECT_FALSE(bridge.LumarRequestRho(0x10));
    EXPECT_FALSE(bridge.RequestGloveHapticCapabilities(0x10));
    EXPECT_FALSE(bridge.CalibrationBegin(0x10));
    EXPECT_FALSE(bridge.CalibrationEnd(0x10));
    EXPECT_FALSE(bridge.CalibrationStore(0x10));
    EXPECT_FALSE(bridge.CalibrationCaptureLow(0x10, sensors));
    EXPECT_FALSE(bridge.CalibrationCaptureHigh(0x10, sensors));
    EXPECT_FALSE(bridge.SendToBootloaderMode(0x10));

    // A value other than zero goes in, so the 0 read afterwards proves that the refused call still
    // wrote its output.
    uint32_t slave = 0xDEAD;
    EXPECT_FALSE(bridge.GetSlaveUsbDeviceID(0x10, slave));
    EXPECT_EQ(slave, 0u);
}

TEST(ILibraryBridgeTest, MotorIntensityBecomesAByteClampedToZeroToOne)
{
    const float infinity = std::numeric_limits<float>::infinity();
    // The product with 255 is cut off, not rounded: 0.5 gives 127.5 and so 127, 0.999 gives
    // 254.745 and so 254. Values outside the range, infinities included, land on the nearer end.
    // NaN compares false with everything and has no defined conversion to an integer, so it needs
    // its own answer, 0.
    const std::pair<float, int> cases[] = {
        {1.0f, 255},     {0.5f, 127},    {0.0f, 0},         {0.999f, 254},    {0.1f, 25},
        {-0.0f, 0},      {-0.5f, 0},     {1.5f, 255},       {2.0f, 255},      {-1.0f, 0},
        {infinity, 255}, {-infinity, 0}, {std::nanf(""), 0}, {-std::nanf(""), 0},
    };
    for (const auto& [intensity, expected] : cases)
    {
        EXPECT_EQ(ILibraryBridge::ConvertHaptixFloatToUint8(intensity), expected) << intensity;
    }
}

TEST(ILibraryBridgeTest, HandOverGivesTheRecordToARunningServiceAndDeletesARefusedOneOnce)
{
    IdleBridge bridge;
    std::atomic<int> deletions{0};

    // No service.
    EXPECT_FALSE(bridge.HandOver(std::make_unique<CountedRecord>(1, deletions)));
    EXPECT_EQ(deletions.load(), 1);

    DeviceService service(LocationIn("handover"));
    bridge.SetDeviceService(&service);
    EXPECT_EQ(bridge.GetDeviceService(), &service);

    // Not running yet, then stopped.
    EXPECT_FALSE(bridge.HandOver(std::make_unique<CountedRecord>(2, deletions)));
    EXPECT_EQ(deletions.load(), 2);
    // A service that has run and stopped must refuse just like one that was never started.
    service.Start();
    service.Stop(true);
    EXPECT_FALSE(bridge.HandOver(std::make_unique<CountedRecord>(3, deletions)));
    EXPECT_EQ(deletions.load(), 3);

    // Running: the service owns the record and releases it on a tick.
    service.Start();
    EXPECT_TRUE(bridge.HandOver(std::make_unique<CountedRecord>(4, deletions)));
    // HandOver returns before the record is released, so the test has to wait for the count to go
    // from 3 to 4.
    EXPECT_TRUE(WaitUntil([&] { return deletions.load() == 4; }));
    service.Stop(true);
    // Stopping must not delete the already released record again.
    EXPECT_EQ(deletions.load(), 4);
}

TEST(ILibraryBridgeTest, HandOverReachesAnySinkAndTheSinksAnswerDecidesOwnership)
{
    IdleBridge bridge;
    RecordingSink sink;
    std::atomic<int> deletions{0};
    bridge.SetDeviceService(&sink);
    EXPECT_EQ(bridge.GetDeviceService(), &sink);

    EXPECT_TRUE(bridge.HandOver(std::make_unique<CountedRecord>(1, deletions)));
    ASSERT_EQ(sink.m_Records.size(), 1u);
    // The record was built without any mention of the bridge, so it is the hand-over that sets its
    // source.
    EXPECT_EQ(sink.m_Records[0]->GetSourceLibrary(), &bridge);
    EXPECT_EQ(deletions.load(), 0);

    sink.m_Open = false;
    EXPECT_FALSE(bridge.HandOver(std::make_unique<CountedRecord>(2, deletions)));
    // Only record 2 is gone; record 1 still lives in the sink.
    EXPECT_EQ(deletions.load(), 1);
    EXPECT_EQ(sink.m_Records.size(), 1u);

    // This must run before the test ends: the counter is declared after the sink and is destroyed
    // before it, while a record needs the counter when it is deleted.
    sink.m_Records.clear();
    EXPECT_EQ(deletions.load(), 2);
}
} // namespace ILibraryBridgeTests
