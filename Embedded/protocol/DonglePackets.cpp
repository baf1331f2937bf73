// Sub-packets from a dongle's own IN endpoint: its state, the glove links it
// manages and the acknowledgements of dongle requests.

#include <cstdio>
#include <vector>

#include "Embedded/base/ICallbacks.h"
#include "Embedded/base/LibraryLog.h"
#include "Embedded/protocol/PacketContext.h"
#include "Embedded/protocol/PacketLayout.h"
#include "Embedded/protocol/PacketLog.h"

using namespace KalvoPacket;

// The result doubles as the list of known types: 0 means unknown, so a type added here must give a
// non-zero length. Each length has to reach the last byte that handleDonglePacket reads for the
// type, because the handler checks nothing further. DONGLE_CONNECT, for example, reads a 32-bit
// value at offset 6, bytes 6 to 9, and so needs 10.
size_t KalvoPacket::dongleMinimumLength(uint8_t type)
{
    switch (type)
    {
    // Passed over without reading their payload.
    case 1:
    case 2:
    case 3:
    case 32:
    case 33:
    case 37:
    case 48:
    case 49:
    case 51:
    case 65:
    case 66:
        return kHeaderSize;
    case DONGLE_INFO:
        return kInfoRecordOffset + kInfoRecordSize;
    case DONGLE_CONNECT:
    case DONGLE_IGNORE:
    case DONGLE_DISCONNECT:
    case DONGLE_RECONNECT:
        return 10;
    case DONGLE_ADVERTISEMENT:
        return 22;
    case DONGLE_PAIR:
    case DONGLE_BOARD_TYPE:
    case DONGLE_POWERON_MINUTES:
    case DONGLE_DEBUG_INFO:
        return 6;
    case DONGLE_BAND_SCAN_TYPE_2:
    case DONGLE_BAND_SCAN_TYPE_1:
        return 2 + kBandScanResultSize;
    case DONGLE_CHANNEL:
        return 3;
    case DONGLE_RSSI:
    case DONGLE_ACK:
        return 4;
    case DONGLE_RELAYED_ACK:
        return 5;
    case DONGLE_SANITY_CHECK:
        return 7;
    default:
        return 0;
    }
}

namespace
{

// The checks run from the header to the type to the minimum length, so that the type byte and then
// the payload are read only once the length covers them. A packet longer than its minimum is
// accepted and the surplus ignored. Of the two switches below, the first serves the context even
// without a sink; the second only reports to the sink.
void handleDonglePacket(IPacketContext& context, ICallbacks* sink, const uint8_t* packet, size_t length)
{
    if (length < kHeaderSize)
    {
        packetLogf(context, KALVO_LOG_ERROR, "Dongle: Received packet without a type (%d bytes)\n", static_cast<int>(length));
        return;
    }
    const uint8_t type = packet[1];
    const size_t minimum = dongleMinimumLength(type);
    if (minimum == 0)
    {
        packetLogf(context, KALVO_LOG_ERROR, "Dongle: Received unknown packet type %02X\n", type);
        return;
    }
    if (length < minimum)
    {
        packetLogf(context, KALVO_LOG_ERROR, "Dongle: Received short packet type %02X (%d bytes, %d expected)\n", type,
            static_cast<int>(length), static_cast<int>(minimum));
        return;
    }

    IDevice* device = context.packetDevice();
    switch (type)
    {
    case DONGLE_INFO:
    {
        // The context gets the raw record before the sink hears of it, and gets it even when no
        // sink is registered.
        context.dongleInfoReceived(packet + kInfoRecordOffset, kInfoRecordSize);
        if (sink != nullptr)
        {
            // The build text fills its 35 bytes or ends at a zero byte: hand it
            // on zero-terminated.
            char buildText[kBuildTextSize + 1] = {};
            std::memcpy(buildText, packet + kBuildTextOffset, kBuildTextSize);
            sink->onDeviceInfo(device, readU32(packet + 2), packet[6], readU16(packet + 7), packet[9],
                readU16(packet + 10), readU16(packet + 12), readU16(packet + 14), readU16(packet + 16),
                readI64(packet + 18), reinterpret_cast<uint8_t*>(buildText));
        }
        return;
    }
    case DONGLE_ACK:
        // Byte 2 is the type of the answered request and byte 3 its signed status: 0xFF arrives as
        // -1.
        context.acknowledgementReceived(AckSlot::Dongle, packet[2], static_cast<int8_t>(packet[3]));
        return;
    case DONGLE_RELAYED_ACK:
    {
        const uint8_t role = packet[2];
        // Any role other than the two haptic ones counts as an answer for the dongle's own slot.
        const AckSlot slot = role == kRoleHapticLeft ? AckSlot::Left
            : role == kRoleHapticRight               ? AckSlot::Right
                                                     : AckSlot::Dongle;
        // The dongle does not name the answered request here (its byte 3 is
        // not the request's type): the answer ends whatever request waits on
        // that slot.
        context.acknowledgementReceived(slot, -1, static_cast<int8_t>(packet[4]));
        return;
    }
    default:
        break;
    }

    // What is left below are plain reports, so without a sink there is nothing more to do. This
    // test must stay after the first switch, or information records and acknowledgements would be
    // lost when no callbacks are registered.
    if (sink == nullptr)
        return;
    const uint32_t serial = context.packetSerial();
    switch (type)
    {
    case DONGLE_CONNECT:
        sink->onConnect(device, serial, readU32(packet + 2), readU32(packet + 6));
        break;
    case DONGLE_ADVERTISEMENT:
    {
        // Three single bits are picked from one 32-bit word: bit 31, then bit 1, then bit 2. A
        // word of 0x80000002 gives 1, 1, 0. Bytes 14 to 17 of the packet are not read.
        const uint32_t flags = readU32(packet + 10);
        sink->onAdvertisement(device, serial, readU32(packet + 2), readU32(packet + 6), readU16(packet + 18), packet[20],
            static_cast<Edition>(packet[21]), (flags >> 31) & 1u, (flags >> 1) & 1u, (flags >> 2) & 1u);
        break;
    }
    case DONGLE_IGNORE:
        sink->onIgnore(device, serial, readU32(packet + 2), readU32(packet + 6));
        break;
    case DONGLE_PAIR:
        sink->onPair(device, readU32(packet + 2));
        break;
    case DONGLE_DISCONNECT:
        sink->onDisconnect(device, serial, readU32(packet + 2), readU32(packet + 6));
        break;
    case DONGLE_RECONNECT:
        sink->onReconnect(device, serial, readU32(packet + 2), readU32(packet + 6));
        break;
    case DONGLE_BOARD_TYPE:
        sink->onDongleBoardType(device, readU32(packet + 2));
        break;
    case DONGLE_POWERON_MINUTES:
        sink->onDonglePoweronMinutes(device, readU32(packet + 2));
        break;
    case DONGLE_BAND_SCAN_TYPE_2:
    case DONGLE_BAND_SCAN_TYPE_1:
        // Both scan types share one layout and differ only in the constant handed on. The result
        // bytes are copied into a vector, so the sink does not get a pointer into the receive
        // buffer.
        sink->onDongleBandScanResult(device, type == DONGLE_BAND_SCAN_TYPE_2 ? BAND_SCAN_TYPE_2 : BAND_SCAN_TYPE_1,
            std::vector<uint8_t>(packet + 2, packet + 2 + kBandScanResultSize));
        break;
    case DONGLE_CHANNEL:
        sink->onDongleChannel(device, packet[2]);
        break;
    case DONGLE_RSSI:
        sink->onDongleRssi(device, serial, static_cast<int8_t>(packet[2]), static_cast<int8_t>(packet[3]));
        break;
    case DONGLE_DEBUG_INFO:
        sink->onDongleDebugInfo(device, serial, readU32(packet + 2));
        break;
    case DONGLE_SANITY_CHECK:
        // One packet raises two callbacks, in this order: first byte 2 as a plain yes or no, then
        // the 32-bit value in bytes 3 to 6.
        sink->onDongleSanityCheck(device, serial, packet[2] != 0);
        sink->onDongleSanityCheckEx(device, serial, readU32(packet + 3));
        break;
    default:
        // The types passed over without a line.
        break;
    }
}

} // namespace

void parseDonglePackets(IPacketContext& context, const uint8_t* data, size_t length)
{
    // The sink is fetched once per buffer, so all sub-packets of one transfer report to the same
    // sink. It may be null; the handler copes with that itself.
    ICallbacks* sink = context.packetCallbacks();
    walkSubPackets(data, length,
        [&](const uint8_t* packet, size_t subLength) { handleDonglePacket(context, sink, packet, subLength); });
}
