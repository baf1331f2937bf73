// The chain records of the skeleton file model: chains, their settings, and
// the hand and finger parts of the settings.
#include <algorithm>
#include <cstring>
#include <memory>

#include "HubraLite/FileDefinitions/KSKL_v220.h"
#include "HubraLite/FileDefinitions/SkeletonFileMembers.h"

namespace HubraLite
{
namespace FileDefinitions
{
using namespace SkeletonFileMembers;

namespace
{
// Bounds the loops over the public fingerChainIds array in both directions. A longer list from a
// file is cut to this many ids in ToData, so nothing is written past the array; the file record
// itself keeps the full list.
constexpr std::size_t s_FingerChainSlots = HUBRASDK_MAX_SUB_CHAINS;
// The same bound for the nodeIDs array of a public chain, applied by JSONChainSetup in ToData and
// FromData.
constexpr std::size_t s_NodeIDSlots = HUBRASDK_MAX_CHAIN_NODES;

// A plain range test: it relies on the public finger types being numbered in one run from thumb to
// pinky. A new type placed between them would be treated as a finger. It takes the raw number, so
// a value unknown to the enumeration can be tested too.
bool IsFingerChainType(uint32_t publicChainType)
{
    return publicChainType >= ChainType_FingerThumb && publicChainType <= ChainType_FingerPinky;
}
} // namespace

// ---------------------------------------------------------------- hand

Json::Value JSONChainSettingsHand::ToJSON() const
{
    Json::Value json(Json::objectValue);
    // An empty list leaves the key out instead of writing []. ReadIDList gives an empty list for a
    // missing key, so the record still reads back equal.
    WriteIDList(json, s_KeyFingerChainIds, fingerChainIDs);
    json[s_KeyHandMotionType] = EnumToJSON(handMotion);
    return json;
}

// The caller owns the returned record. Until the last line a unique_ptr holds it, because the Read
// helpers raise Json::LogicError on a value of the wrong kind and the half-filled record must then
// be freed. The other FromJSON methods here work the same way.
JSONChainSettingsHand* JSONChainSettingsHand::FromJSON(const Json::Value& json)
{
    auto record = std::make_unique<JSONChainSettingsHand>();
    record->fingerChainIDs = ReadIDList(json, s_KeyFingerChainIds);
    record->handMotion = ReadEnum<JSONHandMotion>(json, s_KeyHandMotionType);
    return record.release();
}

ChainSettingsHand* JSONChainSettingsHand::ToData() const
{
    auto data = std::make_unique<ChainSettingsHand>();
    // Clears the slots the loop below does not reach. With two ids, slots 0 and 1 are filled,
    // fingerChainIdsUsed is 2 and the remaining slots stay 0.
    std::memset(data.get(), 0, sizeof(ChainSettingsHand));
    const std::size_t count = std::min(fingerChainIDs.size(), s_FingerChainSlots);
    for (std::size_t i = 0; i < count; ++i)
    {
        // The public array is signed, the file record unsigned. An id above 2147483647 turns
        // negative here, and the opposite cast in FromData restores it: 4294967295 becomes -1 and
        // then 4294967295 again.
        data->fingerChainIds[i] = static_cast<int32_t>(fingerChainIDs[i]);
    }
    data->fingerChainIdsUsed = static_cast<int32_t>(count);
    data->handMotion = EnumConversions::ToData(handMotion);
    return data.release();
}

JSONChainSettingsHand* JSONChainSettingsHand::FromData(const ChainSettingsHand& data)
{
    auto record = std::make_unique<JSONChainSettingsHand>();
    // The sign is checked before the cast. Cast directly, -1 would become a huge size_t, the clamp
    // below would cut it to the full array, and unused slots would be read as ids. A negative
    // count gives an empty list instead.
    const std::size_t used = data.fingerChainIdsUsed > 0 ? static_cast<std::size_t>(data.fingerChainIdsUsed) : 0;
    const std::size_t count = std::min(used, s_FingerChainSlots);
    for (std::size_t i = 0; i < count; ++i)
    {
        record->fingerChainIDs.push_back(static_cast<uint32_t>(data.fingerChainIds[i]));
    }
    record->handMotion = EnumConversions::FromData(data.handMotion);
    return record.release();
}

bool JSONChainSettingsHand::operator==(const JSONChainSettingsHand& other) const
{
    return fingerChainIDs == other.fingerChainIDs && handMotion == other.handMotion;
}

bool JSONChainSettingsHand::operator!=(const JSONChainSettingsHand& other) const
{
    return !(*this == other);
}

// ---------------------------------------------------------------- finger

Json::Value JSONChainSettingsFinger::ToJSON() const
{
    Json::Value json(Json::objectValue);
    json[s_KeyUseLeafAtEnd] = useLeafAtEnd;
    json[s_KeyMetacarpalBoneID] = Json::UInt(metacarpalBoneID);
    json[s_KeyHandChainID] = Json::UInt(handChainID);
    return json;
}

JSONChainSettingsFinger* JSONChainSettingsFinger::FromJSON(const Json::Value& json)
{
    auto record = std::make_unique<JSONChainSettingsFinger>();
    record->useLeafAtEnd = ReadBool(json, s_KeyUseLeafAtEnd);
    record->metacarpalBoneID = ReadUInt(json, s_KeyMetacarpalBoneID);
    record->handChainID = ReadUInt(json, s_KeyHandChainID);
    return record.release();
}

ChainSettingsFinger* JSONChainSettingsFinger::ToData() const
{
    auto data = std::make_unique<ChainSettingsFinger>();
    std::memset(data.get(), 0, sizeof(ChainSettingsFinger));
    data->useLeafAtEnd = useLeafAtEnd;
    data->metacarpalBoneId = static_cast<int32_t>(metacarpalBoneID);
    data->handChainId = static_cast<int32_t>(handChainID);
    // ToJSON writes no width and FromData reads none, so a width set in public data comes back as
    // 0 after a trip through the file record.
    data->fingerWidth = 0.0f;
    return data.release();
}

JSONChainSettingsFinger* JSONChainSettingsFinger::FromData(const ChainSettingsFinger& data)
{
    auto record = std::make_unique<JSONChainSettingsFinger>();
    record->useLeafAtEnd = data.useLeafAtEnd;
    record->metacarpalBoneID = static_cast<uint32_t>(data.metacarpalBoneId);
    record->handChainID = static_cast<uint32_t>(data.handChainId);
    return record.release();
}

bool JSONChainSettingsFinger::operator==(const JSONChainSettingsFinger& other) const
{
    return useLeafAtEnd == other.useLeafAtEnd && metacarpalBoneID == other.metacarpalBoneID &&
           handChainID == other.handChainID;
}

bool JSONChainSettingsFinger::operator!=(const JSONChainSettingsFinger& other) const
{
    return !(*this == other);
}

// ---------------------------------------------------------------- chain settings

Json::Value JSONChainSettings::ToJSON() const
{
    Json::Value json(Json::objectValue);
    json[s_KeyChainType] = EnumToJSON(chainType);
    // An absent part is written as null, not left out. HasPart treats null and a missing key
    // alike, so either reads back as absent.
    json[s_KeyHand] = PartToJSON(hand);
    json[s_KeyFinger] = PartToJSON(finger);
    return json;
}

JSONChainSettings* JSONChainSettings::FromJSON(const Json::Value& json)
{
    auto record = std::make_unique<JSONChainSettings>();
    record->chainType = ReadEnum<JSONChainType>(json, s_KeyChainType);
    // Keeps "absent" apart from "present with defaults". Without the test a null member would
    // become a hand record with an empty id list, which PartsEqual does not count as equal to no
    // record.
    if (HasPart(json, s_KeyHand))
    {
        record->hand.reset(JSONChainSettingsHand::FromJSON(Member(json, s_KeyHand)));
    }
    if (HasPart(json, s_KeyFinger))
    {
        record->finger.reset(JSONChainSettingsFinger::FromJSON(Member(json, s_KeyFinger)));
    }
    return record.release();
}

ChainSettings* JSONChainSettings::ToData() const
{
    auto data = std::make_unique<ChainSettings>();
    std::memset(data.get(), 0, sizeof(ChainSettings));
    data->chainType = EnumConversions::ToData(chainType);
    // Parts are copied because they are present, whatever chainType says. FromData works the other
    // way and picks the part by type, so a hand part on a record of a finger type is lost in a
    // round trip.
    if (hand)
    {
        const std::unique_ptr<ChainSettingsHand> part(hand->ToData());
        data->hand = *part;
    }
    if (finger)
    {
        const std::unique_ptr<ChainSettingsFinger> part(finger->ToData());
        data->finger = *part;
    }
    return data.release();
}

JSONChainSettings* JSONChainSettings::FromData(const ChainSettings& data)
{
    auto record = std::make_unique<JSONChainSettings>();
    record->chainType = EnumConversions::FromData(data.chainType);
    // A type that is neither the hand nor a finger gives a record with both parts absent; the hand
    // and finger members of the public data are then not looked at.
    const uint32_t publicType = RawEnumValue(data.chainType);
    if (publicType == ChainType_Hand)
    {
        record->hand.reset(JSONChainSettingsHand::FromData(data.hand));
    }
    else if (IsFingerChainType(publicType))
    {
        record->finger.reset(JSONChainSettingsFinger::FromData(data.finger));
    }
    return record.release();
}

bool JSONChainSettings::operator==(const JSONChainSettings& other) const
{
    return chainType == other.chainType && PartsEqual(hand, other.hand) && PartsEqual(finger, other.finger);
}

bool JSONChainSettings::operator!=(const JSONChainSettings& other) const
{
    return !(*this == other);
}

// ---------------------------------------------------------------- chain

Json::Value JSONChainSetup::ToJSON() const
{
    Json::Value json(Json::objectValue);
    json[s_KeyID] = Json::UInt(id);
    json[s_KeyType] = EnumToJSON(type);
    json[s_KeyDataType] = EnumToJSON(dataType);
    json[s_KeyDataIndex] = Json::UInt(dataIndex);
    json[s_KeySide] = EnumToJSON(side);
    WriteIDList(json, s_KeyNodeIDs, nodeIDs);
    json[s_KeySettings] = settings.ToJSON();
    return json;
}

JSONChainSetup* JSONChainSetup::FromJSON(const Json::Value& json)
{
    auto record = std::make_unique<JSONChainSetup>();
    record->id = ReadUInt(json, s_KeyID);
    record->type = ReadEnum<JSONChainType>(json, s_KeyType);
    record->dataType = ReadEnum<JSONChainType>(json, s_KeyDataType);
    record->dataIndex = ReadUInt(json, s_KeyDataIndex);
    record->side = ReadEnum<JSONSide>(json, s_KeySide);
    record->nodeIDs = ReadIDList(json, s_KeyNodeIDs);
    // With the settings missing or null, Member gives a null value whose lookups yield defaults:
    // the result has chain type 0 and no parts. An array or a text here raises.
    const std::unique_ptr<JSONChainSettings> chainSettings(JSONChainSettings::FromJSON(Member(json, s_KeySettings)));
    record->settings = std::move(*chainSettings);
    return record.release();
}

ChainSetup* JSONChainSetup::ToData() const
{
    auto data = std::make_unique<ChainSetup>();
    std::memset(data.get(), 0, sizeof(ChainSetup));
    data->id = id;
    data->type = EnumConversions::ToData(type);
    data->dataType = EnumConversions::ToData(dataType);
    data->dataIndex = dataIndex;
    data->side = EnumConversions::ToData(side);
    // Ids beyond the capacity are dropped, and nodeIdsUsed reports the clamped count, not the
    // length of the list, so that it matches what the array holds.
    const std::size_t count = std::min(nodeIDs.size(), s_NodeIDSlots);
    std::copy(nodeIDs.begin(), nodeIDs.begin() + static_cast<std::ptrdiff_t>(count), data->nodeIDs);
    data->nodeIdsUsed = static_cast<uint32_t>(count);
    const std::unique_ptr<ChainSettings> chainSettings(settings.ToData());
    data->settings = *chainSettings;
    return data.release();
}

JSONChainSetup* JSONChainSetup::FromData(const ChainSetup& data)
{
    auto record = std::make_unique<JSONChainSetup>();
    record->id = data.id;
    record->type = EnumConversions::FromData(data.type);
    record->dataType = EnumConversions::FromData(data.dataType);
    record->dataIndex = data.dataIndex;
    record->side = EnumConversions::FromData(data.side);
    // A stored count above the capacity is cut, since assign would otherwise read past the end of
    // the array.
    const std::size_t count = std::min<std::size_t>(data.nodeIdsUsed, s_NodeIDSlots);
    record->nodeIDs.assign(data.nodeIDs, data.nodeIDs + count);
    const std::unique_ptr<JSONChainSettings> chainSettings(JSONChainSettings::FromData(data.settings));
    record->settings = std::move(*chainSettings);
    return record.release();
}

bool JSONChainSetup::operator==(const JSONChainSetup& other) const
{
    // The node ids compare by position, so the same ids in another order make two chains differ.
    return id == other.id && type == other.type && dataType == other.dataType && dataIndex == other.dataIndex &&
           side == other.side && nodeIDs == other.nodeIDs && settings == other.settings;
}

bool JSONChainSetup::operator!=(const JSONChainSetup& other) const
{
    return !(*this == other);
}
} // namespace FileDefinitions
} // namespace HubraLite
