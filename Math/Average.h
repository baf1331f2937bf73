#pragma once

#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

// Averages of vectors and rotations. Pure functions: no state, no locks.
namespace glm
{
// The component-wise arithmetic mean, summed in list order. An empty list
// gives the zero vector.
vec3 Average(const std::vector<vec3>& values);

// The average rotation: LookRotation of the mean of the rotated +Z axes (not
// normalised) and the mean of the rotated +Y axes. An empty list gives the
// identity.
quat Average(const std::vector<quat>& rotations);
} // namespace glm
