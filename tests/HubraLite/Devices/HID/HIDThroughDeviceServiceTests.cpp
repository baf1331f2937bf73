// A scripted HID glove and dongle through the HID bridge into a running device
// service, the bridge made by the service's built-in bridge factory.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Devices/Command/GloveCommands.h"
#include "HubraLite/Devices/Command/PairingCommands.h"
#include "HubraLite/Devices/HID/HIDAPIBridge.h"
#include "HubraLite/Devices/LibraryBridge/BridgeFactory.h"
#include "tests/HubraLite/Devices/HID/FakeHidApi.h"
#include "tests/HubraLite/Devices/HID/HidDescriptors.h"
#include "tests/HubraLite/Devices/ServiceFixture.h"
#include "tests/support/TestSupport.h"

namespace HIDThroughDeviceServiceTests
{
namespace
{
using HubraLite::CommandResult;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::DeviceLandscape;
using HubraLite::Definitions::Glove;
using HubraLite::Definitions::Side;
using HubraLite::Devices::LibraryBridge::HIDAPIBridge;
using HubraLite::Devices::LibraryBridge::ILibraryBridge;
using KalvoTest::FakeHidApi;
using KalvoTest::WaitUntil;
using namespace KalvoTest::Hid;
using Bytes = std::vector<uint8_t>;
namespace Bridges = HubraLite::Devices::LibraryBridge;

constexpr uint32_t s_GloveID = 0x11223344;
// The value the dongle's serial string "12345678" gives when its digits are read as hexadecimal;
// no report body in the test carries it.
constexpr uint32_t s_DongleID = 0x12345678;

// The body builders leave out the report ID, while the fake's feature, input and write buffers
// hold it as the first byte.
Bytes WithID(uint8_t id, const Bytes& body)
{
    Bytes report{id};
    report.insert(report.end(), body.begin(), body.end());
    return report;
}

// Installs a factory that makes the HID bridge over the fake for the next
// device service, and puts back a factory of no bridges when it goes.
class HIDFactory
{
public:
    explicit HIDFactory(FakeHidApi& api)
    {
        // The lambda keeps this and a reference to the fake, so both must outlive any call of the
        // factory. The destructor swaps in an empty one before this object goes.
        Bridges::SetBuiltInBridgeFactory([this, &api] {
            HIDAPIBridge::Options options;
            options.api = &api;
            // Discovery every 5 ms and a 25 ms settle time keep the waits in the test short.
            options.timing.discoverySeconds = 0.005;
            options.timing.settleSeconds = 0.025;
            auto bridge = std::make_unique<HIDAPIBridge>(options);
            // Taken before the move, because ownership passes to the caller of the factory. The
            // pointer is for looking at only and dangles once the service has dropped the bridge.
            m_Bridge = bridge.get();
            std::vector<std::unique_ptr<ILibraryBridge>> bridges;
            bridges.push_back(std::move(bridge));
            return bridges;
        });
    }
    ~HIDFactory()
    {
        Bridges::SetBuiltInBridgeFactory([] { return std::vector<std::unique_ptr<ILibraryBridge>>(); });
    }

    HIDAPIBridge* Bridge() const { return m_Bridge; }

private:
    HIDAPIBridge* m_Bridge = nullptr;
};

// What the service published. Threads: the service thread writes, the test
// reads; m_Mutex guards everything.
class Published
{
public:
    // Plain copies of the landscape entry's values, so the test thread reads nothing that belongs
    // to the service.
    struct GloveSeen
    {
        uint32_t id;
        DeviceFamilyType family;
        Side side;
        uint32_t dongle;
    };

    void Register(HubraLite::Devices::DeviceService& service)
    {
        service.RegisterOnLandscapeDataStream([this](DeviceLandscape* landscape) {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // A landscape replaces the one before, so HasGlove and HasDongle answer for the latest
            // one and a device that has gone disappears from them.
            m_Gloves.clear();
            for (const auto& [id, entry] : landscape->GetGloves())
            {
                m_Gloves.push_back({id, entry->GetFamilyType(), entry->GetSide(), entry->GetDongleID()});
            }
            m_Dongles.clear();
            for (const auto& entry : landscape->GetDongles())
            {
                m_Dongles.push_back(entry.first);
            }
        });
        service.RegisterOnDeviceDataStream([this](Glove* glove) {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // Frame IDs pile up and are not cleared, unlike the landscape lists: once a glove has
            // sent a frame, HasFrame stays true for it.
            m_FrameIDs.push_back(glove->GetInfo().GetDeviceID());
        });
    }
    bool HasGlove(uint32_t id, DeviceFamilyType family, Side side) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return std::any_of(m_Gloves.begin(), m_Gloves.end(), [&](const GloveSeen& glove) {
            return glove.id == id && glove.family == family && glove.side == side;
        });
    }
    bool HasDongle(uint32_t id) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return std::find(m_Dongles.begin(), m_Dongles.end(), id) != m_Dongles.end();
    }
    bool HasFrame(uint32_t id) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return std::find(m_FrameIDs.begin(), m_FrameIDs.end(), id) != m_FrameIDs.end();
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<GloveSeen> m_Gloves;
    std::vector<uint32_t> m_Dongles;
    std::vector<uint32_t> m_FrameIDs;
};

// Compares whole reports, ID byte included, and looks through all writes so far, so other writes
// before or after the expected one do no harm.
bool HasWrite(FakeHidApi& api, const std::string& path, const Bytes& expected)
{
    const auto writes = api.Get(path).writes;
    return std::find(writes.begin(), writes.end(), expected) != writes.end();
}
} // namespace

TEST(HIDThroughDeviceServiceTest, GloveAndDongleReachTheLandscapeStreamVibrateAndPair)
{
    FakeHidApi api;
    HIDFactory factory(api);
    // Declared before the service, which calls into it until it is stopped.
    Published published;
    KalvoTest::ServiceUnderTest service("hid-through-service");
    // The bridge is already there before Start, since the factory runs while the service is being
    // constructed. Without this check a factory that was not called would show up as a timeout
    // further down.
    ASSERT_NE(factory.Bridge(), nullptr);
    // Registered before Start so that the first landscape is not missed.
    published.Register(*service);
    service->Start();

    FakeHidApi::Device glove;
    glove.descriptor = GloveDescriptor();
    glove.productID = 0x425;
    // The feature report reads 4, 0, 25 04, 44 33 22 11 in hex: ID, leading byte, then product and
    // glove ID in little-endian order.
    glove.features[4] = WithID(4, DeviceInfoBody(0x425, s_GloveID));
    api.Add("/dev/hidraw-glove", glove);

    FakeHidApi::Device dongle;
    dongle.descriptor = DongleDescriptor();
    dongle.productID = 0x401;
    dongle.serial = L"12345678";
    // Two 12-byte entries of zeros: the dongle starts with no paired gloves, which leaves room for
    // the pairing at the end.
    dongle.features[3] = WithID(3, Bytes(24, 0));
    Bytes list = Entry(0x424, 0x20, 0x02);
    // The list report has eight entries of 12 bytes, 96 in all. The seven after the first have
    // product 0 and count as empty.
    list.resize(96, 0);
    dongle.features[4] = WithID(4, list);
    api.Add("/dev/hidraw-dongle", dongle);

    ASSERT_TRUE(WaitUntil([&] { return published.HasGlove(s_GloveID, DeviceFamilyType::Tarvi3, Side::Right); }));
    ASSERT_TRUE(WaitUntil([&] { return published.HasDongle(s_DongleID); }));

    // Frames once flex and IMU data flow.
    Bytes imu{0};
    // Six quaternions in the order x, y, z, w. Every fourth value is w at full scale and the
    // others are 0, so all six are identity rotations.
    for (int i = 0; i < 24; ++i)
    {
        AppendLE(imu, i % 4 == 3 ? 0x7FFF : 0, 2);
    }
    // The reports are pushed inside the condition, so every poll sends a fresh pair. A single pair
    // could arrive before the service is ready to build a frame from it.
    EXPECT_TRUE(WaitUntil([&] {
        api.PushInput("/dev/hidraw-glove", WithID(1, FlexBody(std::vector<uint16_t>(10, 2048))));
        api.PushInput("/dev/hidraw-glove", WithID(2, imu));
        return published.HasFrame(s_GloveID);
    }));

    // Levels of a family-4 glove are moved into the upper half of the byte.
    service->EnqueueCommand(std::make_shared<HubraLite::Devices::Command::SetHaptics>(
        s_GloveID, HubraLite::Devices::Command::SetHaptics::Strengths{0.0f, 0.5f, 1.0f, 1.0f, 0.0f}));
    // The leading 3 is the vibration report's ID. The levels fit 127 + 128 * strength: 0 gives
    // 127, 0.5 gives 191 and 1 gives 255.
    EXPECT_TRUE(WaitUntil([&] { return HasWrite(api, "/dev/hidraw-glove", Bytes{3, 127, 191, 255, 255, 127}); }));

    // The advertised glove is paired through the dongle that heard it.
    auto pair = std::make_shared<HubraLite::Devices::Command::Pair>(0x20u);
    // Waits until the command is done, so the result and the sent feature reports can be read
    // straight away.
    service->EnqueueAndWaitForCommand(pair);
    EXPECT_EQ(pair->GetResult(), CommandResult::Succeeded);
    Bytes expected{3};
    const Bytes entry = Entry(0x424, 0x20, 0x02);
    expected.insert(expected.end(), entry.begin(), entry.end());
    // ID 3, the 12-byte entry as it was advertised, opaque bytes 2 to 7 included, then 12 zeros
    // for the second slot: 25 bytes.
    expected.resize(25, 0);
    const auto sent = api.Get("/dev/hidraw-dongle").sentFeatures;
    EXPECT_NE(std::find(sent.begin(), sent.end(), expected), sent.end());
}
} // namespace HIDThroughDeviceServiceTests
