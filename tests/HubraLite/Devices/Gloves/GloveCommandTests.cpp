/*
 * Checks what gloves do with haptic and calibration commands: when they reach the bridge, how
 * often they are repeated and which result the command ends with. Each test builds a glove on a
 * bridge, queues commands and moves a scripted clock forward tick by tick, so the waits take no
 * real time. RecordingBridge keeps the calls it gets and refuses as many as the test puts in its
 * answers; the last test uses FakeBridge, which carries no calibration. The clock and the bridge
 * are declared before the glove, so they outlive it.
 */
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/HubraLite/Devices/Gloves/GloveTestSupport.h"
#include "HubraLite/Devices/Command/GloveCommands.h"
#include "HubraLite/Devices/Gloves/BaseGlove.h"
#include "HubraLite/Devices/LibraryBridge/FakeBridge.h"
#include "tests/support/LogCapture.h"

namespace
{
using namespace HubraLite;
using namespace HubraLite::Devices;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::Side;
using GloveTest::RecordingBridge;
using GloveTest::ScriptedClock;

// Shows up in two forms below: as decimal 42 in the recorded calibration calls and as hexadecimal
// 2A in the log line.
constexpr uint32_t s_GloveID = 0x2A;

// The glove gets only the address of the bridge, so the bridge must live longer than the glove.
// The haptics flag says whether the glove has haptics at all.
std::unique_ptr<Gloves::BaseGlove> MakeGlove(RecordingBridge& bridge, DeviceFamilyType family, bool haptics = true)
{
    return std::unique_ptr<Gloves::BaseGlove>(
        Gloves::BaseGlove::Create(nullptr, &bridge, {s_GloveID, 0, 0x10, family, Side::Left, haptics}));
}

// Moves the clock first and then hands the glove the same step in seconds, so that the time it
// reads and the time it is told agree: 50 ms becomes 0.05.
void Tick(Gloves::BaseGlove& glove, std::chrono::milliseconds step = std::chrono::milliseconds(1))
{
    ScriptedClock::Advance(step);
    glove.Update(std::chrono::duration<float>(step).count());
}

std::shared_ptr<Command::SetHaptics> Haptics(const std::array<float, 5>& levels)
{
    return std::make_shared<Command::SetHaptics>(s_GloveID, levels);
}

TEST(GloveCommandTest, SetHapticsSendsOnceAndResendsEverySecond)
{
    ScriptedClock clock;
    RecordingBridge bridge;
    auto glove = MakeGlove(bridge, DeviceFamilyType::Tarvi3);
    Tick(*glove);
    // Sends made before the first command are counted apart, so the checks below only measure what
    // the commands add.
    const size_t initialSends = bridge.lraCalls.size();

    auto command = Haptics({0.1f, 0.2f, 0.3f, 0.4f, 0.5f});
    glove->EnqueueCommand(command);
    Tick(*glove);
    EXPECT_EQ(CommandResult::Succeeded, command->GetResult());
    ASSERT_EQ(initialSends + 1, bridge.lraCalls.size());
    EXPECT_EQ(s_GloveID, bridge.lraCalls.back().gloveId);
    EXPECT_EQ((std::array<float, 5>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f}), bridge.lraCalls.back().levels);

    // The same values again: succeeds, nothing new goes out.
    auto repeat = Haptics({0.1f, 0.2f, 0.3f, 0.4f, 0.5f});
    glove->EnqueueCommand(repeat);
    // 500 ticks of 1 ms bring the time since the send to half a second, which is still too early
    // for a resend.
    for (int i = 0; i < 500; ++i)
    {
        Tick(*glove);
    }
    EXPECT_EQ(CommandResult::Succeeded, repeat->GetResult());
    EXPECT_EQ(initialSends + 1, bridge.lraCalls.size());
    // One second after the send the values go out again.
    for (int i = 0; i < 600; ++i)
    {
        Tick(*glove);
    }
    EXPECT_EQ(initialSends + 2, bridge.lraCalls.size());

    // A change goes out on the very next pass.
    auto change = Haptics({0.1f, 0.2f, 0.3f, 0.4f, 0.6f});
    // Only the fifth level differs, and the last resend was about 100 ms ago. The change must
    // neither wait for the next full second nor be taken for a repeat.
    glove->EnqueueCommand(change);
    Tick(*glove);
    ASSERT_EQ(initialSends + 3, bridge.lraCalls.size());
    EXPECT_EQ(0.6f, bridge.lraCalls.back().levels[4]);
}

TEST(GloveCommandTest, RefusedHapticsAreRetriedEveryTickUntilAccepted)
{
    ScriptedClock clock;
    RecordingBridge bridge;
    auto glove = MakeGlove(bridge, DeviceFamilyType::Tarvi2);
    Tick(*glove);
    const size_t initialSends = bridge.lraCalls.size();
    // Set after the first tick, so that sends made at the start cannot use up the refusals meant
    // for the command.
    bridge.answers = {false, false, false};
    glove->EnqueueCommand(Haptics({1.0f, 1.0f, 1.0f, 1.0f, 1.0f}));
    for (int i = 0; i < 10; ++i)
    {
        Tick(*glove);
    }
    // Three refused sends and one accepted make four calls, since refused ones are recorded too.
    // The other six of the ten ticks send nothing, as the one-second resend is not yet due.
    EXPECT_EQ(initialSends + 4, bridge.lraCalls.size());
}

TEST(GloveCommandTest, HapticLevelsAreClampedBeforeTheyReachTheBridge)
{
    ScriptedClock clock;
    RecordingBridge bridge;
    auto glove = MakeGlove(bridge, DeviceFamilyType::Tarvi3);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    glove->EnqueueCommand(Haptics({-1.0f, 2.0f, nan, 0.5f, std::numeric_limits<float>::infinity()}));
    Tick(*glove);
    ASSERT_FALSE(bridge.lraCalls.empty());
    // Below 0 becomes 0, above 1 becomes 1, infinity included, and NaN becomes 0; 0.5 passes
    // unchanged.
    EXPECT_EQ((std::array<float, 5>{0.0f, 1.0f, 0.0f, 0.5f, 1.0f}), bridge.lraCalls.back().levels);
    const size_t sends = bridge.lraCalls.size();
    // The same request again (NaN included) counts as unchanged.
    auto repeat = Haptics({-1.0f, 2.0f, nan, 0.5f, std::numeric_limits<float>::infinity()});
    // NaN is not equal even to itself, so comparing the levels as requested would find a change
    // each time. The send count stays the same only if the clamped levels are compared.
    glove->EnqueueCommand(repeat);
    Tick(*glove);
    EXPECT_EQ(CommandResult::Succeeded, repeat->GetResult());
    EXPECT_EQ(sends, bridge.lraCalls.size());
}

TEST(GloveCommandTest, SetHapticsFailsOnAGloveWithoutHaptics)
{
    ScriptedClock clock;
    RecordingBridge bridge;
    auto glove = MakeGlove(bridge, DeviceFamilyType::Tarvi2, false);
    auto command = Haptics({0.5f, 0.5f, 0.5f, 0.5f, 0.5f});
    glove->EnqueueCommand(command);
    // 1100 ms goes past the one-second resend, so this also shows that a failed command leaves
    // nothing behind to be sent later.
    for (int i = 0; i < 1100; ++i)
    {
        Tick(*glove);
    }
    EXPECT_EQ(CommandResult::Failed, command->GetResult());
    EXPECT_TRUE(bridge.lraCalls.empty());
}

// Runs the glove until the command has a result, 50 ms per tick (at most
// 3 s); returns the number of ticks.
int RunUntilFinished(Gloves::BaseGlove& glove, const ICommand& command)
{
    // The result is tested before each tick, so a command that is already finished costs 0 ticks.
    // A return of 60 can mean that it never finished, which is why callers check the result as
    // well.
    int ticks = 0;
    while (!command.IsFinished() && ticks < 60)
    {
        Tick(glove, std::chrono::milliseconds(50));
        ++ticks;
    }
    return ticks;
}

TEST(GloveCommandTest, CalibrationCommandsReachTheBridgeByLine)
{
    struct Case
    {
        DeviceFamilyType family;
        std::string command;
        std::string bridgeCall;
    };
    // SetMin and SetMax arrive at the bridge as Low and High, and only for the Tarvi2 glove. An
    // empty bridge call means that the glove has to refuse the command.
    const Case cases[] = {
        {DeviceFamilyType::Tarvi2, "Begin", "Begin"},   {DeviceFamilyType::Tarvi2, "End", "End"},
        {DeviceFamilyType::TarviX, "Store", "Store"},   {DeviceFamilyType::Tarvi2, "SetMin", "Low"},
        {DeviceFamilyType::Tarvi2, "SetMax", "High"},   {DeviceFamilyType::Tarvi3, "Begin", "Begin"},
        {DeviceFamilyType::Tarvi3, "End", "End"},       {DeviceFamilyType::Tarvi3, "Store", "Store"},
        {DeviceFamilyType::Tarvi3, "SetMin", ""},       {DeviceFamilyType::Tarvi3, "SetMax", ""},
    };
    // Sensors 0, 2 and 9 are set, a pattern that is not its own mirror image, so a reversed or
    // shifted order would show.
    const std::array<bool, 10> sensors{{true, false, true, false, false, false, false, false, false, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.family)) + " " + c.command);
        ScriptedClock clock;
        RecordingBridge bridge;
        auto glove = MakeGlove(bridge, c.family);
        std::shared_ptr<ICommand> command;
        if (c.command == "Begin")
            command = std::make_shared<Command::GloveCalibrationBegin>(s_GloveID);
        else if (c.command == "End")
            command = std::make_shared<Command::GloveCalibrationEnd>(s_GloveID);
        else if (c.command == "Store")
            command = std::make_shared<Command::GloveCalibrationStore>(s_GloveID);
        else if (c.command == "SetMin")
            command = std::make_shared<Command::GloveCalibrationSetMin>(s_GloveID, sensors);
        else
            command = std::make_shared<Command::GloveCalibrationSetMax>(s_GloveID, sensors);

        KalvoTest::LogCapture log;
        glove->EnqueueCommand(command);
        RunUntilFinished(*glove, *command);
        if (c.bridgeCall.empty())
        {
            EXPECT_EQ(CommandResult::Failed, command->GetResult());
            EXPECT_TRUE(bridge.calibrationCalls.empty());
            EXPECT_EQ(1u, log.Count("could not process command '" + command->GetTypeName() + "'", 2));
            continue;
        }
        EXPECT_EQ(CommandResult::Succeeded, command->GetResult());
        // Comparing the whole list also rules out a second call: a Begin must leave just
        // "Begin:42".
        EXPECT_EQ(std::vector<std::string>{c.bridgeCall + ":" + std::to_string(s_GloveID)}, bridge.calibrationCalls);
        if (c.bridgeCall == "Low" || c.bridgeCall == "High")
        {
            EXPECT_EQ(sensors, bridge.lastSensors);
        }
    }
}

TEST(GloveCommandTest, CalibrationIsTriedTenTimesATenthOfASecondApart)
{
    struct Case
    {
        int refusals;
        CommandResult result;
        size_t calls;
    };
    // Nine refusals still succeed, because the tenth try is accepted; a tenth refusal ends the
    // command, and no eleventh call is made.
    const Case cases[] = {{9, CommandResult::Succeeded, 10}, {10, CommandResult::Failed, 10}, {0, CommandResult::Succeeded, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.refusals);
        ScriptedClock clock;
        RecordingBridge bridge;
        bridge.answers.assign(c.refusals, false);
        // Without haptics, so that only the calibration requests take answers.
        auto glove = MakeGlove(bridge, DeviceFamilyType::Tarvi2, false);
        auto command = std::make_shared<Command::GloveCalibrationSetMin>(s_GloveID, std::array<bool, 10>{});
        glove->EnqueueCommand(command);
        const int ticks = RunUntilFinished(*glove, *command);
        EXPECT_EQ(c.result, command->GetResult());
        EXPECT_EQ(c.calls, bridge.calibrationCalls.size());
        // Two 50 ms ticks per 0.1 s wait.
        EXPECT_NEAR(2 * c.refusals + 1, ticks, 1);
    }
}
// The simulated glove's bridge carries no calibration: every calibration
// command of its gloves fails in the tick it starts, with one line that says
// why, and nothing reaches the bridge or is tried again.
TEST(GloveCommandTest, CalibrationThroughABridgeWithoutCalibrationFailsAtOnceWithOneLine)
{
    const std::array<bool, 10> sensors{};
    // Each command is paired with a family for which it succeeds through RecordingBridge in the
    // table test above, so a failure here comes from the bridge and not from the glove.
    const std::vector<std::pair<DeviceFamilyType, std::shared_ptr<ICommand>>> cases{
        {DeviceFamilyType::Tarvi3, std::make_shared<Command::GloveCalibrationBegin>(s_GloveID)},
        {DeviceFamilyType::Tarvi3, std::make_shared<Command::GloveCalibrationStore>(s_GloveID)},
        {DeviceFamilyType::Tarvi3, std::make_shared<Command::GloveCalibrationEnd>(s_GloveID)},
        {DeviceFamilyType::Tarvi2, std::make_shared<Command::GloveCalibrationSetMin>(s_GloveID, sensors)},
        {DeviceFamilyType::Tarvi2, std::make_shared<Command::GloveCalibrationSetMax>(s_GloveID, sensors)},
    };
    for (const auto& [family, command] : cases)
    {
        SCOPED_TRACE(command->GetTypeName());
        ScriptedClock clock;
        LibraryBridge::FakeBridge bridge;
        std::unique_ptr<Gloves::BaseGlove> glove(
            Gloves::BaseGlove::Create(nullptr, &bridge, {s_GloveID, 0, 0x10, family, Side::Left, false}));
        ASSERT_NE(glove, nullptr);
        KalvoTest::LogCapture log;
        glove->EnqueueCommand(command);
        // A single tick means no retries: the wait of a tenth of a second between tries would take
        // at least two more.
        EXPECT_EQ(1, RunUntilFinished(*glove, *command));
        EXPECT_EQ(CommandResult::Failed, command->GetResult());
        EXPECT_EQ(1u, log.Count("GloveCalibration - Glove 2A cannot be calibrated: its bridge FakeBridge does not "
                                "carry glove calibration (" +
                                    command->GetTypeName() + " failed)",
                                3));
        // This count names no text, so an extra line with other words, such as the general "could
        // not process command" one, would raise it above 1 if logged at the same level.
        EXPECT_EQ(1u, log.Count("", 3));
    }
}
} // namespace
