#pragma once

#include <cstdint>

#include "HubraLite/InterHubra/InterHubraPeer.h"

namespace HubraLite
{
namespace Devices
{
class DeviceService;
}
namespace Calibration
{
class CalibrationService;
}
namespace InterHubra
{
class InterHubraService;
}
} // namespace HubraLite

// Internal reaches into the services of the components started through the
// component exports (not exported): tests, tools and the demo hand the device
// component a simulated glove or a bridge of their own, look at the
// calibrators and store, and bind the host-to-host component to loopback ports
// of their own. Each service is null while its component is not initialised.
namespace KalvoSDK
{
namespace Api
{
// Valid between Devices_Initialize and Devices_ShutDown
// (DeviceService::AddLibraryBridge takes a bridge).
HubraLite::Devices::DeviceService* GetStandaloneDeviceService();
// How many glove frames and device landscapes the device component's service
// handed to the Devices_ exports, and how many of them were converted into
// public records (those with a callback to go to), over the process's life.
struct DevicesComponentConversions
{
    uint64_t gloveFramesHanded = 0;
    uint64_t gloveFramesConverted = 0;
    uint64_t landscapesHanded = 0;
    uint64_t landscapesConverted = 0;
};
DevicesComponentConversions GetDevicesComponentConversions();
// Valid between Calibration_Initialize and Calibration_ShutDown.
HubraLite::Calibration::CalibrationService* GetStandaloneCalibrationService();
// Valid between InterHubra_Initialize and InterHubra_ShutDown; the component
// hub links it to the device and calibration components running in the
// process.
HubraLite::InterHubra::InterHubraService* GetStandaloneInterHubraService();
// The peer settings (port, bind address, password) the next
// InterHubra_Initialize starts from, before the keys of its settings file
// ("KalvoHubra.InterHubra.json") replace them; the defaults until changed.
void SetInterHubraPeerOptions(const HubraLite::InterHubra::InterHubraPeerOptions& options);
} // namespace Api
} // namespace KalvoSDK
