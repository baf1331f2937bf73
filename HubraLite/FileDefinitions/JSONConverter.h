#pragma once

#include <json/value.h>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace HubraLite
{
namespace FileDefinitions
{
// Unversioned conversion of vectors and quaternions to and from JSON objects,
// for the skeleton file model and the user settings. Quaternions are held
// w, x, y, z and written under "x", "y", "z", "w".
//
// Reading: a missing member reads as 0; null, numbers and booleans convert as
// jsoncpp converts them to float. A value of the wrong JSON type (a text where
// a number is expected, a non-object where an object is expected) makes jsoncpp
// raise Json::LogicError; the loader that reads the document catches it.
//
// No mutable state: any thread may convert at any time.
class JSONConverter
{
public:
    static constexpr const char* s_KeyX = "x";
    static constexpr const char* s_KeyY = "y";
    static constexpr const char* s_KeyZ = "z";
    static constexpr const char* s_KeyW = "w";

    static Json::Value Vector3ToJSON(glm::vec3 value);
    static Json::Value Vector2ToJSON(glm::vec2 value);
    static Json::Value QuaternionToJSON(glm::quat value);

    static glm::vec3 Vector3FromJSON(const Json::Value& json);
    static glm::vec2 Vector2FromJSON(const Json::Value& json);
    static glm::quat QuaternionFromJSON(const Json::Value& json);
};
} // namespace FileDefinitions
} // namespace HubraLite
