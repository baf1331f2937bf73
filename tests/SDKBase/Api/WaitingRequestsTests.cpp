// Requests that wait for one of the library's threads, made from inside the
// library: refused where the wait could not end (on the thread they wait for),
// waiting and answering as on the application's thread elsewhere (a stream
// callback), and ended by a disconnect or shut-down from the application's
// thread while they wait: every waiting request of the guarded calls' table.
// Through the exported functions, as an application calls them.
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Calibration/CalibrationService.h"
#include "HubraLite/Components/StandaloneServices.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/HubraLiteConnection.h"
#include "HubraLite/ICommand.h"
#include "HubraLite/InterHubra/InterHubraService.h"
#include "HubraLite/Users/UserSystem.h"
#include "HubraSdk.h"
#include "HubraSdkCalibration.h"
#include "HubraSdkDevices.h"
#include "HubraSdkInterHubra.h"
#include "SDKBase/Api/ApiDispatch.h"
#include "linux/PlatformThread.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/SDKBase/Api/CalibrationComponentSupport.h"
#include "tests/SDKBase/Api/GuardedCallsSupport.h"
#include "tests/SDKBase/Api/InterHubraEdgeSupport.h"
#include "tests/support/TestSupport.h"

namespace WaitingRequestsTests
{
namespace
{
using namespace GuardedCallsSupport;

// The answers of one place, written on its thread and read by the test once
// `done` is set.
struct Answers
{
    std::atomic<int> values[4] = {{-1}, {-1}, {-1}, {-1}};
    std::atomic<bool> done{false};
};

// Whether the kernel has the thread of this process asleep: blocked in a
// wait.
bool IsAsleep(pid_t threadId)
{
    const std::string stat = KalvoTest::ReadFile("/proc/self/task/" + std::to_string(threadId) + "/stat");
    // "<id> (<name>) <state> ...": the name may hold spaces and parentheses.
    const size_t nameEnd = stat.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < stat.size() && stat[nameEnd + 2] == 'S';
}

// A call on a thread of its own whose return the test can wait for without
// ending the process when it does not come.
//
// Threads: the call runs on the caller's own thread; the atomics hand its id,
// result and return to the test thread.
class Caller
{
public:
    explicit Caller(std::function<int()> call)
        : m_Thread([this, call] {
            m_ThreadId = static_cast<pid_t>(syscall(SYS_gettid));
            m_Result = call();
            m_Returned = true;
        })
    {
    }
    ~Caller()
    {
        if (m_Thread.joinable())
        {
            m_Thread.join();
        }
    }
    bool Returned() const { return m_Returned.load(); }
    int Result() const { return m_Result.load(); }
    // Returned, or asleep inside the call (blocked in a wait).
    bool ReturnedOrAsleep() const
    {
        const pid_t threadId = m_ThreadId.load();
        return Returned() || (threadId != 0 && IsAsleep(threadId));
    }

private:
    std::atomic<int> m_Result{-1};
    std::atomic<bool> m_Returned{false};
    std::atomic<pid_t> m_ThreadId{0};
    std::thread m_Thread;
};

// InterHubra_SetIsNetDevice, InterHubra_ConnectToNetDevice and
// InterHubra_DisconnectFromNetDevice from OnLog on the first line of the
// "InterHubra" thread wait for that very thread: each answers 10 at once,
// the thread goes on, and the shut-down from the application's thread
// returns.
TEST_F(CallsFromInsideTheLibrary, HostToHostModeAndConnectionOnTheirOwnThreadAreRefused)
{
    static Answers s_Answers;
    s_Answers.done = false;
    ASSERT_EQ(InterHubra_Initialize(), SdkResult_Success);
    Arm("Running Service: InterHubra", "InterHubra", [] {
        const InterHubraPeerInfo peer = InterHubraEdgeTest::LoopbackPeer(9);
        s_Answers.values[0] = InterHubra_SetIsNetDevice(true);
        s_Answers.values[1] = InterHubra_ConnectToNetDevice(peer);
        s_Answers.values[2] = InterHubra_DisconnectFromNetDevice(peer);
        s_Answers.done = true;
    });
    ASSERT_EQ(InterHubra_Start(), SdkResult_Success);
    EXPECT_TRUE(KalvoTest::WaitUntil([] { return s_Answers.done.load(); }))
        << "a request on the thread it waits for did not return";
    for (int index = 0; index < 3; ++index)
    {
        EXPECT_EQ(s_Answers.values[index].load(), SdkResult_FunctionCalledAtWrongTime) << index;
    }
    bool netDevice = true;
    EXPECT_EQ(InterHubra_GetIsNetDevice(&netDevice), SdkResult_Success);
    EXPECT_FALSE(netDevice);
    EXPECT_EQ(KalvoApiTest::ReturnsInTime("InterHubra_ShutDown", [] { return InterHubra_ShutDown(); }),
              SdkResult_Success);
}

// The engine's glove profile size and profile loads from OnLog on the
// engine's "Calibration" thread (its line about a glove it has no calibrator
// for) wait for that very thread: each answers 10 at once, the request whose
// line it was finishes, and the disconnect returns.
TEST_F(CallsFromInsideTheLibrary, TheEnginesProfileRequestsOnTheCalibrationThreadAreRefused)
{
    static Answers s_Answers;
    s_Answers.done = false;
    ASSERT_EQ(KalvoApiTest::GiveUnityCoordinateSystem(), SdkResult_Success);
    ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
    Arm("does not exist", "Calibration", [] {
        static std::vector<unsigned char> s_Bytes =
            CalibrationComponentSupport::ProfileBytes(HubraLite::Definitions::Side::Right);
        uint32_t size = 0;
        s_Answers.values[0] = HubraSdk_GetGloveCalibrationSize(0x1234, &size);
        s_Answers.values[1] = HubraSdk_GetGloveCalibrationSizeForUser(0x51, Side_Right, GloveProfileType_VeldraPro, &size);
        SetGloveCalibrationReturnCode code = SetGloveCalibrationReturnCode_Unknown;
        s_Answers.values[2] =
            HubraSdk_SetGloveCalibration(0x1234, s_Bytes.data(), static_cast<uint32_t>(s_Bytes.size()), &code);
        s_Answers.values[3] =
            HubraSdk_SetGloveCalibrationForUser(0x51, s_Bytes.data(), static_cast<uint32_t>(s_Bytes.size()), &code);
        s_Answers.done = true;
    });
    const Caller start([] {
        bool started = true;
        return static_cast<int>(HubraSdk_GloveCalibrationStart(GloveCalibrationArgs{0x4321}, &started));
    });
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return start.Returned(); })) << "the calibration start did not return";
    ASSERT_TRUE(s_Answers.done.load());
    EXPECT_EQ(start.Result(), SdkResult_Error);
    for (int index = 0; index < 4; ++index)
    {
        EXPECT_EQ(s_Answers.values[index].load(), SdkResult_FunctionCalledAtWrongTime) << index;
    }
    EXPECT_EQ(KalvoApiTest::ReturnsInTime("HubraSdk_Disconnect", [] { return static_cast<int>(HubraSdk_Disconnect()); }),
              SdkResult_Success);
}

// The answers of pairing, unpairing, the step count and a new user.
struct RequestAnswers
{
    int pair = -1;
    bool paired = true;
    int unpair = -1;
    bool unpaired = true;
    int steps = -1;
    uint32_t stepCount = 7;
    int addUser = -1;
};

RequestAnswers AskTheRequests()
{
    RequestAnswers answers;
    answers.pair = HubraSdk_PairGlove(0x1234, &answers.paired);
    answers.unpair = HubraSdk_UnpairGlove(0x1234, &answers.unpaired);
    answers.steps = HubraSdk_GloveCalibrationGetNumberOfSteps(GloveCalibrationArgs{0x1234}, &answers.stepCount);
    char name[] = "from the landscape";
    uint32_t user = 0;
    answers.addUser = HubraSdk_AddUser(name, &user);
    if (answers.addUser == SdkResult_Success)
    {
        HubraSdk_RemoveUser(user);
    }
    return answers;
}

// Pairing, unpairing, the calibration step count and a new user asked from
// the landscape callback (the "Callbacks" thread, which no service waits for)
// wait and answer as on the application's thread: 0, 0, 1 and 0 here.
TEST_F(CallsFromInsideTheLibrary, RequestsFromTheLandscapeCallbackAnswerAsOnTheApplicationsThread)
{
    static RequestAnswers s_FromCallback;
    static std::atomic<bool> s_Asked{false};
    static std::atomic<bool> s_Done{false};
    s_Asked = false;
    s_Done = false;
    ASSERT_EQ(KalvoApiTest::GiveUnityCoordinateSystem(), SdkResult_Success);
    ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
    const RequestAnswers onTheApplicationThread = AskTheRequests();
    ASSERT_EQ(HubraSdk_RegisterCallbackForLandscapeStream(+[](const Landscape*) {
                  if (!s_Asked.exchange(true))
                  {
                      s_FromCallback = AskTheRequests();
                      s_Done = true;
                  }
              }),
              SdkResult_Success);
    const bool done = KalvoTest::WaitUntil([] { return s_Done.load(); });
    ASSERT_EQ(HubraSdk_RegisterCallbackForLandscapeStream(nullptr), SdkResult_Success);
    ASSERT_TRUE(done);
    EXPECT_EQ(onTheApplicationThread.pair, SdkResult_Success);
    EXPECT_EQ(onTheApplicationThread.steps, SdkResult_Error);
    EXPECT_EQ(s_FromCallback.pair, onTheApplicationThread.pair);
    EXPECT_EQ(s_FromCallback.paired, onTheApplicationThread.paired);
    EXPECT_EQ(s_FromCallback.unpair, onTheApplicationThread.unpair);
    EXPECT_EQ(s_FromCallback.unpaired, onTheApplicationThread.unpaired);
    EXPECT_EQ(s_FromCallback.steps, onTheApplicationThread.steps);
    EXPECT_EQ(s_FromCallback.stepCount, onTheApplicationThread.stepCount);
    EXPECT_EQ(s_FromCallback.addUser, onTheApplicationThread.addUser);
    EXPECT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
}

// Holds the device service's thread in OnLog (its line about a device it
// cannot update) until released; s_Busy while it holds it.
struct BusyDevices
{
    static std::atomic<bool> s_Busy;
    static std::atomic<bool> s_Released;

    static void Arm()
    {
        s_Busy = false;
        s_Released = false;
        GuardedCallsSupport::Arm("Failed to find device to update the firmware", "Devices", [] {
            s_Busy = true;
            KalvoTest::WaitUntil([] { return s_Released.load(); });
            s_Busy = false;
        });
    }
};
std::atomic<bool> BusyDevices::s_Busy{false};
std::atomic<bool> BusyDevices::s_Released{false};

// A request waiting for the engine's device service, which is busy (held in a
// log line), from the landscape callback: the disconnect from the
// application's thread ends its wait (it answers 0 with its flag false, the
// command having been aborted) before the service's thread is free again, and
// then returns itself. The update that holds the thread ends so too. (Every
// waiting request from an application thread: EveryWaitingRequestAtAStop.)
TEST_F(CallsFromInsideTheLibrary, ADisconnectEndsARequestWaitingInTheLandscapeCallback)
{
    static std::atomic<int> s_FromCallback{-1};
    static std::atomic<bool> s_CallbackAsks{false};
    s_FromCallback = -1;
    s_CallbackAsks = false;
    ASSERT_EQ(KalvoApiTest::GiveUnityCoordinateSystem(), SdkResult_Success);
    ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
    BusyDevices::Arm();
    auto update = std::make_unique<Caller>([] {
        bool updated = true;
        char message[256];
        const int result = HubraSdk_UpdateFirmware(0x777, &updated, message);
        return updated ? -100 : result;
    });
    ASSERT_TRUE(KalvoTest::WaitUntil([] { return BusyDevices::s_Busy.load(); }));
    ASSERT_EQ(HubraSdk_RegisterCallbackForLandscapeStream(+[](const Landscape*) {
                  if (!s_CallbackAsks.exchange(true))
                  {
                      bool unpaired = true;
                      const int result = HubraSdk_UnpairGlove(0x1234, &unpaired);
                      s_FromCallback = unpaired ? -100 : result;
                  }
              }),
              SdkResult_Success);
    ASSERT_TRUE(KalvoTest::WaitUntil([] { return s_CallbackAsks.load(); }));

    auto disconnect = std::make_unique<Caller>([] { return static_cast<int>(HubraSdk_Disconnect()); });
    const bool ended = KalvoTest::WaitUntil([&] { return update->Returned() && s_FromCallback.load() != -1; });
    EXPECT_TRUE(ended) << "the disconnect did not end the waits";
    EXPECT_TRUE(BusyDevices::s_Busy.load()) << "the device service's thread was let go before the waits ended";
    EXPECT_FALSE(disconnect->Returned()) << "the device service's thread is still held";
    BusyDevices::s_Released = true;
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return disconnect->Returned(); }));
    HubraSdk_RegisterCallbackForLandscapeStream(nullptr);
    if (ended)
    {
        // The update was waiting (its command held the thread): it ends as a
        // failed command. The callback's request ends so too, or, had the
        // disconnect begun before it took its hold, finds no engine.
        EXPECT_EQ(update->Result(), SdkResult_Success);
        EXPECT_TRUE(s_FromCallback.load() == SdkResult_Success || s_FromCallback.load() == SdkResult_NoSession)
            << s_FromCallback.load();
    }
    disconnect.reset();
    EXPECT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
}

// A command of the test's own, which no service runs: each service writes one
// line naming its type id on its thread and drops it.
//
// Threads: made on the test thread, dropped on the service's; no state.
class HoldsTheThread final : public HubraLite::CommandType<HoldsTheThread>
{
public:
    std::string GetTypeName() const override { return "HoldsTheThread"; }
};

// A service thread held in OnLog: on the line it writes about a HoldsTheThread
// handed to its service.
//
// Threads: a constant value of the test thread.
struct ThreadHold
{
    KalvoSDK::PlatformSpecific::ServiceThread kind;
    const char* threadName;
    // The line's words around the type id.
    const char* before;
    const char* after;
    std::function<void(std::shared_ptr<HubraLite::ICommand>)> enqueue;
};

// The service threads held now: each stays in OnLog from the first line of
// its thread that holds its text until the test releases them all.
//
// Threads: armed and released by the test thread, taken on the service
// threads; the mutex guards the names, texts and count (which only the test
// thread writes), the atomics the rest.
struct HeldThreads
{
    struct Hold
    {
        std::string threadName;
        std::string text;
        std::atomic<bool> armed{false};
        std::atomic<bool> held{false};
    };
    static constexpr size_t s_Capacity = 3;

    std::mutex mutex;
    Hold holds[s_Capacity];
    size_t count = 0;
    std::atomic<bool> released{true};
};
HeldThreads s_Held;

void HoldOnLine(int /*level*/, const char* text, uint32_t length)
{
    HeldThreads::Hold* taken = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_Held.mutex);
        if (s_Held.released.load())
        {
            return;
        }
        const std::string threadName = KalvoSDK::PlatformSpecific::GetCurrentThreadName();
        for (size_t index = 0; index < s_Held.count && taken == nullptr; ++index)
        {
            HeldThreads::Hold& hold = s_Held.holds[index];
            if (hold.armed.load() && hold.threadName == threadName &&
                std::string(text, length).find(hold.text) != std::string::npos)
            {
                hold.armed = false;
                taken = &hold;
            }
        }
    }
    if (taken != nullptr)
    {
        taken->held = true;
        KalvoTest::WaitUntil([] { return s_Held.released.load(); });
        // Released, or the wait for the release gave up.
        taken->held = false;
    }
}

// Whether every thread armed last is held now.
bool AllHeld()
{
    for (size_t index = 0; index < s_Held.count; ++index)
    {
        if (!s_Held.holds[index].held.load())
        {
            return false;
        }
    }
    return true;
}

// Hands a HoldsTheThread to each service and waits until each thread is
// held.
bool HoldThreads(const std::vector<ThreadHold>& holds)
{
    if (holds.size() > HeldThreads::s_Capacity)
    {
        ADD_FAILURE() << "more threads to hold than room for them";
        return false;
    }
    const std::string typeId = std::to_string(HoldsTheThread::StaticTypeID());
    {
        std::lock_guard<std::mutex> lock(s_Held.mutex);
        s_Held.count = holds.size();
        for (size_t index = 0; index < holds.size(); ++index)
        {
            HeldThreads::Hold& hold = s_Held.holds[index];
            hold.threadName = holds[index].threadName;
            hold.text = holds[index].before + typeId + holds[index].after;
            hold.held = false;
            hold.armed = true;
        }
        s_Held.released = false;
    }
    for (const ThreadHold& hold : holds)
    {
        hold.enqueue(std::make_shared<HoldsTheThread>());
    }
    return KalvoTest::WaitUntil(&AllHeld);
}

// A part of the library requests wait in: its start and stop, the service
// threads its requests wait for, and what a request answers that finds it
// stopped.
//
// Threads: a constant value of the test thread.
struct WaitedPart
{
    const char* name;
    GuardedCall::Part part;
    std::function<int()> start;
    std::function<int()> stop;
    int stopped;
    std::vector<ThreadHold> holds;
};

// The waiting requests of the table that wait for the part's held threads.
std::vector<GuardedCall> RequestsWaitingIn(const WaitedPart& part)
{
    std::vector<GuardedCall> requests;
    for (GuardedCall& call : GuardedCalls())
    {
        for (const ThreadHold& hold : part.holds)
        {
            if (call.part == part.part && call.awaits == hold.kind)
            {
                requests.push_back(std::move(call));
                break;
            }
        }
    }
    return requests;
}

// One round: starts the part, holds its threads, makes every request on a
// thread of its own, stops the part from the application's thread once each
// request sleeps, and checks that the stop ended every wait while the
// threads were still held (so no service answered them) and that each
// request answered as for a failed command. Gives back the requests that
// found the part stopped: they had not taken their hold when the stop began,
// so they were not yet waiting.
std::vector<GuardedCall> StopWhileTheyWait(const WaitedPart& part, const std::vector<GuardedCall>& requests)
{
    if (part.start() != SdkResult_Success)
    {
        ADD_FAILURE() << part.name << " did not start";
        return {};
    }
    if (!HoldThreads(part.holds))
    {
        ADD_FAILURE() << "a service thread of " << part.name << " was not held";
        s_Held.released = true;
        part.stop();
        return {};
    }
    std::vector<std::unique_ptr<Caller>> callers;
    for (const GuardedCall& request : requests)
    {
        callers.push_back(std::make_unique<Caller>(request.call));
    }
    EXPECT_TRUE(KalvoTest::WaitUntil([&] {
        for (const auto& caller : callers)
        {
            if (!caller->ReturnedOrAsleep())
            {
                return false;
            }
        }
        return true;
    })) << "a request neither returned nor slept";
    for (size_t index = 0; index < requests.size(); ++index)
    {
        EXPECT_FALSE(callers[index]->Returned()) << requests[index].name << " answered while its thread was held";
    }

    Caller stop(part.stop);
    const bool ended = KalvoTest::WaitUntil([&] {
        for (const auto& caller : callers)
        {
            if (!caller->Returned())
            {
                return false;
            }
        }
        return true;
    });
    // Still held: no service answered them.
    EXPECT_TRUE(AllHeld()) << "a service thread of " << part.name << " was let go before the requests returned";
    EXPECT_FALSE(stop.Returned()) << "the stop of " << part.name << " returned while its threads were held";
    s_Held.released = true;
    if (!ended || !KalvoTest::WaitUntil([&] { return stop.Returned(); }))
    {
        // A thread that never returns cannot be joined.
        KalvoApiTest::EndBecauseItHangs(ended ? std::string("the stop of ") + part.name
                                              : std::string("a request waiting in ") + part.name);
    }
    EXPECT_EQ(stop.Result(), SdkResult_Success);
    std::vector<GuardedCall> late;
    for (size_t index = 0; index < requests.size(); ++index)
    {
        const int answer = callers[index]->Result();
        if (answer == part.stopped)
        {
            late.push_back(requests[index]);
            continue;
        }
        EXPECT_EQ(answer, requests[index].failed) << requests[index].name << " answers as for a failed command";
    }
    return late;
}

// Every request waiting in the part, ended by its stop: in as few rounds as
// it takes for each to be waiting when the stop comes (one, unless a request
// slept on its way in).
void CheckEveryRequestWaitingIn(const WaitedPart& part)
{
    SCOPED_TRACE(part.name);
    std::vector<GuardedCall> requests = RequestsWaitingIn(part);
    ASSERT_FALSE(requests.empty());
    KalvoTest::WaitUntil([&] {
        requests = StopWhileTheyWait(part, requests);
        return requests.empty() || ::testing::Test::HasFailure();
    });
    for (const GuardedCall& request : requests)
    {
        ADD_FAILURE() << request.name << " had not begun to wait whenever the stop came";
    }
}

using KalvoSDK::PlatformSpecific::ServiceThread;

HubraLite::HubraLiteConnection& Connection()
{
    return dynamic_cast<HubraLite::HubraLiteConnection&>(*KalvoSDK::Api::s_HubraConnection);
}

// The guarded requests, each made while its service's thread is held in a
// log line, then ended by the stop of their part from the application's
// thread.
//
// Threads: the test thread; the holds are s_Held's.
class EveryWaitingRequestAtAStop : public KalvoApiTest::InitializedApiTest
{
protected:
    void SetUp() override
    {
        InitializedApiTest::SetUp();
        s_Held.released = true;
        ASSERT_EQ(HubraSdk_RegisterCallbackForOnLog(&HoldOnLine), SdkResult_Success);
    }
    void TearDown() override
    {
        s_Held.released = true;
        HubraSdk_RegisterCallbackForOnLog(nullptr);
        InitializedApiTest::TearDown();
    }
};

// The engine's requests wait for its device service, calibration service and
// user system (on the coordinator's thread); one disconnect ends them all.
TEST_F(EveryWaitingRequestAtAStop, TheDisconnectEndsEachOfTheEngine)
{
    ASSERT_EQ(KalvoApiTest::GiveUnityCoordinateSystem(), SdkResult_Success);
    const WaitedPart engine{
        "the engine",
        GuardedCall::Part::Engine,
        [] { return static_cast<int>(HubraSdk_ConnectGRPC()); },
        [] { return static_cast<int>(HubraSdk_Disconnect()); },
        SdkResult_NoSession,
        {
            {ServiceThread::Devices, "Devices", "type ID ", " is not supported in the device service",
             [](std::shared_ptr<HubraLite::ICommand> command) {
                 Connection().GetDeviceService()->EnqueueCommand(std::move(command));
             }},
            {ServiceThread::Calibration, "Calibration", "type ID ", " is not supported in the calibration service",
             [](std::shared_ptr<HubraLite::ICommand> command) {
                 Connection().GetCalibrationService()->EnqueueCommand(std::move(command));
             }},
            {ServiceThread::Coordinator, "Coordinator", "cannot run command type ", ".",
             [](std::shared_ptr<HubraLite::ICommand> command) {
                 Connection().GetUserSystem()->EnqueueCommand(std::move(command));
             }},
        },
    };
    CheckEveryRequestWaitingIn(engine);
}

// A component as a part requests wait in: started by its Initialize and
// Start, stopped by its shut-down; its requests wait for its one service, whose
// line about a command it does not take reads "type ID <id><after>".
template <typename Service>
WaitedPart ComponentPart(const char* name, int (*initialize)(), int (*start)(), int (*shutDown)(),
                         ServiceThread thread, const char* threadName, const char* after, Service* (*service)())
{
    return {name,
            GuardedCall::Part::Component,
            [initialize, start] {
                const int initialized = initialize();
                return initialized == SdkResult_Success ? start() : initialized;
            },
            shutDown,
            SdkResult_SdkNotInitialized,
            {{thread, threadName, "type ID ", after, [service](std::shared_ptr<HubraLite::ICommand> command) {
                  service()->EnqueueCommand(std::move(command));
              }}}};
}

// Each component's requests wait for its one service; its shut-down ends
// them.
TEST_F(EveryWaitingRequestAtAStop, TheShutDownEndsEachOfItsComponent)
{
    const WaitedPart components[] = {
        ComponentPart("the device component", &Devices_Initialize, &Devices_Start, &Devices_ShutDown,
                      ServiceThread::Devices, "Devices", " is not supported in the device service",
                      &KalvoSDK::Api::GetStandaloneDeviceService),
        ComponentPart("the calibration component", &Calibration_Initialize, &Calibration_Start, &Calibration_ShutDown,
                      ServiceThread::Calibration, "Calibration", " is not supported in the calibration service",
                      &KalvoSDK::Api::GetStandaloneCalibrationService),
        ComponentPart("the host-to-host component", &InterHubra_Initialize, &InterHubra_Start, &InterHubra_ShutDown,
                      ServiceThread::InterHubra, "InterHubra", " is not supported in the inter hubra service",
                      &KalvoSDK::Api::GetStandaloneInterHubraService),
    };
    for (const WaitedPart& component : components)
    {
        CheckEveryRequestWaitingIn(component);
    }
}
} // namespace
} // namespace WaitingRequestsTests
