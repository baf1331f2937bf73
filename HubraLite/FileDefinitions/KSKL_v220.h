#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/FileDefinitions/JSONTransform.h"
#include "HubraSdkSkeletonSetupTypes.h"

namespace KalvoSDK
{
class SkeletonSetup;
}

// The skeleton file model, layout 2.2.0: one plain class per public skeleton
// setup record (or part of one), each converting to and from JSON and to and
// from its public record.
//
// Document outline (every level an object):
//   root            "setupInfo", "nodes" [node], "chains" [chain]
//   setup info      "name", "skeletonType", "skeletonSettings"
//   skel. settings  "scaleToTarget", "useEndPointApproximations",
//                   "targetUserData", "targetUserIndexData", "targetGloveData"
//   node            "id", "name", "nodeType", "parentID", "transform", "nodeSettings"
//   node settings   "rotationOffset", "leaf"
//   chain           "id", "type", "dataType", "dataIndex", "side", "nodeIDs", "settings"
//   chain settings  "chainType", "hand", "finger"
//
// What every class shares:
//   - Optional parts are owned pointers, null when absent, written as JSON null.
//     Parts that are always present are held by value.
//   - Empty id lists and empty child lists are not written (the key is missing).
//   - Enumerations are written as integers, ids and indices as unsigned
//     integers, floats as reals, flags as booleans, names as strings.
//   - Reading: a missing member reads as its default (0, false, empty text);
//     a member holding null reads the same. An enumeration keeps whatever
//     number the file holds; the range test happens in ToData, which maps an
//     unknown value to 0 with a warning (tag "JSONEnums").
//   - FromJSON, FromProtoJSON, FromData and ToData return new objects that the
//     caller owns.
//   - A member of the wrong JSON kind (text where an id is expected, an
//     object where a list is expected, ...) makes jsoncpp raise
//     Json::LogicError out of FromJSON / FromProtoJSON. Nothing here catches
//     it: the skeleton file loader refuses the file.
//   - The public records hold at most 32 node ids per chain and 10 finger
//     chain ids per hand. ToData and FromData never go past those slots: longer
//     lists are cut to them (the loader refuses a file that lists more before
//     converting it).
//
// FromProtoJSON reads the legacy layout (LegacySkeletonJSON.cpp): enumerations
// as texts, the setup info fields in the root, some keys spelled differently.
//
// No shared mutable state: key texts are constants. A record is used by one
// thread at a time.
namespace HubraLite
{
namespace FileDefinitions
{
enum class JSONSkeletonType : int32_t
{
    Invalid = 0,
    Hand = 1,
    Body = 2,
    Both = 3,
};

enum class JSONNodeType : int32_t
{
    Invalid = 0,
    Joint = 1,
    Mesh = 2,
    Leaf = 3,
    Collider = 4,
};

// The file knows only hand and finger chains.
enum class JSONChainType : int32_t
{
    Invalid = 0,
    Hand = 1,
    FingerThumb = 2,
    FingerIndex = 3,
    FingerMiddle = 4,
    FingerRing = 5,
    FingerPinky = 6,
};

enum class JSONSide : int32_t
{
    Invalid = 0,
    Left = 1,
    Right = 2,
    Centre = 3,
};

enum class JSONHandMotion : int32_t
{
    None = 0,
    IMU = 1,
    Tracker = 2,
    TrackerRotationOnly = 3,
    Auto = 4,
};

// Conversions between the file's enumerations and the public ones. Values are
// compared as unsigned numbers (a negative value is out of range); a value
// without a counterpart gives 0 and one warning under s_WarningTag.
// The public value is read from its 32 bits as stored, so any number that an
// application put into a record is handled.
class EnumConversions
{
public:
    static constexpr const char* s_WarningTag = "JSONEnums";

    static constexpr const char* s_InvalidJSONSkeletonType = "Invalid JSONSkeletonType";
    static constexpr const char* s_InvalidSkeletonType = "Invalid SkeletonType";
    static constexpr const char* s_InvalidJSONNodeType = "Invalid JSONNodeType";
    static constexpr const char* s_InvalidNodeType = "Invalid NodeType";
    static constexpr const char* s_InvalidJSONChainType = "Invalid JSONChainType";
    static constexpr const char* s_InvalidChainType = "Invalid ChainType";
    static constexpr const char* s_InvalidJSONSide = "Invalid JSONSide";
    static constexpr const char* s_InvalidSide = "Invalid Side";
    static constexpr const char* s_InvalidJSONHandMotion = "Invalid JSONHandMotion";
    static constexpr const char* s_InvalidHandMotion = "Invalid HandMotion";

    // 0 to 3 unchanged.
    static ::SkeletonType ToData(const JSONSkeletonType& value);
    static JSONSkeletonType FromData(const ::SkeletonType& value);
    // 0 to 4 unchanged.
    static ::NodeType ToData(const JSONNodeType& value);
    static JSONNodeType FromData(const ::NodeType& value);
    // File 0, 1, 2 to 6 are public 0, 13 (hand), 5 to 9 (thumb to pinky).
    static ::ChainType ToData(const JSONChainType& value);
    static JSONChainType FromData(const ::ChainType& value);
    // 0 to 3 unchanged.
    static ::Side ToData(const JSONSide& value);
    static JSONSide FromData(const ::Side& value);
    // 0 to 4 unchanged.
    static ::HandMotion ToData(const JSONHandMotion& value);
    static JSONHandMotion FromData(const ::HandMotion& value);

    // Legacy text: "Side_Left" 1, "Side_Right" 2, "Side_Centre" 3; any other
    // text 0, without a warning.
    static JSONSide ProtoSideTypeFromString(const std::string& text);
};

namespace MethodsToMove
{
// Copies the first min(length, capacity - 1) bytes of the text into the buffer
// and terminates them with a zero. Does nothing for a null buffer or a
// capacity of 0.
void StringToCharPtr(const std::string& text, char* buffer, unsigned int capacity);

// The text of a public char array: up to its first zero, never past the array.
std::string CharArrayToString(const char* buffer, unsigned int capacity);
} // namespace MethodsToMove

// ---------------------------------------------------------------- nodes

// A node's rotation offset (public NodeSettingsRotationOffset).
class JSONNodeSettings_RotationOffset
{
public:
    static constexpr const char* s_KeyValue = "value";

    Json::Value ToJSON() const;
    // The member "value" as a quaternion; missing components read as 0.
    static JSONNodeSettings_RotationOffset* FromJSON(const Json::Value& json);
    static JSONNodeSettings_RotationOffset* FromProtoJSON(const Json::Value& json);
    NodeSettingsRotationOffset* ToData() const;
    static JSONNodeSettings_RotationOffset* FromData(const NodeSettingsRotationOffset& data);

    bool operator==(const JSONNodeSettings_RotationOffset& other) const;
    bool operator!=(const JSONNodeSettings_RotationOffset& other) const;

    glm::quat value{1.0f, 0.0f, 0.0f, 0.0f};
};

// A node's leaf: direction and length of the bone's end (public NodeSettingsLeaf).
class JSONNodeSettings_Leaf
{
public:
    static constexpr const char* s_KeyDirection = "direction";
    static constexpr const char* s_KeyLength = "length";

    Json::Value ToJSON() const;
    static JSONNodeSettings_Leaf* FromJSON(const Json::Value& json);
    static JSONNodeSettings_Leaf* FromProtoJSON(const Json::Value& json);
    NodeSettingsLeaf* ToData() const;
    static JSONNodeSettings_Leaf* FromData(const NodeSettingsLeaf& data);

    bool operator==(const JSONNodeSettings_Leaf& other) const;
    bool operator!=(const JSONNodeSettings_Leaf& other) const;

    glm::vec3 direction{0.0f, 0.0f, 0.0f};
    float length = 0.0f;
};

// The two node settings parts the file carries (public NodeSettings: usage
// flag 4 is the rotation offset, 8 the leaf; the IK and foot parts and the
// other flags are neither written nor read).
class JSONNodeSettings
{
public:
    static constexpr const char* s_KeyRotationOffset = "rotationOffset";
    static constexpr const char* s_KeyLeaf = "leaf";
    static constexpr uint32_t s_UsedRotationOffset = 4;
    static constexpr uint32_t s_UsedLeaf = 8;

    Json::Value ToJSON() const;
    static JSONNodeSettings* FromJSON(const Json::Value& json);
    static JSONNodeSettings* FromProtoJSON(const Json::Value& json);
    // Every field zero, then the present parts with their usage flags.
    NodeSettings* ToData() const;
    static JSONNodeSettings* FromData(const NodeSettings& data);

    bool operator==(const JSONNodeSettings& other) const;
    bool operator!=(const JSONNodeSettings& other) const;

    std::unique_ptr<JSONNodeSettings_RotationOffset> rotationOffset;
    std::unique_ptr<JSONNodeSettings_Leaf> leaf;
};

// One node (public NodeSetup).
class JSONNodeSetup
{
public:
    static constexpr const char* s_KeyID = "id";
    static constexpr const char* s_KeyName = "name";
    static constexpr const char* s_KeyNodeType = "nodeType";
    static constexpr const char* s_KeyParentID = "parentID";
    static constexpr const char* s_KeyTransform = "transform";
    static constexpr const char* s_KeyNodeSettings = "nodeSettings";
    // Legacy layout: the node type as text under "type".
    static constexpr const char* s_ProtoKeyType = "type";

    Json::Value ToJSON() const;
    // A missing "transform" gives all components 0; a missing
    // "nodeSettings" gives settings without parts.
    static JSONNodeSetup* FromJSON(const Json::Value& json);
    static JSONNodeSetup* FromProtoJSON(const Json::Value& json);
    // The name is cut to 255 bytes.
    NodeSetup* ToData() const;
    static JSONNodeSetup* FromData(const NodeSetup& data);

    bool operator==(const JSONNodeSetup& other) const;
    bool operator!=(const JSONNodeSetup& other) const;

    // "NodeType_Joint" 1, "NodeType_Mesh" 2, "NodeType_Leaf" 3,
    // "NodeType_Collider" 4; any other text 0.
    static JSONNodeType ProtoNodeTypeFromString(const std::string& text);

    uint32_t id = 0;
    std::string name;
    JSONNodeType nodeType = JSONNodeType::Invalid;
    uint32_t parentID = 0;
    JSONTransform transform;
    JSONNodeSettings nodeSettings;
};

// ---------------------------------------------------------------- chains

// Settings of a hand chain (public ChainSettingsHand).
class JSONChainSettingsHand
{
public:
    static constexpr const char* s_KeyFingerChainIds = "fingerChainIDs";
    static constexpr const char* s_KeyHandMotionType = "handMotionType";
    static constexpr const char* s_ProtoKeyFingerChainIds = "fingerChainIds";
    static constexpr const char* s_ProtoKeyHandMotion = "handMotion";

    Json::Value ToJSON() const;
    static JSONChainSettingsHand* FromJSON(const Json::Value& json);
    static JSONChainSettingsHand* FromProtoJSON(const Json::Value& json);
    // At most the 10 slots of the public record are filled.
    ChainSettingsHand* ToData() const;
    // The first min(number in use, 10) slots; a negative number in use gives none.
    static JSONChainSettingsHand* FromData(const ChainSettingsHand& data);

    bool operator==(const JSONChainSettingsHand& other) const;
    bool operator!=(const JSONChainSettingsHand& other) const;

    // "HandMotion_IMU" 1, "HandMotion_Tracker" 2,
    // "HandMotion_TrackerRotationOnly" 3, "HandMotion_Auto" 4; any other text 0.
    static JSONHandMotion ProtoHandMotionFromString(const std::string& text);

    std::vector<uint32_t> fingerChainIDs;
    JSONHandMotion handMotion = JSONHandMotion::None;
};

// Settings of a finger chain (public ChainSettingsFinger; the finger width is
// not stored). The public ids are signed; the 32 bits are kept unchanged, so
// a metacarpal bone id of -1 (none) is written as 4294967295.
class JSONChainSettingsFinger
{
public:
    static constexpr const char* s_KeyUseLeafAtEnd = "useLeafAtEnd";
    static constexpr const char* s_KeyMetacarpalBoneID = "metacarpalBoneID";
    static constexpr const char* s_KeyHandChainID = "handChainID";
    static constexpr const char* s_ProtoKeyMetacarpalBoneId = "metacarpalBoneId";
    static constexpr const char* s_ProtoKeyHandChainId = "handChainId";

    Json::Value ToJSON() const;
    static JSONChainSettingsFinger* FromJSON(const Json::Value& json);
    // Signed ids; a negative metacarpal bone id reads as 0.
    static JSONChainSettingsFinger* FromProtoJSON(const Json::Value& json);
    ChainSettingsFinger* ToData() const;
    static JSONChainSettingsFinger* FromData(const ChainSettingsFinger& data);

    bool operator==(const JSONChainSettingsFinger& other) const;
    bool operator!=(const JSONChainSettingsFinger& other) const;

    bool useLeafAtEnd = false;
    uint32_t metacarpalBoneID = 0;
    uint32_t handChainID = 0;
};

// Settings of a chain (public ChainSettings; the file uses the hand and the
// finger part only).
class JSONChainSettings
{
public:
    static constexpr const char* s_KeyChainType = "chainType";
    static constexpr const char* s_KeyHand = "hand";
    static constexpr const char* s_KeyFinger = "finger";
    static constexpr const char* s_ProtoKeyType = "type";

    Json::Value ToJSON() const;
    static JSONChainSettings* FromJSON(const Json::Value& json);
    static JSONChainSettings* FromProtoJSON(const Json::Value& json);
    // Every field zero (not the initialiser's defaults), then the chain type
    // and the present parts.
    ChainSettings* ToData() const;
    // The hand part only for the public chain type 13, the finger part only
    // for 5 to 9.
    static JSONChainSettings* FromData(const ChainSettings& data);

    bool operator==(const JSONChainSettings& other) const;
    bool operator!=(const JSONChainSettings& other) const;

    JSONChainType chainType = JSONChainType::Invalid;
    std::unique_ptr<JSONChainSettingsHand> hand;
    std::unique_ptr<JSONChainSettingsFinger> finger;
};

// One chain (public ChainSetup).
class JSONChainSetup
{
public:
    static constexpr const char* s_KeyID = "id";
    static constexpr const char* s_KeyType = "type";
    static constexpr const char* s_KeyDataType = "dataType";
    static constexpr const char* s_KeyDataIndex = "dataIndex";
    static constexpr const char* s_KeySide = "side";
    static constexpr const char* s_KeyNodeIDs = "nodeIDs";
    static constexpr const char* s_KeySettings = "settings";

    Json::Value ToJSON() const;
    static JSONChainSetup* FromJSON(const Json::Value& json);
    // Chain settings without a type of their own take the chain's type.
    static JSONChainSetup* FromProtoJSON(const Json::Value& json);
    // At most the 32 node id slots of the public record are filled.
    ChainSetup* ToData() const;
    // The first min(number in use, 32) node ids.
    static JSONChainSetup* FromData(const ChainSetup& data);

    bool operator==(const JSONChainSetup& other) const;
    bool operator!=(const JSONChainSetup& other) const;

    // "ChainType_Hand" 1, "ChainType_FingerThumb" 2, "ChainType_FingerIndex" 3,
    // "ChainType_FingerMiddle" 4, "ChainType_FingerRing" 5,
    // "ChainType_FingerPinky" 6; any other text 0.
    static JSONChainType ProtoChainTypeFromString(const std::string& text);

    uint32_t id = 0;
    JSONChainType type = JSONChainType::Invalid;
    JSONChainType dataType = JSONChainType::Invalid;
    uint32_t dataIndex = 0;
    JSONSide side = JSONSide::Invalid;
    std::vector<uint32_t> nodeIDs;
    JSONChainSettings settings;
};

// ---------------------------------------------------------------- root

// Target: a user given by id (public SkeletonTargetUserData).
class JSONSkeletonTargetUserData
{
public:
    static constexpr const char* s_KeyUserID = "userID";

    Json::Value ToJSON() const;
    static JSONSkeletonTargetUserData* FromJSON(const Json::Value& json);
    static JSONSkeletonTargetUserData* FromProtoJSON(const Json::Value& json);
    SkeletonTargetUserData* ToData() const;
    static JSONSkeletonTargetUserData* FromData(const SkeletonTargetUserData& data);

    bool operator==(const JSONSkeletonTargetUserData& other) const;
    bool operator!=(const JSONSkeletonTargetUserData& other) const;

    uint32_t userID = 0;
};

// Target: a user given by index (public SkeletonTargetUserIndexData).
class JSONSkeletonTargetUserIndexData
{
public:
    static constexpr const char* s_KeyUserIndex = "userIndex";

    Json::Value ToJSON() const;
    static JSONSkeletonTargetUserIndexData* FromJSON(const Json::Value& json);
    static JSONSkeletonTargetUserIndexData* FromProtoJSON(const Json::Value& json);
    SkeletonTargetUserIndexData* ToData() const;
    static JSONSkeletonTargetUserIndexData* FromData(const SkeletonTargetUserIndexData& data);

    bool operator==(const JSONSkeletonTargetUserIndexData& other) const;
    bool operator!=(const JSONSkeletonTargetUserIndexData& other) const;

    uint32_t userIndex = 0;
};

// Target: a glove given by id (public SkeletonTargetGloveData).
class JSONSkeletonTargetGloveData
{
public:
    static constexpr const char* s_KeyGloveID = "gloveID";

    Json::Value ToJSON() const;
    static JSONSkeletonTargetGloveData* FromJSON(const Json::Value& json);
    static JSONSkeletonTargetGloveData* FromProtoJSON(const Json::Value& json);
    SkeletonTargetGloveData* ToData() const;
    static JSONSkeletonTargetGloveData* FromData(const SkeletonTargetGloveData& data);

    bool operator==(const JSONSkeletonTargetGloveData& other) const;
    bool operator!=(const JSONSkeletonTargetGloveData& other) const;

    uint32_t gloveID = 0;
};

// Scaling flags and the target the skeleton follows (public SkeletonSettings,
// which names its target by a target type: 1 user id, 2 user index,
// 3 animation, 4 glove id). At most one target comes from a public record;
// animation targets are not stored.
class JSONSkeletonSettings
{
public:
    static constexpr const char* s_KeyScaleToTarget = "scaleToTarget";
    static constexpr const char* s_KeyUseEndPointApproximations = "useEndPointApproximations";
    static constexpr const char* s_KeyTargetUserData = "targetUserData";
    static constexpr const char* s_KeyTargetUserIndexData = "targetUserIndexData";
    static constexpr const char* s_KeyTargetGloveData = "targetGloveData";
    static constexpr const char* s_ProtoKeyTargetUserData = "skeletonTargetUserData";
    static constexpr const char* s_ProtoKeyTargetUserIndexData = "skeletonTargetUserIndexData";
    static constexpr const char* s_ProtoKeyTargetGloveData = "skeletonTargetGloveData";

    Json::Value ToJSON() const;
    static JSONSkeletonSettings* FromJSON(const Json::Value& json);
    static JSONSkeletonSettings* FromProtoJSON(const Json::Value& json);
    // The SkeletonSettings_Init defaults, the flags, and the first present
    // target in the order user id, user index, glove id.
    SkeletonSettings* ToData() const;
    static JSONSkeletonSettings* FromData(const SkeletonSettings& data);

    bool operator==(const JSONSkeletonSettings& other) const;
    bool operator!=(const JSONSkeletonSettings& other) const;

    bool scaleToTarget = false;
    bool useEndPointApproximations = false;
    std::unique_ptr<JSONSkeletonTargetUserData> targetUserData;
    std::unique_ptr<JSONSkeletonTargetUserIndexData> targetUserIndexData;
    std::unique_ptr<JSONSkeletonTargetGloveData> targetGloveData;
};

// Name, type and settings of the skeleton (public SkeletonSetupInfo; the
// skeleton id is not stored). The legacy root carries these fields itself,
// so there is no FromProtoJSON here.
class JSONSkeletonSetupInfo
{
public:
    static constexpr const char* s_KeyName = "name";
    static constexpr const char* s_KeySkeletonType = "skeletonType";
    static constexpr const char* s_KeySkeletonSettings = "skeletonSettings";
    // The name read when the member is missing (a null member reads as the
    // empty name).
    static constexpr const char* s_DefaultName = "Default";

    Json::Value ToJSON() const;
    static JSONSkeletonSetupInfo* FromJSON(const Json::Value& json);
    // The SkeletonSetupInfo_Init defaults (id 0), then name (cut to 255
    // bytes), type and settings.
    SkeletonSetupInfo* ToData() const;
    static JSONSkeletonSetupInfo* FromData(const SkeletonSetupInfo& data);

    bool operator==(const JSONSkeletonSetupInfo& other) const;
    bool operator!=(const JSONSkeletonSetupInfo& other) const;

    // "SkeletonType_Hand" 1, "SkeletonType_Body" 2, "SkeletonType_Both" 3;
    // any other text 0.
    static JSONSkeletonType ProtoSkeletonTypeFromString(const std::string& text);

    std::string name;
    JSONSkeletonType skeletonType = JSONSkeletonType::Invalid;
    JSONSkeletonSettings skeletonSettings;
};

// The root: one skeleton setup's info, nodes and chains (public
// KalvoSDK::SkeletonSetup; colliders and meshes are not stored).
class JSONSkeletonSetup
{
public:
    static constexpr const char* s_KeySetupInfo = "setupInfo";
    static constexpr const char* s_KeyNodes = "nodes";
    static constexpr const char* s_KeyChains = "chains";
    // Legacy layout: the setup info fields directly in the root.
    static constexpr const char* s_ProtoKeyName = "name";
    static constexpr const char* s_ProtoKeyType = "type";
    static constexpr const char* s_ProtoKeySettings = "settings";

    Json::Value ToJSON() const;
    // The document {} (or null) is a setup named "Default" without nodes and
    // chains. "nodes" / "chains" holding a number, text or boolean read as
    // empty lists.
    static JSONSkeletonSetup* FromJSON(const Json::Value& json);
    static JSONSkeletonSetup* FromProtoJSON(const Json::Value& json);
    KalvoSDK::SkeletonSetup* ToData() const;
    static JSONSkeletonSetup* FromData(const KalvoSDK::SkeletonSetup& data);

    bool operator==(const JSONSkeletonSetup& other) const;
    bool operator!=(const JSONSkeletonSetup& other) const;

    JSONSkeletonSetupInfo setupInfo;
    std::vector<std::unique_ptr<JSONNodeSetup>> nodes;
    std::vector<std::unique_ptr<JSONChainSetup>> chains;
};
} // namespace FileDefinitions
} // namespace HubraLite
