#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace HubraLite
{
namespace Transport
{
// The transport's own wire format, below the packets it hands out. Every
// packet inside a connection starts with a frame kind; numbers are
// big-endian. Offline pings and their answers are bare datagrams that start
// with a magic prefix and never reach the connection layer. Readers check
// every length and accept nothing but a whole, well-formed frame.
//
// Plain functions, no state.
namespace Framing
{
// Version of this wire format; a remote with another one is refused.
constexpr uint16_t kLayerVersion = 1;

enum class FrameKind : uint8_t
{
    Hello = 0x01,         // connecting side: magic, version, peer id, password
    Welcome = 0x02,       // listening side: version, peer id, address it sees
    Refuse = 0x03,        // listening side: reason (a notice packet id)
    Data = 0x10,          // a packet of the peer
    Call = 0x11,          // named function call: name, argument bytes
    Signal = 0x12,        // named signal: name, argument bytes
    BlockingCall = 0x13,  // named blocking call: token, name, argument bytes
    BlockingReply = 0x14, // answer to it: token, status, reply bytes
};

constexpr size_t kMaxNameLength = 255;
constexpr size_t kMaxPasswordLength = 255;
// Largest offline ping answer a peer may set.
constexpr size_t kMaxOfflineResponseLength = 1024;

struct Hello
{
    uint16_t layerVersion = kLayerVersion;
    uint64_t peerId = 0;
    std::string password;
};

struct Welcome
{
    uint16_t layerVersion = kLayerVersion;
    uint64_t peerId = 0;
    uint32_t seenHost = 0; // the connecting side's address as the listener sees it
    uint16_t seenPort = 0;
};

enum class ReplyStatus : uint8_t
{
    Answered = 0,
    NoSuchFunction = 1,
};

// A named call of any of the four call kinds; the argument or reply bytes
// point into the frame that was read.
struct CallFrame
{
    FrameKind kind = FrameKind::Call;
    uint32_t token = 0;                           // blocking call and reply
    ReplyStatus status = ReplyStatus::Answered;   // reply only
    std::string name;                             // not in a reply
    const uint8_t* payload = nullptr;
    size_t payloadLength = 0;
};

std::vector<uint8_t> WriteHello(const Hello& hello);
std::vector<uint8_t> WriteWelcome(const Welcome& welcome);
std::vector<uint8_t> WriteRefuse(uint8_t reason);
// The frame header of a named call; the payload follows it.
std::vector<uint8_t> WriteCallHeader(FrameKind kind, uint32_t token, const std::string& name);
std::vector<uint8_t> WriteReplyHeader(uint32_t token, ReplyStatus status);

bool ReadHello(const uint8_t* data, size_t length, Hello& out);
bool ReadWelcome(const uint8_t* data, size_t length, Welcome& out);
bool ReadRefuse(const uint8_t* data, size_t length, uint8_t& reason);
bool ReadCall(const uint8_t* data, size_t length, CallFrame& out);

// Offline datagrams.
constexpr std::array<uint8_t, 8> kOfflineMagic = {0xFF, 0xFF, 0xFF, 0xFF, 'K', 'v', 'O', 'p'};

enum class OfflineKind : uint8_t
{
    Ping = 1,                // answer always
    PingOpenConnections = 2, // answer only while accepting connections
    Pong = 3,
};

struct OfflineMessage
{
    OfflineKind kind = OfflineKind::Ping;
    uint32_t sendTime = 0;
    const uint8_t* response = nullptr; // pong only; points into the datagram
    size_t responseLength = 0;
};

bool IsOfflineDatagram(const uint8_t* data, size_t length);
std::vector<uint8_t> WriteOfflinePing(bool onlyWhenAccepting, uint32_t sendTime);
std::vector<uint8_t> WriteOfflinePong(uint32_t sendTime, const uint8_t* response, size_t responseLength);
bool ReadOffline(const uint8_t* data, size_t length, OfflineMessage& out);
} // namespace Framing
} // namespace Transport
} // namespace HubraLite
