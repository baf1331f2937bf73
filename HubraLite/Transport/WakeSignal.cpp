/*
 * Pairs an eventfd with an atomic flag, so that many wake-ups between two takes cost one write.
 */
#include "HubraLite/Transport/WakeSignal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace HubraLite
{
namespace Transport
{
// Nonblocking, so a Take with nothing written returns instead of sleeping.
WakeSignal::WakeSignal() : m_Fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeSignal::~WakeSignal()
{
    if (m_Fd >= 0)
    {
        close(m_Fd);
    }
}

void WakeSignal::Wake()
{
    if (m_Fd >= 0 && !m_Pending.exchange(true))
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_Fd, &one, sizeof(one));
    }
}

void WakeSignal::Take(bool readable)
{
    if (readable && m_Fd >= 0)
    {
        uint64_t count = 0;
        // Were the flag cleared before this read, a new Wake could write a count that the read
        // then swallows, leaving the flag set and later wake-ups silent.
        [[maybe_unused]] const ssize_t read = ::read(m_Fd, &count, sizeof(count));
    }
    // Cleared only after the descriptor was read (see above).
    m_Pending.store(false);
}
} // namespace Transport
} // namespace HubraLite
