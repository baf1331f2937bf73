#pragma once

#include <cstdint>

#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Definitions/Side.h"
#include "HubraLite/Definitions/Version.h"
#include "HubraLite/Devices/LibraryData/BaseLibraryData.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryData
{
// An unpaired glove heard by a dongle; the record's device id is the
// advertised glove's. Keeps its own copy of the firmware version.
//
// Threads: as BaseLibraryData.
class Advertisement final : public TypedLibraryData<LibraryDataType::Advertisement>
{
public:
    Advertisement(uint32_t gloveId,
                  uint32_t dongleId,
                  const Definitions::Version& firmwareVersion,
                  Definitions::DeviceFamilyType familyType,
                  Definitions::Side side,
                  bool hasHaptics)
        : TypedLibraryData(gloveId),
          m_DongleID(dongleId),
          m_FirmwareVersion(firmwareVersion),
          m_FamilyType(familyType),
          m_Side(side),
          m_HasHaptics(hasHaptics)
    {
    }

    uint32_t GetDongleID() const { return m_DongleID; }
    Definitions::Version GetFirmwareVersion() const { return m_FirmwareVersion; }
    Definitions::DeviceFamilyType GetFamilyType() const { return m_FamilyType; }
    Definitions::Side GetSide() const { return m_Side; }
    bool GetHaptics() const { return m_HasHaptics; }

private:
    const uint32_t m_DongleID;
    const Definitions::Version m_FirmwareVersion;
    const Definitions::DeviceFamilyType m_FamilyType;
    const Definitions::Side m_Side;
    const bool m_HasHaptics;
};
} // namespace LibraryData
} // namespace Devices
} // namespace HubraLite
