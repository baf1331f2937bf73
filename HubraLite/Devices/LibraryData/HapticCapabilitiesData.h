#pragma once

#include <cstdint>

#include "HubraLite/Definitions/HapticCapabilities.h"
#include "HubraLite/Devices/LibraryData/BaseLibraryData.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryData
{
// The haptic capabilities that a glove reports.
//
// Threads: as BaseLibraryData.
class HapticCapabilitiesData final : public TypedLibraryData<LibraryDataType::HapticCapabilitiesData>
{
public:
    HapticCapabilitiesData(uint32_t deviceId, Definitions::HapticCapabilities capabilities)
        : TypedLibraryData(deviceId), m_Capabilities(capabilities)
    {
    }

    Definitions::HapticCapabilities GetHapticCapabilities() const { return m_Capabilities; }

private:
    const Definitions::HapticCapabilities m_Capabilities;
};
} // namespace LibraryData
} // namespace Devices
} // namespace HubraLite
