#pragma once

#include <memory>

#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Devices/LibraryBridge/FakeBridge.h"
#include "HubraSdkCalibration.h"
#include "HubraSdkDevices.h"
#include "HubraSdkInterHubra.h"
#include "HubraLite/Components/StandaloneServices.h"

// The three component APIs named by a letter (D: Devices_ with the simulated
// glove, C: Calibration_, I: InterHubra_ as a net device), brought up and
// shut down through the exported functions, for the programs and tests that
// run them in some order.
namespace KalvoShare
{
// Initialises and starts the component; the first result that is not 0
// (SdkResult_Error when the device service refused the simulated glove).
inline int InitializeComponent(char component)
{
    int result = 0;
    switch (component)
    {
    case 'D':
        if ((result = Devices_Initialize()) != 0)
        {
            return result;
        }
        if (!KalvoSDK::Api::GetStandaloneDeviceService()->AddLibraryBridge(
                std::make_unique<HubraLite::Devices::LibraryBridge::FakeBridge>()))
        {
            return SdkResult_Error;
        }
        return Devices_Start();
    case 'C':
        return (result = Calibration_Initialize()) != 0 ? result : Calibration_Start();
    default:
        if ((result = InterHubra_Initialize()) != 0 || (result = InterHubra_Start()) != 0)
        {
            return result;
        }
        return InterHubra_SetIsNetDevice(true);
    }
}

inline int ShutDownComponent(char component)
{
    switch (component)
    {
    case 'D':
        return Devices_ShutDown();
    case 'C':
        return Calibration_ShutDown();
    default:
        return InterHubra_ShutDown();
    }
}
} // namespace KalvoShare
