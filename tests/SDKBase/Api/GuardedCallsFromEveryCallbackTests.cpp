// Every call that starts or stops a part of the library, or waits for one of
// its threads, made from OnLog on each service thread of the engine and of
// the components as it starts, and from each stream callback of the engine
// that this build produces: each answers its refusal at once, the engine and
// the components run on unchanged, and the process goes on. Through the
// exported functions, as an application calls them.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Calibration/CalibrationService.h"
#include "HubraLite/Callbacks/HubraLiteCallbacks.h"
#include "HubraLite/Coordinator/CoordinatorService.h"
#include "HubraLite/Devices/DataFiltering/EMFCalculation.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Devices/LibraryBridge/ILibraryBridge.h"
#include "HubraLite/Devices/LibraryData/DeviceConnect.h"
#include "HubraLite/Devices/LibraryData/LumarData.h"
#include "HubraLite/Devices/LibraryBridge/FakeBridge.h"
#include "HubraLite/EstimationSystem/Files/TarviHandModel.h"
#include "HubraLite/Gestures/GestureService.h"
#include "HubraLite/HubraLiteConnection.h"
#include "HubraLite/InterHubra/InterHubraService.h"
#include "HubraLite/SkeletonSystem/SkeletonService.h"
#include "HubraLite/Telemetry/TelemetryService.h"
#include "HubraSdk.h"
#include "linux/PlatformThread.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/SDKBase/Api/GuardedCallsSupport.h"
#include "tests/support/TestSupport.h"

namespace GuardedCallsFromEveryCallbackTests
{
namespace
{
using namespace GuardedCallsSupport;

// The first line of a service's thread, which it writes before anything else.
std::string FirstLineOf(const char* service)
{
    return std::string("Run - Running Service: ") + service;
}

// Every guarded call from OnLog on the first line of each service thread as
// it starts: the seven services of the engine, started by a connect (the
// host-to-host service runs only in its component), and the service of each
// of the three components, started by the component's Start.
// Each thread is checked by its name.
TEST_F(EveryGuardedCall, IsRefusedFromOnLogOnEveryServiceThreadAsItStarts)
{
    const auto reconnectTheEngine = [] {
        EXPECT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
        return [] { ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success); };
    };
    const auto restartComponent = [](const Component& component) {
        return [&component] {
            EXPECT_EQ(component.shutDown(), SdkResult_Success);
            EXPECT_EQ(component.initialize(), SdkResult_Success);
            return [&component] { ASSERT_EQ(component.start(), SdkResult_Success); };
        };
    };
    const struct
    {
        const char* owner;
        const char* service;
        // Stops what runs the service and readies it; answers the start.
        std::function<std::function<void()>()> stop;
    } places[] = {
        {"the engine", HubraLite::HubraLiteCallbacks::s_Name, reconnectTheEngine},
        {"the engine", HubraLite::SkeletonSystem::SkeletonService::s_Name, reconnectTheEngine},
        {"the engine", HubraLite::Coordinator::CoordinatorService::s_Name, reconnectTheEngine},
        {"the engine", HubraLite::Devices::DeviceService::s_Name, reconnectTheEngine},
        {"the engine", HubraLite::Gestures::GestureService::s_Name, reconnectTheEngine},
        {"the engine", HubraLite::Calibration::CalibrationService::s_Name, reconnectTheEngine},
        {"the engine", HubraLite::Telemetry::TelemetryService::s_Name, reconnectTheEngine},
        {"the Devices_ component", HubraLite::Devices::DeviceService::s_Name, restartComponent(s_Components[0])},
        {"the Calibration_ component", HubraLite::Calibration::CalibrationService::s_Name,
         restartComponent(s_Components[1])},
        {"the InterHubra_ component", HubraLite::InterHubra::InterHubraService::s_Name,
         restartComponent(s_Components[2])},
    };
    for (const auto& place : places)
    {
        const std::string name = std::string("OnLog on ") + place.owner + "'s " + place.service + " thread";
        // The engine's threads start while the engine is starting: a request
        // of the engine finds it starting or, a moment later, running.
        const bool ofTheEngine = std::string(place.owner) == "the engine";
        Check(
            name.c_str(),
            [&] {
                // Armed once the service stopped, so that the line comes from
                // the thread that starts now.
                const std::function<void()> start = place.stop();
                Arm(FirstLineOf(place.service), place.service, [] { AnswerEveryGuardedCall(); });
                start();
            },
            ServiceThreadOf(KalvoSDK::PlatformSpecific::ServiceThreadNamed(place.service),
                            ofTheEngine ? Place::Engine::StartingOrRunning : Place::Engine::Running));
    }
}

// A bridge that announces one magnetic-sensor glove of the professional
// line, connected by cable, accepts the commands that start its sensors, and
// hands the service the sensor fields the test sends: only such a glove has
// raw device data.
//
// Threads: the test thread sends; the device service's thread and the
// glove's workers call the commands, which touch no state. No lock.
class MagneticGloveBridge final : public HubraLite::Devices::LibraryBridge::ILibraryBridge
{
public:
    static constexpr uint32_t s_GloveID = 0x6B01u;

    std::string GetName() const override { return "MagneticGloveBridge"; }
    bool Init() override
    {
        return HandOver(std::make_unique<HubraLite::Devices::LibraryData::DeviceConnect>(
            s_GloveID, s_GloveID, s_GloveID, HubraLite::Definitions::DeviceClassType::Glove,
            HubraLite::Definitions::DeviceFamilyType::VeldraPro, HubraLite::Definitions::Side::Right, false));
    }
    bool LumarSetSensorEnabled(uint32_t, bool, bool, bool, bool, bool) override { return true; }
    bool LumarSetRunning(uint32_t, bool) override { return true; }
    bool LumarRequestRho(uint32_t) override { return true; }
    bool RequestGloveHapticCapabilities(uint32_t) override { return true; }

    // One field for each of the glove's five sensors, as a sensor a few
    // centimetres from the source sees it.
    void SendFields()
    {
        namespace Lumar = HubraLite::Devices::DataFiltering::Lumar;
        for (uint32_t index = 0; index < 5; ++index)
        {
            const glm::vec3 position(0.01f * static_cast<float>(index) - 0.02f, 0.03f, 0.05f);
            HandOver(std::make_unique<HubraLite::Devices::LibraryData::LumarData>(
                s_GloveID, index,
                glm::mat3(Lumar::EMFCalculation::CalculateMagneticFieldMatrix(position, glm::length(position)))));
        }
    }
};

// The engine with the simulated glove, which the first user holds, a
// magnetic glove beside it and the built-in left hand loaded as a skeleton
// (it follows the first user), so that the skeleton, gesture, extra data and
// raw device data streams carry something.
class EveryGuardedCallWhileTheEngineStreams : public EveryGuardedCall
{
protected:
    void ConnectTheEngine() override
    {
        // The built-in hand files hold local transforms.
        ASSERT_EQ(KalvoApiTest::GiveUnityCoordinateSystem(false), SdkResult_Success);
        ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
        ASSERT_NE(Connection().GetDeviceService(), nullptr);
        ASSERT_TRUE(Connection().GetDeviceService()->AddLibraryBridge(
            std::make_unique<HubraLite::Devices::LibraryBridge::FakeBridge>()));
        auto magnetic = std::make_unique<MagneticGloveBridge>();
        m_Magnetic = magnetic.get();
        ASSERT_TRUE(Connection().GetDeviceService()->AddLibraryBridge(std::move(magnetic)));
        std::vector<unsigned char> hand = HubraLite::EstimationSystem::Files::TarviHandModel::GetLeftHandFile();
        ASSERT_EQ(HubraSdk_GetTemporarySkeletonFromCompressedData(0, 0, hand.data(), static_cast<uint32_t>(hand.size())),
                  SdkResult_Success);
        uint32_t id = 0;
        ASSERT_EQ(HubraSdk_LoadSkeleton(0, &id), SdkResult_Success);
    }

    // Owned by the engine's device service, which keeps it until the
    // connection ends.
    MagneticGloveBridge* m_Magnetic = nullptr;
};

// The stream whose callback is the place under test, and the thread that
// callback made its calls on. A callback of an earlier place still running
// as its place ends does not answer for the next one.
//
// Threads: the test thread sets `expected` between places; the callback
// writes `thread` on the engine's "Callbacks" thread before the place is
// marked reached, and the test thread reads it after. The mutex guards the
// name.
struct StreamPlace
{
    std::atomic<int> expected{-1};
    std::mutex mutex;
    std::string thread;
};
StreamPlace s_Stream;

enum Stream
{
    Skeleton,
    Gesture,
    ExtraData,
    RawDeviceData,
};

template <int Kind>
void AnswerFromTheCallback()
{
    if (s_Stream.expected.load() != Kind || PlaceReached())
    {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(s_Stream.mutex);
        s_Stream.thread = KalvoSDK::PlatformSpecific::GetCurrentThreadName();
    }
    AnswerEveryGuardedCall();
}

// Registers the callback of the stream, waits until it made its calls, takes
// it back and checks that it came on the engine's "Callbacks" thread.
template <typename Callback>
std::function<void()> ThroughCallback(Stream kind, SdkResult (*registerIt)(Callback), Callback callback,
                                      std::function<void()> tick = [] {})
{
    return [kind, registerIt, callback, tick] {
        {
            std::lock_guard<std::mutex> lock(s_Stream.mutex);
            s_Stream.thread.clear();
        }
        s_Stream.expected = kind;
        ASSERT_EQ(registerIt(callback), SdkResult_Success);
        const bool reached = KalvoTest::TickUntil(tick, &PlaceReached);
        ASSERT_EQ(registerIt(nullptr), SdkResult_Success);
        s_Stream.expected = -1;
        ASSERT_TRUE(reached);
        std::lock_guard<std::mutex> lock(s_Stream.mutex);
        EXPECT_EQ(s_Stream.thread, HubraLite::HubraLiteCallbacks::s_Name);
    };
}

// Every guarded call from each stream callback of the engine that a glove
// and a loaded skeleton make fire, on the engine's "Callbacks" thread. The
// tracker, system, debugging and statistics streams have no producer in the
// library: their callbacks are kept and never called.
TEST_F(EveryGuardedCallWhileTheEngineStreams, IsRefusedFromEveryStreamCallback)
{
    const struct
    {
        const char* name;
        std::function<void()> reach;
    } places[] = {
        {"the skeleton stream callback",
         ThroughCallback<SkeletonStreamCallback_t>(Skeleton, &HubraSdk_RegisterCallbackForSkeletonStream,
                                                   +[](const SkeletonStreamInfo*) { AnswerFromTheCallback<Skeleton>(); })},
        {"the gesture stream callback",
         ThroughCallback<GestureStreamCallback_t>(Gesture, &HubraSdk_RegisterCallbackForGestureStream,
                                                  +[](const GestureStreamInfo*) { AnswerFromTheCallback<Gesture>(); })},
        {"the extra data stream callback",
         ThroughCallback<ExtraDataStreamCallback_t>(ExtraData, &HubraSdk_RegisterCallbackForExtraDataStream,
                                                    +[](const ExtraDataInfo*) { AnswerFromTheCallback<ExtraData>(); })},
        {"the raw device data stream callback",
         ThroughCallback<RawDeviceDataStreamCallback_t>(
             RawDeviceData, &HubraSdk_RegisterCallbackForRawDeviceDataStream,
             +[](const RawDeviceDataInfo*) { AnswerFromTheCallback<RawDeviceData>(); },
             [this] { m_Magnetic->SendFields(); })},
    };
    for (const auto& place : places)
    {
        Check(place.name, place.reach, ServiceThreadOf(KalvoSDK::PlatformSpecific::ServiceThread::Callbacks));
    }
}
} // namespace
} // namespace GuardedCallsFromEveryCallbackTests
