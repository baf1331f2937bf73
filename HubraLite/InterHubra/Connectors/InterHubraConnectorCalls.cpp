/*
 * Turns command messages into bytes in the negotiated protocol version and sends them to the net
 * device as named calls, signals or plain messages. A call takes a fresh id, is written, gets an
 * entry in the call table and is then sent; the two message callbacks file the acknowledgement and
 * the response under that same id, where the waiting routine polls for them. For a version below
 * 3.1.0 the written bytes go to a legacy call instead. Signals and plain messages leave the table
 * untouched. The id counter has no lock, so calls must start on the network thread.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "HubraLite/InterHubra/Connectors/InterHubraConnector.h"
#include "SDKBase/Log.h"

// Remote calls to the net device: the call ids, the table of outstanding
// calls with the acknowledgements and answers that arrive for them, signals,
// blocking calls and plain messages.
namespace HubraLite
{
namespace InterHubra
{
namespace Log = KalvoSDK::Log;
using Brotocol::BrotoMessage;

namespace
{
const char* const kNotWritable = "Client| Stream message impossible, probably invalid protocol";
} // namespace

bool InterHubraConnector::OnCallAcknowledgement(BrotoMessage* message, const Context&)
{
    if (message != nullptr)
    {
        m_Calls.StoreAcknowledgement(message->GetRPCCallID());
    }
    return true;
}

// The type check guards the static_cast below. A message of another type is dropped, yet the
// callback still returns true, as it does for a filed response.
bool InterHubraConnector::OnCallResponse(BrotoMessage* message, const Context&)
{
    if (message == nullptr || message->GetType() != Brotocol::BrotoMessageType::RPCResponse)
    {
        return true;
    }
    auto* response = static_cast<Brotocol::RPCResponse*>(message);
    // The table gets its own clone, because the inner message still belongs to the response that
    // carried it. A response without a message is filed as null.
    m_Calls.StoreResponse(response->GetRPCCallID(), response->m_Message ? response->m_Message->Clone() : nullptr);
    return true;
}

// Shared first step of the senders here: on false an error is logged under the sender's tag, and
// the sender gives up before anything goes out.
bool InterHubraConnector::WriteWithNegotiatedVersion(BrotoMessage& message, Transport::BitStream& stream,
                                                     const char* tag) const
{
    if (!message.Write(stream, LoadNegotiatedVersion()))
    {
        Log::Error(tag, kNotWritable);
        return false;
    }
    return true;
}

bool InterHubraConnector::CallRPCFunction(const std::string& name, BrotoMessage& arguments, uint32_t& callID)
{
    // The id is used up even if the call fails later, so a retry gets a new one. After 4294967295
    // the increment gives 0, and the second increment makes it 1.
    callID = ++m_LastCallID;
    if (callID == 0)
    {
        // 0 means "no call id": the counter skips it when it wraps.
        callID = ++m_LastCallID;
    }
    const Brotocol::BrotocolVersion version = LoadNegotiatedVersion();
    Transport::BitStream stream;
    if (version < Brotocol::Versions::s_3_1_0)
    {
        // The message carries 0 on the wire, while the local id still goes to the legacy call so
        // that the caller has something to poll with. The bytes are handed over by value, since
        // the stream ends with this method.
        arguments.SetRPCCallID(0);
        if (!WriteWithNegotiatedVersion(arguments, stream, "CallRPCFunction"))
        {
            return false;
        }
        return StartLegacyCall(name, callID, stream.GetBytes());
    }
    arguments.SetRPCCallID(callID);
    if (!WriteWithNegotiatedVersion(arguments, stream, "CallRPCFunction"))
    {
        return false;
    }
    // Opened before sending, so that the entry exists when an acknowledgement or response is
    // delivered. If sending fails, it is closed again, as no answer will come for it.
    m_Calls.Open(callID);
    Transport::NamedCalls* plugin = GetRPCPlugin();
    if (plugin == nullptr ||
        !plugin->Call(name, &stream, Transport::PacketPriority::High, Transport::PacketReliability::ReliableOrdered, 0,
                      GetTransportPeer()->GetSystemAddressFromIndex(0), false))
    {
        m_Calls.Close(callID);
        return false;
    }
    return true;
}

// Sent with call id 0 because no answer is awaited. True means that the plugin took the signal,
// not that the net device ran it.
bool InterHubraConnector::SignalRPCFunction(const std::string& name, BrotoMessage& arguments)
{
    arguments.SetRPCCallID(0);
    Transport::BitStream stream;
    if (!WriteWithNegotiatedVersion(arguments, stream, "SignalRPCFunction"))
    {
        return false;
    }
    Transport::NamedCalls* plugin = GetRPCPlugin();
    return plugin != nullptr &&
           plugin->Signal(name, &stream, Transport::PacketPriority::High,
                          Transport::PacketReliability::ReliableOrdered, 0,
                          GetTransportPeer()->GetSystemAddressFromIndex(0), false, false);
}

std::unique_ptr<BrotoMessage> InterHubraConnector::CallBlockingRPCFunction(const std::string& name,
                                                                         BrotoMessage& arguments) const
{
    Transport::BitStream stream;
    if (!WriteWithNegotiatedVersion(arguments, stream, "CallBlockingRPCFunction"))
    {
        return nullptr;
    }
    return CallBlockingRPCFunction(name, stream.GetBytes());
}

// Holds up the calling thread until the reply arrives or the time-out passes. The time-out is at
// least 1 ms: a setting of 2.5 s gives 2500, a setting of 0 gives 1. Null stands for a failed
// call, and the caller owns the message returned.
std::unique_ptr<BrotoMessage> InterHubraConnector::CallBlockingRPCFunction(const std::string& name,
                                                                         const std::vector<uint8_t>& arguments) const
{
    Transport::NamedCalls* plugin = GetRPCPlugin();
    Transport::TransportPeer* transport = GetTransportPeer();
    Transport::BitStream stream(arguments);
    Transport::BitStream reply;
    // An answer later than the response time-out would find no call waiting.
    const auto timeoutMs = static_cast<uint32_t>(std::max(1.0, GetResponseTimeout() * 1000.0));
    if (plugin == nullptr || transport == nullptr ||
        !plugin->CallBlocking(name, &stream, Transport::PacketPriority::High,
                              Transport::PacketReliability::ReliableOrdered, 0,
                              transport->GetSystemAddressFromIndex(0), &reply, timeoutMs))
    {
        Log::Error("CallBlockingRPCFunction", "Client| RPC call failed!");
        return nullptr;
    }
    return BrotoMessage::Read(reply, LoadNegotiatedVersion());
}

bool InterHubraConnector::SendBrotoMessage(BrotoMessage& message)
{
    Transport::BitStream stream;
    if (!WriteWithNegotiatedVersion(message, stream, "SendBrotoMessage"))
    {
        return false;
    }
    Transport::TransportPeer* transport = GetTransportPeer();
    // Addressed to the unassigned guid, unlike the calls, which go to the system address at index
    // 0.
    return transport != nullptr &&
           transport->Send(stream.GetData(), stream.GetNumberOfBytesUsed(), Transport::PacketPriority::High,
                           Transport::PacketReliability::ReliableOrdered, 0, Transport::kUnassignedPeerGuid, true);
}

void InterHubraConnector::ReportNoAnswer(const std::string& name, uint32_t callID, double seconds)
{
    // The kind has no detail part (7 << 24, or 0x07000000), so calls of different names to one net
    // device share a single line allowance.
    m_PeerLog.Warn(PeerKey(), PeerLineKind(PeerLine::NoAnswer), "AsyncRPCCall",
                   "Client| The call '{}' (id {}) was acknowledged but not answered within {:.1f} s; it fails", name,
                   callID, seconds);
}

void InterHubraConnector::ReportTimeLimit(const std::string& name, uint32_t callID,
                                          const Command::RPCTimeLimit& limit)
{
    if (limit.setting != nullptr)
    {
        m_PeerLog.Warn(PeerKey(), PeerLineKind(PeerLine::TimeLimit), "AsyncRPCCall",
                       "Client| The call '{}' (id {}) was not answered within its time limit of {:.1f} s (\"{}\"), "
                       "though the net device still acknowledged it; it fails",
                       name, callID, limit.seconds, limit.setting);
        return;
    }
    m_PeerLog.Warn(PeerKey(), PeerLineKind(PeerLine::TimeLimit), "AsyncRPCCall",
                   "Client| The call '{}' (id {}) was not answered within its time limit of {:.1f} s, though the net "
                   "device still acknowledged it; it fails",
                   name, callID, limit.seconds);
}
} // namespace InterHubra
} // namespace HubraLite
