#include "HubraLite/Skeletons/ChainGeometry.h"

#include <vector>

#include "HubraLite/Definitions/ChainSettings.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/NodeSettings.h"
#include "HubraLite/Skeletons/FingerChainTypes.h"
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
// direction; two fingers with the same base give no direction across the
// hand. A wrist oriented before is not oriented again.
bool IsHandDegenerate(const ISkeleton& skeleton, const Chain& chain, float tolerance)
{
    const Node* wrist = chain.GetNode(0);
    const auto* hand = dynamic_cast<const ChainSettingsHand*>(chain.GetChainSettings());
    if (wrist == nullptr || hand == nullptr || wrist->ContainsSettings(NodeSettingsType::RotationOffset))
    {
        return false;
    }
    std::vector<const Node*> bases;
    std::vector<const Node*> fingerBases;
    for (uint32_t id : hand->GetFingerChainIDs())
    {
        const Chain* finger = skeleton.GetChain(id);
        if (finger == nullptr || finger->GetNodeSize() == 0)
        {
            continue;
        }
        bases.push_back(finger->GetNode(0));
        if (finger->GetType() != ChainType::FingerThumb)
        {
            fingerBases.push_back(finger->GetNode(0));
        }
    }
    if (bases.empty())
    {
        return false;
    }
    glm::vec3 forward(0.0f);
    for (const Node* base : bases)
    {
        forward += base->GetWorldPosition() - wrist->GetWorldPosition();
    }
    if (!(glm::length(forward / static_cast<float>(bases.size())) > tolerance))
    {
        return true;
    }
    for (size_t i = 0; i < fingerBases.size(); ++i)
    {
        for (size_t j = i + 1; j < fingerBases.size(); ++j)
        {
            if (Coincide(fingerBases[i], fingerBases[j], tolerance))
            {
                return true;
            }
        }
    }
    return false;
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
