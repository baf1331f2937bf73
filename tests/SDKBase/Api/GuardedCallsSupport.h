#pragma once
// Calls that start or stop a part of the library, or wait for one of its
// threads, made from where they cannot run: OnLog on the library's own
// threads, the library's callbacks, and OnLog on the application's thread
// inside another call of the library. What the tests of those places share:
// a log callback that acts on one line, the table of guarded calls and the
// fixtures that run every one of them from a place and check the answers.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "linux/CallPlace.h"
#include "tests/Embedded/support/FakeUsbBackend.h"
#include "tests/HubraLite/Devices/HID/FakeHidApi.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"

namespace HubraLite
{
class HubraLiteConnection;
}

namespace GuardedCallsSupport
{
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
extern LineAction s_Line;

// Runs the action on the first line holding `text` that comes on the thread
// named `threadName` (empty: the calling thread).
void Arm(const std::string& text, const std::string& threadName, std::function<void()> action);

// Runs the call on a thread of its own and waits for it to return; a call
// that does not return ends the process with a failure (the thread it blocks
// cannot be joined).
void ReturnsOrEnd(const std::function<void()>& call, const std::string& what);

// An initialised library whose OnLog runs what `Arm` set.
class CallsFromInsideTheLibrary : public KalvoApiTest::InitializedApiTest
{
protected:
    void SetUp() override;
    void TearDown() override;
};

// Every call the one rule guards, by family: the lifecycle calls, refused
// from every place of these tests, and every request that waits for a library
// thread, refused only where its wait could not end (and otherwise answering
// as on the application's thread). A lifecycle call answers its family's
// refusal: 10 for the four families of the engine, and, while the engine
// owns the dongle library, KALVO_OK for the library's own lifecycle, which
// then changes nothing.
struct GuardedCall
{
    // The part a waiting request waits for; Lifecycle for a lifecycle call.
    enum class Part
    {
        Lifecycle,
        Engine,
        Component,
    };

    const char* name;
    std::function<int()> call;
    int refusal = SdkResult_FunctionCalledAtWrongTime;
    Part part = Part::Lifecycle;
    // The kind of service thread a waiting request waits for.
    KalvoSDK::PlatformSpecific::ServiceThread awaits = KalvoSDK::PlatformSpecific::ServiceThread::None;
    // What a waiting request answers when its command fails or is aborted
    // (its flag, if it has one, false).
    int failed = SdkResult_Error;
};

// Where the calls of a check are made, as the rule for waiting requests sees
// it. By default a thread of the library that is no service's own (a
// device, network or computation thread), where no request waits.
struct Place
{
    // The kind of the service thread the place is on; None for an
    // application thread or another thread of the library.
    KalvoSDK::PlatformSpecific::ServiceThread thread = KalvoSDK::PlatformSpecific::ServiceThread::None;
    // On an application thread (inside a callback or another call).
    bool applicationThread = false;
    // Where nothing may wait (the host-to-host stream callback).
    bool noWait = false;
    // Inside the host-to-host stream callback, where a change of mode or
    // connection is queued (answered as on the application's thread) and
    // carried out once the callback has returned.
    bool hostToHostStreamCallback = false;
    // Inside the engine's connect or disconnect, on its own thread.
    bool insideEngineStartOrStop = false;
    // What the engine's requests find: Running, or not (answering
    // NoSession), or either (a service thread as the engine starts).
    enum class Engine
    {
        Running,
        Stopped,
        StartingOrRunning,
    } engine = Engine::Running;
};

// The places of the tests, named.
Place OtherLibraryThread();
Place ApplicationThread();
Place ServiceThreadOf(KalvoSDK::PlatformSpecific::ServiceThread thread,
                      Place::Engine engine = Place::Engine::Running);

// Set while the engine of the test owns the dongle library: its lifecycle
// calls are guarded too. Written by the test thread between places.
extern std::atomic<bool> s_EngineOwnsTheDongleLibrary;

std::vector<GuardedCall> GuardedCalls();

// Makes every guarded call once, on the calling thread, and keeps the answers
// for `EveryGuardedCall::Check`; a second entry before the next place does
// nothing. Call it from the place under test.
void AnswerEveryGuardedCall();

// True once the place of the current check made its calls.
bool PlaceReached();

// The engine connected and the three components started; `Check` runs a
// place and checks every guarded call made there.
class EveryGuardedCall : public CallsFromInsideTheLibrary
{
protected:
    void SetUp() override;
    void TearDown() override;

    virtual void ConnectTheEngine();

    // Runs the place, waits until its calls were answered and checks that
    // every lifecycle call was refused, that every waiting request was
    // refused where its wait could not end and answered as on the
    // application's thread elsewhere, and that nothing changed: the engine
    // runs and every component answers as an initialised one.
    void Check(const char* name, const std::function<void()>& reach, const Place& where = OtherLibraryThread());

    // The engine's connection of the test.
    static HubraLite::HubraLiteConnection& Connection();

    struct Component
    {
        const char* name;
        int (*initialize)();
        int (*start)();
        int (*shutDown)();
    };
    static const Component s_Components[3];

    // The HID library of a HID bridge a test hands the engine; it outlives
    // the engine's connection, which ends in TearDown.
    std::unique_ptr<KalvoTest::FakeHidApi> m_HidApi;
};

// The same, with the engine's device service running the dongle library
// itself (the embedded bridge, on the in-memory USB backend); the components'
// device service runs without it. The library's lifecycle calls are guarded
// as well, and the library must still run after every place.
class EveryGuardedCallWhileTheEngineOwnsTheDongleLibrary : public EveryGuardedCall
{
protected:
    void SetUp() override;
    void TearDown() override;
    void ConnectTheEngine() override;

    std::shared_ptr<KalvoFake::FakeUsbBackend> m_Backend;
};
} // namespace GuardedCallsSupport
