/*
 * Exercises what the glove calibrators have in common. The tests build a calibrator over a fake
 * profile store, through the factory or directly, and then either queue commands and tick it once
 * or call its step, profile and landscape methods. A command carries its own answer, so result and
 * data are read from the command after the tick. The store counts its saves, which shows whether a
 * refused profile got through to it.
 */
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Calibration/Command/CalibrationCommands.h"
#include "HubraLite/Calibration/Gloves/BaseGloveCalibrator.h"
#include "HubraLite/Calibration/Gloves/Tarvi2GloveCalibrator.h"
#include "HubraLite/Calibration/Gloves/Tarvi3GloveCalibrator.h"
#include "HubraLite/Calibration/Gloves/CaptureGloveFamilies.h"
#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/Definitions/Landscape/UserLandscape.h"
#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/Devices/DeviceService.h"
#include "tests/HubraLite/Calibration/CalibratorTestSupport.h"
#include "tests/HubraLite/TestCommands.h"
#include "tests/support/LogCapture.h"

namespace BaseCalibratorTests
{
// The calibrator bases: the factory by family, the questions every calibrator
// answers, the performed-step list, and the saving of profiles.
namespace
{
namespace Calibration = HubraLite::Calibration;
namespace Command = HubraLite::Calibration::Command;
namespace Gloves = HubraLite::Calibration::Gloves;
namespace Profiles = HubraLite::Definitions::Calibration;
using HubraLite::CommandResult;
using HubraLite::Definitions::UserLandscapeData;
using HubraLite::Definitions::Calibration::CalibrationStepData;
using namespace KalvoTest::Calibrators;

constexpr int s_Warning = 2;
// 6699 in decimal, which is the number the warning about the unknown command prints.
constexpr uint32_t s_Glove = 0x1A2B;

// The store is passed by address, so the tests declare it before the calibrator and it is
// destroyed after it. The sender gets a command log of its own that no test here reads.
std::unique_ptr<Gloves::BaseGloveCalibrator> MakeTarvi3(FakeProfileStore& store)
{
    return std::make_unique<Gloves::Tarvi3GloveCalibrator>(
        &store, GloveEntry(s_Glove, DeviceFamilyType::Tarvi3),
        std::make_unique<FakeDeviceCommandSender>(std::make_shared<DeviceCommandLog>()));
}

// Runs the command on the calibrator (the handlers of the bases answer in the
// tick that starts them).
void RunOnce(Calibration::BaseCalibrator& calibrator, const std::shared_ptr<HubraLite::ICommand>& command)
{
    // Queuing alone gives no answer; the command is carried out in Update, so its result may be
    // read only after both calls.
    calibrator.EnqueueCommand(command);
    calibrator.Update(0.001f);
}

TEST(CalibrationStepData, DefaultRecordIsTheInvalidStep)
{
    const CalibrationStepData step;
    EXPECT_EQ(step.GetIndex(), 0u);
    EXPECT_EQ(step.GetTitle(), "Invalid");
    EXPECT_EQ(step.GetDescription(), "");
    EXPECT_EQ(step.GetDuration(), 0.0f);
    // A new command carries this default record until a calibrator fills it in, so a caller can
    // tell by the title that no step data has arrived.
    EXPECT_EQ(Command::CalibrationGetStepData(1, 0).GetStepData().GetTitle(), "Invalid");
}

TEST(CalibrationCommands, AnswerToTheirOwnIdAndTheBaseId)
{
    const Command::CalibrationStart start(1);
    EXPECT_TRUE(start.IsTypeID(Command::CalibrationStart::s_UniqueID));
    // Matching the base id as well lets a receiver recognise a calibration command with one check
    // before it asks for the exact kind.
    EXPECT_TRUE(start.IsTypeID(Command::BaseCalibrationCommand::s_UniqueID));
    EXPECT_FALSE(start.IsTypeID(Command::CalibrationStop::s_UniqueID));
    EXPECT_EQ(start.GetTypeName(), "CalibrationStart");
    EXPECT_EQ(start.GetCommandTarget(), Command::CalibrationCommandTarget::Calibrator);
    // Id and step index differ, 7 and 2, so swapped arguments would be noticed.
    EXPECT_EQ(Command::CalibrationStartStep(7, 2).GetID(), 7u);
    EXPECT_EQ(Command::CalibrationStartStep(7, 2).GetStepIndex(), 2u);
}

TEST(GloveCalibratorFactory, PicksTheCalibratorByFamily)
{
    HubraLite::Definitions::Settings::SettingsLocation location;
    HubraLite::Devices::DeviceService deviceService(location);
    struct Row
    {
        int family;
        bool withDevices;
        const std::type_info* expected; // null: no calibrator
    };
    // Families 2, 3 and 4 get a calibrator only with the device service, while 5, 6, 8 and 9 are
    // made without it. For 0, 1 and 10 there is none even when the service is given.
    const std::vector<Row> rows{
        {0, true, nullptr},
        {1, true, nullptr},
        {2, true, &typeid(Gloves::Tarvi2GloveCalibrator)},
        {2, false, nullptr},
        {3, true, &typeid(Gloves::Tarvi2GloveCalibrator)},
        {3, false, nullptr},
        {4, true, &typeid(Gloves::Tarvi3GloveCalibrator)},
        {4, false, nullptr},
        {5, false, &typeid(Gloves::VeldraGloveCalibrator)},
        {6, false, &typeid(Gloves::VeldraProGloveCalibrator)},
        {7, true, &typeid(Gloves::VeldraProGloveCalibrator)},
        {8, false, &typeid(Gloves::VeldraProGloveCalibrator)},
        {9, false, &typeid(Gloves::VeldraProGloveCalibrator)},
        {10, true, nullptr},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE("family " + std::to_string(row.family) + (row.withDevices ? " with" : " without") + " devices");
        FakeProfileStore store;
        auto calibrator = Gloves::BaseGloveCalibrator::Create(
            &store, row.withDevices ? &deviceService : nullptr,
            GloveEntry(s_Glove, static_cast<DeviceFamilyType>(row.family)));
        if (row.expected == nullptr)
        {
            EXPECT_EQ(calibrator, nullptr);
            continue;
        }
        ASSERT_NE(calibrator, nullptr);
        // Taking typeid of a reference to the base gives the type of the object actually made,
        // which is what the table names.
        const Gloves::BaseGloveCalibrator& created = *calibrator;
        EXPECT_EQ(typeid(created), *row.expected);
        EXPECT_EQ(calibrator->GetID(), s_Glove);
        EXPECT_FALSE(calibrator->CalibrationInProgress());
    }
}

TEST(GloveCalibratorBase, ProfileTypeFollowsTheFamily)
{
    const std::vector<std::pair<int, GloveProfileType>> rows{
        {2, GloveProfileType::Invalid}, {4, GloveProfileType::Invalid},  {5, GloveProfileType::Veldra},
        {6, GloveProfileType::VeldraPro}, {9, GloveProfileType::VeldraPro}, {0, GloveProfileType::Invalid},
    };
    for (const auto& [family, type] : rows)
    {
        SCOPED_TRACE(family);
        FakeProfileStore store;
        // The class is the same in every row, so the profile type must come from the family in the
        // entry and not from the class. The sender can be null because no command is run here.
        Gloves::Tarvi3GloveCalibrator calibrator(&store, GloveEntry(s_Glove, static_cast<DeviceFamilyType>(family)),
                                                 nullptr);
        EXPECT_EQ(calibrator.GetProfileType(), type);
    }
}

// No calibration is started in this test: the questions are answered while the calibrator is idle.
TEST(GloveCalibratorBase, AnswersStepCountAndStepDataAtAnyTime)
{
    FakeProfileStore store;
    auto calibrator = MakeTarvi3(store);
    KalvoTest::LogCapture log;

    auto count = std::make_shared<Command::CalibrationGetNumberOfSteps>(s_Glove);
    RunOnce(*calibrator, count);
    EXPECT_EQ(count->GetResult(), CommandResult::Succeeded);
    // Two steps mean that 0 and 1 are the valid indexes, so the 2 asked for below is the first one
    // past the end.
    EXPECT_EQ(count->GetNumberOfSteps(), 2u);

    auto first = std::make_shared<Command::CalibrationGetStepData>(s_Glove, 0);
    RunOnce(*calibrator, first);
    EXPECT_EQ(first->GetResult(), CommandResult::Succeeded);
    EXPECT_EQ(first->GetStepData().GetTitle(), "Slide your fingers from bottom to top");
    EXPECT_EQ(first->GetStepData().GetDuration(), 3.0f);

    auto past = std::make_shared<Command::CalibrationGetStepData>(s_Glove, 2);
    RunOnce(*calibrator, past);
    EXPECT_EQ(past->GetResult(), CommandResult::Failed);
    EXPECT_EQ(past->GetStepData().GetTitle(), "Invalid");
    // A step index past the end fails quietly: the record keeps its default and nothing is logged,
    // unlike the unknown command in the next test.
    EXPECT_TRUE(log.Lines().empty());
}

TEST(GloveCalibratorBase, UnknownCommandFailsWithAWarning)
{
    FakeProfileStore store;
    auto calibrator = MakeTarvi3(store);
    KalvoTest::LogCapture log;
    auto command = std::make_shared<KalvoTest::UnknownCommand>();
    RunOnce(*calibrator, command);
    EXPECT_EQ(command->GetResult(), CommandResult::Failed);
    EXPECT_TRUE(log.Contains("Calibration Service - Calibration 6699 could not process command 'UnknownCommand'!",
                             s_Warning));
    // The command is taken off the queue as it fails, so it cannot hold up later ones or log its
    // warning again on the next tick.
    EXPECT_FALSE(calibrator->HasCommands());
}

TEST(GloveCalibratorBase, DestroyingTheCalibratorAbortsItsQueuedCommands)
{
    FakeProfileStore store;
    auto calibrator = MakeTarvi3(store);
    auto command = std::make_shared<Command::CalibrationGetNumberOfSteps>(s_Glove);
    calibrator->EnqueueCommand(command);
    // Update has not run, so the command is still waiting. The test's own shared pointer keeps it
    // alive, and its result can be read after the calibrator is gone.
    calibrator.reset();
    EXPECT_EQ(command->GetResult(), CommandResult::Aborted);
}

TEST(GloveCalibratorBase, PerformedStepsKeepOrderWithoutDuplicates)
{
    FakeProfileStore store;
    auto calibrator = MakeTarvi3(store);
    EXPECT_FALSE(calibrator->HasPerformedAllCalibrationSteps());
    calibrator->AddPerformedCalibrationStep(1);
    // Adding step 1 again must neither list it twice nor let it count as the second of the two
    // steps.
    calibrator->AddPerformedCalibrationStep(1);
    EXPECT_EQ(calibrator->GetPerformedCalibrationSteps(), std::vector<uint16_t>{1});
    EXPECT_FALSE(calibrator->HasPerformedAllCalibrationSteps());
    calibrator->AddPerformedCalibrationStep(0);
    EXPECT_TRUE(calibrator->HasPerformedAllCalibrationSteps());
    // The list keeps the order in which the steps were added, so 1 stays in front of 0 and nothing
    // is sorted.
    EXPECT_EQ(calibrator->GetPerformedCalibrationSteps(), (std::vector<uint16_t>{1, 0}));
    // Step 5 was not added, so removing it changes nothing.
    calibrator->RemovePerformedCalibrationStep(5);
    calibrator->RemovePerformedCalibrationStep(1);
    EXPECT_EQ(calibrator->GetPerformedCalibrationSteps(), std::vector<uint16_t>{0});
    EXPECT_FALSE(calibrator->HasPerformedCalibrationStep(1));
    calibrator->ResetPerformedCalibrationSteps();
    EXPECT_TRUE(calibrator->GetPerformedCalibrationSteps().empty());
}

TEST(GloveCalibratorBase, SavesOnlyProfilesOfItsKind)
{
    FakeProfileStore store;
    store.AddUser(5);
    Gloves::VeldraProGloveCalibrator calibrator(&store, GloveEntry(s_Glove, DeviceFamilyType::VeldraProHaptics));
    store.ClearGloveProfiles();
    // Counted after construction, so that a save made while the calibrator was being built is not
    // blamed on the refused calls below.
    const int savesBefore = store.gloveSaves;

    // Both kinds share the GloveProfile base, so the compiler accepts either and the refusal has
    // to come at run time. After a refusal the profile still belongs to the test.
    std::unique_ptr<Profiles::GloveProfile> wrongKind(Profiles::Veldra::Profile::Default(Side::Right));
    EXPECT_FALSE(calibrator.SaveProfile(wrongKind.get()));
    EXPECT_FALSE(calibrator.SaveUserProfile(5, wrongKind.get()));
    EXPECT_EQ(store.gloveSaves, savesBefore);
    EXPECT_EQ(store.userSaves, 0);

    std::unique_ptr<Profiles::GloveProfile> rightKind(Profiles::VeldraPro::Profile::Default(Side::Right));
    // The profile is of the right kind here and user 0 is the reason for the refusal; 0 is also
    // what GetUserID gives when there is no user.
    EXPECT_FALSE(calibrator.SaveUserProfile(0, rightKind.get()));
    EXPECT_EQ(store.userSaves, 0);
    ASSERT_TRUE(calibrator.SaveUserProfile(5, rightKind.get()));
    // A successful save takes the profile over, so the test lets go of it without deleting it. Had
    // the save failed, the assertion would have ended the test first and the unique pointer would
    // still free it.
    rightKind.release();
    EXPECT_TRUE(calibrator.HasUserProfile(5));

    // The profile type for this family is Invalid, so even a sound VeldraPro profile matches
    // nothing and is not saved.
    FakeProfileStore flexStore;
    auto flex = MakeTarvi3(flexStore);
    std::unique_ptr<Profiles::GloveProfile> any(Profiles::VeldraPro::Profile::Default(Side::Right));
    EXPECT_FALSE(flex->SaveProfile(any.get()));
    EXPECT_EQ(flexStore.gloveSaves, 0);
}

TEST(GloveCalibratorBase, KeepsCopiesOfItsEntriesAndTheLatestFrame)
{
    FakeProfileStore store;
    auto calibrator = MakeTarvi3(store);
    EXPECT_EQ(calibrator->GetUserID(), 0u);
    // The entry was made without naming a side, and Right is what it then has; the replacement
    // below uses Left so that the change can be seen.
    EXPECT_EQ(calibrator->GetSide(), Side::Right);

    const UserLandscapeData user(9, "Nine", 0, 0, s_Glove);
    calibrator->CloneAndUpdateUserLandscapeData(&user);
    EXPECT_EQ(calibrator->GetUserID(), 9u);
    // Null is a valid argument and clears the user, taking the id from 9 back to 0.
    calibrator->CloneAndUpdateUserLandscapeData(nullptr);
    EXPECT_EQ(calibrator->GetUserID(), 0u);

    // The glove id stays the same and only the side differs, so the new side proves that the entry
    // was replaced.
    calibrator->CloneAndUpdateGloveLandscapeData(GloveEntry(s_Glove, DeviceFamilyType::Tarvi3, Side::Left));
    EXPECT_EQ(calibrator->GetSide(), Side::Left);

    calibrator->UpdateGloveData(MagneticFrame(s_Glove, CaptureStepPositions(0, 0), 1));
    calibrator->UpdateGloveData(MagneticFrame(s_Glove, CaptureStepPositions(0, 1), 2));
    ASSERT_NE(calibrator->GetGloveData(), nullptr);
    // The two frames carry the times 1 and 2 in microseconds, so a 2 here shows that the later
    // frame took the place of the earlier one.
    EXPECT_EQ(calibrator->GetGloveData()->GetGeneratedTime().time_since_epoch(), std::chrono::microseconds(2));
}
} // namespace
} // namespace BaseCalibratorTests
