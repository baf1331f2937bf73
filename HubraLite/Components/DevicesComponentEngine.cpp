// The device component's engine: the device service of the component hub,
// its requests as device commands and its streams as public records.
#include <array>
#include <cstddef>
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

// Threads: made and deleted by the component's lifecycle; the requests run on
// application threads while it holds the engine, the stream handlers on the
// service's thread. It keeps no state of its own beyond the service.
class DevicesComponentEngine final : public HubComponentEngine<DevicesEngine>
{
public:
    explicit DevicesComponentEngine(Devices::DeviceService& service)
        : HubComponentEngine(ComponentHub::Component::Devices, service)
        , m_Service(service)
    {
    }

    bool PairGlove(uint32_t gloveId) override { return Run(std::make_shared<DeviceCommand::Pair>(gloveId)); }

    bool PairGloveToDongle(uint32_t gloveId, uint32_t dongleId) override
    {
        return Run(std::make_shared<DeviceCommand::Pair>(gloveId, dongleId));
    }

    bool UnpairGlove(uint32_t gloveId) override { return Run(std::make_shared<DeviceCommand::Unpair>(gloveId)); }

    bool UpdateFirmware(uint32_t deviceId, std::string& response) override
    {
        auto command = std::make_shared<DeviceCommand::FirmwareUpdate>(deviceId, true);
        const bool succeeded = Run(command);
        response = command->GetMessageResponse();
        return succeeded;
    }

    bool SetHaptics(uint32_t gloveId, const float* powers) override
    {
        const DeviceCommand::SetHaptics::Strengths strengths{powers[0], powers[1], powers[2], powers[3], powers[4]};
        return Run(std::make_shared<DeviceCommand::SetHaptics>(gloveId, strengths));
    }

    bool GloveCalibration(GloveCalibrationStep step, uint32_t gloveId) override
    {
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
        std::array<bool, 10> flags{};
        for (size_t index = 0; index < flags.size(); ++index)
        {
            flags[index] = sensors[index];
        }
        if (max)
        {
            return Run(std::make_shared<DeviceCommand::GloveCalibrationSetMax>(gloveId, flags));
        }
        return Run(std::make_shared<DeviceCommand::GloveCalibrationSetMin>(gloveId, flags));
    }

private:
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
std::unique_ptr<DevicesEngine> CreateDevicesEngine(DevicesGloveDataCallback onGloveData,
                                                   DevicesDeviceLandscapeCallback onDeviceLandscape)
{
    namespace Settings = HubraLite::Definitions::Settings;
    Settings::SettingsLocation location;
    location.SetToDefaultDirectory();
    location.SetSettingsFileName(Settings::SettingsType::Devices, Settings::BaseSettings::s_StandaloneDevicesFileName);
    HubraLite::Devices::DeviceService* service = HubraLite::Components::ComponentHub::Instance().CreateDevices(location);
    if (service == nullptr)
    {
        return nullptr;
    }
    service->RegisterOnDeviceDataStream([onGloveData](HubraLite::Definitions::Glove* glove) {
        ::Glove record{};
        if (glove != nullptr && HubraLite::SDKConversion::GloveToWrapper(*glove, record))
        {
            onGloveData(&record);
        }
    });
    service->RegisterOnLandscapeDataStream([onDeviceLandscape](HubraLite::Definitions::DeviceLandscape* landscape) {
        if (landscape == nullptr)
        {
            return;
        }
        ::DeviceLandscape record;
        DeviceLandscape_Init(&record);
        if (HubraLite::SDKConversion::DeviceLandscapeToWrapper(*landscape, record))
        {
            onDeviceLandscape(&record);
        }
    });
    return std::make_unique<HubraLite::Components::DevicesComponentEngine>(*service);
}
} // namespace Components

namespace Api
{
HubraLite::Devices::DeviceService* GetStandaloneDeviceService()
{
    return HubraLite::Components::ComponentHub::Instance().GetDeviceService();
}
} // namespace Api
} // namespace KalvoSDK
