#pragma once

#include <cstdint>

// A request to a glove of the current dongle revision: length byte, type
// byte, payload; only the first length bytes are sent.
struct reve_glove_request_t
{
    uint8_t bytes[212];
};

// The bytes of every glove, sensor-board and vibration-motor (LRA) request of
// the current dongle revision: one encoder per request, each a row of the
// request table in GloveRequests.cpp (length, type, fixed payload bytes) plus
// its arguments. Argument checks, interface checks and forwarding belong to
// the dongle (DeviceRevE); these only build bytes. Pure functions.
namespace GloveRequests
{
// Data bytes one LRA sequence request carries.
constexpr uint32_t s_MaxLraSequenceBytes = 200;

// Extended commands (type 0xF0).
reve_glove_request_t imusCalibration(bool on);
reve_glove_request_t imusCalibrationStore();
reve_glove_request_t imusCalibrationReset();
reve_glove_request_t imusCalibrationInfo();
reve_glove_request_t easyCalibrationBegin();
reve_glove_request_t easyCalibrationEnd();
reve_glove_request_t easyCalibrationStore();
reve_glove_request_t easyCalibrationCaptureLow(uint16_t fingerMask);
reve_glove_request_t easyCalibrationCaptureHigh(uint16_t fingerMask);
// The twenty values in argument order.
reve_glove_request_t setFlexCalibrationData(const uint32_t (&values)[20]);
reve_glove_request_t reqFlexCalibrationData();

// Flex, LED, recording and queries.
reve_glove_request_t setLedColourRGB8(uint8_t red, uint8_t green, uint8_t blue);
reve_glove_request_t flexSetFilter(uint8_t filter);
reve_glove_request_t flexSetAvg(uint8_t count);
reve_glove_request_t setBoardType(uint32_t boardType);
reve_glove_request_t setImpactDetectionSettings(uint8_t a, uint8_t b, bool c);
reve_glove_request_t reqImpactDetectionSettings();
reve_glove_request_t reqBoardType();
reve_glove_request_t reqPoweronMinutes();
reve_glove_request_t reqHapticCapabilities();
reve_glove_request_t requestInfo();
reve_glove_request_t setTxStats(bool on);
reve_glove_request_t startRecord(int64_t time);
reve_glove_request_t stopRecord();
reve_glove_request_t resetRecordIndex();
reve_glove_request_t requestFrame();
// The glove's own bootloader request (a glove plugged in by cable).
reve_glove_request_t enterBootloader();
// The full-body sanity check, the same bytes as the dongle request.
reve_glove_request_t wendraSanityCheck(uint8_t a, uint32_t b, uint8_t c);

// Sensor-board commands.
reve_glove_request_t brennSetRunning(bool running);
reve_glove_request_t brennSetFilter(bool on);
// Five rows of three gains, sent row by row.
reve_glove_request_t brennSetGain(const uint8_t (*gains)[3]);
reve_glove_request_t brennSetSourceFreq(uint32_t a, uint32_t b, uint32_t c);
reve_glove_request_t brennSetLbt(bool on);
reve_glove_request_t brennSetLbtBoundaries(int32_t a, int32_t b);
reve_glove_request_t brennSetSensorEnabled(bool s0, bool s1, bool s2, bool s3, bool s4);
reve_glove_request_t brennSetSine(int32_t a, int32_t b, bool c);
reve_glove_request_t brennSetPhase(int32_t a, int32_t b, bool c);
// Five scale bytes.
reve_glove_request_t brennSetFingerscale(uint16_t base, const uint8_t* scaleBytes);
reve_glove_request_t brennReqFingerscale();
reve_glove_request_t brennReqSanityCheck();

// Vibration and LRA.
reve_glove_request_t setDorvik(uint16_t a, uint16_t b);
reve_glove_request_t setLRAs(uint8_t m0, uint8_t m1, uint8_t m2, uint8_t m3, uint8_t m4);
// `count` (at most s_MaxLraSequenceBytes) bytes of `data`.
reve_glove_request_t storeLraSequence(uint32_t a, uint32_t b, uint32_t count, const uint8_t* data);
reve_glove_request_t playLraSequence(uint32_t a, uint32_t b, uint8_t c);
reve_glove_request_t clearLraSequence(uint32_t a);
reve_glove_request_t requestLraSequencesAvailable();
reve_glove_request_t calibrateLRAs();
reve_glove_request_t reqLraSettingsFlagData();
reve_glove_request_t setLraSettingsFlagData(int32_t flags);
reve_glove_request_t reqSanityCheck();
} // namespace GloveRequests
