/*
 * Keeps the device entries of one landscape in two maps keyed by id, one for dongles and one for
 * gloves, each owning its entries. Copies never share entries: Clone and copy assignment go
 * through the copy constructor, and Merge duplicates each entry it takes over. The add functions
 * take ownership of a raw pointer and replace what was held under the same id, and Merge uses
 * them, so the other landscape wins where ids collide. Replacing or removing an entry destroys it,
 * along with the validity of pointers to it.
 */
#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"

#include <utility>

#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Definitions
{
// The two versions arrive by value and are moved into the members, so the parameters must not be
// read once the initialiser list has run.
DongleLandscapeData::DongleLandscapeData(uint32_t id,
                                         DeviceClassType classType,
                                         DeviceFamilyType familyType,
                                         bool isHaptics,
                                         Version hardwareVersion,
                                         Version firmwareVersion,
                                         Timestamp firmwareTimestamp,
                                         int32_t channel,
                                         DeviceUpdateStatus updateStatus,
                                         Timestamp lastSeen,
                                         uint32_t leftGloveID,
                                         uint32_t rightGloveID)
    : m_ID(id),
      m_ClassType(classType),
      m_FamilyType(familyType),
      m_IsHaptics(isHaptics),
      m_HardwareVersion(std::move(hardwareVersion)),
      m_FirmwareVersion(std::move(firmwareVersion)),
      m_FirmwareTimestamp(firmwareTimestamp),
      m_Channel(channel),
      m_UpdateStatus(updateStatus),
      m_LastSeen(lastSeen),
      m_LeftGloveID(leftGloveID),
      m_RightGloveID(rightGloveID)
{
}

GloveLandscapeData::GloveLandscapeData(uint32_t id,
                                       DeviceClassType classType,
                                       DeviceFamilyType familyType,
                                       Side side,
                                       bool isHaptics,
                                       PairedState pairedState,
                                       uint32_t dongleID,
                                       Version hardwareVersion,
                                       Version firmwareVersion,
                                       Timestamp firmwareTimestamp,
                                       DeviceUpdateStatus updateStatus,
                                       uint32_t batteryPercentage,
                                       int32_t transmissionStrength,
                                       std::vector<IMUCalibrationInfo> imuCalibrationInfo,
                                       Timestamp lastSeen,
                                       bool excluded)
    : m_ID(id),
      m_ClassType(classType),
      m_FamilyType(familyType),
      m_Side(side),
      m_IsHaptics(isHaptics),
      m_PairedState(pairedState),
      m_DongleID(dongleID),
      m_HardwareVersion(std::move(hardwareVersion)),
      m_FirmwareVersion(std::move(firmwareVersion)),
      m_FirmwareTimestamp(firmwareTimestamp),
      m_UpdateStatus(updateStatus),
      m_BatteryPercentage(batteryPercentage),
      m_TransmissionStrength(transmissionStrength),
      m_ImuCalibrationInfo(std::move(imuCalibrationInfo)),
      m_LastSeen(lastSeen),
      m_Excluded(excluded)
{
}

// The entry has id 0 and AddGlove files by id, so of two such entries added to one landscape only
// the second would remain.
GloveLandscapeData GloveLandscapeData::CreateEmpty()
{
    return GloveLandscapeData(0,
                              DeviceClassType::Unknown,
                              DeviceFamilyType::Unknown,
                              Side::Invalid,
                              false,
                              PairedState::Unknown,
                              0,
                              Version(),
                              Version(),
                              Timestamp(),
                              DeviceUpdateStatus::None,
                              0,
                              0,
                              {},
                              Timestamp(),
                              false);
}

DeviceLandscape::DeviceLandscape(std::string id) : GenericLandscape(std::move(id)) {}

// The maps hold unique_ptr values, which cannot be copied, so each entry is duplicated by hand
// after the base part has been copied.
DeviceLandscape::DeviceLandscape(const DeviceLandscape& other) : GenericLandscape(other)
{
    for (const auto& [id, dongle] : other.m_Dongles)
    {
        // A null entry is left out, so the copy can hold fewer ids than its source.
        if (dongle)
        {
            m_Dongles.emplace(id, std::make_unique<DongleLandscapeData>(*dongle));
        }
    }
    for (const auto& [id, glove] : other.m_Gloves)
    {
        if (glove)
        {
            m_Gloves.emplace(id, std::make_unique<GloveLandscapeData>(*glove));
        }
    }
}

DeviceLandscape& DeviceLandscape::operator=(const DeviceLandscape& other)
{
    if (this != &other)
    {
        // The complete copy is made before this landscape changes, so an allocation that throws
        // leaves the old content in place. The finished copy is then moved in.
        DeviceLandscape copy(other);
        *this = std::move(copy);
    }
    return *this;
}

DeviceLandscape* DeviceLandscape::Clone() const
{
    return new DeviceLandscape(*this);
}

void DeviceLandscape::AddDongle(DongleLandscapeData* dongle)
{
    if (dongle == nullptr)
    {
        KalvoSDK::Log::Error("DeviceLandscape", "AddDongle was given no dongle entry; ignored");
        return;
    }
    // From here the entry has an owner, so it is freed even if the insertion throws. The caller
    // must not delete it in either case.
    std::unique_ptr<DongleLandscapeData> entry(dongle);
    const uint32_t id = entry->GetID();
    // Unlike emplace, this overwrites: if id 7 is already held, the old entry is destroyed and the
    // new one takes its place.
    m_Dongles.insert_or_assign(id, std::move(entry));
}

void DeviceLandscape::AddGlove(GloveLandscapeData* glove)
{
    if (glove == nullptr)
    {
        KalvoSDK::Log::Error("DeviceLandscape", "AddGlove was given no glove entry; ignored");
        return;
    }
    std::unique_ptr<GloveLandscapeData> entry(glove);
    const uint32_t id = entry->GetID();
    m_Gloves.insert_or_assign(id, std::move(entry));
}

void DeviceLandscape::RemoveDongle(uint32_t id)
{
    // An unknown id changes nothing. Gloves that name this dongle stay in their own map.
    m_Dongles.erase(id);
}

void DeviceLandscape::RemoveGlove(uint32_t id)
{
    m_Gloves.erase(id);
}

// The landscape keeps ownership. The pointer is good until the entry is removed, replaced through
// AddGlove or Merge, or the landscape is assigned to or destroyed.
const GloveLandscapeData* DeviceLandscape::GetGloveLandscapeDataPtr(uint32_t id) const
{
    const auto found = m_Gloves.find(id);
    return found == m_Gloves.end() ? nullptr : found->second.get();
}

void DeviceLandscape::Merge(const DeviceLandscape& other)
{
    // Merging a landscape into itself would swap every entry for an equal copy and invalidate
    // pointers handed out earlier, with no gain.
    if (&other == this)
    {
        return;
    }
    // Only the two maps are merged; the base part of this landscape stays as it is. With gloves 1
    // and 2 here and 2 and 3 in the other, the result is 1 from here, and 2 and 3 from the other.
    for (const auto& [id, dongle] : other.m_Dongles)
    {
        if (dongle)
        {
            AddDongle(new DongleLandscapeData(*dongle));
        }
    }
    for (const auto& [id, glove] : other.m_Gloves)
    {
        if (glove)
        {
            // AddGlove takes ownership, so it must be given a fresh copy; passing the other
            // landscape's own pointer would give the entry two owners.
            AddGlove(new GloveLandscapeData(*glove));
        }
    }
}
} // namespace Definitions
} // namespace HubraLite

