// The demos' hooks into the engine: the simulated glove and the built-in hand
// skeleton file. Everything else the demos do goes through the C API.
#include "SimulatedGlove.h"

#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Devices/LibraryBridge/BridgeFactory.h"
#include "HubraLite/Devices/LibraryBridge/FakeBridge.h"
#include "HubraLite/EstimationSystem/Files/TarviHandModel.h"
#include "HubraLite/HubraLiteConnection.h"
#include "HubraLite/InterHubra/InterHubraSettings.h"
#include "SDKBase/Api/ApiDispatch.h"
#include "HubraLite/Components/StandaloneServices.h"

// The demo runs on its simulated glove alone: the engine starts no device
// library of its own.
static const bool s_NoBuiltInBridges = (HubraLite::Devices::LibraryBridge::SetBuiltInBridgeFactory(
                                            [] { return std::vector<std::unique_ptr<HubraLite::Devices::LibraryBridge::ILibraryBridge>>(); }),
                                        true);

// 1 when the device service took a new simulated glove.
static int AttachTo(HubraLite::Devices::DeviceService* p_Service)
{
    try
    {
        if (p_Service == nullptr)
        {
            return 0;
        }
        return p_Service->AddLibraryBridge(std::make_unique<HubraLite::Devices::LibraryBridge::FakeBridge>()) ? 1 : 0;
    }
    catch (const std::exception&)
    {
        return 0;
    }
}

extern "C" int KalvoDemo_AttachSimulatedGlove(void)
{
    auto* connection = dynamic_cast<HubraLite::HubraLiteConnection*>(KalvoSDK::Api::s_HubraConnection.get());
    return AttachTo(connection != nullptr ? connection->GetDeviceService() : nullptr);
}

extern "C" int KalvoDemo_AttachSimulatedGloveToDevices(void)
{
    return AttachTo(KalvoSDK::Api::GetStandaloneDeviceService());
}

extern "C" int KalvoDemo_NetDeviceEndpoint(char* p_Address, size_t p_AddressSize, uint16_t* p_Port)
{
    if (p_Address == nullptr || p_AddressSize == 0 || p_Port == nullptr)
    {
        return 0;
    }
    p_Address[0] = '\0';
    try
    {
        const auto settings = HubraLite::InterHubra::InterHubraSettings::LoadFromDefaultDirectory(
            HubraLite::InterHubra::InterHubraPeerOptions());
        // A net device bound to every address ("" or "0.0.0.0") is reached
        // on this machine through loopback; the any-address is no address to
        // dial.
        const std::string& bound = settings.peerOptions.transport.bindAddress;
        const std::string address = bound.empty() || bound == "0.0.0.0" ? std::string("127.0.0.1") : bound;
        if (address.size() >= p_AddressSize)
        {
            return 0;
        }
        std::memcpy(p_Address, address.c_str(), address.size() + 1);
        *p_Port = settings.peerOptions.transport.port;
        return 1;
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
