#pragma once

namespace HubraLite
{
namespace Devices
{
class DeviceService;
}
} // namespace HubraLite

namespace KalvoSDK
{
namespace Api
{
// The device component's standalone service, null while it is not
// initialised. Internal (not exported): tests and tools hand it a simulated
// glove or a bridge of their own (DeviceService::AddLibraryBridge) between
// Devices_Initialize and Devices_ShutDown.
HubraLite::Devices::DeviceService* GetStandaloneDeviceService();
} // namespace Api
} // namespace KalvoSDK
