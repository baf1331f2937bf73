#include <gtest/gtest.h>

#include "Embedded/LibraryCode/DeviceManager.h"
#include "Embedded/LibraryCode/DeviceRevE.h"
#include "Embedded/LibraryCode/KalvoApi.h"
#include "Embedded/LibraryCode/LibraryInternal.h"
#include "tests/Embedded/LibraryCode/DongleTestSupport.h"
#include "tests/support/EndsTheWait.h"
#include "tests/support/TestSupport.h"

namespace
{
using KalvoDongleTest::recorded;
using KalvoTest::WaitUntil;

class DongleManager : public KalvoDongleTest::FakeLibraryTest
{
};

// A dongle present at start and one plugged in later are both found, pass
// both stages and are announced with their serials; an unplugged dongle is
// announced gone and reaped by the hot-plug loop: its receive thread ends,
// its interfaces are released and its handle closed.
TEST_F(DongleManager, FoundAtStartAndOnHotplugThenReaped)
{
    const int first = backend->plug(KalvoDongleTest::sensorDongle("0000A001"));
    startLibrary();
    ASSERT_TRUE(waitConnected(0xA001));
    ASSERT_TRUE(waitTolvar(0xA001));
    // The receive thread renames itself with a capital P once it parses.
    EXPECT_TRUE(WaitUntil([] { return KalvoTest::HasThreadNamed("E_0000A001_P"); }));

    const int second = backend->plug(KalvoDongleTest::sensorDongle("0000A002"));
    ASSERT_TRUE(waitConnected(0xA002));
    ASSERT_TRUE(waitTolvar(0xA002));
    {
        std::lock_guard<std::mutex> lock(recorded().lock);
        ASSERT_GE(recorded().tolvar.size(), 2u);
        const auto& event = recorded().tolvar.front();
        EXPECT_EQ(event.deviceId, 0xFFFFFFFFu);
        EXPECT_EQ(event.serial, 0xA001u);
        EXPECT_EQ(event.generation, 'E');
        EXPECT_EQ(event.chargingState, 255);
        EXPECT_EQ(event.firmware, 0x0510);
        EXPECT_EQ(event.buildText, "dongle build");
    }
    auto dongle = waitForDongle(0xA001);
    ASSERT_NE(dongle, nullptr);
    EXPECT_TRUE(dongle->getTolvarConnected());
    EXPECT_EQ(dongle->getFirmwareVersion(), 0x0510);
    EXPECT_EQ(dongle->gloveRequestBuild(2), KALVO_NOT_IMPLEMENTED);
    EXPECT_EQ(dongle->dongleRequestBuild(), KALVO_DEVICE_WRONG_TYPE);
    dongle.reset();
    EXPECT_EQ(backend->claimedInterfaces(first), 3u);

    backend->unplug(first);
    ASSERT_TRUE(waitDisconnected(0xA001));
    DeviceManager* manager = kalvoDeviceManager();
    EXPECT_TRUE(WaitUntil([&] { return manager->constructedCount() == 1; }));
    EXPECT_EQ(static_cast<IDeviceManager*>(manager)->getDevice(0xA001), nullptr);
    EXPECT_EQ(backend->openHandles(), 1u);
    EXPECT_EQ(backend->claimedInterfaces(first), 0u);
    EXPECT_TRUE(KalvoTest::WaitUntil(
        [] { return KalvoTest::NoThreadNamed("E_0000A001_p") && KalvoTest::NoThreadNamed("E_0000A001_P"); }));
    EXPECT_EQ(backend->deviceReferences(first), 1);
    EXPECT_EQ(backend->claimedInterfaces(second), 3u);
}

// A dongle held by a command while it is unplugged is reaped once the command
// lets go.
TEST_F(DongleManager, RemovedDongleHeldByACommandIsReapedAfterwards)
{
    const int id = backend->plug(KalvoDongleTest::sensorDongle("0000A003"));
    startLibrary();
    auto held = waitForDongle(0xA003);
    ASSERT_TRUE(waitTolvar(0xA003));
    backend->unplug(id);
    ASSERT_TRUE(waitDisconnected(0xA003));
    EXPECT_EQ(backend->openHandles(), 1u);
    EXPECT_EQ(held->getSerial(), 0xA003u);
    held.reset();
    // The handle closes while the dongle is destroyed; the count follows after.
    EXPECT_TRUE(WaitUntil([&] { return backend->openHandles() == 0 && kalvoDeviceManager()->constructedCount() == 0; }));
}

// Gloves attached directly identify through their own info answer; the event
// carries the glove's device id and charging state.
TEST_F(DongleManager, DirectGlovesIdentifyOnTheirThirdPass)
{
    responder.answerGloveInfo(true, 5, 0xABCD0001, 0x22, 3); // two requests per pass
    backend->plug(KalvoDongleTest::directGloves("0000C001"));
    startLibrary();
    ASSERT_TRUE(waitTolvar(0xC001));
    std::lock_guard<std::mutex> lock(recorded().lock);
    const auto& event = recorded().tolvar.front();
    EXPECT_EQ(event.deviceId, 0xABCD0001u);
    EXPECT_EQ(event.chargingState, 3);
    EXPECT_EQ(event.buildText, "glove build");
    EXPECT_EQ(backend->sentCount(0x10), 6u);
    EXPECT_EQ(backend->sentCount(0xD1), 6u);
    EXPECT_EQ(std::count(recorded().libraryCodes.begin(), recorded().libraryCodes.end(), 4u), 2);
}

// A dongle that never answers its info request fails the second stage after
// three attempts and is removed again.
TEST_F(DongleManager, SilentDongleFailsTheSecondStage)
{
    LibraryTiming timing = KalvoDongleTest::testTiming();
    timing.infoWait = std::chrono::milliseconds(30);
    setLibraryTiming(timing);
    responder.answerDongleInfo(false);
    backend->plug(KalvoDongleTest::sensorDongle("0000D001"));
    startLibrary();
    ASSERT_TRUE(waitDisconnected(0xD001));
    EXPECT_EQ(backend->sentCount(0x04), 3u);
    EXPECT_TRUE(WaitUntil([&] { return backend->openHandles() == 0; }));
    std::lock_guard<std::mutex> lock(recorded().lock);
    EXPECT_TRUE(recorded().tolvar.empty());
    EXPECT_NE(std::find(recorded().logLines.begin(), recorded().logLines.end(),
                  std::string("DeviceManager: Second stage initialisation failed\n")),
        recorded().logLines.end());
}

// A library ended while a dongle's second stage waits for its info answer:
// the wait is aborted, which is no fault of the dongle's, so no error line
// says the dongle failed.
TEST_F(DongleManager, AnExitDuringTheSecondStageIsNoDongleFailure)
{
    LibraryTiming timing = KalvoDongleTest::testTiming();
    timing.infoWait = std::chrono::seconds(30);
    setLibraryTiming(timing);
    responder.answerDongleInfo(false);
    backend->plug(KalvoDongleTest::sensorDongle("0000D002"));
    startLibrary();
    ASSERT_TRUE(WaitUntil([&] { return backend->sentCount(0x04) == 1u; }));
    EXPECT_EQ(KalvoExit(), KALVO_OK);
    EXPECT_EQ(backend->openHandles(), 0u);
    std::lock_guard<std::mutex> lock(recorded().lock);
    EXPECT_TRUE(recorded().tolvar.empty());
    for (const std::string& line : recorded().logLines)
    {
        EXPECT_EQ(line.find("initialisation failed"), std::string::npos) << line;
        EXPECT_EQ(line.find("Failed Dongle Info"), std::string::npos) << line;
    }
}

// A dongle unplugged while its second stage waits for its info answer: a
// normal disconnect, not a failure of the dongle. The wait ends with the
// unplug (not after its time-out), the dongle is let go, and no error line
// says that it failed.
TEST_F(DongleManager, AnUnplugDuringTheSecondStageIsNoDongleFailure)
{
    LibraryTiming timing = KalvoDongleTest::testTiming();
    timing.infoWait = std::chrono::seconds(30);
    setLibraryTiming(timing);
    responder.answerDongleInfo(false);
    const int id = backend->plug(KalvoDongleTest::sensorDongle("0000D003"));
    startLibrary();
    ASSERT_TRUE(WaitUntil([&] { return backend->sentCount(0x04) == 1u; }));
    backend->unplug(id);
    DeviceManager* manager = kalvoDeviceManager();
    EXPECT_TRUE(WaitUntil([&] { return backend->openHandles() == 0 && manager->constructedCount() == 0; }));
    EXPECT_EQ(backend->sentCount(0x04), 1u);
    std::lock_guard<std::mutex> lock(recorded().lock);
    EXPECT_TRUE(recorded().tolvar.empty());
    EXPECT_EQ(std::count(recorded().libraryCodes.begin(), recorded().libraryCodes.end(), 4u), 0);
    for (const std::string& line : recorded().logLines)
    {
        EXPECT_EQ(line.find("initialisation failed"), std::string::npos) << line;
        EXPECT_EQ(line.find("Failed Dongle Info"), std::string::npos) << line;
    }
}

// Construction failures end the first stage: the dongle is announced gone
// (though never announced) and its handle is closed.
TEST_F(DongleManager, FailedFirstStageIsRemoved)
{
    struct Case
    {
        const char* name;
        void (*spoil)(KalvoFake::FakeDeviceSetup&);
        uint32_t code;
    };
    const Case cases[] = {
        {"claim", [](KalvoFake::FakeDeviceSetup& setup) { setup.claimError = LIBUSB_ERROR_BUSY; }, 6},
        {"protocol", [](KalvoFake::FakeDeviceSetup& setup) { setup.interfaces[1].protocol = 6; }, 5},
        {"serial", [](KalvoFake::FakeDeviceSetup& setup) { setup.serialFailures = 2; }, 4},
        {"in submission", [](KalvoFake::FakeDeviceSetup& setup) { setup.inSubmitError = LIBUSB_ERROR_IO; }, 4},
        {"detach", [](KalvoFake::FakeDeviceSetup& setup) {
             setup.kernelDriverActive = true;
             setup.detachError = LIBUSB_ERROR_ACCESS;
         }, 4},
    };
    startLibrary();
    uint32_t serial = 0xE001;
    for (const Case& test : cases)
    {
        char text[9];
        std::snprintf(text, sizeof text, "%08X", serial);
        KalvoFake::FakeDeviceSetup setup = KalvoDongleTest::sensorDongle(text);
        test.spoil(setup);
        const int id = backend->plug(setup);
        const uint32_t expected = test.code == 4 && setup.serialFailures ? 0 : serial;
        EXPECT_TRUE(waitDisconnected(expected)) << test.name;
        EXPECT_TRUE(WaitUntil([&] { return backend->openHandles() == 0; })) << test.name;
        EXPECT_EQ(backend->claimedInterfaces(id), 0u) << test.name;
        std::lock_guard<std::mutex> lock(recorded().lock);
        EXPECT_NE(std::find(recorded().libraryCodes.begin(), recorded().libraryCodes.end(), test.code),
            recorded().libraryCodes.end())
            << test.name;
        recorded().disconnected.clear();
        recorded().libraryCodes.clear();
        ++serial;
    }
    std::lock_guard<std::mutex> lock(recorded().lock);
    EXPECT_TRUE(recorded().connected.empty());
}

// A detach that is not supported is tolerated: the interface is still claimed.
TEST_F(DongleManager, UnsupportedDetachStillClaims)
{
    KalvoFake::FakeDeviceSetup setup = KalvoDongleTest::sensorDongle("0000E101");
    setup.kernelDriverActive = true;
    setup.detachError = LIBUSB_ERROR_NOT_SUPPORTED;
    const int id = backend->plug(setup);
    startLibrary();
    ASSERT_TRUE(waitTolvar(0xE101));
    EXPECT_EQ(backend->claimedInterfaces(id), 3u);
}

// Product ids up to 0x399 of the maker's vendor id are taken; 0x39A is not.
TEST_F(DongleManager, ProductIdRange)
{
    KalvoFake::FakeDeviceSetup taken = KalvoDongleTest::sensorDongle("0000F399");
    taken.productId = 0x399;
    KalvoFake::FakeDeviceSetup refused = KalvoDongleTest::sensorDongle("0000F39A");
    refused.productId = 0x39A;
    backend->plug(refused);
    backend->plug(taken);
    startLibrary();
    ASSERT_TRUE(waitConnected(0xF399));
    EXPECT_TRUE(WaitUntil([&] { return backend->openHandles() == 1; }));
    EXPECT_EQ(static_cast<IDeviceManager*>(KalvoGetDeviceManager())->getDevice(0xF39A), nullptr);
}

// An output dongle that arrives before its input dongle is linked when the
// input dongle comes; unplugging it clears the link. It is never announced.
TEST_F(DongleManager, OutputDongleLinksToItsInputDongle)
{
    const int haptic = backend->plug(KalvoDongleTest::hapticDongle("0000B002", "0000B001"));
    startLibrary();
    ASSERT_NE(waitForDongle(0xB002), nullptr);
    backend->plug(KalvoDongleTest::sensorDongle("0000B001"));
    auto input = waitForDongle(0xB001);
    ASSERT_NE(input, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return input->getSlaveID() == 0xB002; }));
    auto output = waitForDongle(0xB002);
    EXPECT_FALSE(output->getTolvarConnected());
    output.reset();

    backend->unplug(haptic);
    ASSERT_TRUE(waitDisconnected(0xB002));
    EXPECT_EQ(input->getSlaveID(), 0u);
    std::lock_guard<std::mutex> lock(recorded().lock);
    EXPECT_EQ(std::count(recorded().connected.begin(), recorded().connected.end(), 0xB002u), 0);
}

// Exit while a dongle is mid-way through its second stage ends the wait for
// the dongle's answer instead of sitting it out (an hour here).
TEST_F(DongleManager, ExitDuringSecondStageIsPrompt)
{
    LibraryTiming timing = KalvoDongleTest::testTiming();
    timing.infoWait = KalvoTest::s_WaitNotToSitOut;
    setLibraryTiming(timing);
    responder.answerDongleInfo(false);
    backend->plug(KalvoDongleTest::sensorDongle("0000D101"));
    startLibrary();
    ASSERT_TRUE(WaitUntil([&] { return backend->sentCount(0x04) == 1; }));
    int exited = -1;
    KalvoTest::ReturnsOrEnd("KalvoExit", [&] { exited = KalvoExit(); });
    EXPECT_EQ(exited, KALVO_OK);
}

// IN transfers whose cancel is never confirmed are freed only after the events
// thread has stopped.
TEST_F(DongleManager, UnconfirmedCancelsAreFreedAfterTheEventsThread)
{
    backend->plug(KalvoDongleTest::sensorDongle("0000D201"));
    startLibrary();
    ASSERT_TRUE(waitTolvar(0xD201));
    backend->setCancelConfirms(false);
    EXPECT_EQ(KalvoExit(), KALVO_OK);
    EXPECT_EQ(backend->unconfirmedFreed(), 3u);
    EXPECT_EQ(backend->eventCallsAfterUnconfirmedFree(), 0u);
    EXPECT_EQ(backend->liveTransfers(), 0u);
    EXPECT_EQ(backend->openHandles(), 0u);
}
} // namespace
