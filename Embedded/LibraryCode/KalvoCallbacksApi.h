/* The dongle host library's callback registrations: one C function type and
 * one registration function per event. Every registration creates the library
 * objects when none exist yet, then stores the callback, replacing the one
 * stored before; a null callback stops the calls of that event. Callbacks run
 * on the library thread that raised the event (a dongle's receive thread,
 * "libusb_hotplug" or "libusb_events") while that thread waits for them;
 * pointers they receive are valid only during the call. Except where noted,
 * the first argument is the serial number of the reporting dongle. */
#ifndef KALVO_CALLBACKS_API_H
#define KALVO_CALLBACKS_API_H

#include <stdbool.h>
#include <stdint.h>

#include "KalvoExport.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Gloves report hand as KALVO_HAND_LEFT (2) or KALVO_HAND_RIGHT (3), not as 0 and 1, so an array
   indexed by hand needs the offset taken off first; KalvoGetHandStr turns any other number into
   "unknown". */
typedef void (*KalvoOnGloveBoardTypeCallback)(uint32_t serial, uint8_t hand, uint32_t boardType);
/* Dongle events carry no hand: the serial alone tells the source. The board type is 32 bits wide
   here but 8 bits in the device-info callbacks, so compare the two as numbers, not as raw memory. */
typedef void (*KalvoOnDongleBoardTypeCallback)(uint32_t serial, uint32_t boardType);
/* The 35 values: the frame's first word, then the six groups D, A, B, C, then
 * the ten 12-bit values. */
typedef void (*KalvoOnRecordFrameCallback)(uint32_t serial, uint8_t hand, int64_t time, uint16_t v0, uint16_t v1,
    uint16_t v2, uint16_t v3, uint16_t v4, uint16_t v5, uint16_t v6, uint16_t v7, uint16_t v8, uint16_t v9, uint16_t v10,
    uint16_t v11, uint16_t v12, uint16_t v13, uint16_t v14, uint16_t v15, uint16_t v16, uint16_t v17, uint16_t v18,
    uint16_t v19, uint16_t v20, uint16_t v21, uint16_t v22, uint16_t v23, uint16_t v24, uint16_t v25, uint16_t v26,
    uint16_t v27, uint16_t v28, uint16_t v29, uint16_t v30, uint16_t v31, uint16_t v32, uint16_t v33, uint16_t v34);
typedef void (*KalvoOnLraSequenceAvailableCallback)(uint32_t serial, uint8_t hand, uint32_t sequences);
typedef void (*KalvoOnImusStatusChangeCallback)(uint32_t serial, uint8_t hand, bool first, bool second);
/* Here second is a byte where KalvoOnImusStatusChangeCallback has a bool, so it can tell more than
   two states apart; a 2 stored in a bool would read as plain true. */
typedef void (*KalvoOnImusStatusChangeExCallback)(uint32_t serial, uint8_t hand, bool first, uint8_t second);
typedef void (*KalvoOnImusCalibrationInfoCallback)(uint32_t serial, uint8_t hand, bool calibrated);
/* The temperature is signed and must stay so: -5 kept in a uint16_t becomes 65531. Timestamps are
   32-bit unsigned, so take differences by unsigned subtraction, which holds across a wrap:
   0x00000010 minus 0xFFFFFFF0 gives 0x20, that is 32. */
typedef void (*KalvoOnBatteryTemperatureCallback)(uint32_t serial, uint8_t hand, uint32_t timestamp, int16_t temperature);
/* No length comes with bytes, so the handler has to know the size from elsewhere and copy what it
   needs before it returns. */
typedef void (*KalvoOnBrennSensorMatrixCallback)(uint32_t serial, uint8_t hand, uint8_t first, float value, uint8_t second,
    uint8_t* bytes);
/* As with the sensor matrix, values has no count beside it; it points to 16-bit elements, so a
   copy of n values takes 2 * n bytes. */
typedef void (*KalvoOnBrennSinewaveCallback)(uint32_t serial, uint8_t hand, uint8_t first, uint8_t second, uint16_t* values);
/* The four components arrive as raw signed 16-bit integers and the call carries no scale; convert
   them to floating point before any arithmetic such as a sum of squares, which can overflow a
   32-bit int (four times 32768 squared is 2 to the power 32). */
typedef void (*KalvoOnQuatDataCallback)(uint32_t serial, uint8_t hand, uint32_t timestamp, uint32_t sensorIndex, int16_t c0,
    int16_t c1, int16_t c2, int16_t c3);
typedef void (*KalvoOnQuatCalibrationCallback)(uint32_t serial, uint8_t hand, uint32_t first, int32_t s0, int32_t s1,
    int32_t s2, int32_t s3);
/* The flags come as a signed number: convert to uint32_t before shifting or masking, since a set
   top bit makes the value negative and a right shift may then copy the sign bit. */
typedef void (*KalvoOnLraSettingsFlagDataCallback)(uint32_t serial, uint8_t hand, int32_t flags);
typedef void (*KalvoOnGloveSanityCheckCallback)(uint32_t serial, uint8_t hand, bool passed);
typedef void (*KalvoOnBrennSanityCheckCallback)(uint32_t serial, uint8_t hand, bool passed);
typedef void (*KalvoOnDongleSanityCheckCallback)(uint32_t serial, bool passed);
/* The Ex forms of the three sanity checks hand over a 32-bit result in place of the passed flag.
   Don't treat the two as interchangeable: the type doesn't say which result counts as passed. */
typedef void (*KalvoOnGloveSanityCheckExCallback)(uint32_t serial, uint8_t hand, uint32_t result);
typedef void (*KalvoOnBrennSanityCheckExCallback)(uint32_t serial, uint8_t hand, uint32_t result);
typedef void (*KalvoOnDongleSanityCheckExCallback)(uint32_t serial, uint32_t result);
/* The hand is the fifth argument here, after three other values, not the second as in the glove
   events above. */
typedef void (*KalvoOnAdvertisementCallback)(uint32_t serial, uint32_t first, uint32_t second, uint16_t third, uint8_t hand,
    int32_t edition, bool flag31, bool flag1, bool flag2);
/* Band-scan type, then the 45 result bytes. */
typedef void (*KalvoOnBandScanResultCallback)(uint32_t serial, uint8_t type, uint8_t* result);
/* One call has room for both gloves, so the position of an id, not a hand argument, tells left
   from right. */
typedef void (*KalvoOnConnectCallback)(uint32_t serial, uint32_t leftGloveId, uint32_t rightGloveId);
typedef void (*KalvoOnReconnectCallback)(uint32_t serial, uint32_t first, uint32_t second);
typedef void (*KalvoOnDisconnectCallback)(uint32_t serial, uint32_t first, uint32_t second);
typedef void (*KalvoOnDongleConnectCallback)(uint32_t serial);
/* A command already running on another thread holds its own reference to the dongle
   (kalvoFindDevice), so the dongle object can outlive this event until that command is done. */
typedef void (*KalvoOnDongleDisconnectCallback)(uint32_t serial);
typedef void (*KalvoOnIgnoreCallback)(uint32_t serial, uint32_t first, uint32_t second);
typedef void (*KalvoOnFlexDataCallback)(uint32_t serial, uint8_t hand, uint32_t timestamp, uint16_t f0, uint16_t f1,
    uint16_t f2, uint16_t f3, uint16_t f4, uint16_t f5, uint16_t f6, uint16_t f7, uint16_t f8, uint16_t f9);
/* The ten 16-bit values come first and the ten bytes after them, not interleaved: f3 is the
   seventh argument and e3 the seventeenth. */
typedef void (*KalvoOnFlexRawDataCallback)(uint32_t serial, uint8_t hand, uint32_t timestamp, uint16_t f0, uint16_t f1,
    uint16_t f2, uint16_t f3, uint16_t f4, uint16_t f5, uint16_t f6, uint16_t f7, uint16_t f8, uint16_t f9, uint8_t e0,
    uint8_t e1, uint8_t e2, uint8_t e3, uint8_t e4, uint8_t e5, uint8_t e6, uint8_t e7, uint8_t e8, uint8_t e9);
/* Twenty values, twice as many as a flex frame has; the signature doesn't show how they are
   grouped, so keep them in the order given. */
typedef void (*KalvoOnFlexCalibrationDataCallback)(uint32_t serial, uint8_t hand, uint32_t v0, uint32_t v1, uint32_t v2,
    uint32_t v3, uint32_t v4, uint32_t v5, uint32_t v6, uint32_t v7, uint32_t v8, uint32_t v9, uint32_t v10, uint32_t v11,
    uint32_t v12, uint32_t v13, uint32_t v14, uint32_t v15, uint32_t v16, uint32_t v17, uint32_t v18, uint32_t v19);
typedef void (*KalvoOnDebugInfoCallback)(uint32_t serial, uint8_t hand, uint32_t info);
/* Registered but never called: no event feeds it. */
typedef void (*KalvoOnPinchDataCallback)(uint32_t serial, uint8_t hand, uint32_t value, bool first, bool second,
    bool third);
typedef void (*KalvoOnBatteryVoltageCallback)(uint32_t serial, uint8_t hand, uint32_t timestamp, uint16_t voltage);
typedef void (*KalvoOnImpactDetectionCallback)(uint32_t serial, uint8_t hand, uint32_t timestamp, uint8_t impact);
typedef void (*KalvoOnGloveImpactDetectionSettingsCallback)(uint32_t serial, uint8_t hand, uint32_t settings);
typedef void (*KalvoOnGloveAccelDataCallback)(uint32_t serial, uint8_t hand, uint32_t timestamp, int16_t a0, int16_t a1,
    int16_t a2);
typedef void (*KalvoOnNumberOfDecisionSamplesCallback)(uint32_t serial, uint8_t samples);
/* The device id first, no dongle serial. */
typedef void (*KalvoOnDeviceInfoCallback)(uint32_t deviceId, uint8_t boardType, uint16_t boardRevisionNumber,
    uint8_t chargingState, uint16_t bootloaderNumber, uint16_t first, uint16_t second, uint16_t firmwareNumber,
    int64_t buildTime, uint8_t* buildText);
/* The arguments of KalvoOnDeviceInfoCallback in the same order, with the dongle serial put in
   front. With several dongles in use, only this form tells which of them reported the device. */
typedef void (*KalvoOnDeviceInfoExtCallback)(uint32_t serial, uint32_t deviceId, uint8_t boardType,
    uint16_t boardRevisionNumber, uint8_t chargingState, uint16_t bootloaderNumber, uint16_t first, uint16_t second,
    uint16_t firmwareNumber, int64_t buildTime, uint8_t* buildText);
/* Neither a device id nor a hand is passed, so the board type is all that tells devices behind one
   dongle apart. */
typedef void (*KalvoOnDeviceBuildCallback)(uint32_t serial, uint8_t boardType, int64_t buildTime, uint8_t* buildText);
/* Both values are signed bytes, from -128 to 127: keep them signed, as -60 stored in a uint8_t
   reads as 196. */
typedef void (*KalvoOnDongleRssiCallback)(uint32_t serial, int8_t first, int8_t second);
typedef void (*KalvoOnGloveRssiCallback)(uint32_t serial, uint8_t glove, int8_t first, int8_t second);
typedef void (*KalvoOnDonglePoweronMinutesCallback)(uint32_t serial, uint32_t minutes);
typedef void (*KalvoOnGlovePoweronMinutesCallback)(uint32_t serial, uint8_t hand, uint32_t minutes);
/* A set of bits: test the single bits with a mask, as a comparison with the whole byte fails once
   another bit is set. */
typedef void (*KalvoOnGloveHapticCapabilitiesCallback)(uint32_t serial, uint8_t hand, uint8_t capabilityBits);
typedef void (*KalvoOnDongleDebugInfoCallback)(uint32_t serial, uint32_t info);
typedef void (*KalvoOnGloveTxStatsCallback)(uint32_t serial, uint8_t hand, uint32_t s0, uint32_t s1, uint32_t s2,
    uint32_t s3);
/* The IN endpoint address the ping arrived on. */
typedef void (*KalvoOnPingCallback)(uint32_t serial, uint8_t endpoint);
typedef void (*KalvoOnPairCallback)(uint32_t serial, uint32_t value);
typedef void (*KalvoOnBrennFingerscaleCallback)(uint32_t serial, uint8_t hand, uint16_t base, uint8_t* scaleBytes);
/* Unlike the other pointer arguments here, data comes with its length: read exactly that many
   bytes, and none when it is 0. */
typedef void (*KalvoOnDataReceivedCallback)(uint32_t serial, uint8_t hand, uint32_t length, const uint8_t* data);
/* A library debug code, no dongle serial. */
typedef void (*KalvoOnLibraryDebugInfoCallback)(uint32_t code);
/* One formatted log line without its level prefix (at most 2,047 characters,
 * zero-terminated). */
typedef void (*KalvoOnLibraryDebugPrintCallback)(uint8_t* text);
/* The dongle serial is the second argument. */
typedef void (*KalvoOnTolvarDeviceConnectCallback)(uint32_t deviceId, uint32_t serial, uint8_t generation,
    uint8_t boardType, uint16_t boardRevision, uint16_t bootloader, uint16_t firmware, int64_t buildTime,
    uint8_t* buildText, uint8_t* secondText, uint8_t chargingState, int64_t secondTime, uint16_t first, uint16_t second,
    int64_t third);
typedef void (*KalvoOnDongleChannelCallback)(uint32_t serial, uint8_t channel);
typedef void (*KalvoOnGloveSensorTimeoutCallback)(uint32_t serial, uint8_t hand, uint8_t sensor);
typedef void (*KalvoOnGloveSensorStalledCallback)(uint32_t serial, uint8_t hand, uint8_t sensor);
/* The status is signed: the byte 0xFA arrives as -6, not as 250. */
typedef void (*KalvoOnGloveErrorResponseCallback)(uint32_t serial, uint8_t hand, uint8_t requestType, int8_t status);

#ifdef __cplusplus
}
#endif

/* Registering creates the library's objects but starts no USB work, so callbacks registered before
   KalvoStart are in place when the first events arrive. These declarations stand outside the
   extern "C" block above, so a new one needs KALVO_API, like its neighbours. */
KALVO_API void KalvoRegisterOnGloveBoardType(KalvoOnGloveBoardTypeCallback callback);
/* Nothing is returned, so the caller can't see a failure: if memory runs out, kalvoWithCallbacks
   catches the exception and logs it under the common name "KalvoRegisterOn", without saying which
   registration it was. */
KALVO_API void KalvoRegisterOnDongleBoardType(KalvoOnDongleBoardTypeCallback callback);
/* The reporting thread waits for the handler, so a slow one holds up that thread's next events;
   copy the values to a queue and do long work elsewhere. */
KALVO_API void KalvoRegisterOnRecordFrame(KalvoOnRecordFrameCallback callback);
KALVO_API void KalvoRegisterOnLraSequenceAvailable(KalvoOnLraSequenceAvailableCallback callback);
KALVO_API void KalvoRegisterOnImusStatusChange(KalvoOnImusStatusChangeCallback callback);
KALVO_API void KalvoRegisterOnImusStatusChangeEx(KalvoOnImusStatusChangeExCallback callback);
KALVO_API void KalvoRegisterOnImusCalibrationInfo(KalvoOnImusCalibrationInfoCallback callback);
KALVO_API void KalvoRegisterOnBatteryTemperature(KalvoOnBatteryTemperatureCallback callback);
KALVO_API void KalvoRegisterOnBrennSensorMatrix(KalvoOnBrennSensorMatrixCallback callback);
KALVO_API void KalvoRegisterOnBrennSinewave(KalvoOnBrennSinewaveCallback callback);
KALVO_API void KalvoRegisterOnQuatData(KalvoOnQuatDataCallback callback);
KALVO_API void KalvoRegisterOnQuatCalibration(KalvoOnQuatCalibrationCallback callback);
KALVO_API void KalvoRegisterOnLraSettingsFlagData(KalvoOnLraSettingsFlagDataCallback callback);
KALVO_API void KalvoRegisterOnGloveSanityCheck(KalvoOnGloveSanityCheckCallback callback);
KALVO_API void KalvoRegisterOnBrennSanityCheck(KalvoOnBrennSanityCheckCallback callback);
KALVO_API void KalvoRegisterOnDongleSanityCheck(KalvoOnDongleSanityCheckCallback callback);
/* The Ex registrations take a different function type from the plain ones, so one handler can't
   serve both. */
KALVO_API void KalvoRegisterOnGloveSanityCheckEx(KalvoOnGloveSanityCheckExCallback callback);
KALVO_API void KalvoRegisterOnBrennSanityCheckEx(KalvoOnBrennSanityCheckExCallback callback);
KALVO_API void KalvoRegisterOnDongleSanityCheckEx(KalvoOnDongleSanityCheckExCallback callback);
KALVO_API void KalvoRegisterOnAdvertisement(KalvoOnAdvertisementCallback callback);
/* Only band-scan results of exactly 45 bytes are delivered. */
KALVO_API void KalvoRegisterOnBandScanResult(KalvoOnBandScanResultCallback callback);
/* Also called for the left glove id of an info packet with board type 4 and
 * the right one of board type 5. */
KALVO_API void KalvoRegisterOnConnect(KalvoOnConnectCallback callback);
KALVO_API void KalvoRegisterOnReconnect(KalvoOnReconnectCallback callback);
KALVO_API void KalvoRegisterOnDisconnect(KalvoOnDisconnectCallback callback);
/* Register before KalvoStart, or a dongle that is already plugged in may be reported before the
   callback is stored. After KalvoExit the registry is gone, so register again before the next
   KalvoStart. */
KALVO_API void KalvoRegisterOnDongleConnect(KalvoOnDongleConnectCallback callback);
/* KalvoExit deletes the manager before the registry, and the manager's threads deliver events
   until they have ended. Whatever a handler uses must therefore stay alive until KalvoExit has
   returned. */
KALVO_API void KalvoRegisterOnDongleDisconnect(KalvoOnDongleDisconnectCallback callback);
KALVO_API void KalvoRegisterOnIgnore(KalvoOnIgnoreCallback callback);
KALVO_API void KalvoRegisterOnFlexData(KalvoOnFlexDataCallback callback);
KALVO_API void KalvoRegisterOnFlexRawData(KalvoOnFlexRawDataCallback callback);
KALVO_API void KalvoRegisterOnFlexCalibrationData(KalvoOnFlexCalibrationDataCallback callback);
KALVO_API void KalvoRegisterOnDebugInfo(KalvoOnDebugInfoCallback callback);
KALVO_API void KalvoRegisterOnPinchData(KalvoOnPinchDataCallback callback);
KALVO_API void KalvoRegisterOnBatteryVoltage(KalvoOnBatteryVoltageCallback callback);
KALVO_API void KalvoRegisterOnImpactDetection(KalvoOnImpactDetectionCallback callback);
KALVO_API void KalvoRegisterOnGloveImpactDetectionSettings(KalvoOnGloveImpactDetectionSettingsCallback callback);
KALVO_API void KalvoRegisterOnGloveAccelData(KalvoOnGloveAccelDataCallback callback);
KALVO_API void KalvoRegisterOnNumberOfDecisionSamples(KalvoOnNumberOfDecisionSamplesCallback callback);
/* The same slot as KalvoRegisterOnBandScanResult: the later registration of
 * the two is the one called. */
KALVO_API void KalvoRegisterOnBandScanResultAvg(KalvoOnBandScanResultCallback callback);
KALVO_API void KalvoRegisterOnDeviceInfo(KalvoOnDeviceInfoCallback callback);
/* Takes the serial-first handler type; a handler written for KalvoRegisterOnDeviceInfo doesn't
   fit, as its first argument is the device id. */
KALVO_API void KalvoRegisterOnDeviceInfoExt(KalvoOnDeviceInfoExtCallback callback);
KALVO_API void KalvoRegisterOnDeviceBuild(KalvoOnDeviceBuildCallback callback);
KALVO_API void KalvoRegisterOnDongleRssi(KalvoOnDongleRssiCallback callback);
KALVO_API void KalvoRegisterOnGloveRssi(KalvoOnGloveRssiCallback callback);
KALVO_API void KalvoRegisterOnDonglePoweronMinutes(KalvoOnDonglePoweronMinutesCallback callback);
KALVO_API void KalvoRegisterOnGlovePoweronMinutes(KalvoOnGlovePoweronMinutesCallback callback);
KALVO_API void KalvoRegisterOnGloveHapticCapabilities(KalvoOnGloveHapticCapabilitiesCallback callback);
KALVO_API void KalvoRegisterOnDongleDebugInfo(KalvoOnDongleDebugInfoCallback callback);
KALVO_API void KalvoRegisterOnGloveTxStats(KalvoOnGloveTxStatsCallback callback);
KALVO_API void KalvoRegisterOnPing(KalvoOnPingCallback callback);
KALVO_API void KalvoRegisterOnPair(KalvoOnPairCallback callback);
KALVO_API void KalvoRegisterOnBrennFingerscale(KalvoOnBrennFingerscaleCallback callback);
KALVO_API void KalvoRegisterOnDataReceived(KalvoOnDataReceivedCallback callback);
KALVO_API void KalvoRegisterOnLibraryDebugInfo(KalvoOnLibraryDebugInfoCallback callback);
/* The callback can also run on the application's thread, inside KalvoInit, KalvoStart or
   KalvoExit. Lines written under the library's lock reach it only after the lock is let go, so it
   may issue commands. It gets "KalvoExit() started..." but not "KalvoExit() finished...", which is
   written after the registry is deleted. */
KALVO_API void KalvoRegisterOnLibraryDebugPrint(KalvoOnLibraryDebugPrintCallback callback);
/* Commands look a dongle up by its serial, so a handler that answers with a command has to pass
   the second argument, not the device id in front of it. */
KALVO_API void KalvoRegisterOnTolvarDeviceConnect(KalvoOnTolvarDeviceConnectCallback callback);
KALVO_API void KalvoRegisterOnDongleChannel(KalvoOnDongleChannelCallback callback);
KALVO_API void KalvoRegisterOnGloveSensorTimeout(KalvoOnGloveSensorTimeoutCallback callback);
KALVO_API void KalvoRegisterOnGloveSensorStalled(KalvoOnGloveSensorStalledCallback callback);
/* The handler runs on a library thread, where KalvoExit and KalvoStart are refused yet still
   return KALVO_OK; to restart the library after an error, signal the application thread and do it
   there. */
KALVO_API void KalvoRegisterOnGloveErrorResponse(KalvoOnGloveErrorResponseCallback callback);

#endif
