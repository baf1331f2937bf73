// The device component's engine: the device service of the component hub,
// its requests as device commands and its streams as public records.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "HubraLite/Components/ComponentSlot.h"
#include "HubraLite/Components/StandaloneServices.h"
#include "HubraLite/Definitions/Settings/BaseSettings.h"
#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/Devices/Command/DeviceCommands.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/SDKConversion/LandscapeConversion.h"
#include "HubraLite/SDKConversion/StreamConversion.h"
#include "SDKBase/Components/DevicesEngine.h"

namespace HubraLite
{
namespace Components
{
namespace
{
namespace DeviceCommand = Devices::Command;
using KalvoSDK::Components::DevicesEngine;
using KalvoSDK::Components::DevicesRecordSource;

// What the component's service handed on and what of it was converted, over
// the process's life (GetDevicesComponentConversions).
std::atomic<uint64_t> s_GloveFramesHanded{0};
// Raised at the start of GloveSource::ConvertTo, so a conversion that then returns false is
// counted too, while a frame whose sink never asks for a record raises the handed count alone.
std::atomic<uint64_t> s_GloveFramesConverted{0};
std::atomic<uint64_t> s_LandscapesHanded{0};
std::atomic<uint64_t> s_LandscapesConverted{0};

// An engine glove frame that becomes a public Glove when asked.
//
// Threads: made, asked and dropped on the device service's thread within one
// hand-over; no lock.
class GloveSource final : public DevicesRecordSource<::Glove>
{
public:
    // Keeps a reference and no copy, so the frame must outlive this object. That holds because the
    // stream handler builds it as a temporary for a single sink call.
    explicit GloveSource(const Definitions::Glove& glove) : m_Glove(glove) {}

    // Each call converts anew and counts again: a sink that asks twice for one frame adds two to
    // the converted count.
    bool ConvertTo(::Glove& record) const override
    {
        s_GloveFramesConverted.fetch_add(1, std::memory_order_relaxed);
        // Cleared first, so that nothing the caller left in the record survives in a field the
        // conversion does not write.
        record = ::Glove{};
        return SDKConversion::GloveToWrapper(m_Glove, record);
    }

private:
    const Definitions::Glove& m_Glove;
};

// An engine device landscape that becomes a public DeviceLandscape when
// asked.
//
// Threads: as GloveSource.
class LandscapeSource final : public DevicesRecordSource<::DeviceLandscape>
{
public:
    explicit LandscapeSource(const Definitions::DeviceLandscape& landscape) : m_Landscape(landscape) {}

    bool ConvertTo(::DeviceLandscape& record) const override
    {
        s_LandscapesConverted.fetch_add(1, std::memory_order_relaxed);
        // Brings the caller's record into a known state before the conversion fills it, whatever
        // it held before.
        DeviceLandscape_Init(&record);
        return SDKConversion::DeviceLandscapeToWrapper(m_Landscape, record);
    }

private:
    const Definitions::DeviceLandscape& m_Landscape;
};

// Threads: made and deleted by the component's lifecycle; the requests run on
// application threads while it holds the engine, the stream handlers on the
// service's thread. It keeps no state of its own beyond the service.
class DevicesComponentEngine final : public HubComponentEngine<DevicesEngine>
{
public:
    // The base class gets the service together with the component it stands for; the typed
    // reference is kept as well because Run needs it.
    explicit DevicesComponentEngine(Devices::DeviceService& service)
        : HubComponentEngine(ComponentHub::Component::Devices, service)
        , m_Service(service)
    {
    }

    bool PairGlove(uint32_t gloveId) override { return Run(std::make_shared<DeviceCommand::Pair>(gloveId)); }

    bool PairGloveToDongle(uint32_t gloveId, uint32_t dongleId) override
    {
        // The same command as in PairGlove; the second id is what ties the pairing to one dongle.
        return Run(std::make_shared<DeviceCommand::Pair>(gloveId, dongleId));
    }

    bool UnpairGlove(uint32_t gloveId) override { return Run(std::make_shared<DeviceCommand::Unpair>(gloveId)); }

    bool UpdateFirmware(uint32_t deviceId, std::string& response) override
    {
        // Held in a local of the concrete type, because the response is read from the command
        // after it has run.
        auto command = std::make_shared<DeviceCommand::FirmwareUpdate>(deviceId, true);
        const bool succeeded = Run(command);
        // Copied whether or not the run succeeded, so the caller also gets the text that belongs
        // to a failed update.
        response = command->GetMessageResponse();
        return succeeded;
    }

    bool SetHaptics(uint32_t gloveId, const float* powers) override
    {
        // Exactly five floats are read, so powers must point to at least five values.
        const DeviceCommand::SetHaptics::Strengths strengths{powers[0], powers[1], powers[2], powers[3], powers[4]};
        return Run(std::make_shared<DeviceCommand::SetHaptics>(gloveId, strengths));
    }

    bool GloveCalibration(GloveCalibrationStep step, uint32_t gloveId) override
    {
        // A step value outside these three cases runs no command and ends in the false below.
        switch (step)
        {
        case GloveCalibrationStep::Begin:
            return Run(std::make_shared<DeviceCommand::GloveCalibrationBegin>(gloveId));
        case GloveCalibrationStep::End:
            return Run(std::make_shared<DeviceCommand::GloveCalibrationEnd>(gloveId));
        case GloveCalibrationStep::Store:
            return Run(std::make_shared<DeviceCommand::GloveCalibrationStore>(gloveId));
        }
        return false;
    }

    bool GloveCalibrationSetLimit(uint32_t gloveId, const bool* sensors, bool max) override
    {
        // The size of this array sets how much is read: sensors must point to ten flags. They are
        // all read here, so the caller's array is not touched once the loop ends.
        std::array<bool, 10> flags{};
        for (size_t index = 0; index < flags.size(); ++index)
        {
            flags[index] = sensors[index];
        }
        // The flags say which sensors are meant and max says which limit: the same ten flags with
        // max false go out as a SetMin command.
        if (max)
        {
            return Run(std::make_shared<DeviceCommand::GloveCalibrationSetMax>(gloveId, flags));
        }
        return Run(std::make_shared<DeviceCommand::GloveCalibrationSetMin>(gloveId, flags));
    }

private:
    // The single path by which this class's requests reach the service; its result is what the
    // public methods return.
    bool Run(const std::shared_ptr<ICommand>& command) { return RunCommand(m_Service, command); }

    Devices::DeviceService& m_Service;
};
} // namespace
} // namespace Components
} // namespace HubraLite

namespace KalvoSDK
{
namespace Components
{
std::unique_ptr<DevicesEngine> CreateDevicesEngine(DevicesGloveDataSink onGloveData,
                                                   DevicesDeviceLandscapeSink onDeviceLandscape)
{
    namespace Settings = HubraLite::Definitions::Settings;
    Settings::SettingsLocation location;
    location.SetToDefaultDirectory();
    location.SetSettingsFileName(Settings::SettingsType::Devices, Settings::BaseSettings::s_StandaloneDevicesFileName);
    // The hub hands back a plain pointer that is used but not deleted here.
    HubraLite::Devices::DeviceService* service = HubraLite::Components::ComponentHub::Instance().CreateDevices(location);
    if (service == nullptr)
    {
        // Without a service no handler is registered and the caller gets no engine.
        return nullptr;
    }
    namespace HC = HubraLite::Components;
    // The sink is captured by value because the handler outlives this call.
    service->RegisterOnDeviceDataStream([onGloveData](HubraLite::Definitions::Glove* glove) {
        if (glove != nullptr)
        {
            // Counted before the sink runs, so a frame that nobody wants converted still counts as
            // handed on.
            HC::s_GloveFramesHanded.fetch_add(1, std::memory_order_relaxed);
            // The source lives until the sink returns and refers to the service's frame, so a sink
            // must convert during the call and must not keep the source.
            onGloveData(HC::GloveSource(*glove));
        }
    });
    service->RegisterOnLandscapeDataStream([onDeviceLandscape](HubraLite::Definitions::DeviceLandscape* landscape) {
        if (landscape != nullptr)
        {
            HC::s_LandscapesHanded.fetch_add(1, std::memory_order_relaxed);
            onDeviceLandscape(HC::LandscapeSource(*landscape));
        }
    });
    // The handlers above capture the sinks and not this object, so the streams do not depend on
    // the engine object's address.
    return std::make_unique<HubraLite::Components::DevicesComponentEngine>(*service);
}
} // namespace Components

namespace Api
{
HubraLite::Devices::DeviceService* GetStandaloneDeviceService()
{
    // Asked of the hub on each call and not cached, so the answer follows the component's start
    // and shutdown.
    return HubraLite::Components::ComponentHub::Instance().GetDeviceService();
}

DevicesComponentConversions GetDevicesComponentConversions()
{
    namespace HC = HubraLite::Components;
    // The four counts are read one after another and are no common snapshot. If 10 is read as
    // handed and another frame is then handed on and converted, the converted count may already
    // read 11.
    DevicesComponentConversions counts;
    counts.gloveFramesHanded = HC::s_GloveFramesHanded.load(std::memory_order_relaxed);
    counts.gloveFramesConverted = HC::s_GloveFramesConverted.load(std::memory_order_relaxed);
    counts.landscapesHanded = HC::s_LandscapesHanded.load(std::memory_order_relaxed);
    counts.landscapesConverted = HC::s_LandscapesConverted.load(std::memory_order_relaxed);
    return counts;
}
} // namespace Api
} // namespace KalvoSDK
