#pragma once

#include <libusb-1.0/libusb.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "Embedded/LibraryCode/UsbTransferDevice.h"
#include "Embedded/protocol/DongleRequests.h"
#include "Embedded/protocol/GloveRequests.h"
#include "Embedded/LibraryCode/PacketInbox.h"
#include "linux/Lock.h"

class IUsbBackend;
class UsbSession;

// A dongle of the current revision: up to eight interfaces told apart by their
// subclass (their role), bulk IN transfers that run for the dongle's life, a
// receive thread that parses what arrives, requests with acknowledgements, and
// the second stage that identifies an input dongle.
// Threads and locks: constructed, initialised and destroyed on
// "libusb_hotplug"; transfer completions run on "libusb_events"; the receive
// thread "E_%08X_p" parses and raises the data events; requests come from any
// thread. The transfer locks are the base's; `m_queueLock` guards the receive
// queue; what the parsers hand back (info records, acknowledgements) lies in
// `m_inbox` under its own locks. Lock order: an IN slot's lock, then the
// receive queue, then the transfer lock.
class DeviceRevE final : public UsbTransferDevice
{
public:
    enum Role
    {
        SensorDongle,
        SensorLeft,
        SensorRight,
        HapticLeft,
        HapticRight,
        HapticDongle,
        RoleCount
    };

    // Whether the USB device is a dongle of this revision (under the maker's
    // vendor id given).
    static bool isSupportedDevice(IUsbBackend& usb, libusb_device* device, uint16_t makerVendorId);

    // Takes over the open handle; reports the first stage through `completed`
    // exactly once (false at the first failure, true at the end).
    DeviceRevE(std::shared_ptr<UsbSession> session, libusb_device_handle* handle, ICallbacks* callbacks,
        std::function<void(bool)> completed);
    ~DeviceRevE() override;

    // IDevice: dongle requests (DeviceRevERequests.cpp).
    uint32_t getSlaveID() override;
    int enterBootloader() override;
    int dongleSetBoardType(uint32_t boardType) override;
    int dongleReqBoardType() override;
    int dongleReqPoweronMinutes() override;
    int dongleRequestInfo() override;
    int dongleReqSanityCheck() override;
    int viewAdvertisements(bool on) override;
    int requestConnectedList() override;
    int requestIgnoredList() override;
    int unignoreGlove(uint32_t gloveId) override;
    int pairGlove(uint32_t gloveId) override;
    int disconnectGlove(uint32_t gloveId) override;
    int dongleSetChannel(uint8_t channel) override;
    int dongleReqChannel() override;
    int dongleEnableBandScan(bool on) override;
    int dongleSetBandScanSampleCount(uint8_t count) override;
    int dongleGetBandScanSampleCount() override;
    int viewRxPower(bool on) override;
    int wendraSanityCheck(uint8_t a, uint32_t b, uint8_t c) override;
    // Production requests, not IDevice operations.
    int setBoardType(uint8_t boardType);
    int setSerialNumber(uint32_t serial);

    // IDevice: glove, sensor-board and LRA requests (DeviceRevERequests.cpp).
    int gloveImusCalibration(uint8_t hand, bool on) override;
    int gloveImusCalibrationStore(uint8_t hand) override;
    int gloveImusCalibrationReset(uint8_t hand) override;
    int gloveRequestImusCalibrationInfo(uint8_t hand) override;
    int gloveEasyCalibrationBegin(uint8_t hand) override;
    int gloveEasyCalibrationEnd(uint8_t hand) override;
    int gloveEasyCalibrationStore(uint8_t hand) override;
    int gloveEasyCalibrationCaptureLow(uint8_t hand, uint16_t fingerMask) override;
    int gloveEasyCalibrationCaptureHigh(uint8_t hand, uint16_t fingerMask) override;
    int gloveSetFlexCalibrationData(uint8_t hand, uint32_t v0, uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4,
        uint32_t v5, uint32_t v6, uint32_t v7, uint32_t v8, uint32_t v9, uint32_t v10, uint32_t v11, uint32_t v12,
        uint32_t v13, uint32_t v14, uint32_t v15, uint32_t v16, uint32_t v17, uint32_t v18, uint32_t v19) override;
    int gloveReqFlexCalibrationData(uint8_t hand) override;
    int gloveSetLedColourRGB8(uint8_t hand, uint8_t red, uint8_t green, uint8_t blue) override;
    int gloveFlexSetFilter(uint8_t hand, uint8_t value) override;
    int gloveFlexSetAvg(uint8_t hand, uint8_t value) override;
    int gloveSetBoardType(uint8_t hand, uint32_t boardType) override;
    int gloveSetGloveImpactDetectionSettings(uint8_t hand, uint8_t a, uint8_t b, bool c) override;
    int gloveReqGloveImpactDetectionSettings(uint8_t hand) override;
    int gloveReqBoardType(uint8_t hand) override;
    int gloveReqPoweronMinutes(uint8_t hand) override;
    int gloveReqHapticCapabilities(uint8_t hand) override;
    int gloveRequestInfo(uint8_t hand) override;
    int gloveSetTxStats(uint8_t hand, bool on) override;
    int gloveStartRecord(uint8_t hand, int64_t value) override;
    int gloveStopRecord(uint8_t hand) override;
    int gloveResetRecordIndex(uint8_t hand) override;
    int gloveRequestFrame(uint8_t hand) override;
    int brennSetRunning(uint8_t hand, bool running) override;
    int brennSetFilter(uint8_t hand, bool on) override;
    int brennSetGain(uint8_t hand, uint8_t (*gains)[3]) override;
    int brennSetSourceFreq(uint8_t hand, uint32_t a, uint32_t b, uint32_t c) override;
    int brennSetLbt(uint8_t hand, bool on) override;
    int brennSetLbtBoundaries(uint8_t hand, int32_t a, int32_t b) override;
    int brennSetSensorEnabled(uint8_t hand, bool s0, bool s1, bool s2, bool s3, bool s4) override;
    int brennSetSine(uint8_t hand, int32_t a, int32_t b, bool c) override;
    int brennSetPhase(uint8_t hand, int32_t a, int32_t b, bool c) override;
    int brennSetFingerscale(uint8_t hand, uint16_t base, uint8_t* scaleBytes) override;
    int brennReqFingerscale(uint8_t hand) override;
    int gloveSetDorvik(uint8_t hand, uint16_t first, uint16_t second) override;
    int gloveSetLRAs(uint8_t hand, uint8_t m0, uint8_t m1, uint8_t m2, uint8_t m3, uint8_t m4) override;
    int gloveStoreLraSequence(uint8_t hand, uint32_t a, uint32_t b, uint32_t byteCount, uint8_t* data) override;
    int glovePlayLraSequence(uint8_t hand, uint32_t a, uint32_t b, uint8_t c) override;
    int gloveClearLraSequence(uint8_t hand, uint32_t a) override;
    int gloveRequestLraSequencesAvailable(uint8_t hand) override;
    int gloveCalibrateLRAs(uint8_t hand) override;
    int gloveReqSanityCheck(uint8_t hand) override;
    int brennReqSanityCheck(uint8_t hand) override;
    int gloveReqLraSettingsFlagData(uint8_t hand) override;
    int gloveSetLraSettingsFlagData(uint8_t hand, int32_t flags) override;

    // IDevice: state.
    int getGloveRequestRetryCount() override { return m_retryCount.load(); }
    void setGloveRequestRetryCount(int32_t count) override { m_retryCount.store(count); }
    bool getTolvarConnected() override { return m_inbox.identified(); }
    bool init() override;
    void abortWaits() override;
    bool waitsAborted() const override { return m_aborting.load(); }

    // Roles and the output-device link (the manager's view).
    bool hasRole(Role role) const { return m_rolePresent[role]; }
    bool hasInputRole() const;
    bool hasOutputRole() const;
    uint32_t getMasterSerial() const { return m_masterSerial; }
    void setLinkedOutputDevice(std::shared_ptr<IDevice> output);
    std::shared_ptr<IDevice> linkedOutputDevice();

    // Requests (any thread).
    int transmitRequest(uint8_t hand, reve_glove_request_t* request);
    int transmitRequest(reve_dongle_request_t* request);

    const char* getEpName(int endpoint) const;
    // The current acknowledgement time-out of a glove request type, in seconds.
    double ackTimeoutSeconds(uint8_t type) const { return m_ackTimeout[type].load(); }

    static constexpr int s_ReceiveBufferSize = 8192;

private:
    // The protocol version each role must speak.
    static constexpr uint32_t s_RequiredProtocol = 7;
    // The index of a role's out-endpoint.
    static int endpointIndexOfRole(Role role);

    using AckState = PacketInbox::AckState;

    void construct(std::function<void(bool)>& completed);
    bool configEp(const libusb_interface* interface);
    bool submitIn(int index, unsigned int timeoutMs);
    void process_recv_queue_code();
    void packet_parse7(const uint8_t* data, uint8_t endpoint, size_t length);
    void inDataReceived(InSlot& slot, libusb_transfer* transfer) override;
    // Submits a request's bytes on `endpoint`: 0, -1 without memory, -3 when
    // stopping, or the libusb code of a failed submission.
    int submitRequest(uint8_t endpoint, const uint8_t* bytes, uint8_t length, unsigned int timeoutMs,
        const std::function<void()>& beforeSubmit);
    void raiseTolvarConnect(bool dongleForm);
    // Request helpers (DeviceRevERequests.cpp).
    int sendGlove(uint8_t hand, reve_glove_request_t request);
    int sendDongle(reve_dongle_request_t request);
    bool handRefused(uint8_t hand, const char* operation);
    bool hasSensorGlove() const;
    bool hasHapticGlove() const;
    // Hand of the first glove interface (left first), 0 for none.
    uint8_t firstGloveHand() const;
    template <typename Send>
    int sendToBoth(uint8_t hand, Send send, const reve_glove_request_t& request);
    int sendWithOutputSanityCheck(const reve_dongle_request_t& request);

    std::array<bool, RoleCount> m_rolePresent{};
    std::array<uint32_t, RoleCount> m_roleProtocol{};
    std::array<uint8_t, 8> m_epOut{};
    std::array<uint8_t, 8> m_epIn{};
    uint32_t m_masterSerial = 0;
    std::array<bool, 8> m_kernelDetached{};
    std::array<bool, 8> m_claimed{};
    std::array<std::shared_ptr<InSlot>, 8> m_inSlots;

    std::atomic<bool> m_aborting{false};
    std::deque<std::vector<uint8_t>> m_receiveQueue;
    bool m_parseThreadRenamed = false;

    std::array<std::atomic<double>, 256> m_ackTimeout;
    std::array<bool, 256> m_neverWait{};
    std::atomic<int32_t> m_retryCount{10};
    PacketInbox m_inbox;

    KalvoSDK::Mutex m_linkLock;
    std::shared_ptr<IDevice> m_linkedOutput;
};
