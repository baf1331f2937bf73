#pragma once

#include <cstdint>
#include <vector>

#include "HubraLite/RetargetingSystem/ChainRetargeter.h"

namespace HubraLite
{
namespace Definitions
{
class ChainSettingsHand;
class HandProxyData;
} // namespace Definitions

namespace RetargetingSystem
{
// Places the wrist (the first node of a hand chain) as the hand's motion
// setting asks: from the glove's IMU, a tracker, or not at all. With
// scale-to-target it scales the hand node so that the hand's middle finger
// reach matches the measured hand length.
//
// No lock: see ChainRetargeter.
class HandRetargeter final : public ChainRetargeter
{
public:
    HandRetargeter(Definitions::Skeleton* skeleton, std::vector<uint32_t> chainIDs,
                   Definitions::SkeletonTransforms* transforms, Definitions::Chain* chain,
                   const Definitions::ProxyDataBase* proxy);

    void RetargetChain(const Definitions::ProxyDataBase* proxy) override;
    bool UsesApproximations() const override { return false; }
    // The wrist takes no part in the approximations.
    void RetargetChainWithApproximations(const Definitions::ProxyDataBase* proxy, Definitions::Transform target,
                                         float weight) override;
    void GetSettings() override;
    void ScaleToTarget(const Definitions::ProxyDataBase* proxy) override;

private:
    void ResetToRestPose(Definitions::Node* hand) const;

    // The chain's hand settings; null when it has none.
    const Definitions::ChainSettingsHand* m_Settings = nullptr;
    ProxyCast<Definitions::HandProxyData> m_HandView;
};
} // namespace RetargetingSystem
} // namespace HubraLite
