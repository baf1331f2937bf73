#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Devices/LibraryData/ListLibraryData.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryData
{
// The inertial-sensor orientations of a glove, one quaternion per sensor (at
// least one).
//
// Threads: as BaseLibraryData.
class IMUData final : public ListLibraryData<glm::quat, LibraryDataType::IMUData, 1>
{
public:
    using ListLibraryData::ListLibraryData;
};
} // namespace LibraryData
} // namespace Devices
} // namespace HubraLite
