/*
 * Drives the Tarvi2 and Tarvi3 calibrators while the test plays both the glove and the clock. A
 * calibration command sends device commands through a fake sender that records them; the test
 * answers the pending one and ticks, and the calibrator then sends the next or gives its result.
 * Timed steps end only after the test has advanced the clock and ticked. A start must have its
 * Begin answered before steps are accepted, and a finish needs all steps done before it sends
 * Store and End. The recorded names show what reached the glove, and in which order.
 */
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Calibration/Command/CalibrationCommands.h"
#include "HubraLite/Calibration/Gloves/Tarvi2GloveCalibrator.h"
#include "HubraLite/Calibration/Gloves/Tarvi3GloveCalibrator.h"
#include "HubraLite/Devices/Command/GloveCommands.h"
#include "tests/HubraLite/Calibration/CalibratorTestSupport.h"
#include "tests/support/LogCapture.h"

namespace OnGloveCalibratorTests
{
// The calibrators of the flex-sensor gloves against a scripted device service
// (the test answers every device command) and a scripted steady clock for the
// timed steps.
namespace
{
namespace Command = HubraLite::Calibration::Command;
namespace Gloves = HubraLite::Calibration::Gloves;
namespace DeviceCommands = HubraLite::Devices::Command;
using HubraLite::CommandResult;
using HubraLite::ICommand;
using namespace KalvoTest::Calibrators;

constexpr int s_Error = 3;
constexpr uint32_t s_Glove = 31;

class Rig
{
public:
    // The log of device commands is shared: the sender, which the calibrator takes over, writes to
    // it, and the rig keeps its own pointer to read the traffic and give the answers.
    explicit Rig(bool tarvi3 = false) : m_Devices(std::make_shared<DeviceCommandLog>())
    {
        auto sender = std::make_unique<FakeDeviceCommandSender>(m_Devices);
        if (tarvi3)
        {
            m_Calibrator = std::make_unique<Gloves::Tarvi3GloveCalibrator>(
                &m_Store, GloveEntry(s_Glove, DeviceFamilyType::Tarvi3), std::move(sender));
        }
        else
        {
            m_Calibrator = std::make_unique<Gloves::Tarvi2GloveCalibrator>(
                &m_Store, GloveEntry(s_Glove, DeviceFamilyType::Tarvi2), std::move(sender));
        }
    }

    Gloves::BaseGloveCalibrator& Calibrator() { return *m_Calibrator; }
    DeviceCommandLog& Devices() { return *m_Devices; }
    ScriptedSteadyClock& Clock() { return m_Clock; }

    // Does not move the scripted clock. However often a test ticks, a timed step gets no further
    // until Clock().Advance is called.
    void Tick() { m_Calibrator->Update(0.001f); }

    // Gives the command a single tick and returns it without waiting for a result, since most
    // commands now need an answer from the glove or time on the clock. The test keeps the pointer
    // and checks the result later.
    std::shared_ptr<ICommand> Send(std::shared_ptr<ICommand> command)
    {
        m_Calibrator->EnqueueCommand(command);
        Tick();
        return command;
    }

    // Answers the device command the calibrator waits for (it must be of the
    // named kind), then ticks so that the calibrator sees the answer.
    void Answer(const std::string& name, CommandResult result)
    {
        // A failed assertion leaves only this method, so the test goes on with the command
        // unanswered and later checks may fail as a result.
        const auto pending = m_Devices->Pending();
        ASSERT_NE(pending, nullptr) << "no device command waits for " << name;
        ASSERT_EQ(pending->GetTypeName(), name);
        const auto* device = dynamic_cast<DeviceCommands::BaseDeviceCommand*>(pending.get());
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->GetGloveID(), s_Glove);
        // The answer alone changes nothing in the calibrator. The tick after it lets the
        // calibrator read the result and send its next device command, which is why two calls of
        // Answer can follow each other directly, as with Store and End.
        pending->Finish(result);
        Tick();
    }

    // Opens a calibration with a Begin that succeeds. It leaves "GloveCalibrationBegin" as the
    // first name in the log, which tests that compare the whole traffic have to count in.
    void Start()
    {
        auto start = Send(std::make_shared<Command::CalibrationStart>(s_Glove));
        Answer("GloveCalibrationBegin", CommandResult::Succeeded);
        ASSERT_EQ(start->GetResult(), CommandResult::Succeeded);
    }

    // Runs a Tarvi2 step through its waits with both masks answered.
    std::shared_ptr<ICommand> Tarvi2Step(uint32_t index, CommandResult min, CommandResult max)
    {
        auto step = Send(std::make_shared<Command::CalibrationStartStep>(s_Glove, index));
        // The 4 seconds here and the 1 second after the masks add up to the step's duration of 5.
        // SetMin goes out once the first wait is over, SetMax after the answer to SetMin, and the
        // closing wait begins after the answer to SetMax.
        m_Clock.Advance(4.0);
        Tick();
        Answer("GloveCalibrationSetMin", min);
        Answer("GloveCalibrationSetMax", max);
        m_Clock.Advance(1.0);
        Tick();
        return step;
    }

private:
    // The order of the members matters: the clock and the store come before the calibrator, so
    // they exist when it is built and are destroyed after it.
    ScriptedSteadyClock m_Clock;
    FakeProfileStore m_Store;
    std::shared_ptr<DeviceCommandLog> m_Devices;
    std::unique_ptr<Gloves::BaseGloveCalibrator> m_Calibrator;
};

// Turns a list of sensor numbers into the ten flags of a mask: {0, 1} gives true in the first two
// places and false in the other eight. The numbers must lie between 0 and 9, as the access is not
// checked.
std::array<bool, 10> Mask(std::vector<int> set)
{
    std::array<bool, 10> mask{};
    for (int sensor : set)
    {
        mask[static_cast<size_t>(sensor)] = true;
    }
    return mask;
}

TEST(OnGloveCalibrators, StepTables)
{
    const auto& tarvi2 = Gloves::Tarvi2GloveCalibrator::s_CalibrationSteps;
    const auto& tarvi3 = Gloves::Tarvi3GloveCalibrator::s_CalibrationSteps;
    ASSERT_EQ(tarvi2.size(), 3u);
    ASSERT_EQ(tarvi3.size(), 2u);
    EXPECT_EQ(tarvi2[0].GetTitle(), "Make a Fist");
    EXPECT_EQ(tarvi2[2].GetDescription(), "Make a fist, fully extend your thumb and index finger fully.");
    EXPECT_EQ(tarvi3[1].GetTitle(), "Bend your thumb towards your pinky knuckle.");
    for (const auto& step : tarvi2)
    {
        // The total of both waits of a Tarvi2 step, 4 seconds before the masks and 1 after them.
        EXPECT_EQ(step.GetDuration(), 5.0f);
    }
    for (const auto& step : tarvi3)
    {
        // Tarvi3 has one undivided wait, so this is exactly the time after which its steps
        // succeed.
        EXPECT_EQ(step.GetDuration(), 3.0f);
    }
}

TEST(OnGloveCalibrators, Tarvi2StepsSendTheirMasksBetweenTheTwoWaits)
{
    struct Row
    {
        uint32_t index;
        std::array<bool, 10> min;
        std::array<bool, 10> max;
    };
    // The sensors that get their maximum in one step get their minimum in the next: 2 to 9 in
    // steps 0 and 1, then 0 and 1 in steps 1 and 2. The first minimum and the last maximum are
    // empty, and those masks are sent all the same.
    const std::vector<Row> rows{
        {0, Mask({}), Mask({2, 3, 4, 5, 6, 7, 8, 9})},
        {1, Mask({2, 3, 4, 5, 6, 7, 8, 9}), Mask({0, 1})},
        {2, Mask({0, 1}), Mask({})},
    };
    Rig rig;
    rig.Start();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.index);
        auto step = rig.Send(std::make_shared<Command::CalibrationStartStep>(s_Glove, row.index));
        // Counted after the step had its first tick, so the checks below see only what is sent
        // during the wait.
        const size_t sentBefore = rig.Devices().Commands().size();
        // Just short of 4 seconds nothing may go out; the thousandth added below completes the
        // wait.
        rig.Clock().Advance(3.999);
        rig.Tick();
        EXPECT_EQ(rig.Devices().Commands().size(), sentBefore);
        rig.Clock().Advance(0.001);
        rig.Tick();
        // Exactly one more command: SetMax must hold back until SetMin has its answer.
        ASSERT_EQ(rig.Devices().Commands().size(), sentBefore + 1);
        const auto* min = dynamic_cast<DeviceCommands::GloveCalibrationSetMin*>(rig.Devices().Commands().back().get());
        ASSERT_NE(min, nullptr);
        EXPECT_EQ(min->GetIndices(), row.min);
        rig.Answer("GloveCalibrationSetMin", CommandResult::Succeeded);
        // Already the last command in the log, because Answer ticked after finishing SetMin.
        const auto* max = dynamic_cast<DeviceCommands::GloveCalibrationSetMax*>(rig.Devices().Commands().back().get());
        ASSERT_NE(max, nullptr);
        EXPECT_EQ(max->GetIndices(), row.max);
        rig.Answer("GloveCalibrationSetMax", CommandResult::Succeeded);

        // The closing wait counts from here and not from the start of the step, so it gets its own
        // check just before and just at 1 second.
        rig.Clock().Advance(0.999);
        rig.Tick();
        EXPECT_FALSE(step->IsFinished());
        rig.Clock().Advance(0.001);
        rig.Tick();
        EXPECT_EQ(step->GetResult(), CommandResult::Succeeded);
        EXPECT_TRUE(rig.Calibrator().HasPerformedCalibrationStep(static_cast<uint16_t>(row.index)));
    }

    // Store has to be answered before End is sent; Answer fails if the pending command has another
    // name, so these two lines also check the order.
    auto finish = rig.Send(std::make_shared<Command::CalibrationFinish>(s_Glove));
    rig.Answer("GloveCalibrationStore", CommandResult::Succeeded);
    rig.Answer("GloveCalibrationEnd", CommandResult::Succeeded);
    EXPECT_EQ(finish->GetResult(), CommandResult::Succeeded);
    EXPECT_FALSE(rig.Calibrator().CalibrationInProgress());
    EXPECT_TRUE(rig.Calibrator().GetPerformedCalibrationSteps().empty());
}

TEST(OnGloveCalibrators, Tarvi2StepFailsWhenAMaskFails)
{
    // One mask fails in each round, first the minimum and then the maximum. Either one is enough
    // to fail the step.
    for (const auto& [min, max] : {std::pair{CommandResult::Failed, CommandResult::Succeeded},
                                   std::pair{CommandResult::Succeeded, CommandResult::Failed}})
    {
        Rig rig;
        rig.Start();
        // SetMax is sent and the closing wait runs also after a failed SetMin.
        auto step = rig.Tarvi2Step(1, min, max);
        EXPECT_EQ(step->GetResult(), CommandResult::Failed);
        // The step does not count as performed, but the calibration stays open and the calibrator
        // is free, so the step can be repeated.
        EXPECT_FALSE(rig.Calibrator().HasPerformedCalibrationStep(1));
        EXPECT_TRUE(rig.Calibrator().CalibrationInProgress());
        EXPECT_FALSE(rig.Calibrator().IsCommandRunning());
    }
}

TEST(OnGloveCalibrators, Tarvi3StepsOnlyWait)
{
    Rig rig(true);
    rig.Start();
    // Holds only the Begin at this point; the same number after both steps shows that Tarvi3 steps
    // send nothing to the glove.
    const size_t sent = rig.Devices().Commands().size();
    for (uint32_t index = 0; index < 2; ++index)
    {
        auto step = rig.Send(std::make_shared<Command::CalibrationStartStep>(s_Glove, index));
        rig.Clock().Advance(2.999);
        rig.Tick();
        EXPECT_FALSE(step->IsFinished());
        rig.Clock().Advance(0.001);
        rig.Tick();
        EXPECT_EQ(step->GetResult(), CommandResult::Succeeded);
    }
    EXPECT_EQ(rig.Devices().Commands().size(), sent);
    EXPECT_TRUE(rig.Calibrator().HasPerformedAllCalibrationSteps());

    KalvoTest::LogCapture log;
    // The table has two entries, so 2 is the first index outside it. The result comes in the same
    // tick, without a wait and without a log line.
    auto pastTable = rig.Send(std::make_shared<Command::CalibrationStartStep>(s_Glove, 2));
    EXPECT_EQ(pastTable->GetResult(), CommandResult::Failed);
    EXPECT_TRUE(log.Lines().empty());

    // Accepted even though the last step command failed: an index outside the table does not touch
    // the steps already performed.
    auto finish = rig.Send(std::make_shared<Command::CalibrationFinish>(s_Glove));
    rig.Answer("GloveCalibrationStore", CommandResult::Succeeded);
    rig.Answer("GloveCalibrationEnd", CommandResult::Succeeded);
    EXPECT_EQ(finish->GetResult(), CommandResult::Succeeded);
    EXPECT_EQ(rig.Devices().Names(), (std::vector<std::string>{"GloveCalibrationBegin", "GloveCalibrationStore",
                                                               "GloveCalibrationEnd"}));
}

TEST(OnGloveCalibrators, FailedBeginLeavesTheCalibratorIdle)
{
    Rig rig;
    auto start = rig.Send(std::make_shared<Command::CalibrationStart>(s_Glove));
    // Sent by hand and not through Rig::Start, which asserts that the start succeeds.
    rig.Answer("GloveCalibrationBegin", CommandResult::Failed);
    EXPECT_EQ(start->GetResult(), CommandResult::Failed);
    EXPECT_FALSE(rig.Calibrator().CalibrationInProgress());
    EXPECT_FALSE(rig.Calibrator().IsCommandRunning());

    KalvoTest::LogCapture log;
    // A start that failed counts as no start at all, so the step is refused with the same reason
    // as on a new calibrator.
    auto step = rig.Send(std::make_shared<Command::CalibrationStartStep>(s_Glove, 0));
    EXPECT_EQ(step->GetResult(), CommandResult::Aborted);
    EXPECT_TRUE(log.Contains("Function - Could not start calibration step, calibration is not started yet", s_Error));
}

TEST(OnGloveCalibrators, FinishOutcomes)
{
    struct Row
    {
        std::string name;
        CommandResult store;
        // False when the finish must stop after Store. The value of end is not read in that row.
        bool endSent;
        CommandResult end;
        CommandResult expected;
    };
    const std::vector<Row> rows{
        {"stored and ended", CommandResult::Succeeded, true, CommandResult::Succeeded, CommandResult::Succeeded},
        {"store fails, no end", CommandResult::Failed, false, CommandResult::Pending, CommandResult::Failed},
        {"end fails", CommandResult::Succeeded, true, CommandResult::Failed, CommandResult::Failed},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Tarvi3 steps send no device commands, so whatever follows Begin in the log comes from
        // the finish.
        Rig rig(true);
        rig.Start();
        for (uint32_t index = 0; index < 2; ++index)
        {
            rig.Send(std::make_shared<Command::CalibrationStartStep>(s_Glove, index));
            rig.Clock().Advance(3.0);
            rig.Tick();
        }
        ASSERT_TRUE(rig.Calibrator().HasPerformedAllCalibrationSteps());
        auto finish = rig.Send(std::make_shared<Command::CalibrationFinish>(s_Glove));
        rig.Answer("GloveCalibrationStore", row.store);
        if (row.endSent)
        {
            rig.Answer("GloveCalibrationEnd", row.end);
        }
        // Nothing may be left waiting for an answer. After a failed Store this shows, together
        // with the last name in the log, that no End was sent.
        EXPECT_EQ(rig.Devices().Pending(), nullptr);
        EXPECT_EQ(rig.Devices().Commands().back()->GetTypeName(),
                  row.endSent ? "GloveCalibrationEnd" : "GloveCalibrationStore");
        EXPECT_EQ(finish->GetResult(), row.expected);
        // Holds in all three rows: an accepted finish closes the calibration and forgets the steps
        // even if the glove refuses to store.
        EXPECT_FALSE(rig.Calibrator().CalibrationInProgress());
        EXPECT_TRUE(rig.Calibrator().GetPerformedCalibrationSteps().empty());
    }
}

TEST(OnGloveCalibrators, FinishWithAMissingStepIsRefusedAndKeepsTheSteps)
{
    Rig rig(true);
    rig.Start();
    // Only the second step is done, so a finish that looked at the last step alone would wrongly
    // be let through.
    rig.Send(std::make_shared<Command::CalibrationStartStep>(s_Glove, 1));
    rig.Clock().Advance(3.0);
    rig.Tick();
    KalvoTest::LogCapture log;
    auto finish = rig.Send(std::make_shared<Command::CalibrationFinish>(s_Glove));
    EXPECT_EQ(finish->GetResult(), CommandResult::Aborted);
    EXPECT_TRUE(log.Contains("Function - Could not finish calibration, not all steps have been finished", s_Error));
    EXPECT_TRUE(rig.Calibrator().CalibrationInProgress());
    EXPECT_TRUE(rig.Calibrator().HasPerformedCalibrationStep(1));
}

TEST(OnGloveCalibrators, StopEndsTheCalibrationWhateverEndAnswers)
{
    for (const CommandResult end : {CommandResult::Succeeded, CommandResult::Failed})
    {
        Rig rig(true);
        rig.Start();
        auto stop = rig.Send(std::make_shared<Command::CalibrationStop>(s_Glove));
        rig.Answer("GloveCalibrationEnd", end);
        // The stop passes on the glove's answer as its own result, but the calibration is over in
        // both cases, so a glove that fails to answer well cannot keep it open.
        EXPECT_EQ(stop->GetResult(), end);
        EXPECT_FALSE(rig.Calibrator().CalibrationInProgress());
        EXPECT_FALSE(rig.Calibrator().IsCommandRunning());
    }
}

TEST(OnGloveCalibrators, StartOnAStartedCalibratorEndsThenBegins)
{
    Rig rig;
    rig.Start();
    // In its first tick the start finds the calibration open and queues a stop instead of sending
    // Begin. The ticks that follow are needed one by one: the stop sends End, gets its answer, and
    // only then does the start send its own Begin.
    auto start = rig.Send(std::make_shared<Command::CalibrationStart>(s_Glove));
    rig.Tick(); // the stop it queued runs
    rig.Answer("GloveCalibrationEnd", CommandResult::Succeeded);
    rig.Tick(); // the start sees the stop's result
    // Failing the second Begin shows that the start's result comes from it and not from the stop
    // before. The old calibration has ended by then, so the calibrator is left idle.
    rig.Answer("GloveCalibrationBegin", CommandResult::Failed);
    EXPECT_EQ(start->GetResult(), CommandResult::Failed);
    EXPECT_EQ(rig.Devices().Names(), (std::vector<std::string>{"GloveCalibrationBegin", "GloveCalibrationEnd",
                                                               "GloveCalibrationBegin"}));
    EXPECT_FALSE(rig.Calibrator().CalibrationInProgress());
}

TEST(OnGloveCalibrators, StartWhileAStepOrAFinishWorksIsRefusedAndLeavesItAlone)
{
    // A Tarvi2 glove busy with a step, with a step queued right behind the
    // start (it takes the glove before the start's stop runs), or with a
    // finish waiting for Store: the start is refused as busy, no Begin reaches
    // the glove in the middle, and the busy command ends as it would have.
    enum class Busy
    {
        Step,
        StepBehindTheStart,
        Finish,
    };
    for (const Busy busy : {Busy::Step, Busy::StepBehindTheStart, Busy::Finish})
    {
        SCOPED_TRACE(static_cast<int>(busy));
        Rig rig;
        rig.Start();
        // The device commands expected so far, extended along with the test and compared with the
        // whole log, so an extra Begin or End in any place would show.
        std::vector<std::string> sent{"GloveCalibrationBegin"};
        if (busy == Busy::Finish)
        {
            for (uint32_t index = 0; index < 3; ++index)
            {
                ASSERT_EQ(rig.Tarvi2Step(index, CommandResult::Succeeded, CommandResult::Succeeded)->GetResult(),
                          CommandResult::Succeeded);
                // Three steps add six names, which together with Begin makes seven before the
                // finish sends Store.
                sent.insert(sent.end(), {"GloveCalibrationSetMin", "GloveCalibrationSetMax"});
            }
        }

        KalvoTest::LogCapture log;
        std::shared_ptr<ICommand> working;
        std::shared_ptr<ICommand> start = std::make_shared<Command::CalibrationStart>(s_Glove);
        switch (busy)
        {
        case Busy::Step:
            // Send ticks, so the step holds the glove before the start is queued.
            working = rig.Send(std::make_shared<Command::CalibrationStartStep>(s_Glove, 0));
            rig.Send(start);
            break;
        case Busy::StepBehindTheStart:
            working = std::make_shared<Command::CalibrationStartStep>(s_Glove, 0);
            // Queued without a tick. The step is put right behind it and the single tick then
            // meets both, so the start sees a free calibrator while its stop comes up only after
            // the step has begun.
            rig.Calibrator().EnqueueCommand(start);
            rig.Send(working);
            break;
        case Busy::Finish:
            // The tick in Send is enough for the finish to send Store, for which it then waits.
            working = rig.Send(std::make_shared<Command::CalibrationFinish>(s_Glove));
            sent.push_back("GloveCalibrationStore");
            rig.Send(start);
            break;
        }
        // The refusal may take more than the first tick, as the start in the second case has to
        // see its queued stop turned down. The clock stands still, so these ticks do not advance
        // the step.
        rig.Tick();
        rig.Tick();
        EXPECT_EQ(start->GetResult(), CommandResult::Aborted);
        EXPECT_EQ(log.Count("Function - Could not start calibration, another calibration command for this device is "
                            "still running",
                            s_Error),
                  1u);
        EXPECT_EQ(rig.Devices().Names(), sent);
        EXPECT_TRUE(rig.Calibrator().IsCommandRunning());
        EXPECT_TRUE(rig.Calibrator().CalibrationInProgress());
        // Neither the start nor its stop may end the busy command; the rest of the test brings it
        // to its usual end.
        EXPECT_FALSE(working->IsFinished());

        if (busy == Busy::Finish)
        {
            rig.Answer("GloveCalibrationStore", CommandResult::Succeeded);
            rig.Answer("GloveCalibrationEnd", CommandResult::Succeeded);
            sent.push_back("GloveCalibrationEnd");
            EXPECT_EQ(working->GetResult(), CommandResult::Succeeded);
            EXPECT_FALSE(rig.Calibrator().CalibrationInProgress());
        }
        else
        {
            // The step's first wait begins to pass only now, and its masks go out as if no start
            // had come in between.
            rig.Clock().Advance(4.0);
            rig.Tick();
            rig.Answer("GloveCalibrationSetMin", CommandResult::Succeeded);
            rig.Answer("GloveCalibrationSetMax", CommandResult::Succeeded);
            rig.Clock().Advance(1.0);
            rig.Tick();
            sent.insert(sent.end(), {"GloveCalibrationSetMin", "GloveCalibrationSetMax"});
            EXPECT_EQ(working->GetResult(), CommandResult::Succeeded);
            EXPECT_TRUE(rig.Calibrator().HasPerformedCalibrationStep(0));
            EXPECT_TRUE(rig.Calibrator().CalibrationInProgress());
        }
        EXPECT_EQ(rig.Devices().Names(), sent);
        EXPECT_FALSE(rig.Calibrator().IsCommandRunning());
    }
}

TEST(OnGloveCalibrators, WithoutADeviceServiceEveryDeviceCommandFails)
{
    FakeProfileStore store;
    // A null sender means that there is nothing to send device commands to.
    Gloves::Tarvi3GloveCalibrator calibrator(&store, GloveEntry(s_Glove, DeviceFamilyType::Tarvi3), nullptr);
    auto start = std::make_shared<Command::CalibrationStart>(s_Glove);
    calibrator.EnqueueCommand(start);
    calibrator.Update(0.001f);
    calibrator.Update(0.001f);
    // Nobody answers a Begin in this test, so the start has to fail by itself and must not stay
    // pending.
    EXPECT_EQ(start->GetResult(), CommandResult::Failed);
    EXPECT_FALSE(calibrator.CalibrationInProgress());
}
} // namespace
} // namespace OnGloveCalibratorTests
