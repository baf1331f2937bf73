#include "linux/Lock.h"

#include <atomic>

namespace KalvoSDK
{
namespace LockDetail
{
namespace
{
// The hand-on of each kind of kept work, by bit; set once at load.
constexpr uint32_t s_Kinds = 2;
std::atomic<KeptWorkHandOn> s_HandOns[s_Kinds]{};
} // namespace

void HandOnKeptWork() noexcept
{
    // Taken off the thread first: work kept while it is handed on (the
    // application's callback took a lock of the library and wrote a line)
    // is handed on by that lock's own let-go.
    const uint32_t kept = t_Locks.kept;
    t_Locks.kept = 0;
    for (uint32_t kind = 0; kind < s_Kinds; ++kind)
    {
        if ((kept & (1u << kind)) != 0)
        {
            if (const KeptWorkHandOn handOn = s_HandOns[kind].load(std::memory_order_acquire))
            {
                handOn();
            }
        }
    }
}
} // namespace LockDetail

void SetKeptWorkHandOn(KeptWork kind, KeptWorkHandOn handOn) noexcept
{
    for (uint32_t bit = 0; bit < LockDetail::s_Kinds; ++bit)
    {
        if (static_cast<uint32_t>(kind) == (1u << bit))
        {
            LockDetail::s_HandOns[bit].store(handOn, std::memory_order_release);
        }
    }
}

uint32_t HeldLockPlaces([[maybe_unused]] const char** files, [[maybe_unused]] unsigned* lines,
                        [[maybe_unused]] uint32_t capacity) noexcept
{
#ifdef KALVO_LOCK_PLACES
    uint32_t written = 0;
    for (; written < LockDetail::t_Locks.held && written < LockDetail::s_RememberedPlaces && written < capacity;
         ++written)
    {
        files[written] = LockDetail::t_Locks.places[written].file;
        lines[written] = LockDetail::t_Locks.places[written].line;
    }
    return written;
#else
    return 0;
#endif
}
} // namespace KalvoSDK
