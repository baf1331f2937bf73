// Readers of the legacy skeleton layout ("proto JSON"), which the engine reads
// but never writes. Differences from the current layout:
//   - no "setupInfo": the root holds "name", "type" and "settings" itself;
//   - enumerations are texts ("NodeType_Joint", "Side_Left", ...), compared
//     exactly; any other text, and a missing member, gives 0 without warning;
//   - the node type is under "type", the chain settings' type under "type";
//   - targets are "skeletonTargetUserData", "skeletonTargetUserIndexData",
//     "skeletonTargetGloveData";
//   - the hand's list is "fingerChainIds" and its motion "handMotion";
//   - the finger's ids are "metacarpalBoneId" and "handChainId", signed.
// Members that the layouts share are read by the current readers.
#include <cstring>
#include <memory>
#include <string>

#include "HubraLite/FileDefinitions/KSKL_v220.h"
#include "HubraLite/FileDefinitions/SkeletonFileMembers.h"

namespace HubraLite
{
namespace FileDefinitions
{
using namespace SkeletonFileMembers;

namespace
{
// One row of a lookup table, pairing a legacy text with its enumeration value. The text pointer
// refers to a string literal, so rows own nothing and the tables can be constexpr.
template <typename Enum>
struct ProtoText
{
    const char* text;
    Enum value;
};

// Linear search shared by the five text converters below. The table is taken by array reference so
// that its length N is deduced, and a new row needs no count to be updated.
template <typename Enum, std::size_t N>
Enum FromProtoText(const ProtoText<Enum> (&table)[N], const std::string& text)
{
    for (const ProtoText<Enum>& entry : table)
    {
        // Compares the whole text as std::string, with case: "Side_Left" matches, while
        // "side_left" or "Side_Left " runs through the table and ends at 0.
        if (text == entry.text)
        {
            return entry.value;
        }
    }
    // 0 is Invalid for four of the enumerations and None for JSONHandMotion, so one fallback
    // serves every table. This requires each enumeration used here to keep 0 as its neutral value.
    return static_cast<Enum>(0);
}

constexpr ProtoText<JSONSkeletonType> s_ProtoSkeletonTypes[] = {
    {"SkeletonType_Hand", JSONSkeletonType::Hand},
    {"SkeletonType_Body", JSONSkeletonType::Body},
    {"SkeletonType_Both", JSONSkeletonType::Both},
};

constexpr ProtoText<JSONNodeType> s_ProtoNodeTypes[] = {
    {"NodeType_Joint", JSONNodeType::Joint},
    {"NodeType_Mesh", JSONNodeType::Mesh},
    {"NodeType_Leaf", JSONNodeType::Leaf},
    {"NodeType_Collider", JSONNodeType::Collider},
};

// These are the file's own chain numbers, not the public ones. "ChainType_FingerIndex" gives 3
// here, and only EnumConversions::ToData turns that into the public 6.
constexpr ProtoText<JSONChainType> s_ProtoChainTypes[] = {
    {"ChainType_Hand", JSONChainType::Hand},
    {"ChainType_FingerThumb", JSONChainType::FingerThumb},
    {"ChainType_FingerIndex", JSONChainType::FingerIndex},
    {"ChainType_FingerMiddle", JSONChainType::FingerMiddle},
    {"ChainType_FingerRing", JSONChainType::FingerRing},
    {"ChainType_FingerPinky", JSONChainType::FingerPinky},
};

constexpr ProtoText<JSONSide> s_ProtoSides[] = {
    {"Side_Left", JSONSide::Left},
    {"Side_Right", JSONSide::Right},
    {"Side_Centre", JSONSide::Centre},
};

constexpr ProtoText<JSONHandMotion> s_ProtoHandMotions[] = {
    {"HandMotion_IMU", JSONHandMotion::IMU},
    {"HandMotion_Tracker", JSONHandMotion::Tracker},
    {"HandMotion_TrackerRotationOnly", JSONHandMotion::TrackerRotationOnly},
    {"HandMotion_Auto", JSONHandMotion::Auto},
};
} // namespace

// ---------------------------------------------------------------- texts

JSONSkeletonType JSONSkeletonSetupInfo::ProtoSkeletonTypeFromString(const std::string& text)
{
    return FromProtoText(s_ProtoSkeletonTypes, text);
}

JSONNodeType JSONNodeSetup::ProtoNodeTypeFromString(const std::string& text)
{
    return FromProtoText(s_ProtoNodeTypes, text);
}

JSONChainType JSONChainSetup::ProtoChainTypeFromString(const std::string& text)
{
    return FromProtoText(s_ProtoChainTypes, text);
}

JSONSide EnumConversions::ProtoSideTypeFromString(const std::string& text)
{
    return FromProtoText(s_ProtoSides, text);
}

JSONHandMotion JSONChainSettingsHand::ProtoHandMotionFromString(const std::string& text)
{
    return FromProtoText(s_ProtoHandMotions, text);
}

// ---------------------------------------------------------------- records

JSONSkeletonSetup* JSONSkeletonSetup::FromProtoJSON(const Json::Value& json)
{
    // The unique_ptr owns the record until release() at the end, so an exception from any read
    // below frees the partly filled record.
    auto record = std::make_unique<JSONSkeletonSetup>();
    // A missing legacy name reads as empty text; s_DefaultName is not applied on this path.
    record->setupInfo.name = ReadText(json, s_ProtoKeyName);
    record->setupInfo.skeletonType = JSONSkeletonSetupInfo::ProtoSkeletonTypeFromString(ReadText(json, s_ProtoKeyType));
    // The settings reader returns a new object even when the member is missing, so the pointer can
    // be dereferenced without a null test. Holding it in a unique_ptr frees the temporary when
    // this function ends.
    const std::unique_ptr<JSONSkeletonSettings> settings(
        JSONSkeletonSettings::FromProtoJSON(Member(json, s_ProtoKeySettings)));
    // Settings own their targets through unique_ptr and so can't be copied; the move hands the
    // targets over. The const applies to the pointer, not to the object it points to, so this is a
    // real move.
    record->setupInfo.skeletonSettings = std::move(*settings);
    // Both layouts use the same list keys, but the elements differ, so the legacy reader is passed
    // in for each element.
    record->nodes = ReadRecordList(json, s_KeyNodes, &JSONNodeSetup::FromProtoJSON);
    record->chains = ReadRecordList(json, s_KeyChains, &JSONChainSetup::FromProtoJSON);
    return record.release();
}

JSONSkeletonSettings* JSONSkeletonSettings::FromProtoJSON(const Json::Value& json)
{
    auto record = std::make_unique<JSONSkeletonSettings>();
    record->scaleToTarget = ReadBool(json, s_KeyScaleToTarget);
    record->useEndPointApproximations = ReadBool(json, s_KeyUseEndPointApproximations);
    // The target pointer stays null unless the part is present. Without this test an absent target
    // would become a user with id 0, and ToData would pick it ahead of a user index or glove
    // target.
    if (HasPart(json, s_ProtoKeyTargetUserData))
    {
        record->targetUserData.reset(JSONSkeletonTargetUserData::FromProtoJSON(Member(json, s_ProtoKeyTargetUserData)));
    }
    if (HasPart(json, s_ProtoKeyTargetUserIndexData))
    {
        record->targetUserIndexData.reset(
            JSONSkeletonTargetUserIndexData::FromProtoJSON(Member(json, s_ProtoKeyTargetUserIndexData)));
    }
    // The three tests are independent, so a file naming several targets keeps them all here. With
    // a user index and a glove, ToData later uses the index.
    if (HasPart(json, s_ProtoKeyTargetGloveData))
    {
        record->targetGloveData.reset(
            JSONSkeletonTargetGloveData::FromProtoJSON(Member(json, s_ProtoKeyTargetGloveData)));
    }
    return record.release();
}

JSONSkeletonTargetUserData* JSONSkeletonTargetUserData::FromProtoJSON(const Json::Value& json)
{
    // Only the key that leads to this object differs between the layouts; its content is the same.
    return FromJSON(json);
}

JSONSkeletonTargetUserIndexData* JSONSkeletonTargetUserIndexData::FromProtoJSON(const Json::Value& json)
{
    return FromJSON(json);
}

JSONSkeletonTargetGloveData* JSONSkeletonTargetGloveData::FromProtoJSON(const Json::Value& json)
{
    return FromJSON(json);
}

JSONNodeSetup* JSONNodeSetup::FromProtoJSON(const Json::Value& json)
{
    auto record = std::make_unique<JSONNodeSetup>();
    record->id = ReadUInt(json, s_KeyID);
    record->name = ReadText(json, s_KeyName);
    record->nodeType = ProtoNodeTypeFromString(ReadText(json, s_ProtoKeyType));
    record->parentID = ReadUInt(json, s_KeyParentID);
    const std::unique_ptr<JSONTransform> transform(JSONTransform::FromJSON(Member(json, s_KeyTransform)));
    // The transform is copied out of the temporary, which is then freed with its unique_ptr.
    record->transform = *transform;
    const std::unique_ptr<JSONNodeSettings> settings(
        JSONNodeSettings::FromProtoJSON(Member(json, s_KeyNodeSettings)));
    record->nodeSettings = std::move(*settings);
    return record.release();
}

JSONNodeSettings* JSONNodeSettings::FromProtoJSON(const Json::Value& json)
{
    auto record = std::make_unique<JSONNodeSettings>();
    // An absent part must stay null, since ToData sets a usage flag for each part that is present.
    if (HasPart(json, s_KeyRotationOffset))
    {
        record->rotationOffset.reset(
            JSONNodeSettings_RotationOffset::FromProtoJSON(Member(json, s_KeyRotationOffset)));
    }
    if (HasPart(json, s_KeyLeaf))
    {
        record->leaf.reset(JSONNodeSettings_Leaf::FromProtoJSON(Member(json, s_KeyLeaf)));
    }
    return record.release();
}

JSONNodeSettings_RotationOffset* JSONNodeSettings_RotationOffset::FromProtoJSON(const Json::Value& json)
{
    return FromJSON(json);
}

JSONNodeSettings_Leaf* JSONNodeSettings_Leaf::FromProtoJSON(const Json::Value& json)
{
    return FromJSON(json);
}

JSONChainSetup* JSONChainSetup::FromProtoJSON(const Json::Value& json)
{
    auto record = std::make_unique<JSONChainSetup>();
    record->id = ReadUInt(json, s_KeyID);
    record->type = ProtoChainTypeFromString(ReadText(json, s_KeyType));
    // Read on its own: a missing data type stays Invalid and is not filled from the chain's type.
    record->dataType = ProtoChainTypeFromString(ReadText(json, s_KeyDataType));
    record->dataIndex = ReadUInt(json, s_KeyDataIndex);
    record->side = EnumConversions::ProtoSideTypeFromString(ReadText(json, s_KeySide));
    record->nodeIDs = ReadIDList(json, s_KeyNodeIDs);
    const std::unique_ptr<JSONChainSettings> settings(JSONChainSettings::FromProtoJSON(Member(json, s_KeySettings)));
    record->settings = std::move(*settings);
    // Settings without a type of their own are the chain's.
    if (record->settings.chainType == JSONChainType::Invalid)
    {
        // An unknown settings text also reads as Invalid and is replaced here. For a
        // "ChainType_Hand" chain whose settings lack a type, chainType becomes 1. If the chain's
        // type is Invalid too, nothing changes. The type must already have been read at this
        // point.
        record->settings.chainType = record->type;
    }
    return record.release();
}

JSONChainSettings* JSONChainSettings::FromProtoJSON(const Json::Value& json)
{
    auto record = std::make_unique<JSONChainSettings>();
    record->chainType = JSONChainSetup::ProtoChainTypeFromString(ReadText(json, s_ProtoKeyType));
    // The parts are read by presence alone, whatever the chain type says, so both can be set.
    if (HasPart(json, s_KeyHand))
    {
        record->hand.reset(JSONChainSettingsHand::FromProtoJSON(Member(json, s_KeyHand)));
    }
    if (HasPart(json, s_KeyFinger))
    {
        record->finger.reset(JSONChainSettingsFinger::FromProtoJSON(Member(json, s_KeyFinger)));
    }
    return record.release();
}

JSONChainSettingsHand* JSONChainSettingsHand::FromProtoJSON(const Json::Value& json)
{
    auto record = std::make_unique<JSONChainSettingsHand>();
    // JSON keys are case-sensitive: a list stored under the current layout's "fingerChainIDs" is
    // not found here and the ids stay empty.
    record->fingerChainIDs = ReadIDList(json, s_ProtoKeyFingerChainIds);
    record->handMotion = ProtoHandMotionFromString(ReadText(json, s_ProtoKeyHandMotion));
    return record.release();
}

JSONChainSettingsFinger* JSONChainSettingsFinger::FromProtoJSON(const Json::Value& json)
{
    auto record = std::make_unique<JSONChainSettingsFinger>();
    record->useLeafAtEnd = ReadBool(json, s_KeyUseLeafAtEnd);
    // A negative metacarpal bone id reads as 0; the hand chain id keeps its
    // 32 bits, so -1 stays -1 in the public record.
    const int32_t metacarpalBoneID = ReadInt(json, s_ProtoKeyMetacarpalBoneId);
    // The sign is tested before the cast, because casting -1 directly would give 4294967295. So -1
    // becomes 0 and 12 stays 12.
    record->metacarpalBoneID = metacarpalBoneID < 0 ? 0u : static_cast<uint32_t>(metacarpalBoneID);
    // The cast wraps modulo 2^32, so -1 is held as 4294967295.
    record->handChainID = static_cast<uint32_t>(ReadInt(json, s_ProtoKeyHandChainId));
    return record.release();
}
} // namespace FileDefinitions
} // namespace HubraLite
