/*
 * Converts small value types to and from JSON. Each Read passes its type's reader table and the
 * file version to ReadByVersion, and the ReadData functions named in the tables do the parsing;
 * the Write functions take a version but do not branch on it. Vectors and quaternions are parsed
 * into locals and stored once complete, whereas sides and profile kinds share text tables and
 * store the invalid value on failure. A transform is built from the vector and quaternion
 * conversions.
 */
#include "HubraLite/FileDefinitions/BasicConversions.h"

#include <string>

namespace HubraLite
{
namespace FileDefinitions
{
namespace
{
using Definitions::Side;
using Definitions::Transform;
using Definitions::Version;
using Definitions::Calibration::GloveProfileType;

// Reader tables, newest layout first.
constexpr VersionedReader<glm::vec3&> s_Vector3Readers[] = {
    {{2, 2, 0}, &Vector3Conversion::ReadData_2_2_0},
};
constexpr VersionedReader<glm::vec2&> s_Vector2Readers[] = {
    {{2, 2, 0}, &Vector2Conversion::ReadData_2_2_0},
};
constexpr VersionedReader<glm::quat&> s_QuaternionReaders[] = {
    {{2, 2, 0}, &QuaternionConversion::ReadData_2_2_0},
};
constexpr VersionedReader<Side&> s_SideReaders[] = {
    {{2, 2, 0}, &SideConversion::ReadData_2_2_0},
};
constexpr VersionedReader<GloveProfileType&> s_GloveProfileTypeReaders[] = {
    {{3, 0, 0}, &GloveProfileTypeConversion::ReadData_3_0_0},
};
// The parts of a transform have reader entries for 2.2.0, and ReadData_3_1_0 hands them the
// transform's own file version. Reading a 3.1.0 transform therefore relies on ReadByVersion
// accepting the older entries for its vectors and quaternion.
constexpr VersionedReader<Transform&> s_TransformReaders[] = {
    {{3, 1, 0}, &TransformConversion::ReadData_3_1_0},
};

// Enumeration texts: one row per value.
template <typename Enum>
struct EnumText
{
    Enum value;
    const char* text;
};

// The invalid row must stay first, because both helpers below fall back to row 0. With Left in
// front, an unknown text would be stored as Left.
constexpr EnumText<Side> s_SideTexts[] = {
    {Side::Invalid, SideConversion::Values::V2_2_0::s_Invalid},
    {Side::Left, SideConversion::Values::V2_2_0::s_Left},
    {Side::Right, SideConversion::Values::V2_2_0::s_Right},
    {Side::Centre, SideConversion::Values::V2_2_0::s_Center},
};

constexpr EnumText<GloveProfileType> s_GloveProfileTypeTexts[] = {
    {GloveProfileType::Invalid, GloveProfileTypeConversion::Values::V3_0_0::s_Invalid},
    {GloveProfileType::Veldra, GloveProfileTypeConversion::Values::V3_0_0::s_Veldra},
    {GloveProfileType::VeldraPro, GloveProfileTypeConversion::Values::V3_0_0::s_VeldraPro},
};

// Replaces `json` by the text of the value; a value outside the table writes
// the text of the invalid value (the table's first row) and returns false.
template <typename Enum, std::size_t N>
bool WriteEnumText(const EnumText<Enum> (&table)[N], Json::Value& json, Enum value)
{
    for (const EnumText<Enum>& row : table)
    {
        if (row.value == value)
        {
            // The assignment replaces the whole JSON value, so members it held before are lost,
            // unlike in the vector writers, which set single members.
            json = Json::Value(row.text);
            return true;
        }
    }
    // The text is written on failure too, so a caller that ignores the result still ends up with a
    // readable "invalid" in the file.
    json = Json::Value(table[0].text);
    return false;
}

// Stores the value of the text; an unknown text, or a value that is no text,
// stores the invalid value (the table's first row) and returns false.
template <typename Enum, std::size_t N>
bool ReadEnumText(const EnumText<Enum> (&table)[N], const Json::Value& json, Enum& value)
{
    std::string text;
    if (JSONMembers::ReadText(json, text))
    {
        for (const EnumText<Enum>& row : table)
        {
            // This compares characters, not pointers, since the left side is a std::string. The
            // text "invalid" matches the first row and returns true, so the result tells a stored
            // invalid value from an unknown text.
            if (text == row.text)
            {
                value = row.value;
                return true;
            }
        }
    }
    value = table[0].value;
    return false;
}

void SetFloat(Json::Value& json, const char* key, float value)
{
    // Widening a float to double is exact, so narrowing it again gives the same float. The index
    // operator turns a null value into an object and adds or replaces this one member; the value
    // must be null or an object already.
    json[key] = Json::Value(static_cast<double>(value));
}
} // namespace

// Vector3Conversion

bool Vector3Conversion::Write(Json::Value& json, const Version& /*version*/, const glm::vec3& value)
{
    SetFloat(json, Keys::V2_2_0::s_X, value.x);
    SetFloat(json, Keys::V2_2_0::s_Y, value.y);
    SetFloat(json, Keys::V2_2_0::s_Z, value.z);
    return true;
}

bool Vector3Conversion::Read(const Json::Value& json, const Version& fileVersion, glm::vec3& value)
{
    return ReadByVersion(s_Vector3Readers, json, fileVersion, value);
}

bool Vector3Conversion::ReadData_2_2_0(const Json::Value& json, const Version& /*fileVersion*/, glm::vec3& value)
{
    glm::vec3 read(0.0f);
    // The chain stops at the first member that fails, and the local keeps a half-read vector away
    // from the caller.
    if (!JSONMembers::ReadFloat(json, Keys::V2_2_0::s_X, read.x) ||
        !JSONMembers::ReadFloat(json, Keys::V2_2_0::s_Y, read.y) ||
        !JSONMembers::ReadFloat(json, Keys::V2_2_0::s_Z, read.z))
    {
        return false;
    }
    value = read;
    return true;
}

// Vector2Conversion

bool Vector2Conversion::Write(Json::Value& json, const Version& /*version*/, const glm::vec2& value)
{
    SetFloat(json, Keys::V2_2_0::s_X, value.x);
    SetFloat(json, Keys::V2_2_0::s_Y, value.y);
    return true;
}

bool Vector2Conversion::Read(const Json::Value& json, const Version& fileVersion, glm::vec2& value)
{
    return ReadByVersion(s_Vector2Readers, json, fileVersion, value);
}

bool Vector2Conversion::ReadData_2_2_0(const Json::Value& json, const Version& /*fileVersion*/, glm::vec2& value)
{
    // With {"x": 1, "y": "a"} the local x becomes 1, then y fails and the caller's vector keeps
    // both of its old components.
    glm::vec2 read(0.0f);
    if (!JSONMembers::ReadFloat(json, Keys::V2_2_0::s_X, read.x) ||
        !JSONMembers::ReadFloat(json, Keys::V2_2_0::s_Y, read.y))
    {
        return false;
    }
    value = read;
    return true;
}

// QuaternionConversion

bool QuaternionConversion::Write(Json::Value& json, const Version& /*version*/, const glm::quat& value)
{
    SetFloat(json, Keys::V2_2_0::s_X, value.x);
    SetFloat(json, Keys::V2_2_0::s_Y, value.y);
    SetFloat(json, Keys::V2_2_0::s_Z, value.z);
    SetFloat(json, Keys::V2_2_0::s_W, value.w);
    return true;
}

bool QuaternionConversion::Read(const Json::Value& json, const Version& fileVersion, glm::quat& value)
{
    return ReadByVersion(s_QuaternionReaders, json, fileVersion, value);
}

bool QuaternionConversion::ReadData_2_2_0(const Json::Value& json, const Version& /*fileVersion*/, glm::quat& value)
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
    if (!JSONMembers::ReadFloat(json, Keys::V2_2_0::s_X, x) || !JSONMembers::ReadFloat(json, Keys::V2_2_0::s_Y, y) ||
        !JSONMembers::ReadFloat(json, Keys::V2_2_0::s_Z, z) || !JSONMembers::ReadFloat(json, Keys::V2_2_0::s_W, w))
    {
        return false;
    }
    // The constructor takes w first, although the JSON lists it last: {"x": 0, "y": 0, "z": 0,
    // "w": 1} becomes glm::quat(1, 0, 0, 0), the identity. The components are stored as read,
    // without normalising.
    value = glm::quat(w, x, y, z);
    return true;
}

// SideConversion

bool SideConversion::Write(Json::Value& json, const Version& /*version*/, const Side& value)
{
    return WriteEnumText(s_SideTexts, json, value);
}

bool SideConversion::Read(const Json::Value& json, const Version& fileVersion, Side& value)
{
    return ReadByVersion(s_SideReaders, json, fileVersion, value);
}

bool SideConversion::ReadData_2_2_0(const Json::Value& json, const Version& /*fileVersion*/, Side& value)
{
    // Unlike the vector readers, this overwrites the output on failure, so a caller that wants to
    // keep its previous side must read into a local first.
    return ReadEnumText(s_SideTexts, json, value);
}

// GloveProfileTypeConversion

bool GloveProfileTypeConversion::Write(Json::Value& json, const Version& /*version*/, const GloveProfileType& value)
{
    return WriteEnumText(s_GloveProfileTypeTexts, json, value);
}

bool GloveProfileTypeConversion::Read(const Json::Value& json, const Version& fileVersion, GloveProfileType& value)
{
    return ReadByVersion(s_GloveProfileTypeReaders, json, fileVersion, value);
}

bool GloveProfileTypeConversion::ReadData_3_0_0(const Json::Value& json,
                                                const Version& /*fileVersion*/,
                                                GloveProfileType& value)
{
    return ReadEnumText(s_GloveProfileTypeTexts, json, value);
}

// TransformConversion

bool TransformConversion::Write(Json::Value& json, const Version& version, const Transform& value)
{
    // Each part is built in its own object and then copied in under its key. The members are set
    // one at a time, so a part that failed would leave the earlier ones in the output.
    Json::Value position(Json::objectValue);
    if (!Vector3Conversion::Write(position, version, value.GetPosition()))
    {
        return false;
    }
    json[Keys::V3_1_0::s_Pos] = position;

    Json::Value rotation(Json::objectValue);
    if (!QuaternionConversion::Write(rotation, version, value.GetRotation()))
    {
        return false;
    }
    json[Keys::V3_1_0::s_Rot] = rotation;

    Json::Value scale(Json::objectValue);
    if (!Vector3Conversion::Write(scale, version, value.GetScale()))
    {
        return false;
    }
    json[Keys::V3_1_0::s_Scale] = scale;
    return true;
}

bool TransformConversion::Read(const Json::Value& json, const Version& fileVersion, Transform& value)
{
    return ReadByVersion(s_TransformReaders, json, fileVersion, value);
}

bool TransformConversion::ReadData_3_1_0(const Json::Value& json, const Version& fileVersion, Transform& value)
{
    // The reset comes before any check, so a failed read does not leave the caller's previous
    // transform in place.
    value = Transform::Default();

    const Json::Value* member = nullptr;
    glm::vec3 position(0.0f);
    // The order of the two conditions matters: the pointer is dereferenced once GetMember has
    // succeeded. The same pointer is reused for the rotation and the scale.
    if (!JSONMembers::GetMember(json, Keys::V3_1_0::s_Pos, member) ||
        !Vector3Conversion::Read(*member, fileVersion, position))
    {
        return false;
    }
    // The starting identity does not fill in missing components: the quaternion reader replaces
    // all four, so a "rot" object without "w" gives w = 0, not 1.
    glm::quat rotation(1.0f, 0.0f, 0.0f, 0.0f);
    if (!JSONMembers::GetMember(json, Keys::V3_1_0::s_Rot, member) ||
        !QuaternionConversion::Read(*member, fileVersion, rotation))
    {
        return false;
    }
    glm::vec3 scale(1.0f);
    if (!JSONMembers::GetMember(json, Keys::V3_1_0::s_Scale, member) ||
        !Vector3Conversion::Read(*member, fileVersion, scale))
    {
        return false;
    }

    // The setters run after the last part has been read. If "pos" and "rot" parse but "scale" is a
    // text, the parsed position and rotation are dropped and the output stays at its default.
    value.SetRotation(rotation);
    value.SetPosition(position);
    value.SetScale(scale);
    return true;
}
} // namespace FileDefinitions
} // namespace HubraLite
