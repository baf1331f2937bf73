/*
 * Connects a net device's remote requests to the local device and calibration services. Device
 * commands are queued as they come, while a calibration request is first turned into the command
 * of its kind. EnqueueCalibrationCommand returns the command it queued, and once that has
 * finished, GetNumberOfSteps or GetStepData takes the typed answer out of it. Nothing here waits
 * for a command or keeps one.
 */
#include "HubraLite/InterHubra/LocalServiceRequests.h"

#include <string>
#include <utility>

#include "HubraLite/Calibration/CalibrationService.h"
#include "HubraLite/Calibration/Command/CalibrationCommands.h"
#include "HubraLite/Devices/DeviceService.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace InterHubra
{

// The switch has no default, which lets the compiler warn when a new enumerator lacks a name. A
// value without a case gets the general name after the switch.
const char* RemoteCalibrationRequestName(IRemoteCalibrationRequests::Request request)
{
    using Request = IRemoteCalibrationRequests::Request;
    switch (request)
    {
    case Request::Start:
        return "CalibrationStart";
    case Request::Stop:
        return "CalibrationStop";
    case Request::Finish:
        return "CalibrationFinish";
    case Request::GetNumberOfSteps:
        return "CalibrationGetNumberOfSteps";
    case Request::GetStepData:
        return "CalibrationGetStepData";
    case Request::StartStep:
        return "CalibrationStartStep";
    }
    return "Calibration";
}

// A null command is dropped without a log line, and the caller does not learn whether the service
// accepted a command.
void DeviceServiceRequests::EnqueueDeviceCommand(std::shared_ptr<ICommand> command)
{
    if (command != nullptr)
    {
        m_Service.EnqueueCommand(std::move(command));
    }
}

// Only GetStepData and StartStep use stepIndex: StartStep for glove 7 and step 2 becomes
// CalibrationStartStep(7, 2), while Finish ignores the step.
std::shared_ptr<ICommand> CalibrationServiceRequests::EnqueueCalibrationCommand(Request request, uint32_t gloveID,
                                                                                uint32_t stepIndex)
{
    namespace CalibrationCommand = Calibration::Command;
    std::shared_ptr<ICommand> command;
    switch (request)
    {
    case Request::Start:
        command = std::make_shared<CalibrationCommand::CalibrationStart>(gloveID);
        break;
    case Request::Stop:
        command = std::make_shared<CalibrationCommand::CalibrationStop>(gloveID);
        break;
    case Request::Finish:
        command = std::make_shared<CalibrationCommand::CalibrationFinish>(gloveID);
        break;
    case Request::GetNumberOfSteps:
        command = std::make_shared<CalibrationCommand::CalibrationGetNumberOfSteps>(gloveID);
        break;
    case Request::GetStepData:
        command = std::make_shared<CalibrationCommand::CalibrationGetStepData>(gloveID, stepIndex);
        break;
    case Request::StartStep:
        command = std::make_shared<CalibrationCommand::CalibrationStartStep>(gloveID, stepIndex);
        break;
    }
    // Only a request without a case above gets here. Null tells the caller that nothing was
    // queued, unlike a refused command, which still comes back as an object.
    if (command == nullptr)
    {
        KalvoSDK::Log::Error("EnqueueCalibrationCommand", "Remote calibration request {} is not known",
                             static_cast<int>(request));
        return nullptr;
    }
    // A refused command (the service does not run) is already finished
    // Failed, which the net device answers as a failure.
    m_Service.EnqueueCommand(command);
    // The pointer was not moved into the queue, as EnqueueDeviceCommand does, because the caller
    // needs this same object to read the answer.
    return command;
}

// The command's dynamic type decides; another kind gives false and leaves steps untouched. Whether
// the command has finished is not checked, so the caller asks only after that.
bool CalibrationServiceRequests::GetNumberOfSteps(const ICommand& command, uint32_t& steps) const
{
    const auto* answered = dynamic_cast<const Calibration::Command::CalibrationGetNumberOfSteps*>(&command);
    if (answered == nullptr)
    {
        return false;
    }
    steps = answered->GetNumberOfSteps();
    return true;
}

bool CalibrationServiceRequests::GetStepData(const ICommand& command,
                                             Definitions::Calibration::CalibrationStepData& step) const
{
    // A CalibrationStart, for example, gives null here, and step keeps its old content.
    const auto* answered = dynamic_cast<const Calibration::Command::CalibrationGetStepData*>(&command);
    if (answered == nullptr)
    {
        return false;
    }
    step = answered->GetStepData();
    return true;
}

void CalibrationServiceRequests::CloneAndAddGloveData(const Definitions::Glove* glove)
{
    m_Service.CloneAndAddGloveData(glove);
}
} // namespace InterHubra
} // namespace HubraLite
