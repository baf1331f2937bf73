/*
 * Carries out pair and unpair commands addressed to the device service as small state machines. A
 * stage either finishes the command or installs its successor through _SetNextStep and returns
 * Repeat. Pair goes from Function to one of the two dongle stages, then to SendPairCommand and
 * WaitForPairCommand; Unpair has only a sending and a waiting stage. The radio work is left to a
 * second, inner command queued on the glove, whose result becomes the result of the outer one.
 */
#include "HubraLite/Devices/Advertisements/ServicePairing.h"

#include "HubraLite/Devices/Advertisements/AdvertisedGlove.h"
#include "HubraLite/Devices/Dongles/Dongle.h"
#include "HubraLite/Devices/Gloves/BaseGlove.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Devices
{
using Advertisements::AdvertisedGlove;
using Definitions::PairedState;
using Definitions::Side;

DeviceService::Pair::Pair(std::shared_ptr<Command::Pair> command, DeviceService* service)
    : CommandStep(std::move(command), service)
{
    _SetNextStep(nullptr, [this] { return Function(); });
}

YieldInstruction* DeviceService::Pair::Create(const std::shared_ptr<ICommand>& command, DeviceService* service)
{
    return Command::CreateStep<Pair>(command, service);
}

// Installs the given member function as the next stage. Repeat keeps this step alive so that the
// new stage gets called; the caller must return this value directly.
YieldInstruction::StepResult DeviceService::Pair::Next(StepResult (Pair::*step)())
{
    _SetNextStep(nullptr, [this, step] { return (this->*step)(); });
    return StepResult::Repeat;
}

AdvertisedGlove* DeviceService::Pair::FindAdvertisedGlove() const
{
    const int index = m_Owner->FindAdvertisedGlove(m_Command->GetGloveID());
    return index < 0 ? nullptr : m_Owner->GetAdvertisedGloves()[index].get();
}

// Looks at the slot alone; both callers test family and sighting first. A slot counts as free when
// its stored id matches no glove the service knows, so an id left for an unknown glove does not
// block pairing. A glove that is neither left nor right has no slot to collide with.
bool DeviceService::Pair::IsSlotFree(const AdvertisedGlove& glove, const Dongles::Dongle& dongle) const
{
    switch (glove.GetSide())
    {
    case Side::Left:
        return m_Owner->FindGlove(dongle.GetLeftGloveID()) < 0;
    case Side::Right:
        return m_Owner->FindGlove(dongle.GetRightGloveID()) < 0;
    default:
        return true;
    }
}

YieldInstruction::StepResult DeviceService::Pair::Function()
{
    const AdvertisedGlove* glove = FindAdvertisedGlove();
    // A glove that is known but in another paired state fails here, before a dongle is considered.
    if (glove == nullptr || glove->GetPairedState() != PairedState::Advertising)
    {
        return FinishCommand(CommandResult::Failed);
    }
    return m_Command->HasDongleID() ? Next(&Pair::VerifySpecifiedDongle) : Next(&Pair::AutoFindAvailableDongle);
}

YieldInstruction::StepResult DeviceService::Pair::VerifySpecifiedDongle()
{
    const AdvertisedGlove* glove = FindAdvertisedGlove();
    const int index = m_Owner->FindDongle(m_Command->GetDongleID());
    if (glove == nullptr || index < 0)
    {
        return FinishCommand(CommandResult::Failed);
    }
    const Dongles::Dongle& dongle = *m_Owner->GetDongles()[index];
    if (!glove->CheckPairingCompatibility(dongle.GetFamily()))
    {
        return FinishCommand(CommandResult::Failed);
    }
    if (!glove->HasBeenSeenByDongle(dongle.GetID()))
    {
        KalvoSDK::Log::Error("VerifySpecifiedDongle",
                             "Could not pair glove {} to donge {}, advertisement has not been detected by this dongle",
                             glove->GetID(), dongle.GetID());
        return FinishCommand(CommandResult::Failed);
    }
    if (!IsSlotFree(*glove, dongle))
    {
        return FinishCommand(CommandResult::Failed);
    }
    // Only the id is carried to the next stage, because the dongle reference is valid just for
    // this call.
    m_DongleID = dongle.GetID();
    return Next(&Pair::SendPairCommand);
}

YieldInstruction::StepResult DeviceService::Pair::AutoFindAvailableDongle()
{
    const AdvertisedGlove* glove = FindAdvertisedGlove();
    if (glove == nullptr)
    {
        return FinishCommand(CommandResult::Failed);
    }
    // The first dongle that passes the three tests wins, so the order of GetDongles decides
    // between several candidates.
    for (const auto& dongle : m_Owner->GetDongles())
    {
        if (glove->CheckPairingCompatibility(dongle->GetFamily()) && glove->HasBeenSeenByDongle(dongle->GetID()) &&
            IsSlotFree(*glove, *dongle))
        {
            m_DongleID = dongle->GetID();
            return Next(&Pair::SendPairCommand);
        }
    }
    return FinishCommand(CommandResult::Failed);
}

YieldInstruction::StepResult DeviceService::Pair::SendPairCommand()
{
    AdvertisedGlove* glove = FindAdvertisedGlove();
    if (glove == nullptr)
    {
        return FinishCommand(CommandResult::Failed);
    }
    // The inner command names the dongle chosen by the earlier stage, even when the outer command
    // had none. It is shared with the glove's queue so that the waiting stage can poll it.
    m_InnerCommand = std::make_shared<Command::Pair>(glove->GetID(), m_DongleID);
    glove->EnqueueCommand(m_InnerCommand);
    return Next(&Pair::WaitForPairCommand);
}

YieldInstruction::StepResult DeviceService::Pair::WaitForPairCommand()
{
    if (!m_InnerCommand->IsFinished())
    {
        return StepResult::Repeat;
    }
    return FinishCommand(m_InnerCommand->GetResult());
}

DeviceService::Unpair::Unpair(std::shared_ptr<Command::Unpair> command, DeviceService* service)
    : CommandStep(std::move(command), service)
{
    _SetNextStep(nullptr, [this] { return Function(); });
}

YieldInstruction* DeviceService::Unpair::Create(const std::shared_ptr<ICommand>& command, DeviceService* service)
{
    return Command::CreateStep<Unpair>(command, service);
}

YieldInstruction::StepResult DeviceService::Unpair::Function()
{
    const int gloveIndex = m_Owner->FindGlove(m_Command->GetGloveID());
    if (gloveIndex < 0)
    {
        return FinishCommand(CommandResult::Failed);
    }
    Gloves::BaseGlove& glove = *m_Owner->GetGloves()[gloveIndex];
    // The dongle comes from the glove's present state, not from the command.
    const uint32_t dongleId = glove.GetDongleID();
    if (m_Owner->FindDongle(dongleId) < 0)
    {
        return FinishCommand(CommandResult::Failed);
    }
    m_InnerCommand = std::make_shared<Command::Unpair>(glove.GetID(), dongleId);
    glove.EnqueueCommand(m_InnerCommand);
    _SetNextStep(nullptr, [this] { return WaitForCommand(); });
    return StepResult::Repeat;
}

YieldInstruction::StepResult DeviceService::Unpair::WaitForCommand()
{
    // No time limit applies at this level: the outer command stays open until the inner one
    // finishes.
    if (!m_InnerCommand->IsFinished())
    {
        return StepResult::Repeat;
    }
    return FinishCommand(m_InnerCommand->GetResult());
}
} // namespace Devices
} // namespace HubraLite
