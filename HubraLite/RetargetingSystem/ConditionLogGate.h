#pragma once

#include <cstdint>

namespace HubraLite
{
namespace RetargetingSystem
{
// Decides when a condition that is checked on every tick deserves a log line:
// only in the round in which it begins. A round is one pass of checks (one
// tick); a condition that held in the previous round is not logged again, and
// one that stopped holding is logged again when it comes back. Conditions are
// numbered 0 to 31.
//
// No lock: owned by one skeleton retargeter and used on the coordinator's
// thread only.
class ConditionLogGate
{
public:
    // Starts a new round: what held in the round now ending becomes the
    // previous round's state.
    void NextRound() noexcept
    {
        m_Previous = m_Current;
        m_Current = 0;
    }

    // Records that the condition holds in this round. True when a line should
    // be written: the condition held neither in the previous round nor
    // earlier in this one.
    bool Begins(uint32_t condition) noexcept
    {
        const uint32_t bit = 1u << (condition & 31u);
        const bool begins = ((m_Previous | m_Current) & bit) == 0;
        m_Current |= bit;
        return begins;
    }

private:
    uint32_t m_Previous = 0;
    uint32_t m_Current = 0;
};
} // namespace RetargetingSystem
} // namespace HubraLite
