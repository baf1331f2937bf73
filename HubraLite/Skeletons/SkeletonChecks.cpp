/*
 * Turns the state of a skeleton into short English clauses that say what keeps it from working as
 * expected: a hand that cannot be retargeted, a side that contradicts the setup, fingers without
 * chains, nodes in one place, or world values out of range. The Describe functions are independent
 * of each other, change no chains or nodes' settings, and return an empty string when they have
 * nothing to report. Each returns a single clause, about the first case it settles on, not a full
 * list. The helpers above them test hands and bounds and put names and node ids into words.
 */
#include "HubraLite/Skeletons/SkeletonChecks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Chain.h"
#include "HubraLite/Definitions/ChainSettings.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Skeletons/FingerChainTypes.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "Math/CoordinateSystem.h"
#include "Math/QuaternionHelpers.h"
#include "SDKBase/SkeletonSetup/SkeletonSetup.h"

namespace HubraLite
{
namespace Definitions
{
namespace
{
// The settings, side and node tests here are the ones DescribeWhyNotRetargeted takes apart again
// to name the reason, so a condition added here needs its own clause there.
bool IsHandReady(const Chain& chain)
{
    return chain.GetType() == ChainType::Hand && chain.GetChainSettings() != nullptr &&
           chain.GetChainSettings()->GetType() == ChainSettingsType::Hand && chain.GetSide() != Side::Invalid &&
           chain.GetNodeSize() > 0;
}

// Tests each component and not the length: (3, -4, 0) is within 4 although it is 5 long. A NaN
// component fails because comparisons with NaN are false, and an infinite one fails against a
// finite bound.
bool WithinBound(glm::vec3 v, float bound)
{
    return std::fabs(v.x) <= bound && std::fabs(v.y) <= bound && std::fabs(v.z) <= bound;
}

// At most this many node ids are named in a clause.
constexpr size_t s_MaxNamedNodes = 8;

// Per finger chain type, thumb to pinky.
constexpr std::array<const char*, 5> s_FingerNames = {"thumb", "index finger", "middle finger", "ring finger",
                                                      "pinky"};

// "a", "a or b", "a, b or c".
std::string Listed(const std::vector<const char*>& names, const char* conjunction)
{
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
    {
        if (i > 0)
        {
            // The conjunction replaces the comma before the last name and must bring its own
            // spaces. Three names with " or " become "thumb, ring finger or pinky"; a single name
            // never gets here.
            text += i + 1 == names.size() ? conjunction : ", ";
        }
        text += names[i];
    }
    return text;
}

// The ids of the nodes below the hand node that no chain holds; a leaf node
// and everything below it is left out, as from the skeleton stream.
std::vector<uint32_t> NodesInNoChainBelow(const Skeleton& skeleton, const Node& hand)
{
    // Gathered once for the whole walk, from all chains of the skeleton and not just this hand's.
    // Metacarpal bones named in finger settings count as held.
    const std::unordered_set<uint32_t> animated = skeleton.CollectAnimatedNodeIDs();
    std::vector<uint32_t> ids;
    std::vector<const Node*> pending;
    // Children are pushed last to first, so that the first child is popped first and the walk runs
    // in tree order. The hand node itself is not pushed and so cannot be reported.
    for (size_t i = hand.GetChildCount(); i > 0; --i)
    {
        pending.push_back(hand.GetChildAt(i - 1));
    }
    while (!pending.empty())
    {
        const Node* node = pending.back();
        pending.pop_back();
        // Skipping before the children are pushed is what leaves out the whole branch below a leaf
        // node.
        if (node == nullptr || node->GetNodeType() == NodeType::Leaf)
        {
            continue;
        }
        // A held node is not reported, but its children are still visited, since an unheld node
        // can lie below a held one.
        if (animated.count(node->GetID()) == 0)
        {
            ids.push_back(node->GetID());
        }
        for (size_t i = node->GetChildCount(); i > 0; --i)
        {
            pending.push_back(node->GetChildAt(i - 1));
        }
    }
    return ids;
}

// In ascending order, at most s_MaxNamedNodes of them.
std::string NamedNodes(std::vector<uint32_t> ids)
{
    // The ids come by value, so sorting leaves the caller's list as it was. Sorting before the cut
    // means the lowest ids are named: of 11 ids the 8 smallest appear, followed by "and 3 more".
    std::sort(ids.begin(), ids.end());
    std::string text;
    for (size_t i = 0; i < ids.size() && i < s_MaxNamedNodes; ++i)
    {
        text += (i == 0 ? "" : ", ") + std::to_string(ids[i]);
    }
    if (ids.size() > s_MaxNamedNodes)
    {
        text += fmt::format(" and {} more", ids.size() - s_MaxNamedNodes);
    }
    return text;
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
    // One ready hand is enough for an empty answer, even when other hand chains lack something.
    for (const Chain* hand : hands)
    {
        if (IsHandReady(*hand))
        {
            return std::string();
        }
    }
    // No hand is ready, so the first one stands for all. The list was found not to be empty above,
    // which makes front() valid.
    const Chain& hand = *hands.front();
    if (hand.GetChainSettings() == nullptr || hand.GetChainSettings()->GetType() != ChainSettingsType::Hand)
    {
        return fmt::format("its hand chain {} has no hand settings", hand.GetID());
    }
    if (hand.GetSide() == Side::Invalid)
    {
        return fmt::format("its hand chain {} has no side", hand.GetID());
    }
    // The chain has the hand type, hand settings and a side, yet failed IsHandReady, so the
    // missing nodes are the only condition left.
    return fmt::format("its hand chain {} has no nodes", hand.GetID());
}

std::string DescribeSideAgainstSetup(const KalvoSDK::SkeletonSetup& setup, const Skeleton& skeleton)
{
    Side named = Side::Invalid;
    for (const auto& chain : setup.chains)
    {
        if (chain == nullptr || chain->type != ChainType_Hand ||
            (chain->side != Side_Left && chain->side != Side_Right))
        {
            continue;
        }
        const Side side = chain->side == Side_Left ? Side::Left : Side::Right;
        // A setup that names both a left and a right hand gives no single side to compare with.
        // Several hand chains of the same side are fine.
        if (named != Side::Invalid && named != side)
        {
            return std::string();
        }
        named = side;
    }
    if (named == Side::Invalid)
    {
        return std::string();
    }
    const std::vector<Chain*> hands = skeleton.GetAllChainsOfType(ChainType::Hand);
    const Side found = named == Side::Left ? Side::Right : Side::Left;
    // Every hand chain must have the opposite side; one that agrees with the setup, or has no
    // side, ends the check without a clause. The empty test is needed because all_of is true for
    // an empty list.
    if (hands.empty() ||
        !std::all_of(hands.begin(), hands.end(), [found](const Chain* hand) { return hand->GetSide() == found; }))
    {
        return std::string();
    }
    const char* foundName = found == Side::Left ? "left" : "right";
    const char* namedName = named == Side::Left ? "left" : "right";
    return fmt::format("hand finding took its hand for a {} hand, where the setup's hand chain named a {} one",
                       foundName, namedName);
}

std::string DescribeFingersNotFound(const Skeleton& skeleton)
{
    for (const Chain* hand : skeleton.GetAllChainsOfType(ChainType::Hand))
    {
        const auto* settings = dynamic_cast<const ChainSettingsHand*>(hand->GetChainSettings());
        if (settings == nullptr || hand->GetNodeSize() == 0)
        {
            continue;
        }
        // One flag per finger, in the order of s_FingerNames, so the same index serves both
        // arrays.
        std::array<bool, s_FingerNames.size()> found{};
        for (const uint32_t id : settings->GetFingerChainIDs())
        {
            const Chain* finger = skeleton.GetChain(id);
            // A finger counts as found only when its id leads to a chain that has nodes. The type
            // test also keeps the index below in range: the thumb gives 0 and the pinky 4.
            if (finger != nullptr && finger->GetNodeSize() > 0 && IsFingerChainType(finger->GetType()))
            {
                found[static_cast<size_t>(finger->GetType()) - static_cast<size_t>(ChainType::FingerThumb)] = true;
            }
        }
        std::vector<const char*> missing;
        for (size_t i = 0; i < found.size(); ++i)
        {
            if (!found[i])
            {
                missing.push_back(s_FingerNames[i]);
            }
        }
        if (missing.empty())
        {
            continue;
        }
        const Node& node = *hand->GetNode(0);
        // The missing fingers are listed twice with different conjunctions. Without index finger
        // and pinky it reads "has no index finger or pinky chain, so the glove's index finger and
        // pinky drive nothing".
        std::string clause =
            fmt::format("its hand at node {} '{}' (chain {}) has no {} chain, so the glove's {} {} nothing",
                        node.GetID(), node.GetName(), hand->GetID(), Listed(missing, " or "),
                        Listed(missing, " and "), missing.size() == 1 ? "drives" : "drive");
        const std::vector<uint32_t> outside = NodesInNoChainBelow(skeleton, node);
        if (!outside.empty())
        {
            clause += fmt::format(", and {} {} below that hand {} in no chain and never {} in the skeleton stream",
                                  outside.size() == 1 ? "node" : "nodes", NamedNodes(outside),
                                  outside.size() == 1 ? "is" : "are", outside.size() == 1 ? "appears" : "appear");
        }
        return clause;
    }
    return std::string();
}

std::string DescribeCoincidentNodes(const Skeleton& skeleton)
{
    const std::vector<Node*> nodes = skeleton.GetNodes();
    // A single node trivially lies at one point, so it is not worth a report.
    if (nodes.size() < 2)
    {
        return std::string();
    }
    const glm::vec3 first = nodes.front()->GetWorldPosition();
    const float tolerance = skeleton.GetPositionTolerance();
    for (const Node* node : nodes)
    {
        // Distances are measured from the first node only, so two others may be up to twice the
        // tolerance apart, 0.002 with the default 0.001. Negating the comparison makes a NaN
        // distance count as not coincident.
        if (!(glm::length(node->GetWorldPosition() - first) <= tolerance))
        {
            return std::string();
        }
    }
    return "all its nodes lie at one point";
}

std::string DescribeWorldMagnitudeBreach(const Skeleton& skeleton, float bound,
                                         const ::Math::CoordinateSystem::Converter* toApplication)
{
    for (const Node* node : skeleton.GetNodes())
    {
        const glm::vec3 position = node->GetWorldPosition();
        const glm::quat rotation = node->GetWorldRotation();
        const glm::vec3 scale = node->GetWorldScale();
        // The limits are checked on the engine's own values; the converter below affects only the
        // wording of the clause.
        if (WithinBound(position, bound) && WithinBound(scale, bound) && ::Math::IsFinite(rotation))
        {
            continue;
        }
        if (toApplication == nullptr)
        {
            return fmt::format("node {} comes out at world position ({}, {}, {}) with scale ({}, {}, {}) and "
                               "rotation ({}, {}, {}, {}) in the engine's metres and axes, and no world position or "
                               "scale of a skeleton may have a component beyond {}, and every one must be finite",
                               node->GetID(), position.x, position.y, position.z, scale.x, scale.y, scale.z,
                               rotation.w, rotation.x, rotation.y, rotation.z, bound);
        }
        // The conversion is linear: a value that is not finite stays so, and
        // the bound scales with the unit like every position.
        const glm::vec3 shown = toApplication->ConvertPosition(position);
        const glm::vec3 shownScale = toApplication->ConvertScale(scale);
        const glm::quat shownRotation = toApplication->ConvertRotation(rotation);
        // The bound is put in all three components, so x has the same size whichever axis lands
        // there, and fabs removes the sign of a flipped axis. For an application in centimetres, a
        // bound of 1000 metres is shown as 100000.
        const float positionBound = std::fabs(toApplication->ConvertPosition(glm::vec3(bound)).x);
        // The bound is passed twice at the end, first as metres beside the converted position
        // limit, then as the scale limit, which has no unit and needs no conversion.
        return fmt::format("node {} comes out at world position ({}, {}, {}) with scale ({}, {}, {}) and rotation "
                           "({}, {}, {}, {}) in the application's units and axes, and no world position of a "
                           "skeleton may have a component beyond {} in these units ({} metres), no world scale one "
                           "beyond {}, and every one must be finite",
                           node->GetID(), shown.x, shown.y, shown.z, shownScale.x, shownScale.y, shownScale.z,
                           shownRotation.w, shownRotation.x, shownRotation.y, shownRotation.z, positionBound, bound,
                           bound);
    }
    return std::string();
}
} // namespace Definitions
} // namespace HubraLite
