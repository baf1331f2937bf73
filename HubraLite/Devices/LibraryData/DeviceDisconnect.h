#pragma once

#include <cstdint>

#include "HubraLite/Devices/LibraryData/BaseLibraryData.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryData
{
// A dongle or glove that is gone.
//
// Threads: as BaseLibraryData.
class DeviceDisconnect final : public TypedLibraryData<LibraryDataType::DeviceDisconnect>
{
public:
    explicit DeviceDisconnect(uint32_t deviceId) : TypedLibraryData(deviceId) {}
};
} // namespace LibraryData
} // namespace Devices
} // namespace HubraLite
