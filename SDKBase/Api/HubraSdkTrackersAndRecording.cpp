// Exported functions of the tracker, recording, timecode and feature-usage
// families.
#include "HubraSdk.h"
#include "SDKBase/Api/ApiDispatch.h"
#include "SDKBase/HubraConnection.h"

using KalvoSDK::HubraConnection;
using KalvoSDK::Api::Array;
using KalvoSDK::Api::Dispatch;

// Trackers --------------------------------------------------------------------

HUBRASDK_API SdkResult HubraSdk_SendDataForTrackers(const TrackerData* p_Trackers, uint32_t p_Count)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.UpdateTrackers(p_Trackers, p_Count); },
        Array(p_Trackers, p_Count));
}

HUBRASDK_API SdkResult HubraSdk_SetTrackerOffset(uint32_t p_UserId, const TrackerOffset* p_Offset)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.SetTrackerOffset(p_UserId, p_Offset); },
        p_Offset);
}

HUBRASDK_API SdkResult HubraSdk_RefreshTrackingSystems(void)
{
    return Dispatch(__func__, [&](HubraConnection& connection) { return connection.RefreshTrackingSystems(); });
}

HUBRASDK_API SdkResult HubraSdk_AutoGroupTrackers(void)
{
    return Dispatch(__func__, [&](HubraConnection& connection) { return connection.AutoGroupTrackers(); });
}

HUBRASDK_API SdkResult HubraSdk_AutoAssignTrackers(uint32_t p_UserId)
{
    return Dispatch(__func__, [&](HubraConnection& connection) { return connection.AutoAssignTrackers(p_UserId); });
}

HUBRASDK_API SdkResult HubraSdk_ResetTrackerAssignment(uint32_t p_UserId)
{
    return Dispatch(__func__, [&](HubraConnection& connection) { return connection.ResetTrackerAssignment(p_UserId); });
}

HUBRASDK_API SdkResult HubraSdk_AssignTrackerToUser(TrackerId p_TrackerId, uint32_t p_UserId)
{
    return Dispatch(__func__,
                    [&](HubraConnection& connection) { return connection.AssignTrackerToUser(p_TrackerId, p_UserId); });
}

HUBRASDK_API SdkResult HubraSdk_AssignRoleToTracker(TrackerId p_TrackerId, TrackerType p_Role)
{
    return Dispatch(__func__,
                    [&](HubraConnection& connection) { return connection.AssignRoleToTracker(p_TrackerId, p_Role); });
}

HUBRASDK_API SdkResult HubraSdk_ChangeUserForRole(TrackerType p_Role, uint32_t p_FromUserId, uint32_t p_ToUserId)
{
    return Dispatch(__func__, [&](HubraConnection& connection) {
        return connection.ChangeUserForRole(p_Role, p_FromUserId, p_ToUserId);
    });
}

HUBRASDK_API SdkResult HubraSdk_GetTrackingSystems(TrackingSystemInfo* p_Primary, TrackingSystemInfo* p_Secondary)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetTrackingSystems(*p_Primary, p_Secondary); },
        p_Primary, p_Secondary);
}

HUBRASDK_API SdkResult HubraSdk_KeepLastPosition(bool p_Keep)
{
    return Dispatch(__func__, [&](HubraConnection& connection) { return connection.KeepLastPosition(p_Keep); });
}

HUBRASDK_API SdkResult HubraSdk_UseTimeout(bool p_Use)
{
    return Dispatch(__func__, [&](HubraConnection& connection) { return connection.UseTimeout(p_Use); });
}

HUBRASDK_API SdkResult HubraSdk_SetTimeout(float p_Seconds)
{
    return Dispatch(__func__, [&](HubraConnection& connection) { return connection.SetTimeout(p_Seconds); });
}

HUBRASDK_API SdkResult HubraSdk_GetTrackerServiceSettings(bool* p_KeepLastPosition,
                                                          float* p_Timeout,
                                                          bool* p_UseTimeout)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) {
            return connection.GetTrackerServiceSettings(*p_KeepLastPosition, *p_Timeout, *p_UseTimeout);
        },
        p_KeepLastPosition, p_Timeout, p_UseTimeout);
}

HUBRASDK_API SdkResult HubraSdk_GetTrackerSystemsSettings(TrackerSystem* p_Systems, uint32_t* p_Count)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) { return connection.GetTrackerSystemsSettings(p_Systems, *p_Count); },
        p_Systems, p_Count);
}

HUBRASDK_API SdkResult HubraSdk_SetTrackerSystemsSettings(TrackerSystem* p_Systems)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.SetTrackerSystemsSettings(p_Systems); },
        p_Systems);
}

HUBRASDK_API SdkResult HubraSdk_GetTrackerData(uint32_t p_TrackerIndex, TrackerData* p_Data)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetTrackerData(p_TrackerIndex, *p_Data); },
        p_Data);
}

HUBRASDK_API SdkResult HubraSdk_GetNumberOfAvailableTrackers(uint32_t* p_NumberOfTrackers)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) { return connection.GetNumberOfAvailableTrackers(*p_NumberOfTrackers); },
        p_NumberOfTrackers);
}

HUBRASDK_API SdkResult HubraSdk_GetIdsOfAvailableTrackers(TrackerId* p_TrackerIds, uint32_t p_NumberOfIds)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) { return connection.GetIdsOfAvailableTrackers(p_TrackerIds, p_NumberOfIds); },
        Array(p_TrackerIds, p_NumberOfIds));
}

HUBRASDK_API SdkResult HubraSdk_GetNumberOfAvailableTrackersForUserId(uint32_t* p_NumberOfTrackers, uint32_t p_UserId)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) {
            return connection.GetNumberOfAvailableTrackersForUserId(*p_NumberOfTrackers, p_UserId);
        },
        p_NumberOfTrackers);
}

HUBRASDK_API SdkResult HubraSdk_GetIdsOfAvailableTrackersForUserId(TrackerId* p_TrackerIds,
                                                                   uint32_t p_UserId,
                                                                   uint32_t p_NumberOfIds)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) {
            return connection.GetIdsOfAvailableTrackersForUserId(p_TrackerIds, p_UserId, p_NumberOfIds);
        },
        Array(p_TrackerIds, p_NumberOfIds));
}

HUBRASDK_API SdkResult HubraSdk_GetNumberOfAvailableTrackersForUserIndex(uint32_t* p_NumberOfTrackers,
                                                                         uint32_t p_UserIndex)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) {
            return connection.GetNumberOfAvailableTrackersForUserIndex(*p_NumberOfTrackers, p_UserIndex);
        },
        p_NumberOfTrackers);
}

HUBRASDK_API SdkResult HubraSdk_GetIdsOfAvailableTrackersForUserIndex(TrackerId* p_TrackerIds,
                                                                      uint32_t p_UserIndex,
                                                                      uint32_t p_NumberOfIds)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) {
            return connection.GetIdsOfAvailableTrackersForUserIndex(p_TrackerIds, p_UserIndex, p_NumberOfIds);
        },
        Array(p_TrackerIds, p_NumberOfIds));
}

HUBRASDK_API SdkResult HubraSdk_GetDataForTracker_UsingTrackerId(TrackerId p_TrackerId, TrackerData* p_Data)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetDataForTracker(p_TrackerId, *p_Data); },
        p_Data);
}

HUBRASDK_API SdkResult HubraSdk_GetDataForTracker_UsingIdAndType(uint32_t p_UserId,
                                                                 uint32_t p_TrackerType,
                                                                 TrackerData* p_Data)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) { return connection.GetDataForTracker(p_UserId, p_TrackerType, *p_Data); },
        p_Data);
}

// Recording and playback ------------------------------------------------------

HUBRASDK_API SdkResult HubraSdk_StartRecording(bool* p_Success)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.StartRecording(*p_Success); }, p_Success);
}

HUBRASDK_API SdkResult HubraSdk_StopRecording(bool* p_Success)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.StopRecording(*p_Success); }, p_Success);
}

HUBRASDK_API SdkResult HubraSdk_UnloadRecording(bool* p_Success)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.UnloadRecording(*p_Success); }, p_Success);
}

HUBRASDK_API SdkResult HubraSdk_StartPlayback(bool* p_Success)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.StartPlayback(*p_Success); }, p_Success);
}

HUBRASDK_API SdkResult HubraSdk_EnablePlayback(bool* p_Success)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.EnablePlayback(*p_Success); }, p_Success);
}

HUBRASDK_API SdkResult HubraSdk_StopPlayback(bool* p_Success)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.StopPlayback(*p_Success); }, p_Success);
}

HUBRASDK_API SdkResult HubraSdk_SeekFrame(SeekFrameInfo p_Info, KalvoTimestamp* p_FrameTime)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.SeekFrame(p_Info, *p_FrameTime); }, p_FrameTime);
}

HUBRASDK_API SdkResult HubraSdk_StartPlaybackFromSpecificTime(uint32_t p_Frame, bool* p_Success)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) { return connection.StartPlaybackFromSpecificTime(p_Frame, *p_Success); },
        p_Success);
}

HUBRASDK_API SdkResult HubraSdk_GetCurrentRecordingProperties(PlaybackRecordingProperties* p_Properties)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetCurrentRecordingProperties(*p_Properties); },
        p_Properties);
}

HUBRASDK_API SdkResult HubraSdk_SaveRecordingToFile(char* p_Path, bool* p_Success)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.SaveRecordingToFile(p_Path, *p_Success); },
        p_Path, p_Success);
}

HUBRASDK_API SdkResult HubraSdk_LoadRecordingFromFile(char* p_Path, bool* p_Success)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.LoadRecordingFromFile(p_Path, *p_Success); },
        p_Path, p_Success);
}

HUBRASDK_API SdkResult HubraSdk_ZipRecordingDataAndGetSize(uint32_t* p_Size)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.ZipRecordingDataAndGetSize(*p_Size); }, p_Size);
}

HUBRASDK_API SdkResult HubraSdk_GetRecordingData(uint8_t* p_Data, uint32_t p_Size)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetRecordingData(p_Data, p_Size); },
        Array(p_Data, p_Size));
}

HUBRASDK_API SdkResult HubraSdk_LoadRecordingFromClientFile(uint8_t* p_Data, uint32_t p_Size, bool* p_Success)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) { return connection.LoadRecordingFromClientFile(p_Data, p_Size, *p_Success); },
        Array(p_Data, p_Size), p_Success);
}

// Timecode --------------------------------------------------------------------

HUBRASDK_API SdkResult HubraSdk_StartTimecode(StartTimecodeArgs p_Args, bool* p_Success)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.StartTimecode(p_Args, *p_Success); }, p_Success);
}

HUBRASDK_API SdkResult HubraSdk_StopTimecode(bool* p_Success)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.StopTimecode(*p_Success); }, p_Success);
}

HUBRASDK_API SdkResult HubraSdk_RefreshTimecodeInterfaces(bool p_IncludeVirtual, bool* p_Success)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) { return connection.RefreshTimecodeInterfaces(p_IncludeVirtual, *p_Success); },
        p_Success);
}

HUBRASDK_API SdkResult HubraSdk_IsTimecodeRunning(bool* p_Running)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.IsTimecodeRunning(*p_Running); }, p_Running);
}

HUBRASDK_API SdkResult HubraSdk_SetTimecodeAutoStart(bool p_AutoStart, bool* p_Success)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.SetTimecodeAutoStart(p_AutoStart, *p_Success); },
        p_Success);
}

HUBRASDK_API SdkResult HubraSdk_GetTimecodeAutoStart(bool* p_AutoStart)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetTimecodeAutoStart(*p_AutoStart); },
        p_AutoStart);
}

HUBRASDK_API SdkResult HubraSdk_SetTimecodeDeviceKeepAlive(bool p_KeepAlive, bool* p_Success)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) { return connection.SetTimecodeDeviceKeepAlive(p_KeepAlive, *p_Success); },
        p_Success);
}

HUBRASDK_API SdkResult HubraSdk_GetTimecodeDeviceKeepAlive(bool* p_KeepAlive)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetTimecodeDeviceKeepAlive(*p_KeepAlive); },
        p_KeepAlive);
}

HUBRASDK_API SdkResult HubraSdk_SetTimecodeGenlock(bool p_Genlock, bool* p_Success)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.SetTimecodeGenlock(p_Genlock, *p_Success); },
        p_Success);
}

HUBRASDK_API SdkResult HubraSdk_GetTimecodeGenlock(bool* p_Genlock)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetTimecodeGenlock(*p_Genlock); }, p_Genlock);
}

HUBRASDK_API SdkResult HubraSdk_SetTimecodeNonRealTime(bool p_NonRealTime, bool* p_Success)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) { return connection.SetTimecodeNonRealTime(p_NonRealTime, *p_Success); },
        p_Success);
}

HUBRASDK_API SdkResult HubraSdk_GetTimecodeNonRealTime(bool* p_NonRealTime)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetTimecodeNonRealTime(*p_NonRealTime); },
        p_NonRealTime);
}

HUBRASDK_API SdkResult HubraSdk_SetLtcChannel(int p_Channel, bool* p_Success)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.SetLtcChannel(p_Channel, *p_Success); },
        p_Success);
}

HUBRASDK_API SdkResult HubraSdk_GetLtcChannel(int* p_Channel)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetLtcChannel(*p_Channel); }, p_Channel);
}

// Feature usage reports -------------------------------------------------------

HUBRASDK_API SdkResult HubraSdk_ReportFeatureUsage(FeatureUsed p_Feature, bool* p_Success)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.ReportFeatureUsage(p_Feature, *p_Success); },
        p_Success);
}

HUBRASDK_API SdkResult HubraSdk_ReportExportFeatureUsage(ExportFeatureReport p_Report, bool* p_Success)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) { return connection.ReportExportFeatureUsage(p_Report, *p_Success); },
        p_Success);
}

HUBRASDK_API SdkResult HubraSdk_ReportExportCSVFeatureUsage(ExportCSVFeatureReport p_Report, bool* p_Success)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) { return connection.ReportExportCSVFeatureUsage(p_Report, *p_Success); },
        p_Success);
}

HUBRASDK_API SdkResult HubraSdk_ReportOpenXRFeatureUsage(OpenXRFeatureReport p_Report, bool* p_Success)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) { return connection.ReportOpenXRFeatureUsage(p_Report, *p_Success); },
        p_Success);
}
