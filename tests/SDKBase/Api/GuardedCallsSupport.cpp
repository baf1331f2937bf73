#include "tests/SDKBase/Api/GuardedCallsSupport.h"

#include "Embedded/LibraryCode/KalvoApi.h"
#include "Embedded/LibraryCode/KalvoLogLines.h"
#include "Embedded/LibraryCode/LibraryInternal.h"
#include "Embedded/LibraryCode/LibraryTiming.h"
#include "HubraLite/Devices/Embedded/EmbeddedBridge.h"
#include "HubraLite/Devices/Embedded/EmbeddedLibraryLog.h"
#include "HubraLite/Devices/LibraryBridge/BridgeFactory.h"
#include "HubraLite/HubraLiteConnection.h"
#include "HubraSdkCalibration.h"
#include "HubraSdkDevices.h"
#include "HubraSdkInterHubra.h"
#include "SDKBase/Api/ApiDispatch.h"
#include "linux/PlatformThread.h"
#include "tests/Embedded/support/ShortLibraryTiming.h"
#include "tests/support/TestSupport.h"

namespace GuardedCallsSupport
{
namespace Bridges = HubraLite::Devices::LibraryBridge;

LineAction s_Line;
std::atomic<bool> s_EngineOwnsTheDongleLibrary{false};

namespace
{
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

void DropLine(int, const char*, const char*) {}
} // namespace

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

void CallsFromInsideTheLibrary::SetUp()
{
    InitializedApiTest::SetUp();
    s_Line.armed = false;
    ASSERT_EQ(HubraSdk_RegisterCallbackForOnLog(&OnLine), SdkResult_Success);
}

void CallsFromInsideTheLibrary::TearDown()
{
    s_Line.armed = false;
    HubraSdk_RegisterCallbackForOnLog(nullptr);
    InitializedApiTest::TearDown();
}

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

bool PlaceReached()
{
    return s_Place.done.load();
}

void EveryGuardedCall::SetUp()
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

void EveryGuardedCall::TearDown()
{
    for (const auto& component : s_Components)
    {
        EXPECT_EQ(component.shutDown(), SdkResult_Success);
    }
    CallsFromInsideTheLibrary::TearDown();
}

void EveryGuardedCall::ConnectTheEngine()
{
    ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
}

void EveryGuardedCall::Check(const char* place, const std::function<void()>& reach)
{
    SCOPED_TRACE(place);
    s_Place.taken = false;
    s_Place.done = false;
    reach();
    ASSERT_TRUE(KalvoTest::WaitUntil(&PlaceReached)) << "the place was not reached";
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

HubraLite::HubraLiteConnection& EveryGuardedCall::Connection()
{
    auto* connection = dynamic_cast<HubraLite::HubraLiteConnection*>(KalvoSDK::Api::s_HubraConnection.get());
    EXPECT_NE(connection, nullptr);
    return *connection;
}

const EveryGuardedCall::Component EveryGuardedCall::s_Components[3] = {
    {"Devices", &Devices_Initialize, &Devices_Start, &Devices_ShutDown},
    {"Calibration", &Calibration_Initialize, &Calibration_Start, &Calibration_ShutDown},
    {"InterHubra", &InterHubra_Initialize, &InterHubra_Start, &InterHubra_ShutDown},
};

void EveryGuardedCallWhileTheEngineOwnsTheDongleLibrary::SetUp()
{
    kalvoSetLibraryLogRoute(&DropLine);
    kalvoResetLibrary();
    // The library's lines of an earlier test take nothing from this one's
    // budget.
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

void EveryGuardedCallWhileTheEngineOwnsTheDongleLibrary::TearDown()
{
    s_EngineOwnsTheDongleLibrary = false;
    EveryGuardedCall::TearDown();
    kalvoResetLibrary();
    EXPECT_EQ(m_Backend->openHandles(), 0u);
    EXPECT_FALSE(m_Backend->contextAlive());
}

void EveryGuardedCallWhileTheEngineOwnsTheDongleLibrary::ConnectTheEngine()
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
} // namespace GuardedCallsSupport
