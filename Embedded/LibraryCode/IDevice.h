/*
 * Defines the result codes and the abstract interface through which a dongle is driven, whatever
 * its revision. Calls are dispatched virtually: an override does the work, and a method left alone
 * returns a fixed code without touching hardware, so callers can try an operation and read from
 * the result whether it is supported. A linked output device is reached through this same
 * interface, which lets one dongle hand a glove request on to another. The class holds no data, so
 * locking and state belong to the implementations.
 */
#pragma once

#include <cstdint>

// Result codes of the library as the dongles return them (the public names
// live in KalvoApi.h, which checks that both agree); the default bodies below
// return the last two.
#define KALVO_IDEVICE_OK 0
// The revision E sender also returns this number when a transfer cannot be allocated.
#define KALVO_IDEVICE_UNSPECIFIED_ERROR (-1)
// Shares its number with the sender's result for a stopped or aborting device, so -3 from a
// request does not always mean that a glove is missing.
#define KALVO_IDEVICE_DEVICE_NOT_FOUND (-3)
// For arguments refused before anything is sent, such as a hand that is neither 2 nor 3.
#define KALVO_IDEVICE_BAD_PARAMETER (-5)
// In revision E this is returned once the retries are used up, so the call may have lasted several
// waits.
#define KALVO_IDEVICE_TIMEOUT (-6)
// A glove's answer can carry this number too; revision E then sends the request again while
// retries are left.
#define KALVO_IDEVICE_NOT_IMPLEMENTED (-2)
// Also what revision E returns when the addressed role is absent or speaks another protocol, so it
// is not proof that an operation lacks an override.
#define KALVO_IDEVICE_WRONG_TYPE (-4)

// One receiver dongle of either revision. The exported commands call its
// operations; a revision overrides what its dongles understand and inherits
// the default of everything else: -2 (not implemented) or -4 (wrong type).
// Glove operations take the hand number (2 left, 3 right). A request returns
// once it has been sent (or failed); its answer arrives as an ICallbacks event.
// The operations are declared in their fixed slot order.
// Threads: any thread may call an operation; an implementation guards its own
// state (see the revisions).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
class IDevice
{
public:
    // 0 unless overridden; unlike the operations, this returns a value and not a result code.
    virtual uint32_t getSlaveID() { return 0; }
    virtual int enterBootloader() { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    // Has no default, like the serial number and the firmware version below: a revision that
    // leaves one of them out cannot be instantiated.
    virtual uint8_t getDeviceGeneration() = 0;
    virtual uint32_t getSerial() = 0;
    virtual int dongleSetBoardType(uint32_t boardType) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int dongleReqBoardType() { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int dongleReqPoweronMinutes() { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual uint16_t getFirmwareVersion() = 0;
    virtual int gloveImusCalibration(uint8_t hand, bool on) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int gloveImusCalibrationStore(uint8_t hand) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int gloveImusCalibrationReset(uint8_t hand) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int gloveEasyCalibrationBegin(uint8_t hand) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int gloveEasyCalibrationEnd(uint8_t hand) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int gloveEasyCalibrationStore(uint8_t hand) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    // Bits of the mask are not checked at this level; an implementation receives all 16.
    virtual int gloveEasyCalibrationCaptureLow(uint8_t hand, uint16_t fingerMask) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int gloveEasyCalibrationCaptureHigh(uint8_t hand, uint16_t fingerMask) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int gloveFlexSetFilter(uint8_t hand, uint8_t value) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int gloveFlexSetAvg(uint8_t hand, uint8_t value) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int gloveSetLedColourRGB8(uint8_t hand, uint8_t red, uint8_t green, uint8_t blue)
    {
        return KALVO_IDEVICE_NOT_IMPLEMENTED;
    }
    // Revision E passes this to a linked output device and returns that device's result, so this
    // -2 can reach the caller of a dongle that does implement it.
    virtual int gloveSetDorvik(uint8_t hand, uint16_t first, uint16_t second) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int gloveStartRecord(uint8_t hand, int64_t value) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int gloveStopRecord(uint8_t hand) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int gloveResetRecordIndex(uint8_t hand) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int gloveRequestFrame(uint8_t hand) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int gloveRequestInfo(uint8_t hand) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int gloveReqBoardType(uint8_t hand) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int gloveReqPoweronMinutes(uint8_t hand) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int gloveReqHapticCapabilities(uint8_t hand) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int gloveRequestBuild(uint8_t hand) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int gloveRequestImusCalibrationInfo(uint8_t hand) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int gloveReqFlexCalibrationData(uint8_t hand) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    // Sent to both devices by revision E, as are the three operations that follow; the default -2
    // of an output device surfaces only when the first device's own send returned 0.
    virtual int gloveReqSanityCheck(uint8_t hand) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int brennReqSanityCheck(uint8_t hand) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int gloveReqLraSettingsFlagData(uint8_t hand) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int gloveSetLraSettingsFlagData(uint8_t hand, int32_t flags) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    // Twenty separate values instead of an array; their position is their only identity, so an
    // override must keep the order.
    virtual int gloveSetFlexCalibrationData(uint8_t hand, uint32_t v0, uint32_t v1, uint32_t v2, uint32_t v3,
        uint32_t v4, uint32_t v5, uint32_t v6, uint32_t v7, uint32_t v8, uint32_t v9, uint32_t v10, uint32_t v11,
        uint32_t v12, uint32_t v13, uint32_t v14, uint32_t v15, uint32_t v16, uint32_t v17, uint32_t v18, uint32_t v19)
    {
        return KALVO_IDEVICE_NOT_IMPLEMENTED;
    }
    virtual int dongleRequestInfo() { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int gloveSetBoardType(uint8_t hand, uint32_t boardType) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int gloveCalibrateLRAs(uint8_t hand) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    // One byte each for m0 to m4, in this order.
    virtual int gloveSetLRAs(uint8_t hand, uint8_t m0, uint8_t m1, uint8_t m2, uint8_t m3, uint8_t m4)
    {
        return KALVO_IDEVICE_NOT_IMPLEMENTED;
    }
    // Revision E also calls this on a linked output device ahead of some dongle requests and
    // ignores the result, so the default does no harm there.
    virtual int dongleReqSanityCheck() { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int gloveSetGloveImpactDetectionSettings(uint8_t hand, uint8_t a, uint8_t b, bool c)
    {
        return KALVO_IDEVICE_NOT_IMPLEMENTED;
    }
    // Every revision answers this one itself: it has no default.
    virtual int gloveReqGloveImpactDetectionSettings(uint8_t hand) = 0;
    // Without overrides the pair is constant: the setter below ignores its argument and this goes
    // on returning 1. In revision E a count of 1 means one repeat after the first send.
    virtual int getGloveRequestRetryCount() { return 1; }
    virtual void setGloveRequestRetryCount(int32_t count) {}
    // The dongle list and channel operations default to wrong type, not to not implemented.
    virtual int viewAdvertisements(bool on) { return KALVO_IDEVICE_WRONG_TYPE; }
    virtual int requestConnectedList() { return KALVO_IDEVICE_WRONG_TYPE; }
    virtual int requestIgnoredList() { return KALVO_IDEVICE_WRONG_TYPE; }
    virtual int unignoreGlove(uint32_t gloveId) { return KALVO_IDEVICE_WRONG_TYPE; }
    // Pairing and disconnecting default to -2, while their neighbours give -4; code that tests for
    // an unsupported operation must accept both.
    virtual int pairGlove(uint32_t gloveId) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int disconnectGlove(uint32_t gloveId) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int dongleSetChannel(uint8_t channel) { return KALVO_IDEVICE_WRONG_TYPE; }
    virtual int dongleReqChannel() { return KALVO_IDEVICE_WRONG_TYPE; }
    virtual int dongleEnableBandScan(bool on) { return KALVO_IDEVICE_WRONG_TYPE; }
    virtual int dongleSetBandScanSampleCount(uint8_t count) { return KALVO_IDEVICE_WRONG_TYPE; }
    // The count is not the return value: this returns a result code, and the answer comes as an
    // event.
    virtual int dongleGetBandScanSampleCount() { return KALVO_IDEVICE_WRONG_TYPE; }
    virtual int brennSetRunning(uint8_t hand, bool running) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int brennSetFilter(uint8_t hand, bool on) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    // Five rows of three gain bytes.
    virtual int brennSetGain(uint8_t hand, uint8_t (*gains)[3]) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int brennSetSourceFreq(uint8_t hand, uint32_t a, uint32_t b, uint32_t c)
    {
        return KALVO_IDEVICE_NOT_IMPLEMENTED;
    }
    virtual int brennSetLbt(uint8_t hand, bool on) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int brennSetLbtBoundaries(uint8_t hand, int32_t a, int32_t b) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int brennSetSensorEnabled(uint8_t hand, bool s0, bool s1, bool s2, bool s3, bool s4)
    {
        return KALVO_IDEVICE_NOT_IMPLEMENTED;
    }
    virtual int brennSetSine(uint8_t hand, int32_t a, int32_t b, bool c) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    virtual int brennSetPhase(uint8_t hand, int32_t a, int32_t b, bool c) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    // Five scale bytes.
    virtual int brennSetFingerscale(uint8_t hand, uint16_t base, uint8_t* scaleBytes)
    {
        return KALVO_IDEVICE_NOT_IMPLEMENTED;
    }
    virtual int brennReqFingerscale(uint8_t hand) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    // The one sensor-board operation whose default is wrong type; the others above return not
    // implemented.
    virtual int brennStartCalibrate(uint8_t hand) { return KALVO_IDEVICE_WRONG_TYPE; }
    virtual int gloveSetTxStats(uint8_t hand, bool on) { return KALVO_IDEVICE_WRONG_TYPE; }
    virtual int viewRxPower(bool on) { return KALVO_IDEVICE_WRONG_TYPE; }
    // byteCount gives the length of data. Revision E refuses null and blocks too large for one
    // request before it forwards the call.
    virtual int gloveStoreLraSequence(uint8_t hand, uint32_t a, uint32_t b, uint32_t byteCount, uint8_t* data)
    {
        return KALVO_IDEVICE_WRONG_TYPE;
    }
    virtual int gloveRequestLraSequencesAvailable(uint8_t hand) { return KALVO_IDEVICE_WRONG_TYPE; }
    virtual int glovePlayLraSequence(uint8_t hand, uint32_t a, uint32_t b, uint8_t c) { return KALVO_IDEVICE_WRONG_TYPE; }
    virtual int gloveClearLraSequence(uint8_t hand, uint32_t a) { return KALVO_IDEVICE_WRONG_TYPE; }
    virtual int dongleRequestBuild() { return KALVO_IDEVICE_WRONG_TYPE; }
    // Defaults to true, so a revision that does not override it reports a connection without
    // checking one.
    virtual bool getTolvarConnected() { return true; }
    virtual int wendraSanityCheck(uint8_t a, uint32_t b, uint8_t c) { return KALVO_IDEVICE_WRONG_TYPE; }
    // Virtual, so deleting through an IDevice pointer runs the destructor of the actual revision.
    // Its place among the operations matters too: moving it would shift the table slots of the
    // methods after it.
    virtual ~IDevice() = default;
    virtual int gloveSetSensorTiming(uint8_t hand, uint32_t a, uint32_t b) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    // A different operation from gloveReqGloveImpactDetectionSettings above, with an extra
    // argument and a default; overriding one does not provide the other.
    virtual int gloveReqImpactDetectionSettings(uint8_t hand, uint32_t a) { return KALVO_IDEVICE_NOT_IMPLEMENTED; }
    // Second stage of initialisation, run once by the manager after it has
    // registered the dongle; false makes the manager remove it again.
    virtual bool init() { return true; }
};
#pragma GCC diagnostic pop
