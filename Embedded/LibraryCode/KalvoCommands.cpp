// The exported command functions: look the dongle up, hold it for the call,
// ask it for one operation. Range checks, retries and log lines belong to the
// operations. No lock of their own; any thread.

#include <memory>

#include "Embedded/LibraryCode/IDevice.h"
#include "Embedded/LibraryCode/KalvoApi.h"
#include "Embedded/base/LibraryLog.h"
#include "Embedded/LibraryCode/LibraryState.h"

namespace
{
// Runs `operation` on the dongle with this serial while holding it;
// KALVO_DEVICE_NOT_FOUND when there is none (also while KalvoExit runs);
// KALVO_UNSPECIFIED_ERROR in a child of fork() made while the library was in
// use (caller: the export, for the refusal line).
template <typename Operation>
int onDongle(const char* caller, uint32_t serial, Operation operation) noexcept
{
    // This check comes before the lookup, so a refused child gets its answer without asking for a
    // device. It also stands outside the try block, and onDongle is noexcept, so an exception from
    // it would end the process instead of becoming an error code.
    if (kalvoRefusedInForkedChild(caller))
        return KALVO_UNSPECIFIED_ERROR;
    // The exports are declared extern "C" and onDongle is noexcept, so an exception that got past
    // this block would call std::terminate in the host application. The block covers both the
    // lookup and the operation.
    try
    {
        // This local shared_ptr is what holds the dongle: the object lives at least until the
        // operation has returned, even if another thread makes the library drop its own reference
        // meanwhile. If this turns out to be the last reference, the device is destroyed here, on
        // the caller's thread. The const applies to the pointer only, so operations may still
        // change the device.
        const std::shared_ptr<IDevice> device = kalvoFindDevice(serial);
        // An empty pointer must be answered before the dereference below. The lookup also comes
        // before the operation looks at its arguments, so an unknown serial combined with a bad
        // argument gives KALVO_DEVICE_NOT_FOUND, not KALVO_BAD_PARAMETER.
        if (!device)
            return KALVO_DEVICE_NOT_FOUND;
        // The operation's code goes back unchanged, and it is computed before `device` is
        // released. The reference is only covered for the length of this call, so an operation
        // must not store it for later.
        return operation(*device);
    }
    catch (...)
    {
        // Only exceptions lead here; an error code returned by an operation passes through without
        // this line. The serial is printed as eight upper-case hex digits, so 0x1A2B appears as
        // 00001A2B.
        debug_printf_console(KALVO_LOG_ERROR, "Kalvo command for %08X failed unexpectedly\n", serial);
        // This is the same code as for the refused child, so the caller cannot tell the two apart
        // by the result. It also does not say how far the operation got before it threw.
        return KALVO_UNSPECIFIED_ERROR;
    }
}
} // namespace

// Dongle commands.

KALVO_API int KalvoDongleRequestInfo(uint32_t serial)
{
    // __func__ is passed as an argument outside the lambda on purpose: there it names the export,
    // while inside the lambda it would name the lambda's call operator. The exports below follow
    // the same pattern, so a new one should too.
    return onDongle(__func__, serial, [](IDevice& d) { return d.dongleRequestInfo(); });
}
KALVO_API int KalvoDongleReqConnectedList(uint32_t serial)
{
    return onDongle(__func__, serial, [](IDevice& d) { return d.requestConnectedList(); });
}
KALVO_API int KalvoDongleReqBoardType(uint32_t serial)
{
    return onDongle(__func__, serial, [](IDevice& d) { return d.dongleReqBoardType(); });
}
KALVO_API int KalvoDongleReqChannel(uint32_t serial)
{
    return onDongle(__func__, serial, [](IDevice& d) { return d.dongleReqChannel(); });
}
KALVO_API int KalvoDongleReqPoweronMinutes(uint32_t serial)
{
    return onDongle(__func__, serial, [](IDevice& d) { return d.dongleReqPoweronMinutes(); });
}
KALVO_API int KalvoDongleReqSampleCount(uint32_t serial)
{
    return onDongle(__func__, serial, [](IDevice& d) { return d.dongleGetBandScanSampleCount(); });
}
KALVO_API int KalvoDongleReqSanityCheck(uint32_t serial)
{
    return onDongle(__func__, serial, [](IDevice& d) { return d.dongleReqSanityCheck(); });
}
KALVO_API int KalvoDongleRequestBuild(uint32_t serial)
{
    return onDongle(__func__, serial, [](IDevice& d) { return d.dongleRequestBuild(); });
}
KALVO_API int KalvoEnterBootloader(uint32_t serial)
{
    return onDongle(__func__, serial, [](IDevice& d) { return d.enterBootloader(); });
}
KALVO_API uint32_t KalvoGetSlaveID(uint32_t serial)
{
    // Zero is the answer on each path where the lambda does not finish: no such dongle, a refused
    // forked child, or an exception. It must be set before the call because onDongle may return
    // without running the lambda.
    uint32_t slave = 0;
    // Captured by reference so that the lambda can write `slave`; this works because onDongle runs
    // the lambda before it returns and does not keep it. The result code is dropped, since the
    // return value of this export carries the serial instead.
    onDongle(__func__, serial, [&](IDevice& d) {
        slave = d.getSlaveID();
        // Gives onDongle a result to return; the useful value has already left through `slave`.
        return KALVO_OK;
    });
    return slave;
}
KALVO_API int KalvoDongleSetChannel(uint32_t serial, uint8_t channel)
{
    // The channel is forwarded as it is, so 36 reaches the operation and is refused there. The
    // uint8_t parameter narrows earlier than that: a caller's 256 arrives here as 0, which the
    // range check cannot tell from a real channel 0.
    return onDongle(__func__, serial, [=](IDevice& d) { return d.dongleSetChannel(channel); });
}
KALVO_API int KalvoDongleSetSampleCount(uint32_t serial, uint8_t sampleCount)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.dongleSetBandScanSampleCount(sampleCount); });
}
KALVO_API int KalvoDongleSetBoardType(uint32_t serial, uint32_t boardType)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.dongleSetBoardType(boardType); });
}
KALVO_API int KalvoDongleViewChannelScanResults(uint32_t serial, bool on)
{
    // The export and the operation have different names: viewing the scan results is done by
    // switching the band scan on or off.
    return onDongle(__func__, serial, [=](IDevice& d) { return d.dongleEnableBandScan(on); });
}
KALVO_API int KalvoDongleViewAdvertisements(uint32_t serial, bool on)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.viewAdvertisements(on); });
}
KALVO_API int KalvoDongleViewRxPower(uint32_t serial, bool on)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.viewRxPower(on); });
}
KALVO_API int KalvoDonglePairGlove(uint32_t serial, uint32_t gloveId)
{
    // The glove is named by its own id here and in the disconnect call, not by a hand as in the
    // glove commands further down.
    return onDongle(__func__, serial, [=](IDevice& d) { return d.pairGlove(gloveId); });
}
KALVO_API int KalvoDongleDisconnectGlove(uint32_t serial, uint32_t gloveId)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.disconnectGlove(gloveId); });
}
KALVO_API int KalvoGloveSetGloveRequestRetryCount(uint32_t serial, int32_t retryCount)
{
    return onDongle(__func__, serial, [=](IDevice& d) {
        // No result is taken from this setter, so KALVO_OK is supplied by hand and means that the
        // dongle was found and the call did not throw. Zero and negative counts are passed on
        // unchanged.
        d.setGloveRequestRetryCount(retryCount);
        return KALVO_OK;
    });
}

// Glove commands.

KALVO_API int KalvoGloveRequestInfo(uint32_t serial, uint8_t hand)
{
    // `hand` is not compared with KALVO_HAND_LEFT or KALVO_HAND_RIGHT at this level, here or in
    // the other glove commands; another value travels on to the operation.
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveRequestInfo(hand); });
}
KALVO_API int KalvoGloveReqBoardType(uint32_t serial, uint8_t hand)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveReqBoardType(hand); });
}
KALVO_API int KalvoGloveReqPoweronMinutes(uint32_t serial, uint8_t hand)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveReqPoweronMinutes(hand); });
}
KALVO_API int KalvoGloveReqHapticCapabilities(uint32_t serial, uint8_t hand)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveReqHapticCapabilities(hand); });
}
KALVO_API int KalvoGloveReqSanityCheck(uint32_t serial, uint8_t hand)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveReqSanityCheck(hand); });
}
KALVO_API int KalvoGloveReqFlexCalibrationData(uint32_t serial, uint8_t hand)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveReqFlexCalibrationData(hand); });
}
KALVO_API int KalvoGloveReqGloveImpactDetectionSettings(uint32_t serial, uint8_t hand)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveReqGloveImpactDetectionSettings(hand); });
}
KALVO_API int KalvoGloveReqLraSettingsFlagData(uint32_t serial, uint8_t hand)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveReqLraSettingsFlagData(hand); });
}
KALVO_API int KalvoGloveRequestImusCalibrationInfo(uint32_t serial, uint8_t hand)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveRequestImusCalibrationInfo(hand); });
}
KALVO_API int KalvoGloveRequestLraSequencesAvailable(uint32_t serial, uint8_t hand)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveRequestLraSequencesAvailable(hand); });
}
KALVO_API int KalvoGloveRequestFrame(uint32_t serial, uint8_t hand)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveRequestFrame(hand); });
}
KALVO_API int KalvoGloveRequestBuild(uint32_t serial, uint8_t hand)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveRequestBuild(hand); });
}
KALVO_API int KalvoGloveEasyCalibrationBegin(uint32_t serial, uint8_t hand)
{
    // The calibration steps are separate exports, and nothing here enforces their order. Each one
    // looks the dongle up again, so a later step can return KALVO_DEVICE_NOT_FOUND although this
    // one succeeded.
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveEasyCalibrationBegin(hand); });
}
KALVO_API int KalvoGloveEasyCalibrationEnd(uint32_t serial, uint8_t hand)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveEasyCalibrationEnd(hand); });
}
KALVO_API int KalvoGloveEasyCalibrationStore(uint32_t serial, uint8_t hand)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveEasyCalibrationStore(hand); });
}
KALVO_API int KalvoGloveEasyCalibrationCaptureLow(uint32_t serial, uint8_t hand, uint16_t fingerMask)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveEasyCalibrationCaptureLow(hand, fingerMask); });
}
KALVO_API int KalvoGloveEasyCalibrationCaptureHigh(uint32_t serial, uint8_t hand, uint16_t fingerMask)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveEasyCalibrationCaptureHigh(hand, fingerMask); });
}
KALVO_API int KalvoGloveSetFlexCalibrationData(uint32_t serial, uint8_t hand, uint32_t v0, uint32_t v1, uint32_t v2,
    uint32_t v3, uint32_t v4, uint32_t v5, uint32_t v6, uint32_t v7, uint32_t v8, uint32_t v9, uint32_t v10,
    uint32_t v11, uint32_t v12, uint32_t v13, uint32_t v14, uint32_t v15, uint32_t v16, uint32_t v17, uint32_t v18,
    uint32_t v19)
{
    return onDongle(__func__, serial, [=](IDevice& d) {
        // The twenty values are matched by position and share one type, so the compiler would not
        // notice two of them swapped. Keep the order the same in the header, the parameter list
        // and this call.
        return d.gloveSetFlexCalibrationData(
            hand, v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15, v16, v17, v18, v19);
    });
}
KALVO_API int KalvoGloveFlexSetFilter(uint32_t serial, uint8_t hand, uint8_t filter)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveFlexSetFilter(hand, filter); });
}
KALVO_API int KalvoGloveFlexSetAvg(uint32_t serial, uint8_t hand, uint8_t count)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveFlexSetAvg(hand, count); });
}
KALVO_API int KalvoGloveImusCalibration(uint32_t serial, uint8_t hand, bool on)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveImusCalibration(hand, on); });
}
KALVO_API int KalvoGloveImusCalibrationStore(uint32_t serial, uint8_t hand)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveImusCalibrationStore(hand); });
}
KALVO_API int KalvoGloveImusCalibrationReset(uint32_t serial, uint8_t hand)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveImusCalibrationReset(hand); });
}
KALVO_API int KalvoGloveSetLRAs(uint32_t serial, uint8_t hand, uint8_t m0, uint8_t m1, uint8_t m2, uint8_t m3,
    uint8_t m4)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveSetLRAs(hand, m0, m1, m2, m3, m4); });
}
KALVO_API int KalvoGloveSetDorvik(uint32_t serial, uint8_t hand, uint16_t first, uint16_t second)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveSetDorvik(hand, first, second); });
}
KALVO_API int KalvoGloveCalibrateLRAs(uint32_t serial, uint8_t hand)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveCalibrateLRAs(hand); });
}
KALVO_API int KalvoGloveSetLraSettingsFlagData(uint32_t serial, uint8_t hand, int32_t flags)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveSetLraSettingsFlagData(hand, flags); });
}
KALVO_API int KalvoGloveStoreLraSequence(uint32_t serial, uint8_t hand, uint32_t a, uint32_t b, uint32_t byteCount,
    uint8_t* data)
{
    // The capture copies the pointer, not the bytes behind it, so the operation reads the caller's
    // own buffer. The length and null checks are made by the operation, after the dongle has been
    // found.
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveStoreLraSequence(hand, a, b, byteCount, data); });
}
KALVO_API int KalvoGlovePlayLraSequence(uint32_t serial, uint8_t hand, uint32_t a, uint32_t b, uint8_t c)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.glovePlayLraSequence(hand, a, b, c); });
}
KALVO_API int KalvoGloveClearLraSequence(uint32_t serial, uint8_t hand, uint32_t a)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveClearLraSequence(hand, a); });
}
KALVO_API int KalvoGloveSetLedColourRGB8(uint32_t serial, uint8_t hand, uint8_t red, uint8_t green, uint8_t blue)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveSetLedColourRGB8(hand, red, green, blue); });
}
KALVO_API int KalvoGloveSetGloveImpactDetectionSettings(uint32_t serial, uint8_t hand, uint8_t a, uint8_t b, bool c)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveSetGloveImpactDetectionSettings(hand, a, b, c); });
}
KALVO_API int KalvoGloveSetBoardType(uint32_t serial, uint8_t hand, uint32_t boardType)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveSetBoardType(hand, boardType); });
}
KALVO_API int KalvoGloveStartRecord(uint32_t serial, uint8_t hand, int64_t time)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveStartRecord(hand, time); });
}
KALVO_API int KalvoGloveStopRecord(uint32_t serial, uint8_t hand)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveStopRecord(hand); });
}
KALVO_API int KalvoGloveResetRecordIndex(uint32_t serial, uint8_t hand)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveResetRecordIndex(hand); });
}
KALVO_API int KalvoGloveSetViewTxStats(uint32_t serial, uint8_t hand, bool on)
{
    // The operation behind this export is called gloveSetTxStats, without the "View" of the
    // exported name.
    return onDongle(__func__, serial, [=](IDevice& d) { return d.gloveSetTxStats(hand, on); });
}

// Sensor-board and full-body commands.

KALVO_API int KalvoBrennSetRunning(uint32_t serial, uint8_t hand, bool running)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.brennSetRunning(hand, running); });
}
KALVO_API int KalvoBrennSetSensorEnabled(uint32_t serial, uint8_t hand, bool s0, bool s1, bool s2, bool s3, bool s4)
{
    // The five flags are matched by position, and as they are all bool a swapped pair would still
    // compile.
    return onDongle(__func__, serial, [=](IDevice& d) { return d.brennSetSensorEnabled(hand, s0, s1, s2, s3, s4); });
}
KALVO_API int KalvoBrennSetGain(uint32_t serial, uint8_t hand, uint8_t g0, uint8_t g1, uint8_t g2, uint8_t g3,
    uint8_t g4, uint8_t g5, uint8_t g6, uint8_t g7, uint8_t g8, uint8_t g9, uint8_t g10, uint8_t g11, uint8_t g12,
    uint8_t g13, uint8_t g14)
{
    // Three runs of five (one per column) into five rows of three.
    const uint8_t runs[15] = {g0, g1, g2, g3, g4, g5, g6, g7, g8, g9, g10, g11, g12, g13, g14};
    // Left uninitialised because the loops below write all 5 * 3 = 15 cells before the array is
    // used.
    uint8_t gains[5][3];
    // The index 5 * column + row picks the run by column and the place within it by row. Row 0
    // becomes g0, g5, g10; row 1, column 2 takes runs[11], which is g11; the last cell, row 4,
    // column 2, takes runs[14].
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 3; ++column)
            gains[row][column] = runs[5 * column + row];
    // Captured by reference, so the operation works on this local array and not on a copy. The
    // array disappears when the export returns, so the operation must not keep a pointer to it.
    return onDongle(__func__, serial, [&](IDevice& d) { return d.brennSetGain(hand, gains); });
}
KALVO_API int KalvoBrennSetSourceFreq(uint32_t serial, uint8_t hand, uint32_t a, uint32_t b, uint32_t c)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.brennSetSourceFreq(hand, a, b, c); });
}
KALVO_API int KalvoBrennSetFilter(uint32_t serial, uint8_t hand, bool on)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.brennSetFilter(hand, on); });
}
KALVO_API int KalvoBrennSetLbt(uint32_t serial, uint8_t hand, bool on)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.brennSetLbt(hand, on); });
}
KALVO_API int KalvoBrennSetLbtBoundaries(uint32_t serial, uint8_t hand, int32_t a, int32_t b)
{
    // Both boundaries are signed and go on in the order given; they are not compared or swapped
    // here.
    return onDongle(__func__, serial, [=](IDevice& d) { return d.brennSetLbtBoundaries(hand, a, b); });
}
KALVO_API int KalvoBrennSetSine(uint32_t serial, uint8_t hand, int32_t a, int32_t b, bool c)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.brennSetSine(hand, a, b, c); });
}
KALVO_API int KalvoBrennSetPhase(uint32_t serial, uint8_t hand, int32_t a, int32_t b, bool c)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.brennSetPhase(hand, a, b, c); });
}
KALVO_API int KalvoBrennSetFingerscale(uint32_t serial, uint8_t hand, uint16_t base, uint8_t* scaleBytes)
{
    // Only the pointer is captured, and no length goes with it, so the buffer size cannot be
    // checked from the arguments. The caller must provide five readable bytes that stay valid
    // until the call returns.
    return onDongle(__func__, serial, [=](IDevice& d) { return d.brennSetFingerscale(hand, base, scaleBytes); });
}
KALVO_API int KalvoBrennReqFingerscale(uint32_t serial, uint8_t hand)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.brennReqFingerscale(hand); });
}
KALVO_API int KalvoBrennReqSanityCheck(uint32_t serial, uint8_t hand)
{
    return onDongle(__func__, serial, [=](IDevice& d) { return d.brennReqSanityCheck(hand); });
}
KALVO_API int KalvoWendraSanityCheck(uint32_t serial, uint8_t a, uint32_t b, uint8_t c)
{
    // Unlike the Brenn calls above, this one has no `hand` parameter; its three values are
    // forwarded in the order they were given.
    return onDongle(__func__, serial, [=](IDevice& d) { return d.wendraSanityCheck(a, b, c); });
}
