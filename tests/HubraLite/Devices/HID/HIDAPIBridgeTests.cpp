// The HID bridge and its devices over a scripted HID library.
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Devices/HID/HIDAPIBridge.h"
#include "HubraLite/Devices/HID/HIDAPIDevice.h"
#include "HubraLite/Devices/LibraryData/Advertisement.h"
#include "HubraLite/Devices/LibraryData/ConnectedGloves.h"
#include "HubraLite/Devices/LibraryData/DeviceConnect.h"
#include "tests/HubraLite/Devices/HID/FakeHidApi.h"
#include "tests/HubraLite/Devices/HID/HidDescriptors.h"
#include "tests/HubraLite/Devices/HID/RecordSink.h"
#include "linux/PlatformThread.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace HIDAPIBridgeTests
{
namespace
{
using HubraLite::Definitions::DeviceClassType;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::Side;
using HubraLite::Devices::LibraryBridge::HIDAPIBridge;
using HubraLite::Devices::LibraryData::Advertisement;
using HubraLite::Devices::LibraryData::ConnectedGloves;
using HubraLite::Devices::LibraryData::DeviceConnect;
using HubraLite::Devices::LibraryData::LibraryDataType;
using KalvoTest::FakeHidApi;
using KalvoTest::LogCapture;
using KalvoTest::RecordSink;
using KalvoTest::WaitUntil;
using namespace KalvoTest::Hid;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t s_GloveID = 0x11223344;
constexpr uint32_t s_DongleID = 0x12345678;
const std::string s_GlovePath = "/dev/hidraw-glove";
const std::string s_DonglePath = "/dev/hidraw-dongle";

Bytes WithID(uint8_t id, const Bytes& body)
{
    Bytes report{id};
    report.insert(report.end(), body.begin(), body.end());
    return report;
}

FakeHidApi::Device GloveDevice(uint16_t product = 0x424, uint32_t id = s_GloveID, uint16_t usbProduct = 0)
{
    FakeHidApi::Device device;
    device.descriptor = GloveDescriptor();
    device.productID = usbProduct != 0 ? usbProduct : product;
    device.features[4] = WithID(4, DeviceInfoBody(product, id));
    Bytes version;
    AppendText16(version, u"v2.10.3+beta");
    for (int i = 0; i < 3; ++i)
    {
        AppendText16(version, u"");
    }
    version.push_back(1);
    device.features[7] = WithID(7, version);
    return device;
}

Bytes PairedReport(const Bytes& left, const Bytes& right)
{
    Bytes report{3};
    report.insert(report.end(), left.begin(), left.end());
    report.insert(report.end(), right.begin(), right.end());
    return report;
}

FakeHidApi::Device DongleDevice()
{
    FakeHidApi::Device device;
    device.descriptor = DongleDescriptor();
    device.productID = 0x401;
    device.serial = L"abcdef0012345678";
    Bytes version(129, 0);
    version[128] = 3;
    device.features[1] = WithID(1, version);
    device.features[3] = PairedReport(Entry(0x424, 0x10, 0x01), Bytes(12, 0));
    Bytes list = Entry(0x425, 0x20, 0x02);
    list.resize(96, 0);
    device.features[4] = WithID(4, list);
    return device;
}

// A bridge over the fake with short discovery and settle times.
struct BridgeUnderTest
{
    explicit BridgeUnderTest(double silenceSeconds = 10.0, double openRetryMaxSeconds = 5.0,
                             int inputReadMilliseconds = HubraLite::Devices::HID::HIDTiming().inputReadMilliseconds)
    {
        HIDAPIBridge::Options options;
        options.api = &api;
        options.timing.discoverySeconds = 0.005;
        options.timing.settleSeconds = 0.025;
        options.timing.silenceSeconds = silenceSeconds;
        options.timing.openRetryMaxSeconds = openRetryMaxSeconds;
        options.timing.inputReadMilliseconds = inputReadMilliseconds;
        bridge = std::make_unique<HIDAPIBridge>(options);
        bridge->SetDeviceService(&sink);
    }
    ~BridgeUnderTest() { bridge.reset(); }

    bool Start() { return bridge->Init(); }
    bool WaitForConnect(uint32_t id)
    {
        return WaitUntil([&] { return sink.Count(LibraryDataType::DeviceConnect, id) > 0 && bridge->HasDeviceWithID(id); });
    }

    FakeHidApi api;
    RecordSink sink;
    std::unique_ptr<HIDAPIBridge> bridge;
};
} // namespace

TEST(HIDAPIBridgeTest, InitNeedsADeviceService)
{
    LogCapture log;
    FakeHidApi api;
    HIDAPIBridge::Options options;
    options.api = &api;
    HIDAPIBridge bridge(options);
    EXPECT_EQ(bridge.GetName(), "HIDAPIBridge");
    EXPECT_FALSE(bridge.Init());
    EXPECT_EQ(log.Count("Init - No Device Service"), 1u);
}

TEST(HIDAPIBridgeTest, SerialNumberTextToIdAndSerial)
{
    uint32_t id = 1;
    uint64_t serial = 1;
    EXPECT_FALSE(HIDAPIBridge::SerialToKalvoID(nullptr, id, serial));
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(serial, 0u);
    EXPECT_TRUE(HIDAPIBridge::SerialToKalvoID(L"ABCDEF0012345678", id, serial));
    EXPECT_EQ(id, 0x12345678u);
    EXPECT_EQ(serial, 0xABCDEF0012345678u);
    EXPECT_TRUE(HIDAPIBridge::SerialToKalvoID(L"1A2B", id, serial));
    EXPECT_EQ(id, 0x1A2Bu);
    EXPECT_EQ(serial, 0x1A2Bu);
}

TEST(HIDAPIBridgeTest, GloveIsOpenedAfterSettlingAndAnnounced)
{
    BridgeUnderTest test;
    test.api.Add(s_GlovePath, GloveDevice());
    ASSERT_TRUE(test.Start());
    ASSERT_TRUE(test.WaitForConnect(s_GloveID));

    const FakeHidApi::Device glove = test.api.Get(s_GlovePath);
    EXPECT_EQ(glove.openedAtEnumeration - glove.firstEnumerated, 5);
    EXPECT_TRUE(test.sink.Visit<DeviceConnect>(LibraryDataType::DeviceConnect, s_GloveID, [](const DeviceConnect& c) {
        EXPECT_EQ(c.GetSerialNumber(), s_GloveID);
        EXPECT_EQ(c.GetDongleID(), s_GloveID);
        EXPECT_EQ(c.GetClassType(), DeviceClassType::Glove);
        EXPECT_EQ(c.GetFamilyType(), DeviceFamilyType::Tarvi3);
        EXPECT_EQ(c.GetSide(), Side::Left);
        EXPECT_TRUE(c.HasHaptics());
    }));
    EXPECT_TRUE(WaitUntil([&] { return test.sink.Count(LibraryDataType::DeviceInfo, s_GloveID) == 1; }));

    test.api.PushInput(s_GlovePath, WithID(1, FlexBody(std::vector<uint16_t>(10, 2048))));
    test.api.PushInput(s_GlovePath, WithID(8, {77}));
    EXPECT_TRUE(WaitUntil([&] {
        return test.sink.Count(LibraryDataType::FlexData, s_GloveID) == 1 &&
               test.sink.Count(LibraryDataType::BatteryData, s_GloveID) == 1;
    }));

    // Gone from the enumeration: dropped with a disconnect.
    test.api.SetEnumerated(s_GlovePath, false);
    EXPECT_TRUE(WaitUntil([&] { return test.sink.Count(LibraryDataType::DeviceDisconnect, s_GloveID) == 1; }));
    EXPECT_FALSE(test.bridge->HasDeviceWithID(s_GloveID));
    // The disconnect goes out before the handle is closed.
    EXPECT_TRUE(WaitUntil([&] { return test.api.OpenHandles() == 0; }));
}

TEST(HIDAPIBridgeTest, OnlyTheFirstDeviceWithAnIdStaysOpen)
{
    BridgeUnderTest test;
    test.api.Add(s_GlovePath, GloveDevice());
    ASSERT_TRUE(test.Start());
    ASSERT_TRUE(test.WaitForConnect(s_GloveID));
    test.api.Add("/dev/hidraw-twin", GloveDevice());
    EXPECT_TRUE(WaitUntil([&] { return test.api.Get("/dev/hidraw-twin").closes >= 2; }));
    EXPECT_EQ(test.sink.Count(LibraryDataType::DeviceConnect, s_GloveID), 1u);
    EXPECT_EQ(test.sink.Count(LibraryDataType::DeviceDisconnect, s_GloveID), 0u);
    EXPECT_EQ(test.api.Get(s_GlovePath).closes, 0);
}

TEST(HIDAPIBridgeTest, VibrationAndCalibrationReports)
{
    BridgeUnderTest test;
    test.api.Add(s_GlovePath, GloveDevice());
    ASSERT_TRUE(test.Start());
    ASSERT_TRUE(test.WaitForConnect(s_GloveID));

    EXPECT_TRUE(test.bridge->SetLRAs(s_GloveID, 0.0f, 0.5f, 1.0f, -1.0f, 1.0f));
    EXPECT_FALSE(test.bridge->SetLRAs(0x999, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f));
    const auto writes = test.api.Get(s_GlovePath).writes;
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], (Bytes{0x03, 127, 191, 255, 0, 255}));

    EXPECT_TRUE(test.bridge->CalibrationBegin(s_GloveID));
    EXPECT_TRUE(test.bridge->CalibrationEnd(s_GloveID));
    EXPECT_TRUE(test.bridge->CalibrationStore(s_GloveID));
    EXPECT_FALSE(test.bridge->CalibrationStore(0x999));
    EXPECT_FALSE(test.bridge->CalibrationBegin(0x999));
    EXPECT_FALSE(test.bridge->SendToBootloaderMode(s_GloveID));
    auto sent = test.api.Get(s_GlovePath).sentFeatures;
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (Bytes{0x06, 0xFF, 0xFF, 0x0F}));
    EXPECT_EQ(sent[1], (Bytes{0x06, 0x00, 0x00, 0x00}));

    // A refused transfer is a refused request, so that the command retries.
    test.api.SetSendFails(s_GlovePath, true);
    EXPECT_FALSE(test.bridge->CalibrationBegin(s_GloveID));
    EXPECT_FALSE(test.bridge->CalibrationEnd(s_GloveID));
    EXPECT_TRUE(test.bridge->CalibrationStore(s_GloveID));
}

TEST(HIDAPIBridgeTest, DongleAdvertisesPairsAndUnpairs)
{
    BridgeUnderTest test;
    test.api.Add(s_DonglePath, DongleDevice());
    ASSERT_TRUE(test.Start());
    ASSERT_TRUE(test.WaitForConnect(s_DongleID));
    EXPECT_TRUE(test.sink.Visit<DeviceConnect>(LibraryDataType::DeviceConnect, s_DongleID, [](const DeviceConnect& c) {
        EXPECT_EQ(c.GetSerialNumber(), 0xABCDEF0012345678u);
        EXPECT_EQ(c.GetDongleID(), s_DongleID);
        EXPECT_EQ(c.GetClassType(), DeviceClassType::Dongle);
    }));
    EXPECT_TRUE(test.sink.Visit<ConnectedGloves>(LibraryDataType::ConnectedGloves, s_DongleID,
                                                 [](const ConnectedGloves& c) {
                                                     EXPECT_EQ(c.GetLeftID(), 0x10u);
                                                     EXPECT_EQ(c.GetRightID(), 0u);
                                                 }));
    ASSERT_TRUE(WaitUntil([&] { return test.sink.Count(LibraryDataType::Advertisement, 0x20) > 0; }));
    EXPECT_TRUE(test.sink.Visit<Advertisement>(LibraryDataType::Advertisement, 0x20, [](const Advertisement& a) {
        EXPECT_EQ(a.GetDongleID(), s_DongleID);
        EXPECT_EQ(a.GetSide(), Side::Right);
    }));

    LogCapture log;
    EXPECT_FALSE(test.bridge->Pair(0x30, s_DongleID));
    EXPECT_EQ(log.Count("Pair - Glove not found! 48"), 1u);
    EXPECT_FALSE(test.bridge->Pair(0x20, 0x999));
    EXPECT_TRUE(test.bridge->Pair(0x20, s_DongleID));
    EXPECT_TRUE(test.bridge->Unpair(0x10, s_DongleID));
    EXPECT_FALSE(test.bridge->Unpair(0x10, s_DongleID));
    EXPECT_TRUE(test.bridge->SendToBootloaderMode(s_DongleID));
    auto sent = test.api.Get(s_DonglePath).sentFeatures;
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], PairedReport(Entry(0x424, 0x10, 0x01), Entry(0x425, 0x20, 0x02)));
    Bytes unpaired(25, 0);
    unpaired[0] = 0x03;
    EXPECT_EQ(sent[1], unpaired);
    EXPECT_EQ(sent[2], (Bytes{0x02, 0x01}));

    test.api.SetSendFails(s_DonglePath, true);
    EXPECT_FALSE(test.bridge->Pair(0x20, s_DongleID));
    EXPECT_FALSE(test.bridge->SendToBootloaderMode(s_DongleID));
}

TEST(HIDAPIBridgeTest, UnpairThatTheDongleRefusesCanBeTriedAgain)
{
    BridgeUnderTest test;
    test.api.Add(s_DonglePath, DongleDevice());
    ASSERT_TRUE(test.Start());
    ASSERT_TRUE(test.WaitForConnect(s_DongleID));
    test.api.SetSendFails(s_DonglePath, true);
    EXPECT_FALSE(test.bridge->Unpair(0x10, s_DongleID));
    test.api.SetSendFails(s_DonglePath, false);
    EXPECT_TRUE(test.bridge->Unpair(0x10, s_DongleID));
}

TEST(HIDAPIBridgeTest, GloveBehindADongleGetsItsDongleId)
{
    BridgeUnderTest test;
    test.api.Add(s_DonglePath, DongleDevice());
    ASSERT_TRUE(test.Start());
    ASSERT_TRUE(test.WaitForConnect(s_DongleID));
    // Reports product 0x424 through a USB product of 0x401: the glove's
    // dongle is asked of the bridge while the glove is being added.
    test.api.Add(s_GlovePath, GloveDevice(0x424, 0x10, 0x401));
    ASSERT_TRUE(test.WaitForConnect(0x10));
    EXPECT_TRUE(test.sink.Visit<DeviceConnect>(LibraryDataType::DeviceConnect, 0x10, [](const DeviceConnect& c) {
        EXPECT_EQ(c.GetDongleID(), s_DongleID);
    }));
    EXPECT_EQ(test.bridge->GetDongleIDForGlove(0x77), 0u);
}

TEST(HIDAPIBridgeTest, SilentGloveIsDroppedAndDongleStays)
{
    LogCapture log;
    BridgeUnderTest test(0.2);
    test.api.Add(s_DonglePath, DongleDevice());
    test.api.Add(s_GlovePath, GloveDevice());
    ASSERT_TRUE(test.Start());
    ASSERT_TRUE(WaitUntil([&] { return test.sink.Count(LibraryDataType::DeviceDisconnect, s_GloveID) == 1; }));
    EXPECT_EQ(log.Count("UpdateDevices - Device (" + s_GlovePath + ") timed out or became invalid! Removing..."), 1u);
    EXPECT_TRUE(test.bridge->HasDeviceWithID(s_DongleID));
    EXPECT_EQ(test.sink.Count(LibraryDataType::DeviceDisconnect, s_DongleID), 0u);
}

TEST(HIDAPIBridgeTest, Product222IsAnnouncedThenDroppedAfterItsFirstInput)
{
    LogCapture log;
    BridgeUnderTest test;
    test.api.Add(s_GlovePath, GloveDevice(222, 0x222));
    ASSERT_TRUE(test.Start());
    ASSERT_TRUE(test.WaitForConnect(0x222));
    test.api.PushInput(s_GlovePath, WithID(1, FlexBody(std::vector<uint16_t>(10, 2048))));
    EXPECT_TRUE(WaitUntil([&] { return test.sink.Count(LibraryDataType::DeviceDisconnect, 0x222) >= 1; }));
    EXPECT_EQ(test.sink.Count(LibraryDataType::FlexData, 0x222), 0u);
    EXPECT_EQ(log.Count("timed out"), 0u);
}

// Whatever the start of the bridge's thread meets, Init fails with one line,
// nothing runs, and a later Init starts the bridge.
TEST(HIDAPIBridgeTest, ABridgeWhoseThreadCannotStartFailsInitWithOneLineAndALaterInitWorks)
{
    using KalvoSDK::PlatformSpecific::ThreadStartRefusal;
    const KalvoTest::ThreadStartsAllowedAtEnd allowed;
    for (const ThreadStartRefusal refusal :
         {ThreadStartRefusal::SystemError, ThreadStartRefusal::OutOfMemory, ThreadStartRefusal::Other})
    {
        SCOPED_TRACE(static_cast<int>(refusal));
        LogCapture log;
        BridgeUnderTest test;
        test.api.Add(s_GlovePath, GloveDevice());
        KalvoTest::RefuseThreadStarts(refusal);
        const bool started = test.Start();
        KalvoTest::AllowThreadStarts();
        EXPECT_FALSE(started);
        EXPECT_EQ(log.Count("Init - The HIDAPIBridge thread could not be started: ", 3), 1u);
        EXPECT_EQ(log.Count("", 3), 1u);
        EXPECT_FALSE(KalvoTest::HasThreadNamed(HIDAPIBridge::s_ThreadName));
        ASSERT_TRUE(test.Start());
        EXPECT_TRUE(test.WaitForConnect(s_GloveID));
    }
}

// A glove whose input thread cannot be started is not added: Initialize
// answers false, the glove's connect is taken back at once and one line says
// why. Once threads can be had again, a later discovery pass adds it and its
// input arrives.
TEST(HIDAPIBridgeTest, AGloveWhoseInputThreadCannotStartIsLeftOutUntilALaterPassAddsIt)
{
    const KalvoTest::ThreadStartsAllowedAtEnd allowed;
    LogCapture log;
    BridgeUnderTest test(10.0, 0.05);
    ASSERT_TRUE(test.Start());
    KalvoTest::RefuseThreadStartsAfter(0, KalvoSDK::PlatformSpecific::ThreadStartRefusal::OutOfMemory);
    test.api.Add(s_GlovePath, GloveDevice());
    EXPECT_TRUE(WaitUntil([&] { return test.sink.Count(LibraryDataType::DeviceDisconnect, s_GloveID) >= 1; }));
    EXPECT_FALSE(test.bridge->HasDeviceWithID(s_GloveID));
    KalvoTest::AllowThreadStarts();

    ASSERT_TRUE(test.WaitForConnect(s_GloveID));
    // Every try without a thread: one line, and its connect taken back.
    const size_t failures = test.sink.Count(LibraryDataType::DeviceDisconnect, s_GloveID);
    EXPECT_EQ(log.Count("Initialize - The input thread of " + s_GlovePath + " could not be started: std::bad_alloc",
                        3),
              failures);
    EXPECT_EQ(log.Count("", 3), failures);
    EXPECT_EQ(test.sink.Count(LibraryDataType::DeviceConnect, s_GloveID), failures + 1);
    test.api.PushInput(s_GlovePath, WithID(1, FlexBody(std::vector<uint16_t>(10, 2048))));
    EXPECT_TRUE(WaitUntil([&] { return test.sink.Count(LibraryDataType::FlexData, s_GloveID) == 1; }));
    EXPECT_EQ(test.api.OpenHandles(), 1);
}

TEST(HIDAPIBridgeTest, DestroyingTheBridgeClosesEverything)
{
    auto test = std::make_unique<BridgeUnderTest>();
    test->api.Add(s_GlovePath, GloveDevice());
    test->api.Add(s_DonglePath, DongleDevice());
    ASSERT_TRUE(test->Start());
    ASSERT_TRUE(test->WaitForConnect(s_GloveID));
    ASSERT_TRUE(test->WaitForConnect(s_DongleID));
    test->bridge.reset();
    EXPECT_EQ(test->api.OpenHandles(), 0);
    EXPECT_EQ(test->sink.Count(LibraryDataType::DeviceDisconnect, s_GloveID), 1u);
    EXPECT_EQ(test->sink.Count(LibraryDataType::DeviceDisconnect, s_DongleID), 1u);
}

// Without read access to the device node (the usual case without the udev
// rules) the path is listed but cannot be opened: it is tried again after a
// pause that grows to the limit, and reported once until its reason changes
// or it is plugged again.
TEST(HIDAPIBridgeTest, APathThatCannotBeOpenedIsRetriedLessOftenAndReportedOnce)
{
    LogCapture log;
    BridgeUnderTest test(10.0, 0.5);
    FakeHidApi::Device glove = GloveDevice();
    glove.openFails = true;
    glove.openError = EACCES;
    test.api.Add(s_GlovePath, glove);
    ASSERT_TRUE(test.Start());
    // 200 passes, a second at least: one try per pass would be 195.
    ASSERT_TRUE(WaitUntil([&] { return test.api.Enumerations() >= 200; }));
    const int attempts = test.api.Get(s_GlovePath).openAttempts;
    EXPECT_GE(attempts, 2);
    EXPECT_LE(attempts * 4, test.api.Enumerations());
    EXPECT_EQ(log.Count("HIDAPIDevice - Unable to open device: fake error"), 1u);
    EXPECT_EQ(log.Count("permission denied"), 1u);
    EXPECT_EQ(log.Count(s_GlovePath), 1u);

    test.api.SetOpenFails(s_GlovePath, true, EBUSY);
    ASSERT_TRUE(WaitUntil([&] { return log.Count("Unable to open device") == 2; }));
    EXPECT_EQ(log.Count("permission denied"), 1u);

    test.api.SetEnumerated(s_GlovePath, false);
    const int unplugged = test.api.Enumerations();
    ASSERT_TRUE(WaitUntil([&] { return test.api.Enumerations() > unplugged + 1; }));
    test.api.SetEnumerated(s_GlovePath, true);
    ASSERT_TRUE(WaitUntil([&] { return log.Count("Unable to open device") == 3; }));

    test.api.SetOpenFails(s_GlovePath, false, 0);
    EXPECT_TRUE(test.WaitForConnect(s_GloveID));
    EXPECT_EQ(log.Count("Unable to open device"), 3u);
}

// A device that fails every read (it is going away) does not keep its input
// thread spinning until the bridge drops it.
TEST(HIDAPIBridgeTest, AFailingReadPausesTheInputThread)
{
    LogCapture log;
    BridgeUnderTest test;
    test.api.Add(s_GlovePath, GloveDevice());
    ASSERT_TRUE(test.Start());
    ASSERT_TRUE(test.WaitForConnect(s_GloveID));
    test.api.SetReadFails(s_GlovePath, true);
    const int start = test.api.Enumerations();
    // Half a second at least, with a pause of 100 ms after each failed read.
    ASSERT_TRUE(WaitUntil([&] { return test.api.Enumerations() >= start + 100; }));
    const int reads = test.api.Get(s_GlovePath).failedReads;
    EXPECT_GE(reads, 1);
    EXPECT_LE(reads * 10, test.api.Enumerations() - start + 10);
    EXPECT_EQ(log.Count("InputDataUpdate - Reading from " + s_GlovePath + " failed: fake error"), 1u);

    test.api.SetReadFails(s_GlovePath, false);
    test.api.PushInput(s_GlovePath, WithID(1, FlexBody(std::vector<uint16_t>(10, 2048))));
    EXPECT_TRUE(WaitUntil([&] { return test.sink.Count(LibraryDataType::FlexData, s_GloveID) == 1; }));
}

// With nothing attached the update thread wakes for its passes only (five a
// second with the product's timing), not every few milliseconds.
TEST(HIDAPIBridgeTest, TheUpdateThreadSleepsBetweenItsPasses)
{
    FakeHidApi api;
    RecordSink sink;
    HIDAPIBridge::Options options;
    options.api = &api;
    HIDAPIBridge bridge(options);
    bridge.SetDeviceService(&sink);
    ASSERT_TRUE(bridge.Init());
    ASSERT_TRUE(WaitUntil([&] { return api.Enumerations() >= 1; }));
    const uint64_t before = KalvoTest::ThreadSleeps(HIDAPIBridge::s_ThreadName);
    ASSERT_TRUE(WaitUntil([&] { return api.Enumerations() >= 6; }));
    const uint64_t sleeps = KalvoTest::ThreadSleeps(HIDAPIBridge::s_ThreadName) - before;
    // Five passes in a second: a few sleeps each at most.
    EXPECT_LE(sleeps, 20u);
}

// A path that opens but cannot be identified (its report descriptor cannot be
// read) is tried again at every back-off step like one that cannot be opened,
// and reported once per reason, not at every try.
TEST(HIDAPIBridgeTest, APathThatCannotBeIdentifiedIsReportedOnce)
{
    LogCapture log;
    BridgeUnderTest test(10.0, 0.02);
    FakeHidApi::Device glove = GloveDevice();
    glove.descriptorFails = true;
    test.api.Add(s_GlovePath, glove);
    ASSERT_TRUE(test.Start());
    ASSERT_TRUE(WaitUntil([&] { return test.api.Get(s_GlovePath).opens >= 5; }));
    EXPECT_EQ(log.Count("HIDAPIDevice - Report Map not found! (" + s_GlovePath + ")", 3), 1u);
    EXPECT_EQ(log.Count("Report Map"), 1u);

    // A new reason is reported once too; a readable descriptor connects it.
    test.api.SetOpenFails(s_GlovePath, true, EBUSY);
    ASSERT_TRUE(WaitUntil([&] { return log.Count("Unable to open device") == 1; }));
    test.api.SetOpenFails(s_GlovePath, false, 0);
    ASSERT_TRUE(WaitUntil([&] { return log.Count("Report Map not found!") == 2; }));
    test.api.SetDescriptorFails(s_GlovePath, false);
    EXPECT_TRUE(test.WaitForConnect(s_GloveID));
    EXPECT_EQ(log.Count("Report Map"), 2u);
}

// A glove that is plugged in but silent keeps its input thread asleep in its
// read: a handful of wake-ups over a third of a second, not one a millisecond.
TEST(HIDAPIBridgeTest, TheInputThreadOfASilentGloveSleepsInItsRead)
{
    BridgeUnderTest test;
    test.api.Add(s_GlovePath, GloveDevice());
    ASSERT_TRUE(test.Start());
    ASSERT_TRUE(test.WaitForConnect(s_GloveID));
    ASSERT_TRUE(WaitUntil([&] { return KalvoTest::HasThreadNamed("HID input"); }));
    const uint64_t before = KalvoTest::ThreadSleeps("HID input");
    const int start = test.api.Enumerations();
    // 60 passes of 5 ms: 0.3 s at least (a read a millisecond would be 300).
    ASSERT_TRUE(WaitUntil([&] { return test.api.Enumerations() >= start + 60; }));
    const uint64_t sleeps = KalvoTest::ThreadSleeps("HID input") - before;
    EXPECT_LE(sleeps, 25u);
}

// A report that arrives while the input thread waits in a long read is handed
// on at once: before that read, or the one after it, runs out of its time. The
// wait below ends at whichever comes first, the delivery or a read that ran
// out; a bridge that held the report until a read ended fails here, however
// long the machine takes.
TEST(HIDAPIBridgeTest, AReportArrivingDuringALongReadIsDeliveredAtOnce)
{
    constexpr int kReadMilliseconds = 30000;
    BridgeUnderTest test(10.0, 5.0, kReadMilliseconds);
    test.api.Add(s_GlovePath, GloveDevice());
    ASSERT_TRUE(test.Start());
    ASSERT_TRUE(test.WaitForConnect(s_GloveID));
    ASSERT_TRUE(WaitUntil([&] { return test.api.WaitingReads() == 1; }));
    const int timedOutBefore = test.api.ReadsTimedOut();
    test.api.PushInput(s_GlovePath, WithID(1, FlexBody(std::vector<uint16_t>(10, 2048))));
    const auto delivered = [&] { return test.sink.Count(LibraryDataType::FlexData, s_GloveID) == 1; };
    const bool ended = WaitUntil([&] { return delivered() || test.api.ReadsTimedOut() > timedOutBefore; },
                                 std::chrono::milliseconds(kReadMilliseconds * 4));
    EXPECT_TRUE(ended);
    EXPECT_TRUE(delivered());
    EXPECT_EQ(test.api.ReadsTimedOut(), timedOutBefore) << "the report waited for a read to run out";
    // The next read waits again; the fake cuts it short so that the bridge
    // stops without waiting out the 30 s.
    EXPECT_TRUE(WaitUntil([&] { return test.api.WaitingReads() == 1; }));
    test.api.SetReadTimeLimit(10);
}

// Stopping the bridge asks every device to stop before it waits for any: the
// reads in progress end together, each at most one read time-out, and no
// device begins another read meanwhile, as one still running would while the
// stop waited for the others one after the other (its read would end before
// its turn came).
TEST(HIDAPIBridgeTest, StopWithSeveralSilentDevicesIsPrompt)
{
    constexpr int kReadMilliseconds = 4000;
    auto test = std::make_unique<BridgeUnderTest>(10.0, 5.0, kReadMilliseconds);
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < 4; ++i)
    {
        ids.push_back(s_GloveID + i);
        test->api.Add("/dev/hidraw-silent" + std::to_string(i), GloveDevice(0x424, ids.back()));
    }
    ASSERT_TRUE(test->Start());
    for (const uint32_t id : ids)
    {
        ASSERT_TRUE(test->WaitForConnect(id));
    }
    ASSERT_TRUE(WaitUntil([&] { return test->api.WaitingReads() == 4; }));
    const int begun = test->api.ReadsBegun();
    test->bridge.reset();
    EXPECT_EQ(test->api.OpenHandles(), 0);
    EXPECT_EQ(test->api.WaitingReads(), 0);
    EXPECT_EQ(test->api.ReadsBegun(), begun) << "no read begun while the bridge stopped";
}
} // namespace HIDAPIBridgeTests
