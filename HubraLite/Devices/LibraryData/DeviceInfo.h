#pragma once

#include <cstdint>
#include <memory>

#include "HubraLite/Definitions/Timestamp.h"
#include "HubraLite/Definitions/Version.h"
#include "HubraLite/Devices/LibraryData/BaseLibraryData.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryData
{
// The versions, charging state and firmware build time of a device. The
// record keeps its own copy of every version and time it is given and null for
// an argument that is null; the getters return those copies (or null).
//
// Threads: as BaseLibraryData.
class DeviceInfo final : public TypedLibraryData<LibraryDataType::DeviceInfo>
{
public:
    DeviceInfo(uint32_t deviceId,
               const Definitions::Version* boardRevision,
               uint8_t chargingState,
               const Definitions::Version* bootloaderVersion,
               const Definitions::Version* firmwareVersion,
               const Definitions::Timestamp* firmwareTimestamp);

    const Definitions::Version* GetBoardRevision() const { return m_BoardRevision.get(); }
    uint8_t GetChargingState() const { return m_ChargingState; }
    const Definitions::Version* GetBootloaderVersion() const { return m_BootloaderVersion.get(); }
    const Definitions::Version* GetFirmwareVersion() const { return m_FirmwareVersion.get(); }
    const Definitions::Timestamp* GetFirmwareTimestamp() const { return m_FirmwareTimestamp.get(); }

private:
    const std::unique_ptr<const Definitions::Version> m_BoardRevision;
    const uint8_t m_ChargingState;
    const std::unique_ptr<const Definitions::Version> m_BootloaderVersion;
    const std::unique_ptr<const Definitions::Version> m_FirmwareVersion;
    const std::unique_ptr<const Definitions::Timestamp> m_FirmwareTimestamp;
};
} // namespace LibraryData
} // namespace Devices
} // namespace HubraLite
