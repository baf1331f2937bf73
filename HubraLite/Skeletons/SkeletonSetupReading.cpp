// Building a skeleton from the application's skeleton setup records.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "HubraSdkSkeletonSetupTypes.h"

#include "HubraLite/Definitions/NodeSettings.h"
#include "HubraLite/SDKConversion/SDKConversion.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "Math/CoordinateSystem.h"
#include "SDKBase/Records/RecordText.h"
#include "SDKBase/SkeletonSetup/NodeSettingsBits.h"
#include "SDKBase/SkeletonSetup/SkeletonSetup.h"

namespace HubraLite
{
namespace Definitions
{
namespace
{
using ::Math::CoordinateSystem::Converter;

// The result starts at zero, so it has a defined value before the conversion fills it through the
// reference.
glm::vec3 ToVec3(const KalvoVec3& v)
{
    glm::vec3 result(0.0f);
    SDKConversion::Vector3FromWrapper(v, result);
    return result;
}

// Starts from the identity in the order w, x, y, z. It does no scaling to unit length itself;
// ToRotation decides whether a record's rotation needs that.
glm::quat ToQuat(const KalvoQuaternion& q)
{
    glm::quat result(1.0f, 0.0f, 0.0f, 0.0f);
    SDKConversion::QuaternionFromWrapper(q, result);
    return result;
}

// A record's rotation as a unit quaternion: a rotation is a direction, not a
// size, and a length other than 1 would scale every position it turns, down
// the whole tree, until the numbers overflow. A zero quaternion means no
// rotation. A rotation within float rounding of length 1 is kept as given.
glm::quat ToRotation(const KalvoQuaternion& q)
{
    // Doubles keep the squares in range: a component of 1e30 squares to 1e60, which a double holds
    // but a float would turn into infinity.
    const double w = q.w;
    const double x = q.x;
    const double y = q.y;
    const double z = q.z;
    const double length = std::sqrt(w * w + x * x + y * y + z * z);
    // Both unusable cases leave before the division: a length of 0 would divide by zero, and a NaN
    // or infinite component makes the length non-finite. The identity is returned instead of NaN
    // components.
    if (length == 0.0 || !std::isfinite(length))
    {
        return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    }
    // A length of 1.000005 lies inside the band and skips the division, so its components are not
    // rounded again; a length of 1.001 lies outside and is scaled.
    if (std::fabs(length - 1.0) <= 1e-5)
    {
        return ToQuat(q);
    }
    // For (w, x, y, z) = (0, 0, 0, 2) the length is 2 and the result is (0, 0, 0, 1).
    return glm::quat(static_cast<float>(w / length), static_cast<float>(x / length), static_cast<float>(y / length),
                     static_cast<float>(z / length));
}

// A count field of a record, cut to the array it counts (negative counts as 0).
template <typename Count>
size_t ClampCount(Count count, size_t capacity)
{
    // The sign is tested before the cast, because -1 as size_t is a huge number and std::min would
    // then return the full capacity. With a capacity of 5, a count of -1 gives 0, 3 gives 3 and 9
    // gives 5.
    if (count <= 0)
    {
        return 0;
    }
    return std::min(static_cast<size_t>(count), capacity);
}

// Takes the leading ids of a hand's or foot's sub-chain array. The pointer carries no size, so the
// array must have room for HUBRASDK_MAX_SUB_CHAINS entries, the limit the count is cut to.
std::vector<uint32_t> ReadChainIDs(const int32_t* ids, int32_t used)
{
    const size_t count = ClampCount(used, HUBRASDK_MAX_SUB_CHAINS);
    std::vector<uint32_t> result;
    result.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        // Records hold these ids signed and the skeleton holds them unsigned: -1 becomes
        // 4294967295 here, and WriteChainIDs casts it back.
        result.push_back(static_cast<uint32_t>(ids[i]));
    }
    return result;
}

// The record's type field decides which of its target parts is read; the others are ignored. A
// known kind must set both the object and the internal type, because the settings do not derive
// one from the other.
void ReadTarget(const ::SkeletonSettings& wrapper, SkeletonSettings& settings)
{
    // Switching on the integer lets a number outside the public enumerators reach the default
    // case.
    switch (static_cast<int32_t>(wrapper.targetType))
    {
    case SkeletonTargetType_None:
        settings.SetSkeletonTarget(nullptr);
        settings.SetSkeletonTargetType(SkeletonTargetType::None);
        break;
    case SkeletonTargetType_UserData:
        // The settings take over the new object and destroy the target held before, so nothing is
        // deleted here.
        settings.SetSkeletonTarget(new SkeletonTargetUserData(wrapper.skeletonTargetUserData.userID));
        settings.SetSkeletonTargetType(SkeletonTargetType::UserID);
        break;
    case SkeletonTargetType_UserIndexData:
        settings.SetSkeletonTarget(new SkeletonTargetUserIndexData(wrapper.skeletonTargetUserIndexData.userIndex));
        settings.SetSkeletonTargetType(SkeletonTargetType::UserIndex);
        break;
    case SkeletonTargetType_AnimationData:
        settings.SetSkeletonTarget(
            new SkeletonTargetAnimationData(CharArrayToString(wrapper.skeletonTargetAnimationData.id)));
        settings.SetSkeletonTargetType(SkeletonTargetType::Animation);
        break;
    case SkeletonTargetType_GloveData:
        settings.SetSkeletonTarget(new SkeletonTargetGloveData(wrapper.skeletonTargetGloveData.gloveID));
        settings.SetSkeletonTargetType(SkeletonTargetType::GloveID);
        break;
    default:
        // An unknown kind keeps the target the skeleton had.
        break;
    }
}

// The two flags are overwritten in every case, while the target and its type can survive when
// ReadTarget does not know the kind.
void ConvertFromSkeletonSetupSettings(const ::SkeletonSettings& wrapper, SkeletonSettings& settings)
{
    settings.SetScaleToTarget(wrapper.scaleToTarget);
    settings.SetUseEndPointApprox(wrapper.useEndPointApproximations);
    ReadTarget(wrapper, settings);
}

// Turns the mask of used parts into a list of settings objects. The bits are tested independently,
// so a node gets from none to four of them, in the order IK, foot, rotation offset, leaf. A part
// whose bit is clear is ignored, whatever it holds. The objects are allocated here and go on to
// the Node constructor as plain pointers.
std::vector<NodeSettings*> ConvertNodeSettings(const ::NodeSettings& wrapper)
{
    std::vector<NodeSettings*> settings;
    if ((wrapper.usedSettings & KalvoSDK::NodeSettingsBits::s_IK) != 0)
    {
        settings.push_back(new NodeSettingsIK(wrapper.ik.aimOffset));
    }
    if ((wrapper.usedSettings & KalvoSDK::NodeSettingsBits::s_Foot) != 0)
    {
        settings.push_back(new NodeSettingsFoot(wrapper.foot.heightFromGround));
    }
    if ((wrapper.usedSettings & KalvoSDK::NodeSettingsBits::s_RotationOffset) != 0)
    {
        settings.push_back(new NodeSettingsRotationOffset(ToRotation(wrapper.rotationOffset.value), false));
    }
    if ((wrapper.usedSettings & KalvoSDK::NodeSettingsBits::s_Leaf) != 0)
    {
        settings.push_back(new NodeSettingsLeaf(ToVec3(wrapper.leaf.direction), wrapper.leaf.length));
    }
    return settings;
}

// The first node of the skeleton's list with each id, kept up to date as
// nodes are appended: what Skeleton::GetNode finds, without a search.
using NodesByID = std::unordered_map<uint32_t, Node*>;

// Appends the node to the skeleton and hangs it under the first earlier node
// with its parent id.
void ConvertFromNodeSetup(const ::NodeSetup& wrapper, Skeleton& skeleton, NodesByID& firstWithID,
                          const Converter& converter, bool worldSpace)
{
    NodeType type = NodeType::Invalid;
    SDKConversion::NodeTypeFromWrapper(wrapper.type, type);
    auto node = std::make_unique<Node>(wrapper.id, CharArrayToString(wrapper.name), type,
                                       ConvertNodeSettings(wrapper.settings));

    // The lookup runs before this node enters the map. A node that names its own id as parent, as
    // ConvertToNodeSetup writes for a node without one, therefore finds nothing and stays without
    // a parent, unless an earlier node has the same id. A parent must come before its children in
    // the list, or they stay unattached.
    const auto parent = firstWithID.find(wrapper.parentID);
    if (parent != firstWithID.end())
    {
        node->SetParent(parent->second);
    }

    // The coordinate conversion applies in both modes; worldSpace only chooses whether the
    // converted values are set as world or as local ones.
    const glm::vec3 position = converter.ConvertPosition(ToVec3(wrapper.transform.position));
    const glm::quat rotation = converter.ConvertRotation(ToRotation(wrapper.transform.rotation));
    if (worldSpace)
    {
        // A world pose corresponds to a local one only relative to a parent, so the link is made
        // first. The parent, being earlier in the list, already has its own transform by now.
        node->SetWorldPosition(position);
        node->SetWorldRotation(rotation);
    }
    else
    {
        node->SetLocalPosition(position);
        node->SetLocalRotation(rotation);
    }
    node->SetLocalScale(converter.ConvertScale(ToVec3(wrapper.transform.scale)));
    // emplace leaves an existing entry alone: of two nodes with id 7, the first stays the one that
    // children and chains find. The entry must be made before release, after which node.get()
    // would be null.
    firstWithID.emplace(wrapper.id, node.get());
    skeleton.AddNode(node.release());
}

// The kind stored in the settings record picks the part to read, not the type of the chain, which
// is a separate field. The caller gets a new object, or null, and hands it to the chain.
ChainSettings* ConvertFromChainSetupSettings(const ::ChainSettings& wrapper)
{
    switch (static_cast<int32_t>(wrapper.chainType))
    {
    case ChainType_Arm:
        return new ChainSettingsArm(wrapper.arm.armLengthMultiplier, wrapper.arm.elbowRotationOffset,
                                    ToVec3(wrapper.arm.armRotationOffset), ToVec3(wrapper.arm.positionMultiplier),
                                    ToVec3(wrapper.arm.positionOffset));
    case ChainType_Leg:
        return new ChainSettingsLeg(wrapper.leg.reverseKneeDirection, wrapper.leg.kneeRotationOffset,
                                    wrapper.leg.footForwardOffset, wrapper.leg.footSideOffset);
    case ChainType_Neck:
        return new ChainSettingsNeck(wrapper.neck.neckBendOffset);
    case ChainType_Spine:
        return new ChainSettingsSpine(wrapper.spine.spineBendOffset);
    // The five finger kinds share one settings class, which does not receive the finger's kind;
    // that remains with the chain's own type.
    case ChainType_FingerThumb:
    case ChainType_FingerIndex:
    case ChainType_FingerMiddle:
    case ChainType_FingerRing:
    case ChainType_FingerPinky:
        return new ChainSettingsFinger(wrapper.finger.useLeafAtEnd, wrapper.finger.metacarpalBoneId,
                                       wrapper.finger.handChainId, wrapper.finger.fingerWidth);
    case ChainType_Pelvis:
        return new ChainSettingsPelvis(wrapper.pelvis.hipHeight, wrapper.pelvis.hipBendOffset,
                                       wrapper.pelvis.thicknessMultiplier);
    case ChainType_Head:
        return new ChainSettingsHead(wrapper.head.headPitchOffset, wrapper.head.headYawOffset,
                                     wrapper.head.headTiltOffset, wrapper.head.useLeafAtEnd);
    case ChainType_Shoulder:
        return new ChainSettingsShoulder(wrapper.shoulder.forwardOffset, wrapper.shoulder.shrugOffset,
                                         wrapper.shoulder.forwardMultiplier, wrapper.shoulder.shrugMultiplier);
    case ChainType_Hand:
    {
        HandMotion motion = HandMotion::None;
        SDKConversion::HandMotionFromWrapper(wrapper.hand.handMotion, motion);
        return new ChainSettingsHand(motion,
                                     ReadChainIDs(wrapper.hand.fingerChainIds, wrapper.hand.fingerChainIdsUsed));
    }
    case ChainType_Foot:
        return new ChainSettingsFoot(ReadChainIDs(wrapper.foot.toeChainIds, wrapper.foot.toeChainIdsUsed));
    case ChainType_Toe:
        return new ChainSettingsToe(wrapper.toe.footChainId, wrapper.toe.useLeafAtEnd);
    default:
        // Null leaves the chain without settings. ExcludedNodeID copes with that, since
        // dynamic_cast of a null pointer gives null.
        return nullptr;
    }
}

// The node id a finger chain of index to pinky leaves out of its node list:
// its metacarpal bone, which the settings name instead. -1 for none.
int64_t ExcludedNodeID(const Chain& chain)
{
    // The range test relies on the enumerators from FingerIndex to FingerPinky following one
    // another.
    if (chain.GetType() < ChainType::FingerIndex || chain.GetType() > ChainType::FingerPinky)
    {
        return -1;
    }
    const auto* finger = dynamic_cast<const ChainSettingsFinger*>(chain.GetChainSettings());
    // The 64-bit result keeps -1 apart from real ids: a node id of 4294967295 widens to that same
    // number and does not compare equal to -1.
    return finger != nullptr && finger->GetMetacarpalBoneID() >= 0 ? finger->GetMetacarpalBoneID() : -1;
}

// A chain takes the nodes with its ids that the root's tree holds, each the
// first node of the list with the id.
void ConvertFromChainSetup(const ::ChainSetup& wrapper, Skeleton& skeleton, const NodesByID& firstWithID,
                           const std::unordered_set<uint32_t>& treeIDs)
{
    auto chain = std::make_unique<Chain>(wrapper.id);
    ChainType type = ChainType::Invalid;
    SDKConversion::ChainTypeFromWrapper(wrapper.type, type);
    chain->SetType(type);
    chain->SetDataIndex(wrapper.dataIndex);
    chain->SetChainSettings(ConvertFromChainSetupSettings(wrapper.settings));
    Side side = Side::Invalid;
    SDKConversion::SideFromWrapper(wrapper.side, side);
    chain->SetSide(side);

    // Reads the chain's type and settings, so both must be set by now; asked earlier, it would
    // find no metacarpal bone to leave out.
    const int64_t excluded = ExcludedNodeID(*chain);
    const Node* root = skeleton.GetRootNode();
    const size_t count = ClampCount(wrapper.nodeIdsUsed, HUBRASDK_MAX_CHAIN_NODES);
    for (size_t i = 0; i < count && root != nullptr; ++i)
    {
        const uint32_t id = wrapper.nodeIDs[i];
        // Ids that fail are dropped without notice, so a chain can be shorter than its record.
        // With ids 4, 5, 6, 7, metacarpal bone 4 and a tree without 7, the chain takes nodes 5 and
        // 6 in that order.
        if (static_cast<int64_t>(id) == excluded || treeIDs.count(id) == 0)
        {
            continue;
        }
        // at throws for an id the map lacks, so the tree test has to come first.
        chain->AddNode(firstWithID.at(id));
    }
    // The chain is added even when it took no node, for instance because the skeleton has no root.
    skeleton.AddChain(chain.release());
}
} // namespace

// Reads the general info, then the nodes, then the chains. The order matters: chains find their
// nodes through the id map and the tree ids, and both are complete only after the last node.
void Skeleton::ConvertFromSkeletonSetup(const KalvoSDK::SkeletonSetup& setup, const Converter* converter,
                                        bool worldSpace)
{
    // Converting from a system to itself stands in for a missing converter, so the node code needs
    // no null test.
    const Converter identity(::Math::CoordinateSystem::s_Hubra, ::Math::CoordinateSystem::s_Hubra);
    const Converter& used = converter != nullptr ? *converter : identity;

    m_ID = setup.info.id;
    // The number is carried over as it is, so SkeletonType must give its values the same numbers
    // as the public type.
    m_Type = static_cast<SkeletonType>(static_cast<int32_t>(setup.info.type));
    ConvertFromSkeletonSetupSettings(setup.info.settings, m_Settings);
    m_Name = CharArrayToString(setup.info.name);

    NodesByID firstWithID;
    firstWithID.reserve(setup.nodes.size());
    for (const std::unique_ptr<::NodeSetup>& node : setup.nodes)
    {
        if (node != nullptr)
        {
            ConvertFromNodeSetup(*node, *this, firstWithID, used, worldSpace);
        }
    }
    // The first node in the list becomes the root, whatever its parent id says. It must be set
    // before the tree ids are collected, since chains accept only nodes of the root's tree.
    m_Root = m_Nodes.empty() ? nullptr : m_Nodes.front().get();

    const std::unordered_set<uint32_t> treeIDs = CollectTreeNodeIDs();
    for (const std::unique_ptr<::ChainSetup>& chain : setup.chains)
    {
        if (chain != nullptr)
        {
            ConvertFromChainSetup(*chain, *this, firstWithID, treeIDs);
        }
    }
}
} // namespace Definitions
} // namespace HubraLite
