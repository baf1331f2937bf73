#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>

#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Definitions/Side.h"
#include "HubraLite/Devices/Command/CommandStep.h"
#include "HubraLite/Devices/Command/PairingCommands.h"
#include "HubraLite/Devices/Device.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryData
{
class Advertisement;
}

namespace Advertisements
{
// A glove that dongles hear advertising itself but that is not connected:
// which dongles heard it and when, and the pair request a dongle accepted for
// it. A pair request that did not lead to a connection is dropped once the
// glove keeps advertising to that dongle; a glove not heard for 31 seconds
// has expired.
//
// Threads: owned by the device service and used on its thread only (apart
// from the inherited EnqueueCommand); no lock.
class AdvertisedGlove final : public Device
{
public:
    using SteadyTime = std::chrono::steady_clock::time_point;

    // A pair request accepted this long ago is dropped when the glove still
    // advertises to that dongle.
    static constexpr std::chrono::nanoseconds s_PairAttemptTimeout{100999999};
    // Not heard for longer than this: expired.
    static constexpr std::chrono::nanoseconds s_ExpiryTime{30999999999};

    // From the first advertisement of the glove (source bridge, ids, family,
    // side, haptics and firmware version); advertising, not paired.
    AdvertisedGlove(ICommandQueueRunner* commandRunner, const LibraryData::Advertisement& record);
    ~AdvertisedGlove() override;

    // A dongle reported the glove now.
    void SeenByDongle(uint32_t dongleId);
    bool HasBeenSeenByDongle(uint32_t dongleId) const;
    bool IsExpired() const;
    // Commands, and the moment the glove expires.
    double GetSecondsUntilNextDuty() const override;
    // A dongle accepted a pair request for the glove now.
    void SetPairAttempt(uint32_t dongleId);

    Definitions::Side GetSide() const { return m_Side; }
    Definitions::PairedState GetPairedState() const { return m_PairedState; }
    uint32_t GetPairAttemptDongleID() const { return m_PairAttemptDongleID; }

    // True when the glove's family can pair with a dongle of the given family.
    bool CheckPairingCompatibility(Definitions::DeviceFamilyType dongleFamily) const;

    // The glove's entry of the device landscape.
    std::unique_ptr<Definitions::GloveLandscapeData> GetGloveLandscapeData() const;

    // The step of a Pair command on the advertised glove: sends the pair
    // request to the command's dongle through the source bridge, at most ten
    // times, 0.1 seconds apart.
    class Pair final : public Command::CommandStep<Command::Pair, AdvertisedGlove>
    {
    public:
        static constexpr uint32_t s_MaxAttempts = 10;
        static constexpr double s_RetryDelaySeconds = 0.1;

        Pair(std::shared_ptr<Command::Pair> command, AdvertisedGlove* glove);
        static YieldInstruction* Create(const std::shared_ptr<ICommand>& command, AdvertisedGlove* glove);

    private:
        StepResult TryPair();

        uint32_t m_Attempts = 0;
    };

private:
    uint32_t m_PairAttemptDongleID = 0;
    Definitions::PairedState m_PairedState = Definitions::PairedState::Advertising;
    const Definitions::Side m_Side;
    SteadyTime m_PairAttemptTime;
    SteadyTime m_LastSeen;
    std::map<uint32_t, SteadyTime> m_SeenBy;
};
} // namespace Advertisements
} // namespace Devices
} // namespace HubraLite
