#pragma once

#include <cstdint>

namespace KalvoTest
{
// A loopback port no other socket uses right now, chosen by the kernel (bind
// to port 0), so tests running side by side never collide. The port is free
// again when this returns; the test binds it straight away. 0 on failure.
enum class PortKind
{
    Udp,
    Tcp
};
uint16_t FreeLoopbackPort(PortKind kind);
} // namespace KalvoTest
