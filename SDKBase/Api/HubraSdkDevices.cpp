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

namespace
{
// Size of the caller's buffer for the firmware update response.
constexpr size_t s_FirmwareMessageSize = 256;
} // namespace

// Gloves, dongles, pairing and firmware ---------------------------------------

HUBRASDK_API SdkResult HubraSdk_PairGlove(uint32_t p_GloveId, bool* p_Success)
{
    // __func__ is taken here, in the export's own body, because inside the lambda it would read
    // "operator()" and the tag would no longer name the export. The lambda writes through
    // *p_Success without a test of its own, so p_Success is also passed after it as a pointer the
    // call requires; a pointer dereferenced in the lambda belongs in that list.
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.PairGlove(p_GloveId, *p_Success); }, p_Success);
}

HUBRASDK_API SdkResult HubraSdk_PairGloveToDongle(uint32_t p_GloveId, uint32_t p_DongleId, bool* p_Success)
{
    // Both ids are uint32_t, so swapping them would still compile: the glove comes first and the
    // dongle second, here and in the connection's method.
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) { return connection.PairGloveToDongle(p_GloveId, p_DongleId, *p_Success); },
        p_Success);
}

HUBRASDK_API SdkResult HubraSdk_UnpairGlove(uint32_t p_GloveId, bool* p_Success)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.UnpairGlove(p_GloveId, *p_Success); },
        p_Success);
}

HUBRASDK_API SdkResult HubraSdk_UpdateFirmware(uint32_t p_DeviceId, bool* p_Success, char* p_Message)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) {
            // The connection fills a std::string, while the caller offers a plain char buffer, so
            // the text is received here first and copied afterwards.
            std::string message;
            // The result is held back instead of returned at once, so that the message is copied
            // whatever the update's outcome. The copy always gets 256 as the size, since the
            // export takes no length: the caller's buffer must have that much room even for a
            // short text. As the buffer is written only inside this lambda, a call turned away
            // earlier leaves p_Message as the caller had it.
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
    // The arguments arrive by value, so the response is the one pointer to require. What the
    // connection reports about the dongle goes into *p_Response, apart from the SdkResult
    // returned.
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.UpdateDongleFirmware(p_Args, *p_Response); },
        p_Response);
}

HUBRASDK_API SdkResult HubraSdk_SetDongleWendra(DongleWendraArgs p_Args, SetWendraDongleResponse* p_Response)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.SetDongleWendra(p_Args, *p_Response); },
        p_Response);
}

HUBRASDK_API SdkResult HubraSdk_GetBandScan(BandScanArgs p_Args, int* p_Count, uint8_t* p_Data)
{
    // Two outputs of different kinds: the count is handed on as a reference, the data as the bare
    // pointer. No capacity for p_Data is passed separately, so the connection has just p_Args and
    // the count to go by. Both pointers are listed as required.
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetBandScan(p_Args, *p_Count, p_Data); },
        p_Count, p_Data);
}

HUBRASDK_API SdkResult HubraSdk_SetChannel(uint32_t p_DongleId, uint32_t p_Channel, bool* p_Success)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.SetChannel(p_DongleId, p_Channel, *p_Success); },
        p_Success);
}

HUBRASDK_API SdkResult HubraSdk_SetPersistentDongleChannels(bool p_Persistent)
{
    // A plain setter has no output, so nothing follows the lambda. It captures the parameter by
    // reference, which holds only as long as the lambda runs before this function returns.
    return Dispatch(__func__,
                    [&](HubraConnection& connection) { return connection.SetPersistentDongleChannels(p_Persistent); });
}

HUBRASDK_API SdkResult HubraSdk_AreDongleChannelsPersistent(bool* p_Persistent)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.AreDongleChannelsPersistent(*p_Persistent); },
        p_Persistent);
}

HUBRASDK_API SdkResult HubraSdk_SetEnableVirtualDongles(bool p_Enabled)
{
    return Dispatch(__func__,
                    [&](HubraConnection& connection) { return connection.SetEnableVirtualDongles(p_Enabled); });
}

HUBRASDK_API SdkResult HubraSdk_AreVirtualDonglesEnabled(bool* p_Enabled)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.AreVirtualDonglesEnabled(*p_Enabled); },
        p_Enabled);
}

HUBRASDK_API SdkResult HubraSdk_GetNumberOfAvailableGloves(uint32_t* p_NumberOfGloves)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetNumberOfAvailableGloves(*p_NumberOfGloves); },
        p_NumberOfGloves);
}

HUBRASDK_API SdkResult HubraSdk_GetIdsOfAvailableGloves(uint32_t* p_GloveIds, uint32_t p_NumberOfIds)
{
    // The array is wrapped with its length instead of being listed as a bare pointer, so the check
    // sees both. The caller learns the length from HubraSdk_GetNumberOfAvailableGloves, a separate
    // call: nothing here keeps the number of gloves the same between the two.
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) { return connection.GetIdsOfAvailableGloves(p_GloveIds, p_NumberOfIds); },
        Array(p_GloveIds, p_NumberOfIds));
}

HUBRASDK_API SdkResult HubraSdk_GetGlovesForDongle(uint32_t p_DongleId,
                                                   uint32_t* p_LeftGloveId,
                                                   uint32_t* p_RightGloveId)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) {
            // Left before right: both outputs are uint32_t references, so an exchange would
            // compile and silently swap the hands. Each is dereferenced here, which is why both
            // pointers are listed below.
            return connection.GetGlovesForDongle(p_DongleId, *p_LeftGloveId, *p_RightGloveId);
        },
        p_LeftGloveId, p_RightGloveId);
}

HUBRASDK_API SdkResult HubraSdk_GetDataForGlove_UsingGloveId(uint32_t p_GloveId, GloveLandscapeData* p_Data)
{
    // The export's name says which key is used; the connection's method is plain GetDataForGlove
    // and takes the glove's id, not a dongle's.
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetDataForGlove(p_GloveId, *p_Data); }, p_Data);
}

HUBRASDK_API SdkResult HubraSdk_GetDataForDongle(uint32_t p_DongleId, DongleLandscapeData* p_Data)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetDataForDongle(p_DongleId, *p_Data); },
        p_Data);
}

HUBRASDK_API SdkResult HubraSdk_GetNumberOfDongles(uint32_t* p_NumberOfDongles)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetNumberOfDongles(*p_NumberOfDongles); },
        p_NumberOfDongles);
}

HUBRASDK_API SdkResult HubraSdk_GetDongleIds(uint32_t* p_DongleIds, uint32_t p_NumberOfIds)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetDongleIds(p_DongleIds, p_NumberOfIds); },
        Array(p_DongleIds, p_NumberOfIds));
}

HUBRASDK_API SdkResult HubraSdk_GetNumberOfHapticsDongles(uint32_t* p_NumberOfDongles)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetNumberOfHapticsDongles(*p_NumberOfDongles); },
        p_NumberOfDongles);
}

HUBRASDK_API SdkResult HubraSdk_GetHapticsDongleIds(uint32_t* p_DongleIds, uint32_t p_NumberOfIds)
{
    // The length belongs to the haptics count: an array sized by HubraSdk_GetNumberOfDongles is
    // sized by a different query, so pair this call with HubraSdk_GetNumberOfHapticsDongles.
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) { return connection.GetHapticsDongleIds(p_DongleIds, p_NumberOfIds); },
        Array(p_DongleIds, p_NumberOfIds));
}

// Net devices -----------------------------------------------------------------

HUBRASDK_API SdkResult HubraSdk_NetDeviceGetNumberOfAvailableHosts(uint32_t* p_NumberOfHosts)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) { return connection.NetDeviceGetNumberOfAvailableHosts(*p_NumberOfHosts); },
        p_NumberOfHosts);
}

HUBRASDK_API SdkResult HubraSdk_NetDeviceGetAvailableHosts(KalvoHost* p_Hosts, uint32_t p_NumberOfHosts)
{
    // These hosts come from the net-device query and are fetched by the connection's own NetDevice
    // method, not by the one behind HubraSdk_GetAvailableHostsFound. Size the array with
    // HubraSdk_NetDeviceGetNumberOfAvailableHosts.
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) { return connection.NetDeviceGetAvailableHosts(p_Hosts, p_NumberOfHosts); },
        Array(p_Hosts, p_NumberOfHosts));
}

HUBRASDK_API SdkResult HubraSdk_NetDeviceConnect(KalvoHost p_Host)
{
    // The host is a by-value parameter, so there is no pointer to require, and the lambda refers
    // to this call's own copy, which ends when the export returns.
    return Dispatch(__func__, [&](HubraConnection& connection) { return connection.NetDeviceConnect(p_Host); });
}

HUBRASDK_API SdkResult HubraSdk_NetDeviceDisconnect(KalvoHost p_Host)
{
    return Dispatch(__func__, [&](HubraConnection& connection) { return connection.NetDeviceDisconnect(p_Host); });
}

HUBRASDK_API SdkResult HubraSdk_SetNetDeviceMode(bool p_Enabled)
{
    return Dispatch(__func__, [&](HubraConnection& connection) { return connection.SetNetDeviceMode(p_Enabled); });
}

HUBRASDK_API SdkResult HubraSdk_GetNetDeviceMode(bool* p_Enabled)
{
    // The mode is read back through a reference to the caller's bool, so p_Enabled has to be
    // required here, unlike in the setter, where the same name is a plain value.
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetNetDeviceMode(*p_Enabled); }, p_Enabled);
}

HUBRASDK_API SdkResult HubraSdk_SetNetDeviceAutoconnectPolicy(bool p_Autoconnect)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.SetNetDeviceAutoconnectPolicy(p_Autoconnect); });
}

HUBRASDK_API SdkResult HubraSdk_GetNetDeviceAutoconnectPolicy(bool* p_Autoconnect)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetNetDeviceAutoconnectPolicy(*p_Autoconnect); },
        p_Autoconnect);
}
