// Exported functions of the stream and landscape query, raw skeleton setting
// and haptics families.
#include "HubraSdk.h"
#include "SDKBase/Api/ApiDispatch.h"
#include "SDKBase/HubraConnection.h"

using KalvoSDK::HubraConnection;
using KalvoSDK::Api::Array;
using KalvoSDK::Api::Dispatch;
using KalvoSDK::Api::Forward;
using KalvoSDK::Api::ForwardChecked;
using KalvoSDK::Api::ForwardToOutput;

// Stream and landscape queries ------------------------------------------------

HUBRASDK_API SdkResult HubraSdk_GetSkeletonInfo(uint32_t p_SkeletonIndex, SkeletonInfo* p_Info)
{
    return ForwardToOutput<&HubraConnection::GetSkeletonInfo>(__func__, p_Info, p_SkeletonIndex);
}

HUBRASDK_API SdkResult HubraSdk_GetSkeletonData(uint32_t p_SkeletonIndex, SkeletonNode* p_Nodes, uint32_t p_NodeCount)
{
    // p_Nodes is given once inside Array for the check and once plain for the connection method.
    // With p_NodeCount 20 the pointer must be non-null; with 0 it may be null. The buffer must
    // really hold p_NodeCount nodes, since a pointer check cannot measure it.
    return ForwardChecked<&HubraConnection::GetSkeletonData>(__func__, Array(p_Nodes, p_NodeCount), p_SkeletonIndex, p_Nodes, p_NodeCount);
}

HUBRASDK_API SdkResult HubraSdk_GetRawSkeletonInfo(uint32_t p_SkeletonIndex, RawSkeletonInfo* p_Info)
{
    return ForwardToOutput<&HubraConnection::GetRawSkeletonInfo>(__func__, p_Info, p_SkeletonIndex);
}

HUBRASDK_API SdkResult HubraSdk_GetRawSkeletonData(uint32_t p_SkeletonIndex,
                                                   SkeletonNode* p_Nodes,
                                                   uint32_t p_NodeCount)
{
    // Keyed by skeleton index, whereas the raw node count and node info functions below are keyed
    // by glove id. Both are uint32_t, so the compiler will not catch one passed for the other.
    return ForwardChecked<&HubraConnection::GetRawSkeletonData>(__func__, Array(p_Nodes, p_NodeCount), p_SkeletonIndex, p_Nodes, p_NodeCount);
}

HUBRASDK_API SdkResult HubraSdk_GetRawSkeletonNodeCount(uint32_t p_GloveId, uint32_t* p_NodeCount)
{
    // The count written here is the natural size for the buffer given to
    // HubraSdk_GetRawSkeletonNodeInfoArray, which takes the same glove id.
    return ForwardToOutput<&HubraConnection::GetRawSkeletonNodeCount>(__func__, p_NodeCount, p_GloveId);
}

HUBRASDK_API SdkResult HubraSdk_GetRawSkeletonNodeInfo(uint32_t p_GloveId, NodeInfo* p_NodeInfo)
{
    // GetRawSkeletonNodeInfo is called with two arguments here and three in the array form.
    // Writing the call out in a lambda lets the argument list choose the form, which the Forward
    // helpers cannot do because they name a method by its address alone.
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetRawSkeletonNodeInfo(p_GloveId, p_NodeInfo); },
        p_NodeInfo);
}

HUBRASDK_API SdkResult HubraSdk_GetRawSkeletonNodeInfoArray(uint32_t p_GloveId,
                                                            NodeInfo* p_NodeInfo,
                                                            uint32_t p_NodeCount)
{
    // Array replaces the plain pointer as the checked argument, so null is acceptable when
    // p_NodeCount is 0, unlike in the single form above.
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) {
            return connection.GetRawSkeletonNodeInfo(p_GloveId, p_NodeInfo, p_NodeCount);
        },
        Array(p_NodeInfo, p_NodeCount));
}

HUBRASDK_API SdkResult HubraSdk_GetRawDeviceData(uint32_t p_Index, RawDeviceData* p_Data)
{
    return ForwardToOutput<&HubraConnection::GetRawDeviceData>(__func__, p_Data, p_Index);
}

HUBRASDK_API SdkResult HubraSdk_GetExtraDeviceData(uint32_t p_Index, ExtraDeviceData* p_Data)
{
    return ForwardToOutput<&HubraConnection::GetExtraDeviceData>(__func__, p_Data, p_Index);
}

HUBRASDK_API SdkResult HubraSdk_GetGestureStreamData(uint32_t p_GestureStreamIndex,
                                                     uint32_t p_StartDataIndex,
                                                     GestureProbabilities* p_Probabilities)
{
    // p_GestureStreamIndex and p_StartDataIndex have the same type, so their order matters and is
    // not checked by the compiler. One GestureProbabilities record is filled per call; reading
    // further on means calling again with a larger start index.
    return ForwardToOutput<&HubraConnection::GetGestureStreamData>(__func__, p_Probabilities, p_GestureStreamIndex, p_StartDataIndex);
}

HUBRASDK_API SdkResult HubraSdk_GetGestureLandscapeData(GestureLandscapeData* p_Gestures, uint32_t p_Count)
{
    // p_Count is the number of GestureLandscapeData records the buffer can hold, not a size in
    // bytes.
    return ForwardChecked<&HubraConnection::GetGestureLandscapeData>(__func__, Array(p_Gestures, p_Count), p_Gestures, p_Count);
}

HUBRASDK_API SdkResult HubraSdk_GetDebuggingData(uint32_t p_Index, DebuggingData* p_Data)
{
    return ForwardToOutput<&HubraConnection::GetDebuggingData>(__func__, p_Data, p_Index);
}

HUBRASDK_API SdkResult HubraSdk_GetStatistics(StatisticsStream* p_Statistics)
{
    // The first p_Statistics is the pointer to check and the second is the argument passed on;
    // both are needed with ForwardChecked.
    return ForwardChecked<&HubraConnection::GetStatistics>(__func__, p_Statistics, p_Statistics);
}

// Raw skeleton and estimation settings ----------------------------------------

HUBRASDK_API SdkResult HubraSdk_SetRawSkeletonHandMotion(HandMotion p_HandMotion)
{
    return Forward<&HubraConnection::SetRawSkeletonHandMotion>(__func__, p_HandMotion);
}

HUBRASDK_API SdkResult HubraSdk_GetRawSkeletonHandMotion(HandMotion* p_HandMotion)
{
    return ForwardToOutput<&HubraConnection::GetRawSkeletonHandMotion>(__func__, p_HandMotion);
}

HUBRASDK_API SdkResult HubraSdk_SetRawSkeletonPinchCompensation(bool p_Enabled)
{
    return Forward<&HubraConnection::SetRawSkeletonPinchCompensation>(__func__, p_Enabled);
}

HUBRASDK_API SdkResult HubraSdk_GetRawSkeletonPinchCompensation(bool* p_Enabled)
{
    return ForwardToOutput<&HubraConnection::GetRawSkeletonPinchCompensation>(__func__, p_Enabled);
}

HUBRASDK_API SdkResult HubraSdk_SetRawSkeletonCasingCompensation(float p_Compensation)
{
    // The value is passed on as given, with no clamping in this function, so negative or NaN input
    // reaches the connection method unchanged.
    return Forward<&HubraConnection::SetRawSkeletonCasingCompensation>(__func__, p_Compensation);
}

HUBRASDK_API SdkResult HubraSdk_GetRawSkeletonCasingCompensation(float* p_Compensation)
{
    return ForwardToOutput<&HubraConnection::GetRawSkeletonCasingCompensation>(__func__, p_Compensation);
}

// The parameter has no name because its value is ignored: setting false and then calling the
// getter still yields true. The call goes through Dispatch even so, and is handled and tagged like
// the other exports.
HUBRASDK_API SdkResult HubraSdk_SetSettingsRawSkeletonStream(bool)
{
    // The raw skeleton stream is always on; the setting is kept for compatibility.
    return Dispatch(__func__, [](HubraConnection&) { return SdkResult_Success; });
}

HUBRASDK_API SdkResult HubraSdk_GetSettingsRawSkeletonStream(bool* p_Enabled)
{
    // The lambda writes through p_Enabled with no null test of its own, so it relies on the
    // pointer also being passed as the last argument for Dispatch to check. The connection is
    // unused because the answer is constant.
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
    return Forward<&HubraConnection::SetSettingIgnoreThumbIMU>(__func__, p_Ignore);
}

HUBRASDK_API SdkResult HubraSdk_GetSettingIgnoreThumbIMU(bool* p_Ignore)
{
    return ForwardToOutput<&HubraConnection::GetSettingIgnoreThumbIMU>(__func__, p_Ignore);
}

HUBRASDK_API SdkResult HubraSdk_SetSettingIgnoreNonThumbFingerIMU(bool p_Ignore)
{
    // Separate from the thumb setting: each export calls its own connection method, so covering
    // all fingers takes both calls.
    return Forward<&HubraConnection::SetSettingIgnoreNonThumbFingerIMU>(__func__, p_Ignore);
}

HUBRASDK_API SdkResult HubraSdk_GetSettingIgnoreNonThumbFingerIMU(bool* p_Ignore)
{
    return ForwardToOutput<&HubraConnection::GetSettingIgnoreNonThumbFingerIMU>(__func__, p_Ignore);
}

// Haptics ---------------------------------------------------------------------

HUBRASDK_API SdkResult HubraSdk_VibrateFingers(uint32_t p_DongleId, Side p_HandType, const float* p_Powers)
{
    // p_Powers is checked as a single pointer because the signature carries no length. Only null
    // can be noticed here, so the caller must supply as many floats as the connection method
    // reads.
    return ForwardChecked<&HubraConnection::VibrateFingers>(__func__, p_Powers, p_DongleId, p_HandType, p_Powers);
}

HUBRASDK_API SdkResult HubraSdk_VibrateFingersForGlove(uint32_t p_GloveId, const float* p_Powers)
{
    // A glove id is enough to pick the target, so no hand side is passed, unlike the dongle and
    // skeleton forms.
    return ForwardChecked<&HubraConnection::VibrateFingersForGlove>(__func__, p_Powers, p_GloveId, p_Powers);
}

HUBRASDK_API SdkResult HubraSdk_VibrateFingersForSkeleton(uint32_t p_SkeletonId, Side p_HandType, const float* p_Powers)
{
    return ForwardChecked<&HubraConnection::VibrateFingersForSkeleton>(__func__, p_Powers, p_SkeletonId, p_HandType, p_Powers);
}

HUBRASDK_API SdkResult HubraSdk_DoesSkeletonGloveSupportHaptics(uint32_t p_SkeletonId,
                                                                Side p_HandType,
                                                                bool* p_IsSupported)
{
    // Two answers come back: the result code says whether the query worked, and *p_IsSupported
    // says whether haptics are available. Read the bool only after a successful result.
    return ForwardToOutput<&HubraConnection::DoesSkeletonGloveSupportHaptics>(__func__, p_IsSupported, p_SkeletonId, p_HandType);
}

HUBRASDK_API SdkResult HubraSdk_CalibrateHapticsModule(uint32_t p_DongleId, Side p_HandType)
{
    return Forward<&HubraConnection::CalibrateHapticsModule>(__func__, p_DongleId, p_HandType);
}
