// The start and stop of the engine services behind the integrated connection.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include "HubraLite/Calibration/CalibrationService.h"
#include "HubraLite/Callbacks/HubraLiteCallbacks.h"
#include "HubraLite/Coordinator/CoordinatorService.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Gestures/GestureService.h"
#include "HubraLite/HubraLiteConnection.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraLite/SkeletonSystem/SkeletonService.h"
#include "HubraLite/Telemetry/TelemetryService.h"
#include "HubraLite/Users/UserSystem.h"
#include "tests/support/LogCapture.h"
#include "tests/HubraLite/ConnectionTestSupport.h"
#include "tests/support/TestSupport.h"

namespace
{
using KalvoTest::UnityLike;
namespace fs = std::filesystem;
using HubraLite::HubraLiteConnection;
using HubraLite::Definitions::Settings::SettingsLocation;
using HubraLite::Settings::s_SettingsFileName;
using KalvoTest::LogCapture;

// The service threads in the order they start.
const std::vector<std::string> s_StartOrder = {"Callbacks", "SkeletonService", "Coordinator", "Devices",
                                               "Gestures",  "Calibration",     "Telemetry"};
// ... and in the order they stop.
const std::vector<std::string> s_StopOrder = {"Gestures",  "Devices",   "SkeletonService", "Coordinator",
                                              "Callbacks", "Telemetry", "Calibration"};

// The services named in the log lines "<tag> - <prefix><name>", in log order.
std::vector<std::string> ServicesLogged(const LogCapture& log, const std::string& prefix)
{
    // The name is everything after the prefix to the end of the line, so "Stop - Stopped Service:
    // Devices" gives "Devices" for the prefix "Stop - Stopped Service: ". Lines without the prefix
    // are skipped. Repeats are kept, so a service that started twice shows up when the list is
    // compared with the expected order.
    std::vector<std::string> names;
    for (const auto& line : log.Lines())
    {
        const size_t at = line.text.find(prefix);
        if (at != std::string::npos)
        {
            names.push_back(line.text.substr(at + prefix.size()));
        }
    }
    return names;
}

// Neither a failed open nor a failed parse is reported to the caller: the parse's result and its
// error text are dropped here. Callers therefore assert that the file exists first, and check
// isObject() before relying on a whole set of members.
Json::Value ReadJson(const std::string& path)
{
    Json::Value root;
    std::ifstream file(path);
    Json::CharReaderBuilder builder;
    std::string errors;
    Json::parseFromStream(builder, file, &root, &errors);
    return root;
}

// Every test gets its own fixture object and so its own connection, which SetUp leaves
// unconnected: each test decides when to connect, and can look at the state before that.
class EngineLifecycleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Connection = std::make_unique<KalvoTest::LongUpConnection>();
        m_Connection->SetCoordinateSystem(UnityLike(), true);
    }

    // The services stop before the test's connection goes: stopped by the
    // engine's own destructor, they would still call into the part of it
    // that is already gone.
    void TearDown() override
    {
        // Null when a test has destroyed the connection itself. For a test that a failed ASSERT
        // ended early, this is the call that stops the engine. After a test that has already
        // disconnected it is a second Disconnect, and its result is ignored.
        if (m_Connection != nullptr)
        {
            m_Connection->Disconnect();
        }
        m_Connection.reset();
    }

    // Returns the result instead of asserting on it, because a failing ASSERT leaves only the
    // function it stands in: placed here, it would let the test run on without an engine.
    SdkResult Connect() { return m_Connection->ConnectToPresetGRPC(); }

    // The file used as long as a test has not called SetSettingsLocation. Tests share this path,
    // so those that depend on its absence remove it first.
    static std::string DefaultSettingsFile() { return SettingsLocation::Default().GetFilePath(s_SettingsFileName); }

    std::unique_ptr<HubraLiteConnection> m_Connection;
};

TEST_F(EngineLifecycleTest, ServiceThreadsRunUnderTheirNamesOnlyWhileConnected)
{
    for (const auto& name : s_StartOrder)
    {
        // A thread left running by an earlier test in the same process would show here, before it
        // could be mistaken for one of this connection's threads.
        EXPECT_TRUE(KalvoTest::NoThreadNamed(name)) << name;
    }
    ASSERT_EQ(Connect(), SdkResult_Success);
    EXPECT_TRUE(m_Connection->AreServicesRunning());
    for (const auto& name : s_StartOrder)
    {
        // Polls rather than looking once, so a thread that shows its name only a little after
        // Connect returns still passes. The check after Disconnect has no such wait.
        EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::HasThreadNamed(name); })) << name;
    }

    ASSERT_EQ(m_Connection->Disconnect(), SdkResult_Success);
    EXPECT_FALSE(m_Connection->AreServicesRunning());
    // Every thread has been joined by the time Disconnect returns.
    for (const auto& name : s_StartOrder)
    {
        EXPECT_TRUE(KalvoTest::NoThreadNamed(name)) << name;
    }
    // The getters give null again once disconnected, so a pointer fetched while connected must not
    // be kept across a Disconnect.
    EXPECT_EQ(m_Connection->GetCallbacksService(), nullptr);
    EXPECT_EQ(m_Connection->GetCoordinatorService(), nullptr);
    EXPECT_EQ(m_Connection->GetDeviceService(), nullptr);
    EXPECT_EQ(m_Connection->GetSkeletonService(), nullptr);
    EXPECT_EQ(m_Connection->GetGestureService(), nullptr);
    EXPECT_EQ(m_Connection->GetCalibrationService(), nullptr);
    EXPECT_EQ(m_Connection->GetTelemetryService(), nullptr);
    EXPECT_EQ(m_Connection->GetUserSystem(), nullptr);
    EXPECT_EQ(m_Connection->GetEngineSettings(), nullptr);
}

TEST_F(EngineLifecycleTest, ServicesStartAndStopInTheirOrder)
{
    // Has to exist before Connect, or the first lines of the start would be missed.
    LogCapture log;
    ASSERT_EQ(Connect(), SdkResult_Success);
    ASSERT_EQ(m_Connection->Disconnect(), SdkResult_Success);

    // Comparing whole vectors catches a missing, extra, repeated or swapped service. The stop
    // order is not the start order reversed: Callbacks starts first yet stops fifth, and
    // Calibration starts sixth yet stops last, so the two lists have to be kept separately.
    EXPECT_EQ(ServicesLogged(log, "Start - Started Service: "), s_StartOrder);
    EXPECT_EQ(ServicesLogged(log, "Stop - Stopped Service: "), s_StopOrder);

    // The positions in the log show that both notices come out before the first service starts.
    const size_t starting = log.IndexOf("StartServices - Starting up Hubra Integrated...");
    const size_t warning = log.IndexOf("StartServices - Make sure to shut down all other instances of Hubra "
                                       "Integrated or KALVO Hubra.");
    const size_t firstStart = log.IndexOf("Started Service: ");
    EXPECT_LT(starting, warning);
    EXPECT_LT(warning, firstStart);
    // The comparisons of positions would not notice a notice that is logged again later; the
    // counts do.
    EXPECT_EQ(log.Count("StartServices - Starting up Hubra Integrated...", 1), 1u);
    EXPECT_EQ(log.Count("Make sure to shut down all other instances", 2), 1u);
}

TEST_F(EngineLifecycleTest, ServicesAreWiredToEachOther)
{
    ASSERT_EQ(Connect(), SdkResult_Success);
    auto* coordinator = m_Connection->GetCoordinatorService();
    auto* devices = m_Connection->GetDeviceService();
    auto* calibration = m_Connection->GetCalibrationService();
    auto* settings = m_Connection->GetEngineSettings();
    // These two are dereferenced further down, so a null has to end the test here instead of
    // crashing it.
    ASSERT_NE(coordinator, nullptr);
    ASSERT_NE(settings, nullptr);

    // The checks in this test compare addresses: each service must hold the very object that the
    // connection hands out, not an equal copy.
    EXPECT_EQ(m_Connection->GetCallbacksService()->GetTarget(), &m_Connection->GetStreamStore());
    EXPECT_EQ(coordinator->GetCallbacks(), m_Connection->GetCallbacksService());
    EXPECT_EQ(coordinator->GetSettings(), settings);
    // The coordinator converts its streams for the connection's session.
    ASSERT_NE(m_Connection->GetSessionInfo(), nullptr);
    // The assertion before this keeps two null pointers from passing as a match.
    EXPECT_EQ(coordinator->GetSession(), m_Connection->GetSessionInfo());
    EXPECT_EQ(coordinator->GetDeviceServicePtr(), devices);
    EXPECT_EQ(coordinator->GetUserSystemPtr(), m_Connection->GetUserSystem());
    // Glove frames go to the coordinator, then to calibration.
    const std::vector<HubraLite::Definitions::IGloveDataSink*> sinks{coordinator, calibration};
    // Vector equality fixes both the order and the number of sinks, so adding a sink to the engine
    // means changing this list too. The elements have the interface type, which makes the compiler
    // convert each service pointer before the addresses are compared.
    EXPECT_EQ(devices->GetGloveDataSinks(), sinks);
    // Every landscape goes to gestures, telemetry, users and calibration, in
    // that order, and ergonomics to gestures, before the application.
    auto* callbacks = m_Connection->GetCallbacksService();
    const std::vector<HubraLite::Definitions::ILandscapeSubscriber*> landscapeSubscribers{
        m_Connection->GetGestureService(), m_Connection->GetTelemetryService(), m_Connection->GetUserSystem(),
        calibration};
    EXPECT_EQ(callbacks->GetLandscapeSubscribers(), landscapeSubscribers);
    const std::vector<HubraLite::Definitions::IErgonomicsSubscriber*> ergonomicsSubscribers{m_Connection->GetGestureService()};
    EXPECT_EQ(callbacks->GetErgonomicsSubscribers(), ergonomicsSubscribers);
    EXPECT_EQ(m_Connection->GetSkeletonService()->GetCoordinator(), coordinator);
    EXPECT_EQ(m_Connection->GetGestureService()->GetCoordinator(), coordinator);
    EXPECT_EQ(m_Connection->GetTelemetryService()->GetCoordinator(), coordinator);
    EXPECT_EQ(m_Connection->GetTelemetryService()->GetSessionType(), SessionType_SdkClient);
    // Telemetry points into the engine's settings object, so both see the same values.
    EXPECT_EQ(m_Connection->GetTelemetryService()->GetSettings(), settings->GetTelemetrySettingsPtr());
    EXPECT_EQ(calibration->GetDeviceServicePtr(), devices);
    EXPECT_EQ(calibration->GetCoordinatorServicePtr(), coordinator);
    EXPECT_EQ(devices->GetUpdateInterval(), 500u);
    EXPECT_EQ(m_Connection->GetCallbacksService()->GetUpdateInterval(), 1000u);
}

TEST_F(EngineLifecycleTest, EngineSettingsAreReadAtConnectAndWrittenAtDisconnect)
{
    const std::string path = DefaultSettingsFile();
    ASSERT_FALSE(path.empty());
    // Without a file the connect has to make a new salt, which is the case checked next. Removing
    // a file that does not exist is no error.
    fs::remove(path);
    ASSERT_EQ(Connect(), SdkResult_Success);
    // While the engine runs, the file is written only to keep the telemetry
    // salt that this first connect at the location made.
    ASSERT_TRUE(fs::exists(path));
    ASSERT_NE(m_Connection->GetEngineSettings(), nullptr);
    EXPECT_EQ(ReadJson(path)["telemetrySettings"]["macAddressSalt"].asString(),
              m_Connection->GetEngineSettings()->GetTelemetrySettingsPtr()->m_MacAddressSalt);
    ASSERT_EQ(m_Connection->Disconnect(), SdkResult_Success);

    ASSERT_TRUE(fs::exists(path));
    Json::Value root = ReadJson(path);
    ASSERT_TRUE(root.isObject());
    // With no file to read and no setting changed by the test, these are the engine's default
    // values as Disconnect writes them.
    EXPECT_EQ(root["coordinatorSettings"]["logLevel"].asString(), "info");
    EXPECT_FALSE(root["estimationSystemSettings"]["ignoreThumbIMU"].asBool());
    EXPECT_FALSE(root["estimationSystemSettings"]["ignoreFingerIMU"].asBool());
    EXPECT_TRUE(root["estimationSystemSettings"]["pinchCompensation"].asBool());
    EXPECT_FLOAT_EQ(root["estimationSystemSettings"]["casingCompensation"].asFloat(), 1.0f);
    EXPECT_TRUE(root["telemetrySettings"]["enableTelemetry"].asBool());
    EXPECT_TRUE(root["userSettings"]["autoAssignment"].asBool());

    // The next connect reads what the file says now, and writes nothing while
    // the engine runs (the salt is there already).
    root["telemetrySettings"]["enableTelemetry"] = false;
    // Kept as text so that the file can later be compared character for character.
    const std::string written = root.toStyledString();
    // The temporary stream is closed at the end of this statement, so the whole text is in the
    // file before Connect reads it.
    std::ofstream(path) << written;
    ASSERT_EQ(Connect(), SdkResult_Success);
    ASSERT_NE(m_Connection->GetEngineSettings(), nullptr);
    EXPECT_FALSE(m_Connection->GetEngineSettings()->GetTelemetrySettingsPtr()->m_EnableTelemetry);
    // Comparing the text instead of the parsed values also shows a rewrite that kept every value
    // but changed the layout.
    EXPECT_EQ(KalvoTest::ReadFile(path), written);
    ASSERT_EQ(m_Connection->Disconnect(), SdkResult_Success);
    // Disconnect writes the settings out again, and the value read from the file must survive
    // that.
    EXPECT_FALSE(ReadJson(path)["telemetrySettings"]["enableTelemetry"].asBool());
}

TEST_F(EngineLifecycleTest, SettingsLocationTakesEffectAtTheNextConnect)
{
    const std::string first = KalvoTest::TempRoot() + "/first/";
    const std::string second = KalvoTest::TempRoot() + "/second/";
    // Removed first, so that its absence after the disconnect proves that nothing was written to
    // the default location.
    fs::remove(DefaultSettingsFile());
    ASSERT_EQ(m_Connection->SetSettingsLocation(first.c_str()), SdkResult_Success);
    ASSERT_EQ(Connect(), SdkResult_Success);
    // The location cannot change while connected. The refused call must also leave the first
    // location in force, which the files checked after Disconnect show.
    EXPECT_EQ(m_Connection->SetSettingsLocation(second.c_str()), SdkResult_FunctionCalledAtWrongTime);
    ASSERT_EQ(m_Connection->Disconnect(), SdkResult_Success);
    EXPECT_TRUE(fs::exists(first + s_SettingsFileName));
    EXPECT_FALSE(fs::exists(DefaultSettingsFile()));
    // The device and calibration services keep their files there too.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(first))
    {
        files += entry.is_regular_file() ? 1 : 0;
    }
    // The settings file and two more. Subdirectories are not counted, but a stray regular file in
    // this directory would break the exact number.
    EXPECT_EQ(files, 3u);

    // The same call that was refused while connected is accepted now.
    ASSERT_EQ(m_Connection->SetSettingsLocation(second.c_str()), SdkResult_Success);
    ASSERT_EQ(Connect(), SdkResult_Success);
    ASSERT_EQ(m_Connection->Disconnect(), SdkResult_Success);
    EXPECT_TRUE(fs::exists(second + s_SettingsFileName));
}

TEST_F(EngineLifecycleTest, RepeatedConnectsStartFreshServicesEachTime)
{
    // The assertions end the test at the first bad cycle, and most of them print its number, which
    // tells a failure of the first start from one that needs earlier cycles.
    for (int cycle = 0; cycle < 20; ++cycle)
    {
        ASSERT_EQ(Connect(), SdkResult_Success) << cycle;
        ASSERT_TRUE(m_Connection->AreServicesRunning());
        ASSERT_TRUE(m_Connection->GetCoordinatorService()->IsRunning());
        ASSERT_EQ(m_Connection->Disconnect(), SdkResult_Success) << cycle;
        ASSERT_TRUE(KalvoTest::NoThreadNamed("Coordinator")) << cycle;
    }
}

// A gesture callback that tries to stop the engine from the "Callbacks" thread.
std::atomic<HubraLiteConnection*> s_ConnectionToStop{nullptr};
// -1 means that the callback has not run yet; the test waits for it to change. These are globals
// because the callback is a plain function that can capture nothing, and atomic because one thread
// writes them while the test's thread reads them.
std::atomic<int> s_DisconnectResult{-1};
std::atomic<bool> s_CalledFromEngineThread{false};

void DisconnectFromCallback(const GestureStreamInfo* /*info*/)
{
    HubraLiteConnection* connection = s_ConnectionToStop.load();
    // Stored before the disconnect result: the test waits for that result, so this flag is already
    // set when the wait ends.
    s_CalledFromEngineThread = connection->IsCallRefused("FromTheGestureCallback");
    s_DisconnectResult = connection->Disconnect();
}

TEST_F(EngineLifecycleTest, DisconnectFromAnEngineThreadIsRefused)
{
    // What an earlier run in this process left.
    s_DisconnectResult = -1;
    s_CalledFromEngineThread = false;
    ASSERT_EQ(Connect(), SdkResult_Success);
    // The same question asked on the test's own thread is not refused, so the refusal depends on
    // the calling thread and not on the engine running.
    EXPECT_FALSE(m_Connection->IsCallRefused("FromTheTestThread"));
    // Set before the callback is registered, because the callback dereferences it without a null
    // check.
    s_ConnectionToStop = m_Connection.get();
    m_Connection->RegisterCallbackForGestureStream(&DisconnectFromCallback);

    LogCapture log;
    auto stream = std::make_shared<HubraLite::Definitions::GestureStream>();
    stream->AddData(new HubraLite::Definitions::GestureProbabilities(1, false));
    m_Connection->GetCallbacksService()->PublishGestureStream(stream);

    // The callback runs on another thread, so its result may arrive after PublishGestureStream has
    // returned.
    ASSERT_TRUE(KalvoTest::WaitUntil([] { return s_DisconnectResult.load() != -1; }));
    EXPECT_EQ(s_DisconnectResult.load(), SdkResult_FunctionCalledAtWrongTime);
    EXPECT_TRUE(s_CalledFromEngineThread.load());
    // The lines go through the process's limiter of repeated lines (one a
    // second per call): the stream is published again until a line of each
    // has come through, wherever the second of an earlier run's line ends.
    EXPECT_TRUE(KalvoTest::TickUntil(
        [&] {
            // Each round publishes a new stream object, as the one before has been handed to
            // another thread.
            auto again = std::make_shared<HubraLite::Definitions::GestureStream>();
            again->AddData(new HubraLite::Definitions::GestureProbabilities(1, false));
            m_Connection->GetCallbacksService()->PublishGestureStream(again);
        },
        [&] {
            return log.Contains("FromTheGestureCallback - Refused: called on one of the library's own threads", 3) &&
                   log.Contains("Disconnect - Refused: called on one of the library's own threads", 3);
        }));
    EXPECT_EQ(s_DisconnectResult.load(), SdkResult_FunctionCalledAtWrongTime);
    // The refused calls, however many rounds it took, must have left the engine running.
    EXPECT_TRUE(m_Connection->AreServicesRunning());
    EXPECT_TRUE(m_Connection->GetCallbacksService()->IsRunning());

    // The same call succeeds from the test's thread, so the refusals did not leave the connection
    // unable to stop.
    EXPECT_EQ(m_Connection->Disconnect(), SdkResult_Success);
    EXPECT_FALSE(m_Connection->AreServicesRunning());
}

// The engine itself, on the machine's own uptime, stopped by its destructor.
TEST_F(EngineLifecycleTest, DestructionStopsAndJoinsEveryService)
{
    // The fixture's connection goes first, leaving only the one made here; TearDown then finds
    // null and skips its Disconnect.
    m_Connection.reset();
    auto connection = std::make_unique<HubraLiteConnection>();
    connection->SetCoordinateSystem(UnityLike(), true);
    ASSERT_EQ(connection->ConnectToPresetGRPC(), SdkResult_Success);
    // No Disconnect comes before this, so stopping the services is left entirely to the
    // destructor.
    connection.reset();
    for (const auto& name : s_StartOrder)
    {
        // Looks once without waiting: the threads must already be gone when the destructor
        // returns.
        EXPECT_TRUE(KalvoTest::NoThreadNamed(name)) << name;
    }
    EXPECT_TRUE(fs::exists(DefaultSettingsFile()));
}
} // namespace
