// Describing a skeleton as the application's skeleton setup records.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "HubraSdkSkeletonSetupTypes.h"

#include "HubraLite/Definitions/NodeSettings.h"
#include "HubraLite/SDKConversion/SDKConversion.h"
#include "HubraLite/Skeletons/FingerChainTypes.h"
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

// The record starts zeroed, so its fields are defined before the conversion fills them.
KalvoVec3 FromVec3(glm::vec3 v)
{
    KalvoVec3 result{};
    SDKConversion::Vector3ToWrapper(v, result);
    return result;
}

KalvoQuaternion FromQuat(glm::quat q)
{
    KalvoQuaternion result{};
    SDKConversion::QuaternionToWrapper(q, result);
    return result;
}

// Writes the ids into the record's array, at most its capacity, and returns
// how many were written.
int32_t WriteChainIDs(const std::vector<uint32_t>& ids, int32_t* out)
{
    // Ids past the capacity are left out. The returned count is the cut one, so the record does
    // not claim entries its array cannot hold.
    const size_t count = std::min(ids.size(), static_cast<size_t>(HUBRASDK_MAX_SUB_CHAINS));
    for (size_t i = 0; i < count; ++i)
    {
        // An id of 4294967295 is stored as -1, which ReadChainIDs turns back into the same id.
        out[i] = static_cast<int32_t>(ids[i]);
    }
    return static_cast<int32_t>(count);
}

// Every kind is written, the animation included, so that a setup read back
// follows the same target. A target object of another kind than the type
// leaves the record's target data at its initial value.
void WriteTarget(const SkeletonSettings& settings, ::SkeletonSettings& wrapper)
{
    // May be null. Each dynamic_cast then gives null as well, and only the type is written.
    const SkeletonTarget* target = settings.GetSkeletonTarget();
    // The stored type decides the record's kind; the object's class decides only whether the data
    // is filled. With type UserID and a glove target, the record says user data and its user id is
    // not written.
    switch (settings.GetSkeletonTargetType())
    {
    case SkeletonTargetType::UserID:
        wrapper.targetType = SkeletonTargetType_UserData;
        if (const auto* user = dynamic_cast<const SkeletonTargetUserData*>(target))
        {
            wrapper.skeletonTargetUserData.userID = user->GetUserID();
        }
        break;
    case SkeletonTargetType::UserIndex:
        wrapper.targetType = SkeletonTargetType_UserIndexData;
        if (const auto* index = dynamic_cast<const SkeletonTargetUserIndexData*>(target))
        {
            wrapper.skeletonTargetUserIndexData.userIndex = index->GetUserIndex();
        }
        break;
    case SkeletonTargetType::Animation:
        wrapper.targetType = SkeletonTargetType_AnimationData;
        if (const auto* animation = dynamic_cast<const SkeletonTargetAnimationData*>(target))
        {
            // The size passed is that of the array in the record, so the array must stay an array
            // here: for a pointer, sizeof would give the pointer's size.
            StringToCharPtr(animation->GetID(), wrapper.skeletonTargetAnimationData.id,
                            sizeof(wrapper.skeletonTargetAnimationData.id));
        }
        break;
    case SkeletonTargetType::GloveID:
        wrapper.targetType = SkeletonTargetType_GloveData;
        if (const auto* glove = dynamic_cast<const SkeletonTargetGloveData*>(target))
        {
            wrapper.skeletonTargetGloveData.gloveID = glove->GetID();
        }
        break;
    default:
        // Reached by None and by a type value without a case of its own. No target data is
        // written.
        wrapper.targetType = SkeletonTargetType_None;
        break;
    }
}

// All four parts, so that no setting is lost on the way through a setup.
void ConvertToNodeSettings(const Node& node, ::NodeSettings& wrapper)
{
    // The bits are added to the mask with OR, so usedSettings must already hold its initial value.
    // A node with IK and leaf settings ends with exactly those two bits added, and
    // ConvertNodeSettings builds the same two kinds from them. The cast gives null both for a
    // missing setting and for an object of another class, and that part is then skipped.
    if (const auto* ik = dynamic_cast<const NodeSettingsIK*>(node.GetSettings(NodeSettingsType::IK)))
    {
        wrapper.usedSettings |= KalvoSDK::NodeSettingsBits::s_IK;
        wrapper.ik.aimOffset = ik->GetAimOffset();
    }
    if (const auto* foot = dynamic_cast<const NodeSettingsFoot*>(node.GetSettings(NodeSettingsType::Foot)))
    {
        wrapper.usedSettings |= KalvoSDK::NodeSettingsBits::s_Foot;
        wrapper.foot.heightFromGround = foot->GetHeightFromGround();
    }
    if (const auto* offset =
            dynamic_cast<const NodeSettingsRotationOffset*>(node.GetSettings(NodeSettingsType::RotationOffset)))
    {
        wrapper.usedSettings |= KalvoSDK::NodeSettingsBits::s_RotationOffset;
        wrapper.rotationOffset.value = FromQuat(offset->GetRotationOffset());
    }
    if (const auto* leaf = dynamic_cast<const NodeSettingsLeaf*>(node.GetSettings(NodeSettingsType::Leaf)))
    {
        wrapper.usedSettings |= KalvoSDK::NodeSettingsBits::s_Leaf;
        wrapper.leaf.direction = FromVec3(leaf->GetDirection());
        wrapper.leaf.length = leaf->GetLength();
    }
}

// Makes one self-contained record: id, name, type, transform, parent id and settings. The node is
// only read, and the caller owns the result.
std::unique_ptr<::NodeSetup> ConvertToNodeSetup(const Node& node, const Converter& converter, bool worldSpace)
{
    auto wrapper = std::make_unique<::NodeSetup>();
    // Must run before any field is written: it sets the initial values, which remain wherever
    // nothing is written below, and ConvertToNodeSettings adds its bits to the initial mask.
    NodeSetup_Init(wrapper.get());
    wrapper->id = node.GetID();
    StringToCharPtr(node.GetName(), wrapper->name, sizeof(wrapper->name));
    SDKConversion::NodeTypeToWrapper(node.GetNodeType(), wrapper->type);

    // One flag selects the frame for position, rotation and scale together, so a record does not
    // mix world and local values. The frame is not noted in the record, so whoever reads it has to
    // pass the matching worldSpace value.
    const glm::vec3 position = worldSpace ? node.GetWorldPosition() : node.GetLocalPosition();
    const glm::quat rotation = worldSpace ? node.GetWorldRotation() : node.GetLocalRotation();
    const glm::vec3 scale = worldSpace ? node.GetWorldScale() : node.GetLocalScale();
    // The values are read in the skeleton's own system and converted last, which makes the
    // converter's direction the reverse of the one used for reading.
    wrapper->transform.position = FromVec3(converter.ConvertPosition(position));
    wrapper->transform.rotation = FromQuat(converter.ConvertRotation(rotation));
    wrapper->transform.scale = FromVec3(converter.ConvertScale(scale));

    // The record has no separate mark for a missing parent, so a node without one names itself: a
    // root with id 1 gets parentID 1. ConvertFromNodeSetup looks the parent up before it registers
    // the node, so the root comes back without a parent.
    wrapper->parentID = node.GetParent() != nullptr ? node.GetParent()->GetID() : node.GetID();
    ConvertToNodeSettings(node, wrapper->settings);
    return wrapper;
}

// The public settings kind of a chain's settings; finger settings take the
// chain's own finger type.
::ChainType SettingsKind(const Chain& chain, const ChainSettings& settings)
{
    // Goes by the kind the settings object reports, which need not match the chain's type. The
    // chain's type is consulted for finger settings alone, because one settings class serves five
    // public finger kinds.
    switch (settings.GetType())
    {
    case ChainSettingsType::Pelvis:
        return ChainType_Pelvis;
    case ChainSettingsType::Leg:
        return ChainType_Leg;
    case ChainSettingsType::Spine:
        return ChainType_Spine;
    case ChainSettingsType::Neck:
        return ChainType_Neck;
    case ChainSettingsType::Head:
        return ChainType_Head;
    case ChainSettingsType::Shoulder:
        return ChainType_Shoulder;
    case ChainSettingsType::Arm:
        return ChainType_Arm;
    case ChainSettingsType::Hand:
        return ChainType_Hand;
    case ChainSettingsType::Finger:
        // Finger settings on a chain that is no finger have no public kind to take. The record is
        // then marked invalid, and ConvertFromChainSetupSettings builds no settings from it.
        if (IsFingerChainType(chain.GetType()))
        {
            ::ChainType kind = ChainType_Invalid;
            SDKConversion::ChainTypeToWrapper(chain.GetType(), kind);
            return kind;
        }
        return ChainType_Invalid;
    case ChainSettingsType::Foot:
        return ChainType_Foot;
    case ChainSettingsType::Toe:
        return ChainType_Toe;
    }
    // The switch has no default, so a compiler can warn when a new settings type lacks a case; a
    // value outside the enumerators ends here.
    return ChainType_Invalid;
}

// Fills the part of the record that the kind selects; false when the
// settings object is not of the class its kind names.
bool WriteChainSettings(const ChainSettings& settings, ::ChainSettings& wrapper)
{
    // The parts are chosen by the object's real class, tested one after another, and the first
    // match wins. The kind is left to SettingsKind, so a new settings class needs a branch here
    // and a case there, plus one in ConvertFromChainSetupSettings to be read back.
    if (const auto* arm = dynamic_cast<const ChainSettingsArm*>(&settings))
    {
        wrapper.arm.armLengthMultiplier = arm->GetArmLengthMultiplier();
        wrapper.arm.elbowRotationOffset = arm->GetElbowRotationOffset();
        wrapper.arm.armRotationOffset = FromVec3(arm->GetArmRotationOffset());
        wrapper.arm.positionMultiplier = FromVec3(arm->GetPositionMultiplier());
        wrapper.arm.positionOffset = FromVec3(arm->GetPositionOffset());
    }
    else if (const auto* leg = dynamic_cast<const ChainSettingsLeg*>(&settings))
    {
        wrapper.leg.reverseKneeDirection = leg->GetReverseKneeDirection();
        wrapper.leg.kneeRotationOffset = leg->GetKneeRotationOffset();
        wrapper.leg.footForwardOffset = leg->GetFootForwardOffset();
        wrapper.leg.footSideOffset = leg->GetFootSideOffset();
    }
    else if (const auto* neck = dynamic_cast<const ChainSettingsNeck*>(&settings))
    {
        wrapper.neck.neckBendOffset = neck->GetNeckBendOffset();
    }
    else if (const auto* spine = dynamic_cast<const ChainSettingsSpine*>(&settings))
    {
        wrapper.spine.spineBendOffset = spine->GetSpineBendOffset();
    }
    else if (const auto* finger = dynamic_cast<const ChainSettingsFinger*>(&settings))
    {
        wrapper.finger.useLeafAtEnd = finger->GetUseLeafBoneAtEnd();
        wrapper.finger.metacarpalBoneId = finger->GetMetacarpalBoneID();
        wrapper.finger.handChainId = finger->GetHandChainID();
        wrapper.finger.fingerWidth = finger->GetFingerWidth();
    }
    else if (const auto* pelvis = dynamic_cast<const ChainSettingsPelvis*>(&settings))
    {
        wrapper.pelvis.hipHeight = pelvis->GetHipHeight();
        wrapper.pelvis.hipBendOffset = pelvis->GetHipBendOffset();
        wrapper.pelvis.thicknessMultiplier = pelvis->GetThicknessMultiplier();
    }
    else if (const auto* head = dynamic_cast<const ChainSettingsHead*>(&settings))
    {
        wrapper.head.headPitchOffset = head->GetHeadPitchOffset();
        wrapper.head.headYawOffset = head->GetHeadYawOffset();
        wrapper.head.headTiltOffset = head->GetHeadTiltOffset();
        wrapper.head.useLeafAtEnd = head->GetUseLeafBoneAtEnd();
    }
    else if (const auto* shoulder = dynamic_cast<const ChainSettingsShoulder*>(&settings))
    {
        wrapper.shoulder.forwardOffset = shoulder->GetForwardOffset();
        wrapper.shoulder.shrugOffset = shoulder->GetShrugOffset();
        wrapper.shoulder.forwardMultiplier = shoulder->GetForwardMultiplier();
        wrapper.shoulder.shrugMultiplier = shoulder->GetShrugMultiplier();
    }
    else if (const auto* hand = dynamic_cast<const ChainSettingsHand*>(&settings))
    {
        // One call fills the array and returns the count, which keeps the two in step when the
        // list is cut.
        wrapper.hand.fingerChainIdsUsed = WriteChainIDs(hand->GetFingerChainIDs(), wrapper.hand.fingerChainIds);
        SDKConversion::HandMotionToWrapper(hand->GetHandMotion(), wrapper.hand.handMotion);
    }
    else if (const auto* foot = dynamic_cast<const ChainSettingsFoot*>(&settings))
    {
        wrapper.foot.toeChainIdsUsed = WriteChainIDs(foot->GetToeChainIDs(), wrapper.foot.toeChainIds);
    }
    else if (const auto* toe = dynamic_cast<const ChainSettingsToe*>(&settings))
    {
        wrapper.toe.footChainId = toe->GetFootChainID();
        wrapper.toe.useLeafAtEnd = toe->GetUseLeafBoneAtEnd();
    }
    else
    {
        // Nothing has been written at this point, so the record keeps its initial settings.
        return false;
    }
    return true;
}

// Describes a chain by ids, not by pointers: its nodes, and for hands and feet the sub-chains, can
// be looked up again when the setup is read.
std::unique_ptr<::ChainSetup> ConvertToChainSetup(const Chain& chain)
{
    auto wrapper = std::make_unique<::ChainSetup>();
    ChainSetup_Init(wrapper.get());
    wrapper->id = chain.GetID();
    SDKConversion::ChainTypeToWrapper(chain.GetType(), wrapper->type);
    // The data type is a field of its own beside the chain's type, so both are written.
    SDKConversion::ChainTypeToWrapper(chain.GetDataType(), wrapper->dataType);
    wrapper->dataIndex = chain.GetDataIndex();
    SDKConversion::SideToWrapper(chain.GetSide(), wrapper->side);

    const std::vector<uint32_t> ids = chain.GetNodeIds();
    // A chain longer than the record's array loses its last nodes. The same cut count goes to the
    // copy, which would otherwise run past the array, and to nodeIdsUsed, which tells a reader how
    // many entries are valid.
    const size_t count = std::min(ids.size(), static_cast<size_t>(HUBRASDK_MAX_CHAIN_NODES));
    std::copy_n(ids.begin(), count, wrapper->nodeIDs);
    wrapper->nodeIdsUsed = static_cast<uint32_t>(count);

    const ChainSettings* settings = chain.GetChainSettings();
    // The null test comes first because WriteChainSettings takes a reference. The kind is set only
    // after a part was written; otherwise the record keeps the kind ChainSetup_Init gave it.
    if (settings != nullptr && WriteChainSettings(*settings, wrapper->settings))
    {
        wrapper->settings.chainType = SettingsKind(chain, *settings);
    }
    return wrapper;
}
} // namespace

// Builds a new setup that the caller owns and leaves the skeleton unchanged. Info, nodes and
// chains come from separate lists and do not depend on each other here, unlike in
// ConvertFromSkeletonSetup.
std::unique_ptr<KalvoSDK::SkeletonSetup> Skeleton::ToSetup(const Converter* converter, bool worldSpace) const
{
    // Both names live until the return, so the reference stays valid when it refers to the local
    // converter.
    const Converter identity(::Math::CoordinateSystem::s_Hubra, ::Math::CoordinateSystem::s_Hubra);
    const Converter& used = converter != nullptr ? *converter : identity;

    auto setup = std::make_unique<KalvoSDK::SkeletonSetup>();
    // Comes before the info fields, since WriteTarget can leave target data unwritten and counts
    // on its initial value.
    SkeletonSetupInfo_Init(&setup->info);
    setup->info.id = m_ID;
    StringToCharPtr(m_Name, setup->info.name, sizeof(setup->info.name));
    SDKConversion::SkeletonTypeToWrapper(m_Type, setup->info.type);
    setup->info.settings.scaleToTarget = m_Settings.GetScaleToTarget();
    setup->info.settings.useEndPointApproximations = m_Settings.GetUseEndPointApprox();
    WriteTarget(m_Settings, setup->info.settings);

    setup->nodes.reserve(m_Nodes.size());
    // The list order is kept, and reading depends on it: the first record becomes the root, and a
    // child finds its parent only among earlier records.
    for (const std::unique_ptr<Node>& node : m_Nodes)
    {
        setup->nodes.push_back(ConvertToNodeSetup(*node, used, worldSpace));
    }
    setup->chains.reserve(m_Chains.size());
    // Chains without nodes are written too, with a count of 0.
    for (const std::unique_ptr<Chain>& chain : m_Chains)
    {
        setup->chains.push_back(ConvertToChainSetup(*chain));
    }
    return setup;
}
} // namespace Definitions
} // namespace HubraLite
