// The glove, sensor-board, LRA and dongle requests of the current revision:
// the checks and forwarding of each operation; the bytes come from
// GloveRequests and DongleRequests. Any thread (see DeviceRevE).

#include <cstring>

#include "Embedded/LibraryCode/DeviceRevE.h"
#include "Embedded/base/ICallbacks.h"
#include "Embedded/LibraryCode/KalvoApi.h"
#include "Embedded/base/LibraryLog.h"

namespace
{
// Highest stored firmware at which gloveSetLRAs still refuses a dongle that has no haptic glove.
// The comparison includes the limit: 0x4FF is refused and 0x500 is the first to pass.
constexpr uint16_t s_LastFirmwareWithoutLraLevels = 0x4FF;
} // namespace

// ---------------------------------------------------------------------------
// Helpers.

int DeviceRevE::sendGlove(uint8_t hand, reve_glove_request_t request)
{
    // The parameter is this call's own copy, so its address stays valid while transmitRequest
    // sends, waits and perhaps sends the same bytes again. The pointer type picks the glove
    // overload.
    return transmitRequest(hand, &request);
}

// Callers need no role check of their own: transmitRequest answers wrong type when neither dongle
// role is present.
int DeviceRevE::sendDongle(reve_dongle_request_t request)
{
    return transmitRequest(&request);
}

// True means the caller must stop and return KALVO_BAD_PARAMETER; the log line is already written,
// with the operation's name in it. With the hand numbers 2 and 3, a hand of 0 or 1 is refused.
// Presence of a glove on that hand is not looked at here.
bool DeviceRevE::handRefused(uint8_t hand, const char* operation)
{
    if (hand == HAND_LEFT || hand == HAND_RIGHT)
        return false;
    debug_printf(KALVO_LOG_ERROR, "%s: invalid hand %d\n", operation, hand);
    return true;
}

// Looks at both hands, not the one a request is for. With only a right sensor glove present, a
// request for the left passes this test and is then refused by transmitRequest, which checks the
// role of the hand itself.
bool DeviceRevE::hasSensorGlove() const
{
    return m_rolePresent[SensorLeft] || m_rolePresent[SensorRight];
}

bool DeviceRevE::hasHapticGlove() const
{
    return m_rolePresent[HapticLeft] || m_rolePresent[HapticRight];
}

// Picks the target for a request that names no hand. Left wins when both hands have a glove, and
// sensor and haptic roles count alike. 0 can stand for no glove because the hands are numbered 2
// and 3.
uint8_t DeviceRevE::firstGloveHand() const
{
    if (m_rolePresent[SensorLeft] || m_rolePresent[HapticLeft])
        return HAND_LEFT;
    if (m_rolePresent[SensorRight] || m_rolePresent[HapticRight])
        return HAND_RIGHT;
    return 0;
}

// The linked output device's operation first, then this device's request:
// this device's result unless it is 0, then the output device's.
template <typename Send>
int DeviceRevE::sendToBoth(uint8_t hand, Send send, const reve_glove_request_t& request)
{
    // Starts as OK so that without a linked output device the own result alone decides.
    int outputResult = KALVO_OK;
    // The shared pointer lives until the end of the if statement, so the output device cannot be
    // destroyed during the call. Its result is kept, not acted on: a failure there does not stop
    // the own send below.
    if (const std::shared_ptr<IDevice> output = linkedOutputDevice())
        outputResult = send(*output);
    const int own = sendGlove(hand, request);
    // With own 0 and output -6 the caller gets -6; with own -4 and output -6 it gets -4, and the
    // output device's failure is not reported.
    return own != KALVO_OK ? own : outputResult;
}

// The linked output device checks itself first; the result is this device's
// own send (a failed send is reported, not hidden behind the output device).
int DeviceRevE::sendWithOutputSanityCheck(const reve_dongle_request_t& request)
{
    // The result of the check is dropped on purpose, so a failing or silent output device neither
    // blocks nor changes the send below.
    if (const std::shared_ptr<IDevice> output = linkedOutputDevice())
        output->dongleReqSanityCheck();
    return sendDongle(request);
}

// ---------------------------------------------------------------------------
// Dongle requests.

int DeviceRevE::enterBootloader()
{
    // A dongle role takes precedence: the glove is addressed only when this device has no dongle
    // role, that is, when the glove itself is what is connected. A caller with both present
    // therefore reaches the dongle, not the glove.
    if (m_rolePresent[SensorDongle] || m_rolePresent[HapticDongle])
        return sendDongle(DongleRequests::enterBootloader());
    const uint8_t hand = firstGloveHand();
    if (!hand)
        return KALVO_DEVICE_WRONG_TYPE;
    return sendGlove(hand, GloveRequests::enterBootloader());
}

// Routes like enterBootloader, dongle first and then the first glove hand, but reports not found
// instead of wrong type when there is neither. Callers that compare result codes must keep the two
// apart.
int DeviceRevE::wendraSanityCheck(uint8_t a, uint32_t b, uint8_t c)
{
    if (m_rolePresent[SensorDongle] || m_rolePresent[HapticDongle])
        return sendDongle(DongleRequests::wendraSanityCheck(a, b, c));
    const uint8_t hand = firstGloveHand();
    if (!hand)
        return KALVO_DEVICE_NOT_FOUND;
    return sendGlove(hand, GloveRequests::wendraSanityCheck(a, b, c));
}

int DeviceRevE::dongleSetBoardType(uint32_t boardType)
{
    // The board type goes to this device alone. A linked output device gets a sanity check
    // request, not the new type.
    return sendWithOutputSanityCheck(DongleRequests::setDongleBoardType(boardType));
}

int DeviceRevE::dongleReqBoardType()
{
    return sendWithOutputSanityCheck(DongleRequests::reqBoardType());
}

int DeviceRevE::dongleReqSanityCheck()
{
    return sendWithOutputSanityCheck(DongleRequests::reqSanityCheck());
}

// Unlike the three requests above, this one and the dongle requests that follow leave a linked
// output device alone.
int DeviceRevE::dongleReqPoweronMinutes()
{
    return sendDongle(DongleRequests::reqPoweronMinutes());
}

int DeviceRevE::dongleRequestInfo()
{
    return sendDongle(DongleRequests::requestInfo());
}

int DeviceRevE::viewAdvertisements(bool on)
{
    return sendDongle(DongleRequests::viewAdvertisements(on));
}

int DeviceRevE::requestConnectedList()
{
    return sendDongle(DongleRequests::requestConnectedList());
}

int DeviceRevE::requestIgnoredList()
{
    return sendDongle(DongleRequests::requestIgnoredList());
}

// The id is passed on as given; it is not compared with a list of ignored or connected gloves
// here, so an unknown id still produces a request.
int DeviceRevE::unignoreGlove(uint32_t gloveId)
{
    return sendDongle(DongleRequests::unignoreGlove(gloveId));
}

int DeviceRevE::pairGlove(uint32_t gloveId)
{
    return sendDongle(DongleRequests::pairGlove(gloveId));
}

int DeviceRevE::disconnectGlove(uint32_t gloveId)
{
    return sendDongle(DongleRequests::disconnectGlove(gloveId));
}

int DeviceRevE::dongleSetChannel(uint8_t channel)
{
    // The limit itself is a valid channel; only values above it are refused, before a request is
    // built.
    if (channel > DongleRequests::s_MaxChannel)
    {
        debug_printf(KALVO_LOG_ERROR, "dongleSetChannel: channel %d is above %d\n", channel,
            DongleRequests::s_MaxChannel);
        return KALVO_BAD_PARAMETER;
    }
    // The builder also takes the firmware version held by the inbox, so the request depends on
    // what has been received from the dongle so far. For a channel change the result is the
    // dongle's answer, not just the success of the send.
    return sendDongle(DongleRequests::setChannel(channel, m_inbox.storedFirmware()));
}

int DeviceRevE::dongleReqChannel()
{
    return sendDongle(DongleRequests::reqChannel());
}

int DeviceRevE::dongleEnableBandScan(bool on)
{
    return sendDongle(DongleRequests::enableBandScan(on));
}

// No range check: counts from 0 to 255 go out unchanged.
int DeviceRevE::dongleSetBandScanSampleCount(uint8_t count)
{
    return sendDongle(DongleRequests::setBandScanSampleCount(count));
}

int DeviceRevE::dongleGetBandScanSampleCount()
{
    // Stricter than sendDongle, which would also accept a device with only the haptic dongle role.
    // Such a device gets wrong type here and nothing is sent.
    if (!m_rolePresent[SensorDongle])
        return KALVO_DEVICE_WRONG_TYPE;
    return sendDongle(DongleRequests::getBandScanSampleCount());
}

int DeviceRevE::viewRxPower(bool on)
{
    return sendDongle(DongleRequests::viewRxPower(on));
}

// Not the same as dongleSetBoardType: this takes 8 bits, uses a different request and leaves the
// linked output device out. IDevice does not declare it, nor setSerialNumber, so both are called
// on a DeviceRevE and not through the interface.
int DeviceRevE::setBoardType(uint8_t boardType)
{
    return sendDongle(DongleRequests::setBoardType(boardType));
}

int DeviceRevE::setSerialNumber(uint32_t serial)
{
    return sendDongle(DongleRequests::setSerialNumber(serial));
}

// ---------------------------------------------------------------------------
// Extended glove commands.

int DeviceRevE::gloveImusCalibration(uint8_t hand, bool on)
{
    // The hand is checked before the glove, so a bad hand gives bad parameter even when no glove
    // is present.
    if (handRefused(hand, "gloveImusCalibration"))
        return KALVO_BAD_PARAMETER;
    if (!hasSensorGlove())
        return KALVO_DEVICE_NOT_FOUND;
    return sendGlove(hand, GloveRequests::imusCalibration(on));
}

int DeviceRevE::gloveImusCalibrationStore(uint8_t hand)
{
    if (handRefused(hand, "gloveImusCalibrationStore"))
        return KALVO_BAD_PARAMETER;
    // Needs a sensor glove on either hand; a haptic glove alone gives not found, although
    // transmitRequest would have found a role to send to.
    if (!hasSensorGlove())
        return KALVO_DEVICE_NOT_FOUND;
    return sendGlove(hand, GloveRequests::imusCalibrationStore());
}

int DeviceRevE::gloveImusCalibrationReset(uint8_t hand)
{
    if (handRefused(hand, "gloveImusCalibrationReset"))
        return KALVO_BAD_PARAMETER;
    if (!hasSensorGlove())
        return KALVO_DEVICE_NOT_FOUND;
    return sendGlove(hand, GloveRequests::imusCalibrationReset());
}

// No hand check here: a hand other than left or right falls through to transmitRequest, which
// returns wrong type instead of bad parameter and logs nothing for it.
int DeviceRevE::gloveRequestImusCalibrationInfo(uint8_t hand)
{
    return sendGlove(hand, GloveRequests::imusCalibrationInfo());
}

// The easy calibration calls do not ask for a sensor glove first, so a missing glove shows up as
// transmitRequest's wrong type, not as not found. This class keeps no record of the steps: calling
// begin, the captures, end and store in a sensible order is left to the caller.
int DeviceRevE::gloveEasyCalibrationBegin(uint8_t hand)
{
    if (handRefused(hand, "gloveEasyCalibrationBegin"))
        return KALVO_BAD_PARAMETER;
    return sendGlove(hand, GloveRequests::easyCalibrationBegin());
}

int DeviceRevE::gloveEasyCalibrationEnd(uint8_t hand)
{
    if (handRefused(hand, "gloveEasyCalibrationEnd"))
        return KALVO_BAD_PARAMETER;
    return sendGlove(hand, GloveRequests::easyCalibrationEnd());
}

int DeviceRevE::gloveEasyCalibrationStore(uint8_t hand)
{
    if (handRefused(hand, "gloveEasyCalibrationStore"))
        return KALVO_BAD_PARAMETER;
    return sendGlove(hand, GloveRequests::easyCalibrationStore());
}

int DeviceRevE::gloveEasyCalibrationCaptureLow(uint8_t hand, uint16_t fingerMask)
{
    if (handRefused(hand, "gloveEasyCalibrationCaptureLow"))
        return KALVO_BAD_PARAMETER;
    // The 16 mask bits go to the builder as they are; an empty mask is not refused.
    return sendGlove(hand, GloveRequests::easyCalibrationCaptureLow(fingerMask));
}

int DeviceRevE::gloveEasyCalibrationCaptureHigh(uint8_t hand, uint16_t fingerMask)
{
    if (handRefused(hand, "gloveEasyCalibrationCaptureHigh"))
        return KALVO_BAD_PARAMETER;
    return sendGlove(hand, GloveRequests::easyCalibrationCaptureHigh(fingerMask));
}

int DeviceRevE::gloveSetFlexCalibrationData(uint8_t hand, uint32_t v0, uint32_t v1, uint32_t v2, uint32_t v3,
    uint32_t v4, uint32_t v5, uint32_t v6, uint32_t v7, uint32_t v8, uint32_t v9, uint32_t v10, uint32_t v11,
    uint32_t v12, uint32_t v13, uint32_t v14, uint32_t v15, uint32_t v16, uint32_t v17, uint32_t v18, uint32_t v19)
{
    if (handRefused(hand, "gloveSetFlexCalibrationData"))
        return KALVO_BAD_PARAMETER;
    // The builder takes an array, so the separate arguments are gathered with v0 at index 0 and
    // v19 at index 19. Changing the order here would move values to other places in the request
    // without a compiler error.
    const uint32_t values[20] = {
        v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15, v16, v17, v18, v19};
    return sendGlove(hand, GloveRequests::setFlexCalibrationData(values));
}

int DeviceRevE::gloveReqFlexCalibrationData(uint8_t hand)
{
    if (handRefused(hand, "gloveReqFlexCalibrationData"))
        return KALVO_BAD_PARAMETER;
    return sendGlove(hand, GloveRequests::reqFlexCalibrationData());
}

// ---------------------------------------------------------------------------
// Flex, LED, recording and queries.

int DeviceRevE::gloveSetLedColourRGB8(uint8_t hand, uint8_t red, uint8_t green, uint8_t blue)
{
    // Each colour byte may use its full range of 0 to 255, so the hand is the only thing to check.
    if (handRefused(hand, "gloveSetLedColourRGB8"))
        return KALVO_BAD_PARAMETER;
    return sendGlove(hand, GloveRequests::setLedColourRGB8(red, green, blue));
}

int DeviceRevE::gloveFlexSetFilter(uint8_t hand, uint8_t value)
{
    if (handRefused(hand, "gloveFlexSetFilter"))
        return KALVO_BAD_PARAMETER;
    // Only 0 and 1 are accepted. The parameter is a byte and not a bool, so 2 is reported as an
    // error instead of being turned into 1.
    if (value > 1)
    {
        debug_printf(KALVO_LOG_ERROR, "gloveFlexSetFilter: invalid filter %d\n", value);
        return KALVO_BAD_PARAMETER;
    }
    return sendGlove(hand, GloveRequests::flexSetFilter(value));
}

int DeviceRevE::gloveFlexSetAvg(uint8_t hand, uint8_t value)
{
    if (handRefused(hand, "gloveFlexSetAvg"))
        return KALVO_BAD_PARAMETER;
    // Unlike the filter value above, the average has no limit here: 0 to 255 are passed on.
    return sendGlove(hand, GloveRequests::flexSetAvg(value));
}

int DeviceRevE::gloveSetBoardType(uint8_t hand, uint32_t boardType)
{
    if (handRefused(hand, "gloveSetBoardType"))
        return KALVO_BAD_PARAMETER;
    return sendGlove(hand, GloveRequests::setBoardType(boardType));
}

int DeviceRevE::gloveSetGloveImpactDetectionSettings(uint8_t hand, uint8_t a, uint8_t b, bool c)
{
    if (handRefused(hand, "gloveSetGloveImpactDetectionSettings"))
        return KALVO_BAD_PARAMETER;
    return sendGlove(hand, GloveRequests::setImpactDetectionSettings(a, b, c));
}

int DeviceRevE::gloveReqGloveImpactDetectionSettings(uint8_t hand)
{
    // The setter above refuses a bad hand with a log line and bad parameter; this query and those
    // below leave the hand to transmitRequest, which answers wrong type.
    return sendGlove(hand, GloveRequests::reqImpactDetectionSettings());
}

int DeviceRevE::gloveReqBoardType(uint8_t hand)
{
    return sendGlove(hand, GloveRequests::reqBoardType());
}

int DeviceRevE::gloveReqPoweronMinutes(uint8_t hand)
{
    return sendGlove(hand, GloveRequests::reqPoweronMinutes());
}

int DeviceRevE::gloveReqHapticCapabilities(uint8_t hand)
{
    // When a hand has both a haptic and a sensor role, transmitRequest picks the haptic one, so
    // that is where these queries go.
    return sendGlove(hand, GloveRequests::reqHapticCapabilities());
}

int DeviceRevE::gloveRequestInfo(uint8_t hand)
{
    return sendGlove(hand, GloveRequests::requestInfo());
}

int DeviceRevE::gloveSetTxStats(uint8_t hand, bool on)
{
    return sendGlove(hand, GloveRequests::setTxStats(on));
}

int DeviceRevE::gloveStartRecord(uint8_t hand, int64_t value)
{
    // The signed 64-bit value reaches the builder unchanged; negative values are not filtered out.
    return sendGlove(hand, GloveRequests::startRecord(value));
}

int DeviceRevE::gloveStopRecord(uint8_t hand)
{
    return sendGlove(hand, GloveRequests::stopRecord());
}

int DeviceRevE::gloveResetRecordIndex(uint8_t hand)
{
    return sendGlove(hand, GloveRequests::resetRecordIndex());
}

int DeviceRevE::gloveRequestFrame(uint8_t hand)
{
    return sendGlove(hand, GloveRequests::requestFrame());
}

// ---------------------------------------------------------------------------
// Sensor-board commands.

int DeviceRevE::brennSetRunning(uint8_t hand, bool running)
{
    // The sensor-board commands share one pattern: no hand check and no test for a sensor glove,
    // only what transmitRequest refuses.
    return sendGlove(hand, GloveRequests::brennSetRunning(running));
}

int DeviceRevE::brennSetFilter(uint8_t hand, bool on)
{
    return sendGlove(hand, GloveRequests::brennSetFilter(on));
}

int DeviceRevE::brennSetGain(uint8_t hand, uint8_t (*gains)[3])
{
    // Refused before the builder gets the pointer. Only null can be detected: the caller must
    // supply five full rows, 15 bytes, since the row count is not part of the type.
    if (!gains)
    {
        debug_printf(KALVO_LOG_ERROR, "brennSetGain: no gains\n");
        return KALVO_BAD_PARAMETER;
    }
    return sendGlove(hand, GloveRequests::brennSetGain(gains));
}

int DeviceRevE::brennSetSourceFreq(uint8_t hand, uint32_t a, uint32_t b, uint32_t c)
{
    return sendGlove(hand, GloveRequests::brennSetSourceFreq(a, b, c));
}

int DeviceRevE::brennSetLbt(uint8_t hand, bool on)
{
    return sendGlove(hand, GloveRequests::brennSetLbt(on));
}

int DeviceRevE::brennSetLbtBoundaries(uint8_t hand, int32_t a, int32_t b)
{
    return sendGlove(hand, GloveRequests::brennSetLbtBoundaries(a, b));
}

int DeviceRevE::brennSetSensorEnabled(uint8_t hand, bool s0, bool s1, bool s2, bool s3, bool s4)
{
    // The flags are positional, s0 to s4, and being bools they can be swapped without a compiler
    // warning.
    return sendGlove(hand, GloveRequests::brennSetSensorEnabled(s0, s1, s2, s3, s4));
}

int DeviceRevE::brennSetSine(uint8_t hand, int32_t a, int32_t b, bool c)
{
    return sendGlove(hand, GloveRequests::brennSetSine(a, b, c));
}

int DeviceRevE::brennSetPhase(uint8_t hand, int32_t a, int32_t b, bool c)
{
    return sendGlove(hand, GloveRequests::brennSetPhase(a, b, c));
}

int DeviceRevE::brennSetFingerscale(uint8_t hand, uint16_t base, uint8_t* scaleBytes)
{
    // As with the gains, the length cannot be checked here; the caller must provide five bytes.
    if (!scaleBytes)
    {
        debug_printf(KALVO_LOG_ERROR, "brennSetFingerscale: no scale bytes\n");
        return KALVO_BAD_PARAMETER;
    }
    return sendGlove(hand, GloveRequests::brennSetFingerscale(base, scaleBytes));
}

int DeviceRevE::brennReqFingerscale(uint8_t hand)
{
    return sendGlove(hand, GloveRequests::brennReqFingerscale());
}

// ---------------------------------------------------------------------------
// Vibration and LRA: handed to the linked output device when there is one.

int DeviceRevE::gloveSetDorvik(uint8_t hand, uint16_t first, uint16_t second)
{
    if (handRefused(hand, "gloveSetDorvik"))
        return KALVO_BAD_PARAMETER;
    // Tested before this device's own gloves, so with an output device linked it does not matter
    // whether this one has a glove at all. The output device's result is returned as it is and
    // nothing is sent from here.
    if (const std::shared_ptr<IDevice> output = linkedOutputDevice())
    {
        debug_printf(KALVO_LOG_DEBUG, "Forwarding Dorvik Request to Output Dongle!\n");
        return output->gloveSetDorvik(hand, first, second);
    }
    // A glove of either kind is enough, unlike the LRA sequence requests below, which insist on a
    // haptic one.
    if (!hasSensorGlove() && !hasHapticGlove())
        return KALVO_DEVICE_NOT_FOUND;
    return sendGlove(hand, GloveRequests::setDorvik(first, second));
}

int DeviceRevE::gloveSetLRAs(uint8_t hand, uint8_t m0, uint8_t m1, uint8_t m2, uint8_t m3, uint8_t m4)
{
    if (handRefused(hand, "gloveSetLRAs"))
        return KALVO_BAD_PARAMETER;
    if (const std::shared_ptr<IDevice> output = linkedOutputDevice())
        return output->gloveSetLRAs(hand, m0, m1, m2, m3, m4);
    // Both conditions must hold for a refusal. A haptic glove passes with whatever firmware is
    // stored; without one, stored firmware 0x500 passes and 0x4FF does not.
    if (!hasHapticGlove() && m_inbox.storedFirmware() <= s_LastFirmwareWithoutLraLevels)
        return KALVO_DEVICE_WRONG_TYPE;
    return sendGlove(hand, GloveRequests::setLRAs(m0, m1, m2, m3, m4));
}

int DeviceRevE::gloveStoreLraSequence(uint8_t hand, uint32_t a, uint32_t b, uint32_t byteCount, uint8_t* data)
{
    if (handRefused(hand, "gloveStoreLraSequence"))
        return KALVO_BAD_PARAMETER;
    // Checked ahead of the forwarding, so the output device is not handed a null pointer or an
    // oversized block from here. A null pointer is refused even with a count of 0, while a count
    // of 0 with a real pointer passes.
    if (!data || byteCount > GloveRequests::s_MaxLraSequenceBytes)
    {
        debug_printf(KALVO_LOG_ERROR, "gloveStoreLraSequence: %u bytes at %p (at most %u fit one request)\n",
            byteCount, static_cast<const void*>(data), GloveRequests::s_MaxLraSequenceBytes);
        return KALVO_BAD_PARAMETER;
    }
    if (const std::shared_ptr<IDevice> output = linkedOutputDevice())
        return output->gloveStoreLraSequence(hand, a, b, byteCount, data);
    // There is no firmware exception as in gloveSetLRAs: sequences need a haptic glove.
    if (!hasHapticGlove())
        return KALVO_DEVICE_WRONG_TYPE;
    return sendGlove(hand, GloveRequests::storeLraSequence(a, b, byteCount, data));
}

int DeviceRevE::glovePlayLraSequence(uint8_t hand, uint32_t a, uint32_t b, uint8_t c)
{
    if (handRefused(hand, "glovePlayLraSequence"))
        return KALVO_BAD_PARAMETER;
    // The hand has been checked by now, so the output device receives only left or right; its
    // result replaces this device's.
    if (const std::shared_ptr<IDevice> output = linkedOutputDevice())
        return output->glovePlayLraSequence(hand, a, b, c);
    if (!hasHapticGlove())
        return KALVO_DEVICE_WRONG_TYPE;
    return sendGlove(hand, GloveRequests::playLraSequence(a, b, c));
}

int DeviceRevE::gloveClearLraSequence(uint8_t hand, uint32_t a)
{
    if (handRefused(hand, "gloveClearLraSequence"))
        return KALVO_BAD_PARAMETER;
    if (const std::shared_ptr<IDevice> output = linkedOutputDevice())
    {
        debug_printf(KALVO_LOG_DEBUG, "Forwarding LRA Request to Output Device!\n");
        return output->gloveClearLraSequence(hand, a);
    }
    // Reached only without an output device; the haptic glove may be on either hand, and the
    // requested one is checked when sending.
    if (!hasHapticGlove())
        return KALVO_DEVICE_WRONG_TYPE;
    return sendGlove(hand, GloveRequests::clearLraSequence(a));
}

int DeviceRevE::gloveRequestLraSequencesAvailable(uint8_t hand)
{
    if (handRefused(hand, "gloveRequestLraSequencesAvailable"))
        return KALVO_BAD_PARAMETER;
    // The request goes to one device, not both, so the answer arrives from the output device when
    // one is linked.
    if (const std::shared_ptr<IDevice> output = linkedOutputDevice())
        return output->gloveRequestLraSequencesAvailable(hand);
    if (!hasHapticGlove())
        return KALVO_DEVICE_WRONG_TYPE;
    return sendGlove(hand, GloveRequests::requestLraSequencesAvailable());
}

int DeviceRevE::gloveCalibrateLRAs(uint8_t hand)
{
    if (handRefused(hand, "gloveCalibrateLRAs"))
        return KALVO_BAD_PARAMETER;
    if (const std::shared_ptr<IDevice> output = linkedOutputDevice())
        return output->gloveCalibrateLRAs(hand);
    // Wrong type and not not-found: a sensor glove may well be present, but it does not serve this
    // request.
    if (!hasHapticGlove())
        return KALVO_DEVICE_WRONG_TYPE;
    return sendGlove(hand, GloveRequests::calibrateLRAs());
}

// ---------------------------------------------------------------------------
// Requests that go to both devices.

int DeviceRevE::gloveReqSanityCheck(uint8_t hand)
{
    // The own request is built before the output device is called, as it is an argument of
    // sendToBoth. The hand is not checked first, so a bad one still reaches the output device
    // before the own send is refused.
    return sendToBoth(
        hand, [hand](IDevice& output) { return output.gloveReqSanityCheck(hand); }, GloveRequests::reqSanityCheck());
}

int DeviceRevE::brennReqSanityCheck(uint8_t hand)
{
    // An output device that keeps the default of IDevice answers -2. When the own send succeeds,
    // that -2 is what the caller sees, although this device has been asked.
    return sendToBoth(
        hand, [hand](IDevice& output) { return output.brennReqSanityCheck(hand); },
        GloveRequests::brennReqSanityCheck());
}

int DeviceRevE::gloveReqLraSettingsFlagData(uint8_t hand)
{
    // The lambda calls the same operation on the output device, which applies its own checks and
    // choice of role.
    return sendToBoth(
        hand, [hand](IDevice& output) { return output.gloveReqLraSettingsFlagData(hand); },
        GloveRequests::reqLraSettingsFlagData());
}

int DeviceRevE::gloveSetLraSettingsFlagData(uint8_t hand, int32_t flags)
{
    // The output device is given the flags first and is not rolled back when the own send fails,
    // so a non-zero result does not mean that neither device received them.
    return sendToBoth(
        hand, [hand, flags](IDevice& output) { return output.gloveSetLraSettingsFlagData(hand, flags); },
        GloveRequests::setLraSettingsFlagData(flags));
}
