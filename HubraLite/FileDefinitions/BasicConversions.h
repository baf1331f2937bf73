#pragma once

#include <json/value.h>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Calibration/GloveProfileType.h"
#include "HubraLite/Definitions/Side.h"
#include "HubraLite/Definitions/Transform.h"
#include "HubraLite/Definitions/Version.h"
#include "HubraLite/FileDefinitions/ConversionSupport.h"

// Versioned conversions of the basic types that the record conversions are
// built on: vectors, quaternions, sides, glove profile kinds and transforms.
// The convention they follow is described in ConversionSupport.h. `Keys` and
// `Values` are scopes of key texts only (nested types, as namespaces cannot
// nest in a class), used as `TransformConversion::Keys::V3_1_0::s_Pos`.
//
// No mutable state: any thread may convert at any time.
namespace HubraLite
{
namespace FileDefinitions
{
// glm 3-vector of float as {"x", "y", "z"}.
class Vector3Conversion
{
public:
    struct Keys
    {
        struct V2_2_0
        {
            static constexpr const char* s_X = "x";
            static constexpr const char* s_Y = "y";
            static constexpr const char* s_Z = "z";
        };
    };

    // Sets the members of `json`. Always true.
    static bool Write(Json::Value& json, const Definitions::Version& version, const glm::vec3& value);
    static bool Read(const Json::Value& json, const Definitions::Version& fileVersion, glm::vec3& value);
    // Missing members read as 0. False, with the vector unchanged, when `json`
    // is neither an object nor null or a member is not a number, boolean or null.
    static bool ReadData_2_2_0(const Json::Value& json, const Definitions::Version& fileVersion, glm::vec3& value);
};

// glm 2-vector of float as {"x", "y"}.
class Vector2Conversion
{
public:
    struct Keys
    {
        struct V2_2_0
        {
            static constexpr const char* s_X = "x";
            static constexpr const char* s_Y = "y";
        };
    };

    static bool Write(Json::Value& json, const Definitions::Version& version, const glm::vec2& value);
    static bool Read(const Json::Value& json, const Definitions::Version& fileVersion, glm::vec2& value);
    static bool ReadData_2_2_0(const Json::Value& json, const Definitions::Version& fileVersion, glm::vec2& value);
};

// Quaternion (held w, x, y, z) as {"x", "y", "z", "w"}: "x" is the second
// stored component and "w" the first.
class QuaternionConversion
{
public:
    struct Keys
    {
        struct V2_2_0
        {
            static constexpr const char* s_X = "x";
            static constexpr const char* s_Y = "y";
            static constexpr const char* s_Z = "z";
            static constexpr const char* s_W = "w";
        };
    };

    static bool Write(Json::Value& json, const Definitions::Version& version, const glm::quat& value);
    static bool Read(const Json::Value& json, const Definitions::Version& fileVersion, glm::quat& value);
    // Missing members read as 0, so an object without "w" gives w = 0.
    static bool ReadData_2_2_0(const Json::Value& json, const Definitions::Version& fileVersion, glm::quat& value);
};

// Side as its text; `json` itself becomes the text.
class SideConversion
{
public:
    struct Values
    {
        struct V2_2_0
        {
            static constexpr const char* s_Invalid = "invalid";
            static constexpr const char* s_Left = "left";
            static constexpr const char* s_Right = "right";
            static constexpr const char* s_Center = "center";
        };
    };

    // A side outside 0 to 3 writes "invalid" and returns false.
    static bool Write(Json::Value& json, const Definitions::Version& version, const Definitions::Side& value);
    static bool Read(const Json::Value& json, const Definitions::Version& fileVersion, Definitions::Side& value);
    // Exact, case-sensitive match; any other text (also the empty text, and a
    // value that is no text) stores Invalid and returns false.
    static bool ReadData_2_2_0(const Json::Value& json,
                               const Definitions::Version& fileVersion,
                               Definitions::Side& value);
};

// Glove profile kind as its text; `json` itself becomes the text.
class GloveProfileTypeConversion
{
public:
    struct Values
    {
        struct V3_0_0
        {
            static constexpr const char* s_Invalid = "invalid";
            static constexpr const char* s_Veldra = "veldra";
            static constexpr const char* s_VeldraPro = "veldraPro";
        };
    };

    // A kind outside 0 to 2 writes "invalid" and returns false.
    static bool Write(Json::Value& json,
                      const Definitions::Version& version,
                      const Definitions::Calibration::GloveProfileType& value);
    static bool Read(const Json::Value& json,
                     const Definitions::Version& fileVersion,
                     Definitions::Calibration::GloveProfileType& value);
    // Any unknown text stores Invalid and returns false.
    static bool ReadData_3_0_0(const Json::Value& json,
                               const Definitions::Version& fileVersion,
                               Definitions::Calibration::GloveProfileType& value);
};

// Transform as {"pos": vector, "rot": quaternion, "scale": vector}.
class TransformConversion
{
public:
    struct Keys
    {
        struct V3_1_0
        {
            static constexpr const char* s_Pos = "pos";
            static constexpr const char* s_Rot = "rot";
            static constexpr const char* s_Scale = "scale";
        };
    };

    static bool Write(Json::Value& json, const Definitions::Version& version, const Definitions::Transform& value);
    static bool Read(const Json::Value& json, const Definitions::Version& fileVersion, Definitions::Transform& value);
    // Resets the output to the identity transform, then reads "pos", "rot" and
    // "scale"; only when all three read is the output set (missing objects
    // read as zeros). On failure the output stays the identity.
    static bool ReadData_3_1_0(const Json::Value& json,
                               const Definitions::Version& fileVersion,
                               Definitions::Transform& value);
};
} // namespace FileDefinitions
} // namespace HubraLite
