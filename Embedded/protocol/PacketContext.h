#pragma once

#include <cstddef>
#include <cstdint>

class IDevice;
class ICallbacks;

// The three acknowledgement slots of a dongle of the current revision.
enum class AckSlot
{
    Left,
    Right,
    Dongle,
};

// What the packet parsers need of the dongle that received a buffer. The
// dongle implements it; the parsers call it on the dongle's receive thread.
class IPacketContext
{
public:
    virtual ~IPacketContext() = default;

    // The device argument of every event, and the sink the events go to (null:
    // nothing is raised).
    virtual IDevice* packetDevice() = 0;
    virtual ICallbacks* packetCallbacks() = 0;
    virtual uint32_t packetSerial() = 0;

    // A dongle info packet: `record` holds the sub-packet's bytes 2 to 72 (71
    // bytes). The dongle stores it while not yet identified, sets its firmware
    // version from the stored record, sets its dongle-info flag and wakes the
    // waiter. The parser raises onDeviceInfo afterwards.
    virtual void dongleInfoReceived(const uint8_t* record, size_t size) = 0;
    // A glove info packet of a hand: the same, for the glove-info flag; the
    // firmware version is left alone.
    virtual void gloveInfoReceived(uint8_t hand, const uint8_t* record, size_t size) = 0;
    // Board type of the stored info record (0 while none is stored).
    virtual uint8_t storedBoardType() = 0;

    // One log line of the parser, already formatted (a level prefix of
    // LibraryLog.h and the text). The dongle routes it like its own lines.
    virtual void packetLog(const char* prefix, const char* line) = 0;

    // An acknowledgement arrived for a slot: the request type it answers (-1
    // when the packet carries none) and its sign-extended status.
    virtual void acknowledgementReceived(AckSlot slot, int requestType, int32_t status) = 0;
};

// Walk one received buffer (the bytes after the endpoint byte) sub-packet by
// sub-packet and handle each: dongle packets from the dongle IN endpoint,
// glove packets of a hand (2 or 3) from a glove IN endpoint, whose address is
// passed for the ping event. Never reads outside [data, data + length).
void parseDonglePackets(IPacketContext& context, const uint8_t* data, size_t length);
void parseGlovePackets(IPacketContext& context, uint8_t hand, uint8_t endpoint, const uint8_t* data, size_t length);
