/*
 * Both packet entry points accept a buffer and do nothing with it.
 */
#include "Embedded/protocol/PacketContext.h"

void parseDonglePackets(IPacketContext&, const uint8_t*, size_t) {}

void parseGlovePackets(IPacketContext&, uint8_t, uint8_t, const uint8_t*, size_t) {}
