// The bridge started on the dongle library over the in-memory USB backend: a
// scripted dongle with gloves, sensor packets on its endpoints, and the
// requests the bridge's commands put on the wire.
#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <pthread.h>

#include "Embedded/LibraryCode/KalvoApi.h"
#include "Embedded/LibraryCode/KalvoLogLines.h"
#include "Embedded/LibraryCode/LibraryInternal.h"
#include "Embedded/LibraryCode/LibraryTiming.h"
#include "Embedded/LibraryCode/UsbTransferDevice.h"
#include "Embedded/protocol/GloveRequests.h"
#include "HubraLite/Devices/Embedded/EmbeddedBridge.h"
#include "HubraLite/Devices/Embedded/EmbeddedCallbacks.h"
#include "HubraLite/Devices/Embedded/EmbeddedLibraryLog.h"
#include "HubraLite/Devices/LibraryBridge/ILibraryBridge.h"
#include "HubraLite/Devices/LibraryData/BatteryData.h"
#include "HubraLite/Devices/LibraryData/DeviceConnect.h"
#include "HubraLite/Devices/LibraryData/FlexData.h"
#include "tests/Embedded/support/FakeUsbBackend.h"
#include "tests/Embedded/support/LegacyResponder.h"
#include "tests/Embedded/support/ShortLibraryTiming.h"
#include "tests/Embedded/support/EmbeddedDongleScript.h"
#include "tests/HubraLite/Devices/Embedded/ShortBridgeTiming.h"
#include "tests/HubraLite/Devices/HID/RecordSink.h"
#include "linux/PlatformThread.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StdoutCapture.h"
#include "tests/support/EndsTheWait.h"
#include "tests/support/TestSupport.h"

namespace EmbeddedBridgeUsbTests
{
namespace
{
namespace Data = HubraLite::Devices::LibraryData;
namespace Bridges = HubraLite::Devices::LibraryBridge;
namespace Transport = HubraLite::Transport;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::Side;
using Bridges::EmbeddedBridge;
using Bridges::EmbeddedBridgeTiming;
using KalvoFake::ShortLibraryTiming;
using KalvoTest::EmbeddedDongleScript;
using KalvoTest::ShortBridgeTiming;
using KalvoTest::WaitUntil;
using Type = Data::LibraryDataType;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t s_Dongle = 0x0000D001;
constexpr uint32_t s_Left = 0x11223344;
constexpr uint32_t s_Right = 0x55667788;

class EmbeddedBridgeOnUsb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kalvoResetLibrary();
        setLibraryTiming(ShortLibraryTiming());
        backend = std::make_shared<KalvoFake::FakeUsbBackend>();
        ASSERT_EQ(kalvoInitWithBackend(backend), 0);
    }
    void TearDown() override
    {
        bridge.reset();
        kalvoResetLibrary();
        backend->setResponder(nullptr);
        dongles.clear();
        EXPECT_EQ(backend->openHandles(), 0u);
        EXPECT_FALSE(backend->contextAlive());
    }

    void Start(EmbeddedBridgeTiming timing = ShortBridgeTiming())
    {
        bridge = std::make_unique<EmbeddedBridge>(timing);
        bridge->SetDeviceService(&sink);
        ASSERT_TRUE(bridge->Init());
    }

    // The left glove answers; the right one never answers its board type.
    EmbeddedDongleScript& PlugDongleWithAnUnansweringGlove()
    {
        EmbeddedDongleScript& dongle = MakeDongle(s_Dongle, 73, 0x0319);
        dongle.SetGlove(2, {s_Left, 76, 3, true});
        dongle.SetGlove(3, {s_Right, 77, 0, true});
        dongle.Plug(*backend);
        return dongle;
    }

    // Both gloves answer: left a Tarvi2 (info board type 76, reply 3), right
    // as given.
    void ScriptTwoGloves(EmbeddedDongleScript& dongle, uint32_t rightReply = 3)
    {
        dongle.SetGlove(2, {s_Left, 76, 3, true});
        dongle.SetGlove(3, {s_Right, 77, rightReply, true});
    }

    bool WaitRecord(Type type, uint32_t id, size_t count = 1)
    {
        return WaitUntil([&] { return sink.Count(type, id) >= count; });
    }

    // Requests sent to an OUT endpoint that begin with the bytes.
    size_t SentMatching(const EmbeddedDongleScript& dongle, uint8_t endpoint, const Bytes& prefix) const
    {
        const auto sent = dongle.Sent();
        return static_cast<size_t>(std::count_if(sent.begin(), sent.end(), [&](const KalvoFake::SentRequest& request) {
            return request.endpoint == endpoint && request.bytes.size() >= prefix.size() &&
                   std::equal(prefix.begin(), prefix.end(), request.bytes.begin());
        }));
    }

    // A scripted dongle that lives until the library has shut down.
    EmbeddedDongleScript& MakeDongle(uint32_t serial, uint8_t boardType, uint16_t firmware)
    {
        dongles.push_back(std::make_unique<EmbeddedDongleScript>(serial, boardType, firmware));
        return *dongles.back();
    }

    std::shared_ptr<KalvoFake::FakeUsbBackend> backend;
    std::vector<std::unique_ptr<EmbeddedDongleScript>> dongles;
    KalvoTest::RecordSink sink;
    std::unique_ptr<EmbeddedBridge> bridge;
};

TEST_F(EmbeddedBridgeOnUsb, DongleWithGlovesReachesTheSinkAsRecords)
{
    EmbeddedDongleScript& dongle = MakeDongle(s_Dongle, 73, 0x0319);
    ScriptTwoGloves(dongle, 10);
    dongle.Plug(*backend);
    Start();

    ASSERT_TRUE(WaitRecord(Type::DeviceConnect, s_Dongle));
    ASSERT_TRUE(WaitRecord(Type::DeviceConnect, s_Left));
    ASSERT_TRUE(WaitRecord(Type::DeviceConnect, s_Right));
    EXPECT_TRUE(WaitRecord(Type::ConnectedGloves, s_Dongle));
    EXPECT_TRUE(WaitRecord(Type::DeviceInfo, s_Left));
    sink.Visit<Data::DeviceConnect>(Type::DeviceConnect, s_Left, [](const Data::DeviceConnect& connect) {
        EXPECT_EQ(connect.GetFamilyType(), DeviceFamilyType::Tarvi2);
        EXPECT_EQ(connect.GetSide(), Side::Left);
        EXPECT_EQ(connect.GetDongleID(), s_Dongle);
    });
    sink.Visit<Data::DeviceConnect>(Type::DeviceConnect, s_Right, [](const Data::DeviceConnect& connect) {
        EXPECT_EQ(connect.GetFamilyType(), DeviceFamilyType::VeldraPro);
        EXPECT_EQ(connect.GetSide(), Side::Right);
    });

    dongle.SendFlex(2, {0, 4095, 2048, 0, 0, 0, 0, 0, 0, 0});
    dongle.SendBattery(3, 3900);
    ASSERT_TRUE(WaitRecord(Type::FlexData, s_Left));
    ASSERT_TRUE(WaitRecord(Type::BatteryData, s_Right));
    sink.Visit<Data::FlexData>(Type::FlexData, s_Left, [](const Data::FlexData& flex) {
        const auto values = flex.GetData();
        ASSERT_EQ(values.size(), 10u);
        EXPECT_EQ(values[0], 0.0f);
        EXPECT_EQ(values[1], 1.0f);
        EXPECT_NEAR(values[2], 0.5f, 0.001f);
    });
    sink.Visit<Data::BatteryData>(
        Type::BatteryData, s_Right, [](const Data::BatteryData& battery) { EXPECT_EQ(battery.GetData(), 3900); });
}

TEST_F(EmbeddedBridgeOnUsb, CommandsPutTheirRequestsOnTheWire)
{
    EmbeddedDongleScript& dongle = MakeDongle(s_Dongle, 73, 0x0319);
    ScriptTwoGloves(dongle);
    dongle.Plug(*backend);
    Start();
    ASSERT_TRUE(WaitRecord(Type::DeviceConnect, s_Left));

    std::array<bool, 10> sensors{};
    sensors[0] = true;
    sensors[9] = true;
    EXPECT_TRUE(bridge->CalibrationCaptureHigh(s_Left, sensors));
    EXPECT_EQ(SentMatching(dongle, 0x02, {6, 0xF0, 0, 3, 0x01, 0x02}), 1u);
    EXPECT_TRUE(bridge->CalibrationBegin(s_Left));
    EXPECT_EQ(SentMatching(dongle, 0x02, {13, 0xF0, 8}), 1u);
    EXPECT_TRUE(bridge->LumarSetSensorEnabled(s_Left, true, false, true, false, true));
    EXPECT_EQ(SentMatching(dongle, 0x02, {7, 0xD1, 1, 0, 1, 0, 1}), 1u);
    EXPECT_TRUE(bridge->LumarRequestRho(s_Left));
    EXPECT_EQ(SentMatching(dongle, 0x02, {9, 0x40}), 1u);

    EXPECT_TRUE(bridge->Pair(0xA1B2C3D4, s_Dongle));
    EXPECT_EQ(SentMatching(dongle, 0x01, {6, 0x14, 0xD4, 0xC3, 0xB2, 0xA1}), 1u);
    EXPECT_TRUE(bridge->Unpair(0xA1B2C3D4, s_Dongle));
    EXPECT_EQ(SentMatching(dongle, 0x01, {6, 0x15, 0xD4, 0xC3, 0xB2, 0xA1}), 1u);
    EXPECT_FALSE(bridge->Pair(0xA1B2C3D4, 0x0BAD));

    // A sensor-only dongle with old firmware has no vibration path.
    EXPECT_FALSE(bridge->SetLRAs(s_Left, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f));
    // Unknown glove: refused without a request. Only the request itself is
    // looked for: the upkeep sends requests of its own meanwhile.
    const reve_glove_request_t end = GloveRequests::easyCalibrationEnd();
    const Bytes endBytes(end.bytes, end.bytes + end.bytes[0]);
    EXPECT_FALSE(bridge->CalibrationEnd(0x0BAD));
    for (const uint8_t endpoint : {0x01, 0x02, 0x03})
    {
        EXPECT_EQ(SentMatching(dongle, endpoint, endBytes), 0u) << int(endpoint);
    }
    EXPECT_TRUE(bridge->CalibrationEnd(s_Left));
    EXPECT_EQ(SentMatching(dongle, 0x02, endBytes), 1u);

    uint32_t slave = 7;
    EXPECT_FALSE(bridge->GetSlaveUsbDeviceID(s_Dongle, slave));
    EXPECT_EQ(slave, 0u);
    EXPECT_TRUE(bridge->SendToBootloaderMode(s_Dongle));
    EXPECT_EQ(SentMatching(dongle, 0x01, {2, 0xB0}), 1u);
}

TEST_F(EmbeddedBridgeOnUsb, SilentGloveIsGivenUpAndUnansweredBoardTypeIsAskedAgain)
{
    EmbeddedDongleScript& dongle = PlugDongleWithAnUnansweringGlove();
    EmbeddedBridgeTiming timing = ShortBridgeTiming();
    timing.expirationSeconds = 0.3f;
    Start(timing);

    ASSERT_TRUE(WaitRecord(Type::DeviceConnect, s_Left));
    // The right glove is asked for its board type again and again.
    EXPECT_TRUE(WaitUntil([&] { return SentMatching(dongle, 0x03, {2, 0x21}) >= 3; }));
    EXPECT_EQ(sink.Count(Type::DeviceConnect, s_Right), 0u);
    // Nothing refreshes the left glove: it is given up.
    ASSERT_TRUE(WaitRecord(Type::DeviceDisconnect, s_Left));
    // The dongle is asked for its gloves again, which brings the glove back.
    EXPECT_TRUE(WaitRecord(Type::DeviceConnect, s_Left, 2));
}

// Between its timed duties (here a board-type request every 200 ms for a
// glove that never answers it) the upkeep thread sleeps.
TEST_F(EmbeddedBridgeOnUsb, TheUpkeepSleepsUntilItsNextDuty)
{
    EmbeddedDongleScript& dongle = PlugDongleWithAnUnansweringGlove();
    EmbeddedBridgeTiming timing = ShortBridgeTiming();
    timing.boardTypeRequestSeconds = 0.2f;
    Start(timing);
    ASSERT_TRUE(WaitRecord(Type::DeviceConnect, s_Left));
    ASSERT_TRUE(WaitUntil([&] { return SentMatching(dongle, 0x03, {2, 0x21}) >= 2; }));
    const size_t requests = SentMatching(dongle, 0x03, {2, 0x21});
    const uint64_t before = KalvoTest::ThreadSleeps(EmbeddedBridge::s_ThreadName);
    ASSERT_TRUE(WaitUntil([&] { return SentMatching(dongle, 0x03, {2, 0x21}) >= requests + 5; }));
    const uint64_t sleeps = KalvoTest::ThreadSleeps(EmbeddedBridge::s_ThreadName) - before;
    const size_t asked = SentMatching(dongle, 0x03, {2, 0x21}) - requests;
    // A few sleeps per request (its own wait, the request's locks), not one
    // every few milliseconds.
    EXPECT_LE(sleeps, 4 * asked + 10);
}

TEST_F(EmbeddedBridgeOnUsb, SecondBridgeIsRefusedAndTheFirstKeepsTheCallbacks)
{
    EmbeddedDongleScript& dongle = MakeDongle(s_Dongle, 73, 0x0319);
    ScriptTwoGloves(dongle);
    dongle.Plug(*backend);
    Start();
    {
        KalvoTest::RecordSink otherSink;
        EmbeddedBridge second(ShortBridgeTiming());
        second.SetDeviceService(&otherSink);
        EXPECT_FALSE(second.Init());
        EXPECT_EQ(Bridges::EmbeddedCallbackSlot::GetHolder(), bridge.get());
    }
    ASSERT_TRUE(WaitRecord(Type::DeviceConnect, s_Left));
    dongle.SendFlex(2, {100, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(WaitRecord(Type::FlexData, s_Left));
}

TEST_F(EmbeddedBridgeOnUsb, DestroyingTheBridgeEndsGloveInformationRequestsPromptly)
{
    EmbeddedDongleScript& dongle = MakeDongle(s_Dongle, 73, 0x0319);
    dongle.SetGlove(2, {s_Left, 76, 3, false}); // reported, but never answers
    dongle.Plug(*backend);
    EmbeddedBridgeTiming timing = ShortBridgeTiming();
    timing.gloveInfoRequestInterval = KalvoTest::s_WaitNotToSitOut;
    Start(timing);
    ASSERT_TRUE(WaitUntil([&] { return bridge->GetGloveInfoWorkerCount() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return SentMatching(dongle, 0x02, {2, 0x10}) >= 1; }));

    // The destruction ends the wait between requests (an hour) rather than
    // sitting it out.
    KalvoTest::ReturnsOrEnd("the bridge's destruction", [&] { bridge.reset(); });
    EXPECT_EQ(Bridges::EmbeddedCallbackSlot::GetHolder(), nullptr);
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed(EmbeddedBridge::s_ThreadName); }));
}

TEST_F(EmbeddedBridgeOnUsb, UnpluggedDongleDisconnectsItsGloves)
{
    EmbeddedDongleScript& dongle = MakeDongle(s_Dongle, 73, 0x0319);
    ScriptTwoGloves(dongle);
    dongle.Plug(*backend);
    Start();
    // Both gloves are announced before the unplug: a glove never connected
    // has nothing to disconnect.
    ASSERT_TRUE(WaitRecord(Type::DeviceConnect, s_Left));
    ASSERT_TRUE(WaitRecord(Type::DeviceConnect, s_Right));
    backend->unplug(dongle.Device());
    EXPECT_TRUE(WaitRecord(Type::DeviceDisconnect, s_Dongle));
    EXPECT_TRUE(WaitRecord(Type::DeviceDisconnect, s_Left));
    EXPECT_TRUE(WaitRecord(Type::DeviceDisconnect, s_Right));
}

// A data callback the bridge does not use, registered by a test to hold the
// dongle's receive thread: its first call waits until the test lets it go.
// Any thread; guarded by `lock`.
struct StuckReceiver
{
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
};
StuckReceiver& stuckReceiver()
{
    static StuckReceiver receiver;
    return receiver;
}
void OnDataHeld(uint32_t, uint8_t, uint32_t, const uint8_t*)
{
    StuckReceiver& receiver = stuckReceiver();
    std::unique_lock<std::mutex> lock(receiver.lock);
    receiver.entered = true;
    receiver.changed.notify_all();
    receiver.changed.wait_for(lock, KalvoTest::s_WaitTimeout, [&] { return receiver.released; });
}
void ReleaseReceiver()
{
    StuckReceiver& receiver = stuckReceiver();
    std::lock_guard<std::mutex> lock(receiver.lock);
    receiver.released = true;
    receiver.changed.notify_all();
}

// A device of the maker that this user may not open (no udev rule).
KalvoFake::FakeDeviceSetup DeniedDevice(int index)
{
    KalvoFake::FakeDeviceSetup setup;
    setup.vendorId = KALVO_DEFAULT_MAKER_VENDOR_ID;
    setup.productId = 0x0301;
    setup.serial = "0000A00" + std::to_string(index);
    setup.openError = LIBUSB_ERROR_ACCESS;
    return setup;
}

// Each access line written, plus the lines it says were held back before it.
size_t AccessLinesAccountedFor(const KalvoTest::LogCapture& log, const std::string& access)
{
    size_t total = 0;
    for (const KalvoTest::LogCapture::Line& line : log.Lines())
    {
        if (line.text.rfind(access, 0) != 0)
        {
            continue;
        }
        ++total;
        const std::string held = " similar lines suppressed)";
        const size_t open = line.text.rfind(" (");
        if (line.text.size() > held.size() && line.text.compare(line.text.size() - held.size(), held.size(), held) == 0)
        {
            total += std::strtoul(line.text.c_str() + open + 2, nullptr, 10);
        }
    }
    return total;
}

// The library's lines reach the engine's log through the bridge at their
// level: a dongle the user may not open says so, and an overflowing receive
// queue says how much it dropped. A burst of lines of one kind is held to
// the limit, and the next line let through counts what was held back.
TEST_F(EmbeddedBridgeOnUsb, LibraryLinesReachTheEngineLogAtTheirLevelWithinTheRateLimit)
{
    KalvoTest::LogCapture log;
    Transport::SourceBudget::Limits limits;
    limits.interval = std::chrono::milliseconds(200);
    Bridges::EmbeddedLibraryLog::SetLimits(limits);
    {
        std::lock_guard<std::mutex> lock(stuckReceiver().lock);
        stuckReceiver().entered = stuckReceiver().released = false;
    }
    struct Restore
    {
        ~Restore()
        {
            ReleaseReceiver();
            Bridges::EmbeddedLibraryLog::SetLimits(Transport::SourceBudget::Limits());
        }
    } restore;

    // Five such devices are found at start, before the dongle.
    for (int i = 0; i < 5; ++i)
    {
        backend->plug(DeniedDevice(i));
    }
    EmbeddedDongleScript& dongle = MakeDongle(s_Dongle, 73, 0x0319);
    ScriptTwoGloves(dongle);
    dongle.Plug(*backend);
    Start();
    ASSERT_TRUE(WaitRecord(Type::DeviceConnect, s_Dongle));

    const std::string access = "DongleLibrary - DeviceManager: Unable to open device: LIBUSB_ERROR_ACCESS: ";
    const size_t burst = log.Count(access, 3);
    EXPECT_GE(burst, 1u);
    EXPECT_LT(burst, 5u) << "the burst was not held to one line a second of its kind";
    // The limiter counts time: once its interval has passed, the next line of
    // the kind says how many were held back.
    std::this_thread::sleep_for(limits.interval);
    backend->plug(DeniedDevice(5));
    ASSERT_TRUE(WaitUntil([&] { return log.Count(access, 3) == burst + 1; }));
    EXPECT_EQ(AccessLinesAccountedFor(log, access), 6u);
    EXPECT_EQ(log.Count("similar lines suppressed)", 3), 1u);

    // The receive thread is held while the dongle keeps sending.
    KalvoRegisterOnDataReceived(&OnDataHeld);
    const int device = dongle.Device();
    KalvoFake::InSubmission submission;
    ASSERT_TRUE(backend->lastInSubmission(device, 0x82, submission));
    const size_t submittedBefore = submission.count;
    backend->deliver(device, 0x82, {0, 0, 0, 0});
    {
        std::unique_lock<std::mutex> lock(stuckReceiver().lock);
        ASSERT_TRUE(stuckReceiver().changed.wait_for(
            lock, KalvoTest::s_WaitTimeout, [] { return stuckReceiver().entered; }));
    }
    const size_t capacity = UsbTransferDevice::s_ReceiveQueueCapacity;
    for (size_t i = 0; i < capacity + 100; ++i)
    {
        backend->deliver(device, 0x82, {0, 0, 0, 0});
    }
    ASSERT_TRUE(WaitUntil([&] {
        return backend->lastInSubmission(device, 0x82, submission) &&
               submission.count == submittedBefore + 1 + capacity + 100;
    }));
    ReleaseReceiver();
    EXPECT_TRUE(WaitUntil([&] {
        return log.Count("DongleLibrary - Dongle 0000D001: receive queue full (" + std::to_string(capacity) +
                             " transfers), dropped the 100 oldest",
                         3) == 1;
    }));
    KalvoRegisterOnDataReceived(nullptr);
}

// The library's DEBUG lines reach the engine's log too (its level decides
// whether they are written; OnLog takes every level), under the library's tag.
TEST_F(EmbeddedBridgeOnUsb, TheLibrarysDebugLinesReachTheEngineLog)
{
    KalvoTest::LogCapture log;
    Bridges::EmbeddedLibraryLog::SetLimits(Transport::SourceBudget::Limits());
    Start();
    EXPECT_EQ(log.Count("DongleLibrary - Starting hotplug callback thread", 0), 1u);
    EXPECT_EQ(log.Count("DongleLibrary - Registering hotplug callback", 0), 1u);
}

// Where libusb cannot start, the library says why at error level and the
// bridge does not start: one error line of its own, the library stopped again,
// and nothing on standard error.
TEST_F(EmbeddedBridgeOnUsb, AUsbStartThatFailsFailsInitWithTheSystemsReason)
{
    KalvoTest::LogCapture log;
    Bridges::EmbeddedLibraryLog::SetLimits(Transport::SourceBudget::Limits());
    backend->setInitError(LIBUSB_ERROR_ACCESS);
    bridge = std::make_unique<EmbeddedBridge>(ShortBridgeTiming());
    bridge->SetDeviceService(&sink);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(bridge->Init());
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(written.find("Error initialising libusb."), std::string::npos) << written;
    EXPECT_EQ(log.Count("DongleLibrary - Error initialising libusb: LIBUSB_ERROR_ACCESS: Access denied (insufficient "
                        "permissions)",
                        3),
              1u);
    EXPECT_EQ(log.Count("Init - Unsuccesfully started the Embedded Library. Abort now!", 3), 1u);
    EXPECT_EQ(Bridges::EmbeddedCallbackSlot::GetHolder(), nullptr);
    EXPECT_EQ(KalvoGetDeviceManager(), nullptr);
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return !KalvoTest::HasThreadNamed(EmbeddedBridge::s_ThreadName); }));
    // Once libusb starts, so does the bridge.
    backend->setInitError(0);
    ASSERT_EQ(kalvoInitWithBackend(backend), 0);
    EXPECT_TRUE(bridge->Init());
}

// Without an OnLog callback the engine writes the library's lines to the
// console and to its log file, the library's tag in each; the file, which
// takes every level until the engine's level is set, has its DEBUG lines too.
// In a child process: the log file is the process's.
TEST_F(EmbeddedBridgeOnUsb, TheLibrarysLinesKeepTheirTagOnTheConsoleAndInTheLogFile)
{
    EXPECT_EXIT(
        {
            KalvoTest::StdoutCapture console;
            // The lines of the tests before take nothing from this one's budget.
            Bridges::EmbeddedLibraryLog::SetLimits(Transport::SourceBudget::Limits());
            EXPECT_TRUE(KalvoSDK::Log::SetLogLocation("./tagged/"));
            backend->setInitError(LIBUSB_ERROR_ACCESS);
            bridge = std::make_unique<EmbeddedBridge>(ShortBridgeTiming());
            bridge->SetDeviceService(&sink);
            EXPECT_FALSE(bridge->Init());
            bridge.reset();
            kalvoResetLibrary();
            const std::string consoleText = console.Text();
            const std::string file = KalvoTest::ReadFile("tagged/KalvoSDK.log");
            const std::string reason = "DongleLibrary - Error initialising libusb: LIBUSB_ERROR_ACCESS";
            const bool tagged = consoleText.find(reason) != std::string::npos &&
                                file.find("] [error] " + reason) != std::string::npos &&
                                file.find("] [debug] DongleLibrary - KalvoExit() started...") != std::string::npos;
            if (::testing::Test::HasFailure() || !tagged)
            {
                // Standard output was the capture's: the texts go to standard error.
                std::fprintf(stderr, "console:\n%s\nlog file:\n%s\n", consoleText.c_str(), file.c_str());
                std::exit(1);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A dongle of either revision whose interface cannot be claimed (another
// program holds it) says so in the engine's log at error level, with the
// system's reason, once.
TEST_F(EmbeddedBridgeOnUsb, AnInterfaceThatCannotBeClaimedIsAnErrorLineWithTheReason)
{
    KalvoFake::FakeDeviceSetup current;
    current.vendorId = KALVO_DEFAULT_MAKER_VENDOR_ID;
    current.productId = 0x0301;
    current.serial = "E3001";
    current.interfaces = {{1, 7, 0x81, 0x01}};
    const struct
    {
        const char* name;
        KalvoFake::FakeDeviceSetup setup;
    } cases[] = {{"older revision", KalvoFake::legacyDongle("D3001")}, {"current revision", current}};
    KalvoTest::LogCapture log;
    Start();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.Clear();
        Bridges::EmbeddedLibraryLog::SetLimits(Transport::SourceBudget::Limits());
        KalvoFake::FakeDeviceSetup setup = c.setup;
        setup.claimError = LIBUSB_ERROR_BUSY;
        testing::internal::CaptureStderr();
        backend->plug(setup);
        const bool said = WaitUntil([&] {
            return log.Count("DongleLibrary - Error claiming interface 0: LIBUSB_ERROR_BUSY: Resource busy", 3) == 1;
        });
        const bool closed = WaitUntil([&] { return backend->openHandles() == 0; });
        const std::string written = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(said);
        EXPECT_TRUE(closed);
        EXPECT_EQ(log.Count("Error claiming interface"), 1u);
        EXPECT_EQ(written.find("Error claiming interface"), std::string::npos) << written;
    }
}

// A disconnect while the library waits for a dongle's first stage (which
// failed: its interface is busy) ends the wait at once; an aborted wait is no
// fault of the dongle, so no error line says its initialisation failed.
TEST_F(EmbeddedBridgeOnUsb, ADisconnectWhileTheFirstStageIsAwaitedIsNoError)
{
    LibraryTiming timing = ShortLibraryTiming();
    timing.firstStageWait = KalvoTest::s_WaitNotToSitOut;
    setLibraryTiming(timing);
    KalvoTest::LogCapture log;
    Bridges::EmbeddedLibraryLog::SetLimits(Transport::SourceBudget::Limits());
    Start();
    KalvoFake::FakeDeviceSetup setup = KalvoFake::legacyDongle("D3002");
    setup.claimError = LIBUSB_ERROR_BUSY;
    backend->plug(setup);
    ASSERT_TRUE(WaitUntil([&] { return log.Count("DongleLibrary - Error claiming interface 0", 3) == 1; }));
    // The destruction ends the wait (an hour) rather than sitting it out.
    KalvoTest::ReturnsOrEnd("the bridge's destruction", [&] { bridge.reset(); });
    EXPECT_EQ(log.Count("initialisation failed"), 0u);
    EXPECT_EQ(backend->openHandles(), 0u);
}

// Each of the library's levels becomes the engine's, the prefix-less text
// loses its line end, and the text is never a format.
TEST(EmbeddedLibraryLog, LevelsAndText)
{
    KalvoTest::LogCapture log;
    // A limiter of its own, with room for every case.
    Bridges::EmbeddedLibraryLog::SetLimits(Transport::SourceBudget::Limits());
    const struct
    {
        int level;
        int severity;
    } cases[] = {{KALVO_LOG_LEVEL_DEBUG, 0}, {KALVO_LOG_LEVEL_INFO, 1}, {KALVO_LOG_LEVEL_ERROR, 3},
                 {KALVO_LOG_LEVEL_FATAL, 3}, {7, 1}};
    static const char* const s_Formats[] = {"a %d\n", "b %d\n", "c %d\n", "d %d\n", "e %d\n"};
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const std::string text = "line {} %s " + std::to_string(i) + "\n";
        Bridges::EmbeddedLibraryLog::OnLibraryLogLine(cases[i].level, s_Formats[i], text.c_str());
        if (!KalvoSDK::Log::ShouldLog(KalvoSDK::Log::Level::Debug) && cases[i].severity == 0)
        {
            continue;
        }
        EXPECT_EQ(log.Count("DongleLibrary - line {} %s " + std::to_string(i), cases[i].severity), 1u) << i;
    }
    for (const KalvoTest::LogCapture::Line& line : log.Lines())
    {
        EXPECT_EQ(line.text.find('\n'), std::string::npos) << line.text;
    }
}

// Refuses every thread start after the allowed ones while it lives (the
// dongle library's threads are started that way too).
struct ThreadsRefusedAfter
{
    explicit ThreadsRefusedAfter(uint32_t allowed) { KalvoTest::RefuseThreadStartsAfter(allowed); }
    ~ThreadsRefusedAfter() { KalvoTest::AllowThreadStarts(); }
};

// Thread starts refused, of the kind given, from the moment the dongle is
// asked for its glove list (before the list goes out: the glove-information
// worker the list starts is refused, the threads that opened the dongle are
// not) until the end of the scope.
class RefusedFromTheGloveList
{
public:
    RefusedFromTheGloveList(EmbeddedDongleScript& dongle, KalvoSDK::PlatformSpecific::ThreadStartRefusal refusal)
        : m_Dongle(dongle)
    {
        m_Dongle.SetBeforeGloveList([refusal] { KalvoTest::RefuseThreadStarts(refusal); });
    }
    ~RefusedFromTheGloveList()
    {
        m_Dongle.SetBeforeGloveList(nullptr);
        KalvoTest::AllowThreadStarts();
    }

private:
    EmbeddedDongleScript& m_Dongle;
};

// Without its upkeep thread the bridge does not start: one error line, the
// library stopped again and the callbacks let go, and the process goes on.
TEST_F(EmbeddedBridgeOnUsb, AnUpkeepThreadTheSystemRefusesFailsInit)
{
    KalvoTest::LogCapture log;
    bridge = std::make_unique<EmbeddedBridge>(ShortBridgeTiming());
    bridge->SetDeviceService(&sink);
    {
        // The library's two threads start; the bridge's own does not.
        const ThreadsRefusedAfter refused(2);
        EXPECT_FALSE(bridge->Init());
    }
    EXPECT_EQ(log.Count("Init - The EmbeddedBridge thread could not be started: thread start refused", 3), 1u);
    EXPECT_EQ(Bridges::EmbeddedCallbackSlot::GetHolder(), nullptr);
    EXPECT_EQ(KalvoGetDeviceManager(), nullptr);
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return !KalvoTest::HasThreadNamed(EmbeddedBridge::s_ThreadName); }));
    // A later start works.
    ASSERT_EQ(kalvoInitWithBackend(backend), 0);
    EXPECT_TRUE(bridge->Init());
}

// A glove-information worker the system refuses is one error line for that
// request; the bridge runs on.
TEST_F(EmbeddedBridgeOnUsb, AGloveInformationWorkerTheSystemRefusesIsOneLine)
{
    KalvoTest::LogCapture log;
    EmbeddedDongleScript& dongle = MakeDongle(s_Dongle, 73, 0x0319);
    dongle.SetGlove(2, {s_Left, 76, 3, false}); // reported, but never answers
    Start();
    {
        const RefusedFromTheGloveList refused(dongle, KalvoSDK::PlatformSpecific::ThreadStartRefusal::SystemError);
        dongle.Plug(*backend);
        ASSERT_TRUE(WaitUntil([&] {
            return log.Count("OnConnect - The glove information request of 0000D001 could not be started: thread "
                             "start refused",
                             3) >= 1;
        }));
        EXPECT_EQ(bridge->GetGloveInfoWorkerCount(), 0u);
    }
    ASSERT_TRUE(WaitRecord(Type::DeviceConnect, s_Dongle));
    // Another glove list starts the worker once threads are given again: it
    // asks the glove for its information.
    const size_t asked = SentMatching(dongle, 0x02, {2, 0x10});
    KalvoDongleReqConnectedList(s_Dongle);
    EXPECT_TRUE(WaitUntil([&] { return SentMatching(dongle, 0x02, {2, 0x10}) > asked; }));
}

// Whatever else the start of a glove-information worker meets inside the
// library's callback (no memory for the thread's state, anything thrown that
// is no std::exception) is that one error line too: the library's thread, and
// the process, go on. One dongle (and glove) per case.
TEST_F(EmbeddedBridgeOnUsb, AGloveInformationWorkerThatCannotStartForAnyReasonIsOneLine)
{
    using KalvoSDK::PlatformSpecific::ThreadStartRefusal;
    const struct
    {
        ThreadStartRefusal refusal;
        uint32_t dongle;
        uint32_t glove;
        const char* line;
    } cases[] = {
        {ThreadStartRefusal::OutOfMemory, 0x0000D011, 0x11223301,
         "OnConnect - The glove information request of 0000D011 could not be started: std::bad_alloc"},
        {ThreadStartRefusal::Other, 0x0000D012, 0x11223302,
         "OnConnect - The glove information request of 0000D012 could not be started: unknown failure"},
    };
    KalvoTest::LogCapture log;
    Start();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        EmbeddedDongleScript& dongle = MakeDongle(c.dongle, 73, 0x0319);
        dongle.SetGlove(2, {c.glove, 76, 3, false}); // reported, but never answers
        {
            // An earlier case's dongle may have a worker of its own at any
            // time (its glove never answers either); this one's is refused.
            const RefusedFromTheGloveList refused(dongle, c.refusal);
            dongle.Plug(*backend);
            EXPECT_TRUE(WaitUntil([&] { return log.Count(c.line, 3) >= 1; }));
            EXPECT_LE(bridge->GetGloveInfoWorkerCount(), static_cast<size_t>(&c - cases));
        }
        EXPECT_TRUE(WaitRecord(Type::DeviceConnect, c.dongle));
    }
}
} // namespace
} // namespace EmbeddedBridgeUsbTests
