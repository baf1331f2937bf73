/*
 * Collects the records of a magnetic glove into a working sample and solves them into fingertip
 * positions and rotations when a frame is updated. The matrix of one chosen sensor closes a round
 * and queues the sample; UpdateGloveData later runs the matrices through the sensor filters, which
 * are replaced as a set whenever valid rho values arrive. Evaluations and failures are counted on
 * the way and judged once per data-rate window. The second half is the InitGlove step, a chain of
 * small functions that each name their successor, with blocking bridge calls moved to worker
 * threads and polled through busy flags.
 */
#include "HubraLite/Devices/Gloves/Veldra/VeldraGlove.h"

#include <utility>

#include <glm/gtc/constants.hpp>

#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/Utils.h"
#include "HubraLite/Devices/Command/InitGloveTiming.h"
#include "HubraLite/Devices/Command/WorkerThread.h"
#include "HubraLite/Devices/DataFiltering/SensorFilter.h"
#include "HubraLite/Devices/LibraryBridge/ILibraryBridge.h"
#include "HubraLite/Devices/LibraryData/BatteryData.h"
#include "HubraLite/Devices/LibraryData/HapticCapabilitiesData.h"
#include "HubraLite/Devices/LibraryData/IMUData.h"
#include "HubraLite/Devices/LibraryData/LumarData.h"
#include "HubraLite/Devices/LibraryData/RhoData.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Devices
{
namespace Gloves
{
using Definitions::DeviceFamilyType;
using Definitions::Side;

// 145 degrees about Z; the right glove's 35 degrees complete it to a half turn.
const glm::quat s_VeldraImuOffsetLeft = glm::angleAxis(2.5307274f, glm::vec3(0.0f, 0.0f, 1.0f));
const glm::quat s_VeldraImuOffsetRight = glm::angleAxis(0.61086524f, glm::vec3(0.0f, 0.0f, 1.0f));
// A half turn about Z followed by one about X amounts to a half turn about Y.
const glm::quat s_VeldraProImuOffsetLeft = glm::angleAxis(glm::pi<float>(), glm::vec3(1.0f, 0.0f, 0.0f)) *
                                           glm::angleAxis(glm::pi<float>(), glm::vec3(0.0f, 0.0f, 1.0f));
// Built from the left offset, so it must stay defined after it: namespace-scope objects of one
// source file are initialised from top to bottom. A further -90 degrees about Y leaves a quarter
// turn of +90 degrees about Y.
const glm::quat s_VeldraProImuOffsetRight =
    s_VeldraProImuOffsetLeft * glm::angleAxis(-1.5707964f, glm::vec3(0.0f, 1.0f, 0.0f));

namespace
{
// The battery phases, in millivolts.
constexpr float s_FullPhaseStart = 3800.0f;
constexpr float s_MainPhaseStart = 3500.0f;
constexpr float s_LowPhaseStart = 3200.0f;
// Exactly the distance between neighbouring phase starts, so the phases join without a jump: 3500
// mV gives 10 % and 3800 mV gives 80 %. The top phase reaches 100 % at 4100 mV.
constexpr float s_PhaseWidth = 300.0f;

// Works on a copy, so the caller's identity keeps its haptics flag.
Definitions::GloveIdentity WithoutHaptics(const Definitions::GloveIdentity& identity)
{
    Definitions::GloveIdentity copy = identity;
    copy.hasHaptics = false;
    return copy;
}

std::string Decimal(uint32_t value)
{
    return std::to_string(value);
}
} // namespace

VeldraGlove::VeldraGlove(ICommandQueueRunner* commandRunner,
                         LibraryBridge::ILibraryBridge* bridge,
                         const Definitions::GloveIdentity& identity)
    : BaseGlove(commandRunner, bridge, WithoutHaptics(identity))
    , m_ImuConverter(std::make_unique<Math::CoordinateSystem::Converter>(s_ImuAxes, Math::CoordinateSystem::s_Hubra))
{
    auto sample = std::make_unique<Definitions::VeldraGloveSensorData>();
    m_Sample = sample.get();
    SetSampleAndFrame(std::move(sample),
                      std::make_unique<Definitions::Glove>(Definitions::GloveInfo(identity.id, identity.side, identity.family),
                                                           new Definitions::LumarGloveRaw()));

    // Stands in until the glove reports its own rho values through ApplyRhoData.
    const float rho = Definitions::IsProfessionalMagneticFamily(m_Family) ? s_DefaultVeldraProCalibratedRho
                                                                          : s_DefaultVeldraCalibratedRho;
    std::array<float, s_SensorCount> values;
    values.fill(rho);
    CreateSensorFilters(values);

    m_BatteryPercentage = s_NoBatteryReading;
    // The step is registered before the command it carries out is queued.
    AddStep<InitGlove>();
    QueueInitGlove();
}

// Defined here because the header only forward-declares SensorFilter, and destroying the unique
// pointers needs the complete type.
VeldraGlove::~VeldraGlove() = default;

// Replaces all filters at once, so no filter object outlives a change of rho. The family and side
// must already be set, since both go into each filter.
void VeldraGlove::CreateSensorFilters(const std::array<float, s_SensorCount>& rho)
{
    m_SensorFilters.clear();
    m_SensorFilters.reserve(s_SensorCount);
    for (size_t index = 0; index < s_SensorCount; ++index)
    {
        m_SensorFilters.push_back(std::make_unique<DataFiltering::Lumar::SensorFilter>(
            static_cast<int>(index), GetSide(), m_Family, s_SensorAxes, s_CalibratedDistance, rho[index]));
    }
}

void VeldraGlove::QueueInitGlove()
{
    EnqueueCommand(std::make_shared<Command::InitGlove>(m_ID));
}

float VeldraGlove::GetSensorRho(size_t sensorIndex) const
{
    // An index out of range gives 0, which cannot be mistaken for a real value: both defaults are
    // nonzero and ApplyRhoData refuses 0.
    return sensorIndex < m_SensorFilters.size() ? m_SensorFilters[sensorIndex]->GetRho() : 0.0f;
}

uint32_t VeldraGlove::GetLastFingerSensorIndex() const
{
    if (m_Family == DeviceFamilyType::Veldra)
    {
        return 0;
    }
    // Any family other than Veldra is treated as a professional one here.
    return GetSide() == Side::Right ? 1 : 4;
}

bool VeldraGlove::ApplyLumarData(const LibraryData::LumarData* record)
{
    if (record == nullptr)
    {
        return false;
    }
    m_Sample->SetSensorMatrix(record->GetSensorIndex(), record->GetData());
    // On a right VeldraPro glove, for example, matrices 0, 2, 3 and 4 are only stored and matrix 1
    // queues the sample. A round in which the closing matrix is lost queues nothing.
    if (record->GetSensorIndex() != GetLastFingerSensorIndex())
    {
        return true;
    }
    // The sample carries the receive time of the matrix that completed it.
    QueueWorkingSample(record->GetReceivedTime());
    return true;
}

bool VeldraGlove::ApplyIMUData(const LibraryData::IMUData* record)
{
    if (record == nullptr)
    {
        return false;
    }
    const auto& values = record->GetValues();
    if (values.size() != 1)
    {
        KalvoSDK::Log::Warn("ApplyIMUData", "IMU count should be {}, it is {}", 1, values.size());
        return false;
    }
    // Conversion comes first and the mounting offset is multiplied on the right, which turns about
    // the IMU's own axes. Quaternion products do not commute, so swapping the factors would give
    // another orientation. A side other than Left takes the right glove's offset.
    glm::quat orientation = m_ImuConverter->ConvertRotation(values[0]);
    const bool left = GetSide() == Side::Left;
    if (m_Family == DeviceFamilyType::Veldra)
    {
        orientation = orientation * (left ? s_VeldraImuOffsetLeft : s_VeldraImuOffsetRight);
    }
    else
    {
        orientation = orientation * (left ? s_VeldraProImuOffsetLeft : s_VeldraProImuOffsetRight);
    }
    m_Sample->SetImu(orientation);
    return true;
}

// Interpolates linearly within the phase the voltage falls in: 3950 mV gives 90, 3650 mV gives 45
// and 3350 mV gives 5. The critical flag is both input and output: the marker value sets it, a
// reading above 3500 mV clears it, and anything at or below 3500 mV leaves it as it was.
uint32_t VeldraGlove::EstimateBatteryPercentage(uint16_t millivolts, bool& criticalPhase)
{
    // Must be tested before the voltage phases, where 65535 would count as a full battery and be
    // capped to 100.
    if (millivolts == s_CriticalBatteryValue)
    {
        criticalPhase = true;
        return 0;
    }
    const float v = static_cast<float>(millivolts);
    float p = 0.0f;
    if (v > s_FullPhaseStart)
    {
        criticalPhase = false;
        p = (v - s_FullPhaseStart) / s_PhaseWidth * 20.0f + 80.0f;
    }
    else if (v > s_MainPhaseStart)
    {
        criticalPhase = false;
        p = (v - s_MainPhaseStart) / s_PhaseWidth * 70.0f + 10.0f;
    }
    else if (v > s_LowPhaseStart)
    {
        p = (v - s_LowPhaseStart) / s_PhaseWidth * 10.0f;
    }
    // A reading above 4100 mV overshoots: 4200 mV works out at about 106.7.
    if (p > 100.0f)
    {
        return 100;
    }
    // The fraction is cut off, so 3229 mV (about 0.97) already counts as empty. It then gives 418,
    // or 0 while the critical flag is still set.
    const uint32_t percentage = p > 0.0f ? static_cast<uint32_t>(p) : 0u;
    if (percentage == 0 && !criticalPhase)
    {
        return s_EmptyBatteryPercentage;
    }
    return percentage;
}

bool VeldraGlove::ApplyBatteryData(const LibraryData::BatteryData* record)
{
    if (record == nullptr)
    {
        return false;
    }
    const uint16_t value = record->GetData();
    // Saved before the estimate updates the flag, so entering the critical phase is logged once
    // and not again for each further critical record.
    const bool wasCritical = m_CriticalBattery;
    m_BatteryPercentage = EstimateBatteryPercentage(value, m_CriticalBattery);
    if (value == s_CriticalBatteryValue)
    {
        if (!wasCritical)
        {
            KalvoSDK::Log::Info("ApplyBatteryData", "Lumar Critical Battery phase {}", m_ID);
        }
    }
    else if (static_cast<float>(value) <= s_LowPhaseStart)
    {
        KalvoSDK::Log::Info("ApplyBatteryData", "Lumar Battery phase DEAD {}  {} {}", 0.0f, value, m_ID);
    }
    return true;
}

bool VeldraGlove::ApplyRhoData(const LibraryData::RhoData* record)
{
    if (record == nullptr)
    {
        return false;
    }
    const auto& values = record->GetValues();
    if (values.size() < s_SensorCount)
    {
        KalvoSDK::Log::Error("ApplyRhoData", "Received {} Rho values, expected {}.", values.size(), s_SensorCount);
        return false;
    }
    // Gathered and checked in full before any filter is touched, so a refused record leaves the
    // current filters working. Values beyond the fifth are ignored.
    std::array<float, s_SensorCount> rho;
    for (size_t index = 0; index < s_SensorCount; ++index)
    {
        if (values[index] == 0.0f)
        {
            KalvoSDK::Log::Error("ApplyRhoData", "Received invalid Rho value of 0.");
            return false;
        }
        rho[index] = values[index];
    }
    CreateSensorFilters(rho);
    return true;
}

bool VeldraGlove::ApplyHapticCapabilitiesData(const LibraryData::HapticCapabilitiesData* record)
{
    if (record == nullptr)
    {
        return false;
    }
    // Only bit 1 counts: capabilities of 0x03 mean motors, 0x01 means none.
    const bool motors = (static_cast<uint8_t>(record->GetHapticCapabilities()) & s_HapticMotorsBit) != 0;
    const bool hapticModule =
        m_Family == DeviceFamilyType::VeldraProHaptics || m_Family == DeviceFamilyType::VeldraProPrecisionHaptics;
    // Either mismatch is logged and ends without haptics, because both the motors and a haptic
    // family are required below. A sensor-only family without motors also ends without haptics,
    // but with no warning.
    if (motors != hapticModule)
    {
        const std::string gloveText = Definitions::Utils::IDToHexString(m_ID);
        if (hapticModule)
        {
            KalvoSDK::Log::Warn("Haptic sensor mismatch",
                                "Glove {}: Haptic sensor module using sensor only glove, haptics will be unavailable",
                                gloveText);
        }
        else
        {
            KalvoSDK::Log::Warn("Haptic sensor mismatch",
                                "Glove {}: Sensor module using haptic sensor glove, haptics will be unavailable",
                                gloveText);
        }
    }
    m_HasHaptics = motors && hapticModule;
    return true;
}

bool VeldraGlove::UpdateGloveData(const Definitions::GloveSensorData* sample)
{
    Definitions::Glove* frame = GetFrame();
    // The types are checked first because the casts below rely on them; on refusal neither the
    // frame nor the statistics change.
    if (sample == nullptr || sample->GetType() != Definitions::VeldraGloveSensorData::s_Type || frame == nullptr ||
        frame->GetRaw() == nullptr || frame->GetRaw()->GetType() != Definitions::GloveRawType::LumarGloveRaw)
    {
        return false;
    }
    const auto& veldraSample = static_cast<const Definitions::VeldraGloveSensorData&>(*sample);
    auto& raw = static_cast<Definitions::LumarGloveRaw&>(*frame->GetRaw());
    raw.SetImu(veldraSample.GetImu());

    const auto& matrices = veldraSample.GetSensorMatrices();
    for (size_t index = 0; index < matrices.size() && index < m_SensorFilters.size(); ++index)
    {
        // Counted per sensor and not per frame, so a full sample adds five.
        ++m_SensorEvaluations;
        glm::vec3 position;
        glm::quat rotation;
        // Position and rotation are uninitialised until the filter succeeds. After a failure they
        // are not used, and the raw data gets no update for this sensor.
        if (m_SensorFilters[index]->Evaluate(matrices[index], position, rotation))
        {
            raw.UpdateSensorData(static_cast<uint32_t>(index), position, rotation);
        }
        else if (m_SensorErrors[index] < UINT16_MAX)
        {
            ++m_SensorErrors[index];
        }
    }
    return true;
}

void VeldraGlove::SetDongleID(uint32_t dongleId)
{
    // Compared before the base takes over the new ID. Setting the same dongle again keeps the
    // battery reading and does not restart the sensors.
    if (dongleId != GetDongleID())
    {
        m_BatteryPercentage = s_NoBatteryReading;
        QueueInitGlove();
    }
    BaseGlove::SetDongleID(dongleId);
}

bool VeldraGlove::FinishFirmwareUpdate()
{
    // A glove back from its update starts its sensors again.
    if (!BaseGlove::FinishFirmwareUpdate())
    {
        return false;
    }
    QueueInitGlove();
    return true;
}

// The window's length is not needed, as errors are measured against evaluations and not against
// time.
void VeldraGlove::OnProcessDatarate(float /*windowSeconds*/)
{
    LogSensorErrors();
}

void VeldraGlove::LogSensorErrors()
{
    // Avoids a division by zero. An error is only ever counted after its evaluation, so there are
    // no errors to clear either.
    if (m_SensorEvaluations == 0)
    {
        return;
    }
    // Five counters of at most 65535 add up to 327675, well within 32 bits.
    uint32_t errors = 0;
    for (const uint16_t count : m_SensorErrors)
    {
        errors += count;
    }
    if (errors != 0)
    {
        const float percentage = static_cast<float>(errors) / static_cast<float>(m_SensorEvaluations) * 100.0f;
        // With 600 evaluations, 60 errors are exactly 10 % and are logged; 59 are not.
        if (percentage >= s_ErrorPercentageToLog)
        {
            KalvoSDK::Log::Warn("Lumar error rate",
                                "Dongle {} - Glove {}: Error percentage {}%, Errors per sensor [{}, {}, {}, {}, {}]",
                                Definitions::Utils::IDToHexString(GetDongleID()),
                                Definitions::Utils::IDToHexString(m_ID), percentage, m_SensorErrors[0],
                                m_SensorErrors[1], m_SensorErrors[2], m_SensorErrors[3], m_SensorErrors[4]);
        }
        // Cleared even when the share was too small to log, so that errors do not add up over
        // several windows.
        m_SensorErrors.fill(0);
    }
    m_SensorEvaluations = 0;
}

// The InitGlove step.

VeldraGlove::InitGlove::InitGlove(std::shared_ptr<Command::InitGlove> command, VeldraGlove* glove)
    : CommandStep(std::move(command), glove)
    , m_RetryDelaySeconds(Command::GetInitGloveTiming().retryDelaySeconds)
    , m_MaxAttempts(Command::GetInitGloveTiming().maxAttempts)
    , m_Bridge(glove->GetBridge())
    , m_GloveID(m_Command->GetGloveID())
{
    // The command has by now been moved into the base, which is why the glove ID above is read
    // through m_Command and not through the parameter.
    _SetNextStep(nullptr, [this] { return Function(); });
}

VeldraGlove::InitGlove::~InitGlove()
{
    // Both workers use this object's members, and destroying a thread that is still joinable ends
    // the program. The join may block until a running bridge call returns.
    JoinWorkers();
}

YieldInstruction* VeldraGlove::InitGlove::Create(const std::shared_ptr<ICommand>& command, Device* device)
{
    return Command::CreateStep<InitGlove>(command, static_cast<VeldraGlove*>(device));
}

void VeldraGlove::InitGlove::JoinWorkers()
{
    // False for a worker that was never started or that its wait step has already joined.
    if (m_SensorEnabledThread.joinable())
    {
        m_SensorEnabledThread.join();
    }
    if (m_RunningThread.joinable())
    {
        m_RunningThread.join();
    }
}

// Callers raise their attempt counter first, and the limit is checked when the step is entered
// again. With a limit of 3, three failed tries are each followed by a pause, and the fourth entry
// fails the command.
YieldInstruction::StepResult VeldraGlove::InitGlove::RetryAfterPause(Step step)
{
    _SetNextStep(new WaitForSeconds(m_RetryDelaySeconds), std::move(step));
    return StepResult::Yield;
}

YieldInstruction::StepResult VeldraGlove::InitGlove::Function()
{
    m_SensorEnabledAttempts = 0;
    m_RunningAttempts = 0;
    m_RhoAttempts = 0;
    m_HapticCapabilitiesAttempts = 0;
    // The professional lines go through rho, then haptic capabilities, then the sensor start; the
    // others go directly to the sensor start.
    if (Definitions::IsProfessionalMagneticFamily(m_Owner->GetFamily()))
    {
        _SetNextStep(nullptr, [this] { return RequestRho(); });
    }
    else
    {
        _SetNextStep(nullptr, [this] { return SetSensorEnabledStart(); });
    }
    return StepResult::Continue;
}

YieldInstruction::StepResult VeldraGlove::InitGlove::RequestRho()
{
    if (m_RhoAttempts >= m_MaxAttempts)
    {
        return FinishCommand(CommandResult::Failed);
    }
    // Success means the bridge accepted the request; the step moves on without waiting for the
    // values. A missing bridge counts as a failed try, so the command ends as failed once the
    // attempts are used up.
    if (m_Bridge != nullptr && m_Bridge->LumarRequestRho(m_GloveID))
    {
        _SetNextStep(nullptr, [this] { return RequestHapticCapabilities(); });
        return StepResult::Continue;
    }
    ++m_RhoAttempts;
    return RetryAfterPause([this] { return RequestRho(); });
}

YieldInstruction::StepResult VeldraGlove::InitGlove::RequestHapticCapabilities()
{
    if (m_HapticCapabilitiesAttempts >= m_MaxAttempts)
    {
        return FinishCommand(CommandResult::Failed);
    }
    // Reached only after the rho request was accepted, and counted separately, so earlier rho
    // retries do not use up these attempts.
    if (m_Bridge != nullptr && m_Bridge->RequestGloveHapticCapabilities(m_GloveID))
    {
        _SetNextStep(nullptr, [this] { return SetSensorEnabledStart(); });
        return StepResult::Continue;
    }
    ++m_HapticCapabilitiesAttempts;
    return RetryAfterPause([this] { return RequestHapticCapabilities(); });
}

YieldInstruction::StepResult VeldraGlove::InitGlove::SetSensorEnabledStart()
{
    if (m_SensorEnabledAttempts >= m_MaxAttempts)
    {
        KalvoSDK::Log::Error("SetSensorEnabledStart", "Sensor enabled max retries reached for: {} - {}",
                             Decimal(m_Owner->GetID()), Decimal(m_Owner->GetDongleID()));
        return FinishCommand(CommandResult::Failed);
    }
    // Set before the thread starts. Set afterwards, it could overwrite the worker's own clearing
    // of the flag, and the wait step would repeat forever.
    m_SensorEnabledBusy.store(true, std::memory_order_release);
    if (!Command::StartWorkerThread(m_SensorEnabledThread, s_WorkerThreadName, [this] { SetSensorEnabledFunction(); },
                                    "SetSensorEnabledStart", "The sensor start-up thread"))
    {
        // No worker will clear the flag, so it is reset here. A thread that cannot be started
        // fails the command at once, without a retry.
        m_SensorEnabledBusy.store(false, std::memory_order_release);
        return FinishCommand(CommandResult::Failed);
    }
    _SetNextStep(nullptr, [this] { return SetSensorEnabledWait(); });
    return StepResult::Continue;
}

void VeldraGlove::InitGlove::SetSensorEnabledFunction()
{
    m_SensorEnabledResult =
        m_Bridge != nullptr && m_Bridge->LumarSetSensorEnabled(m_GloveID, true, true, true, true, true);
    // Must stay the last access to the members: the release store publishes the plain result
    // written above to the thread that reads the flag with acquire.
    m_SensorEnabledBusy.store(false, std::memory_order_release);
}

YieldInstruction::StepResult VeldraGlove::InitGlove::SetSensorEnabledWait()
{
    // Polls instead of joining straight away, so the device service thread is not held up by the
    // blocking bridge call.
    if (m_SensorEnabledBusy.load(std::memory_order_acquire))
    {
        return StepResult::Repeat;
    }
    // The worker has finished its call, so this returns almost at once. The join is still needed,
    // because a retry assigns a new thread to this member and that requires it not to be joinable.
    m_SensorEnabledThread.join();
    _SetNextStep(nullptr, [this] { return SetSensorEnabledFinish(); });
    return StepResult::Continue;
}

YieldInstruction::StepResult VeldraGlove::InitGlove::SetSensorEnabledFinish()
{
    if (m_SensorEnabledResult)
    {
        _SetNextStep(nullptr, [this] { return SetRunningStart(); });
        return StepResult::Continue;
    }
    ++m_SensorEnabledAttempts;
    // Goes back to the start step, which checks the limit and launches a new worker.
    return RetryAfterPause([this] { return SetSensorEnabledStart(); });
}

// Entered only after enabling the sensors has succeeded; a failure from here on repeats the
// running request alone.
YieldInstruction::StepResult VeldraGlove::InitGlove::SetRunningStart()
{
    if (m_RunningAttempts >= m_MaxAttempts)
    {
        KalvoSDK::Log::Error("SetRunningStart", "Sensor running max retries reached for: {} - {}",
                             Decimal(m_Owner->GetID()), Decimal(m_Owner->GetDongleID()));
        return FinishCommand(CommandResult::Failed);
    }
    // Same order as for the enable worker: flag first, then the thread.
    m_RunningBusy.store(true, std::memory_order_release);
    if (!Command::StartWorkerThread(m_RunningThread, s_WorkerThreadName, [this] { SetRunningFunction(); },
                                    "SetRunningStart",
                                    "The sensor start-up thread"))
    {
        m_RunningBusy.store(false, std::memory_order_release);
        return FinishCommand(CommandResult::Failed);
    }
    _SetNextStep(nullptr, [this] { return SetRunningWait(); });
    return StepResult::Continue;
}

void VeldraGlove::InitGlove::SetRunningFunction()
{
    // The result is written before the flag is released, so the device service thread never reads
    // it half done.
    m_RunningResult = m_Bridge != nullptr && m_Bridge->LumarSetRunning(m_GloveID, true);
    m_RunningBusy.store(false, std::memory_order_release);
}

YieldInstruction::StepResult VeldraGlove::InitGlove::SetRunningWait()
{
    if (m_RunningBusy.load(std::memory_order_acquire))
    {
        return StepResult::Repeat;
    }
    // Leaves the thread member free for a retry and for the destructor's joinable check.
    m_RunningThread.join();
    _SetNextStep(nullptr, [this] { return SetRunningFinish(); });
    return StepResult::Continue;
}

YieldInstruction::StepResult VeldraGlove::InitGlove::SetRunningFinish()
{
    // Read after the join, so the worker can no longer be writing it.
    if (m_RunningResult)
    {
        _SetNextStep(nullptr, [this] { return Finish(); });
        return StepResult::Continue;
    }
    ++m_RunningAttempts;
    return RetryAfterPause([this] { return SetRunningStart(); });
}

YieldInstruction::StepResult VeldraGlove::InitGlove::Finish()
{
    // The only successful end of the chain: both worker calls returned true and, on the
    // professional lines, both requests were accepted.
    return FinishCommand(CommandResult::Succeeded);
}
} // namespace Gloves
} // namespace Devices
} // namespace HubraLite
