/*
 * Represents a glove known from its advertisements, recording which dongles have seen it and when
 * it was last seen. Sightings reported through SeenByDongle push back its expiry and also release
 * a pairing attempt that has timed out. The Pair step asks the library bridge to pair, retrying
 * with a delay, and on success marks the glove as accepted by that dongle.
 */
#include "HubraLite/Devices/Advertisements/AdvertisedGlove.h"

#include <algorithm>

#include <array>

#include "HubraLite/Devices/LibraryBridge/ILibraryBridge.h"
#include "HubraLite/Devices/LibraryData/Advertisement.h"
#include "SDKBase/Log.h"
#include "linux/Clock.h"

namespace HubraLite
{
namespace Devices
{
namespace Advertisements
{
using Definitions::DeviceFamilyType;
using Definitions::PairedState;

namespace
{
// Families that pair with each other share a group; 0 pairs with nothing.
constexpr std::array<int, 10> s_PairingGroups = {
    0, // Unknown
    1, // Tarvi1
    2, // Tarvi2
    2, // TarviX
    3, // Tarvi3
    4, // Veldra
    4, // VeldraPro
    4, // VeldraProPrecision
    4, // VeldraProHaptics
    4, // VeldraProPrecisionHaptics
};

// The cast to unsigned turns a negative family into a large index, so one comparison rejects
// values outside the table at both ends. Such families get group 0.
int PairingGroup(DeviceFamilyType family)
{
    const auto index = static_cast<uint32_t>(family);
    return index < s_PairingGroups.size() ? s_PairingGroups[index] : 0;
}

// True for Unknown as well, which has a table entry although its group is 0. This separates
// families missing from the table from those that are listed but pair with nothing.
bool HasPairingGroup(DeviceFamilyType family)
{
    return static_cast<uint32_t>(family) < s_PairingGroups.size();
}

AdvertisedGlove::SteadyTime SteadyNow()
{
    return KalvoSDK::PlatformSpecific::Clock::SteadyNow();
}
} // namespace

AdvertisedGlove::AdvertisedGlove(ICommandQueueRunner* commandRunner, const LibraryData::Advertisement& record)
    : Device(commandRunner, record.GetSourceLibrary(), record.GetDeviceID(), 0, record.GetFamilyType(),
             Definitions::DeviceClassType::Glove, record.GetHaptics())
    , m_Side(record.GetSide())
    , m_LastSeen(SteadyNow())
{
    m_FirmwareVersion = record.GetFirmwareVersion();
    // The step is created through the device's factory when a Pair command arrives. The downcast
    // holds because the factory is registered on this very object.
    AddStepFactory(Command::Pair::StaticTypeID(), [](const std::shared_ptr<ICommand>& command, Device* device) {
        return Pair::Create(command, static_cast<AdvertisedGlove*>(device));
    });
}

AdvertisedGlove::~AdvertisedGlove() = default;

void AdvertisedGlove::SeenByDongle(uint32_t dongleId)
{
    const SteadyTime now = SteadyNow();
    // Only a sighting by the dongle that accepted the request can end the attempt, since a glove
    // that connected to it would no longer be advertising. Sightings by other dongles leave the
    // attempt pending.
    if (dongleId == m_PairAttemptDongleID && now - m_PairAttemptTime > s_PairAttemptTimeout)
    {
        // The accepted request did not lead to a connection: pairable again.
        m_PairAttemptDongleID = 0;
        m_PairedState = PairedState::Advertising;
    }
    m_LastSeen = now;
    m_SeenBy[dongleId] = m_LastSeen;
}

bool AdvertisedGlove::HasBeenSeenByDongle(uint32_t dongleId) const
{
    return m_SeenBy.count(dongleId) != 0;
}

bool AdvertisedGlove::IsExpired() const
{
    return SteadyNow() - m_LastSeen > s_ExpiryTime;
}

double AdvertisedGlove::GetSecondsUntilNextDuty() const
{
    // An overdue glove is clamped to zero, so the result is then at most a microsecond. The base
    // class duty is used when it comes sooner.
    const double untilExpiry = std::chrono::duration<double>(m_LastSeen + s_ExpiryTime - SteadyNow()).count();
    // Expired once strictly past the expiry time.
    return std::min(Device::GetSecondsUntilNextDuty(), std::max(untilExpiry, 0.0) + 1.0e-6);
}

void AdvertisedGlove::SetPairAttempt(uint32_t dongleId)
{
    m_PairAttemptDongleID = dongleId;
    m_PairedState = PairedState::PairRequestAccepted;
    m_PairAttemptTime = SteadyNow();
}

bool AdvertisedGlove::CheckPairingCompatibility(DeviceFamilyType dongleFamily) const
{
    // A family outside the table is logged as an error, while a listed family with group 0 is
    // refused silently below.
    if (!HasPairingGroup(m_Family))
    {
        KalvoSDK::Log::Error("CheckPairingCompatibility", "No compatibility for glove with type: {}", m_Family);
        return false;
    }
    const int gloveGroup = PairingGroup(m_Family);
    // The zero test is needed because two families of group 0 would otherwise compare equal and
    // count as compatible. TarviX and Tarvi2 share group 2 and match; Tarvi1 and Tarvi2 do not.
    return gloveGroup != 0 && gloveGroup == PairingGroup(dongleFamily);
}

std::unique_ptr<Definitions::GloveLandscapeData> AdvertisedGlove::GetGloveLandscapeData() const
{
    // Values an advertisement does not supply are filled with defaults, such as an empty version
    // and no calibration entries. The dongle id is that of the pending pairing attempt, or 0 after
    // a timeout.
    return std::make_unique<Definitions::GloveLandscapeData>(
        m_ID, Definitions::DeviceClassType::Glove, m_Family, m_Side, m_HasHaptics, m_PairedState,
        m_PairAttemptDongleID, Definitions::Version(), m_FirmwareVersion, Definitions::Timestamp(),
        Definitions::DeviceUpdateStatus::UpToDate, 0, 0, std::vector<Definitions::IMUCalibrationInfo>(),
        Definitions::Timestamp::DateTimeUTCNow(), false);
}

AdvertisedGlove::Pair::Pair(std::shared_ptr<Command::Pair> command, AdvertisedGlove* glove)
    : CommandStep(std::move(command), glove)
{
    _SetNextStep(nullptr, [this] { return TryPair(); });
}

YieldInstruction* AdvertisedGlove::Pair::Create(const std::shared_ptr<ICommand>& command, AdvertisedGlove* glove)
{
    return Command::CreateStep<Pair>(command, glove);
}

YieldInstruction::StepResult AdvertisedGlove::Pair::TryPair()
{
    // Checked on entry, so the last failed request still waits out its delay before the command
    // fails.
    if (m_Attempts >= s_MaxAttempts)
    {
        return FinishCommand(CommandResult::Failed);
    }
    LibraryBridge::ILibraryBridge* bridge = m_Owner->GetBridge();
    // A missing bridge counts as a failed attempt and is retried like a refused request, because
    // the bridge is fetched anew each time.
    if (bridge != nullptr && bridge->Pair(m_Command->GetGloveID(), m_Command->GetDongleID()))
    {
        // Recorded before the command finishes, so the glove already shows the accepted state when
        // success is reported. Success means the request was accepted, not that the glove has
        // connected.
        m_Owner->SetPairAttempt(m_Command->GetDongleID());
        return FinishCommand(CommandResult::Succeeded);
    }
    ++m_Attempts;
    _SetNextStep(new WaitForSeconds(s_RetryDelaySeconds), [this] { return TryPair(); });
    return StepResult::Yield;
}
} // namespace Advertisements
} // namespace Devices
} // namespace HubraLite
