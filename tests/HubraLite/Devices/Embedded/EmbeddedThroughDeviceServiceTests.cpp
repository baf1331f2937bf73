// A scripted receiver dongle with two flex gloves on the in-memory USB
// backend, through the embedded bridge into a running device service: the
// device landscape it publishes, the glove frames and the battery level.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "Embedded/LibraryCode/LibraryInternal.h"
#include "Embedded/LibraryCode/LibraryTiming.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Devices/Embedded/EmbeddedBridge.h"
#include "tests/Embedded/support/FakeUsbBackend.h"
#include "tests/Embedded/support/ShortLibraryTiming.h"
#include "tests/Embedded/support/EmbeddedDongleScript.h"
#include "tests/HubraLite/Devices/Embedded/ShortBridgeTiming.h"
#include "tests/HubraLite/Devices/ServiceFixture.h"
#include "tests/support/TestSupport.h"

namespace EmbeddedThroughDeviceServiceTests
{
namespace
{
namespace Bridges = HubraLite::Devices::LibraryBridge;
namespace Definitions = HubraLite::Definitions;
using Definitions::DeviceFamilyType;
using Definitions::Side;
using KalvoFake::ShortLibraryTiming;
using KalvoTest::EmbeddedDongleScript;
using KalvoTest::ShortBridgeTiming;
using KalvoTest::WaitUntil;

constexpr uint32_t s_Dongle = 0x0000D00F;
constexpr uint32_t s_Left = 0x21324354;
constexpr uint32_t s_Right = 0x65768798;
constexpr uint8_t s_LeftHand = 2;
constexpr uint8_t s_RightHand = 3;

// What the device service published, copied out of its handlers. Threads:
// the service thread writes, the test reads; m_Mutex guards everything.
class Published
{
public:
    struct GloveEntry
    {
        DeviceFamilyType family = DeviceFamilyType::Unknown;
        Side side = Side::Invalid;
        uint32_t dongle = 0;
        uint32_t battery = 0;
    };
    struct DongleEntry
    {
        uint32_t left = 0;
        uint32_t right = 0;
    };
    struct Frame
    {
        Side side = Side::Invalid;
        DeviceFamilyType family = DeviceFamilyType::Unknown;
        Definitions::GloveRawType rawType = Definitions::GloveRawType::TarviGloveRaw;
        std::vector<float> flex; // in sensor order
    };

    void Register(HubraLite::Devices::DeviceService& service)
    {
        service.RegisterOnLandscapeDataStream([this](Definitions::DeviceLandscape* landscape) {
            std::lock_guard<std::mutex> lock(m_Mutex);
            ++m_Landscapes;
            m_Gloves.clear();
            for (const auto& [id, entry] : landscape->GetGloves())
            {
                m_Gloves[id] = {entry->GetFamilyType(), entry->GetSide(), entry->GetDongleID(),
                                entry->GetBatteryPercentage()};
            }
            m_Dongles.clear();
            for (const auto& [id, entry] : landscape->GetDongles())
            {
                m_Dongles[id] = {entry->GetLeftGloveID(), entry->GetRightGloveID()};
            }
        });
        service.RegisterOnDeviceDataStream([this](Definitions::Glove* glove) {
            Frame frame;
            frame.side = glove->GetInfo().GetSide();
            frame.family = glove->GetInfo().GetFamilyType();
            const Definitions::GloveRaw* raw = glove->GetRaw();
            if (raw != nullptr)
            {
                frame.rawType = raw->GetType();
                if (raw->GetType() == Definitions::GloveRawType::Tarvi3GloveRaw)
                {
                    const auto& values = static_cast<const Definitions::Tarvi3GloveRaw*>(raw)->GetFlex();
                    frame.flex.assign(values.begin(), values.end());
                }
                else if (raw->GetType() == Definitions::GloveRawType::TarviGloveRaw)
                {
                    for (const auto& finger : static_cast<const Definitions::TarviGloveRaw*>(raw)->GetFlex())
                    {
                        frame.flex.push_back(finger.GetMCPFlex());
                        frame.flex.push_back(finger.GetPIPFlex());
                    }
                }
            }
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Frames[glove->GetInfo().GetDeviceID()] = std::move(frame);
        });
    }

    std::optional<GloveEntry> Glove(uint32_t id) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto found = m_Gloves.find(id);
        return found == m_Gloves.end() ? std::nullopt : std::optional<GloveEntry>(found->second);
    }
    std::optional<DongleEntry> Dongle(uint32_t id) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto found = m_Dongles.find(id);
        return found == m_Dongles.end() ? std::nullopt : std::optional<DongleEntry>(found->second);
    }
    // The latest frame of the glove.
    std::optional<Frame> LatestFrame(uint32_t id) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto found = m_Frames.find(id);
        return found == m_Frames.end() ? std::nullopt : std::optional<Frame>(found->second);
    }
    bool LandscapeIsEmptySince(size_t landscapes) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Landscapes > landscapes && m_Gloves.empty() && m_Dongles.empty();
    }
    size_t Landscapes() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Landscapes;
    }
    void ForgetFrames()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Frames.clear();
    }

private:
    mutable std::mutex m_Mutex;
    size_t m_Landscapes = 0;
    std::map<uint32_t, GloveEntry> m_Gloves;
    std::map<uint32_t, DongleEntry> m_Dongles;
    std::map<uint32_t, Frame> m_Frames;
};

// The dongle library on the in-memory backend, a device service with the
// embedded bridge added, and a scripted dongle (plugged by the test once the
// service runs). The service goes first, then the library; the script lives
// until the library has shut down.
class EmbeddedThroughDeviceService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kalvoResetLibrary();
        setLibraryTiming(ShortLibraryTiming());
        backend = std::make_shared<KalvoFake::FakeUsbBackend>();
        ASSERT_EQ(kalvoInitWithBackend(backend), 0);

        service = std::make_unique<KalvoTest::ServiceUnderTest>("embedded-through-service");
        published.Register(**service);
        (*service)->Start();
        auto bridge = std::make_unique<Bridges::EmbeddedBridge>(ShortBridgeTiming());
        ASSERT_TRUE((*service)->AddLibraryBridge(std::move(bridge)));

        // Left a Tarvi2, right a Tarvi3 (by their board-type answers).
        dongle.SetGlove(s_LeftHand, {s_Left, 76, 3, true});
        dongle.SetGlove(s_RightHand, {s_Right, 77, 8, true});
    }
    void TearDown() override
    {
        service.reset();
        kalvoResetLibrary();
        backend->setResponder(nullptr);
        EXPECT_EQ(backend->openHandles(), 0u);
        EXPECT_FALSE(backend->contextAlive());
    }

    // Sends the flex packet again and again until the service has published a
    // frame of the glove since the call began.
    bool SendFlexUntilFrame(uint8_t hand, uint32_t glove, const std::vector<uint16_t>& raw)
    {
        published.ForgetFrames();
        return WaitUntil([&] {
            dongle.SendFlex(hand, raw);
            return published.LatestFrame(glove).has_value();
        });
    }

    std::shared_ptr<KalvoFake::FakeUsbBackend> backend;
    EmbeddedDongleScript dongle{s_Dongle, 73, 0x0319};
    Published published;
    std::unique_ptr<KalvoTest::ServiceUnderTest> service;
};

TEST_F(EmbeddedThroughDeviceService, DongleAndPairedFlexGlovesReachTheLandscapeWithFramesAndBattery)
{
    dongle.Plug(*backend);

    ASSERT_TRUE(WaitUntil([&] { return published.Glove(s_Left) && published.Glove(s_Right); }));
    const auto left = published.Glove(s_Left);
    EXPECT_EQ(left->family, DeviceFamilyType::Tarvi2);
    EXPECT_EQ(left->side, Side::Left);
    EXPECT_EQ(left->dongle, s_Dongle);
    EXPECT_EQ(left->battery, 404u); // no reading yet
    const auto right = published.Glove(s_Right);
    EXPECT_EQ(right->family, DeviceFamilyType::Tarvi3);
    EXPECT_EQ(right->side, Side::Right);
    EXPECT_EQ(right->dongle, s_Dongle);

    // The dongle lists both gloves in their slots once it has reported them.
    ASSERT_TRUE(WaitUntil([&] {
        const auto entry = published.Dongle(s_Dongle);
        return entry && entry->left == s_Left && entry->right == s_Right;
    }));

    // Flex packets become frames of the glove's own line; the Tarvi3 frame
    // carries the unit values as they left the bridge.
    ASSERT_TRUE(SendFlexUntilFrame(s_RightHand, s_Right, {0, 4095, 2048, 0, 0, 0, 0, 0, 0, 4095}));
    const auto rightFrame = published.LatestFrame(s_Right);
    EXPECT_EQ(rightFrame->side, Side::Right);
    EXPECT_EQ(rightFrame->family, DeviceFamilyType::Tarvi3);
    ASSERT_EQ(rightFrame->rawType, Definitions::GloveRawType::Tarvi3GloveRaw);
    ASSERT_EQ(rightFrame->flex.size(), 10u);
    EXPECT_EQ(rightFrame->flex[0], 0.0f);
    EXPECT_EQ(rightFrame->flex[1], 1.0f);
    EXPECT_NEAR(rightFrame->flex[2], 0.5f, 0.001f);
    EXPECT_EQ(rightFrame->flex[9], 1.0f);
    EXPECT_FALSE(published.LatestFrame(s_Left).has_value()) << "a frame of a glove that sent nothing";

    ASSERT_TRUE(SendFlexUntilFrame(s_LeftHand, s_Left, {0, 4095, 0, 0, 0, 0, 0, 0, 0, 0}));
    const auto leftFrame = published.LatestFrame(s_Left);
    EXPECT_EQ(leftFrame->side, Side::Left);
    EXPECT_EQ(leftFrame->family, DeviceFamilyType::Tarvi2);
    ASSERT_EQ(leftFrame->rawType, Definitions::GloveRawType::TarviGloveRaw);
    ASSERT_EQ(leftFrame->flex.size(), 10u);
    // Through the creep compensation: a bent sensor still reads above a
    // straight one.
    EXPECT_GT(leftFrame->flex[1], leftFrame->flex[0]);

    // The Tarvi2 turns its battery voltage into a percentage.
    dongle.SendBattery(s_LeftHand, 3800);
    EXPECT_TRUE(WaitUntil([&] {
        const auto entry = published.Glove(s_Left);
        return entry && entry->battery == 69u;
    })) << published.Glove(s_Left).value_or(Published::GloveEntry{}).battery;
}

TEST_F(EmbeddedThroughDeviceService, UnpluggedDongleLeavesTheLandscapeAndItsGlovesStopSendingFrames)
{
    dongle.Plug(*backend);
    ASSERT_TRUE(WaitUntil([&] { return published.Glove(s_Left) && published.Glove(s_Right); }));
    ASSERT_TRUE(WaitUntil([&] { return published.Dongle(s_Dongle).has_value(); }));
    ASSERT_TRUE(SendFlexUntilFrame(s_LeftHand, s_Left, std::vector<uint16_t>(10, 1000)));

    const size_t before = published.Landscapes();
    backend->unplug(dongle.Device());
    ASSERT_TRUE(WaitUntil([&] { return published.LandscapeIsEmptySince(before); }));

    // Plugged again, the same gloves come back under the same dongle.
    dongle.Plug(*backend);
    EXPECT_TRUE(WaitUntil([&] {
        const auto entry = published.Dongle(s_Dongle);
        return entry && entry->left == s_Left && entry->right == s_Right && published.Glove(s_Left) &&
               published.Glove(s_Right);
    }));
    EXPECT_TRUE(SendFlexUntilFrame(s_RightHand, s_Right, std::vector<uint16_t>(10, 1000)));
}
} // namespace
} // namespace EmbeddedThroughDeviceServiceTests
