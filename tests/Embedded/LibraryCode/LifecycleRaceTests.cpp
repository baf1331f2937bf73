// An application that drives the dongle library through its exported
// functions alone: four threads call every kind of export (registrations,
// commands, queries, KalvoGetDeviceManager) without pause while the main
// thread cycles KalvoInit / KalvoStart / KalvoStop / KalvoExit, without a
// dongle and with one plugged. The only internal calls tell the library to use
// the in-memory USB backend instead of the system's libusb, and short
// time-outs with a dongle.
//
// The number of cycles is KALVO_LIFECYCLE_RACE_CYCLES when set (for long runs
// by hand, e.g. 1000), otherwise a count that fits the test budget under the
// sanitizers.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Embedded/LibraryCode/KalvoApi.h"
#include "Embedded/LibraryCode/LibraryInternal.h"
#include "Embedded/LibraryCode/LibraryTiming.h"
#include "tests/Embedded/LibraryCode/DongleTestSupport.h"
#include "tests/Embedded/support/FakeUsbBackend.h"
#include "tests/Embedded/support/ScriptedResponder.h"
#include "tests/support/TestSupport.h"

namespace LifecycleRaceTests
{
namespace
{
constexpr int s_DefaultCycles = 300;
constexpr uint32_t s_Serial = 0x0000E501;

int CyclesToRun()
{
    if (const char* value = std::getenv("KALVO_LIFECYCLE_RACE_CYCLES"))
    {
        const int cycles = std::atoi(value);
        if (cycles > 0)
            return cycles;
    }
    return s_DefaultCycles;
}

// What the callbacks saw; any thread.
std::atomic<uint64_t> g_LogLines{0};
void OnLog(uint8_t*)
{
    ++g_LogLines;
}
void OnDongleConnect(uint32_t) {}
void OnFlex(uint32_t, uint8_t, uint32_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t,
    uint16_t, uint16_t)
{
}
void OnBandScan(uint32_t, uint8_t, uint8_t*) {}

enum Kind
{
    Registration,
    Command,
    Query,
    Manager,
    KindCount
};

// One call of the kind; false when its answer is not what an application
// without dongles must get at any moment of the lifecycle.
bool CallOnce(Kind kind, uint64_t round)
{
    switch (kind)
    {
    case Registration:
        switch (round % 5)
        {
        case 0: KalvoRegisterOnLibraryDebugPrint(&OnLog); break;
        case 1: KalvoRegisterOnDongleConnect(&OnDongleConnect); break;
        case 2: KalvoRegisterOnFlexData(&OnFlex); break;
        case 3: KalvoRegisterOnBandScanResultAvg(&OnBandScan); break;
        default: KalvoRegisterOnDongleConnect(nullptr); break;
        }
        return true;
    case Command:
        switch (round % 3)
        {
        case 0: return KalvoDongleRequestInfo(s_Serial) == KALVO_DEVICE_NOT_FOUND;
        case 1: return KalvoGloveSetLRAs(s_Serial, KALVO_HAND_LEFT, 1, 2, 3, 4, 5) == KALVO_DEVICE_NOT_FOUND;
        default: return KalvoDongleSetChannel(s_Serial, 7) == KALVO_DEVICE_NOT_FOUND;
        }
    case Query:
        return KalvoGetSlaveID(s_Serial) == 0 && std::string(KalvoGetErrorStr(KALVO_DEVICE_NOT_FOUND)) ==
                   "KALVO_DEVICE_NOT_FOUND" && std::string(KalvoGetHandStr(KALVO_HAND_RIGHT)) == "right" &&
               KalvoApiVersion() != nullptr && KalvoApiReleaseDate() > 0;
    case Manager:
        // Only looked at: the pointer is no handle across KalvoExit.
        (void)KalvoGetDeviceManager();
        return true;
    case KindCount:
        break;
    }
    return false;
}

// A command that met a dongle: its answer was not KALVO_DEVICE_NOT_FOUND.
std::atomic<uint64_t> g_CommandsThatMetADongle{0};

// One call of the kind while a dongle may be plugged: any answer is the
// library's to give (the dongle may be there or not at any moment); what
// counts is that every call returns. Commands that met the dongle are counted.
bool CallOnceWithADongle(Kind kind, uint64_t round)
{
    if (kind == Command)
    {
        int answer = KALVO_OK;
        switch (round % 3)
        {
        case 0: answer = KalvoDongleRequestInfo(s_Serial); break;
        case 1: answer = KalvoGloveSetLRAs(s_Serial, KALVO_HAND_LEFT, 1, 2, 3, 4, 5); break;
        default: answer = KalvoDongleSetChannel(s_Serial, 7); break;
        }
        if (answer != KALVO_DEVICE_NOT_FOUND)
            ++g_CommandsThatMetADongle;
        return true;
    }
    if (kind == Query)
    {
        (void)KalvoGetSlaveID(s_Serial);
        return std::string(KalvoGetErrorStr(KALVO_DEVICE_NOT_FOUND)) == "KALVO_DEVICE_NOT_FOUND";
    }
    return CallOnce(kind, round);
}

// Four threads call every kind of export without pause while this thread
// cycles the lifecycle `cycles` times on the backend; checks the answers and
// that every started manager was torn down to the end.
void RunTheRace(const std::shared_ptr<KalvoFake::FakeUsbBackend>& backend, int cycles,
    bool (*callOnce)(Kind kind, uint64_t round), const std::function<void(int cycle)>& afterStart = nullptr)
{
    KalvoExit();
    kalvoUseUsbBackend(backend);

    std::atomic<bool> stop{false};
    std::array<std::atomic<uint64_t>, KindCount> calls{};
    std::atomic<uint64_t> wrongAnswers{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&, t] {
            // Each thread runs through every kind, the four starting apart, so
            // that every kind is being called at any moment.
            for (uint64_t round = 0; !stop.load(std::memory_order_relaxed); ++round)
            {
                const Kind kind = static_cast<Kind>((round + static_cast<uint64_t>(t)) % KindCount);
                if (!callOnce(kind, round / KindCount))
                    ++wrongAnswers;
                ++calls[kind];
            }
        });
    }

    const auto start = std::chrono::steady_clock::now();
    int failedLifecycleCalls = 0;
    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        // A library made and taken down again without a start (quick, so the
        // calls meet the moment of KalvoExit often), then a started one.
        failedLifecycleCalls += KalvoInit() != KALVO_OK;
        failedLifecycleCalls += KalvoExit() != KALVO_OK;
        failedLifecycleCalls += KalvoInit() != KALVO_OK;
        failedLifecycleCalls += KalvoStart() != KALVO_OK;
        if (afterStart)
            afterStart(cycle);
        failedLifecycleCalls += KalvoStop() != KALVO_OK;
        failedLifecycleCalls += KalvoExit() != KALVO_OK;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stop.store(true);
    for (std::thread& thread : threads)
        thread.join();
    KalvoExit();
    kalvoUseUsbBackend(nullptr);

    std::printf("%d lifecycle cycles in %.2f s; calls: %llu registrations, %llu commands, %llu queries, %llu manager "
                "lookups\n",
        cycles, seconds, static_cast<unsigned long long>(calls[Registration].load()),
        static_cast<unsigned long long>(calls[Command].load()), static_cast<unsigned long long>(calls[Query].load()),
        static_cast<unsigned long long>(calls[Manager].load()));
    EXPECT_EQ(failedLifecycleCalls, 0);
    EXPECT_EQ(wrongAnswers.load(), 0u);
    for (int kind = 0; kind < KindCount; ++kind)
        EXPECT_GT(calls[kind].load(), static_cast<uint64_t>(cycles)) << "kind " << kind;
    EXPECT_EQ(KalvoGetDeviceManager(), nullptr);
    // Every started manager was torn down to the end.
    EXPECT_EQ(backend->hotplugRegistrations(), 0u);
    EXPECT_EQ(backend->openHandles(), 0u);
    EXPECT_FALSE(backend->contextAlive());
}

TEST(KalvoLifecycleRace, EveryKindOfExportOnFourThreadsWhileTheLifecycleCycles)
{
    RunTheRace(std::make_shared<KalvoFake::FakeUsbBackend>(), CyclesToRun(), &CallOnce);
}

// The same with a dongle plugged that answers: KalvoExit meets the dongle
// being opened (every other cycle) or open, with the commands reaching it
// (the other cycles wait until one has).
TEST(KalvoLifecycleRace, EveryKindOfExportWhileTheLifecycleCyclesWithADonglePlugged)
{
    setLibraryTiming(KalvoDongleTest::testTiming());
    auto backend = std::make_shared<KalvoFake::FakeUsbBackend>();
    KalvoFake::ScriptedResponder responder;
    responder.install(*backend);
    responder.answerDongleInfo(true);
    backend->plug(KalvoDongleTest::sensorDongle("0000E501"));
    g_CommandsThatMetADongle.store(0);
    bool everyWaitEnded = true;
    RunTheRace(backend, CyclesToRun(), &CallOnceWithADongle, [&](int cycle) {
        if (cycle % 2 == 0)
            return;
        const uint64_t before = g_CommandsThatMetADongle.load();
        everyWaitEnded = KalvoTest::WaitUntil([&] { return g_CommandsThatMetADongle.load() > before; }) &&
                         everyWaitEnded;
    });
    EXPECT_TRUE(everyWaitEnded) << "in a started library the commands did not reach the dongle";
    setLibraryTiming(LibraryTiming{});
    std::printf("%llu commands met the dongle\n", static_cast<unsigned long long>(g_CommandsThatMetADongle.load()));
    EXPECT_GT(g_CommandsThatMetADongle.load(), 0u);
}
} // namespace
} // namespace LifecycleRaceTests
