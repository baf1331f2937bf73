// The skeleton file model: enumeration conversions, the bounded text copy and
// the node records. Chains are in SkeletonFileChains.cpp, the root and the
// skeleton settings in SkeletonFileRoot.cpp, the legacy readers in
// LegacySkeletonJSON.cpp.
#include "HubraLite/FileDefinitions/KSKL_v220.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "HubraLite/FileDefinitions/JSONConverter.h"
#include "HubraLite/FileDefinitions/SkeletonFileMembers.h"
#include "SDKBase/Log.h"
#include "SDKBase/Records/RecordText.h"

namespace HubraLite
{
namespace FileDefinitions
{
using namespace SkeletonFileMembers;

namespace
{
// One pair of corresponding numbers: the file's and the public one.
struct EnumPair
{
    // Plain 32-bit numbers on both sides let the same two lookup templates serve all the
    // enumerations.
    uint32_t file;
    uint32_t data;
};

// The rows that map a number to itself are still needed: they define which values are known, and a
// number without a row is replaced by 0.
constexpr EnumPair s_SkeletonTypes[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
constexpr EnumPair s_NodeTypes[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
// Here the two numberings differ: file value 2 is public value 5, and 5 is written back as 2. The
// public numbers 1 to 4 and 10 to 12 have no row, so a chain of such a type is written as 0 and
// does not get its type back on reading.
constexpr EnumPair s_ChainTypes[] = {{0, 0}, {1, 13}, {2, 5}, {3, 6}, {4, 7}, {5, 8}, {6, 9}};
constexpr EnumPair s_Sides[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
constexpr EnumPair s_HandMotions[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};

// Searches the rows for the file's number. An unknown number does not fail the conversion: with
// s_Sides, a 7 logs the warning and gives 0. A real 0 has a row in each table and so passes
// without a warning, which makes the log the only way to tell the two apart.
template <std::size_t N>
uint32_t FileToData(const EnumPair (&table)[N], uint32_t value, const char* warning)
{
    for (const EnumPair& pair : table)
    {
        if (pair.file == value)
        {
            return pair.data;
        }
    }
    KalvoSDK::Log::Warn(EnumConversions::s_WarningTag, warning);
    return 0;
}

// The same search in the other direction. Within a table no number occurs twice on either side, so
// the two functions undo each other for the listed values; a new row has to keep this, because the
// first match wins.
template <std::size_t N>
uint32_t DataToFile(const EnumPair (&table)[N], uint32_t value, const char* warning)
{
    for (const EnumPair& pair : table)
    {
        if (pair.data == value)
        {
            return pair.file;
        }
    }
    KalvoSDK::Log::Warn(EnumConversions::s_WarningTag, warning);
    return 0;
}

// The file's enumeration as an unsigned number: a negative value compares as
// a large one and so is out of every table.
template <typename Enum>
uint32_t FileValue(const Enum& value)
{
    // For example, -1 becomes 4294967295, matches no row and ends up as 0 with a warning.
    return static_cast<uint32_t>(static_cast<int32_t>(value));
}

// Exact comparison by component: -0 equals 0, a NaN makes the result false, and q differs from -q
// although both describe the same rotation.
bool QuaternionsEqual(const glm::quat& a, const glm::quat& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// No tolerance here either, so values that differ only by rounding count as different.
bool VectorsEqual(const glm::vec3& a, const glm::vec3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
} // namespace

// ---------------------------------------------------------------- enumerations

::SkeletonType EnumConversions::ToData(const JSONSkeletonType& value)
{
    return static_cast<::SkeletonType>(FileToData(s_SkeletonTypes, FileValue(value), s_InvalidJSONSkeletonType));
}

JSONSkeletonType EnumConversions::FromData(const ::SkeletonType& value)
{
    return static_cast<JSONSkeletonType>(DataToFile(s_SkeletonTypes, RawEnumValue(value), s_InvalidSkeletonType));
}

::NodeType EnumConversions::ToData(const JSONNodeType& value)
{
    return static_cast<::NodeType>(FileToData(s_NodeTypes, FileValue(value), s_InvalidJSONNodeType));
}

JSONNodeType EnumConversions::FromData(const ::NodeType& value)
{
    return static_cast<JSONNodeType>(DataToFile(s_NodeTypes, RawEnumValue(value), s_InvalidNodeType));
}

::ChainType EnumConversions::ToData(const JSONChainType& value)
{
    return static_cast<::ChainType>(FileToData(s_ChainTypes, FileValue(value), s_InvalidJSONChainType));
}

JSONChainType EnumConversions::FromData(const ::ChainType& value)
{
    return static_cast<JSONChainType>(DataToFile(s_ChainTypes, RawEnumValue(value), s_InvalidChainType));
}

::Side EnumConversions::ToData(const JSONSide& value)
{
    return static_cast<::Side>(FileToData(s_Sides, FileValue(value), s_InvalidJSONSide));
}

JSONSide EnumConversions::FromData(const ::Side& value)
{
    return static_cast<JSONSide>(DataToFile(s_Sides, RawEnumValue(value), s_InvalidSide));
}

::HandMotion EnumConversions::ToData(const JSONHandMotion& value)
{
    return static_cast<::HandMotion>(FileToData(s_HandMotions, FileValue(value), s_InvalidJSONHandMotion));
}

JSONHandMotion EnumConversions::FromData(const ::HandMotion& value)
{
    return static_cast<JSONHandMotion>(DataToFile(s_HandMotions, RawEnumValue(value), s_InvalidHandMotion));
}

// ---------------------------------------------------------------- texts

void MethodsToMove::StringToCharPtr(const std::string& text, char* buffer, unsigned int capacity)
{
    // The HubraLite:: qualifier is required. Without it the name would resolve to this member
    // function, which would then call itself without end.
    HubraLite::StringToCharPtr(text, buffer, capacity);
}

std::string MethodsToMove::CharArrayToString(const char* buffer, unsigned int capacity)
{
    return HubraLite::CharArrayToString(buffer, capacity);
}

// ---------------------------------------------------------------- rotation offset

Json::Value JSONNodeSettings_RotationOffset::ToJSON() const
{
    Json::Value json(Json::objectValue);
    json[s_KeyValue] = JSONConverter::QuaternionToJSON(value);
    return json;
}

JSONNodeSettings_RotationOffset* JSONNodeSettings_RotationOffset::FromJSON(const Json::Value& json)
{
    // The smart pointer owns the record while the JSON is read, because jsoncpp raises
    // Json::LogicError for a value of the wrong type and the record would otherwise leak.
    // release() hands it to the caller, who has to delete it. The other FromJSON functions below
    // follow the same pattern.
    auto record = std::make_unique<JSONNodeSettings_RotationOffset>();
    record->value = JSONConverter::QuaternionFromJSON(Member(json, s_KeyValue));
    return record.release();
}

NodeSettingsRotationOffset* JSONNodeSettings_RotationOffset::ToData() const
{
    auto data = std::make_unique<NodeSettingsRotationOffset>();
    // The public quaternion is filled with w first, whereas the JSON form names its members; a
    // changed order here would silently give another rotation.
    data->value = KalvoQuaternion{value.w, value.x, value.y, value.z};
    return data.release();
}

JSONNodeSettings_RotationOffset* JSONNodeSettings_RotationOffset::FromData(const NodeSettingsRotationOffset& data)
{
    auto record = std::make_unique<JSONNodeSettings_RotationOffset>();
    // glm also takes w first, so the numbers pass through in the same order as in ToData.
    record->value = glm::quat(data.value.w, data.value.x, data.value.y, data.value.z);
    return record.release();
}

bool JSONNodeSettings_RotationOffset::operator==(const JSONNodeSettings_RotationOffset& other) const
{
    return QuaternionsEqual(value, other.value);
}

bool JSONNodeSettings_RotationOffset::operator!=(const JSONNodeSettings_RotationOffset& other) const
{
    return !(*this == other);
}

// ---------------------------------------------------------------- leaf

Json::Value JSONNodeSettings_Leaf::ToJSON() const
{
    Json::Value json(Json::objectValue);
    json[s_KeyDirection] = JSONConverter::Vector3ToJSON(direction);
    json[s_KeyLength] = static_cast<double>(length);
    return json;
}

JSONNodeSettings_Leaf* JSONNodeSettings_Leaf::FromJSON(const Json::Value& json)
{
    auto record = std::make_unique<JSONNodeSettings_Leaf>();
    record->direction = JSONConverter::Vector3FromJSON(Member(json, s_KeyDirection));
    record->length = ReadFloat(json, s_KeyLength);
    return record.release();
}

NodeSettingsLeaf* JSONNodeSettings_Leaf::ToData() const
{
    auto data = std::make_unique<NodeSettingsLeaf>();
    data->direction = KalvoVec3{direction.x, direction.y, direction.z};
    data->length = length;
    return data.release();
}

JSONNodeSettings_Leaf* JSONNodeSettings_Leaf::FromData(const NodeSettingsLeaf& data)
{
    auto record = std::make_unique<JSONNodeSettings_Leaf>();
    record->direction = glm::vec3(data.direction.x, data.direction.y, data.direction.z);
    record->length = data.length;
    return record.release();
}

bool JSONNodeSettings_Leaf::operator==(const JSONNodeSettings_Leaf& other) const
{
    // Both parts are compared exactly, so a leaf with a NaN length is not even equal to itself.
    return VectorsEqual(direction, other.direction) && length == other.length;
}

bool JSONNodeSettings_Leaf::operator!=(const JSONNodeSettings_Leaf& other) const
{
    return !(*this == other);
}

// ---------------------------------------------------------------- node settings

Json::Value JSONNodeSettings::ToJSON() const
{
    Json::Value json(Json::objectValue);
    // Both members are set even when a part is absent. For a round trip, whatever PartToJSON gives
    // for an empty pointer has to be something that HasPart reports as absent.
    json[s_KeyRotationOffset] = PartToJSON(rotationOffset);
    json[s_KeyLeaf] = PartToJSON(leaf);
    return json;
}

JSONNodeSettings* JSONNodeSettings::FromJSON(const Json::Value& json)
{
    auto record = std::make_unique<JSONNodeSettings>();
    // An absent part keeps its pointer empty, which is not the same as a part holding default
    // values: ToData sets a usage bit only for a part that exists.
    if (HasPart(json, s_KeyRotationOffset))
    {
        record->rotationOffset.reset(JSONNodeSettings_RotationOffset::FromJSON(Member(json, s_KeyRotationOffset)));
    }
    if (HasPart(json, s_KeyLeaf))
    {
        record->leaf.reset(JSONNodeSettings_Leaf::FromJSON(Member(json, s_KeyLeaf)));
    }
    return record.release();
}

NodeSettings* JSONNodeSettings::ToData() const
{
    auto data = std::make_unique<NodeSettings>();
    // Clears the whole struct, so usedSettings starts without bits before the |= below and an
    // absent part reads as zeros. It also overwrites any default member values, and is valid only
    // while NodeSettings stays a plain struct without owning members.
    std::memset(data.get(), 0, sizeof(NodeSettings));
    if (rotationOffset)
    {
        // ToData returns a new object; its content is copied into the struct and the temporary is
        // freed at the end of the block.
        const std::unique_ptr<NodeSettingsRotationOffset> part(rotationOffset->ToData());
        data->rotationOffset = *part;
        // The bit is set together with the copy, because zeros alone would not show whether the
        // part is in use.
        data->usedSettings |= s_UsedRotationOffset;
    }
    if (leaf)
    {
        const std::unique_ptr<NodeSettingsLeaf> part(leaf->ToData());
        data->leaf = *part;
        data->usedSettings |= s_UsedLeaf;
    }
    return data.release();
}

JSONNodeSettings* JSONNodeSettings::FromData(const NodeSettings& data)
{
    auto record = std::make_unique<JSONNodeSettings>();
    // Only the bits decide what is taken over. Numbers left in a part whose bit is clear are
    // ignored, so they are neither kept in the record nor written to the file.
    if ((data.usedSettings & s_UsedRotationOffset) != 0)
    {
        record->rotationOffset.reset(JSONNodeSettings_RotationOffset::FromData(data.rotationOffset));
    }
    if ((data.usedSettings & s_UsedLeaf) != 0)
    {
        record->leaf.reset(JSONNodeSettings_Leaf::FromData(data.leaf));
    }
    return record.release();
}

bool JSONNodeSettings::operator==(const JSONNodeSettings& other) const
{
    return PartsEqual(rotationOffset, other.rotationOffset) && PartsEqual(leaf, other.leaf);
}

bool JSONNodeSettings::operator!=(const JSONNodeSettings& other) const
{
    return !(*this == other);
}

// ---------------------------------------------------------------- node

Json::Value JSONNodeSetup::ToJSON() const
{
    Json::Value json(Json::objectValue);
    json[s_KeyID] = Json::UInt(id);
    json[s_KeyName] = name;
    json[s_KeyNodeType] = EnumToJSON(nodeType);
    json[s_KeyParentID] = Json::UInt(parentID);
    json[s_KeyTransform] = transform.ToJSON();
    json[s_KeyNodeSettings] = nodeSettings.ToJSON();
    return json;
}

JSONNodeSetup* JSONNodeSetup::FromJSON(const Json::Value& json)
{
    auto record = std::make_unique<JSONNodeSetup>();
    record->id = ReadUInt(json, s_KeyID);
    record->name = ReadText(json, s_KeyName);
    record->nodeType = ReadEnum<JSONNodeType>(json, s_KeyNodeType);
    record->parentID = ReadUInt(json, s_KeyParentID);
    // Each nested conversion returns an owned object. Holding it in a smart pointer frees it at
    // return, and also when a later member raises.
    const std::unique_ptr<JSONTransform> transform(JSONTransform::FromJSON(Member(json, s_KeyTransform)));
    record->transform = *transform;
    const std::unique_ptr<JSONNodeSettings> settings(JSONNodeSettings::FromJSON(Member(json, s_KeyNodeSettings)));
    // Moving lets the record take over the optional parts that the temporary holds, without
    // duplicating them; the temporary itself is still freed at return.
    record->nodeSettings = std::move(*settings);
    return record.release();
}

NodeSetup* JSONNodeSetup::ToData() const
{
    auto data = std::make_unique<NodeSetup>();
    // Starts from all zero bytes, so no field is left undefined. As with the settings, this
    // requires NodeSetup to stay a plain struct without owning members.
    std::memset(data.get(), 0, sizeof(NodeSetup));
    data->id = id;
    // sizeof gives the full capacity only because `name` is an array inside the struct; for a
    // pointer it would give the size of the pointer.
    MethodsToMove::StringToCharPtr(name, data->name, sizeof(data->name));
    // An unknown node type becomes 0 with a logged warning, and the rest of the node is still
    // converted.
    data->type = EnumConversions::ToData(nodeType);
    data->parentID = parentID;
    const std::unique_ptr<KalvoTransform> dataTransform(transform.ToData());
    data->transform = *dataTransform;
    const std::unique_ptr<NodeSettings> dataSettings(nodeSettings.ToData());
    // A plain struct copy that brings the usage bits along with the parts, so the two stay
    // consistent.
    data->settings = *dataSettings;
    return data.release();
}

JSONNodeSetup* JSONNodeSetup::FromData(const NodeSetup& data)
{
    auto record = std::make_unique<JSONNodeSetup>();
    record->id = data.id;
    // The array size goes along with the text, so that the helper knows where the buffer ends.
    record->name = MethodsToMove::CharArrayToString(data.name, sizeof(data.name));
    record->nodeType = EnumConversions::FromData(data.type);
    record->parentID = data.parentID;
    const std::unique_ptr<JSONTransform> transform(JSONTransform::FromData(data.transform));
    record->transform = *transform;
    const std::unique_ptr<JSONNodeSettings> settings(JSONNodeSettings::FromData(data.settings));
    record->nodeSettings = std::move(*settings);
    return record.release();
}

bool JSONNodeSetup::operator==(const JSONNodeSetup& other) const
{
    // The cheap comparisons come first and stop at the first difference. The transform is compared
    // exactly, so a node with a NaN in it differs from its own copy.
    return id == other.id && name == other.name && nodeType == other.nodeType && parentID == other.parentID &&
           transform == other.transform && nodeSettings == other.nodeSettings;
}

bool JSONNodeSetup::operator!=(const JSONNodeSetup& other) const
{
    // Derived from operator==, so a field added there is covered here as well.
    return !(*this == other);
}
} // namespace FileDefinitions
} // namespace HubraLite
