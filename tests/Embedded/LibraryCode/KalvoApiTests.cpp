#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Embedded/LibraryCode/DeviceManager.h"
#include "Embedded/LibraryCode/KalvoApi.h"
#include "Embedded/LibraryCode/LibraryInternal.h"
#include "Embedded/LibraryCode/LibraryState.h"
#include "tests/Embedded/LibraryCode/DongleTestSupport.h"
#include "tests/support/TestSupport.h"

namespace
{
size_t threadCount()
{
    size_t count = 0;
    if (DIR* tasks = opendir("/proc/self/task"))
    {
        while (dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(tasks);
    }
    return count;
}

TEST(KalvoApiStrings, HandAndErrorTextsAndVersion)
{
    EXPECT_STREQ(KalvoGetHandStr(2), "left");
    EXPECT_STREQ(KalvoGetHandStr(3), "right");
    for (int other : {0, 1, 4, -2})
        EXPECT_STREQ(KalvoGetHandStr(other), "unknown") << other;

    const struct
    {
        int code;
        const char* text;
    } errors[] = {{0, "KALVO_OK"}, {-1, "KALVO_UNSPECIFIED_ERROR"}, {-2, "KALVO_NOT_IMPLEMENTED"},
        {-3, "KALVO_DEVICE_NOT_FOUND"}, {-4, "KALVO_DEVICE_WRONG_TYPE"}, {-5, "KALVO_BAD_PARAMETER"},
        {-6, "KALVO_TIMEOUT"}, {-7, "KALVO_RFFAIL"}, {-8, "KALVO_RF_NOCONN"}, {-9, "KALVO_BAD_SIZE"},
        {-10, "KALVO_NO_MEMORY"}, {-11, "UNKNOWN"}, {-12, "KALVO_XMC_PENDING"}, {-13, "KALVO_BAD_CRC"},
        {-14, "UNKNOWN"}, {1, "UNKNOWN"}};
    for (const auto& error : errors)
        EXPECT_STREQ(KalvoGetErrorStr(error.code), error.text) << error.code;

    EXPECT_STREQ(KalvoApiVersion(), "u031B-rc14-50-g6f257d87");
    EXPECT_EQ(KalvoApiVersion(), KalvoApiVersion());
    EXPECT_EQ(KalvoApiReleaseDate(), 1764760655);
}

TEST(KalvoApiLifecycle, ExitWithoutInitAndManagerPointer)
{
    kalvoResetLibrary();
    EXPECT_EQ(KalvoGetDeviceManager(), nullptr);
    EXPECT_EQ(KalvoExit(), KALVO_OK);
    EXPECT_EQ(KalvoGetDeviceManager(), nullptr);
    EXPECT_EQ(KalvoStop(), KALVO_OK);
    EXPECT_EQ(KalvoInit(), KALVO_OK);
    EXPECT_NE(KalvoGetDeviceManager(), nullptr);
    EXPECT_EQ(KalvoExit(), KALVO_OK);
    EXPECT_EQ(KalvoGetDeviceManager(), nullptr);
}

// KalvoInit, KalvoStart, KalvoStop and KalvoExit on this machine's libusb with
// no dongle present: every call succeeds, every exit is prompt and leaves no
// thread behind. Prompt: the event thread's wait and the hot-plug thread's
// start delay are made 30 s long, and an exit that sat either out would take
// that long; the bound is half of it, which no load comes near.
TEST(KalvoApiLifecycle, RealLibusbFiftyCyclesWithoutDongles)
{
    kalvoResetLibrary();
    LibraryTiming timing;
    timing.eventsTimeout = std::chrono::seconds(30);
    timing.hotplugStartDelay = std::chrono::seconds(30);
    setLibraryTiming(timing);
    // One cycle first: a sanitizer may start a thread of its own when the
    // process makes its first thread, and it stays.
    ASSERT_EQ(KalvoInit(), KALVO_OK);
    ASSERT_EQ(KalvoStart(), KALVO_OK);
    ASSERT_EQ(KalvoStop(), KALVO_OK);
    ASSERT_EQ(KalvoExit(), KALVO_OK);
    size_t threadsBefore = 0;
    ASSERT_TRUE(KalvoTest::WaitUntil([&] {
        threadsBefore = threadCount();
        return KalvoTest::NoThreadNamed("libusb_hotplug") && KalvoTest::NoThreadNamed("libusb_events");
    }));
    std::chrono::steady_clock::duration slowestExit{};
    for (int cycle = 0; cycle < 50; ++cycle)
    {
        ASSERT_EQ(KalvoInit(), KALVO_OK);
        ASSERT_EQ(KalvoStart(), KALVO_OK);
        ASSERT_EQ(KalvoStop(), KALVO_OK);
        const auto exitStart = std::chrono::steady_clock::now();
        ASSERT_EQ(KalvoExit(), KALVO_OK);
        const auto exitTime = std::chrono::steady_clock::now() - exitStart;
        slowestExit = std::max(slowestExit, exitTime);
        ASSERT_LT(exitTime, timing.eventsTimeout / 2) << "cycle " << cycle;
        // A joined thread can stay listed by the kernel for a moment.
        ASSERT_TRUE(KalvoTest::WaitUntil([&] { return threadCount() == threadsBefore; }))
            << "cycle " << cycle << ": " << threadCount() << " threads, " << threadsBefore << " before";
    }
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed("libusb_hotplug"); }));
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed("libusb_events"); }));
    std::printf("slowest KalvoExit: %.1f ms\n",
        std::chrono::duration<double, std::milli>(slowestExit).count());
    kalvoResetLibrary();
}

// A command or registration before KalvoInit creates the objects once, also
// when several threads ask at the same moment; a later KalvoStart starts that
// manager.
TEST(KalvoApiLifecycle, ImplicitInitialisationHappensOnce)
{
    kalvoResetLibrary();
    std::vector<std::thread> threads;
    std::vector<IDeviceManager*> seen(8, nullptr);
    std::atomic<bool> go{false};
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            seen[i] = kalvoEnsureManager();
        });
    go.store(true);
    for (auto& thread : threads)
        thread.join();
    const std::set<IDeviceManager*> distinct(seen.begin(), seen.end());
    ASSERT_EQ(distinct.size(), 1u);
    EXPECT_EQ(*distinct.begin(), KalvoGetDeviceManager());
    EXPECT_EQ(static_cast<IDeviceManager*>(KalvoGetDeviceManager())->getDevice(0x1234), nullptr);
    EXPECT_NE(kalvoEnsureCallbacks(), nullptr);
    EXPECT_EQ(*distinct.begin(), KalvoGetDeviceManager());
    kalvoResetLibrary();
}

class KalvoApiOnFake : public KalvoDongleTest::FakeLibraryTest
{
};

// A second KalvoInit while the objects exist and a second KalvoStart change
// nothing: one manager, two hot-plug registrations.
TEST_F(KalvoApiOnFake, SecondInitAndStartAreIgnored)
{
    startLibrary();
    void* manager = KalvoGetDeviceManager();
    EXPECT_EQ(KalvoInit(), KALVO_OK);
    EXPECT_EQ(KalvoStart(), KALVO_OK);
    EXPECT_EQ(KalvoGetDeviceManager(), manager);
    EXPECT_EQ(backend->hotplugRegistrations(), 2u);
    EXPECT_EQ(KalvoExit(), KALVO_OK);
    EXPECT_EQ(backend->hotplugRegistrations(), 0u);
    EXPECT_FALSE(backend->contextAlive());
}

// The manager's lines other than DEBUG reach the log callback without their
// prefix.
TEST_F(KalvoApiOnFake, ManagerLinesReachTheLogCallbackWithoutPrefix)
{
    KalvoFake::FakeDeviceSetup older = KalvoDongleTest::sensorDongle("00000B01");
    older.vendorId = KALVO_NORDIC_VENDOR_ID;
    backend->plug(older);
    startLibrary();
    auto& recorded = KalvoDongleTest::recorded();
    ASSERT_TRUE(KalvoTest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(recorded.lock);
        for (const std::string& line : recorded.logLines)
            if (line == "DeviceManager: Unknown Device Type found\n")
                return true;
        return false;
    }));
    KalvoExit();
    std::lock_guard<std::mutex> lock(recorded.lock);
    for (const std::string& line : recorded.logLines)
    {
        EXPECT_EQ(line.find("ERROR : "), std::string::npos) << line;
        EXPECT_NE(line, "Starting hotplug callback thread\n");
        EXPECT_NE(line, "DeviceManager::~DeviceManager()\n");
    }
}
// A callback that issues commands while KalvoExit runs: it waits, on the
// library's thread, until KalvoExit has begun, then calls a command and a
// registration (the state is guarded by `lock`).
struct ExitRace
{
    std::mutex lock;
    std::condition_variable changed;
    uint32_t serial = 0;
    bool inCallback = false;
    bool exitStarted = false;
    bool done = false;
    int result = 1;
    uint32_t slave = 1;
};
ExitRace& exitRace()
{
    static ExitRace race;
    return race;
}

void commandDuringExit()
{
    ExitRace& race = exitRace();
    std::unique_lock<std::mutex> lock(race.lock);
    if (race.inCallback)
        return;
    race.inCallback = true;
    race.changed.notify_all();
    race.changed.wait_for(lock, KalvoTest::s_WaitTimeout, [&] { return race.exitStarted; });
    const uint32_t serial = race.serial;
    lock.unlock();
    const int result = KalvoDongleRequestInfo(serial);
    const uint32_t slave = KalvoGetSlaveID(serial);
    KalvoRegisterOnDongleDisconnect(nullptr);
    lock.lock();
    race.result = result;
    race.slave = slave;
    race.done = true;
    race.changed.notify_all();
}
void onConnectDuringExit(uint32_t)
{
    commandDuringExit();
}
void onDataDuringExit(uint32_t, uint8_t, uint32_t, const uint8_t*)
{
    commandDuringExit();
}
void onLogDuringExit(uint8_t* text)
{
    if (std::strcmp(reinterpret_cast<const char*>(text), "KalvoExit() started...\n") != 0)
        return;
    ExitRace& race = exitRace();
    std::lock_guard<std::mutex> lock(race.lock);
    race.exitStarted = true;
    race.changed.notify_all();
}

class KalvoExitWhileACallbackCommands : public KalvoDongleTest::FakeLibraryTest
{
protected:
    // Starts the library on one dongle, gets a callback of the given thread
    // waiting for KalvoExit, and runs KalvoExit: it must return, and the
    // callback's command answer at once as before KalvoInit.
    void run(bool onReceiveThread)
    {
        ExitRace& race = exitRace();
        {
            std::lock_guard<std::mutex> lock(race.lock);
            race.serial = 0xE101;
            race.inCallback = race.exitStarted = race.done = false;
        }
        const int device = backend->plug(KalvoDongleTest::sensorDongle("0000E101"));
        ASSERT_EQ(kalvoInitWithBackend(backend), KALVO_OK);
        KalvoRegisterOnLibraryDebugPrint(&onLogDuringExit);
        if (onReceiveThread)
            KalvoRegisterOnDataReceived(&onDataDuringExit);
        else
            KalvoRegisterOnDongleConnect(&onConnectDuringExit);
        ASSERT_EQ(KalvoStart(), KALVO_OK);
        if (onReceiveThread)
        {
            ASSERT_NE(waitForDongle(0xE101), nullptr);
            backend->deliver(device, 0x82, {3, 0x7F, 0});
        }
        ASSERT_TRUE(KalvoTest::WaitUntil([&] {
            std::lock_guard<std::mutex> lock(race.lock);
            return race.inCallback;
        }));

        std::atomic<bool> exited{false};
        std::thread exiting([&] {
            KalvoExit();
            exited.store(true);
        });
        if (!KalvoTest::WaitUntil([&] { return exited.load(); }))
        {
            // The library's threads are stuck: nothing can be cleaned up.
            ADD_FAILURE() << "KalvoExit did not return while a callback issued a command";
            std::fflush(stdout);
            std::_Exit(1);
        }
        exiting.join();
        std::lock_guard<std::mutex> lock(race.lock);
        EXPECT_TRUE(race.done);
        EXPECT_EQ(race.result, KALVO_DEVICE_NOT_FOUND);
        EXPECT_EQ(race.slave, 0u);
        // Nothing was created again meanwhile.
        EXPECT_EQ(KalvoGetDeviceManager(), nullptr);
        EXPECT_EQ(backend->hotplugRegistrations(), 0u);
    }
};

TEST_F(KalvoExitWhileACallbackCommands, OnTheHotplugThread)
{
    run(false);
}

TEST_F(KalvoExitWhileACallbackCommands, OnAReceiveThread)
{
    run(true);
}
} // namespace

namespace
{
// A data callback that issues a command for its own dongle, on that dongle's
// receive thread, and is still waiting for the acknowledgement when KalvoExit
// starts. State guarded by `lock`.
struct CommandInCallback
{
    std::mutex lock;
    std::condition_variable changed;
    uint32_t serial = 0;
    bool armed = false;
    std::thread::id thread;
    bool waiting = false;
    bool returned = false;
    int result = 1;
};
CommandInCallback& commandInCallback()
{
    static CommandInCallback state;
    return state;
}

void onDataIssuingACommand(uint32_t, uint8_t, uint32_t, const uint8_t*)
{
    CommandInCallback& state = commandInCallback();
    uint32_t serial;
    {
        std::lock_guard<std::mutex> lock(state.lock);
        if (!state.armed)
            return;
        state.armed = false;
        state.thread = std::this_thread::get_id();
        serial = state.serial;
    }
    // The acknowledgement would come through this very thread: the command
    // waits until KalvoExit ends its wait.
    const int result = KalvoGloveSetLedColourRGB8(serial, KALVO_HAND_LEFT, 1, 2, 3);
    std::lock_guard<std::mutex> lock(state.lock);
    state.result = result;
    state.returned = true;
    state.changed.notify_all();
}

class KalvoExitWhileACallbackWaitsForAnAcknowledgement : public KalvoDongleTest::FakeLibraryTest
{
};

// The command's handle of the dongle used to be the last one once KalvoExit had
// emptied the maps: the dongle was then destroyed on its own receive thread,
// which tried to join itself and ended the process. KalvoExit now waits for
// the command and destroys the dongle itself, every time.
TEST_F(KalvoExitWhileACallbackWaitsForAnAcknowledgement, HundredCycles)
{
    LibraryTiming timing = KalvoDongleTest::testTiming();
    timing.hotplugStartDelay = std::chrono::milliseconds(0);
    // Long enough that only KalvoExit ends the wait.
    timing.gloveAckTimeout = std::chrono::seconds(10);
    setLibraryTiming(timing);
    responder.scriptGlove(0x15, {KalvoFake::AckScript{KalvoFake::AckScript::Never}});
    CommandInCallback& state = commandInCallback();
    backend->setSubmitHook([&state](KalvoFake::FakeUsbBackend&, const KalvoFake::SentRequest& request) {
        std::lock_guard<std::mutex> lock(state.lock);
        if (request.thread == state.thread && request.bytes.size() > 1 && request.bytes[1] == 0x15)
        {
            state.waiting = true;
            state.changed.notify_all();
        }
    });
    const uint32_t serial = 0xE201;
    const int device = backend->plug(KalvoDongleTest::sensorDongle("0000E201"));

    for (int cycle = 0; cycle < 100; ++cycle)
    {
        {
            std::lock_guard<std::mutex> lock(state.lock);
            state.serial = serial;
            state.armed = true;
            state.thread = std::thread::id();
            state.waiting = state.returned = false;
            state.result = 1;
        }
        ASSERT_EQ(kalvoInitWithBackend(backend), KALVO_OK);
        KalvoRegisterOnDataReceived(&onDataIssuingACommand);
        ASSERT_EQ(KalvoStart(), KALVO_OK);
        // The dongle is managed (the handle is let go at once: only the
        // callback's command may hold it when KalvoExit starts).
        ASSERT_NE(waitForDongle(serial), nullptr) << "cycle " << cycle;
        backend->deliver(device, 0x82, {3, 0x7F, 0});
        {
            std::unique_lock<std::mutex> lock(state.lock);
            ASSERT_TRUE(state.changed.wait_for(lock, KalvoTest::s_WaitTimeout, [&] { return state.waiting; }))
                << "cycle " << cycle;
        }
        ASSERT_EQ(KalvoExit(), KALVO_OK);
        std::lock_guard<std::mutex> lock(state.lock);
        // KalvoExit returned after the command: the wait was cut short.
        ASSERT_TRUE(state.returned) << "cycle " << cycle;
        EXPECT_EQ(state.result, KALVO_DEVICE_NOT_FOUND) << "cycle " << cycle;
        ASSERT_EQ(backend->openHandles(), 0u) << "cycle " << cycle;
    }
    backend->setSubmitHook(nullptr);
}
} // namespace

namespace KalvoRelayedAcknowledgementTests
{
namespace
{
// What the haptic dongle answers a vibration with (guarded by `lock`).
struct RelayedAnswer
{
    std::mutex lock;
    uint8_t thirdByte = 0;
    uint8_t status = 0;
};

class KalvoRelayedAcknowledgement : public KalvoDongleTest::FakeLibraryTest
{
};

// A sensor dongle with its haptic dongle: the haptic dongle has an interface
// of its own (subclass 8) and relays its gloves' acknowledgements as dongle
// packet 82 on that interface's IN endpoint, the role byte naming the hand.
// A vibration of either hand ends with the first such answer, whatever byte 3
// holds: one send, the relayed status as the result.
TEST_F(KalvoRelayedAcknowledgement, CompletesTheWaitingGloveRequestWhateverItsThirdByteHolds)
{
    constexpr uint8_t s_Vibration = 0x17;
    responder.scriptGlove(s_Vibration, {KalvoFake::AckScript{KalvoFake::AckScript::Never}});
    KalvoFake::FakeDeviceSetup hapticSetup = KalvoDongleTest::hapticDongle("0000B301", "0000B300");
    hapticSetup.interfaces.insert(hapticSetup.interfaces.begin(), KalvoFake::FakeInterface{8, 7, 0x81, 0x01});
    const int haptic = backend->plug(hapticSetup);
    backend->plug(KalvoDongleTest::sensorDongle("0000B300"));

    RelayedAnswer answer;
    backend->setSubmitHook([&](KalvoFake::FakeUsbBackend& usb, const KalvoFake::SentRequest& request) {
        if (request.device != haptic || request.bytes.size() < 2 || request.bytes[1] != s_Vibration)
            return;
        const uint8_t role = request.endpoint == 0x06 ? 6 : 7;
        std::lock_guard<std::mutex> lock(answer.lock);
        usb.deliver(haptic, 0x81, {5, 82, role, answer.thirdByte, answer.status});
    });
    startLibrary();
    ASSERT_TRUE(KalvoTest::WaitUntil([] { return KalvoGetSlaveID(0xB300) == 0xB301; }));

    struct Case
    {
        const char* name;
        uint8_t hand;
        uint8_t thirdByte;
        uint8_t status;
        int result;
    };
    const Case cases[] = {
        {"left, byte 3 zero", KALVO_HAND_LEFT, 0x00, 0x00, KALVO_OK},
        {"right, byte 3 zero", KALVO_HAND_RIGHT, 0x00, 0x00, KALVO_OK},
        {"left, byte 3 the request's type", KALVO_HAND_LEFT, s_Vibration, 0x00, KALVO_OK},
        {"right, byte 3 another type", KALVO_HAND_RIGHT, 0xB3, 0x00, KALVO_OK},
        {"left, status 1", KALVO_HAND_LEFT, 0x00, 0x01, 1},
    };
    for (const Case& test : cases)
    {
        {
            std::lock_guard<std::mutex> lock(answer.lock);
            answer.thirdByte = test.thirdByte;
            answer.status = test.status;
        }
        const size_t sendsBefore = backend->sentCount(s_Vibration);
        EXPECT_EQ(KalvoGloveSetDorvik(0xB300, test.hand, 0x1234, 0x5678), test.result) << test.name;
        EXPECT_EQ(backend->sentCount(s_Vibration) - sendsBefore, 1u) << test.name;
    }
    // Every vibration went out on the haptic dongle's interface of its hand.
    size_t left = 0;
    size_t right = 0;
    for (const KalvoFake::SentRequest& request : backend->sent())
        if (request.bytes.size() > 1 && request.bytes[1] == s_Vibration)
        {
            EXPECT_EQ(request.device, haptic);
            left += request.endpoint == 0x06;
            right += request.endpoint == 0x07;
        }
    EXPECT_EQ(left, 3u);
    EXPECT_EQ(right, 2u);
    EXPECT_EQ(KalvoExit(), KALVO_OK);
    backend->setSubmitHook(nullptr);
}
} // namespace
} // namespace KalvoRelayedAcknowledgementTests
