/*
 * Checks how HubraLiteConnection moves between disconnected and connected, which calls it refuses
 * in each state, and how it turns a caller's coordinate system into a session's converters. The
 * fixture gives each of its tests a new connection and registers two free functions on it, which
 * copy the reported host into file-level vectors for the test to inspect afterwards. A connect
 * works only once a coordinate system has been set, so that call comes first in the tests that
 * need a session. Refusals are checked twice, by the returned code and by the lines a LogCapture
 * has seen. Plain tests without the fixture cover the enum conversions and the factory.
 */
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/HubraLiteConnection.h"
#include "SDKBase/Log.h"
#include "tests/support/LogCapture.h"
#include "tests/HubraLite/ConnectionTestSupport.h"
#include "tests/support/TestSupport.h"

namespace
{
namespace fs = std::filesystem;
namespace CoordinateSystem = ::Math::CoordinateSystem;
using HubraLite::HubraLiteConnection;
using KalvoTest::LogCapture;
using KalvoTest::MakeVUH;
using KalvoTest::UnityLike;
using KalvoTest::UnrealLike;

// The file log can be set up once per process, so scenarios that set it up run
// in a child process of their own; the child exits 0 when every check held.
#define EXPECT_IN_CHILD(body)                                                        \
    EXPECT_EXIT(                                                                     \
        {                                                                            \
            body;                                                                    \
            std::exit(::testing::Test::HasFailure() ? 1 : 0);                        \
        },                                                                           \
        ::testing::ExitedWithCode(0), "")

// What the connect and disconnect callbacks saw.
std::vector<KalvoHost> s_ConnectHosts;
// Held at file level, like the connect list, because the callbacks are plain functions that
// receive nothing but the host and so cannot reach the fixture.
std::vector<KalvoHost> s_DisconnectHosts;

// Stores a copy of the record, not the pointer, so a test can read it after the callback has
// returned, however long the caller keeps the original.
void OnConnect(const KalvoHost* host)
{
    s_ConnectHosts.push_back(*host);
}

// Has its own list, so a test can tell that one event fired while the other did not.
void OnDisconnect(const KalvoHost* host)
{
    s_DisconnectHosts.push_back(*host);
}

// Uses EXPECT throughout, so one run reports every field that differs. Callers that index into a
// host list check its size with ASSERT first, since a failed EXPECT would carry on into the
// missing element.
void ExpectLocalHost(const KalvoHost& host)
{
    EXPECT_STREQ(host.hostName, "HubraVantor");
    EXPECT_STREQ(host.ipAddress, "127.0.0.1");
    EXPECT_EQ(host.hubraVersion.major, 6u);
    EXPECT_EQ(host.hubraVersion.minor, 9u);
    EXPECT_EQ(host.hubraVersion.patch, 0u);
    EXPECT_STREQ(host.hubraVersion.label, "");
    EXPECT_STREQ(host.hubraVersion.sha, "");
    EXPECT_STREQ(host.hubraVersion.tag, "");
}

// Runs the initialiser first, so a field not assigned here holds its default instead of an
// indeterminate value. The axes are stored unchecked, which lets a test pass a number outside the
// enum.
CoordinateSystemDirection MakeDirections(AxisDirection x, AxisDirection y, AxisDirection z, float unitScale)
{
    CoordinateSystemDirection coordinateSystem;
    CoordinateSystemDirection_Init(&coordinateSystem);
    coordinateSystem.x = x;
    coordinateSystem.y = y;
    coordinateSystem.z = z;
    coordinateSystem.unitScale = unitScale;
    return coordinateSystem;
}

// Compares component by component, because scaling by 0.01 is not exact in float. A difference of
// 0.00005 on each axis passes, while 0.001 on a single axis fails, and so does a NaN.
bool Near(const glm::vec3& a, const glm::vec3& b)
{
    return glm::all(glm::lessThan(glm::abs(a - b), glm::vec3(1e-4f)));
}

class HubraLiteConnectionTest : public ::testing::Test
{
protected:
    // The host lists outlive a single test, so they are emptied before the new connection exists;
    // otherwise the size checks would count hosts from earlier tests. No coordinate system is set
    // here, which leaves the refusal without one testable.
    void SetUp() override
    {
        s_ConnectHosts.clear();
        s_DisconnectHosts.clear();
        m_Connection = std::make_unique<HubraLiteConnection>();
        m_Connection->RegisterCallbackForOnConnect(&OnConnect);
        m_Connection->RegisterCallbackForOnDisconnect(&OnDisconnect);
    }

    // Provides what a connect needs first. The flag passed here is the one the session later
    // returns from GetUsesWorldCoordinates.
    void GiveCoordinateSystem() { m_Connection->SetCoordinateSystem(UnityLike(), true); }

    // Passes a record holding nothing but the initialiser's defaults. The tests still expect the
    // callback to report the fixed local host, so that result does not come from the caller's
    // record.
    SdkResult Connect()
    {
        KalvoHost host;
        KalvoHost_Init(&host);
        return m_Connection->ConnectToHost(host);
    }

    // Held by pointer so that a test can destroy the connection partway through and then look at
    // the callback lists.
    std::unique_ptr<HubraLiteConnection> m_Connection;
};

// Both ways of connecting must fail before services start, which the absence of a StartServices
// line shows.
TEST_F(HubraLiteConnectionTest, ConnectWithoutCoordinateSystemReportsNoSession)
{
    LogCapture log;
    EXPECT_EQ(Connect(), SdkResult_NoSession);
    EXPECT_EQ(m_Connection->ConnectToPresetGRPC(), SdkResult_NoSession);
    EXPECT_TRUE(s_ConnectHosts.empty());
    EXPECT_EQ(m_Connection->GetSessionInfo(), nullptr);
    // Starts at the opposite of the expected answer, so the check fails if the call returns
    // success without writing its output.
    bool connected = true;
    EXPECT_EQ(m_Connection->GetIsConnectedToHubra(connected), SdkResult_Success);
    EXPECT_FALSE(connected);
    // Two refused attempts, one line each.
    EXPECT_EQ(log.Count("SetupSession - ", 3), 2u);
    EXPECT_FALSE(log.Contains("StartServices"));
}

TEST_F(HubraLiteConnectionTest, ConnectSetsUpTheSessionAndReportsTheLocalHost)
{
    GiveCoordinateSystem();
    LogCapture log;
    EXPECT_EQ(Connect(), SdkResult_Success);
    ASSERT_EQ(s_ConnectHosts.size(), 1u);
    ExpectLocalHost(s_ConnectHosts[0]);
    EXPECT_TRUE(s_DisconnectHosts.empty());
    EXPECT_NE(m_Connection->GetSessionInfo(), nullptr);
    bool connected = false;
    EXPECT_EQ(m_Connection->GetIsConnectedToHubra(connected), SdkResult_Success);
    EXPECT_TRUE(connected);
    EXPECT_EQ(log.Count("StartServices - Starting up Hubra Integrated...", 1), 1u);
    // A setup that succeeds with a valid coordinate system logs nothing under this prefix, which
    // is why other tests can count refusals by it.
    EXPECT_EQ(log.Count("SetupSession"), 0u);
}

TEST_F(HubraLiteConnectionTest, SecondConnectIsCalledAtTheWrongTimeAndChangesNothing)
{
    GiveCoordinateSystem();
    ASSERT_EQ(Connect(), SdkResult_Success);
    // Kept to compare addresses later: a refused connect must leave the first session in place.
    const HubraLite::Definitions::Session* session = m_Connection->GetSessionInfo();

    // Created after the first connect on purpose. That connect logs a StartServices line of its
    // own, which would break the check that the refused attempts start nothing.
    LogCapture log;
    EXPECT_EQ(Connect(), SdkResult_FunctionCalledAtWrongTime);
    EXPECT_EQ(m_Connection->ConnectToPresetGRPC(), SdkResult_FunctionCalledAtWrongTime);
    EXPECT_EQ(s_ConnectHosts.size(), 1u);
    EXPECT_EQ(m_Connection->GetSessionInfo(), session);
    EXPECT_EQ(log.Count("SetupSession - A session exists already.", 3), 2u);
    EXPECT_FALSE(log.Contains("StartServices"));
}

// The session pointer becomes null after a disconnect, so a pointer fetched earlier must not be
// used beyond this point.
TEST_F(HubraLiteConnectionTest, DisconnectDeletesTheSessionAndReportsTheLocalHost)
{
    GiveCoordinateSystem();
    ASSERT_EQ(Connect(), SdkResult_Success);
    EXPECT_EQ(m_Connection->Disconnect(), SdkResult_Success);
    ASSERT_EQ(s_DisconnectHosts.size(), 1u);
    ExpectLocalHost(s_DisconnectHosts[0]);
    EXPECT_EQ(m_Connection->GetSessionInfo(), nullptr);
    bool connected = true;
    m_Connection->GetIsConnectedToHubra(connected);
    EXPECT_FALSE(connected);
}

// Disconnect does not depend on a session: each call succeeds and fires the callback, so two calls
// leave two records. Client code cannot take the callback as proof that a connection existed.
TEST_F(HubraLiteConnectionTest, DisconnectWithoutConnectStillReportsTheLocalHost)
{
    EXPECT_EQ(m_Connection->Disconnect(), SdkResult_Success);
    ASSERT_EQ(s_DisconnectHosts.size(), 1u);
    ExpectLocalHost(s_DisconnectHosts[0]);
    EXPECT_EQ(m_Connection->Disconnect(), SdkResult_Success);
    EXPECT_EQ(s_DisconnectHosts.size(), 2u);
}

// The coordinate system is set once and still serves the second connect, so Disconnect drops the
// session but not the settings. The reconnect uses the other entry point, which shows that the two
// are interchangeable here.
TEST_F(HubraLiteConnectionTest, ConnectAgainAfterDisconnectBuildsANewSession)
{
    GiveCoordinateSystem();
    ASSERT_EQ(Connect(), SdkResult_Success);
    ASSERT_EQ(m_Connection->Disconnect(), SdkResult_Success);

    LogCapture log;
    EXPECT_EQ(m_Connection->ConnectToPresetGRPC(), SdkResult_Success);
    EXPECT_EQ(s_ConnectHosts.size(), 2u);
    ExpectLocalHost(s_ConnectHosts[1]);
    // Checked for presence only. The old session is gone by now, and a new one could be given the
    // same address.
    EXPECT_NE(m_Connection->GetSessionInfo(), nullptr);
    EXPECT_EQ(log.Count("StartServices - Starting up Hubra Integrated..."), 1u);
}

TEST_F(HubraLiteConnectionTest, UnregisteredCallbacksAreNotCalled)
{
    GiveCoordinateSystem();
    // Null replaces the functions that SetUp registered. The same connect and disconnect would
    // otherwise fill both lists, so empty lists show that the replacement took effect.
    EXPECT_EQ(m_Connection->RegisterCallbackForOnConnect(nullptr), SdkResult_Success);
    EXPECT_EQ(m_Connection->RegisterCallbackForOnDisconnect(nullptr), SdkResult_Success);
    EXPECT_EQ(Connect(), SdkResult_Success);
    EXPECT_EQ(m_Connection->Disconnect(), SdkResult_Success);
    EXPECT_TRUE(s_ConnectHosts.empty());
    EXPECT_TRUE(s_DisconnectHosts.empty());
}

// Destroying a connected connection is not reported as a disconnect. A client that relies on the
// callback for its cleanup has to call Disconnect itself. After the reset the fixture's pointer is
// null, so nothing may be called through it.
TEST_F(HubraLiteConnectionTest, DestructionStopsWithoutOnDisconnect)
{
    GiveCoordinateSystem();
    ASSERT_EQ(Connect(), SdkResult_Success);
    m_Connection.reset();
    EXPECT_TRUE(s_DisconnectHosts.empty());
}

// Covers the return code alone: null is accepted for each of these streams, even with no session.
TEST_F(HubraLiteConnectionTest, StreamCallbackRegistrationsSucceed)
{
    EXPECT_EQ(m_Connection->RegisterCallbackForLandscapeStream(nullptr), SdkResult_Success);
    EXPECT_EQ(m_Connection->RegisterCallbackForSkeletonStream(nullptr), SdkResult_Success);
    EXPECT_EQ(m_Connection->RegisterCallbackForTrackerStream(nullptr), SdkResult_Success);
    EXPECT_EQ(m_Connection->RegisterCallbackForSystemStream(nullptr), SdkResult_Success);
    EXPECT_EQ(m_Connection->RegisterCallbackForDebuggingStream(nullptr), SdkResult_Success);
    EXPECT_EQ(m_Connection->RegisterCallbackForErgonomicsStream(nullptr), SdkResult_Success);
    EXPECT_EQ(m_Connection->RegisterCallbackForExtraDataStream(nullptr), SdkResult_Success);
    EXPECT_EQ(m_Connection->RegisterCallbackForStatisticsStream(nullptr), SdkResult_Success);
    EXPECT_EQ(m_Connection->RegisterCallbackForGestureStream(nullptr), SdkResult_Success);
    EXPECT_EQ(m_Connection->RegisterCallbackForRawSkeletonStream(nullptr), SdkResult_Success);
    EXPECT_EQ(m_Connection->RegisterCallbackForRawDeviceDataStream(nullptr), SdkResult_Success);
}

// None of these queries needs a session. The outputs start at 0 and the expected value is 1, so an
// output left unwritten would be noticed.
TEST_F(HubraLiteConnectionTest, HostQueriesReportTheOneLocalHost)
{
    uint32_t count = 0;
    EXPECT_EQ(m_Connection->GetNumberOfAvailableHostsFound(count), SdkResult_Success);
    EXPECT_EQ(count, 1u);
    uint32_t sessionId = 0;
    EXPECT_EQ(m_Connection->GetSessionId(sessionId), SdkResult_Success);
    EXPECT_EQ(sessionId, 1u);
    EXPECT_EQ(m_Connection->LookForHosts(5, true), SdkResult_Success);
    // The search leaves nothing running behind it: straight after the call the connection says it
    // is not looking.
    EXPECT_FALSE(m_Connection->IsLookingForHosts());
}

TEST_F(HubraLiteConnectionTest, VersionCheckReportsTheEngineVersionAsCompatible)
{
    KalvoVersion sdkVersion;
    KalvoVersion hostVersion;
    // Both buffers get different placeholder text, so the equal strings checked below can only
    // come from the call overwriting both.
    std::strcpy(sdkVersion.versionInfo, "sdk");
    std::strcpy(hostVersion.versionInfo, "host");
    bool compatible = false;
    EXPECT_EQ(m_Connection->GetVersionsAndCheckCompatibility(sdkVersion, hostVersion, compatible), SdkResult_Success);
    EXPECT_STREQ(sdkVersion.versionInfo, "3.1.1");
    EXPECT_STREQ(hostVersion.versionInfo, "3.1.1");
    EXPECT_TRUE(compatible);
}

// The array is valid here, so the zero count alone causes the refusal, and the record is not
// filled in. A missing array gives a different code, tested further down.
TEST_F(HubraLiteConnectionTest, AvailableHostsWithCountZeroIsAnInvalidArgument)
{
    KalvoHost host;
    KalvoHost_Init(&host);
    LogCapture log;
    EXPECT_EQ(m_Connection->GetAvailableHostsFound(&host, 0), SdkResult_InvalidArgument);
    EXPECT_STREQ(host.hostName, "");
    EXPECT_EQ(log.Count("GetAvailableHostsFound - ", 3), 1u);
}

// The array may be larger than the number of hosts known. With room for 3 and one host, only index
// 0 is written, so a caller must use the host count, not the array size, to decide which records
// to read.
TEST_F(HubraLiteConnectionTest, AvailableHostsFillsOnlyTheFirstRecord)
{
    KalvoHost hosts[3];
    for (KalvoHost& host : hosts)
    {
        KalvoHost_Init(&host);
        std::strcpy(host.hostName, "untouched");
    }
    EXPECT_EQ(m_Connection->GetAvailableHostsFound(hosts, 3), SdkResult_Success);
    ExpectLocalHost(hosts[0]);
    EXPECT_STREQ(hosts[1].hostName, "untouched");
    EXPECT_STREQ(hosts[2].hostName, "untouched");
}

// The count of 1 is acceptable, which leaves the null array as the only reason for the refusal.
TEST_F(HubraLiteConnectionTest, AvailableHostsWithoutArrayIsANullPointer)
{
    LogCapture log;
    EXPECT_EQ(m_Connection->GetAvailableHostsFound(nullptr, 1), SdkResult_NullPointer);
    EXPECT_EQ(log.Count("GetAvailableHostsFound - ", 3), 1u);
}

// Reading fails until a location has been stored. Afterwards the text comes back exactly as given,
// including the leading dot and the closing slash.
TEST_F(HubraLiteConnectionTest, SettingsLocationIsStoredWhileNotConnected)
{
    std::string location;
    EXPECT_FALSE(m_Connection->TryGetSettingsLocation(location));
    EXPECT_EQ(m_Connection->SetSettingsLocation("./settings/"), SdkResult_Success);
    ASSERT_TRUE(m_Connection->TryGetSettingsLocation(location));
    EXPECT_EQ(location, "./settings/");
}

// The tilde is replaced by the home directory, so readers get a path they can use directly. With a
// home of /home/u the result would be /home/u/kalvo-settings/.
TEST_F(HubraLiteConnectionTest, SettingsLocationUnderHomeIsResolved)
{
    EXPECT_EQ(m_Connection->SetSettingsLocation("~/kalvo-settings/"), SdkResult_Success);
    std::string location;
    ASSERT_TRUE(m_Connection->TryGetSettingsLocation(location));
    EXPECT_EQ(location, KalvoTest::HomeDir() + "/kalvo-settings/");
}

// A refused change must keep the earlier value instead of clearing it. The same string is accepted
// after the disconnect, so the refusal depends on the connection's state and not on the text.
TEST_F(HubraLiteConnectionTest, SettingsLocationWhileConnectedIsCalledAtTheWrongTime)
{
    GiveCoordinateSystem();
    ASSERT_EQ(m_Connection->SetSettingsLocation("./first/"), SdkResult_Success);
    ASSERT_EQ(Connect(), SdkResult_Success);

    LogCapture log;
    EXPECT_EQ(m_Connection->SetSettingsLocation("./second/"), SdkResult_FunctionCalledAtWrongTime);
    EXPECT_EQ(log.Count("SetSettingsLocation - ", 3), 1u);
    std::string location;
    ASSERT_TRUE(m_Connection->TryGetSettingsLocation(location));
    EXPECT_EQ(location, "./first/");

    ASSERT_EQ(m_Connection->Disconnect(), SdkResult_Success);
    EXPECT_EQ(m_Connection->SetSettingsLocation("./second/"), SdkResult_Success);
    ASSERT_TRUE(m_Connection->TryGetSettingsLocation(location));
    EXPECT_EQ(location, "./second/");
}

TEST_F(HubraLiteConnectionTest, InvalidSettingsLocationIsRefused)
{
    LogCapture log;
    // Among these, "settings" lacks the leading "./", "./settings" lacks the closing slash, and a
    // bare "/" is refused although it ends in one. The accepted forms elsewhere start with "./" or
    // "~/" and end in "/".
    for (const char* directory : {"", "settings", "./settings", "C:\\settings\\", "/"})
    {
        SCOPED_TRACE(directory);
        EXPECT_EQ(m_Connection->SetSettingsLocation(directory), SdkResult_InvalidArgument);
    }
    // One line for each of the five directories, so no refusal is silent or logged twice.
    EXPECT_EQ(log.Count("SetSettingsLocation - ", 3), 5u);
    std::string location;
    EXPECT_FALSE(m_Connection->TryGetSettingsLocation(location));
}

// Null has its own code, separate from the one for malformed text, and likewise stores nothing.
TEST_F(HubraLiteConnectionTest, NullSettingsLocationIsANullPointer)
{
    LogCapture log;
    EXPECT_EQ(m_Connection->SetSettingsLocation(nullptr), SdkResult_NullPointer);
    EXPECT_EQ(log.Count("SetSettingsLocation - ", 3), 1u);
    std::string location;
    EXPECT_FALSE(m_Connection->TryGetSettingsLocation(location));
}

TEST_F(HubraLiteConnectionTest, InvalidOrNullLogLocationIsRefused)
{
    LogCapture log;
    EXPECT_EQ(m_Connection->SetLogLocation("logs"), SdkResult_InvalidArgument);
    EXPECT_EQ(m_Connection->SetLogLocation(nullptr), SdkResult_NullPointer);
    EXPECT_EQ(log.Count("SetLogLocation - ", 3), 2u);
    // Holds because the scenarios that set up the file log run in child processes. Setting it up
    // in this process would make the check depend on test order.
    EXPECT_FALSE(KalvoSDK::Log::IsLoggerInitialized());
}

TEST_F(HubraLiteConnectionTest, LogLocationIsAcceptedOnce)
{
    // The paths are relative to the working directory. A directory named y must not exist there
    // beforehand, since its absence is what shows that the refused second call created nothing.
    EXPECT_IN_CHILD({
        HubraLiteConnection connection;
        EXPECT_EQ(connection.SetLogLocation("./x/"), SdkResult_Success);
        EXPECT_TRUE(KalvoSDK::Log::IsLoggerInitialized());
        EXPECT_TRUE(fs::exists("x/KalvoSDK.log"));
        EXPECT_EQ(connection.SetLogLocation("./y/"), SdkResult_FunctionCalledAtWrongTime);
        EXPECT_FALSE(fs::exists("y"));
    });
}

TEST_F(HubraLiteConnectionTest, DirectoriesUnderAnUnknownHomeAreRefused)
{
    // A child process keeps the removal of HOME away from the other tests. The variable is removed
    // before the connection is built, so the outcome is the same whether home is looked up at
    // construction or later. Both setters must refuse the path instead of keeping a literal tilde.
    EXPECT_IN_CHILD({
        unsetenv("HOME");
        HubraLiteConnection connection;
        LogCapture log;
        EXPECT_EQ(connection.SetSettingsLocation("~/settings/"), SdkResult_InvalidArgument);
        EXPECT_EQ(log.Count("SetSettingsLocation - ", 3), 1u);
        std::string location;
        EXPECT_FALSE(connection.TryGetSettingsLocation(location));
        EXPECT_EQ(connection.SetLogLocation("~/logs/"), SdkResult_InvalidArgument);
        EXPECT_EQ(log.Count("SetLogLocation - ", 3), 1u);
        EXPECT_FALSE(KalvoSDK::Log::IsLoggerInitialized());
    });
}

// The public numbers run upward without a gap, while the converter's are signed and use 0 for
// invalid. So 1 to 3 map to the number minus 4, and 4 to 6 to the number minus 3: 2 gives -2 and 5
// gives 2. All three conversions share this table.
TEST(AxisConversion, SignedAxesFromThePublicNumbers)
{
    // Public value, converter value; 0 and 7 are invalid.
    const std::vector<std::pair<int32_t, int32_t>> rows = {{0, 0}, {1, -3}, {2, -2}, {3, -1},
                                                           {4, 1},  {5, 2},  {6, 3},  {7, 0}};
    for (const auto& [wrapper, expected] : rows)
    {
        SCOPED_TRACE("public " + std::to_string(wrapper));
        const bool valid = wrapper >= 1 && wrapper <= 6;

        // Starts from a real direction, so rows 0 and 7 also show that a failed conversion writes
        // the invalid value instead of leaving the output alone.
        CoordinateSystem::AxisDirection direction = CoordinateSystem::AxisDirection::Forward;
        EXPECT_EQ(HubraLite::AxisDirectionFromWrapper(static_cast<AxisDirection>(wrapper), direction), valid);
        EXPECT_EQ(static_cast<int32_t>(direction), expected);

        CoordinateSystem::AxisView view = CoordinateSystem::AxisView::PositiveX;
        EXPECT_EQ(HubraLite::AxisViewFromWrapper(static_cast<AxisView>(wrapper), view), valid);
        EXPECT_EQ(static_cast<int32_t>(view), expected);

        CoordinateSystem::Axis axis = CoordinateSystem::Axis::PositiveX;
        EXPECT_EQ(HubraLite::AxisPolarityFromWrapper(static_cast<AxisPolarity>(wrapper), axis), valid);
        EXPECT_EQ(static_cast<int32_t>(axis), expected);
    }
}

TEST(AxisConversion, HandednessFromTheSide)
{
    const std::vector<std::pair<int32_t, int32_t>> rows = {{0, 0}, {1, -1}, {2, 1}, {3, 0}};
    for (const auto& [wrapper, expected] : rows)
    {
        SCOPED_TRACE("side " + std::to_string(wrapper));
        // Preset to a real handedness for the same reason: sides 0 and 3 must both return false
        // and reset the output to 0.
        CoordinateSystem::Handedness handedness = CoordinateSystem::Handedness::Right;
        EXPECT_EQ(HubraLite::HandednessFromWrapper(static_cast<Side>(wrapper), handedness),
                  wrapper == 1 || wrapper == 2);
        EXPECT_EQ(static_cast<int32_t>(handedness), expected);
    }
}

TEST_F(HubraLiteConnectionTest, UnityLikeSessionConvertsNothing)
{
    m_Connection->SetCoordinateSystem(UnityLike(), false);
    ASSERT_EQ(m_Connection->SetupSession(), SdkResult_Success);
    const HubraLite::Definitions::Session* session = m_Connection->GetSessionInfo();
    ASSERT_NE(session, nullptr);
    EXPECT_FALSE(session->GetUsesWorldCoordinates());
    EXPECT_TRUE(session->GetCoordinateSystemSettings()->Equals(CoordinateSystem::s_Unity));
    EXPECT_FALSE(session->GetCoordinateConverterToHubra()->GetConversionRequired());
    EXPECT_FALSE(session->GetCoordinateConverterToSession()->GetConversionRequired());
    const glm::vec3 position(100.0f, 200.0f, 300.0f);
    // Exact equality is right here because no conversion is required, so no arithmetic may touch
    // the position.
    EXPECT_EQ(session->GetCoordinateConverterToHubra()->ConvertPosition(position), position);
}

TEST_F(HubraLiteConnectionTest, UnrealLikeSessionConvertsIntoTheEngineFrame)
{
    m_Connection->SetCoordinateSystem(UnrealLike(), true);
    ASSERT_EQ(Connect(), SdkResult_Success);
    const HubraLite::Definitions::Session* session = m_Connection->GetSessionInfo();
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->GetUsesWorldCoordinates());
    EXPECT_TRUE(session->GetCoordinateSystemSettings()->Equals(CoordinateSystem::s_Unreal));
    // Unreal's X is forward, Y right and Z up, in centimetres, while the engine wants right, up,
    // forward in metres. So 200 becomes x = 2, 300 becomes y = 3 and 100 becomes z = 1.
    const glm::vec3 engine = session->GetCoordinateConverterToHubra()->ConvertPosition(glm::vec3(100.0f, 200.0f, 300.0f));
    EXPECT_TRUE(Near(engine, glm::vec3(2.0f, 3.0f, 1.0f)));
    // The way back multiplies by 100. Near 300, neighbouring floats lie about 0.00003 apart, so
    // the tolerance leaves room for only about three steps of rounding.
    EXPECT_TRUE(Near(session->GetCoordinateConverterToSession()->ConvertPosition(glm::vec3(2.0f, 3.0f, 1.0f)),
                     glm::vec3(100.0f, 200.0f, 300.0f)));
}

TEST_F(HubraLiteConnectionTest, DirectionSessionConvertsLikeTheSameVUHSession)
{
    // Unreal by directions: X forward, Y right, Z up.
    m_Connection->SetCoordinateSystem(MakeDirections(AxisDirection_Forward, AxisDirection_Right, AxisDirection_Up, 0.01f),
                                      true);
    ASSERT_EQ(Connect(), SdkResult_Success);
    const HubraLite::Definitions::Session* session = m_Connection->GetSessionInfo();
    ASSERT_NE(session, nullptr);
    // Compared with the same constant as the session built from view, up and handedness, so both
    // forms of input must end in equal settings.
    EXPECT_TRUE(session->GetCoordinateSystemSettings()->Equals(CoordinateSystem::s_Unreal));
    const glm::vec3 engine = session->GetCoordinateConverterToHubra()->ConvertPosition(glm::vec3(100.0f, 200.0f, 300.0f));
    EXPECT_TRUE(Near(engine, glm::vec3(2.0f, 3.0f, 1.0f)));
}

// One bad axis does not stop the setup. The out-of-range 7 is stored as Invalid, while the other
// two axes and the scale are kept.
TEST_F(HubraLiteConnectionTest, OutOfRangeDirectionReachesTheConverterAsZero)
{
    m_Connection->SetCoordinateSystem(MakeDirections(static_cast<AxisDirection>(7), AxisDirection_Up,
                                                     AxisDirection_Forward, 1.0f),
                                      true);
    ASSERT_EQ(m_Connection->SetupSession(), SdkResult_Success);
    const HubraLite::Definitions::Session* session = m_Connection->GetSessionInfo();
    ASSERT_NE(session, nullptr);
    const CoordinateSystem::Settings expected(CoordinateSystem::AxisDirection::Invalid, CoordinateSystem::AxisDirection::Up,
                                              CoordinateSystem::AxisDirection::Forward, 1.0f);
    EXPECT_TRUE(session->GetCoordinateSystemSettings()->Equals(expected));
}

TEST_F(HubraLiteConnectionTest, CoordinateSystemLeftAtItsDefaultsIsRefused)
{
    // The initialisers' defaults alone: every axis invalid, in both forms.
    CoordinateSystemVUH vuh;
    CoordinateSystemVUH_Init(&vuh);
    CoordinateSystemDirection directions;
    CoordinateSystemDirection_Init(&directions);
    // One connection serves both passes. That works because a refused connect leaves no session
    // behind, and setting one form replaces the other.
    for (const bool useVUH : {true, false})
    {
        SCOPED_TRACE(useVUH ? "view, up and handedness" : "directions");
        if (useVUH)
        {
            m_Connection->SetCoordinateSystem(vuh, true);
        }
        else
        {
            m_Connection->SetCoordinateSystem(directions, true);
        }
        // Created inside the loop, so each pass counts its own line only.
        LogCapture log;
        EXPECT_EQ(Connect(), SdkResult_InvalidArgument);
        EXPECT_EQ(log.Count("SetupSession - ", 3), 1u);
        EXPECT_EQ(m_Connection->GetSessionInfo(), nullptr);
        EXPECT_FALSE(m_Connection->AreServicesRunning());
    }
}

// Setup is refused when every axis is invalid, but a single valid one is enough to get through. A
// successful connect therefore does not prove that positions can be converted; GetConversionValid
// has to be asked.
TEST_F(HubraLiteConnectionTest, PartlyInvalidCoordinateSystemIsPassedOnWithAWarning)
{
    LogCapture log;
    // A valid up axis, but no view and no handedness.
    m_Connection->SetCoordinateSystem(MakeVUH(static_cast<AxisView>(0), AxisPolarity_PositiveY, Side_Invalid, 1.0f),
                                      true);
    ASSERT_EQ(Connect(), SdkResult_Success);
    const HubraLite::Definitions::Session* session = m_Connection->GetSessionInfo();
    ASSERT_NE(session, nullptr);
    EXPECT_FALSE(session->GetCoordinateSystemSettings()->IsValid());
    EXPECT_FALSE(session->GetCoordinateConverterToHubra()->GetConversionValid());
    EXPECT_EQ(log.Count("SetupSession - ", 2), 1u);
}

// A change while connected is stored but does not reach the live session, which keeps the settings
// it was built with. The new ones apply once a disconnect and a connect have built another
// session.
TEST_F(HubraLiteConnectionTest, CoordinateSystemChangesTakeEffectAtTheNextConnect)
{
    m_Connection->SetCoordinateSystem(UnityLike(), true);
    ASSERT_EQ(Connect(), SdkResult_Success);
    m_Connection->SetCoordinateSystem(UnrealLike(), true);
    EXPECT_TRUE(m_Connection->GetSessionInfo()->GetCoordinateSystemSettings()->Equals(CoordinateSystem::s_Unity));
    ASSERT_EQ(m_Connection->Disconnect(), SdkResult_Success);
    ASSERT_EQ(Connect(), SdkResult_Success);
    EXPECT_TRUE(m_Connection->GetSessionInfo()->GetCoordinateSystemSettings()->Equals(CoordinateSystem::s_Unreal));
}

// The factory hands out the base type, so the dynamic cast is what confirms the concrete class
// behind it. The cast only observes the object; ownership stays with the unique_ptr.
TEST(IntegratedConnection, FactoryCreatesTheIntegratedConnection)
{
    std::unique_ptr<KalvoSDK::HubraConnection> connection = KalvoSDK::CreateIntegratedConnection();
    ASSERT_NE(connection, nullptr);
    EXPECT_NE(dynamic_cast<HubraLiteConnection*>(connection.get()), nullptr);
    bool connected = true;
    EXPECT_EQ(connection->GetIsConnectedToHubra(connected), SdkResult_Success);
    EXPECT_FALSE(connected);
}
} // namespace
