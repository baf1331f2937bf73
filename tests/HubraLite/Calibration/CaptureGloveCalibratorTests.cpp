/*
 * Checks the calibrators of the Veldra and VeldraPro gloves from the first command to the stored
 * profile. A test usually builds a calibrator over a FakeProfileStore, hands it to a Rig, sends a
 * start, the capture steps and a finish, and then compares the store with what it held before.
 * Commands are queued and then worked on by Update, so the test decides how many ticks lie between
 * two checks. A finish computes on a thread of its own, so the flags and counters shared with that
 * computation are atomic. Stored profiles are compared by address, which shows whether an object
 * was kept or replaced.
 */
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Calibration/Command/CalibrationCommands.h"
#include "HubraLite/Calibration/Gloves/CaptureGloveFamilies.h"
#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/Definitions/Landscape/UserLandscape.h"
#include "tests/HubraLite/Calibration/CalibratorTestSupport.h"
#include "tests/HubraLite/Definitions/Calibration/SyntheticHand.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace CaptureGloveCalibratorTests
{
// The calibrators of the magnetic-sensor gloves driven tick by tick with
// scripted frames; the profile computation is replaced by a stub that hands
// out a default profile (the calibration mathematics has tests of its own),
// except where the real computation is the point.
namespace
{
namespace Command = HubraLite::Calibration::Command;
namespace Gloves = HubraLite::Calibration::Gloves;
namespace Profiles = HubraLite::Definitions::Calibration;
using HubraLite::CommandResult;
using HubraLite::ICommand;
using HubraLite::Definitions::UserLandscapeData;
using namespace KalvoTest::Calibrators;

// The log level the tests expect of refusals and failed saves; LogCapture gets it together with
// the text to look for.
constexpr int s_Error = 3;
constexpr uint32_t s_Glove = 77;
constexpr uint32_t s_User = 4;
// The reasons that end a refusal line. With the operation in front, a full line reads "Function -
// Could not stop calibration, calibration is not started yet".
const char* s_NotStarted = "calibration is not started yet";
const char* s_Running = "another calibration command for this device is still running";

// Drives one calibrator: every tick hands it a new frame of the step being
// captured (when frames are on) and runs its commands.
class Rig
{
public:
    // Takes over the calibrator. The store behind it stays with the test, which declares it before
    // the rig so that it is destroyed after the calibrator.
    explicit Rig(std::unique_ptr<Gloves::CaptureGloveCalibrator> calibrator) : m_Calibrator(std::move(calibrator)) {}

    Gloves::CaptureGloveCalibrator& Calibrator() { return *m_Calibrator; }

    // The frame goes in before Update, so the commands see it in the same tick. With frames off,
    // Update still runs, which is how commands that need no sensor data and steps that are meant
    // to starve are driven.
    void Tick()
    {
        if (m_FramesOn)
        {
            // The generation time must be new for each frame, because the calibrator counts frames
            // with an equal time once. m_Frame starts again at 0 with each step, but m_Time goes
            // on: the first frame of the rig has time 1, and no later frame repeats a time.
            m_Calibrator->UpdateGloveData(
                MagneticFrame(s_Glove, CaptureStepPositions(m_FrameStep, m_Frame), static_cast<int64_t>(++m_Time)));
            ++m_Frame;
        }
        m_Calibrator->Update(0.001f);
    }

    // Queues the command and ticks until it has a result.
    CommandResult Run(const std::shared_ptr<ICommand>& command)
    {
        // Queues first and ticks afterwards, so commands that were already waiting in the
        // calibrator come before this one.
        m_Calibrator->EnqueueCommand(command);
        return Await(command);
    }

    // Ticks until the command has a result. The capture steps complete after
    // a known number of frames, all fed on this thread; a finish waits for
    // its compute thread, for which the ticks go on with a bound in real time.
    CommandResult Await(const std::shared_ptr<ICommand>& command)
    {
        // A limit on ticks, not a number of frames that must be reached: the loop ends as soon as
        // the command has a result. The fist needs 50 distinct frames and so leaves it long before
        // 4000. A step without frames would use up the whole limit and then the timed wait below.
        constexpr int s_FramesOfTheLongestStep = 4000;
        for (int tick = 0; tick < s_FramesOfTheLongestStep && !command->IsFinished(); ++tick)
        {
            Tick();
        }
        const bool done = KalvoTest::TickUntil([this] { Tick(); }, [&] { return command->IsFinished(); });
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot stand
        // in a function that returns a result. The caller still gets whatever result the command
        // has at that point.
        EXPECT_TRUE(done) << command->GetTypeName() << " got no result";
        return command->GetResult();
    }

    // Leaves the rig without a calibrator: Calibrator, Tick and everything built on them must not
    // be called afterwards.
    void Destroy() { m_Calibrator.reset(); }

    // Runs one capture step to its result. The index picks both the step command and the scripted
    // hand positions, so the frames match what is being captured. Frames have to be on before Run,
    // since a step without them never completes, and they go off again so that the following
    // commands tick without sensor data.
    CommandResult Step(uint32_t index)
    {
        m_FramesOn = true;
        m_FrameStep = index;
        m_Frame = 0;
        const CommandResult result = Run(std::make_shared<Command::CalibrationStartStep>(s_Glove, index));
        m_FramesOn = false;
        return result;
    }

    // The ASSERT leaves only this method when it fails; the test that called it runs on with a
    // failure recorded.
    void Start() { ASSERT_EQ(Run(std::make_shared<Command::CalibrationStart>(s_Glove)), CommandResult::Succeeded); }

    // Frames of a step without running one: for tests that queue the command
    // themselves.
    void FramesOf(size_t step)
    {
        // From here each tick carries a frame of this step, beginning with frame 0, until
        // FramesOff is called or the next Step ends.
        m_FramesOn = true;
        m_FrameStep = step;
        m_Frame = 0;
    }
    void FramesOff() { m_FramesOn = false; }

private:
    std::unique_ptr<Gloves::CaptureGloveCalibrator> m_Calibrator;
    bool m_FramesOn = false;
    size_t m_FrameStep = 0;
    size_t m_Frame = 0;
    // Not reset between steps, unlike m_Frame, so that generation times stay distinct for the
    // whole life of the rig.
    uint64_t m_Time = 0;
};

// A stub computation that records its calls and hands out a default profile
// of the given kind (or none).
struct StubComputer
{
    // Shared between the stub and the function it hands out, so the test can read the count while
    // the calibrator owns the function. It is atomic because the finish calls that function on its
    // compute thread.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    // The line of the profile handed out. It is independent of the calibrator the stub is given
    // to, so a test can pair the two wrongly on purpose.
    bool pro = true;
    bool fails = false;

    // Copies the settings at the time of the call. A later change of pro or fails does not reach a
    // function already handed out, so tests set them before MakePro or MakeVeldra. The counter is
    // the exception, as the copies point to the same one.
    Gloves::ProfileComputer Get() const
    {
        auto counter = calls;
        const bool isPro = pro;
        const bool failing = fails;
        return [counter, isPro, failing](const Gloves::CaptureSet& captures) -> Profiles::GloveProfile* {
            // Counted before the checks, so a call that ends without a profile counts too, and a
            // count of 0 means that the computation was not reached.
            ++*counter;
            // A missing capture ends like a failed computation. A finish that succeeds with this
            // stub therefore also shows that the palm, fist and finger motion captures reached the
            // computation.
            if (failing || captures.palm == nullptr || captures.fist == nullptr || captures.fingerMotion == nullptr)
            {
                return nullptr;
            }
            if (isPro)
            {
                return Profiles::VeldraPro::Profile::Default(captures.side);
            }
            return Profiles::Veldra::Profile::Default(captures.side);
        };
    }
};

// The calibrator gets a plain pointer to the store, so the store must outlive it. Once this
// returns, the store holds a profile for s_Glove, which the tests take as the one a finish has to
// replace.
std::unique_ptr<Gloves::CaptureGloveCalibrator> MakePro(FakeProfileStore& store, const StubComputer& stub)
{
    auto calibrator =
        std::make_unique<Gloves::VeldraProGloveCalibrator>(&store, GloveEntry(s_Glove, DeviceFamilyType::VeldraPro));
    calibrator->SetProfileComputer(stub.Get());
    return calibrator;
}

// StubComputer hands out VeldraPro profiles unless told otherwise, and this calibrator refuses
// those. A test that wants its finish to succeed must set stub.pro to false before the call.
std::unique_ptr<Gloves::CaptureGloveCalibrator> MakeVeldra(FakeProfileStore& store, const StubComputer& stub)
{
    auto calibrator =
        std::make_unique<Gloves::VeldraGloveCalibrator>(&store, GloveEntry(s_Glove, DeviceFamilyType::Veldra));
    calibrator->SetProfileComputer(stub.Get());
    return calibrator;
}

// The rows spell out the VeldraPro table. The Veldra table is held against the VeldraPro one
// instead, so a changed title or description in one line's first three steps fails here unless the
// other line changes with it.
TEST(CaptureGloveCalibrators, StepTablesOfBothLines)
{
    const auto& pro = Gloves::VeldraProGloveCalibrator::s_CalibrationSteps;
    const auto& veldra = Gloves::VeldraGloveCalibrator::s_CalibrationSteps;
    // The sizes are asserted before the loop, which indexes both tables and would read past the
    // end of a shorter one.
    ASSERT_EQ(pro.size(), 4u);
    ASSERT_EQ(veldra.size(), 3u);
    const std::vector<std::pair<std::string, float>> rows{
        {"Place your hand on a horizontal non-metal surface", -2.0f},
        {"Make a fist", -2.0f},
        {"Open and close your fingers continually", -10.0f},
        {"Touch your knuckles with your thumb", -5.0f},
    };
    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(pro[i].GetIndex(), i);
        EXPECT_EQ(pro[i].GetTitle(), rows[i].first);
        EXPECT_EQ(pro[i].GetDuration(), rows[i].second);
        // The Veldra table ends after three entries; at i = 3 only the VeldraPro table has a step.
        if (i < 3)
        {
            EXPECT_EQ(veldra[i].GetTitle(), pro[i].GetTitle());
            EXPECT_EQ(veldra[i].GetDescription(), pro[i].GetDescription());
        }
    }
    EXPECT_EQ(pro[3].GetDescription(),
              "Move your thumb to the base of your little finger and extend it outwards repeatedly");
}

// A default profile is put in only where none exists. The addresses are compared, so even a new
// profile with the same content would count as a replacement and fail the test.
TEST(CaptureGloveCalibrators, DefaultProfilesForTheGloveAndANewWearer)
{
    FakeProfileStore store;
    store.AddUser(s_User);
    StubComputer stub;
    auto calibrator = MakePro(store, stub);
    ASSERT_NE(store.GloveProfileOf(s_Glove), nullptr);
    EXPECT_EQ(store.GloveProfileOf(s_Glove)->GetProfileType(), GloveProfileType::VeldraPro);

    // A glove that has a profile keeps it.
    const Profiles::GloveProfile* kept = store.GloveProfileOf(s_Glove);
    // A second calibrator for the same glove and the same store: building it must leave the
    // profile from the first one in place.
    auto second = MakePro(store, stub);
    EXPECT_EQ(store.GloveProfileOf(s_Glove), kept);

    const UserLandscapeData user(s_User, "User", 0, 0, s_Glove);
    // After this call the wearer has a VeldraPro profile for the right hand. The same data given
    // once more must leave that very object there, so repeated landscape updates cannot wipe out a
    // wearer's calibration.
    calibrator->CloneAndUpdateUserLandscapeData(&user);
    const Profiles::GloveProfile* userProfile = store.UserProfileOf(s_User, Side::Right, GloveProfileType::VeldraPro);
    ASSERT_NE(userProfile, nullptr);
    calibrator->CloneAndUpdateUserLandscapeData(&user);
    EXPECT_EQ(store.UserProfileOf(s_User, Side::Right, GloveProfileType::VeldraPro), userProfile);
}

TEST(CaptureGloveCalibrators, FullVeldraProCalibrationSavesForGloveAndUser)
{
    FakeProfileStore store;
    store.AddUser(s_User);
    StubComputer stub;
    Rig rig(MakePro(store, stub));
    const UserLandscapeData user(s_User, "User", 0, 0, s_Glove);
    rig.Calibrator().CloneAndUpdateUserLandscapeData(&user);
    const Profiles::GloveProfile* defaultGlove = store.GloveProfileOf(s_Glove);
    // Read after the wearer was made known, so that anything saved on that occasion is left out
    // and the check below sees the finish alone.
    const int userSavesBefore = store.userSaves;

    rig.Start();
    EXPECT_TRUE(rig.Calibrator().CalibrationInProgress());
    // Steps in any order.
    for (uint32_t index : {3u, 1u, 0u, 2u})
    {
        // The order 3, 1, 0, 2 shows that a step does not depend on the ones before it. Only the
        // finish asks for the complete set.
        SCOPED_TRACE(index);
        EXPECT_EQ(rig.Step(index), CommandResult::Succeeded);
        EXPECT_TRUE(rig.Calibrator().HasPerformedCalibrationStep(static_cast<uint16_t>(index)));
    }
    EXPECT_TRUE(rig.Calibrator().HasPerformedAllCalibrationSteps());

    EXPECT_EQ(rig.Run(std::make_shared<Command::CalibrationFinish>(s_Glove)), CommandResult::Succeeded);
    EXPECT_EQ(*stub.calls, 1);
    // A different address means that the computed profile took the place of the default one, even
    // though the stub's profile is itself a default.
    EXPECT_NE(store.GloveProfileOf(s_Glove), defaultGlove);
    EXPECT_EQ(store.userSaves, userSavesBefore + 1);
    EXPECT_FALSE(rig.Calibrator().CalibrationInProgress());
    EXPECT_FALSE(rig.Calibrator().IsCommandRunning());
    // A finished calibration leaves neither performed steps nor captures behind, so the next one
    // has to capture everything anew.
    EXPECT_TRUE(rig.Calibrator().GetPerformedCalibrationSteps().empty());
    for (size_t index = 0; index < 4; ++index)
    {
        EXPECT_FALSE(rig.Calibrator().HasCapture(index));
    }
}

TEST(CaptureGloveCalibrators, RefusalsBeforeStartAndWhileAStepWorks)
{
    FakeProfileStore store;
    StubComputer stub;
    Rig rig(MakePro(store, stub));
    KalvoTest::LogCapture log;

    struct Row
    {
        std::shared_ptr<ICommand> command;
        std::string operation;
    };
    // Makes new commands on each call, since they are needed twice: a command that already has its
    // result would end Await at once, and the second round would check nothing.
    const auto refusals = [] {
        return std::vector<Row>{
            {std::make_shared<Command::CalibrationStop>(s_Glove), "Could not stop calibration"},
            {std::make_shared<Command::CalibrationStartStep>(s_Glove, 0), "Could not start calibration step"},
            {std::make_shared<Command::CalibrationFinish>(s_Glove), "Could not finish calibration"},
        };
    };
    for (const Row& row : refusals())
    {
        SCOPED_TRACE(row.operation);
        // A refusal is Aborted. Failed is kept apart for commands that were accepted and did not
        // work out, or for a step index outside the table.
        EXPECT_EQ(rig.Run(row.command), CommandResult::Aborted);
        EXPECT_TRUE(log.Contains("Function - " + row.operation + ", " + s_NotStarted, s_Error));
    }

    rig.Start();
    // No frames: the step waits without limit and keeps the calibrator busy.
    auto step = std::make_shared<Command::CalibrationStartStep>(s_Glove, 1);
    // Queued directly and not through Run, which would go on ticking for a result that cannot come
    // without frames.
    rig.Calibrator().EnqueueCommand(step);
    rig.Tick();
    rig.Tick();
    EXPECT_FALSE(step->IsFinished());
    EXPECT_TRUE(rig.Calibrator().IsCommandRunning());
    // The same three commands now meet a busy calibrator. Each gets its result while the step is
    // still pending, so a waiting step does not hold up the queue, and the reason in the log
    // changes from not started to still running.
    for (const Row& row : refusals())
    {
        SCOPED_TRACE(row.operation);
        EXPECT_EQ(rig.Run(row.command), CommandResult::Aborted);
        EXPECT_TRUE(log.Contains("Function - " + row.operation + ", " + s_Running, s_Error));
    }
    EXPECT_FALSE(step->IsFinished());

    // The same frame (same generation time) twice feeds the capture step once:
    // 50 distinct frames complete the fist, repeated ones do not count.
    for (int i = 0; i < 49; ++i)
    {
        // Each frame is followed by two updates, so 49 frames make 98 updates. If updates counted
        // instead of distinct times, the fiftieth would come at i = 24 and the step would be
        // finished long before the check after the loop.
        rig.Calibrator().UpdateGloveData(MagneticFrame(s_Glove, CaptureStepPositions(1, i), 1000 + i));
        rig.Calibrator().Update(0.001f);
        rig.Calibrator().Update(0.001f);
    }
    EXPECT_FALSE(step->IsFinished());
    // The fiftieth distinct frame: 2000 lies beyond the times 1000 to 1048 used in the loop.
    rig.Calibrator().UpdateGloveData(MagneticFrame(s_Glove, CaptureStepPositions(1, 49), 2000));
    rig.Calibrator().Update(0.001f);
    // No further tick is needed, as the step completes in the same update that takes its last
    // frame.
    EXPECT_EQ(step->GetResult(), CommandResult::Succeeded);
    EXPECT_FALSE(rig.Calibrator().IsCommandRunning());
}

// Each row holds the first index past the end of its table. Index 3 is a real step for VeldraPro
// but not for Veldra, so the limit has to come from the calibrator's own table.
TEST(CaptureGloveCalibrators, StepIndexPastTheTableFailsSilently)
{
    struct Row
    {
        bool pro;
        uint32_t index;
    };
    for (const Row& row : {Row{false, 3}, Row{true, 4}})
    {
        SCOPED_TRACE(row.index);
        FakeProfileStore store;
        StubComputer stub;
        // The stub's line does not matter here, because no finish is sent and nothing is computed.
        Rig rig(row.pro ? MakePro(store, stub) : MakeVeldra(store, stub));
        rig.Start();
        KalvoTest::LogCapture log;
        EXPECT_EQ(rig.Run(std::make_shared<Command::CalibrationStartStep>(s_Glove, row.index)), CommandResult::Failed);
        EXPECT_TRUE(log.Lines().empty());
        // The failed step costs nothing else: the calibration stays open and the calibrator is
        // free for the next command.
        EXPECT_TRUE(rig.Calibrator().CalibrationInProgress());
        EXPECT_FALSE(rig.Calibrator().IsCommandRunning());
    }
}

TEST(CaptureGloveCalibrators, FinishWithAMissingStepKeepsTheCalibration)
{
    FakeProfileStore store;
    StubComputer stub;
    // Set before MakeVeldra, which copies the setting. With a VeldraPro profile the last finish of
    // this test would be refused at the save.
    stub.pro = false;
    Rig rig(MakeVeldra(store, stub));
    rig.Start();
    ASSERT_EQ(rig.Step(0), CommandResult::Succeeded);
    ASSERT_EQ(rig.Step(2), CommandResult::Succeeded);

    KalvoTest::LogCapture log;
    // With steps 0 and 2 done and step 1 missing, the finish is turned down before anything is
    // computed. It is Aborted, not Failed, and what was captured stays.
    EXPECT_EQ(rig.Run(std::make_shared<Command::CalibrationFinish>(s_Glove)), CommandResult::Aborted);
    EXPECT_TRUE(log.Contains("Function - Could not finish calibration, not all steps have been finished", s_Error));
    EXPECT_TRUE(rig.Calibrator().CalibrationInProgress());
    EXPECT_TRUE(rig.Calibrator().HasCapture(0));
    EXPECT_EQ(*stub.calls, 0);

    // Only the missing step is made up for. That the finish then succeeds shows that the captures
    // of steps 0 and 2 were still usable after the refusal.
    ASSERT_EQ(rig.Step(1), CommandResult::Succeeded);
    EXPECT_EQ(rig.Run(std::make_shared<Command::CalibrationFinish>(s_Glove)), CommandResult::Succeeded);
    EXPECT_EQ(*stub.calls, 1);
}

TEST(CaptureGloveCalibrators, RepeatingAStepForgetsItsEarlierCapture)
{
    FakeProfileStore store;
    StubComputer stub;
    Rig rig(MakePro(store, stub));
    rig.Start();
    ASSERT_EQ(rig.Step(0), CommandResult::Succeeded);
    ASSERT_TRUE(rig.Calibrator().HasCapture(0));

    // Step has switched the frames off, so this second run gets no data and stays pending. One
    // tick is enough to drop the old capture and the performed mark; both go when the step starts,
    // not when its new capture is complete.
    auto again = std::make_shared<Command::CalibrationStartStep>(s_Glove, 0);
    rig.Calibrator().EnqueueCommand(again);
    rig.Tick();
    EXPECT_FALSE(rig.Calibrator().HasCapture(0));
    EXPECT_FALSE(rig.Calibrator().HasPerformedCalibrationStep(0));
}

TEST(CaptureGloveCalibrators, StartOnAStartedCalibratorStopsFirst)
{
    FakeProfileStore store;
    StubComputer stub;
    Rig rig(MakePro(store, stub));
    rig.Start();
    // Gives the restart something to lose; without a capture the checks below would hold even if
    // nothing were cleared.
    ASSERT_EQ(rig.Step(0), CommandResult::Succeeded);

    KalvoTest::LogCapture log;
    // Succeeds although a calibration is open. The stop in between is part of the start, discards
    // the captures and writes nothing to the log.
    rig.Start();
    EXPECT_TRUE(rig.Calibrator().CalibrationInProgress());
    EXPECT_FALSE(rig.Calibrator().HasCapture(0));
    EXPECT_TRUE(rig.Calibrator().GetPerformedCalibrationSteps().empty());
    EXPECT_TRUE(log.Lines().empty());
}

TEST(CaptureGloveCalibrators, StartWhileAStepOrAComputationWorksIsRefusedAndLeavesItAlone)
{
    for (const bool computing : {false, true})
    {
        SCOPED_TRACE(computing ? "computing" : "capturing");
        FakeProfileStore store;
        // The two flags are a handshake with the compute thread: started tells the test that the
        // computation has begun, release lets it end. The function holds shared pointers to them,
        // so they live as long as it does.
        auto release = std::make_shared<std::atomic<bool>>(false);
        auto started = std::make_shared<std::atomic<bool>>(false);
        auto calibrator =
            std::make_unique<Gloves::VeldraGloveCalibrator>(&store, GloveEntry(s_Glove, DeviceFamilyType::Veldra));
        calibrator->SetProfileComputer(
            [release, started](const Gloves::CaptureSet& captures) -> Profiles::GloveProfile* {
                started->store(true);
                KalvoTest::WaitUntil([&] { return release->load(); });
                return Profiles::Veldra::Profile::Default(captures.side);
            });
        Rig rig(std::move(calibrator));
        rig.Start();
        std::shared_ptr<ICommand> working;
        if (computing)
        {
            for (uint32_t index = 0; index < 3; ++index)
            {
                ASSERT_EQ(rig.Step(index), CommandResult::Succeeded);
            }
            working = std::make_shared<Command::CalibrationFinish>(s_Glove);
            rig.Calibrator().EnqueueCommand(working);
            rig.Tick();
            // One tick only sets the finish going. Waiting for the flag makes sure that the start
            // below meets a computation that is really running.
            ASSERT_TRUE(KalvoTest::WaitUntil([&] { return started->load(); }));
        }
        else
        {
            // No frames are on, so this step stays pending until the test feeds it further down.
            working = std::make_shared<Command::CalibrationStartStep>(s_Glove, 0);
            rig.Calibrator().EnqueueCommand(working);
            rig.Tick();
        }
        const Profiles::GloveProfile* before = store.GloveProfileOf(s_Glove);
        ASSERT_TRUE(rig.Calibrator().IsCommandRunning());

        KalvoTest::LogCapture log;
        // Run keeps ticking the calibrator while the other command is at work. The start must get
        // its refusal in that time without ending, restarting or clearing what is running.
        EXPECT_EQ(rig.Run(std::make_shared<Command::CalibrationStart>(s_Glove)), CommandResult::Aborted);
        EXPECT_EQ(log.Count("Function - Could not start calibration, " + std::string(s_Running), s_Error), 1u);
        EXPECT_EQ(log.Count("", s_Error), 1u);
        EXPECT_TRUE(rig.Calibrator().IsCommandRunning());
        EXPECT_TRUE(rig.Calibrator().CalibrationInProgress());
        EXPECT_FALSE(working->IsFinished());

        if (computing)
        {
            // Now the computation may return. Await ticks on until the calibrator has taken over
            // the profile from its thread and stored it.
            release->store(true);
            EXPECT_EQ(rig.Await(working), CommandResult::Succeeded);
            EXPECT_NE(store.GloveProfileOf(s_Glove), before);
            EXPECT_FALSE(rig.Calibrator().CalibrationInProgress());
        }
        else
        {
            // The step that was refused a restart now gets its frames and completes as usual, with
            // the calibration still open.
            rig.FramesOf(0);
            EXPECT_EQ(rig.Await(working), CommandResult::Succeeded);
            EXPECT_TRUE(rig.Calibrator().HasCapture(0));
            EXPECT_TRUE(rig.Calibrator().CalibrationInProgress());
            release->store(true);
        }
        EXPECT_FALSE(rig.Calibrator().IsCommandRunning());
    }
}

TEST(CaptureGloveCalibrators, FinishSucceedsOnlyWhenTheProfileIsStoredForTheGloveAndItsWearer)
{
    // Both lines alike: the glove's save, and the wearer's save when the glove
    // has a wearer, must store the computed profile. A store takes any valid
    // profile, but the calibrator refuses a profile of the other line, so a
    // stub of the other line makes every save fail; a wearer without a
    // profile collection refuses the user save alone. A failed computation
    // fails without the save line.
    enum class Wearer
    {
        // None means that the calibrator is never told of a wearer. WithoutCollection tells it of
        // one that was not added to the store, and WithCollection of one that was.
        None,
        WithoutCollection,
        WithCollection,
    };
    struct Row
    {
        std::string name;
        bool pro;
        bool computeFails;
        // False lets the stub hand out a profile of the other line, which the calibrator does not
        // pass on.
        bool profileOfTheLine;
        Wearer wearer;
        CommandResult expected;
        // Whether the line about a failed save must appear. The result cannot tell the two
        // failures apart: "pro, nothing saved" and "pro, no profile computed" are both Failed, but
        // only the first one logs the save.
        bool saveLine;
    };
    const std::vector<Row> rows{
        {"pro, glove saved, no wearer", true, false, true, Wearer::None, CommandResult::Succeeded, false},
        {"veldra, glove saved, no wearer", false, false, true, Wearer::None, CommandResult::Succeeded, false},
        {"pro, glove and wearer saved", true, false, true, Wearer::WithCollection, CommandResult::Succeeded, false},
        {"veldra, glove and wearer saved", false, false, true, Wearer::WithCollection, CommandResult::Succeeded,
         false},
        {"pro, nothing saved", true, false, false, Wearer::None, CommandResult::Failed, true},
        {"veldra, nothing saved", false, false, false, Wearer::None, CommandResult::Failed, true},
        {"veldra, nothing saved for glove and wearer", false, false, false, Wearer::WithCollection,
         CommandResult::Failed, true},
        {"pro, wearer refused", true, false, true, Wearer::WithoutCollection, CommandResult::Failed, true},
        {"veldra, wearer refused", false, false, true, Wearer::WithoutCollection, CommandResult::Failed, true},
        {"pro, no profile computed", true, true, true, Wearer::None, CommandResult::Failed, false},
        {"veldra, no profile computed", false, true, true, Wearer::None, CommandResult::Failed, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        FakeProfileStore store;
        StubComputer stub;
        stub.fails = row.computeFails;
        // Keeps or flips the line of the stub. For "pro, nothing saved" row.pro is true and
        // profileOfTheLine false, so the stub hands a Veldra profile to the VeldraPro calibrator.
        stub.pro = row.profileOfTheLine ? row.pro : !row.pro;
        Rig rig(row.pro ? MakePro(store, stub) : MakeVeldra(store, stub));
        if (row.wearer != Wearer::None)
        {
            if (row.wearer == Wearer::WithCollection)
            {
                // Has to come before the calibrator learns of the wearer, so that there is a
                // collection to put profiles into.
                store.AddUser(s_User);
            }
            const UserLandscapeData user(s_User, "User", 0, 0, s_Glove);
            rig.Calibrator().CloneAndUpdateUserLandscapeData(&user);
        }
        const int gloveSavesBefore = store.gloveSaves;
        const int userSavesBefore = store.userSaves;
        rig.Start();
        for (uint32_t index = 0; index < (row.pro ? 4u : 3u); ++index)
        {
            ASSERT_EQ(rig.Step(index), CommandResult::Succeeded);
        }
        KalvoTest::LogCapture log;
        EXPECT_EQ(rig.Run(std::make_shared<Command::CalibrationFinish>(s_Glove)), row.expected);
        // Compares with the expected flag, so the line must be there in the rows that ask for it
        // and absent in the others.
        EXPECT_EQ(log.Contains("Finish - Failed to save profile", s_Error), row.saveLine);
        // An accepted finish closes the calibration whether it succeeds or fails, unlike one
        // refused for a missing step. After a failure every step has to be done again.
        EXPECT_FALSE(rig.Calibrator().CalibrationInProgress());
        EXPECT_TRUE(rig.Calibrator().GetPerformedCalibrationSteps().empty());
        if (!row.computeFails && row.profileOfTheLine)
        {
            // What the calibrator handed on reached the store.
            EXPECT_EQ(store.gloveSaves, gloveSavesBefore + 1);
            // The store counts the wearer's save even when it refuses it: in the WithoutCollection
            // rows the count goes up by one although the finish fails.
            EXPECT_EQ(store.userSaves, userSavesBefore + (row.wearer == Wearer::None ? 0 : 1));
        }
    }
}

// Finish succeeds only once the store's file holds the profile. A store that
// cannot write its file fails the Finish with one line that carries the
// store's reason (the file and why), and the profile stays stored for the
// glove and its wearer, so that a later write can still bring it to the file.
TEST(CaptureGloveCalibrators, FinishFailsWhileTheStoresFileCannotBeWrittenAndKeepsTheProfileStored)
{
    for (const bool pro : {true, false})
    {
        SCOPED_TRACE(pro ? "pro" : "veldra");
        FakeProfileStore store;
        store.AddUser(s_User);
        StubComputer stub;
        stub.pro = pro;
        Rig rig(pro ? MakePro(store, stub) : MakeVeldra(store, stub));
        const UserLandscapeData user(s_User, "User", 0, 0, s_Glove);
        rig.Calibrator().CloneAndUpdateUserLandscapeData(&user);
        const Profiles::GloveProfile* defaultGlove = store.GloveProfileOf(s_Glove);
        const int userSavesBefore = store.userSaves;
        const uint32_t steps = pro ? 4u : 3u;

        // Set only after the calibrator and the wearer are in place, so the failing write is the
        // one made by the finish.
        store.writeFailure = "Could not create settings directory /cfg/Kalvo/Hubra 3/ for /cfg/Kalvo/Hubra "
                             "3/KalvoHubra.GloveCalibrations.json: Not a directory";
        rig.Start();
        for (uint32_t index = 0; index < steps; ++index)
        {
            ASSERT_EQ(rig.Step(index), CommandResult::Succeeded);
        }
        KalvoTest::LogCapture log;
        EXPECT_EQ(rig.Run(std::make_shared<Command::CalibrationFinish>(s_Glove)), CommandResult::Failed);
        // The store's reason must follow the fixed text unchanged and in a single line, so that
        // the log tells the user which file failed and why.
        EXPECT_EQ(log.Count("Finish - Failed to save profile: " + store.writeFailure, s_Error), 1u);
        EXPECT_EQ(log.Count("", s_Error), 1u);
        // Counts attempts, failed ones included. One finish saves two profiles, for the glove and
        // the wearer, but writes the file once; the second finish therefore brings the count to 2.
        EXPECT_EQ(store.writes, 1);
        EXPECT_NE(store.GloveProfileOf(s_Glove), defaultGlove) << "the computed profile is stored";
        EXPECT_EQ(store.userSaves, userSavesBefore + 1);
        EXPECT_FALSE(rig.Calibrator().CalibrationInProgress());

        // Once the file takes it, the next calibration succeeds.
        store.writeFailure.clear();
        // The failed finish has closed the calibration, so this is a plain start and all steps
        // follow again.
        rig.Start();
        for (uint32_t index = 0; index < steps; ++index)
        {
            ASSERT_EQ(rig.Step(index), CommandResult::Succeeded);
        }
        // Drops the lines of the first finish, so that the last check speaks for the second one
        // alone.
        log.Clear();
        EXPECT_EQ(rig.Run(std::make_shared<Command::CalibrationFinish>(s_Glove)), CommandResult::Succeeded);
        EXPECT_EQ(store.writes, 2);
        EXPECT_EQ(log.Count("", s_Error), 0u);
    }
}

TEST(CaptureGloveCalibrators, DestroyedWhileComputingSavesNothing)
{
    FakeProfileStore store;
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto calibrator =
        std::make_unique<Gloves::VeldraGloveCalibrator>(&store, GloveEntry(s_Glove, DeviceFamilyType::Veldra));
    calibrator->SetProfileComputer([release, started](const Gloves::CaptureSet& captures) -> Profiles::GloveProfile* {
        started->store(true);
        KalvoTest::WaitUntil([&] { return release->load(); });
        return Profiles::Veldra::Profile::Default(captures.side);
    });
    Rig rig(std::move(calibrator));
    rig.Start();
    for (uint32_t index = 0; index < 3; ++index)
    {
        ASSERT_EQ(rig.Step(index), CommandResult::Succeeded);
    }
    // The profile and the save count before the finish; both must be the same after the calibrator
    // is gone.
    const Profiles::GloveProfile* before = store.GloveProfileOf(s_Glove);
    const int savesBefore = store.gloveSaves;
    auto finish = std::make_shared<Command::CalibrationFinish>(s_Glove);
    rig.Calibrator().EnqueueCommand(finish);
    rig.Tick();
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return started->load(); }));

    // While it computes, a restart and a stop are refused and leave its
    // inputs alone.
    {
        KalvoTest::LogCapture refusals;
        // Either command would clear the captures that the compute thread is reading if it were
        // let through.
        EXPECT_EQ(rig.Run(std::make_shared<Command::CalibrationStart>(s_Glove)), CommandResult::Aborted);
        EXPECT_EQ(rig.Run(std::make_shared<Command::CalibrationStop>(s_Glove)), CommandResult::Aborted);
    }

    // Destroyed while the computation may still run: the handler waits for
    // its thread and discards the profile.
    std::thread releaser([release] { release->store(true); });
    // Destroying blocks until the computation returns, so the release has to come from another
    // thread; on this one it could only be set before or too late. Which of the two gets there
    // first is left open, and the checks below hold either way.
    rig.Destroy();
    releaser.join();
    // The test shares ownership of the command, so it can still read the result. A finish cut
    // short this way must end as Aborted and not stay pending.
    EXPECT_EQ(finish->GetResult(), CommandResult::Aborted);
    EXPECT_EQ(store.GloveProfileOf(s_Glove), before);
    EXPECT_EQ(store.gloveSaves, savesBefore);
}
// The full road with the real mathematics: frames of a known hand, captured
// step by step, become a stored Veldra profile for the glove and its wearer.
TEST(CaptureGloveCalibrators, VeldraFramesOfAKnownHandGiveAStoredProfile)
{
    const SyntheticHand::VeldraHand hand = SyntheticHand::MakeVeldraHand();

    FakeProfileStore store;
    store.AddUser(s_User);
    // No profile computer is set here, so the finish runs the calibrator's own computation.
    auto calibrator =
        std::make_unique<Gloves::VeldraGloveCalibrator>(&store, GloveEntry(s_Glove, DeviceFamilyType::Veldra));
    const UserLandscapeData user(s_User, "User", 0, 0, s_Glove);
    calibrator->CloneAndUpdateUserLandscapeData(&user);
    const Profiles::GloveProfile* defaultGlove = store.GloveProfileOf(s_Glove);
    const Profiles::GloveProfile* defaultUser = store.UserProfileOf(s_User, Side::Right, GloveProfileType::Veldra);

    // Grows across all steps, so that no frame repeats the generation time of an earlier one.
    int64_t time = 0;
    // Feeds one step with frames of the synthetic hand until the step has a result. If 4000 frames
    // are not enough, the result is not Succeeded and the assertion at the call reports the step.
    const auto runStep = [&](uint32_t index) {
        auto step = std::make_shared<Command::CalibrationStartStep>(s_Glove, index);
        calibrator->EnqueueCommand(step);
        for (size_t frame = 0; frame < 4000 && !step->IsFinished(); ++frame)
        {
            calibrator->UpdateGloveData(
                SensorFrame(s_Glove, DeviceFamilyType::Veldra, SyntheticHand::VeldraFrame(hand, index, frame), ++time));
            calibrator->Update(0.001f);
        }
        return step->GetResult();
    };

    auto start = std::make_shared<Command::CalibrationStart>(s_Glove);
    calibrator->EnqueueCommand(start);
    // A start on an idle calibrator has its result after one update and needs no frame.
    calibrator->Update(0.001f);
    ASSERT_EQ(start->GetResult(), CommandResult::Succeeded);
    for (uint32_t index = 0; index < 3; ++index)
    {
        ASSERT_EQ(runStep(index), CommandResult::Succeeded) << index;
    }

    auto finish = std::make_shared<Command::CalibrationFinish>(s_Glove);
    calibrator->EnqueueCommand(finish);
    // The computation takes real time on its thread, so the ticks are bounded by time here and not
    // by a count.
    ASSERT_TRUE(KalvoTest::TickUntil([&] { calibrator->Update(0.001f); }, [&] { return finish->IsFinished(); }));
    EXPECT_EQ(finish->GetResult(), CommandResult::Succeeded);
    ASSERT_NE(store.GloveProfileOf(s_Glove), nullptr);
    // The default profiles must have been replaced for the glove and for the wearer. The numbers
    // in the new profile are not looked at.
    EXPECT_NE(store.GloveProfileOf(s_Glove), defaultGlove);
    EXPECT_EQ(store.GloveProfileOf(s_Glove)->GetProfileType(), GloveProfileType::Veldra);
    EXPECT_NE(store.UserProfileOf(s_User, Side::Right, GloveProfileType::Veldra), defaultUser);
}
} // namespace
} // namespace CaptureGloveCalibratorTests
