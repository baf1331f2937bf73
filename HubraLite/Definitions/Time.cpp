#include "HubraLite/Definitions/Time.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <utility>

#include "linux/Clock.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Definitions
{
namespace
{
namespace Clock = KalvoSDK::PlatformSpecific::Clock;

// The system and steady times read together when anchoring, and the clock
// generation they were read under. Never changed once published.
struct Anchor
{
    std::chrono::system_clock::time_point m_SystemTime;
    std::chrono::steady_clock::time_point m_SteadyTime;
    uint64_t m_ClockGeneration = 0;
};

// The anchor in use; null until the first call.
std::atomic<const Anchor*> s_CurrentAnchor{nullptr};
// Serialises taking a new anchor and guards the anchor store.
KalvoSDK::Mutex s_AnchorMutex;

// Every anchor ever published stays alive until the process ends, because a
// reader may still hold the previous one. A new anchor is taken only on the
// first call and after the clocks were replaced, so the store stays small. It
// is never destroyed, so threads still running at exit read valid anchors.
std::deque<Anchor>& AnchorStore()
{
    static auto* s_Store = new std::deque<Anchor>();
    return *s_Store;
}

const Anchor* TakeAnchor()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(s_AnchorMutex);
    // Read the generation before the clocks: clocks replaced while anchoring
    // then leave a stale generation behind and the next call anchors again.
    const uint64_t generation = Clock::GetGeneration();
    const Anchor* current = s_CurrentAnchor.load(std::memory_order_acquire);
    if (current != nullptr && current->m_ClockGeneration == generation)
    {
        return current; // another thread anchored first
    }

    Anchor anchor;
    anchor.m_SystemTime = Clock::SystemNow();
    anchor.m_SteadyTime = Clock::SteadyNow();
    anchor.m_ClockGeneration = generation;
    AnchorStore().push_back(anchor);
    const Anchor* published = &AnchorStore().back();
    s_CurrentAnchor.store(published, std::memory_order_release);
    return published;
}
} // namespace

std::chrono::system_clock::time_point Time::GetPreciseSystemTime()
{
    const Anchor* anchor = s_CurrentAnchor.load(std::memory_order_acquire);
    if (anchor == nullptr || anchor->m_ClockGeneration != Clock::GetGeneration())
    {
        anchor = TakeAnchor();
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::SteadyNow() - anchor->m_SteadyTime);
    return anchor->m_SystemTime + elapsed;
}

TimecodeInterface::TimecodeInterface(std::string name, std::string api, int index)
    : m_Name(std::move(name)), m_Api(std::move(api)), m_Index(index)
{
}
} // namespace Definitions
} // namespace HubraLite
