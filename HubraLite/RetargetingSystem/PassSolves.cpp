/*
 * Batches the queued steps' solves in two rounds, since a step's whole solve may be asked for only
 * after its inner one has run.
 */
#include "HubraLite/RetargetingSystem/PassSolves.h"

namespace HubraLite
{
namespace RetargetingSystem
{
void PassSolves::Run()
{
    if (m_Pending.empty())
    {
        return;
    }
    m_Solves.clear();
    for (IPendingSolve* pending : m_Pending)
    {
        m_Solves.push_back(pending->InnerSolve());
    }
    Definitions::FABRIK::CalculateEqualLanesTogether(m_Solves.data(), m_Solves.size());
    m_Solves.clear();
    for (IPendingSolve* pending : m_Pending)
    {
        m_Solves.push_back(pending->WholeSolve());
    }
    Definitions::FABRIK::CalculateEqualLanesTogether(m_Solves.data(), m_Solves.size());
    for (IPendingSolve* pending : m_Pending)
    {
        pending->FinishSolve();
    }
    // Cleared last because all three loops walk it; the steps themselves are not owned.
    m_Pending.clear();
}
} // namespace RetargetingSystem
} // namespace HubraLite
