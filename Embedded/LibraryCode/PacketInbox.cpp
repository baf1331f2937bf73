/*
 * Passes packet results from the receive thread to the threads waiting for them. An info record is
 * stored under m_infoLock first and its arrival flag raised afterwards, so a woken waiter finds
 * the record in place. An acknowledgement goes into its slot's result instead. Waiters call expect
 * before they send a request and waitFor after it; the other order could erase a quick answer.
 */
#include "Embedded/LibraryCode/PacketInbox.h"

#include <cstring>

#include "Embedded/LibraryCode/Device.h"
#include "Embedded/protocol/PacketLayout.h"
#include "linux/Lock.h"

namespace
{
constexpr size_t s_FirmwareOffset = 14; // in the stored info record
}

PacketInbox::PacketInbox(Device& device, ICallbacks* callbacks, std::atomic<uint16_t>& firmwareVersion)
    : m_device(device), m_callbacks(callbacks), m_firmwareVersion(firmwareVersion)
{
}

IDevice* PacketInbox::packetDevice()
{
    return &m_device;
}

uint32_t PacketInbox::packetSerial()
{
    return m_device.getSerial();
}

// Needs m_infoLock held. Clearing first keeps bytes of a longer earlier record out: 20 bytes leave
// 20 to 70 zero, while 80 are cut to 71.
void PacketInbox::storeRecord(const uint8_t* record, size_t size)
{
    if (m_identified.load())
        return;
    m_infoRecord.fill(0);
    std::memcpy(m_infoRecord.data(), record, size < s_InfoRecordSize ? size : s_InfoRecordSize);
    m_infoStored = true;
}

void PacketInbox::signal(Arrival& arrival)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(arrival.lock);
    arrival.arrived = true;
    arrival.condition.notify_all();
}

void PacketInbox::dongleInfoReceived(const uint8_t* record, size_t size)
{
    uint16_t firmware;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_infoLock);
        storeRecord(record, size);
        // Read from the stored record, not the argument: once identified, a later record leaves
        // this value unchanged.
        firmware = KalvoPacket::readU16(&m_infoRecord[s_FirmwareOffset]);
    }
    m_firmwareVersion.store(firmware);
    signal(m_dongleInfo);
}

void PacketInbox::gloveInfoReceived(uint8_t, const uint8_t* record, size_t size)
{
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_infoLock);
        storeRecord(record, size);
    }
    signal(m_gloveInfo);
}

uint8_t PacketInbox::storedBoardType()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_infoLock);
    return m_infoStored ? m_infoRecord[4] : 0;
}

void PacketInbox::packetLog(const char* prefix, const char* line)
{
    // The line goes in as an argument, so percent signs in it are not taken as formats.
    m_device.debug_printf(prefix, "%s", line);
}

void PacketInbox::acknowledgementReceived(AckSlot slot, int requestType, int32_t status)
{
    AckState& state = ack(slot);
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(state.lock);
    // A glove acknowledgement for another type than the waiting request's is
    // a late answer to an earlier request: it must not end this wait.
    if (slot != AckSlot::Dongle && requestType >= 0 && state.expectedType >= 0 && requestType != state.expectedType)
        return;
    // A glove answer gets here if the types match or either is negative: with 3 expected, 3 and -1
    // pass but 5 does not.
    state.result = status;
    state.arrived = true;
    state.condition.notify_all();
}

PacketInbox::InfoRecord PacketInbox::infoRecord()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_infoLock);
    return m_infoRecord;
}

uint16_t PacketInbox::storedFirmware()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_infoLock);
    if (!m_infoStored)
        return 0;
    return KalvoPacket::readU16(&m_infoRecord[s_FirmwareOffset]);
}

void PacketInbox::expect(Info info)
{
    Arrival& state = arrival(info);
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(state.lock);
    state.arrived = false;
}

// An arrival wins over an abort when both hold. The flag stays set, so another wait returns at
// once until expect clears it.
bool PacketInbox::waitFor(Info info, std::chrono::milliseconds timeout, const std::atomic<bool>& aborting)
{
    Arrival& state = arrival(info);
    KalvoSDK::UniqueLock<KalvoSDK::Mutex> guard(state.lock);
    state.condition.wait_for(guard, timeout, [&] { return state.arrived || aborting.load(); });
    return state.arrived;
}

bool PacketInbox::sleepUnlessAborting(std::chrono::milliseconds duration, const std::atomic<bool>& aborting)
{
    KalvoSDK::UniqueLock<KalvoSDK::Mutex> guard(m_gloveInfo.lock);
    // A glove record also notifies this condition, but the predicate tests only aborting, so the
    // sleep goes on.
    return !m_gloveInfo.condition.wait_for(guard, duration, [&] { return aborting.load(); });
}

void PacketInbox::wake(Info info)
{
    Arrival& state = arrival(info);
    // Taking the lock keeps the notification from falling between a waiter's check of aborting and
    // its sleep, provided the flag was set before this call.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(state.lock);
    state.condition.notify_all();
}

PacketInbox::AckState& PacketInbox::ack(AckSlot slot)
{
    switch (slot)
    {
    case AckSlot::Left: return m_ackLeft;
    case AckSlot::Right: return m_ackRight;
    default: return m_ackDongle;
    }
}
