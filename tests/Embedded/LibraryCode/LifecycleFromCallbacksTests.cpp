// KalvoInit, KalvoStart and KalvoExit called from inside the library's own
// callbacks: on the threads the library starts (the hot-plug thread that
// opens dongles, a dongle's receive thread), and on the application's thread
// while KalvoStart logs. Each is refused (KALVO_OK, nothing changed, one
// error line): KalvoExit there would join the thread it runs on, or free the
// manager KalvoStart is still using. The library's threads are started through
// the platform's thread start, so a thread the system refuses is a failed
// start, never an exception. Runs on the in-memory USB backend; the cases that
// ended the process before the refusal existed run in a child process.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Embedded/LibraryCode/KalvoApi.h"
#include "Embedded/LibraryCode/KalvoLogLines.h"
#include "Embedded/LibraryCode/LibraryInternal.h"
#include "linux/CallPlace.h"
#include "linux/PlatformThread.h"
#include "tests/Embedded/LibraryCode/DongleTestSupport.h"
#include "tests/Embedded/support/LegacyResponder.h"
#include "tests/support/EndsTheWait.h"
#include "tests/support/ScriptedRefusalClock.h"
#include "tests/support/TestSupport.h"

namespace LifecycleFromCallbacksTests
{
namespace
{
using KalvoDongleTest::recorded;

std::string ThreadName()
{
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// What a callback is to call (set by the test, taken by the callback), and
// what it saw (guarded by `lock`).
struct Inside
{
    std::atomic<int (*)()> call{nullptr};
    std::string trigger; // the log line fragment that makes the log callback call
    std::mutex lock;
    int answer = -100;
    std::string thread;
    bool libraryThread = false;
    void* managerAfter = nullptr;
    bool done = false;
};
Inside& inside()
{
    static Inside instance;
    return instance;
}

void Reset(int (*call)(), const std::string& trigger)
{
    Inside& state = inside();
    std::lock_guard<std::mutex> lock(state.lock);
    state.trigger = trigger;
    state.answer = -100;
    state.thread.clear();
    state.libraryThread = false;
    state.managerAfter = nullptr;
    state.done = false;
    state.call.store(call);
}

void CallNow()
{
    Inside& state = inside();
    int (*call)() = state.call.exchange(nullptr);
    if (!call)
        return;
    const int answer = call();
    // Asked before the lock: the library may call the log callback, which
    // takes it, while it holds its own.
    void* const manager = KalvoGetDeviceManager();
    std::lock_guard<std::mutex> lock(state.lock);
    state.answer = answer;
    state.thread = ThreadName();
    state.libraryThread = KalvoSDK::PlatformSpecific::IsCurrentThreadALibraryThread();
    state.managerAfter = manager;
    state.done = true;
}

// The log callback: records the line, and makes the pending call on the
// trigger line.
void OnLog(uint8_t* text)
{
    const std::string line(reinterpret_cast<const char*>(text));
    bool triggered = false;
    {
        std::lock_guard<std::mutex> lock(recorded().lock);
        recorded().logLines.push_back(line);
    }
    {
        std::lock_guard<std::mutex> lock(inside().lock);
        triggered = !inside().trigger.empty() && line.find(inside().trigger) != std::string::npos;
    }
    if (triggered)
        CallNow();
}

// Data on a dongle's receive thread makes the pending call.
void OnDataReceived(uint32_t, uint8_t, uint32_t, const uint8_t*)
{
    CallNow();
}

size_t LogCount(const std::string& fragment)
{
    std::lock_guard<std::mutex> lock(recorded().lock);
    return static_cast<size_t>(std::count_if(recorded().logLines.begin(), recorded().logLines.end(),
        [&](const std::string& line) { return line.find(fragment) != std::string::npos; }));
}

void PrintLog()
{
    std::lock_guard<std::mutex> lock(recorded().lock);
    for (const std::string& line : recorded().logLines)
        std::fprintf(stderr, "log: %s", line.c_str());
}

bool WaitDone()
{
    return KalvoTest::WaitUntil([] {
        std::lock_guard<std::mutex> lock(inside().lock);
        return inside().done;
    });
}

struct LifecycleCall
{
    const char* name;
    int (*call)();
};
const LifecycleCall s_Calls[] = {{"KalvoExit", &KalvoExit}, {"KalvoStart", &KalvoStart}, {"KalvoInit", &KalvoInit}};

class LifecycleFromCallbacks : public KalvoDongleTest::FakeLibraryTest
{
protected:
    void SetUp() override
    {
        FakeLibraryTest::SetUp();
        Reset(nullptr, "");
    }
    void TearDown() override
    {
        Reset(nullptr, "");
        FakeLibraryTest::TearDown();
    }

    // KalvoInit on the fake backend, the log callback of this file, KalvoStart;
    // KalvoStart's answer.
    int StartWithLogCallback()
    {
        kalvoInitWithBackend(backend);
        KalvoRegisterOnLibraryDebugPrint(&OnLog);
        KalvoRegisterOnDataReceived(&OnDataReceived);
        return KalvoStart();
    }
};

// Every lifecycle call from a callback on the hot-plug thread (the log line of
// a dongle the user may not open, as without the udev rule) and on a dongle's
// receive thread: refused, with one line, the manager left as it was; the
// application's KalvoExit afterwards ends the library.
TEST_F(LifecycleFromCallbacks, EachLifecycleCallOnALibraryThreadIsRefused)
{
    int signalNumber = 0;
    const int code = KalvoTest::RunInChild(
        [&] {
            if (StartWithLogCallback() != KALVO_OK)
                return 2;
            void* const manager = KalvoGetDeviceManager();
            // A dongle that opens, for the receive thread.
            const int opened = backend->plug(KalvoDongleTest::sensorDongle("E0000101"));
            if (!waitForDongle(0xE0000101))
                return 3;
            int plugged = 0;
            for (const bool onHotplugThread : {true, false})
                for (const LifecycleCall& c : s_Calls)
                {
                    const std::string refusal = std::string(c.name) + ": ignored in a callback of the library";
                    const size_t before = LogCount(refusal);
                    if (onHotplugThread)
                    {
                        Reset(c.call, "DeviceManager: Unable to open device: LIBUSB_ERROR_ACCESS");
                        KalvoFake::FakeDeviceSetup denied = KalvoDongleTest::sensorDongle("E00002" + std::to_string(++plugged));
                        denied.openError = LIBUSB_ERROR_ACCESS;
                        backend->plug(denied);
                    }
                    else
                    {
                        Reset(c.call, "");
                        backend->deliver(opened, 0x82, {2, 0x7F});
                    }
                    if (!WaitDone())
                    {
                        std::fprintf(stderr, "%s: the callback made no call\n", c.name);
                        return 4;
                    }
                    std::lock_guard<std::mutex> lock(inside().lock);
                    const std::string expectedThread = onHotplugThread ? "libusb_hotplug" : "E_E0000101_p";
                    if (inside().answer != KALVO_OK || inside().managerAfter != manager ||
                        inside().thread.rfind(expectedThread.substr(0, 4), 0) != 0 || !inside().libraryThread)
                    {
                        std::fprintf(stderr, "%s on %s: answer %d, manager %s, library thread %d\n", c.name,
                            inside().thread.c_str(), inside().answer, inside().managerAfter == manager ? "kept" : "changed",
                            inside().libraryThread ? 1 : 0);
                        return 5;
                    }
                    if (LogCount(refusal) != before + 1)
                    {
                        PrintLog();
                        return 6;
                    }
                }
            if (KalvoGetDeviceManager() != manager || !kalvoUsbStarted())
                return 7;
            if (KalvoExit() != KALVO_OK || KalvoGetDeviceManager() != nullptr || backend->contextAlive() ||
                backend->openHandles() != 0)
                return 8;
            return 0;
        },
        signalNumber);
    ASSERT_GE(code, 0) << "the child ended by signal " << signalNumber;
    EXPECT_EQ(code, 0) << "2: no start, 3: no dongle, 4: no call, 5: not refused, 6: no single refusal line, 7: the "
                          "library changed, 8: the application's KalvoExit did not end it";
}

// A hot-plug registration that fails (a libusb without hot-plug) is said on
// the application's thread during KalvoStart: a lifecycle call from that line
// is refused, KalvoStart finishes with the manager it started with, and the
// library runs no USB (as when libusb cannot start: KALVO_OK, no thread, no
// registration).
TEST_F(LifecycleFromCallbacks, EachLifecycleCallFromALogLineDuringKalvoStartIsRefused)
{
    for (const LifecycleCall& c : s_Calls)
    {
        SCOPED_TRACE(c.name);
        int signalNumber = 0;
        const int code = KalvoTest::RunInChild(
            [&] {
                backend->setHotplugRegisterError(LIBUSB_ERROR_NOT_SUPPORTED);
                Reset(c.call, "Registering hotplug callback failed");
                if (StartWithLogCallback() != KALVO_OK)
                    return 2;
                {
                    std::lock_guard<std::mutex> lock(inside().lock);
                    if (!inside().done || inside().answer != KALVO_OK || inside().managerAfter == nullptr)
                        return 3;
                }
                const std::string refusal = std::string(c.name) + ": ignored in a callback of the library";
                if (LogCount(refusal) != 1 || LogCount("Registering hotplug callback failed: LIBUSB_ERROR_NOT_SUPPORTED") != 1)
                {
                    PrintLog();
                    return 4;
                }
                if (KalvoGetDeviceManager() == nullptr || kalvoUsbStarted() || backend->hotplugRegistrations() != 0 ||
                    backend->contextAlive() || !KalvoTest::NoThreadNamed("libusb_hotplug") ||
                    !KalvoTest::NoThreadNamed("libusb_events"))
                    return 5;
                if (KalvoExit() != KALVO_OK || KalvoGetDeviceManager() != nullptr)
                    return 6;
                return 0;
            },
            signalNumber);
        ASSERT_GE(code, 0) << "the child ended by signal " << signalNumber;
        EXPECT_EQ(code, 0) << "2: KalvoStart failed, 3: not refused, 4: no single refusal or failure line, 5: the "
                              "library runs USB, 6: the application's KalvoExit did not end it";
    }
}

// Refuses thread starts while it lives.
struct ThreadStartsRefusedAfter
{
    explicit ThreadStartsRefusedAfter(uint32_t allowed) { KalvoTest::RefuseThreadStartsAfter(allowed); }
    ~ThreadStartsRefusedAfter() { KalvoTest::AllowThreadStarts(); }
};

// The library's hot-plug or events thread refused by the system: KalvoStart
// fails with one error line saying why, leaves nothing running, and starts the
// library once threads are given again.
TEST_F(LifecycleFromCallbacks, AThreadOfKalvoStartTheSystemRefusesFailsTheStart)
{
    for (const uint32_t allowed : {0u, 1u})
    {
        SCOPED_TRACE(allowed);
        KalvoExit();
        {
            std::lock_guard<std::mutex> lock(recorded().lock);
            recorded().logLines.clear();
        }
        {
            const ThreadStartsRefusedAfter refused(allowed);
            EXPECT_EQ(StartWithLogCallback(), KALVO_UNSPECIFIED_ERROR);
        }
        EXPECT_EQ(LogCount("KalvoStart: "), 1u);
        EXPECT_EQ(LogCount("could not be started: thread start refused"), 1u);
        EXPECT_FALSE(kalvoUsbStarted());
        EXPECT_EQ(backend->hotplugRegistrations(), 0u);
        EXPECT_FALSE(backend->contextAlive());
        EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed("libusb_hotplug"); }));
        EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed("libusb_events"); }));
        EXPECT_EQ(KalvoStart(), KALVO_OK);
        EXPECT_TRUE(kalvoUsbStarted());
        EXPECT_EQ(backend->hotplugRegistrations(), 2u);
        backend->plug(KalvoDongleTest::sensorDongle("E0000101"));
        EXPECT_TRUE(waitForDongle(0xE0000101));
        EXPECT_EQ(KalvoExit(), KALVO_OK);
    }
}

// A dongle of either revision whose receive thread the system refuses is not
// opened: library code 4 and one error line with the reason, its handle
// closed; the library goes on and opens the next dongle.
TEST_F(LifecycleFromCallbacks, ADongleWhoseReceiveThreadIsRefusedIsNotOpened)
{
    const struct
    {
        const char* name;
        KalvoFake::FakeDeviceSetup refused;
        KalvoFake::FakeDeviceSetup next;
        uint32_t nextSerial;
    } cases[] = {
        {"current revision", KalvoDongleTest::sensorDongle("E0000101"), KalvoDongleTest::sensorDongle("E0000102"),
            0xE0000102},
        {"older revision", KalvoFake::legacyDongle("D2001"), KalvoDongleTest::sensorDongle("E0000103"), 0xE0000103},
    };
    startLibrary();
    size_t done = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(recorded().lock);
            recorded().libraryCodes.clear();
        }
        {
            const ThreadStartsRefusedAfter refused(0);
            backend->plug(c.refused);
            EXPECT_TRUE(KalvoTest::WaitUntil([&] {
                std::lock_guard<std::mutex> lock(recorded().lock);
                const auto& codes = recorded().libraryCodes;
                return std::find(codes.begin(), codes.end(), 4u) != codes.end();
            }));
            // The dongles of the cases before stay open.
            EXPECT_TRUE(KalvoTest::WaitUntil([&] { return backend->openHandles() == done; }));
        }
        EXPECT_EQ(LogCount("Error starting the receive thread: thread start refused"), done + 1);
        backend->plug(c.next);
        EXPECT_TRUE(waitForDongle(c.nextSerial));
        ++done;
    }
}

// The refusal lines of the library's lifecycle calls while the engine owns it
// go through the rule's one limiter of refusal lines (linux/CallPlace.h), on
// a scripted clock: KalvoInit refused three times at once writes one line,
// once more half a second later none, and a second after its line the next
// one, saying how many were held back.

std::mutex g_RoutedMutex;
std::vector<std::string> g_Routed;

void RouteLine(int, const char*, const char* text)
{
    std::lock_guard<std::mutex> lock(g_RoutedMutex);
    g_Routed.emplace_back(text);
}

std::vector<std::string> RefusalLines()
{
    std::lock_guard<std::mutex> lock(g_RoutedMutex);
    std::vector<std::string> lines;
    for (const auto& line : g_Routed)
        if (line.find("KalvoInit: ignored inside a callback of the library while the engine owns the library") != std::string::npos)
            lines.push_back(line);
    return lines;
}

TEST(LifecycleWhileTheEngineOwnsTheLibrary, RefusalLinesGoThroughTheRulesLimiter)
{
    {
        std::lock_guard<std::mutex> lock(g_RoutedMutex);
        g_Routed.clear();
    }
    KalvoTest::ScriptedRefusalClock clock;
    struct Owned
    {
        Owned()
        {
            kalvoSetLibraryLogRoute(&RouteLine);
            kalvoSetEngineOwnsLibrary(true);
        }
        ~Owned()
        {
            kalvoSetEngineOwnsLibrary(false);
            kalvoSetLibraryLogRoute(nullptr);
        }
    } owned;
    void* const manager = KalvoGetDeviceManager();
    // Inside a callback of the library: the rule refuses lifecycle calls.
    const KalvoSDK::PlatformSpecific::CallbackMark insideACallback;
    for (int call = 0; call < 3; ++call)
        EXPECT_EQ(KalvoInit(), KALVO_OK) << call;
    EXPECT_EQ(RefusalLines().size(), 1u);
    clock.Set(std::chrono::milliseconds(500));
    EXPECT_EQ(KalvoInit(), KALVO_OK);
    EXPECT_EQ(RefusalLines().size(), 1u);
    clock.Set(std::chrono::milliseconds(1000));
    EXPECT_EQ(KalvoInit(), KALVO_OK);
    const std::vector<std::string> lines = RefusalLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].find("suppressed"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("while the engine owns the library (3 similar lines suppressed)"), std::string::npos)
        << lines[1];
    // Nothing was made: the owner's library stays as it was.
    EXPECT_EQ(KalvoGetDeviceManager(), manager);
}

std::vector<std::string> LinesWith(const std::string& fragment)
{
    std::lock_guard<std::mutex> lock(g_RoutedMutex);
    std::vector<std::string> lines;
    for (const auto& line : g_Routed)
        if (line.find(fragment) != std::string::npos)
            lines.push_back(line);
    return lines;
}

// The whole lifecycle on a thread started through the platform's thread start
// but not one of the dongle library's own (as the engine's service thread
// that runs KalvoStop and KalvoExit when exit() is called from a callback
// there): carried out, not refused. The platform marks that thread as the
// library's, the dongle library's own mark does not; were the platform's
// mark asked, KalvoExit would be refused and the dongle library's threads
// never joined. With and without the engine owning the library.
TEST_F(LifecycleFromCallbacks, TheLifecycleOnAThreadTheDongleLibraryDidNotStartIsCarriedOut)
{
    const struct
    {
        const char* name;
        bool engineOwns;
    } cases[] = {{"a thread of the platform", false}, {"the engine's own calls on its service thread", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        kalvoResetLibrary();
        {
            std::lock_guard<std::mutex> lock(g_RoutedMutex);
            g_Routed.clear();
        }
        // What the thread saw; read after it was joined.
        struct Seen
        {
            bool platformMark = false;
            int answers[4] = {-100, -100, -100, -100};
            bool managerAfterInit = false;
            bool usbAfterStart = false;
            bool managerAfterExit = true;
        } seen;
        kalvoUseUsbBackend(backend);
        kalvoSetLibraryLogRoute(&RouteLine);
        kalvoSetEngineOwnsLibrary(c.engineOwns);
        const bool engineCall = c.engineOwns;
        const auto call = [engineCall](int (*lifecycle)()) {
            if (!engineCall)
                return lifecycle();
            const KalvoEngineLifecycleCall engine;
            return lifecycle();
        };
        std::thread service;
        std::string reason;
        ASSERT_TRUE(KalvoSDK::PlatformSpecific::StartThread(service, "kalvo_service",
            KalvoSDK::PlatformSpecific::ThreadRole::EndsTheProcessOnExit,
            [&] {
                seen.platformMark = KalvoSDK::PlatformSpecific::IsCurrentThreadALibraryThread();
                seen.answers[0] = call(&KalvoInit);
                seen.managerAfterInit = KalvoGetDeviceManager() != nullptr;
                seen.answers[1] = call(&KalvoStart);
                seen.usbAfterStart = kalvoUsbStarted();
                seen.answers[2] = call(&KalvoStop);
                seen.answers[3] = call(&KalvoExit);
                seen.managerAfterExit = KalvoGetDeviceManager() != nullptr;
            },
            reason))
            << reason;
        KalvoTest::ReturnsOrEnd("the lifecycle on a thread of the platform", [&] { service.join(); });
        kalvoSetEngineOwnsLibrary(false);
        kalvoSetLibraryLogRoute(nullptr);

        EXPECT_TRUE(seen.platformMark) << "the thread should carry the platform's mark";
        for (const int answer : seen.answers)
            EXPECT_EQ(answer, KALVO_OK);
        EXPECT_TRUE(seen.managerAfterInit);
        EXPECT_TRUE(seen.usbAfterStart);
        EXPECT_FALSE(seen.managerAfterExit);
        // KalvoExit stopped the USB side and joined the dongle library's threads.
        EXPECT_EQ(backend->hotplugRegistrations(), 0u);
        EXPECT_FALSE(backend->contextAlive());
        EXPECT_TRUE(KalvoTest::NoThreadNamed("libusb_hotplug"));
        EXPECT_TRUE(KalvoTest::NoThreadNamed("libusb_events"));
        const std::vector<std::string> refusals = LinesWith("ignored");
        EXPECT_EQ(refusals.size(), 0u) << (refusals.empty() ? std::string() : refusals.front());
        EXPECT_EQ(LinesWith("KalvoExit() finished").size(), 1u);
    }
}
} // namespace
} // namespace LifecycleFromCallbacksTests
