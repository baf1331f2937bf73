// The net device's remote requests: each server-form command becomes a
// command of the local device or calibration service, and the client gets the
// outcome as the response to its call. Also the three recording requests,
// served from the recording store.
#include <chrono>
#include <memory>
#include <utility>

#include "HubraLite/Broroutine.h"
#include "HubraLite/Definitions/Timestamp.h"
#include "HubraLite/Devices/Command/DeviceCommands.h"
#include "HubraLite/InterHubra/Command/InterHubraCommands.h"
#include "HubraLite/InterHubra/InterHubraNetDevice.h"
#include "HubraLite/InterHubra/InterHubraPorts.h"
#include "HubraLite/InterHubra/InterHubraService.h"
#include "SDKBase/Log.h"
#include "linux/Clock.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace InterHubra
{
namespace Log = KalvoSDK::Log;
namespace Clock = KalvoSDK::PlatformSpecific::Clock;
namespace IHCommand = Command;
namespace DeviceCommand = Devices::Command;
using Brotocol::BrotoMessage;
using CalibrationRequest = IRemoteCalibrationRequests::Request;
using StepResult = YieldInstruction::StepResult;

// The part every request step shares: the server-form command it serves (the
// queue keeps it alive too), the net device that runs it, and the answer.
// Runs on the net device's network thread only.
class InterHubraNetDevice::RequestStep : public YieldInstruction
{
protected:
    RequestStep(const std::shared_ptr<ICommand>& command, InterHubraNetDevice* device)
        : m_Command(std::static_pointer_cast<IHCommand::BaseInterHubraCommand>(command)), m_Device(device)
    {
    }

    void Respond(std::unique_ptr<BrotoMessage> result)
    {
        m_Device->SendBrotoResponse(m_Command->GetRPCCallID(), m_Command->GetClientGuid(), std::move(result));
    }

    StepResult Refuse(const char* text)
    {
        Respond(std::make_unique<Brotocol::RPCError>(text));
        m_Command->Finish(CommandResult::Failed);
        return StepResult::Done;
    }

    InterHubraService* GetHostService() const { return m_Device->GetService(); }

    // A warning about the client's request, limited per client.
    template <typename... Args>
    void LogOutcome(const char* tag, fmt::format_string<Args...> format, Args&&... args)
    {
        m_Device->PeerLog().Warn(m_Command->GetClientGuid().g, static_cast<uint32_t>(PeerLogKind::RequestOutcome), tag,
                                 format, std::forward<Args>(args)...);
    }

    std::shared_ptr<IHCommand::BaseInterHubraCommand> m_Command;
    InterHubraNetDevice* m_Device;
};

// A request another local service carries out through an inner command:
// refused when the interhubra service is gone, else queued by Queue, and once
// the inner command ends answered by Finish. How long the inner command takes
// is the other service's affair (a capture step waits for the glove, a
// calibration's finish computes the profile, a firmware update uploads): while
// it runs, the client is acknowledged again every still-working interval, so
// that its wait for the answer, which counts from the latest acknowledgement,
// lasts as long as the request does. Network thread only.
class InterHubraNetDevice::ServiceRequestStep : public RequestStep
{
protected:
    ServiceRequestStep(const std::shared_ptr<ICommand>& command, InterHubraNetDevice* device)
        : RequestStep(command, device)
    {
        _SetNextStep(nullptr, [this] { return Start(); });
    }

    // Queues m_Inner through the service; ends the request or returns
    // WaitForInner().
    virtual StepResult Queue(InterHubraService& service) = 0;
    virtual StepResult Finish() = 0;

    StepResult WaitForInner()
    {
        m_StillWorkingAt = Clock::SteadyNow() + StillWorkingInterval();
        _SetNextStep(nullptr, [this] { return AwaitInner(); });
        return StepResult::Continue;
    }

    std::shared_ptr<ICommand> m_Inner;

private:
    // The options' interval; one that is no positive number gives the
    // default.
    std::chrono::steady_clock::duration StillWorkingInterval() const
    {
        const double seconds = m_Device->GetOptions().stillWorkingIntervalSeconds;
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(seconds > 0.0 ? seconds : InterHubraPeer::s_StillWorkingInterval));
    }

    StepResult AwaitInner()
    {
        if (m_Inner == nullptr || m_Inner->IsFinished())
        {
            _SetNextStep(nullptr, [this] { return Finish(); });
            return StepResult::Continue;
        }
        const auto now = Clock::SteadyNow();
        if (now >= m_StillWorkingAt)
        {
            m_Device->SendBrotoAcknowledgement(m_Command->GetRPCCallID(), m_Command->GetClientGuid());
            m_StillWorkingAt = now + StillWorkingInterval();
        }
        return StepResult::Repeat;
    }

    StepResult Start()
    {
        InterHubraService* service = GetHostService();
        if (service == nullptr)
        {
            return Refuse("No interhubra service.");
        }
        return Queue(*service);
    }

    std::chrono::steady_clock::time_point m_StillWorkingAt;
};

// A request the device service carries out. Without an answer (haptics) the
// request ends once the device command is queued.
class InterHubraNetDevice::DeviceRequestStep final : public ServiceRequestStep
{
public:
    using MakeInner = std::shared_ptr<ICommand> (*)(const IHCommand::BaseInterHubraCommand& command);
    using Answer = std::unique_ptr<BrotoMessage> (*)(const ICommand& inner);

    DeviceRequestStep(const std::shared_ptr<ICommand>& command, InterHubraNetDevice* device, MakeInner make,
                      Answer answer)
        : ServiceRequestStep(command, device), m_Make(make), m_Answer(answer)
    {
    }

private:
    StepResult Queue(InterHubraService& service) override
    {
        {
            // Held only while the command is queued: the service may go away
            // while the command runs, which then ends it Aborted.
            const auto devices = service.HoldDeviceService();
            if (!devices)
            {
                return Refuse("No device service.");
            }
            m_Inner = m_Make(*m_Command);
            devices->EnqueueDeviceCommand(m_Inner);
        }
        if (m_Answer == nullptr)
        {
            m_Command->Finish(CommandResult::Succeeded);
            return StepResult::Done;
        }
        return WaitForInner();
    }

    StepResult Finish() override
    {
        Respond(m_Answer(*m_Inner));
        m_Command->Finish(CommandResult::Succeeded);
        return StepResult::Done;
    }

    const MakeInner m_Make;
    const Answer m_Answer;
};

// A request the calibration service carries out.
class InterHubraNetDevice::CalibrationRequestStep final : public ServiceRequestStep
{
public:
    // The calibration service is null when it went away while the command
    // ran.
    using Answer = std::unique_ptr<BrotoMessage> (*)(const IRemoteCalibrationRequests* calibration,
                                                      const ICommand& inner);

    CalibrationRequestStep(const std::shared_ptr<ICommand>& command, InterHubraNetDevice* device,
                           CalibrationRequest request, uint32_t gloveID, uint32_t stepIndex, Answer answer)
        : ServiceRequestStep(command, device), m_Request(request), m_GloveID(gloveID), m_StepIndex(stepIndex),
          m_Answer(answer)
    {
    }

private:
    StepResult Queue(InterHubraService& service) override
    {
        {
            // Held only while the command is queued, as for the device
            // requests.
            const auto calibration = service.HoldCalibrationService();
            if (!calibration)
            {
                return Refuse("No calibration service.");
            }
            m_Inner = calibration->EnqueueCalibrationCommand(m_Request, m_GloveID, m_StepIndex);
        }
        if (m_Inner == nullptr)
        {
            return Refuse("No calibration service.");
        }
        return WaitForInner();
    }

    StepResult Finish() override
    {
        InterHubraService* service = GetHostService();
        if (service == nullptr)
        {
            Respond(m_Answer(nullptr, *m_Inner));
        }
        else
        {
            const auto calibration = service->HoldCalibrationService();
            Respond(m_Answer(calibration.Get(), *m_Inner));
        }
        m_Command->Finish(CommandResult::Succeeded);
        return StepResult::Done;
    }

    const CalibrationRequest m_Request;
    const uint32_t m_GloveID;
    const uint32_t m_StepIndex;
    const Answer m_Answer;
};

namespace
{
bool Succeeded(const ICommand& command)
{
    return command.GetResult() == CommandResult::Succeeded;
}

std::unique_ptr<BrotoMessage> BoolAnswer(const ICommand& inner)
{
    return std::make_unique<Brotocol::RPCBool>(Succeeded(inner));
}

std::unique_ptr<BrotoMessage> FirmwareAnswer(const ICommand& inner)
{
    const auto* device = dynamic_cast<const DeviceCommand::BaseDeviceCommand*>(&inner);
    return std::make_unique<Brotocol::CommandResponse>(Succeeded(inner),
                                                       device != nullptr ? device->GetMessageResponse() : "");
}

std::unique_ptr<BrotoMessage> CalibrationBoolAnswer(const IRemoteCalibrationRequests*, const ICommand& inner)
{
    return BoolAnswer(inner);
}

std::unique_ptr<BrotoMessage> StepCountAnswer(const IRemoteCalibrationRequests* calibration, const ICommand& inner)
{
    uint32_t steps = 0;
    if (Succeeded(inner) && calibration != nullptr && calibration->GetNumberOfSteps(inner, steps))
    {
        return std::make_unique<Brotocol::RPCInt>(static_cast<int32_t>(steps));
    }
    return std::make_unique<Brotocol::RPCError>("Could not get number of steps.");
}

std::unique_ptr<BrotoMessage> StepDataAnswer(const IRemoteCalibrationRequests* calibration, const ICommand& inner)
{
    Definitions::Calibration::CalibrationStepData step(0, "Invalid", "", 0.0f);
    if (Succeeded(inner) && calibration != nullptr && calibration->GetStepData(inner, step))
    {
        return std::make_unique<Brotocol::GloveCalibrationStepData>(step);
    }
    return std::make_unique<Brotocol::RPCError>("Could not get step data.");
}

// The arguments of a calibration request, read from its server command.
using ArgumentOf = uint32_t (*)(const ICommand& command);

template <typename ServerCommand>
uint32_t GloveOf(const ICommand& command)
{
    return static_cast<const ServerCommand&>(command).GetGloveID();
}

template <typename ServerCommand>
uint32_t StepOf(const ICommand& command)
{
    return static_cast<const ServerCommand&>(command).GetStepIndex();
}

uint32_t NoStep(const ICommand&)
{
    return 0;
}

template <typename ServerCommand>
const ServerCommand& As(const IHCommand::BaseInterHubraCommand& command)
{
    return static_cast<const ServerCommand&>(command);
}
} // namespace

void InterHubraNetDevice::RegisterRequestFactories()
{
    // The device requests: the server command type, the device command it
    // becomes and the answer (none for the haptics signal).
    auto device = [this](uint32_t typeID, DeviceRequestStep::MakeInner make, DeviceRequestStep::Answer answer) {
        RegisterCommandFactory(typeID, [typeID, make, answer](const std::shared_ptr<ICommand>& command,
                                                               InterHubraPeer* peer) -> YieldInstruction* {
            if (command == nullptr || !command->IsTypeID(typeID))
            {
                return nullptr;
            }
            return new DeviceRequestStep(command, static_cast<InterHubraNetDevice*>(peer), make, answer);
        });
    };
    device(
        IHCommand::Pair::StaticTypeID(),
        [](const IHCommand::BaseInterHubraCommand& command) -> std::shared_ptr<ICommand> {
            const auto& pair = As<IHCommand::Pair>(command);
            return std::make_shared<DeviceCommand::Pair>(pair.GetGloveID(), pair.GetDongleID());
        },
        &BoolAnswer);
    device(
        IHCommand::Unpair::StaticTypeID(),
        [](const IHCommand::BaseInterHubraCommand& command) -> std::shared_ptr<ICommand> {
            return std::make_shared<DeviceCommand::Unpair>(As<IHCommand::Unpair>(command).GetGloveID());
        },
        &BoolAnswer);
    device(
        IHCommand::SetHaptics::StaticTypeID(),
        [](const IHCommand::BaseInterHubraCommand& command) -> std::shared_ptr<ICommand> {
            const auto& haptics = As<IHCommand::SetHaptics>(command);
            return std::make_shared<DeviceCommand::SetHaptics>(haptics.GetGloveID(), haptics.GetPowers());
        },
        nullptr);
    device(
        IHCommand::FirmwareUpdate::StaticTypeID(),
        [](const IHCommand::BaseInterHubraCommand& command) -> std::shared_ptr<ICommand> {
            const auto& update = As<IHCommand::FirmwareUpdate>(command);
            return std::make_shared<DeviceCommand::FirmwareUpdate>(update.GetDeviceID(), update.GetForceUpdate());
        },
        &FirmwareAnswer);

    // The calibration requests: the server command type, what it asks of the
    // calibration service and the answer.
    auto calibration = [this](uint32_t typeID, CalibrationRequest request, ArgumentOf glove, ArgumentOf step,
                              CalibrationRequestStep::Answer answer) {
        RegisterCommandFactory(typeID, [typeID, request, glove, step, answer](const std::shared_ptr<ICommand>& command,
                                                                              InterHubraPeer* peer) -> YieldInstruction* {
            if (command == nullptr || !command->IsTypeID(typeID))
            {
                return nullptr;
            }
            return new CalibrationRequestStep(command, static_cast<InterHubraNetDevice*>(peer), request,
                                              glove(*command), step(*command), answer);
        });
    };
    using namespace IHCommand;
    calibration(GloveCalibrationStart::StaticTypeID(), CalibrationRequest::Start, &GloveOf<GloveCalibrationStart>,
                &NoStep, &CalibrationBoolAnswer);
    calibration(GloveCalibrationStop::StaticTypeID(), CalibrationRequest::Stop, &GloveOf<GloveCalibrationStop>,
                &NoStep, &CalibrationBoolAnswer);
    calibration(GloveCalibrationFinish::StaticTypeID(), CalibrationRequest::Finish, &GloveOf<GloveCalibrationFinish>,
                &NoStep, &CalibrationBoolAnswer);
    calibration(GloveCalibrationGetNumberOfSteps::StaticTypeID(), CalibrationRequest::GetNumberOfSteps,
                &GloveOf<GloveCalibrationGetNumberOfSteps>, &NoStep, &StepCountAnswer);
    calibration(GloveCalibrationGetStepData::StaticTypeID(), CalibrationRequest::GetStepData,
                &GloveOf<GloveCalibrationGetStepData>, &StepOf<GloveCalibrationGetStepData>, &StepDataAnswer);
    calibration(GloveCalibrationStartStep::StaticTypeID(), CalibrationRequest::StartStep,
                &GloveOf<GloveCalibrationStartStep>, &StepOf<GloveCalibrationStartStep>, &CalibrationBoolAnswer);
}

// A recording request, served in one step under the recording lock (its
// response included).
class InterHubraNetDevice::RecordingStep final : public RequestStep
{
public:
    using Serve = StepResult (*)(RecordingStep& step, NetDeviceData& data);

    RecordingStep(const std::shared_ptr<ICommand>& command, InterHubraNetDevice* device, Serve serve)
        : RequestStep(command, device), m_Serve(serve)
    {
        _SetNextStep(nullptr, [this] { return Function(); });
    }

    StepResult Function()
    {
        NetDeviceData& data = m_Device->GetNetDeviceData();
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(data.GetMutex());
        return m_Serve(*this, data);
    }

    static StepResult Start(RecordingStep& step, NetDeviceData& data)
    {
        if (data.StartRecordingLocked())
        {
            step.LogOutcome("Function", "Inter Hubra already recording, clearing old one!");
        }
        step.m_Device->BeginRecordingTimeout(step.m_Command->GetClientGuid());
        const auto& command = static_cast<const IHCommand::StartInterHubraRecording&>(*step.m_Command);
        step.Respond(std::make_unique<Brotocol::ResultStartInterHubraRecording>(command.GetTimestamp()));
        step.m_Command->Finish(CommandResult::Succeeded);
        return StepResult::Done;
    }

    static StepResult Stop(RecordingStep& step, NetDeviceData& data)
    {
        if (!data.StopRecordingLocked())
        {
            step.LogOutcome("Function", "Inter Hubra not recording!");
        }
        step.m_Device->EndRecordingTimeout();
        const auto& command = static_cast<const IHCommand::StopInterHubraRecording&>(*step.m_Command);
        step.Respond(std::make_unique<Brotocol::ResultStopInterHubraRecording>(command.GetTimestamp()));
        step.m_Command->Finish(CommandResult::Succeeded);
        return StepResult::Done;
    }

    static StepResult GetFrame(RecordingStep& step, NetDeviceData& data)
    {
        const auto& command = static_cast<const IHCommand::GetInterHubraRecordingFrame&>(*step.m_Command);
        if (data.IsRecordingLocked())
        {
            step.LogOutcome("Function", "Attempted to fetch a recorded frame, not supported during recording!");
            return step.Refuse("Frame missing!");
        }
        const NetDeviceData::Frame* frame = data.FindRecordedFrameLocked(command.GetFrameID());
        if (frame == nullptr)
        {
            // A client asking for the frames after the last one it got, at
            // the end of its recording, learns there are none: no line.
            if (!data.IsPastRecordingLocked(command.GetFrameID()))
            {
                step.LogOutcome("Function", "Could not find recorded frame with frame id {}.", command.GetFrameID());
            }
            return step.Refuse("Frame missing!");
        }
        step.Respond(std::make_unique<Brotocol::InterHubraStreamMessage>(*frame));
        step.m_Command->Finish(CommandResult::Succeeded);
        return StepResult::Done;
    }

private:
    const Serve m_Serve;
};

void InterHubraNetDevice::RegisterRecordingFactories()
{
    auto recording = [this](uint32_t typeID, RecordingStep::Serve serve) {
        RegisterCommandFactory(
            typeID, [typeID, serve](const std::shared_ptr<ICommand>& command, InterHubraPeer* peer) -> YieldInstruction* {
                if (command == nullptr || !command->IsTypeID(typeID))
                {
                    return nullptr;
                }
                return new RecordingStep(command, static_cast<InterHubraNetDevice*>(peer), serve);
            });
    };
    recording(IHCommand::StartInterHubraRecording::StaticTypeID(), &RecordingStep::Start);
    recording(IHCommand::StopInterHubraRecording::StaticTypeID(), &RecordingStep::Stop);
    recording(IHCommand::GetInterHubraRecordingFrame::StaticTypeID(), &RecordingStep::GetFrame);
}
} // namespace InterHubra
} // namespace HubraLite
