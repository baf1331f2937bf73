#pragma once

#include <vector>

#include "HubraLite/Definitions/Fabrik.h"

namespace HubraLite
{
namespace RetargetingSystem
{
// A chain's approximation step whose FABRIK solves wait until every pulled
// chain of the pass has taken its step: first the solve of the joints before
// the end, then, from its result, the solve of the whole chain, then the
// rest of the step.
class IPendingSolve
{
public:
    virtual ~IPendingSolve() = default;
    virtual Definitions::FABRIK::LaneSolve InnerSolve() = 0;
    // Asked for after the inner solve has run.
    virtual Definitions::FABRIK::LaneSolve WholeSolve() = 0;
    // After the whole solve has run.
    virtual void FinishSolve() = 0;
};

// The solves of one approximation pass, run together: the chains of a pass,
// of one skeleton or of several, do not depend on each other (each reads
// only snapshots taken before the pass and turns only its own chain's local
// copies), so their solves may run side by side
// (FABRIK::CalculateEqualLanesTogether), which gives the same bits as one
// after the other.
//
// No lock: filled and run on the coordinator's thread by the retargeting
// system that owns it.
class PassSolves
{
public:
    void Add(IPendingSolve* solve) { m_Pending.push_back(solve); }
    // Runs every solve added since the last run, then finishes each step in
    // the order the steps were added.
    void Run();

private:
    std::vector<IPendingSolve*> m_Pending;
    std::vector<Definitions::FABRIK::LaneSolve> m_Solves;
};
} // namespace RetargetingSystem
} // namespace HubraLite
