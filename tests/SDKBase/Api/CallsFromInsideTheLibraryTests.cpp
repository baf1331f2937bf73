// Calls that start or stop a part of the library, or wait for one of its
// threads, made from where they cannot run: OnLog on the library's own
// threads, and OnLog on the application's thread inside another call of the
// library. Each answers 10 at once and changes nothing; the process goes on.
// Through the exported functions, as an application calls them.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Embedded/LibraryCode/KalvoApi.h"
#include "Embedded/LibraryCode/KalvoLogLines.h"
#include "Embedded/LibraryCode/LibraryInternal.h"
#include "Embedded/LibraryCode/LibraryTiming.h"
#include "HubraLite/Components/StandaloneServices.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Devices/Embedded/EmbeddedBridge.h"
#include "HubraLite/Devices/Embedded/EmbeddedLibraryLog.h"
#include "HubraLite/Devices/HID/HIDAPIBridge.h"
#include "HubraLite/Devices/LibraryBridge/BridgeFactory.h"
#include "HubraLite/Devices/LibraryBridge/FakeBridge.h"
#include "HubraLite/HubraLiteConnection.h"
#include "HubraLite/InterHubra/InterHubraPeer.h"
#include "HubraSdk.h"
#include "HubraSdkCalibration.h"
#include "HubraSdkDevices.h"
#include "HubraSdkInterHubra.h"
#include "SDKBase/Api/ApiDispatch.h"
#include "linux/PlatformThread.h"
#include "tests/Embedded/support/EmbeddedDongleScript.h"
#include "tests/Embedded/support/FakeUsbBackend.h"
#include "tests/Embedded/support/ShortLibraryTiming.h"
#include "tests/HubraLite/Devices/HID/FakeHidApi.h"
#include "tests/HubraLite/Devices/HID/HidDescriptors.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/SDKBase/Api/CalibrationComponentSupport.h"
#include "tests/SDKBase/Api/GuardedCallsSupport.h"
#include "tests/SDKBase/Api/InterHubraEdgeSupport.h"
#include "tests/support/TestSupport.h"

namespace CallsFromInsideTheLibraryTests
{
namespace
{
using namespace GuardedCallsSupport;
using KalvoSDK::PlatformSpecific::ServiceThread;
namespace Bridges = HubraLite::Devices::LibraryBridge;

// A call of the library and words of a line it writes on the application's
// thread ("": any line of the call).
struct CallWithALine
{
    const char* name;
    const char* line;
    std::function<void()> call;
};

// Asks for the gestures of the landscape in an array of 3, which writes a
// line naming the array's size.
void GetThreeGestures()
{
    GestureLandscapeData gestures[3];
    HubraSdk_GetGestureLandscapeData(gestures, 3);
}

// HubraSdk_Disconnect and HubraSdk_ShutDown from OnLog on the application's
// thread, inside another call of the library (a line that call writes): both
// answer 10, and the call they came from finishes on a connection that is
// still whole (no freed memory used); the connection is shut down normally
// afterwards.
TEST_F(CallsFromInsideTheLibrary, DisconnectAndShutDownInsideAnotherCallAreRefused)
{
    const CallWithALine cases[] = {
        {"HubraSdk_GetGestureLandscapeData", "gestures, the array holds 3", &GetThreeGestures},
        {"HubraSdk_GetAvailableHostsFound", "must hold at least one host",
         [] { HubraSdk_GetAvailableHostsFound(nullptr, 0); }},
        {"HubraSdk_SetLogLocation", "is not a valid directory string", [] { HubraSdk_SetLogLocation(""); }},
        {"Devices_Initialize", "", [] {
             if (Devices_Initialize() == SdkResult_Success)
             {
                 Devices_ShutDown();
             }
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Arm(c.line, "", [] {
            s_Line.first = HubraSdk_Disconnect();
            s_Line.second = HubraSdk_ShutDown();
        });
        c.call();
        ASSERT_TRUE(s_Line.done.load()) << "no line of the call reached OnLog on its thread";
        EXPECT_EQ(s_Line.first.load(), SdkResult_FunctionCalledAtWrongTime);
        EXPECT_EQ(s_Line.second.load(), SdkResult_FunctionCalledAtWrongTime);
        // Still initialised.
        bool connected = true;
        EXPECT_EQ(HubraSdk_GetIsConnectedToHubra(&connected), SdkResult_Success);
        EXPECT_FALSE(connected);
    }
    EXPECT_EQ(HubraSdk_ShutDown(), SdkResult_Success);
    EXPECT_EQ(HubraSdk_InitializeIntegrated(), SdkResult_Success);
}

// A component's shut-down from OnLog on the component's own service thread
// (its first line, "Running Service: <name>") answers 10 and leaves the
// component running; the process goes on, and the shut-down from the
// application's thread afterwards works.
TEST_F(CallsFromInsideTheLibrary, AComponentShutDownOnItsOwnServiceThreadIsRefused)
{
    const struct
    {
        const char* thread;
        int (*initialize)();
        int (*start)();
        int (*shutDown)();
    } cases[] = {
        {"Devices", &Devices_Initialize, &Devices_Start, &Devices_ShutDown},
        {"Calibration", &Calibration_Initialize, &Calibration_Start, &Calibration_ShutDown},
        {"InterHubra", &InterHubra_Initialize, &InterHubra_Start, &InterHubra_ShutDown},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.thread);
        ASSERT_EQ(c.initialize(), SdkResult_Success);
        const auto shutDown = c.shutDown;
        Arm(std::string("Running Service: ") + c.thread, c.thread, [shutDown] { s_Line.first = shutDown(); });
        ASSERT_EQ(c.start(), SdkResult_Success);
        ASSERT_TRUE(KalvoTest::WaitUntil([] { return s_Line.done.load(); }));
        EXPECT_EQ(s_Line.first.load(), SdkResult_FunctionCalledAtWrongTime);
        // Unchanged: started again, it answers as a running component does,
        // and the application's own shut-down works.
        EXPECT_EQ(c.start(), SdkResult_Success);
        EXPECT_EQ(c.shutDown(), SdkResult_Success);
        EXPECT_EQ(c.shutDown(), SdkResult_SdkNotInitialized);
    }
}

// A request that waits for a library thread, made from OnLog on that very
// thread: the device service's line about a device it cannot find for a
// firmware update comes on its "Devices" thread, and a pairing asked there
// answers 10 at once instead of waiting for the thread it blocks; the update
// asked from the application's thread returns. For the engine's device
// service (HubraSdk_) and the device component's (Devices_), whose line comes
// outside its callbacks.
TEST_F(CallsFromInsideTheLibrary, ARequestThatWaitsForTheThreadItRunsOnIsRefused)
{
    const struct
    {
        const char* name;
        std::function<void()> start;
        std::function<int()> pair;
        std::function<void()> update;
        std::function<void()> stop;
    } cases[] = {
        {"HubraSdk_PairGlove",
         [] {
             ASSERT_EQ(KalvoApiTest::GiveUnityCoordinateSystem(), SdkResult_Success);
             ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
         },
         [] {
             bool paired = true;
             const int result = HubraSdk_PairGlove(0x1234, &paired);
             return paired ? -100 : result;
         },
         [] {
             bool updated = true;
             char message[256];
             HubraSdk_UpdateFirmware(0x777, &updated, message);
         },
         [] { HubraSdk_Disconnect(); }},
        {"Devices_PairGlove",
         [] {
             ASSERT_EQ(Devices_Initialize(), SdkResult_Success);
             ASSERT_EQ(Devices_Start(), SdkResult_Success);
         },
         [] {
             bool paired = true;
             const int result = Devices_PairGlove(0x1234, &paired);
             return paired ? -100 : result;
         },
         [] {
             bool updated = true;
             char response[256];
             Devices_UpdateFirmware(0x777, &updated, response);
         },
         [] { Devices_ShutDown(); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(c.start());
        const auto pair = c.pair;
        Arm("Failed to find device to update the firmware", "Devices", [pair] { s_Line.first = pair(); });
        ReturnsOrEnd(c.update, std::string("a firmware update with ") + c.name + " in its log line");
        EXPECT_TRUE(s_Line.done.load());
        EXPECT_EQ(s_Line.first.load(), SdkResult_FunctionCalledAtWrongTime);
        c.stop();
    }
}

// A request made from OnLog on the application's thread, inside a call that
// wrote its line while it held one of the library's locks, and that takes the
// same lock again (itself, or through the engine's check of where the glove
// is): the line reaches OnLog once the call has let go of the lock, so the
// request answers as on the application's thread and the call returns.
TEST_F(CallsFromInsideTheLibrary, ARequestFromOnLogInsideACallThatHeldALockAnswers)
{
    ASSERT_EQ(KalvoApiTest::GiveUnityCoordinateSystem(), SdkResult_Success);
    ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
    const auto landscapeOfThree = [] {
        GestureLandscapeData gestures[3];
        HubraSdk_GetGestureLandscapeData(gestures, 3);
    };
    const struct
    {
        const char* name;
        const char* line;
        std::function<void()> call;
        std::function<int()> request;
    } cases[] = {
        {"HubraSdk_PairGlove inside HubraSdk_GetGestureLandscapeData", "gestures, the array holds 3", landscapeOfThree,
         [] {
             bool paired = true;
             const int result = HubraSdk_PairGlove(0x1234, &paired);
             return paired ? -100 : result;
         }},
        {"HubraSdk_GloveCalibrationStart inside HubraSdk_GetGestureLandscapeData", "gestures, the array holds 3",
         landscapeOfThree,
         [] {
             GloveCalibrationArgs args;
             GloveCalibrationArgs_Init(&args);
             args.gloveId = 0x1234;
             bool started = true;
             const int result = HubraSdk_GloveCalibrationStart(args, &started);
             return started ? -100 : result;
         }},
        {"HubraSdk_GetGloveCalibration inside itself", "The prepared glove profile has",
         [] {
             uint8_t bytes[4] = {};
             HubraSdk_GetGloveCalibration(bytes, 4);
         },
         [] { return HubraSdk_GetGloveCalibration(nullptr, 0); }},
        {"HubraSdk_GetRawSkeletonNodeCount inside HubraSdk_GetRawSkeletonNodeInfo", "No node count was asked for glove",
         [] {
             NodeInfo nodes[2];
             HubraSdk_GetRawSkeletonNodeInfo(0x4321, nodes);
         },
         [] {
             uint32_t count = 0;
             return HubraSdk_GetRawSkeletonNodeCount(0x4321, &count);
         }},
        {"HubraSdk_CompressTemporarySkeletonAndGetSize inside HubraSdk_GetCompressedTemporarySkeletonData",
         "The compressed skeleton has",
         [] {
             uint8_t bytes[4] = {};
             HubraSdk_GetCompressedTemporarySkeletonData(bytes, 4);
         },
         [] {
             uint32_t size = 0;
             return HubraSdk_CompressTemporarySkeletonAndGetSize(7, 0, &size);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int expected = c.request();
        const auto request = c.request;
        const auto call = c.call;
        const std::string line = c.line;
        ReturnsOrEnd(
            [&] {
                Arm(line, "", [request] { s_Line.first = request(); });
                call();
            },
            c.name);
        EXPECT_TRUE(s_Line.done.load()) << "no line of the call reached OnLog";
        EXPECT_EQ(s_Line.first.load(), expected);
    }
    EXPECT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
}

void OnConnectAnswering(const KalvoHost*)
{
    AnswerEveryGuardedCall();
}

void OnLandscapeAnswering(const Landscape*)
{
    AnswerEveryGuardedCall();
}

// Every guarded call of every family, from OnLog on the application's thread
// inside a call of each family, from OnLog on the engine's and the device
// component's service threads, from OnLog on each component's service thread
// as it starts, from the engine's OnConnect, OnDisconnect, landscape, raw
// skeleton and ergonomics callbacks, and from the device component's glove
// and device landscape callbacks (the simulated glove): each answers the
// refusal at once, the engine and the components are unchanged, and the
// process goes on.
TEST_F(EveryGuardedCall, IsRefusedFromEveryPlaceInsideTheLibrary)
{
    const auto onLine = [](const char* text, const char* thread) {
        Arm(text, thread, [] { AnswerEveryGuardedCall(); });
    };
    Check(
        "OnLog inside a HubraSdk_ call",
        [&] {
            onLine("must hold at least one host", "");
            HubraSdk_GetAvailableHostsFound(nullptr, 0);
        },
        ApplicationThread());
    Check(
        "OnLog inside a Devices_ call",
        [&] {
            onLine("initialized already", "");
            Devices_Initialize();
        },
        ApplicationThread());
    Check(
        "OnLog inside a Calibration_ call",
        [&] {
            onLine("initialized already", "");
            Calibration_Initialize();
        },
        ApplicationThread());
    Check(
        "OnLog inside an InterHubra_ call",
        [&] {
            onLine("initialized already", "");
            InterHubra_Initialize();
        },
        ApplicationThread());
    const auto updateFirmwareOnAnotherThread = [](const std::function<void()>& update) {
        ReturnsOrEnd(update, "a firmware update whose log line called into the library");
    };
    Check(
        "OnLog on the engine's Devices thread",
        [&] {
            onLine("Failed to find device to update the firmware", "Devices");
            updateFirmwareOnAnotherThread([] {
                bool updated = false;
                char message[256];
                HubraSdk_UpdateFirmware(0x888, &updated, message);
            });
        },
        ServiceThreadOf(ServiceThread::Devices));
    Check(
        "OnLog on the device component's Devices thread",
        [&] {
            onLine("Failed to find device to update the firmware", "Devices");
            updateFirmwareOnAnotherThread([] {
                bool updated = false;
                char response[256];
                Devices_UpdateFirmware(0x888, &updated, response);
            });
        },
        ServiceThreadOf(ServiceThread::Devices));
    for (const char* thread : {"Calibration", "InterHubra"})
    {
        const Component& component = std::string(thread) == "Calibration" ? s_Components[1] : s_Components[2];
        Check(
            thread,
            [&] {
                ASSERT_EQ(component.shutDown(), SdkResult_Success);
                ASSERT_EQ(component.initialize(), SdkResult_Success);
                onLine((std::string("Running Service: ") + thread).c_str(), thread);
                ASSERT_EQ(component.start(), SdkResult_Success);
            },
            ServiceThreadOf(KalvoSDK::PlatformSpecific::ServiceThreadNamed(thread)));
    }
    Check(
        "OnConnect",
        [] {
            ASSERT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
            ASSERT_EQ(HubraSdk_RegisterCallbackForOnConnect(&OnConnectAnswering), SdkResult_Success);
            ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
            ASSERT_EQ(HubraSdk_RegisterCallbackForOnConnect(nullptr), SdkResult_Success);
        },
        ApplicationThread());
    Place disconnected = ApplicationThread();
    disconnected.engine = Place::Engine::Stopped;
    Check(
        "OnDisconnect",
        [] {
            ASSERT_EQ(HubraSdk_RegisterCallbackForOnDisconnect(&OnConnectAnswering), SdkResult_Success);
            ASSERT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
            ASSERT_EQ(HubraSdk_RegisterCallbackForOnDisconnect(nullptr), SdkResult_Success);
            ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
        },
        disconnected);
    // OnLog inside a call that wrote its line while it held a lock of the
    // library: the line comes once the lock is let go, and every request
    // waits and answers there as inside any other call.
    const CallWithALine lockHolders[] = {
        {"OnLog inside a call that holds a lock: HubraSdk_GetGestureLandscapeData", "gestures, the array holds 3",
         &GetThreeGestures},
        {"OnLog inside a call that holds a lock: HubraSdk_GetGloveCalibration", "The prepared glove profile has",
         [] {
             uint8_t bytes[4] = {};
             HubraSdk_GetGloveCalibration(bytes, 4);
         }},
        {"OnLog inside a call that holds a lock: HubraSdk_GetRawSkeletonNodeInfo", "No node count was asked for glove",
         [] {
             NodeInfo nodes[2];
             HubraSdk_GetRawSkeletonNodeInfo(0x4321, nodes);
         }},
        {"OnLog inside a call that holds a lock: HubraSdk_GetCompressedTemporarySkeletonData",
         "The compressed skeleton has",
         [] {
             uint8_t bytes[4] = {};
             HubraSdk_GetCompressedTemporarySkeletonData(bytes, 4);
         }},
    };
    for (const auto& holder : lockHolders)
    {
        Check(
            holder.name,
            [&] {
                ReturnsOrEnd(
                    [&] {
                        onLine(holder.line, "");
                        holder.call();
                    },
                    holder.name);
            },
            ApplicationThread());
    }
    Place insideConnect = ApplicationThread();
    insideConnect.insideEngineStartOrStop = true;
    insideConnect.engine = Place::Engine::Stopped;
    Check(
        "OnLog inside the engine's connect",
        [&] {
            ASSERT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
            onLine("Starting up Hubra Integrated", "");
            ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
        },
        insideConnect);
    Check(
        "the landscape stream callback",
        [] {
            ASSERT_EQ(HubraSdk_RegisterCallbackForLandscapeStream(&OnLandscapeAnswering), SdkResult_Success);
            ASSERT_TRUE(KalvoTest::WaitUntil(&PlaceReached));
            ASSERT_EQ(HubraSdk_RegisterCallbackForLandscapeStream(nullptr), SdkResult_Success);
        },
        ServiceThreadOf(ServiceThread::Callbacks));
    // The simulated glove, for the engine and for the device component: the
    // callbacks of its frames come on their service threads.
    auto* connection = dynamic_cast<HubraLite::HubraLiteConnection*>(KalvoSDK::Api::s_HubraConnection.get());
    ASSERT_NE(connection, nullptr);
    ASSERT_NE(connection->GetDeviceService(), nullptr);
    ASSERT_TRUE(connection->GetDeviceService()->AddLibraryBridge(
        std::make_unique<HubraLite::Devices::LibraryBridge::FakeBridge>()));
    ASSERT_NE(KalvoSDK::Api::GetStandaloneDeviceService(), nullptr);
    ASSERT_TRUE(KalvoSDK::Api::GetStandaloneDeviceService()->AddLibraryBridge(
        std::make_unique<HubraLite::Devices::LibraryBridge::FakeBridge>()));
    const auto throughCallback = [](auto registerIt, auto callback) {
        return [registerIt, callback] {
            ASSERT_EQ(registerIt(callback), SdkResult_Success);
            const bool reached = KalvoTest::WaitUntil(&PlaceReached);
            ASSERT_EQ(registerIt(nullptr), SdkResult_Success);
            ASSERT_TRUE(reached);
        };
    };
    Check("the raw skeleton stream callback",
          throughCallback(&HubraSdk_RegisterCallbackForRawSkeletonStream,
                          +[](const SkeletonStreamInfo*) { AnswerEveryGuardedCall(); }),
          ServiceThreadOf(ServiceThread::Callbacks));
    Check("the ergonomics stream callback",
          throughCallback(&HubraSdk_RegisterCallbackForErgonomicsStream,
                          +[](const ErgonomicsStream*) { AnswerEveryGuardedCall(); }),
          ServiceThreadOf(ServiceThread::Callbacks));
    Check("the Devices_ glove data callback",
          throughCallback(&Devices_RegisterCallbackForGloveData, +[](const Glove*) { AnswerEveryGuardedCall(); }),
          ServiceThreadOf(ServiceThread::Devices));
    Check("the Devices_ device landscape callback",
          throughCallback(&Devices_RegisterCallbackForDeviceLandscapeData,
                          +[](const DeviceLandscape*) { AnswerEveryGuardedCall(); }),
          ServiceThreadOf(ServiceThread::Devices));
    // A profile stored for the user of a glove: the calibration component's
    // next start hands it to the callback, on the component's thread.
    Check("the Calibration_ user glove profile callback", [] {
        namespace Support = CalibrationComponentSupport;
        const DeviceLandscape landscape = Support::OneProGlove(DevicePairedState_Paired);
        ASSERT_EQ(Calibration_AddDeviceLandscape(&landscape), SdkResult_Success);
        const UserLandscape users = Support::OneUser();
        ASSERT_EQ(Calibration_AddUserLandscape(&users), SdkResult_Success);
        const std::vector<unsigned char> bytes = Support::ProfileBytes(HubraLite::Definitions::Side::Right);
        SetGloveCalibrationReturnCode code = SetGloveCalibrationReturnCode_Unknown;
        ASSERT_TRUE(KalvoTest::WaitUntil([&] {
            return Calibration_SetGloveCalibrationForUser(Support::s_User, bytes.data(),
                                                          static_cast<uint32_t>(bytes.size()), &code) ==
                   SdkResult_Success;
        }));
        ASSERT_EQ(Calibration_ShutDown(), SdkResult_Success);
        ASSERT_EQ(Calibration_Initialize(), SdkResult_Success);
        ASSERT_EQ(Calibration_RegisterCallbackForUserGloveProfile(
                      +[](uint32_t, const GloveProfile*) { AnswerEveryGuardedCall(); }),
                  SdkResult_Success);
        ASSERT_EQ(Calibration_Start(), SdkResult_Success);
        const bool reached = KalvoTest::WaitUntil(&PlaceReached);
        ASSERT_EQ(Calibration_RegisterCallbackForUserGloveProfile(nullptr), SdkResult_Success);
        ASSERT_TRUE(reached);
    },
          ServiceThreadOf(ServiceThread::Calibration));
}

using KalvoTest::DongleTheUserMayNotOpen;

// Every guarded call, the dongle library's lifecycle included, from OnLog on
// the dongle library's hot-plug thread (a dongle it may not open), on the
// engine's Devices thread and on the application's thread inside a call:
// each is refused, and the engine, the components and the dongle library run
// on unchanged.
TEST_F(EveryGuardedCallWhileTheEngineOwnsTheDongleLibrary, IsRefusedFromEveryPlaceInsideTheLibrary)
{
    const auto onLine = [](const char* text, const char* thread) {
        Arm(text, thread, [] { AnswerEveryGuardedCall(); });
    };
    Check("OnLog on the dongle library's hot-plug thread", [&] {
        onLine("Unable to open device: LIBUSB_ERROR_ACCESS", "libusb_hotplug");
        m_Backend->plug(DongleTheUserMayNotOpen());
    });
    Check(
        "OnLog on the engine's Devices thread",
        [&] {
            onLine("Failed to find device to update the firmware", "Devices");
            ReturnsOrEnd(
                [] {
                    bool updated = false;
                    char message[256];
                    HubraSdk_UpdateFirmware(0x888, &updated, message);
                },
                "a firmware update whose log line called into the library");
        },
        ServiceThreadOf(ServiceThread::Devices));
    Check(
        "OnLog inside a HubraSdk_ call",
        [&] {
            onLine("must hold at least one host", "");
            HubraSdk_GetAvailableHostsFound(nullptr, 0);
        },
        ApplicationThread());
}

// The same, with the host-to-host component on a loopback port of its own and
// a net device beside it (its own service, on another loopback port) that the
// component connects to.
class EveryGuardedCallWithANetDevice : public EveryGuardedCall
{
protected:
    void SetUp() override
    {
        const uint16_t ownPort = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
        ASSERT_NE(ownPort, 0);
        KalvoSDK::Api::SetInterHubraPeerOptions(InterHubraEdgeTest::LoopbackOptions(ownPort));
        m_NetDevicePort = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
        ASSERT_NE(m_NetDevicePort, 0);
        m_NetDevice = std::make_unique<HubraLite::InterHubra::InterHubraService>(
            true, InterHubraEdgeTest::LoopbackOptions(m_NetDevicePort));
        m_NetDevice->SetDeviceService(&m_Devices);
        m_NetDevice->Start();
        EveryGuardedCall::SetUp();
    }
    void TearDown() override
    {
        EveryGuardedCall::TearDown();
        InterHubra_RegisterCallbackForInterHubraStream(nullptr);
        KalvoSDK::Api::SetInterHubraPeerOptions(HubraLite::InterHubra::InterHubraPeerOptions());
        m_NetDevice.reset();
    }

    InterHubraEdgeTest::LocalDevices m_Devices;
    uint16_t m_NetDevicePort = 0;
    std::unique_ptr<HubraLite::InterHubra::InterHubraService> m_NetDevice;
};

// Every guarded call from OnLog on the component's host-to-host network
// thread (its line about the net device accepting the connection) and from
// the component's stream callback (a glove the net device streams): each is
// refused, and the engine and the components run on unchanged.
TEST_F(EveryGuardedCallWithANetDevice, IsRefusedFromTheNetworkThreadAndTheStreamCallback)
{
    Check("OnLog on the host-to-host network thread", [&] {
        Arm("ID_CONNECTION_REQUEST_ACCEPTED", HubraLite::InterHubra::InterHubraPeer::s_NetworkThreadName,
            [] { AnswerEveryGuardedCall(); });
        ASSERT_EQ(InterHubra_ConnectToNetDevice(InterHubraEdgeTest::LoopbackPeer(m_NetDevicePort)),
                  SdkResult_Success);
    });
    ASSERT_TRUE(KalvoTest::WaitUntil([] { return InterHubraEdgeTest::NetDeviceCount() == 1; }));
    Place streamCallback = OtherLibraryThread();
    streamCallback.noWait = true;
    streamCallback.hostToHostStreamCallback = true;
    Check("the InterHubra_ stream callback", [&] {
        ASSERT_EQ(InterHubra_RegisterCallbackForInterHubraStream(
                      +[](uint32_t, const InterHubraStreamInfo*) { AnswerEveryGuardedCall(); }),
                  SdkResult_Success);
        const std::unique_ptr<HubraLite::Definitions::Glove> glove = InterHubraEdgeTest::MakeGlove(51);
        const bool reached = KalvoTest::TickUntil([&] { m_NetDevice->CloneAndAddGloveData(glove.get()); },
                                                  &PlaceReached);
        ASSERT_EQ(InterHubra_RegisterCallbackForInterHubraStream(nullptr), SdkResult_Success);
        ASSERT_TRUE(reached);
    }, streamCallback);
}

// A glove as the HID library shows it.
KalvoTest::FakeHidApi::Device HidGlove(uint32_t id)
{
    KalvoTest::FakeHidApi::Device device;
    device.descriptor = KalvoTest::Hid::GloveDescriptor();
    device.productID = 0x424;
    device.features[4] = KalvoTest::Hid::DeviceInfoBody(0x424, id);
    device.features[4].insert(device.features[4].begin(), 4);
    std::vector<uint8_t> version{7};
    for (int i = 0; i < 4; ++i)
    {
        KalvoTest::Hid::AppendText16(version, i == 0 ? u"v2.10.3" : u"");
    }
    version.push_back(1);
    device.features[7] = version;
    return device;
}

// Every guarded call from OnLog on the HID bridge's thread (a glove this user
// may not open) and on a HID device's input thread (a read that fails), the
// bridge running in the engine's device service: each is refused, and the
// engine and the components run on unchanged.
TEST_F(EveryGuardedCall, IsRefusedFromTheHidThreads)
{
    m_HidApi = std::make_unique<KalvoTest::FakeHidApi>();
    KalvoTest::FakeHidApi::Device locked = HidGlove(0x11223355);
    locked.openFails = true;
    locked.openError = EACCES;
    m_HidApi->Add("/dev/hidraw-locked", locked);
    m_HidApi->Add("/dev/hidraw-glove", HidGlove(0x11223344));
    auto* connection = dynamic_cast<HubraLite::HubraLiteConnection*>(KalvoSDK::Api::s_HubraConnection.get());
    ASSERT_NE(connection, nullptr);
    ASSERT_NE(connection->GetDeviceService(), nullptr);
    Check("OnLog on the HID bridge's thread", [&] {
        Arm("Unable to open device", HubraLite::Devices::LibraryBridge::HIDAPIBridge::s_ThreadName,
            [] { AnswerEveryGuardedCall(); });
        HubraLite::Devices::LibraryBridge::HIDAPIBridge::Options options;
        options.api = m_HidApi.get();
        options.timing.discoverySeconds = 0.005;
        options.timing.settleSeconds = 0.025;
        ASSERT_TRUE(connection->GetDeviceService()->AddLibraryBridge(
            std::make_unique<HubraLite::Devices::LibraryBridge::HIDAPIBridge>(options)));
    });
    Check("OnLog on a HID device's input thread", [&] {
        Arm("Reading from /dev/hidraw-glove failed", "HID input", [] { AnswerEveryGuardedCall(); });
        m_HidApi->SetReadFails("/dev/hidraw-glove", true);
    });
}
} // namespace
} // namespace CallsFromInsideTheLibraryTests
