/*
 * Supplies the request tests with a table of library commands, small byte helpers and a fixture
 * that plugs fake dongles. The serial ties the pieces together: plugging registers a device under
 * it, a table entry takes it as its one open argument, and deviceOf maps it to the backend's id.
 * The first plug in a test also starts the library, so a device is present before start-up, while
 * later plugs join a running library. The fixture holds the plugged devices and lets go of them at
 * teardown, ahead of the base class.
 */
#include "tests/Embedded/Requests/RequestTestSupport.h"

#include <cstdio>

#include "Embedded/LibraryCode/KalvoApi.h"

namespace KalvoRequestTest
{
namespace
{
// Arguments for the two table entries that take an array. Static storage lets the lambdas name
// them without a capture and keeps them alive however late a call runs.
uint8_t s_Scale[5] = {1, 2, 3, 4, 5};
uint8_t s_Sequence[4] = {9, 8, 7, 6};
} // namespace

// The table is built on the first call and then shared, so the returned reference stays valid
// after the call and callers see the same entries in the same order.
const std::vector<Command>& allCommands()
{
    // Each entry pairs a function's name as text with a lambda that fixes the arguments after the
    // serial. The lambdas give functions with different parameter lists one signature, so a test
    // can run the table in a loop. A new command has its name typed twice, in the string and in
    // the call, and the compiler does not check that the two agree.
    static const std::vector<Command> commands = {
        {"KalvoDongleRequestInfo", [](uint32_t s) { return KalvoDongleRequestInfo(s); }},
        {"KalvoDongleReqConnectedList", [](uint32_t s) { return KalvoDongleReqConnectedList(s); }},
        {"KalvoDongleReqBoardType", [](uint32_t s) { return KalvoDongleReqBoardType(s); }},
        {"KalvoDongleReqChannel", [](uint32_t s) { return KalvoDongleReqChannel(s); }},
        {"KalvoDongleReqPoweronMinutes", [](uint32_t s) { return KalvoDongleReqPoweronMinutes(s); }},
        {"KalvoDongleReqSampleCount", [](uint32_t s) { return KalvoDongleReqSampleCount(s); }},
        {"KalvoDongleReqSanityCheck", [](uint32_t s) { return KalvoDongleReqSanityCheck(s); }},
        {"KalvoDongleRequestBuild", [](uint32_t s) { return KalvoDongleRequestBuild(s); }},
        {"KalvoEnterBootloader", [](uint32_t s) { return KalvoEnterBootloader(s); }},
        {"KalvoDongleSetChannel", [](uint32_t s) { return KalvoDongleSetChannel(s, 5); }},
        {"KalvoDongleSetSampleCount", [](uint32_t s) { return KalvoDongleSetSampleCount(s, 9); }},
        {"KalvoDongleSetBoardType", [](uint32_t s) { return KalvoDongleSetBoardType(s, 0x01020304); }},
        {"KalvoDongleViewChannelScanResults", [](uint32_t s) { return KalvoDongleViewChannelScanResults(s, true); }},
        {"KalvoDongleViewAdvertisements", [](uint32_t s) { return KalvoDongleViewAdvertisements(s, true); }},
        {"KalvoDongleViewRxPower", [](uint32_t s) { return KalvoDongleViewRxPower(s, true); }},
        {"KalvoDonglePairGlove", [](uint32_t s) { return KalvoDonglePairGlove(s, 0x11223344); }},
        {"KalvoDongleDisconnectGlove", [](uint32_t s) { return KalvoDongleDisconnectGlove(s, 0x11223344); }},
        {"KalvoGloveSetGloveRequestRetryCount", [](uint32_t s) { return KalvoGloveSetGloveRequestRetryCount(s, 10); }},
        {"KalvoGloveRequestInfo", [](uint32_t s) { return KalvoGloveRequestInfo(s, 2); }},
        {"KalvoGloveReqBoardType", [](uint32_t s) { return KalvoGloveReqBoardType(s, 2); }},
        {"KalvoGloveReqPoweronMinutes", [](uint32_t s) { return KalvoGloveReqPoweronMinutes(s, 2); }},
        {"KalvoGloveReqHapticCapabilities", [](uint32_t s) { return KalvoGloveReqHapticCapabilities(s, 2); }},
        {"KalvoGloveReqSanityCheck", [](uint32_t s) { return KalvoGloveReqSanityCheck(s, 2); }},
        {"KalvoGloveReqFlexCalibrationData", [](uint32_t s) { return KalvoGloveReqFlexCalibrationData(s, 2); }},
        {"KalvoGloveReqGloveImpactDetectionSettings",
            [](uint32_t s) { return KalvoGloveReqGloveImpactDetectionSettings(s, 2); }},
        {"KalvoGloveReqLraSettingsFlagData", [](uint32_t s) { return KalvoGloveReqLraSettingsFlagData(s, 2); }},
        {"KalvoGloveRequestImusCalibrationInfo",
            [](uint32_t s) { return KalvoGloveRequestImusCalibrationInfo(s, 2); }},
        {"KalvoGloveRequestLraSequencesAvailable",
            [](uint32_t s) { return KalvoGloveRequestLraSequencesAvailable(s, 2); }},
        {"KalvoGloveRequestFrame", [](uint32_t s) { return KalvoGloveRequestFrame(s, 2); }},
        {"KalvoGloveRequestBuild", [](uint32_t s) { return KalvoGloveRequestBuild(s, 2); }},
        {"KalvoGloveEasyCalibrationBegin", [](uint32_t s) { return KalvoGloveEasyCalibrationBegin(s, 2); }},
        {"KalvoGloveEasyCalibrationEnd", [](uint32_t s) { return KalvoGloveEasyCalibrationEnd(s, 2); }},
        {"KalvoGloveEasyCalibrationStore", [](uint32_t s) { return KalvoGloveEasyCalibrationStore(s, 2); }},
        {"KalvoGloveEasyCalibrationCaptureLow",
            [](uint32_t s) { return KalvoGloveEasyCalibrationCaptureLow(s, 2, 0x03FF); }},
        {"KalvoGloveEasyCalibrationCaptureHigh",
            [](uint32_t s) { return KalvoGloveEasyCalibrationCaptureHigh(s, 2, 0x1234); }},
        {"KalvoGloveSetFlexCalibrationData",
            [](uint32_t s) {
                // The twenty values after the hand count up from 1, so no two are equal and a
                // swapped or skipped one can be told apart.
                return KalvoGloveSetFlexCalibrationData(
                    s, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20);
            }},
        {"KalvoGloveFlexSetFilter", [](uint32_t s) { return KalvoGloveFlexSetFilter(s, 2, 1); }},
        {"KalvoGloveFlexSetAvg", [](uint32_t s) { return KalvoGloveFlexSetAvg(s, 2, 7); }},
        {"KalvoGloveImusCalibration", [](uint32_t s) { return KalvoGloveImusCalibration(s, 2, true); }},
        {"KalvoGloveImusCalibrationStore", [](uint32_t s) { return KalvoGloveImusCalibrationStore(s, 2); }},
        {"KalvoGloveImusCalibrationReset", [](uint32_t s) { return KalvoGloveImusCalibrationReset(s, 2); }},
        {"KalvoGloveSetLRAs", [](uint32_t s) { return KalvoGloveSetLRAs(s, 2, 1, 2, 3, 4, 5); }},
        {"KalvoGloveSetDorvik", [](uint32_t s) { return KalvoGloveSetDorvik(s, 2, 0x0102, 0x0304); }},
        {"KalvoGloveCalibrateLRAs", [](uint32_t s) { return KalvoGloveCalibrateLRAs(s, 2); }},
        {"KalvoGloveSetLraSettingsFlagData", [](uint32_t s) { return KalvoGloveSetLraSettingsFlagData(s, 2, -2); }},
        {"KalvoGloveStoreLraSequence",
            [](uint32_t s) { return KalvoGloveStoreLraSequence(s, 2, 0x01020304, 0x0A0B0C0D, 3, s_Sequence); }},
        {"KalvoGlovePlayLraSequence", [](uint32_t s) { return KalvoGlovePlayLraSequence(s, 2, 1, 2, 3); }},
        {"KalvoGloveClearLraSequence", [](uint32_t s) { return KalvoGloveClearLraSequence(s, 2, 7); }},
        {"KalvoGloveSetLedColourRGB8", [](uint32_t s) { return KalvoGloveSetLedColourRGB8(s, 2, 1, 2, 3); }},
        {"KalvoGloveSetGloveImpactDetectionSettings",
            [](uint32_t s) { return KalvoGloveSetGloveImpactDetectionSettings(s, 2, 5, 6, true); }},
        {"KalvoGloveSetBoardType", [](uint32_t s) { return KalvoGloveSetBoardType(s, 2, 0x11223344); }},
        {"KalvoGloveStartRecord", [](uint32_t s) { return KalvoGloveStartRecord(s, 2, 0x0102030405060708); }},
        {"KalvoGloveStopRecord", [](uint32_t s) { return KalvoGloveStopRecord(s, 2); }},
        {"KalvoGloveResetRecordIndex", [](uint32_t s) { return KalvoGloveResetRecordIndex(s, 2); }},
        {"KalvoGloveSetViewTxStats", [](uint32_t s) { return KalvoGloveSetViewTxStats(s, 2, true); }},
        {"KalvoBrennSetRunning", [](uint32_t s) { return KalvoBrennSetRunning(s, 2, true); }},
        {"KalvoBrennSetSensorEnabled",
            [](uint32_t s) { return KalvoBrennSetSensorEnabled(s, 2, true, false, true, false, true); }},
        {"KalvoBrennSetGain",
            [](uint32_t s) { return KalvoBrennSetGain(s, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }},
        {"KalvoBrennSetSourceFreq", [](uint32_t s) { return KalvoBrennSetSourceFreq(s, 2, 1, 2, 3); }},
        {"KalvoBrennSetFilter", [](uint32_t s) { return KalvoBrennSetFilter(s, 2, true); }},
        {"KalvoBrennSetLbt", [](uint32_t s) { return KalvoBrennSetLbt(s, 2, true); }},
        {"KalvoBrennSetLbtBoundaries", [](uint32_t s) { return KalvoBrennSetLbtBoundaries(s, 2, 1, 2); }},
        {"KalvoBrennSetSine", [](uint32_t s) { return KalvoBrennSetSine(s, 2, 0x1FF, 0x2AB, true); }},
        {"KalvoBrennSetPhase", [](uint32_t s) { return KalvoBrennSetPhase(s, 2, 0x1FF, 0x2AB, true); }},
        {"KalvoBrennSetFingerscale", [](uint32_t s) { return KalvoBrennSetFingerscale(s, 2, 0x0304, s_Scale); }},
        {"KalvoBrennReqFingerscale", [](uint32_t s) { return KalvoBrennReqFingerscale(s, 2); }},
        {"KalvoBrennReqSanityCheck", [](uint32_t s) { return KalvoBrennReqSanityCheck(s, 2); }},
        {"KalvoWendraSanityCheck", [](uint32_t s) { return KalvoWendraSanityCheck(s, 1, 5, 2); }},
    };
    return commands;
}

// Takes the values as int so that literals outside 0 to 255, such as negative ones, compile. The
// cast keeps the low eight bits: -2 becomes 0xFE.
std::vector<uint8_t> bytes(std::initializer_list<int> values, size_t length)
{
    std::vector<uint8_t> result;
    for (int value : values)
        result.push_back(static_cast<uint8_t>(value));
    // Pads but does not cut: {1, 2} with length 4 gives 1, 2, 0, 0, while three values with length
    // 2 stay three.
    if (result.size() < length)
        result.resize(length, 0);
    return result;
}

// Writes two upper-case digits and a space per byte, so {0x0A, 0xFF} gives "0A FF " with a space
// at the end, and an empty vector gives an empty string. A text compared with the result has to
// carry that last space too.
std::string hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    // Two digits, the space and the terminating zero fill the four characters exactly.
    char digits[4];
    for (uint8_t byte : bytes)
    {
        std::snprintf(digits, sizeof digits, "%02X ", byte);
        text += digits;
    }
    return text;
}

// Drops the fixture's device references first, so it no longer holds a device while the base
// teardown runs. The ids and the started flag need no reset, because GoogleTest builds a new
// fixture object for each test.
void RequestTest::TearDown()
{
    m_dongles.clear();
    FakeLibraryTest::TearDown();
}

// The serial is used in three forms: as text for the fake device, as a number for the waits, and
// as the key under which the backend id is stored.
std::shared_ptr<IDevice> RequestTest::plugSensorDongle(uint32_t serial, uint16_t firmware)
{
    // Room for eight hex digits and the terminating zero: 0x1A2B becomes "00001A2B".
    char text[9];
    std::snprintf(text, sizeof text, "%08X", serial);
    // The answer is set before the plug, since a library that is already running may ask for the
    // dongle's info as soon as it sees the device.
    responder.answerDongleInfo(true, 0x1234, firmware);
    m_deviceIds.emplace_back(serial, backend->plug(KalvoDongleTest::sensorDongle(text)));
    // On the first plug the device is already on the backend when the library starts. The flag
    // keeps later plugs from starting it a second time.
    if (!m_started)
    {
        startLibrary();
        m_started = true;
    }
    std::shared_ptr<IDevice> dongle = waitForDongle(serial);
    // EXPECT does not leave the function: if this wait fails the test is marked as failed, but the
    // dongle is still stored and returned.
    EXPECT_TRUE(waitTolvar(serial));
    m_dongles.push_back(dongle);
    return dongle;
}

// Works like plugSensorDongle with two differences: the fake device also gets the serial of its
// master as text, and there is neither an info answer to set nor a second wait. It may be the
// first plug of a test, in which case it starts the library.
std::shared_ptr<IDevice> RequestTest::plugHapticDongle(uint32_t serial, uint32_t master)
{
    char text[9];
    char masterText[9];
    std::snprintf(text, sizeof text, "%08X", serial);
    std::snprintf(masterText, sizeof masterText, "%08X", master);
    m_deviceIds.emplace_back(serial, backend->plug(KalvoDongleTest::hapticDongle(text, masterText)));
    if (!m_started)
    {
        startLibrary();
        m_started = true;
    }
    // The id is already in m_deviceIds here, so deviceOf finds this serial whatever the wait
    // yields.
    std::shared_ptr<IDevice> dongle = waitForDongle(serial);
    m_dongles.push_back(dongle);
    return dongle;
}

// Searches in plug order and returns the first match, so a serial plugged twice gives the id of
// its first plug. A serial that was not plugged gives -1.
int RequestTest::deviceOf(uint32_t serial) const
{
    for (const auto& entry : m_deviceIds)
        if (entry.first == serial)
            return entry.second;
    return -1;
}

} // namespace KalvoRequestTest
