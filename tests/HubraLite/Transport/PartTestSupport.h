#pragma once

#include <chrono>
#include <cstdint>

#include "HubraLite/Transport/DeadlineClock.h"
#include "HubraLite/Transport/SourceBudget.h"
#include "HubraLite/Transport/TransportTypes.h"

// What the tests of the transport peer's parts (its guards and its send path)
// share: a start on the deadline clock far from its epoch, a limit of log
// lines no test reaches, and an address of a host on a fixed port.
namespace TransportPartTest
{
inline const HubraLite::Transport::DeadlineClock::time_point kStart =
    HubraLite::Transport::DeadlineClock::time_point() + std::chrono::hours(1);

inline HubraLite::Transport::SourceBudget::Limits GenerousLog()
{
    HubraLite::Transport::SourceBudget::Limits limits;
    limits.perSource = 100;
    limits.inAll = 1000;
    return limits;
}

inline HubraLite::Transport::SystemAddress Address(uint32_t host)
{
    HubraLite::Transport::SystemAddress address;
    address.host = host;
    address.port = 4000;
    return address;
}
} // namespace TransportPartTest
