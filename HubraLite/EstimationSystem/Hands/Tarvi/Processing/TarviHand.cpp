/*
 * Holds the normalised pose that sample processing fills and the hand target reads. The
 * constructors fix the digit and joint counts, so the per-frame reset only overwrites values.
 * Lookups return pointers into the vectors, valid only while the hand that owns them lives.
 */
#include "HubraLite/EstimationSystem/Hands/Tarvi/Processing/TarviHand.h"

namespace HubraLite
{
namespace EstimationSystem
{
namespace Hands
{
namespace Processing
{
TarviFinger::TarviFinger(TarviFingerType type) : m_Phalanges(s_PhalangeCount), m_FingerType(type)
{
}

TarviPhalange* TarviFinger::GetPhalange(unsigned int i) noexcept
{
    return i < m_Phalanges.size() ? &m_Phalanges[i] : nullptr;
}

const TarviPhalange* TarviFinger::GetPhalange(unsigned int i) const noexcept
{
    return i < m_Phalanges.size() ? &m_Phalanges[i] : nullptr;
}

void TarviFinger::Reset() noexcept
{
    for (TarviPhalange& phalange : m_Phalanges)
    {
        phalange.Reset();
    }
}

TarviHand::TarviHand()
{
    // Reserving first lets the five digits be added without reallocating and copying those already
    // built.
    m_Fingers.reserve(s_FingerCount);
    m_Fingers.emplace_back(TarviFingerType::Thumb);
    // Starts at 1 because slot 0 is the thumb, which the posing code picks out by index.
    for (size_t i = 1; i < s_FingerCount; ++i)
    {
        m_Fingers.emplace_back(TarviFingerType::Finger);
    }
}

void TarviHand::ResetFingers() noexcept
{
    for (TarviFinger& finger : m_Fingers)
    {
        finger.Reset();
    }
}

TarviFinger* TarviHand::GetFinger(unsigned int i) noexcept
{
    return i < m_Fingers.size() ? &m_Fingers[i] : nullptr;
}

const TarviFinger* TarviHand::GetFinger(unsigned int i) const noexcept
{
    return i < m_Fingers.size() ? &m_Fingers[i] : nullptr;
}
} // namespace Processing
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
