#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "HubraLite/RetargetingSystem/SkeletonRetargeter.h"

namespace HubraLite
{
namespace Definitions
{
class Skeleton;
class SkeletonOutput;
class UserProxyData;
} // namespace Definitions

namespace RetargetingSystem
{
// Drives every loaded hand skeleton from the users' hand poses: one
// SkeletonRetargeter per skeleton of the collection, kept in step with the
// list handed to each Update (a skeleton replaced under the same id, seen by
// its new initialized time, gets a fresh retargeter).
//
// No lock: owned by the coordinator service and used on its thread only
// (construction, every tick, destruction). The skeletons handed in belong to
// the skeleton collection, whose lock the caller holds during Update; they
// are only compared and cloned.
class RetargetingSystem
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using OutputList = std::vector<const Definitions::SkeletonOutput*>;

    RetargetingSystem();
    ~RetargetingSystem();

    RetargetingSystem(const RetargetingSystem&) = delete;
    RetargetingSystem& operator=(const RetargetingSystem&) = delete;

    // One tick: drops the retargeters of skeletons that are gone or were
    // replaced, adds retargeters for new skeletons (null entries are
    // ignored), then updates every retargeter in list order.
    void Update(TimePoint now, const std::vector<Definitions::Skeleton*>& skeletons,
                const std::vector<Definitions::UserProxyData>& users);

    // The outputs produced at this tick (onlyNew) or the latest output of
    // every skeleton, in retargeter order. They stay owned by the
    // retargeters and are valid until their next output or their deletion.
    OutputList GetOutput(TimePoint now, bool onlyNew) const;
    // The same into the caller's list (emptied first), reusing its storage.
    void GetOutput(TimePoint now, bool onlyNew, OutputList& out) const;

    size_t GetSkeletonRetargeterCount() const noexcept { return m_SkeletonRetargeters.size(); }
    // Null when the index is not below the count.
    const SkeletonRetargeter* GetSkeletonRetargeterAt(size_t index) const noexcept;

    void RemoveOldSkeletonRetargeters(const std::vector<Definitions::Skeleton*>& skeletons);
    void AddNewSkeletonRetargeters(const std::vector<Definitions::Skeleton*>& skeletons);
    void UpdateSkeletonRetargeters(TimePoint now, const std::vector<Definitions::UserProxyData>& users);

private:
    // The position of a retargeter for the skeleton id (the one at
    // `expected` is looked at first), or size_t(-1).
    size_t FindRetargeterFor(uint32_t skeletonID, size_t expected) const noexcept;

    std::vector<std::unique_ptr<SkeletonRetargeter>> m_SkeletonRetargeters;
    // Per tick, reused: the skeletons whose approximation passes are being
    // taken, and the solves their steps leave until every skeleton has
    // taken the pass.
    std::vector<SkeletonRetargeter*> m_Passing;
    PassSolves m_PassSolves;
};
} // namespace RetargetingSystem
} // namespace HubraLite
