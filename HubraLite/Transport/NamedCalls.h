#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HubraLite/Transport/CallHandler.h"
#include "HubraLite/Transport/PeerLogLimiter.h"
#include "HubraLite/Transport/TransportTypes.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Transport
{
class BitStream;
class TransportPeer;

// Named calls between transport peers: a function call (one handler per
// name), a signal (every slot of the name, highest call priority first) and a
// blocking call whose handler writes an answer that travels back to the
// waiting caller. Attached to one TransportPeer (TransportPeer::AttachPlugin);
// the handlers run inside that peer's Receive, on the thread calling it, with
// a stream over the argument bytes and the packet they arrived in (sender's
// address and peer id).
//
// Threads: m_Mutex guards the three tables; registration may happen on any
// thread, handlers are looked up under it and run outside it. The log of
// calls to unknown names (a few lines a second) has a lock of its own. Calls and
// signals may be sent from any thread; a blocking call must not be made on
// the thread that runs the Receive of the peer it waits on.
class NamedCalls : public ICallHandler
{
public:
    using Function = void (*)(BitStream* arguments, Packet* packet);
    using BlockingFunction = void (*)(BitStream* arguments, BitStream* reply, Packet* packet);

    // The lines remotes cause go through the limiter given (one of its own
    // when none is).
    explicit NamedCalls(std::shared_ptr<PeerLogLimiter> peerLog = nullptr);
    ~NamedCalls() override;

    NamedCalls(const NamedCalls&) = delete;
    NamedCalls& operator=(const NamedCalls&) = delete;

    // False when the name is empty, longer than 255 bytes, the handler null,
    // or (functions) the name already taken.
    bool RegisterFunction(const std::string& name, Function function);
    bool RegisterSlot(const std::string& name, Function function, int callPriority);
    bool RegisterBlockingFunction(const std::string& name, BlockingFunction function);
    bool UnregisterFunction(const std::string& name);

    // Run the remote's function or slots of the name with the arguments'
    // written bytes. False (and a log line) when not attached, the name is
    // unusable or the transport sends nothing.
    bool Call(const std::string& name, const BitStream* arguments, PacketPriority priority,
              PacketReliability reliability, uint8_t channel, const SystemAddress& target, bool broadcast);
    bool Signal(const std::string& name, const BitStream* arguments, PacketPriority priority,
                PacketReliability reliability, uint8_t channel, const SystemAddress& target, bool broadcast,
                bool invokeLocal);
    // Waits for the remote's answer, at most timeoutMs (0: the peer's
    // configured time-out). True with the answer's bytes in reply when the
    // remote ran the function; false on time-out, a lost connection or an
    // unknown name.
    bool CallBlocking(const std::string& name, const BitStream* arguments, PacketPriority priority,
                      PacketReliability reliability, uint8_t channel, const SystemAddress& target, BitStream* reply,
                      uint32_t timeoutMs = 0);

    // Called by the attached peer's Receive.
    void RunCall(const std::string& name, Packet& packet) override;
    void RunSignal(const std::string& name, Packet& packet) override;
    // False when no blocking function has the name.
    bool RunBlocking(const std::string& name, Packet& packet, std::vector<uint8_t>& reply) override;

private:
    bool AttachTo(TransportPeer* peer) override;
    void DetachFrom(TransportPeer* peer) override;
    // The attached peer for a call of the name ("call" or "signal" in the
    // log line); null, with one log line, for an unusable name or when no
    // peer is attached.
    TransportPeer* PeerFor(const std::string& name, const char* what);

    KalvoSDK::Mutex m_Mutex;
    TransportPeer* m_Peer = nullptr;
    std::map<std::string, Function> m_Functions;
    // Slots of a name, highest call priority first.
    std::map<std::string, std::multimap<int, Function, std::greater<int>>> m_Slots;
    std::map<std::string, BlockingFunction> m_BlockingFunctions;
    std::shared_ptr<PeerLogLimiter> m_PeerLogOwner;
    PeerLogLimiter& m_PeerLog;
};
} // namespace Transport
} // namespace HubraLite
