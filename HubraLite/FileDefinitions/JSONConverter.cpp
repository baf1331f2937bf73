/*
 * Turns glm vectors and quaternions into JSON objects with one number per component and back, with
 * one shared helper reading the components.
 */
#include "HubraLite/FileDefinitions/JSONConverter.h"

namespace HubraLite
{
namespace FileDefinitions
{
namespace
{
// A null `json` counts as an object without members, so each component then takes the default 0.
float ReadComponent(const Json::Value& json, const char* key)
{
    return json.get(key, Json::Value(0.0)).asFloat();
}
} // namespace

Json::Value JSONConverter::Vector3ToJSON(glm::vec3 value)
{
    Json::Value json(Json::objectValue);
    // Widening a float to double is exact, so narrowing the stored number again gives the same
    // float.
    json[s_KeyX] = static_cast<double>(value.x);
    json[s_KeyY] = static_cast<double>(value.y);
    json[s_KeyZ] = static_cast<double>(value.z);
    return json;
}

Json::Value JSONConverter::Vector2ToJSON(glm::vec2 value)
{
    Json::Value json(Json::objectValue);
    json[s_KeyX] = static_cast<double>(value.x);
    json[s_KeyY] = static_cast<double>(value.y);
    return json;
}

Json::Value JSONConverter::QuaternionToJSON(glm::quat value)
{
    Json::Value json(Json::objectValue);
    json[s_KeyX] = static_cast<double>(value.x);
    json[s_KeyY] = static_cast<double>(value.y);
    json[s_KeyZ] = static_cast<double>(value.z);
    json[s_KeyW] = static_cast<double>(value.w);
    return json;
}

glm::vec3 JSONConverter::Vector3FromJSON(const Json::Value& json)
{
    return glm::vec3(ReadComponent(json, s_KeyX), ReadComponent(json, s_KeyY), ReadComponent(json, s_KeyZ));
}

glm::vec2 JSONConverter::Vector2FromJSON(const Json::Value& json)
{
    return glm::vec2(ReadComponent(json, s_KeyX), ReadComponent(json, s_KeyY));
}

glm::quat JSONConverter::QuaternionFromJSON(const Json::Value& json)
{
    const float x = ReadComponent(json, s_KeyX);
    const float y = ReadComponent(json, s_KeyY);
    const float z = ReadComponent(json, s_KeyZ);
    const float w = ReadComponent(json, s_KeyW);
    // The glm constructor takes w first, unlike the order of the keys: {"x": 0, "y": 0, "z": 0,
    // "w": 1} becomes quat(1, 0, 0, 0), the identity.
    return glm::quat(w, x, y, z);
}
} // namespace FileDefinitions
} // namespace HubraLite
