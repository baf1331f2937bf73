/*
 * Drives a real CalibrationService against settings files in temporary folders and checks how it
 * copies input, stores profiles, runs its worker thread and answers commands. Counting samples and
 * pieces reveal each copy through static counters, which the fixture resets before each test. File
 * tests build a location, let the service load or create its settings there, then read the file
 * back independently of the service's own object. Work done on the worker thread is awaited by
 * polling, while results produced inside a call are checked at once.
 */
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "HubraLite/Calibration/CalibrationService.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/Settings/BaseSettings.h"
#include "HubraLite/Definitions/Settings/CalibrationSettings.h"
#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/ICommand.h"
#include "tests/HubraLite/Calibration/CalibratorTestSupport.h"
#include "tests/HubraLite/TestCommands.h"
#include "tests/support/LogCapture.h"
#include "tests/HubraLite/CommandWait.h"
#include "tests/HubraLite/CountingLandscapePiece.h"
#include "tests/HubraLite/ServiceTestChecks.h"
#include "tests/support/TestSupport.h"

namespace CalibrationServiceTests
{
using HubraLite::CommandResult;
using HubraLite::ICommand;
using HubraLite::Calibration::CalibrationService;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::Glove;
using HubraLite::Definitions::GloveInfo;
using HubraLite::Definitions::GloveRaw;
using HubraLite::Definitions::GloveRawType;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Settings::BaseSettings;
using HubraLite::Definitions::Settings::CalibrationSettings;
using HubraLite::Definitions::Settings::SettingsLocation;
using HubraLite::Definitions::Settings::SettingsType;
using KalvoTest::CountingPiece;
using KalvoTest::HasThreadNamed;
using KalvoTest::NoThreadNamed;
using KalvoTest::LogCapture;
using KalvoTest::TestCommand;
using KalvoTest::ReturnsInTime;
using KalvoTest::WaitUntil;

namespace
{
namespace fs = std::filesystem;
namespace VeldraPro = HubraLite::Definitions::Calibration::VeldraPro;

constexpr int s_Error = 3;
// Polling the process for a thread of this name is how a test sees the worker come and go, so it
// must equal the name the service gives its thread.
const std::string s_ThreadName = "Calibration";
// Complete file name with extension, unlike the names from GetSettingsFileName, to which
// StoredCalibrations appends ".json" itself.
const std::string s_DefaultFileName = "HubraLite.Settings.3.1.1.Calibrations.json";

// A glove sample that counts the copies made of it and the samples alive.
class CountingRaw : public GloveRaw
{
public:
    // Atomic because the copy is made on the thread that hands the sample in but may be destroyed
    // on the service's worker thread.
    static inline std::atomic<int> s_Clones{0};
    static inline std::atomic<int> s_Alive{0};

    CountingRaw() { ++s_Alive; }
    // Must be written out: the implicit copy constructor would not raise s_Alive, yet the
    // destructor lowers it for copies too, so the count would fall below the real number.
    CountingRaw(const CountingRaw& other) : GloveRaw(other) { ++s_Alive; }
    ~CountingRaw() override { --s_Alive; }

    GloveRawType GetType() const noexcept override { return GloveRawType::Tarvi3GloveRaw; }
    CountingRaw* Clone() const override
    {
        // One call raises both counters, s_Clones here and s_Alive through the copy constructor.
        // Destruction lowers only s_Alive, so s_Clones remains a running total.
        ++s_Clones;
        return new CountingRaw(*this);
    }
};

// The result is constructed directly in the caller's variable, so handing it out makes no copy and
// s_Clones still reads 0 afterwards. The Glove takes over the raw sample and destroys it.
Glove CountingGlove()
{
    return Glove(GloveInfo(5, Side::Left, DeviceFamilyType::Tarvi3), new CountingRaw());
}

// A location in a fresh folder of the test's directory (emptied, so repeated
// runs in one process start without files).
SettingsLocation LocationIn(const std::string& folder)
{
    // Each call wipes the folder, so a test calls this once and reuses the returned location; a
    // second call with the same name would delete the files under test. The folder is not
    // recreated here, and removing a missing one is not an error.
    const std::string directory = KalvoTest::TempRoot() + "/" + folder + "/";
    fs::remove_all(directory);
    SettingsLocation location;
    location.SetDirectory(directory);
    return location;
}

// The calibration settings stored in the location's calibrations file; null
// when the file holds none.
std::unique_ptr<CalibrationSettings> StoredCalibrations(const SettingsLocation& location)
{
    std::unique_ptr<BaseSettings> stored(
        BaseSettings::LoadFromFile(location.GetSettingsFileName(SettingsType::Calibrations) + ".json", location));
    // The cast is tried while the unique_ptr still owns the object, so settings of another kind
    // are freed on the early return. A null load result takes the same path, because dynamic_cast
    // of null yields null.
    if (dynamic_cast<CalibrationSettings*>(stored.get()) == nullptr)
    {
        return nullptr;
    }
    // Ownership is released only after the check above has proved the type, which is also what
    // makes the static_cast valid.
    return std::unique_ptr<CalibrationSettings>(static_cast<CalibrationSettings*>(stored.release()));
}

class CalibrationServiceTest : public ::testing::Test
{
protected:
    // The counters are static and outlive a test. An object surviving from an earlier test would
    // push s_Alive to -1 when destroyed after this reset.
    void SetUp() override
    {
        CountingRaw::s_Clones = 0;
        CountingRaw::s_Alive = 0;
        CountingPiece::ResetCounts();
    }
};
} // namespace

TEST_F(CalibrationServiceTest, IgnoresGloveDataAndLandscapePiecesWhileStopped)
{
    CalibrationService service(LocationIn("stopped"));
    {
        const Glove glove = CountingGlove();
        const CountingPiece piece("devices");
        // The first pair of calls meets a service that was never started, the second one that was
        // started and stopped; both states must refuse the data before cloning it.
        service.CloneAndAddGloveData(&glove);
        service.CloneAndAddLandscape(&piece);
        service.Start();
        service.Stop(true);
        service.CloneAndAddGloveData(&glove);
        service.CloneAndAddLandscape(&piece);
    }
    EXPECT_EQ(CountingRaw::s_Clones.load(), 0);
    EXPECT_EQ(CountingPiece::s_Clones.load(), 0);
    // The caller's own glove and piece went with the block above, so any remainder here would be a
    // copy held by the service.
    EXPECT_EQ(CountingRaw::s_Alive.load(), 0);
    EXPECT_EQ(CountingPiece::s_Alive.load(), 0);
}

TEST_F(CalibrationServiceTest, CopiesGloveDataAndLandscapePiecesWhileRunningAndTheCallerKeepsItsOwn)
{
    CalibrationService service(LocationIn("running"));
    service.Start();
    // Null input while running must be ignored; the exact counts of 1 further down also show that
    // it added no clone.
    service.CloneAndAddGloveData(nullptr);
    service.CloneAndAddLandscape(nullptr);
    {
        // The caller's records are destroyed right after the hand-in.
        const Glove glove = CountingGlove();
        const CountingPiece piece("devices");
        service.CloneAndAddGloveData(&glove);
        service.CloneAndAddLandscape(&piece);
        // Needs no wait because the clone is made inside the call. The total is checked rather
        // than s_Alive, since a tick may already have dropped the copy.
        EXPECT_EQ(CountingRaw::s_Clones.load(), 1);
        EXPECT_EQ(CountingPiece::s_Clones.load(), 1);
    }
    // Nothing calibrates yet: the copies are dropped by the next ticks
    // instead of piling up.
    EXPECT_TRUE(WaitUntil([] { return CountingRaw::s_Alive.load() == 0; }));
    EXPECT_TRUE(WaitUntil([] { return CountingPiece::s_Alive.load() == 0; }));
    service.Stop(true);
}

TEST_F(CalibrationServiceTest, DestroyingARunningServiceLeavesNoThreadAndNoPendingCopy)
{
    auto service = std::make_unique<CalibrationService>(LocationIn("destroyed"));
    service->Start();
    // Without first seeing the thread, the later check for its absence would also pass if it had
    // never appeared.
    ASSERT_TRUE(WaitUntil([] { return HasThreadNamed(s_ThreadName); }));
    const Glove glove = CountingGlove();
    const CountingPiece piece("devices");
    // Handing in many records quickly makes it likely that some are still queued when the service
    // is destroyed.
    for (int i = 0; i < 50; ++i)
    {
        service->CloneAndAddGloveData(&glove);
        service->CloneAndAddLandscape(&piece);
    }
    // Stop is deliberately not called, so the destructor alone has to end the thread and release
    // the queued copies.
    service.reset();
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed(s_ThreadName); }));
    EXPECT_EQ(CountingRaw::s_Clones.load(), 50);
    EXPECT_EQ(CountingPiece::s_Clones.load(), 50);
    // Only the caller's own records are left.
    EXPECT_EQ(CountingRaw::s_Alive.load(), 1);
    EXPECT_EQ(CountingPiece::s_Alive.load(), 1);
}

TEST_F(CalibrationServiceTest, CreatesItsSettingsFileInTheLocationItIsGiven)
{
    KalvoTest::ExpectSettingsFileCreatedInItsLocation(
        SettingsType::Calibrations, s_DefaultFileName, BaseSettings::s_StandaloneCalibrationsFileName,
        [](const SettingsLocation& location, const std::string& expectedPath) {
            // Construction alone must create the file; the service is never started here.
            CalibrationService service(location);
            // A failed ASSERT leaves only this lambda, not the surrounding test, and requires the
            // lambda to return void.
            ASSERT_NE(service.GetCalibrationSettings(), nullptr);
            EXPECT_EQ(fs::path(expectedPath).filename().string(), service.GetCalibrationSettings()->GetFileName());
            EXPECT_EQ(service.GetCalibrationSettings()->GetLocation().GetDirectory(), location.GetDirectory());
            EXPECT_NE(StoredCalibrations(location), nullptr);
        });
}

TEST_F(CalibrationServiceTest, LoadsTheSettingsStoredInItsLocation)
{
    const SettingsLocation location = LocationIn("stored");
    {
        std::unique_ptr<BaseSettings> stored(BaseSettings::LoadOrCreate(SettingsType::Calibrations, location));
        auto* calibrations = dynamic_cast<CalibrationSettings*>(stored.get());
        ASSERT_NE(calibrations, nullptr);
        // Changes only the object in memory; Save puts it in the file, and the block then destroys
        // the object so that the service can get collection 4 only from disk.
        calibrations->CreateUserProfileCollection(4);
        ASSERT_TRUE(calibrations->Save());
    }

    CalibrationService service(location);
    ASSERT_NE(service.GetCalibrationSettings(), nullptr);
    EXPECT_NE(service.GetCalibrationSettings()->GetUserProfileCollectionPtr(4), nullptr);
}

TEST_F(CalibrationServiceTest, SavesAModifiedRecordOnItsNextTick)
{
    const SettingsLocation location = LocationIn("modified");
    CalibrationService service(location);
    CalibrationSettings* settings = service.GetCalibrationSettings();
    ASSERT_NE(settings, nullptr);
    // Changed before Start, so the worker is not yet reading the settings while the test writes
    // them.
    settings->CreateUserProfileCollection(7);
    ASSERT_TRUE(settings->IsModifiedSinceLastSave());

    service.Start();
    EXPECT_TRUE(WaitUntil([&] {
        // Each poll loads the file afresh, so success proves that the change reached the disk and
        // not just the service's object.
        const auto stored = StoredCalibrations(location);
        return stored != nullptr && stored->GetUserProfileCollectionPtr(7) != nullptr;
    }));
    service.Stop(true);
    // Read after Stop(true), so the worker is not updating the flag at the same time.
    EXPECT_FALSE(settings->IsModifiedSinceLastSave());
}

TEST_F(CalibrationServiceTest, AFileHoldingDeviceSettingsIsKeptAsideForEmptySettingsThatLaterSavesReach)
{
    SettingsLocation location = LocationIn("shared");
    // Giving both kinds the same name makes the calibration load open a file that holds device
    // settings.
    location.SetSettingsFileName(SettingsType::Devices, "Shared");
    location.SetSettingsFileName(SettingsType::Calibrations, "Shared");
    // Only the file this call writes is needed; the returned object belongs to the caller and is
    // deleted at once.
    delete BaseSettings::LoadOrCreate(SettingsType::Devices, location);
    const std::string path = location.GetFilePath("Shared.json");
    const std::string before = KalvoTest::ReadFile(path);
    ASSERT_FALSE(before.empty());

    // Capturing starts after the device file is made, so the counts below cover only the service's
    // own lines.
    LogCapture log;
    CalibrationService service(location);
    CalibrationSettings* settings = service.GetCalibrationSettings();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->GetGloveProfilePtrs().empty());
    EXPECT_EQ(log.Count("", s_Error), 1u);
    EXPECT_TRUE(log.Contains("holds Devices settings, not Calibrations", s_Error));

    // The device settings are kept beside the new file, byte for byte.
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
    {
        const std::string name = entry.path().filename().string();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test that accepts whatever follows the suffix.
        if (name.rfind(std::string("Shared.json") + BaseSettings::s_OtherKindFileSuffix, 0) == 0)
        {
            kept.push_back(entry.path().string());
        }
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(KalvoTest::ReadFile(kept[0]), before);
    EXPECT_NE(StoredCalibrations(location), nullptr);

    // A change made later is saved to the file.
    settings->CreateUserProfileCollection(7);
    service.Start();
    EXPECT_TRUE(WaitUntil([&] {
        const auto stored = StoredCalibrations(location);
        return stored != nullptr && stored->GetUserProfileCollectionPtr(7) != nullptr;
    }));
    service.Stop(true);
}

// A file stands where the calibrations file's directory belongs: the first
// save says so once, naming the file and why. A stored profile is not lost:
// WriteProfiles hands the caller the same reason without a line, and once
// the directory can be made the service's own tick writes the profile (a
// retry interval after the failed write).
TEST_F(CalibrationServiceTest, AProfileTheFileCannotTakeStaysStoredUntilALaterSaveWritesIt)
{
    const std::string directory = KalvoTest::TempRoot() + "/blocked-calibrations";
    fs::remove_all(directory);
    // The temporary stream creates a regular file at the directory's path and closes it at the end
    // of the statement.
    std::ofstream(directory) << "x";
    SettingsLocation location;
    location.SetDirectory(directory + "/");
    const std::string path = directory + "/" + s_DefaultFileName;
    const std::string reason = std::strerror(ENOTDIR);
    // The saver's retry interval passes when the test says so.
    KalvoTest::Calibrators::ScriptedSteadyClock clock;

    LogCapture log;
    // Declared after the clock and the log, so the service is destroyed first and runs on the
    // scripted time for its whole life.
    CalibrationService service(location);
    ASSERT_NE(service.GetCalibrationSettings(), nullptr);
    EXPECT_EQ(log.Count("", s_Error), 1u);
    EXPECT_EQ(log.Count("Save - Could not create settings directory " + directory + "/ for " + path + ": " + reason,
                        s_Error),
              1u);

    ASSERT_TRUE(service.AddGloveProfile(3, VeldraPro::Profile::Default(Side::Right)));
    // Drops the constructor's error line, so the checks that follow see only what later writes
    // log.
    log.Clear();
    std::string failure;
    EXPECT_FALSE(service.WriteProfiles(failure));
    EXPECT_NE(failure.find(path), std::string::npos) << failure;
    EXPECT_NE(failure.find(reason), std::string::npos) << failure;
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_TRUE(service.HasGloveProfile(3));
    // The flag staying set after the failed write is what leaves the profile due for a later tick.
    EXPECT_TRUE(service.GetCalibrationSettings()->IsModifiedSinceLastSave());

    fs::remove(directory);
    // Scripted time stands still until moved, so without this step the retry would never fall due.
    // It adds 1.0 * 1e9 = 1,000,000,000 ns.
    clock.Advance(1.0);
    service.Start();
    EXPECT_TRUE(WaitUntil([&] {
        const auto stored = StoredCalibrations(location);
        return stored != nullptr && stored->GetGloveProfilePtrs().count(3) != 0;
    }));
    service.Stop(true);
    EXPECT_FALSE(service.GetCalibrationSettings()->IsModifiedSinceLastSave());
    EXPECT_TRUE(service.WriteProfiles(failure));
    // Counts since the Clear above, so neither the failed WriteProfiles nor the successful retry
    // may log an error.
    EXPECT_EQ(log.Count("", s_Error), 0u);
}

TEST_F(CalibrationServiceTest, UnsupportedCommandFailsWithOneErrorLine)
{
    CalibrationService service(LocationIn("commands"));
    service.Start();
    // The second round shows that the worker survives a failed command and still answers the next
    // one.
    for (int command = 0; command < 2; ++command)
    {
        // A fresh capture for each round keeps the expected count at 1 instead of adding up.
        LogCapture log;
        auto unsupported = std::make_shared<TestCommand>();
        ASSERT_TRUE(ReturnsInTime(service, unsupported)) << command;
        EXPECT_EQ(unsupported->GetResult(), CommandResult::Failed) << command;
        // The expected text has to match the service's message letter for letter, spelling
        // included.
        EXPECT_EQ(log.Count(fmt::format("ProcessCommandQueue - Commmand type ID {} is not supported in the "
                                        "calibration service!",
                                        TestCommand::s_UniqueID),
                            s_Error),
                  1u)
            << command;
        EXPECT_EQ(log.Count("", s_Error), 1u) << command;
    }
    service.Stop(true);
}

TEST_F(CalibrationServiceTest, CommandFailsAtOnceWhileTheServiceIsNotRunning)
{
    CalibrationService service(LocationIn("not running"));
    // The order matters: once the service has been started, the never-started state cannot be
    // tested on it again.
    for (const bool wasStarted : {false, true})
    {
        SCOPED_TRACE(wasStarted ? "stopped" : "never started");
        if (wasStarted)
        {
            service.Start();
            service.Stop(true);
        }
        LogCapture log;
        auto command = std::make_shared<TestCommand>();
        // No worker is there to take the command, so the call itself must finish it; otherwise the
        // caller would wait without end.
        ASSERT_TRUE(ReturnsInTime(service, command));
        EXPECT_EQ(command->GetResult(), CommandResult::Failed);
        EXPECT_EQ(log.Count("Command 'TestCommand' cannot run: Calibration is not running.", s_Error), 1u);
        EXPECT_EQ(log.Count("", s_Error), 1u);
    }
}
} // namespace CalibrationServiceTests
