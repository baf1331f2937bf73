#pragma once

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <json/value.h>

#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/Definitions/Transform.h"
#include "HubraLite/Definitions/Version.h"
#include "HubraLite/FileDefinitions/BasicConversions.h"
#include "HubraLite/FileDefinitions/ConversionSupport.h"

// The member tables of the glove profile conversions.
//
// Each profile record has one table that lists, once, every JSON key of its
// layout together with the record's getter (for writing), the member of the
// record's draft it reads into, how the value is carried (a codec below) and
// the layout that introduced it:
//
//   using Members = MemberTable<FingerProfile, FingerDraft>;
//   constexpr Members::Row s_FingerMembers[] = {
//       Members::Bind<Basic<Vector3Conversion>, &FingerProfile::GetMcpPosition, &FingerDraft::mcpPosition>(
//           Keys::V3_0_0::s_McpPosition),
//       Members::Bind<Number, &FingerProfile::GetFingerLength, &FingerDraft::fingerLength>(
//           Keys::V3_0_0::s_FingerLength),
//       ...
//       Members::Bind<IfPresent<Part<MeasurementsConversion>>, &Profile::GetMeasurementsPtr,
//                     &ProfileDraft::measurements>(Keys::V3_1_0::s_Measurements, {3, 1, 0}),
//   };
//
// WriteMembers writes every row in table order (always the newest layout) and
// stops at the first that fails, so the members before it stay written.
// ReadMembers reads, in the same order, the rows of a layout (those not newer
// than it) into a draft, a plain struct of the record's constructor arguments
// from which the conversion then builds the record.
//
// A getter is a pointer to a const member function of the record or a free
// function taking the record; a draft member is a pointer to a data member of
// the draft or a free function giving a reference into it.
//
// Codecs: how one value is carried as a JSON value.
//   static bool Write(Json::Value& out, const Version& version, const T& value);
//   static bool Read(const Json::Value& in, const Version& fileVersion, T& value);
// `out` starts null; a codec reading a missing member gets null. Codecs check
// the JSON kind of every value they touch and report a wrong kind by returning
// false instead of letting jsoncpp raise. The member policies (Optional,
// IfPresent, OmitIfAbsent) decide whether a member is written and read at all.
//
// No mutable state: any thread may convert at any time.
namespace HubraLite
{
namespace FileDefinitions
{
namespace ProfileMembers
{
// Codecs ----------------------------------------------------------------------

// A value jsoncpp converts to `T`, written as `Stored`. Reads null, booleans
// and numbers as jsoncpp converts them to `T` (a missing member reads as null
// does); values that do not convert to `Kind` fail.
template <typename T, typename Stored, Json::ValueType Kind>
struct Scalar
{
    static bool Write(Json::Value& out, const Definitions::Version&, T value)
    {
        out = Json::Value(static_cast<Stored>(value));
        return true;
    }
    static bool Read(const Json::Value& in, const Definitions::Version&, T& value)
    {
        if (!in.isConvertibleTo(Kind))
        {
            return false;
        }
        value = in.as<T>();
        return true;
    }
};

// A number stored as double (a missing member reads 0).
using Number = Scalar<float, double, Json::realValue>;
// A flag (a missing member reads false); texts, arrays and objects fail.
using Flag = Scalar<bool, bool, Json::booleanValue>;

// A list of numbers as an array; an empty list is written as null, and null
// reads as an empty list. Elements that are no number fail (null and booleans
// convert as jsoncpp converts them).
struct Numbers
{
    static bool Write(Json::Value& out, const Definitions::Version&, const std::vector<float>& values)
    {
        for (const float value : values)
        {
            out.append(Json::Value(static_cast<double>(value)));
        }
        return true;
    }
    static bool Read(const Json::Value& in, const Definitions::Version&, std::vector<float>& values)
    {
        std::vector<float> read;
        if (!in.isNull())
        {
            if (!in.isArray())
            {
                return false;
            }
            read.reserve(in.size());
            for (const Json::Value& element : in)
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
};

// A value of a basic conversion (vector, quaternion, side, transform), written
// into a new object; the basic readers read null as zeros.
template <typename Conversion>
struct Basic
{
    template <typename T>
    static bool Write(Json::Value& out, const Definitions::Version& version, const T& value)
    {
        out = Json::Value(Json::objectValue);
        return Conversion::Write(out, version, value);
    }
    template <typename T>
    static bool Read(const Json::Value& in, const Definitions::Version& fileVersion, T& value)
    {
        return Conversion::Read(in, fileVersion, value);
    }
};

// The vector and rotation objects every profile layout writes.
using Vector3Object = Basic<Vector3Conversion>;
using QuaternionObject = Basic<QuaternionConversion>;

// A record owned through a pointer, by its conversion, written into a new
// object. A missing record is handed to the conversion's writer (the profile
// parts refuse it).
template <typename Conversion>
struct Part
{
    template <typename T>
    static bool Write(Json::Value& out, const Definitions::Version& version, const T* part)
    {
        out = Json::Value(Json::objectValue);
        return Conversion::Write(out, version, part);
    }
    template <typename T>
    static bool Read(const Json::Value& in, const Definitions::Version& fileVersion, std::unique_ptr<T>& part)
    {
        T* read = nullptr;
        if (!Conversion::Read(in, fileVersion, &read))
        {
            delete read;
            return false;
        }
        part.reset(read);
        return true;
    }
};

// A value that may be absent: a missing record is written as null, and null
// reads as absent (the draft keeps what it held).
template <typename Codec>
struct OrNull
{
    template <typename T>
    static bool Write(Json::Value& out, const Definitions::Version& version, const T* value)
    {
        return value == nullptr || Codec::Write(out, version, value);
    }
    template <typename T>
    static bool Write(Json::Value& out, const Definitions::Version& version, const T& value)
    {
        return Codec::Write(out, version, value);
    }
    template <typename T>
    static bool Read(const Json::Value& in, const Definitions::Version& fileVersion, T& value)
    {
        return in.isNull() || Codec::Read(in, fileVersion, value);
    }
};

// The initial value of a list element before it is read.
template <typename T>
T InitialElement()
{
    return T();
}
template <>
inline Definitions::Transform InitialElement<Definitions::Transform>()
{
    return Definitions::Transform::Default();
}
template <>
inline glm::vec3 InitialElement<glm::vec3>()
{
    return glm::vec3(0.0f);
}

// Every value in order as the elements of a new array, each written by
// `Element`; stops at the first that fails.
template <typename Element, typename Values>
bool WriteElements(Json::Value& out, const Definitions::Version& version, const Values& values)
{
    out = Json::Value(Json::arrayValue);
    for (const auto& value : values)
    {
        Json::Value element;
        if (!Element::Write(element, version, value))
        {
            return false;
        }
        out.append(std::move(element));
    }
    return true;
}

// A list of any length as an array, one element per entry. Reading needs an
// array and appends every element in order.
template <typename Element>
struct List
{
    template <typename T>
    static bool Write(Json::Value& out, const Definitions::Version& version, const std::vector<T>& values)
    {
        return WriteElements<Element>(out, version, values);
    }
    template <typename T>
    static bool Read(const Json::Value& in, const Definitions::Version& fileVersion, std::vector<T>& values)
    {
        if (!in.isArray())
        {
            return false;
        }
        values.reserve(in.size());
        for (const Json::Value& element : in)
        {
            T value = InitialElement<T>();
            if (!Element::Read(element, fileVersion, value))
            {
                return false;
            }
            values.push_back(std::move(value));
        }
        return true;
    }
};

// The entries of a fixed-size record array (the four fingers) as an array.
// Reading needs an array; elements beyond the record's size are ignored, and
// entries without an element keep what the draft held.
template <typename Element>
struct Entries
{
    template <typename T, std::size_t N>
    static bool Write(Json::Value& out, const Definitions::Version& version, const std::array<T, N>& values)
    {
        return WriteElements<Element>(out, version, values);
    }
    template <typename T, std::size_t N>
    static bool Read(const Json::Value& in, const Definitions::Version& fileVersion, std::array<T, N>& values)
    {
        if (!in.isArray())
        {
            return false;
        }
        const std::size_t count = std::min<std::size_t>(in.size(), N);
        for (Json::ArrayIndex i = 0; i < count; ++i)
        {
            if (!Element::Read(in[i], fileVersion, values[i]))
            {
                return false;
            }
        }
        return true;
    }
};

// Member policies -------------------------------------------------------------
//
// By default a member is always written and always read (a missing member
// reads as null). A policy wraps the codec:
//   Optional<C>      not written when empty; a missing or null member leaves
//                    the draft as it was
//   IfPresent<C>     not written when absent; read only when the member exists
//                    (whatever its value)
//   OmitIfAbsent<C>  not written when absent; always read
// "Empty" is a null pointer or an empty container.

template <typename T>
bool IsEmpty(const T* value)
{
    return value == nullptr;
}
template <typename T>
bool IsEmpty(const std::vector<T>& values)
{
    return values.empty();
}

template <typename Codec>
struct Optional : Codec
{
    template <typename T>
    static bool Omitted(const T& value)
    {
        return IsEmpty(value);
    }
    static bool Wanted(const Json::Value& /*json*/, const char* /*key*/, const Json::Value& member)
    {
        return !member.isNull();
    }
};

template <typename Codec>
struct IfPresent : Codec
{
    template <typename T>
    static bool Omitted(const T& value)
    {
        return IsEmpty(value);
    }
    static bool Wanted(const Json::Value& json, const char* key, const Json::Value& /*member*/)
    {
        return json.isObject() && json.isMember(key);
    }
};

template <typename Codec>
struct OmitIfAbsent : Codec
{
    template <typename T>
    static bool Omitted(const T& value)
    {
        return IsEmpty(value);
    }
};

namespace Detail
{
template <typename Codec, typename = void>
struct HasWanted : std::false_type
{
};
template <typename Codec>
struct HasWanted<Codec, std::void_t<decltype(&Codec::Wanted)>> : std::true_type
{
};

template <typename Codec, typename T>
auto Omitted(const T& value, int) -> decltype(Codec::Omitted(value))
{
    return Codec::Omitted(value);
}
template <typename Codec, typename T>
bool Omitted(const T& /*value*/, long)
{
    return false;
}

template <typename Codec>
bool Wanted(const Json::Value& json, const char* key, const Json::Value& member)
{
    if constexpr (HasWanted<Codec>::value)
    {
        return Codec::Wanted(json, key, member);
    }
    else
    {
        return true;
    }
}
} // namespace Detail

// The table -------------------------------------------------------------------

// The first layout of the glove profiles.
inline constexpr LayoutVersion s_FirstProfileLayout{3, 0, 0};

// True when layout `a` is not newer than layout `b`.
constexpr bool NotNewer(const LayoutVersion& a, const LayoutVersion& b)
{
    if (a.major != b.major)
    {
        return a.major < b.major;
    }
    if (a.minor != b.minor)
    {
        return a.minor < b.minor;
    }
    return a.patch <= b.patch;
}

template <typename Record, typename Draft>
struct MemberTable
{
    using WriteFunction = bool (*)(Json::Value& json, const char* key, const Definitions::Version&, const Record&);
    using ReadFunction = bool (*)(const Json::Value& json, const char* key, const Definitions::Version&, Draft&);

    struct Row
    {
        const char* key;
        LayoutVersion since;
        WriteFunction write;
        ReadFunction read;
    };

    // The row of one member: its key, the record's getter, the draft's
    // member, the codec (with its policy) and the layout that introduced it.
    template <typename Codec, auto Get, auto Field>
    static constexpr Row Bind(const char* key, LayoutVersion since = s_FirstProfileLayout)
    {
        return Row{key, since, &WriteMember<Codec, Get>, &ReadMember<Codec, Field>};
    }

private:
    template <typename Codec, auto Get>
    static bool WriteMember(Json::Value& json, const char* key, const Definitions::Version& version, const Record& record)
    {
        const auto& value = std::invoke(Get, record);
        if (Detail::Omitted<Codec>(value, 0))
        {
            return true;
        }
        Json::Value written;
        if (!Codec::Write(written, version, value))
        {
            return false;
        }
        json[key] = std::move(written);
        return true;
    }

    template <typename Codec, auto Field>
    static bool ReadMember(const Json::Value& json, const char* key, const Definitions::Version& fileVersion, Draft& draft)
    {
        const Json::Value* member = nullptr;
        if (!JSONMembers::GetMember(json, key, member))
        {
            return false;
        }
        if (!Detail::Wanted<Codec>(json, key, *member))
        {
            return true;
        }
        return Codec::Read(*member, fileVersion, std::invoke(Field, draft));
    }
};

// Writes every row in order into `json` (an object, or null); false at the
// first row that fails, with the rows before it written.
template <typename Row, std::size_t N, typename Record>
bool WriteMembers(const Row (&rows)[N], Json::Value& json, const Definitions::Version& version, const Record& record)
{
    for (const Row& row : rows)
    {
        if (!row.write(json, row.key, version, record))
        {
            return false;
        }
    }
    return true;
}

// Writes a record into `json` through its table. False for a missing record,
// or when `json` cannot hold members (nothing is written then).
template <typename Row, std::size_t N, typename Record>
bool WriteRecord(const Row (&rows)[N], Json::Value& json, const Definitions::Version& version, const Record* record)
{
    return record != nullptr && JSONMembers::CanHoldMembers(json) && WriteMembers(rows, json, version, *record);
}

// Reads the rows of `layout` (those introduced by it or before) in order;
// false at the first row that fails.
template <typename Row, std::size_t N, typename Draft>
bool ReadMembers(const Row (&rows)[N],
                 const Json::Value& json,
                 const LayoutVersion& layout,
                 const Definitions::Version& fileVersion,
                 Draft& draft)
{
    for (const Row& row : rows)
    {
        if (NotNewer(row.since, layout) && !row.read(json, row.key, fileVersion, draft))
        {
            return false;
        }
    }
    return true;
}

// Reads a record of `layout` through its table and hands the draft to `make`,
// which builds the record. `*record` is null on failure.
template <typename Row, std::size_t N, typename Draft, typename Record>
bool ReadRecord(const Row (&rows)[N],
                const Json::Value& json,
                const LayoutVersion& layout,
                const Definitions::Version& fileVersion,
                Record* (*make)(Draft&),
                Record** record)
{
    if (record == nullptr)
    {
        return false;
    }
    *record = nullptr;
    Draft draft;
    if (!ReadMembers(rows, json, layout, fileVersion, draft))
    {
        return false;
    }
    *record = make(draft);
    return true;
}

// Element I of a record's four fingers, and of a draft's.
template <std::size_t I, typename Record>
auto FingerOf(const Record& record)
{
    return record.GetFingerPtrs()[I];
}
template <std::size_t I, typename Draft>
auto& DraftFingerOf(Draft& draft)
{
    return draft.fingers[I];
}

// The owned pointers of a draft's array, released for a record's constructor.
using Definitions::Calibration::ReleaseAll;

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
} // namespace ProfileMembers
} // namespace FileDefinitions
} // namespace HubraLite
