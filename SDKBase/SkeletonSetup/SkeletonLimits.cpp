/*
 * Checks a skeleton setup against the size limits, and single node and chain records against bad
 * numbers. The Describe functions share one convention: an empty string means no breach, any other
 * text is the reason. CheckSkeletonSetupLimits turns the setup's reason into a log line and a
 * result code; the number checks are separate, so a caller that wants them has to call them for
 * each record. Nothing here changes the setup or keeps state between calls.
 */
#include "SDKBase/SkeletonSetup/SkeletonLimits.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "SDKBase/Log.h"
#include "SDKBase/Records/RecordNumbers.h"
#include "SDKBase/SkeletonSetup/NodeSettingsBits.h"
#include "SDKBase/SkeletonSetup/SkeletonSetup.h"

namespace KalvoSDK
{
namespace
{
bool WithinCoordinateBound(float value)
{
    // The bound itself is allowed, and fabs covers both signs. NaN compares false and infinity
    // exceeds a finite bound, so both count as outside.
    return std::fabs(value) <= s_MaxSkeletonCoordinate;
}

bool WithinCoordinateBound(const KalvoVec3& value)
{
    return WithinCoordinateBound(value.x) && WithinCoordinateBound(value.y) && WithinCoordinateBound(value.z);
}
} // namespace

uint32_t CountSkeletonSetupLevels(const SkeletonSetup& setup)
{
    // The first node with each id; a parent id resolves to it when it comes
    // before the child, as the skeleton's node lookup finds only nodes added
    // earlier.
    std::unordered_map<uint32_t, std::size_t> firstWithID;
    firstWithID.reserve(setup.nodes.size());
    for (std::size_t i = 0; i < setup.nodes.size(); ++i)
    {
        if (setup.nodes[i] != nullptr)
        {
            // emplace leaves an existing entry alone, so with duplicate ids the first node wins;
            // overwriting it could move the entry behind a child and turn that child into a root.
            firstWithID.emplace(setup.nodes[i]->id, i);
        }
    }
    std::vector<uint32_t> levels(setup.nodes.size(), 0);
    uint32_t deepest = 0;
    for (std::size_t i = 0; i < setup.nodes.size(); ++i)
    {
        if (setup.nodes[i] == nullptr)
        {
            continue;
        }
        const auto parent = firstWithID.find(setup.nodes[i]->parentID);
        // The parent's level is already known because its index is smaller. Ids 5, 6, 7 with
        // parents 5, 5, 6 get levels 1, 2, 3; the same nodes listed as 7, 6, 5 all get level 1, as
        // no parent comes earlier.
        levels[i] = parent != firstWithID.end() && parent->second < i ? levels[parent->second] + 1 : 1;
        deepest = std::max(deepest, levels[i]);
    }
    return deepest;
}

std::string DescribeSkeletonSetupLimitBreach(const SkeletonSetup& setup)
{
    // The counts are tested first, so the level walk, whose index and level list grow with the
    // node count, only runs on a list within the limit. Exactly the maximum passes.
    if (setup.nodes.size() > s_MaxSkeletonNodes)
    {
        return fmt::format("The skeleton has {} nodes, at most {} are allowed", setup.nodes.size(), s_MaxSkeletonNodes);
    }
    if (setup.chains.size() > s_MaxSkeletonChains)
    {
        return fmt::format("The skeleton has {} chains, at most {} are allowed", setup.chains.size(),
                           s_MaxSkeletonChains);
    }
    const uint32_t levels = CountSkeletonSetupLevels(setup);
    if (levels > s_MaxSkeletonDepth)
    {
        return fmt::format("The skeleton's node tree is {} levels deep, at most {} are allowed", levels,
                           s_MaxSkeletonDepth);
    }
    return std::string();
}

std::string DescribeNodeSetupNumbersBreach(const NodeSetup& node)
{
    using HubraLite::IsFinite;
    const KalvoTransform& transform = node.transform;
    const NodeSettings& settings = node.settings;
    // A usedSettings of 10 is 2 + 8, so the foot and leaf parts are checked while ik and
    // rotationOffset are skipped.
    const auto uses = [&settings](uint32_t bit) { return (settings.usedSettings & bit) != 0; };
    bool finite = IsFinite(transform.position) && IsFinite(transform.rotation) && IsFinite(transform.scale);
    finite = finite && (!uses(NodeSettingsBits::s_IK) || std::isfinite(settings.ik.aimOffset));
    finite = finite && (!uses(NodeSettingsBits::s_Foot) || std::isfinite(settings.foot.heightFromGround));
    finite = finite && (!uses(NodeSettingsBits::s_RotationOffset) || IsFinite(settings.rotationOffset.value));
    finite = finite && (!uses(NodeSettingsBits::s_Leaf) ||
                        (IsFinite(settings.leaf.direction) && std::isfinite(settings.leaf.length)));
    // Has to come before the magnitude test, which NaN and infinity would fail as well, giving a
    // misleading reason.
    if (!finite)
    {
        return fmt::format("Node {} is not made of finite numbers", node.id);
    }
    const bool leafWithin = !uses(NodeSettingsBits::s_Leaf) || (WithinCoordinateBound(settings.leaf.direction) &&
                                                                  WithinCoordinateBound(settings.leaf.length));
    // Rotation, aimOffset, heightFromGround and rotationOffset have no magnitude limit; they only
    // need to be finite.
    if (!WithinCoordinateBound(transform.position) || !WithinCoordinateBound(transform.scale) || !leafWithin)
    {
        return fmt::format("Node {} has a position, scale or leaf component of a magnitude above {}", node.id,
                           s_MaxSkeletonCoordinate);
    }
    return std::string();
}

std::string DescribeChainSetupNumbersBreach(const ChainSetup& chain)
{
    using HubraLite::IsFinite;
    const ChainSettings& settings = chain.settings;
    const auto finite = [](std::initializer_list<float> values) {
        return std::all_of(values.begin(), values.end(), [](float value) { return std::isfinite(value); });
    };
    // Starts true so that a chain type without a case of its own passes.
    bool read = true;
    // Switching on the number lets a value that matches no named chain type reach the default
    // branch like any other integer.
    switch (static_cast<int32_t>(settings.chainType))
    {
    case ChainType_Pelvis:
        read = finite({settings.pelvis.hipHeight, settings.pelvis.hipBendOffset, settings.pelvis.thicknessMultiplier});
        break;
    case ChainType_Leg:
        read = finite({settings.leg.kneeRotationOffset, settings.leg.footForwardOffset, settings.leg.footSideOffset});
        break;
    case ChainType_Spine:
        read = finite({settings.spine.spineBendOffset});
        break;
    case ChainType_Neck:
        read = finite({settings.neck.neckBendOffset});
        break;
    case ChainType_Head:
        read = finite({settings.head.headPitchOffset, settings.head.headYawOffset, settings.head.headTiltOffset});
        break;
    case ChainType_Arm:
        read = finite({settings.arm.armLengthMultiplier, settings.arm.elbowRotationOffset}) &&
               IsFinite(settings.arm.armRotationOffset) && IsFinite(settings.arm.positionMultiplier) &&
               IsFinite(settings.arm.positionOffset);
        break;
    case ChainType_Shoulder:
        read = finite({settings.shoulder.forwardOffset, settings.shoulder.shrugOffset,
                       settings.shoulder.forwardMultiplier, settings.shoulder.shrugMultiplier});
        break;
    case ChainType_FingerThumb:
    case ChainType_FingerIndex:
    case ChainType_FingerMiddle:
    case ChainType_FingerRing:
    case ChainType_FingerPinky:
        read = finite({settings.finger.fingerWidth});
        break;
    default:
        // Hand, foot and toe settings hold ids and flags only.
        break;
    }
    if (read)
    {
        return std::string();
    }
    return fmt::format("Chain {} has settings of type {} that are not made of finite numbers", chain.id,
                       static_cast<int32_t>(settings.chainType));
}

SdkResult CheckSkeletonSetupLimits(const SkeletonSetup& setup, std::string_view tag)
{
    const std::string breach = DescribeSkeletonSetupLimitBreach(setup);
    if (breach.empty())
    {
        return SdkResult_Success;
    }
    // The breach text carries no full stop, so the format adds it.
    Log::Error(tag, "{}.", breach);
    return SdkResult_InvalidArgument;
}
} // namespace KalvoSDK
