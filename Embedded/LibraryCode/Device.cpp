/*
 * Builds a dongle's log line from its class, source position and serial, then passes it to an
 * entry that discards it.
 */
#include "Embedded/LibraryCode/Device.h"

#include <cstdio>
#include <typeinfo>

#include "Embedded/base/LibraryLog.h"

Device::~Device() = default;

int Device::debug_printf(const char*, const char*, ...)
{
    return 0;
}

void Device::debug_log(int, const char* file, int line, const char* text)
{
    // Names the derived class, because typeid looks up the run-time type here.
    const char* className = typeid(*this).name();
    if (*className == '*')
        ++className;
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, "%s %s :%4d %08X: %s\n", className, file ? file : "", line,
        static_cast<unsigned>(m_serial), text ? text : "");
    debug_printf(KALVO_LOG_DEBUG, "%s", buffer);
}
