#pragma once

class IPacketContext;

// The parsers' log lines: each is formatted here and handed to the dongle,
// which routes it like its own. Kept apart from the packet layout, which only
// describes bytes and never calls out.
namespace KalvoPacket
{

// Formats one log line of the parsers (at most 127 characters) and hands it
// to the dongle.
void packetLogf(IPacketContext& context, const char* prefix, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

} // namespace KalvoPacket
