// Client mode of the host-to-host service: the discovery connectors, the
// connections to net devices, the search and the list of reachable net
// devices, and the service-level commands that manage them. The connectors
// themselves live in Connectors/.
#include <memory>
#include <string>

#include "HubraLite/InterHubra/Command/InterHubraCommands.h"
#include "HubraLite/InterHubra/InterHubraService.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace InterHubra
{
namespace IHCommand = Command;

namespace
{
// The service-level command of a client-mode operation that this build does
// not carry out yet: it fails with one log line.
template <typename ClientCommand>
YieldInstruction* RefuseClientModeCommand(const std::shared_ptr<ICommand>& command, InterHubraService*)
{
    if (command == nullptr || !command->IsTypeID(ClientCommand::StaticTypeID()))
    {
        return nullptr;
    }
    KalvoSDK::Log::Warn("ProcessCommandQueue", "Command '{}' is not available: client mode has no connectors",
                        command->GetTypeName());
    static_cast<IHCommand::BaseInterHubraCommand&>(*command).SetMessageResponse("not available.");
    command->Finish(CommandResult::Failed);
    // An empty step list: the broroutine ends at once.
    return new WaitForCalls(0);
}
} // namespace

void InterHubraService::RegisterClientModeFactories()
{
    m_Factories[IHCommand::ConnectToNetDevice::StaticTypeID()] = &RefuseClientModeCommand<IHCommand::ConnectToNetDevice>;
    m_Factories[IHCommand::DisconnectFromNetDevice::StaticTypeID()] =
        &RefuseClientModeCommand<IHCommand::DisconnectFromNetDevice>;
    m_Factories[IHCommand::StartInterHubraRecording::StaticTypeID()] =
        &RefuseClientModeCommand<IHCommand::StartInterHubraRecording>;
    m_Factories[IHCommand::StopInterHubraRecording::StaticTypeID()] =
        &RefuseClientModeCommand<IHCommand::StopInterHubraRecording>;
}

void InterHubraService::ClientModeUpdate(double deltaSeconds)
{
    RefreshConnectors(deltaSeconds, false);
    ConnectorUpdate(deltaSeconds);
}

void InterHubraService::RefreshConnectors(double, bool)
{
}

void InterHubraService::ConnectorUpdate(double)
{
}

void InterHubraService::RefreshAvailableNetDevices()
{
}

void InterHubraService::AddConnectionsToLandscape(Definitions::NetDevicesLandscape&) const
{
}
} // namespace InterHubra
} // namespace HubraLite
