// The receiving side of a dongle of revision E: completed in-transfers and
// the packets they carry, handed to the packet parser with the dongle's inbox
// (PacketInbox) as what the parser reports to.
#include "Embedded/LibraryCode/DeviceRevE.h"

#include <cstring>

#include "Embedded/base/ICallbacks.h"
#include "Embedded/base/LibraryLog.h"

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
        parseDonglePackets(m_inbox, data, length);
    else if (endpoint == m_epIn[1] || endpoint == m_epIn[2] || endpoint == m_epIn[5] || endpoint == m_epIn[6])
        parseGlovePackets(m_inbox, hand, endpoint, data, length);
}
