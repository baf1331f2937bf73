// Exported functions of the tracker, recording, timecode and feature-usage
// families.
#include "HubraSdk.h"
#include "SDKBase/Api/ApiDispatch.h"
#include "SDKBase/HubraConnection.h"

using KalvoSDK::HubraConnection;
using KalvoSDK::Api::Array;
using KalvoSDK::Api::Dispatch;
using KalvoSDK::Api::Forward;
using KalvoSDK::Api::ForwardChecked;
using KalvoSDK::Api::ForwardToOutput;

// Trackers --------------------------------------------------------------------

HUBRASDK_API SdkResult HubraSdk_SendDataForTrackers(const TrackerData* p_Trackers, uint32_t p_Count)
{
    // The pointer and count go in twice: Array pairs them for the null check, then both are passed
    // to UpdateTrackers unchanged. Null with count 0 gets through, while null with count 2 is
    // refused before UpdateTrackers runs.
    return ForwardChecked<&HubraConnection::UpdateTrackers>(__func__, Array(p_Trackers, p_Count), p_Trackers, p_Count);
}

HUBRASDK_API SdkResult HubraSdk_SetTrackerOffset(uint32_t p_UserId, const TrackerOffset* p_Offset)
{
    // The first p_Offset is the one checked for null, the second is the argument SetTrackerOffset
    // receives. The user id is a plain value with nothing to check, so it appears once.
    return ForwardChecked<&HubraConnection::SetTrackerOffset>(__func__, p_Offset, p_UserId, p_Offset);
}

HUBRASDK_API SdkResult HubraSdk_RefreshTrackingSystems(void)
{
    // __func__ has to be written here rather than in the helper, because it names the function it
    // stands in. Inside Forward it would give the helper's name instead of the export's.
    return Forward<&HubraConnection::RefreshTrackingSystems>(__func__);
}

HUBRASDK_API SdkResult HubraSdk_AutoGroupTrackers(void)
{
    return Forward<&HubraConnection::AutoGroupTrackers>(__func__);
}

HUBRASDK_API SdkResult HubraSdk_AutoAssignTrackers(uint32_t p_UserId)
{
    // The user id is passed on without being looked up here, so the answer for an id nobody has
    // comes from the connection through the returned SdkResult.
    return Forward<&HubraConnection::AutoAssignTrackers>(__func__, p_UserId);
}

HUBRASDK_API SdkResult HubraSdk_ResetTrackerAssignment(uint32_t p_UserId)
{
    return Forward<&HubraConnection::ResetTrackerAssignment>(__func__, p_UserId);
}

HUBRASDK_API SdkResult HubraSdk_AssignTrackerToUser(TrackerId p_TrackerId, uint32_t p_UserId)
{
    // The order is tracker first, then user, the same in the export and in the connection method.
    return Forward<&HubraConnection::AssignTrackerToUser>(__func__, p_TrackerId, p_UserId);
}

HUBRASDK_API SdkResult HubraSdk_AssignRoleToTracker(TrackerId p_TrackerId, TrackerType p_Role)
{
    return Forward<&HubraConnection::AssignRoleToTracker>(__func__, p_TrackerId, p_Role);
}

HUBRASDK_API SdkResult HubraSdk_ChangeUserForRole(TrackerType p_Role, uint32_t p_FromUserId, uint32_t p_ToUserId)
{
    // Both user ids are uint32_t, so swapping them would still compile and reverse the change.
    // With p_FromUserId 3 and p_ToUserId 5 the role goes from user 3 to user 5.
    return Forward<&HubraConnection::ChangeUserForRole>(__func__, p_Role, p_FromUserId, p_ToUserId);
}

HUBRASDK_API SdkResult HubraSdk_GetTrackingSystems(TrackingSystemInfo* p_Primary, TrackingSystemInfo* p_Secondary)
{
    // The two outputs reach the connection differently, the primary by reference and the secondary
    // as a pointer, so the call is spelled out in a lambda. Both are still listed for the null
    // check, so a caller who wants one system has to supply room for both.
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetTrackingSystems(*p_Primary, p_Secondary); },
        p_Primary, p_Secondary);
}

HUBRASDK_API SdkResult HubraSdk_KeepLastPosition(bool p_Keep)
{
    return Forward<&HubraConnection::KeepLastPosition>(__func__, p_Keep);
}

HUBRASDK_API SdkResult HubraSdk_UseTimeout(bool p_Use)
{
    return Forward<&HubraConnection::UseTimeout>(__func__, p_Use);
}

HUBRASDK_API SdkResult HubraSdk_SetTimeout(float p_Seconds)
{
    // The value is handed over as given, in seconds, with no range applied here. Whether a timeout
    // is used at all is a separate switch, set through HubraSdk_UseTimeout.
    return Forward<&HubraConnection::SetTimeout>(__func__, p_Seconds);
}

HUBRASDK_API SdkResult HubraSdk_GetTrackerServiceSettings(bool* p_KeepLastPosition,
                                                          float* p_Timeout,
                                                          bool* p_UseTimeout)
{
    // Three outputs need three null checks, so all three pointers follow the lambda. An output
    // added to the call has to be added to that list too, or it would be dereferenced unchecked.
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) {
            // The order is keep, timeout, use. The first and last are both bool, so exchanging
            // them would compile and silently report each setting as the other.
            return connection.GetTrackerServiceSettings(*p_KeepLastPosition, *p_Timeout, *p_UseTimeout);
        },
        p_KeepLastPosition, p_Timeout, p_UseTimeout);
}

HUBRASDK_API SdkResult HubraSdk_GetTrackerSystemsSettings(TrackerSystem* p_Systems, uint32_t* p_Count)
{
    // p_Systems is checked as a plain pointer, not paired with its count through Array, because
    // the count is itself behind a pointer. A null p_Systems is therefore refused whatever
    // *p_Count holds.
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) { return connection.GetTrackerSystemsSettings(p_Systems, *p_Count); },
        p_Systems, p_Count);
}

HUBRASDK_API SdkResult HubraSdk_SetTrackerSystemsSettings(TrackerSystem* p_Systems)
{
    // No count travels with p_Systems, so the check here covers null and nothing about how many
    // entries the caller's memory holds.
    return ForwardChecked<&HubraConnection::SetTrackerSystemsSettings>(__func__, p_Systems, p_Systems);
}

HUBRASDK_API SdkResult HubraSdk_GetTrackerData(uint32_t p_TrackerIndex, TrackerData* p_Data)
{
    // The output follows the tag and the input comes last, the reverse of the exported signature.
    // The tracker is chosen by index here; HubraSdk_GetDataForTracker_UsingTrackerId chooses it by
    // id.
    return ForwardToOutput<&HubraConnection::GetTrackerData>(__func__, p_Data, p_TrackerIndex);
}

HUBRASDK_API SdkResult HubraSdk_GetNumberOfAvailableTrackers(uint32_t* p_NumberOfTrackers)
{
    // This count is what a caller needs to size the array for HubraSdk_GetIdsOfAvailableTrackers.
    // The two are separate calls, so the number of trackers may have changed in between.
    return ForwardToOutput<&HubraConnection::GetNumberOfAvailableTrackers>(__func__, p_NumberOfTrackers);
}

HUBRASDK_API SdkResult HubraSdk_GetIdsOfAvailableTrackers(TrackerId* p_TrackerIds, uint32_t p_NumberOfIds)
{
    // p_NumberOfIds counts TrackerId elements, not bytes. With no trackers, a null array and a
    // count of 0 pass the check.
    return ForwardChecked<&HubraConnection::GetIdsOfAvailableTrackers>(__func__, Array(p_TrackerIds, p_NumberOfIds), p_TrackerIds, p_NumberOfIds);
}

HUBRASDK_API SdkResult HubraSdk_GetNumberOfAvailableTrackersForUserId(uint32_t* p_NumberOfTrackers, uint32_t p_UserId)
{
    // The connection method takes its output first and the user id second, so a lambda places the
    // arguments. The pointer after the lambda is the one checked before the dereference.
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
    // The user id sits between the array and its count, and both numbers are uint32_t. For user 7
    // and room for 3 ids the call is (ids, 7, 3); exchanging them would compile, ask for user 3
    // and claim room for 7.
    return ForwardChecked<&HubraConnection::GetIdsOfAvailableTrackersForUserId>(__func__, Array(p_TrackerIds, p_NumberOfIds), p_TrackerIds, p_UserId, p_NumberOfIds);
}

HUBRASDK_API SdkResult HubraSdk_GetNumberOfAvailableTrackersForUserIndex(uint32_t* p_NumberOfTrackers,
                                                                         uint32_t p_UserIndex)
{
    // This takes a user index where the function above takes a user id. Both are uint32_t, so the
    // compiler can't tell a caller that the wrong one was passed.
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
    // Array is given the count, not the index, although both have the same type. Checking against
    // the index would refuse a null array for index 2 even when no ids are asked for.
    return ForwardChecked<&HubraConnection::GetIdsOfAvailableTrackersForUserIndex>(__func__, Array(p_TrackerIds, p_NumberOfIds), p_TrackerIds, p_UserIndex, p_NumberOfIds);
}

HUBRASDK_API SdkResult HubraSdk_GetDataForTracker_UsingTrackerId(TrackerId p_TrackerId, TrackerData* p_Data)
{
    // GetDataForTracker is overloaded, so its bare address would not say which overload is meant.
    // The call in the lambda picks one by its arguments: a TrackerId and an output here.
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetDataForTracker(p_TrackerId, *p_Data); },
        p_Data);
}

HUBRASDK_API SdkResult HubraSdk_GetDataForTracker_UsingIdAndType(uint32_t p_UserId,
                                                                 uint32_t p_TrackerType,
                                                                 TrackerData* p_Data)
{
    // The three arguments select the other overload of GetDataForTracker. The type arrives as a
    // plain uint32_t, not as the TrackerType that HubraSdk_AssignRoleToTracker takes, and is
    // passed on without conversion.
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) { return connection.GetDataForTracker(p_UserId, p_TrackerType, *p_Data); },
        p_Data);
}

// Recording and playback ------------------------------------------------------

HUBRASDK_API SdkResult HubraSdk_StartRecording(bool* p_Success)
{
    // The flag comes back through the pointer, apart from the returned SdkResult, so a caller has
    // two answers to read. The other recording and playback functions with a p_Success work the
    // same way.
    return ForwardToOutput<&HubraConnection::StartRecording>(__func__, p_Success);
}

HUBRASDK_API SdkResult HubraSdk_StopRecording(bool* p_Success)
{
    return ForwardToOutput<&HubraConnection::StopRecording>(__func__, p_Success);
}

HUBRASDK_API SdkResult HubraSdk_UnloadRecording(bool* p_Success)
{
    return ForwardToOutput<&HubraConnection::UnloadRecording>(__func__, p_Success);
}

HUBRASDK_API SdkResult HubraSdk_StartPlayback(bool* p_Success)
{
    return ForwardToOutput<&HubraConnection::StartPlayback>(__func__, p_Success);
}

HUBRASDK_API SdkResult HubraSdk_EnablePlayback(bool* p_Success)
{
    return ForwardToOutput<&HubraConnection::EnablePlayback>(__func__, p_Success);
}

HUBRASDK_API SdkResult HubraSdk_StopPlayback(bool* p_Success)
{
    return ForwardToOutput<&HubraConnection::StopPlayback>(__func__, p_Success);
}

HUBRASDK_API SdkResult HubraSdk_SeekFrame(SeekFrameInfo p_Info, KalvoTimestamp* p_FrameTime)
{
    // The seek request is passed by value and can't be null; the pointer that gets checked is the
    // one for the resulting frame time.
    return ForwardToOutput<&HubraConnection::SeekFrame>(__func__, p_FrameTime, p_Info);
}

HUBRASDK_API SdkResult HubraSdk_StartPlaybackFromSpecificTime(uint32_t p_Frame, bool* p_Success)
{
    // The exported name speaks of a time, but the argument is a number called p_Frame and is
    // passed on without conversion.
    return ForwardToOutput<&HubraConnection::StartPlaybackFromSpecificTime>(__func__, p_Success, p_Frame);
}

HUBRASDK_API SdkResult HubraSdk_GetCurrentRecordingProperties(PlaybackRecordingProperties* p_Properties)
{
    return ForwardToOutput<&HubraConnection::GetCurrentRecordingProperties>(__func__, p_Properties);
}

HUBRASDK_API SdkResult HubraSdk_SaveRecordingToFile(char* p_Path, bool* p_Success)
{
    // Two pointers need checking, the path and the flag, so both are listed after the lambda. The
    // check is for null: an empty path still reaches the connection.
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
    // The size comes from this call and the bytes from HubraSdk_GetRecordingData, so a caller asks
    // here first and allocates that many bytes.
    return ForwardToOutput<&HubraConnection::ZipRecordingDataAndGetSize>(__func__, p_Size);
}

HUBRASDK_API SdkResult HubraSdk_GetRecordingData(uint8_t* p_Data, uint32_t p_Size)
{
    // The caller states the size of its own buffer, and the check compares it with the pointer:
    // null is accepted for size 0 and refused for 1 or more.
    return ForwardChecked<&HubraConnection::GetRecordingData>(__func__, Array(p_Data, p_Size), p_Data, p_Size);
}

HUBRASDK_API SdkResult HubraSdk_LoadRecordingFromClientFile(uint8_t* p_Data, uint32_t p_Size, bool* p_Success)
{
    // The data and the flag follow different rules: the bytes may be null when p_Size is 0, but
    // p_Success must always be given. Passing p_Data without Array would also refuse an empty
    // recording here instead of leaving that answer to the connection.
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) { return connection.LoadRecordingFromClientFile(p_Data, p_Size, *p_Success); },
        Array(p_Data, p_Size), p_Success);
}

// Timecode --------------------------------------------------------------------

HUBRASDK_API SdkResult HubraSdk_StartTimecode(StartTimecodeArgs p_Args, bool* p_Success)
{
    return ForwardToOutput<&HubraConnection::StartTimecode>(__func__, p_Success, p_Args);
}

HUBRASDK_API SdkResult HubraSdk_StopTimecode(bool* p_Success)
{
    return ForwardToOutput<&HubraConnection::StopTimecode>(__func__, p_Success);
}

HUBRASDK_API SdkResult HubraSdk_RefreshTimecodeInterfaces(bool p_IncludeVirtual, bool* p_Success)
{
    // p_Success is the output and p_IncludeVirtual the input, although the export lists them the
    // other way round.
    return ForwardToOutput<&HubraConnection::RefreshTimecodeInterfaces>(__func__, p_Success, p_IncludeVirtual);
}

HUBRASDK_API SdkResult HubraSdk_IsTimecodeRunning(bool* p_Running)
{
    return ForwardToOutput<&HubraConnection::IsTimecodeRunning>(__func__, p_Running);
}

HUBRASDK_API SdkResult HubraSdk_SetTimecodeAutoStart(bool p_AutoStart, bool* p_Success)
{
    // The flag reports on the request and doesn't echo the setting; the value itself is read back
    // through HubraSdk_GetTimecodeAutoStart.
    return ForwardToOutput<&HubraConnection::SetTimecodeAutoStart>(__func__, p_Success, p_AutoStart);
}

HUBRASDK_API SdkResult HubraSdk_GetTimecodeAutoStart(bool* p_AutoStart)
{
    return ForwardToOutput<&HubraConnection::GetTimecodeAutoStart>(__func__, p_AutoStart);
}

HUBRASDK_API SdkResult HubraSdk_SetTimecodeDeviceKeepAlive(bool p_KeepAlive, bool* p_Success)
{
    return ForwardToOutput<&HubraConnection::SetTimecodeDeviceKeepAlive>(__func__, p_Success, p_KeepAlive);
}

HUBRASDK_API SdkResult HubraSdk_GetTimecodeDeviceKeepAlive(bool* p_KeepAlive)
{
    return ForwardToOutput<&HubraConnection::GetTimecodeDeviceKeepAlive>(__func__, p_KeepAlive);
}

HUBRASDK_API SdkResult HubraSdk_SetTimecodeGenlock(bool p_Genlock, bool* p_Success)
{
    return ForwardToOutput<&HubraConnection::SetTimecodeGenlock>(__func__, p_Success, p_Genlock);
}

HUBRASDK_API SdkResult HubraSdk_GetTimecodeGenlock(bool* p_Genlock)
{
    return ForwardToOutput<&HubraConnection::GetTimecodeGenlock>(__func__, p_Genlock);
}

HUBRASDK_API SdkResult HubraSdk_SetTimecodeNonRealTime(bool p_NonRealTime, bool* p_Success)
{
    return ForwardToOutput<&HubraConnection::SetTimecodeNonRealTime>(__func__, p_Success, p_NonRealTime);
}

HUBRASDK_API SdkResult HubraSdk_GetTimecodeNonRealTime(bool* p_NonRealTime)
{
    return ForwardToOutput<&HubraConnection::GetTimecodeNonRealTime>(__func__, p_NonRealTime);
}

HUBRASDK_API SdkResult HubraSdk_SetLtcChannel(int p_Channel, bool* p_Success)
{
    // The channel is a signed int and is handed over unchanged, so a negative number isn't
    // filtered out on this line.
    return ForwardToOutput<&HubraConnection::SetLtcChannel>(__func__, p_Success, p_Channel);
}

HUBRASDK_API SdkResult HubraSdk_GetLtcChannel(int* p_Channel)
{
    return ForwardToOutput<&HubraConnection::GetLtcChannel>(__func__, p_Channel);
}

// Feature usage reports -------------------------------------------------------

HUBRASDK_API SdkResult HubraSdk_ReportFeatureUsage(FeatureUsed p_Feature, bool* p_Success)
{
    // The feature is a plain value, so the flag's pointer is the one thing to check for null.
    return ForwardToOutput<&HubraConnection::ReportFeatureUsage>(__func__, p_Success, p_Feature);
}

HUBRASDK_API SdkResult HubraSdk_ReportExportFeatureUsage(ExportFeatureReport p_Report, bool* p_Success)
{
    // The report is a copy made for this call, so the caller may change or discard its own as soon
    // as it has made the call.
    return ForwardToOutput<&HubraConnection::ReportExportFeatureUsage>(__func__, p_Success, p_Report);
}

HUBRASDK_API SdkResult HubraSdk_ReportExportCSVFeatureUsage(ExportCSVFeatureReport p_Report, bool* p_Success)
{
    return ForwardToOutput<&HubraConnection::ReportExportCSVFeatureUsage>(__func__, p_Success, p_Report);
}

HUBRASDK_API SdkResult HubraSdk_ReportOpenXRFeatureUsage(OpenXRFeatureReport p_Report, bool* p_Success)
{
    return ForwardToOutput<&HubraConnection::ReportOpenXRFeatureUsage>(__func__, p_Success, p_Report);
}
