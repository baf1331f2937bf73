#pragma once

#include <cstdint>
#include <vector>

#include "HubraLite/Devices/LibraryData/LibraryDataType.h"

namespace HubraLite
{
namespace Devices
{
// Which records handed to the device service's inbox wake the service.
//
// The first record after the service took the inbox asks for a wake; the
// records after it are taken by the tick it asked for. A sensor record (flex,
// IMU, magnetic) of a glove on the waiting list asks for none: the service
// ticks at that glove's next output moment anyway, the first moment at which
// the record can be shown, and takes the inbox then. When the list changes
// while records wait, a glove may have left it whose records now wait for
// nothing: those are taken at once.
//
// Threads: no lock of its own; the device service calls it under its inbox
// lock (the service thread, which alone changes the list, may read the list
// without it).
class InboxWakes
{
public:
    // A record of the type for the device went into the inbox: true when the
    // service must be woken for it.
    bool OnRecord(LibraryData::LibraryDataType type, uint32_t deviceId) noexcept;
    // The service took every record out of the inbox.
    void OnInboxTaken() noexcept { m_WakeAsked = false; }
    // The gloves whose sensor records may wait from now on. True when the
    // service must be woken for records already waiting (`recordsWaiting`).
    bool SetWaitingGloves(const std::vector<uint32_t>& gloves, bool recordsWaiting);
    const std::vector<uint32_t>& GetWaitingGloves() const noexcept { return m_WaitingGloves; }

private:
    std::vector<uint32_t> m_WaitingGloves;
    bool m_WakeAsked = false;
};
} // namespace Devices
} // namespace HubraLite
