// The frame every exported function shares: the process-wide connection, the
// result without one, initialisation and shut-down, the exports that need no
// connection, exceptions, and the exports with logic of their own.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "HubraSdk.h"
#include "SDKBase/Api/ApiDispatch.h"
#include "SDKBase/HubraConnection.h"
#include "SDKBase/Log.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/support/LogCapture.h"

using namespace KalvoApiTest;
using KalvoSDK::HubraConnection;
using KalvoSDK::Api::InstallConnection;
using KalvoSDK::Api::s_HubraConnection;
using KalvoTest::LogCapture;

namespace
{
using FrameTest = ApiTest;

// A connection whose destructor reports what an export returns while it is
// being destroyed.
class ProbeConnection : public HubraConnection
{
public:
    // Keeps the address only, so the integer must outlive the connection. The test using it
    // declares the integer before installing the connection and shuts down before reading it.
    explicit ProbeConnection(int* resultDuringDestruction) : m_ResultDuringDestruction(resultDuringDestruction)
    {
    }

    // Runs before the HubraConnection part is destroyed, so the export is called while the object
    // is only partly torn down. What it returns shows whether the process-wide pointer was already
    // empty at that moment.
    ~ProbeConnection() override
    {
        // Just an output for the call to write to; the result code is what gets recorded.
        bool connected = true;
        *m_ResultDuringDestruction = HubraSdk_GetIsConnectedToHubra(&connected);
    }

private:
    int* m_ResultDuringDestruction;
};

// A connection whose operations throw.
class ThrowingConnection : public HubraConnection
{
public:
    // Throws before writing the flag, so the exported function has nothing but the exception to
    // work with.
    SdkResult StartRecording(bool&) override
    {
        // The braces look like a format placeholder. They have to reach the log unchanged, which
        // fails if the exception text is ever used as the format string itself.
        throw std::runtime_error("recorder {} broke");
    }

    SdkResult StopRecording(bool&) override
    {
        // An int does not derive from std::exception, so a handler for that class misses it and
        // only a catch-all handler can turn it into a result.
        throw 42;
    }
};

// A connection that reports a running search and counts host searches.
class SearchingConnection : public HubraConnection
{
public:
    bool IsLookingForHosts() override
    {
        return m_Searching;
    }

    // Records its arguments and leaves m_Searching alone, so a test decides by itself when a
    // search counts as running.
    SdkResult LookForHosts(uint32_t waitSeconds, bool loopbackOnly) override
    {
        ++m_Searches;
        m_LastWait = waitSeconds;
        m_LastLoopback = loopbackOnly;
        return SdkResult_Success;
    }

    // Public so that the test can switch the running state on and read the recorded values
    // directly.
    bool m_Searching = false;
    int m_Searches = 0;
    uint32_t m_LastWait = 0;
    bool m_LastLoopback = false;
};

// A connection whose firmware update answers with a given text and result.
class FirmwareConnection : public HubraConnection
{
public:
    FirmwareConnection(std::string response, SdkResult result) : m_Response(std::move(response)), m_Result(result)
    {
    }

    // Reports success as true whatever m_Result is. With an error result the two outputs disagree,
    // which lets a test see that the flag and the result are passed on separately.
    SdkResult UpdateFirmware(uint32_t, bool& success, std::string& message) override
    {
        success = true;
        message = m_Response;
        return m_Result;
    }

private:
    std::string m_Response;
    SdkResult m_Result;
};

// Does nothing with its arguments; the registration test needs only a valid function address.
void CountingLogCallback(int, const char*, uint32_t)
{
}
} // namespace

TEST_F(FrameTest, EveryExportNeedingTheConnectionReturns5WithoutOne)
{
    LogCapture log;
    const auto exports = ExportsNeedingConnection();
    // Pins the size of the table, so adding or removing a row also means changing this number. An
    // empty or shortened table would otherwise let the loop pass while checking too little.
    EXPECT_EQ(exports.size(), 223u);
    for (const ExportCall& row : exports)
    {
        // Puts the export's name into each failure message, since all rows share the same checks.
        SCOPED_TRACE(row.name);
        // Drops the lines of earlier rows, so the count of one below belongs to this call alone.
        log.Clear();
        Outputs outputs;
        EXPECT_EQ(row.call(outputs), SdkResult_SdkNotInitialized);
        EXPECT_TRUE(outputs.IsUntouched());
        // The text is only a part of the logged line, which may go on after it. It starts with the
        // export's own name, so a row that logs under another name fails.
        EXPECT_EQ(log.Count(row.name + " - The SDK is not initialized", 3), 1u);
    }
    // None of the calls may create a connection as a side effect.
    EXPECT_EQ(s_HubraConnection, nullptr);
}

TEST_F(FrameTest, InitializeIntegratedTwiceGives0Then10)
{
    LogCapture log;
    EXPECT_EQ(HubraSdk_InitializeIntegrated(), SdkResult_Success);
    ASSERT_NE(s_HubraConnection, nullptr);
    EXPECT_EQ(s_HubraConnection->GetSessionType(), SessionType_SdkClient);
    // Remembered to prove that the refused second call keeps the existing object; checking for
    // non-null alone would miss a replacement.
    HubraConnection* first = s_HubraConnection.get();

    EXPECT_EQ(HubraSdk_InitializeIntegrated(), SdkResult_FunctionCalledAtWrongTime);
    EXPECT_EQ(s_HubraConnection.get(), first);
    EXPECT_EQ(log.Count("HubraSdk_InitializeIntegrated - The SDK is initialized already", 3), 1u);
}

// The numbers in the name are result codes: 2 is SdkResult_InvalidArgument and 10 is
// SdkResult_FunctionCalledAtWrongTime. The existing connection decides which of the two comes
// back.
TEST_F(FrameTest, InitializeHubraGives2WithoutAndThen10WithAConnection)
{
    LogCapture log;
    EXPECT_EQ(HubraSdk_InitializeHubra(), SdkResult_InvalidArgument);
    EXPECT_EQ(s_HubraConnection, nullptr);
    EXPECT_EQ(log.Count("HubraSdk_InitializeHubra - ", 3), 1u);

    ASSERT_EQ(HubraSdk_InitializeIntegrated(), SdkResult_Success);
    EXPECT_EQ(HubraSdk_InitializeHubra(), SdkResult_FunctionCalledAtWrongTime);
    EXPECT_NE(s_HubraConnection, nullptr);
}

// Shutting down must leave the state as it was before initialisation: a second shut-down is
// refused with 5, and a new initialisation succeeds instead of giving 10.
TEST_F(FrameTest, ShutDownOnceThen5AndInitializeAgain)
{
    ASSERT_EQ(HubraSdk_InitializeIntegrated(), SdkResult_Success);
    EXPECT_EQ(HubraSdk_ShutDown(), SdkResult_Success);
    EXPECT_EQ(s_HubraConnection, nullptr);
    EXPECT_EQ(HubraSdk_ShutDown(), SdkResult_SdkNotInitialized);
    EXPECT_EQ(HubraSdk_InitializeIntegrated(), SdkResult_Success);
    EXPECT_NE(s_HubraConnection, nullptr);
}

TEST_F(FrameTest, ShutDownClearsTheConnectionBeforeDestroyingIt)
{
    // Starts at a value that differs from the expected code, so the test also fails if the
    // destructor never runs.
    int resultDuringDestruction = -1;
    InstallConnection(std::make_unique<ProbeConnection>(&resultDuringDestruction));
    EXPECT_EQ(HubraSdk_ShutDown(), SdkResult_Success);
    EXPECT_EQ(resultDuringDestruction, SdkResult_SdkNotInitialized);
}

// Stopped for good, through the logging library, and kept rather than
// destroyed: another thread may still be inside a call of it.
TEST_F(FrameTest, ConnectionLeftAtProcessEndIsStoppedAndKept)
{
    // The statement runs in a child process, so its exit and its changes to process-wide state do
    // not touch the other tests. The pattern is matched against the child's stderr, and the
    // closing $ makes the stop message the last output: a destructor running afterwards would add
    // its own line and break the match.
    EXPECT_EXIT(
        {
            class ReportingConnection : public HubraConnection
            {
            public:
                void StopForGood() override
                {
                    // Logging from here checks that the logging library still works at the point
                    // of process exit where the connection is stopped.
                    KalvoSDK::Log::Info("ReportingConnection", "connection stops");
                    std::fprintf(stderr, "connection stopped for good\n");
                }
                // Prints only to make an unwanted destruction visible; in a passing run this text
                // does not follow the stop message.
                ~ReportingConnection() override { std::fprintf(stderr, "connection destroyed\n"); }
            };
            KalvoSDK::Log::RegisterCallback(nullptr);
            InstallConnection(std::make_unique<ReportingConnection>());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "connection stopped for good\n$");
}

TEST_F(FrameTest, ExportsThatNeedNoConnection)
{
    // Starts as the opposite of the expected value, so the check proves that the export wrote it.
    bool debugBuild = true;
    EXPECT_EQ(HubraSdk_WasDllBuiltInDebugConfiguration(&debugBuild), SdkResult_Success);
    EXPECT_FALSE(debugBuild);

    KalvoTimestampInfo info;
    KalvoTimestampInfo_Init(&info);
    EXPECT_EQ(HubraSdk_GetTimestampInfo(KalvoTimestamp{0x00007E858B6D78FAull}, &info), SdkResult_Success);
    KalvoTimestamp timestamp{0};
    EXPECT_EQ(HubraSdk_SetTimestampInfo(&timestamp, info), SdkResult_Success);
    // The timestamp goes to its parts and back; getting the same number again shows that neither
    // conversion loses anything for this value.
    EXPECT_EQ(timestamp.time, 0x00007E858B6D78FAull);

    EXPECT_EQ(HubraSdk_RegisterCallbackForOnLog(&CountingLogCallback), SdkResult_Success);
    // Passing null is accepted and leaves no callback of this test registered.
    EXPECT_EQ(HubraSdk_RegisterCallbackForOnLog(nullptr), SdkResult_Success);
    EXPECT_EQ(s_HubraConnection, nullptr);
}

TEST_F(FrameTest, OnLogCallbackReceivesTheLines)
{
    // Static because a lambda converts to a plain function pointer only when it captures nothing,
    // and static locals can be used without capture.
    static std::string s_LastText;
    static int s_LastSeverity = -1;
    auto callback = [](int severity, const char* text, uint32_t length) {
        s_LastSeverity = severity;
        s_LastText.assign(text, length);
    };
    ASSERT_EQ(HubraSdk_RegisterCallbackForOnLog(callback), SdkResult_Success);
    // A shut-down without a connection serves as a simple way to produce one known log line.
    EXPECT_EQ(HubraSdk_ShutDown(), SdkResult_SdkNotInitialized);
    // Unregistered before the checks, so later log lines no longer reach this test's lambda.
    HubraSdk_RegisterCallbackForOnLog(nullptr);
    EXPECT_EQ(s_LastSeverity, 3);
    EXPECT_EQ(s_LastText, "HubraSdk_ShutDown - The SDK is not initialized; call HubraSdk_InitializeIntegrated first.");
}

TEST_F(FrameTest, ExceptionsBecomeErrorWithOneLogLine)
{
    InstallConnection(std::make_unique<ThrowingConnection>());
    LogCapture log;
    bool flag = false;
    EXPECT_EQ(HubraSdk_StartRecording(&flag), SdkResult_Error);
    EXPECT_EQ(HubraSdk_StopRecording(&flag), SdkResult_Error);
    const auto lines = log.Lines();
    // Stops the test here if the count is off, because the lines are indexed below. Two calls must
    // give exactly two lines, one each.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].severity, 3);
    EXPECT_EQ(lines[0].text, "HubraSdk_StartRecording - Unexpected exception: recorder {} broke");
    EXPECT_EQ(lines[1].text, "HubraSdk_StopRecording - Unexpected exception of unknown type.");
}

TEST_F(FrameTest, SessionSettersReachTheConnection)
{
    ASSERT_EQ(HubraSdk_InitializeIntegrated(), SdkResult_Success);
    EXPECT_EQ(HubraSdk_SetSessionTypeID(9, "Studio"), SdkResult_Success);
    // Setting a numeric ID resets the type to unknown, and setting a type further down clears the
    // ID and the name. The two ways of naming a session exclude each other.
    EXPECT_EQ(s_HubraConnection->GetSessionType(), SessionType_Unknown);
    EXPECT_EQ(s_HubraConnection->GetSessionTypeID(), 9u);
    EXPECT_EQ(s_HubraConnection->GetSessionTypeName(), "Studio");

    EXPECT_EQ(HubraSdk_SetSessionType(SessionType_UnityPlugin), SdkResult_Success);
    EXPECT_EQ(s_HubraConnection->GetSessionType(), SessionType_UnityPlugin);
    EXPECT_EQ(s_HubraConnection->GetSessionTypeID(), 0u);
    EXPECT_EQ(s_HubraConnection->GetSessionTypeName(), "");

    CoordinateSystemVUH viewUpHandedness;
    CoordinateSystemVUH_Init(&viewUpHandedness);
    viewUpHandedness.view = AxisView_NegativeZ;
    viewUpHandedness.up = AxisPolarity_PositiveY;
    viewUpHandedness.handedness = Side_Right;
    EXPECT_EQ(HubraSdk_InitializeCoordinateSystemWithVUH(viewUpHandedness, false), SdkResult_Success);
    EXPECT_TRUE(s_HubraConnection->IsCoordinateSystemGiven());
    EXPECT_TRUE(s_HubraConnection->IsCoordinateSystemVUH());
    EXPECT_FALSE(s_HubraConnection->UsesWorldCoordinates());
    EXPECT_EQ(s_HubraConnection->GetCoordinateSystemVUH().handedness, Side_Right);

    CoordinateSystemDirection direction;
    CoordinateSystemDirection_Init(&direction);
    direction.x = AxisDirection_Right;
    direction.y = AxisDirection_Up;
    direction.z = AxisDirection_Forward;
    direction.unitScale = 100.0f;
    EXPECT_EQ(HubraSdk_InitializeCoordinateSystemWithDirection(direction, true), SdkResult_Success);
    // The second initialisation replaces the first: the direction form is now the active one and
    // the world setting follows the new argument.
    EXPECT_FALSE(s_HubraConnection->IsCoordinateSystemVUH());
    EXPECT_TRUE(s_HubraConnection->UsesWorldCoordinates());
    EXPECT_EQ(s_HubraConnection->GetCoordinateSystemDirection().z, AxisDirection_Forward);
    EXPECT_EQ(s_HubraConnection->GetCoordinateSystemDirection().unitScale, 100.0f);
}

TEST_F(FrameTest, LookForHostsRefusesWhileASearchRuns)
{
    auto owned = std::make_unique<SearchingConnection>();
    // Ownership moves to the installed connection, so this pointer is valid only while that
    // connection stays in place.
    SearchingConnection* connection = owned.get();
    InstallConnection(std::move(owned));

    EXPECT_EQ(HubraSdk_LookForHosts(4, true), SdkResult_Success);
    EXPECT_EQ(connection->m_Searches, 1);
    EXPECT_EQ(connection->m_LastWait, 4u);
    EXPECT_TRUE(connection->m_LastLoopback);

    connection->m_Searching = true;
    LogCapture log;
    EXPECT_EQ(HubraSdk_LookForHosts(4, false), SdkResult_FunctionCalledAtWrongTime);
    // Still 1, so the second call was turned away before reaching the connection's own
    // LookForHosts.
    EXPECT_EQ(connection->m_Searches, 1);
    EXPECT_EQ(log.Count("HubraSdk_LookForHosts - ", 3), 1u);
}

TEST_F(FrameTest, LookForHostsFindsTheOneLocalHost)
{
    ASSERT_EQ(HubraSdk_InitializeIntegrated(), SdkResult_Success);
    EXPECT_EQ(HubraSdk_LookForHosts(1, false), SdkResult_Success);
    uint32_t hosts = 0;
    EXPECT_EQ(HubraSdk_GetNumberOfAvailableHostsFound(&hosts), SdkResult_Success);
    EXPECT_EQ(hosts, 1u);
}

TEST_F(FrameTest, RawSkeletonStreamSettingIsAlwaysOn)
{
    bool enabled = false;
    EXPECT_EQ(HubraSdk_SetSettingsRawSkeletonStream(false), SdkResult_SdkNotInitialized);
    EXPECT_EQ(HubraSdk_GetSettingsRawSkeletonStream(&enabled), SdkResult_SdkNotInitialized);
    // The failed getter must leave the caller's variable as it was.
    EXPECT_FALSE(enabled);

    ASSERT_EQ(HubraSdk_InitializeIntegrated(), SdkResult_Success);
    EXPECT_EQ(HubraSdk_SetSettingsRawSkeletonStream(false), SdkResult_Success);
    EXPECT_EQ(HubraSdk_GetSettingsRawSkeletonStream(&enabled), SdkResult_Success);
    // The setter accepted false and returned success, yet the getter answers true: the argument
    // has no effect.
    EXPECT_TRUE(enabled);
}

TEST_F(FrameTest, FirmwareResponseIsCopiedWhenItFits)
{
    InstallConnection(std::make_unique<FirmwareConnection>("Firmware updated.", SdkResult_Success));
    bool success = false;
    char message[256];
    // Filled with a non-zero character, so the terminating zero that the string comparison relies
    // on has to come from the export.
    std::memset(message, 'x', sizeof(message));
    EXPECT_EQ(HubraSdk_UpdateFirmware(3, &success, message), SdkResult_Success);
    EXPECT_TRUE(success);
    EXPECT_STREQ(message, "Firmware updated.");
}

TEST_F(FrameTest, FirmwareResponseThatDoesNotFitIsNotCopied)
{
    // 256 characters do not fit with the terminating zero; the export still
    // returns the result of the update.
    InstallConnection(std::make_unique<FirmwareConnection>(std::string(256, 'r'), SdkResult_Error));
    LogCapture log;
    bool success = false;
    char message[256];
    std::memset(message, 'x', sizeof(message));
    EXPECT_EQ(HubraSdk_UpdateFirmware(3, &success, message), SdkResult_Error);
    EXPECT_TRUE(success);
    // The first and last bytes still hold the filler, which shows that the text is refused as a
    // whole and not cut to size.
    EXPECT_EQ(message[0], 'x');
    EXPECT_EQ(message[255], 'x');
    // This line carries the name of the copying helper, not that of the export.
    EXPECT_EQ(log.Count("CopyString - ", 3), 1u);
}

// The largest text that fits: 255 characters and the terminating zero fill all 256 bytes, one
// character fewer than in the test above.
TEST_F(FrameTest, FirmwareResponseOf255CharactersFits)
{
    InstallConnection(std::make_unique<FirmwareConnection>(std::string(255, 'r'), SdkResult_Success));
    bool success = false;
    char message[256];
    std::memset(message, 'x', sizeof(message));
    EXPECT_EQ(HubraSdk_UpdateFirmware(3, &success, message), SdkResult_Success);
    EXPECT_EQ(std::string(message), std::string(255, 'r'));
}

TEST_F(FrameTest, LogLocationMustBeADirectoryString)
{
    // Once a log location is accepted, a later call in the same process is refused, even with the
    // same path. A child process keeps that lasting setting away from the other tests.
    EXPECT_IN_CHILD({
        KalvoSDK::Log::RegisterCallback(nullptr);
        ASSERT_EQ(HubraSdk_InitializeIntegrated(), SdkResult_Success);
        EXPECT_EQ(HubraSdk_SetLogLocation("log/"), SdkResult_InvalidArgument);
        EXPECT_EQ(HubraSdk_SetLogLocation("./log/"), SdkResult_Success);
        EXPECT_EQ(HubraSdk_SetLogLocation("./log/"), SdkResult_FunctionCalledAtWrongTime);
        EXPECT_EQ(HubraSdk_ShutDown(), SdkResult_Success);
    });
}

// A C application may pass any int where an enumeration is expected; the
// values travel through as numbers.
TEST_F(FrameTest, OutOfRangeEnumerationValuesAreCarriedAsNumbers)
{
    ASSERT_EQ(HubraSdk_InitializeIntegrated(), SdkResult_Success);
    EXPECT_EQ(HubraSdk_SetSessionType(static_cast<SessionType>(1000)), SdkResult_Success);
    EXPECT_EQ(s_HubraConnection->GetSessionType(), 1000);
    EXPECT_EQ(HubraSdk_SetSessionType(static_cast<SessionType>(-5)), SdkResult_Success);
    EXPECT_EQ(s_HubraConnection->GetSessionType(), -5);

    CoordinateSystemVUH viewUpHandedness;
    CoordinateSystemVUH_Init(&viewUpHandedness);
    viewUpHandedness.view = static_cast<AxisView>(4000);
    viewUpHandedness.up = AxisPolarity_PositiveY;
    viewUpHandedness.handedness = static_cast<Side>(-77);
    // The export takes the odd view and handedness without checking them, and connecting
    // afterwards still succeeds.
    EXPECT_EQ(HubraSdk_InitializeCoordinateSystemWithVUH(viewUpHandedness, true), SdkResult_Success);
    KalvoHost host;
    KalvoHost_Init(&host);
    // The invalid values reach the session as an invalid coordinate system.
    EXPECT_EQ(HubraSdk_ConnectToHost(host), SdkResult_Success);
    EXPECT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
}
