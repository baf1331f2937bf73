#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraSdkTypes.h"

#include "HubraLite/Definitions/Timestamp.h"
#include "HubraLite/SDKConversion/SDKConversion.h"

// Small value helpers the record conversions of this folder share (the stream
// and the profile conversions): array sizes, and public values read as engine
// values. Free functions without state.
namespace HubraLite
{
namespace SDKConversion
{
namespace WrapperValues
{
template <typename T, std::size_t N>
constexpr std::size_t ArraySize(const T (&)[N]) noexcept
{
    return N;
}

// How many of count elements fit into an array of capacity elements.
constexpr std::size_t Clamp(std::size_t count, std::size_t capacity) noexcept
{
    return std::min(count, capacity);
}

inline KalvoTimestamp PackTime(std::chrono::system_clock::time_point time)
{
    Definitions::TimestampInfo info(time);
    KalvoTimestamp packed{};
    TimestampToWrapper(info.ToTimestamp(), packed);
    return packed;
}

inline std::chrono::system_clock::time_point UnpackTime(const KalvoTimestamp& packed)
{
    Definitions::Timestamp time;
    TimestampFromWrapper(packed, time);
    return time.ToUTCTimePoint();
}

inline glm::vec3 Vector3From(const KalvoVec3& wrapper)
{
    glm::vec3 value;
    Vector3FromWrapper(wrapper, value);
    return value;
}

inline glm::vec2 Vector2From(const KalvoVec2& wrapper)
{
    glm::vec2 value;
    Vector2FromWrapper(wrapper, value);
    return value;
}

inline glm::quat QuaternionFrom(const KalvoQuaternion& wrapper)
{
    glm::quat value;
    QuaternionFromWrapper(wrapper, value);
    return value;
}
} // namespace WrapperValues
} // namespace SDKConversion
} // namespace HubraLite
