/*
 * Builds dongle device objects for known families, stores the glove ids a connected-gloves record
 * reports, and assembles the dongle's landscape entry. The ids written by ApplyConnectedGlovesInfo
 * are the ones GetLandscapeData reports afterwards; until a first record arrives both are 0.
 */
#include "HubraLite/Devices/Dongles/Dongle.h"

#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Devices/Command/FirmwareCommands.h"
#include "HubraLite/Devices/LibraryData/ConnectedGloves.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Devices
{
namespace Dongles
{
using Definitions::DeviceFamilyType;

std::unique_ptr<Dongle> Dongle::Create(ICommandQueueRunner* commandRunner,
                                       LibraryBridge::ILibraryBridge* bridge,
                                       uint32_t id,
                                       uint64_t serialNumber,
                                       DeviceFamilyType family,
                                       bool hasHaptics)
{
    // The family is tested before anything is allocated, so a caller has to check the result for
    // null. The constructor itself makes no such test.
    if (!Definitions::IsKnownFamily(family))
    {
        return nullptr;
    }
    return std::make_unique<Dongle>(commandRunner, bridge, id, serialNumber, family, hasHaptics);
}

Dongle::Dongle(ICommandQueueRunner* commandRunner,
               LibraryBridge::ILibraryBridge* bridge,
               uint32_t id,
               uint64_t serialNumber,
               DeviceFamilyType family,
               bool hasHaptics)
    : Device(commandRunner, bridge, id, serialNumber, family, Definitions::DeviceClassType::Dongle, hasHaptics)
{
}

Dongle::~Dongle() = default;

void Dongle::ApplyConnectedGlovesInfo(const LibraryData::ConnectedGloves* record)
{
    // A null record leaves both stored ids as they were, so the last reported gloves stay in
    // place.
    if (record == nullptr)
    {
        KalvoSDK::Log::Error("ApplyConnectedGlovesInfo", "Connected gloves record is null!");
        return;
    }
    m_LeftGloveID = record->GetLeftID();
    m_RightGloveID = record->GetRightID();
}

void Dongle::OnFirmwareInfoUpdated()
{
    // Both conditions must hold: while m_IsInternalDongle keeps its initial false, an available
    // update queues no command.
    if (m_IsInternalDongle && m_UpdateStatus == Definitions::DeviceUpdateStatus::FirmwareUpdateAvailable)
    {
        EnqueueCommand(std::make_shared<Command::FirmwareUpdate>(m_ID, false));
    }
}

std::unique_ptr<Definitions::DongleLandscapeData> Dongle::GetLandscapeData() const
{
    // Each call makes a new object that the caller owns, stamped with the UTC time of the call.
    return std::make_unique<Definitions::DongleLandscapeData>(
        m_ID, Definitions::DeviceClassType::Dongle, m_Family, m_HasHaptics, m_BoardRevision, m_FirmwareVersion,
        m_FirmwareTimestamp, 0, m_UpdateStatus, Definitions::Timestamp::DateTimeUTCNow(), m_LeftGloveID,
        m_RightGloveID);
}
} // namespace Dongles
} // namespace Devices
} // namespace HubraLite
