#pragma once

#include <cstdint>
#include <memory>

#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Devices/Device.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryData
{
class ConnectedGloves;
}

namespace Dongles
{
// The device object of a receiver dongle: which gloves it reports on its left
// and right slots, and its entry of the device landscape.
//
// Threads: owned by the device service and used on its thread only (apart
// from the inherited EnqueueCommand); no lock.
class Dongle : public Device
{
public:
    // A new dongle for the families Tarvi1 to VeldraProPrecisionHaptics; null
    // (nothing created) for any other family.
    static std::unique_ptr<Dongle> Create(ICommandQueueRunner* commandRunner,
                                          LibraryBridge::ILibraryBridge* bridge,
                                          uint32_t id,
                                          uint64_t serialNumber,
                                          Definitions::DeviceFamilyType family,
                                          bool hasHaptics);

    Dongle(ICommandQueueRunner* commandRunner,
           LibraryBridge::ILibraryBridge* bridge,
           uint32_t id,
           uint64_t serialNumber,
           Definitions::DeviceFamilyType family,
           bool hasHaptics);
    ~Dongle() override;

    uint32_t GetLeftGloveID() const { return m_LeftGloveID; }
    uint32_t GetRightGloveID() const { return m_RightGloveID; }
    bool GetIsInternalDongle() const { return m_IsInternalDongle; }

    // The gloves the dongle reports as connected (0: empty slot).
    void ApplyConnectedGlovesInfo(const LibraryData::ConnectedGloves* record);

    // An internal dongle with a firmware update available updates itself.
    void OnFirmwareInfoUpdated() override;

    // The dongle's entry of the device landscape.
    std::unique_ptr<Definitions::DongleLandscapeData> GetLandscapeData() const;

protected:
    // No operation of this system makes a dongle internal.
    bool m_IsInternalDongle = false;

private:
    uint32_t m_LeftGloveID = 0;
    uint32_t m_RightGloveID = 0;
};
} // namespace Dongles
} // namespace Devices
} // namespace HubraLite
