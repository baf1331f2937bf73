#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "HubraLite/Definitions/Fabrik.h"
#include "HubraLite/Definitions/SkeletonOutput.h"
#include "HubraLite/RetargetingSystem/ConditionLogGate.h"
#include "HubraLite/RetargetingSystem/OutputSkeleton.h"
#include "HubraLite/RetargetingSystem/PassSolves.h"
#include "HubraLite/RetargetingSystem/Retargeter.h"

namespace HubraLite
{
namespace Definitions
{
class Skeleton;
class SkeletonProxyData;
class UserProxyData;
} // namespace Definitions

namespace RetargetingSystem
{
// Drives one loaded skeleton: keeps a private copy of it (the info
// skeleton, never animated), finds for each of its hands the glove data it
// follows, rebuilds the hands on a fresh working copy when that data changes,
// poses them and produces the skeleton's output.
//
// Only skeletons of type Hand or Both get hand retargeters; any other
// skeleton keeps its initial output and is never animated.
//
// Conditions that the proxy lookup reports (an animation target, no target)
// are logged when they begin, not on every tick they last.
//
// No lock: created, updated and deleted by the retargeting system on the
// coordinator's thread.
class SkeletonRetargeter
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr int s_NumberOfApproximationIterations = 10;
    static constexpr float s_MaxApproximationInfluencePerIteration = 0.22222222f;

    // Takes ownership of the skeleton, which must not be null.
    explicit SkeletonRetargeter(std::unique_ptr<Definitions::Skeleton> skeleton);
    ~SkeletonRetargeter();

    SkeletonRetargeter(const SkeletonRetargeter&) = delete;
    SkeletonRetargeter& operator=(const SkeletonRetargeter&) = delete;

    // The skeleton as it was loaded; its id and initialized time identify it.
    const Definitions::Skeleton* GetInfoPtr() const noexcept { return m_Info.get(); }
    // The copy the hands are posed on; null until the first setup.
    const Definitions::Skeleton* GetWorkingSkeletonPtr() const noexcept { return m_Working.get(); }
    // The latest output, owned by this object; valid until the next output.
    const Definitions::SkeletonOutput* GetSkeletonOutputPtr() const noexcept { return m_Output.get(); }
    // The tick whose data the output holds; the epoch for the initial output.
    TimePoint GetLastFrameTime() const noexcept { return m_LastFrameTime; }
    const std::vector<std::unique_ptr<Retargeter>>& GetRetargeters() const noexcept { return m_Retargeters; }

    // One tick, in parts so that the approximation passes of several
    // skeletons can be taken side by side: BeginUpdate finds the proxies,
    // sets up and poses the hands; when it returns true, StepPass follows
    // for each of the s_NumberOfApproximationIterations passes in order;
    // EndUpdate ends them and produces the output. With `solves`, the steps
    // of a pass on local copies of the chains leave their solves there
    // (they read only snapshots taken before the pass and turn only their
    // own chain's copies); the caller runs them (PassSolves::Run) before the
    // next pass or EndUpdate. The same poses to the bit either way.
    bool BeginUpdate(TimePoint now, const std::vector<Definitions::UserProxyData>& users);
    void StepPass(int pass, PassSolves* solves = nullptr);
    void EndUpdate(TimePoint now);
    // The chains the passes of this tick step: 0 outside them.
    size_t GetPulledCount() const noexcept { return m_Passing ? m_Pulled.size() : 0; }

    // One entry per retargeter, in order; entries may be null. The list is
    // kept until the next call.
    const std::vector<const Definitions::SkeletonProxyData*>& FindProxyData(
        const std::vector<Definitions::UserProxyData>& users);
    const Definitions::SkeletonProxyData* FindProxyDataForRetargeter(
        const Retargeter& retargeter, const std::vector<Definitions::UserProxyData>& users);
    const Definitions::SkeletonProxyData* FindProxyDataForUserIDTarget(
        const Retargeter& retargeter, uint32_t userID, const std::vector<Definitions::UserProxyData>& users);
    const Definitions::SkeletonProxyData* FindProxyDataForUserIndexTarget(
        const Retargeter& retargeter, uint32_t userIndex, const std::vector<Definitions::UserProxyData>& users);
    const Definitions::SkeletonProxyData* FindProxyDataForGloveTarget(
        const Retargeter& retargeter, uint32_t gloveID, const std::vector<Definitions::UserProxyData>& users) const;
    const Definitions::SkeletonProxyData* GetProxyDataFromUser(const Retargeter& retargeter,
                                                               const Definitions::UserProxyData& user);
    // Rebuilds every hand on a fresh working copy unless all hands are set up
    // for their proxies already.
    void Setup(const std::vector<const Definitions::SkeletonProxyData*>& proxies);
    // The retargeting part of BeginUpdate and EndUpdate: true when
    // approximation passes follow.
    bool BeginRetarget(TimePoint now, const std::vector<const Definitions::SkeletonProxyData*>& proxies);
    void EndRetarget();
    // Replaces the output when a hand was posed at this tick.
    void GenerateOutput(TimePoint now);

private:
    // The conditions of the proxy lookup that are logged when they begin.
    enum LookupCondition : uint32_t
    {
        AnimationTarget = 0,
        NoTarget = 1,
        UnsupportedSkeletonType = 2,
    };

    void SetupHandRetargeters();

    std::unique_ptr<Definitions::Skeleton> m_Info;
    std::unique_ptr<Definitions::Skeleton> m_Working;
    std::unique_ptr<Definitions::SkeletonTransforms> m_Transforms;
    // The working skeleton's published pose; rebuilt with the working copy.
    std::unique_ptr<OutputSkeleton> m_OutputSkeleton;
    std::unique_ptr<Definitions::SkeletonOutput> m_Output;
    std::vector<std::unique_ptr<Retargeter>> m_Retargeters;
    TimePoint m_LastFrameTime{};

    // Per-tick lists, reused.
    std::vector<const Definitions::SkeletonProxyData*> m_Proxies;
    std::vector<bool> m_Results;
    // The chain retargeters that the approximation passes of a tick step, and
    // the snapshots that those steps can move.
    std::vector<ChainRetargeter*> m_Pulled;
    std::vector<Definitions::ChainTransforms*> m_MovedTransforms;
    // The snapshots those steps read, refreshed before the first pass.
    std::vector<Definitions::ChainTransforms*> m_ReadTransforms;
    // Between BeginRetarget and EndRetarget: whether passes are being
    // taken, and whether on local copies of the chains.
    bool m_Passing = false;
    bool m_Local = false;
    ConditionLogGate m_LogGate;
};
} // namespace RetargetingSystem
} // namespace HubraLite
