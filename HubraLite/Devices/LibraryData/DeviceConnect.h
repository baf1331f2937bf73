#pragma once

#include <cstdint>

#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Definitions/Side.h"
#include "HubraLite/Devices/LibraryData/BaseLibraryData.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryData
{
// A dongle or glove that is ready to be used: its serial number, the dongle it
// is reached through, what kind of device it is and whether it can vibrate.
//
// Threads: as BaseLibraryData.
class DeviceConnect final : public TypedLibraryData<LibraryDataType::DeviceConnect>
{
public:
    DeviceConnect(uint32_t deviceId,
                  uint64_t serialNumber,
                  uint32_t dongleId,
                  Definitions::DeviceClassType classType,
                  Definitions::DeviceFamilyType familyType,
                  Definitions::Side side,
                  bool hasHaptics)
        : TypedLibraryData(deviceId),
          m_SerialNumber(serialNumber),
          m_DongleID(dongleId),
          m_ClassType(classType),
          m_FamilyType(familyType),
          m_Side(side),
          m_HasHaptics(hasHaptics)
    {
    }

    uint64_t GetSerialNumber() const { return m_SerialNumber; }
    uint32_t GetDongleID() const { return m_DongleID; }
    Definitions::DeviceClassType GetClassType() const { return m_ClassType; }
    Definitions::DeviceFamilyType GetFamilyType() const { return m_FamilyType; }
    Definitions::Side GetSide() const { return m_Side; }
    bool HasHaptics() const { return m_HasHaptics; }

private:
    const uint64_t m_SerialNumber;
    const uint32_t m_DongleID;
    const Definitions::DeviceClassType m_ClassType;
    const Definitions::DeviceFamilyType m_FamilyType;
    const Definitions::Side m_Side;
    const bool m_HasHaptics;
};
} // namespace LibraryData
} // namespace Devices
} // namespace HubraLite
