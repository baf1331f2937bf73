#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "HubraLite/Definitions/Side.h"
#include "HubraLite/Definitions/SkeletonTypes.h"
#include "HubraLite/RetargetingSystem/ChainRetargeter.h"

namespace HubraLite
{
namespace Definitions
{
class Skeleton;
class SkeletonProxyData;
class SkeletonTransforms;
} // namespace Definitions

namespace RetargetingSystem
{
// Drives one hand of a working skeleton from one glove's hand pose: owns a
// HandRetargeter for the hand chain and a FingerRetargeter per finger chain,
// built for one proxy (identified by its proxy id and init timestamp) and
// rebuilt when another proxy is to be followed.
//
// No lock: owned by a skeleton retargeter and used on the coordinator's
// thread only.
class Retargeter
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // The init timestamp stored while no proxy is followed.
    static constexpr int64_t s_NoInitTimestamp = std::numeric_limits<int64_t>::min();

    // The chain ids are the hand chain's id followed by its fingers' ids.
    Retargeter(std::vector<uint32_t> chainIDs, Definitions::SkeletonType skeletonType, Definitions::Side side);
    ~Retargeter();

    Retargeter(const Retargeter&) = delete;
    Retargeter& operator=(const Retargeter&) = delete;

    Definitions::SkeletonType GetSkeletonType() const noexcept { return m_SkeletonType; }
    Definitions::Side GetSkeletonSide() const noexcept { return m_Side; }
    TimePoint GetLastFrameTime() const noexcept { return m_LastFrameTime; }
    const std::vector<uint32_t>& GetChainIDs() const noexcept { return m_ChainIDs; }
    // The chain retargeters in chain-id order, still owned by this object.
    const std::vector<std::unique_ptr<ChainRetargeter>>& GetChainRetargeters() const noexcept
    {
        return m_ChainRetargeters;
    }
    uint32_t GetProxyID() const noexcept { return m_ProxyID; }
    int64_t GetProxyInitTimestamp() const noexcept { return m_ProxyInitTimestamp; }

    // True when the chain retargeters were built for this proxy (or, without
    // a proxy, when none was followed).
    bool IsCurrentSetupValid(const Definitions::SkeletonProxyData* proxy) const;
    // Builds the chain retargeters for the proxy on the skeleton, or deletes
    // them when there is no proxy.
    void Setup(Definitions::Skeleton* skeleton, Definitions::SkeletonTransforms* transforms,
               const Definitions::SkeletonProxyData* proxy);
    void SetupChainRetargeters(Definitions::Skeleton* skeleton, Definitions::SkeletonTransforms* transforms,
                               const Definitions::SkeletonProxyData* proxy);
    // Poses the hand when the proxy has a frame of this tick; true when it did.
    bool Update(TimePoint now, const Definitions::SkeletonProxyData* proxy);
    // One approximation step of every chain retargeter with the weight.
    void UpdateApproximations(const Definitions::SkeletonProxyData* proxy, float weight);
    // Starts the approximation steps of a tick on every chain retargeter and
    // appends, in order, those that the proxy pulls: the only ones whose
    // steps change anything this tick. After Update posed the hand from the
    // same proxy in this tick, the chains' proxy data that Update found is
    // taken again instead of being looked up by id.
    void BeginApproximations(const Definitions::SkeletonProxyData* proxy, std::vector<ChainRetargeter*>& pulled);

private:
    static int64_t InitTimestampOf(const Definitions::SkeletonProxyData& proxy) noexcept;

    const Definitions::SkeletonType m_SkeletonType;
    const std::vector<uint32_t> m_ChainIDs;
    std::vector<std::unique_ptr<ChainRetargeter>> m_ChainRetargeters;
    uint32_t m_ProxyID = 0;
    int64_t m_ProxyInitTimestamp = s_NoInitTimestamp;
    const Definitions::Side m_Side;
    TimePoint m_LastFrameTime{};
    // The proxy that the last Update posed the hand from; null after a setup.
    const Definitions::SkeletonProxyData* m_PosedProxy = nullptr;
};
} // namespace RetargetingSystem
} // namespace HubraLite
