// An application that ends while it is connected: the engine runs through the
// exported functions (HubraSdk_ with the built-in HID and dongle bridges and
// the simulated glove, Devices_, Calibration_ and InterHubra_ as a net device
// or as a client of one), and the process then ends in one of these ways:
//
//   main-exit            exit() from main
//   main-return          a return from main
//   stream-callback      exit() from the ergonomics stream callback
//   interhubra-callback  exit() from the InterHubra_ stream callback (a client)
//   glove-callback       exit() from the Devices_ glove-data callback (only
//                        when asked for by name)
//   application-thread   exit() from a thread of the application's own while
//                        main waits
//   log-exit             exit() from OnLog on a service thread while main()
//                        also calls exit(): main ends the process, and the
//                        first line a service thread writes as the library
//                        stops (its "Finished Running Service") ends it again
//                        (only when asked for by name)
//
// An application may also shut the library down while the process ends, in
// a cleanup that calls HubraSdk_ShutDown alone, or HubraSdk_Disconnect and
// the four shut-downs (then two reads), with OnLog set or not, from
//
//   atexit-before  an exit handler registered before the first call of the
//                  library: it runs after the library's own stop at the end
//                  of the process, and every call answers not initialised
//   atexit-after   an exit handler registered once everything runs: it runs
//                  before the library's stop, and the shut-downs succeed
//   global         the destructor of a static object made before main: it
//                  runs after the library's stop, as atexit-before
//
// and the process then ends with a return from main. An exit handler
// registered before the first call may also start everything again after the
// library's stop (restart: Initialize, connect and start each part, as the
// run did): every Initialize is refused, every later call answers not
// initialised, and once the handler returns no thread but its own runs.
//
//   ExitWhileConnected [--runs N] [--parallel P] [--way WAY | --cleanups | --racing]
//     Starts a net device of its own (for the clients), then every way but
//     glove-callback (or the one named; or, with --cleanups, a return from
//     main with every kind of cleanup; or, with --racing, every way of the
//     racing table below, without a net device) N times each (default 20) in child
//     processes, at most P at once (default 3), and checks each child: exit
//     status 0, no sanitizer report in its output, an end within a few
//     seconds of the moment it ended the process, and a cleanup's answers.
//     Prints one "FAIL" line per failed check; exit status 0 when every check
//     held.
//
//   ExitWhileConnected --way fork-return
//     (not among the ways run by default) forks while everything runs: the
//     forked child's pairing, disconnect and device shut-down answer 10 at
//     once and it returns from main with status 0, joining nothing of its
//     parent's; the parent waits for it, then returns from main.
//
//   ExitWhileConnected run WAY (net-device | client) PORT [WHEN WHAT LOG]
//     One child: connects, waits for the streams, then ends the way named.
//     It prints "ending <monotonic ns>" just before it ends. With a cleanup
//     (WHEN as above, WHAT shutdown, all or restart, LOG onlog or nolog) the
//     cleanup prints "cleanup" and the answers of its calls, "<call>=<answer>"
//     (a restart then "other-threads=<count>", and their names on a line of
//     their own when there are any).
//
//   ExitWhileConnected race WAY INDEX
//     One child of the racing table below; INDEX picks how long the ending
//     thread waits once the other one is about to make its call.
//
//   ExitWhileConnected serve PORT
//     The net device the clients connect to: Devices_ with the simulated glove
//     and InterHubra_ as a net device on PORT; prints "ready", serves until its
//     standard input closes, then shuts down.
// The process may also end while another thread of the application is
// inside a call of the library (the racing table, --racing; HubraSdk_ alone,
// with the telemetry's first use of OpenSSL in the first connect): a thread
// of the application's own calls
//
//   first-connect   the process's first HubraSdk_ConnectGRPC
//   later-connect   HubraSdk_ConnectGRPC after a connect and a disconnect
//   request         waiting requests, HubraSdk_AddUser and HubraSdk_RemoveUser
//                   over and over, while connected
//   disconnect      HubraSdk_Disconnect
//
// and the process ends a moment after it began the call (the run's index
// picks how long), by exit() from a third thread while main waits
// (exit-in-...) or by a return from main (return-in-...). Besides the checks
// above: OpenSSL is still whole in an exit handler registered before the
// first call (it runs after every other one, so OpenSSL tore nothing down
// under the library's stop), and in each way at least one run ended the
// process while the call was still running.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "HubraLite/Devices/LibraryBridge/BridgeFactory.h"
#include "HubraLite/Devices/LibraryBridge/FakeBridge.h"
#include "HubraLite/InterHubra/InterHubraPeer.h"
#include "HubraLite/Service.h"
#include "HubraSdk.h"
#include "HubraSdkCalibration.h"
#include "HubraSdkDevices.h"
#include "HubraSdkInterHubra.h"
#include "HubraLite/Components/StandaloneServices.h"
#include "tests/support/Ports.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using HubraLite::Devices::LibraryBridge::ILibraryBridge;

// How long the driver waits for a child to connect and see its streams, and
// for the end of the process once the child has asked for it: bounds of the
// waits, far beyond what either takes; the time itself is not held to them.
constexpr std::chrono::seconds s_ConnectLimit{30};
constexpr std::chrono::seconds s_EndLimit{30};
// What a run waits for before it ends the process.
constexpr uint32_t s_FramesBeforeTheEnd = 3;

// Every device service gets what an application's gets (the HID bridge and
// the dongle library's bridge, which find no device here) and the simulated
// glove, so that streams flow while the built-in bridges' threads run.
const bool s_BridgesInstalled = (HubraLite::Devices::LibraryBridge::SetBuiltInBridgeFactory([] {
                                     std::vector<std::unique_ptr<ILibraryBridge>> bridges =
                                         HubraLite::Devices::LibraryBridge::CreateDefaultBuiltInBridges();
                                     bridges.push_back(std::make_unique<HubraLite::Devices::LibraryBridge::FakeBridge>());
                                     return bridges;
                                 }),
                                 true);

int64_t MonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The child's side -------------------------------------------------------------

enum class Way
{
    MainExit,
    MainReturn,
    StreamCallback,
    GloveCallback,
    ApplicationThread,
    InterHubraCallback,
    LogExit,
    ForkReturn,
};

struct WayName
{
    Way way;
    const char* name;
    // Run when no way is named.
    bool byDefault;
};

const WayName s_Ways[] = {
    {Way::MainExit, "main-exit", true},
    {Way::MainReturn, "main-return", true},
    {Way::StreamCallback, "stream-callback", true},
    {Way::InterHubraCallback, "interhubra-callback", true},
    {Way::GloveCallback, "glove-callback", false},
    {Way::ApplicationThread, "application-thread", true},
    {Way::LogExit, "log-exit", false},
    {Way::ForkReturn, "fork-return", false},
};

// Threads: the counters are bumped by the engine's callbacks; the main thread
// waits on them under g_Mutex. g_Armed is set once everything runs. The lock
// and the condition are never destroyed: the main thread still waits on them
// while a callback ends the process.
std::mutex& g_Mutex = *new std::mutex();
std::condition_variable& g_Changed = *new std::condition_variable();
uint32_t g_Ergonomics = 0;
uint32_t g_Gloves = 0;
uint32_t g_InterHubraFrames = 0;
std::atomic<bool> g_Armed{false};
Way g_Way = Way::MainExit;

// A cleanup the application runs while the process ends ------------------------

enum class CleanupWhen
{
    None,
    AtExitBefore,
    AtExitAfter,
    Global,
};

const std::pair<CleanupWhen, const char*> s_CleanupWhens[] = {
    {CleanupWhen::AtExitBefore, "atexit-before"},
    {CleanupWhen::AtExitAfter, "atexit-after"},
    {CleanupWhen::Global, "global"},
};

// What the cleanup calls: HubraSdk_ShutDown alone, or the disconnect and the
// four shut-downs (then, either way, one read of the connection and one of a
// component); or (restart) every part initialised, connected and started
// again.
struct CleanupKind
{
    CleanupWhen when = CleanupWhen::None;
    bool everyShutDown = false;
    bool restart = false;
    bool onLog = false;
};

CleanupKind g_Cleanup;
std::atomic<uint32_t> g_LogLines{0};
// Taken by the one service thread whose line ends the process (log-exit).
std::atomic<bool> g_LogExitTaken{false};

[[noreturn]] void EndTheProcess();

void OnLog(int /*severity*/, const char* /*text*/, uint32_t /*length*/)
{
    g_LogLines.fetch_add(1);
    if (g_Way == Way::LogExit && g_Armed.load() && HubraLite::Service::IsCurrentThreadAServiceThread() &&
        !g_LogExitTaken.exchange(true))
    {
        EndTheProcess();
    }
}

// The calls of the cleanup with their answers, as the child prints them.
std::string CleanupAnswers(const std::vector<std::pair<const char*, int>>& answers)
{
    std::string text = "cleanup";
    for (const auto& [call, answer] : answers)
    {
        text += std::string(" ") + call + "=" + std::to_string(answer);
    }
    return text;
}

CoordinateSystemVUH ApplicationCoordinates()
{
    CoordinateSystemVUH coordinates;
    CoordinateSystemVUH_Init(&coordinates);
    coordinates.view = AxisView_NegativeZ;
    coordinates.up = AxisPolarity_PositiveY;
    coordinates.handedness = Side_Right;
    return coordinates;
}

// Every part as the run started it (InterHubra_ as a net device), then the
// number of threads besides the calling one, once a thread that was just
// joined has left the list (a bounded wait).
void RunRestart()
{
    std::vector<std::pair<const char*, int>> answers;
    answers.emplace_back("HubraSdk_InitializeIntegrated", HubraSdk_InitializeIntegrated());
    answers.emplace_back("HubraSdk_InitializeCoordinateSystemWithVUH",
                         HubraSdk_InitializeCoordinateSystemWithVUH(ApplicationCoordinates(), false));
    answers.emplace_back("HubraSdk_ConnectGRPC", HubraSdk_ConnectGRPC());
    answers.emplace_back("Devices_Initialize", Devices_Initialize());
    answers.emplace_back("Devices_Start", Devices_Start());
    answers.emplace_back("Calibration_Initialize", Calibration_Initialize());
    answers.emplace_back("Calibration_Start", Calibration_Start());
    answers.emplace_back("InterHubra_Initialize", InterHubra_Initialize());
    answers.emplace_back("InterHubra_Start", InterHubra_Start());
    answers.emplace_back("InterHubra_SetIsNetDevice", InterHubra_SetIsNetDevice(true));
    KalvoTest::WaitUntil([] { return KalvoTest::ThreadNames().size() <= 1; });
    const std::vector<std::string> names = KalvoTest::ThreadNames();
    answers.emplace_back("other-threads", static_cast<int>(names.size()) - 1);
    std::printf("%s\n", CleanupAnswers(answers).c_str());
    if (names.size() > 1)
    {
        std::string list;
        for (const std::string& name : names)
        {
            list += (list.empty() ? "" : ", ") + name;
        }
        std::printf("threads: %s\n", list.c_str());
    }
    std::fflush(stdout);
}

void RunCleanup()
{
    if (g_Cleanup.restart)
    {
        RunRestart();
        return;
    }
    std::vector<std::pair<const char*, int>> answers;
    if (g_Cleanup.everyShutDown)
    {
        answers.emplace_back("HubraSdk_Disconnect", HubraSdk_Disconnect());
    }
    answers.emplace_back("HubraSdk_ShutDown", HubraSdk_ShutDown());
    if (g_Cleanup.everyShutDown)
    {
        answers.emplace_back("Devices_ShutDown", Devices_ShutDown());
        answers.emplace_back("Calibration_ShutDown", Calibration_ShutDown());
        answers.emplace_back("InterHubra_ShutDown", InterHubra_ShutDown());
    }
    bool flag = false;
    answers.emplace_back("HubraSdk_GetIsConnectedToHubra", HubraSdk_GetIsConnectedToHubra(&flag));
    answers.emplace_back("InterHubra_GetIsNetDevice", InterHubra_GetIsNetDevice(&flag));
    std::printf("%s\n", CleanupAnswers(answers).c_str());
    std::fflush(stdout);
}

// The answers the cleanup must print: every call succeeds while everything
// still runs; once the library's own stop has run, every Initialize is
// refused (the process is ending), every other call answers "not
// initialised", and nothing is left running.
std::string ExpectedCleanupAnswers(const CleanupKind& cleanup)
{
    if (cleanup.restart)
    {
        const int refused = SdkResult_FunctionCalledAtWrongTime;
        const int absent = SdkResult_SdkNotInitialized;
        return CleanupAnswers({{"HubraSdk_InitializeIntegrated", refused},
                               {"HubraSdk_InitializeCoordinateSystemWithVUH", absent},
                               {"HubraSdk_ConnectGRPC", absent},
                               {"Devices_Initialize", refused},
                               {"Devices_Start", absent},
                               {"Calibration_Initialize", refused},
                               {"Calibration_Start", absent},
                               {"InterHubra_Initialize", refused},
                               {"InterHubra_Start", absent},
                               {"InterHubra_SetIsNetDevice", absent},
                               {"other-threads", 0}});
    }
    const bool beforeTheLibrarysStop = cleanup.when == CleanupWhen::AtExitAfter;
    const int shutDown = beforeTheLibrarysStop ? SdkResult_Success : SdkResult_SdkNotInitialized;
    std::vector<std::pair<const char*, int>> answers;
    if (cleanup.everyShutDown)
    {
        answers.emplace_back("HubraSdk_Disconnect", shutDown);
    }
    answers.emplace_back("HubraSdk_ShutDown", shutDown);
    if (cleanup.everyShutDown)
    {
        answers.emplace_back("Devices_ShutDown", shutDown);
        answers.emplace_back("Calibration_ShutDown", shutDown);
        answers.emplace_back("InterHubra_ShutDown", shutDown);
    }
    answers.emplace_back("HubraSdk_GetIsConnectedToHubra", SdkResult_SdkNotInitialized);
    // The host-to-host component still runs only when the cleanup ran first
    // and left it.
    answers.emplace_back("InterHubra_GetIsNetDevice", beforeTheLibrarysStop && !cleanup.everyShutDown
                                                           ? SdkResult_Success
                                                           : SdkResult_SdkNotInitialized);
    return CleanupAnswers(answers);
}

// Made before main, so destroyed after the exit handlers registered in it.
struct CleanupAtDestruction
{
    ~CleanupAtDestruction()
    {
        if (g_Cleanup.when == CleanupWhen::Global)
        {
            RunCleanup();
        }
    }
} g_CleanupAtDestruction;

bool ParseCleanup(const std::vector<std::string>& words, CleanupKind& cleanup)
{
    if (words.size() != 3 || (words[1] != "shutdown" && words[1] != "all" && words[1] != "restart") ||
        (words[2] != "onlog" && words[2] != "nolog"))
    {
        return false;
    }
    for (const auto& [when, name] : s_CleanupWhens)
    {
        if (words[0] == name)
        {
            cleanup.when = when;
        }
    }
    cleanup.everyShutDown = words[1] == "all";
    cleanup.restart = words[1] == "restart";
    cleanup.onLog = words[2] == "onlog";
    return cleanup.when != CleanupWhen::None;
}

[[noreturn]] void EndTheProcess()
{
    std::printf("ending %lld\n", static_cast<long long>(MonotonicNanoseconds()));
    std::fflush(stdout);
    std::exit(0);
}

void Count(uint32_t& counter, Way endsHere)
{
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        ++counter;
    }
    g_Changed.notify_all();
    if (g_Armed.load() && g_Way == endsHere)
    {
        EndTheProcess();
    }
}

void OnErgonomics(const ErgonomicsStream* /*stream*/)
{
    Count(g_Ergonomics, Way::StreamCallback);
}

void OnGlove(const Glove* /*glove*/)
{
    Count(g_Gloves, Way::GloveCallback);
}

void OnInterHubraFrame(uint32_t /*netID*/, const InterHubraStreamInfo* /*frame*/)
{
    Count(g_InterHubraFrames, Way::InterHubraCallback);
}

bool Check(int result, const char* call)
{
    if (result != 0)
    {
        std::fprintf(stderr, "FAIL: %s returned %d\n", call, result);
    }
    return result == 0;
}

bool StartHubraSdk()
{
    return Check(HubraSdk_InitializeIntegrated(), "HubraSdk_InitializeIntegrated") &&
           Check(HubraSdk_InitializeCoordinateSystemWithVUH(ApplicationCoordinates(), false),
                 "HubraSdk_InitializeCoordinateSystemWithVUH") &&
           Check(HubraSdk_RegisterCallbackForErgonomicsStream(&OnErgonomics),
                 "HubraSdk_RegisterCallbackForErgonomicsStream") &&
           Check(HubraSdk_ConnectGRPC(), "HubraSdk_ConnectGRPC");
}

bool StartDevicesAndCalibration()
{
    return Check(Devices_Initialize(), "Devices_Initialize") &&
           Check(Devices_RegisterCallbackForGloveData(&OnGlove), "Devices_RegisterCallbackForGloveData") &&
           Check(Devices_Start(), "Devices_Start") && Check(Calibration_Initialize(), "Calibration_Initialize") &&
           Check(Calibration_Start(), "Calibration_Start");
}

// InterHubra_ as a net device on the port, or (client) connected to the net
// device listening there.
bool StartInterHubra(bool netDevice, uint16_t port)
{
    HubraLite::InterHubra::InterHubraPeerOptions options;
    options.transport.bindAddress = "127.0.0.1";
    options.transport.port = port;
    KalvoSDK::Api::SetInterHubraPeerOptions(options);
    if (!Check(InterHubra_Initialize(), "InterHubra_Initialize") ||
        !Check(InterHubra_RegisterCallbackForInterHubraStream(&OnInterHubraFrame),
               "InterHubra_RegisterCallbackForInterHubraStream") ||
        !Check(InterHubra_Start(), "InterHubra_Start"))
    {
        return false;
    }
    if (netDevice)
    {
        return Check(InterHubra_SetIsNetDevice(true), "InterHubra_SetIsNetDevice");
    }
    InterHubraPeerInfo peer{};
    std::snprintf(peer.name, sizeof(peer.name), "%s", "net-device");
    std::snprintf(peer.address, sizeof(peer.address), "%s", "127.0.0.1");
    peer.port = port;
    return Check(InterHubra_ConnectToNetDevice(peer), "InterHubra_ConnectToNetDevice");
}

// Waits until the condition holds (under g_Mutex) or the limit passes.
bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit)
{
    std::unique_lock<std::mutex> lock(g_Mutex);
    return g_Changed.wait_for(lock, limit, condition);
}

// Set in the child of the fork-return way alone, right after its fork.
std::atomic<bool> g_InForkedChild{false};
} // namespace

// LeakSanitizer's own question as a process ends: not in the forked child,
// whose heap holds what this process's threads own, reachable only from their
// stacks, which are not the child's.
extern "C" int __lsan_is_turned_off()
{
    return g_InForkedChild.load() ? 1 : 0;
}

namespace
{
// The fork-return way: fork() while everything runs. The forked child asks
// for a pairing (a request that waits for the "Devices" thread, which it does
// not have), disconnects and shuts the device component down: each answers 10
// at once; then it returns from main, which must join and free nothing of
// this process's and end with status 0. This process waits for it, bounded,
// and then returns from main as well.
int ForkAndReturn()
{
    std::fflush(nullptr);
    const pid_t forked = fork();
    if (forked < 0)
    {
        std::fprintf(stderr, "FAIL: no fork: %s\n", std::strerror(errno));
        return 6;
    }
    if (forked == 0)
    {
        g_InForkedChild.store(true);
        bool paired = true;
        const int pair = HubraSdk_PairGlove(1, &paired);
        const int disconnect = HubraSdk_Disconnect();
        const int devices = Devices_ShutDown();
        if (pair != SdkResult_FunctionCalledAtWrongTime || disconnect != SdkResult_FunctionCalledAtWrongTime ||
            devices != SdkResult_FunctionCalledAtWrongTime)
        {
            std::fprintf(stderr, "FAIL: the forked child's pairing, disconnect and shut-down answered %d, %d, %d\n",
                         pair, disconnect, devices);
            std::fflush(stderr);
            return 6;
        }
        return 0;
    }
    int status = 0;
    if (!KalvoTest::WaitUntil([&] { return waitpid(forked, &status, WNOHANG) == forked; },
                              std::chrono::duration_cast<std::chrono::milliseconds>(s_ConnectLimit)))
    {
        kill(forked, SIGKILL);
        waitpid(forked, &status, 0);
        std::fprintf(stderr, "FAIL: the forked child did not end\n");
        return 6;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        std::fprintf(stderr, "FAIL: the forked child ended with %s %d\n", WIFEXITED(status) ? "status" : "signal",
                     WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
        return 6;
    }
    std::printf("ending %lld\n", static_cast<long long>(MonotonicNanoseconds()));
    std::fflush(stdout);
    return 0;
}

int RunChild(Way way, bool netDevice, uint16_t port)
{
    g_Way = way;
    if (g_Cleanup.when == CleanupWhen::AtExitBefore)
    {
        std::atexit(&RunCleanup);
    }
    if ((g_Cleanup.onLog || way == Way::LogExit) &&
        !Check(HubraSdk_RegisterCallbackForOnLog(&OnLog), "HubraSdk_RegisterCallbackForOnLog"))
    {
        return 3;
    }
    if (!StartHubraSdk() || !StartDevicesAndCalibration() || !StartInterHubra(netDevice, port))
    {
        return 3;
    }
    if (g_Cleanup.when == CleanupWhen::AtExitAfter)
    {
        std::atexit(&RunCleanup);
    }
    const bool streaming = WaitFor(
        [&] {
            return g_Ergonomics >= s_FramesBeforeTheEnd && g_Gloves >= s_FramesBeforeTheEnd &&
                   (netDevice || g_InterHubraFrames >= s_FramesBeforeTheEnd);
        },
        s_ConnectLimit);
    if (!streaming)
    {
        std::fprintf(stderr, "FAIL: no streams: %u ergonomics, %u gloves, %u host-to-host frames\n", g_Ergonomics,
                     g_Gloves, g_InterHubraFrames);
        return 3;
    }
    switch (way)
    {
    case Way::MainExit:
        EndTheProcess();
    case Way::LogExit:
        // The library's stop that exit() starts here makes the service
        // threads write their last lines; the first ends the process too.
        g_Armed.store(true);
        EndTheProcess();
    case Way::MainReturn:
        std::printf("ending %lld\n", static_cast<long long>(MonotonicNanoseconds()));
        std::fflush(stdout);
        return 0;
    case Way::ForkReturn:
        return ForkAndReturn();
    default:
        break;
    }
    // A callback (or a thread of the application's own) ends the process;
    // this thread only waits for that (and reports an end that never came).
    g_Armed.store(true);
    if (way == Way::ApplicationThread)
    {
        std::thread([] { EndTheProcess(); }).detach();
    }
    WaitFor([] { return false; }, s_ConnectLimit);
    std::fprintf(stderr, "FAIL: the callback did not end the process\n");
    std::fflush(stderr);
    _exit(4);
}

// Racing the end of the process -------------------------------------------------

enum class RacedCall
{
    FirstConnect,
    LaterConnect,
    Request,
    Disconnect,
};

struct RacingWay
{
    const char* name;
    RacedCall call;
    // A return from main ends the process, else exit() from a third thread.
    bool mainReturns;
};

const RacingWay s_RacingWays[] = {
    {"exit-in-first-connect", RacedCall::FirstConnect, false},
    {"return-in-first-connect", RacedCall::FirstConnect, true},
    {"exit-in-later-connect", RacedCall::LaterConnect, false},
    {"return-in-later-connect", RacedCall::LaterConnect, true},
    {"exit-in-request", RacedCall::Request, false},
    {"return-in-request", RacedCall::Request, true},
    {"exit-in-disconnect", RacedCall::Disconnect, false},
    {"return-in-disconnect", RacedCall::Disconnect, true},
};

// How long, in microseconds, the ending thread waits once the calling one is
// about to make its call, by the run's index: from at once to well past the
// end of a connect.
const uint32_t s_RacingDelays[] = {0, 500, 2000, 8000, 30000, 100000};

// The glove the simulated bridge reports.
constexpr uint32_t s_SimulatedGloveId = HubraLite::Devices::LibraryBridge::FakeBridge::s_SimulatedDeviceID;

// Set by the calling thread just before its call and cleared once the call
// (every request, for the requests) has returned.
std::atomic<bool> g_CallerInside{false};

// The ending thread's "ending" line, with whether the call was still running.
void SayEnding()
{
    std::printf("ending %lld caller-inside=%d\n", static_cast<long long>(MonotonicNanoseconds()),
                g_CallerInside.load() ? 1 : 0);
    std::fflush(stdout);
}

// Registered before the first call of the library, so it runs after every
// other exit handler, the library's stop among them: OpenSSL must still be
// whole, its own clean-up never having run under the library.
void CheckOpenSslAtTheEnd()
{
    const bool whole = OPENSSL_init_crypto(0, nullptr) == 1;
    std::printf("openssl=%s\n", whole ? "whole" : "cleaned-up");
    std::fflush(stdout);
}

void MakeTheCall(RacedCall call)
{
    g_CallerInside.store(true);
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        g_Armed.store(true);
    }
    g_Changed.notify_all();
    switch (call)
    {
    case RacedCall::FirstConnect:
    case RacedCall::LaterConnect: (void)HubraSdk_ConnectGRPC(); break;
    case RacedCall::Disconnect: (void)HubraSdk_Disconnect(); break;
    case RacedCall::Request:
    {
        // Until the library stops serving them: a user added and removed (on
        // the coordinator's thread) and the simulated glove paired (on the
        // device service's).
        char name[] = "racer";
        uint32_t user = 0;
        bool paired = false;
        while (HubraSdk_AddUser(name, &user) == SdkResult_Success &&
               HubraSdk_PairGlove(s_SimulatedGloveId, &paired) == SdkResult_Success &&
               HubraSdk_RemoveUser(user) == SdkResult_Success)
        {
        }
        break;
    }
    }
    g_CallerInside.store(false);
}

int RunRacingChild(const RacingWay& way, uint32_t index)
{
    std::atexit(&CheckOpenSslAtTheEnd);
    if (!Check(HubraSdk_InitializeIntegrated(), "HubraSdk_InitializeIntegrated") ||
        !Check(HubraSdk_InitializeCoordinateSystemWithVUH(ApplicationCoordinates(), false),
               "HubraSdk_InitializeCoordinateSystemWithVUH"))
    {
        return 3;
    }
    if (way.call != RacedCall::FirstConnect && !Check(HubraSdk_ConnectGRPC(), "HubraSdk_ConnectGRPC"))
    {
        return 3;
    }
    if (way.call == RacedCall::LaterConnect && !Check(HubraSdk_Disconnect(), "HubraSdk_Disconnect"))
    {
        return 3;
    }
    // Users are added only while they are not assigned automatically.
    if (way.call == RacedCall::Request &&
        !Check(HubraSdk_SetAutoUserAssignment(false), "HubraSdk_SetAutoUserAssignment"))
    {
        return 3;
    }
    // The calling thread makes its call and then waits with main for the end.
    std::thread([call = way.call] {
        MakeTheCall(call);
        WaitFor([] { return false; }, s_ConnectLimit + s_EndLimit);
    }).detach();
    if (!WaitFor([] { return g_Armed.load(); }, s_ConnectLimit))
    {
        std::fprintf(stderr, "FAIL: the calling thread did not begin its call\n");
        return 3;
    }
    const std::chrono::microseconds delay(s_RacingDelays[index % std::size(s_RacingDelays)]);
    if (way.mainReturns)
    {
        std::this_thread::sleep_for(delay);
        SayEnding();
        return 0;
    }
    std::thread([delay] {
        std::this_thread::sleep_for(delay);
        SayEnding();
        std::exit(0);
    }).detach();
    WaitFor([] { return false; }, s_ConnectLimit + s_EndLimit);
    std::fprintf(stderr, "FAIL: the ending thread did not end the process\n");
    std::fflush(stderr);
    _exit(4);
}

const RacingWay* FindRacingWay(const std::string& name)
{
    for (const RacingWay& way : s_RacingWays)
    {
        if (name == way.name)
        {
            return &way;
        }
    }
    return nullptr;
}

// The net device the clients connect to.
int Serve(uint16_t port)
{
    if (!Check(Devices_Initialize(), "Devices_Initialize") || !Check(Devices_Start(), "Devices_Start") ||
        !StartInterHubra(true, port))
    {
        return 3;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char buffer[16];
    while (read(STDIN_FILENO, buffer, sizeof(buffer)) > 0)
    {
    }
    const bool stopped = Check(InterHubra_ShutDown(), "InterHubra_ShutDown") &&
                         Check(Devices_ShutDown(), "Devices_ShutDown");
    return stopped ? 0 : 1;
}

// The driver's side ------------------------------------------------------------

// A child process with its standard output and error in one pipe.
//
// Threads: used on the driver's thread only.
class Child
{
public:
    Child(const std::vector<std::string>& arguments, const fs::path& home, bool withInput)
    {
        int output[2];
        int input[2] = {-1, -1};
        if (pipe2(output, O_CLOEXEC) != 0 || (withInput && pipe2(input, O_CLOEXEC) != 0))
        {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
        if (withInput)
        {
            posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        }
        std::vector<std::string> argv = {"/proc/self/exe"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> pointers;
        for (std::string& argument : argv)
        {
            pointers.push_back(argument.data());
        }
        pointers.push_back(nullptr);
        // Each child has a home of its own, for the settings files it writes.
        fs::create_directories(home / "config");
        std::vector<std::string> environment = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                                                "DO_NOT_TRACK=1"};
        for (char** variable = environ; *variable != nullptr; ++variable)
        {
            const std::string text = *variable;
            if (text.rfind("HOME=", 0) != 0 && text.rfind("XDG_CONFIG_HOME=", 0) != 0)
            {
                environment.push_back(text);
            }
        }
        std::vector<char*> environmentPointers;
        for (std::string& variable : environment)
        {
            environmentPointers.push_back(variable.data());
        }
        environmentPointers.push_back(nullptr);
        if (posix_spawn(&m_Pid, "/proc/self/exe", &actions, nullptr, pointers.data(), environmentPointers.data()) !=
            0)
        {
            m_Pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(output[1]);
        m_Output.descriptor = output[0];
        if (withInput)
        {
            close(input[0]);
            m_Input = input[1];
        }
    }

    ~Child()
    {
        if (m_Pid > 0 && !m_Ended)
        {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
        }
        CloseInput();
        if (m_Output.descriptor >= 0)
        {
            close(m_Output.descriptor);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return m_Pid > 0; }
    bool Ended() const { return m_Ended; }
    int Status() const { return m_Status; }
    int64_t EndedAt() const { return m_EndedAt; }
    // When the child said it was ending the process (0 before its whole line
    // has arrived).
    int64_t EndingAt() const
    {
        const size_t ending = m_Output.text.find("ending ");
        if (ending == std::string::npos || m_Output.text.find('\n', ending) == std::string::npos)
        {
            return 0;
        }
        return std::strtoll(m_Output.text.c_str() + ending + 7, nullptr, 10);
    }
    const std::string& Output() const { return m_Output.text; }

    void CloseInput()
    {
        if (m_Input >= 0)
        {
            close(m_Input);
            m_Input = -1;
        }
    }

    // Reads what the child wrote, for up to the given milliseconds, and notes
    // its end once its output is closed.
    void Poll(int milliseconds)
    {
        if (m_Ended || m_Pid <= 0)
        {
            return;
        }
        if (!m_Output.closed)
        {
            pollfd descriptor{m_Output.descriptor, POLLIN, 0};
            if (poll(&descriptor, 1, milliseconds) > 0)
            {
                char buffer[4096];
                const ssize_t count = read(m_Output.descriptor, buffer, sizeof(buffer));
                if (count > 0)
                {
                    m_Output.text.append(buffer, static_cast<size_t>(count));
                }
                else
                {
                    m_Output.closed = true;
                }
            }
        }
        int status = 0;
        if (waitpid(m_Pid, &status, m_Output.closed ? 0 : WNOHANG) == m_Pid)
        {
            m_EndedAt = MonotonicNanoseconds();
            m_Ended = true;
            m_Status = status;
        }
    }

private:
    struct Pipe
    {
        int descriptor = -1;
        bool closed = false;
        std::string text;
    };

    pid_t m_Pid = -1;
    Pipe m_Output;
    int m_Input = -1;
    bool m_Ended = false;
    int m_Status = 0;
    int64_t m_EndedAt = 0;
};

int g_Failures = 0;

void Fail(const std::string& what)
{
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    ++g_Failures;
}

// Checks one ended run (and the line it must print, the answers of its
// cleanup say, when it has one); its output is printed with a failure.
void CheckRun(const std::string& label, const Child& child, Clock::time_point started,
              const std::string& expectedLine)
{
    std::vector<std::string> problems;
    if (!expectedLine.empty() && child.Output().find(expectedLine + "\n") == std::string::npos)
    {
        problems.push_back("the line \"" + expectedLine + "\" is missing");
    }
    if (!child.Ended())
    {
        problems.push_back(child.EndingAt() != 0
                               ? "did not end within " + std::to_string(s_EndLimit.count()) + " s of its ending"
                               : "did not end within " + std::to_string((s_ConnectLimit + s_EndLimit).count()) +
                                     " s");
    }
    else if (!WIFEXITED(child.Status()) || WEXITSTATUS(child.Status()) != 0)
    {
        problems.push_back(WIFEXITED(child.Status()) ? "exit status " + std::to_string(WEXITSTATUS(child.Status()))
                                                     : "signal " + std::to_string(WTERMSIG(child.Status())));
    }
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "ThreadSanitizer"})
    {
        if (child.Output().find(report) != std::string::npos)
        {
            problems.push_back(std::string("sanitizer report (") + report + ")");
        }
    }
    if (child.EndingAt() == 0)
    {
        problems.push_back("never came to its end");
    }
    if (problems.empty())
    {
        return;
    }
    std::string text;
    for (const std::string& problem : problems)
    {
        text += (text.empty() ? "" : "; ") + problem;
    }
    const double ran = std::chrono::duration<double>(Clock::now() - started).count();
    Fail(label + ": " + text + " (after " + std::to_string(ran) + " s); its output:\n" + child.Output());
}

struct Run
{
    std::string label;
    std::vector<std::string> arguments;
    // A line the child must print (the answers of its cleanup, or that
    // OpenSSL was whole at the end); empty without one.
    std::string expectedLine;
    // The racing way, whose runs must include one that ended the process
    // while the call was still running; empty for the others.
    std::string racingWay;
};

// Every kind of cleanup, runs times each: a return from main with InterHubra_
// as a net device. A restart runs only where it comes after the library's
// stop, with OnLog set (the refusals' lines reach it).
void PlanCleanups(int runs, std::vector<Run>& plan)
{
    std::vector<std::vector<std::string>> kinds;
    for (const auto& [when, whenName] : s_CleanupWhens)
    {
        for (const char* what : {"shutdown", "all"})
        {
            for (const char* log : {"onlog", "nolog"})
            {
                kinds.push_back({whenName, what, log});
            }
        }
    }
    kinds.push_back({"atexit-before", "restart", "onlog"});
    for (const std::vector<std::string>& kind : kinds)
    {
        CleanupKind cleanup;
        ParseCleanup(kind, cleanup);
        for (int index = 0; index < runs; ++index)
        {
            Run run;
            run.label = "cleanup " + kind[0] + " " + kind[1] + " " + kind[2] + " #" + std::to_string(index);
            run.arguments = {"run", "main-return", "net-device",
                             std::to_string(KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp))};
            run.arguments.insert(run.arguments.end(), kind.begin(), kind.end());
            run.expectedLine = ExpectedCleanupAnswers(cleanup);
            plan.push_back(run);
        }
    }
}

// Every racing way, runs times each, the runs' indexes picking the moment of
// the end.
void PlanRacing(int runs, std::vector<Run>& plan)
{
    for (const RacingWay& way : s_RacingWays)
    {
        for (int index = 0; index < runs; ++index)
        {
            Run run;
            run.label = std::string(way.name) + " #" + std::to_string(index);
            run.arguments = {"race", way.name, std::to_string(index)};
            run.expectedLine = "openssl=whole";
            run.racingWay = way.name;
            plan.push_back(run);
        }
    }
}

int Drive(int runs, int parallel, const std::string& onlyWay, bool cleanups, bool racing)
{
    std::string pattern = (fs::temp_directory_path() / "kalvo-exit-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
    {
        std::perror("mkdtemp");
        return 2;
    }
    const fs::path root = pattern;

    // The racing runs have no host-to-host part: no net device serves them.
    const uint16_t port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
    std::unique_ptr<Child> server;
    if (!racing)
    {
        server = std::make_unique<Child>(std::vector<std::string>{"serve", std::to_string(port)}, root / "server", true);
        const Clock::time_point serverLimit = Clock::now() + s_ConnectLimit;
        while (server->Started() && !server->Ended() && server->Output().find("ready\n") == std::string::npos &&
               Clock::now() < serverLimit)
        {
            server->Poll(100);
        }
        if (server->Output().find("ready\n") == std::string::npos)
        {
            Fail("the net device did not start; its output:\n" + server->Output());
            return 1;
        }
    }

    std::vector<Run> plan;
    if (cleanups)
    {
        PlanCleanups(runs, plan);
    }
    if (racing)
    {
        PlanRacing(runs, plan);
    }
    for (const WayName& way : s_Ways)
    {
        if (cleanups || racing || (onlyWay.empty() ? !way.byDefault : onlyWay != way.name))
        {
            continue;
        }
        for (int index = 0; index < runs; ++index)
        {
            // Half the runs have InterHubra_ as a net device (on a port of its
            // own), half as a client; a host-to-host callback needs a client.
            const bool client = way.way == Way::InterHubraCallback || index % 2 == 1;
            Run run;
            run.label = std::string(way.name) + (client ? " (client)" : " (net device)") + " #" + std::to_string(index);
            run.arguments = {"run", way.name};
            if (client)
            {
                run.arguments.insert(run.arguments.end(), {"client", std::to_string(port)});
            }
            else
            {
                run.arguments.insert(run.arguments.end(),
                                     {"net-device", std::to_string(KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp))});
            }
            plan.push_back(run);
        }
    }

    struct Running
    {
        std::unique_ptr<Child> child;
        std::string label;
        Clock::time_point started;
        std::string expectedLine;
        std::string racingWay;
    };
    // The racing ways with a run that ended the process while the call was
    // still running.
    std::vector<std::string> endedInside;
    std::vector<Running> running;
    size_t next = 0;
    const Clock::time_point begin = Clock::now();
    while (next < plan.size() || !running.empty())
    {
        while (next < plan.size() && static_cast<int>(running.size()) < parallel)
        {
            const Run& run = plan[next];
            running.push_back({std::make_unique<Child>(run.arguments, root / ("run-" + std::to_string(next)), false),
                               run.label, Clock::now(), run.expectedLine, run.racingWay});
            ++next;
        }
        for (auto entry = running.begin(); entry != running.end();)
        {
            entry->child->Poll(running.size() > 1 ? 5 : 50);
            // The wait for its end is bounded from the moment it said it was
            // ending, and the whole run's from its start.
            const int64_t endingAt = entry->child->EndingAt();
            const bool late =
                Clock::now() - entry->started > s_ConnectLimit + s_EndLimit ||
                (endingAt != 0 &&
                 MonotonicNanoseconds() - endingAt >
                     std::chrono::duration_cast<std::chrono::nanoseconds>(s_EndLimit).count());
            if (entry->child->Ended() || late || !entry->child->Started())
            {
                CheckRun(entry->label, *entry->child, entry->started, entry->expectedLine);
                if (!entry->racingWay.empty() &&
                    entry->child->Output().find(" caller-inside=1\n") != std::string::npos)
                {
                    endedInside.push_back(entry->racingWay);
                }
                entry = running.erase(entry);
            }
            else
            {
                ++entry;
            }
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    if (racing && runs > 0)
    {
        for (const RacingWay& way : s_RacingWays)
        {
            const auto inside = std::count(endedInside.begin(), endedInside.end(), way.name);
            std::printf("%s: %d of %d runs ended the process while the call was still running\n", way.name,
                        static_cast<int>(inside), runs);
            if (inside == 0)
            {
                Fail(std::string(way.name) + ": no run ended the process while the call was still running");
            }
        }
    }

    if (server != nullptr)
    {
        server->CloseInput();
        const Clock::time_point serverEnd = Clock::now() + s_EndLimit;
        while (!server->Ended() && Clock::now() < serverEnd)
        {
            server->Poll(100);
        }
        if (!server->Ended() || !WIFEXITED(server->Status()) || WEXITSTATUS(server->Status()) != 0)
        {
            Fail("the net device did not shut down cleanly; its output:\n" + server->Output());
        }
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    std::printf("%zu runs in %.1f s, %d failed checks\n", plan.size(), seconds, g_Failures);
    return g_Failures == 0 ? 0 : 1;
}

bool FindWay(const std::string& name, Way& way)
{
    for (const WayName& entry : s_Ways)
    {
        if (name == entry.name)
        {
            way = entry.way;
            return true;
        }
    }
    return false;
}

int Usage()
{
    std::fprintf(stderr, "usage: ExitWhileConnected [--runs N] [--parallel P] [--way WAY | --cleanups | --racing]\n"
                         "       ExitWhileConnected run WAY (net-device | client) PORT [WHEN WHAT LOG]\n"
                         "       ExitWhileConnected race WAY INDEX\n"
                         "       ExitWhileConnected serve PORT\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    (void)s_BridgesInstalled;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    Way way = Way::MainExit;
    const bool withCleanup =
        arguments.size() == 7 && ParseCleanup({arguments[4], arguments[5], arguments[6]}, g_Cleanup);
    if ((arguments.size() == 4 || withCleanup) && arguments[0] == "run" && FindWay(arguments[1], way) &&
        (arguments[2] == "net-device" || arguments[2] == "client"))
    {
        return RunChild(way, arguments[2] == "net-device",
                        static_cast<uint16_t>(std::strtoul(arguments[3].c_str(), nullptr, 10)));
    }
    if (arguments.size() == 3 && arguments[0] == "race" && FindRacingWay(arguments[1]) != nullptr)
    {
        return RunRacingChild(*FindRacingWay(arguments[1]),
                              static_cast<uint32_t>(std::strtoul(arguments[2].c_str(), nullptr, 10)));
    }
    if (arguments.size() == 2 && arguments[0] == "serve")
    {
        return Serve(static_cast<uint16_t>(std::strtoul(arguments[1].c_str(), nullptr, 10)));
    }
    int runs = 20;
    int parallel = 3;
    std::string onlyWay;
    bool cleanups = false;
    bool racing = false;
    for (size_t index = 0; index < arguments.size(); ++index)
    {
        const bool hasValue = index + 1 < arguments.size();
        if (arguments[index] == "--runs" && hasValue)
        {
            runs = std::atoi(arguments[++index].c_str());
        }
        else if (arguments[index] == "--parallel" && hasValue)
        {
            parallel = std::max(1, std::atoi(arguments[++index].c_str()));
        }
        else if (arguments[index] == "--way" && hasValue && FindWay(arguments[index + 1], way))
        {
            onlyWay = arguments[++index];
        }
        else if (arguments[index] == "--cleanups")
        {
            cleanups = true;
        }
        else if (arguments[index] == "--racing")
        {
            racing = true;
        }
        else
        {
            return Usage();
        }
    }
    if (cleanups && racing)
    {
        return Usage();
    }
    return Drive(runs, parallel, onlyWay, cleanups, racing);
}
