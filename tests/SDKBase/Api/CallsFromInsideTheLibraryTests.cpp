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
#include "tests/Embedded/support/FakeUsbBackend.h"
#include "tests/Embedded/support/ShortLibraryTiming.h"
#include "tests/HubraLite/Devices/HID/FakeHidApi.h"
#include "tests/HubraLite/Devices/HID/HidDescriptors.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/SDKBase/Api/CalibrationComponentSupport.h"
#include "tests/SDKBase/Api/InterHubraEdgeSupport.h"
#include "tests/support/TestSupport.h"

namespace CallsFromInsideTheLibraryTests
{
namespace
{
using KalvoApiTest::InitializedApiTest;
namespace Bridges = HubraLite::Devices::LibraryBridge;

// What OnLog does on the first line that matches, on the thread that wrote
// it; the answers it got.
//
// Threads: armed by the test thread, run on whichever thread logs; the
// atomics and the mutex guard everything.
struct LineAction
{
    std::mutex mutex;
    std::string text;       // a part of the line
    std::string threadName; // the thread it must come on; empty: the test's own
    std::thread::id testThread;
    std::function<void()> action;
    std::atomic<bool> armed{false};
    std::atomic<bool> done{false};
    std::atomic<int> first{-1};
    std::atomic<int> second{-1};
};
LineAction s_Line;

void Arm(const std::string& text, const std::string& threadName, std::function<void()> action)
{
    std::lock_guard<std::mutex> lock(s_Line.mutex);
    s_Line.text = text;
    s_Line.threadName = threadName;
    s_Line.testThread = std::this_thread::get_id();
    s_Line.action = std::move(action);
    s_Line.first = -1;
    s_Line.second = -1;
    s_Line.done = false;
    s_Line.armed = true;
}

void OnLine(int /*level*/, const char* text, uint32_t length)
{
    if (!s_Line.armed.load())
    {
        return;
    }
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> lock(s_Line.mutex);
        const bool onItsThread = s_Line.threadName.empty()
                                     ? std::this_thread::get_id() == s_Line.testThread
                                     : KalvoSDK::PlatformSpecific::GetCurrentThreadName() == s_Line.threadName;
        if (!onItsThread || std::string(text, length).find(s_Line.text) == std::string::npos ||
            !s_Line.armed.exchange(false))
        {
            return;
        }
        action = s_Line.action;
    }
    action();
    s_Line.done = true;
}

// Runs the call on a thread of its own and waits for it to return; a call
// that does not return ends the process with a failure (the thread it blocks
// cannot be joined).
void ReturnsOrEnd(const std::function<void()>& call, const std::string& what)
{
    auto returned = std::make_shared<std::atomic<bool>>(false);
    std::thread caller([call, returned] {
        call();
        returned->store(true);
    });
    if (!KalvoTest::WaitUntil([&] { return returned->load(); }))
    {
        caller.detach();
        KalvoApiTest::EndBecauseItHangs(what);
    }
    caller.join();
}

class CallsFromInsideTheLibrary : public InitializedApiTest
{
protected:
    void SetUp() override
    {
        InitializedApiTest::SetUp();
        s_Line.armed = false;
        ASSERT_EQ(HubraSdk_RegisterCallbackForOnLog(&OnLine), SdkResult_Success);
    }
    void TearDown() override
    {
        s_Line.armed = false;
        HubraSdk_RegisterCallbackForOnLog(nullptr);
        InitializedApiTest::TearDown();
    }
};

// HubraSdk_Disconnect and HubraSdk_ShutDown from OnLog on the application's
// thread, inside another call of the library (a line that call writes): both
// answer 10, and the call they came from finishes on a connection that is
// still whole (no freed memory used); the connection is shut down normally
// afterwards.
TEST_F(CallsFromInsideTheLibrary, DisconnectAndShutDownInsideAnotherCallAreRefused)
{
    const struct
    {
        const char* name;
        const char* line;
        std::function<void()> call;
    } cases[] = {
        {"HubraSdk_GetGestureLandscapeData", "gestures, the array holds 3",
         [] {
             GestureLandscapeData gestures[3];
             HubraSdk_GetGestureLandscapeData(gestures, 3);
         }},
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

// Every call the one rule guards, by family: the lifecycle calls and the
// requests that wait for a library thread. Each answers its family's refusal
// from every place below: 10 for the four families of the engine, and, while
// the engine owns the dongle library, KALVO_OK for the library's own
// lifecycle, which then changes nothing.
struct GuardedCall
{
    const char* name;
    std::function<int()> call;
    int refusal = SdkResult_FunctionCalledAtWrongTime;
};

// Set while the engine of the test owns the dongle library: its lifecycle
// calls are guarded too. Written by the test thread between places.
std::atomic<bool> s_EngineOwnsTheDongleLibrary{false};

std::vector<GuardedCall> GuardedCalls()
{
    const auto flag = [](auto call) {
        return [call] {
            bool value = true;
            const int result = call(&value);
            return value ? -100 : result;
        };
    };
    std::vector<GuardedCall> calls = {
        {"HubraSdk_ConnectGRPC", [] { return static_cast<int>(HubraSdk_ConnectGRPC()); }},
        {"HubraSdk_Disconnect", [] { return static_cast<int>(HubraSdk_Disconnect()); }},
        {"HubraSdk_ShutDown", [] { return static_cast<int>(HubraSdk_ShutDown()); }},
        {"HubraSdk_PairGlove", flag([](bool* f) { return static_cast<int>(HubraSdk_PairGlove(0x1234, f)); })},
        {"HubraSdk_UnpairGlove", flag([](bool* f) { return static_cast<int>(HubraSdk_UnpairGlove(0x1234, f)); })},
        {"HubraSdk_GloveCalibrationStart",
         flag([](bool* f) { return static_cast<int>(HubraSdk_GloveCalibrationStart(GloveCalibrationArgs{0x1234}, f)); })},
        {"HubraSdk_AddUser",
         [] {
             char name[] = "from inside";
             uint32_t id = 0;
             return static_cast<int>(HubraSdk_AddUser(name, &id));
         }},
        {"Devices_Initialize", [] { return Devices_Initialize(); }},
        {"Devices_Start", [] { return Devices_Start(); }},
        {"Devices_ShutDown", [] { return Devices_ShutDown(); }},
        {"Devices_PairGlove", flag([](bool* f) { return Devices_PairGlove(0x1234, f); })},
        {"Calibration_Initialize", [] { return Calibration_Initialize(); }},
        {"Calibration_Start", [] { return Calibration_Start(); }},
        {"Calibration_ShutDown", [] { return Calibration_ShutDown(); }},
        {"Calibration_GloveCalibrationStart",
         flag([](bool* f) { return Calibration_GloveCalibrationStart(GloveCalibrationArgs{0x1234}, f); })},
        {"InterHubra_Initialize", [] { return InterHubra_Initialize(); }},
        {"InterHubra_Start", [] { return InterHubra_Start(); }},
        {"InterHubra_ShutDown", [] { return InterHubra_ShutDown(); }},
        {"InterHubra_PairGlove", flag([](bool* f) { return InterHubra_PairGlove(1, 0x1234, f); })},
    };
    if (s_EngineOwnsTheDongleLibrary.load())
    {
        calls.push_back({"KalvoExit", [] { return KalvoExit(); }, KALVO_OK});
        calls.push_back({"KalvoInit", [] { return KalvoInit(); }, KALVO_OK});
        calls.push_back({"KalvoStart", [] { return KalvoStart(); }, KALVO_OK});
    }
    return calls;
}

// The answers of every guarded call made from one place.
//
// Threads: written on the thread of the place, read by the test thread once
// `done` is set.
struct PlaceAnswers
{
    std::mutex mutex;
    std::vector<int> answers;
    std::atomic<bool> taken{false};
    std::atomic<bool> done{false};
};
PlaceAnswers s_Place;

void AnswerEveryGuardedCall()
{
    if (s_Place.taken.exchange(true))
    {
        return;
    }
    std::vector<int> answers;
    for (const GuardedCall& guarded : GuardedCalls())
    {
        answers.push_back(guarded.call());
    }
    {
        std::lock_guard<std::mutex> lock(s_Place.mutex);
        s_Place.answers = std::move(answers);
    }
    s_Place.done = true;
}

void OnConnectAnswering(const KalvoHost*)
{
    AnswerEveryGuardedCall();
}

void OnLandscapeAnswering(const Landscape*)
{
    AnswerEveryGuardedCall();
}

class EveryGuardedCall : public CallsFromInsideTheLibrary
{
protected:
    void SetUp() override
    {
        CallsFromInsideTheLibrary::SetUp();
        ASSERT_EQ(KalvoApiTest::GiveUnityCoordinateSystem(), SdkResult_Success);
        ASSERT_NO_FATAL_FAILURE(ConnectTheEngine());
        for (const auto& component : s_Components)
        {
            ASSERT_EQ(component.initialize(), SdkResult_Success);
            ASSERT_EQ(component.start(), SdkResult_Success);
        }
    }
    void TearDown() override
    {
        for (const auto& component : s_Components)
        {
            EXPECT_EQ(component.shutDown(), SdkResult_Success);
        }
        CallsFromInsideTheLibrary::TearDown();
    }

    virtual void ConnectTheEngine() { ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success); }

    // Runs the place, waits until its calls were answered and checks that
    // every one was refused and nothing changed: the engine runs and every
    // component answers as an initialised one.
    void Check(const char* place, const std::function<void()>& reach)
    {
        SCOPED_TRACE(place);
        s_Place.taken = false;
        s_Place.done = false;
        reach();
        ASSERT_TRUE(KalvoTest::WaitUntil([] { return s_Place.done.load(); })) << "the place was not reached";
        const std::vector<GuardedCall> calls = GuardedCalls();
        std::lock_guard<std::mutex> lock(s_Place.mutex);
        ASSERT_EQ(s_Place.answers.size(), calls.size());
        for (size_t index = 0; index < calls.size(); ++index)
        {
            EXPECT_EQ(s_Place.answers[index], calls[index].refusal) << calls[index].name;
        }
        if (s_EngineOwnsTheDongleLibrary.load())
        {
            EXPECT_TRUE(kalvoUsbStarted()) << "the dongle library the engine owns was stopped";
        }
        bool connected = false;
        EXPECT_EQ(HubraSdk_GetIsConnectedToHubra(&connected), SdkResult_Success);
        EXPECT_TRUE(connected);
        for (const auto& component : s_Components)
        {
            EXPECT_EQ(component.start(), SdkResult_Success) << component.name;
        }
    }

    struct Component
    {
        const char* name;
        int (*initialize)();
        int (*start)();
        int (*shutDown)();
    };
    static constexpr Component s_Components[] = {
        {"Devices", &Devices_Initialize, &Devices_Start, &Devices_ShutDown},
        {"Calibration", &Calibration_Initialize, &Calibration_Start, &Calibration_ShutDown},
        {"InterHubra", &InterHubra_Initialize, &InterHubra_Start, &InterHubra_ShutDown},
    };

    // The HID library of a HID bridge a test hands the engine; it outlives
    // the engine's connection, which ends in TearDown.
    std::unique_ptr<KalvoTest::FakeHidApi> m_HidApi;
};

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
    Check("OnLog inside a HubraSdk_ call", [&] {
        onLine("must hold at least one host", "");
        HubraSdk_GetAvailableHostsFound(nullptr, 0);
    });
    Check("OnLog inside a Devices_ call", [&] {
        onLine("initialized already", "");
        Devices_Initialize();
    });
    Check("OnLog inside a Calibration_ call", [&] {
        onLine("initialized already", "");
        Calibration_Initialize();
    });
    Check("OnLog inside an InterHubra_ call", [&] {
        onLine("initialized already", "");
        InterHubra_Initialize();
    });
    const auto updateFirmwareOnAnotherThread = [](const std::function<void()>& update) {
        ReturnsOrEnd(update, "a firmware update whose log line called into the library");
    };
    Check("OnLog on the engine's Devices thread", [&] {
        onLine("Failed to find device to update the firmware", "Devices");
        updateFirmwareOnAnotherThread([] {
            bool updated = false;
            char message[256];
            HubraSdk_UpdateFirmware(0x777, &updated, message);
        });
    });
    Check("OnLog on the device component's Devices thread", [&] {
        onLine("Failed to find device to update the firmware", "Devices");
        updateFirmwareOnAnotherThread([] {
            bool updated = false;
            char response[256];
            Devices_UpdateFirmware(0x777, &updated, response);
        });
    });
    for (const char* thread : {"Calibration", "InterHubra"})
    {
        const Component& component = std::string(thread) == "Calibration" ? s_Components[1] : s_Components[2];
        Check(thread, [&] {
            ASSERT_EQ(component.shutDown(), SdkResult_Success);
            ASSERT_EQ(component.initialize(), SdkResult_Success);
            onLine((std::string("Running Service: ") + thread).c_str(), thread);
            ASSERT_EQ(component.start(), SdkResult_Success);
        });
    }
    Check("OnConnect", [] {
        ASSERT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
        ASSERT_EQ(HubraSdk_RegisterCallbackForOnConnect(&OnConnectAnswering), SdkResult_Success);
        ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
        ASSERT_EQ(HubraSdk_RegisterCallbackForOnConnect(nullptr), SdkResult_Success);
    });
    Check("OnDisconnect", [] {
        ASSERT_EQ(HubraSdk_RegisterCallbackForOnDisconnect(&OnConnectAnswering), SdkResult_Success);
        ASSERT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
        ASSERT_EQ(HubraSdk_RegisterCallbackForOnDisconnect(nullptr), SdkResult_Success);
        ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
    });
    Check("the landscape stream callback", [] {
        ASSERT_EQ(HubraSdk_RegisterCallbackForLandscapeStream(&OnLandscapeAnswering), SdkResult_Success);
        ASSERT_TRUE(KalvoTest::WaitUntil([] { return s_Place.done.load(); }));
        ASSERT_EQ(HubraSdk_RegisterCallbackForLandscapeStream(nullptr), SdkResult_Success);
    });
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
            const bool reached = KalvoTest::WaitUntil([] { return s_Place.done.load(); });
            ASSERT_EQ(registerIt(nullptr), SdkResult_Success);
            ASSERT_TRUE(reached);
        };
    };
    Check("the raw skeleton stream callback",
          throughCallback(&HubraSdk_RegisterCallbackForRawSkeletonStream,
                          +[](const SkeletonStreamInfo*) { AnswerEveryGuardedCall(); }));
    Check("the ergonomics stream callback",
          throughCallback(&HubraSdk_RegisterCallbackForErgonomicsStream,
                          +[](const ErgonomicsStream*) { AnswerEveryGuardedCall(); }));
    Check("the Devices_ glove data callback",
          throughCallback(&Devices_RegisterCallbackForGloveData, +[](const Glove*) { AnswerEveryGuardedCall(); }));
    Check("the Devices_ device landscape callback",
          throughCallback(&Devices_RegisterCallbackForDeviceLandscapeData,
                          +[](const DeviceLandscape*) { AnswerEveryGuardedCall(); }));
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
        const bool reached = KalvoTest::WaitUntil([] { return s_Place.done.load(); });
        ASSERT_EQ(Calibration_RegisterCallbackForUserGloveProfile(nullptr), SdkResult_Success);
        ASSERT_TRUE(reached);
    });
}

void DropLine(int, const char*, const char*) {}

// A dongle of the current revision that the user may not open: its arrival
// writes a line on the dongle library's hot-plug thread.
KalvoFake::FakeDeviceSetup DongleTheUserMayNotOpen()
{
    KalvoFake::FakeDeviceSetup setup;
    setup.vendorId = KALVO_DEFAULT_MAKER_VENDOR_ID;
    setup.productId = 0x0301;
    setup.serial = "E4001";
    setup.interfaces = {{1, 7, 0x81, 0x01}};
    setup.openError = LIBUSB_ERROR_ACCESS;
    return setup;
}

// The same, with the engine's device service running the dongle library
// itself (the embedded bridge, on the in-memory USB backend); the components'
// device service runs without it. The library's lifecycle calls are guarded
// as well, and the library must still run after every place.
class EveryGuardedCallWhileTheEngineOwnsTheDongleLibrary : public EveryGuardedCall
{
protected:
    void SetUp() override
    {
        kalvoSetLibraryLogRoute(&DropLine);
        kalvoResetLibrary();
        // The library's lines of an earlier test take nothing from this
        // one's budget.
        Bridges::EmbeddedLibraryLog::SetLimits(HubraLite::Transport::SourceBudget::Limits());
        setLibraryTiming(KalvoFake::ShortLibraryTiming());
        m_Backend = std::make_shared<KalvoFake::FakeUsbBackend>();
        kalvoUseUsbBackend(m_Backend);
        EveryGuardedCall::SetUp();
        if (!HasFatalFailure())
        {
            ASSERT_TRUE(kalvoUsbStarted());
            s_EngineOwnsTheDongleLibrary = true;
        }
    }
    void TearDown() override
    {
        s_EngineOwnsTheDongleLibrary = false;
        EveryGuardedCall::TearDown();
        kalvoResetLibrary();
        EXPECT_EQ(m_Backend->openHandles(), 0u);
        EXPECT_FALSE(m_Backend->contextAlive());
    }
    void ConnectTheEngine() override
    {
        Bridges::SetBuiltInBridgeFactory([] {
            std::vector<std::unique_ptr<Bridges::ILibraryBridge>> bridges;
            bridges.push_back(std::make_unique<Bridges::EmbeddedBridge>());
            return bridges;
        });
        const int connected = HubraSdk_ConnectGRPC();
        Bridges::SetBuiltInBridgeFactory([] { return std::vector<std::unique_ptr<Bridges::ILibraryBridge>>(); });
        ASSERT_EQ(connected, SdkResult_Success);
    }

    std::shared_ptr<KalvoFake::FakeUsbBackend> m_Backend;
};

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
    Check("OnLog on the engine's Devices thread", [&] {
        onLine("Failed to find device to update the firmware", "Devices");
        ReturnsOrEnd(
            [] {
                bool updated = false;
                char message[256];
                HubraSdk_UpdateFirmware(0x777, &updated, message);
            },
            "a firmware update whose log line called into the library");
    });
    Check("OnLog inside a HubraSdk_ call", [&] {
        onLine("must hold at least one host", "");
        HubraSdk_GetAvailableHostsFound(nullptr, 0);
    });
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
    Check("the InterHubra_ stream callback", [&] {
        ASSERT_EQ(InterHubra_RegisterCallbackForInterHubraStream(
                      +[](uint32_t, const InterHubraStreamInfo*) { AnswerEveryGuardedCall(); }),
                  SdkResult_Success);
        const std::unique_ptr<HubraLite::Definitions::Glove> glove = InterHubraEdgeTest::MakeGlove(51);
        const bool reached = KalvoTest::TickUntil([&] { m_NetDevice->CloneAndAddGloveData(glove.get()); },
                                                  [] { return s_Place.done.load(); });
        ASSERT_EQ(InterHubra_RegisterCallbackForInterHubraStream(nullptr), SdkResult_Success);
        ASSERT_TRUE(reached);
    });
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
