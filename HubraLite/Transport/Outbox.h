#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "HubraLite/Transport/TransportTypes.h"
#include "linux/Lock.h"

struct _ENetPacket;

namespace HubraLite
{
namespace Transport
{
// Packets sent while the transport thread holds the network host. A sender
// that finds the host busy leaves its packet here instead of waiting for the
// thread's pass (a flood makes passes of many milliseconds, and a thread
// answering calls sends once per call); the thread hands the packets to the
// network library at the end of its pass, in the order they were left.
//
// The sender leaves a packet here only for a connection that was up at the
// end of the last pass (PublishedConnections); for any other it waits for the
// host and gets its exact answer. A packet whose connection is gone by the
// time the thread sends it is dropped, as the network library drops what a
// connection still held when it ended. At most maxBytes wait at once; beyond,
// senders wait for the host.
//
// Threads: any thread defers; the transport thread (under the host lock)
// takes the packets. m_Mutex guards the entries.
class Outbox
{
public:
    struct Entry
    {
        _ENetPacket* packet = nullptr;
        bool byGuid = false;
        PeerGuid guid;
        SystemAddress address;
        bool broadcast = false;
        uint8_t channel = 0;
        // Sent at once rather than with the thread's next send.
        bool flush = false;
    };

    explicit Outbox(size_t maxBytes) : m_MaxBytes(maxBytes) {}
    ~Outbox();

    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // Takes the entry (and its packet) when the outbox is open and has room;
    // false leaves both with the caller.
    bool Defer(const Entry& entry, size_t bytes);
    // While the transport runs (closed at first and once it stops; what was
    // left before still waits for TakeAll).
    void Open();
    void Close();
    // Moves what waits, oldest first, into `into` (cleared first).
    void TakeAll(std::vector<Entry>& into);
    bool IsEmpty() const;

private:
    const size_t m_MaxBytes;
    mutable KalvoSDK::Mutex m_Mutex;
    std::vector<Entry> m_Entries;
    size_t m_Bytes = 0;
    bool m_Open = false;
};
} // namespace Transport
} // namespace HubraLite
