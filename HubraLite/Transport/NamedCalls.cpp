/*
 * Sends calls by name through the attached transport peer and runs the registered handlers for
 * those that arrive from remotes. An outgoing call gets its peer from PeerFor and hands it the
 * name and the argument bytes. For an incoming one, a Run method looks the name up in the table of
 * its kind and gives the handler a stream over the packet's data. The tables and the peer pointer
 * share one mutex, which is released before a handler or the peer is called, so a handler may
 * itself register, unregister or send.
 */
#include "HubraLite/Transport/NamedCalls.h"

#include <vector>

#include "HubraLite/Transport/BitStream.h"
#include "HubraLite/Transport/Framing.h"
#include "HubraLite/Transport/TransportPeer.h"
#include "SDKBase/Log.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Transport
{
namespace
{
namespace Log = KalvoSDK::Log;
constexpr const char* kTag = "NamedCalls";

// Kinds of the lines remotes cause here.
enum LineKind : uint32_t
{
    // With s_NamedCallKinds at 100 the kinds are 101, 102 and 103; in a shared limiter, a number
    // used by another layer would be counted together with that layer's lines.
    kLineUnknownCall = PeerLogLimiter::s_NamedCallKinds + 1,
    kLineUnknownSignal,
    kLineUnknownBlockingCall,
};

// Registering and sending apply the same check. The length counts bytes, so a name in UTF-8 can
// reach the bound with fewer characters.
bool UsableName(const std::string& name)
{
    if (name.empty() || name.size() > Framing::kMaxNameLength)
    {
        Log::Error(kTag, "A call name must have 1 to {} bytes, not {}", Framing::kMaxNameLength, name.size());
        return false;
    }
    return true;
}

// The function registered under the name (null: none), read under the lock.
template <typename Map>
typename Map::mapped_type FindUnder(KalvoSDK::Mutex& mutex, const Map& functions, const std::string& name)
{
    // The pointer is copied out while the lock is held, because an erase on another thread would
    // invalidate the iterator.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(mutex);
    const auto found = functions.find(name);
    // Null can only mean that the name is not there, since registration refuses null functions.
    return found != functions.end() ? found->second : nullptr;
}

// A null stream means no arguments: the null returned here goes with the length 0 from LengthOf.
const uint8_t* BytesOf(const BitStream* arguments)
{
    return arguments != nullptr ? arguments->GetData() : nullptr;
}

size_t LengthOf(const BitStream* arguments)
{
    return arguments != nullptr ? arguments->GetNumberOfBytesUsed() : 0;
}
} // namespace

TransportPeer* NamedCalls::PeerFor(const std::string& name, const char* what)
{
    if (!UsableName(name))
    {
        return nullptr;
    }
    TransportPeer* peer = nullptr;
    {
        // The lock covers only the read of the pointer; the caller uses the peer after it, so the
        // peer object has to stay alive until the send returns.
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        peer = m_Peer;
    }
    if (peer == nullptr)
    {
        Log::Error(kTag, "Cannot {} '{}': not attached to a transport peer", what, name);
    }
    return peer;
}

// m_PeerLog refers to the object m_PeerLogOwner holds, so the owner must stay declared before it:
// members are initialised in the order of declaration.
NamedCalls::NamedCalls(std::shared_ptr<PeerLogLimiter> peerLog)
    : m_PeerLogOwner(peerLog ? std::move(peerLog) : std::make_shared<PeerLogLimiter>()), m_PeerLog(*m_PeerLogOwner)
{
}

NamedCalls::~NamedCalls()
{
    // The lock ends before DetachPlugin is called. DetachFrom takes the same mutex, and a peer
    // that answers with it would otherwise lock it a second time on this thread.
    TransportPeer* peer = nullptr;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        peer = m_Peer;
    }
    if (peer != nullptr)
    {
        peer->DetachPlugin(this);
    }
}

bool NamedCalls::AttachTo(TransportPeer* peer)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    // Attaching to the same peer again succeeds and changes nothing; a different one is refused
    // until the first is detached.
    if (m_Peer != nullptr && m_Peer != peer)
    {
        return false;
    }
    m_Peer = peer;
    return true;
}

void NamedCalls::DetachFrom(TransportPeer* peer)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    // A peer other than the attached one leaves the attachment as it is.
    if (m_Peer == peer)
    {
        m_Peer = nullptr;
    }
}

bool NamedCalls::RegisterFunction(const std::string& name, Function function)
{
    if (!UsableName(name) || function == nullptr)
    {
        return false;
    }
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    // emplace keeps the function already there, so a second one under the name gets false and
    // replaces nothing.
    return m_Functions.emplace(name, function).second;
}

bool NamedCalls::RegisterSlot(const std::string& name, Function function, int callPriority)
{
    if (!UsableName(name) || function == nullptr)
    {
        return false;
    }
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    // Equal priorities keep their order of registration: slots added with priorities 5, 1 and 5
    // run as the first 5, the second 5, then 1. A function registered twice runs twice for one
    // signal.
    m_Slots[name].emplace(callPriority, function);
    return true;
}

bool NamedCalls::RegisterBlockingFunction(const std::string& name, BlockingFunction function)
{
    if (!UsableName(name) || function == nullptr)
    {
        return false;
    }
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    // This table is separate from the plain functions, so one name may have a function in both.
    return m_BlockingFunctions.emplace(name, function).second;
}

bool NamedCalls::UnregisterFunction(const std::string& name)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    // The sum evaluates both erases, where || would stop after the first success and leave a name
    // that is in both tables in the second. Slots of the name stay registered.
    return m_Functions.erase(name) + m_BlockingFunctions.erase(name) > 0;
}

bool NamedCalls::Call(const std::string& name, const BitStream* arguments, PacketPriority priority,
                      PacketReliability reliability, uint8_t channel, const SystemAddress& target, bool broadcast)
{
    TransportPeer* peer = PeerFor(name, "call");
    if (peer == nullptr)
    {
        return false;
    }
    return peer->SendCallFrame(Framing::FrameKind::Call, name, BytesOf(arguments), LengthOf(arguments), priority,
                               reliability, channel, target, broadcast);
}

bool NamedCalls::Signal(const std::string& name, const BitStream* arguments, PacketPriority priority,
                        PacketReliability reliability, uint8_t channel, const SystemAddress& target, bool broadcast,
                        bool invokeLocal)
{
    TransportPeer* peer = PeerFor(name, "signal");
    if (peer == nullptr)
    {
        return false;
    }
    const uint8_t* bytes = BytesOf(arguments);
    const size_t length = LengthOf(arguments);
    // The local slots run on this thread before the send and are not undone when it fails; the
    // result tells only about the send.
    if (invokeLocal)
    {
        Packet local;
        local.systemAddress = kUnassignedSystemAddress;
        local.guid = peer->GetMyGUID();
        if (length > 0)
        {
            local.data.assign(bytes, bytes + length);
        }
        RunSignal(name, local);
    }
    return peer->SendCallFrame(Framing::FrameKind::Signal, name, bytes, length, priority, reliability, channel, target,
                               broadcast);
}

bool NamedCalls::CallBlocking(const std::string& name, const BitStream* arguments, PacketPriority priority,
                              PacketReliability reliability, uint8_t channel, const SystemAddress& target,
                              BitStream* reply, uint32_t timeoutMs)
{
    TransportPeer* peer = PeerFor(name, "call");
    if (peer == nullptr)
    {
        return false;
    }
    // The answer is collected here first, so reply stays untouched when the call fails. A null
    // reply discards the answer.
    std::vector<uint8_t> answer;
    if (!peer->CallBlocking(name, BytesOf(arguments), LengthOf(arguments), priority, reliability, channel, target,
                            answer, timeoutMs))
    {
        return false;
    }
    if (reply != nullptr)
    {
        *reply = BitStream(answer);
    }
    return true;
}

void NamedCalls::RunCall(const std::string& name, Packet& packet)
{
    const Function function = FindUnder(m_Mutex, m_Functions, name);
    if (function == nullptr)
    {
        // Remotes choose these names, so the line is limited by the sender's host and does not go
        // straight to the log.
        m_PeerLog.Warn(packet.systemAddress.host, kLineUnknownCall, kTag, "{} called '{}', which is not registered",
                       packet.systemAddress.ToString(), name);
        return;
    }
    BitStream arguments(packet.data);
    function(&arguments, &packet);
}

void NamedCalls::RunSignal(const std::string& name, Packet& packet)
{
    // Copying the slots lets them run without the lock and lets a slot change the table during the
    // loop; one added meanwhile first runs with the next signal.
    std::vector<Function> slots;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        const auto found = m_Slots.find(name);
        if (found != m_Slots.end())
        {
            for (const auto& entry : found->second)
            {
                slots.push_back(entry.second);
            }
        }
    }
    if (slots.empty())
    {
        m_PeerLog.Warn(packet.systemAddress.host, kLineUnknownSignal, kTag, "{} signalled '{}', which has no slot",
                       packet.systemAddress.ToString(), name);
        return;
    }
    for (Function slot : slots)
    {
        // Each slot reads the arguments from their start.
        BitStream arguments(packet.data);
        slot(&arguments, &packet);
    }
}

bool NamedCalls::RunBlocking(const std::string& name, Packet& packet, std::vector<uint8_t>& reply)
{
    const BlockingFunction function = FindUnder(m_Mutex, m_BlockingFunctions, name);
    if (function == nullptr)
    {
        m_PeerLog.Warn(packet.systemAddress.host, kLineUnknownBlockingCall, kTag,
                       "{} made the blocking call '{}', which is not registered", packet.systemAddress.ToString(),
                       name);
        return false;
    }
    BitStream arguments(packet.data);
    BitStream answer;
    function(&arguments, &answer, &packet);
    // A handler that writes nothing gives an empty reply and still true, which tells it apart from
    // an unknown name.
    reply.assign(answer.GetData(), answer.GetData() + answer.GetNumberOfBytesUsed());
    return true;
}
} // namespace Transport
} // namespace HubraLite
