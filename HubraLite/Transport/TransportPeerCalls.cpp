// The named calls of TransportPeer: sending them, running the ones that
// arrived (on the caller of Receive), the blocking calls and their answers,
// and the attached named calls.
#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "HubraLite/Transport/CallHandler.h"
#include "HubraLite/Transport/TransportPeer.h"
#include "HubraLite/Transport/TransportPeerInternals.h"
#include "HubraLite/Transport/TransportPeerSend.h"
#include "SDKBase/Log.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Transport
{
using namespace PeerInternals;

namespace
{
namespace Log = KalvoSDK::Log;
} // namespace

// Frames a call that expects no answer. The token in its header is 0, a value CallBlocking never
// hands out, so it cannot be mistaken for a waiting call.
bool TransportPeer::SendCallFrame(Framing::FrameKind kind, const std::string& name, const uint8_t* arguments,
                                  size_t length, PacketPriority priority, PacketReliability reliability,
                                  uint8_t channel, const SystemAddress& target, bool broadcast)
{
    const std::vector<uint8_t> header = Framing::WriteCallHeader(kind, 0, name);
    Target to;
    to.address = target;
    SendSide side(*this);
    return m_Sender.SendFramed(side, header.data(), header.size(), arguments, length, priority, reliability, channel,
                               to, broadcast);
}

// Runs one received call through the attached plugin, then answers it if it was a blocking call.
// The two stages take different locks in turn: m_PluginMutex while the handler runs, m_HostMutex
// only for sending the answer.
void TransportPeer::Dispatch(Incoming& incoming)
{
    bool answered = false;
    std::vector<uint8_t> reply;
    {
        // Held while the handler runs, so DetachPlugin on another thread cannot return in the
        // middle of a call.
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_PluginMutex);
        if (m_Plugin == nullptr)
        {
            m_PeerLog.Warn(incoming.packet->systemAddress.host, kLineNoNamedCalls, kTag,
                           "The named call '{}' from {} arrived with no named calls attached", incoming.name,
                           incoming.packet->systemAddress.ToString());
        }
        else if (incoming.kind == Incoming::Kind::Call)
        {
            m_Plugin->RunCall(incoming.name, *incoming.packet);
        }
        else if (incoming.kind == Incoming::Kind::Signal)
        {
            m_Plugin->RunSignal(incoming.name, *incoming.packet);
        }
        else
        {
            answered = m_Plugin->RunBlocking(incoming.name, *incoming.packet, reply);
        }
    }
    if (incoming.kind != Incoming::Kind::BlockingCall)
    {
        return;
    }
    // The remote's token goes back unchanged so that it can match the answer to its call. With no
    // plugin attached, answered is still false and the remote is told NoSuchFunction.
    const std::vector<uint8_t> header = Framing::WriteReplyHeader(
        incoming.token, answered ? Framing::ReplyStatus::Answered : Framing::ReplyStatus::NoSuchFunction);
    // Drops whatever the handler may have written before it reported failure; the frame is then
    // the header alone.
    if (!answered)
    {
        reply.clear();
    }
    Target to;
    to.byGuid = true;
    to.guid = incoming.packet->guid;
    // The limit covers the answer without its header, so a reply of exactly maxPacketSize bytes
    // still goes out. Beyond it nothing is sent.
    if (reply.size() > m_Options.maxPacketSize)
    {
        Log::Error(kTag, "The answer of '{}' ({} bytes) is too large to send", incoming.name, reply.size());
        return;
    }
    KalvoSDK::LockGuard<HandOffMutex> lock(m_HostMutex);
    // Looked up only now, because the connection may have ended while the handler ran.
    Connection* connection = m_Host != nullptr ? FindLocked(to) : nullptr;
    if (connection == nullptr || connection->state != Connection::State::Established)
    {
        return;
    }
    EnetMemory::Scope memory(&MemoryOf(connection->peer).sent);
    // Given no data, ENet only allocates the space, so header and answer are copied straight in
    // without a joined buffer.
    ENetPacket* packet = enet_packet_create(nullptr, header.size() + reply.size(), ENET_PACKET_FLAG_RELIABLE);
    if (packet == nullptr)
    {
        return;
    }
    std::memcpy(packet->data, header.data(), header.size());
    // The data pointer of an empty vector may be null, which memcpy must not be given even for
    // zero bytes.
    if (!reply.empty())
    {
        std::memcpy(packet->data + header.size(), reply.data(), reply.size());
    }
    // ENet takes over the packet only when the send succeeds; after a failure it is still ours to
    // destroy.
    if (enet_peer_send(connection->peer, kControlChannel, packet) != 0)
    {
        enet_packet_destroy(packet);
        return;
    }
    enet_host_flush(m_Host);
    WakeLocked();
}

// Registers a waiter under a fresh token, sends the call and sleeps until the waiter is marked
// done or the time runs out. The waiter lives on this stack, so its entry must leave m_Waiters
// before any return. The reply is written only on success.
bool TransportPeer::CallBlocking(const std::string& name, const uint8_t* arguments, size_t length,
                                 PacketPriority priority, PacketReliability reliability, uint8_t channel,
                                 const SystemAddress& target, std::vector<uint8_t>& reply, uint32_t timeoutMs)
{
    const PeerGuid guid = GetGuidFromSystemAddress(target);
    if (guid.IsUnassigned())
    {
        Log::Error(kTag, "The blocking call '{}' has no connection to {}", name, target.ToString());
        return false;
    }
    Waiter waiter;
    waiter.guid = guid;
    uint32_t token = 0;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_CallsMutex);
        token = m_NextToken++;
        // Zero is skipped when the counter wraps: after 4294967295 it yields 0, and the second
        // read gives 1.
        if (token == 0)
        {
            token = m_NextToken++;
        }
        // Entered before the send, as the answer could otherwise arrive before there is a waiter
        // to find.
        m_Waiters[token] = &waiter;
    }
    const std::vector<uint8_t> header = Framing::WriteCallHeader(Framing::FrameKind::BlockingCall, token, name);
    Target to;
    to.byGuid = true;
    to.guid = guid;
    SendSide side(*this);
    const bool sent = m_Sender.SendFramed(side, header.data(), header.size(), arguments, length, priority,
                                          reliability, channel, to, false);
    const uint32_t limit = timeoutMs != 0 ? timeoutMs : m_Options.blockingCallTimeoutMs;

    KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(m_CallsMutex);
    if (sent)
    {
        // The predicate is tested before sleeping, so an answer that came between the send and
        // this lock is not missed.
        m_CallsCondition.wait_for(lock, std::chrono::milliseconds(limit), [&waiter] { return waiter.done; });
    }
    m_Waiters.erase(token);
    // Nobody else reaches the waiter now.
    lock.unlock();
    if (!sent)
    {
        return false;
    }
    if (!waiter.done)
    {
        Log::Warn(kTag, "The blocking call '{}' got no answer within {} ms", name, limit);
        return false;
    }
    // Done without an answer means either that the remote refused the name or that FailWaiters
    // ended the wait.
    if (!waiter.answered)
    {
        Log::Warn(kTag, "The blocking call '{}' failed: {}", name,
                  waiter.noSuchFunction ? "the remote has no such function" : "the connection ended");
        return false;
    }
    reply = std::move(waiter.reply);
    return true;
}

// Ends the waits on the given remotes, or every wait if all is set, so those callers return now
// and not at their timeout.
void TransportPeer::FailWaiters(const std::vector<PeerGuid>& guids, bool all)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_CallsMutex);
    bool any = false;
    for (auto& entry : m_Waiters)
    {
        Waiter& waiter = *entry.second;
        // A waiter already done keeps its result, even if its caller has not woken yet.
        if (!waiter.done && (all || std::find(guids.begin(), guids.end(), waiter.guid) != guids.end()))
        {
            waiter.done = true;
            waiter.answered = false;
            any = true;
        }
    }
    if (any)
    {
        // All blocking callers share this condition, so each must wake and check its own waiter.
        m_CallsCondition.notify_all();
    }
}

// Replaces the attached plugin; null just detaches the present one. The new plugin is asked first,
// so its refusal leaves the old one in place.
void TransportPeer::AttachPlugin(ICallHandler* plugin)
{
    KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(m_PluginMutex);
    if (plugin != nullptr && !plugin->AttachTo(this))
    {
        lock.unlock();
        Log::Error(kTag, "These named calls are attached to another peer already");
        return;
    }
    // Attaching the same plugin again must not detach it.
    if (m_Plugin != nullptr && m_Plugin != plugin)
    {
        m_Plugin->DetachFrom(this);
    }
    m_Plugin = plugin;
}

void TransportPeer::DetachPlugin(ICallHandler* plugin)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_PluginMutex);
    // A plugin that has since been replaced cannot remove its successor.
    if (plugin != nullptr && m_Plugin == plugin)
    {
        m_Plugin->DetachFrom(this);
        m_Plugin = nullptr;
    }
}

} // namespace Transport
} // namespace HubraLite
