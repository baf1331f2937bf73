#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <json/value.h>

#include "SDKBase/Records/RecordValues.h"

// Member access shared by the skeleton file model's readers and writers
// (KSKL_v220.h). Not part of the model's interface.
//
// Reading follows jsoncpp: a missing member gives the default, a null member
// converts as null converts (0, false, empty text). A value of the wrong kind,
// and a lookup in a value that is neither an object nor null, raise
// Json::LogicError, which the skeleton file loader turns into a refusal.
namespace HubraLite
{
namespace FileDefinitions
{
namespace SkeletonFileMembers
{
inline uint32_t ReadUInt(const Json::Value& json, const char* key)
{
    return json.get(key, Json::Value(Json::UInt(0))).asUInt();
}

inline int32_t ReadInt(const Json::Value& json, const char* key)
{
    return json.get(key, Json::Value(Json::Int(0))).asInt();
}

inline bool ReadBool(const Json::Value& json, const char* key)
{
    return json.get(key, Json::Value(false)).asBool();
}

inline float ReadFloat(const Json::Value& json, const char* key)
{
    return json.get(key, Json::Value(0.0)).asFloat();
}

inline std::string ReadText(const Json::Value& json, const char* key, const char* defaultText = "")
{
    return json.get(key, Json::Value(defaultText)).asString();
}

// An enumeration member written as an integer.
template <typename Enum>
Enum ReadEnum(const Json::Value& json, const char* key)
{
    static_assert(std::is_enum<Enum>::value, "enumerations only");
    return static_cast<Enum>(ReadInt(json, key));
}

template <typename Enum>
Json::Value EnumToJSON(Enum value)
{
    return Json::Value(static_cast<Json::Int>(value));
}

// The member, or null when it is missing.
inline const Json::Value& Member(const Json::Value& json, const char* key)
{
    return json[key];
}

// True when the member is there and not null: how optional parts are found.
inline bool HasPart(const Json::Value& json, const char* key)
{
    return !Member(json, key).isNull();
}

// Calls `read` for every element of a list member, in order. Arrays give their
// elements; null, numbers, texts, booleans and {} give none; an object with
// members raises (element lookup by index in an object).
template <typename Read>
void ForEachElement(const Json::Value& json, const char* key, Read&& read)
{
    const Json::Value& list = Member(json, key);
    const Json::ArrayIndex count = list.size();
    for (Json::ArrayIndex i = 0; i < count; ++i)
    {
        read(list[i]);
    }
}

inline std::vector<uint32_t> ReadIDList(const Json::Value& json, const char* key)
{
    std::vector<uint32_t> ids;
    ForEachElement(json, key, [&ids](const Json::Value& element) { ids.push_back(element.asUInt()); });
    return ids;
}

// Appends the ids to the array member; writes nothing for an empty list.
inline void WriteIDList(Json::Value& json, const char* key, const std::vector<uint32_t>& ids)
{
    for (const uint32_t id : ids)
    {
        json[key].append(Json::Value(Json::UInt(id)));
    }
}

// A list of child records read by `read` (FromJSON or FromProtoJSON of T).
template <typename T>
std::vector<std::unique_ptr<T>> ReadRecordList(const Json::Value& json, const char* key, T* (*read)(const Json::Value&))
{
    std::vector<std::unique_ptr<T>> records;
    ForEachElement(json, key, [&records, read](const Json::Value& element) {
        records.push_back(std::unique_ptr<T>(read(element)));
    });
    return records;
}

// An optional part: its object, or null when absent.
template <typename T>
Json::Value PartToJSON(const std::unique_ptr<T>& part)
{
    return part ? part->ToJSON() : Json::Value(Json::nullValue);
}

// Optional parts are equal when both are absent, or both present and equal.
template <typename T>
bool PartsEqual(const std::unique_ptr<T>& a, const std::unique_ptr<T>& b)
{
    if (!a || !b)
    {
        return !a && !b;
    }
    return *a == *b;
}

template <typename T>
bool RecordListsEqual(const std::vector<std::unique_ptr<T>>& a, const std::vector<std::unique_ptr<T>>& b)
{
    if (a.size() != b.size())
    {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        if (!PartsEqual(a[i], b[i]))
        {
            return false;
        }
    }
    return true;
}

// The 32 bits of a public enumeration field as stored, as an unsigned number.
template <typename Enum>
uint32_t RawEnumValue(const Enum& field)
{
    return static_cast<uint32_t>(EnumNumber(field));
}
} // namespace SkeletonFileMembers
} // namespace FileDefinitions
} // namespace HubraLite
