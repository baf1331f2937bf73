#pragma once

#include <cmath>
#include <ostream>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/string_cast.hpp>
#include <gtest/gtest.h>

// Comparisons of glm values for the math tests, with readable failure texts.
namespace KalvoTest
{
inline ::testing::AssertionResult VecNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-5f)
{
    for (int i = 0; i < 3; ++i)
    {
        if (!(std::fabs(actual[i] - expected[i]) <= tolerance))
        {
            return ::testing::AssertionFailure()
                   << glm::to_string(actual) << " differs from " << glm::to_string(expected) << " in component " << i;
        }
    }
    return ::testing::AssertionSuccess();
}

// Component-wise, without allowing the negated quaternion.
inline ::testing::AssertionResult QuatNear(const glm::quat& actual, const glm::quat& expected, float tolerance = 1e-5f)
{
    for (int i = 0; i < 4; ++i)
    {
        if (!(std::fabs(actual[i] - expected[i]) <= tolerance))
        {
            return ::testing::AssertionFailure()
                   << glm::to_string(actual) << " differs from " << glm::to_string(expected) << " in component " << i;
        }
    }
    return ::testing::AssertionSuccess();
}

// The same rotation: q and -q are both accepted.
inline ::testing::AssertionResult SameRotation(const glm::quat& actual, const glm::quat& expected,
                                               float tolerance = 1e-5f)
{
    if (QuatNear(actual, expected, tolerance) || QuatNear(actual, -expected, tolerance))
    {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << glm::to_string(actual) << " is not the rotation "
                                         << glm::to_string(expected);
}

inline bool IsFinite(const glm::quat& q)
{
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

inline bool IsFinite(const glm::vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The unit axes and the identity rotation, for building test poses.
inline const glm::quat s_Identity(1.0f, 0.0f, 0.0f, 0.0f);
inline const glm::vec3 s_X(1.0f, 0.0f, 0.0f);
inline const glm::vec3 s_Y(0.0f, 1.0f, 0.0f);
inline const glm::vec3 s_Z(0.0f, 0.0f, 1.0f);

// A rotation of the given degrees about the axis.
inline glm::quat Turn(glm::vec3 axis, float degrees)
{
    return glm::angleAxis(glm::radians(degrees), axis);
}
} // namespace KalvoTest
