/* The dongle host library's command functions. Each addresses the dongle
 * with the given serial number (a glove by that dongle's serial and its hand,
 * KALVO_HAND_LEFT or KALVO_HAND_RIGHT), asks it for one operation and returns
 * that operation's result code: KALVO_OK once the request is sent (or, for
 * requests the glove acknowledges, once it is acknowledged), a negative
 * KALVO_ code, a negative libusb code, or the status byte of the glove's
 * acknowledgement. KALVO_DEVICE_NOT_FOUND when no present dongle has the
 * serial; the library is initialised on first use, but dongles are only found
 * after KalvoStart. Answers arrive later through the registered callbacks.
 * Any thread; a call that waits for an acknowledgement blocks its caller. */
#ifndef KALVO_COMMANDS_API_H
#define KALVO_COMMANDS_API_H

#include <stdbool.h>
#include <stdint.h>

#include "KalvoExport.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Dongle commands. */
KALVO_API int KalvoDongleRequestInfo(uint32_t serial);
KALVO_API int KalvoDongleReqConnectedList(uint32_t serial);
KALVO_API int KalvoDongleReqBoardType(uint32_t serial);
KALVO_API int KalvoDongleReqChannel(uint32_t serial);
KALVO_API int KalvoDongleReqPoweronMinutes(uint32_t serial);
/* Asks for the band-scan sample count; the result is the request's, the
 * count arrives later. */
KALVO_API int KalvoDongleReqSampleCount(uint32_t serial);
KALVO_API int KalvoDongleReqSanityCheck(uint32_t serial);
/* Older dongle revision only. */
KALVO_API int KalvoDongleRequestBuild(uint32_t serial);
KALVO_API int KalvoEnterBootloader(uint32_t serial);
/* The serial of the output dongle linked with this one, 0 for none (also
 * when no dongle has the serial). Sends nothing. */
KALVO_API uint32_t KalvoGetSlaveID(uint32_t serial);
/* Channels 0 to 35 (KALVO_BAD_PARAMETER above). */
KALVO_API int KalvoDongleSetChannel(uint32_t serial, uint8_t channel);
KALVO_API int KalvoDongleSetSampleCount(uint32_t serial, uint8_t sampleCount);
KALVO_API int KalvoDongleSetBoardType(uint32_t serial, uint32_t boardType);
KALVO_API int KalvoDongleViewChannelScanResults(uint32_t serial, bool on);
KALVO_API int KalvoDongleViewAdvertisements(uint32_t serial, bool on);
KALVO_API int KalvoDongleViewRxPower(uint32_t serial, bool on);
KALVO_API int KalvoDonglePairGlove(uint32_t serial, uint32_t gloveId);
KALVO_API int KalvoDongleDisconnectGlove(uint32_t serial, uint32_t gloveId);
/* How many times the dongle's acknowledged glove requests are resent
 * (0 or less: sent once). Sends nothing; KALVO_OK for a present dongle. */
KALVO_API int KalvoGloveSetGloveRequestRetryCount(uint32_t serial, int32_t retryCount);

/* Glove commands. */
KALVO_API int KalvoGloveRequestInfo(uint32_t serial, uint8_t hand);
KALVO_API int KalvoGloveReqBoardType(uint32_t serial, uint8_t hand);
KALVO_API int KalvoGloveReqPoweronMinutes(uint32_t serial, uint8_t hand);
KALVO_API int KalvoGloveReqHapticCapabilities(uint32_t serial, uint8_t hand);
KALVO_API int KalvoGloveReqSanityCheck(uint32_t serial, uint8_t hand);
KALVO_API int KalvoGloveReqFlexCalibrationData(uint32_t serial, uint8_t hand);
KALVO_API int KalvoGloveReqGloveImpactDetectionSettings(uint32_t serial, uint8_t hand);
KALVO_API int KalvoGloveReqLraSettingsFlagData(uint32_t serial, uint8_t hand);
KALVO_API int KalvoGloveRequestImusCalibrationInfo(uint32_t serial, uint8_t hand);
KALVO_API int KalvoGloveRequestLraSequencesAvailable(uint32_t serial, uint8_t hand);
KALVO_API int KalvoGloveRequestFrame(uint32_t serial, uint8_t hand);
/* Older dongle revision only. */
KALVO_API int KalvoGloveRequestBuild(uint32_t serial, uint8_t hand);
KALVO_API int KalvoGloveEasyCalibrationBegin(uint32_t serial, uint8_t hand);
KALVO_API int KalvoGloveEasyCalibrationEnd(uint32_t serial, uint8_t hand);
KALVO_API int KalvoGloveEasyCalibrationStore(uint32_t serial, uint8_t hand);
KALVO_API int KalvoGloveEasyCalibrationCaptureLow(uint32_t serial, uint8_t hand, uint16_t fingerMask);
KALVO_API int KalvoGloveEasyCalibrationCaptureHigh(uint32_t serial, uint8_t hand, uint16_t fingerMask);
KALVO_API int KalvoGloveSetFlexCalibrationData(uint32_t serial, uint8_t hand, uint32_t v0, uint32_t v1, uint32_t v2,
    uint32_t v3, uint32_t v4, uint32_t v5, uint32_t v6, uint32_t v7, uint32_t v8, uint32_t v9, uint32_t v10,
    uint32_t v11, uint32_t v12, uint32_t v13, uint32_t v14, uint32_t v15, uint32_t v16, uint32_t v17, uint32_t v18,
    uint32_t v19);
/* Filter 0 or 1. */
KALVO_API int KalvoGloveFlexSetFilter(uint32_t serial, uint8_t hand, uint8_t filter);
KALVO_API int KalvoGloveFlexSetAvg(uint32_t serial, uint8_t hand, uint8_t count);
KALVO_API int KalvoGloveImusCalibration(uint32_t serial, uint8_t hand, bool on);
KALVO_API int KalvoGloveImusCalibrationStore(uint32_t serial, uint8_t hand);
KALVO_API int KalvoGloveImusCalibrationReset(uint32_t serial, uint8_t hand);
KALVO_API int KalvoGloveSetLRAs(uint32_t serial, uint8_t hand, uint8_t m0, uint8_t m1, uint8_t m2, uint8_t m3,
    uint8_t m4);
KALVO_API int KalvoGloveSetDorvik(uint32_t serial, uint8_t hand, uint16_t first, uint16_t second);
KALVO_API int KalvoGloveCalibrateLRAs(uint32_t serial, uint8_t hand);
KALVO_API int KalvoGloveSetLraSettingsFlagData(uint32_t serial, uint8_t hand, int32_t flags);
/* `byteCount` bytes of `data` (at most 200; KALVO_BAD_PARAMETER above that
 * or for a null pointer). The data is read during the call only. */
KALVO_API int KalvoGloveStoreLraSequence(uint32_t serial, uint8_t hand, uint32_t a, uint32_t b, uint32_t byteCount,
    uint8_t* data);
KALVO_API int KalvoGlovePlayLraSequence(uint32_t serial, uint8_t hand, uint32_t a, uint32_t b, uint8_t c);
KALVO_API int KalvoGloveClearLraSequence(uint32_t serial, uint8_t hand, uint32_t a);
KALVO_API int KalvoGloveSetLedColourRGB8(uint32_t serial, uint8_t hand, uint8_t red, uint8_t green, uint8_t blue);
KALVO_API int KalvoGloveSetGloveImpactDetectionSettings(uint32_t serial, uint8_t hand, uint8_t a, uint8_t b, bool c);
KALVO_API int KalvoGloveSetBoardType(uint32_t serial, uint8_t hand, uint32_t boardType);
KALVO_API int KalvoGloveStartRecord(uint32_t serial, uint8_t hand, int64_t time);
KALVO_API int KalvoGloveStopRecord(uint32_t serial, uint8_t hand);
KALVO_API int KalvoGloveResetRecordIndex(uint32_t serial, uint8_t hand);
KALVO_API int KalvoGloveSetViewTxStats(uint32_t serial, uint8_t hand, bool on);

/* Sensor-board and full-body commands. */
KALVO_API int KalvoBrennSetRunning(uint32_t serial, uint8_t hand, bool running);
KALVO_API int KalvoBrennSetSensorEnabled(uint32_t serial, uint8_t hand, bool s0, bool s1, bool s2, bool s3, bool s4);
/* Fifteen gains as three runs of five: g0..g4 are column 0 of rows 0..4,
 * g5..g9 column 1, g10..g14 column 2. */
KALVO_API int KalvoBrennSetGain(uint32_t serial, uint8_t hand, uint8_t g0, uint8_t g1, uint8_t g2, uint8_t g3,
    uint8_t g4, uint8_t g5, uint8_t g6, uint8_t g7, uint8_t g8, uint8_t g9, uint8_t g10, uint8_t g11, uint8_t g12,
    uint8_t g13, uint8_t g14);
KALVO_API int KalvoBrennSetSourceFreq(uint32_t serial, uint8_t hand, uint32_t a, uint32_t b, uint32_t c);
KALVO_API int KalvoBrennSetFilter(uint32_t serial, uint8_t hand, bool on);
KALVO_API int KalvoBrennSetLbt(uint32_t serial, uint8_t hand, bool on);
KALVO_API int KalvoBrennSetLbtBoundaries(uint32_t serial, uint8_t hand, int32_t a, int32_t b);
KALVO_API int KalvoBrennSetSine(uint32_t serial, uint8_t hand, int32_t a, int32_t b, bool c);
KALVO_API int KalvoBrennSetPhase(uint32_t serial, uint8_t hand, int32_t a, int32_t b, bool c);
/* `scaleBytes`: the five finger scale bytes, read during the call only. */
KALVO_API int KalvoBrennSetFingerscale(uint32_t serial, uint8_t hand, uint16_t base, uint8_t* scaleBytes);
KALVO_API int KalvoBrennReqFingerscale(uint32_t serial, uint8_t hand);
KALVO_API int KalvoBrennReqSanityCheck(uint32_t serial, uint8_t hand);
KALVO_API int KalvoWendraSanityCheck(uint32_t serial, uint8_t a, uint32_t b, uint8_t c);

#ifdef __cplusplus
}
#endif

#endif
