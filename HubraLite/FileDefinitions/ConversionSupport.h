#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <json/value.h>

#include "HubraLite/Definitions/Version.h"

// What every versioned JSON conversion shares.
//
// A conversion class `XConversion` (static functions only, no data) writes the
// newest layout and reads every layout it knows:
//   static bool Write(Json::Value& json, const Version& version, const X& value);
//   static bool Read(const Json::Value& json, const Version& fileVersion, X& value);
//   static bool ReadData_a_b_c(const Json::Value& json, const Version& fileVersion, X& value);
// (records owned through pointers take `const X*` in Write and `X**` in Read).
// Key texts live in the nested scopes `Keys::Va_b_c` (enumeration texts in
// `Values::Va_b_c`), named after the version that introduced the layout; a
// layout that keeps an older key refers to the older static.
//
// `Read` dispatches through a table of (layout version, reader), newest first:
//   static constexpr VersionedReader<X&> s_Readers[] = {
//       {{3, 1, 0}, &ReadData_3_1_0},
//       {{2, 2, 0}, &ReadData_2_2_0},
//   };
//   return ReadByVersion(s_Readers, json, fileVersion, value);
//
// Readers do not raise on members of the wrong JSON type: they check the types
// with the helpers below and return false. Conversions never log.
namespace HubraLite
{
namespace FileDefinitions
{
// The version that introduced a layout.
struct LayoutVersion
{
    uint32_t major;
    uint32_t minor;
    uint32_t patch;

    // True when this layout is not newer than the file (major, minor, patch
    // compared in order as unsigned numbers).
    bool IsAtMost(const Definitions::Version& fileVersion) const
    {
        if (major != fileVersion.GetMajor())
        {
            return major < fileVersion.GetMajor();
        }
        if (minor != fileVersion.GetMinor())
        {
            return minor < fileVersion.GetMinor();
        }
        return patch <= fileVersion.GetPatch();
    }
};

// One row of a conversion's reader table. `Out` is the output parameter type
// of the readers (`X&`, or `X**` for records owned through pointers).
template <typename Out>
struct VersionedReader
{
    using Function = bool (*)(const Json::Value&, const Definitions::Version&, Out);

    LayoutVersion version;
    Function read;

    // The output parameter type, spelled so that ReadByVersion takes `Out`
    // from the table alone.
    using Output = Out;
};

// Runs the newest reader whose layout is not newer than the file. Older
// readers are not tried when it fails. False, with the output untouched, when
// the file is older than every layout.
template <typename Out, std::size_t N>
bool ReadByVersion(const VersionedReader<Out> (&readers)[N],
                   const Json::Value& json,
                   const Definitions::Version& fileVersion,
                   typename VersionedReader<Out>::Output value)
{
    for (const VersionedReader<Out>& reader : readers)
    {
        if (reader.version.IsAtMost(fileVersion))
        {
            return reader.read(json, fileVersion, value);
        }
    }
    return false;
}

namespace JSONMembers
{
// True when members can be looked up in the value: an object, or null (a
// missing nested object), which has no members.
inline bool CanHoldMembers(const Json::Value& json)
{
    return json.isObject() || json.isNull();
}

// The member, or null when it is missing (`member` then points at jsoncpp's
// shared null value). False when `json` is neither an object nor null.
inline bool GetMember(const Json::Value& json, const char* key, const Json::Value*& member)
{
    if (!CanHoldMembers(json))
    {
        return false;
    }
    const Json::Value* found = json.find(key, key + std::char_traits<char>::length(key));
    member = found != nullptr ? found : &Json::Value::nullSingleton();
    return true;
}

// A number member read as float: missing gives 0; null, a number or a boolean
// converts as jsoncpp converts it (null 0, false 0, true 1). False for any
// other type, or when `json` cannot hold members.
inline bool ReadFloat(const Json::Value& json, const char* key, float& value)
{
    if (!CanHoldMembers(json))
    {
        return false;
    }
    const Json::Value* member = json.find(key, key + std::char_traits<char>::length(key));
    if (member == nullptr)
    {
        value = 0.0f;
        return true;
    }
    if (!member->isConvertibleTo(Json::realValue))
    {
        return false;
    }
    value = member->asFloat();
    return true;
}

// A text value as `asString` gives it (null gives the empty text, numbers and
// booleans their text). False for arrays and objects.
inline bool ReadText(const Json::Value& json, std::string& text)
{
    if (!json.isConvertibleTo(Json::stringValue))
    {
        return false;
    }
    text = json.asString();
    return true;
}
} // namespace JSONMembers
} // namespace FileDefinitions
} // namespace HubraLite
