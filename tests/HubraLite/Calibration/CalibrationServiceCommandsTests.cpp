/*
 * Drives a calibration service on its own thread and judges it from outside: by command results,
 * captured log lines, the calibrations file on disk and the profiles it hands to a recording
 * coordinator. The fixture starts the service in an emptied folder; a test then hands in device
 * and user landscapes and sends commands, either blocking through Run or with EnqueueCommand and
 * polling. Landscapes and file saves take effect at a moment the test cannot know, so tests poll
 * with WaitUntil before they build on them. The two longest tests feed synthetic sensor frames
 * through a whole capture, and hold a worker thread inside a log call to look at a command while
 * it is still pending.
 */
#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "HubraLite/Calibration/CalibrationService.h"
#include "HubraLite/Calibration/Command/CalibrationCommands.h"
#include "HubraLite/Calibration/Command/GloveProfileCommands.h"
#include "HubraLite/Coordinator/ICoordinatorInputs.h"
#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/CalibrationData.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Measurements.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Definitions/Landscape/UserLandscape.h"
#include "HubraLite/Definitions/Settings/BaseSettings.h"
#include "HubraLite/Definitions/Settings/CalibrationSettings.h"
#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/FileLoader/GloveProfileLoader.h"
#include "HubraLite/ICommand.h"
#include "SDKBase/Log.h"
#include "tests/HubraLite/Calibration/CalibratorTestSupport.h"
#include "tests/HubraLite/CommandWait.h"
#include "tests/HubraLite/Definitions/Calibration/SyntheticHand.h"
#include "tests/HubraLite/TestCommands.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace CalibrationServiceCommandsTests
{
namespace
{
namespace fs = std::filesystem;
namespace Definitions = HubraLite::Definitions;
namespace Command = HubraLite::Calibration::Command;
namespace Settings = HubraLite::Definitions::Settings;
using HubraLite::CommandResult;
using HubraLite::ICommand;
using HubraLite::Calibration::CalibrationService;
using Definitions::DeviceFamilyType;
using Definitions::PairedState;
using Definitions::Side;
using Definitions::Calibration::GloveProfile;
using Definitions::Calibration::GloveProfileType;
using KalvoTest::LogCapture;
using KalvoTest::ReturnsInTime;
using KalvoTest::WaitUntil;

// Severity the tests pass to LogCapture::Count to pick out error lines.
constexpr int s_Error = 3;
// The glove that Announce watches and that Users puts on s_User, so changing its role in a
// landscape affects both helpers.
constexpr uint32_t s_ProGlove = 0xA1;
constexpr uint32_t s_VeldraGlove = 0xB2;
constexpr uint32_t s_AdvertisedGlove = 0xC3;
constexpr uint32_t s_User = 0x51;

// Deletes whatever an earlier run left in the folder, so a test sees only files written during its
// own run. Calling it again for the same folder wipes the settings, so a test that prepares a file
// must keep the returned location instead.
Settings::SettingsLocation LocationIn(const std::string& folder)
{
    const std::string directory = KalvoTest::TempRoot() + "/" + folder + "/";
    fs::remove_all(directory);
    Settings::SettingsLocation location;
    location.SetDirectory(directory);
    return location;
}

// Reads the file afresh on each call, which lets a test poll until the service has saved. Returns
// null when nothing could be loaded or the settings are of another type, so callers check for null
// before looking inside.
std::unique_ptr<Settings::CalibrationSettings> StoredCalibrations(const Settings::SettingsLocation& location)
{
    std::unique_ptr<Settings::BaseSettings> stored(Settings::BaseSettings::LoadFromFile(
        location.GetSettingsFileName(Settings::SettingsType::Calibrations) + ".json", location));
    auto* calibrations = dynamic_cast<Settings::CalibrationSettings*>(stored.get());
    if (calibrations == nullptr)
    {
        return nullptr;
    }
    // Ownership moves only after the cast has succeeded; on the early return above, the base
    // pointer still owns the object and deletes it.
    stored.release();
    return std::unique_ptr<Settings::CalibrationSettings>(calibrations);
}

// Builds the entry in two steps: an empty one supplies the version, timestamp, update status and
// last-seen values, and the second fills in what the tests vary. The result comes from new as a
// raw pointer, and callers pass it straight to AddGlove.
Definitions::GloveLandscapeData* GloveEntry(uint32_t id, DeviceFamilyType family, Side side, PairedState paired)
{
    // The right side of the next assignment is built in full before the entry is overwritten, so
    // its getters still read the empty values.
    auto* entry = new Definitions::GloveLandscapeData(Definitions::GloveLandscapeData::CreateEmpty());
    *entry = Definitions::GloveLandscapeData(id, Definitions::DeviceClassType::Glove, family, side, false, paired, 0xD1,
                                             entry->GetHardwareVersion(), entry->GetFirmwareVersion(),
                                             entry->GetFirmwareTimestamp(), entry->GetUpdateStatus(), 100, 0, {},
                                             entry->GetLastSeen(), false);
    return entry;
}

// A paired VeldraPro right glove, a paired Veldra left glove and an
// advertised VeldraPro glove.
Definitions::DeviceLandscape ThreeGloves()
{
    Definitions::DeviceLandscape devices("devices");
    devices.AddGlove(GloveEntry(s_ProGlove, DeviceFamilyType::VeldraPro, Side::Right, PairedState::Paired));
    devices.AddGlove(GloveEntry(s_VeldraGlove, DeviceFamilyType::Veldra, Side::Left, PairedState::Paired));
    devices.AddGlove(GloveEntry(s_AdvertisedGlove, DeviceFamilyType::VeldraPro, Side::Left, PairedState::Advertising));
    return devices;
}

// Only s_User wears a glove; other IDs get glove 0. For example, Users(false, {0x51, 0x52}) puts
// glove 0xA1 on user 0x51 and none on 0x52.
Definitions::UserLandscape Users(bool autoAssignment, std::vector<uint32_t> ids)
{
    Definitions::UserLandscape users("users", autoAssignment);
    for (const uint32_t id : ids)
    {
        users.AddUserLandscapeData(new Definitions::UserLandscapeData(id, "user", 0xD1, 0, id == s_User ? s_ProGlove : 0));
    }
    return users;
}

// Default returns a raw pointer that the caller must own, so it is wrapped at once.
std::unique_ptr<GloveProfile> ProProfile(Side side)
{
    return std::unique_ptr<GloveProfile>(Definitions::Calibration::VeldraPro::Profile::Default(side));
}

// What the service hands the coordinator.
//
// Threads: called on the service's thread, read by the test; the mutex guards
// the lists.
class RecordingCoordinator : public HubraLite::Coordinator::ICoordinatorInputs
{
public:
    void CloneAndAddGloveData(const Definitions::Glove*) override {}
    // The recorder takes ownership of the profile it is handed and keeps it until the fixture or
    // test ends.
    void AddGloveProfile(uint32_t gloveID, GloveProfile* profile) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_GloveProfiles.emplace_back(gloveID, std::unique_ptr<GloveProfile>(profile));
    }
    void AddUserGloveProfile(uint32_t userID, GloveProfile* profile) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_UserProfiles.emplace_back(userID, std::unique_ptr<GloveProfile>(profile));
    }
    void AddTrackerData(Definitions::Tracker*) override {}
    void AddGestureData(Definitions::GestureStream*) override {}
    uint32_t LoadSkeleton(Definitions::Skeleton*, uint32_t& id) override
    {
        id = 0;
        return 1;
    }
    uint32_t UnloadSkeleton(uint32_t) override { return 13; }

    // Returns IDs in the order the profiles arrived and keeps repeats, so a glove that was given a
    // default and then a computed profile appears twice. The list is copied under the lock because
    // the service thread may still be adding to it.
    std::vector<uint32_t> GloveIDs() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::vector<uint32_t> ids;
        for (const auto& entry : m_GloveProfiles)
        {
            ids.push_back(entry.first);
        }
        return ids;
    }
    std::vector<uint32_t> UserIDs() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::vector<uint32_t> ids;
        for (const auto& entry : m_UserProfiles)
        {
            ids.push_back(entry.first);
        }
        return ids;
    }

private:
    // Mutable so that the const getters can lock it.
    mutable std::mutex m_Mutex;
    std::vector<std::pair<uint32_t, std::unique_ptr<GloveProfile>>> m_GloveProfiles;
    std::vector<std::pair<uint32_t, std::unique_ptr<GloveProfile>>> m_UserProfiles;
};

// The service with its tick planning in reach of the tests.
class PlannedCalibrationService : public CalibrationService
{
public:
    using CalibrationService::CalibrationService;
    using CalibrationService::GetSecondsUntilNextDuty;
};

// Owns the service and the coordinator it reports to. A test calls Start first, with a folder name
// of its own; tests that need no running service, or build their own, leave m_Service null.
class CalibrationServiceCommands : public ::testing::Test
{
protected:
    // The coordinator is set before the service starts, because stored profiles are forwarded
    // during start-up and would otherwise have nowhere to go.
    void Start(const std::string& folder)
    {
        m_Location = LocationIn(folder);
        m_Service = std::make_unique<PlannedCalibrationService>(m_Location);
        m_Service->SetCoordinatorServicePtr(&m_Coordinator);
        m_Service->Start();
    }

    // The pointer is null for tests that never called Start. A test may already have stopped the
    // service itself, so Stop has to bear a second call.
    void TearDown() override
    {
        if (m_Service != nullptr)
        {
            m_Service->Stop(true);
        }
    }

    // Hands in the landscape pieces and waits until the calibrators follow
    // them (the step count of the glove answers or not).
    void Announce(const Definitions::DeviceLandscape& devices)
    {
        m_Service->CloneAndAddLandscape(&devices);
        // Watches only s_ProGlove: a landscape that lists it waits for its calibrator to appear,
        // one that does not waits for it to be gone. Tests that depend on another glove check that
        // one themselves. A failed assertion here leaves only this helper, and the calling test
        // goes on.
        ASSERT_TRUE(WaitUntil([&] { return HasCalibrator(s_ProGlove) == (devices.GetGloves().count(s_ProGlove) != 0); }));
    }

    // Uses the step count as a probe, since that command fails for a glove without a calibrator.
    // It blocks for one command round trip, so it can serve as a polling condition.
    bool HasCalibrator(uint32_t gloveID)
    {
        auto command = std::make_shared<Command::CalibrationGetNumberOfSteps>(gloveID);
        // A probe that fails writes an error line; capturing it here takes in the expected errors
        // of repeated polling.
        LogCapture quiet;
        return Run(command) == CommandResult::Succeeded;
    }

    // Blocks until the service has run the command or the time is up. A timeout is recorded as a
    // test failure, but the current result is still returned, so the caller's own check runs as
    // well. Do not use it for a command that needs further input from the test thread to finish.
    CommandResult Run(const std::shared_ptr<ICommand>& command)
    {
        EXPECT_TRUE(ReturnsInTime(*m_Service, command));
        return command->GetResult();
    }

    Settings::SettingsLocation m_Location;
    RecordingCoordinator m_Coordinator;
    // Declared after the coordinator so that it is destroyed first: the service holds a plain
    // pointer to m_Coordinator.
    std::unique_ptr<PlannedCalibrationService> m_Service;
};
} // namespace

// Covers two refusals with different causes: a command type the service does not handle, and a
// calibration command for a glove it does not know. Each block has its own LogCapture, so lines of
// the first case do not enter the counts of the second.
TEST_F(CalibrationServiceCommands, CommandsOfOtherFamiliesAndUnknownGlovesFailWithOneErrorLine)
{
    Start("routing");
    {
        LogCapture log;
        auto foreign = std::make_shared<KalvoTest::TestCommand>();
        EXPECT_EQ(Run(foreign), CommandResult::Failed);
        EXPECT_EQ(log.Count(fmt::format("ProcessCommandQueue - Commmand type ID {} is not supported in the "
                                        "calibration service!",
                                        KalvoTest::TestCommand::s_UniqueID),
                            s_Error),
                  1u);
        EXPECT_EQ(log.Count("", s_Error), 1u);
    }
    {
        LogCapture log;
        EXPECT_EQ(Run(std::make_shared<Command::CalibrationStart>(0x1A2B)), CommandResult::Failed);
        // The device ID is logged in upper-case hexadecimal without a prefix, so 0x1A2B must
        // appear as 1A2B.
        EXPECT_EQ(log.Count("ProcessCommandQueue - Device 1A2B for Command 'CalibrationStart' does not exist!",
                            s_Error),
                  1u);
        EXPECT_EQ(log.Count("", s_Error), 1u);
    }
}

// Follows one glove through pairing, unpairing and removal, and uses the second glove to show that
// a change to one calibrator leaves the other in place.
TEST_F(CalibrationServiceCommands, PairedGlovesGetACalibratorUntilTheyLeaveOrUnpair)
{
    Start("calibrators");
    // No landscape has arrived yet, so this rules out a calibrator that exists from the start.
    EXPECT_FALSE(HasCalibrator(s_ProGlove));

    const Definitions::DeviceLandscape devices = ThreeGloves();
    Announce(devices);
    auto steps = std::make_shared<Command::CalibrationGetNumberOfSteps>(s_ProGlove);
    EXPECT_EQ(Run(steps), CommandResult::Succeeded);
    EXPECT_GT(steps->GetNumberOfSteps(), 0u);
    EXPECT_TRUE(HasCalibrator(s_VeldraGlove));
    EXPECT_FALSE(HasCalibrator(s_AdvertisedGlove));

    // Unpaired: the calibrator goes with the next landscape.
    Definitions::DeviceLandscape unpaired = ThreeGloves();
    // Relies on an entry with the same ID taking the place of the paired one that ThreeGloves
    // added.
    unpaired.AddGlove(GloveEntry(s_ProGlove, DeviceFamilyType::VeldraPro, Side::Right, PairedState::Advertising));
    // Announce would not do here: glove 0xA1 is still listed, so it would wait for a calibrator to
    // appear, while this test waits for it to vanish.
    m_Service->CloneAndAddLandscape(&unpaired);
    EXPECT_TRUE(WaitUntil([&] { return !HasCalibrator(s_ProGlove); }));
    EXPECT_TRUE(HasCalibrator(s_VeldraGlove));

    // Gone from the landscape.
    Definitions::DeviceLandscape empty("devices");
    m_Service->CloneAndAddLandscape(&empty);
    EXPECT_TRUE(WaitUntil([&] { return !HasCalibrator(s_VeldraGlove); }));
}

TEST_F(CalibrationServiceCommands, PairedGlovesThatNobodyCalibratesLetTheServiceSleep)
{
    // Calibrators exist for every paired glove; only their commands need a
    // tick every interval, so idle calibrators must not keep the service
    // waking a thousand times a second.
    Start("sleeping");
    const Definitions::DeviceLandscape devices = ThreeGloves();
    Announce(devices);
    // Announce has only waited for the other glove. Without this check the planning below could be
    // read before both calibrators exist.
    ASSERT_TRUE(HasCalibrator(s_VeldraGlove));
    // Read on this thread once the service thread has ended; the calibrators
    // stay until a landscape removes them.
    m_Service->Stop(true);
    // A result of zero would mean that a tick is due at once, which is what idle calibrators must
    // not cause.
    EXPECT_GT(m_Service->GetSecondsUntilNextDuty(), 0.0);
}

// Refused loads come first, so that the coordinator's list can be compared before and after; then
// come accepted loads, the saved file, and lookups with and without a calibrator.
TEST_F(CalibrationServiceCommands, GloveProfileLoadChecksTheGloveAndStoresAValidProfile)
{
    Start("load");
    Announce(ThreeGloves());

    const auto veldra = std::unique_ptr<GloveProfile>(Definitions::Calibration::Veldra::Profile::Default(Side::Left));
    // One refused load: the glove it is aimed at, the profile offered and the error line expected.
    struct Case
    {
        const char* name;
        uint32_t glove;
        const GloveProfile* profile;
        const char* error;
    };
    const auto rightPro = ProProfile(Side::Right);
    const auto leftPro = ProProfile(Side::Left);
    // Each row breaks a single condition. The advertised glove is a left VeldraPro, so the left
    // profile would fit it if it had a calibrator. The Pro glove is a right one, so only the side
    // is wrong. The Veldra glove is a left one, so only the family is wrong.
    const Case cases[] = {
        {"no calibrator", s_AdvertisedGlove, leftPro.get(), "Function - No available glove found"},
        {"side", s_ProGlove, leftPro.get(), "Function - Could not add profile, glove side does not match"},
        {"family", s_VeldraGlove, leftPro.get(), "Function - Could not add profile, glove family does not match"},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        LogCapture log;
        EXPECT_EQ(Run(std::make_shared<Command::GloveProfileLoad>(testCase.glove, testCase.profile)),
                  CommandResult::Failed);
        EXPECT_EQ(log.Count(testCase.error, s_Error), 1u);
        EXPECT_EQ(log.Count("", s_Error), 1u);
    }
    // The capture calibrators gave their gloves default profiles when they
    // were made; the refused loads added nothing.
    std::vector<uint32_t> forwarded = m_Coordinator.GloveIDs();
    // Compared without order, because the test does not fix which of the two calibrators is made
    // first.
    EXPECT_THAT(forwarded, ::testing::UnorderedElementsAre(s_ProGlove, s_VeldraGlove));

    // Fitting profiles are stored, saved and copied to the coordinator.
    EXPECT_EQ(Run(std::make_shared<Command::GloveProfileLoad>(s_ProGlove, rightPro.get())), CommandResult::Succeeded);
    EXPECT_EQ(Run(std::make_shared<Command::GloveProfileLoad>(s_VeldraGlove, veldra.get())), CommandResult::Succeeded);
    // The two loads ran one after the other, so their order is known. The expected list is the two
    // defaults in whatever order they came, then 0xA1, then 0xB2.
    forwarded.insert(forwarded.end(), {s_ProGlove, s_VeldraGlove});
    EXPECT_EQ(m_Coordinator.GloveIDs(), forwarded);
    // The command's result does not tell when the file is written, so the file is polled. Profiles
    // are kept by glove ID, so two defaults and two loads for two gloves leave two entries, not
    // four.
    EXPECT_TRUE(WaitUntil([&] {
        const auto stored = StoredCalibrations(m_Location);
        return stored != nullptr && stored->GetGloveProfilePtrs().size() == 2;
    }));

    auto get = std::make_shared<Command::GloveProfileGet>(s_ProGlove);
    EXPECT_EQ(Run(get), CommandResult::Succeeded);
    // Each call returns a profile that the caller owns. Two calls must give two objects, or both
    // owners would delete the same one.
    const std::unique_ptr<GloveProfile> first(get->GetGloveProfile());
    const std::unique_ptr<GloveProfile> second(get->GetGloveProfile());
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->GetProfileType(), GloveProfileType::VeldraPro);
    EXPECT_EQ(first->GetSide(), Side::Right);

    // Lookups need no calibrator: the glove may have gone.
    Definitions::DeviceLandscape empty("devices");
    // Waits until the calibrator of s_ProGlove is gone, so the lookup that follows can only be
    // answered from the stored profiles.
    Announce(empty);
    EXPECT_EQ(Run(std::make_shared<Command::GloveProfileGet>(s_ProGlove)), CommandResult::Succeeded);
    LogCapture log;
    // This glove was never paired and its load was refused, so no profile was ever stored for it.
    EXPECT_EQ(Run(std::make_shared<Command::GloveProfileGet>(s_AdvertisedGlove)), CommandResult::Failed);
    EXPECT_EQ(log.Count("Function - Could not find profile for glove", s_Error), 1u);
}

// Walks a user through the life of a collection: missing, withheld under automatic assignment,
// created, filled, and removed when the user leaves the landscape.
TEST_F(CalibrationServiceCommands, UserProfilesNeedACollectionWhichTheUserLandscapeKeeps)
{
    Start("users");
    std::vector<uint32_t> reported;
    const auto profile = ProProfile(Side::Right);
    {
        LogCapture log;
        // User 0 is refused outright as an invalid ID. User 0x51 in the next load is a valid ID
        // without a collection, so that command gets as far as storing the profile and fails there
        // with a different message.
        EXPECT_EQ(Run(std::make_shared<Command::GloveProfileLoadForUser>(0, profile.get())), CommandResult::Failed);
        EXPECT_EQ(log.Count("Function - Could not add profile, User ID is invalid", s_Error), 1u);
        EXPECT_EQ(Run(std::make_shared<Command::GloveProfileLoadForUser>(s_User, profile.get())),
                  CommandResult::Failed);
        EXPECT_EQ(log.Count("Finish - Could not add profile to user", s_Error), 1u);
    }

    // Automatic assignment on: no collection is made.
    Announce(ThreeGloves());
    const Definitions::UserLandscape automatic = Users(true, {s_User});
    m_Service->CloneAndAddLandscape(&automatic);
    {
        LogCapture quiet;
        EXPECT_EQ(Run(std::make_shared<Command::GloveProfileLoadForUser>(s_User, profile.get())),
                  CommandResult::Failed);
    }

    // Off: listed users get a collection.
    const Definitions::UserLandscape listed = Users(false, {s_User, 0x52});
    // Both listed users must have a collection in the file before the next load; without the wait,
    // the load could run first and fail.
    m_Service->CloneAndAddLandscape(&listed);
    EXPECT_TRUE(WaitUntil([&] {
        const auto stored = StoredCalibrations(m_Location);
        return stored != nullptr && stored->GetUserProfileCollectionsPtr().size() == 2;
    }));
    EXPECT_EQ(Run(std::make_shared<Command::GloveProfileLoadForUser>(s_User, profile.get())),
              CommandResult::Succeeded);
    // The glove's calibrator gave its new wearer a default profile first.
    EXPECT_EQ(m_Coordinator.UserIDs(), (std::vector<uint32_t>{s_User, s_User}));

    auto get = std::make_shared<Command::GloveProfileGetForUser>(s_User, Side::Right, GloveProfileType::VeldraPro);
    EXPECT_EQ(Run(get), CommandResult::Succeeded);
    // The temporary pointer owns the returned copy and frees it at the end of the statement.
    EXPECT_NE(std::unique_ptr<GloveProfile>(get->GetGloveProfile()), nullptr);
    {
        LogCapture log;
        // Only a right profile exists for this user, so asking for the left one shows that the
        // side is part of the lookup.
        EXPECT_EQ(Run(std::make_shared<Command::GloveProfileGetForUser>(s_User, Side::Left, GloveProfileType::VeldraPro)),
                  CommandResult::Failed);
        EXPECT_EQ(log.Count("Function - Could not find profile of type and side for user", s_Error), 1u);
    }

    // A user who leaves the landscape loses the collection and its profiles.
    const Definitions::UserLandscape fewer = Users(false, {0x52});
    m_Service->CloneAndAddLandscape(&fewer);
    EXPECT_TRUE(WaitUntil([&] {
        const auto stored = StoredCalibrations(m_Location);
        // The size alone would not tell which user was dropped, so the missing one is checked by
        // ID.
        return stored != nullptr && stored->GetUserProfileCollectionsPtr().size() == 1 &&
               stored->GetUserProfileCollectionPtr(s_User) == nullptr;
    }));
    LogCapture quiet;
    EXPECT_EQ(Run(std::make_shared<Command::GloveProfileGetForUser>(s_User, Side::Right, GloveProfileType::VeldraPro)),
              CommandResult::Failed);
}

// Writes a calibrations file first and then starts a service on it, to see that what was stored is
// reported without any landscape or command.
TEST_F(CalibrationServiceCommands, StoredProfilesGoToTheCoordinatorAndTheCallbackAtStart)
{
    // The location is made once and kept. The fixture's Start would empty the folder again and
    // delete the file prepared below.
    const Settings::SettingsLocation location = LocationIn("forwarding");
    {
        std::unique_ptr<Settings::BaseSettings> stored(
            Settings::BaseSettings::LoadOrCreate(Settings::SettingsType::Calibrations, location));
        auto* calibrations = dynamic_cast<Settings::CalibrationSettings*>(stored.get());
        ASSERT_NE(calibrations, nullptr);
        // The settings take over the released profiles. The user's collection is created before
        // profiles are added to that user.
        calibrations->AddGloveProfile(s_ProGlove, ProProfile(Side::Right).release());
        calibrations->CreateUserProfileCollection(s_User);
        calibrations->AddGloveProfileToUser(s_User, ProProfile(Side::Right).release());
        calibrations->AddGloveProfileToUser(s_User, ProProfile(Side::Left).release());
        // Must succeed before the service is built, since the file is the only thing that passes
        // between the two.
        ASSERT_TRUE(calibrations->Save());
    }

    CalibrationService service(location);
    RecordingCoordinator coordinator;
    service.SetCoordinatorServicePtr(&coordinator);
    std::mutex mutex;
    std::vector<std::pair<uint32_t, Side>> called;
    // Runs on the service's side, so the list is locked. Only the side is copied out, and the
    // profile pointer is not kept beyond the call. Registering before Start makes sure the first
    // report is not missed.
    service.RegisterOnUserProfileUpdated([&](unsigned int user, const GloveProfile* profile) {
        std::lock_guard<std::mutex> lock(mutex);
        called.emplace_back(user, profile->GetSide());
    });
    service.Start();
    EXPECT_TRUE(WaitUntil([&] { return coordinator.UserIDs().size() == 2; }));
    // The coordinator, mutex and list are declared after the service and so are destroyed before
    // it. Ending the service thread here keeps it from using them afterwards, and leaves the lists
    // final for the checks below.
    service.Stop(true);
    EXPECT_EQ(coordinator.GloveIDs(), (std::vector<uint32_t>{s_ProGlove}));
    EXPECT_EQ(coordinator.UserIDs(), (std::vector<uint32_t>{s_User, s_User}));
    std::lock_guard<std::mutex> lock(mutex);
    // The coordinator's list shows the same user twice and cannot tell the two profiles apart; the
    // callback adds the side, in the order in which they were stored.
    EXPECT_EQ(called, (std::vector<std::pair<uint32_t, Side>>{{s_User, Side::Right}, {s_User, Side::Left}}));
}

// The glove has no profile, so the lookup fails; here a failed result is the proof that the
// service took the command up and ran it.
TEST_F(CalibrationServiceCommands, EnqueueCommandReturnsAtOnceAndTheServiceRunsTheCommandLater)
{
    Start("enqueue");
    auto command = std::make_shared<Command::GloveProfileGet>(s_ProGlove);
    LogCapture quiet;
    EXPECT_TRUE(m_Service->EnqueueCommand(command));
    // Success of EnqueueCommand says only that the command was queued. The result is read after
    // the command reports that it has finished.
    EXPECT_TRUE(WaitUntil([&] { return command->IsFinished(); }));
    EXPECT_EQ(command->GetResult(), CommandResult::Failed);

    // A wait of no time returns before the command has run.
    auto timed = std::make_shared<Command::GloveProfileGet>(s_ProGlove);
    m_Service->EnqueueAndWaitForCommand(timed, 0.0);
    // The command stays queued although the wait was given up, so it still has to finish.
    EXPECT_TRUE(WaitUntil([&] { return timed->IsFinished(); }));
}

// Needs no service: the commands are built and questioned directly.
TEST_F(CalibrationServiceCommands, ProfileCommandsAnswerToTheirOwnAndTheBaseTypeID)
{
    const auto profile = ProProfile(Side::Right);
    const Command::CalibrationStart start(1);
    EXPECT_TRUE(start.IsTypeID(Command::CalibrationStart::s_UniqueID));
    // A command answers to the shared base ID as well as its own, but not to that of a sibling
    // command, so a dispatcher can test for the group first and the exact type later.
    EXPECT_TRUE(start.IsTypeID(Command::BaseCalibrationCommand::s_UniqueID));
    EXPECT_FALSE(start.IsTypeID(Command::CalibrationStop::s_UniqueID));

    const Command::GloveProfileLoad load(1, profile.get());
    EXPECT_TRUE(load.IsTypeID(Command::BaseCalibrationCommand::s_UniqueID));
    EXPECT_EQ(load.GetTypeName(), "GloveProfileLoad");
    EXPECT_EQ(load.GetCommandTarget(), Command::CalibrationCommandTarget::Service);
    // The command keeps its own copy and hands out new ones.
    const std::unique_ptr<GloveProfile> copy(load.GetGloveProfile());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), profile.get());

    const Command::GloveProfileGetForUser get(s_User, Side::Left, GloveProfileType::Veldra);
    EXPECT_EQ(get.GetID(), s_User);
    EXPECT_EQ(get.GetSide(), Side::Left);
    EXPECT_EQ(get.GetProfileType(), GloveProfileType::Veldra);
    // The command has not been run, so there is no profile to hand out yet.
    EXPECT_EQ(std::unique_ptr<GloveProfile>(get.GetGloveProfile()), nullptr);
}

namespace
{
// Turns a profile into its file form so that two profiles can be compared by content rather than
// by address. A failed conversion is recorded as a test failure, and whatever bytes there are
// still come back.
std::vector<unsigned char> BytesOf(const GloveProfile* profile)
{
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(HubraLite::FileLoader::GloveProfileLoader::ToFile(profile, bytes));
    return bytes;
}

// How long a capture step may take to see its frames on a loaded machine: the
// finger motion needs at least 1320 of them, one per poll.
constexpr std::chrono::milliseconds s_CaptureDeadline{120000};
} // namespace

// Both capture lines through the service alone: a glove announced as paired and
// worn by a user (automatic assignment off), frames of a known hand handed in
// while each step runs, and the real calibration mathematics. Finish stores
// the computed profile for the glove and its wearer, hands it to the
// coordinator and saves it in the calibrations file.
TEST_F(CalibrationServiceCommands, CaptureCalibrationsOfBothLinesRunToFinishAndStoreTheirProfiles)
{
    // A right glove with an ID of its own, because both hands captured here are right hands while
    // s_VeldraGlove stands for a left glove elsewhere.
    constexpr uint32_t s_RightVeldra = 0xB4;
    constexpr uint32_t s_VeldraUser = 0x52;
    // What differs between the two product lines; the loop below runs the same capture for each.
    struct Line
    {
        const char* name;
        uint32_t glove;
        DeviceFamilyType family;
        uint32_t user;
        GloveProfileType type;
        SyntheticHand::KnownHandCalibration hand;
    };
    const std::vector<Line> lines{
        {"Veldra", s_RightVeldra, DeviceFamilyType::Veldra, s_VeldraUser, GloveProfileType::Veldra,
         SyntheticHand::KnownHandCalibration::Veldra()},
        {"VeldraPro", s_ProGlove, DeviceFamilyType::VeldraPro, s_User, GloveProfileType::VeldraPro,
         SyntheticHand::KnownHandCalibration::Pro()},
    };

    Start("capture");
    Definitions::DeviceLandscape devices("devices");
    Definitions::UserLandscape users("users", false);
    for (const Line& line : lines)
    {
        devices.AddGlove(GloveEntry(line.glove, line.family, Side::Right, PairedState::Paired));
        users.AddUserLandscapeData(new Definitions::UserLandscapeData(line.user, line.name, 0xD1, 0, line.glove));
    }
    // This call has no wait of its own; the loop below polls for the wearer's default profile
    // before it starts a capture.
    m_Service->CloneAndAddLandscape(&users);
    Announce(devices);
    // Announce has only waited for the VeldraPro glove, so the other calibrator is checked here.
    ASSERT_TRUE(HasCalibrator(s_RightVeldra));

    // Shared by both lines and never reset, so timestamps keep rising: the first frame gets 1000,
    // the second 2000, and the second line goes on from where the first ended.
    int64_t time = 0;
    for (const Line& line : lines)
    {
        SCOPED_TRACE(line.name);
        // The glove and its new wearer hold default profiles.
        std::vector<unsigned char> defaultBytes;
        // The defaults must be in place before the capture starts: the counts at the end expect
        // exactly one default and one computed profile per wearer.
        ASSERT_TRUE(WaitUntil([&] {
            auto get = std::make_shared<Command::GloveProfileGetForUser>(line.user, Side::Right, line.type);
            LogCapture quiet;
            return Run(get) == CommandResult::Succeeded;
        }));
        {
            auto get = std::make_shared<Command::GloveProfileGet>(line.glove);
            ASSERT_EQ(Run(get), CommandResult::Succeeded);
            const std::unique_ptr<GloveProfile> profile(get->GetGloveProfile());
            // Kept to show later that finishing replaced the default with something else.
            defaultBytes = BytesOf(profile.get());
        }

        ASSERT_EQ(Run(std::make_shared<Command::CalibrationStart>(line.glove)), CommandResult::Succeeded);
        // Steps run in order, and each must succeed before the next is started.
        for (uint32_t step = 0; step < line.hand.GetStepCount(); ++step)
        {
            SCOPED_TRACE(step);
            auto command = std::make_shared<Command::CalibrationStartStep>(line.glove, step);
            // Queued rather than passed to Run: the step ends only after enough frames have
            // arrived, and they come from this thread, which Run would block.
            ASSERT_TRUE(m_Service->EnqueueCommand(command));
            size_t frame = 0;
            // Hands in one frame per tick until the step finishes. At 1320 frames, the deadline of
            // 120000 ms leaves about 90 ms for each.
            const bool captured = KalvoTest::TickUntil(
                [&] {
                    const auto glove = KalvoTest::Calibrators::SensorFrame(line.glove, line.family,
                                                                           line.hand.Frame(step, frame++), time += 1000);
                    // The frame is freed when the lambda returns, so the service has to work on
                    // its own copy.
                    m_Service->CloneAndAddGloveData(glove.get());
                },
                [&] { return command->IsFinished(); }, s_CaptureDeadline);
            ASSERT_TRUE(captured);
            ASSERT_EQ(command->GetResult(), CommandResult::Succeeded);
        }

        auto finish = std::make_shared<Command::CalibrationFinish>(line.glove);
        // Finishing does the full calculation, so it gets the long capture deadline instead of the
        // one inside Run.
        ASSERT_TRUE(m_Service->EnqueueCommand(finish));
        ASSERT_TRUE(WaitUntil([&] { return finish->IsFinished(); }, s_CaptureDeadline));
        EXPECT_EQ(finish->GetResult(), CommandResult::Succeeded);

        // Read back: the glove and its wearer hold the same computed profile.
        auto glove = std::make_shared<Command::GloveProfileGet>(line.glove);
        ASSERT_EQ(Run(glove), CommandResult::Succeeded);
        const std::unique_ptr<GloveProfile> stored(glove->GetGloveProfile());
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->GetProfileType(), line.type);
        const std::vector<unsigned char> storedBytes = BytesOf(stored.get());
        // Without this check the comparisons below would also hold if the default profile had
        // simply stayed in place.
        EXPECT_NE(storedBytes, defaultBytes);
        auto user = std::make_shared<Command::GloveProfileGetForUser>(line.user, Side::Right, line.type);
        ASSERT_EQ(Run(user), CommandResult::Succeeded);
        const std::unique_ptr<GloveProfile> userProfile(user->GetGloveProfile());
        EXPECT_EQ(BytesOf(userProfile.get()), storedBytes);

        // And in the calibrations file, once the service has saved it.
        EXPECT_TRUE(WaitUntil([&] {
            const auto file = StoredCalibrations(m_Location);
            if (file == nullptr)
            {
                return false;
            }
            const auto& saved = file->GetGloveProfilePtrs();
            const auto found = saved.find(line.glove);
            // The contents are compared, not just the presence of an entry, because the file may
            // still hold the default profile from before the capture.
            return found != saved.end() && BytesOf(found->second) == storedBytes;
        }));
    }
    // Each computed profile also went to the coordinator, for the glove and
    // for the wearer (after the defaults at creation).
    const std::vector<uint32_t> gloves = m_Coordinator.GloveIDs();
    const std::vector<uint32_t> wearers = m_Coordinator.UserIDs();
    for (const Line& line : lines)
    {
        // Two entries each: the default given when the calibrator was made and the computed
        // profile from the finish command.
        EXPECT_EQ(std::count(gloves.begin(), gloves.end(), line.glove), 2) << line.name;
        EXPECT_EQ(std::count(wearers.begin(), wearers.end(), line.user), 2) << line.name;
    }
}
} // namespace CalibrationServiceCommandsTests

namespace CalibrationServiceCommandsTests
{
namespace
{
namespace Pro = Definitions::Calibration::VeldraPro;

// Collects the log lines like LogCapture, and holds the thread that writes a
// line containing the fragment inside the log call until Release: a way to
// keep a worker thread at a known point without sleeping.
//
// Threads: lines come from any thread; the mutex guards the state, the
// condition wakes both the waiting test and the held thread.
class HoldingLog
{
public:
    // The state is static, so what an earlier instance left behind is cleared before the callback
    // is registered. For the same reason only one instance may exist at a time.
    explicit HoldingLog(std::string fragment)
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        s_Fragment = std::move(fragment);
        s_Lines.clear();
        s_Held = false;
        s_Released = false;
        // The callback is registered as an untyped pointer, so the compiler cannot check OnLog's
        // signature; it has to stay as the log expects it.
        KalvoSDK::Log::RegisterCallback(reinterpret_cast<void*>(&HoldingLog::OnLog));
    }
    // Releases before it unregisters, so that a held thread can leave even when the test ended
    // early on a failed assertion.
    ~HoldingLog()
    {
        Release();
        KalvoSDK::Log::RegisterCallback(nullptr);
    }
    HoldingLog(const HoldingLog&) = delete;
    HoldingLog& operator=(const HoldingLog&) = delete;

    // Whether a thread reached the line within the time.
    bool WaitUntilHeld(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(s_Mutex);
        // The condition is tested before waiting, so a thread that was caught earlier is noticed
        // at once. The result is false when the time runs out with no thread held.
        return s_Changed.wait_for(lock, timeout, [] { return s_Held; });
    }
    // Stays in force: matching lines that come later are recorded but no longer held. The flag is
    // set under the mutex so that a thread about to wait cannot miss the wake-up.
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(s_Mutex);
            s_Released = true;
        }
        s_Changed.notify_all();
    }
    // Includes the line whose writer is being held, since lines are stored before the hold.
    size_t Count(const std::string& fragment) const
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        return static_cast<size_t>(std::count_if(s_Lines.begin(), s_Lines.end(), [&](const std::string& line) {
            return line.find(fragment) != std::string::npos;
        }));
    }

private:
    // Runs on whichever thread writes the log line. A plain function pointer carries no object,
    // which is why this function and all it touches are static.
    static void OnLog(int /*severity*/, const char* text, uint32_t length)
    {
        std::unique_lock<std::mutex> lock(s_Mutex);
        // Built from the given length, so the text needs no terminator.
        s_Lines.emplace_back(text, length);
        if (s_Lines.back().find(s_Fragment) == std::string::npos)
        {
            return;
        }
        s_Held = true;
        s_Changed.notify_all();
        // Waiting gives up the mutex, so while one thread is held, others can still record lines
        // and the test can still count them.
        s_Changed.wait(lock, [] { return s_Released; });
    }

    static inline std::mutex s_Mutex;
    static inline std::condition_variable s_Changed;
    static inline std::string s_Fragment;
    static inline std::vector<std::string> s_Lines;
    static inline bool s_Held = false;
    static inline bool s_Released = false;
};

// A VeldraPro profile with the four captures of a known hand and
// measurements that ask for the profile to be computed again from them. Its
// fingers and thumb are the line's average hand, not those the captures and
// measurements give.
std::unique_ptr<GloveProfile> RecalculatedProProfile()
{
    // The captures describe one particular hand, while the fingers copied below belong to the
    // default profile. A recalculation therefore has to change the result.
    const SyntheticHand::ProCaptures captures = SyntheticHand::MakeProCaptures(SyntheticHand::MakeProHand(), 240,
                                                                               0.0005f);
    const std::unique_ptr<Pro::Profile> average(Pro::Profile::Default(Side::Right));
    std::array<Pro::FingerProfile*, Pro::Profile::s_FingerCount> fingers{};
    for (size_t i = 0; i < fingers.size(); ++i)
    {
        // Cloned because the new profile needs fingers of its own; the default profile deletes its
        // own when this function returns.
        fingers[i] = average->GetFingerPtrs()[i]->Clone();
    }
    // The leading true in the measurements is the request to compute the profile again. The
    // captures are copied into new objects, so nothing in the result refers to locals of this
    // function.
    return std::make_unique<Pro::Profile>(
        average->GetInitTimestamp(), Side::Right, average->GetWristPosition(), average->GetWristRotationOffset(),
        fingers, average->GetThumbPtr()->Clone(),
        new Pro::Measurements(true, 0.19f, 0.097f, 0.07f,
                              {new Pro::FingerMeasurements(0.1f, 0.07f, 0.04f, 0.022f, 0.019f, 0.011f, 0.005f),
                               new Pro::FingerMeasurements(0.1f, 0.07f, 0.045f, 0.027f, 0.02f, 0.012f, 0.005f),
                               new Pro::FingerMeasurements(0.1f, 0.065f, 0.041f, 0.025f, 0.02f, 0.012f, 0.005f),
                               new Pro::FingerMeasurements(0.1f, 0.06f, 0.032f, 0.02f, 0.018f, 0.010f, 0.005f)},
                              new Pro::ThumbMeasurements(0.045f, 0.032f, 0.025f, 0.013f, 0.005f)),
        new Pro::CalibrationData(new Definitions::Calibration::Veldra::HandPoseCalibrationData(captures.palm),
                                 new Definitions::Calibration::Veldra::HandPoseCalibrationData(captures.fist),
                                 new Definitions::Calibration::Veldra::FingerMotionCalibrationData(
                                     captures.fingerMotion),
                                 new Definitions::Calibration::Veldra::ThumbMotionCalibrationData(
                                     captures.thumbMotion)));
}
} // namespace

// Loading a VeldraPro profile for a user whose measurements ask for it
// computes the profile again from its captures on a thread of its own: the
// command stays pending while the service serves other commands, the line
// comes once, and the user then holds the computed profile, whose measured
// fingers have their measured lengths.
TEST_F(CalibrationServiceCommands, ARecalculatedVeldraProProfileIsComputedAgainForTheUser)
{
    // A user without a glove: no calibrator will supply a default profile, so any profile seen for
    // this user comes from the load below.
    constexpr uint32_t s_Wearer = 0x53;
    Start("recalculate");
    // The user's collection follows the user landscape along with a device
    // landscape, here one without gloves.
    const Definitions::UserLandscape listed = Users(false, {s_Wearer});
    m_Service->CloneAndAddLandscape(&listed);
    // Returns quickly, since no calibrator has existed yet. The real wait is the one below, for
    // the collection to reach the file.
    Announce(Definitions::DeviceLandscape("devices"));
    ASSERT_TRUE(WaitUntil([&] {
        const auto stored = StoredCalibrations(m_Location);
        return stored != nullptr && stored->GetUserProfileCollectionPtr(s_Wearer) != nullptr;
    }));
    const std::unique_ptr<GloveProfile> given = RecalculatedProProfile();
    const std::vector<unsigned char> givenBytes = BytesOf(given.get());

    // Set up before the load is queued, so the line cannot slip past. As a local it is also
    // destroyed before TearDown stops the service, so a failed assertion cannot leave the service
    // waiting for a held thread.
    HoldingLog log("Processed Veldra Pro profile");
    auto load = std::make_shared<Command::GloveProfileLoadForUser>(s_Wearer, given.get());
    // Queued, because Run would wait for a result that cannot come while the computation is held.
    ASSERT_TRUE(m_Service->EnqueueCommand(load));
    ASSERT_TRUE(log.WaitUntilHeld(s_CaptureDeadline));

    // Held at its line, the computation has not ended: the command waits,
    // and the service serves another command meanwhile.
    auto other = std::make_shared<Command::GloveProfileGetForUser>(s_Wearer, Side::Right, GloveProfileType::VeldraPro);
    // Fails because the user holds no profile yet. That it returns at all shows that the held
    // thread is not the one serving commands.
    EXPECT_EQ(Run(other), CommandResult::Failed);
    EXPECT_EQ(load->GetResult(), CommandResult::Pending);
    // Nothing may reach the coordinator before the computation is complete.
    EXPECT_TRUE(m_Coordinator.UserIDs().empty());

    log.Release();
    ASSERT_TRUE(WaitUntil([&] { return load->IsFinished(); }));
    EXPECT_EQ(load->GetResult(), CommandResult::Succeeded);
    // The full text with the user ID and the bare fragment below are both counted once, so the
    // line was written for this user and no other.
    EXPECT_EQ(log.Count(fmt::format("ComputeFunction - Processed Veldra Pro profile for user {}", s_Wearer)), 1u);
    EXPECT_EQ(log.Count("Processed Veldra Pro profile"), 1u);
    EXPECT_EQ(log.Count("Failed to process"), 0u);

    auto get = std::make_shared<Command::GloveProfileGetForUser>(s_Wearer, Side::Right, GloveProfileType::VeldraPro);
    ASSERT_EQ(Run(get), CommandResult::Succeeded);
    const std::unique_ptr<GloveProfile> stored(get->GetGloveProfile());
    const auto* computed = dynamic_cast<const Pro::Profile*>(stored.get());
    ASSERT_NE(computed, nullptr);
    // The profile was computed anew, not stored as it was given.
    EXPECT_NE(BytesOf(stored.get()), givenBytes);
    // Each value is the sum of three of the lengths given for that finger in
    // RecalculatedProProfile: the first is 0.04 + 0.022 + 0.019 = 0.081, the last 0.032 + 0.02 +
    // 0.018 = 0.07.
    const float measured[] = {0.081f, 0.092f, 0.086f, 0.07f};
    for (size_t i = 0; i < Pro::Profile::s_FingerCount; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(computed->GetFingerPtrs()[i]->GetFingerLength(), measured[i], 1e-6f);
    }
    ASSERT_NE(computed->GetMeasurementsPtr(), nullptr);
    // The computed profile still carries its measurements, with the request set, and all of its
    // captures.
    EXPECT_TRUE(computed->GetMeasurementsPtr()->GetRecalculate());
    ASSERT_NE(computed->GetCalibrationDataPtr(), nullptr);
    EXPECT_TRUE(computed->GetCalibrationDataPtr()->HasAllData());
    // The computed profile went to the coordinator once.
    EXPECT_EQ(m_Coordinator.UserIDs(), std::vector<uint32_t>{s_Wearer});
}
} // namespace CalibrationServiceCommandsTests
