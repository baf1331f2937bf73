// The receiving side of a dongle of revision E: completed in-transfers, the
// packets they carry, and the information records and acknowledgements the
// packet parser hands back.
#include "Embedded/LibraryCode/DeviceRevE.h"

#include <cstring>

#include "Embedded/base/ICallbacks.h"
#include "Embedded/base/LibraryLog.h"
#include "Embedded/protocol/PacketLayout.h"

using KalvoPacket::readU16;

// ---------------------------------------------------------------------------
// Transfer completions ("libusb_events").

void DeviceRevE::inDataReceived(InSlot& slot, libusb_transfer* transfer)
{
    const size_t received = transfer->actual_length > 0 ? static_cast<size_t>(transfer->actual_length) : 0;
    std::vector<uint8_t> element(received + 1);
    element[0] = transfer->endpoint;
    if (received)
        std::memcpy(element.data() + 1, transfer->buffer, received);
    enqueueReceived(m_receiveQueue, std::move(element));
    resubmitIn(slot, transfer, 0);
}

// ---------------------------------------------------------------------------
// Receive thread.

void DeviceRevE::process_recv_queue_code()
{
    nameThread("E_%08X_p");

    runReceiveLoop(m_receiveQueue, [this](const std::vector<uint8_t>& element) {
        const uint8_t endpoint = element[0];
        const uint8_t* data = element.data() + 1;
        const size_t length = element.size() - 1;
        uint32_t protocol = 0;
        if (endpoint == m_epIn[0])
            protocol = m_rolePresent[SensorDongle] ? m_roleProtocol[SensorDongle] : m_roleProtocol[HapticDongle];
        else if (endpoint == m_epIn[1])
        {
            protocol = m_roleProtocol[SensorLeft];
            if (m_callbacks)
                m_callbacks->onDataReceived(this, HAND_LEFT, length, data);
        }
        else if (endpoint == m_epIn[2])
        {
            protocol = m_roleProtocol[SensorRight];
            if (m_callbacks)
                m_callbacks->onDataReceived(this, HAND_RIGHT, length, data);
        }
        else if (endpoint == m_epIn[5])
            protocol = m_roleProtocol[HapticLeft];
        else if (endpoint == m_epIn[6])
            protocol = m_roleProtocol[HapticRight];
        if (protocol == s_RequiredProtocol)
            packet_parse7(data, endpoint, length);
        else
            debug_printf(KALVO_LOG_ERROR, "Cannot parse protocol %d\n", static_cast<int>(protocol));
    });
}

void DeviceRevE::packet_parse7(const uint8_t* data, uint8_t endpoint, size_t length)
{
    if (length == 0)
        return;
    // The queue element is this thread's own copy of the transfer buffer: the
    // parser works on it directly.
    if (!m_parseThreadRenamed)
    {
        nameThread("E_%08X_P");
        m_parseThreadRenamed = true;
    }
    const uint8_t hand = (endpoint == m_epIn[2] || endpoint == m_epIn[6]) ? HAND_RIGHT : HAND_LEFT;
    if (endpoint == m_epIn[0])
        parseDonglePackets(*this, data, length);
    else if (endpoint == m_epIn[1] || endpoint == m_epIn[2] || endpoint == m_epIn[5] || endpoint == m_epIn[6])
        parseGlovePackets(*this, hand, endpoint, data, length);
}

// ---------------------------------------------------------------------------
// What the parser hands back (receive thread).

void DeviceRevE::dongleInfoReceived(const uint8_t* record, size_t size)
{
    uint16_t firmware;
    {
        std::lock_guard<std::mutex> lock(m_infoLock);
        if (!m_connected.load())
        {
            m_infoRecord.fill(0);
            std::memcpy(m_infoRecord.data(), record, size < s_InfoRecordSize ? size : s_InfoRecordSize);
            m_infoStored = true;
        }
        firmware = readU16(&m_infoRecord[14]);
    }
    m_firmwareVersion.store(firmware);
    {
        std::lock_guard<std::mutex> lock(m_dongleInfoLock);
        m_dongleInfoArrived = true;
        m_dongleInfoCondition.notify_all();
    }
}

void DeviceRevE::gloveInfoReceived(uint8_t, const uint8_t* record, size_t size)
{
    {
        std::lock_guard<std::mutex> lock(m_infoLock);
        if (!m_connected.load())
        {
            m_infoRecord.fill(0);
            std::memcpy(m_infoRecord.data(), record, size < s_InfoRecordSize ? size : s_InfoRecordSize);
            m_infoStored = true;
        }
    }
    std::lock_guard<std::mutex> lock(m_tolvarLock);
    m_gloveInfoArrived = true;
    m_gloveInfoCondition.notify_all();
}

uint8_t DeviceRevE::storedBoardType()
{
    std::lock_guard<std::mutex> lock(m_infoLock);
    return m_infoStored ? m_infoRecord[4] : 0;
}

void DeviceRevE::packetLog(const char* prefix, const char* line)
{
    debug_printf(prefix, "%s", line);
}

DeviceRevE::AckState& DeviceRevE::ackState(AckSlot slot)
{
    switch (slot)
    {
    case AckSlot::Left: return m_ackLeft;
    case AckSlot::Right: return m_ackRight;
    default: return m_ackDongle;
    }
}

void DeviceRevE::acknowledgementReceived(AckSlot slot, int requestType, int32_t status)
{
    AckState& ack = ackState(slot);
    std::lock_guard<std::mutex> lock(ack.lock);
    // A glove acknowledgement for another type than the waiting request's is
    // a late answer to an earlier request: it must not end this wait.
    if (slot != AckSlot::Dongle && requestType >= 0 && ack.expectedType >= 0 && requestType != ack.expectedType)
        return;
    ack.result = status;
    ack.arrived = true;
    ack.condition.notify_all();
}
