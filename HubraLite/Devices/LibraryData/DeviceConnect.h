#pragma once

#include <cstdint>

#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Definitions/GloveIdentity.h"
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
// The record's identity (device id, serial number, dongle id, family, side,
// haptics) is the value a glove is built from; a dongle's has no side.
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
        : DeviceConnect(Definitions::GloveIdentity{deviceId, serialNumber, dongleId, familyType, side, hasHaptics},
                        classType)
    {
    }
    DeviceConnect(const Definitions::GloveIdentity& identity, Definitions::DeviceClassType classType)
        : TypedLibraryData(identity.id), m_Identity(identity), m_ClassType(classType)
    {
    }

    const Definitions::GloveIdentity& GetIdentity() const { return m_Identity; }
    uint64_t GetSerialNumber() const { return m_Identity.serialNumber; }
    uint32_t GetDongleID() const { return m_Identity.dongleId; }
    Definitions::DeviceClassType GetClassType() const { return m_ClassType; }
    Definitions::DeviceFamilyType GetFamilyType() const { return m_Identity.family; }
    Definitions::Side GetSide() const { return m_Identity.side; }
    bool HasHaptics() const { return m_Identity.hasHaptics; }

private:
    const Definitions::GloveIdentity m_Identity;
    const Definitions::DeviceClassType m_ClassType;
};
} // namespace LibraryData
} // namespace Devices
} // namespace HubraLite
