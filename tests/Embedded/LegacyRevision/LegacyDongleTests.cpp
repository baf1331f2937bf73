/*
 * Drives a DeviceRevD through the started library against a fake USB backend, with LegacyResponder
 * answering for the dongle and its gloves. Most tests plug a fake dongle, wait until it is found
 * and announced, call its methods, then compare the captured OUT frames or deliver IN frames and
 * look at what the registered callbacks stored. Callbacks can run on other threads, so their
 * results go into one static, locked record that the fixture empties before each test, and the
 * tests poll it with WaitUntil. Responder settings for the start-up answers have to be made before
 * the dongle is plugged. The last test calls the device probe directly on a backend of its own,
 * without starting the library.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "Embedded/LibraryCode/DeviceManager.h"
#include "Embedded/LibraryCode/DeviceRevD.h"
#include "Embedded/base/ICallbacks.h"
#include "Embedded/LibraryCode/KalvoApi.h"
#include "Embedded/LibraryCode/KalvoCallbacksApi.h"
#include "Embedded/LibraryCode/LibraryInternal.h"
#include "Embedded/LibraryCode/UsbSession.h"
#include "tests/Embedded/LibraryCode/DongleTestSupport.h"
#include "tests/Embedded/support/LegacyResponder.h"
#include "tests/support/TestSupport.h"

namespace
{
using KalvoDongleTest::recorded;
using KalvoFake::legacyDongle;
using KalvoFake::legacyGloveFrame;
using KalvoFake::LegacyResponder;
using Bytes = std::vector<uint8_t>;

// Numeric form of the serial text "D1234" that the fake dongle is plugged with; the text is read
// as hexadecimal.
constexpr uint32_t s_Serial = 0xD1234;
// The top bit of a USB endpoint address marks the IN direction, so this and s_Out are the two
// directions of endpoint number 1.
constexpr uint8_t s_In = 0x81;
constexpr uint8_t s_Out = 0x01;

// What the data callbacks saw (any thread; guarded by `lock`).
struct Streamed
{
    std::mutex lock;
    // One entry per flex event, values in callback order, so index 0 and index 9 are the "value 0"
    // and "value 9" of the frame built in the streaming test.
    std::vector<std::array<uint16_t, 10>> flex;
    std::vector<std::array<int, 4>> rssi; // serial low bits, glove, first, second
    std::vector<uint8_t> dataHands;
    std::vector<uint8_t> channels;
    // The hand followed by the twenty values, 21 entries in all. A new event replaces the old
    // content, and empty means that no calibration has arrived yet.
    std::vector<uint32_t> flexCalibration;
    std::vector<uint32_t> infoIds;
};
// The callbacks are plain functions without a context argument, so they reach their record through
// this function. The static is created once, even with several threads calling, and outlives each
// test, which is why SetUp has to empty it.
Streamed& streamed()
{
    static Streamed instance;
    return instance;
}

void onFlex(uint32_t, uint8_t, uint32_t, uint16_t f0, uint16_t f1, uint16_t f2, uint16_t f3, uint16_t f4, uint16_t f5,
    uint16_t f6, uint16_t f7, uint16_t f8, uint16_t f9)
{
    std::lock_guard<std::mutex> lock(streamed().lock);
    streamed().flex.push_back({f0, f1, f2, f3, f4, f5, f6, f7, f8, f9});
}
// Keeps the low 16 bits of the serial, 0x1234 for 0xD1234, and widens the signed strengths to int
// so that a negative value such as -55 compares as it is.
void onGloveRssi(uint32_t serial, uint8_t glove, int8_t first, int8_t second)
{
    std::lock_guard<std::mutex> lock(streamed().lock);
    streamed().rssi.push_back({static_cast<int>(serial & 0xFFFF), glove, first, second});
}
// Runs for flex and battery frames alike, with the whole 32-byte frame as its data. The length
// check is a non-fatal EXPECT, so a wrong length fails the test but the hand is still recorded.
void onData(uint32_t, uint8_t hand, uint32_t length, const uint8_t*)
{
    EXPECT_EQ(length, 32u);
    std::lock_guard<std::mutex> lock(streamed().lock);
    streamed().dataHands.push_back(hand);
}
void onChannel(uint32_t, uint8_t channel)
{
    std::lock_guard<std::mutex> lock(streamed().lock);
    streamed().channels.push_back(channel);
}
void onFlexCalibration(uint32_t, uint8_t hand, uint32_t v0, uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4,
    uint32_t v5, uint32_t v6, uint32_t v7, uint32_t v8, uint32_t v9, uint32_t v10, uint32_t v11, uint32_t v12,
    uint32_t v13, uint32_t v14, uint32_t v15, uint32_t v16, uint32_t v17, uint32_t v18, uint32_t v19)
{
    std::lock_guard<std::mutex> lock(streamed().lock);
    streamed().flexCalibration = {hand, v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15, v16,
        v17, v18, v19};
}
// Stores the device id alone; the streaming test compares it with the id it gave to answerInfo.
void onInfo(uint32_t deviceId, uint8_t, uint16_t, uint8_t, uint16_t, uint16_t, uint16_t, uint16_t, int64_t, uint8_t*)
{
    std::lock_guard<std::mutex> lock(streamed().lock);
    streamed().infoIds.push_back(deviceId);
}

// Builds a full-size IN frame from its leading bytes and leaves the rest zero. The head may hold
// at most 32 bytes, because std::copy does not check the room in the target.
Bytes frame32(std::initializer_list<uint8_t> head)
{
    Bytes bytes(32, 0);
    std::copy(head.begin(), head.end(), bytes.begin());
    return bytes;
}

// Fixture for one older-revision dongle. A test adjusts `legacy` first, then calls startDongle(),
// or startWithCallbacks() and its own plug() when the start is meant to fail.
class LegacyDongle : public KalvoDongleTest::FakeLibraryTest
{
protected:
    void SetUp() override
    {
        // The base goes first because `backend`, used below, is inherited from it.
        FakeLibraryTest::SetUp();
        {
            std::lock_guard<std::mutex> lock(streamed().lock);
            streamed().flex.clear();
            streamed().rssi.clear();
            streamed().dataHands.clear();
            streamed().channels.clear();
            streamed().flexCalibration.clear();
            streamed().infoIds.clear();
        }
        // The responder is in place before anything is plugged, so the first start-up requests
        // already find an answer. Info and build are both answered by default, and a test
        // overrides this before it plugs the dongle.
        legacy.install(*backend);
        legacy.answerInfo(true);
        legacy.answerBuild(true);
    }

    // Registers the recording callbacks once the library runs but before a dongle is plugged, so
    // that no event of the dongle can come too early to be recorded.
    void startWithCallbacks()
    {
        startLibrary();
        KalvoRegisterOnFlexData(&onFlex);
        KalvoRegisterOnGloveRssi(&onGloveRssi);
        KalvoRegisterOnDataReceived(&onData);
        KalvoRegisterOnDongleChannel(&onChannel);
        KalvoRegisterOnFlexCalibrationData(&onFlexCalibration);
        KalvoRegisterOnDeviceInfo(&onInfo);
    }

    // A plugged, announced older-revision dongle.
    DeviceRevD* startDongle()
    {
        startWithCallbacks();
        device = backend->plug(legacyDongle("D1234"));
        // The shared pointer in m_held keeps the object alive, so the raw pointer returned below
        // stays valid until m_held is reset. The result is null if the dongle is not found, is not
        // announced or is of another type; callers therefore assert on it before use.
        m_held = waitForDongle(s_Serial);
        if (!m_held || !waitTolvar(s_Serial))
            return nullptr;
        return dynamic_cast<DeviceRevD*>(m_held.get());
    }

    // OUT frames this thread sent since the last call (see sentSince).
    std::vector<KalvoFake::SentRequest> newFrames()
    {
        // m_seen is both the starting point and the place for the new one, so consecutive calls
        // return disjoint batches. Tests also call this and drop the result, to skip the frames
        // sent during start-up.
        return sentSince(m_seen, &m_seen);
    }

    void TearDown() override
    {
        // Gives up the fixture's reference before the base tears down, so the fixture does not
        // keep the dongle alive through it.
        m_held.reset();
        FakeLibraryTest::TearDown();
    }

    LegacyResponder legacy;
    // Backend id of the plugged dongle, needed to deliver frames to it and to unplug it; -1 until
    // something is plugged.
    int device = -1;
    std::shared_ptr<IDevice> m_held;
    size_t m_seen = 0;
};

// Found, initialised, streaming to the callbacks, reaped when unplugged.
TEST_F(LegacyDongle, FoundInitialisedStreamsAndReapedWhenUnplugged)
{
    // Answer from the first request on, with device id 0xD0D0, firmware 0x0207 and channel 17; the
    // checks below look for these values again.
    legacy.answerInfo(true, 1, 0xD0D0, 0x0207, 17);
    legacy.answerBuild(true, 0x5A5A, "legacy build");
    DeviceRevD* dongle = startDongle();
    ASSERT_NE(dongle, nullptr);
    EXPECT_EQ(dongle->getDeviceGeneration(), 'D');
    EXPECT_EQ(dongle->getFirmwareVersion(), 0x0207);
    EXPECT_EQ(dongle->channel(), 17);
    EXPECT_TRUE(dongle->getTolvarConnected());
    EXPECT_EQ(dongle->getGloveRequestRetryCount(), 1);
    {
        // The lock is held for this block only. Keeping it longer would block the callbacks that
        // the later waits depend on.
        std::lock_guard<std::mutex> lock(recorded().lock);
        ASSERT_EQ(recorded().connected, std::vector<uint32_t>{s_Serial});
        ASSERT_EQ(recorded().tolvar.size(), 1u);
        const auto& tolvar = recorded().tolvar[0];
        // The announcement carries 0xFFFFFFFF and not the 0xD0D0 of the info answer; that id turns
        // up in onInfo further down.
        EXPECT_EQ(tolvar.deviceId, 0xFFFFFFFFu);
        // 68 is the character code of 'D', the same generation that getDeviceGeneration() returns.
        EXPECT_EQ(tolvar.generation, 68);
        EXPECT_EQ(tolvar.firmware, 0x0207);
        EXPECT_EQ(tolvar.chargingState, 255);
        EXPECT_EQ(tolvar.buildText, "legacy build");
    }
    // The IN transfer reads 32-byte frames from the interrupt endpoint.
    KalvoFake::InSubmission in;
    ASSERT_TRUE(backend->lastInSubmission(device, s_In, in));
    EXPECT_EQ(in.transferType, LIBUSB_TRANSFER_TYPE_INTERRUPT);
    EXPECT_EQ(in.length, 32);
    EXPECT_EQ(in.timeout, 5000u);

    // A flex frame of the left glove and a battery frame of the right one.
    Bytes flex(32, 0);
    flex[0] = 0x00;
    flex[26] = 0xAB; // value 0: 0xAB and the high nibble of byte 31
    flex[17] = 0x01; // value 9: 0x01 and the low nibble of byte 27
    flex[31] = 0xC0;
    flex[27] = 0x0F;
    backend->deliver(device, s_In, flex);
    backend->deliver(device, s_In, frame32({0x05, 55, 0x10, 0x0E}));
    // The condition takes the lock anew on each poll and releases it in between, which gives the
    // callbacks room to write.
    ASSERT_TRUE(KalvoTest::WaitUntil([] {
        std::lock_guard<std::mutex> lock(streamed().lock);
        return !streamed().flex.empty() && !streamed().rssi.empty();
    }));
    {
        std::lock_guard<std::mutex> lock(streamed().lock);
        // Value 0 is 0xAB followed by the high nibble C of 0xC0, giving 0xABC. Value 9 is 0x01
        // followed by the low nibble F of 0x0F, giving 0x01F. The other bytes are zero, so a
        // misplaced nibble would show in another value.
        EXPECT_EQ(streamed().flex[0], (std::array<uint16_t, 10>{0xABC, 0, 0, 0, 0, 0, 0, 0, 0, 0x01F}));
        // The first byte of the battery frame, 5, comes through as the glove, and the 55 after it
        // arrives negated as the first strength.
        EXPECT_EQ(streamed().rssi[0], (std::array<int, 4>{0x1234, 5, -55, 0}));
        EXPECT_EQ(streamed().dataHands, (std::vector<uint8_t>{HAND_LEFT, HAND_RIGHT}));
    }

    // Once announced, an info answer raises the info and channel events.
    EXPECT_EQ(dongle->dongleReqChannel(), KALVO_OK);
    // Waits for the channel event only but then reads the info id too, so the check counts on the
    // info event coming no later than the channel event.
    ASSERT_TRUE(KalvoTest::WaitUntil([] {
        std::lock_guard<std::mutex> lock(streamed().lock);
        return !streamed().channels.empty();
    }));
    {
        std::lock_guard<std::mutex> lock(streamed().lock);
        EXPECT_EQ(streamed().channels[0], 17);
        // The whole vector is compared: exactly one id means that the info answer during start-up,
        // before the announcement, raised no info event.
        EXPECT_EQ(streamed().infoIds, std::vector<uint32_t>{0xD0D0});
    }

    // Drops the test's own reference first, so that it cannot keep the dongle and its USB handle
    // alive after the unplugging. `dongle` must not be used from here on.
    m_held.reset();
    backend->unplug(device);
    ASSERT_TRUE(waitDisconnected(s_Serial));
    // Polled, because the handle may be closed on another thread after the disconnect event has
    // been seen.
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return backend->openHandles() == 0; }));
    EXPECT_EQ(backend->claimedInterfaces(device), 0u);
    EXPECT_EQ(kalvoDeviceManager()->getDevice(s_Serial), nullptr);
}

// The exact frame of every request, from the fake backend's captured transfers.
TEST_F(LegacyDongle, RequestFramesByteForByte)
{
    DeviceRevD* dongle = startDongle();
    ASSERT_NE(dongle, nullptr);
    // With a silent glove, the KALVO_OK expected from each case also shows that none of these
    // calls waits for a glove to answer.
    legacy.setGloveMode(LegacyResponder::Silent);
    newFrames();

    struct Case
    {
        const char* name;
        std::function<int()> call;
        Bytes head; // the rest of the 32 bytes is zero
    };
    // Multi-byte numbers go out lowest byte first: 0x1234 as 34 12, and in pairGlove the glove id
    // 0xA1B2C3D4 as D4 C3 B2 A1, followed by the dongle's own serial 0xD1234 as 34 12 0D 00.
    // gloveSetDorvik sends its last argument before its second one. Channels are sent doubled, so
    // 39 becomes 78. Each colour component is followed by a zero byte.
    const std::vector<Case> cases = {
        {"disconnectGlove", [&] { return dongle->disconnectGlove(0x1234); },
            {0x00, 0x34, 0x12, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
        {"pairGlove", [&] { return dongle->pairGlove(0xA1B2C3D4); },
            {0x00, 0xD4, 0xC3, 0xB2, 0xA1, 0x34, 0x12, 0x0D, 0x00, 0xFF, 0x01}},
        {"gloveSetDorvik", [&] { return dongle->gloveSetDorvik(2, 0x1111, 0x2222); },
            {0x02, 0x02, 0x22, 0x22, 0x11, 0x11}},
        {"channel 1", [&] { return dongle->dongleSetChannel(1); }, {10, 2}},
        {"channel 39", [&] { return dongle->dongleSetChannel(39); }, {10, 78}},
        {"enterBootloader", [&] { return dongle->enterBootloader(); }, {8}},
        {"dongleRequestInfo", [&] { return dongle->dongleRequestInfo(); }, {9}},
        {"dongleReqChannel", [&] { return dongle->dongleReqChannel(); }, {9}},
        {"dongleRequestBuild", [&] { return dongle->dongleRequestBuild(); }, {15}},
        {"band scan on", [&] { return dongle->dongleEnableBandScan(true); }, {13, 1}},
        {"band scan off", [&] { return dongle->dongleEnableBandScan(false); }, {13, 0}},
        {"gloveRequestInfo", [&] { return dongle->gloveRequestInfo(3); }, {3, 1}},
        {"gloveRequestBuild", [&] { return dongle->gloveRequestBuild(2); }, {2, 16}},
        {"gloveSetLedColourRGB8", [&] { return dongle->gloveSetLedColourRGB8(3, 0x10, 0x20, 0xFF); },
            {3, 0xFC, 0x10, 0, 0x20, 0, 0xFF, 0, 2}},
        {"gloveEasyCalibrationStore", [&] { return dongle->gloveEasyCalibrationStore(2); }, {2, 3, 3}},
        {"gloveReqFlexCalibrationData", [&] { return dongle->gloveReqFlexCalibrationData(3); }, {3, 3, 5, 10, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), KALVO_OK);
        // Collected after every call, so the batch holds the frames of this case alone, and a
        // second or missing frame is noticed.
        const auto frames = newFrames();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].endpoint, s_Out);
        EXPECT_EQ(frames[0].transferType, LIBUSB_TRANSFER_TYPE_BULK);
        // All 32 bytes are compared, so a stray non-zero byte behind the head fails the case as
        // well.
        Bytes expected(32, 0);
        std::copy(c.head.begin(), c.head.end(), expected.begin());
        EXPECT_EQ(frames[0].bytes, expected);
    }
}

// Glove sequences: the frames in order, each confirmed by an acknowledgement
// and one more frame of the glove.
TEST_F(LegacyDongle, GloveSequencesWaitForEachFrame)
{
    DeviceRevD* dongle = startDongle();
    ASSERT_NE(dongle, nullptr);
    // The glove confirms every frame in this mode; otherwise the calls below would end in
    // KALVO_TIMEOUT.
    legacy.setGloveMode(LegacyResponder::AckAndFrame);
    newFrames();

    EXPECT_EQ(dongle->gloveEasyCalibrationCaptureLow(2, 0x03FF), KALVO_OK);
    EXPECT_EQ(dongle->gloveEasyCalibrationCaptureHigh(3, 0x0101), KALVO_OK);
    EXPECT_EQ(dongle->gloveEasyCalibrationBegin(2), KALVO_OK);
    EXPECT_EQ(dongle->gloveEasyCalibrationEnd(3), KALVO_OK);
    EXPECT_EQ(dongle->gloveSetFlexCalibrationData(2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                  20),
        KALVO_OK);
    const auto frames = newFrames();
    // Only the first 12 bytes of each frame go into the table, enough for the header and, in the
    // calibration chunks, the first two values.
    std::vector<Bytes> heads;
    for (const auto& f : frames)
        heads.emplace_back(f.bytes.begin(), f.bytes.begin() + 12);
    // In call order: one frame each for capture low and high, with 0x03FF sent as FF 03; two for
    // begin; three for end; four for the calibration data. Those four are numbered 10 to 13 and
    // carry five 32-bit values each from byte 4, so their first values are 1, 6, 11 and 16.
    const std::vector<Bytes> expected = {
        {2, 3, 0, 2, 0xFF, 0x03, 0, 0, 0, 0, 0, 0},
        {3, 3, 0, 3, 0x01, 0x01, 0, 0, 0, 0, 0, 0},
        {2, 3, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {2, 0xF8, 14, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {3, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {3, 0xFC, 0x00, 0x04, 0x00, 0x04, 0x00, 0x04, 0, 0, 0, 0},
        {3, 0xF8, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {2, 3, 4, 10, 1, 0, 0, 0, 2, 0, 0, 0},
        {2, 3, 4, 11, 6, 0, 0, 0, 7, 0, 0, 0},
        {2, 3, 4, 12, 11, 0, 0, 0, 12, 0, 0, 0},
        {2, 3, 4, 13, 16, 0, 0, 0, 17, 0, 0, 0},
    };
    EXPECT_EQ(heads, expected);
    // Fatal on a mismatch, so frames.back() below is not reached with an empty list.
    ASSERT_EQ(frames.size(), expected.size());
    EXPECT_EQ(frames.back().bytes[20], 20); // fifth value of the last chunk at 20..23
}

// Bad input is refused before anything is sent.
TEST_F(LegacyDongle, BadChannelsAndHandsSendNothing)
{
    DeviceRevD* dongle = startDongle();
    ASSERT_NE(dongle, nullptr);
    newFrames();
    // 128 would become legacy channel 0 and 129 channel 2 if the doubled value
    // were cut to 8 bits before the check.
    for (uint8_t channel : {0, 40, 128, 129, 167, 255})
    {
        SCOPED_TRACE(static_cast<int>(channel));
        // 167 is the most deceptive value: doubled it is 334, which cut to 8 bits is 78, the valid
        // frame value of channel 39.
        EXPECT_EQ(dongle->dongleSetChannel(channel), KALVO_BAD_PARAMETER);
    }
    // The hands tried here, 4, 1, 0 and 5, lie on both sides of 2 and 3, which the other tests use
    // successfully.
    EXPECT_EQ(dongle->gloveRequestInfo(4), KALVO_BAD_PARAMETER);
    EXPECT_EQ(dongle->gloveSetDorvik(1, 1, 1), KALVO_BAD_PARAMETER);
    EXPECT_EQ(dongle->gloveEasyCalibrationBegin(0), KALVO_BAD_PARAMETER);
    EXPECT_EQ(dongle->gloveSetFlexCalibrationData(5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
        KALVO_BAD_PARAMETER);
    // Hand 2 is valid, so these refusals come from the request itself and not from the hand check.
    EXPECT_EQ(dongle->gloveSetGloveImpactDetectionSettings(2, 1, 1, true), KALVO_NOT_IMPLEMENTED);
    EXPECT_EQ(dongle->gloveReqGloveImpactDetectionSettings(2), KALVO_NOT_IMPLEMENTED);
    EXPECT_EQ(dongle->brennSetRunning(2, true), KALVO_NOT_IMPLEMENTED);
    EXPECT_EQ(dongle->viewAdvertisements(true), KALVO_DEVICE_WRONG_TYPE);
    // One check is enough for all the calls above, since newFrames() gathers everything sent since
    // it was last called.
    EXPECT_TRUE(newFrames().empty());
}

// A send the USB layer refuses is reported, the bootloader request included.
TEST_F(LegacyDongle, RefusedSendsReturnMinusOne)
{
    DeviceRevD* dongle = startDongle();
    ASSERT_NE(dongle, nullptr);
    backend->setOutSubmitError(LIBUSB_ERROR_PIPE);
    EXPECT_EQ(dongle->enterBootloader(), KALVO_UNSPECIFIED_ERROR);
    EXPECT_EQ(dongle->dongleSetChannel(5), KALVO_UNSPECIFIED_ERROR);
    // This request normally waits for the glove. A refused send has to end it with the send error
    // instead of KALVO_TIMEOUT.
    EXPECT_EQ(dongle->gloveEasyCalibrationCaptureLow(2, 1), KALVO_UNSPECIFIED_ERROR);
    // Zero lifts the refusal; the same bootloader request then succeeds, so an earlier failure
    // leaves no lasting effect.
    backend->setOutSubmitError(0);
    EXPECT_EQ(dongle->enterBootloader(), KALVO_OK);
}

// A glove that acknowledges the first frame but then sends nothing: -6 half a
// second after the acknowledgement, and the animation frame never goes out.
TEST_F(LegacyDongle, MissingFrameAfterAcknowledgementTimesOut)
{
    DeviceRevD* dongle = startDongle();
    ASSERT_NE(dongle, nullptr);
    legacy.setGloveMode(LegacyResponder::AckOnly);
    newFrames();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dongle->gloveEasyCalibrationBegin(2), KALVO_TIMEOUT);
    // Only a lower bound, 50 ms under the half second to allow for timer tolerance. There is no
    // upper bound, so a slow machine does not fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(450));
    const auto frames = newFrames();
    // A single frame means two things: the second frame was held back, and the acknowledged first
    // one was not sent again.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes[1], 3); // the flex current only
    EXPECT_EQ(frames[0].bytes[2], 8);

    // Without even an acknowledgement the result is the same code.
    legacy.setGloveMode(LegacyResponder::Silent);
    EXPECT_EQ(dongle->gloveEasyCalibrationCaptureHigh(3, 1), KALVO_TIMEOUT);
}

// An acknowledgement and its following frame that are both handled before
// the wait starts still count: the request succeeds on its one send, not
// after a wait that timed out.
TEST_F(LegacyDongle, AcknowledgementBeforeTheWaitIsNotLost)
{
    DeviceRevD* dongle = startDongle();
    ASSERT_NE(dongle, nullptr);
    legacy.setGloveMode(LegacyResponder::Silent);
    std::atomic<bool> answer{true};
    std::atomic<int> sends{0};
    // The glove answers while the send is still under way; the submission
    // returns only once the receive thread has counted the acknowledgement.
    backend->setSubmitHook([&](KalvoFake::FakeUsbBackend& usb, const KalvoFake::SentRequest& request) {
        // Leaves alone whatever is not a frame for the left glove, such as the dongle's own
        // requests, so `sends` counts the capture frame and its repeats only.
        if (!answer.load() || request.bytes.empty() || request.bytes[0] != HAND_LEFT)
            return;
        ++sends;
        // The mark is taken before the delivery, so the comparison below sees exactly the
        // acknowledgement this frame adds.
        const auto before = dongle->ackMark(HAND_LEFT);
        usb.deliver(request.device, s_In, legacyGloveFrame(HAND_LEFT, 0x08, true));
        EXPECT_TRUE(KalvoTest::WaitUntil(
            [&] { return dongle->ackMark(HAND_LEFT).acknowledgements > before.acknowledgements; }));
        // Delivered only once the acknowledgement is counted, so it qualifies as the further frame
        // that has to follow one.
        usb.deliver(request.device, s_In, legacyGloveFrame(HAND_LEFT, 0x08, false));
    });
    EXPECT_EQ(dongle->gloveEasyCalibrationCaptureLow(HAND_LEFT, 0x3FF), KALVO_OK);
    // A lost acknowledgement would lead to a repeat and a count above 1, even if the call
    // succeeded in the end.
    EXPECT_EQ(sends.load(), 1);
    // The hook refers to locals of this test, so it is switched off and then removed before they
    // go out of scope.
    answer = false;
    backend->setSubmitHook(nullptr);

    // Frames of the other hand count for nothing.
    const auto mark = dongle->ackMark(HAND_LEFT);
    backend->deliver(device, s_In, legacyGloveFrame(HAND_RIGHT, 0x08, true));
    backend->deliver(device, s_In, legacyGloveFrame(HAND_RIGHT, 0x08, false));
    // The mark was taken before the right glove's two frames, so the wait would end with success
    // if they were counted for the left one.
    EXPECT_EQ(dongle->wait_for_ack_nack(HAND_LEFT, mark), KALVO_TIMEOUT);
    EXPECT_EQ(dongle->wait_for_ack(4, mark), KALVO_BAD_PARAMETER);
}

// The flex calibration is read chunk by chunk, the receive thread asking for
// the later chunks itself.
TEST_F(LegacyDongle, FlexCalibrationIsReadInFourChunks)
{
    DeviceRevD* dongle = startDongle();
    ASSERT_NE(dongle, nullptr);
    std::array<uint32_t, 20> values{};
    // Puts the index into both the lowest and the highest byte, 5 giving 0x05000005, so that
    // swapped chunks or cut-off upper bytes show up.
    for (uint32_t i = 0; i < 20; ++i)
        values[i] = 0x01000000u * i + i;
    legacy.setFlexCalibration(values);
    newFrames();
    EXPECT_EQ(dongle->gloveReqFlexCalibrationData(HAND_RIGHT), KALVO_OK);
    ASSERT_TRUE(KalvoTest::WaitUntil([] {
        std::lock_guard<std::mutex> lock(streamed().lock);
        return !streamed().flexCalibration.empty();
    }));
    {
        std::lock_guard<std::mutex> lock(streamed().lock);
        // The hand and twenty values; fatal, so that the loop below cannot read past the end.
        ASSERT_EQ(streamed().flexCalibration.size(), 21u);
        EXPECT_EQ(streamed().flexCalibration[0], HAND_RIGHT);
        for (size_t i = 0; i < 20; ++i)
            EXPECT_EQ(streamed().flexCalibration[1 + i], values[i]);
    }
    // Chunk requests by whichever thread sent them.
    std::vector<int> chunks;
    // Reads the backend's full list, because newFrames() returns only what the calling thread sent
    // and would miss the later chunk requests. Bytes 1 and 2 identify a chunk request and byte 3
    // is the chunk number, as in the {3, 3, 5, 10, 0} frame tested above.
    for (const auto& f : backend->sent())
        if (f.bytes[1] == 3 && f.bytes[2] == 5)
            chunks.push_back(f.bytes[3]);
    // The exact comparison also rules out a chunk asked for twice or out of order.
    EXPECT_EQ(chunks, (std::vector<int>{10, 11, 12, 13}));
}

// Second stage: three info attempts, three build attempts.
TEST_F(LegacyDongle, SecondStagePassesOnTheThirdInfoAnswer)
{
    legacy.answerInfo(true, 3);
    DeviceRevD* dongle = startDongle();
    ASSERT_NE(dongle, nullptr);
    // Requests are counted by their first byte, 9 for info and 15 for build.
    EXPECT_EQ(legacy.requests(9), 3);
    EXPECT_TRUE(dongle->announced());
}

// The dongle passes the first stage and is reported as connected, then is dropped after three
// unanswered build requests without ever being announced. startDongle() does not fit here because
// it waits for that announcement.
TEST_F(LegacyDongle, SecondStageFailsWithoutABuildAnswer)
{
    legacy.answerBuild(false);
    startWithCallbacks();
    device = backend->plug(legacyDongle("D1234"));
    ASSERT_TRUE(waitConnected(s_Serial));
    ASSERT_TRUE(waitDisconnected(s_Serial));
    EXPECT_EQ(legacy.requests(15), 3);
    {
        std::lock_guard<std::mutex> lock(recorded().lock);
        EXPECT_TRUE(recorded().tolvar.empty());
        EXPECT_NE(std::find(recorded().libraryCodes.begin(), recorded().libraryCodes.end(), 4u),
            recorded().libraryCodes.end());
    }
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return backend->openHandles() == 0; }));
}

// Construction failures report their code and leave nothing open.
TEST_F(LegacyDongle, FirstStageFailuresReleaseEverything)
{
    struct Case
    {
        const char* name;
        // Applied to the setup of an otherwise working dongle, so each case breaks one step only.
        std::function<void(KalvoFake::FakeDeviceSetup&)> change;
        uint32_t code;
    };
    // A failed configuration read reports code 7; every other case in the table reports 4.
    const std::vector<Case> cases = {
        // The probe reads the configuration once before the dongle does.
        {"configuration", [](KalvoFake::FakeDeviceSetup& s) {
             s.configDescriptorSuccesses = 1;
             s.configDescriptorFailures = 1;
         }, 7},
        {"serial", [](KalvoFake::FakeDeviceSetup& s) { s.serialFailures = 2; }, 4},
        {"claim", [](KalvoFake::FakeDeviceSetup& s) { s.claimError = LIBUSB_ERROR_BUSY; }, 4},
        {"detach", [](KalvoFake::FakeDeviceSetup& s) {
             s.kernelDriverActive = true;
             s.detachError = LIBUSB_ERROR_ACCESS;
         }, 4},
        {"in submit", [](KalvoFake::FakeDeviceSetup& s) { s.inSubmitError = LIBUSB_ERROR_IO; }, 4},
        {"control endpoint", [](KalvoFake::FakeDeviceSetup& s) { s.interfaces[0].inType = 0; }, 4},
    };
    startWithCallbacks();
    // Incremented before use, so the cases get the serials 0xD101 to 0xD106 and none can be
    // mistaken for the one before it.
    uint32_t serial = 0xD100;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(recorded().lock);
            // Most cases expect the same code, so one left from the previous case would satisfy
            // the wait below at once.
            recorded().libraryCodes.clear();
        }
        KalvoFake::FakeDeviceSetup setup = legacyDongle("D100");
        char text[16];
        // Upper-case hexadecimal without a prefix, the same form as "D1234"; the number itself is
        // needed again for getDevice().
        std::snprintf(text, sizeof text, "%X", ++serial);
        setup.serial = text;
        c.change(setup);
        const int id = backend->plug(setup);
        ASSERT_TRUE(KalvoTest::WaitUntil([&] {
            std::lock_guard<std::mutex> lock(recorded().lock);
            return std::find(recorded().libraryCodes.begin(), recorded().libraryCodes.end(), c.code) !=
                   recorded().libraryCodes.end();
        }));
        // Waited for separately, since the code may be reported before the handle is closed.
        ASSERT_TRUE(KalvoTest::WaitUntil([&] { return backend->openHandles() == 0; }));
        EXPECT_EQ(backend->claimedInterfaces(id), 0u);
        EXPECT_EQ(kalvoDeviceManager()->getDevice(serial), nullptr);
    }
    // A kernel driver whose detaching is not supported is no failure.
    KalvoFake::FakeDeviceSetup setup = legacyDongle("D1234");
    // The same set-up as the "detach" case apart from the error, so the error code alone decides
    // between failure and a full start.
    setup.kernelDriverActive = true;
    setup.detachError = LIBUSB_ERROR_NOT_SUPPORTED;
    device = backend->plug(setup);
    EXPECT_TRUE(waitTolvar(s_Serial));
}

// Which USB devices are older-revision dongles.
TEST(LegacyDongleProbe, VendorProductAndInterfaceDecide)
{
    auto usb = std::make_shared<KalvoFake::FakeUsbBackend>();
    struct Case
    {
        uint16_t vendor;
        uint16_t product;
        uint8_t interfaceClass;
        uint8_t protocol;
        bool supported;
    };
    // For the first id pair a HID interface is accepted, and a vendor-specific one with protocol 2
    // but not with 0. For the second pair HID is accepted, a product id one lower is not, and
    // neither is a vendor-specific interface with protocol 7.
    const std::vector<Case> cases = {
        {0x1915, 0x0001, LIBUSB_CLASS_HID, 0, true},
        {0x1915, 0x0001, LIBUSB_CLASS_VENDOR_SPEC, 2, true},
        {0x1915, 0x0001, LIBUSB_CLASS_VENDOR_SPEC, 0, false},
        {0x1234, 0x83FD, LIBUSB_CLASS_HID, 0, true},
        {0x1234, 0x83FC, LIBUSB_CLASS_HID, 0, false},
        {0x1234, 0x83FD, LIBUSB_CLASS_VENDOR_SPEC, 7, false},
    };
    for (const Case& c : cases)
    {
        KalvoFake::FakeDeviceSetup setup = legacyDongle("1");
        setup.vendorId = c.vendor;
        setup.productId = c.product;
        setup.interfaces[0].interfaceClass = c.interfaceClass;
        setup.interfaces[0].protocol = c.protocol;
        usb->plug(setup);
    }
    libusb_device** list = nullptr;
    const ssize_t count = usb->getDeviceList(nullptr, &list);
    // Fatal, because the loop indexes `list` by case. It also relies on the backend listing
    // devices in the order they were plugged.
    ASSERT_EQ(count, static_cast<ssize_t>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(DeviceRevD::isSupportedDevice(*usb, list[i]), cases[i].supported);
    }
    usb->freeDeviceList(list, 1);
}
} // namespace
