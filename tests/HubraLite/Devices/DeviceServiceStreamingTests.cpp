// The device service's inbox wakes: which records wake the service, and a
// streaming glove whose sensor records wait in the inbox for its output
// moments still shows every sample once, at the first moment after it came.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/Time.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Devices/Gloves/BaseGlove.h"
#include "HubraLite/Devices/Gloves/Tarvi3/Tarvi3Glove.h"
#include "HubraLite/Devices/InboxWakes.h"
#include "HubraLite/Devices/LibraryBridge/ILibraryBridge.h"
#include "HubraLite/Devices/LibraryData/DeviceConnect.h"
#include "HubraLite/Devices/LibraryData/FlexData.h"
#include "HubraLite/Devices/LibraryData/IMUData.h"
#include "tests/HubraLite/Devices/ServiceFixture.h"
#include "tests/support/TestSupport.h"

namespace DeviceServiceStreamingTests
{
namespace
{
using namespace HubraLite::Devices;
using HubraLite::Definitions::DeviceClassType;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::Glove;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Tarvi3GloveRaw;
using LibraryData::LibraryDataType;
using std::chrono::system_clock;

TEST(InboxWakesTest, OnlyTheFirstRecordOfAnInboxWakesAndWaitingGlovesSensorRecordsNever)
{
    InboxWakes wakes;
    // No glove waits yet: the first record of each inbox wakes the service.
    EXPECT_TRUE(wakes.OnRecord(LibraryDataType::FlexData, 7));
    EXPECT_FALSE(wakes.OnRecord(LibraryDataType::DeviceConnect, 8)) << "the tick asked for takes it";
    wakes.OnInboxTaken();

    EXPECT_FALSE(wakes.SetWaitingGloves({7, 9}, false));
    struct Case
    {
        LibraryDataType type;
        uint32_t device;
        bool wakes;
    };
    const Case cases[] = {
        {LibraryDataType::FlexData, 7, false},   {LibraryDataType::IMUData, 9, false},
        {LibraryDataType::LumarData, 7, false},  {LibraryDataType::FlexData, 8, true},
        {LibraryDataType::BatteryData, 7, true}, {LibraryDataType::RhoData, 7, true},
        {LibraryDataType::DeviceDisconnect, 9, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.type));
        SCOPED_TRACE(c.device);
        EXPECT_EQ(wakes.OnRecord(c.type, c.device), c.wakes);
        wakes.OnInboxTaken();
    }
}

TEST(InboxWakesTest, RecordsLeftWaitingForAGloveThatStoppedAreTakenAtOnce)
{
    InboxWakes wakes;
    EXPECT_FALSE(wakes.SetWaitingGloves({7}, false));
    EXPECT_FALSE(wakes.OnRecord(LibraryDataType::FlexData, 7));
    // The same list again changes nothing; a new list with records waiting
    // wakes once.
    EXPECT_FALSE(wakes.SetWaitingGloves({7}, true));
    EXPECT_TRUE(wakes.SetWaitingGloves({}, true));
    EXPECT_FALSE(wakes.OnRecord(LibraryDataType::FlexData, 7)) << "a wake is on its way already";
    wakes.OnInboxTaken();
    EXPECT_TRUE(wakes.OnRecord(LibraryDataType::FlexData, 7));
    EXPECT_TRUE(wakes.GetWaitingGloves().empty());
}

// Hands records to the service. Threads: the test thread only.
class SendingBridge final : public LibraryBridge::ILibraryBridge
{
public:
    std::string GetName() const override { return "SendingBridge"; }
    bool Init() override { return true; }
    bool Send(std::unique_ptr<LibraryData::BaseLibraryData> record) { return HandOver(std::move(record)); }
};

// What the service handed out, per frame: the sample shown (by its first flex
// value) and the frame's output moment. Threads: the service thread adds, the
// test thread waits and reads; m_Mutex guards both.
class ShownSamples
{
public:
    struct Shown
    {
        int sample;
        system_clock::time_point moment;
        // When the service handed the frame out.
        system_clock::time_point handedOut;
    };

    void Add(const Glove& glove)
    {
        if (glove.GetRaw() == nullptr || glove.GetRaw()->GetType() != HubraLite::Definitions::GloveRawType::Tarvi3GloveRaw)
        {
            return;
        }
        const float first = static_cast<const Tarvi3GloveRaw&>(*glove.GetRaw()).GetFlex()[0];
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Shown.push_back({static_cast<int>(std::lround(first * s_Scale)), glove.GetGeneratedTime(),
                               HubraLite::Definitions::Time::GetPreciseSystemTime()});
        }
        m_Changed.notify_all();
    }

    // Waits (bounded) until `count` frames have come; the frames seen.
    std::vector<Shown> WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait_for(lock, KalvoTest::s_WaitTimeout, [&] { return m_Shown.size() >= count; });
        return m_Shown;
    }

    static constexpr float s_Scale = 1000.0f;

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<Shown> m_Shown;
};

TEST(DeviceServiceStreamingTest, AStreamingGloveShowsEverySampleOnceAtTheFirstMomentAfterItCame)
{
    ShownSamples shown; // outlives the service, which calls into it until it stops
    KalvoTest::ServiceUnderTest service("device-streaming");
    auto owned = std::make_unique<SendingBridge>();
    SendingBridge* bridge = owned.get();
    ASSERT_TRUE(service->AddLibraryBridge(std::move(owned)));
    service->RegisterOnDeviceDataStream([&shown](Glove* glove) { shown.Add(*glove); });
    service->Start();

    constexpr uint32_t s_Glove = 0x3301;
    ASSERT_TRUE(bridge->Send(std::make_unique<LibraryData::DeviceConnect>(
        s_Glove, 0x99, s_Glove, DeviceClassType::Glove, DeviceFamilyType::Tarvi3, Side::Left, false)));
    const double period = 1.0 / Gloves::Tarvi3Glove::s_TargetFramerateHz;

    // Samples one at a time, each after the frame of the one before: while
    // the glove streams its records wait in the inbox for its output moment.
    // After the tenth, a pause longer than the glove counts as streaming: the
    // next sample wakes the service as soon as it comes.
    constexpr int s_Samples = 20;
    std::vector<system_clock::time_point> received;
    int shownLate = 0;
    for (int sample = 1; sample <= s_Samples; ++sample)
    {
        if (sample == 11)
        {
            std::this_thread::sleep_for(std::chrono::duration<double>(Gloves::BaseGlove::s_StreamingHoldSeconds * 1.5));
        }
        std::vector<float> flex(10, 0.5f);
        flex[0] = static_cast<float>(sample) / ShownSamples::s_Scale;
        auto imus = std::make_unique<LibraryData::IMUData>(s_Glove, std::vector<glm::quat>(6, glm::quat(1.0f, 0.0f, 0.0f, 0.0f)));
        auto record = std::make_unique<LibraryData::FlexData>(s_Glove, flex);
        received.push_back(record->GetReceivedTime());
        ASSERT_TRUE(bridge->Send(std::move(imus)));
        ASSERT_TRUE(bridge->Send(std::move(record)));

        const std::vector<ShownSamples::Shown> frames = shown.WaitFor(static_cast<size_t>(sample));
        ASSERT_EQ(frames.size(), static_cast<size_t>(sample)) << "sample " << sample << " was not shown";
        const ShownSamples::Shown& frame = frames.back();
        EXPECT_EQ(frame.sample, sample);
        // The first output moment after the sample came: not before it, and
        // no later than one period (plus the pacing's small phase
        // correction) after it, unless the service thread was held up past
        // that moment (counted below).
        const double age = std::chrono::duration<double>(frame.moment - received.back()).count();
        EXPECT_GE(age, -0.0005) << "sample " << sample;
        if (age > period + 0.0005)
        {
            ++shownLate;
        }
    }
    // A service that kept samples for a later moment would show them all
    // late; a loaded machine stalls it now and then, but not for most.
    EXPECT_LT(shownLate, s_Samples / 2);
    // Nothing shown twice.
    const std::vector<ShownSamples::Shown> frames = shown.WaitFor(s_Samples);
    EXPECT_EQ(frames.size(), static_cast<size_t>(s_Samples));
    // The service woke for the moments: a frame left it about one period
    // after its sample, not at its next timed duty of another kind (the
    // device landscape, every 0.2 s), which would leave most frames more than
    // 50 ms late. Fewer than half may be, for the stalls of a loaded machine.
    int late = 0;
    for (size_t i = 0; i < frames.size() && i < received.size(); ++i)
    {
        if (frames[i].handedOut - received[i] > std::chrono::milliseconds(50))
        {
            ++late;
        }
    }
    EXPECT_LT(late, s_Samples / 2);
    service->Stop(true);
}
} // namespace
} // namespace DeviceServiceStreamingTests
