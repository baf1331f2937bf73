#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HubraLite/Broroutine.h"
#include "HubraLite/Definitions/PeerInfo.h"
#include "HubraLite/ICommand.h"
#include "HubraLite/InterHubra/Connectors/IInterHubraStreamSink.h"
#include "HubraLite/InterHubra/Connectors/InterHubraConnector.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace InterHubra
{
// What the search needs of the host-to-host service that owns it.
class INetDeviceSearchHost
{
public:
    virtual ~INetDeviceSearchHost() = default;
    // True while the service runs in net-device mode (no client work then).
    virtual bool IsNetDeviceMode() const = 0;
    // Queues a command on the service's own queue without waiting.
    virtual bool EnqueueServiceCommand(std::shared_ptr<ICommand> command) = 0;
    // Handed to every connector made (SetService); may be null.
    virtual InterHubraService* GetInterHubraService() = 0;
    // Where connection connectors hand their stream frames; may be null.
    virtual IInterHubraStreamSink* GetStreamSink() = 0;
};

// The settings of the search, fixed when it is made.
struct NetDeviceSearchOptions
{
    // The settings of every connector made (bind address, discovery target
    // and port, password, time-outs).
    InterHubraPeerOptions peerOptions;
    // The network adapter address texts; the platform's list when empty.
    std::function<std::vector<std::string>()> networkAdapters;
};

// The client-mode half of the host-to-host service's tick: one discovery
// connector per adapter address, the search every 5 s while auto-find is on,
// auto-connect every 5 s while it is on, the removal of timed-out peers (a
// connection that still holds recorded frames is kept), the list of
// available net devices without duplicates, and the service-level connect,
// disconnect and recording commands as broroutines.
//
// Threads: the service thread alone runs the ticks and the routines and
// touches the connector lists, the countdowns and the counter. The
// auto-find and auto-connect flags are atomics set from any thread. The
// available list is swapped under m_AvailableMutex; GetAvailableNetDevices
// copies it on any thread.
class NetDeviceSearch
{
public:
    static constexpr float s_ConnectorRefreshInterval = 5.0f;
    static constexpr float s_ConnectorUpdateInterval = 5.0f;
    static constexpr float s_RefreshDataInterval = 0.2f;
    static constexpr float s_TriggeredCountdown = -6.9f;
    // Dedicated net-device hosts are listed once per host name.
    static const char* const s_DedicatedHostPrefix;

    NetDeviceSearch(INetDeviceSearchHost& host, NetDeviceSearchOptions options = NetDeviceSearchOptions());
    ~NetDeviceSearch();

    NetDeviceSearch(const NetDeviceSearch&) = delete;
    NetDeviceSearch& operator=(const NetDeviceSearch&) = delete;

    // Client-mode tick: RefreshConnectors then ConnectorUpdate. The service's
    // data refresh (its landscape included) runs at the end through the
    // callback, or RefreshAvailableNetDevices every 0.2 s when none is given.
    void Tick(double dt);
    void RefreshConnectors(double dt, bool force);
    void ConnectorUpdate(double dt);
    void RefreshAvailableNetDevices();
    void TriggerNetDeviceSearch();
    // Stops and deletes every discovery and connection connector.
    void StopAllPeers();
    // Stops every connector but one whose network thread is the calling one
    // (the end of the process); deletes none.
    void StopPeers();
    // Every command queued or running on a connector finishes Aborted.
    void AbortPeerCommands();
    // The service's 0.2 s data refresh, run at the end of ConnectorUpdate.
    void SetRefreshData(std::function<void(double dt, bool force)> refreshData) { m_RefreshData = std::move(refreshData); }

    void SetAutoFind(bool on) { m_AutoFind.store(on); }
    bool GetAutoFind() const { return m_AutoFind.load(); }
    void SetAutoConnect(bool on) { m_AutoConnect.store(on); }
    bool GetAutoConnect() const { return m_AutoConnect.load(); }

    // Client mode with at least one discovery connector.
    bool IsValidClient() const;
    std::vector<Definitions::PeerInfo> GetAvailableNetDevices() const;
    uint32_t GetConnectionCounter() const { return m_ConnectionCounter; }

    // Service thread: the connectors, in list order.
    const std::vector<std::unique_ptr<InterHubraConnector>>& GetDiscoveryConnectors() const
    {
        return m_DiscoveryConnectors;
    }
    const std::vector<std::unique_ptr<InterHubraConnector>>& GetConnections() const { return m_Connections; }
    // The first connection connector of the net id, or null.
    InterHubraConnector* FindConnection(uint32_t netID) const;

    // The broroutine of a service-level ConnectToNetDevice,
    // DisconnectFromNetDevice, StartInterHubraRecording or
    // StopInterHubraRecording command; null for any other command.
    YieldInstruction* CreateRoutine(const std::shared_ptr<ICommand>& command);

    // The steps of those routines (service thread).
    CommandResult ConnectToNetDevice(const Definitions::PeerInfo& peer);
    CommandResult DisconnectFromNetDevice(const Definitions::PeerInfo& peer);

private:
    class RecordingRoutine;
    // A connection still being made when a recording started records from
    // the moment it is negotiated, until the stop.
    void StartRecordingOnReadyConnections();

    std::unique_ptr<InterHubraConnector> MakeConnector(std::string interfaceAddress, uint32_t id) const;
    std::vector<std::string> GetAdapters() const;
    // Client mode with a discovery connector, built first when there is none.
    bool ClientChecksPass();

    INetDeviceSearchHost& m_Host;
    const NetDeviceSearchOptions m_Options;
    std::function<void(double, bool)> m_RefreshData;

    std::vector<std::unique_ptr<InterHubraConnector>> m_DiscoveryConnectors;
    std::vector<std::unique_ptr<InterHubraConnector>> m_Connections;
    float m_ConnectorRefreshCountdown = 0.0f;
    float m_ConnectorUpdateCountdown = 0.0f;
    float m_RefreshDataCountdown = 0.0f;
    std::atomic<bool> m_AutoFind{false};
    std::atomic<bool> m_AutoConnect{false};
    uint32_t m_ConnectionCounter = 0;
    // Net ids of the connections that were still being made at the start of
    // the running recording and have not joined it yet.
    std::vector<uint32_t> m_RecordingPending;

    mutable KalvoSDK::Mutex m_AvailableMutex;
    std::vector<Definitions::PeerInfo> m_Available;
};
} // namespace InterHubra
} // namespace HubraLite
