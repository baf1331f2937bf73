/*
 * Carries sensor samples from library records to a published frame, and keeps the glove's
 * vibration and data-rate figures beside them. A record handler fills the working sample and
 * QueueWorkingSample puts it in the queue; on a tick, ProcessGloveData asks the pacing whether a
 * frame is due, takes a sample and lets UpdateGloveData write it into the frame. That raises the
 * new-data flag, which SentNewGloveData lowers once the frame is handed out. SetSampleAndFrame has
 * to come before the first queued sample, because the later steps use both objects directly. Rate
 * windows are closed by ProcessDatarate, which Update does not call.
 */
#include "HubraLite/Devices/Gloves/BaseGlove.h"

#include <algorithm>

#include <utility>
#include <vector>

#include "HubraLite/Definitions/Time.h"
#include "HubraLite/Definitions/Timestamp.h"
#include "HubraLite/Definitions/Utils.h"
#include "HubraLite/Devices/Command/GloveUnpair.h"
#include "HubraLite/Devices/DataFiltering/CreepCompensation.h"
#include "HubraLite/Devices/Gloves/Tarvi/TarviSampleAssembly.h"
#include "HubraLite/Devices/LibraryData/FlexData.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Devices
{
namespace Gloves
{
using Definitions::DeviceFamilyType;

BaseGlove::BaseGlove(ICommandQueueRunner* commandRunner,
                     LibraryBridge::ILibraryBridge* bridge,
                     const Definitions::GloveIdentity& identity)
    : Device(commandRunner,
             bridge,
             identity.id,
             identity.serialNumber,
             identity.family,
             Definitions::DeviceClassType::Glove,
             identity.hasHaptics)
    , m_DongleID(identity.dongleId)
    , m_Side(identity.side)
{
    // Registered for gloves without haptics too; the step itself then fails the command.
    AddStep<SetHaptics>();
    AddStep<Command::GloveUnpair>();
}

BaseGlove::~BaseGlove() = default;

void BaseGlove::SetSampleAndFrame(std::unique_ptr<Definitions::GloveSensorData> workingSample,
                                  std::unique_ptr<Definitions::Glove> gloveData)
{
    m_WorkingSample = std::move(workingSample);
    m_GloveData = std::move(gloveData);
}

void BaseGlove::Update(float deltaSeconds)
{
    // Counting stops once the hold time is reached, so an idle glove's counter stays just past it.
    // With ticks of 0.04 s it goes 0, 0.04, 0.08, 0.12 and then rests.
    if (m_SecondsSinceSample < s_StreamingHoldSeconds)
    {
        m_SecondsSinceSample += deltaSeconds;
    }
    // Commands come first, so levels stored by a SetHaptics step in this tick are already there
    // for the haptics pass below.
    ProcessCommands(deltaSeconds);
    ProcessGloveData(deltaSeconds);
    ProcessHaptics(deltaSeconds);
    PostUpdate(deltaSeconds);
}

std::unique_ptr<Definitions::Glove> BaseGlove::GetGloveData() const
{
    if (m_GloveData == nullptr)
    {
        return nullptr;
    }
    return std::make_unique<Definitions::Glove>(*m_GloveData);
}

std::unique_ptr<Definitions::GloveLandscapeData> BaseGlove::GetGloveLandscapeData() const
{
    return std::make_unique<Definitions::GloveLandscapeData>(
        m_ID, Definitions::DeviceClassType::Glove, m_Family, m_Side, m_HasHaptics, Definitions::PairedState::Paired,
        m_DongleID, m_BoardRevision, m_FirmwareVersion, m_FirmwareTimestamp, m_UpdateStatus, m_BatteryPercentage,
        m_TransmissionStrength, std::vector<Definitions::IMUCalibrationInfo>(),
        Definitions::Timestamp::DateTimeUTCNow(), false);
}

double BaseGlove::GetSecondsUntilNextDuty() const
{
    // Each duty can only shorten the wait: the result is the earliest of the base device's, the
    // pacing's and the haptics' moments.
    double until = Device::GetSecondsUntilNextDuty();
    // Paced: the next output moment, while a sample waits for it or may be
    // waiting in the service's inbox (moments without one pass at the next
    // tick). Unpaced gloves show a sample on the tick that brought it.
    if (GetTargetFramerateHz() > 0.0f && (!m_Samples.IsEmpty() || IsStreaming()))
    {
        until = std::min(until, m_Pacing.GetSecondsUntilDue());
    }
    if (m_HasHaptics)
    {
        until = std::min(until, m_Haptics.GetSecondsUntilDue());
    }
    return until;
}

bool BaseGlove::IsStreaming() const
{
    // The counter starts at the hold time, so a new glove does not count as streaming before its
    // first sample.
    return m_SecondsSinceSample < s_StreamingHoldSeconds && GetTargetFramerateHz() > 0.0f;
}

void BaseGlove::SentNewGloveData()
{
    // The flag makes a frame count as sent once, even if this is called again before the next
    // frame.
    if (m_HasNewData)
    {
        m_HasNewData = false;
        m_Datarate.CountSent();
    }
}

bool BaseGlove::ApplyIMUData(const LibraryData::IMUData* /*record*/)
{
    return false;
}

bool BaseGlove::ApplyFlexData(const LibraryData::FlexData* /*record*/)
{
    return false;
}

bool BaseGlove::ApplyLumarData(const LibraryData::LumarData* /*record*/)
{
    return false;
}

bool BaseGlove::ApplyBatteryData(const LibraryData::BatteryData* /*record*/)
{
    return false;
}

bool BaseGlove::ApplyRhoData(const LibraryData::RhoData* /*record*/)
{
    return false;
}

bool BaseGlove::ApplyHapticCapabilitiesData(const LibraryData::HapticCapabilitiesData* /*record*/)
{
    return false;
}

void BaseGlove::QueueWorkingSample(std::chrono::system_clock::time_point receivedTime)
{
    m_Datarate.CountReceived();
    // Restarts the hold time, which makes a paced glove count as streaming again.
    m_SecondsSinceSample = 0.0;
    m_WorkingSample->SetDataReceivedTime(receivedTime);
    // The working sample stays with the glove, so values that the next record does not write carry
    // over into the next queued sample.
    m_Samples.Push(*m_WorkingSample);
}

bool BaseGlove::ApplyFlexRecord(const LibraryData::FlexData* record,
                                Definitions::TarviGloveSensorData& sample,
                                DataFiltering::Tarvi::CreepCompensation* creepCompensation)
{
    // The values go into the passed sample, but QueueWorkingSample queues the glove's own working
    // sample, so a line has to pass that same object. A rejected record leaves the received count
    // and the streaming hold untouched.
    if (record == nullptr || !TarviSampleAssembly::CopyFlexValues(*record, sample))
    {
        return false;
    }
    if (creepCompensation != nullptr)
    {
        // Has to happen before queuing, since later changes to the working sample do not reach the
        // queued copy.
        creepCompensation->Compensate(&sample);
    }
    QueueWorkingSample(record->GetReceivedTime());
    return true;
}

void BaseGlove::ProcessGloveData(float deltaSeconds)
{
    GloveOutputPacing::OutputMoment moment;
    std::chrono::system_clock::time_point firstSample;
    // The oldest waiting sample's time is handed to the pacing only when the queue holds one;
    // otherwise the pacing gets null.
    const bool queued = m_Samples.GetOldestReceivedTime(firstSample);
    GloveOutputPacing::TickTime now(&Definitions::Time::GetPreciseSystemTime);
    if (!m_Pacing.AdvanceToSample(deltaSeconds, GetTargetFramerateHz(), now, moment, queued ? &firstSample : nullptr))
    {
        return;
    }

    GloveSampleQueue::SamplePtr sample;
    if (moment.IsPaced())
    {
        float ageMs = 0.0f;
        sample = m_Samples.TakeForOutput(moment.time, moment.GetSelectionLimitMs(), &ageMs);
        // An output moment without a suitable sample produces no frame: the previous frame stays
        // published and no age enters the delay average.
        if (sample == nullptr)
        {
            return;
        }
        m_Pacing.AddShownSampleAge(moment, ageMs);
    }
    else
    {
        // Without a grid the freshest data is the right data for "now".
        sample = m_Samples.TakeNewest();
        if (sample == nullptr)
        {
            return;
        }
    }

    if (UpdateGloveData(sample.get()))
    {
        // Only raised here, never lowered: if the last frame was not handed out yet, the new one
        // replaces it and the two count as one sent frame.
        m_HasNewData = true;
        // The frame carries the output moment's time, not the time its sample was received.
        m_GloveData->SetGeneratedTime(moment.time);
    }
    // The sample goes back to the queue object even when the frame did not change.
    m_Samples.Recycle(std::move(sample));
}

void BaseGlove::ProcessHaptics(float deltaSeconds)
{
    if (!m_HasHaptics)
    {
        return;
    }
    m_Haptics.Process(deltaSeconds, m_Bridge, m_ID);
}

void BaseGlove::ProcessDatarate(float windowSeconds)
{
    GloveDatarate::Report report;
    // A window without samples logs nothing, leaves the signal strength as it was and skips
    // OnProcessDatarate.
    if (!m_Datarate.EndWindow(windowSeconds, report))
    {
        return;
    }
    const std::string dongleText = Definitions::Utils::IDToHexString(m_DongleID);
    const std::string gloveText = Definitions::Utils::IDToHexString(m_ID);
    KalvoSDK::Log::Info("Devices Datarate",
                        "Dongle {} - Glove {}: Datarate in {:.3f} hz, Datarate out {:.3f} hz, {:.3f}% of data is "
                        "discarded",
                        dongleText, gloveText, report.rateInHz, report.rateOutHz, report.discardedPercentage);

    // The strength is a share of the target rate, so it needs a rate above 0.
    if (GetTargetFramerateHz() > 0.0f)
    {
        KalvoSDK::Log::Info("Devices Datarate",
                            "Dongle {} - Glove {}: Average frame duration: {:.3f}ms, average data delay: {:.3f}ms",
                            dongleText, gloveText, m_Pacing.GetAverageFrameIntervalMs(),
                            m_Pacing.GetAverageDataDelayMs());
        CalculateSignalStrength(report.rateOutHz);
    }
    OnProcessDatarate(windowSeconds);
}

void BaseGlove::CalculateSignalStrength(float rateOutHz)
{
    // The first window is skipped for wired gloves as well, so until the second one the strength
    // keeps its earlier value, initially s_NoTransmissionStrength.
    if (m_Datarate.TakeFirstWindow())
    {
        return;
    }
    m_TransmissionStrength = GloveDatarate::ComputeSignalStrength(rateOutHz, GetTargetFramerateHz(), GetIsWired());
}

BaseGlove::SetHaptics::SetHaptics(std::shared_ptr<Command::SetHaptics> command, BaseGlove* glove)
    : CommandStep(std::move(command), glove)
{
    _SetNextStep(nullptr, [this] { return Function(); });
}

YieldInstruction::StepResult BaseGlove::SetHaptics::Function()
{
    if (!m_Owner->m_HasHaptics)
    {
        return FinishCommand(CommandResult::Failed);
    }
    // Stored clamped, so a repeat of the same out-of-range (or NaN) request
    // counts as unchanged and the bridge only ever sees levels in [0, 1].
    m_Owner->m_Haptics.Set({m_Command->GetThumb(), m_Command->GetIndex(), m_Command->GetMiddle(),
                            m_Command->GetRing(), m_Command->GetPinky()});
    // Success means the levels are stored; the command does not wait for the bridge to send them.
    return FinishCommand(CommandResult::Succeeded);
}
} // namespace Gloves
} // namespace Devices
} // namespace HubraLite
