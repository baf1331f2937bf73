#pragma once

#include <json/value.h>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraSdkTypes.h"

namespace HubraLite
{
namespace FileDefinitions
{
// A transform as the skeleton file and the user settings store it:
// {"position": vector, "rotation": quaternion, "scale": vector}. Field for
// field the layout of the public KalvoTransform (rotation with w first).
//
// Plain record: no shared state, no lock.
class JSONTransform
{
public:
    static constexpr const char* s_KeyPosition = "position";
    static constexpr const char* s_KeyRotation = "rotation";
    static constexpr const char* s_KeyScale = "scale";

    // Zero position, identity rotation, unit scale.
    JSONTransform() = default;
    JSONTransform(glm::vec3 position, glm::quat rotation, glm::vec3 scale);

    Json::Value ToJSON() const;

    // A new record owned by the caller. A missing member reads as an empty
    // object, so its components are all 0 (a missing "rotation" gives the
    // all-zero quaternion). Members of the wrong JSON type make jsoncpp raise
    // Json::LogicError (see JSONConverter).
    static JSONTransform* FromJSON(const Json::Value& json);

    // A new public record owned by the caller, with the same ten numbers.
    KalvoTransform* ToData() const;
    // A new record owned by the caller, with the same ten numbers.
    static JSONTransform* FromData(const KalvoTransform& data);

    // All ten floats equal (so -0 equals 0 and a NaN is never equal).
    bool operator==(const JSONTransform& other) const;
    bool operator!=(const JSONTransform& other) const;

    glm::vec3 position{0.0f, 0.0f, 0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f, 1.0f, 1.0f};
};
} // namespace FileDefinitions
} // namespace HubraLite
