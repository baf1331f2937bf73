// fork() while the library runs (the engine connected, two components and the
// dongle library started): the child has none of the library's threads and
// may hold none of their locks. Every export called there answers its
// family's refusal at once with one line, and the child's end (exit() on the
// thread that forked: the main thread, as a return from main does, another
// application thread, or the "Callbacks" thread inside a stream callback)
// joins and frees nothing of the parent's and ends with status 0. Through the
// exported functions, as an application calls them.
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Embedded/LibraryCode/KalvoApi.h"
#include "Embedded/LibraryCode/LibraryInternal.h"
#include "HubraSdk.h"
#include "HubraSdkCalibration.h"
#include "HubraSdkDevices.h"
#include "tests/Embedded/support/FakeUsbBackend.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/support/ScriptedRefusalClock.h"
#include "tests/support/TestSupport.h"

namespace
{
constexpr int s_Refused = SdkResult_FunctionCalledAtWrongTime;
constexpr char s_RefusalText[] = "Refused: called in a child of fork() made while the library was in use.";

// How long the parent gives the child to answer and end before it kills it: a
// child that waits for a thread that is not there never ends by itself.
constexpr std::chrono::seconds s_ChildDeadline{60};

// Set in the child alone (its own copy of the memory), right after the fork:
// from then on OnLog keeps the lines it receives there. The parent's threads
// keep logging into the parent's copy, which never sets it.
std::atomic<bool> s_InChild{false};

} // namespace

// LeakSanitizer's own question as a process ends (in builds that have it):
// not in the child. Its heap holds what the parent's threads own, reachable
// only from their stacks and thread-local blocks, which the child's one
// thread does not scan; all of it would count as leaked there.
extern "C" int __lsan_is_turned_off()
{
    return s_InChild.load() ? 1 : 0;
}

namespace
{
// The lines OnLog received in the child, on its one thread.
struct ChildLines
{
    static constexpr size_t s_Capacity = 32;
    char text[s_Capacity][512];
    int severity[s_Capacity];
    std::atomic<size_t> count{0};
};
ChildLines s_ChildLines;

void OnLogKeepingChildLines(int severity, const char* text, uint32_t length)
{
    if (!s_InChild.load())
    {
        return;
    }
    const size_t index = s_ChildLines.count.load();
    if (index >= ChildLines::s_Capacity)
    {
        return;
    }
    const size_t kept = std::min<size_t>(length, sizeof(s_ChildLines.text[index]) - 1);
    std::memcpy(s_ChildLines.text[index], text, kept);
    s_ChildLines.text[index][kept] = '\0';
    s_ChildLines.severity[index] = severity;
    s_ChildLines.count.store(index + 1);
}

// One call the child makes and what it must answer.
struct ChildCall
{
    const char* name;
    std::function<int()> call;
    int expected;
    // The refusal lines it must write: 1, or 0 where the limiter holds the
    // line back (the same call again within the same second).
    int lines;
    // A text the line holds besides the refusal (the count of lines held
    // back), or null.
    const char* alsoSaid;
};

// What the child sends back for each call.
struct Answer
{
    int result = -1000;
    int lines = -1;
    bool namesTheCall = false;
    bool saysWhy = false;
    bool saysAlso = false;
    bool isError = false;
};

struct ChildReport
{
    std::array<Answer, 16> answers;
    size_t calls = 0;
    // The flags the refused requests cleared, as their families do before any
    // check.
    bool devicesFlagCleared = false;
    // A record initialiser still works.
    bool initialiserWorked = false;
};

// The calls, in order; the clock of the limiter of refusal lines moves one
// second before each but those marked to share the second.
std::vector<ChildCall> ChildCalls()
{
    return {
        // A waiting request: its command would wait for the "Devices" thread,
        // which is not in the child.
        {"HubraSdk_PairGlove", [] { bool paired = true; return static_cast<int>(HubraSdk_PairGlove(0x1234, &paired)); },
         s_Refused, 1, nullptr},
        {"HubraSdk_GetIsConnectedToHubra",
         [] { bool connected = true; return static_cast<int>(HubraSdk_GetIsConnectedToHubra(&connected)); }, s_Refused,
         1, nullptr},
        // A stop: it would join the parent's threads.
        {"HubraSdk_Disconnect", [] { return static_cast<int>(HubraSdk_Disconnect()); }, s_Refused, 1, nullptr},
        // Again within the same second: refused, its line held back...
        {"HubraSdk_Disconnect", [] { return static_cast<int>(HubraSdk_Disconnect()); }, s_Refused, 0, nullptr},
        // ... and counted in the next one.
        {"HubraSdk_Disconnect", [] { return static_cast<int>(HubraSdk_Disconnect()); }, s_Refused, 1,
         "(1 similar lines suppressed)"},
        {"Devices_PairGlove", [] { bool paired = true; return Devices_PairGlove(1, &paired); }, s_Refused, 1, nullptr},
        {"Devices_ShutDown", [] { return Devices_ShutDown(); }, s_Refused, 1, nullptr},
        // A pure conversion, too: the child uses nothing of the library.
        {"Calibration_GetGloveCalibrationFromBytes",
         [] {
             const unsigned char bytes[4] = {1, 2, 3, 4};
             SetGloveCalibrationReturnCode code;
             GloveProfile profile;
             return Calibration_GetGloveCalibrationFromBytes(bytes, 4, &code, &profile);
         },
         s_Refused, 1, nullptr},
        {"KalvoDongleRequestInfo", [] { return KalvoDongleRequestInfo(0xE0000101); }, KALVO_UNSPECIFIED_ERROR, 1,
         nullptr},
        {"KalvoExit", [] { return KalvoExit(); }, KALVO_UNSPECIFIED_ERROR, 1, nullptr},
        {"HubraSdk_ShutDown", [] { return static_cast<int>(HubraSdk_ShutDown()); }, s_Refused, 1, nullptr},
    };
}

// Whether the call shares the limiter's second with the one before it.
bool SharesTheSecond(const std::vector<ChildCall>& calls, size_t index)
{
    return index > 0 && calls[index].lines == 0;
}

// The whole buffer to the descriptor.
bool WriteAll(int descriptor, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t written = ::write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR)
        {
            continue;
        }
        if (written <= 0)
        {
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Everything the descriptor gives until its other end is closed or the
// deadline passes.
std::string ReadUntilClosed(int descriptor, std::chrono::steady_clock::time_point deadline)
{
    std::string read;
    char buffer[4096];
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            return read;
        }
        pollfd poll{descriptor, POLLIN, 0};
        const int ready = ::poll(&poll, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
        {
            continue;
        }
        if (ready <= 0)
        {
            return read;
        }
        const ssize_t count = ::read(descriptor, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR)
        {
            continue;
        }
        if (count <= 0)
        {
            return read;
        }
        read.append(buffer, static_cast<size_t>(count));
    }
}

// The child's part, on the thread that forked; it never returns. Its lines
// reach OnLog when the parent registered one, else standard error, which is
// the write end of a pipe the parent reads.
[[noreturn]] void RunChild(int reportDescriptor, int standardError, KalvoTest::ScriptedRefusalClock& clock)
{
    s_InChild.store(true);
    if (standardError >= 0)
    {
        ::dup2(standardError, STDERR_FILENO);
    }
    ChildReport report;
    const std::vector<ChildCall> calls = ChildCalls();
    std::chrono::milliseconds now{0};
    for (size_t index = 0; index < calls.size() && index < report.answers.size(); ++index)
    {
        if (!SharesTheSecond(calls, index))
        {
            now += std::chrono::seconds(1);
            clock.Set(now);
        }
        const size_t before = s_ChildLines.count.load();
        Answer& answer = report.answers[index];
        answer.result = calls[index].call();
        const size_t after = s_ChildLines.count.load();
        answer.lines = static_cast<int>(after - before);
        if (after > before)
        {
            const std::string line = s_ChildLines.text[after - 1];
            answer.namesTheCall = line.rfind(std::string(calls[index].name) + " - ", 0) == 0;
            answer.saysWhy = line.find(s_RefusalText) != std::string::npos;
            answer.saysAlso = calls[index].alsoSaid == nullptr || line.find(calls[index].alsoSaid) != std::string::npos;
            answer.isError = s_ChildLines.severity[after - 1] == 3;
        }
        report.calls = index + 1;
    }
    bool flag = true;
    Devices_PairGlove(1, &flag);
    report.devicesFlagCleared = !flag;
    KalvoHost host;
    std::memset(&host, 0xAB, sizeof(host));
    KalvoHost_Init(&host);
    report.initialiserWorked = host.hostName[0] == '\0';
    WriteAll(reportDescriptor, &report, sizeof(report));
    ::close(reportDescriptor);
    // As a return from main does on the main thread: every exit handler, static
    // destructor and thread-local destructor of the library runs here.
    std::exit(0);
}

// Where the child is forked, and so on which thread it ends.
enum class ForkPlace
{
    MainThread,
    ApplicationThread,
    StreamCallback,
};

struct ForkCase
{
    const char* name;
    ForkPlace place;
    // The lines go to OnLog; else to standard error.
    bool onLog;
};

void PrintTo(const ForkCase& forkCase, std::ostream* out)
{
    *out << forkCase.name;
}

// The stream callback's part: the fork it is armed for, once.
struct ArmedFork
{
    std::atomic<bool> armed{false};
    std::atomic<pid_t> child{0};
    std::function<void()> childPart;
};
ArmedFork s_ArmedFork;

void OnLandscapeForking(const Landscape*)
{
    if (!s_ArmedFork.armed.exchange(false))
    {
        return;
    }
    const pid_t child = fork();
    if (child == 0)
    {
        s_ArmedFork.childPart();
    }
    s_ArmedFork.child.store(child);
}

// Forks at the place; the child runs childPart, which never returns. The
// child's id in the parent, or -1 (a failed fork, or no landscape reached the
// callback in time).
pid_t ForkAt(ForkPlace place, const std::function<void()>& childPart)
{
    const auto forkHere = [&]() -> pid_t {
        const pid_t child = fork();
        if (child == 0)
        {
            childPart();
        }
        return child;
    };
    switch (place)
    {
    case ForkPlace::MainThread:
        return forkHere();
    case ForkPlace::ApplicationThread:
    {
        pid_t child = -1;
        std::thread application([&] { child = forkHere(); });
        application.join();
        return child;
    }
    case ForkPlace::StreamCallback:
        s_ArmedFork.childPart = childPart;
        s_ArmedFork.child.store(0);
        s_ArmedFork.armed.store(true);
        if (!KalvoTest::WaitUntil([] { return s_ArmedFork.child.load() != 0; }))
        {
            s_ArmedFork.armed.store(false);
            return -1;
        }
        return s_ArmedFork.child.load();
    }
    return -1;
}

// Waits for the child's end until the deadline, then kills it. Whether it
// ended by itself; its status.
bool EndedBy(pid_t child, std::chrono::steady_clock::time_point deadline, int& status)
{
    status = 0;
    const bool ended = KalvoTest::WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; },
                                            std::chrono::duration_cast<std::chrono::milliseconds>(
                                                deadline - std::chrono::steady_clock::now() + std::chrono::seconds(1)));
    if (!ended)
    {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    return ended;
}

class ForkWhileInUse : public KalvoApiTest::InitializedApiTest, public ::testing::WithParamInterface<ForkCase>
{
protected:
    void SetUp() override
    {
        InitializedApiTest::SetUp();
        s_ChildLines.count.store(0);
        if (GetParam().onLog)
        {
            ASSERT_EQ(HubraSdk_RegisterCallbackForOnLog(&OnLogKeepingChildLines), SdkResult_Success);
        }
        ASSERT_EQ(KalvoApiTest::GiveUnityCoordinateSystem(), SdkResult_Success);
        ASSERT_EQ(HubraSdk_RegisterCallbackForLandscapeStream(&OnLandscapeForking), SdkResult_Success);
        ASSERT_EQ(KalvoApiTest::ConnectToTheDefaultHost(), SdkResult_Success);
        ASSERT_EQ(Devices_Initialize(), SdkResult_Success);
        ASSERT_EQ(Devices_Start(), SdkResult_Success);
        ASSERT_EQ(Calibration_Initialize(), SdkResult_Success);
        ASSERT_EQ(Calibration_Start(), SdkResult_Success);
        kalvoUseUsbBackend(std::make_shared<KalvoFake::FakeUsbBackend>());
        ASSERT_EQ(KalvoStart(), KALVO_OK);
        ASSERT_TRUE(KalvoTest::WaitUntil([] { return KalvoApiTest::RunningEngineServiceThreads() == 7; }));
    }

    void TearDown() override
    {
        EXPECT_EQ(HubraSdk_RegisterCallbackForLandscapeStream(nullptr), SdkResult_Success);
        EXPECT_EQ(Calibration_ShutDown(), SdkResult_Success);
        EXPECT_EQ(Devices_ShutDown(), SdkResult_Success);
        kalvoResetLibrary();
        EXPECT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
        HubraSdk_RegisterCallbackForOnLog(nullptr);
        InitializedApiTest::TearDown();
    }
};

TEST_P(ForkWhileInUse, EveryExportInTheChildRefusesAtOnceWithOneLineAndItsEndJoinsNothing)
{
    const ForkCase& forkCase = GetParam();
    KalvoTest::ScriptedRefusalClock clock;
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    int standardError[2] = {-1, -1};
    if (!forkCase.onLog)
    {
        ASSERT_EQ(pipe(standardError), 0);
    }
    // What the parent has buffered is not written twice.
    std::fflush(nullptr);
    const std::function<void()> childPart = [&] {
        ::close(report[0]);
        if (standardError[0] >= 0)
        {
            ::close(standardError[0]);
        }
        RunChild(report[1], standardError[1], clock);
    };
    const pid_t child = ForkAt(forkCase.place, childPart);
    ASSERT_GT(child, 0) << std::strerror(errno);
    ::close(report[1]);
    if (standardError[1] >= 0)
    {
        ::close(standardError[1]);
    }

    // The child's answers, its end, and (without OnLog) its standard error,
    // each within the deadline; a child that has not ended by then is killed.
    const auto deadline = std::chrono::steady_clock::now() + s_ChildDeadline;
    const std::string reported = ReadUntilClosed(report[0], deadline);
    ::close(report[0]);
    int status = 0;
    const bool ended = EndedBy(child, deadline, status);
    std::string childErrors;
    if (standardError[0] >= 0)
    {
        childErrors = ReadUntilClosed(standardError[0], std::chrono::steady_clock::now() + std::chrono::seconds(5));
        ::close(standardError[0]);
    }
    ASSERT_TRUE(ended) << "the child did not end within " << s_ChildDeadline.count() << " s; what it reported: "
                       << reported.size() << " bytes";
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0)
                                   << "\n" << childErrors;
    EXPECT_EQ(WEXITSTATUS(status), 0) << childErrors;
    ASSERT_EQ(reported.size(), sizeof(ChildReport)) << "the child reported nothing whole";
    ChildReport answers;
    std::memcpy(&answers, reported.data(), sizeof(answers));

    const std::vector<ChildCall> calls = ChildCalls();
    ASSERT_EQ(answers.calls, calls.size());
    size_t lineAt = 0;
    for (size_t index = 0; index < calls.size(); ++index)
    {
        const ChildCall& call = calls[index];
        SCOPED_TRACE(std::string(call.name) + " (call " + std::to_string(index + 1) + ")");
        const Answer& answer = answers.answers[index];
        EXPECT_EQ(answer.result, call.expected);
        if (forkCase.onLog)
        {
            EXPECT_EQ(answer.lines, call.lines);
            if (call.lines != 0)
            {
                EXPECT_TRUE(answer.namesTheCall);
                EXPECT_TRUE(answer.saysWhy);
                EXPECT_TRUE(answer.saysAlso);
                EXPECT_TRUE(answer.isError);
            }
            continue;
        }
        // Standard error holds the lines in order, one per line of text.
        EXPECT_EQ(answer.lines, 0) << "OnLog is not registered";
        if (call.lines == 0)
        {
            continue;
        }
        const std::string expected = std::string(call.name) + " - " + s_RefusalText;
        const size_t found = childErrors.find(expected, lineAt);
        ASSERT_NE(found, std::string::npos) << childErrors;
        const size_t end = childErrors.find('\n', found);
        ASSERT_NE(end, std::string::npos);
        if (call.alsoSaid != nullptr)
        {
            EXPECT_NE(childErrors.substr(found, end - found).find(call.alsoSaid), std::string::npos) << childErrors;
        }
        lineAt = end;
    }
    if (!forkCase.onLog)
    {
        size_t refusals = 0;
        for (size_t at = childErrors.find(s_RefusalText); at != std::string::npos;
             at = childErrors.find(s_RefusalText, at + 1))
        {
            ++refusals;
        }
        // The lines of the calls above, and the one of the request whose
        // flag the child checked last.
        size_t expected = 1;
        for (const ChildCall& call : calls)
        {
            expected += static_cast<size_t>(call.lines);
        }
        EXPECT_EQ(refusals, expected) << childErrors;
    }
    EXPECT_TRUE(answers.devicesFlagCleared);
    EXPECT_TRUE(answers.initialiserWorked);

    // The parent goes on as before: still connected, its threads running.
    EXPECT_TRUE(KalvoApiTest::IsConnected());
    EXPECT_EQ(KalvoApiTest::RunningEngineServiceThreads(), 7u);
}

// Runs `child` in a child forked on this thread, which sends back what it
// found through the pipe and ends with exit(0); the parent waits for its end
// (killing it after the deadline). What the child sent, or a line saying how
// it ended when that was not status 0.
std::string RunInForkedChild(const std::function<std::string()>& child)
{
    int report[2];
    if (pipe(report) != 0)
    {
        return "no pipe";
    }
    std::fflush(nullptr);
    const pid_t forked = fork();
    if (forked == 0)
    {
        s_InChild.store(true);
        ::close(report[0]);
        const std::string found = child();
        WriteAll(report[1], found.data(), found.size());
        ::close(report[1]);
        std::exit(0);
    }
    ::close(report[1]);
    if (forked < 0)
    {
        ::close(report[0]);
        return "no fork";
    }
    const auto deadline = std::chrono::steady_clock::now() + s_ChildDeadline;
    std::string found = ReadUntilClosed(report[0], deadline);
    ::close(report[0]);
    int status = 0;
    if (!EndedBy(forked, deadline, status))
    {
        return found + "\nthe child did not end";
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        return found + "\nthe child ended with status " + std::to_string(status);
    }
    return found;
}

class ForkWhileConnected : public KalvoApiTest::InitializedApiTest
{
protected:
    void SetUp() override
    {
        InitializedApiTest::SetUp();
        s_ChildLines.count.store(0);
        // The refusal lines go to OnLog, which keeps the first few in the
        // child: the test reads the results.
        ASSERT_EQ(HubraSdk_RegisterCallbackForOnLog(&OnLogKeepingChildLines), SdkResult_Success);
        ASSERT_EQ(KalvoApiTest::GiveUnityCoordinateSystem(), SdkResult_Success);
        ASSERT_EQ(KalvoApiTest::ConnectToTheDefaultHost(), SdkResult_Success);
    }

    void TearDown() override
    {
        EXPECT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
        HubraSdk_RegisterCallbackForOnLog(nullptr);
        InitializedApiTest::TearDown();
    }
};

// Every HubraSdk_ function, those that need no connection included: 10 at
// once, no output written.
TEST_F(ForkWhileConnected, EveryHubraSdkFunctionAnswers10AndWritesNothingInTheChild)
{
    std::vector<KalvoApiTest::ExportCall> calls = KalvoApiTest::ExportsNeedingConnection();
    calls.push_back({"HubraSdk_InitializeIntegrated", [](KalvoApiTest::Outputs&) { return HubraSdk_InitializeIntegrated(); }});
    calls.push_back({"HubraSdk_InitializeHubra", [](KalvoApiTest::Outputs&) { return HubraSdk_InitializeHubra(); }});
    calls.push_back({"HubraSdk_RegisterCallbackForOnLog",
                     [](KalvoApiTest::Outputs&) { return HubraSdk_RegisterCallbackForOnLog(nullptr); }});
    calls.push_back({"HubraSdk_WasDllBuiltInDebugConfiguration",
                     [](KalvoApiTest::Outputs& o) { return HubraSdk_WasDllBuiltInDebugConfiguration(&o.flag); }});
    calls.push_back({"HubraSdk_GetTimestampInfo", [](KalvoApiTest::Outputs& o) {
                         return HubraSdk_GetTimestampInfo(KalvoTimestamp{}, o.Record<KalvoTimestampInfo>());
                     }});
    calls.push_back({"HubraSdk_SetTimestampInfo", [](KalvoApiTest::Outputs& o) {
                         KalvoTimestampInfo info;
                         KalvoTimestampInfo_Init(&info);
                         return HubraSdk_SetTimestampInfo(o.Record<KalvoTimestamp>(), info);
                     }});
    const std::string found = RunInForkedChild([&calls] {
        std::string wrong;
        for (const KalvoApiTest::ExportCall& call : calls)
        {
            KalvoApiTest::Outputs outputs;
            const SdkResult result = call.call(outputs);
            const ::testing::AssertionResult untouched = outputs.IsUntouched();
            if (result != SdkResult_FunctionCalledAtWrongTime || !untouched)
            {
                wrong += call.name + ": " + std::to_string(result) + (untouched ? "" : ", an output written") + "\n";
            }
        }
        return wrong.empty() ? std::string("all ") + std::to_string(calls.size()) : wrong;
    });
    EXPECT_EQ(found, "all " + std::to_string(calls.size()));
    EXPECT_TRUE(KalvoApiTest::IsConnected());
}

// The child calls nothing and ends at once: its exit() runs the library's
// exit handler, static and thread-local destructors and (forked on the main
// thread or on a library thread) the process-end hook, none of which may join
// or free what the parent's threads use.
TEST_P(ForkWhileInUse, TheChildThatEndsAtOnceEndsWithStatus0)
{
    std::fflush(nullptr);
    const pid_t child = ForkAt(GetParam().place, [] {
        s_InChild.store(true);
        std::exit(0);
    });
    ASSERT_GT(child, 0) << std::strerror(errno);
    int status = 0;
    ASSERT_TRUE(EndedBy(child, std::chrono::steady_clock::now() + s_ChildDeadline, status))
        << "the child did not end within " << s_ChildDeadline.count() << " s";
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(KalvoApiTest::IsConnected());
    EXPECT_EQ(KalvoApiTest::RunningEngineServiceThreads(), 7u);
}

// A fork made while nothing of the library runs (no connection, or one made
// and never connected) leaves a child that uses the library as any process
// does: it connects, disconnects and shuts down there.
TEST_F(ForkWhileConnected, AChildOfAForkWhileNothingRunsUsesTheLibrary)
{
    ASSERT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
    ASSERT_TRUE(KalvoTest::WaitUntil([] { return KalvoApiTest::RunningEngineServiceThreads() == 0; }));
    const std::string found = RunInForkedChild([] {
        std::string wrong;
        const auto expect = [&wrong](const char* what, int result, int expected) {
            if (result != expected)
            {
                wrong += std::string(what) + ": " + std::to_string(result) + "\n";
            }
        };
        expect("HubraSdk_ConnectToHost", KalvoApiTest::ConnectToTheDefaultHost(), SdkResult_Success);
        bool connected = false;
        expect("HubraSdk_GetIsConnectedToHubra", HubraSdk_GetIsConnectedToHubra(&connected), SdkResult_Success);
        expect("connected", connected ? 1 : 0, 1);
        expect("HubraSdk_Disconnect", HubraSdk_Disconnect(), SdkResult_Success);
        expect("HubraSdk_ShutDown", HubraSdk_ShutDown(), SdkResult_Success);
        expect("Devices_Initialize", Devices_Initialize(), SdkResult_Success);
        expect("Devices_ShutDown", Devices_ShutDown(), SdkResult_Success);
        return wrong.empty() ? std::string("used") : wrong;
    });
    EXPECT_EQ(found, "used");
    // The parent's connection is its own.
    EXPECT_FALSE(KalvoApiTest::IsConnected());
    EXPECT_EQ(KalvoApiTest::ConnectToTheDefaultHost(), SdkResult_Success);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ForkWhileInUse,
    ::testing::Values(ForkCase{"MainThreadOnLog", ForkPlace::MainThread, true},
                      ForkCase{"MainThreadStandardError", ForkPlace::MainThread, false},
                      ForkCase{"ApplicationThreadOnLog", ForkPlace::ApplicationThread, true},
                      ForkCase{"ApplicationThreadStandardError", ForkPlace::ApplicationThread, false},
                      ForkCase{"StreamCallbackOnLog", ForkPlace::StreamCallback, true},
                      ForkCase{"StreamCallbackStandardError", ForkPlace::StreamCallback, false}),
    [](const ::testing::TestParamInfo<ForkCase>& info) { return std::string(info.param.name); });
} // namespace
