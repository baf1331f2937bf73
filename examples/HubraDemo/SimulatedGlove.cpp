// The demo's hooks into the engine: the simulated glove and the built-in hand
// skeleton file. Everything else the demo does goes through the C API.
#include "SimulatedGlove.h"

#include <exception>
#include <memory>
#include <vector>

#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Devices/LibraryBridge/BridgeFactory.h"
#include "HubraLite/Devices/LibraryBridge/FakeBridge.h"
#include "HubraLite/EstimationSystem/Files/TarviHandModel.h"
#include "HubraLite/HubraLiteConnection.h"
#include "SDKBase/Api/ApiDispatch.h"

// The demo runs on its simulated glove alone: the engine starts no device
// library of its own.
static const bool s_NoBuiltInBridges = (HubraLite::Devices::LibraryBridge::SetBuiltInBridgeFactory(
                                            [] { return std::vector<std::unique_ptr<HubraLite::Devices::LibraryBridge::ILibraryBridge>>(); }),
                                        true);

extern "C" int KalvoDemo_AttachSimulatedGlove(void)
{
    try
    {
        auto* connection = dynamic_cast<HubraLite::HubraLiteConnection*>(KalvoSDK::Api::s_HubraConnection.get());
        if (connection == nullptr || connection->GetDeviceService() == nullptr)
        {
            return 0;
        }
        return connection->GetDeviceService()->AddLibraryBridge(
                   std::make_unique<HubraLite::Devices::LibraryBridge::FakeBridge>())
                   ? 1
                   : 0;
    }
    catch (const std::exception&)
    {
        return 0;
    }
}

extern "C" const uint8_t* KalvoDemo_LeftHandSkeletonFile(uint32_t* p_Size)
{
    static std::vector<unsigned char> s_File;
    if (p_Size == nullptr)
    {
        return nullptr;
    }
    *p_Size = 0;
    try
    {
        if (s_File.empty())
        {
            s_File = HubraLite::EstimationSystem::Files::TarviHandModel::GetLeftHandFile();
        }
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
    if (s_File.empty())
    {
        return nullptr;
    }
    *p_Size = static_cast<uint32_t>(s_File.size());
    return s_File.data();
}
