#pragma once

#include <libusb-1.0/libusb.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Embedded/LibraryCode/UsbTransferDevice.h"
#include "Embedded/protocol/LegacyFrames.h"
#include "linux/Lock.h"

class IUsbBackend;
class UsbSession;

// The LED animation record of a glove request: the animation code, nine
// bytes not used.
struct e2t_ledanim_t
{
    uint8_t code = 0;
    uint8_t reserved[9] = {};
};

// A dongle of the older revision: one HID-class interface, 32-byte frames in
// both directions, one IN transfer that runs for the dongle's life, a receive
// thread that handles what arrives, glove requests confirmed by an
// acknowledgement frame and one ordinary frame of the glove, and a second
// stage that asks for the dongle's info and build.
// Threads and locks: constructed, initialised and destroyed on
// "libusb_hotplug"; transfer completions run on "libusb_events"; the receive
// thread "D_%08X_p" handles the frames and raises their events (and owns the
// frame parser's staging); requests come from any thread. The transfer locks
// are the base's; `m_queueLock` guards the receive queue; each hand's
// `HandState::lock` guards its frame counters; `m_answerLock` guards the info
// and build flags and the build record. Lock order: the IN slot's lock, then
// the receive queue or the transfer lock (never both from a completion).
class DeviceRevD final : public UsbTransferDevice, public ILegacyFrameContext
{
public:
    // Frame counts of a hand at one moment: a wait started with it counts only
    // frames that arrived after it was taken.
    struct AckMark
    {
        uint64_t acknowledgements = 0;
        uint64_t others = 0;
    };

    // Whether the USB device is a dongle of this revision.
    static bool isSupportedDevice(IUsbBackend& usb, libusb_device* device);

    // Takes over the open handle; reports the first stage through `completed`
    // exactly once (false at the first failure, true at the end).
    DeviceRevD(std::shared_ptr<UsbSession> session, libusb_device_handle* handle, ICallbacks* callbacks,
        std::function<void(bool)> completed);
    ~DeviceRevD() override;

    // IDevice.
    int enterBootloader() override;
    int gloveEasyCalibrationBegin(uint8_t hand) override;
    int gloveEasyCalibrationEnd(uint8_t hand) override;
    int gloveEasyCalibrationStore(uint8_t hand) override;
    int gloveEasyCalibrationCaptureLow(uint8_t hand, uint16_t fingerMask) override;
    int gloveEasyCalibrationCaptureHigh(uint8_t hand, uint16_t fingerMask) override;
    int gloveSetLedColourRGB8(uint8_t hand, uint8_t red, uint8_t green, uint8_t blue) override;
    int gloveSetDorvik(uint8_t hand, uint16_t first, uint16_t second) override;
    int gloveRequestInfo(uint8_t hand) override;
    int gloveRequestBuild(uint8_t hand) override;
    int gloveReqFlexCalibrationData(uint8_t hand) override;
    int gloveSetFlexCalibrationData(uint8_t hand, uint32_t v0, uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4,
        uint32_t v5, uint32_t v6, uint32_t v7, uint32_t v8, uint32_t v9, uint32_t v10, uint32_t v11, uint32_t v12,
        uint32_t v13, uint32_t v14, uint32_t v15, uint32_t v16, uint32_t v17, uint32_t v18, uint32_t v19) override;
    int dongleRequestInfo() override;
    int gloveSetGloveImpactDetectionSettings(uint8_t hand, uint8_t a, uint8_t b, bool c) override;
    int gloveReqGloveImpactDetectionSettings(uint8_t hand) override;
    int pairGlove(uint32_t gloveId) override;
    int disconnectGlove(uint32_t gloveId) override;
    int dongleSetChannel(uint8_t channel) override;
    int dongleReqChannel() override;
    int dongleEnableBandScan(bool on) override;
    int dongleRequestBuild() override;
    bool init() override;
    void abortWaits() override;
    bool waitsAborted() const override { return m_aborting.load(); }

    // The channel of the last dongle-info answer.
    uint8_t channel() const { return m_channel.load(); }
    bool announced() const { return m_announced.load(); }

    // Transmission (any thread): one 32-byte frame; 0 when submitted, -1
    // otherwise.
    int sendDataToDongle(const LegacyFrame& frame);

    // Acknowledgement waits of a glove hand, counting frames after `since`
    // (taken before the request was sent): -5 for another hand, 0 when the
    // frame arrived in time, -6 after the wait's 500 milliseconds, -3 when the
    // library is shutting down.
    AckMark ackMark(uint8_t hand);
    int wait_for_ack(uint8_t hand, const AckMark& since);
    int wait_for_nack(uint8_t hand, const AckMark& since);
    int wait_for_ack_nack(uint8_t hand, const AckMark& since);

    // Frame builders; each returns the send result.
    int sendPairingPacket(uint32_t gloveId, uint32_t target, uint8_t byte10, uint8_t byte9);
    int setChannelLegacy(uint8_t legacyChannel);
    int gloveConfiguration(uint8_t hand, uint8_t subCommand);
    int gloveConfiguration(uint8_t hand, uint8_t subCommand, uint8_t value, uint16_t mask);
    int gloveConfiguration(uint8_t hand, uint8_t subCommand, uint16_t value);
    int gloveConfiguration(uint8_t hand, uint8_t subCommand, uint8_t value, const uint32_t (&values)[5]);
    int gloveFlexSetCurrent(uint8_t hand, const uint8_t (&current)[10]);
    int gloveLedAnim(uint8_t hand, const e2t_ledanim_t& animation);
    int gloveLedColour(uint8_t hand, uint16_t red, uint16_t green, uint16_t blue, uint8_t mode);

    // ILegacyFrameContext (receive thread).
    IDevice* legacyDevice() override { return this; }
    ICallbacks* legacyCallbacks() override { return m_callbacks; }
    uint32_t legacySerial() override { return m_serial; }
    bool legacyDongleInfo(uint16_t firmware, uint8_t channel) override;
    void legacyDongleBuild(int64_t buildTime, const char* text) override;
    void legacyGloveFrame(uint8_t hand, bool acknowledgement) override;
    void legacyRequestFlexChunk(uint8_t hand, uint16_t index) override;
    void legacyGloveText(const char* text) override;

private:
    // Frame counters of one glove hand.
    struct HandState
    {
        KalvoSDK::Mutex lock;
        KalvoSDK::ConditionVariable acknowledgementCondition;
        KalvoSDK::ConditionVariable otherCondition;
        uint64_t acknowledgements = 0;
        uint64_t others = 0;
        // Ordinary frames counted when the latest acknowledgement arrived.
        uint64_t othersAtAcknowledgement = 0;
    };

    void construct(std::function<void(bool)>& completed);
    void process_recv_queue_code();
    void inDataReceived(InSlot& slot, libusb_transfer* transfer) override;
    HandState* handState(uint8_t hand);
    static LegacyFrame gloveFrame(uint8_t hand, uint8_t command);
    // Sends the frame and waits for the glove to take it.
    int sendAndWait(uint8_t hand, const std::function<int()>& send);
    bool waitForAnswer(bool& flag, std::chrono::milliseconds timeout);

    uint8_t m_interface = 255;
    bool m_kernelDetached = false;
    bool m_claimed = false;
    std::shared_ptr<InSlot> m_inSlot;

    std::atomic<bool> m_aborting{false};
    std::deque<LegacyFrame> m_receiveQueue;

    HandState m_left;
    HandState m_right;

    KalvoSDK::Mutex m_answerLock;
    KalvoSDK::ConditionVariable m_answerCondition;
    bool m_dongleInfoArrived = false;
    bool m_buildArrived = false;
    std::atomic<bool> m_announced{false};
    std::atomic<uint8_t> m_channel{0};

    // Receive thread only, but for the clear request, which any thread may
    // post.
    LegacyFrameState m_frameState;
    std::atomic<bool> m_flexStagingClear{false};
};
