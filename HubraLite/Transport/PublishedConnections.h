#pragma once

#include <vector>

#include "HubraLite/Transport/TransportTypes.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Transport
{
// The transport's established connections by guid and address, for the
// questions callers ask on every packet (is this remote still there, where
// is it) without waiting for the network host while the transport thread
// holds it through a long pass. The host's side adds a connection the moment
// its handshake ends and removes it the moment it starts closing or is gone,
// so an answer here is the one the host would give.
//
// Threads: changed under the host lock; read from any thread. m_Mutex guards
// the list.
class PublishedConnections
{
public:
    void Add(const PeerGuid& guid, const SystemAddress& address);
    void Remove(const PeerGuid& guid, const SystemAddress& address);
    void Clear();

    bool HasAny() const;
    bool Has(const SystemAddress& address) const;
    // The address of the connection with the guid; false when there is none.
    bool FindAddress(const PeerGuid& guid, SystemAddress& address) const;
    // The guid of the connection from the address; false when there is none.
    bool FindGuid(const SystemAddress& address, PeerGuid& guid) const;

private:
    struct Entry
    {
        PeerGuid guid;
        SystemAddress address;
    };

    // A copy of the first entry that matches; false when none does.
    template <typename Match>
    bool Find(Match match, Entry& found) const;

    mutable KalvoSDK::Mutex m_Mutex;
    std::vector<Entry> m_Entries;
};
} // namespace Transport
} // namespace HubraLite
