/*
 * Looks after a client's connectors: discovery connectors, one for each adapter address, and
 * connections, one for each net device connected to. Each Tick first matches the discovery
 * connectors to the adapters, then searches, drops connectors that timed out and refreshes the
 * list of available net devices. That list is swapped and copied under a mutex. Commands arrive
 * through CreateRoutine, whose routines connect, disconnect or pass a recording command on to the
 * connections. A recording start notes connections that are not negotiated yet in
 * m_RecordingPending, and later ticks start them once they are ready.
 */
#include "HubraLite/InterHubra/Connectors/NetDeviceSearch.h"

#include <algorithm>
#include <utility>

#include "HubraLite/InterHubra/Command/InterHubraCommands.h"
#include "HubraLite/InterHubra/PeerInput.h"
#include "SDKBase/Log.h"
#include "linux/Lock.h"
#include "linux/PlatformSpecific.h"

namespace HubraLite
{
namespace InterHubra
{
namespace Log = KalvoSDK::Log;
using Definitions::PeerInfo;

namespace
{
// A discovery connector as its lines name it: by the adapter address it is
// bound to, the empty one being every local address.
std::string ConnectorName(const std::string& interfaceAddress)
{
    return interfaceAddress.empty() ? std::string("every local address") : interfaceAddress;
}
} // namespace

// A name that starts with this is taken to identify one host, whatever address it is found at;
// RefreshAvailableNetDevices uses it to leave out duplicates.
const char* const NetDeviceSearch::s_DedicatedHostPrefix = "KALVO-QZT-";

// The host is kept by reference and must outlive this object. No connector is made here;
// RefreshConnectors does that on a tick or when a command needs one.
NetDeviceSearch::NetDeviceSearch(INetDeviceSearchHost& host, NetDeviceSearchOptions options)
    : m_Host(host), m_Options(std::move(options))
{
}

NetDeviceSearch::~NetDeviceSearch()
{
    StopAllPeers();
}

// When set, the function in the options replaces the platform's own adapter list. It is asked anew
// on each refresh, so its answer may change over time.
std::vector<std::string> NetDeviceSearch::GetAdapters() const
{
    return m_Options.networkAdapters ? m_Options.networkAdapters() : KalvoSDK::PlatformSpecific::GetNetworkAdapters();
}

// The service and the stream sink are set before the connector is returned, so they are in place
// by the time a caller starts it. An empty address binds it to every local address.
std::unique_ptr<InterHubraConnector> NetDeviceSearch::MakeConnector(std::string interfaceAddress, uint32_t id) const
{
    auto connector = std::make_unique<InterHubraConnector>(std::move(interfaceAddress), Brotocol::s_CompiledVersion,
                                                           id, m_Options.peerOptions);
    connector->SetService(m_Host.GetInterHubraService());
    connector->SetStreamSink(m_Host.GetStreamSink());
    return connector;
}

// Refreshing comes first, so that a search in the same tick already uses the current adapters.
void NetDeviceSearch::Tick(double dt)
{
    RefreshConnectors(dt, false);
    ConnectorUpdate(dt);
}

// Does its work when the countdown has dropped below zero or when forced; a countdown of exactly 0
// still waits. With 0.5 left and a dt of 0.2 it returns with 0.3 left. A forced refresh restarts
// the countdown too.
void NetDeviceSearch::RefreshConnectors(double dt, bool force)
{
    m_ConnectorRefreshCountdown -= static_cast<float>(dt);
    if (m_ConnectorRefreshCountdown >= 0.0f && !force)
    {
        return;
    }
    m_ConnectorRefreshCountdown = s_ConnectorRefreshInterval;

    std::vector<std::string> addresses = GetAdapters();
    addresses.erase(std::remove(addresses.begin(), addresses.end(), "0.0.0.0"), addresses.end());

    for (auto connector = m_DiscoveryConnectors.begin(); connector != m_DiscoveryConnectors.end();)
    {
        const std::string address = (*connector)->GetInterfaceAddress();
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
        {
            Log::Warn("RefreshConnectors", "Removed connector : {}", ConnectorName(address));
            // Taken out of the list before it is stopped, so the list does not contain a connector
            // that is shutting down. erase returns the next position, which is why this branch
            // does not advance the iterator.
            std::unique_ptr<InterHubraConnector> removed = std::move(*connector);
            connector = m_DiscoveryConnectors.erase(connector);
            removed->Stop();
        }
        else
        {
            ++connector;
        }
    }

    for (const std::string& address : addresses)
    {
        // An address that has a connector keeps it. This also covers an address listed twice: once
        // the first entry has started, the second finds it held.
        const bool held = std::any_of(m_DiscoveryConnectors.begin(), m_DiscoveryConnectors.end(),
                                      [&](const auto& connector) { return connector->GetInterfaceAddress() == address; });
        if (held)
        {
            continue;
        }
        // The ID is the current value of the counter, which only ConnectToNetDevice raises, so
        // discovery connectors made between two connects have the same one. The look-ups by net
        // device ID go through m_Connections alone.
        std::unique_ptr<InterHubraConnector> connector = MakeConnector(address, m_ConnectionCounter);
        if (connector->Start())
        {
            Log::Warn("RefreshConnectors", "Added connector : {}", ConnectorName(address));
            m_DiscoveryConnectors.push_back(std::move(connector));
        }
        else
        {
            // A connector that failed to start is stopped and dropped. Its address is still not
            // held, so the next refresh tries it again.
            connector->Stop();
            Log::Warn("RefreshConnectors", "Failed to start connector : {}", ConnectorName(address));
        }
    }
}

// The timed part connects and searches; starting recordings that wait and removing dead connectors
// happen on each call. The refresh of the available list comes last, when the removed connections
// are already gone.
void NetDeviceSearch::ConnectorUpdate(double dt)
{
    m_ConnectorUpdateCountdown -= static_cast<float>(dt);
    if (m_ConnectorUpdateCountdown < 0.0f)
    {
        if (m_AutoConnect.load())
        {
            // Uses what earlier searches found, as this round's search comes afterwards. The list
            // also holds net devices already connected; the command for such a one fails in
            // ConnectToNetDevice and opens no second connection.
            RefreshAvailableNetDevices();
            for (const PeerInfo& peer : GetAvailableNetDevices())
            {
                m_Host.EnqueueServiceCommand(std::make_shared<Command::ConnectToNetDevice>(peer));
            }
        }
        m_ConnectorUpdateCountdown = s_ConnectorUpdateInterval;
        if (m_AutoFind.load())
        {
            for (const auto& connector : m_DiscoveryConnectors)
            {
                // One failed search stops the connections as well as the discovery connectors.
                // RefreshConnectors builds the discovery connectors again later, while connections
                // need new connect commands.
                if (!connector->FindServers())
                {
                    Log::Warn("ConnectorUpdate", "Unable to search for InterHubra Servers! (Restarting client in an "
                                                 "attempt to make it recover)");
                    StopAllPeers();
                    // Needed because StopAllPeers has emptied the vector this loop runs over, so
                    // its iterators are no longer valid.
                    break;
                }
            }
        }
    }

    StartRecordingOnReadyConnections();

    for (auto connector = m_DiscoveryConnectors.begin(); connector != m_DiscoveryConnectors.end();)
    {
        // If the adapter is still there, its address is no longer held and the next refresh makes
        // a new connector for it.
        if ((*connector)->IsTimedOut())
        {
            std::unique_ptr<InterHubraConnector> removed = std::move(*connector);
            connector = m_DiscoveryConnectors.erase(connector);
            removed->Stop();
        }
        else
        {
            ++connector;
        }
    }

    for (auto connector = m_Connections.begin(); connector != m_Connections.end();)
    {
        if ((*connector)->IsTimedOut() || (*connector)->WasRefused())
        {
            (*connector)->ConnectionWasInterrupted();
            // A lost connection that still holds recorded data stays in the list, so
            // FindConnection can still reach it. One without data is removed and stopped.
            if (!(*connector)->HasRecordedData())
            {
                std::unique_ptr<InterHubraConnector> removed = std::move(*connector);
                connector = m_Connections.erase(connector);
                removed->Stop();
                continue;
            }
        }
        ++connector;
    }

    // A refresh function, when set, takes over completely: it is called on each tick with the time
    // passed, and the countdown below is not used.
    if (m_RefreshData)
    {
        m_RefreshData(dt, false);
        return;
    }
    m_RefreshDataCountdown -= static_cast<float>(dt);
    if (m_RefreshDataCountdown < 0.0f)
    {
        m_RefreshDataCountdown = s_RefreshDataInterval;
        RefreshAvailableNetDevices();
    }
}

// Runs on each tick and is the second half of a recording start: RecordingRoutine notes the net
// device IDs, and this sends the start once the connection with that ID is negotiated. The outcome
// of that command is not waited for.
void NetDeviceSearch::StartRecordingOnReadyConnections()
{
    if (m_RecordingPending.empty())
    {
        return;
    }
    for (const auto& connection : m_Connections)
    {
        const uint32_t netID = connection->GetConnectorData()->GetNetDeviceID();
        const auto pending = std::find(m_RecordingPending.begin(), m_RecordingPending.end(), netID);
        if (pending == m_RecordingPending.end() || !connection->IsNegotiated())
        {
            continue;
        }
        // Removed before the command is queued, so each waiting net device gets one start. The
        // iterator is looked up anew for each connection, so erasing here does not disturb the
        // next round.
        m_RecordingPending.erase(pending);
        // Its frames are kept from now on: a start time in the past would
        // count the wait as a difference between the two clocks.
        Log::Info("StartInterHubraRecording", "Client| Net device {} is connected now and records from now on",
                  netID);
        connection->EnqueueCommand(
            std::make_shared<Command::StartInterHubraRecording>(Definitions::Timestamp::DateTimeUTCNow()));
    }
}

// Asks for a discovery connector, not a connection: with none left the client is not valid, even
// if net devices are still connected.
bool NetDeviceSearch::IsValidClient() const
{
    return !m_Host.IsNetDeviceMode() && !m_DiscoveryConnectors.empty();
}

// Unlike IsValidClient this may create and start connectors. It still returns false in net device
// mode or when no adapter gives a connector that starts.
bool NetDeviceSearch::ClientChecksPass()
{
    if (!m_Host.IsNetDeviceMode() && m_DiscoveryConnectors.empty())
    {
        // A command that came before the first client tick (right after the
        // start), or before the connectors are built again after a failed
        // search: build them now rather than refuse it.
        RefreshConnectors(0.0, true);
    }
    return IsValidClient();
}

// Connected net devices go in first and found ones after them, so where both describe the same
// host the connected entry stays. For a client that is not valid the list becomes empty. It is
// built without the lock, which is held just for the swap.
void NetDeviceSearch::RefreshAvailableNetDevices()
{
    std::vector<PeerInfo> list;
    if (IsValidClient())
    {
        for (const auto& connection : m_Connections)
        {
            if (connection->IsConnected())
            {
                list.push_back(connection->GetPeerInfo());
            }
        }
        const std::string prefix = s_DedicatedHostPrefix;
        for (const auto& connector : m_DiscoveryConnectors)
        {
            for (PeerInfo& candidate : connector->GetFoundServers())
            {
                const std::string name = candidate.GetName();
                // True when the prefix is found at position 0: KALVO-QZT-7 counts, while
                // X-KALVO-QZT-7 gives position 2 and does not.
                const bool dedicated = name.rfind(prefix) == 0;
                // The same address and port is a duplicate for any host. A dedicated host is also
                // one by name alone, so if it is found through two adapters at two addresses, it
                // is listed once with the first. Other hosts that share a name but not an address
                // are all listed.
                const bool duplicate = std::any_of(list.begin(), list.end(), [&](const PeerInfo& entry) {
                    return (candidate.GetAddress() == entry.GetAddress() && candidate.GetPort() == entry.GetPort()) ||
                           (dedicated && name == entry.GetName());
                });
                if (!duplicate)
                {
                    list.push_back(std::move(candidate));
                }
            }
        }
    }
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_AvailableMutex);
        m_Available.swap(list);
    }
    // The old list is destroyed here, outside the lock.
}

// Does not search itself. It sets both countdowns, and the work is done by the Tick that takes
// them below zero, first the refresh and then the search.
void NetDeviceSearch::TriggerNetDeviceSearch()
{
    m_ConnectorRefreshCountdown = s_TriggeredCountdown;
    m_ConnectorUpdateCountdown = s_TriggeredCountdown;
}

// Both lists are swapped into locals first, so the members are already empty while the connectors
// are being stopped. The discovery connectors are stopped and destroyed before the first
// connection is stopped.
void NetDeviceSearch::StopAllPeers()
{
    std::vector<std::unique_ptr<InterHubraConnector>> discovery;
    discovery.swap(m_DiscoveryConnectors);
    for (auto& connector : discovery)
    {
        connector->Stop();
    }
    discovery.clear();
    std::vector<std::unique_ptr<InterHubraConnector>> connections;
    connections.swap(m_Connections);
    for (auto& connector : connections)
    {
        connector->Stop();
    }
}

// Stops the connectors but leaves them in their lists, unlike StopAllPeers. A connector is skipped
// when the caller is running on that connector's own network thread.
void NetDeviceSearch::StopPeers()
{
    for (const auto* connectors : {&m_DiscoveryConnectors, &m_Connections})
    {
        for (const auto& connector : *connectors)
        {
            if (!connector->IsNetworkThread())
            {
                connector->Stop();
            }
        }
    }
}

// Aborts the commands of both kinds of connector without stopping or removing them.
void NetDeviceSearch::AbortPeerCommands()
{
    for (const auto* connectors : {&m_DiscoveryConnectors, &m_Connections})
    {
        for (const auto& connector : *connectors)
        {
            connector->AbortCommands();
        }
    }
}

// The copy is made while the lock is held, so the caller can use its list freely while a refresh
// swaps in a new one.
std::vector<PeerInfo> NetDeviceSearch::GetAvailableNetDevices() const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_AvailableMutex);
    return m_Available;
}

// Returns null when no connection has this ID. The pointer is not owned and ends with the
// connection, which a tick, a disconnect or StopAllPeers may remove.
InterHubraConnector* NetDeviceSearch::FindConnection(uint32_t netID) const
{
    for (const auto& connection : m_Connections)
    {
        if (connection->GetConnectorData()->GetNetDeviceID() == netID)
        {
            return connection.get();
        }
    }
    return nullptr;
}

// Succeeded means that the connection is under way, not that it is negotiated; a refusal or
// time-out is handled later in ConnectorUpdate. The checks come before the counter is raised, so a
// rejected request changes no connection.
CommandResult NetDeviceSearch::ConnectToNetDevice(const PeerInfo& peer)
{
    if (!ClientChecksPass())
    {
        return CommandResult::Failed;
    }
    const std::string address = peer.GetAddress();
    const uint16_t port = peer.GetPort();
    if (!IsNetDeviceAddress(address, port))
    {
        Log::Warn("ConnectToNetDevice", "Client| Cannot connect to '{}' port {}: not the address of one net device",
                  PrintablePeerText(address, s_MaxPeerNameLength), port);
        return CommandResult::Failed;
    }
    // A connection still being made counts too: a second connect meanwhile
    // would open a second connection to the same net device.
    const bool connected = std::any_of(m_Connections.begin(), m_Connections.end(), [&](const auto& connection) {
        return connection->IsConnectionTo(address, port);
    });
    if (connected)
    {
        // Reported as Failed without a warning, since with automatic connecting this happens
        // regularly for net devices already connected.
        return CommandResult::Failed;
    }
    // Raised before the connector is made, so each connection gets a number of its own. An attempt
    // that fails below uses its number up too.
    ++m_ConnectionCounter;
    // Not tied to one adapter, in contrast to the discovery connectors: the empty address leaves
    // it bound to every local address.
    std::unique_ptr<InterHubraConnector> connector = MakeConnector(std::string(), m_ConnectionCounter);
    connector->Start();
    if (!connector->Connect(address, port))
    {
        connector->Stop();
        return CommandResult::Failed;
    }
    connector->SetConnectorName(peer.GetName());
    m_Connections.push_back(std::move(connector));
    return CommandResult::Succeeded;
}

// Finds the connection by address and port; the name is not compared. It removes the connection
// even if it still holds recorded data, which the clean-up in ConnectorUpdate would not do.
// Without a match the command fails.
CommandResult NetDeviceSearch::DisconnectFromNetDevice(const PeerInfo& peer)
{
    if (!ClientChecksPass())
    {
        return CommandResult::Failed;
    }
    const std::string address = peer.GetAddress();
    const uint16_t port = peer.GetPort();
    for (auto connection = m_Connections.begin(); connection != m_Connections.end(); ++connection)
    {
        if ((*connection)->IsConnectionTo(address, port))
        {
            // Moved out first, so that the connector survives the erase and can be stopped
            // afterwards. The erase invalidates the loop's iterator, which is why the function
            // returns right away.
            std::unique_ptr<InterHubraConnector> removed = std::move(*connection);
            m_Connections.erase(connection);
            removed->Stop();
            return CommandResult::Succeeded;
        }
    }
    return CommandResult::Failed;
}

// Starts a recording on every negotiated connection, or stops it on every
// connection: one connector command each, then waits for all of them;
// succeeds when all succeeded.
//
// Threads: the service thread only.
class NetDeviceSearch::RecordingRoutine : public YieldInstruction
{
public:
    // start must agree with the command's type, because Function picks its cast by it.
    // CreateRoutine passes the matching value.
    RecordingRoutine(std::shared_ptr<ICommand> command, NetDeviceSearch* search, bool start)
        : m_Command(std::move(command)), m_Search(search), m_Start(start)
    {
        _SetNextStep(nullptr, [this] { return Function(); });
    }

private:
    StepResult Function()
    {
        if (!m_Search->ClientChecksPass())
        {
            m_Command->Finish(CommandResult::Failed);
            return StepResult::Done;
        }
        const Definitions::Timestamp timestamp =
            m_Start ? static_cast<const Command::StartInterHubraRecording&>(*m_Command).GetTimestamp()
                    : static_cast<const Command::StopInterHubraRecording&>(*m_Command).GetTimestamp();
        // Only a start is refused for its time. A stop is passed on whatever its time is, so
        // recordings can still be ended.
        if (m_Start && !IsPlausibleCalendarTime(timestamp))
        {
            Log::Error("StartInterHubraRecording",
                       "The recording start time {:#x} is unset or no calendar time; no recording is started",
                       timestamp.GetTime());
            m_Command->Finish(CommandResult::Failed);
            return StepResult::Done;
        }
        // A new start or a stop ends the wait of connections not yet made.
        m_Search->m_RecordingPending.clear();
        for (const auto& connection : m_Search->m_Connections)
        {
            // A start goes to the connections that can take it: one still
            // being made (or never made) has nothing to record yet, and its
            // failure would hide the others' outcome; it joins the recording
            // once it is negotiated (StartRecordingOnReadyConnections). A
            // stop goes to every connection, which ends what each recorded.
            if (m_Start && !connection->IsNegotiated())
            {
                m_Search->m_RecordingPending.push_back(connection->GetConnectorData()->GetNetDeviceID());
                continue;
            }
            // Each connection gets a command of its own, so each has its own result. The list
            // keeps a share in it, as Finish reads the result after the connection is done with
            // it.
            std::shared_ptr<ICommand> each;
            if (m_Start)
            {
                each = std::make_shared<Command::StartInterHubraRecording>(timestamp);
            }
            else
            {
                each = std::make_shared<Command::StopInterHubraRecording>(timestamp);
            }
            m_Commands.push_back(each);
            connection->EnqueueCommand(each);
        }
        _SetNextStep(new WaitForCommandList(m_Commands), [this] { return Finish(); });
        return StepResult::Yield;
    }

    StepResult Finish()
    {
        // With no commands this is true, so a start succeeds even if every connection is still
        // waiting. With three connections of which two are negotiated, two commands are sent, and
        // one failure among them makes the whole command fail; the third does not count.
        const bool allSucceeded = std::all_of(m_Commands.begin(), m_Commands.end(), [](const auto& command) {
            return command->GetResult() == CommandResult::Succeeded;
        });
        m_Command->Finish(allSucceeded ? CommandResult::Succeeded : CommandResult::Failed);
        return StepResult::Done;
    }

    std::shared_ptr<ICommand> m_Command;
    NetDeviceSearch* m_Search;
    const bool m_Start;
    std::vector<std::shared_ptr<ICommand>> m_Commands;
};

namespace
{
// A routine of one step that finishes the command with the result.
class OneStepRoutine : public YieldInstruction
{
public:
    // The step is run when the routine runs, not here. Whatever the function captured must
    // therefore last until then.
    OneStepRoutine(std::shared_ptr<ICommand> command, std::function<CommandResult()> step)
        : m_Command(std::move(command)), m_Step(std::move(step))
    {
        _SetNextStep(nullptr, [this] {
            m_Command->Finish(m_Step());
            return StepResult::Done;
        });
    }

private:
    std::shared_ptr<ICommand> m_Command;
    std::function<CommandResult()> m_Step;
};
} // namespace

// Returns null for a null command and for types not handled here. Otherwise the caller takes over
// the new routine, and nothing has been carried out yet.
YieldInstruction* NetDeviceSearch::CreateRoutine(const std::shared_ptr<ICommand>& command)
{
    if (!command)
    {
        return nullptr;
    }
    if (command->IsTypeID(Command::ConnectToNetDevice::StaticTypeID()))
    {
        // The lambda holds a plain pointer into the command. It stays valid because OneStepRoutine
        // owns a share of the same command; the disconnect branch relies on this too.
        const auto* connect = static_cast<const Command::ConnectToNetDevice*>(command.get());
        return new OneStepRoutine(command, [this, connect] { return ConnectToNetDevice(*connect->GetPeerInfo()); });
    }
    if (command->IsTypeID(Command::DisconnectFromNetDevice::StaticTypeID()))
    {
        const auto* disconnect = static_cast<const Command::DisconnectFromNetDevice*>(command.get());
        return new OneStepRoutine(command,
                                  [this, disconnect] { return DisconnectFromNetDevice(*disconnect->GetPeerInfo()); });
    }
    if (command->IsTypeID(Command::StartInterHubraRecording::StaticTypeID()))
    {
        // true and false here and below choose the command class that RecordingRoutine casts to,
        // so each has to match the type ID tested above it.
        return new RecordingRoutine(command, this, true);
    }
    if (command->IsTypeID(Command::StopInterHubraRecording::StaticTypeID()))
    {
        return new RecordingRoutine(command, this, false);
    }
    return nullptr;
}
} // namespace InterHubra
} // namespace HubraLite
