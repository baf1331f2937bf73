#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "Embedded/protocol/PacketContext.h"
#include "linux/Lock.h"

class Device;

// What the packet parsers hand back to a dongle of the current revision: the
// stored info record, the arrival of a dongle or glove info record, and the
// acknowledgement slots. The parsers reach it through IPacketContext; the
// dongle reads it and waits on it. It never calls the dongle's own code, so
// the parsers' calls end here.
// Threads and locks: the parsers call it on the dongle's receive thread; the
// dongle waits on it on "libusb_hotplug" and on the threads that send
// requests. `m_infoLock` guards the stored record; each arrival flag and each
// acknowledgement slot has its own lock.
class PacketInbox final : public IPacketContext
{
public:
    static constexpr size_t s_InfoRecordSize = 71;
    using InfoRecord = std::array<uint8_t, s_InfoRecordSize>;

    enum class Info
    {
        Dongle,
        Glove,
    };

    // One acknowledgement slot; the sender waits on it under its lock.
    struct AckState
    {
        KalvoSDK::Mutex lock;
        KalvoSDK::ConditionVariable condition;
        bool arrived = false;
        int32_t result = -1;
        // Type of the glove request waiting on the slot, -1 for none.
        int expectedType = -1;
    };

    // The dongle whose events the parsers raise, the sink they go to, and the
    // dongle's firmware version, set from each dongle info record.
    PacketInbox(Device& device, ICallbacks* callbacks, std::atomic<uint16_t>& firmwareVersion);

    // IPacketContext (receive thread).
    IDevice* packetDevice() override;
    ICallbacks* packetCallbacks() override { return m_callbacks; }
    uint32_t packetSerial() override;
    void dongleInfoReceived(const uint8_t* record, size_t size) override;
    void gloveInfoReceived(uint8_t hand, const uint8_t* record, size_t size) override;
    uint8_t storedBoardType() override;
    void packetLog(const char* prefix, const char* line) override;
    void acknowledgementReceived(AckSlot slot, int requestType, int32_t status) override;

    // The dongle is identified: info records that arrive from now on are no
    // longer stored.
    void markIdentified() { m_identified.store(true); }
    bool identified() const { return m_identified.load(); }
    // A copy of the stored info record (zeros while none is stored).
    InfoRecord infoRecord();
    // The firmware number of the stored info record, 0 before one is stored.
    uint16_t storedFirmware();

    // Forgets an earlier arrival of `info` before it is asked for again.
    void expect(Info info);
    // Waits until `info` arrives, `aborting` is set or `timeout` passes;
    // whether it arrived.
    bool waitFor(Info info, std::chrono::milliseconds timeout, const std::atomic<bool>& aborting);
    // Sleeps for `duration` unless `aborting` is set (or gets set and the
    // glove-info waiters are woken); false when aborted.
    bool sleepUnlessAborting(std::chrono::milliseconds duration, const std::atomic<bool>& aborting);
    // Wakes whoever waits for `info`, to look at the aborting flag again.
    void wake(Info info);

    AckState& ack(AckSlot slot);

private:
    struct Arrival
    {
        KalvoSDK::Mutex lock;
        KalvoSDK::ConditionVariable condition;
        bool arrived = false;
    };

    Arrival& arrival(Info info) { return info == Info::Dongle ? m_dongleInfo : m_gloveInfo; }
    // Stores `record` unless the dongle is already identified.
    void storeRecord(const uint8_t* record, size_t size);
    void signal(Arrival& arrival);

    Device& m_device;
    ICallbacks* const m_callbacks;
    std::atomic<uint16_t>& m_firmwareVersion;

    KalvoSDK::Mutex m_infoLock;
    InfoRecord m_infoRecord{};
    bool m_infoStored = false;
    std::atomic<bool> m_identified{false};
    Arrival m_dongleInfo;
    Arrival m_gloveInfo;

    AckState m_ackLeft;
    AckState m_ackRight;
    AckState m_ackDongle;
};
