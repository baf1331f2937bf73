#pragma once

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include <json/value.h>

#include "HubraLite/Definitions/Version.h"
#include "HubraLite/FileDefinitions/ConversionSupport.h"

// Member helpers shared by the glove profile conversions. Like the helpers of
// ConversionSupport.h they check the JSON kind of every value they touch and
// report a wrong kind by returning false instead of letting jsoncpp raise.
namespace HubraLite
{
namespace FileDefinitions
{
namespace ProfileMembers
{
inline void SetFloat(Json::Value& json, const char* key, float value)
{
    json[key] = Json::Value(static_cast<double>(value));
}

// A value of a basic conversion (vector, quaternion, transform) written into a
// new object stored under the key.
template <typename Conversion, typename T>
bool WriteObject(Json::Value& json, const char* key, const Definitions::Version& version, const T& value)
{
    Json::Value object(Json::objectValue);
    if (!Conversion::Write(object, version, value))
    {
        return false;
    }
    json[key] = std::move(object);
    return true;
}

// A value of a basic conversion read from the member (a missing member is
// null, which the basic readers read as zeros).
template <typename Conversion, typename T>
bool ReadObject(const Json::Value& json, const char* key, const Definitions::Version& fileVersion, T& value)
{
    const Json::Value* member = nullptr;
    return JSONMembers::GetMember(json, key, member) && Conversion::Read(*member, fileVersion, value);
}

// A record owned through a pointer, read from the member into `owner`.
template <typename Conversion, typename T>
bool ReadOwned(const Json::Value& json,
               const char* key,
               const Definitions::Version& fileVersion,
               std::unique_ptr<T>& owner)
{
    const Json::Value* member = nullptr;
    if (!JSONMembers::GetMember(json, key, member))
    {
        return false;
    }
    T* read = nullptr;
    if (!Conversion::Read(*member, fileVersion, &read))
    {
        delete read;
        return false;
    }
    owner.reset(read);
    return true;
}

// A list of numbers as an array built by appending; an empty list leaves the
// member null.
inline void WriteFloatList(Json::Value& json, const char* key, const std::vector<float>& values)
{
    Json::Value array(Json::nullValue);
    for (const float value : values)
    {
        array.append(Json::Value(static_cast<double>(value)));
    }
    json[key] = std::move(array);
}

// One float per array element, in order; a missing or null member gives an
// empty list. False for a member that is no array, or an element that is no
// number (null and booleans convert as jsoncpp converts them).
inline bool ReadFloatList(const Json::Value& json, const char* key, std::vector<float>& values)
{
    const Json::Value* member = nullptr;
    if (!JSONMembers::GetMember(json, key, member))
    {
        return false;
    }
    std::vector<float> read;
    if (!member->isNull())
    {
        if (!member->isArray())
        {
            return false;
        }
        read.reserve(member->size());
        for (const Json::Value& element : *member)
        {
            if (!element.isConvertibleTo(Json::realValue))
            {
                return false;
            }
            read.push_back(element.asFloat());
        }
    }
    values = std::move(read);
    return true;
}

// A flag: missing reads false; null, booleans and numbers convert as jsoncpp
// converts them. False for texts, arrays and objects.
inline bool ReadBool(const Json::Value& json, const char* key, bool& value)
{
    const Json::Value* member = nullptr;
    if (!JSONMembers::GetMember(json, key, member) || !member->isConvertibleTo(Json::booleanValue))
    {
        return false;
    }
    value = member->asBool();
    return true;
}

// The member, which must be an array.
inline bool GetArray(const Json::Value& json, const char* key, const Json::Value*& array)
{
    return JSONMembers::GetMember(json, key, array) && array->isArray();
}

// True when every number in the value is finite and inside the float range.
// JSON has no text for infinite numbers and NaN (the writer puts out text that
// the reader refuses, or null), and a number beyond the float range would read
// as infinite: profiles holding such numbers are neither written nor read.
inline bool NumbersFitFloat(const Json::Value& value)
{
    switch (value.type())
    {
    case Json::realValue:
    {
        const double number = value.asDouble();
        return std::isfinite(number) && std::fabs(number) <= static_cast<double>(FLT_MAX);
    }
    case Json::arrayValue:
    case Json::objectValue:
        for (const Json::Value& member : value)
        {
            if (!NumbersFitFloat(member))
            {
                return false;
            }
        }
        return true;
    default:
        // Integers (at most 2^64) fit; texts, booleans and null hold none.
        return true;
    }
}

// True when the member exists (whatever its value). False for a value that
// cannot hold members.
inline bool HasMember(const Json::Value& json, const char* key)
{
    return json.isObject() && json.isMember(key);
}
} // namespace ProfileMembers
} // namespace FileDefinitions
} // namespace HubraLite
