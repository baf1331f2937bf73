#pragma once

#include <cstdint>
#include <memory>

#include "HubraLite/Devices/Command/CommandStep.h"
#include "HubraLite/Devices/Command/PairingCommands.h"
#include "HubraLite/Devices/DeviceService.h"

namespace HubraLite
{
namespace Devices
{
// The service's step of a Pair command: finds the advertised glove (state
// advertising), checks or chooses a dongle that heard it, is compatible and
// has the glove's side free, then hands a Pair for that dongle to the
// advertised glove and finishes with its result. Each stage takes one tick.
// Devices are kept by id and looked up again in each stage, so a device that
// goes away meanwhile fails the command instead of being used after deletion.
//
// Threads: the device service thread only; no lock.
class DeviceService::Pair final : public Command::CommandStep<Command::Pair, DeviceService>
{
public:
    Pair(std::shared_ptr<Command::Pair> command, DeviceService* service);
    static YieldInstruction* Create(const std::shared_ptr<ICommand>& command, DeviceService* service);

private:
    StepResult Function();
    StepResult VerifySpecifiedDongle();
    StepResult AutoFindAvailableDongle();
    StepResult SendPairCommand();
    StepResult WaitForPairCommand();

    Advertisements::AdvertisedGlove* FindAdvertisedGlove() const;
    // The dongle can take the glove: compatible family, has heard the glove,
    // and its slot on the glove's side holds no glove of this service.
    bool IsSlotFree(const Advertisements::AdvertisedGlove& glove, const Dongles::Dongle& dongle) const;
    StepResult Next(StepResult (Pair::*step)());

    uint32_t m_DongleID = 0;
    std::shared_ptr<Command::Pair> m_InnerCommand;
};

// The service's step of an Unpair command: hands an Unpair for the glove's
// current dongle to the glove and finishes with its result.
//
// Threads: the device service thread only; no lock.
class DeviceService::Unpair final : public Command::CommandStep<Command::Unpair, DeviceService>
{
public:
    Unpair(std::shared_ptr<Command::Unpair> command, DeviceService* service);
    static YieldInstruction* Create(const std::shared_ptr<ICommand>& command, DeviceService* service);

private:
    StepResult Function();
    StepResult WaitForCommand();

    std::shared_ptr<Command::Unpair> m_InnerCommand;
};
} // namespace Devices
} // namespace HubraLite
