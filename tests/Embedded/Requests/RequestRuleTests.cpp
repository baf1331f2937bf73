/*
 * Checks the rules that decide whether a command is sent, to which device, how often, and which
 * code the caller gets. The tests make calls that break one condition at a time, such as an
 * unknown serial, a wrong hand, a bad length or a missing interface, and compare the result and
 * the backend's record of transfers. Later tests script missing acknowledgements and failing USB
 * submissions to follow retries and error codes. Where an output device takes part, a haptic
 * dongle is plugged with the sensor dongle's serial, and the test waits for the link before it
 * sends.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <future>
#include <set>

#include "Embedded/LibraryCode/DeviceRevE.h"
#include "Embedded/LibraryCode/KalvoApi.h"
#include "Embedded/LibraryCode/LibraryInternal.h"
#include "tests/Embedded/Requests/RequestTestSupport.h"
#include "tests/support/TestSupport.h"

namespace
{
using KalvoFake::AckScript;
using KalvoRequestTest::allCommands;
using KalvoRequestTest::bytes;
using KalvoRequestTest::hex;

// Before KalvoInit a command creates the library objects and finds no dongle;
// so it does after KalvoInit before KalvoStart.
TEST(KalvoCommands, UnknownSerialBeforeInitAndBeforeStart)
{
    // This test has no fixture, so it clears whatever library objects an earlier test left behind;
    // the check that follows depends on it.
    kalvoResetLibrary();
    ASSERT_EQ(KalvoGetDeviceManager(), nullptr);
    // The first call already creates the device manager, so the rest run against an existing but
    // empty one.
    for (const auto& command : allCommands())
        EXPECT_EQ(command.call(0x1234), KALVO_DEVICE_NOT_FOUND) << command.name;
    EXPECT_EQ(KalvoGetSlaveID(0x1234), 0u);
    // The manager was null at the start and KalvoInit has not been called, so the calls above must
    // have created it.
    EXPECT_NE(KalvoGetDeviceManager(), nullptr);
    // Drops that manager, so the second half sees the objects made by KalvoInit and not those made
    // by the commands.
    kalvoResetLibrary();

    // KalvoStart is deliberately left out: the state under test is initialised but not started.
    ASSERT_EQ(KalvoInit(), KALVO_OK);
    for (const auto& command : allCommands())
        EXPECT_EQ(command.call(0x1234), KALVO_DEVICE_NOT_FOUND) << command.name;
    // Leaves no library objects for the next test, as there is no fixture to tear them down.
    kalvoResetLibrary();
}

// An empty fixture that gives these tests their own suite name; the dongles, the backend and the
// responder come from the base.
class RequestRules : public KalvoRequestTest::RequestTest
{
};

// A started library with a dongle present still answers -3 for other serials.
TEST_F(RequestRules, UnknownSerialWithADonglePresent)
{
    // The serial asked for below differs from this one by 1, so a lookup that settled for
    // whichever dongle is present would be caught.
    plugSensorDongle(0xA101);
    const size_t mark = backend->sent().size();
    for (const auto& command : allCommands())
        EXPECT_EQ(command.call(0xA102), KALVO_DEVICE_NOT_FOUND) << command.name;
    EXPECT_EQ(KalvoGetSlaveID(0xA102), 0u);
    // The refused commands must not have reached the dongle that is present either.
    EXPECT_TRUE(sentSince(mark).empty());
}

// Hand 1 reaches the operation unchanged: operations that check the hand
// refuse it with -5, the others are refused by the send path with -4;
// nothing is sent either way.
TEST_F(RequestRules, WrongHandIsRefusedByTheOperation)
{
    // Hands 2 and 3 are the valid ones; the cases use 1 and 4, the values just outside them.
    plugSensorDongle(0xA101);
    struct Case
    {
        const char* name;
        std::function<int()> call;
        int result;
    };
    // Four real bytes for the length 4 passed to StoreLraSequence, so neither its data nor its
    // length can be the reason for the refusal.
    uint8_t data[4] = {};
    const uint32_t s = 0xA101;
    // The order of the checks matters. Storing or clearing a sequence on this sensor dongle with
    // hand 2 would give KALVO_DEVICE_WRONG_TYPE for want of haptics; with hand 1 it gives
    // KALVO_BAD_PARAMETER, so the hand is checked first. The last three cases use the valid hand 2
    // and fail on another argument: a filter value of 2 or a null pointer. The gains go through
    // the device object itself, the first dongle plugged.
    const Case cases[] = {
        {"ImusCalibration", [&] { return KalvoGloveImusCalibration(s, 1, true); }, KALVO_BAD_PARAMETER},
        {"EasyCalibrationBegin", [&] { return KalvoGloveEasyCalibrationBegin(s, 1); }, KALVO_BAD_PARAMETER},
        {"EasyCalibrationCaptureLow", [&] { return KalvoGloveEasyCalibrationCaptureLow(s, 4, 1); }, KALVO_BAD_PARAMETER},
        {"SetFlexCalibrationData",
            [&] { return KalvoGloveSetFlexCalibrationData(s, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
            KALVO_BAD_PARAMETER},
        {"ReqFlexCalibrationData", [&] { return KalvoGloveReqFlexCalibrationData(s, 1); }, KALVO_BAD_PARAMETER},
        {"SetLedColourRGB8", [&] { return KalvoGloveSetLedColourRGB8(s, 1, 1, 2, 3); }, KALVO_BAD_PARAMETER},
        {"FlexSetAvg", [&] { return KalvoGloveFlexSetAvg(s, 1, 3); }, KALVO_BAD_PARAMETER},
        {"SetBoardType", [&] { return KalvoGloveSetBoardType(s, 1, 3); }, KALVO_BAD_PARAMETER},
        {"SetGloveImpactDetectionSettings", [&] { return KalvoGloveSetGloveImpactDetectionSettings(s, 1, 1, 2, true); },
            KALVO_BAD_PARAMETER},
        {"SetDorvik", [&] { return KalvoGloveSetDorvik(s, 1, 1, 2); }, KALVO_BAD_PARAMETER},
        {"SetLRAs", [&] { return KalvoGloveSetLRAs(s, 1, 1, 2, 3, 4, 5); }, KALVO_BAD_PARAMETER},
        {"StoreLraSequence", [&] { return KalvoGloveStoreLraSequence(s, 1, 0, 0, 4, data); }, KALVO_BAD_PARAMETER},
        {"ClearLraSequence", [&] { return KalvoGloveClearLraSequence(s, 1, 0); }, KALVO_BAD_PARAMETER},
        {"RequestInfo", [&] { return KalvoGloveRequestInfo(s, 1); }, KALVO_DEVICE_WRONG_TYPE},
        {"RequestImusCalibrationInfo", [&] { return KalvoGloveRequestImusCalibrationInfo(s, 1); },
            KALVO_DEVICE_WRONG_TYPE},
        {"BrennSetRunning", [&] { return KalvoBrennSetRunning(s, 1, true); }, KALVO_DEVICE_WRONG_TYPE},
        {"GloveReqSanityCheck", [&] { return KalvoGloveReqSanityCheck(s, 4); }, KALVO_DEVICE_WRONG_TYPE},
        {"flex filter above 1", [&] { return KalvoGloveFlexSetFilter(s, 2, 2); }, KALVO_BAD_PARAMETER},
        {"no gains", [&] { return dynamic_cast<DeviceRevE*>(m_dongles[0].get())->brennSetGain(2, nullptr); },
            KALVO_BAD_PARAMETER},
        {"no finger scales", [&] { return KalvoBrennSetFingerscale(s, 2, 1, nullptr); }, KALVO_BAD_PARAMETER},
    };
    // One mark for the whole loop is enough, because not one of the cases may send.
    const size_t mark = backend->sent().size();
    for (const Case& test : cases)
        EXPECT_EQ(test.call(), test.result) << test.name;
    EXPECT_TRUE(sentSince(mark).empty());
}

// An LRA sequence must fit its request and have data: -5 and nothing sent
// otherwise; 200 bytes fill the request exactly.
TEST_F(RequestRules, LraSequenceMustFitItsRequest)
{
    plugHapticDongle(0xB201, 0xB200);
    // One byte more than fits, so the call with length 201 is backed by real data.
    std::vector<uint8_t> data(201);
    // Gives the values 1 to 201, all different and none zero, so shifted, repeated or zero-filled
    // data would show in the comparison below.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i + 1);
    size_t mark = backend->sent().size();
    // 201 is the first length that does not fit.
    EXPECT_EQ(KalvoGloveStoreLraSequence(0xB201, 2, 1, 2, 201, data.data()), KALVO_BAD_PARAMETER);
    // The largest 32-bit length guards against wrap-around: adding the 12 bytes before the data
    // would give 11 in 32 bits, which looks as if it fitted.
    EXPECT_EQ(KalvoGloveStoreLraSequence(0xB201, 2, 1, 2, 0xFFFFFFFF, data.data()), KALVO_BAD_PARAMETER);
    EXPECT_EQ(KalvoGloveStoreLraSequence(0xB201, 2, 1, 2, 3, nullptr), KALVO_BAD_PARAMETER);
    EXPECT_TRUE(sentSince(mark).empty());

    // The 12 bytes before the data and 200 bytes of data make 212, and hand 3 selects endpoint
    // 0x07. The mark from before the refused calls still serves, as they sent nothing.
    EXPECT_EQ(KalvoGloveStoreLraSequence(0xB201, 3, 1, 2, 200, data.data()), KALVO_OK);
    const auto sent = sentSince(mark);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].endpoint, 0x07);
    ASSERT_EQ(sent[0].bytes.size(), 212u);
    // The data length starts at byte 8, after the command and its other arguments; the data itself
    // starts at byte 12.
    EXPECT_EQ(sent[0].bytes[8], 200);
    EXPECT_EQ(std::vector<uint8_t>(sent[0].bytes.begin() + 12, sent[0].bytes.end()),
        std::vector<uint8_t>(data.begin(), data.begin() + 200));
}

// What each operation needs of the device when no output device is linked.
TEST_F(RequestRules, InterfacePreconditions)
{
    // The next two dongles differ only around the firmware limit: LRA levels work on a sensor
    // dongle from 0x0500 and are refused at 0x04FF.
    plugSensorDongle(0xA101, 0x0500);
    plugSensorDongle(0xA102, 0x04FF);
    // Linked to neither sensor dongle, since 0xB200 is the serial of none of them.
    plugHapticDongle(0xB201, 0xB200);
    uint8_t data[2] = {1, 2};
    struct Case
    {
        const char* name;
        std::function<int()> call;
        int result;
        uint8_t endpoint; // 0: nothing sent
        uint32_t serial;
    };
    // Three kinds of need are covered: haptics, sensors and a dongle interface. A haptic dongle
    // asked for IMU calibration answers KALVO_DEVICE_NOT_FOUND although it is plugged. It has no
    // dongle interface, so the bootloader and full-body requests leave through its left glove
    // endpoint 0x06, while KalvoDongleRequestInfo has no such way out and is refused. Keep the
    // full-body check last, because the end of the test looks at the last transfer.
    const Case cases[] = {
        {"LRA levels on firmware 0x0500", [] { return KalvoGloveSetLRAs(0xA101, 2, 1, 1, 1, 1, 1); }, KALVO_OK, 0x02,
            0xA101},
        {"LRA levels on firmware 0x04FF", [] { return KalvoGloveSetLRAs(0xA102, 2, 1, 1, 1, 1, 1); },
            KALVO_DEVICE_WRONG_TYPE, 0, 0},
        {"LRA levels on a haptic dongle", [] { return KalvoGloveSetLRAs(0xB201, 3, 1, 1, 1, 1, 1); }, KALVO_OK, 0x07,
            0xB201},
        {"store without haptics", [&] { return KalvoGloveStoreLraSequence(0xA101, 2, 0, 0, 2, data); },
            KALVO_DEVICE_WRONG_TYPE, 0, 0},
        {"play without haptics", [] { return KalvoGlovePlayLraSequence(0xA101, 2, 0, 0, 0); }, KALVO_DEVICE_WRONG_TYPE,
            0, 0},
        {"clear without haptics", [] { return KalvoGloveClearLraSequence(0xA101, 2, 0); }, KALVO_DEVICE_WRONG_TYPE, 0,
            0},
        {"available without haptics", [] { return KalvoGloveRequestLraSequencesAvailable(0xA101, 2); },
            KALVO_DEVICE_WRONG_TYPE, 0, 0},
        {"calibrate without haptics", [] { return KalvoGloveCalibrateLRAs(0xA101, 2); }, KALVO_DEVICE_WRONG_TYPE, 0, 0},
        {"IMU calibration without sensors", [] { return KalvoGloveImusCalibration(0xB201, 2, true); },
            KALVO_DEVICE_NOT_FOUND, 0, 0},
        {"IMU store without sensors", [] { return KalvoGloveImusCalibrationStore(0xB201, 2); }, KALVO_DEVICE_NOT_FOUND,
            0, 0},
        {"IMU reset without sensors", [] { return KalvoGloveImusCalibrationReset(0xB201, 2); }, KALVO_DEVICE_NOT_FOUND,
            0, 0},
        {"vibration on a haptic dongle", [] { return KalvoGloveSetDorvik(0xB201, 2, 1, 2); }, KALVO_OK, 0x06, 0xB201},
        {"sample count without a sensor dongle", [] { return KalvoDongleReqSampleCount(0xB201); },
            KALVO_DEVICE_WRONG_TYPE, 0, 0},
        {"dongle request without a dongle interface", [] { return KalvoDongleRequestInfo(0xB201); },
            KALVO_DEVICE_WRONG_TYPE, 0, 0},
        {"bootloader through the left glove", [] { return KalvoEnterBootloader(0xB201); }, KALVO_OK, 0x06, 0xB201},
        {"full-body check through the left glove", [] { return KalvoWendraSanityCheck(0xB201, 1, 5, 2); }, KALVO_OK,
            0x06, 0xB201},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const size_t mark = backend->sent().size();
        EXPECT_EQ(test.call(), test.result);
        const auto sent = sentSince(mark);
        // Cases that send nothing have serial 0, which is no device to look up, so they must stop
        // here.
        if (!test.endpoint)
        {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].device, deviceOf(test.serial));
        EXPECT_EQ(sent[0].endpoint, test.endpoint);
    }
    // Reads the whole record from the start; its last entry belongs to the full-body check. Its
    // arguments 1, 5, 2 appear as 0x01, 0x02, 0x05, the third before the second.
    const auto sent = sentSince(0);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(hex(sent.back().bytes), hex(bytes({0x08, 0xFB, 0x01, 0x02, 0x05, 0x00, 0x00, 0x00})));
}

// Acknowledged glove requests are resent as often as the retry count says.
TEST_F(RequestRules, RetriesFollowTheRetryCount)
{
    // With a 10 ms wait for each acknowledgement, even the case with five sends is over after
    // about 50 ms.
    LibraryTiming timing = KalvoDongleTest::testTiming();
    timing.gloveAckTimeout = std::chrono::milliseconds(10);
    setLibraryTiming(timing);
    auto* dongle = dynamic_cast<DeviceRevE*>(plugSensorDongle(0xA101).get());
    ASSERT_NE(dongle, nullptr);
    // 0xC1 is the command byte of KalvoBrennSetRunning. As no answer ever comes, the retry count
    // alone ends the request.
    responder.scriptGlove(0xC1, {{AckScript::Never}});
    struct Case
    {
        int32_t retries;
        size_t sends;
    };
    // One send is always made and only a positive count adds to it: 2 gives 3 sends, while 0 and
    // -5 give 1. INT32_MIN has no positive counterpart in 32 bits, so it and its neighbour test
    // the arithmetic at the limit. The 4 at the end shows that a negative count does not linger.
    const Case cases[] = {{2, 3}, {0, 1}, {-1, 1}, {-5, 1}, {INT32_MIN + 1, 1}, {INT32_MIN, 1}, {4, 5}};
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.retries);
        ASSERT_EQ(KalvoGloveSetGloveRequestRetryCount(0xA101, test.retries), KALVO_OK);
        // Counts only transfers with this command byte, so other traffic does not disturb the
        // difference.
        const size_t before = backend->sentCount(0xC1);
        // On a thread of its own, so a request that keeps resending fails the
        // test instead of hanging it; aborting the dongle's waits releases it.
        auto request = std::async(std::launch::async, [] { return KalvoBrennSetRunning(0xA101, 2, true); });
        // A wait of zero seconds only asks whether the result is there; WaitUntil sets the limit.
        if (!KalvoTest::WaitUntil(
                [&] { return request.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }))
        {
            ADD_FAILURE() << "the request did not end";
            // The destructor of a future from std::async blocks until its thread ends, so
            // returning without releasing the request would hang the test after all.
            dongle->abortWaits();
            request.wait();
            return;
        }
        EXPECT_EQ(request.get(), KALVO_TIMEOUT);
        EXPECT_EQ(backend->sentCount(0xC1) - before, test.sends);
    }
}

// A failed local send is reported by the requests that also involve the
// output device, with and without one linked.
TEST_F(RequestRules, FailedLocalSendIsNotHidden)
{
    auto sensor = plugSensorDongle(0xC100);
    auto* dongle = dynamic_cast<DeviceRevE*>(sensor.get());
    ASSERT_NE(dongle, nullptr);
    // The same calls run three times: failing without an output device, failing with one, and
    // succeeding with one.
    const std::function<int()> calls[] = {
        [] { return KalvoDongleReqSanityCheck(0xC100); },
        [] { return KalvoDongleReqBoardType(0xC100); },
        [] { return KalvoDongleSetBoardType(0xC100, 3); },
        [&] { return dongle->setBoardType(3); },
        [] { return KalvoGloveReqSanityCheck(0xC100, 2); },
    };
    // Every submission now fails with this libusb code, and the commands must hand it on
    // unchanged.
    backend->setOutSubmitError(LIBUSB_ERROR_PIPE);
    for (const auto& call : calls)
        EXPECT_EQ(call(), LIBUSB_ERROR_PIPE);
    // Sending works again before the second dongle is plugged.
    backend->setOutSubmitError(0);

    plugHapticDongle(0xC101, 0xC100);
    // The link is made in the background after plugging. Without this wait the calls could still
    // run as if no output device were there.
    ASSERT_TRUE(KalvoTest::WaitUntil([] { return KalvoGetSlaveID(0xC100) == 0xC101u; }));
    // The error is set for the backend as a whole, so sends to the output device fail as well.
    backend->setOutSubmitError(LIBUSB_ERROR_PIPE);
    for (const auto& call : calls)
        EXPECT_EQ(call(), LIBUSB_ERROR_PIPE);
    backend->setOutSubmitError(0);
    // The earlier failures leave nothing behind: the same calls succeed once submissions do.
    for (const auto& call : calls)
        EXPECT_EQ(call(), KALVO_OK);
}

// With an output device linked, vibration and LRA requests go to it alone;
// sanity and LRA settings requests go to both, the output device first.
TEST_F(RequestRules, OutputDeviceTakesVibrationAndSharesSanityChecks)
{
    plugSensorDongle(0xC100);
    plugHapticDongle(0xC101, 0xC100);
    ASSERT_TRUE(KalvoTest::WaitUntil([] { return KalvoGetSlaveID(0xC100) == 0xC101u; }));
    const int input = deviceOf(0xC100);
    const int output = deviceOf(0xC101);
    uint8_t data[3] = {1, 2, 3};
    // The expected sends are listed in order, so a shared request that reached the input device
    // first would fail.
    struct Case
    {
        const char* name;
        std::function<int()> call;
        std::vector<std::pair<int, uint8_t>> sends; // device, endpoint
    };
    // All calls name the input dongle 0xC100; the library finds the output device through the
    // link. The last two cases must keep their places, as the check after the loop counts back
    // from the end of the record.
    const Case cases[] = {
        {"vibration", [] { return KalvoGloveSetDorvik(0xC100, 2, 0x0102, 0x0304); }, {{output, 0x06}}},
        {"LRA levels", [] { return KalvoGloveSetLRAs(0xC100, 3, 1, 2, 3, 4, 5); }, {{output, 0x07}}},
        {"store", [&] { return KalvoGloveStoreLraSequence(0xC100, 2, 1, 2, 3, data); }, {{output, 0x06}}},
        {"play", [] { return KalvoGlovePlayLraSequence(0xC100, 2, 1, 2, 3); }, {{output, 0x06}}},
        {"clear", [] { return KalvoGloveClearLraSequence(0xC100, 2, 1); }, {{output, 0x06}}},
        {"available", [] { return KalvoGloveRequestLraSequencesAvailable(0xC100, 2); }, {{output, 0x06}}},
        {"calibrate", [] { return KalvoGloveCalibrateLRAs(0xC100, 2); }, {{output, 0x06}}},
        {"glove sanity", [] { return KalvoGloveReqSanityCheck(0xC100, 2); }, {{output, 0x06}, {input, 0x02}}},
        {"sensor-board sanity", [] { return KalvoBrennReqSanityCheck(0xC100, 3); }, {{output, 0x07}, {input, 0x03}}},
        {"LRA flags", [] { return KalvoGloveReqLraSettingsFlagData(0xC100, 2); }, {{output, 0x06}, {input, 0x02}}},
        {"LRA flags set", [] { return KalvoGloveSetLraSettingsFlagData(0xC100, 2, 5); },
            {{output, 0x06}, {input, 0x02}}},
        // The output dongle has no dongle interface: its own check sends nothing.
        {"dongle sanity", [] { return KalvoDongleReqSanityCheck(0xC100); }, {{input, 0x01}}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const size_t mark = backend->sent().size();
        EXPECT_EQ(test.call(), KALVO_OK);
        const auto sent = sentSince(mark);
        // The sizes must agree before the loop uses one index for both lists.
        ASSERT_EQ(sent.size(), test.sends.size());
        for (size_t i = 0; i < sent.size(); ++i)
        {
            EXPECT_EQ(sent[i].device, test.sends[i].first) << i;
            EXPECT_EQ(sent[i].endpoint, test.sends[i].second) << i;
        }
    }
    // The dongle check made one send and the LRA flags two, so the third entry from the end is the
    // output device's copy of the flags, with 5 sent as 0x05, 0, 0, 0.
    const auto sent = sentSince(0);
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(hex(sent[sent.size() - 3].bytes), hex(bytes({0x06, 0x1E, 0x05, 0, 0, 0})));

    // The output device's failure shows when the local request succeeds.
    LibraryTiming timing = KalvoDongleTest::testTiming();
    // Keeps the deliberate time-out below short.
    timing.gloveAckTimeout = std::chrono::milliseconds(20);
    setLibraryTiming(timing);
    // Without retries the output device sends once and uses up only the first script step; a retry
    // would meet the acknowledgement meant for the local request.
    ASSERT_EQ(KalvoGloveSetGloveRequestRetryCount(0xC101, 0), KALVO_OK);
    responder.scriptGlove(0xF2, {{AckScript::Never}, {AckScript::Immediate, 0}});
    // The output device is asked first and gets no answer, then the local request is acknowledged.
    // The result is still the time-out, so a local success does not cover up the other device's
    // failure.
    EXPECT_EQ(KalvoGloveReqSanityCheck(0xC100, 2), KALVO_TIMEOUT);
}
} // namespace
