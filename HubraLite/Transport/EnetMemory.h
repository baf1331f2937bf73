#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace HubraLite
{
namespace Transport
{
// Counts the memory the network library holds, per account: the library
// allocates through a counting allocator, and each allocation is charged to
// the account the allocating thread names at that moment (none by default)
// and given back to the same account when freed. A transport peer keeps one
// account per connection slot, so that what a remote makes the library hold
// for it (out-of-order and half-reassembled packets, acknowledgements,
// unacknowledged sends) can be bounded.
//
// Threads: the accounts are atomics; the current account is per thread.
namespace EnetMemory
{
// Bytes charged to one account; each allocation also counts a fixed overhead,
// so that many empty packets weigh as much as they cost.
struct Account
{
    std::atomic<int64_t> bytes{0};
};

// Per allocation, besides its size.
constexpr size_t s_AllocationOverhead = 48;

// Sets the network library up with the counting allocator (its
// enet_initialize); 0 on success, as the library answers.
int InitializeLibrary();

// Charges the calling thread's allocations into the library to the account
// (null: to none) until the scope ends.
class Scope
{
public:
    explicit Scope(Account* account);
    ~Scope();

    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    Account* m_Previous;
};

// Changes the calling thread's account inside a Scope.
void SetCurrent(Account* account);

// The connection slot (peer id) a datagram of the library's protocol names in
// its header, or -1 when it names none (a connection request) or is too
// short. The library checks the rest; this only picks the account to charge.
int SlotOfDatagram(const uint8_t* data, size_t length);
} // namespace EnetMemory
} // namespace Transport
} // namespace HubraLite
