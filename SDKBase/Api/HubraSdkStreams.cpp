// Exported functions of the stream and landscape query, raw skeleton setting
// and haptics families.
#include "HubraSdk.h"
#include "SDKBase/Api/ApiDispatch.h"
#include "SDKBase/HubraConnection.h"

using KalvoSDK::HubraConnection;
using KalvoSDK::Api::Array;
using KalvoSDK::Api::Dispatch;

// Stream and landscape queries ------------------------------------------------

HUBRASDK_API SdkResult HubraSdk_GetSkeletonInfo(uint32_t p_SkeletonIndex, SkeletonInfo* p_Info)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetSkeletonInfo(p_SkeletonIndex, *p_Info); },
        p_Info);
}

HUBRASDK_API SdkResult HubraSdk_GetSkeletonData(uint32_t p_SkeletonIndex, SkeletonNode* p_Nodes, uint32_t p_NodeCount)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) { return connection.GetSkeletonData(p_SkeletonIndex, p_Nodes, p_NodeCount); },
        Array(p_Nodes, p_NodeCount));
}

HUBRASDK_API SdkResult HubraSdk_GetRawSkeletonInfo(uint32_t p_SkeletonIndex, RawSkeletonInfo* p_Info)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetRawSkeletonInfo(p_SkeletonIndex, *p_Info); },
        p_Info);
}

HUBRASDK_API SdkResult HubraSdk_GetRawSkeletonData(uint32_t p_SkeletonIndex,
                                                   SkeletonNode* p_Nodes,
                                                   uint32_t p_NodeCount)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) {
            return connection.GetRawSkeletonData(p_SkeletonIndex, p_Nodes, p_NodeCount);
        },
        Array(p_Nodes, p_NodeCount));
}

HUBRASDK_API SdkResult HubraSdk_GetRawSkeletonNodeCount(uint32_t p_GloveId, uint32_t* p_NodeCount)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) { return connection.GetRawSkeletonNodeCount(p_GloveId, *p_NodeCount); },
        p_NodeCount);
}

HUBRASDK_API SdkResult HubraSdk_GetRawSkeletonNodeInfo(uint32_t p_GloveId, NodeInfo* p_NodeInfo)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetRawSkeletonNodeInfo(p_GloveId, p_NodeInfo); },
        p_NodeInfo);
}

HUBRASDK_API SdkResult HubraSdk_GetRawSkeletonNodeInfoArray(uint32_t p_GloveId,
                                                            NodeInfo* p_NodeInfo,
                                                            uint32_t p_NodeCount)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) {
            return connection.GetRawSkeletonNodeInfo(p_GloveId, p_NodeInfo, p_NodeCount);
        },
        Array(p_NodeInfo, p_NodeCount));
}

HUBRASDK_API SdkResult HubraSdk_GetRawDeviceData(uint32_t p_Index, RawDeviceData* p_Data)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetRawDeviceData(p_Index, *p_Data); }, p_Data);
}

HUBRASDK_API SdkResult HubraSdk_GetExtraDeviceData(uint32_t p_Index, ExtraDeviceData* p_Data)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetExtraDeviceData(p_Index, *p_Data); }, p_Data);
}

HUBRASDK_API SdkResult HubraSdk_GetGestureStreamData(uint32_t p_GestureStreamIndex,
                                                     uint32_t p_StartDataIndex,
                                                     GestureProbabilities* p_Probabilities)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) {
            return connection.GetGestureStreamData(p_GestureStreamIndex, p_StartDataIndex, *p_Probabilities);
        },
        p_Probabilities);
}

HUBRASDK_API SdkResult HubraSdk_GetGestureLandscapeData(GestureLandscapeData* p_Gestures, uint32_t p_Count)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetGestureLandscapeData(p_Gestures, p_Count); },
        Array(p_Gestures, p_Count));
}

HUBRASDK_API SdkResult HubraSdk_GetDebuggingData(uint32_t p_Index, DebuggingData* p_Data)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetDebuggingData(p_Index, *p_Data); }, p_Data);
}

HUBRASDK_API SdkResult HubraSdk_GetStatistics(StatisticsStream* p_Statistics)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetStatistics(p_Statistics); }, p_Statistics);
}

// Raw skeleton and estimation settings ----------------------------------------

HUBRASDK_API SdkResult HubraSdk_SetRawSkeletonHandMotion(HandMotion p_HandMotion)
{
    return Dispatch(__func__,
                    [&](HubraConnection& connection) { return connection.SetRawSkeletonHandMotion(p_HandMotion); });
}

HUBRASDK_API SdkResult HubraSdk_GetRawSkeletonHandMotion(HandMotion* p_HandMotion)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetRawSkeletonHandMotion(*p_HandMotion); },
        p_HandMotion);
}

HUBRASDK_API SdkResult HubraSdk_SetRawSkeletonPinchCompensation(bool p_Enabled)
{
    return Dispatch(__func__,
                    [&](HubraConnection& connection) { return connection.SetRawSkeletonPinchCompensation(p_Enabled); });
}

HUBRASDK_API SdkResult HubraSdk_GetRawSkeletonPinchCompensation(bool* p_Enabled)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetRawSkeletonPinchCompensation(*p_Enabled); },
        p_Enabled);
}

HUBRASDK_API SdkResult HubraSdk_SetRawSkeletonCasingCompensation(float p_Compensation)
{
    return Dispatch(__func__, [&](HubraConnection& connection) {
        return connection.SetRawSkeletonCasingCompensation(p_Compensation);
    });
}

HUBRASDK_API SdkResult HubraSdk_GetRawSkeletonCasingCompensation(float* p_Compensation)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) { return connection.GetRawSkeletonCasingCompensation(*p_Compensation); },
        p_Compensation);
}

HUBRASDK_API SdkResult HubraSdk_SetSettingsRawSkeletonStream(bool)
{
    // The raw skeleton stream is always on; the setting is kept for compatibility.
    return Dispatch(__func__, [](HubraConnection&) { return SdkResult_Success; });
}

HUBRASDK_API SdkResult HubraSdk_GetSettingsRawSkeletonStream(bool* p_Enabled)
{
    return Dispatch(
        __func__,
        [&](HubraConnection&) {
            *p_Enabled = true;
            return SdkResult_Success;
        },
        p_Enabled);
}

HUBRASDK_API SdkResult HubraSdk_SetSettingIgnoreThumbIMU(bool p_Ignore)
{
    return Dispatch(__func__,
                    [&](HubraConnection& connection) { return connection.SetSettingIgnoreThumbIMU(p_Ignore); });
}

HUBRASDK_API SdkResult HubraSdk_GetSettingIgnoreThumbIMU(bool* p_Ignore)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetSettingIgnoreThumbIMU(*p_Ignore); },
        p_Ignore);
}

HUBRASDK_API SdkResult HubraSdk_SetSettingIgnoreNonThumbFingerIMU(bool p_Ignore)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.SetSettingIgnoreNonThumbFingerIMU(p_Ignore); });
}

HUBRASDK_API SdkResult HubraSdk_GetSettingIgnoreNonThumbFingerIMU(bool* p_Ignore)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetSettingIgnoreNonThumbFingerIMU(*p_Ignore); },
        p_Ignore);
}

// Haptics ---------------------------------------------------------------------

HUBRASDK_API SdkResult HubraSdk_VibrateFingers(uint32_t p_DongleId, Side p_HandType, const float* p_Powers)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) { return connection.VibrateFingers(p_DongleId, p_HandType, p_Powers); },
        p_Powers);
}

HUBRASDK_API SdkResult HubraSdk_VibrateFingersForGlove(uint32_t p_GloveId, const float* p_Powers)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.VibrateFingersForGlove(p_GloveId, p_Powers); },
        p_Powers);
}

HUBRASDK_API SdkResult HubraSdk_VibrateFingersForSkeleton(uint32_t p_SkeletonId, Side p_HandType, const float* p_Powers)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) {
            return connection.VibrateFingersForSkeleton(p_SkeletonId, p_HandType, p_Powers);
        },
        p_Powers);
}

HUBRASDK_API SdkResult HubraSdk_DoesSkeletonGloveSupportHaptics(uint32_t p_SkeletonId,
                                                                Side p_HandType,
                                                                bool* p_IsSupported)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) {
            return connection.DoesSkeletonGloveSupportHaptics(p_SkeletonId, p_HandType, *p_IsSupported);
        },
        p_IsSupported);
}

HUBRASDK_API SdkResult HubraSdk_CalibrateHapticsModule(uint32_t p_DongleId, Side p_HandType)
{
    return Dispatch(__func__, [&](HubraConnection& connection) {
        return connection.CalibrateHapticsModule(p_DongleId, p_HandType);
    });
}
