// Exported functions of the glove, dongle, pairing, firmware and net-device
// families.
#include <cstddef>
#include <string>

#include "HubraSdk.h"
#include "SDKBase/Api/ApiDispatch.h"
#include "SDKBase/HubraConnection.h"
#include "linux/PlatformSpecific.h"

using KalvoSDK::HubraConnection;
using KalvoSDK::Api::Array;
using KalvoSDK::Api::Dispatch;
using KalvoSDK::Api::Forward;
using KalvoSDK::Api::ForwardChecked;
using KalvoSDK::Api::ForwardToOutput;

namespace
{
// Size of the caller's buffer for the firmware update response.
constexpr size_t s_FirmwareMessageSize = 256;
} // namespace

// Gloves, dongles, pairing and firmware ---------------------------------------

HUBRASDK_API SdkResult HubraSdk_PairGlove(uint32_t p_GloveId, bool* p_Success)
{
    // ForwardToOutput takes the output pointer right after the tag and the inputs behind it,
    // although the export itself has the output last. The method is a template argument, so it
    // must be a single, not overloaded, member: an overloaded one, such as SetCoordinateSystem,
    // goes through Dispatch with a lambda.
    return ForwardToOutput<&HubraConnection::PairGlove>(__func__, p_Success, p_GloveId);
}

HUBRASDK_API SdkResult HubraSdk_PairGloveToDongle(uint32_t p_GloveId, uint32_t p_DongleId, bool* p_Success)
{
    // After the output, the inputs keep the order of the method's parameters. Glove and dongle ids
    // share the type uint32_t, so the compiler would not notice an exchange.
    return ForwardToOutput<&HubraConnection::PairGloveToDongle>(__func__, p_Success, p_GloveId, p_DongleId);
}

HUBRASDK_API SdkResult HubraSdk_UnpairGlove(uint32_t p_GloveId, bool* p_Success)
{
    return ForwardToOutput<&HubraConnection::UnpairGlove>(__func__, p_Success, p_GloveId);
}

HUBRASDK_API SdkResult HubraSdk_UpdateFirmware(uint32_t p_DeviceId, bool* p_Success, char* p_Message)
{
    // Written out with Dispatch because the text needs a step after the call: a std::string filled
    // by the connection has to be copied into the caller's char buffer. p_Message is not among the
    // pointers listed as required; p_Success is.
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) {
            std::string message;
            // The flag is written straight into the caller's bool during this call, while the text
            // still waits in the local string. Keeping the result in a variable lets the copy
            // below run for a failed update too.
            const SdkResult result = connection.UpdateFirmware(p_DeviceId, *p_Success, message);
            // The copy logs its own error when the text does not fit; the
            // result is the update's.
            KalvoSDK::PlatformSpecific::CopyString(p_Message, s_FirmwareMessageSize, message);
            return result;
        },
        p_Success);
}

HUBRASDK_API SdkResult HubraSdk_UpdateDongleFirmware(DongleUpdateArgs p_Args, DongleUpdateResponse* p_Response)
{
    return ForwardToOutput<&HubraConnection::UpdateDongleFirmware>(__func__, p_Response, p_Args);
}

HUBRASDK_API SdkResult HubraSdk_SetDongleWendra(DongleWendraArgs p_Args, SetWendraDongleResponse* p_Response)
{
    return ForwardToOutput<&HubraConnection::SetDongleWendra>(__func__, p_Response, p_Args);
}

HUBRASDK_API SdkResult HubraSdk_GetBandScan(BandScanArgs p_Args, int* p_Count, uint8_t* p_Data)
{
    // Two outputs, one by reference and one as a pointer, do not fit ForwardToOutput, which takes
    // a single output pointer; hence the lambda, with both pointers listed as required.
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetBandScan(p_Args, *p_Count, p_Data); },
        p_Count, p_Data);
}

HUBRASDK_API SdkResult HubraSdk_SetChannel(uint32_t p_DongleId, uint32_t p_Channel, bool* p_Success)
{
    // The dongle's id precedes the channel; both are uint32_t, so their order is kept by hand
    // alone.
    return ForwardToOutput<&HubraConnection::SetChannel>(__func__, p_Success, p_DongleId, p_Channel);
}

HUBRASDK_API SdkResult HubraSdk_SetPersistentDongleChannels(bool p_Persistent)
{
    // Forward is the form for methods without an output: the tag, then the values, and no pointer
    // to check.
    return Forward<&HubraConnection::SetPersistentDongleChannels>(__func__, p_Persistent);
}

HUBRASDK_API SdkResult HubraSdk_AreDongleChannelsPersistent(bool* p_Persistent)
{
    return ForwardToOutput<&HubraConnection::AreDongleChannelsPersistent>(__func__, p_Persistent);
}

HUBRASDK_API SdkResult HubraSdk_SetEnableVirtualDongles(bool p_Enabled)
{
    return Forward<&HubraConnection::SetEnableVirtualDongles>(__func__, p_Enabled);
}

HUBRASDK_API SdkResult HubraSdk_AreVirtualDonglesEnabled(bool* p_Enabled)
{
    return ForwardToOutput<&HubraConnection::AreVirtualDonglesEnabled>(__func__, p_Enabled);
}

HUBRASDK_API SdkResult HubraSdk_GetNumberOfAvailableGloves(uint32_t* p_NumberOfGloves)
{
    return ForwardToOutput<&HubraConnection::GetNumberOfAvailableGloves>(__func__, p_NumberOfGloves);
}

HUBRASDK_API SdkResult HubraSdk_GetIdsOfAvailableGloves(uint32_t* p_GloveIds, uint32_t p_NumberOfIds)
{
    // The array appears twice on purpose. Array(...) is only what gets checked, pointer and length
    // together; the pointer and length after it are the arguments the method receives. Change one
    // pair and the other must follow, or the check covers something else than what is written. For
    // 3 gloves, both places carry the same 3.
    return ForwardChecked<&HubraConnection::GetIdsOfAvailableGloves>(__func__, Array(p_GloveIds, p_NumberOfIds), p_GloveIds, p_NumberOfIds);
}

HUBRASDK_API SdkResult HubraSdk_GetGlovesForDongle(uint32_t p_DongleId,
                                                   uint32_t* p_LeftGloveId,
                                                   uint32_t* p_RightGloveId)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) {
            // The left id is filled first, then the right. With two references to fill, this call
            // keeps its lambda instead of using ForwardToOutput.
            return connection.GetGlovesForDongle(p_DongleId, *p_LeftGloveId, *p_RightGloveId);
        },
        p_LeftGloveId, p_RightGloveId);
}

HUBRASDK_API SdkResult HubraSdk_GetDataForGlove_UsingGloveId(uint32_t p_GloveId, GloveLandscapeData* p_Data)
{
    return ForwardToOutput<&HubraConnection::GetDataForGlove>(__func__, p_Data, p_GloveId);
}

HUBRASDK_API SdkResult HubraSdk_GetDataForDongle(uint32_t p_DongleId, DongleLandscapeData* p_Data)
{
    return ForwardToOutput<&HubraConnection::GetDataForDongle>(__func__, p_Data, p_DongleId);
}

HUBRASDK_API SdkResult HubraSdk_GetNumberOfDongles(uint32_t* p_NumberOfDongles)
{
    return ForwardToOutput<&HubraConnection::GetNumberOfDongles>(__func__, p_NumberOfDongles);
}

HUBRASDK_API SdkResult HubraSdk_GetDongleIds(uint32_t* p_DongleIds, uint32_t p_NumberOfIds)
{
    return ForwardChecked<&HubraConnection::GetDongleIds>(__func__, Array(p_DongleIds, p_NumberOfIds), p_DongleIds, p_NumberOfIds);
}

HUBRASDK_API SdkResult HubraSdk_GetNumberOfHapticsDongles(uint32_t* p_NumberOfDongles)
{
    return ForwardToOutput<&HubraConnection::GetNumberOfHapticsDongles>(__func__, p_NumberOfDongles);
}

HUBRASDK_API SdkResult HubraSdk_GetHapticsDongleIds(uint32_t* p_DongleIds, uint32_t p_NumberOfIds)
{
    // Here p_NumberOfIds counts haptics dongles, as reported by
    // HubraSdk_GetNumberOfHapticsDongles, not all dongles.
    return ForwardChecked<&HubraConnection::GetHapticsDongleIds>(__func__, Array(p_DongleIds, p_NumberOfIds), p_DongleIds, p_NumberOfIds);
}

// Net devices -----------------------------------------------------------------

HUBRASDK_API SdkResult HubraSdk_NetDeviceGetNumberOfAvailableHosts(uint32_t* p_NumberOfHosts)
{
    return ForwardToOutput<&HubraConnection::NetDeviceGetNumberOfAvailableHosts>(__func__, p_NumberOfHosts);
}

HUBRASDK_API SdkResult HubraSdk_NetDeviceGetAvailableHosts(KalvoHost* p_Hosts, uint32_t p_NumberOfHosts)
{
    // The elements are whole KalvoHost records, and one of them can be passed by value to
    // HubraSdk_NetDeviceConnect or HubraSdk_NetDeviceDisconnect.
    return ForwardChecked<&HubraConnection::NetDeviceGetAvailableHosts>(__func__, Array(p_Hosts, p_NumberOfHosts), p_Hosts, p_NumberOfHosts);
}

HUBRASDK_API SdkResult HubraSdk_NetDeviceConnect(KalvoHost p_Host)
{
    return Forward<&HubraConnection::NetDeviceConnect>(__func__, p_Host);
}

HUBRASDK_API SdkResult HubraSdk_NetDeviceDisconnect(KalvoHost p_Host)
{
    return Forward<&HubraConnection::NetDeviceDisconnect>(__func__, p_Host);
}

HUBRASDK_API SdkResult HubraSdk_SetNetDeviceMode(bool p_Enabled)
{
    return Forward<&HubraConnection::SetNetDeviceMode>(__func__, p_Enabled);
}

HUBRASDK_API SdkResult HubraSdk_GetNetDeviceMode(bool* p_Enabled)
{
    // Getter and setter differ in helper, not just in method: the getter has a pointer to be
    // written through and uses ForwardToOutput, while the setter passes its bool by value through
    // Forward.
    return ForwardToOutput<&HubraConnection::GetNetDeviceMode>(__func__, p_Enabled);
}

HUBRASDK_API SdkResult HubraSdk_SetNetDeviceAutoconnectPolicy(bool p_Autoconnect)
{
    return Forward<&HubraConnection::SetNetDeviceAutoconnectPolicy>(__func__, p_Autoconnect);
}

HUBRASDK_API SdkResult HubraSdk_GetNetDeviceAutoconnectPolicy(bool* p_Autoconnect)
{
    // With no inputs, the output pointer is the last argument; it becomes the method's only
    // parameter.
    return ForwardToOutput<&HubraConnection::GetNetDeviceAutoconnectPolicy>(__func__, p_Autoconnect);
}
