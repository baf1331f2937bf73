/*
 * Pings for net devices and keeps those that answer in a list guarded by m_FoundServersMutex. An
 * answer enters through HandlePong, which decodes and logs it and hands it to AddFoundServer;
 * there it replaces the entry with the same address and port or is appended while there is room.
 * TimeoutFoundServers has to be called again and again with the current time, since entries leave
 * the list only there. Readers get copies, so the lock is not held while they use them.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "HubraLite/InterHubra/Connectors/DiscoveryPong.h"
#include "HubraLite/InterHubra/Connectors/InterHubraConnector.h"
#include "SDKBase/Log.h"
#include "linux/Lock.h"

// Discovery: the pings to the broadcast address, the answers of the net
// devices and the list of those found, each forgotten 15.69 s after its
// latest answer.
namespace HubraLite
{
namespace InterHubra
{
using Definitions::PeerInfo;

bool InterHubraConnector::FindServers()
{
    if (!IsRunning())
    {
        return false;
    }
    const Transport::TransportOptions& transport = GetOptions().transport;
    GetTransportPeer()->Ping(transport.discoveryTarget, transport.discoveryPort, true);
    // True means that the ping was sent off, not that a device answered; answers come in later
    // through HandlePong.
    return true;
}

std::vector<PeerInfo> InterHubraConnector::GetFoundServers() const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_FoundServersMutex);
    return std::vector<PeerInfo>(m_FoundServers.begin(), m_FoundServers.end());
}

bool InterHubraConnector::AddFoundServer(const Transport::SystemAddress& address,
                                         const Brotocol::MatchmakingInfo& answer)
{
    std::string text = address.ToString(false);
    const uint16_t port = address.GetPort();
    if (text == m_InterfaceAddress)
    {
        // A net device on this very machine.
        text = "127.0.0.1";
    }
    PeerInfo record(PrintablePeerName(answer.GetHostName()), text, port,
                    Definitions::Version(answer.GetMajor(), answer.GetMinor(), answer.GetPatch()),
                    Definitions::Timestamp::DateTimeUTCNow());
    KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(m_FoundServersMutex);
    // The text compared is the one after the loopback replacement, as in the held entries, so a
    // local device's next answer finds its own entry instead of adding a second.
    const auto same = std::find_if(m_FoundServers.begin(), m_FoundServers.end(), [&](const PeerInfo& held) {
        return held.GetAddress() == text && held.GetPort() == port;
    });
    // Replacing in place renews the entry's time and keeps its position, so answers do not change
    // which device ConnectToFirst picks.
    if (same != m_FoundServers.end())
    {
        *same = std::move(record);
        return true;
    }
    if (m_FoundServers.size() >= s_MaxFoundServers)
    {
        // One warning per full spell: the flag stays set until TimeoutFoundServers finds the list
        // below the limit. The lock is released before logging.
        if (!m_FoundServersFullLogged)
        {
            m_FoundServersFullLogged = true;
            lock.unlock();
            KalvoSDK::Log::Warn("AddFoundServer", "Client| {} net devices answered already; further ones are ignored",
                      s_MaxFoundServers);
        }
        return true;
    }
    m_FoundServers.push_back(std::move(record));
    return true;
}

void InterHubraConnector::TimeoutFoundServers(std::chrono::steady_clock::time_point now)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_FoundServersMutex);
    // Ages are cut to whole milliseconds and must exceed the limit: with 15690 ms, 15690.9 is kept
    // and 15691 goes.
    m_FoundServers.remove_if([now](const PeerInfo& record) {
        const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(now - record.GetInitializedTime());
        return age.count() > s_FoundServerTimeoutMs;
    });
    if (m_FoundServers.size() < s_MaxFoundServers)
    {
        m_FoundServersFullLogged = false;
    }
}

bool InterHubraConnector::ConnectToFirst()
{
    std::string address;
    uint16_t port = 0;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_FoundServersMutex);
        if (!IsRunning() || m_FoundServers.empty())
        {
            return false;
        }
        // Copied out under the lock, because the entry may be removed once it is released; Connect
        // then runs without the lock.
        address = m_FoundServers.front().GetAddress();
        port = m_FoundServers.front().GetPort();
    }
    Connect(address, port);
    return true;
}

void InterHubraConnector::HandlePong(const Transport::Packet& packet)
{
    const uint32_t pongTime = Transport::TransportPeer::GetTimeMS();
    DiscoveryPong pong;
    if (!ReadDiscoveryPong(packet.Data(), packet.Length(), pong))
    {
        return;
    }
    // The unsigned difference survives a wrap of the millisecond counter: a ping at 4294967290 and
    // a pong at 10 give 16.
    m_PeerLog.Info(packet.systemAddress.host, PeerLineKind(PeerLine::Pong), "Run",
                   "Client| Got pong from {}({}) with time {} and version {}.{}.{}",
                   PrintablePeerName(pong.answer->GetHostName()), packet.systemAddress.ToString(true, '|'),
                   static_cast<uint32_t>(pongTime - pong.pingTime), static_cast<unsigned>(pong.answer->GetMajor()),
                   static_cast<unsigned>(pong.answer->GetMinor()), static_cast<unsigned>(pong.answer->GetPatch()));
    AddFoundServer(packet.systemAddress, *pong.answer);
}
} // namespace InterHubra
} // namespace HubraLite
