#include "HubraLite/Skeletons/SkeletonChecks.h"

#include <cmath>
#include <vector>

#include <fmt/format.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Chain.h"
#include "HubraLite/Definitions/ChainSettings.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "Math/QuaternionHelpers.h"

namespace HubraLite
{
namespace Definitions
{
namespace
{
bool IsHandReady(const Chain& chain)
{
    return chain.GetType() == ChainType::Hand && chain.GetChainSettings() != nullptr &&
           chain.GetChainSettings()->GetType() == ChainSettingsType::Hand && chain.GetSide() != Side::Invalid &&
           chain.GetNodeSize() > 0;
}

bool WithinBound(glm::vec3 v, float bound)
{
    return std::fabs(v.x) <= bound && std::fabs(v.y) <= bound && std::fabs(v.z) <= bound;
}
} // namespace

std::string DescribeWhyNotRetargeted(const Skeleton& skeleton)
{
    // What SkeletonRetargeter needs before it makes a hand retargeter, and
    // the retargeter before it poses the hand.
    const SkeletonType type = skeleton.GetType();
    if (type != SkeletonType::Hand && type != SkeletonType::Both)
    {
        return fmt::format("its type is {}, and only hand skeletons (types {} and {}) are retargeted",
                           static_cast<int>(type), static_cast<int>(SkeletonType::Hand),
                           static_cast<int>(SkeletonType::Both));
    }
    const std::vector<Chain*> hands = skeleton.GetAllChainsOfType(ChainType::Hand);
    if (hands.empty())
    {
        return "it has no hand chain";
    }
    for (const Chain* hand : hands)
    {
        if (IsHandReady(*hand))
        {
            return std::string();
        }
    }
    const Chain& hand = *hands.front();
    if (hand.GetChainSettings() == nullptr || hand.GetChainSettings()->GetType() != ChainSettingsType::Hand)
    {
        return fmt::format("its hand chain {} has no hand settings", hand.GetID());
    }
    if (hand.GetSide() == Side::Invalid)
    {
        return fmt::format("its hand chain {} has no side", hand.GetID());
    }
    return fmt::format("its hand chain {} has no nodes", hand.GetID());
}

std::string DescribeCoincidentNodes(const Skeleton& skeleton)
{
    const std::vector<Node*> nodes = skeleton.GetNodes();
    if (nodes.size() < 2)
    {
        return std::string();
    }
    const glm::vec3 first = nodes.front()->GetWorldPosition();
    const float tolerance = skeleton.GetPositionTolerance();
    for (const Node* node : nodes)
    {
        if (!(glm::length(node->GetWorldPosition() - first) <= tolerance))
        {
            return std::string();
        }
    }
    return "all its nodes lie at one point";
}

std::string DescribeWorldMagnitudeBreach(const Skeleton& skeleton, float bound)
{
    for (const Node* node : skeleton.GetNodes())
    {
        const glm::vec3 position = node->GetWorldPosition();
        const glm::quat rotation = node->GetWorldRotation();
        const glm::vec3 scale = node->GetWorldScale();
        if (!WithinBound(position, bound) || !WithinBound(scale, bound) || !::Math::IsFinite(rotation))
        {
            return fmt::format("node {} comes out at position ({}, {}, {}) with scale ({}, {}, {}) and rotation "
                               "({}, {}, {}, {}), and no skeleton position or scale may have a component beyond {} "
                               "or one that is not finite",
                               node->GetID(), position.x, position.y, position.z, scale.x, scale.y, scale.z,
                               rotation.w, rotation.x, rotation.y, rotation.z, bound);
        }
    }
    return std::string();
}
} // namespace Definitions
} // namespace HubraLite
