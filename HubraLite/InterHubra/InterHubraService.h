#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "HubraLite/Brotocol/BrotoMessages.h"
#include "HubraLite/CommandQueue.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/Landscape/GenericLandscape.h"
#include "HubraLite/Definitions/Landscape/NetDevicesLandscape.h"
#include "HubraLite/Definitions/PeerInfo.h"
#include "HubraLite/Definitions/Timestamp.h"
#include "HubraLite/InterHubra/InterHubraPeer.h"
#include "HubraLite/InterHubra/InterHubraPorts.h"
#include "HubraLite/Service.h"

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
// calls clients may make. In client mode it owns the discovery connectors and
// one connection per connected net device (their management lives in
// InterHubraServiceClientMode.cpp), keeps the reachable net devices and the
// "NetDevices" landscape, and hands received frames on.
//
// Threads: the wiring (Set*, RegisterOnInterHubraStream) happens before the
// thread starts. The service thread owns the peer and connection lists, the
// countdowns and the factory map. The mode and client-mode flags are atomics.
// The device service's thread fills the glove and landscape queues, each
// under its own mutex (never both held); the available net devices and the
// net-devices landscape each have a mutex of their own and are handed out as
// copies. Peers call OnInterHubraStreamMessage on their network threads.
class InterHubraService : public Service, public INetDeviceFeed
{
public:
    static constexpr const char* s_Name = "InterHubra";
    static constexpr const char* s_NetDeviceLandscapeName = "NetDevices";

    using StreamCallback = std::function<void(uint32_t netID, Brotocol::InterHubraStreamMessage* frame)>;
    using Factory = std::function<YieldInstruction*(const std::shared_ptr<ICommand>& command,
                                                    InterHubraService* service)>;

    // One connection to a net device and the net id it was given.
    struct Connection
    {
        uint32_t netID = 0;
        std::unique_ptr<InterHubraPeer> peer;
    };

    // The options give the peers' port, bind address and password (the
    // defaults: port 26985, every address, the shared password).
    explicit InterHubraService(bool isNetDevice, InterHubraPeerOptions peerOptions = InterHubraPeerOptions());
    ~InterHubraService() override;

    void SetCoordinator(Coordinator::ICoordinatorInputs* coordinator) { m_Coordinator = coordinator; }
    Coordinator::ICoordinatorInputs* GetCoordinatorPtr() const { return m_Coordinator; }
    void SetDeviceService(IRemoteDeviceRequests* devices) { m_DeviceService = devices; }
    IRemoteDeviceRequests* GetDeviceServicePtr() const { return m_DeviceService; }
    void SetCalibrationService(IRemoteCalibrationRequests* calibration) { m_CalibrationService = calibration; }
    IRemoteCalibrationRequests* GetCalibrationServicePtr() const { return m_CalibrationService; }

    // Any thread.
    bool EnqueueCommand(std::shared_ptr<ICommand> command);
    CommandResult EnqueueAndWaitForCommand(std::shared_ptr<ICommand> command);
    CommandResult EnqueueAndWaitForCommand(std::shared_ptr<ICommand> command, float seconds);

    bool GetIsNetDevice() const { return m_IsNetDevice.load(); }
    void SetAutoFindNetDevices(bool enabled) { m_AutoFind.store(enabled); }
    bool GetAutoFindNetDevices() const { return m_AutoFind.load(); }
    void SetAutoConnectNetDevices(bool enabled) { m_AutoConnect.store(enabled); }
    bool GetAutoConnectNetDevices() const { return m_AutoConnect.load(); }
    // The next tick refreshes the discovery connectors and searches at once.
    void TriggerNetDeviceSearch();
    std::vector<Definitions::PeerInfo> GetAvailableNetDevices() const;
    Definitions::NetDevicesLandscape GetNetDeviceLandscape() const;
    static Definitions::Timestamp GetInterHubraTimestamp();
    void RegisterOnInterHubraStream(StreamCallback callback) { m_StreamCallback = std::move(callback); }

    // INetDeviceFeed (device service thread): kept only while the service
    // runs in net-device mode.
    void CloneAndAddGloveData(const Definitions::Glove* glove) override;
    void CloneAndAddLandscapeData(const Definitions::GenericLandscape* landscape) override;
    void ClearGloveDataQueue();
    void ClearLandscapeDataQueue();

    // A connection's network thread: a frame received from its net device.
    void OnInterHubraStreamMessage(uint32_t netID, Brotocol::InterHubraStreamMessage* frame);

    // Service thread (tests read it while the thread is stopped): the net
    // device while in net-device mode, or null.
    InterHubraNetDevice* GetNetDevice() const;
    const InterHubraPeerOptions& GetPeerOptions() const { return m_PeerOptions; }

    // The service-level broroutines.
    class SetIsNetDevice;

protected:
    void Update(double deltaSeconds) override;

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
    void RefreshConnectors(double deltaSeconds, bool force);
    void ConnectorUpdate(double deltaSeconds);
    void RefreshAvailableNetDevices();
    void RegisterClientModeFactories();
    // Adds an entry for each connection that is connected or still holds
    // recorded frames.
    void AddConnectionsToLandscape(Definitions::NetDevicesLandscape& landscape) const;
    // The connection with the net id, or null.
    InterHubraPeer* FindConnection(uint32_t netID) const;

    const InterHubraPeerOptions m_PeerOptions;

    Coordinator::ICoordinatorInputs* m_Coordinator = nullptr;
    IRemoteDeviceRequests* m_DeviceService = nullptr;
    IRemoteCalibrationRequests* m_CalibrationService = nullptr;

    std::vector<std::unique_ptr<InterHubraPeer>> m_Peers;
    std::vector<Connection> m_Connections;
    std::unique_ptr<CommandQueue> m_CommandQueue;

    std::atomic<bool> m_IsNetDevice;
    std::atomic<bool> m_AutoFind{false};
    std::atomic<bool> m_AutoConnect{false};

    // Client mode: the countdowns (seconds) of the connector update and the
    // connector refresh, and the net id last given to a connection.
    std::atomic<float> m_ConnectorUpdateCountdown{0.0f};
    std::atomic<float> m_ConnectorRefreshCountdown{0.0f};
    uint32_t m_ConnectionCounter = 0;

    std::mutex m_GloveQueueMutex;
    std::vector<std::unique_ptr<Definitions::Glove>> m_GloveQueue;
    std::mutex m_LandscapeQueueMutex;
    std::vector<std::unique_ptr<Definitions::GenericLandscape>> m_LandscapeQueue;

    float m_RefreshDataCountdown = 0.0f;
    // Seconds until a net device that failed to start is tried again.
    static constexpr double s_NetDeviceRetrySeconds = 1.0;
    double m_NetDeviceRetryCountdown = 0.0;

    mutable std::mutex m_NetDeviceLandscapeMutex;
    Definitions::NetDevicesLandscape m_NetDeviceLandscape{s_NetDeviceLandscapeName};
    mutable std::mutex m_AvailableNetDevicesMutex;
    std::vector<Definitions::PeerInfo> m_AvailableNetDevices;

    StreamCallback m_StreamCallback;
    std::unordered_map<uint32_t, Factory> m_Factories;
};
} // namespace InterHubra
} // namespace HubraLite
