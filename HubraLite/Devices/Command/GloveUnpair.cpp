/*
 * Carries out an unpair as a chain of short steps, each naming its successor with _SetNextStep
 * unless it repeats or finishes the command. The sensor stop cycles through start, wait and finish
 * until the bridge accepts it, then hands over to TryUnpair, where gloves without those sensors
 * begin. The two requests count their tries separately, so refused stops do not use up unpair
 * tries.
 */
#include "HubraLite/Devices/Command/GloveUnpair.h"

#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Devices/Command/WorkerThread.h"
#include "HubraLite/Devices/LibraryBridge/ILibraryBridge.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Devices
{
namespace Command
{
namespace
{
// The lines with magnetic fingertip sensors, whose sensor board must stop
// before the glove unpairs.
bool HasMagneticSensors(Definitions::DeviceFamilyType family)
{
    return Definitions::IsMagneticFamily(family);
}
} // namespace

GloveUnpair::GloveUnpair(std::shared_ptr<Unpair> command, Device* glove) : CommandStep(std::move(command), glove)
{
    if (HasMagneticSensors(m_Owner->GetFamily()))
    {
        _SetNextStep(nullptr, [this] { return SetRunningStart(); });
    }
    else
    {
        _SetNextStep(nullptr, [this] { return TryUnpair(); });
    }
}

GloveUnpair::~GloveUnpair()
{
    JoinWorker();
}

YieldInstruction* GloveUnpair::Create(const std::shared_ptr<ICommand>& command, Device* glove)
{
    return CreateStep<GloveUnpair>(command, glove);
}

void GloveUnpair::JoinWorker()
{
    if (m_Worker.joinable())
    {
        m_Worker.join();
    }
}

YieldInstruction::StepResult GloveUnpair::SetRunningStart()
{
    // Checked on entry, so the tenth refusal raises the count to 10, one more pause passes, and
    // only then does the command end Failed.
    if (m_StopAttempts >= s_MaxAttempts)
    {
        KalvoSDK::Log::Error("SetRunningStart", "Sensor running max retries reached for: {} - {}",
                             m_Command->GetGloveID(), m_Command->GetDongleID());
        return FinishCommand(CommandResult::Failed);
    }
    LibraryBridge::ILibraryBridge* bridge = m_Owner->GetBridge();
    const uint32_t gloveId = m_Command->GetGloveID();
    // Must precede the thread start: set afterwards, it could overwrite a fast worker's clear and
    // leave SetRunningWait repeating forever.
    m_Busy.store(true, std::memory_order_release);
    const bool started = StartWorkerThread(
        m_Worker, s_WorkerThreadName,
        [this, bridge, gloveId] {
            // A null bridge counts as a refusal and is retried like one.
            m_WorkerResult = bridge != nullptr && bridge->LumarSetRunning(gloveId, false);
            m_Busy.store(false, std::memory_order_release);
        },
        "SetRunningStart", "The sensor stop thread");
    // A thread that cannot start ends the command at once, without using the remaining tries.
    if (!started)
    {
        m_Busy.store(false, std::memory_order_release);
        return FinishCommand(CommandResult::Failed);
    }
    _SetNextStep(nullptr, [this] { return SetRunningWait(); });
    return StepResult::Continue;
}

YieldInstruction::StepResult GloveUnpair::SetRunningWait()
{
    if (m_Busy.load(std::memory_order_acquire))
    {
        return StepResult::Repeat;
    }
    // The result is already stored, so this waits only for the thread to exit and leaves m_Worker
    // free for another try.
    JoinWorker();
    _SetNextStep(nullptr, [this] { return SetRunningFinish(); });
    return StepResult::Continue;
}

YieldInstruction::StepResult GloveUnpair::SetRunningFinish()
{
    if (m_WorkerResult)
    {
        _SetNextStep(nullptr, [this] { return TryUnpair(); });
        return StepResult::Continue;
    }
    ++m_StopAttempts;
    _SetNextStep(new WaitForSeconds(s_RetryDelaySeconds), [this] { return SetRunningStart(); });
    return StepResult::Yield;
}

YieldInstruction::StepResult GloveUnpair::TryUnpair()
{
    if (m_UnpairAttempts >= s_MaxAttempts)
    {
        return FinishCommand(CommandResult::Failed);
    }
    // Unlike the sensor stop, this request runs directly on the thread advancing the step.
    LibraryBridge::ILibraryBridge* bridge = m_Owner->GetBridge();
    if (bridge != nullptr && bridge->Unpair(m_Command->GetGloveID(), m_Command->GetDongleID()))
    {
        return FinishCommand(CommandResult::Succeeded);
    }
    ++m_UnpairAttempts;
    _SetNextStep(new WaitForSeconds(s_RetryDelaySeconds), [this] { return TryUnpair(); });
    return StepResult::Yield;
}
} // namespace Command
} // namespace Devices
} // namespace HubraLite
