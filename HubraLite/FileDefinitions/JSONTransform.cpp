/*
 * Carries a position, rotation and scale between three forms: this record, its JSON object and the
 * public KalvoTransform. The JSON side leaves the components to JSONConverter, while the public
 * side copies them number by number. The static functions and ToData return raw pointers from new,
 * which the caller has to delete.
 */
#include "HubraLite/FileDefinitions/JSONTransform.h"

#include "HubraLite/FileDefinitions/JSONConverter.h"

namespace HubraLite
{
namespace FileDefinitions
{
// In each initialiser the outer name is the member and the inner one the parameter.
JSONTransform::JSONTransform(glm::vec3 position, glm::quat rotation, glm::vec3 scale)
    : position(position), rotation(rotation), scale(scale)
{
}

Json::Value JSONTransform::ToJSON() const
{
    Json::Value json(Json::objectValue);
    json[s_KeyPosition] = JSONConverter::Vector3ToJSON(position);
    json[s_KeyRotation] = JSONConverter::QuaternionToJSON(rotation);
    json[s_KeyScale] = JSONConverter::Vector3ToJSON(scale);
    return json;
}

JSONTransform* JSONTransform::FromJSON(const Json::Value& json)
{
    const Json::Value empty(Json::objectValue);
    const glm::vec3 position = JSONConverter::Vector3FromJSON(json.get(s_KeyPosition, empty));
    const glm::quat rotation = JSONConverter::QuaternionFromJSON(json.get(s_KeyRotation, empty));
    const glm::vec3 scale = JSONConverter::Vector3FromJSON(json.get(s_KeyScale, empty));
    // Allocated last, so nothing leaks when one of the conversions above raises.
    return new JSONTransform(position, rotation, scale);
}

KalvoTransform* JSONTransform::ToData() const
{
    KalvoTransform* data = new KalvoTransform();
    data->position = KalvoVec3{position.x, position.y, position.z};
    // The brace lists rely on the member order of the public types; here w comes first, so the
    // identity is written as 1, 0, 0, 0.
    data->rotation = KalvoQuaternion{rotation.w, rotation.x, rotation.y, rotation.z};
    data->scale = KalvoVec3{scale.x, scale.y, scale.z};
    return data;
}

JSONTransform* JSONTransform::FromData(const KalvoTransform& data)
{
    return new JSONTransform(glm::vec3(data.position.x, data.position.y, data.position.z),
                             glm::quat(data.rotation.w, data.rotation.x, data.rotation.y, data.rotation.z),
                             glm::vec3(data.scale.x, data.scale.y, data.scale.z));
}

bool JSONTransform::operator==(const JSONTransform& other) const
{
    // An exact comparison without tolerance. The rotations q and -q count as different, although
    // they turn a vector the same way.
    return position.x == other.position.x && position.y == other.position.y && position.z == other.position.z &&
           rotation.w == other.rotation.w && rotation.x == other.rotation.x && rotation.y == other.rotation.y &&
           rotation.z == other.rotation.z && scale.x == other.scale.x && scale.y == other.scale.y &&
           scale.z == other.scale.z;
}

bool JSONTransform::operator!=(const JSONTransform& other) const
{
    return !(*this == other);
}
} // namespace FileDefinitions
} // namespace HubraLite
