/*
 * Renders each log line into a stack buffer, so the pointer given to the context is valid only
 * during that call.
 */
#include "Embedded/protocol/PacketLog.h"

#include <cstdarg>
#include <cstdio>

#include "Embedded/protocol/PacketContext.h"

void KalvoPacket::packetLogf(IPacketContext& context, const char* prefix, const char* format, ...)
{
    char line[128];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    context.packetLog(prefix, line);
}
