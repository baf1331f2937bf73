// The top of the skeleton file model: the root record, the setup info, the
// skeleton settings and the three target records.
#include <cstring>
#include <memory>

#include "HubraLite/FileDefinitions/KSKL_v220.h"
#include "HubraLite/FileDefinitions/SkeletonFileMembers.h"
#include "SDKBase/SkeletonSetup/SkeletonSetup.h"

namespace HubraLite
{
namespace FileDefinitions
{
using namespace SkeletonFileMembers;

// ---------------------------------------------------------------- targets

Json::Value JSONSkeletonTargetUserData::ToJSON() const
{
    Json::Value json(Json::objectValue);
    json[s_KeyUserID] = Json::UInt(userID);
    return json;
}

// A target object without its id still counts as a target: {} gives user id 0. ReadUInt raises for
// a number outside the unsigned 32-bit range, such as -1 or 4294967296, and the unique_ptr then
// frees the record. On success the caller owns it.
JSONSkeletonTargetUserData* JSONSkeletonTargetUserData::FromJSON(const Json::Value& json)
{
    auto record = std::make_unique<JSONSkeletonTargetUserData>();
    record->userID = ReadUInt(json, s_KeyUserID);
    return record.release();
}

SkeletonTargetUserData* JSONSkeletonTargetUserData::ToData() const
{
    // The caller owns the result. Brace initialisation refuses narrowing, so the build fails if
    // the public field ever becomes narrower than the record's.
    return new SkeletonTargetUserData{userID};
}

JSONSkeletonTargetUserData* JSONSkeletonTargetUserData::FromData(const SkeletonTargetUserData& data)
{
    auto record = std::make_unique<JSONSkeletonTargetUserData>();
    record->userID = data.userID;
    return record.release();
}

bool JSONSkeletonTargetUserData::operator==(const JSONSkeletonTargetUserData& other) const
{
    return userID == other.userID;
}

bool JSONSkeletonTargetUserData::operator!=(const JSONSkeletonTargetUserData& other) const
{
    return !(*this == other);
}

Json::Value JSONSkeletonTargetUserIndexData::ToJSON() const
{
    Json::Value json(Json::objectValue);
    json[s_KeyUserIndex] = Json::UInt(userIndex);
    return json;
}

JSONSkeletonTargetUserIndexData* JSONSkeletonTargetUserIndexData::FromJSON(const Json::Value& json)
{
    auto record = std::make_unique<JSONSkeletonTargetUserIndexData>();
    // A missing index reads as 0 and cannot be told from a stored 0 afterwards.
    record->userIndex = ReadUInt(json, s_KeyUserIndex);
    return record.release();
}

SkeletonTargetUserIndexData* JSONSkeletonTargetUserIndexData::ToData() const
{
    return new SkeletonTargetUserIndexData{userIndex};
}

JSONSkeletonTargetUserIndexData* JSONSkeletonTargetUserIndexData::FromData(const SkeletonTargetUserIndexData& data)
{
    auto record = std::make_unique<JSONSkeletonTargetUserIndexData>();
    record->userIndex = data.userIndex;
    return record.release();
}

bool JSONSkeletonTargetUserIndexData::operator==(const JSONSkeletonTargetUserIndexData& other) const
{
    return userIndex == other.userIndex;
}

bool JSONSkeletonTargetUserIndexData::operator!=(const JSONSkeletonTargetUserIndexData& other) const
{
    return !(*this == other);
}

Json::Value JSONSkeletonTargetGloveData::ToJSON() const
{
    Json::Value json(Json::objectValue);
    // The glove id is a JSON number here, unlike in the calibration settings, where glove ids are
    // hexadecimal text keys.
    json[s_KeyGloveID] = Json::UInt(gloveID);
    return json;
}

JSONSkeletonTargetGloveData* JSONSkeletonTargetGloveData::FromJSON(const Json::Value& json)
{
    auto record = std::make_unique<JSONSkeletonTargetGloveData>();
    record->gloveID = ReadUInt(json, s_KeyGloveID);
    return record.release();
}

SkeletonTargetGloveData* JSONSkeletonTargetGloveData::ToData() const
{
    return new SkeletonTargetGloveData{gloveID};
}

JSONSkeletonTargetGloveData* JSONSkeletonTargetGloveData::FromData(const SkeletonTargetGloveData& data)
{
    auto record = std::make_unique<JSONSkeletonTargetGloveData>();
    record->gloveID = data.gloveID;
    return record.release();
}

bool JSONSkeletonTargetGloveData::operator==(const JSONSkeletonTargetGloveData& other) const
{
    return gloveID == other.gloveID;
}

bool JSONSkeletonTargetGloveData::operator!=(const JSONSkeletonTargetGloveData& other) const
{
    return !(*this == other);
}

// ---------------------------------------------------------------- skeleton settings

Json::Value JSONSkeletonSettings::ToJSON() const
{
    Json::Value json(Json::objectValue);
    json[s_KeyScaleToTarget] = scaleToTarget;
    json[s_KeyUseEndPointApproximations] = useEndPointApproximations;
    // The three target keys are written whichever target is set; an absent target becomes null,
    // which FromJSON reads as absent.
    json[s_KeyTargetUserData] = PartToJSON(targetUserData);
    json[s_KeyTargetUserIndexData] = PartToJSON(targetUserIndexData);
    json[s_KeyTargetGloveData] = PartToJSON(targetGloveData);
    return json;
}

// A file may hold more than one target, and the record keeps those it finds. Choosing a single one
// is left to ToData, so reading JSON and writing it again loses no target.
JSONSkeletonSettings* JSONSkeletonSettings::FromJSON(const Json::Value& json)
{
    auto record = std::make_unique<JSONSkeletonSettings>();
    record->scaleToTarget = ReadBool(json, s_KeyScaleToTarget);
    record->useEndPointApproximations = ReadBool(json, s_KeyUseEndPointApproximations);
    // Without this test a null member would become a target record with id 0, and ToData would
    // then report a user target for a file that has none.
    if (HasPart(json, s_KeyTargetUserData))
    {
        record->targetUserData.reset(JSONSkeletonTargetUserData::FromJSON(Member(json, s_KeyTargetUserData)));
    }
    if (HasPart(json, s_KeyTargetUserIndexData))
    {
        record->targetUserIndexData.reset(
            JSONSkeletonTargetUserIndexData::FromJSON(Member(json, s_KeyTargetUserIndexData)));
    }
    if (HasPart(json, s_KeyTargetGloveData))
    {
        record->targetGloveData.reset(JSONSkeletonTargetGloveData::FromJSON(Member(json, s_KeyTargetGloveData)));
    }
    return record.release();
}

SkeletonSettings* JSONSkeletonSettings::ToData() const
{
    auto data = std::make_unique<SkeletonSettings>();
    // The Init call has to come before the assignments, or it could overwrite them. Members not
    // assigned below keep what it gave them.
    SkeletonSettings_Init(data.get());
    data->scaleToTarget = scaleToTarget;
    data->useEndPointApproximations = useEndPointApproximations;
    // The public record has one target type: the first present target wins.
    if (targetUserData)
    {
        // With user 7 and glove 9 both present, the result has the user target type and userID 7,
        // and the glove id is not copied. FromData then returns a record with the user target
        // alone, which compares unequal to the original.
        data->targetType = SkeletonTargetType_UserData;
        data->skeletonTargetUserData.userID = targetUserData->userID;
    }
    else if (targetUserIndexData)
    {
        data->targetType = SkeletonTargetType_UserIndexData;
        data->skeletonTargetUserIndexData.userIndex = targetUserIndexData->userIndex;
    }
    else if (targetGloveData)
    {
        data->targetType = SkeletonTargetType_GloveData;
        data->skeletonTargetGloveData.gloveID = targetGloveData->gloveID;
    }
    else
    {
        // Set explicitly, so that a record without targets does not depend on the type Init leaves
        // behind.
        data->targetType = SkeletonTargetType_None;
    }
    return data.release();
}

JSONSkeletonSettings* JSONSkeletonSettings::FromData(const SkeletonSettings& data)
{
    auto record = std::make_unique<JSONSkeletonSettings>();
    record->scaleToTarget = data.scaleToTarget;
    record->useEndPointApproximations = data.useEndPointApproximations;
    // Reads just the target member that targetType names, so at most one of the three targets is
    // set in the result. Switching on the raw number lets a value unknown to the enumeration reach
    // the default branch like any other.
    switch (RawEnumValue(data.targetType))
    {
    case SkeletonTargetType_UserData:
        record->targetUserData.reset(JSONSkeletonTargetUserData::FromData(data.skeletonTargetUserData));
        break;
    case SkeletonTargetType_UserIndexData:
        record->targetUserIndexData.reset(JSONSkeletonTargetUserIndexData::FromData(data.skeletonTargetUserIndexData));
        break;
    case SkeletonTargetType_GloveData:
        record->targetGloveData.reset(JSONSkeletonTargetGloveData::FromData(data.skeletonTargetGloveData));
        break;
    default:
        // No target, an animation (not stored in the file) or an unknown type.
        break;
    }
    return record.release();
}

bool JSONSkeletonSettings::operator==(const JSONSkeletonSettings& other) const
{
    return scaleToTarget == other.scaleToTarget && useEndPointApproximations == other.useEndPointApproximations &&
           PartsEqual(targetUserData, other.targetUserData) &&
           PartsEqual(targetUserIndexData, other.targetUserIndexData) &&
           PartsEqual(targetGloveData, other.targetGloveData);
}

bool JSONSkeletonSettings::operator!=(const JSONSkeletonSettings& other) const
{
    return !(*this == other);
}

// ---------------------------------------------------------------- setup info

Json::Value JSONSkeletonSetupInfo::ToJSON() const
{
    Json::Value json(Json::objectValue);
    json[s_KeyName] = name;
    json[s_KeySkeletonType] = EnumToJSON(skeletonType);
    json[s_KeySkeletonSettings] = skeletonSettings.ToJSON();
    return json;
}

JSONSkeletonSetupInfo* JSONSkeletonSetupInfo::FromJSON(const Json::Value& json)
{
    auto record = std::make_unique<JSONSkeletonSetupInfo>();
    // The default name applies only when the key is missing. A null name converts to empty text,
    // and a stored empty name stays empty.
    record->name = ReadText(json, s_KeyName, s_DefaultName);
    record->skeletonType = ReadEnum<JSONSkeletonType>(json, s_KeySkeletonType);
    // Missing or null settings do not fail the read: Member gives a null value, and the result has
    // both flags false and no targets.
    const std::unique_ptr<JSONSkeletonSettings> settings(
        JSONSkeletonSettings::FromJSON(Member(json, s_KeySkeletonSettings)));
    record->skeletonSettings = std::move(*settings);
    return record.release();
}

SkeletonSetupInfo* JSONSkeletonSetupInfo::ToData() const
{
    auto data = std::make_unique<SkeletonSetupInfo>();
    SkeletonSetupInfo_Init(data.get());
    // The file record carries no id, and FromData does not read one, so a setup with a nonzero id
    // comes back with id 0 after a round trip.
    data->id = 0;
    // sizeof gives the capacity of the buffer only while name is an array inside the public
    // struct. If it became a pointer, this would pass the size of the pointer instead; the same
    // holds for the call in FromData.
    MethodsToMove::StringToCharPtr(name, data->name, sizeof(data->name));
    data->type = EnumConversions::ToData(skeletonType);
    const std::unique_ptr<SkeletonSettings> settings(skeletonSettings.ToData());
    data->settings = *settings;
    return data.release();
}

JSONSkeletonSetupInfo* JSONSkeletonSetupInfo::FromData(const SkeletonSetupInfo& data)
{
    auto record = std::make_unique<JSONSkeletonSetupInfo>();
    record->name = MethodsToMove::CharArrayToString(data.name, sizeof(data.name));
    record->skeletonType = EnumConversions::FromData(data.type);
    const std::unique_ptr<JSONSkeletonSettings> settings(JSONSkeletonSettings::FromData(data.settings));
    record->skeletonSettings = std::move(*settings);
    return record.release();
}

bool JSONSkeletonSetupInfo::operator==(const JSONSkeletonSetupInfo& other) const
{
    return name == other.name && skeletonType == other.skeletonType && skeletonSettings == other.skeletonSettings;
}

bool JSONSkeletonSetupInfo::operator!=(const JSONSkeletonSetupInfo& other) const
{
    return !(*this == other);
}

// ---------------------------------------------------------------- root

Json::Value JSONSkeletonSetup::ToJSON() const
{
    Json::Value json(Json::objectValue);
    json[s_KeySetupInfo] = setupInfo.ToJSON();
    // Entries must not be null, as they are dereferenced without a test. The first append creates
    // the array, so an empty list leaves its key out, which reads back as an empty list. The
    // chains below follow the same rules.
    for (const auto& node : nodes)
    {
        json[s_KeyNodes].append(node->ToJSON());
    }
    for (const auto& chain : chains)
    {
        json[s_KeyChains].append(chain->ToJSON());
    }
    return json;
}

// Even {} gives a record: the default name, skeleton type 0, no nodes and no chains. If a nested
// value raises, the unique_ptrs free what has been read so far and the error passes on to the
// caller.
JSONSkeletonSetup* JSONSkeletonSetup::FromJSON(const Json::Value& json)
{
    auto record = std::make_unique<JSONSkeletonSetup>();
    const std::unique_ptr<JSONSkeletonSetupInfo> info(JSONSkeletonSetupInfo::FromJSON(Member(json, s_KeySetupInfo)));
    record->setupInfo = std::move(*info);
    // The FromJSON functions return raw pointers that the receiver owns; ReadRecordList wraps them
    // in unique_ptrs and keeps the order of the file.
    record->nodes = ReadRecordList(json, s_KeyNodes, &JSONNodeSetup::FromJSON);
    record->chains = ReadRecordList(json, s_KeyChains, &JSONChainSetup::FromJSON);
    return record.release();
}

// Builds a new setup that the caller owns. The records allocated by the children's ToData go
// straight into unique_ptrs, so a failure half way through frees the nodes and chains already
// converted.
KalvoSDK::SkeletonSetup* JSONSkeletonSetup::ToData() const
{
    auto data = std::make_unique<KalvoSDK::SkeletonSetup>();
    const std::unique_ptr<SkeletonSetupInfo> info(setupInfo.ToData());
    data->info = *info;
    data->nodes.reserve(nodes.size());
    for (const auto& node : nodes)
    {
        data->nodes.push_back(std::unique_ptr<NodeSetup>(node->ToData()));
    }
    data->chains.reserve(chains.size());
    for (const auto& chain : chains)
    {
        data->chains.push_back(std::unique_ptr<ChainSetup>(chain->ToData()));
    }
    return data.release();
}

JSONSkeletonSetup* JSONSkeletonSetup::FromData(const KalvoSDK::SkeletonSetup& data)
{
    auto record = std::make_unique<JSONSkeletonSetup>();
    const std::unique_ptr<JSONSkeletonSetupInfo> info(JSONSkeletonSetupInfo::FromData(data.info));
    record->setupInfo = std::move(*info);
    record->nodes.reserve(data.nodes.size());
    for (const auto& node : data.nodes)
    {
        // Null entries are skipped, which keeps the record's lists free of the nulls that ToJSON
        // and ToData could not handle. Three entries with a null in the middle give two records in
        // the same order, the last one moving from index 2 to 1. The reserved size is therefore
        // only an upper bound.
        if (node)
        {
            record->nodes.push_back(std::unique_ptr<JSONNodeSetup>(JSONNodeSetup::FromData(*node)));
        }
    }
    record->chains.reserve(data.chains.size());
    for (const auto& chain : data.chains)
    {
        if (chain)
        {
            record->chains.push_back(std::unique_ptr<JSONChainSetup>(JSONChainSetup::FromData(*chain)));
        }
    }
    return record.release();
}

bool JSONSkeletonSetup::operator==(const JSONSkeletonSetup& other) const
{
    // Nodes and chains compare by position, not as sets: two setups with the same nodes in a
    // different order are unequal.
    return setupInfo == other.setupInfo && RecordListsEqual(nodes, other.nodes) &&
           RecordListsEqual(chains, other.chains);
}

bool JSONSkeletonSetup::operator!=(const JSONSkeletonSetup& other) const
{
    return !(*this == other);
}
} // namespace FileDefinitions
} // namespace HubraLite
