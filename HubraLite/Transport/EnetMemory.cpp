/*
 * Puts a small header in front of each block handed to enet, recording which account was charged
 * and how much. Allocation charges the account current on the calling thread, set through Scope or
 * SetCurrent; freeing reads the header instead, so the credit reaches the right account whichever
 * thread frees. An account must therefore outlive every block charged to it.
 */
#include "HubraLite/Transport/EnetMemory.h"

#include <enet/enet.h>

#include <cstdlib>

namespace HubraLite
{
namespace Transport
{
namespace EnetMemory
{
namespace
{
thread_local Account* t_Current = nullptr;

// In front of every block: the account charged (or null) and the size.
struct alignas(16) Header
{
    Account* account;
    size_t size;
};
static_assert(sizeof(Header) == 16, "the header keeps the blocks' alignment");

void* ENET_CALLBACK CountingMalloc(size_t size)
{
    auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + size));
    if (header == nullptr)
    {
        return nullptr;
    }
    header->account = t_Current;
    header->size = size;
    if (header->account != nullptr)
    {
        header->account->bytes.fetch_add(static_cast<int64_t>(size + s_AllocationOverhead),
                                         std::memory_order_relaxed);
    }
    // enet gets the address just past the header; CountingFree steps back by one header to find it
    // again.
    return header + 1;
}

void ENET_CALLBACK CountingFree(void* memory)
{
    if (memory == nullptr)
    {
        return;
    }
    Header* header = static_cast<Header*>(memory) - 1;
    if (header->account != nullptr)
    {
        header->account->bytes.fetch_sub(static_cast<int64_t>(header->size + s_AllocationOverhead),
                                         std::memory_order_relaxed);
    }
    std::free(header);
}
} // namespace

int InitializeLibrary()
{
    ENetCallbacks callbacks{};
    callbacks.malloc = &CountingMalloc;
    callbacks.free = &CountingFree;
    return enet_initialize_with_callbacks(ENET_VERSION, &callbacks);
}

Scope::Scope(Account* account) : m_Previous(t_Current)
{
    t_Current = account;
}

Scope::~Scope()
{
    // Puts back the account from before the scope, so scopes nest and a SetCurrent inside one ends
    // with it.
    t_Current = m_Previous;
}

void SetCurrent(Account* account)
{
    t_Current = account;
}

int SlotOfDatagram(const uint8_t* data, size_t length)
{
    if (data == nullptr || length < 2)
    {
        return -1;
    }
    // Big-endian; the top four bits are flags and the session.
    const unsigned peerID =
        ((static_cast<unsigned>(data[0]) << 8) | data[1]) & ~static_cast<unsigned>(ENET_PROTOCOL_HEADER_FLAG_MASK |
                                                                               ENET_PROTOCOL_HEADER_SESSION_MASK);
    // The highest id means no slot: bytes 0x80 0x05 give 5, while 0xFF 0xFF give 0xFFF and so -1.
    return peerID >= ENET_PROTOCOL_MAXIMUM_PEER_ID ? -1 : static_cast<int>(peerID);
}
} // namespace EnetMemory
} // namespace Transport
} // namespace HubraLite
