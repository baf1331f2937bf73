// Host-to-host networking ("InterHubra"): engines on different hosts share
// their gloves' frames. The service (this file, client mode in
// InterHubraServiceClientMode.cpp, settings in InterHubraSettings) runs either
// the server side, one net device (InterHubraNetDevice, its remote requests in
// InterHubraNetDeviceRequests.cpp, its streamed frames in NetDeviceData and
// RecordingBudget), or the client side (Connectors/). Both sides are peers
// (InterHubraPeer) over the transport (HubraLite/Transport) that speak the
// host-to-host protocol (HubraLite/Brotocol) and run the commands of Command/;
// the local services they reach go through InterHubraPorts (made by
// LocalServiceRequests), and what a peer sends is checked by PeerInput.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "HubraLite/Brotocol/BrotoMessages.h"
#include "HubraLite/CommandQueue.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/IGloveDataSink.h"
#include "HubraLite/Definitions/Landscape/GenericLandscape.h"
#include "HubraLite/Definitions/Landscape/NetDevicesLandscape.h"
#include "HubraLite/Definitions/PeerInfo.h"
#include "HubraLite/Definitions/Timestamp.h"
#include "HubraLite/Hook.h"
#include "HubraLite/InterHubra/Connectors/IInterHubraStreamSink.h"
#include "HubraLite/InterHubra/Connectors/NetDeviceSearch.h"
#include "HubraLite/InterHubra/InterHubraPeer.h"
#include "HubraLite/InterHubra/InterHubraPorts.h"
#include "HubraLite/Service.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Coordinator
{
class ICoordinatorInputs;
}

namespace InterHubra
{
class InterHubraNetDevice;

// The host-to-host service, named "InterHubra". In net-device mode it owns
// one net device, streams it a frame each tick built from the gloves and
// device landscapes the device service handed in, and registers the remote
// calls clients may make. In client mode its net device search owns the
// discovery connectors and one connection per connected net device and
// carries out the connect, disconnect and recording commands; the service
// routes the remote requests to the connections, keeps the "NetDevices"
// landscape and hands received frames on.
//
// Threads: the stream callback is registered before the thread starts. The
// wiring sets the ports to the coordinator, the device service and the
// calibration service from any thread, also while the service runs; the
// network threads hold a port (Hook) while they call it, and setting a port
// waits for the holds on the one it replaces. The service thread owns the
// net device list (and the net device that waits for its port), the search's
// connector lists, the countdowns and the factory map. The mode, the
// listening, the search-trigger and the search's client-mode flags are
// atomics. The device service's thread fills the glove and
// landscape queues, each under its own mutex (never both held); the
// net-devices landscape has a mutex of its own and the search one for its
// available list, both handed out as copies.
// Connections call OnInterHubraStreamMessage on their network threads.
class InterHubraService : public Service,
                          public Definitions::IGloveDataSink,
                          public IInterHubraStreamSink,
                          private INetDeviceSearchHost
{
public:
    static constexpr const char* s_Name = "InterHubra";
    static constexpr const char* s_NetDeviceLandscapeName = "NetDevices";

    // The frame is only lent for the call.
    using StreamCallback = std::function<void(uint32_t netID, const Brotocol::InterHubraStreamMessage* frame)>;
    using Factory = std::function<YieldInstruction*(const std::shared_ptr<ICommand>& command,
                                                    InterHubraService* service)>;

    // The options give the peers' port, bind address and password (the
    // defaults: port 26985, every address, the shared password). The adapter
    // source lists the addresses the discovery connectors bind (the
    // platform's list when empty).
    explicit InterHubraService(bool isNetDevice, InterHubraPeerOptions peerOptions = InterHubraPeerOptions(),
                               std::function<std::vector<std::string>()> networkAdapters = {});
    ~InterHubraService() override;

    // At the end of the process, with the service's thread stopped: stops
    // every network peer and joins its thread, except a peer whose network
    // thread is the calling one, which is left as it is; deletes none.
    void StopPeers();

    // Any thread (see above); each returns once no network thread uses the
    // port replaced, which may then be deleted. Null: no such service, and the
    // remote requests for it are answered "No device service." or "No
    // calibration service.".
    void SetCoordinator(Coordinator::ICoordinatorInputs* coordinator) { m_Coordinator.Set(coordinator); }
    void SetDeviceService(IRemoteDeviceRequests* devices) { m_DeviceService.Set(devices); }
    void SetCalibrationService(IRemoteCalibrationRequests* calibration) { m_CalibrationService.Set(calibration); }
    // The ports as a network thread uses them: held for the length of a call.
    Hook<IRemoteDeviceRequests>::Hold HoldDeviceService() const { return m_DeviceService.Take(); }
    Hook<IRemoteCalibrationRequests>::Hold HoldCalibrationService() const { return m_CalibrationService.Take(); }
    // The ports set now, for looking at the wiring.
    Coordinator::ICoordinatorInputs* GetCoordinatorPtr() const { return m_Coordinator.Peek(); }
    IRemoteDeviceRequests* GetDeviceServicePtr() const { return m_DeviceService.Peek(); }
    IRemoteCalibrationRequests* GetCalibrationServicePtr() const { return m_CalibrationService.Peek(); }

    // Any thread.
    bool EnqueueCommand(std::shared_ptr<ICommand> command);
    CommandResult EnqueueAndWaitForCommand(std::shared_ptr<ICommand> command);
    CommandResult EnqueueAndWaitForCommand(std::shared_ptr<ICommand> command, float seconds);

    bool GetIsNetDevice() const { return m_IsNetDevice.load(); }
    // True while the service runs a net device that listens on its port;
    // false in client mode and while net-device mode waits for its port
    // (another socket holds it: the net device is tried again every second).
    bool IsListeningAsNetDevice() const { return m_ListeningAsNetDevice.load(); }
    void SetAutoFindNetDevices(bool enabled) { m_Search->SetAutoFind(enabled); }
    bool GetAutoFindNetDevices() const { return m_Search->GetAutoFind(); }
    void SetAutoConnectNetDevices(bool enabled) { m_Search->SetAutoConnect(enabled); }
    bool GetAutoConnectNetDevices() const { return m_Search->GetAutoConnect(); }
    // The next tick refreshes the discovery connectors and searches at once.
    void TriggerNetDeviceSearch();
    std::vector<Definitions::PeerInfo> GetAvailableNetDevices() const;
    Definitions::NetDevicesLandscape GetNetDeviceLandscape() const;
    static Definitions::Timestamp GetInterHubraTimestamp();
    // A remote call a net device offers its clients: a function (the client
    // gets an acknowledgement and later a response) or a signal (neither).
    struct RemoteCall
    {
        const char* name;
        bool isSignal;
        InterHubraPeer::RPCFunction entry;
    };
    // The net device's remote calls, in the order they are registered.
    static const std::vector<RemoteCall>& NetDeviceRemoteCalls();
    void RegisterOnInterHubraStream(StreamCallback callback) { m_StreamCallback = std::move(callback); }

    // IGloveDataSink (device service thread): kept only while the service
    // runs in net-device mode.
    void CloneAndAddGloveData(const Definitions::Glove* glove) override;
    void CloneAndAddLandscapeData(const Definitions::GenericLandscape* landscape) override;
    void ClearGloveDataQueue();
    void ClearLandscapeDataQueue();

    // IInterHubraStreamSink (a connection's network thread): a frame received
    // from its net device, handed to the coordinator, the calibration service
    // and the stream callback.
    void OnInterHubraStreamMessage(uint32_t netID, const Brotocol::InterHubraStreamMessage& frame) override;

    // Service thread (tests read it while the thread is stopped): the net
    // device while in net-device mode, or null.
    InterHubraNetDevice* GetNetDevice() const;
    const InterHubraPeerOptions& GetPeerOptions() const { return m_PeerOptions; }

    // The service-level broroutines.
    class SetIsNetDevice;

protected:
    void Update(double deltaSeconds) override;
    // The requests handed to the peers end with the thread (Aborted): nobody
    // waits for a net device's answer once the service no longer runs.
    void OnStop() override;
    // Ticks on work (a command, gloves or a landscape handed in) and on its
    // timed duties only: the retry of a net device that failed to start, and
    // in client mode the refresh of the lists every 0.2 s; every interval
    // while commands run.
    double GetSecondsUntilNextDuty() const override;

private:
    void ProcessCommandQueue();
    void RouteCommand(const std::shared_ptr<ICommand>& command);
    void RefreshNetDevices();
    void NetDeviceUpdate(double deltaSeconds);
    void RegisterRPCCalls(InterHubraPeer* peer);
    void RefreshNetDeviceLandcape();
    void RefreshData(double deltaSeconds, bool force);
    void StopAllPeers();
    bool IsValidClient() const;
    bool IsValidServer() const;

    // Client mode (InterHubraServiceClientMode.cpp).
    void ClientModeUpdate(double deltaSeconds);
    void RegisterClientModeFactories();
    // Adds an entry for each connection that is connected or still holds
    // recorded frames.
    void AddConnectionsToLandscape(Definitions::NetDevicesLandscape& landscape) const;
    // The connection with the net id, or null.
    InterHubraPeer* FindConnection(uint32_t netID) const;

    // INetDeviceSearchHost.
    bool IsNetDeviceMode() const override { return GetIsNetDevice(); }
    bool EnqueueServiceCommand(std::shared_ptr<ICommand> command) override;
    InterHubraService* GetInterHubraService() override { return this; }
    IInterHubraStreamSink* GetStreamSink() override { return this; }

    const InterHubraPeerOptions m_PeerOptions;

    Hook<Coordinator::ICoordinatorInputs> m_Coordinator;
    Hook<IRemoteDeviceRequests> m_DeviceService;
    Hook<IRemoteCalibrationRequests> m_CalibrationService;

    // The net device (net-device mode only).
    std::vector<std::unique_ptr<InterHubraPeer>> m_Peers;
    // Net-device mode: the net device while its socket cannot be opened; it
    // is tried again, and moves to m_Peers once it listens.
    std::unique_ptr<InterHubraNetDevice> m_WaitingNetDevice;
    std::atomic<bool> m_ListeningAsNetDevice{false};
    std::unique_ptr<CommandQueue> m_CommandQueue;

    std::atomic<bool> m_IsNetDevice;
    // Set by TriggerNetDeviceSearch on any thread, taken by the next tick.
    std::atomic<bool> m_SearchTriggered{false};

    KalvoSDK::Mutex m_GloveQueueMutex;
    std::vector<std::unique_ptr<Definitions::Glove>> m_GloveQueue;
    KalvoSDK::Mutex m_LandscapeQueueMutex;
    std::vector<std::unique_ptr<Definitions::GenericLandscape>> m_LandscapeQueue;

    float m_RefreshDataCountdown = 0.0f;
    // Seconds until a net device that failed to start is tried again.
    static constexpr double s_NetDeviceRetrySeconds = 1.0;
    double m_NetDeviceRetryCountdown = 0.0;

    mutable KalvoSDK::Mutex m_NetDeviceLandscapeMutex;
    Definitions::NetDevicesLandscape m_NetDeviceLandscape{s_NetDeviceLandscapeName};

    StreamCallback m_StreamCallback;
    std::unordered_map<uint32_t, Factory> m_Factories;
    // Client mode: the discovery connectors, the connections, the available
    // list and the client-mode commands.
    std::unique_ptr<NetDeviceSearch> m_Search;
};
} // namespace InterHubra
} // namespace HubraLite
