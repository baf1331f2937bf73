#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Side.h"

namespace HubraLite
{
namespace Definitions
{
class TarviGloveSensorData;
}

namespace Devices
{
namespace LibraryData
{
class FlexData;
class IMUData;
} // namespace LibraryData

namespace Gloves
{
// The mounting angles of the IMUs of a second-generation flex glove about the
// glove's Y axis, in degrees, one per IMU index 0 to 5 (hand, then thumb to
// pinky).
inline constexpr std::array<float, 6> s_TarviTwoIMUOffsetLeft{{0.0f, 0.0f, -5.0f, -3.0f, 6.0f, 10.0f}};
inline constexpr std::array<float, 6> s_TarviTwoIMUOffsetRight{{0.0f, 0.0f, 5.0f, 3.0f, -6.0f, -10.0f}};

// The pieces that the flex-sensor glove lines share to build a sensor sample
// from flex and IMU records. Pure functions of their arguments, apart from the
// one warning line of a refused record; no state, no lock.
namespace TarviSampleAssembly
{
constexpr size_t s_FlexCount = 10;
constexpr size_t s_IMUCount = 6;

using IMUArray = std::array<glm::quat, s_IMUCount>;

// Copies the record's first ten flex values into the sample. A record with
// fewer than ten values is refused with one warning (tag "ApplyFlexData"),
// leaving the sample unchanged.
bool CopyFlexValues(const LibraryData::FlexData& record, Definitions::TarviGloveSensorData& sample);

// The record's six orientations. A record with another count is refused with
// the warning "IMU count should be 6, it is n" (tag "ApplyIMUData").
bool ReadIMUs(const LibraryData::IMUData& record, IMUArray& imus);

// The second-generation treatment of six orientations: an IMU that reports
// all zeros takes IMU 0's orientation, and IMUs 1 to 5 are normalised and
// turned by their side's mounting angle about Y (the left table for a left
// glove, the right table for any other side).
void ApplyTarviTwoIMUOffsets(IMUArray& imus, Definitions::Side side);

// The battery percentage of a second-generation glove from its raw reading
// (0 to 100): the voltage through an arctangent curve centred at 3.7 V.
uint32_t TarviTwoBatteryPercentage(uint16_t raw);
} // namespace TarviSampleAssembly
} // namespace Gloves
} // namespace Devices
} // namespace HubraLite
