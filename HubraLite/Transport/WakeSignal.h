#pragma once

#include <atomic>

namespace HubraLite
{
namespace Transport
{
// The wake-up of a thread that sleeps in poll: an eventfd that stays readable
// until the sleeper has read it, so a wake-up given while the sleeper is busy
// is kept for its next sleep and never lost. A burst of wake-ups before the
// sleeper takes them writes the descriptor once.
//
// Threads: Wake from any thread; the sleeper alone polls the descriptor and
// takes the wake-ups. The pending flag is an atomic; the descriptor lives
// from construction to destruction.
class WakeSignal
{
public:
    WakeSignal();
    ~WakeSignal();

    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // False when the system gave no descriptor (it cannot wake anybody then).
    bool IsValid() const { return m_Fd >= 0; }
    // For the sleeper's poll (readable while a wake-up waits); -1 when invalid.
    int Descriptor() const { return m_Fd; }

    // Any thread: the sleeper's current or next sleep ends at once.
    void Wake();
    // Sleeper, after its sleep: takes the wake-ups given so far (reading the
    // descriptor only when `readable`, as its poll said). A wake-up from here
    // on writes the descriptor again; one before is for the work that follows.
    void Take(bool readable = true);

private:
    const int m_Fd;
    std::atomic<bool> m_Pending{false};
};
} // namespace Transport
} // namespace HubraLite
