#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "HubraLite/CommandQueue.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Definitions/Settings/DeviceSettings.h"
#include "HubraLite/Definitions/Settings/ModifiedSettingsSaver.h"
#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/Devices/ILibraryDataSink.h"
#include "HubraLite/Devices/InboxWakes.h"
#include "HubraLite/Devices/LibraryData/BaseLibraryData.h"
#include "HubraLite/Hook.h"
#include "HubraLite/Service.h"
#include "HubraLite/Transport/PeerLogLimiter.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Definitions
{
class IGloveDataSink;
}

namespace Devices
{
class Device;
namespace Gloves
{
class BaseGlove;
}
namespace Dongles
{
class Dongle;
}
namespace Advertisements
{
class AdvertisedGlove;
}
namespace LibraryBridge
{
class ILibraryBridge;
}
namespace LibraryData
{
class DeviceConnect;
}

// The device service, named "Devices", ticking at most every 500 microseconds
// (when a record arrives in the inbox, a command is queued, or a timed duty is
// due: a glove's output moment, the device landscape, the data-rate window,
// a command step, an advertisement's expiry, a settings save): it owns
// the devices found, runs the device commands and hands glove data and the
// device landscape to its glove-data sinks (in the order the wiring lists
// them: the coordinator, then the host-to-host service, then the calibration
// service, which ignores the pieces) and then to the registered handlers.
// Also used by the device component API, with the sinks of the components
// running beside it.
//
// Threads: the wiring sets the sink list from any thread, also while the
// service runs (SetGloveDataSinks, serialised by m_SinkListMutex, which also
// guards the owned list); the service thread holds the list (m_GloveDataSinks)
// while it calls the sinks, and a new list waits for that hold to end. The
// handlers are registered under m_HandlersMutex from any thread and called on
// the service's thread (outside the lock). The command queue takes commands
// from any thread. The device settings, the device lists, the countdowns and
// the step factories belong to the service's thread once it runs. The bridge list
// belongs to the owning thread (construction, AddLibraryBridge, destruction);
// the service thread never touches it. Bridge threads append library data
// records to the inbox under m_IncomingMutex, which guards the inbox alone and
// is held only to append or to swap the inbox out (or to replace the list of
// streaming gloves beside it); no other lock is taken while it is held.
//
// A sensor record (flex, IMU, magnetic) of a glove that streams on an output
// grid does not wake the service: the service ticks at that glove's next
// output moment anyway, which is the first moment the record can be shown,
// and takes the inbox then (InboxWakes). Every other record wakes it at once.
class DeviceService : public Service, public ILibraryDataSink
{
public:
    static constexpr const char* s_Name = "Devices";
    static constexpr uint32_t s_UpdateIntervalMicroseconds = 500;

    using StepFactory = std::function<YieldInstruction*(const std::shared_ptr<ICommand>& command, DeviceService* service)>;
    template <typename Device>
    using DeviceList = std::vector<std::unique_ptr<Device>>;

    // The steps of the pairing commands addressed to the service.
    class Pair;
    class Unpair;
    // The step of a firmware update addressed to the service.
    class FirmwareUpdate;

    using DeviceDataHandler = std::function<void(Definitions::Glove*)>;
    using LandscapeDataHandler = std::function<void(Definitions::DeviceLandscape*)>;

    // Loads its device settings from the location's devices file, or creates
    // them there.
    explicit DeviceService(const Definitions::Settings::SettingsLocation& location);
    // Stops the thread, then deletes the devices (gloves, advertised gloves,
    // dongles), then the bridges; a bridge outliving the devices may still
    // hand in records, which the stopped service refuses.
    ~DeviceService() override;

    // Owning thread, before or after Start: sets this service on the bridge,
    // starts it (Init) with one log line and keeps it until destruction, even
    // when it failed to start. The result of Init; false for null.
    bool AddLibraryBridge(std::unique_ptr<LibraryBridge::ILibraryBridge> bridge);
    // At the end of the process, with the service's thread stopped: stops
    // every bridge's threads (each bridge's Stop); the bridges stay until
    // destruction.
    void StopBridges();

    using GloveDataSinks = std::vector<Definitions::IGloveDataSink*>;

    // Any thread, also while the service runs: every glove frame and device
    // landscape piece from now on goes to these sinks, in this order (nulls
    // are left out). Returns once the service thread no longer calls a sink of
    // the list replaced, so a sink left out may then be deleted. Not from a
    // sink's own call.
    void SetGloveDataSinks(GloveDataSinks sinks);
    // A copy of the list set.
    GloveDataSinks GetGloveDataSinks() const;

    // Replace an earlier handler; an empty function unregisters.
    void RegisterOnDeviceDataStream(DeviceDataHandler handler);
    void RegisterOnLandscapeDataStream(LandscapeDataHandler handler);

    // Queues the command and returns at once; the service routes it on a later
    // tick.
    void EnqueueCommand(std::shared_ptr<ICommand> command);
    // Queues the command and waits until it has finished; the caller reads the
    // command's result. While the service does not run, the command finishes
    // Failed at once.
    void EnqueueAndWaitForCommand(std::shared_ptr<ICommand> command);

    // Any thread (the bridges' threads). While the service runs, appends the
    // record to the inbox and takes ownership of it: true. Otherwise, or for
    // null, false: the caller keeps the record (and deletes it).
    bool AddIncomingLibraryData(LibraryData::BaseLibraryData* data) override;

    // The settings the service loaded; null when the file holds another kind
    // of settings (left as it is: the service then runs on the default
    // device settings and saves none) or no settings could be made.
    Definitions::Settings::DeviceSettings* GetDeviceSettings() const { return m_DeviceSettings.get(); }

    // The device registry; service thread only (or before the thread starts).
    // Lookups give the index of the first device with the id in its list, or
    // -1. A glove and a dongle may share an id: the lists are searched apart.
    int FindGlove(uint32_t id) const;
    int FindDongle(uint32_t id) const;
    int FindAdvertisedGlove(uint32_t id) const;
    const DeviceList<Gloves::BaseGlove>& GetGloves() const { return m_Gloves; }
    const DeviceList<Dongles::Dongle>& GetDongles() const { return m_Dongles; }
    const DeviceList<Advertisements::AdvertisedGlove>& GetAdvertisedGloves() const { return m_AdvertisedGloves; }
    // A glove or dongle joins the registry with the device settings applied.
    void AddGlove(std::unique_ptr<Gloves::BaseGlove> glove);
    void AddDongle(std::unique_ptr<Dongles::Dongle> dongle);
    void AddAdvertisedGlove(std::unique_ptr<Advertisements::AdvertisedGlove> glove);

    // With "autoPair" on: queues a Pair command for every advertised glove.
    void AutoPair();

protected:
    void Update(double deltaSeconds) override;
    double GetSecondsUntilNextDuty() const override;

    // Routes the commands of this tick: device commands for a glove or dongle
    // go onto that device's queue, those for the service run as its steps;
    // anything else fails with one log line.
    void ProcessCommandQueue();

private:
    // One line per glove a minute, for 16 gloves together.
    static constexpr Transport::SourceBudget::Limits s_MissingGloveHapticsLineLimits{1, 16,
                                                                                  std::chrono::minutes(1), 256};

    // Service target: one tick of the command's steps; false once they ended.
    bool RunServiceCommand(const std::shared_ptr<ICommand>& command);
    // Service thread: updates every device; notes the dongles and gloves
    // whose firmware update failed and deletes expired advertised gloves.
    void UpdateDevices(float deltaSeconds);
    void DeleteTimedOutDevices();

    // The inbox, handled in arrival order; every record is deleted afterwards.
    void ProcessIncomingLibraryData();
    void DispatchLibraryData(const LibraryData::BaseLibraryData& record);
    void OnDeviceConnect(const LibraryData::DeviceConnect& record);
    void OnDeviceInfo(const LibraryData::BaseLibraryData& record);
    void OnConnectedGloves(const LibraryData::BaseLibraryData& record);
    void OnAdvertisement(const LibraryData::BaseLibraryData& record);
    // Hands a sensor or status record to the glove with its id; the name
    // completes the warning for an id without a glove.
    template <typename Record>
    void ApplyToGlove(const LibraryData::BaseLibraryData& record,
                      bool (Gloves::BaseGlove::*apply)(const Record*),
                      const char* recordName);

    // True when a new device object was added.
    bool CreateDevice(const LibraryData::DeviceConnect& record);
    bool CreateDongle(const LibraryData::DeviceConnect& record);
    bool CreateGlove(const LibraryData::DeviceConnect& record);
    // True when a device object was deleted; devices updating their firmware
    // stay.
    bool DeleteDevice(uint32_t id);

    // Glove frames every tick, the device landscape every 0.2 s.
    void SendDeviceDataToCoordinator(double deltaSeconds);
    void PublishGloveFrames();
    void PublishDeviceLandscape();
    void ProcessDatarate(double deltaSeconds);

    bool StartBridge(std::unique_ptr<LibraryBridge::ILibraryBridge> bridge);
    // Builds m_GloveIndices afresh from the glove list.
    void IndexGloves();
    // Gives a device joining the registry what the device settings say about
    // it (the firmware upload time limit).
    void ApplyDeviceSettings(Device& device) const;

    // End of a tick: the gloves whose sensor records may wait in the inbox
    // from now on are the paced gloves that stream; the service's next
    // deadline covers their output moments.
    void UpdateWaitingGloves();

    std::unique_ptr<Definitions::Settings::DeviceSettings> m_DeviceSettings;
    mutable KalvoSDK::Mutex m_SinkListMutex;
    std::unique_ptr<const GloveDataSinks> m_SinkList;
    Hook<const GloveDataSinks> m_GloveDataSinks;

    // Shared so that the service thread takes a handler under the lock without
    // copying the function, and calls it outside the lock.
    KalvoSDK::Mutex m_HandlersMutex;
    std::shared_ptr<const DeviceDataHandler> m_OnDeviceData;
    std::shared_ptr<const LandscapeDataHandler> m_OnLandscapeData;

    double m_LandscapeCountdown = 0.0;
    float m_DatarateCountdown = 0.0f;

    Definitions::Settings::ModifiedSettingsSaver m_SettingsSaver;

    KalvoSDK::Mutex m_IncomingMutex;
    std::vector<std::unique_ptr<LibraryData::BaseLibraryData>> m_IncomingLibraryData;
    // Service thread: the records taken out of the inbox, swapped with it each
    // tick so that neither list allocates once both have grown.
    std::vector<std::unique_ptr<LibraryData::BaseLibraryData>> m_ProcessingLibraryData;
    // Service thread: ids of devices whose firmware update failed this tick.
    std::vector<uint32_t> m_TimedOutDevices;
    // Under m_IncomingMutex: which records wake the service (InboxWakes).
    InboxWakes m_InboxWakes;
    // Service thread: the streaming gloves found at the end of a tick.
    std::vector<uint32_t> m_StreamingGloves;
    // Service thread: the copy of a glove frame handed to the device data
    // handler, copied over for every frame (no allocation once its sample is
    // of the glove's class).
    Definitions::Glove m_HandlerFrame = Definitions::Glove::CreateEmpty();

    DeviceList<Gloves::BaseGlove> m_Gloves;
    // Service thread: the index in m_Gloves of the first glove with each id,
    // kept with the list (AddGlove, the deletion of a glove).
    std::unordered_map<uint32_t, size_t> m_GloveIndices;
    DeviceList<Advertisements::AdvertisedGlove> m_AdvertisedGloves;
    DeviceList<Dongles::Dongle> m_Dongles;

    std::vector<std::unique_ptr<LibraryBridge::ILibraryBridge>> m_Bridges;

    CommandQueue m_Commands{s_Name};
    std::unordered_map<uint32_t, StepFactory> m_StepFactories;
    // Service thread: haptics for a glove the service does not have come many
    // times a second; their line is written once a minute per glove, with the
    // count of those held back.
    Transport::PeerLogLimiter m_MissingGloveHapticsLines{s_MissingGloveHapticsLineLimits};
};
} // namespace Devices
} // namespace HubraLite
