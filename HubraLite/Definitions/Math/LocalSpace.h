#pragma once

#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Transform.h"

// Conversion of points, rotations and transforms into and out of a local frame
// given by its position and rotation. Pure functions: no state, no locks.
//
// Into the frame uses the true inverse of the frame rotation (conjugate over
// squared length), so a frame rotation that is not of unit length still undoes
// itself; out of the frame rotates with glm's quaternion-vector product, which
// takes the rotation as a unit quaternion. A zero frame rotation (not a
// rotation at all) acts as the identity both ways. Converted transforms always
// get the scale (1, 1, 1).
namespace HubraLite
{
namespace Definitions
{
namespace Math
{
void ToLocalSpace(glm::vec3 point, glm::vec3 framePosition, glm::quat frameRotation, glm::vec3& out);
void ToLocalSpace(glm::quat rotation, glm::quat frameRotation, glm::quat& out);
void ToLocalSpace(const Transform& transform, glm::vec3 framePosition, glm::quat frameRotation, Transform& out);
// Clears out, then appends each converted transform in order. out may be the
// input list itself.
void ToLocalSpace(const std::vector<Transform>& transforms, glm::vec3 framePosition, glm::quat frameRotation,
                  std::vector<Transform>& out);

void FromLocalSpace(glm::vec3 point, glm::vec3 framePosition, glm::quat frameRotation, glm::vec3& out);
void FromLocalSpace(glm::quat rotation, glm::quat frameRotation, glm::quat& out);
void FromLocalSpace(const Transform& transform, glm::vec3 framePosition, glm::quat frameRotation, Transform& out);
// Clears out, then appends each converted transform in order. out may be the
// input list itself.
void FromLocalSpace(const std::vector<Transform>& transforms, glm::vec3 framePosition, glm::quat frameRotation,
                    std::vector<Transform>& out);
} // namespace Math
} // namespace Definitions
} // namespace HubraLite
