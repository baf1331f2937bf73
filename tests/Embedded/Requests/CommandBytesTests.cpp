/*
 * Checks, byte for byte, what the library's command functions send to fake USB dongles, on which
 * endpoint, and what they return. A table keyed by function name holds the expectations; the first
 * test walks the command list, looks each name up and compares the row with what the backend
 * recorded since just before the call. The second test does the same for requests made on the
 * device object and for the right hand, the third for the channel request, whose form depends on
 * the firmware. The channel request waits for an acknowledgement, so the responder is scripted
 * before it is sent.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Embedded/LibraryCode/DeviceRevE.h"
#include "Embedded/LibraryCode/KalvoApi.h"
#include "tests/Embedded/Requests/RequestTestSupport.h"

namespace
{
using KalvoFake::AckScript;
using KalvoRequestTest::allCommands;
using KalvoRequestTest::bytes;
using KalvoRequestTest::hex;

// The table picks between these two serials through onHaptic. They must stay different, because
// the test also checks which of the two devices received the request.
constexpr uint32_t s_Sensor = 0xA101;
constexpr uint32_t s_Haptic = 0xB201;

// One row of the table: the dongle to address and what must come of the call. A row that sends
// nothing leaves bytes empty, and then only the result and the absence of traffic are checked.
struct Expected
{
    // True for the LRA sequence and LRA calibration commands, which a sensor dongle without a
    // linked haptic dongle refuses as the wrong type.
    bool onHaptic;
    uint8_t endpoint; // 0: nothing is sent
    // Compared as a whole, so a request with the right start but a wrong length fails too.
    std::vector<uint8_t> bytes;
    // Checked for silent commands as well: setting the retry count returns 0 without sending,
    // while the two build requests send nothing and return an error code.
    int result;
};

// What each command function (called with the arguments of allCommands, hand
// 2) sends: the sensor dongle's endpoints are 0x01 (dongle) and 0x02 (left),
// the haptic dongle's left endpoint is 0x06.
const std::map<std::string, Expected>& expectedBytes()
{
    // The first byte of a request is its total length, and a length given to bytes as second
    // argument agrees with it: 0x55 is 85, 0xD4 is 212. The second byte is the command. Numbers
    // wider than a byte go low byte first, so 0x11223344 appears as 0x44, 0x33, 0x22, 0x11. A new
    // row has to keep to this and use the exact name found in allCommands, because the name is the
    // only link between the two lists.
    static const std::map<std::string, Expected> table = {
        {"KalvoDongleRequestInfo", {false, 0x01, bytes({0x02, 0x04}), 0}},
        {"KalvoDongleReqConnectedList", {false, 0x01, bytes({0x06, 0x10, 0, 0, 0, 0}), 0}},
        {"KalvoDongleReqBoardType", {false, 0x01, bytes({0x02, 0x18}), 0}},
        {"KalvoDongleReqChannel", {false, 0x01, bytes({0x02, 0x24}), 0}},
        {"KalvoDongleReqPoweronMinutes", {false, 0x01, bytes({0x02, 0x19}), 0}},
        {"KalvoDongleReqSampleCount", {false, 0x01, bytes({0x02, 0x25}), 0}},
        {"KalvoDongleReqSanityCheck", {false, 0x01, bytes({0x02, 0xF2}), 0}},
        {"KalvoDongleRequestBuild", {false, 0, {}, KALVO_DEVICE_WRONG_TYPE}},
        {"KalvoEnterBootloader", {false, 0x01, bytes({0x02, 0xB0}), 0}},
        {"KalvoDongleSetChannel", {false, 0x01, bytes({0x03, 0x24, 0x05}), 0}},
        {"KalvoDongleSetSampleCount", {false, 0x01, bytes({0x03, 0x25, 0x09}), 0}},
        {"KalvoDongleSetBoardType", {false, 0x01, bytes({0x06, 0x17, 0x04, 0x03, 0x02, 0x01}), 0}},
        {"KalvoDongleViewChannelScanResults", {false, 0x01, bytes({0x03, 0x22, 0x01}), 0}},
        {"KalvoDongleViewAdvertisements", {false, 0x01, bytes({0x03, 0x11, 0x01}), 0}},
        {"KalvoDongleViewRxPower", {false, 0x01, bytes({0x03, 0x32, 0x01}), 0}},
        {"KalvoDonglePairGlove", {false, 0x01, bytes({0x06, 0x14, 0x44, 0x33, 0x22, 0x11}), 0}},
        {"KalvoDongleDisconnectGlove", {false, 0x01, bytes({0x06, 0x15, 0x44, 0x33, 0x22, 0x11}), 0}},
        {"KalvoGloveSetGloveRequestRetryCount", {false, 0, {}, 0}},
        {"KalvoGloveRequestInfo", {false, 0x02, bytes({0x02, 0x10}), 0}},
        {"KalvoGloveReqBoardType", {false, 0x02, bytes({0x02, 0x21}), 0}},
        {"KalvoGloveReqPoweronMinutes", {false, 0x02, bytes({0x02, 0x25}), 0}},
        {"KalvoGloveReqHapticCapabilities", {false, 0x02, bytes({0x02, 0x26}), 0}},
        {"KalvoGloveReqSanityCheck", {false, 0x02, bytes({0x02, 0xF2}), 0}},
        {"KalvoGloveReqFlexCalibrationData", {false, 0x02, bytes({0x05, 0xF0, 0x05, 0x00, 0x10}), 0}},
        {"KalvoGloveReqGloveImpactDetectionSettings", {false, 0x02, bytes({0x02, 0x23}), 0}},
        {"KalvoGloveReqLraSettingsFlagData", {false, 0x02, bytes({0x02, 0x1D}), 0}},
        {"KalvoGloveRequestImusCalibrationInfo", {false, 0x02, bytes({0x08, 0xF0, 0x38}, 8), 0}},
        {"KalvoGloveRequestLraSequencesAvailable", {true, 0x06, bytes({0x02, 0x1C}), 0}},
        {"KalvoGloveRequestFrame", {false, 0x02, bytes({0x02, 0xB3}), 0}},
        {"KalvoGloveRequestBuild", {false, 0, {}, KALVO_NOT_IMPLEMENTED}},
        {"KalvoGloveEasyCalibrationBegin", {false, 0x02, bytes({0x0D, 0xF0, 0x08}, 13), 0}},
        {"KalvoGloveEasyCalibrationEnd", {false, 0x02, bytes({0x03, 0xF0, 0x01}), 0}},
        {"KalvoGloveEasyCalibrationStore", {false, 0x02, bytes({0x03, 0xF0, 0x03}), 0}},
        {"KalvoGloveEasyCalibrationCaptureLow", {false, 0x02, bytes({0x06, 0xF0, 0x00, 0x02, 0xFF, 0x03}), 0}},
        {"KalvoGloveEasyCalibrationCaptureHigh", {false, 0x02, bytes({0x06, 0xF0, 0x00, 0x03, 0x34, 0x12}), 0}},
        {"KalvoGloveSetFlexCalibrationData",
            {false, 0x02,
                bytes({0x55, 0xF0, 0x04, 0x00, 0x10, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0,
                    0, 0, 7, 0, 0, 0, 8, 0, 0, 0, 9, 0, 0, 0, 10, 0, 0, 0, 11, 0, 0, 0, 12, 0, 0, 0, 13, 0, 0, 0, 14,
                    0, 0, 0, 15, 0, 0, 0, 16, 0, 0, 0, 17, 0, 0, 0, 18, 0, 0, 0, 19, 0, 0, 0, 20, 0, 0, 0}),
                0}},
        {"KalvoGloveFlexSetFilter", {false, 0x02, bytes({0x05, 0x14, 0x18, 0x01, 0x00}), 0}},
        {"KalvoGloveFlexSetAvg", {false, 0x02, bytes({0x05, 0x14, 0x18, 0x10, 0x07}), 0}},
        {"KalvoGloveImusCalibration", {false, 0x02, bytes({0x55, 0xF0, 0x32}, 85), 0}},
        {"KalvoGloveImusCalibrationStore", {false, 0x02, bytes({0x55, 0xF0, 0x36}, 85), 0}},
        {"KalvoGloveImusCalibrationReset", {false, 0x02, bytes({0x55, 0xF0, 0x37}, 85), 0}},
        {"KalvoGloveSetLRAs", {false, 0x02, bytes({0x07, 0x18, 1, 2, 3, 4, 5}), 0}},
        {"KalvoGloveSetDorvik", {false, 0x02, bytes({0x06, 0x17, 0x04, 0x03, 0x02, 0x01}), 0}},
        {"KalvoGloveCalibrateLRAs", {true, 0x06, bytes({0x02, 0x19}), 0}},
        {"KalvoGloveSetLraSettingsFlagData", {false, 0x02, bytes({0x06, 0x1E, 0xFE, 0xFF, 0xFF, 0xFF}), 0}},
        {"KalvoGloveStoreLraSequence",
            {true, 0x06, bytes({0xD4, 0x1A, 0x04, 0x03, 0x02, 0x01, 0x0D, 0x0C, 0x03, 0, 0, 0, 9, 8, 7}, 212), 0}},
        {"KalvoGlovePlayLraSequence", {true, 0x06, bytes({0x0B, 0x1B, 1, 0, 0, 0, 2, 0, 0, 0, 3}), 0}},
        {"KalvoGloveClearLraSequence", {true, 0x06, bytes({0x06, 0x1F, 0x07, 0, 0, 0}), 0}},
        {"KalvoGloveSetLedColourRGB8", {false, 0x02, bytes({0x05, 0x15, 1, 2, 3}), 0}},
        {"KalvoGloveSetGloveImpactDetectionSettings", {false, 0x02, bytes({0x06, 0x24, 5, 6, 1, 0}), 0}},
        {"KalvoGloveSetBoardType", {false, 0x02, bytes({0x06, 0x20, 0x44, 0x33, 0x22, 0x11}), 0}},
        {"KalvoGloveStartRecord", {false, 0x02, bytes({0x0B, 0xB1, 0x01, 8, 7, 6, 5, 4, 3, 2, 1}), 0}},
        {"KalvoGloveStopRecord", {false, 0x02, bytes({0x0B, 0xB1}, 11), 0}},
        {"KalvoGloveResetRecordIndex", {false, 0x02, bytes({0x02, 0xB2}), 0}},
        {"KalvoGloveSetViewTxStats", {false, 0x02, bytes({0x03, 0xF1, 0x01}), 0}},
        {"KalvoBrennSetRunning", {false, 0x02, bytes({0x03, 0xC1, 0x01}), 0}},
        {"KalvoBrennSetSensorEnabled", {false, 0x02, bytes({0x07, 0xD1, 1, 0, 1, 0, 1}), 0}},
        {"KalvoBrennSetGain",
            {false, 0x02,
                bytes({0x11, 0xC3, 0x01, 0x06, 0x0B, 0x02, 0x07, 0x0C, 0x03, 0x08, 0x0D, 0x04, 0x09, 0x0E, 0x05, 0x0A,
                    0x0F}),
                0}},
        {"KalvoBrennSetSourceFreq", {false, 0x02, bytes({0x0E, 0xC4, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}), 0}},
        {"KalvoBrennSetFilter", {false, 0x02, bytes({0x03, 0xC2, 0x01}), 0}},
        {"KalvoBrennSetLbt", {false, 0x02, bytes({0x03, 0xC5, 0x01}), 0}},
        {"KalvoBrennSetLbtBoundaries", {false, 0x02, bytes({0x06, 0xC6, 0x02, 0x00, 0x01, 0x00}), 0}},
        {"KalvoBrennSetSine", {false, 0x02, bytes({0x05, 0xD2, 0xFF, 0xAB, 0x01}), 0}},
        {"KalvoBrennSetPhase", {false, 0x02, bytes({0x05, 0xD3, 0xFF, 0xAB, 0x01}), 0}},
        {"KalvoBrennSetFingerscale", {false, 0x02, bytes({0x09, 0x41, 0x04, 0x03, 1, 2, 3, 4, 5}), 0}},
        {"KalvoBrennReqFingerscale", {false, 0x02, bytes({0x09, 0x40}, 9), 0}},
        {"KalvoBrennReqSanityCheck", {false, 0x02, bytes({0x02, 0xD4}), 0}},
        {"KalvoWendraSanityCheck", {false, 0x01, bytes({0x08, 0xFB, 0x01, 0x02, 0x05, 0x00, 0x00, 0x00}), 0}},
    };
    return table;
}

// Adds nothing to the base fixture, which supplies the backend, the responder and the plug
// functions; it gives these tests their own suite name.
class CommandBytes : public KalvoRequestTest::RequestTest
{
};

// Every command function reaches its operation, which sends exactly its
// request on the right endpoint; the few that send nothing return their code.
TEST_F(CommandBytes, EveryCommandSendsItsRequest)
{
    // Both dongles stay plugged for the whole walk, so a request that went to the wrong one is
    // noticed by its device number.
    plugSensorDongle(s_Sensor);
    // The second argument names the sensor dongle this one belongs to. 0xB200 is not plugged, so
    // the two dongles here stay unlinked.
    plugHapticDongle(s_Haptic, 0xB200);
    // KalvoDongleSetChannel waits for the answer to command 0x24; without this script its row
    // would get KALVO_TIMEOUT instead of 0.
    responder.scriptDongle(0x24, {{AckScript::Immediate, 0}});
    // Makes sure that no output device is linked. With one, vibration and LRA levels would leave
    // through the haptic dongle and the rows expecting endpoint 0x02 would fail.
    EXPECT_EQ(KalvoGetSlaveID(s_Sensor), 0u);

    // The loop below finds commands that have no row; the equal sizes also reveal a row whose
    // command is gone, as long as the names are distinct.
    ASSERT_EQ(allCommands().size(), expectedBytes().size());
    for (const auto& command : allCommands())
    {
        SCOPED_TRACE(command.name);
        const auto found = expectedBytes().find(command.name);
        // A missing row ends the test here, before the iterator is dereferenced.
        ASSERT_NE(found, expectedBytes().end());
        const Expected& expected = found->second;
        const uint32_t serial = expected.onHaptic ? s_Haptic : s_Sensor;
        // The backend's record keeps growing over the test. Its size before the call marks where
        // this command's own traffic begins.
        const size_t mark = backend->sent().size();
        EXPECT_EQ(command.call(serial), expected.result);
        const auto sent = sentSince(mark);
        // For these rows even a single recorded transfer is an error, and there is no first
        // element to look at.
        if (!expected.endpoint)
        {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        // Exactly one transfer, so a resend or an extra request fails. It has to be an ASSERT
        // because the lines below index the first element.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].device, deviceOf(serial));
        EXPECT_EQ(sent[0].endpoint, expected.endpoint);
        // Compared as hex text, which makes a mismatch readable in the failure message.
        EXPECT_EQ(hex(sent[0].bytes), hex(expected.bytes));
    }
}

// The requests no command function sends, and the right hand's endpoint.
TEST_F(CommandBytes, DongleOnlyRequestsAndRightHand)
{
    // The returned pointer is kept for the whole test because dongle below is only a raw pointer
    // to the same object.
    auto device = plugSensorDongle(s_Sensor);
    // These operations belong to DeviceRevE and not to the base type, hence the cast; a null
    // result means that another kind of device was created.
    auto* dongle = dynamic_cast<DeviceRevE*>(device.get());
    ASSERT_NE(dongle, nullptr);
    // Here the call is stored with its expectation, since these requests are not looked up by
    // name. All of them succeed and send, so there is no result field and no value for silence.
    struct Case
    {
        const char* name;
        std::function<int()> call;
        uint8_t endpoint;
        std::vector<uint8_t> bytes;
    };
    // Uneven arguments show the byte order: serial 0x0A0B0C0D is sent as 0x0D, 0x0C, 0x0B, 0x0A.
    // The boundaries 1 and 2 are sent as 0x02, 0x00, 0x01, 0x00, the last argument first. Hand 3
    // selects endpoint 0x03, and switching the IMU calibration off sends 0x33 where the table
    // above has 0x32.
    const Case cases[] = {
        {"requestIgnoredList", [&] { return dongle->requestIgnoredList(); }, 0x01, bytes({0x06, 0x13, 0, 0, 0, 0})},
        {"unignoreGlove(0) is the same", [&] { return dongle->unignoreGlove(0); }, 0x01,
            bytes({0x06, 0x13, 0, 0, 0, 0})},
        {"unignoreGlove", [&] { return dongle->unignoreGlove(0x0A0B0C0D); }, 0x01,
            bytes({0x06, 0x13, 0x0D, 0x0C, 0x0B, 0x0A})},
        {"setBoardType", [&] { return dongle->setBoardType(7); }, 0x01, bytes({0x03, 0x02, 0x07})},
        {"setSerialNumber", [&] { return dongle->setSerialNumber(0x01020304); }, 0x01,
            bytes({0x06, 0x03, 0x04, 0x03, 0x02, 0x01})},
        {"brennSetLbtBoundaries right", [&] { return KalvoBrennSetLbtBoundaries(s_Sensor, 3, 1, 2); }, 0x03,
            bytes({0x06, 0xC6, 0x02, 0x00, 0x01, 0x00})},
        {"capture high right", [&] { return KalvoGloveEasyCalibrationCaptureHigh(s_Sensor, 3, 0x0001); }, 0x03,
            bytes({0x06, 0xF0, 0x00, 0x03, 0x01, 0x00})},
        {"IMU calibration off", [&] { return KalvoGloveImusCalibration(s_Sensor, 3, false); }, 0x03,
            bytes({0x55, 0xF0, 0x33}, 85)},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Taken anew for each case, so the plugging and the earlier cases do not count.
        const size_t mark = backend->sent().size();
        EXPECT_EQ(test.call(), KALVO_OK);
        const auto sent = sentSince(mark);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].endpoint, test.endpoint);
        EXPECT_EQ(hex(sent[0].bytes), hex(test.bytes));
    }
}

// The channel request takes the form the dongle's firmware understands and
// waits for the dongle's acknowledgement; channels above 35 are refused.
TEST_F(CommandBytes, ChannelFormFollowsTheFirmware)
{
    // The two firmware numbers lie on either side of the change: 0x0315 gets the three-byte form,
    // 0x0314 the four-byte form that carries the channel twice.
    plugSensorDongle(0xA201, 0x0315);
    plugSensorDongle(0xA202, 0x0314);
    // The script is chosen by command byte and not by serial, so it answers for both dongles.
    responder.scriptDongle(0x24, {{AckScript::Immediate, 0}});
    struct Case
    {
        uint32_t serial;
        uint8_t channel;
        int result;
        std::vector<uint8_t> bytes; // empty: nothing sent
    };
    // Covers both ends of the range: 0 and 35 are accepted, 36 is the first refused and 255 the
    // largest a byte can hold. Channel 35 is 0x23, hence 0x03, 0x24, 0x23 on the newer firmware
    // and 0x04, 0x24, 0x23, 0x23 on the older one.
    const Case cases[] = {
        {0xA201, 35, KALVO_OK, bytes({0x03, 0x24, 0x23})},
        {0xA202, 35, KALVO_OK, bytes({0x04, 0x24, 0x23, 0x23})},
        {0xA201, 0, KALVO_OK, bytes({0x03, 0x24, 0x00})},
        {0xA201, 36, KALVO_BAD_PARAMETER, {}},
        {0xA202, 255, KALVO_BAD_PARAMETER, {}},
    };
    for (const Case& test : cases)
    {
        // The channel is converted to int because a uint8_t would be printed as a character.
        SCOPED_TRACE(testing::Message() << std::hex << test.serial << " channel " << std::dec << int(test.channel));
        const size_t mark = backend->sent().size();
        EXPECT_EQ(KalvoDongleSetChannel(test.serial, test.channel), test.result);
        const auto sent = sentSince(mark);
        // A refused channel must be stopped before the send, not merely reported as bad.
        if (test.bytes.empty())
        {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        // Both dongles use endpoint 0x01 for this request, so only the device number tells whether
        // the right one was addressed.
        EXPECT_EQ(sent[0].device, deviceOf(test.serial));
        EXPECT_EQ(sent[0].endpoint, 0x01);
        EXPECT_EQ(hex(sent[0].bytes), hex(test.bytes));
    }
    // Without an answer the wait ends with a time-out.
    responder.scriptDongle(0x24, {{AckScript::Never}});
    // Channel 3 is within the range and was given to a dongle that accepted others before, so the
    // time-out can come only from the missing acknowledgement.
    EXPECT_EQ(KalvoDongleSetChannel(0xA201, 3), KALVO_TIMEOUT);
}
} // namespace
