#pragma once

// Values and checks shared by the tests of the public record conversions.

#include <chrono>
#include <cstdint>
#include <cstring>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "HubraSdkTypes.h"

#include "HubraLite/Definitions/Timestamp.h"

namespace ConversionTestValues
{
namespace Definitions = HubraLite::Definitions;

// A moment with whole milliseconds, so that packing it loses nothing.
inline const std::chrono::system_clock::time_point s_Moment{std::chrono::milliseconds(1'700'000'000'123)};

inline uint64_t Packed(std::chrono::system_clock::time_point time)
{
    Definitions::TimestampInfo info(time);
    return info.ToTimestamp().GetTime();
}

// A public enumeration field holding any 32-bit number, as an application may
// store it.
template <typename E>
E AnyNumber(int32_t number)
{
    static_assert(sizeof(E) == sizeof(int32_t));
    E value;
    std::memcpy(&value, &number, sizeof(value));
    return value;
}

inline glm::quat Quat(float seed)
{
    return glm::quat(seed, seed + 0.1f, seed + 0.2f, seed + 0.3f);
}

inline void ExpectQuat(const KalvoQuaternion& wrapper, const glm::quat& engine)
{
    EXPECT_FLOAT_EQ(wrapper.w, engine.w);
    EXPECT_FLOAT_EQ(wrapper.x, engine.x);
    EXPECT_FLOAT_EQ(wrapper.y, engine.y);
    EXPECT_FLOAT_EQ(wrapper.z, engine.z);
}

inline void ExpectVec3(const KalvoVec3& wrapper, const glm::vec3& engine)
{
    EXPECT_FLOAT_EQ(wrapper.x, engine.x);
    EXPECT_FLOAT_EQ(wrapper.y, engine.y);
    EXPECT_FLOAT_EQ(wrapper.z, engine.z);
}
} // namespace ConversionTestValues
