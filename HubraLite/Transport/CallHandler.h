#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HubraLite/Transport/TransportTypes.h"

namespace HubraLite
{
namespace Transport
{
class TransportPeer;

// What a transport peer asks of the named calls attached to it: to run the
// calls that arrive (on the thread that runs the peer's Receive), and to know
// which peer their own calls go out through.
//
// Threads: as the implementation says; the peer calls AttachTo and
// DetachFrom under its own lock of the attachment.
class ICallHandler
{
public:
    virtual ~ICallHandler() = default;

    virtual void RunCall(const std::string& name, Packet& packet) = 0;
    virtual void RunSignal(const std::string& name, Packet& packet) = 0;
    // False when no blocking function has the name.
    virtual bool RunBlocking(const std::string& name, Packet& packet, std::vector<uint8_t>& reply) = 0;

    // The peer takes the handler: false when it is attached to another one.
    virtual bool AttachTo(TransportPeer* peer) = 0;
    // The peer lets it go (nothing happens when it is attached to another).
    virtual void DetachFrom(TransportPeer* peer) = 0;
};
} // namespace Transport
} // namespace HubraLite
