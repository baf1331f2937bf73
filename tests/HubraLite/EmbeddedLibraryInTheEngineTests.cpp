// The dongle library inside the engine, started the way an application starts
// it: a connection whose device service makes the embedded bridge itself. The
// library's lines go to the engine's log from its first one, so the
// application's working directory is left as it was; a USB start that fails
// is a bridge that failed to start, said at error level, and the engine runs
// on; the application's lifecycle calls from a log line the library says on
// its own thread are refused. The library runs on the in-memory USB backend.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "Embedded/LibraryCode/KalvoApi.h"
#include "Embedded/LibraryCode/KalvoLogLines.h"
#include "Embedded/LibraryCode/LibraryInternal.h"
#include "Embedded/LibraryCode/LibraryTiming.h"
#include "HubraLite/Devices/Embedded/EmbeddedBridge.h"
#include "HubraLite/Devices/Embedded/EmbeddedLibraryLog.h"
#include "HubraLite/Devices/LibraryBridge/BridgeFactory.h"
#include "HubraLite/Devices/LibraryBridge/ILibraryBridge.h"
#include "HubraLite/HubraLiteConnection.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraSdk.h"
#include "HubraSdkDevices.h"
#include "linux/PlatformThread.h"
#include "tests/Embedded/support/EmbeddedDongleScript.h"
#include "tests/Embedded/support/FakeUsbBackend.h"
#include "tests/Embedded/support/ShortLibraryTiming.h"
#include "tests/HubraLite/ConnectionTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StdoutCapture.h"
#include "tests/support/TestSupport.h"

namespace EmbeddedLibraryInTheEngineTests
{
namespace
{
namespace fs = std::filesystem;
namespace Bridges = HubraLite::Devices::LibraryBridge;

// A bridge that starts and serves nothing: another bridge beside the
// embedded one.
class OtherBridge : public Bridges::ILibraryBridge
{
public:
    std::string GetName() const override { return "OtherBridge"; }
    bool Init() override { return true; }
};

// Every device service made while it lives has the embedded bridge as its only
// built-in bridge (with another one after it, when asked); afterwards none
// again, as for the other tests here. The test thread only.
struct EmbeddedBridgeBuiltIn
{
    explicit EmbeddedBridgeBuiltIn(bool withOtherBridge = false)
    {
        Bridges::SetBuiltInBridgeFactory([withOtherBridge] {
            std::vector<std::unique_ptr<Bridges::ILibraryBridge>> bridges;
            bridges.push_back(std::make_unique<Bridges::EmbeddedBridge>());
            if (withOtherBridge)
            {
                bridges.push_back(std::make_unique<OtherBridge>());
            }
            return bridges;
        });
    }
    ~EmbeddedBridgeBuiltIn()
    {
        Bridges::SetBuiltInBridgeFactory([] { return std::vector<std::unique_ptr<Bridges::ILibraryBridge>>(); });
    }
};

// Runs the test in a fresh, empty working directory; the previous one again
// afterwards. The test thread only (the working directory is the process's).
class EmptyWorkingDirectory
{
public:
    explicit EmptyWorkingDirectory(const std::string& name) : m_Previous(fs::current_path())
    {
        m_Path = m_Previous / name;
        fs::remove_all(m_Path);
        fs::create_directories(m_Path);
        fs::current_path(m_Path);
    }
    ~EmptyWorkingDirectory()
    {
        std::error_code ignored;
        fs::current_path(m_Previous, ignored);
    }
    // Takes the directory away while it stays the working directory: no file
    // can be made in it any more, whoever the process runs as.
    void Remove() { fs::remove_all(m_Path); }
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_Path))
        {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

private:
    fs::path m_Previous;
    fs::path m_Path;
};

void DropLine(int, const char*, const char*) {}

// What the application's OnLog callback below answered when it disconnected
// and shut down from the library's line (set on the thread that logged it).
struct StopFromLogLine
{
    std::atomic<bool> taken{false};
    std::atomic<bool> done{false};
    std::atomic<int> disconnect{-1};
    std::atomic<int> shutDown{-1};
};
StopFromLogLine& stopFromLogLine()
{
    static StopFromLogLine state;
    return state;
}

using KalvoTest::DongleTheUserMayNotOpen;

// An application's OnLog that stops the engine when a dongle cannot be opened
// (as for a user without the udev rule): the line comes on the library's
// hot-plug thread.
void StopOnOpenFailure(int, const char* text, uint32_t length)
{
    const std::string line(text, length);
    if (line.find("DeviceManager: Unable to open device: LIBUSB_ERROR_ACCESS") == std::string::npos)
    {
        return;
    }
    StopFromLogLine& state = stopFromLogLine();
    if (state.taken.exchange(true))
    {
        return;
    }
    state.disconnect.store(HubraSdk_Disconnect());
    state.shutDown.store(HubraSdk_ShutDown());
    state.done.store(true);
}

class EmbeddedLibraryInTheEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The library's last lines go nowhere: what a program that drives it
        // directly would see of its first line (the plain writer) is still to
        // come in a fresh process.
        kalvoSetLibraryLogRoute(&DropLine);
        kalvoResetLibrary();
        // The library's lines of an earlier test in this process take
        // nothing from this one's budget.
        Bridges::EmbeddedLibraryLog::SetLimits(HubraLite::Transport::SourceBudget::Limits());
        setLibraryTiming(KalvoFake::ShortLibraryTiming());
        backend = std::make_shared<KalvoFake::FakeUsbBackend>();
        kalvoUseUsbBackend(backend);
        // The engine's own settings, outside the working directory, and no
        // telemetry posts from this test.
        settingsDirectory = (fs::current_path() / "embedded-engine-settings").string() + "/";
        HubraLite::Settings::HubraLiteSettings settings;
        settings.GetTelemetrySettingsPtr()->m_EndpointHost.clear();
        ASSERT_TRUE(HubraLite::Settings::HubraLiteSettings::SaveToFile(&settings, settingsDirectory));
    }
    void TearDown() override
    {
        kalvoResetLibrary();
        EXPECT_EQ(backend->openHandles(), 0u);
        EXPECT_FALSE(backend->contextAlive());
    }

    // Connects as an application does, then disconnects.
    void ConnectAndDisconnect(bool withOtherBridge = false)
    {
        const EmbeddedBridgeBuiltIn builtIn(withOtherBridge);
        KalvoTest::LongUpConnection connection;
        ASSERT_EQ(connection.SetSettingsLocation(settingsDirectory.c_str()), SdkResult_Success);
        connection.SetCoordinateSystem(KalvoTest::UnityLike(), true);
        ASSERT_EQ(connection.ConnectToPresetGRPC(), SdkResult_Success);
        connection.Disconnect();
    }

    std::shared_ptr<KalvoFake::FakeUsbBackend> backend;
    std::string settingsDirectory;
};

TEST_F(EmbeddedLibraryInTheEngine, AConnectLeavesTheWorkingDirectoryAsItWas)
{
    KalvoTest::StdoutCapture output;
    const EmptyWorkingDirectory directory("connect-here");
    KalvoTest::LogCapture log;
    ConnectAndDisconnect();
    EXPECT_EQ(output.Text(), "");
    EXPECT_EQ(log.Count("DeviceService - Succesfully started the Library Bridge named: EmbeddedBridge.", 1), 1u);
    // The library's first line is in the engine's log.
    EXPECT_EQ(log.Count("DongleLibrary - KalvoInit: creating DeviceManager and CCallbacks", 0), 1u);
    EXPECT_EQ(directory.Entries(), std::vector<std::string>());
}

// A working directory where no file can be made: the library has nothing to
// say about it on the application's standard output, its lines are in the
// engine's log. In a process of its own (the test run again from its start),
// where the library has written nothing yet: a library that writes its lines
// itself says it cannot open its file only at its first line.
TEST_F(EmbeddedLibraryInTheEngine, AConnectFromAWorkingDirectoryThatCannotBeWrittenPrintsNothing)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string printed;
            size_t firstLines = 0;
            {
                KalvoTest::StdoutCapture output;
                EmptyWorkingDirectory directory("gone");
                directory.Remove();
                KalvoTest::LogCapture log;
                ConnectAndDisconnect();
                printed = output.Text();
                firstLines = log.Count("DongleLibrary - KalvoInit: creating DeviceManager and CCallbacks", 0);
            }
            if (::testing::Test::HasFailure() || !printed.empty() || firstLines != 1)
            {
                std::fprintf(stderr, "printed: \"%s\", the library's first line %zu time(s) in the log\n",
                             printed.c_str(), firstLines);
                std::exit(1);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(EmbeddedLibraryInTheEngine, AUsbStartThatFailsIsABridgeThatFailedToStart)
{
    backend->setInitError(LIBUSB_ERROR_ACCESS);
    const EmptyWorkingDirectory directory("connect-here");
    KalvoTest::LogCapture log;
    ConnectAndDisconnect(true);
    EXPECT_EQ(log.Count("DongleLibrary - Error initialising libusb: LIBUSB_ERROR_ACCESS", 3), 1u);
    EXPECT_EQ(log.Count("Init - Unsuccesfully started the Embedded Library. Abort now!", 3), 1u);
    EXPECT_EQ(log.Count("DeviceService - Unsuccesfully started the Library Bridge named: EmbeddedBridge.", 3), 1u);
    EXPECT_EQ(log.Count("DeviceService - Succesfully started the Library Bridge named: EmbeddedBridge"), 0u);
    // The bridge said it once; the engine ran on with its other bridge.
    EXPECT_EQ(log.Count("Init - Unsuccesfully started the Embedded Library"), 1u);
    EXPECT_EQ(log.Count("DeviceService - Succesfully started the Library Bridge named: OtherBridge.", 1), 1u);
    EXPECT_EQ(directory.Entries(), std::vector<std::string>());
}
// A hot-plug registration that fails (a libusb without hot-plug support) is
// as a USB start that fails: no dongle could ever appear, so the bridge has
// not started, and the engine runs on with its other bridges.
TEST_F(EmbeddedLibraryInTheEngine, AHotplugRegistrationThatFailsIsABridgeThatFailedToStart)
{
    backend->setHotplugRegisterError(LIBUSB_ERROR_NOT_SUPPORTED);
    const EmptyWorkingDirectory directory("connect-here");
    KalvoTest::LogCapture log;
    ConnectAndDisconnect(true);
    EXPECT_EQ(log.Count("DongleLibrary - Registering hotplug callback failed: LIBUSB_ERROR_NOT_SUPPORTED", 3), 1u);
    EXPECT_EQ(log.Count("Init - Unsuccesfully started the Embedded Library. Abort now!", 3), 1u);
    EXPECT_EQ(log.Count("DeviceService - Unsuccesfully started the Library Bridge named: EmbeddedBridge.", 3), 1u);
    EXPECT_EQ(log.Count("DeviceService - Succesfully started the Library Bridge named: EmbeddedBridge"), 0u);
    EXPECT_EQ(log.Count("DeviceService - Succesfully started the Library Bridge named: OtherBridge.", 1), 1u);
    EXPECT_EQ(backend->hotplugRegistrations(), 0u);
    EXPECT_EQ(directory.Entries(), std::vector<std::string>());
}

// An application's OnLog that disconnects and shuts down on the library's line
// about a dongle it may not open, which comes on the library's hot-plug
// thread: both calls answer 10 and change nothing (the engine would have to
// wait for the thread they run on), the process lives, and the same calls from
// the application's thread afterwards work. Through the exported functions,
// in a process of its own.
TEST_F(EmbeddedLibraryInTheEngine, ADisconnectOrShutDownFromALogLineOfTheHotplugThreadIsRefused)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const EmbeddedBridgeBuiltIn builtIn;
            backend->plug(DongleTheUserMayNotOpen());
            CoordinateSystemVUH coordinates = KalvoTest::UnityLike();
            int failed = 0;
            failed |= HubraSdk_RegisterCallbackForOnLog(&StopOnOpenFailure) != SdkResult_Success ? 1 : 0;
            failed |= HubraSdk_InitializeIntegrated() != SdkResult_Success ? 2 : 0;
            failed |= HubraSdk_SetSettingsLocation(settingsDirectory.c_str()) != SdkResult_Success ? 4 : 0;
            failed |= HubraSdk_InitializeCoordinateSystemWithVUH(coordinates, true) != SdkResult_Success ? 8 : 0;
            failed |= HubraSdk_ConnectGRPC() != SdkResult_Success ? 16 : 0;
            const bool called = KalvoTest::WaitUntil([] { return stopFromLogLine().done.load(); });
            bool connected = false;
            HubraSdk_GetIsConnectedToHubra(&connected);
            const int disconnect = stopFromLogLine().disconnect.load();
            const int shutDown = stopFromLogLine().shutDown.load();
            failed |= HubraSdk_Disconnect() != SdkResult_Success ? 32 : 0;
            failed |= HubraSdk_ShutDown() != SdkResult_Success ? 64 : 0;
            HubraSdk_RegisterCallbackForOnLog(nullptr);
            if (failed != 0 || !called || !connected || disconnect != SdkResult_FunctionCalledAtWrongTime ||
                shutDown != SdkResult_FunctionCalledAtWrongTime)
            {
                std::fprintf(stderr, "failed calls %d, called %d, connected after %d, from the line: disconnect %d, "
                                     "shut down %d\n",
                             failed, called ? 1 : 0, connected ? 1 : 0, disconnect, shutDown);
                std::exit(1);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}
// What an OnLog below answered from the line it waits for.
struct FromLine
{
    std::atomic<bool> taken{false};
    std::atomic<bool> done{false};
    std::atomic<int> answer{-1};
    std::atomic<bool> libraryRanAfter{false};
    std::atomic<int> refusalLines{0};
};
FromLine& fromLine()
{
    static FromLine state;
    return state;
}

// Shuts the device component down on the library's line about a dongle it
// may not open, on the library's hot-plug thread.
void ShutDownDevicesOnOpenFailure(int, const char* text, uint32_t length)
{
    const std::string line(text, length);
    if (line.find("DeviceManager: Unable to open device: LIBUSB_ERROR_ACCESS") == std::string::npos ||
        fromLine().taken.exchange(true))
    {
        return;
    }
    fromLine().answer.store(Devices_ShutDown());
    fromLine().done.store(true);
}

// Ends the dongle library on the device service's line about a device it
// cannot find for a firmware update, on the service's "Devices" thread, while
// the engine owns the library.
void EndTheLibraryOnBridgeStarted(int, const char* text, uint32_t length)
{
    const std::string line(text, length);
    if (line.find("KalvoExit: ignored on one of the library's own threads while the engine owns the library") !=
        std::string::npos)
    {
        ++fromLine().refusalLines;
    }
    if (line.find("Failed to find device to update the firmware") == std::string::npos ||
        fromLine().taken.exchange(true))
    {
        return;
    }
    fromLine().answer.store(KalvoExit() | KalvoInit() | KalvoStart() | KalvoExit());
    fromLine().libraryRanAfter.store(kalvoUsbStarted());
    fromLine().done.store(true);
}

// The device component's shut-down from OnLog on the dongle library's
// hot-plug thread answers 10 and changes nothing: the component and the
// dongle library it runs stay; the shut-down from the application's thread
// afterwards stops both.
TEST_F(EmbeddedLibraryInTheEngine, ADeviceComponentShutDownFromALogLineOfTheHotplugThreadIsRefused)
{
    const EmbeddedBridgeBuiltIn builtIn;
    fromLine().taken = false;
    fromLine().done = false;
    backend->plug(DongleTheUserMayNotOpen());
    ASSERT_EQ(HubraSdk_RegisterCallbackForOnLog(&ShutDownDevicesOnOpenFailure), SdkResult_Success);
    ASSERT_EQ(Devices_Initialize(), SdkResult_Success);
    ASSERT_EQ(Devices_Start(), SdkResult_Success);
    ASSERT_TRUE(KalvoTest::WaitUntil([] { return fromLine().done.load(); }));
    HubraSdk_RegisterCallbackForOnLog(nullptr);
    EXPECT_EQ(fromLine().answer.load(), SdkResult_FunctionCalledAtWrongTime);
    EXPECT_TRUE(kalvoUsbStarted());
    EXPECT_EQ(Devices_Start(), SdkResult_Success);
    EXPECT_EQ(Devices_ShutDown(), SdkResult_Success);
    EXPECT_FALSE(kalvoUsbStarted());
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return !backend->contextAlive(); }));
}

// KalvoExit, KalvoInit and KalvoStart from OnLog on one of the engine's
// threads while the engine owns the dongle library are refused (KALVO_OK,
// nothing changed, one line naming the call and where it came from): the
// library runs on under its owner, who stops it.
TEST_F(EmbeddedLibraryInTheEngine, TheLibraryLifecycleFromAnEngineThreadWhileTheEngineOwnsItIsRefused)
{
    const EmbeddedBridgeBuiltIn builtIn;
    fromLine().taken = false;
    fromLine().done = false;
    fromLine().refusalLines = 0;
    ASSERT_EQ(HubraSdk_RegisterCallbackForOnLog(&EndTheLibraryOnBridgeStarted), SdkResult_Success);
    ASSERT_EQ(Devices_Initialize(), SdkResult_Success);
    ASSERT_EQ(Devices_Start(), SdkResult_Success);
    bool updated = true;
    char response[256];
    EXPECT_EQ(Devices_UpdateFirmware(0x777, &updated, response), SdkResult_Success);
    ASSERT_TRUE(fromLine().done.load());
    EXPECT_EQ(fromLine().answer.load(), KALVO_OK);
    EXPECT_TRUE(fromLine().libraryRanAfter.load());
    EXPECT_TRUE(kalvoUsbStarted());
    // At most one line a second per function (the two KalvoExit of one line
    // write one at most): the same again until one has come through,
    // wherever the second of an earlier test's line ends.
    EXPECT_LE(fromLine().refusalLines.load(), 1);
    EXPECT_TRUE(KalvoTest::TickUntil(
        [&] {
            fromLine().taken = false;
            Devices_UpdateFirmware(0x777, &updated, response);
        },
        [] { return fromLine().refusalLines.load() >= 1; }));
    HubraSdk_RegisterCallbackForOnLog(nullptr);
    EXPECT_TRUE(kalvoUsbStarted());
    EXPECT_EQ(Devices_ShutDown(), SdkResult_Success);
    EXPECT_FALSE(kalvoUsbStarted());
}

using KalvoTest::ThreadStartsAllowedAtEnd;

// The engine with the embedded bridge on a plugged dongle, each thread start
// of a connect refused in turn together with every later one: the services'
// threads, the bridge's upkeep, the dongle library's hot-plug, event and
// receive threads. A refused service thread fails the connect whole (1, one
// line naming the service and the reason, nothing left running); a refused
// thread of the bridge or the dongle library fails that part alone and the
// engine runs on without it. Either way no exception's text reaches the log,
// the disconnect after it is safe, and the next connect works.
TEST_F(EmbeddedLibraryInTheEngine, EachThreadStartOfAConnectRefusedInTurnFailsWholeOrLeavesTheRestRunning)
{
    namespace Platform = KalvoSDK::PlatformSpecific;
    const ThreadStartsAllowedAtEnd allowed;
    const EmbeddedBridgeBuiltIn builtIn;
    KalvoFake::FakeDeviceSetup dongle = DongleTheUserMayNotOpen();
    dongle.openError = LIBUSB_SUCCESS;
    backend->plug(dongle);
    KalvoTest::LongUpConnection connection;
    ASSERT_EQ(connection.SetSettingsLocation(settingsDirectory.c_str()), SdkResult_Success);
    connection.SetCoordinateSystem(KalvoTest::UnityLike(), true);

    // The starts of a clean connect, up to the dongle's receive thread.
    const uint64_t before = Platform::CountThreadStarts();
    ASSERT_EQ(connection.ConnectToPresetGRPC(), SdkResult_Success);
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return backend->openHandles() == 1; }));
    // The dongle's receive thread may start just after it is open: counted
    // or not, the loop below goes one start further.
    const uint64_t starts = Platform::CountThreadStarts() - before + 1;
    ASSERT_EQ(connection.Disconnect(), SdkResult_Success);
    // The seven services', the bridge's and the dongle library's.
    ASSERT_GE(starts, 10u);

    for (uint64_t allowedStarts = 0; allowedStarts <= starts; ++allowedStarts)
    {
        SCOPED_TRACE("thread starts allowed: " + std::to_string(allowedStarts));
        KalvoTest::LogCapture log;
        KalvoTest::RefuseThreadStartsAfter(static_cast<uint32_t>(allowedStarts));
        const SdkResult connected = connection.ConnectToPresetGRPC();
        if (connected == SdkResult_Success)
        {
            // The hot-plug thread opens the dongle meanwhile; a start it
            // makes is refused or not, as it comes.
            KalvoTest::WaitUntil([&] { return backend->openHandles() == 1; }, std::chrono::milliseconds(500));
        }
        KalvoTest::AllowThreadStarts();
        EXPECT_EQ(log.Count("Unexpected exception"), 0u);
        if (connected != SdkResult_Success)
        {
            EXPECT_EQ(connected, SdkResult_Error);
            EXPECT_EQ(log.Count("could not start its thread: thread start refused", 3), 1u);
            EXPECT_FALSE(connection.AreServicesRunning());
        }
        ASSERT_EQ(connection.Disconnect(), SdkResult_Success);
        EXPECT_TRUE(KalvoTest::WaitUntil([&] { return backend->openHandles() == 0; }));

        ASSERT_EQ(connection.ConnectToPresetGRPC(), SdkResult_Success);
        EXPECT_TRUE(KalvoTest::WaitUntil([&] { return backend->openHandles() == 1; }));
        ASSERT_EQ(connection.Disconnect(), SdkResult_Success);
    }
}
} // namespace
} // namespace EmbeddedLibraryInTheEngineTests
