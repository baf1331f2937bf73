#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace HubraLite
{
namespace Transport
{
// Identifiers in the first byte of every packet the transport hands out. The
// values below 134 are the transport's own notices; the peers' own packets use
// the values from 134 up.
namespace PacketId
{
constexpr uint8_t ConnectedPing = 0;
constexpr uint8_t UnconnectedPing = 1;
constexpr uint8_t UnconnectedPingOpenConnections = 2;
constexpr uint8_t ConnectionRequestAccepted = 16;
constexpr uint8_t ConnectionAttemptFailed = 17;
constexpr uint8_t AlreadyConnected = 18;
constexpr uint8_t NewIncomingConnection = 19;
constexpr uint8_t NoFreeIncomingConnections = 20;
constexpr uint8_t DisconnectionNotification = 21;
constexpr uint8_t ConnectionLost = 22;
constexpr uint8_t ConnectionBanned = 23;
constexpr uint8_t InvalidPassword = 24;
constexpr uint8_t IncompatibleProtocolVersion = 25;
constexpr uint8_t Timestamp = 27;
constexpr uint8_t UnconnectedPong = 28;
constexpr uint8_t FirstUserPacket = 134;
} // namespace PacketId

// How soon a send leaves: Immediate and High go out at once, Medium and Low
// with the transport thread's next pass (a few milliseconds later, so a burst
// of them shares datagrams).
enum class PacketPriority : int
{
    Immediate = 0,
    High = 1,
    Medium = 2,
    Low = 3,
};

// Number of ordering channels a send may name (0 to kOrderingChannels - 1).
constexpr uint8_t kOrderingChannels = 8;

// Unreliable packets may be lost; sequenced ones also drop a packet older than
// one already delivered on its channel. Reliable packets are resent until
// acknowledged and delivered in order on their channel.
enum class PacketReliability : int
{
    Unreliable = 0,
    UnreliableSequenced = 1,
    Reliable = 2,
    ReliableOrdered = 3,
    ReliableSequenced = 4,
};

// An IPv4 address and UDP port. The address is kept in host byte order; a
// default address is the unassigned one.
struct SystemAddress
{
    uint32_t host = 0xFFFFFFFFu;
    uint16_t port = 0xFFFF;

    // "a.b.c.d"; false (and the address unassigned) when the text is not a
    // dotted IPv4 address.
    bool SetFromText(const std::string& text, uint16_t newPort);
    // The dotted address, with the port after the separator when asked.
    std::string ToString(bool withPort = true, char separator = '|') const;
    uint16_t GetPort() const { return port; }
    bool IsUnassigned() const;

    bool operator==(const SystemAddress& other) const { return host == other.host && port == other.port; }
    bool operator!=(const SystemAddress& other) const { return !(*this == other); }
    bool operator<(const SystemAddress& other) const
    {
        return host != other.host ? host < other.host : port < other.port;
    }
};

// The address that names no system: 255.255.255.255 with port 65535.
extern const SystemAddress kUnassignedSystemAddress;

// The 64-bit id a transport peer draws at random when it is made and
// presents in every handshake; it names a remote peer independently of its
// address.
struct PeerGuid
{
    uint64_t g = UINT64_MAX;

    std::string ToString() const { return std::to_string(g); }
    bool IsUnassigned() const { return g == UINT64_MAX; }

    bool operator==(const PeerGuid& other) const { return g == other.g; }
    bool operator!=(const PeerGuid& other) const { return g != other.g; }
    bool operator<(const PeerGuid& other) const { return g < other.g; }
};

extern const PeerGuid kUnassignedPeerGuid;

// A packet received from a remote peer, or a notice of the transport about
// one. The first byte of the data is the packet id (PacketId above, or the
// peers' own ids for what they sent). Plain value, owned by whoever received
// it.
struct Packet
{
    SystemAddress systemAddress;
    PeerGuid guid;
    std::vector<uint8_t> data;

    const uint8_t* Data() const { return data.data(); }
    size_t Length() const { return data.size(); }
};

// One socket to open at start-up. An empty host binds every local address.
struct SocketDescriptor
{
    uint16_t port = 0;
    std::string hostAddress;
    int socketFamily = 2; // AF_INET; the transport speaks IPv4 only
};

enum class StartupResult
{
    Started = 0,
    AlreadyStarted,
    InvalidSocketDescriptors,
    InvalidMaxConnections,
    SocketFamilyNotSupported,
    SocketPortAlreadyInUse,
    SocketFailedToBind,
    FailedToCreateThread,
};

enum class ConnectionAttemptResult
{
    Started = 0,
    InvalidParameter,
    CannotResolveDomainName,
    AlreadyConnectedToEndpoint,
    AttemptAlreadyInProgress,
    SecurityInitializationFailed,
    NotStarted,
    NoFreeConnections,
};
} // namespace Transport
} // namespace HubraLite
