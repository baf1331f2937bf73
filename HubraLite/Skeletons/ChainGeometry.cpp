#include "HubraLite/Skeletons/ChainGeometry.h"

#include <vector>

#include "HubraLite/Definitions/ChainSettings.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/NodeSettings.h"
#include "HubraLite/Skeletons/FingerChainTypes.h"
#include "HubraLite/Skeletons/SafeDirection.h"
#include "Math/GlmVec3.h"

namespace HubraLite
{
namespace Definitions
{
namespace
{
bool Coincide(const Node* a, const Node* b, float tolerance)
{
    return glm::ApproxEqual(a->GetWorldPosition(), b->GetWorldPosition(), tolerance);
}

// A finger with a bone of no length, its tip on its first node, or its
// metacarpal on its first node gives no direction to orient a node by.
bool IsFingerDegenerate(const ISkeleton& skeleton, const Chain& chain, float tolerance)
{
    const std::vector<Node*> nodes = chain.GetNodes();
    for (size_t i = 1; i < nodes.size(); ++i)
    {
        if (Coincide(nodes[i - 1], nodes[i], tolerance))
        {
            return true;
        }
    }
    if (nodes.size() > 2 && Coincide(nodes.front(), nodes.back(), tolerance))
    {
        return true;
    }
    const auto* finger = dynamic_cast<const ChainSettingsFinger*>(chain.GetChainSettings());
    if (nodes.empty() || finger == nullptr || finger->GetMetacarpalBoneID() <= 0)
    {
        return false;
    }
    const Node* metacarpal = skeleton.GetNode(static_cast<uint32_t>(finger->GetMetacarpalBoneID()));
    return metacarpal != nullptr && metacarpal != nodes.front() && Coincide(metacarpal, nodes.front(), tolerance);
}

// A hand whose fingers' bases average out on the wrist has no forward
// direction; a finger on the reference finger's base gives no direction from
// it, and an across direction along the forward one gives no up direction.
// The same directions as the wrist's orientation (Chain::FixChainNodeRotations)
// takes. A wrist oriented before is not oriented again.
bool IsHandDegenerate(const ISkeleton& skeleton, const Chain& chain, float tolerance)
{
    const Node* wrist = chain.GetNode(0);
    const auto* hand = dynamic_cast<const ChainSettingsHand*>(chain.GetChainSettings());
    if (wrist == nullptr || hand == nullptr || wrist->ContainsSettings(NodeSettingsType::RotationOffset))
    {
        return false;
    }
    std::vector<const Chain*> fingers;
    const Chain* reference = nullptr;
    for (uint32_t id : hand->GetFingerChainIDs())
    {
        const Chain* finger = skeleton.GetChain(id);
        if (finger == nullptr || finger->GetNodeSize() == 0)
        {
            continue;
        }
        fingers.push_back(finger);
        const ChainType type = finger->GetType();
        if (type >= ChainType::FingerIndex && type <= ChainType::FingerPinky &&
            (reference == nullptr || type < reference->GetType()))
        {
            reference = finger;
        }
    }
    if (fingers.empty())
    {
        return false;
    }
    glm::vec3 forward(0.0f);
    for (const Chain* finger : fingers)
    {
        forward += finger->GetNode(0)->GetWorldPosition() - wrist->GetWorldPosition();
    }
    forward /= static_cast<float>(fingers.size());
    if (!(glm::length(forward) > tolerance))
    {
        return true;
    }
    if (reference == nullptr)
    {
        // The orientation says itself that it has no fingers to go by.
        return false;
    }
    const Node* referenceBase = reference->GetNode(0);
    glm::vec3 across(0.0f);
    for (const Chain* finger : fingers)
    {
        if (finger == reference || finger->GetType() == ChainType::FingerThumb)
        {
            continue;
        }
        if (Coincide(finger->GetNode(0), referenceBase, tolerance))
        {
            return true;
        }
        across += glm::normalize(finger->GetNode(0)->GetWorldPosition() - referenceBase->GetWorldPosition());
    }
    // No other finger, or fingers whose directions cancel, leave the wrist
    // its default up direction.
    if (across == glm::vec3(0.0f))
    {
        return false;
    }
    const glm::vec3 up = glm::cross(glm::normalize(forward), glm::normalize(across));
    return !(glm::length(up) > s_MinDirectionLength);
}
} // namespace

bool HasDegenerateGeometry(const ISkeleton& skeleton, const Chain& chain, float tolerance)
{
    if (IsFingerChainType(chain.GetType()))
    {
        return IsFingerDegenerate(skeleton, chain, tolerance);
    }
    if (chain.GetType() == ChainType::Hand)
    {
        return IsHandDegenerate(skeleton, chain, tolerance);
    }
    return false;
}
} // namespace Definitions
} // namespace HubraLite
