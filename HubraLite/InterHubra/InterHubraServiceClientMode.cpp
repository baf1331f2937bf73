// Client mode of the host-to-host service: the net device search runs the
// discovery connectors, the connections and the client-mode commands; the
// service ticks it, routes remote requests to its connections and builds the
// "NetDevices" landscape from them.
#include <memory>
#include <string>

#include "HubraLite/InterHubra/Command/InterHubraCommands.h"
#include "HubraLite/InterHubra/Connectors/InterHubraConnector.h"
#include "HubraLite/InterHubra/InterHubraService.h"

namespace HubraLite
{
namespace InterHubra
{
namespace IHCommand = Command;

void InterHubraService::RegisterClientModeFactories()
{
    const Factory searchRoutine = [](const std::shared_ptr<ICommand>& command, InterHubraService* service) {
        return service->m_Search->CreateRoutine(command);
    };
    m_Factories[IHCommand::ConnectToNetDevice::StaticTypeID()] = searchRoutine;
    m_Factories[IHCommand::DisconnectFromNetDevice::StaticTypeID()] = searchRoutine;
    m_Factories[IHCommand::StartInterHubraRecording::StaticTypeID()] = searchRoutine;
    m_Factories[IHCommand::StopInterHubraRecording::StaticTypeID()] = searchRoutine;
}

void InterHubraService::ClientModeUpdate(double deltaSeconds)
{
    // Ends with RefreshData, which rebuilds the landscape and the available
    // list every 0.2 s.
    m_Search->Tick(deltaSeconds);
}

void InterHubraService::AddConnectionsToLandscape(Definitions::NetDevicesLandscape& landscape) const
{
    for (const auto& connection : m_Search->GetConnections())
    {
        const bool connected = connection->IsConnected();
        if (!connected && !connection->HasRecordedData())
        {
            continue;
        }
        const ConnectorData& data = *connection->GetConnectorData();
        const std::string address =
            connected ? connection->GetConnectionAddress().ToString(true, '|') : std::string("DISCONNECTED");
        landscape.AddNetDeviceLandscapeData(Definitions::NetDeviceLandscapeData(data.GetNetDeviceID(), data.GetName(), address));
    }
}

InterHubraPeer* InterHubraService::FindConnection(uint32_t netID) const
{
    return m_Search->FindConnection(netID);
}
} // namespace InterHubra
} // namespace HubraLite
