/*
 * Sets the first node of a hand chain from the wrist transform that the proxy calculates for the
 * chain's motion setting, and puts it back to its rest pose when there is no such transform.
 * Sizing the hand is a separate step that compares the measured hand length with the reach of the
 * middle finger. Both rely on the settings found by GetSettings: without them the motion counts as
 * None and no scaling takes place.
 */
#include "HubraLite/RetargetingSystem/HandRetargeter.h"

#include <cmath>
#include <utility>

#include "HubraLite/Definitions/Chain.h"
#include "HubraLite/Definitions/ChainSettings.h"
#include "HubraLite/Definitions/HandProxyData.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Skeletons/SafeDirection.h"
#include "HubraLite/Skeletons/Skeleton.h"

namespace HubraLite
{
namespace RetargetingSystem
{
using Definitions::HandMotion;
using Definitions::Node;

HandRetargeter::HandRetargeter(Definitions::Skeleton* skeleton, std::vector<uint32_t> chainIDs,
                               Definitions::SkeletonTransforms* transforms, Definitions::Chain* chain,
                               const Definitions::ProxyDataBase* proxy)
    : ChainRetargeter(skeleton, std::move(chainIDs), transforms, chain, proxy)
{
    // Called from this body because virtual calls made during construction reach this class's
    // overrides only once the base constructor is done.
    Initialise(proxy);
}

void HandRetargeter::GetSettings()
{
    const Definitions::ChainSettings* settings = m_Chain != nullptr ? m_Chain->GetChainSettings() : nullptr;
    m_Settings = settings != nullptr && settings->GetType() == Definitions::ChainSettingsType::Hand
                     ? static_cast<const Definitions::ChainSettingsHand*>(settings)
                     : nullptr;
}

void HandRetargeter::ScaleToTarget(const Definitions::ProxyDataBase* proxy)
{
    const auto* handProxy = dynamic_cast<const Definitions::HandProxyData*>(proxy);
    Node* hand = GetFirstNode();
    if (handProxy == nullptr || hand == nullptr || m_Settings == nullptr || m_Skeleton == nullptr)
    {
        return;
    }
    const float handLength = handProxy->GetHandLength();
    if (!(handLength > 0.0f))
    {
        return;
    }

    // The reach of the middle finger: hand node to the finger's base, then
    // along its bones.
    float reach = 0.0f;
    // The reach is the sum of the steps from node to node. With 9 from the hand to the finger's
    // base and bones of 4, 3 and 2 it is 18, and a measured length of 19.8 gives a factor of 1.1.
    for (uint32_t id : m_Settings->GetFingerChainIDs())
    {
        const Definitions::Chain* finger = m_Skeleton->GetChain(id);
        if (finger == nullptr || finger->GetType() != Definitions::ChainType::FingerMiddle ||
            finger->GetNodeSize() == 0)
        {
            continue;
        }
        glm::vec3 previous = hand->GetWorldPosition();
        for (size_t i = 0; i < finger->GetNodeSize(); ++i)
        {
            const Node* node = finger->GetNode(i);
            if (node == nullptr)
            {
                // The previous position is kept, so the next distance spans the gap left by a
                // missing node.
                continue;
            }
            const glm::vec3 position = node->GetWorldPosition();
            reach += glm::length(position - previous);
            previous = position;
        }
    }
    // The reach stays zero when no middle finger chain is found, and the hand then keeps its
    // scale.
    if (!(reach > Definitions::s_MinDirectionLength))
    {
        return;
    }
    const float factor = handLength / reach;
    if (std::isfinite(factor))
    {
        // The reach was measured at the node's present scale, so the factor multiplies that scale
        // instead of replacing it.
        hand->SetWorldScale(hand->GetWorldScale() * factor);
    }
}

void HandRetargeter::RetargetChain(const Definitions::ProxyDataBase* proxy)
{
    Node* hand = GetFirstNode();
    if (hand == nullptr)
    {
        return;
    }
    const HandMotion motion = m_Settings != nullptr ? m_Settings->GetHandMotion() : HandMotion::None;
    const Definitions::HandProxyData* handProxy = m_HandView.Of(proxy);
    Definitions::Transform wrist = Definitions::Transform::Default();
    // The order matters: the proxy is asked for the wrist only after it is known to exist, and its
    // answer decides whether wrist may be used.
    if (motion == HandMotion::None || handProxy == nullptr || !handProxy->CalculateWristTransform(motion, wrist))
    {
        ResetToRestPose(hand);
        return;
    }
    hand->SetWorldPosition(wrist.GetPosition());
    hand->SetWorldRotation(wrist.GetRotation());
    if (motion == HandMotion::IMU || motion == HandMotion::TrackerRotationOnly)
    {
        // These two motions supply only a rotation. The rest position has to be restored after
        // SetWorldPosition, which would otherwise overwrite it.
        hand->SetLocalPosition(m_RestLocalPosition);
    }
}

void HandRetargeter::RetargetChainWithApproximations(const Definitions::ProxyDataBase* proxy,
                                                     Definitions::Transform target, float weight)
{
    static_cast<void>(proxy);
    static_cast<void>(target);
    static_cast<void>(weight);
}

void HandRetargeter::ResetToRestPose(Node* hand) const
{
    // Both values are local, so a resting hand still follows its parent.
    hand->SetLocalPosition(m_RestLocalPosition);
    hand->SetLocalRotation(m_RestLocalRotation);
}
} // namespace RetargetingSystem
} // namespace HubraLite
