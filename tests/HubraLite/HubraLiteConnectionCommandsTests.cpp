/*
 * Gives the connection's commands to an engine whose device library is a scripted bridge, and
 * checks the result code, the outputs and what reached the bridge or the log. The fixture gives
 * each test its own connection and settings folder; a test connects, hands in device records as a
 * library would, and then calls commands. Device work runs on the service's thread, so effects
 * that a call does not wait for are polled for. Tests about gloves of a net device put their own
 * landscape in place and try again if the engine replaced it meanwhile. The tracker conversion
 * tests at the end need no connection.
 */
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "HubraLite/Definitions/Session.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Devices/LibraryData/Advertisement.h"
#include "HubraLite/Devices/LibraryData/DeviceConnect.h"
#include "HubraLite/FileLoader/GloveProfileLoader.h"
#include "HubraLite/HubraLiteConnection.h"
#include "HubraLite/SDKConversion/TrackerConversion.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "Math/CoordinateSystem.h"
#include "SDKBase/Records/RecordText.h"
#include "tests/HubraLite/Devices/ScriptedBridge.h"
#include "tests/HubraLite/CommandWait.h"
#include "tests/HubraLite/TestCommands.h"
#include "tests/support/LogCapture.h"
#include "tests/HubraLite/ConnectionTestSupport.h"
#include "tests/support/TestSupport.h"

namespace HubraLiteConnectionCommandsTests
{
namespace
{
using KalvoTest::LongUpConnection;
using KalvoTest::UnrealLike;
using HubraLite::HubraLiteConnection;
using KalvoTest::LogCapture;
using KalvoTest::WaitUntil;
namespace Definitions = HubraLite::Definitions;
namespace LibraryData = HubraLite::Devices::LibraryData;

// Log level given to LogCapture::Count where a line has to be an error, not just present.
constexpr int s_Error = 3;
constexpr uint32_t s_DongleID = 0xD1;
constexpr uint32_t s_AdvertisedGlove = 0xC3;
// Differs from the advertised glove's id, so a call for the wrong glove shows up in the recorded
// ids.
constexpr uint32_t s_PairedGlove = 0xA1;

// The scripted bridge, also recording the motor levels sent to it, and
// handing records to the device service as a device library would.
//
// Threads: the device service thread calls, the test thread reads; m_Mutex
// guards the recorded levels.
class HapticsBridge final : public KalvoTest::ScriptedBridge
{
public:
    using Levels = std::array<float, 5>;

    // Accepts all levels. Recording the glove's id beside them lets a test check the address as
    // well as the values.
    bool SetLRAs(uint32_t gloveId, float motor0, float motor1, float motor2, float motor3, float motor4) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Haptics.push_back({gloveId, Levels{motor0, motor1, motor2, motor3, motor4}});
        return true;
    }

    // Returns a copy made under the lock, so a test can walk through it while the service thread
    // goes on adding entries.
    std::vector<std::pair<uint32_t, Levels>> Haptics() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Haptics;
    }

    // Whether these levels went out to the bridge.
    bool HasSent(const Levels& levels) const
    {
        // Looks through the whole history, not just the last entry, because the glove's own
        // resends may follow the levels looked for. The floats are compared exactly, which works
        // while levels travel unchanged, and the glove's id is not looked at.
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (const auto& sent : m_Haptics)
        {
            if (sent.second == levels)
            {
                return true;
            }
        }
        return false;
    }

    // Makes the base class's hand-over callable from the tests. Ownership of the record goes with
    // it, and the fixture's Send asserts that the answer is true.
    bool Send(std::unique_ptr<LibraryData::BaseLibraryData> record) { return HandOver(std::move(record)); }

private:
    // Mutable so that the const readers can lock it too.
    mutable std::mutex m_Mutex;
    std::vector<std::pair<uint32_t, Levels>> m_Haptics;
};

std::unique_ptr<LibraryData::BaseLibraryData> DongleConnects()
{
    // A dongle gives its own id twice and 0 where a glove names the dongle it belongs to.
    return std::make_unique<LibraryData::DeviceConnect>(s_DongleID, s_DongleID, 0, Definitions::DeviceClassType::Dongle,
                                                        Definitions::DeviceFamilyType::Tarvi3,
                                                        Definitions::Side::Invalid, false);
}

std::unique_ptr<LibraryData::BaseLibraryData> GloveAdvertises(uint32_t gloveId)
{
    // Only an advertisement, without a DeviceConnect: the glove is known through the dongle but
    // not yet paired, which is the state the pairing tests start from.
    return std::make_unique<LibraryData::Advertisement>(gloveId, s_DongleID, Definitions::Version(),
                                                        Definitions::DeviceFamilyType::Tarvi3, Definitions::Side::Left,
                                                        false);
}

std::unique_ptr<LibraryData::BaseLibraryData> HapticGloveConnects(uint32_t gloveId)
{
    // The last argument is true here and false for the other devices. This is the glove that the
    // haptics tests expect levels to reach.
    return std::make_unique<LibraryData::DeviceConnect>(gloveId, gloveId, s_DongleID,
                                                        Definitions::DeviceClassType::Glove,
                                                        Definitions::DeviceFamilyType::Tarvi3, Definitions::Side::Left,
                                                        true);
}

std::unique_ptr<LibraryData::BaseLibraryData> ProGloveConnects(uint32_t gloveId)
{
    // A right-hand glove of another family than the haptic one. The calibration test relies on the
    // side: a right profile has to fit and a left one has to be refused.
    return std::make_unique<LibraryData::DeviceConnect>(gloveId, gloveId, s_DongleID,
                                                        Definitions::DeviceClassType::Glove,
                                                        Definitions::DeviceFamilyType::VeldraPro,
                                                        Definitions::Side::Right, false);
}

::TrackerData Tracker(const char* id, TrackerType type, KalvoVec3 position)
{
    ::TrackerData tracker;
    // Sets the whole record to its defaults first; only the fields below are then given values.
    TrackerData_Init(&tracker);
    HubraLite::StringToCharPtr(id, tracker.trackerId.id, sizeof(tracker.trackerId.id));
    tracker.trackerType = type;
    tracker.position = position;
    // w = 1 with x, y and z at 0 is the identity rotation, so a tracker has no turn unless a test
    // gives it one.
    tracker.rotation.w = 1.0f;
    tracker.rotation.x = 0.0f;
    tracker.rotation.y = 0.0f;
    tracker.rotation.z = 0.0f;
    return tracker;
}

// A landscape that lists only the glove, as one of the net device.
std::shared_ptr<Definitions::Landscape> NetDeviceGloveLandscape(uint32_t gloveId, uint32_t netDeviceId)
{
    // Only the devices section is filled. The six other sections stay null, so this landscape
    // suits only calls that look up a glove.
    auto* devices = new Definitions::DeviceLandscape("Devices");
    auto* entry = new Definitions::GloveLandscapeData(
        gloveId, Definitions::DeviceClassType::Glove, Definitions::DeviceFamilyType::Tarvi3, Definitions::Side::Left,
        true, Definitions::PairedState::Paired, s_DongleID, Definitions::Version(), Definitions::Version(),
        Definitions::Timestamp(), Definitions::DeviceUpdateStatus::None, 0, 0, {}, Definitions::Timestamp(), false);
    // This id is what sets the entry apart from a glove paired locally; the rest of the entry
    // looks like an ordinary paired glove.
    entry->SetNetDeviceID(netDeviceId);
    devices->AddGlove(entry);
    return std::make_shared<Definitions::Landscape>(devices, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// One operation of the connection with what it leaves in its outputs.
struct Operation
{
    std::string name;
    // Runs the command, checks its outputs on the spot and returns the result code, which the
    // caller of the list compares.
    std::function<SdkResult(HubraLiteConnection&)> call;
};

// Every command and setting that needs the engine; each checks its cleared
// output itself.
std::vector<Operation> EngineOperations()
{
    // Static, so that the lambdas below can use the arrays without capturing them and the pointers
    // stay valid after this function has returned.
    static float s_Levels[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    static uint8_t s_Bytes[4] = {1, 2, 3, 4};
    return {
        {"PairGlove",
         [](HubraLiteConnection& c) {
             // The output starts as the opposite of what is expected, here and in the entries
             // below. If the command left it alone, the check after the call would fail.
             bool success = true;
             const SdkResult result = c.PairGlove(s_AdvertisedGlove, success);
             EXPECT_FALSE(success);
             return result;
         }},
        {"PairGloveToDongle",
         [](HubraLiteConnection& c) {
             bool success = true;
             const SdkResult result = c.PairGloveToDongle(s_AdvertisedGlove, s_DongleID, success);
             EXPECT_FALSE(success);
             return result;
         }},
        {"UnpairGlove",
         [](HubraLiteConnection& c) {
             bool success = true;
             const SdkResult result = c.UnpairGlove(s_PairedGlove, success);
             EXPECT_FALSE(success);
             return result;
         }},
        {"UpdateFirmware",
         [](HubraLiteConnection& c) {
             bool success = true;
             std::string message = "old";
             const SdkResult result = c.UpdateFirmware(s_DongleID, success, message);
             EXPECT_FALSE(success);
             EXPECT_TRUE(message.empty());
             return result;
         }},
        {"VibrateFingersForGlove", [](HubraLiteConnection& c) { return c.VibrateFingersForGlove(1, s_Levels); }},
        {"VibrateFingersForSkeleton",
         [](HubraLiteConnection& c) { return c.VibrateFingersForSkeleton(1, Side_Left, s_Levels); }},
        {"GloveCalibrationStart",
         [](HubraLiteConnection& c) {
             bool success = true;
             const SdkResult result = c.GloveCalibrationStart(GloveCalibrationArgs{1}, success);
             EXPECT_FALSE(success);
             return result;
         }},
        {"GloveCalibrationGetNumberOfSteps",
         [](HubraLiteConnection& c) {
             uint32_t count = 9;
             const SdkResult result = c.GloveCalibrationGetNumberOfSteps(GloveCalibrationArgs{1}, count);
             EXPECT_EQ(count, 0u);
             return result;
         }},
        {"GetGloveCalibrationSize",
         [](HubraLiteConnection& c) {
             uint32_t size = 9;
             const SdkResult result = c.GetGloveCalibrationSize(1, &size);
             EXPECT_EQ(size, 0u);
             return result;
         }},
        {"SetGloveCalibration",
         [](HubraLiteConnection& c) {
             SetGloveCalibrationReturnCode code = SetGloveCalibrationReturnCode_Unknown;
             // Unlike the other outputs, the code starts at the value it should end with: the
             // check shows that no verdict on the profile was written when there was no session.
             const SdkResult result = c.SetGloveCalibration(1, s_Bytes, sizeof(s_Bytes), code);
             EXPECT_EQ(code, SetGloveCalibrationReturnCode_Unknown);
             return result;
         }},
        {"SetRawSkeletonHandMotion", [](HubraLiteConnection& c) { return c.SetRawSkeletonHandMotion(HandMotion_IMU); }},
        {"GetRawSkeletonHandMotion",
         [](HubraLiteConnection& c) {
             // Starts from Auto because None is the cleared value that has to come back.
             HandMotion motion = HandMotion_Auto;
             const SdkResult result = c.GetRawSkeletonHandMotion(motion);
             EXPECT_EQ(motion, HandMotion_None);
             return result;
         }},
        {"SetRawSkeletonPinchCompensation",
         [](HubraLiteConnection& c) { return c.SetRawSkeletonPinchCompensation(true); }},
        {"GetRawSkeletonCasingCompensation",
         [](HubraLiteConnection& c) {
             float compensation = 3.0f;
             const SdkResult result = c.GetRawSkeletonCasingCompensation(compensation);
             EXPECT_EQ(compensation, 0.0f);
             return result;
         }},
        {"UpdateTrackers",
         [](HubraLiteConnection& c) {
             const ::TrackerData tracker = Tracker("t", TrackerType_LeftHand, KalvoVec3{1.0f, 2.0f, 3.0f});
             return c.UpdateTrackers(&tracker, 1);
         }},
    };
}

// A connection with its own settings folder, with or without the engine.
class ConnectionCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Counts the tests run in this process, giving "./commands-1/", "./commands-2/" and so on.
        // Disconnect saves the settings, so with a shared folder one test would start from what
        // another had stored.
        static int s_Run = 0;
        m_Directory = "./commands-" + std::to_string(++s_Run) + "/";
        ASSERT_EQ(m_Connection.SetSettingsLocation(m_Directory.c_str()), SdkResult_Success);
        m_Connection.SetCoordinateSystem(UnrealLike(), true);
    }

    // Runs for tests that never connected and for those that have already disconnected as well, so
    // the result is not checked.
    void TearDown() override { m_Connection.Disconnect(); }

    // Connects and adds the scripted bridge.
    void Connect()
    {
        ASSERT_EQ(m_Connection.ConnectToPresetGRPC(), SdkResult_Success);
        auto bridge = std::make_unique<HapticsBridge>();
        // Taken before the move, since the device service owns the bridge afterwards. The tests
        // use this pointer only while they are connected.
        m_Bridge = bridge.get();
        ASSERT_TRUE(m_Connection.GetDeviceService()->AddLibraryBridge(std::move(bridge)));
    }

    // Hands the records to the device service; every command given after this
    // returns runs after the service has taken them in. (The service takes in
    // records at the start of a tick and then runs the commands it had at
    // that point: a command given right after the records may still run on
    // the tick before. A command the service refuses at once marks the point:
    // it finishes on that tick at the latest, and the next command runs on a
    // later one.)
    void Send(std::initializer_list<std::function<std::unique_ptr<LibraryData::BaseLibraryData>()>> records)
    {
        // The list holds functions that make the records, not the records themselves: elements of
        // an initializer_list are const, so a unique_ptr could not be moved out of it.
        for (const auto& record : records)
        {
            ASSERT_TRUE(m_Bridge->Send(record()));
        }
        // Must come after the last record. Waiting for this command is what turns "handed over"
        // into "taken in" for the commands that follow.
        ASSERT_TRUE(KalvoTest::ReturnsInTime(*m_Connection.GetDeviceService(),
                                             std::make_shared<KalvoTest::TestCommand>()));
    }

    // A dongle with one glove advertising to it.
    void AdvertiseGlove() { Send({DongleConnects, [] { return GloveAdvertises(s_AdvertisedGlove); }}); }

    // A dongle with the haptic glove paired to it.
    void ConnectHapticGlove() { Send({DongleConnects, [] { return HapticGloveConnects(s_PairedGlove); }}); }

    std::vector<KalvoTest::ScriptedBridge::Call> CallsNamed(const std::string& name) const
    {
        std::vector<KalvoTest::ScriptedBridge::Call> calls;
        // Keeps the order in which the bridge was called. Since the history only grows, a test
        // that wants the calls of one step compares the counts before and after it.
        for (const auto& call : m_Bridge->Calls())
        {
            if (call.name == name)
            {
                calls.push_back(call);
            }
        }
        return calls;
    }

    // Makes the landscape the connection's latest, runs the call, and tells
    // whether the landscape was still the latest when the call returned (the
    // engine publishes its own about once a second).
    bool WithLandscape(std::shared_ptr<Definitions::Landscape> landscape, const std::function<void()>& call)
    {
        // Bypasses the engine: the store takes this landscape as if it had been published, and
        // calls that look up a glove find the net device's entry.
        m_Connection.GetStreamStore().InvokeLandscapeStreamCallback(landscape);
        call();
        // Compares the pointers, not the contents, so an engine landscape that merely looks alike
        // still counts as a replacement. On false the call may have seen either landscape, and its
        // outcome proves nothing.
        return m_Connection.GetStreamStore().GetCurrentLandscape() == landscape;
    }

    std::string m_Directory;
    LongUpConnection m_Connection;
    // Does not own the bridge and is null until Connect has run.
    HapticsBridge* m_Bridge = nullptr;
};
} // namespace

TEST_F(ConnectionCommandsTest, WithoutTheEngineEveryCommandReportsNoSession)
{
    for (const Operation& operation : EngineOperations())
    {
        // Names the operation in failure messages, including those from the checks inside the
        // call.
        SCOPED_TRACE(operation.name);
        EXPECT_EQ(operation.call(m_Connection), SdkResult_NoSession);
    }
}

TEST_F(ConnectionCommandsTest, CommandsThatThisEditionLacksAnswerTheSameWithOrWithoutTheEngine)
{
    const float levels[5] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    struct Case
    {
        const char* name;
        std::function<SdkResult(HubraLiteConnection&)> call;
        SdkResult expected;
        const char* logged;
        // How many lines have to contain the text in logged. With 0 the text is a fragment that
        // must not appear at all.
        size_t lines;
    };
    // The net-device mode may be asked on every frame: its fixed answer comes
    // without a line.
    const std::vector<Case> cases = {
        {"VibrateFingers", [&](HubraLiteConnection& c) { return c.VibrateFingers(s_DongleID, Side_Left, levels); },
         SdkResult_NotAvailableInThisEdition, "VibrateFingers - haptics through dongle id is not supported anymore", 1},
        {"SetNetDeviceMode on", [](HubraLiteConnection& c) { return c.SetNetDeviceMode(true); }, SdkResult_Error,
         "SetNetDeviceMode - ", 0},
        {"SetNetDeviceMode off", [](HubraLiteConnection& c) { return c.SetNetDeviceMode(false); }, SdkResult_Error,
         "SetNetDeviceMode - ", 0},
        {"GetNetDeviceMode",
         [](HubraLiteConnection& c) {
             bool enabled = true;
             const SdkResult result = c.GetNetDeviceMode(enabled);
             EXPECT_FALSE(enabled);
             return result;
         },
         SdkResult_Error, "GetNetDeviceMode - ", 0},
    };
    // The unconnected round has to come first: both rounds use the same connection, and Connect is
    // called when the second begins.
    for (bool connected : {false, true})
    {
        if (connected)
        {
            Connect();
        }
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (connected ? " connected" : " not connected"));
            // A capture for each case, so that lines written by the cases before it are not
            // counted.
            LogCapture log;
            EXPECT_EQ(c.call(m_Connection), c.expected);
            EXPECT_EQ(log.Count(c.logged), c.lines);
        }
    }
    // The bridge exists by now because the last round connected. The calls of the first round had
    // no bridge to reach.
    EXPECT_TRUE(m_Bridge->Haptics().empty()) << "haptics by dongle send nothing";
}

namespace
{
// The pairing operations on an advertised glove, each through the device
// service to the bridge.
struct PairingCase
{
    const char* name;
    std::function<SdkResult(HubraLiteConnection&, bool&)> call;
    // The dongle that the bridge has to be told. PairGlove is not given one, so the engine has to
    // work it out from the advertisement.
    uint32_t expectedDongle;
};

// Takes the parameter through WithParamInterface because the fixture already derives from
// ::testing::Test; TestWithParam would bring in a second Test base.
class PairingTest : public ConnectionCommandsTest, public ::testing::WithParamInterface<PairingCase>
{
};
} // namespace

TEST_P(PairingTest, AnAcceptedRequestReachesTheBridgeAndSucceeds)
{
    Connect();
    // Has to come before the command, since a glove that has not been announced cannot be paired,
    // as the test with an unknown glove shows.
    AdvertiseGlove();
    bool success = false;
    EXPECT_EQ(GetParam().call(m_Connection, success), SdkResult_Success);
    EXPECT_TRUE(success);
    const auto pairs = CallsNamed("Pair");
    // Exactly one call: an accepted request must not be sent again.
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].gloveId, s_AdvertisedGlove);
    EXPECT_EQ(pairs[0].dongleId, GetParam().expectedDongle);
}

TEST_P(PairingTest, ARefusedRequestIsSuccessWithTheFlagFalse)
{
    Connect();
    // Set before the glove is announced, so that no request can slip through while the bridge
    // still accepts.
    m_Bridge->RefuseFirst(KalvoTest::ScriptedBridge::s_RefuseAll, 0, 0);
    AdvertiseGlove();
    bool success = true;
    // The result code tells that the command ran to its end, and the flag tells how it ended. A
    // refusal is therefore no error of the call.
    EXPECT_EQ(GetParam().call(m_Connection, success), SdkResult_Success);
    EXPECT_FALSE(success);
    // Needed beside the flag, which would also be false if the request had been dropped on the
    // way. How often a refused request is tried is left open.
    EXPECT_FALSE(CallsNamed("Pair").empty()) << "the request reached the bridge";
}

TEST_P(PairingTest, AGloveOfANetDeviceIsNotPairedHere)
{
    Connect();
    AdvertiseGlove();
    const auto landscape = NetDeviceGloveLandscape(s_AdvertisedGlove, 42);

    // Tried again (up to the deadline) whenever the engine's own landscape
    // came in between; checked on the first call made with ours throughout.
    bool success = true;
    // Declared outside the lambda so that the values of the try that counted can be checked after
    // the wait.
    SdkResult result = SdkResult_Error;
    size_t logged = 0;
    size_t pairsSent = 0;
    ASSERT_TRUE(WaitUntil([&] {
        LogCapture log;
        // A try in which the engine's landscape took over may really have paired the glove, so
        // only new calls count. If a discarded try sent one, the next starts at 1, ends at 1 and
        // gives 0.
        const size_t pairsBefore = CallsNamed("Pair").size();
        // Reset for each try, to values opposite to the expected ones, so that nothing left from a
        // discarded try can pass for an answer.
        success = true;
        result = SdkResult_Error;
        if (!WithLandscape(landscape, [&] { result = GetParam().call(m_Connection, success); }))
        {
            // Drops this try with its log capture; WaitUntil then runs the lambda again.
            return false;
        }
        // The number comes from the landscape made above, so the line has to name the device found
        // there, and it has to be an error.
        logged = log.Count("belongs to net device 42", s_Error);
        pairsSent = CallsNamed("Pair").size() - pairsBefore;
        return true;
    }));
    EXPECT_EQ(result, SdkResult_Success);
    EXPECT_FALSE(success);
    EXPECT_EQ(logged, 1u);
    EXPECT_EQ(pairsSent, 0u);
}

// Runs the three tests above for both operations, six in all. The last argument makes the case's
// name part of the test's name, so it may hold only letters, digits and underscores, and no name
// may occur twice.
INSTANTIATE_TEST_SUITE_P(
    Operations, PairingTest,
    ::testing::Values(PairingCase{"PairGlove",
                                  [](HubraLiteConnection& c, bool& success) {
                                      return c.PairGlove(s_AdvertisedGlove, success);
                                  },
                                  s_DongleID},
                      PairingCase{"PairGloveToDongle",
                                  [](HubraLiteConnection& c, bool& success) {
                                      return c.PairGloveToDongle(s_AdvertisedGlove, s_DongleID, success);
                                  },
                                  s_DongleID}),
    [](const ::testing::TestParamInfo<PairingCase>& info) { return std::string(info.param.name); });

TEST_F(ConnectionCommandsTest, UnpairingAConnectedGloveReachesTheBridge)
{
    Connect();
    ConnectHapticGlove();
    bool success = false;
    EXPECT_EQ(m_Connection.UnpairGlove(s_PairedGlove, success), SdkResult_Success);
    EXPECT_TRUE(success);
    const auto unpairs = CallsNamed("Unpair");
    ASSERT_EQ(unpairs.size(), 1u);
    EXPECT_EQ(unpairs[0].gloveId, s_PairedGlove);
    // UnpairGlove is given only the glove, so this id has to come from the connect record that
    // tied the glove to its dongle.
    EXPECT_EQ(unpairs[0].dongleId, s_DongleID);
}

TEST_F(ConnectionCommandsTest, PairingAnUnknownGloveFailsWithoutReachingTheBridge)
{
    Connect();
    bool success = true;
    // No record ever named this id. The answer has the same form as for a refused request: the
    // call succeeds and the flag is false.
    EXPECT_EQ(m_Connection.PairGlove(0xBAD, success), SdkResult_Success);
    EXPECT_FALSE(success);
    EXPECT_TRUE(CallsNamed("Pair").empty());
}

TEST_F(ConnectionCommandsTest, AFirmwareUpdateThisBuildCannotRunEndsWithTheFlagFalse)
{
    Connect();
    // The dongle has to be known first, so that the flag does not turn false merely because the
    // device is missing.
    Send({DongleConnects});
    bool success = true;
    // Must be filled before the call, but its text afterwards is not checked here; only the result
    // and the flag are fixed.
    std::string message = "old";
    EXPECT_EQ(m_Connection.UpdateFirmware(s_DongleID, success, message), SdkResult_Success);
    EXPECT_FALSE(success);
}

TEST_F(ConnectionCommandsTest, GloveHapticsAreQueuedAndReachTheBridge)
{
    Connect();
    ConnectHapticGlove();
    const float levels[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    // Success here means no more than that the levels were queued, which is why the next check
    // waits for them at the bridge.
    EXPECT_EQ(m_Connection.VibrateFingersForGlove(s_PairedGlove, levels), SdkResult_Success);
    // The glove sends its current levels again about once a second (zeros
    // before the command, on a slow machine): the given ones come among them.
    ASSERT_TRUE(WaitUntil([&] { return m_Bridge->HasSent({0.1f, 0.2f, 0.3f, 0.4f, 0.5f}); }));
    // HasSent does not look at the glove's id, so this loop makes sure that nothing went to
    // another glove, resends included.
    for (const auto& sent : m_Bridge->Haptics())
    {
        EXPECT_EQ(sent.first, s_PairedGlove);
    }
    // Null levels are refused even for a glove that exists and has just accepted others.
    EXPECT_EQ(m_Connection.VibrateFingersForGlove(s_PairedGlove, nullptr), SdkResult_NullPointer);
}

TEST_F(ConnectionCommandsTest, SkeletonHapticsWithoutAGloveOnThatSideSendNothing)
{
    Connect();
    ConnectHapticGlove();
    // Must differ from the levels sent to the glove below, because HasSent can tell the two
    // commands apart only by their values.
    const float skeletonLevels[5] = {0.9f, 0.9f, 0.9f, 0.9f, 0.9f};
    for (Side side : {Side_Left, Side_Right, Side_Invalid})
    {
        SCOPED_TRACE(static_cast<int>(side));
        // A left glove is connected, yet the left side fails like the others: the skeleton's id
        // has to lead to a glove, and a matching side is not enough.
        EXPECT_EQ(m_Connection.VibrateFingersForSkeleton(12345, side, skeletonLevels), SdkResult_InvalidId);
    }

    // Commands are handled in order: once later levels have arrived, earlier
    // ones would have too. (The glove's own resends of its current levels may
    // come in between.)
    const float gloveLevels[5] = {0.2f, 0.2f, 0.2f, 0.2f, 0.2f};
    ASSERT_EQ(m_Connection.VibrateFingersForGlove(s_PairedGlove, gloveLevels), SdkResult_Success);
    ASSERT_TRUE(WaitUntil([&] { return m_Bridge->HasSent({0.2f, 0.2f, 0.2f, 0.2f, 0.2f}); }));
    // Checked only after the later levels have arrived; straight after the calls it would pass
    // even if the unwanted levels were still queued.
    EXPECT_FALSE(m_Bridge->HasSent({0.9f, 0.9f, 0.9f, 0.9f, 0.9f}));
}

// Calls an application makes on every frame keep their answers and leave the
// log alone, however often they come.
TEST_F(ConnectionCommandsTest, PolledCallsWriteNoLogLine)
{
    Connect();
    ConnectHapticGlove();
    const float levels[5] = {0.9f, 0.9f, 0.9f, 0.9f, 0.9f};
    // Starts after the setup, so that lines written while connecting and taking in the glove are
    // not counted.
    LogCapture log;
    for (int frame = 0; frame < 200; ++frame)
    {
        bool flag = true;
        // ASSERT instead of EXPECT, so that a wrong answer stops the loop at once and is not
        // reported 200 times.
        ASSERT_EQ(m_Connection.SetNetDeviceMode(true), SdkResult_Error);
        ASSERT_EQ(m_Connection.GetNetDeviceMode(flag), SdkResult_Error);
        ASSERT_FALSE(flag);
        ASSERT_EQ(m_Connection.VibrateFingersForSkeleton(12345, Side_Left, levels), SdkResult_InvalidId);
        ASSERT_EQ(m_Connection.VibrateFingersForSkeleton(12345, Side_Right, levels), SdkResult_InvalidId);
        // Set to true again because GetNetDeviceMode has just cleared it; otherwise the next check
        // would pass without the call writing anything.
        flag = true;
        ASSERT_EQ(m_Connection.DoesSkeletonGloveSupportHaptics(12345, Side_Left, flag), SdkResult_InvalidId);
        ASSERT_FALSE(flag);
    }
    // Looks for the names of the calls and also for parts of possible reasons, so that a line
    // which leaves out the call's name is found too.
    for (const char* fragment : {"SetNetDeviceMode", "GetNetDeviceMode", "VibrateFingersForSkeleton",
                                 "DoesSkeletonGloveSupportHaptics", "host-to-host", "No glove drives skeleton"})
    {
        EXPECT_EQ(log.Count(fragment), 0u) << fragment;
    }
    EXPECT_FALSE(m_Bridge->HasSent({0.9f, 0.9f, 0.9f, 0.9f, 0.9f})) << "no skeleton, no haptics";
}

// Haptics for a glove of a net device, which this edition cannot reach, are
// dropped: 0 and no line, however often an application sends them.
TEST_F(ConnectionCommandsTest, HapticsForAGloveOfANetDeviceAreDroppedWithoutALine)
{
    Connect();
    // No glove is handed to the bridge in this test, so the glove exists only in this landscape,
    // as one of net device 7.
    const auto landscape = NetDeviceGloveLandscape(s_PairedGlove, 7);
    const float levels[5] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    // Tried again (up to the deadline) whenever the engine's own landscape
    // came in between.
    size_t failed = 0;
    size_t logged = 0;
    ASSERT_TRUE(WaitUntil([&] {
        LogCapture log;
        // The calls below add to this count, so it has to start from zero on each try.
        failed = 0;
        if (!WithLandscape(landscape, [&] {
                for (int call = 0; call < 200; ++call)
                {
                    // The comparison adds 1 for each call that did not succeed, so 200 calls are
                    // judged by one number.
                    failed += m_Connection.VibrateFingersForGlove(s_PairedGlove, levels) != SdkResult_Success;
                }
            }))
        {
            return false;
        }
        // A line that holds two of the fragments is counted twice, which does not matter because
        // the sum has to be 0.
        logged = log.Count("net device") + log.Count("VibrateFingersForGlove") + log.Count("SetHaptics");
        return true;
    }));
    EXPECT_EQ(failed, 0u);
    EXPECT_EQ(logged, 0u);
    EXPECT_FALSE(m_Bridge->HasSent({0.5f, 0.5f, 0.5f, 0.5f, 0.5f}));
}

TEST_F(ConnectionCommandsTest, CalibrationAndProfileCommandsEndAsFailedCommands)
{
    Connect();
    // An array of 13 characters without a terminator, so sizeof gives exactly the bytes to send.
    // It is static so that the lambdas can use it without a capture.
    static uint8_t s_NotAProfile[] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'r', 'o', 'f', 'i', 'l', 'e'};
    struct Case
    {
        const char* name;
        std::function<SdkResult(HubraLiteConnection&)> call;
        SdkResult expected;
    };
    // No glove has been announced, so the commands for one find nothing to calibrate. They still
    // have to clear their outputs and return a plain error, not NoSession, since the engine is
    // there.
    const std::vector<Case> cases = {
        {"Start",
         [](HubraLiteConnection& c) {
             bool success = true;
             const SdkResult result = c.GloveCalibrationStart(GloveCalibrationArgs{s_PairedGlove}, success);
             EXPECT_FALSE(success);
             return result;
         },
         SdkResult_Error},
        {"Stop",
         [](HubraLiteConnection& c) {
             bool success = true;
             const SdkResult result = c.GloveCalibrationStop(GloveCalibrationArgs{s_PairedGlove}, success);
             EXPECT_FALSE(success);
             return result;
         },
         SdkResult_Error},
        {"Finish",
         [](HubraLiteConnection& c) {
             bool success = true;
             const SdkResult result = c.GloveCalibrationFinish(GloveCalibrationArgs{s_PairedGlove}, success);
             EXPECT_FALSE(success);
             return result;
         },
         SdkResult_Error},
        {"StartStep",
         [](HubraLiteConnection& c) {
             bool success = true;
             const SdkResult result = c.GloveCalibrationStartStep(GloveCalibrationStepArgs{s_PairedGlove, 0}, success);
             EXPECT_FALSE(success);
             return result;
         },
         SdkResult_Error},
        {"GetNumberOfSteps",
         [](HubraLiteConnection& c) {
             uint32_t count = 9;
             const SdkResult result = c.GloveCalibrationGetNumberOfSteps(GloveCalibrationArgs{s_PairedGlove}, count);
             EXPECT_EQ(count, 0u);
             return result;
         },
         SdkResult_Error},
        {"GetStepData",
         [](HubraLiteConnection& c) {
             GloveCalibrationStepData data;
             // Fills the struct with a pattern, so that a field the call does not write differs
             // from its initial value.
             std::memset(&data, 0xAB, sizeof(data));
             const SdkResult result = c.GloveCalibrationGetStepData(GloveCalibrationStepArgs{s_PairedGlove, 1}, data);
             // The expected values come from the SDK's own Init function, so the test does not
             // repeat them and follows if the defaults change.
             GloveCalibrationStepData initialised;
             GloveCalibrationStepData_Init(&initialised);
             EXPECT_EQ(data.index, initialised.index);
             EXPECT_EQ(data.title[0], initialised.title[0]);
             return result;
         },
         SdkResult_Error},
        {"GetGloveCalibrationSize",
         [](HubraLiteConnection& c) {
             uint32_t size = 9;
             const SdkResult result = c.GetGloveCalibrationSize(s_PairedGlove, &size);
             EXPECT_EQ(size, 0u);
             return result;
         },
         SdkResult_Error},
        {"GetGloveCalibrationSizeForUser",
         [](HubraLiteConnection& c) {
             uint32_t size = 9;
             const SdkResult result = c.GetGloveCalibrationSizeForUser(1, Side_Left, GloveProfileType_Veldra, &size);
             EXPECT_EQ(size, 0u);
             return result;
         },
         SdkResult_Error},
        {"GetGloveCalibrationSizeForUser without profile type",
         [](HubraLiteConnection& c) {
             uint32_t size = 9;
             // An invalid profile type is refused like a missing profile; the size is not checked
             // in this case.
             return c.GetGloveCalibrationSizeForUser(1, Side_Left, GloveProfileType_Invalid, &size);
         },
         SdkResult_Error},
        {"GetGloveCalibrationSize without size",
         [](HubraLiteConnection& c) { return c.GetGloveCalibrationSize(s_PairedGlove, nullptr); },
         SdkResult_NullPointer},
        {"SetGloveCalibration with bytes that are no profile",
         [](HubraLiteConnection& c) {
             SetGloveCalibrationReturnCode code = SetGloveCalibrationReturnCode_Unknown;
             const SdkResult result = c.SetGloveCalibration(s_PairedGlove, s_NotAProfile, sizeof(s_NotAProfile), code);
             // The result only says that the command failed, while the code gives the reason.
             // Bytes that cannot be read as a profile get their own code, whether or not the glove
             // or user exists.
             EXPECT_EQ(code, SetGloveCalibrationReturnCode_InvalidProfile);
             return result;
         },
         SdkResult_Error},
        {"SetGloveCalibrationForUser with bytes that are no profile",
         [](HubraLiteConnection& c) {
             SetGloveCalibrationReturnCode code = SetGloveCalibrationReturnCode_Unknown;
             const SdkResult result = c.SetGloveCalibrationForUser(1, s_NotAProfile, sizeof(s_NotAProfile), code);
             EXPECT_EQ(code, SetGloveCalibrationReturnCode_InvalidProfile);
             return result;
         },
         SdkResult_Error},
        {"SetGloveCalibration without bytes",
         [](HubraLiteConnection& c) {
             SetGloveCalibrationReturnCode code = SetGloveCalibrationReturnCode_Unknown;
             // The length of 10 matters: a null pointer with a length that promises data has to be
             // caught before anything is read.
             return c.SetGloveCalibration(s_PairedGlove, nullptr, 10, code);
         },
         SdkResult_NullPointer},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(m_Connection), c.expected);
    }

    // Nothing was prepared for GetGloveCalibration.
    uint8_t byte = 0;
    // The bytes handed out here are prepared by a successful size call, and the size calls above
    // all failed. The buffer is valid, so the error has to come from the missing data.
    EXPECT_EQ(m_Connection.GetGloveCalibration(&byte, 1), SdkResult_Error);
}

TEST_F(ConnectionCommandsTest, HandMotionsWithoutPublicValueAreLoggedAndStoredAsNone)
{
    Connect();
    struct Case
    {
        // A plain integer, so that the table can hold numbers for which HandMotion has no value;
        // the cast is made at the call.
        int32_t given;
        HandMotion stored;
        bool logged;
    };
    // None and an unknown number are both stored as None. Only the log line tells a deliberate
    // None from a value that could not be converted.
    const std::vector<Case> cases = {
        {HandMotion_IMU, HandMotion_IMU, false},
        {HandMotion_Tracker, HandMotion_Tracker, false},
        {HandMotion_TrackerRotationOnly, HandMotion_TrackerRotationOnly, false},
        {HandMotion_Auto, HandMotion_Auto, false},
        {7, HandMotion_None, true},
        {5, HandMotion_None, true},
        {-1, HandMotion_None, true},
        {HandMotion_None, HandMotion_None, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.given);
        // Start from another value, so that storing None shows.
        ASSERT_EQ(m_Connection.SetRawSkeletonHandMotion(HandMotion_Auto), SdkResult_Success);
        // Created after the call that sets the starting value, so that only the call under test is
        // counted.
        LogCapture log;
        // Succeeds even for an unknown number: the caller learns about it from the log and by
        // reading the value back, not from the result.
        EXPECT_EQ(m_Connection.SetRawSkeletonHandMotion(static_cast<HandMotion>(c.given)), SdkResult_Success);
        const std::string text = "SetRawSkeletonHandMotion - No conversion for hand motion: " + std::to_string(c.given);
        EXPECT_EQ(log.Count(text, s_Error), c.logged ? 1u : 0u);
        HandMotion stored = HandMotion_Tracker;
        EXPECT_EQ(m_Connection.GetRawSkeletonHandMotion(stored), SdkResult_Success);
        EXPECT_EQ(stored, c.stored);
    }
}

TEST_F(ConnectionCommandsTest, CompensationsRoundTripAndReachTheSettingsFileAtDisconnect)
{
    Connect();
    // Goes through both values and back, so at least one step is a real change whatever the
    // default is. It ends on false, which the check of the file below relies on.
    for (bool pinch : {false, true, false})
    {
        SCOPED_TRACE(pinch);
        ASSERT_EQ(m_Connection.SetRawSkeletonPinchCompensation(pinch), SdkResult_Success);
        // Starts as the opposite of the value set, so the getter has to write it.
        bool read = !pinch;
        ASSERT_EQ(m_Connection.GetRawSkeletonPinchCompensation(read), SdkResult_Success);
        EXPECT_EQ(read, pinch);
    }
    // The last value, 0.25, is the one that the refused values below must leave in place and that
    // has to be found in the file.
    for (float casing : {0.5f, 0.0f, 0.25f})
    {
        SCOPED_TRACE(casing);
        ASSERT_EQ(m_Connection.SetRawSkeletonCasingCompensation(casing), SdkResult_Success);
        float read = -1.0f;
        ASSERT_EQ(m_Connection.GetRawSkeletonCasingCompensation(read), SdkResult_Success);
        EXPECT_FLOAT_EQ(read, casing);
    }
    // NaN and infinity are refused with a code of their own, and the value stored before must
    // survive, which the read after each try shows.
    for (float invalid : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        SCOPED_TRACE(invalid);
        EXPECT_EQ(m_Connection.SetRawSkeletonCasingCompensation(invalid), SdkResult_InvalidArgument);
        float read = -1.0f;
        ASSERT_EQ(m_Connection.GetRawSkeletonCasingCompensation(read), SdkResult_Success);
        EXPECT_FLOAT_EQ(read, 0.25f);
    }

    // The file is read only after this returns, since the settings are expected in it once the
    // connection has ended. TearDown disconnects a second time, which has to be harmless.
    ASSERT_EQ(m_Connection.Disconnect(), SdkResult_Success);
    // LoadFromFile returns a raw pointer that the caller owns, and null if nothing could be
    // loaded.
    std::unique_ptr<HubraLite::Settings::HubraLiteSettings> saved(
        HubraLite::Settings::HubraLiteSettings::LoadFromFile(m_Directory));
    ASSERT_NE(saved, nullptr);
    const HubraLite::Settings::EstimationSystemSettings* estimation = saved->GetEstimationSystemSettingsPtr();
    ASSERT_NE(estimation, nullptr);
    EXPECT_FALSE(estimation->m_PinchCompensation);
    EXPECT_FLOAT_EQ(estimation->m_CasingCompensation, 0.25f);
}

TEST_F(ConnectionCommandsTest, TrackersNeedTheEngineAndAnArray)
{
    const ::TrackerData tracker = Tracker("t", TrackerType_LeftHand, KalvoVec3{1.0f, 2.0f, 3.0f});
    EXPECT_EQ(m_Connection.UpdateTrackers(&tracker, 1), SdkResult_NoSession);
    Connect();
    // With a count of 0 the array is not needed, so null is accepted. A null array with a count of
    // 2 is an error, because two records would have to be read from it.
    EXPECT_EQ(m_Connection.UpdateTrackers(nullptr, 0), SdkResult_Success);
    EXPECT_EQ(m_Connection.UpdateTrackers(&tracker, 0), SdkResult_Success);
    EXPECT_EQ(m_Connection.UpdateTrackers(nullptr, 2), SdkResult_NullPointer);
}

TEST_F(ConnectionCommandsTest, ATrackerReachesTheCoordinatorAndItsLandscape)
{
    Connect();
    const ::TrackerData trackers[] = {Tracker("left-wrist", TrackerType_LeftHand, KalvoVec3{100.0f, 0.0f, 0.0f}),
                                      Tracker("right-wrist", TrackerType_RightHand, KalvoVec3{0.0f, 100.0f, 0.0f})};
    ASSERT_EQ(m_Connection.UpdateTrackers(trackers, 2), SdkResult_Success);

    // Holds a copy of the rows, because the landscape they come from may be replaced and released
    // once the lambda returns.
    std::vector<Definitions::TrackerLandscapeData> rows;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto landscape = m_Connection.GetStreamStore().GetCurrentLandscape();
            // Early tries may find no landscape at all, or one without a tracker section; both
            // mean "not yet", not failure.
            if (!landscape || landscape->GetTrackers() == nullptr)
            {
                return false;
            }
            rows = landscape->GetTrackers()->GetTrackerLandscapeDataPtr();
            // Waits for both trackers, so the checks by index below cannot run past the end.
            return rows.size() == 2;
        }));
    // The rows are expected in the order in which the trackers were given.
    EXPECT_EQ(rows[0].GetID(), "left-wrist");
    EXPECT_EQ(rows[0].GetType(), Definitions::TrackerType::LeftHand);
    EXPECT_EQ(rows[1].GetID(), "right-wrist");
    EXPECT_EQ(rows[1].GetType(), Definitions::TrackerType::RightHand);
}

TEST(TrackerConversionTest, ARecordBecomesAnEngineTrackerInEngineSpace)
{
    // Unreal's system: the same as the connections of these tests use.
    const Definitions::Session session(&Math::CoordinateSystem::s_Unreal, true);
    const Math::CoordinateSystem::Converter* toEngine = session.GetCoordinateConverterToHubra();
    ASSERT_NE(toEngine, nullptr);

    struct Case
    {
        const char* name;
        TrackerType type;
        Definitions::TrackerType engineType;
        // The value the conversion should return, which tells whether the tracker type has an
        // engine counterpart.
        bool converted;
    };
    // The first three types convert. The last case uses 1, which is no public type: it becomes
    // None like the third case, and only the returned false tells them apart. The id, position and
    // rotation have to be converted all the same.
    const std::vector<Case> cases = {
        {"left hand", TrackerType_LeftHand, Definitions::TrackerType::LeftHand, true},
        {"right hand", TrackerType_RightHand, Definitions::TrackerType::RightHand, true},
        {"none", TrackerType_None, Definitions::TrackerType::None, true},
        {"engine number, not a public one", static_cast<TrackerType>(1), Definitions::TrackerType::None, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ::TrackerData record = Tracker("wrist", c.type, KalvoVec3{100.0f, 200.0f, 300.0f});
        // 0.7071 is the cosine and the sine of 45 degrees, so w and z together make a quarter turn
        // about the z axis. Unlike the identity, it shows when components are mixed up.
        record.rotation.w = 0.70710677f;
        record.rotation.x = 0.0f;
        record.rotation.y = 0.0f;
        record.rotation.z = 0.70710677f;
        Definitions::Tracker tracker;
        EXPECT_EQ(HubraLite::SDKConversion::TrackerFromWrapper(record, toEngine, tracker), c.converted);
        EXPECT_EQ(tracker.GetTrackerID(), "wrist");
        EXPECT_EQ(tracker.GetTrackerType(), c.engineType);
        // The expected values come from the same converter, so this checks that the record's
        // fields reach it in the right order, not the converter's own arithmetic.
        const glm::vec3 expected = toEngine->ConvertPosition(glm::vec3(100.0f, 200.0f, 300.0f));
        EXPECT_FLOAT_EQ(tracker.GetPosition().x, expected.x);
        EXPECT_FLOAT_EQ(tracker.GetPosition().y, expected.y);
        EXPECT_FLOAT_EQ(tracker.GetPosition().z, expected.z);
        // Guards the comparisons above: if the converter changed nothing, they would pass even
        // with the conversion left out.
        EXPECT_NE(tracker.GetPosition(), glm::vec3(100.0f, 200.0f, 300.0f)) << "really converted";
        const glm::quat rotation =
            toEngine->ConvertRotation(glm::quat(0.70710677f, 0.0f, 0.0f, 0.70710677f));
        // A quaternion and its negative stand for the same rotation. For unit quaternions the dot
        // product is then 1 or -1, so its absolute value is compared.
        EXPECT_NEAR(std::abs(glm::dot(tracker.GetRotation(), rotation)), 1.0f, 1e-5f);
    }
}

TEST(TrackerConversionTest, AnIdWithoutTerminatorIsReadOnlyToTheEndOfItsBuffer)
{
    ::TrackerData record = Tracker("", TrackerType_LeftHand, KalvoVec3{0.0f, 0.0f, 0.0f});
    Definitions::Tracker empty;
    // Runs without a converter: only the id matters here, and a null converter has to be accepted.
    HubraLite::SDKConversion::TrackerFromWrapper(record, nullptr, empty);
    EXPECT_TRUE(empty.GetTrackerID().empty());

    // Overwrites the whole buffer including the terminator. Reading on to the next zero byte would
    // leave the buffer, so the id has to be exactly as long as the buffer.
    std::memset(record.trackerId.id, 'x', sizeof(record.trackerId.id));
    Definitions::Tracker full;
    HubraLite::SDKConversion::TrackerFromWrapper(record, nullptr, full);
    EXPECT_EQ(full.GetTrackerID(), std::string(sizeof(record.trackerId.id), 'x'));
}

TEST_F(ConnectionCommandsTest, APairedMagneticGloveAnswersItsStepsAndTakesAndGivesItsProfile)
{
    Connect();
    // The dongle has to be announced before the glove that names it. Once this returns the glove
    // is known, but its calibrator may still be missing.
    Send({DongleConnects, [] { return ProGloveConnects(s_PairedGlove); }});

    // The calibrator comes with the next landscape the engine publishes.
    uint32_t count = 0;
    // Calls made too early fail, so the call itself is repeated until it succeeds; count then
    // holds the number of steps.
    ASSERT_TRUE(WaitUntil([&] {
        LogCapture quiet;
        return m_Connection.GloveCalibrationGetNumberOfSteps(GloveCalibrationArgs{s_PairedGlove}, count) ==
               SdkResult_Success;
    }));
    EXPECT_GT(count, 0u);
    GloveCalibrationStepData step;
    EXPECT_EQ(m_Connection.GloveCalibrationGetStepData(GloveCalibrationStepArgs{s_PairedGlove, 0}, step),
              SdkResult_Success);
    EXPECT_EQ(step.index, 0u);
    EXPECT_NE(step.title[0], '\0');
    // Steps are numbered from 0, so count is the first index that does not exist. With 3 steps, 0
    // to 2 are valid and 3 has to fail.
    EXPECT_EQ(m_Connection.GloveCalibrationGetStepData(GloveCalibrationStepArgs{s_PairedGlove, count}, step),
              SdkResult_Error);

    // A profile for the glove goes in as bytes and comes out as bytes.
    const std::unique_ptr<Definitions::Calibration::GloveProfile> profile(
        Definitions::Calibration::VeldraPro::Profile::Default(Definitions::Side::Right));
    // Used again for the left profile below, so the size has to be read anew for each call.
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(HubraLite::FileLoader::GloveProfileLoader::ToFile(profile.get(), bytes));
    SetGloveCalibrationReturnCode code = SetGloveCalibrationReturnCode_Unknown;
    EXPECT_EQ(m_Connection.SetGloveCalibration(s_PairedGlove, bytes.data(), static_cast<uint32_t>(bytes.size()), code),
              SdkResult_Success);
    EXPECT_EQ(code, SetGloveCalibrationReturnCode_Success);

    // The order is fixed: the size call prepares the profile's bytes, and GetGloveCalibration then
    // hands out what was prepared.
    uint32_t size = 0;
    ASSERT_EQ(m_Connection.GetGloveCalibrationSize(s_PairedGlove, &size), SdkResult_Success);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> stored(size);
    ASSERT_EQ(m_Connection.GetGloveCalibration(stored.data(), size), SdkResult_Success);
    Definitions::Calibration::GloveProfile* parsed = nullptr;
    ASSERT_TRUE(HubraLite::FileLoader::GloveProfileLoader::FromFile(stored, &parsed));
    // Takes ownership of the profile that FromFile created, so that it is freed even if a check
    // below fails.
    const std::unique_ptr<Definitions::Calibration::GloveProfile> readBack(parsed);
    // Compares the type and side after reading the bytes back, not the bytes themselves, so the
    // engine may write the profile in another form than it was given.
    EXPECT_EQ(readBack->GetProfileType(), Definitions::Calibration::GloveProfileType::VeldraPro);
    EXPECT_EQ(readBack->GetSide(), Definitions::Side::Right);

    // A left profile does not fit the right glove; the code is left alone.
    const std::unique_ptr<Definitions::Calibration::GloveProfile> left(
        Definitions::Calibration::VeldraPro::Profile::Default(Definitions::Side::Left));
    ASSERT_TRUE(HubraLite::FileLoader::GloveProfileLoader::ToFile(left.get(), bytes));
    // Reset because it still holds Success from the right profile; otherwise the check below could
    // not show that the call left it alone.
    code = SetGloveCalibrationReturnCode_Unknown;
    LogCapture log;
    EXPECT_EQ(m_Connection.SetGloveCalibration(s_PairedGlove, bytes.data(), static_cast<uint32_t>(bytes.size()), code),
              SdkResult_Error);
    // Bytes that cannot be read give InvalidProfile, as tested above. This profile is readable but
    // for the other hand, so the reason is found only in the log line.
    EXPECT_EQ(code, SetGloveCalibrationReturnCode_Unknown);
    EXPECT_EQ(log.Count("Could not add profile, glove side does not match", s_Error), 1u);
}
} // namespace HubraLiteConnectionCommandsTests
