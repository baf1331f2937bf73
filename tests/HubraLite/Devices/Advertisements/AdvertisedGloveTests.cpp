/*
 * Checks an advertised glove's identity, timeouts and pairing, and the step that unpairs a glove.
 * A scripted bridge stands in for the library: it records each call and refuses as many as it is
 * told to, while a scripted clock makes the retry delays and timeouts exact. A test enqueues a
 * command, ticks the device until the command has a result, then compares that result with the
 * calls recorded. Stopping the sensors runs on a worker thread, so those tests wait in real time
 * or hold the worker inside the bridge.
 */
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "HubraLite/Devices/Advertisements/AdvertisedGlove.h"
#include "HubraLite/Devices/Command/GloveUnpair.h"
#include "HubraLite/Devices/Command/PairingCommands.h"
#include "HubraLite/Devices/LibraryData/Advertisement.h"
#include "tests/HubraLite/Devices/ScriptedBridge.h"
#include "tests/HubraLite/Devices/ScriptedClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace AdvertisedGloveTests
{
using HubraLite::CommandResult;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::PairedState;
using HubraLite::Definitions::Side;
using HubraLite::Devices::Device;
using HubraLite::Devices::Advertisements::AdvertisedGlove;
using HubraLite::Devices::Command::GloveUnpair;
using HubraLite::Devices::LibraryData::Advertisement;
using KalvoTest::LogCapture;
using KalvoTest::ScriptedBridge;
using KalvoTest::ScriptedClock;
using namespace std::chrono_literals;

namespace
{
// In decimal these IDs are 42 and 256, which is how they appear in the expected log line of the
// failed sensor stop.
constexpr uint32_t s_GloveID = 0x2A;
constexpr uint32_t s_DongleID = 0x100;
constexpr uint32_t s_OtherDongleID = 0x200;

// The glove keeps the bridge pointer, so the tests declare the bridge first and it is destroyed
// after the glove.
std::unique_ptr<AdvertisedGlove> MakeGlove(ScriptedBridge* bridge, DeviceFamilyType family = DeviceFamilyType::Tarvi2)
{
    Advertisement record(s_GloveID, s_DongleID, HubraLite::Definitions::Version(1, 2, 0), family, Side::Left, true);
    record.SetSourceLibrary(bridge);
    return std::make_unique<AdvertisedGlove>(nullptr, record);
}

// Ticks the device, advancing the clock by the step before each tick, until
// the command has a result or the tick budget is spent; the ticks used. Only
// for steps that run on the ticking thread alone, where the count of ticks is
// exact.
int TickUntilFinished(Device& device, ScriptedClock& clock, const HubraLite::ICommand& command,
                      std::chrono::nanoseconds step, int budget = 1000)
{
    int ticks = 0;
    // A count equal to the budget can mean a finish on the last tick or none at all, so callers
    // check the command's result as well.
    while (!command.IsFinished() && ticks < budget)
    {
        // The clock moves first so that the update already sees the new time.
        clock.Advance(step);
        device.Update(0.0f);
        ++ticks;
    }
    return ticks;
}

// The same for a step that hands work to a worker thread: ticks (letting the
// worker run between them) until the command has a result or the real-time
// deadline passes; whether it finished.
bool TickUntilFinishedWithWorker(Device& device, ScriptedClock& clock, const HubraLite::ICommand& command,
                                 std::chrono::nanoseconds step)
{
    // The scripted clock moves on with each tick however long the worker takes, so the number of
    // ticks varies from run to run and only success is reported.
    return KalvoTest::TickUntil(
        [&] {
            clock.Advance(step);
            device.Update(0.0f);
        },
        [&] { return command.IsFinished(); });
}

// A glove for the unpair step: the plain device with the step registered.
class UnpairingGlove : public Device
{
public:
    UnpairingGlove(ScriptedBridge* bridge, DeviceFamilyType family)
        : Device(nullptr, bridge, s_GloveID, 1, family, HubraLite::Definitions::DeviceClassType::Glove, false)
    {
        // With the step registered, the device can carry out Unpair commands. The family passed in
        // decides whether the sensors are stopped first.
        AddStep<GloveUnpair>();
    }
};
} // namespace

TEST(AdvertisedGlove, StartsAdvertisingWithTheRecordsIdentity)
{
    ScriptedBridge bridge;
    auto glove = MakeGlove(&bridge);
    EXPECT_EQ(glove->GetID(), s_GloveID);
    // The record carries no serial number, so it reads as 0.
    EXPECT_EQ(glove->GetSerialNumber(), 0u);
    EXPECT_EQ(glove->GetBridge(), &bridge);
    EXPECT_EQ(glove->GetPairedState(), PairedState::Advertising);
    EXPECT_EQ(glove->GetSide(), Side::Left);
    EXPECT_EQ(glove->GetFirmwareVersion(), HubraLite::Definitions::Version(1, 2, 0));

    const auto entry = glove->GetGloveLandscapeData();
    EXPECT_EQ(entry->GetID(), s_GloveID);
    EXPECT_EQ(entry->GetPairedState(), PairedState::Advertising);
    // The record names a dongle, but a glove that is still advertising reports 0 here.
    EXPECT_EQ(entry->GetDongleID(), 0u);
    EXPECT_EQ(entry->GetUpdateStatus(), HubraLite::Definitions::DeviceUpdateStatus::UpToDate);
    EXPECT_FALSE(entry->GetHardwareVersion().GetIsValid());
}

TEST(AdvertisedGlove, AcceptedPairAttemptIsDroppedOnlyAfter101MillisecondsFromThatDongle)
{
    ScriptedClock clock;
    ScriptedBridge bridge;
    auto glove = MakeGlove(&bridge);
    glove->SeenByDongle(s_DongleID);
    // Moves the glove to the accepted state and remembers which dongle the attempt belongs to.
    glove->SetPairAttempt(s_DongleID);
    EXPECT_EQ(glove->GetPairedState(), PairedState::PairRequestAccepted);

    // At exactly 100 ms a sighting by the same dongle still keeps the attempt.
    clock.Advance(100ms);
    glove->SeenByDongle(s_DongleID);
    EXPECT_EQ(glove->GetPairedState(), PairedState::PairRequestAccepted);

    // Now 102 ms have passed, beyond the limit, but a sighting by another dongle must not end an
    // attempt that isn't its own.
    clock.Advance(2ms);
    glove->SeenByDongle(s_OtherDongleID);
    EXPECT_EQ(glove->GetPairedState(), PairedState::PairRequestAccepted);
    EXPECT_EQ(glove->GetPairAttemptDongleID(), s_DongleID);

    // No time has passed since the other dongle's sighting, so the dongle's ID alone makes the
    // difference. Dropping the attempt clears the remembered dongle too.
    glove->SeenByDongle(s_DongleID);
    EXPECT_EQ(glove->GetPairedState(), PairedState::Advertising);
    EXPECT_EQ(glove->GetPairAttemptDongleID(), 0u);
    // Sightings are kept apart from the attempt, so the other dongle is still known after the
    // drop.
    EXPECT_TRUE(glove->HasBeenSeenByDongle(s_OtherDongleID));
    EXPECT_FALSE(glove->HasBeenSeenByDongle(0x300));
}

TEST(AdvertisedGlove, ExpiresWhenNotHeardFor31Seconds)
{
    ScriptedClock clock;
    ScriptedBridge bridge;
    auto glove = MakeGlove(&bridge);
    clock.Advance(30900ms);
    EXPECT_FALSE(glove->IsExpired());
    // A sighting restarts the count. The glove is then 61.8 s old but was heard 30.9 s ago, so it
    // stays; the last 100 ms bring the silence to 31.0 s and it expires.
    glove->SeenByDongle(s_DongleID);
    clock.Advance(30900ms);
    EXPECT_FALSE(glove->IsExpired());
    clock.Advance(100ms);
    EXPECT_TRUE(glove->IsExpired());
}

TEST(AdvertisedGlove, PairingCompatibilityFollowsTheFamilyGroups)
{
    struct Case
    {
        DeviceFamilyType glove;
        DeviceFamilyType dongle;
        bool compatible;
    };
    // TarviX and Tarvi2 pair in either direction, while Tarvi1 and Tarvi3 are each refused with
    // Tarvi2. Unknown is refused even with itself, so equal families alone aren't enough.
    const Case cases[] = {
        {DeviceFamilyType::Tarvi1, DeviceFamilyType::Tarvi1, true},
        {DeviceFamilyType::Tarvi1, DeviceFamilyType::Tarvi2, false},
        {DeviceFamilyType::TarviX, DeviceFamilyType::Tarvi2, true},
        {DeviceFamilyType::Tarvi2, DeviceFamilyType::TarviX, true},
        {DeviceFamilyType::Tarvi3, DeviceFamilyType::Tarvi3, true},
        {DeviceFamilyType::Tarvi3, DeviceFamilyType::Tarvi2, false},
        {DeviceFamilyType::Veldra, DeviceFamilyType::VeldraProPrecisionHaptics, true},
        {DeviceFamilyType::VeldraPro, DeviceFamilyType::Tarvi3, false},
        {DeviceFamilyType::Unknown, DeviceFamilyType::Unknown, false},
        {DeviceFamilyType::Unknown, DeviceFamilyType::Tarvi1, false},
    };
    ScriptedBridge bridge;
    for (const Case& c : cases)
    {
        auto glove = MakeGlove(&bridge, c.glove);
        EXPECT_EQ(glove->CheckPairingCompatibility(c.dongle), c.compatible)
            << static_cast<int>(c.glove) << " with " << static_cast<int>(c.dongle);
    }

    // Started after the loop, so that lines logged for the table's cases aren't counted.
    LogCapture log;
    // A family number without a group must be refused and logged once, with the number in the
    // line.
    auto unknown = MakeGlove(&bridge, static_cast<DeviceFamilyType>(12));
    EXPECT_FALSE(unknown->CheckPairingCompatibility(DeviceFamilyType::Tarvi1));
    EXPECT_EQ(log.Count("CheckPairingCompatibility - No compatibility for glove with type: 12", 3), 1u);
}

TEST(AdvertisedGlove, PairSucceedsOnTheFirstAcceptedRequest)
{
    ScriptedClock clock;
    ScriptedBridge bridge;
    // The three counts are for pair, unpair and sensor stop requests, in that order. Two refusals
    // and one acceptance make the three Pair calls expected below.
    bridge.RefuseFirst(2, 0, 0);
    auto glove = MakeGlove(&bridge);
    auto command = std::make_shared<HubraLite::Devices::Command::Pair>(s_GloveID, s_DongleID);
    glove->EnqueueCommand(command);

    TickUntilFinished(*glove, clock, *command, 50ms);
    EXPECT_EQ(command->GetResult(), CommandResult::Succeeded);
    EXPECT_EQ(bridge.Count("Pair"), 3u);
    EXPECT_EQ(bridge.Calls().back().dongleId, s_DongleID);
    EXPECT_EQ(glove->GetPairedState(), PairedState::PairRequestAccepted);
    EXPECT_EQ(glove->GetPairAttemptDongleID(), s_DongleID);
}

TEST(AdvertisedGlove, PairFailsAfterTenRefusalsTenthOfASecondApart)
{
    ScriptedClock clock;
    ScriptedBridge bridge;
    // Each pair request is refused, so the command can end only by running out of tries.
    bridge.RefuseFirst(ScriptedBridge::s_RefuseAll, 0, 0);
    auto glove = MakeGlove(&bridge);
    auto command = std::make_shared<HubraLite::Devices::Command::Pair>(s_GloveID, s_DongleID);
    glove->EnqueueCommand(command);

    // 10 ms per tick: every retry waits ten ticks, the first request goes out
    // in the first tick.
    const int ticks = TickUntilFinished(*glove, clock, *command, 10ms);
    EXPECT_EQ(command->GetResult(), CommandResult::Failed);
    EXPECT_EQ(bridge.Count("Pair"), 10u);
    // Ten waits of ten ticks make 100, and the upper bound leaves twelve ticks to spare. Nine
    // waits would end near tick 91, so the command also waits after the tenth refusal before it
    // fails.
    EXPECT_GE(ticks, 100);
    EXPECT_LE(ticks, 112);
    // No request was accepted, so the glove never left the advertising state.
    EXPECT_EQ(glove->GetPairedState(), PairedState::Advertising);
}

TEST(GloveUnpair, FlexGloveSkipsTheSensorStop)
{
    ScriptedClock clock;
    ScriptedBridge bridge;
    // Refuses the first unpair request, so two are needed.
    bridge.RefuseFirst(0, 1, 0);
    UnpairingGlove glove(&bridge, DeviceFamilyType::Tarvi2);
    auto command = std::make_shared<HubraLite::Devices::Command::Unpair>(s_GloveID, s_DongleID);
    glove.EnqueueCommand(command);

    // This family has no sensor stop and so no worker, which lets the plain tick loop drive the
    // whole step.
    TickUntilFinished(glove, clock, *command, 50ms);
    EXPECT_EQ(command->GetResult(), CommandResult::Succeeded);
    EXPECT_EQ(bridge.Count("Stop"), 0u);
    EXPECT_EQ(bridge.Count("Unpair"), 2u);
}

TEST(GloveUnpair, MagneticGloveStopsItsSensorsBeforeUnpairing)
{
    ScriptedClock clock;
    ScriptedBridge bridge;
    // Refuses the first sensor stop, which gives the order Stop, Stop, Unpair: the unpair request
    // has to wait until a stop is accepted.
    bridge.RefuseFirst(0, 0, 1);
    UnpairingGlove glove(&bridge, DeviceFamilyType::VeldraPro);
    auto command = std::make_shared<HubraLite::Devices::Command::Unpair>(s_GloveID, s_DongleID);
    glove.EnqueueCommand(command);

    ASSERT_TRUE(TickUntilFinishedWithWorker(glove, clock, *command, 50ms));
    EXPECT_EQ(command->GetResult(), CommandResult::Succeeded);
    const auto calls = bridge.Calls();
    // Asserted, not just expected, because the lines below index the list.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].name, "Stop");
    EXPECT_EQ(calls[1].name, "Stop");
    EXPECT_EQ(calls[2].name, "Unpair");
    EXPECT_EQ(calls[2].dongleId, s_DongleID);
}

// Ten refused sensor stops, or no thread to stop the sensors on: the command
// fails with one line and sends no unpair request.
TEST(GloveUnpair, AFailedSensorStopFailsWithoutAnUnpairRequest)
{
    // Each case gives the number of stop requests that reach the bridge and the one log line
    // expected. Without a thread no stop request is sent at all.
    struct Case
    {
        const char* name;
        bool noThread;
        size_t stops;
        const char* line;
    };
    const Case cases[] = {
        {"ten refusals", false, 10, "SetRunningStart - Sensor running max retries reached for: 42 - 256"},
        {"no thread", true, 0, "SetRunningStart - The sensor stop thread could not be started: thread start refused"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedClock clock;
        ScriptedBridge bridge;
        // Set in both cases; without a thread it has no effect, as no stop request is made.
        bridge.RefuseFirst(0, 0, ScriptedBridge::s_RefuseAll);
        // Declared outside the if so that thread starts stay refused until the end of the case,
        // and before the glove so that it outlives it.
        std::unique_ptr<KalvoTest::RefusedThreadsNamed> refused;
        if (c.noThread)
        {
            refused = std::make_unique<KalvoTest::RefusedThreadsNamed>(
                HubraLite::Devices::Command::GloveUnpair::s_WorkerThreadName);
        }
        // Capturing starts before the glove exists, so each line it logs is counted.
        LogCapture log;
        UnpairingGlove glove(&bridge, DeviceFamilyType::VeldraPro);
        auto command = std::make_shared<HubraLite::Devices::Command::Unpair>(s_GloveID, s_DongleID);
        glove.EnqueueCommand(command);

        ASSERT_TRUE(TickUntilFinishedWithWorker(glove, clock, *command, 50ms));
        EXPECT_EQ(command->GetResult(), CommandResult::Failed);
        EXPECT_EQ(bridge.Count("Stop"), c.stops);
        EXPECT_EQ(bridge.Count("Unpair"), 0u);
        // The prefix count proves that there is a single line from this step, so a line per
        // refusal would fail. The next count proves that it is the right one.
        EXPECT_EQ(log.Count("SetRunningStart - ", 3), 1u);
        EXPECT_EQ(log.Count(c.line, 3), 1u);
    }
}

TEST(GloveUnpair, DeletingTheGloveWhileTheSensorStopRunsWaitsForTheWorker)
{
    ScriptedBridge bridge;
    // Keeps the worker inside its Stop call until Release, so that the glove is deleted while the
    // worker is busy.
    bridge.HoldSensorStop();
    auto glove = std::make_unique<UnpairingGlove>(&bridge, DeviceFamilyType::Veldra);
    auto command = std::make_shared<HubraLite::Devices::Command::Unpair>(s_GloveID, s_DongleID);
    glove->EnqueueCommand(command);
    // One tick is enough to start the worker.
    glove->Update(0.0f);
    // Waits until the worker has reached the bridge; otherwise the deletion might come before the
    // stop is under way.
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return bridge.Count("Stop") == 1; }));

    // The release needs its own thread, because deleting the glove blocks this one until the
    // worker ends. Releasing after the reset on this thread would hang.
    std::thread releaser([&] {
        // Whether the release comes before or during the deletion, the worker
        // has not been joined by a tick yet.
        bridge.Release();
    });
    glove.reset();
    releaser.join();
    // The test shares ownership of the command, so the result can still be read after the glove is
    // gone. Deletion ends the command as aborted, with no unpair request sent.
    EXPECT_EQ(command->GetResult(), CommandResult::Aborted);
    EXPECT_EQ(bridge.Count("Unpair"), 0u);
}

TEST(GloveUnpair, TheSensorStopWorkerIsNamed)
{
    ScriptedClock clock;
    ScriptedBridge bridge;
    bridge.HoldSensorStop();
    UnpairingGlove glove(&bridge, DeviceFamilyType::VeldraPro);
    auto command = std::make_shared<HubraLite::Devices::Command::Unpair>(s_GloveID, s_DongleID);
    glove.EnqueueCommand(command);
    // Waits until no thread of this name is left from an earlier test, which could otherwise
    // satisfy the check for the new worker.
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed("GloveUnpair"); }));
    glove.Update(0.0f);
    // The worker is held inside the bridge call until the release.
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return bridge.Count("Stop") == 1; }));
    // The worker can't finish before the release, so this check doesn't race with its end.
    EXPECT_TRUE(KalvoTest::HasThreadNamed("GloveUnpair"));
    bridge.Release();

    ASSERT_TRUE(TickUntilFinishedWithWorker(glove, clock, *command, 50ms));
    EXPECT_EQ(command->GetResult(), CommandResult::Succeeded);
    // The named thread must be gone once the command is done. Waiting allows for the short time a
    // finished thread may stay listed.
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed("GloveUnpair"); }));
}
} // namespace AdvertisedGloveTests
