#include "HubraLite/InterHubra/LocalServiceRequests.h"

#include <string>
#include <utility>

#include "HubraLite/Calibration/CalibrationService.h"
#include "HubraLite/Devices/DeviceService.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace InterHubra
{
namespace
{
// Stands for a calibration request that this build cannot carry out; it is
// finished Failed as soon as it is made and never queued.
class UnavailableCalibrationCommand final : public CommandType<UnavailableCalibrationCommand>
{
public:
    std::string GetTypeName() const override { return "UnavailableCalibrationCommand"; }
};
} // namespace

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

void DeviceServiceRequests::EnqueueDeviceCommand(std::shared_ptr<ICommand> command)
{
    if (command != nullptr)
    {
        m_Service.EnqueueCommand(std::move(command));
    }
}

std::shared_ptr<ICommand> CalibrationServiceRequests::EnqueueCalibrationCommand(Request request, uint32_t gloveID,
                                                                                uint32_t stepIndex)
{
    auto command = std::make_shared<UnavailableCalibrationCommand>();
    KalvoSDK::Log::Warn("EnqueueCalibrationCommand",
                        "Remote request {} for glove {} (step {}) refused: the calibration service offers no such "
                        "command",
                        RemoteCalibrationRequestName(request), gloveID, stepIndex);
    command->Finish(CommandResult::Failed);
    return command;
}

bool CalibrationServiceRequests::GetNumberOfSteps(const ICommand&, uint32_t&) const
{
    return false;
}

bool CalibrationServiceRequests::GetStepData(const ICommand&, Definitions::Calibration::CalibrationStepData&) const
{
    return false;
}

void CalibrationServiceRequests::CloneAndAddGloveData(const Definitions::Glove* glove)
{
    m_Service.CloneAndAddGloveData(glove);
}
} // namespace InterHubra
} // namespace HubraLite
