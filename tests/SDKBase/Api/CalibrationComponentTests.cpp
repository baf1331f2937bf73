#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Calibration/CalibrationService.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/FileLoader/GloveProfileLoader.h"
#include "HubraLite/SDKConversion/WrapperValues.h"
#include "HubraSdkCalibration.h"
#include "HubraLite/Components/StandaloneServices.h"
#include "tests/HubraLite/Definitions/Calibration/SyntheticHand.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/SDKBase/Api/ApplicationLock.h"
#include "tests/SDKBase/Api/CalibrationComponentSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace CalibrationComponentTests
{
namespace
{
namespace fs = std::filesystem;
namespace Definitions = HubraLite::Definitions;
using KalvoTest::WaitUntil;
using namespace CalibrationComponentSupport;

// What the user profile callback received.
//
// Threads: written on the service's thread, read by the test; the mutex
// guards the list.
struct Received
{
    std::mutex mutex;
    std::vector<std::pair<uint32_t, GloveProfileType>> profiles;

    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return profiles.size();
    }
};
Received* s_Received = nullptr;

void OnUserProfile(uint32_t userId, const GloveProfile* profile)
{
    std::lock_guard<std::mutex> lock(s_Received->mutex);
    s_Received->profiles.emplace_back(userId, profile->profileType);
}

std::string SettingsFile()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    return std::string(config != nullptr ? config : "") + "/Kalvo/Hubra 3/KalvoHubra.GloveCalibrations.json";
}

class CalibrationComponent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Received = std::make_unique<Received>();
        s_Received = m_Received.get();
        fs::remove(SettingsFile());
    }
    void TearDown() override
    {
        if (KalvoSDK::Api::GetStandaloneCalibrationService() != nullptr)
        {
            EXPECT_EQ(Calibration_ShutDown(), SdkResult_Success);
        }
        EXPECT_EQ(Calibration_RegisterCallbackForUserGloveProfile(nullptr), SdkResult_Success);
        s_Received = nullptr;
    }

    void Run()
    {
        ASSERT_EQ(Calibration_Initialize(), SdkResult_Success);
        ASSERT_EQ(Calibration_RegisterCallbackForUserGloveProfile(&OnUserProfile), SdkResult_Success);
        ASSERT_EQ(Calibration_Start(), SdkResult_Success);
    }

    // Announces the paired glove and waits until its calibrator answers.
    void AnnounceProGlove()
    {
        const DeviceLandscape landscape = OneProGlove(DevicePairedState_Paired);
        ASSERT_EQ(Calibration_AddDeviceLandscape(&landscape), SdkResult_Success);
        uint32_t steps = 0;
        ASSERT_TRUE(WaitUntil([&] {
            KalvoTest::LogCapture quiet;
            return Calibration_GloveCalibrationGetNumberOfSteps(GloveCalibrationArgs{s_ProGlove}, &steps) ==
                   SdkResult_Success;
        }));
        EXPECT_GT(steps, 0u);
    }

    // Runs the component with the paired glove announced and the user
    // wearing it, and sets the user's profile once the glove's calibrator
    // takes it; `code` is what the set answered.
    void SetAUserProfile(SetGloveCalibrationReturnCode& code)
    {
        Run();
        AnnounceProGlove();
        const UserLandscape users = OneUser();
        ASSERT_EQ(Calibration_AddUserLandscape(&users), SdkResult_Success);

        const std::vector<unsigned char> bytes = ProfileBytes(Definitions::Side::Right);
        code = SetGloveCalibrationReturnCode_Unknown;
        ASSERT_TRUE(WaitUntil([&] {
            KalvoTest::LogCapture quiet;
            return Calibration_SetGloveCalibrationForUser(s_User, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                                          &code) == SdkResult_Success;
        }));
    }

    std::unique_ptr<Received> m_Received;
};
} // namespace

TEST_F(CalibrationComponent, LifecycleAndRequestsWithoutAService)
{
    bool success = true;
    uint32_t count = 7;
    uint32_t size = 7;
    const DeviceLandscape landscape = OneProGlove(DevicePairedState_Paired);
    EXPECT_EQ(Calibration_Start(), SdkResult_SdkNotInitialized);
    EXPECT_EQ(Calibration_ShutDown(), SdkResult_SdkNotInitialized);
    EXPECT_EQ(Calibration_AddDeviceLandscape(&landscape), SdkResult_SdkNotInitialized);
    EXPECT_EQ(Calibration_GloveCalibrationStart(GloveCalibrationArgs{s_ProGlove}, &success), SdkResult_SdkNotInitialized);
    EXPECT_FALSE(success);
    EXPECT_EQ(Calibration_GloveCalibrationGetNumberOfSteps(GloveCalibrationArgs{s_ProGlove}, &count),
              SdkResult_SdkNotInitialized);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Calibration_GetGloveCalibrationSize(s_ProGlove, &size), SdkResult_SdkNotInitialized);
    EXPECT_EQ(size, 0u);

    // The settings file is made at initialisation in the default directory.
    EXPECT_EQ(Calibration_Initialize(), SdkResult_Success);
    EXPECT_TRUE(fs::exists(SettingsFile())) << SettingsFile();
    EXPECT_EQ(Calibration_Initialize(), SdkResult_FunctionCalledAtWrongTime);
    EXPECT_EQ(Calibration_Start(), SdkResult_Success);
    EXPECT_EQ(Calibration_GloveCalibrationStart(GloveCalibrationArgs{s_ProGlove}, nullptr), SdkResult_NullPointer);
    {
        KalvoTest::LogCapture quiet;
        EXPECT_EQ(Calibration_GloveCalibrationStart(GloveCalibrationArgs{s_ProGlove}, &success), SdkResult_Error);
    }
    EXPECT_FALSE(success);
    EXPECT_EQ(Calibration_ShutDown(), SdkResult_Success);
    EXPECT_EQ(Calibration_ShutDown(), SdkResult_SdkNotInitialized);

    // A new one may follow.
    EXPECT_EQ(Calibration_Initialize(), SdkResult_Success);
    EXPECT_EQ(Calibration_ShutDown(), SdkResult_Success);
}

TEST_F(CalibrationComponent, ProfilesBecomeBytesAndBackWithoutAService)
{
    const std::vector<unsigned char> bytes = ProfileBytes(Definitions::Side::Left);
    SetGloveCalibrationReturnCode code = SetGloveCalibrationReturnCode_Unknown;
    GloveProfile profile;
    ASSERT_EQ(Calibration_GetGloveCalibrationFromBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), &code,
                                                       &profile),
              SdkResult_Success);
    EXPECT_EQ(code, SetGloveCalibrationReturnCode_Success);
    EXPECT_EQ(profile.profileType, GloveProfileType_VeldraPro);
    EXPECT_EQ(profile.side, Side_Left);

    uint32_t size = 0;
    ASSERT_EQ(Calibration_GloveCalibrationToBytesAndGetSize(&profile, &size), SdkResult_Success);
    ASSERT_GT(size, 0u);
    std::vector<unsigned char> first(size);
    std::vector<unsigned char> second(size);
    EXPECT_EQ(Calibration_GetGloveCalibrationBytes(first.data(), size), SdkResult_Success);
    EXPECT_EQ(Calibration_GetGloveCalibrationBytes(second.data(), size), SdkResult_Success);
    EXPECT_EQ(first, second);
    {
        KalvoTest::LogCapture quiet;
        EXPECT_EQ(Calibration_GetGloveCalibrationBytes(first.data(), size - 1), SdkResult_Error);
    }
    code = SetGloveCalibrationReturnCode_Unknown;
    EXPECT_EQ(Calibration_GetGloveCalibrationFromBytes(first.data(), size, &code, &profile), SdkResult_Success);
    EXPECT_EQ(code, SetGloveCalibrationReturnCode_Success);

    // Bytes that are no profile.
    const unsigned char notAProfile[] = {'n', 'o', 'p', 'e'};
    KalvoTest::LogCapture quiet;
    EXPECT_EQ(Calibration_GetGloveCalibrationFromBytes(notAProfile, sizeof(notAProfile), &code, &profile),
              SdkResult_Error);
    EXPECT_EQ(code, SetGloveCalibrationReturnCode_InvalidProfile);
    GloveProfile invalid;
    GloveProfile_Init(&invalid);
    EXPECT_EQ(Calibration_GloveCalibrationToBytesAndGetSize(&invalid, &size), SdkResult_InvalidArgument);
    EXPECT_EQ(size, 0u);
}

TEST_F(CalibrationComponent, AnnouncedGloveCalibratesAndTakesItsProfile)
{
    Run();
    AnnounceProGlove();
    GloveCalibrationStepData step;
    EXPECT_EQ(Calibration_GloveCalibrationGetStepData(GloveCalibrationStepArgs{s_ProGlove, 0}, &step),
              SdkResult_Success);
    EXPECT_NE(step.title[0], '\0');

    const std::vector<unsigned char> bytes = ProfileBytes(Definitions::Side::Right);
    SetGloveCalibrationReturnCode code = SetGloveCalibrationReturnCode_Unknown;
    EXPECT_EQ(Calibration_SetGloveCalibration(s_ProGlove, bytes.data(), static_cast<uint32_t>(bytes.size()), &code),
              SdkResult_Success);
    EXPECT_EQ(code, SetGloveCalibrationReturnCode_Success);
    uint32_t size = 0;
    ASSERT_EQ(Calibration_GetGloveCalibrationSize(s_ProGlove, &size), SdkResult_Success);
    std::vector<unsigned char> stored(size);
    EXPECT_EQ(Calibration_GetGloveCalibrationBytes(stored.data(), size), SdkResult_Success);
    EXPECT_EQ(HubraLite::FileLoader::GloveProfileLoader::IdentifyGloveProfileType(stored),
              Definitions::Calibration::GloveProfileType::VeldraPro);

    // No longer paired: requests for the glove fail.
    const DeviceLandscape unpaired = OneProGlove(DevicePairedState_Unpaired);
    ASSERT_EQ(Calibration_AddDeviceLandscape(&unpaired), SdkResult_Success);
    uint32_t steps = 0;
    KalvoTest::LogCapture quiet;
    EXPECT_TRUE(WaitUntil([&] {
        return Calibration_GloveCalibrationGetNumberOfSteps(GloveCalibrationArgs{s_ProGlove}, &steps) ==
               SdkResult_Error;
    }));
    EXPECT_EQ(steps, 0u);
    const unsigned char notAProfile[] = {'n', 'o', 'p', 'e'};
    code = SetGloveCalibrationReturnCode_Unknown;
    EXPECT_EQ(Calibration_SetGloveCalibration(s_ProGlove, notAProfile, sizeof(notAProfile), &code), SdkResult_Error);
    EXPECT_EQ(code, SetGloveCalibrationReturnCode_InvalidProfile);
}

TEST_F(CalibrationComponent, UserProfilesReachTheCallbackWhenStoredAndAtTheNextStart)
{
    SetGloveCalibrationReturnCode code = SetGloveCalibrationReturnCode_Unknown;
    ASSERT_NO_FATAL_FAILURE(SetAUserProfile(code));
    EXPECT_EQ(code, SetGloveCalibrationReturnCode_Success);
    // The glove's calibrator gave its new wearer a default profile, then the
    // set one replaced it.
    ASSERT_TRUE(WaitUntil([&] { return m_Received->Count() == 2; }));
    EXPECT_EQ(m_Received->profiles[0], std::make_pair(s_User, GloveProfileType_VeldraPro));
    EXPECT_EQ(m_Received->profiles[1], std::make_pair(s_User, GloveProfileType_VeldraPro));

    uint32_t size = 0;
    EXPECT_EQ(Calibration_GetGloveCalibrationSizeForUser(s_User, Side_Right, GloveProfileType_VeldraPro, &size),
              SdkResult_Success);
    EXPECT_GT(size, 0u);
    {
        KalvoTest::LogCapture quiet;
        EXPECT_EQ(Calibration_GetGloveCalibrationSizeForUser(s_User, static_cast<Side>(9), GloveProfileType_VeldraPro,
                                                             &size),
                  SdkResult_InvalidArgument);
        EXPECT_EQ(Calibration_GetGloveCalibrationSizeForUser(s_User, Side_Right, static_cast<GloveProfileType>(9),
                                                             &size),
                  SdkResult_InvalidArgument);
    }

    // The stored profile comes back at the next start.
    ASSERT_EQ(Calibration_ShutDown(), SdkResult_Success);
    Run();
    EXPECT_TRUE(WaitUntil([&] { return m_Received->Count() == 3; }));
}

namespace
{
constexpr uint32_t s_VeldraGlove = 0xA2;
constexpr uint32_t s_VeldraUser = 0x52;

// How long a capture step may take to see its frames on a loaded machine (the
// finger motion needs at least 1320 of them, one per poll).
constexpr std::chrono::milliseconds s_CaptureDeadline{120000};

// The profile the size call prepared, as bytes.
std::vector<unsigned char> PreparedBytes(uint32_t size)
{
    std::vector<unsigned char> bytes(size);
    EXPECT_EQ(Calibration_GetGloveCalibrationBytes(bytes.data(), size), SdkResult_Success);
    return bytes;
}

std::vector<unsigned char> GloveProfileBytes(uint32_t gloveId)
{
    uint32_t size = 0;
    if (Calibration_GetGloveCalibrationSize(gloveId, &size) != SdkResult_Success)
    {
        return {};
    }
    return PreparedBytes(size);
}

std::vector<unsigned char> UserProfileBytes(uint32_t userId, GloveProfileType type)
{
    uint32_t size = 0;
    if (Calibration_GetGloveCalibrationSizeForUser(userId, Side_Right, type, &size) != SdkResult_Success)
    {
        return {};
    }
    return PreparedBytes(size);
}

// Runs the step on a thread of its own, as a host program would, and calls
// `meanwhile` until it has returned; whether it succeeded in time.
bool RunStep(uint32_t gloveId, uint32_t step, const std::function<void()>& meanwhile)
{
    bool success = false;
    int result = SdkResult_Error;
    const bool inTime = KalvoApiTest::ReturnsWhile(
        [&] { result = Calibration_GloveCalibrationStartStep(GloveCalibrationStepArgs{gloveId, step}, &success); },
        meanwhile,
        // A step waits for frames without a limit and refuses a stop: only
        // the end of the service aborts it.
        [] { EXPECT_EQ(Calibration_ShutDown(), SdkResult_Success); }, s_CaptureDeadline);
    return inTime && result == SdkResult_Success && success;
}
} // namespace

// Both capture lines through the component alone: the host announces a
// Veldra and a VeldraPro glove, each worn by a user, and hands in frames of a
// known hand with Calibration_AddGloveData while each step runs. Finish stores
// the computed profile for the glove and its wearer; the host reads both back,
// the user profile reaches its callback, and both survive a restart.
TEST_F(CalibrationComponent, CaptureCalibrationsOfBothLinesRunToFinishOnTheHostsGloveData)
{
    Run();
    DeviceLandscape landscape = OneProGlove(DevicePairedState_Paired);
    landscape.gloveCount = 2;
    landscape.gloves[1] = landscape.gloves[0];
    landscape.gloves[1].id = s_VeldraGlove;
    landscape.gloves[1].familyType = DeviceFamilyType_Veldra;
    ASSERT_EQ(Calibration_AddDeviceLandscape(&landscape), SdkResult_Success);
    UserLandscape users = OneUser();
    users.userCount = 2;
    users.users[1] = users.users[0];
    users.users[1].id = s_VeldraUser;
    users.users[1].rightGloveID = s_VeldraGlove;
    ASSERT_EQ(Calibration_AddUserLandscape(&users), SdkResult_Success);

    struct Line
    {
        const char* name;
        uint32_t glove;
        uint32_t user;
        DeviceFamilyType family;
        GloveProfileType type;
        SyntheticHand::KnownHandCalibration hand;
    };
    const std::vector<Line> lines{
        {"Veldra", s_VeldraGlove, s_VeldraUser, DeviceFamilyType_Veldra, GloveProfileType_Veldra,
         SyntheticHand::KnownHandCalibration::Veldra()},
        {"VeldraPro", s_ProGlove, s_User, DeviceFamilyType_VeldraPro, GloveProfileType_VeldraPro,
         SyntheticHand::KnownHandCalibration::Pro()},
    };

    auto generated = std::chrono::system_clock::now();
    std::vector<std::vector<unsigned char>> computed;
    for (const Line& line : lines)
    {
        SCOPED_TRACE(line.name);
        uint32_t steps = 0;
        ASSERT_TRUE(WaitUntil([&] {
            KalvoTest::LogCapture quiet;
            return Calibration_GloveCalibrationGetNumberOfSteps(GloveCalibrationArgs{line.glove}, &steps) ==
                       SdkResult_Success &&
                   !UserProfileBytes(line.user, line.type).empty();
        }));
        EXPECT_EQ(steps, line.hand.GetStepCount());
        const std::vector<unsigned char> before = GloveProfileBytes(line.glove);
        ASSERT_FALSE(before.empty());
        const size_t callbacksBefore = m_Received->Count();

        bool success = false;
        ASSERT_EQ(Calibration_GloveCalibrationStart(GloveCalibrationArgs{line.glove}, &success), SdkResult_Success);
        ASSERT_TRUE(success);
        for (uint32_t step = 0; step < line.hand.GetStepCount(); ++step)
        {
            SCOPED_TRACE(step);
            size_t frame = 0;
            ASSERT_TRUE(RunStep(line.glove, step, [&] {
                generated += std::chrono::milliseconds(1);
                const ::Glove glove = PublicFrame(line.glove, line.family, line.hand.Frame(step, frame++), generated);
                ASSERT_EQ(Calibration_AddGloveData(&glove), SdkResult_Success);
            }));
        }
        success = false;
        ASSERT_EQ(Calibration_GloveCalibrationFinish(GloveCalibrationArgs{line.glove}, &success), SdkResult_Success);
        EXPECT_TRUE(success);

        const std::vector<unsigned char> after = GloveProfileBytes(line.glove);
        ASSERT_FALSE(after.empty());
        EXPECT_NE(after, before);
        SetGloveCalibrationReturnCode code = SetGloveCalibrationReturnCode_Unknown;
        GloveProfile profile;
        ASSERT_EQ(Calibration_GetGloveCalibrationFromBytes(after.data(), static_cast<uint32_t>(after.size()), &code,
                                                           &profile),
                  SdkResult_Success);
        EXPECT_EQ(profile.profileType, line.type);
        EXPECT_EQ(profile.side, Side_Right);
        EXPECT_EQ(UserProfileBytes(line.user, line.type), after);
        ASSERT_TRUE(WaitUntil([&] { return m_Received->Count() == callbacksBefore + 1; }));
        {
            std::lock_guard<std::mutex> lock(m_Received->mutex);
            EXPECT_EQ(m_Received->profiles.back(), std::make_pair(line.user, line.type));
        }
        computed.push_back(after);
    }

    // Saved in the component's calibrations file: a new service has them
    // before any glove is announced.
    ASSERT_EQ(Calibration_ShutDown(), SdkResult_Success);
    Run();
    for (size_t i = 0; i < lines.size(); ++i)
    {
        SCOPED_TRACE(lines[i].name);
        EXPECT_EQ(GloveProfileBytes(lines[i].glove), computed[i]);
        EXPECT_EQ(UserProfileBytes(lines[i].user, lines[i].type), computed[i]);
    }
}

// Twenty rounds of initialising, starting, announcing a glove, starting its
// calibration, handing in a frame and shutting down leave no thread behind,
// no file open and nothing allocated (the sanitizer build checks the last at
// exit).
TEST_F(CalibrationComponent, TwentyInitialiseAndShutDownCyclesLeaveNoThreadOrFileBehind)
{
    const auto openFiles = [] {
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
        {
            (void)entry;
            ++count;
        }
        return count;
    };
    const size_t threadsBefore = KalvoTest::ThreadNames().size();
    const size_t filesBefore = openFiles();
    const SyntheticHand::ProHand hand = SyntheticHand::MakeProHand();
    for (int cycle = 0; cycle < 20; ++cycle)
    {
        SCOPED_TRACE(cycle);
        Run();
        ASSERT_TRUE(WaitUntil([] { return KalvoTest::HasThreadNamed("Calibration"); }));
        AnnounceProGlove();
        bool success = false;
        ASSERT_EQ(Calibration_GloveCalibrationStart(GloveCalibrationArgs{s_ProGlove}, &success), SdkResult_Success);
        EXPECT_TRUE(success);
        const ::Glove glove =
            PublicFrame(s_ProGlove, DeviceFamilyType_VeldraPro, SyntheticHand::ProFrame(hand, 0, 0),
                        std::chrono::system_clock::now());
        EXPECT_EQ(Calibration_AddGloveData(&glove), SdkResult_Success);
        ASSERT_EQ(Calibration_ShutDown(), SdkResult_Success);
        EXPECT_EQ(KalvoSDK::Api::GetStandaloneCalibrationService(), nullptr);
        EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed("Calibration"); }));
    }
    EXPECT_TRUE(WaitUntil([&] { return KalvoTest::ThreadNames().size() == threadsBefore; }));
    EXPECT_EQ(openFiles(), filesBefore);
}


namespace
{
// While it lives, a file stands where the component's settings directory
// belongs (as root, too, nothing can be written below it).
class BlockedSettingsDirectory
{
public:
    BlockedSettingsDirectory()
    {
        fs::remove_all(Path());
        fs::create_directories(fs::path(Path()).parent_path());
        std::ofstream(Path()) << "not a directory";
    }
    ~BlockedSettingsDirectory() { Unblock(); }
    BlockedSettingsDirectory(const BlockedSettingsDirectory&) = delete;
    BlockedSettingsDirectory& operator=(const BlockedSettingsDirectory&) = delete;

    void Unblock()
    {
        std::error_code error;
        if (!fs::is_directory(Path(), error))
        {
            fs::remove(Path(), error);
        }
    }

    static std::string Path()
    {
        const char* config = std::getenv("XDG_CONFIG_HOME");
        return std::string(config != nullptr ? config : "") + "/Kalvo/Hubra 3";
    }
};

// Error lines that carry every fragment.
size_t ErrorLinesWithAll(const KalvoTest::LogCapture& log, const std::vector<std::string>& fragments)
{
    size_t count = 0;
    for (const auto& line : log.Lines())
    {
        bool all = line.severity == 3;
        for (const std::string& fragment : fragments)
        {
            all = all && line.text.find(fragment) != std::string::npos;
        }
        count += all ? 1 : 0;
    }
    return count;
}
} // namespace

// Announces the Veldra glove, paired, as the only glove of the landscape.
static void AnnounceVeldraGlove()
{
    DeviceLandscape landscape = OneProGlove(DevicePairedState_Paired);
    landscape.gloves[0].id = s_VeldraGlove;
    landscape.gloves[0].familyType = DeviceFamilyType_Veldra;
    ASSERT_EQ(Calibration_AddDeviceLandscape(&landscape), SdkResult_Success);
}

// While the settings directory is blocked: the Veldra glove's Finish fails
// with one error line, naming the calibrations file and the system's reason.
static void FinishFailsNamingTheCalibrationsFile()
{
    KalvoTest::LogCapture log;
    bool success = true;
    EXPECT_EQ(Calibration_GloveCalibrationFinish(GloveCalibrationArgs{s_VeldraGlove}, &success), SdkResult_Error);
    EXPECT_FALSE(success);
    EXPECT_EQ(ErrorLinesWithAll(log, {"Finish - Failed to save profile: ", SettingsFile(), std::strerror(ENOTDIR)}),
              1u);
    EXPECT_EQ(log.Count("", 3), 1u);
}

// Starts the Veldra glove's calibration and runs every step on frames of the
// known hand, as a host program would.
static void StartAndRunEveryStep(const SyntheticHand::KnownHandCalibration& hand)
{
    bool success = false;
    ASSERT_EQ(Calibration_GloveCalibrationStart(GloveCalibrationArgs{s_VeldraGlove}, &success), SdkResult_Success);
    auto generated = std::chrono::system_clock::now();
    for (uint32_t step = 0; step < hand.GetStepCount(); ++step)
    {
        SCOPED_TRACE(step);
        size_t frame = 0;
        ASSERT_TRUE(RunStep(s_VeldraGlove, step, [&] {
            generated += std::chrono::milliseconds(1);
            const ::Glove glove = PublicFrame(s_VeldraGlove, DeviceFamilyType_Veldra, hand.Frame(step, frame++), generated);
            ASSERT_EQ(Calibration_AddGloveData(&glove), SdkResult_Success);
        }));
    }
}

// A capture calibration's Finish succeeds only once the calibrations file
// holds the profile. While the settings directory cannot be made, Finish
// fails with one line naming the file and the system's reason; the profile
// queries find the new profile all the same, and once the directory can be
// made the shut-down's save writes it, so that the next start has it.
TEST_F(CalibrationComponent, FinishFailsWhileTheCalibrationsFileCannotBeWrittenAndTheProfileIsSavedLater)
{
    BlockedSettingsDirectory blocked;
    Run();
    ASSERT_NO_FATAL_FAILURE(AnnounceVeldraGlove());
    const SyntheticHand::KnownHandCalibration hand = SyntheticHand::KnownHandCalibration::Veldra();
    uint32_t steps = 0;
    ASSERT_TRUE(WaitUntil([&] {
        KalvoTest::LogCapture quiet;
        return Calibration_GloveCalibrationGetNumberOfSteps(GloveCalibrationArgs{s_VeldraGlove}, &steps) ==
               SdkResult_Success;
    }));
    const std::vector<unsigned char> before = GloveProfileBytes(s_VeldraGlove);
    ASSERT_FALSE(before.empty());

    ASSERT_NO_FATAL_FAILURE(StartAndRunEveryStep(hand));
    ASSERT_NO_FATAL_FAILURE(FinishFailsNamingTheCalibrationsFile());
    const std::vector<unsigned char> computed = GloveProfileBytes(s_VeldraGlove);
    ASSERT_FALSE(computed.empty());
    EXPECT_NE(computed, before) << "the profile queries find the computed profile";
    EXPECT_FALSE(fs::exists(SettingsFile()));

    blocked.Unblock();
    EXPECT_EQ(Calibration_ShutDown(), SdkResult_Success);
    EXPECT_TRUE(fs::is_regular_file(SettingsFile()));
    Run();
    EXPECT_EQ(GloveProfileBytes(s_VeldraGlove), computed);
}

// The shut-down's last save: profiles that never reached the calibrations
// file make Calibration_ShutDown fail with one line naming the file and why;
// the component is shut down all the same.
TEST_F(CalibrationComponent, ShutDownFailsWhenTheProfilesCannotBeSaved)
{
    BlockedSettingsDirectory blocked;
    Run();
    AnnounceProGlove();
    const std::vector<unsigned char> bytes = ProfileBytes(Definitions::Side::Right);
    SetGloveCalibrationReturnCode code = SetGloveCalibrationReturnCode_Unknown;
    ASSERT_EQ(Calibration_SetGloveCalibration(s_ProGlove, bytes.data(), static_cast<uint32_t>(bytes.size()), &code),
              SdkResult_Success);

    {
        KalvoTest::LogCapture log;
        EXPECT_EQ(Calibration_ShutDown(), SdkResult_Error);
        EXPECT_EQ(ErrorLinesWithAll(log, {"Calibration_ShutDown - The glove profiles could not be saved: ",
                                          SettingsFile(), std::strerror(ENOTDIR)}),
                  1u);
        EXPECT_EQ(log.Count("", 3), 1u);
    }
    EXPECT_EQ(KalvoSDK::Api::GetStandaloneCalibrationService(), nullptr);
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed("Calibration"); }));
    {
        KalvoTest::LogCapture quiet;
        EXPECT_EQ(Calibration_ShutDown(), SdkResult_SdkNotInitialized);
    }

    // With the directory back, the component starts and shuts down cleanly.
    blocked.Unblock();
    Run();
    EXPECT_EQ(Calibration_ShutDown(), SdkResult_Success);
    EXPECT_TRUE(fs::is_regular_file(SettingsFile()));
}

// A Finish that fails because the calibrations file cannot be written does not
// hand the new profile to the application: the user profile callback stays
// silent, so the host never hears "failed" and "calibrated" for the same
// Finish. Once the directory can be made, the service's next save writes the
// profile and only then hands it to the callback.
TEST_F(CalibrationComponent, AProfileAFailedFinishCouldNotStoreReachesTheCallbackOnlyOnceTheFileHoldsIt)
{
    BlockedSettingsDirectory blocked;
    Run();
    ASSERT_NO_FATAL_FAILURE(AnnounceVeldraGlove());
    UserLandscape users = OneUser();
    users.users[0].id = s_VeldraUser;
    users.users[0].rightGloveID = s_VeldraGlove;
    ASSERT_EQ(Calibration_AddUserLandscape(&users), SdkResult_Success);
    // The wearer's default profile is handed on at once, file or not.
    uint32_t steps = 0;
    ASSERT_TRUE(WaitUntil([&] {
        KalvoTest::LogCapture quiet;
        return Calibration_GloveCalibrationGetNumberOfSteps(GloveCalibrationArgs{s_VeldraGlove}, &steps) ==
                   SdkResult_Success &&
               !UserProfileBytes(s_VeldraUser, GloveProfileType_Veldra).empty() && m_Received->Count() == 1;
    }));
    const std::vector<unsigned char> before = UserProfileBytes(s_VeldraUser, GloveProfileType_Veldra);

    const SyntheticHand::KnownHandCalibration hand = SyntheticHand::KnownHandCalibration::Veldra();
    ASSERT_NO_FATAL_FAILURE(StartAndRunEveryStep(hand));
    ASSERT_NO_FATAL_FAILURE(FinishFailsNamingTheCalibrationsFile());
    // The callback runs on the service's thread within Finish: had the profile
    // been handed on, it would be counted by now.
    EXPECT_EQ(m_Received->Count(), 1u) << "a failed Finish handed the profile to the application";
    const std::vector<unsigned char> computed = UserProfileBytes(s_VeldraUser, GloveProfileType_Veldra);
    EXPECT_NE(computed, before);

    blocked.Unblock();
    ASSERT_TRUE(WaitUntil([&] { return m_Received->Count() == 2; }));
    EXPECT_TRUE(fs::is_regular_file(SettingsFile()));
    {
        std::lock_guard<std::mutex> lock(m_Received->mutex);
        EXPECT_EQ(m_Received->profiles.back(), std::make_pair(s_VeldraUser, GloveProfileType_Veldra));
    }
    ASSERT_EQ(Calibration_ShutDown(), SdkResult_Success);
    Run();
    EXPECT_EQ(UserProfileBytes(s_VeldraUser, GloveProfileType_Veldra), computed);
}
namespace
{
// Calls armed by a test, run inside the user profile callback with the
// profile it received.
KalvoApiTest::InsideCallback s_Inside;
const GloveProfile* s_CallbackProfile = nullptr;

void OnUserProfileRunArmed(uint32_t, const GloveProfile* profile)
{
    s_CallbackProfile = profile;
    s_Inside.RunArmed();
    s_CallbackProfile = nullptr;
}
} // namespace

class CalibrationCallbackCalls : public CalibrationComponent
{
protected:
    // Stores a profile for the user and shuts the service down: the next
    // start hands it to the callback, on the service's thread.
    void StoreAUserProfile()
    {
        SetGloveCalibrationReturnCode code = SetGloveCalibrationReturnCode_Unknown;
        ASSERT_NO_FATAL_FAILURE(SetAUserProfile(code));
        ASSERT_EQ(Calibration_ShutDown(), SdkResult_Success);
    }

    // Runs the body inside the callback of the next start.
    void RunAtTheNextStart(std::function<void()> body)
    {
        ASSERT_EQ(Calibration_Initialize(), SdkResult_Success);
        ASSERT_EQ(Calibration_RegisterCallbackForUserGloveProfile(&OnUserProfileRunArmed), SdkResult_Success);
        s_Inside.Arm(std::move(body));
        ASSERT_EQ(Calibration_Start(), SdkResult_Success);
        s_Inside.WaitOrEnd("the calls inside the user profile callback");
    }
};

// Inside the callback, on the calibration service's thread: the calls that
// would wait for that very thread (every command) and the shut-down, which
// would join it, are refused at once with their outputs cleared; the others
// (inputs, byte conversions, registration) answer as outside. The component
// keeps running and shuts down from an application thread afterwards.
TEST_F(CalibrationCallbackCalls, EveryCommandAndTheShutDownAreRefusedAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(StoreAUserProfile());
    const DeviceLandscape landscape = OneProGlove(DevicePairedState_Paired);
    const UserLandscape users = OneUser();
    const std::vector<unsigned char> bytes = ProfileBytes(Definitions::Side::Right);
    const auto byteCount = static_cast<uint32_t>(bytes.size());
    // No side or family: refused by the conversion, as outside.
    const ::Glove glove{};

    // What the refused ones must have cleared (or, for the code, left alone):
    // an output left as it was shows as a negative result.
    bool flag = true;
    uint32_t number = 7;
    SetGloveCalibrationReturnCode code = SetGloveCalibrationReturnCode_Unknown;
    GloveCalibrationStepData stepData;
    const auto withFlag = [&flag](const std::function<int(bool*)>& call) {
        return [&flag, call] { return KalvoApiTest::ResultIfCleared(flag, true, false, call); };
    };
    const auto withNumber = [&number](const std::function<int(uint32_t*)>& call) {
        return [&number, call] { return KalvoApiTest::ResultIfCleared(number, 7u, 0u, call); };
    };
    const auto withCode = [&code](const std::function<int(SetGloveCalibrationReturnCode*)>& call) {
        return [&code, call] {
            return KalvoApiTest::ResultIfCleared(code, SetGloveCalibrationReturnCode_Unknown,
                                                 SetGloveCalibrationReturnCode_Unknown, call);
        };
    };
    const GloveCalibrationArgs glove0{s_ProGlove};
    const GloveCalibrationStepArgs step0{s_ProGlove, 0};
    std::vector<KalvoApiTest::InsideCase> cases = {
        // The lifecycle calls are refused; the rest answer as outside.
        {"Calibration_Initialize", [] { return Calibration_Initialize(); }, SdkResult_FunctionCalledAtWrongTime},
        {"Calibration_Start", [] { return Calibration_Start(); }, SdkResult_FunctionCalledAtWrongTime},
        {"Calibration_RegisterCallbackForUserGloveProfile",
         [] { return Calibration_RegisterCallbackForUserGloveProfile(&OnUserProfileRunArmed); }, SdkResult_Success},
        {"Calibration_AddDeviceLandscape", [&landscape] { return Calibration_AddDeviceLandscape(&landscape); },
         SdkResult_Success},
        {"Calibration_AddUserLandscape", [&users] { return Calibration_AddUserLandscape(&users); },
         SdkResult_Success},
        {"Calibration_AddGloveData", [&glove] { return Calibration_AddGloveData(&glove); }, SdkResult_Error},
        {"Calibration_GloveCalibrationToBytesAndGetSize, Calibration_GetGloveCalibrationBytes and "
         "Calibration_GetGloveCalibrationFromBytes",
         [] {
             uint32_t size = 0;
             int result = Calibration_GloveCalibrationToBytesAndGetSize(s_CallbackProfile, &size);
             std::vector<unsigned char> copy(size);
             if (result == SdkResult_Success)
             {
                 result = Calibration_GetGloveCalibrationBytes(copy.data(), size);
             }
             SetGloveCalibrationReturnCode read = SetGloveCalibrationReturnCode_Unknown;
             GloveProfile profile;
             if (result == SdkResult_Success)
             {
                 result = Calibration_GetGloveCalibrationFromBytes(copy.data(), size, &read, &profile);
             }
             return result;
         },
         SdkResult_Success},
        // Refused.
        {"Calibration_ShutDown", [] { return Calibration_ShutDown(); }, SdkResult_FunctionCalledAtWrongTime},
        {"Calibration_GloveCalibrationStart",
         withFlag([&glove0](bool* f) { return Calibration_GloveCalibrationStart(glove0, f); }),
         SdkResult_FunctionCalledAtWrongTime},
        {"Calibration_GloveCalibrationStop",
         withFlag([&glove0](bool* f) { return Calibration_GloveCalibrationStop(glove0, f); }),
         SdkResult_FunctionCalledAtWrongTime},
        {"Calibration_GloveCalibrationFinish",
         withFlag([&glove0](bool* f) { return Calibration_GloveCalibrationFinish(glove0, f); }),
         SdkResult_FunctionCalledAtWrongTime},
        {"Calibration_GloveCalibrationStartStep",
         withFlag([&step0](bool* f) { return Calibration_GloveCalibrationStartStep(step0, f); }),
         SdkResult_FunctionCalledAtWrongTime},
        {"Calibration_GloveCalibrationGetNumberOfSteps",
         withNumber([&glove0](uint32_t* n) { return Calibration_GloveCalibrationGetNumberOfSteps(glove0, n); }),
         SdkResult_FunctionCalledAtWrongTime},
        {"Calibration_GloveCalibrationGetStepData",
         [&stepData, &step0] {
             std::memset(&stepData, 0xAB, sizeof(stepData));
             return Calibration_GloveCalibrationGetStepData(step0, &stepData);
         },
         SdkResult_FunctionCalledAtWrongTime},
        {"Calibration_GetGloveCalibrationSize",
         withNumber([](uint32_t* n) { return Calibration_GetGloveCalibrationSize(s_ProGlove, n); }),
         SdkResult_FunctionCalledAtWrongTime},
        {"Calibration_GetGloveCalibrationSizeForUser",
         withNumber([](uint32_t* n) {
             return Calibration_GetGloveCalibrationSizeForUser(s_User, Side_Right, GloveProfileType_VeldraPro, n);
         }),
         SdkResult_FunctionCalledAtWrongTime},
        {"Calibration_SetGloveCalibration",
         withCode([&bytes, byteCount](SetGloveCalibrationReturnCode* c) {
             return Calibration_SetGloveCalibration(s_ProGlove, bytes.data(), byteCount, c);
         }),
         SdkResult_FunctionCalledAtWrongTime},
        {"Calibration_SetGloveCalibrationForUser",
         withCode([&bytes, byteCount](SetGloveCalibrationReturnCode* c) {
             return Calibration_SetGloveCalibrationForUser(s_User, bytes.data(), byteCount, c);
         }),
         SdkResult_FunctionCalledAtWrongTime},
    };
    std::vector<int> results(cases.size(), -1);
    ASSERT_NO_FATAL_FAILURE(RunAtTheNextStart([&] {
        for (size_t index = 0; index < cases.size(); ++index)
        {
            results[index] = cases[index].call();
        }
    }));
    for (size_t index = 0; index < cases.size(); ++index)
    {
        EXPECT_EQ(results[index], cases[index].expected) << cases[index].name;
    }
    GloveCalibrationStepData defaults;
    std::memset(&defaults, 0xAB, sizeof(defaults));
    GloveCalibrationStepData_Init(&defaults);
    EXPECT_EQ(std::memcmp(&stepData, &defaults, sizeof(stepData)), 0) << "the step record is reset";

    // The service still carries out commands from an application thread.
    uint32_t size = 0;
    EXPECT_EQ(KalvoApiTest::ReturnsInTime("Calibration_GetGloveCalibrationSizeForUser",
                                          [&size] {
                                              return Calibration_GetGloveCalibrationSizeForUser(
                                                  s_User, Side_Right, GloveProfileType_VeldraPro, &size);
                                          }),
              SdkResult_Success);
    EXPECT_GT(size, 0u);
    EXPECT_EQ(KalvoApiTest::ReturnsInTime("Calibration_ShutDown", [] { return Calibration_ShutDown(); }),
              SdkResult_Success);
}

// A callback that calls a refused function again and again: its error line is
// written at most once a second, whatever the number of calls.
TEST_F(CalibrationCallbackCalls, ARefusedCallRepeatedInsideTheCallbackWritesItsLineAtMostOnceASecond)
{
    ASSERT_NO_FATAL_FAILURE(StoreAUserProfile());
    KalvoTest::LogCapture log;
    // Longer than the limiter's second: a line of each function goes through
    // wherever the second of an earlier test's line ends.
    constexpr std::chrono::milliseconds s_Calling{1500};
    int calls = 0;
    int refused = 0;
    double seconds = 0.0;
    ASSERT_NO_FATAL_FAILURE(RunAtTheNextStart([&] {
        const auto started = std::chrono::steady_clock::now();
        for (; std::chrono::steady_clock::now() - started < s_Calling; ++calls)
        {
            bool success = true;
            refused += Calibration_ShutDown() == SdkResult_FunctionCalledAtWrongTime ? 1 : 0;
            refused += Calibration_GloveCalibrationStart(GloveCalibrationArgs{s_ProGlove}, &success) ==
                               SdkResult_FunctionCalledAtWrongTime
                           ? 1
                           : 0;
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }));
    EXPECT_EQ(refused, 2 * calls);
    for (const char* function :
         {"Calibration_ShutDown - Refused: called on one of the library's own threads", "Calibration_GloveCalibrationStart - Refused: called on the thread it waits for"})
    {
        const size_t lines = log.Count(function);
        EXPECT_GE(lines, 1u) << function;
        EXPECT_LE(static_cast<double>(lines), seconds + 1.0) << function << ": " << calls << " calls in " << seconds
                                                              << " s";
    }
    EXPECT_EQ(KalvoApiTest::ReturnsInTime("Calibration_ShutDown", [] { return Calibration_ShutDown(); }),
              SdkResult_Success);
}

namespace
{
// The application's lock, which its profile callback below takes.
KalvoApiTest::ApplicationLock& ProfileLock()
{
    static auto* const s_Lock = new KalvoApiTest::ApplicationLock();
    return *s_Lock;
}

void OnUserProfileUnderTheApplicationsLock(uint32_t userId, const GloveProfile* profile)
{
    ProfileLock().TakeInCallback();
    OnUserProfile(userId, profile);
}
} // namespace

// The application starts the component under a lock of its own, which its
// profile callback takes too: the start returns while the callback, called
// for the stored profile on the service's thread, waits for the starting
// thread, and the profile reaches the callback once that thread lets go.
TEST_F(CalibrationCallbackCalls, TheStartReturnsWhileTheProfileCallbackWaitsForTheStartingThread)
{
    ASSERT_NO_FATAL_FAILURE(StoreAUserProfile());
    {
        std::lock_guard<std::mutex> lock(m_Received->mutex);
        m_Received->profiles.clear();
    }
    ASSERT_EQ(Calibration_Initialize(), SdkResult_Success);
    ASSERT_EQ(Calibration_RegisterCallbackForUserGloveProfile(&OnUserProfileUnderTheApplicationsLock),
              SdkResult_Success);
    int started = -1;
    EXPECT_TRUE(ProfileLock().CallHoldingIt("Calibration_Start under the lock its profile callback takes",
                                            HubraLite::Calibration::CalibrationService::s_Name,
                                            [&started] { started = Calibration_Start(); }))
        << "the stored profile did not come while the starting thread held the lock";
    EXPECT_EQ(started, SdkResult_Success);
    // Once each.
    ASSERT_TRUE(WaitUntil([&] { return m_Received->Count() == 1; }));
    {
        std::lock_guard<std::mutex> lock(m_Received->mutex);
        EXPECT_EQ(m_Received->profiles[0], std::make_pair(s_User, GloveProfileType_VeldraPro));
    }
    EXPECT_EQ(KalvoApiTest::ReturnsInTime("Calibration_ShutDown", [] { return Calibration_ShutDown(); }),
              SdkResult_Success);
    EXPECT_EQ(m_Received->Count(), 1u);
}
} // namespace CalibrationComponentTests
