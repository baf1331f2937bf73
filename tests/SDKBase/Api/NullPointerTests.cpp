// A null pointer where an exported function needs one is refused with
// SdkResult_NullPointer and one log line, before the operation runs.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraSdk.h"
#include "SDKBase/Api/ApiDispatch.h"
#include "SDKBase/HubraConnection.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/support/LogCapture.h"

using namespace KalvoApiTest;

namespace
{
using NullPointerTest = InitializedApiTest;
using NullPointerWithoutConnectionTest = ApiTest;

// Each row passes null for one pointer (named in brackets) and valid values
// for everything else; arrays are given a count above 0.
std::vector<ExportCall> NullPointerCalls()
{
    // clang-format off
    return {
        {"HubraSdk_SetSessionTypeID (p_SessionTypeName)", [](Outputs&) { return HubraSdk_SetSessionTypeID(0, nullptr); }},
        {"HubraSdk_SetSettingsLocation (p_Directory)", [](Outputs&) { return HubraSdk_SetSettingsLocation(nullptr); }},
        {"HubraSdk_SetLogLocation (p_Directory)", [](Outputs&) { return HubraSdk_SetLogLocation(nullptr); }},
        {"HubraSdk_GetSessionId (p_SessionId)", [](Outputs&) { return HubraSdk_GetSessionId(nullptr); }},
        {"HubraSdk_GetVersionsAndCheckCompatibility (p_SdkVersion)", [](Outputs& o) { return HubraSdk_GetVersionsAndCheckCompatibility(nullptr, o.Record<KalvoVersion>(1), &o.flag); }},
        {"HubraSdk_GetVersionsAndCheckCompatibility (p_HubraVersion)", [](Outputs& o) { return HubraSdk_GetVersionsAndCheckCompatibility(o.Record<KalvoVersion>(), nullptr, &o.flag); }},
        {"HubraSdk_GetVersionsAndCheckCompatibility (p_AreCompatible)", [](Outputs& o) { return HubraSdk_GetVersionsAndCheckCompatibility(o.Record<KalvoVersion>(), o.Record<KalvoVersion>(1), nullptr); }},
        {"HubraSdk_UpdateHubra (p_Response)", [](Outputs&) { return HubraSdk_UpdateHubra(false, nullptr); }},
        {"HubraSdk_GetNumberOfAvailableHostsFound (p_NumberOfHosts)", [](Outputs&) { return HubraSdk_GetNumberOfAvailableHostsFound(nullptr); }},
        {"HubraSdk_GetAvailableHostsFound (p_Hosts)", [](Outputs&) { return HubraSdk_GetAvailableHostsFound(nullptr, 2); }},
        {"HubraSdk_GetIsConnectedToHubra (p_IsConnected)", [](Outputs&) { return HubraSdk_GetIsConnectedToHubra(nullptr); }},
        {"HubraSdk_IsUsingTimecodeTimestamps (p_UsingTimecode)", [](Outputs&) { return HubraSdk_IsUsingTimecodeTimestamps(nullptr); }},
        {"HubraSdk_GetSkeletonInfo (p_Info)", [](Outputs&) { return HubraSdk_GetSkeletonInfo(0, nullptr); }},
        {"HubraSdk_GetSkeletonData (p_Nodes)", [](Outputs&) { return HubraSdk_GetSkeletonData(0, nullptr, 2); }},
        {"HubraSdk_GetRawSkeletonInfo (p_Info)", [](Outputs&) { return HubraSdk_GetRawSkeletonInfo(0, nullptr); }},
        {"HubraSdk_GetRawSkeletonData (p_Nodes)", [](Outputs&) { return HubraSdk_GetRawSkeletonData(0, nullptr, 2); }},
        {"HubraSdk_GetRawSkeletonNodeCount (p_NodeCount)", [](Outputs&) { return HubraSdk_GetRawSkeletonNodeCount(0, nullptr); }},
        {"HubraSdk_GetRawSkeletonNodeInfo (p_NodeInfo)", [](Outputs&) { return HubraSdk_GetRawSkeletonNodeInfo(0, nullptr); }},
        {"HubraSdk_GetRawSkeletonNodeInfoArray (p_NodeInfo)", [](Outputs&) { return HubraSdk_GetRawSkeletonNodeInfoArray(0, nullptr, 2); }},
        {"HubraSdk_GetRawDeviceData (p_Data)", [](Outputs&) { return HubraSdk_GetRawDeviceData(0, nullptr); }},
        {"HubraSdk_GetExtraDeviceData (p_Data)", [](Outputs&) { return HubraSdk_GetExtraDeviceData(0, nullptr); }},
        {"HubraSdk_GetGestureStreamData (p_Probabilities)", [](Outputs&) { return HubraSdk_GetGestureStreamData(0, 0, nullptr); }},
        {"HubraSdk_GetGestureLandscapeData (p_Gestures)", [](Outputs&) { return HubraSdk_GetGestureLandscapeData(nullptr, 2); }},
        {"HubraSdk_GetDebuggingData (p_Data)", [](Outputs&) { return HubraSdk_GetDebuggingData(0, nullptr); }},
        {"HubraSdk_GetStatistics (p_Statistics)", [](Outputs&) { return HubraSdk_GetStatistics(nullptr); }},
        {"HubraSdk_GetRawSkeletonHandMotion (p_HandMotion)", [](Outputs&) { return HubraSdk_GetRawSkeletonHandMotion(nullptr); }},
        {"HubraSdk_GetRawSkeletonPinchCompensation (p_Enabled)", [](Outputs&) { return HubraSdk_GetRawSkeletonPinchCompensation(nullptr); }},
        {"HubraSdk_GetRawSkeletonCasingCompensation (p_Compensation)", [](Outputs&) { return HubraSdk_GetRawSkeletonCasingCompensation(nullptr); }},
        {"HubraSdk_GetSettingsRawSkeletonStream (p_Enabled)", [](Outputs&) { return HubraSdk_GetSettingsRawSkeletonStream(nullptr); }},
        {"HubraSdk_GetSettingIgnoreThumbIMU (p_Ignore)", [](Outputs&) { return HubraSdk_GetSettingIgnoreThumbIMU(nullptr); }},
        {"HubraSdk_GetSettingIgnoreNonThumbFingerIMU (p_Ignore)", [](Outputs&) { return HubraSdk_GetSettingIgnoreNonThumbFingerIMU(nullptr); }},
        {"HubraSdk_VibrateFingers (p_Powers)", [](Outputs&) { return HubraSdk_VibrateFingers(0, Side{}, nullptr); }},
        {"HubraSdk_VibrateFingersForGlove (p_Powers)", [](Outputs&) { return HubraSdk_VibrateFingersForGlove(0, nullptr); }},
        {"HubraSdk_VibrateFingersForSkeleton (p_Powers)", [](Outputs&) { return HubraSdk_VibrateFingersForSkeleton(0, Side{}, nullptr); }},
        {"HubraSdk_DoesSkeletonGloveSupportHaptics (p_IsSupported)", [](Outputs&) { return HubraSdk_DoesSkeletonGloveSupportHaptics(0, Side{}, nullptr); }},
        {"HubraSdk_CreateSkeletonSetup (p_SetupIndex)", [](Outputs&) { return HubraSdk_CreateSkeletonSetup(SkeletonSetupInfo{}, nullptr); }},
        {"HubraSdk_AddMeshSetupToSkeletonSetup (p_MeshSetupIndex)", [](Outputs&) { return HubraSdk_AddMeshSetupToSkeletonSetup(0, 0, nullptr); }},
        {"HubraSdk_GetSkeletonSetupArraySizes (p_Sizes)", [](Outputs&) { return HubraSdk_GetSkeletonSetupArraySizes(0, nullptr); }},
        {"HubraSdk_GetSkeletonSetupInfo (p_Setup)", [](Outputs&) { return HubraSdk_GetSkeletonSetupInfo(0, nullptr); }},
        {"HubraSdk_GetSkeletonSetupChains (p_Chains)", [](Outputs&) { return HubraSdk_GetSkeletonSetupChains(0, nullptr); }},
        {"HubraSdk_GetSkeletonSetupChainsArray (p_Chains)", [](Outputs&) { return HubraSdk_GetSkeletonSetupChainsArray(0, nullptr, 2); }},
        {"HubraSdk_GetSkeletonSetupNodes (p_Nodes)", [](Outputs&) { return HubraSdk_GetSkeletonSetupNodes(0, nullptr); }},
        {"HubraSdk_GetSkeletonSetupNodesArray (p_Nodes)", [](Outputs&) { return HubraSdk_GetSkeletonSetupNodesArray(0, nullptr, 2); }},
        {"HubraSdk_GetSkeletonSetupColliders (p_Colliders)", [](Outputs&) { return HubraSdk_GetSkeletonSetupColliders(0, nullptr); }},
        {"HubraSdk_GetMeshSetupInfo (p_Info)", [](Outputs&) { return HubraSdk_GetMeshSetupInfo(0, 0, nullptr); }},
        {"HubraSdk_GetVertexData (p_Vertex)", [](Outputs&) { return HubraSdk_GetVertexData(0, 0, 0, nullptr); }},
        {"HubraSdk_GetTriangleData (p_Triangle)", [](Outputs&) { return HubraSdk_GetTriangleData(0, 0, 0, nullptr); }},
        {"HubraSdk_LoadSkeleton (p_SkeletonId)", [](Outputs&) { return HubraSdk_LoadSkeleton(0, nullptr); }},
        {"HubraSdk_CompressTemporarySkeletonAndGetSize (p_Size)", [](Outputs&) { return HubraSdk_CompressTemporarySkeletonAndGetSize(0, 0, nullptr); }},
        {"HubraSdk_GetCompressedTemporarySkeletonData (p_Data)", [](Outputs&) { return HubraSdk_GetCompressedTemporarySkeletonData(nullptr, 4); }},
        {"HubraSdk_GetTemporarySkeletonFromCompressedData (p_Data)", [](Outputs&) { return HubraSdk_GetTemporarySkeletonFromCompressedData(0, 0, nullptr, 4); }},
        {"HubraSdk_GetTemporarySkeletonCountForAllSessions (p_Counts)", [](Outputs&) { return HubraSdk_GetTemporarySkeletonCountForAllSessions(nullptr); }},
        {"HubraSdk_GetTemporarySkeletonsInfoForSession (p_Info)", [](Outputs&) { return HubraSdk_GetTemporarySkeletonsInfoForSession(0, nullptr); }},
        {"HubraSdk_AddUser (p_UserId)", [](Outputs& o) { return HubraSdk_AddUser(o.text, nullptr); }},
        {"HubraSdk_SetUserName (p_Name)", [](Outputs&) { return HubraSdk_SetUserName(0, nullptr); }},
        {"HubraSdk_GetNumberOfAvailableUsers (p_NumberOfUsers)", [](Outputs&) { return HubraSdk_GetNumberOfAvailableUsers(nullptr); }},
        {"HubraSdk_GetIdsOfAvailableUsers (p_UserIds)", [](Outputs&) { return HubraSdk_GetIdsOfAvailableUsers(nullptr, 2); }},
        {"HubraSdk_GetGloveIdOfUser_UsingUserId (p_GloveId)", [](Outputs&) { return HubraSdk_GetGloveIdOfUser_UsingUserId(0, Side{}, nullptr); }},
        {"HubraSdk_AssignProfileToUser (p_Completion)", [](Outputs&) { return HubraSdk_AssignProfileToUser(UserProfileArgs{}, nullptr); }},
        {"HubraSdk_GetCalibrationProfile (p_Profile)", [](Outputs&) { return HubraSdk_GetCalibrationProfile(0, nullptr); }},
        {"HubraSdk_IsUserUsingHMD (p_IsUsingHMD)", [](Outputs&) { return HubraSdk_IsUserUsingHMD(nullptr, 0); }},
        {"HubraSdk_GloveCalibrationStart (p_Success)", [](Outputs&) { return HubraSdk_GloveCalibrationStart(GloveCalibrationArgs{}, nullptr); }},
        {"HubraSdk_GloveCalibrationStop (p_Success)", [](Outputs&) { return HubraSdk_GloveCalibrationStop(GloveCalibrationArgs{}, nullptr); }},
        {"HubraSdk_GloveCalibrationFinish (p_Success)", [](Outputs&) { return HubraSdk_GloveCalibrationFinish(GloveCalibrationArgs{}, nullptr); }},
        {"HubraSdk_GloveCalibrationGetNumberOfSteps (p_NumberOfSteps)", [](Outputs&) { return HubraSdk_GloveCalibrationGetNumberOfSteps(GloveCalibrationArgs{}, nullptr); }},
        {"HubraSdk_GloveCalibrationGetStepData (p_Data)", [](Outputs&) { return HubraSdk_GloveCalibrationGetStepData(GloveCalibrationStepArgs{}, nullptr); }},
        {"HubraSdk_GloveCalibrationStartStep (p_Success)", [](Outputs&) { return HubraSdk_GloveCalibrationStartStep(GloveCalibrationStepArgs{}, nullptr); }},
        {"HubraSdk_GetGloveCalibrationSize (p_Size)", [](Outputs&) { return HubraSdk_GetGloveCalibrationSize(0, nullptr); }},
        {"HubraSdk_GetGloveCalibrationSizeForUser (p_Size)", [](Outputs&) { return HubraSdk_GetGloveCalibrationSizeForUser(0, Side{}, GloveProfileType{}, nullptr); }},
        {"HubraSdk_GetGloveCalibration (p_Data)", [](Outputs&) { return HubraSdk_GetGloveCalibration(nullptr, 4); }},
        {"HubraSdk_SetGloveCalibration (p_Data)", [](Outputs& o) { return HubraSdk_SetGloveCalibration(0, nullptr, 4, &o.returnCode); }},
        {"HubraSdk_SetGloveCalibration (p_ReturnCode)", [](Outputs& o) { return HubraSdk_SetGloveCalibration(0, o.bytes.data(), 0, nullptr); }},
        {"HubraSdk_SetGloveCalibrationForUser (p_Data)", [](Outputs& o) { return HubraSdk_SetGloveCalibrationForUser(0, nullptr, 4, &o.returnCode); }},
        {"HubraSdk_SetGloveCalibrationForUser (p_ReturnCode)", [](Outputs& o) { return HubraSdk_SetGloveCalibrationForUser(0, o.bytes.data(), 0, nullptr); }},
        {"HubraSdk_CalibrationSetMin (p_Success)", [](Outputs&) { return HubraSdk_CalibrationSetMin(CalibrationArgs{}, nullptr); }},
        {"HubraSdk_CalibrationSetMax (p_Success)", [](Outputs&) { return HubraSdk_CalibrationSetMax(CalibrationArgs{}, nullptr); }},
        {"HubraSdk_CalibrationStore (p_Success)", [](Outputs&) { return HubraSdk_CalibrationStore(CalibrationArgs{}, nullptr); }},
        {"HubraSdk_CalibrationBegin (p_Success)", [](Outputs&) { return HubraSdk_CalibrationBegin(CalibrationArgs{}, nullptr); }},
        {"HubraSdk_CalibrationEnd (p_Success)", [](Outputs&) { return HubraSdk_CalibrationEnd(CalibrationArgs{}, nullptr); }},
        {"HubraSdk_CalibrationDataGet (p_Data)", [](Outputs&) { return HubraSdk_CalibrationDataGet(CalibrationArgs{}, nullptr); }},
        {"HubraSdk_CalibrationDataSet (p_Success)", [](Outputs&) { return HubraSdk_CalibrationDataSet(CalibrationArgs{}, nullptr); }},
        {"HubraSdk_StartLumarCalibration (p_Success)", [](Outputs&) { return HubraSdk_StartLumarCalibration(StartLumarCalibrationArgs{}, nullptr); }},
        {"HubraSdk_StartLumarCalibrationStep (p_Success)", [](Outputs&) { return HubraSdk_StartLumarCalibrationStep(StartLumarCalibrationStepArgs{}, nullptr); }},
        {"HubraSdk_StopLumarCalibration (p_Success)", [](Outputs&) { return HubraSdk_StopLumarCalibration(0, nullptr); }},
        {"HubraSdk_StartSequence (p_Data)", [](Outputs&) { return HubraSdk_StartSequence(StartSequenceArg{}, nullptr); }},
        {"HubraSdk_StopSequence (p_Completion)", [](Outputs&) { return HubraSdk_StopSequence(0, nullptr); }},
        {"HubraSdk_StartNextStep (p_Completion)", [](Outputs&) { return HubraSdk_StartNextStep(0, nullptr); }},
        {"HubraSdk_UndoStep (p_Completion)", [](Outputs&) { return HubraSdk_UndoStep(0, nullptr); }},
        {"HubraSdk_GetSequenceState (p_State)", [](Outputs&) { return HubraSdk_GetSequenceState(0, nullptr); }},
        {"HubraSdk_GetStepData (p_Data)", [](Outputs&) { return HubraSdk_GetStepData(0, nullptr); }},
        {"HubraSdk_ApplyProfile (p_Completion)", [](Outputs&) { return HubraSdk_ApplyProfile(0, nullptr); }},
        {"HubraSdk_PairGlove (p_Success)", [](Outputs&) { return HubraSdk_PairGlove(0, nullptr); }},
        {"HubraSdk_PairGloveToDongle (p_Success)", [](Outputs&) { return HubraSdk_PairGloveToDongle(0, 0, nullptr); }},
        {"HubraSdk_UnpairGlove (p_Success)", [](Outputs&) { return HubraSdk_UnpairGlove(0, nullptr); }},
        {"HubraSdk_UpdateFirmware (p_Success)", [](Outputs& o) { return HubraSdk_UpdateFirmware(0, nullptr, o.text); }},
        {"HubraSdk_UpdateDongleFirmware (p_Response)", [](Outputs&) { return HubraSdk_UpdateDongleFirmware(DongleUpdateArgs{}, nullptr); }},
        {"HubraSdk_SetDongleWendra (p_Response)", [](Outputs&) { return HubraSdk_SetDongleWendra(DongleWendraArgs{}, nullptr); }},
        {"HubraSdk_GetBandScan (p_Count)", [](Outputs& o) { return HubraSdk_GetBandScan(BandScanArgs{}, nullptr, o.bytes.data()); }},
        {"HubraSdk_GetBandScan (p_Data)", [](Outputs& o) { return HubraSdk_GetBandScan(BandScanArgs{}, &o.integer, nullptr); }},
        {"HubraSdk_SetChannel (p_Success)", [](Outputs&) { return HubraSdk_SetChannel(0, 0, nullptr); }},
        {"HubraSdk_AreDongleChannelsPersistent (p_Persistent)", [](Outputs&) { return HubraSdk_AreDongleChannelsPersistent(nullptr); }},
        {"HubraSdk_AreVirtualDonglesEnabled (p_Enabled)", [](Outputs&) { return HubraSdk_AreVirtualDonglesEnabled(nullptr); }},
        {"HubraSdk_GetNumberOfAvailableGloves (p_NumberOfGloves)", [](Outputs&) { return HubraSdk_GetNumberOfAvailableGloves(nullptr); }},
        {"HubraSdk_GetIdsOfAvailableGloves (p_GloveIds)", [](Outputs&) { return HubraSdk_GetIdsOfAvailableGloves(nullptr, 2); }},
        {"HubraSdk_GetGlovesForDongle (p_LeftGloveId)", [](Outputs& o) { return HubraSdk_GetGlovesForDongle(0, nullptr, &o.number2); }},
        {"HubraSdk_GetGlovesForDongle (p_RightGloveId)", [](Outputs& o) { return HubraSdk_GetGlovesForDongle(0, &o.number, nullptr); }},
        {"HubraSdk_GetDataForGlove_UsingGloveId (p_Data)", [](Outputs&) { return HubraSdk_GetDataForGlove_UsingGloveId(0, nullptr); }},
        {"HubraSdk_GetDataForDongle (p_Data)", [](Outputs&) { return HubraSdk_GetDataForDongle(0, nullptr); }},
        {"HubraSdk_GetNumberOfDongles (p_NumberOfDongles)", [](Outputs&) { return HubraSdk_GetNumberOfDongles(nullptr); }},
        {"HubraSdk_GetDongleIds (p_DongleIds)", [](Outputs&) { return HubraSdk_GetDongleIds(nullptr, 2); }},
        {"HubraSdk_GetNumberOfHapticsDongles (p_NumberOfDongles)", [](Outputs&) { return HubraSdk_GetNumberOfHapticsDongles(nullptr); }},
        {"HubraSdk_GetHapticsDongleIds (p_DongleIds)", [](Outputs&) { return HubraSdk_GetHapticsDongleIds(nullptr, 2); }},
        {"HubraSdk_SendDataForTrackers (p_Trackers)", [](Outputs&) { return HubraSdk_SendDataForTrackers(nullptr, 2); }},
        {"HubraSdk_SetTrackerOffset (p_Offset)", [](Outputs&) { return HubraSdk_SetTrackerOffset(0, nullptr); }},
        {"HubraSdk_GetTrackingSystems (p_Primary)", [](Outputs& o) { return HubraSdk_GetTrackingSystems(nullptr, o.Record<TrackingSystemInfo>(1)); }},
        {"HubraSdk_GetTrackingSystems (p_Secondary)", [](Outputs& o) { return HubraSdk_GetTrackingSystems(o.Record<TrackingSystemInfo>(), nullptr); }},
        {"HubraSdk_GetTrackerServiceSettings (p_KeepLastPosition)", [](Outputs& o) { return HubraSdk_GetTrackerServiceSettings(nullptr, &o.real, &o.flag2); }},
        {"HubraSdk_GetTrackerServiceSettings (p_Timeout)", [](Outputs& o) { return HubraSdk_GetTrackerServiceSettings(&o.flag, nullptr, &o.flag2); }},
        {"HubraSdk_GetTrackerServiceSettings (p_UseTimeout)", [](Outputs& o) { return HubraSdk_GetTrackerServiceSettings(&o.flag, &o.real, nullptr); }},
        {"HubraSdk_GetTrackerSystemsSettings (p_Systems)", [](Outputs& o) { return HubraSdk_GetTrackerSystemsSettings(nullptr, &o.number); }},
        {"HubraSdk_GetTrackerSystemsSettings (p_Count)", [](Outputs& o) { return HubraSdk_GetTrackerSystemsSettings(o.Record<TrackerSystem>(), nullptr); }},
        {"HubraSdk_SetTrackerSystemsSettings (p_Systems)", [](Outputs&) { return HubraSdk_SetTrackerSystemsSettings(nullptr); }},
        {"HubraSdk_GetTrackerData (p_Data)", [](Outputs&) { return HubraSdk_GetTrackerData(0, nullptr); }},
        {"HubraSdk_GetNumberOfAvailableTrackers (p_NumberOfTrackers)", [](Outputs&) { return HubraSdk_GetNumberOfAvailableTrackers(nullptr); }},
        {"HubraSdk_GetIdsOfAvailableTrackers (p_TrackerIds)", [](Outputs&) { return HubraSdk_GetIdsOfAvailableTrackers(nullptr, 2); }},
        {"HubraSdk_GetNumberOfAvailableTrackersForUserId (p_NumberOfTrackers)", [](Outputs&) { return HubraSdk_GetNumberOfAvailableTrackersForUserId(nullptr, 0); }},
        {"HubraSdk_GetIdsOfAvailableTrackersForUserId (p_TrackerIds)", [](Outputs&) { return HubraSdk_GetIdsOfAvailableTrackersForUserId(nullptr, 0, 2); }},
        {"HubraSdk_GetNumberOfAvailableTrackersForUserIndex (p_NumberOfTrackers)", [](Outputs&) { return HubraSdk_GetNumberOfAvailableTrackersForUserIndex(nullptr, 0); }},
        {"HubraSdk_GetIdsOfAvailableTrackersForUserIndex (p_TrackerIds)", [](Outputs&) { return HubraSdk_GetIdsOfAvailableTrackersForUserIndex(nullptr, 0, 2); }},
        {"HubraSdk_GetDataForTracker_UsingTrackerId (p_Data)", [](Outputs&) { return HubraSdk_GetDataForTracker_UsingTrackerId(TrackerId{}, nullptr); }},
        {"HubraSdk_GetDataForTracker_UsingIdAndType (p_Data)", [](Outputs&) { return HubraSdk_GetDataForTracker_UsingIdAndType(0, 0, nullptr); }},
        {"HubraSdk_StartRecording (p_Success)", [](Outputs&) { return HubraSdk_StartRecording(nullptr); }},
        {"HubraSdk_StopRecording (p_Success)", [](Outputs&) { return HubraSdk_StopRecording(nullptr); }},
        {"HubraSdk_UnloadRecording (p_Success)", [](Outputs&) { return HubraSdk_UnloadRecording(nullptr); }},
        {"HubraSdk_StartPlayback (p_Success)", [](Outputs&) { return HubraSdk_StartPlayback(nullptr); }},
        {"HubraSdk_EnablePlayback (p_Success)", [](Outputs&) { return HubraSdk_EnablePlayback(nullptr); }},
        {"HubraSdk_StopPlayback (p_Success)", [](Outputs&) { return HubraSdk_StopPlayback(nullptr); }},
        {"HubraSdk_SeekFrame (p_FrameTime)", [](Outputs&) { return HubraSdk_SeekFrame(SeekFrameInfo{}, nullptr); }},
        {"HubraSdk_StartPlaybackFromSpecificTime (p_Success)", [](Outputs&) { return HubraSdk_StartPlaybackFromSpecificTime(0, nullptr); }},
        {"HubraSdk_GetCurrentRecordingProperties (p_Properties)", [](Outputs&) { return HubraSdk_GetCurrentRecordingProperties(nullptr); }},
        {"HubraSdk_SaveRecordingToFile (p_Path)", [](Outputs& o) { return HubraSdk_SaveRecordingToFile(nullptr, &o.flag); }},
        {"HubraSdk_SaveRecordingToFile (p_Success)", [](Outputs& o) { return HubraSdk_SaveRecordingToFile(o.text, nullptr); }},
        {"HubraSdk_LoadRecordingFromFile (p_Path)", [](Outputs& o) { return HubraSdk_LoadRecordingFromFile(nullptr, &o.flag); }},
        {"HubraSdk_LoadRecordingFromFile (p_Success)", [](Outputs& o) { return HubraSdk_LoadRecordingFromFile(o.text, nullptr); }},
        {"HubraSdk_ZipRecordingDataAndGetSize (p_Size)", [](Outputs&) { return HubraSdk_ZipRecordingDataAndGetSize(nullptr); }},
        {"HubraSdk_GetRecordingData (p_Data)", [](Outputs&) { return HubraSdk_GetRecordingData(nullptr, 4); }},
        {"HubraSdk_LoadRecordingFromClientFile (p_Data)", [](Outputs& o) { return HubraSdk_LoadRecordingFromClientFile(nullptr, 4, &o.flag); }},
        {"HubraSdk_LoadRecordingFromClientFile (p_Success)", [](Outputs& o) { return HubraSdk_LoadRecordingFromClientFile(o.bytes.data(), 0, nullptr); }},
        {"HubraSdk_StartTimecode (p_Success)", [](Outputs&) { return HubraSdk_StartTimecode(StartTimecodeArgs{}, nullptr); }},
        {"HubraSdk_StopTimecode (p_Success)", [](Outputs&) { return HubraSdk_StopTimecode(nullptr); }},
        {"HubraSdk_RefreshTimecodeInterfaces (p_Success)", [](Outputs&) { return HubraSdk_RefreshTimecodeInterfaces(false, nullptr); }},
        {"HubraSdk_IsTimecodeRunning (p_Running)", [](Outputs&) { return HubraSdk_IsTimecodeRunning(nullptr); }},
        {"HubraSdk_SetTimecodeAutoStart (p_Success)", [](Outputs&) { return HubraSdk_SetTimecodeAutoStart(false, nullptr); }},
        {"HubraSdk_GetTimecodeAutoStart (p_AutoStart)", [](Outputs&) { return HubraSdk_GetTimecodeAutoStart(nullptr); }},
        {"HubraSdk_SetTimecodeDeviceKeepAlive (p_Success)", [](Outputs&) { return HubraSdk_SetTimecodeDeviceKeepAlive(false, nullptr); }},
        {"HubraSdk_GetTimecodeDeviceKeepAlive (p_KeepAlive)", [](Outputs&) { return HubraSdk_GetTimecodeDeviceKeepAlive(nullptr); }},
        {"HubraSdk_SetTimecodeGenlock (p_Success)", [](Outputs&) { return HubraSdk_SetTimecodeGenlock(false, nullptr); }},
        {"HubraSdk_GetTimecodeGenlock (p_Genlock)", [](Outputs&) { return HubraSdk_GetTimecodeGenlock(nullptr); }},
        {"HubraSdk_SetTimecodeNonRealTime (p_Success)", [](Outputs&) { return HubraSdk_SetTimecodeNonRealTime(false, nullptr); }},
        {"HubraSdk_GetTimecodeNonRealTime (p_NonRealTime)", [](Outputs&) { return HubraSdk_GetTimecodeNonRealTime(nullptr); }},
        {"HubraSdk_SetLtcChannel (p_Success)", [](Outputs&) { return HubraSdk_SetLtcChannel(0, nullptr); }},
        {"HubraSdk_GetLtcChannel (p_Channel)", [](Outputs&) { return HubraSdk_GetLtcChannel(nullptr); }},
        {"HubraSdk_ReportFeatureUsage (p_Success)", [](Outputs&) { return HubraSdk_ReportFeatureUsage(FeatureUsed{}, nullptr); }},
        {"HubraSdk_ReportExportFeatureUsage (p_Success)", [](Outputs&) { return HubraSdk_ReportExportFeatureUsage(ExportFeatureReport{}, nullptr); }},
        {"HubraSdk_ReportExportCSVFeatureUsage (p_Success)", [](Outputs&) { return HubraSdk_ReportExportCSVFeatureUsage(ExportCSVFeatureReport{}, nullptr); }},
        {"HubraSdk_ReportOpenXRFeatureUsage (p_Success)", [](Outputs&) { return HubraSdk_ReportOpenXRFeatureUsage(OpenXRFeatureReport{}, nullptr); }},
        {"HubraSdk_NetDeviceGetNumberOfAvailableHosts (p_NumberOfHosts)", [](Outputs&) { return HubraSdk_NetDeviceGetNumberOfAvailableHosts(nullptr); }},
        {"HubraSdk_NetDeviceGetAvailableHosts (p_Hosts)", [](Outputs&) { return HubraSdk_NetDeviceGetAvailableHosts(nullptr, 2); }},
        {"HubraSdk_GetNetDeviceMode (p_Enabled)", [](Outputs&) { return HubraSdk_GetNetDeviceMode(nullptr); }},
        {"HubraSdk_GetNetDeviceAutoconnectPolicy (p_Autoconnect)", [](Outputs&) { return HubraSdk_GetNetDeviceAutoconnectPolicy(nullptr); }},
    };
    // clang-format on
}

// Counts the calls that reach the operation.
class CountingConnection : public KalvoSDK::HubraConnection
{
public:
    // The counter lives in the test and is held by reference, because the test gives the
    // connection away through a unique_ptr and keeps no pointer to ask for a count. The referenced
    // int has to exist for as long as calls can still arrive here. Two members are overridden, the
    // ones the last two tests go through; anything else keeps the behaviour of HubraConnection.
    explicit CountingConnection(int& calls) : m_Calls(calls)
    {
    }

    // Both parameters are unnamed and ignored, so a null array with count 0 does no harm here, and
    // a call with a larger count would report success without filling in any ids. The tests look
    // at the return code and the counter, not at the ids.
    SdkResult GetIdsOfAvailableUsers(uint32_t*, uint32_t) override
    {
        ++m_Calls;
        return SdkResult_Success;
    }

    // The exported function takes pointers, while this operation takes references. A reference
    // can't stand for null, so the null check on the success pointer has to happen in the export
    // before this call. The message arrives as a std::string owned by the caller, which means the
    // operation can run and finish even when the client gave no buffer for the text.
    SdkResult UpdateFirmware(uint32_t, bool& success, std::string& message) override
    {
        // Counted before anything is written, so the counter records that the operation was
        // entered, whatever happens to its results on the way back to the client.
        ++m_Calls;
        // The firmware test starts its own flag at false, so seeing true there proves that this
        // value travelled back through the export.
        success = true;
        // A text that isn't empty gives the export something to hand back, which is the step that
        // meets the missing buffer in the firmware test.
        message = "Firmware updated.";
        return SdkResult_Success;
    }

private:
    // Refers to a local variable of the running test, and is touched only inside the two
    // overrides, not on destruction.
    int& m_Calls;
};
} // namespace

// Runs the whole table against the initialized fixture and checks three things for each row: the
// return code, the outputs that were passed as valid pointers, and the log. The checks in the loop
// are EXPECT rather than ASSERT, so a failing row doesn't hide the rows after it. An export with
// several required pointers needs one row for each, since a row with two nulls couldn't show which
// of them was checked.
TEST_F(NullPointerTest, EveryRequiredPointerIsCheckedWithOneLogLine)
{
    // One capture serves the whole loop; it is emptied for each row instead of being built again.
    KalvoTest::LogCapture log;
    // The vector returned by NullPointerCalls is a temporary, but the range-based for keeps it
    // alive until the loop ends, so the reference to each row stays valid throughout the body.
    for (const ExportCall& row : NullPointerCalls())
    {
        // Every row fails on the same source lines, so the trace is what identifies the row in the
        // test output, for example "HubraSdk_GetBandScan (p_Data)". It ends with the iteration, so
        // names don't pile up from one row to the next.
        SCOPED_TRACE(row.name);
        // Has to come before the call. Without it the second row would find the first row's line
        // as well, and the check for exactly one line would fail with 2.
        log.Clear();
        // A new object for each row, so a value written by one export can't be blamed on the next.
        // The row's lambda takes its valid pointers from here, which is why it is created before
        // the call and inspected after it.
        Outputs outputs;
        EXPECT_EQ(row.call(outputs), SdkResult_NullPointer);
        // Catches an export that fills one output before it notices that another is null. In the
        // row for p_LeftGloveId, for instance, number2 is passed as the right glove id and must
        // keep its initial value. Rows that ignore their Outputs pass this check trivially.
        // HubraSdk_AddUser with a null name does write an output when it is refused, so that case
        // has a test of its own and the table holds just the p_UserId row.
        EXPECT_TRUE(outputs.IsUntouched());
        // Taken once, after the call, so the count and the content checks below look at the same
        // set of lines.
        const auto lines = log.Lines();
        // Two lines would mean that the refusal was reported twice or that a later stage ran and
        // logged as well; none would mean a silent refusal.
        EXPECT_EQ(lines.size(), 1u);
        // The size check above doesn't stop the test, so an empty result has to be kept away from
        // lines[0]. A row that logged nothing is then reported as a wrong count, and the loop
        // moves on to the next row.
        if (!lines.empty())
        {
            EXPECT_EQ(lines[0].severity, 3);
            // Cuts the row name at its first space: "HubraSdk_GetBandScan (p_Count)" has it at
            // index 20, which leaves "HubraSdk_GetBandScan". The part before the space must
            // therefore be spelled exactly as the export's name in the log. A name without a space
            // would be used whole, because find then returns npos and substr takes everything.
            const std::string exportName = row.name.substr(0, row.name.find(' '));
            // The full text is compared, so a line logged under another export's name fails. The
            // message doesn't say which pointer was null: both rows of HubraSdk_GetBandScan expect
            // the same text, and only the trace above tells them apart.
            EXPECT_EQ(lines[0].text, exportName + " - A required pointer argument is null.");
        }
    }
}

// These three exports work from their arguments alone. With no connection installed they still
// answer with the null pointer code, unlike the exports in
// MissingConnectionComesBeforeNullPointers, which report SdkResult_SdkNotInitialized first. They
// are kept out of the table because that runs with an initialized fixture and would not show this
// difference.
TEST_F(NullPointerWithoutConnectionTest, ExportsWithoutConnectionCheckTheirPointers)
{
    KalvoTest::LogCapture log;
    EXPECT_EQ(HubraSdk_WasDllBuiltInDebugConfiguration(nullptr), SdkResult_NullPointer);
    // The timestamp goes in by value and only the second argument, the place for the result, is
    // null, so the refusal can't come from the input.
    EXPECT_EQ(HubraSdk_GetTimestampInfo(KalvoTimestamp{0x00007E858B6D78FAull}, nullptr), SdkResult_NullPointer);
    // The argument order is reversed compared with the call above: here the output is the first
    // parameter and the info is the value passed in.
    EXPECT_EQ(HubraSdk_SetTimestampInfo(nullptr, KalvoTimestampInfo{}), SdkResult_NullPointer);
    // The capture isn't cleared between the calls, so the three refusals add up to 3. The text is
    // given without an export name, which lets one count cover lines from three different
    // functions.
    EXPECT_EQ(log.Count("A required pointer argument is null.", 3), 3u);
}

// A missing name is refused as any other null pointer, and the id comes back
// as 0, as from every other failure of HubraSdk_AddUser; without a connection
// nothing is written.
TEST_F(NullPointerTest, AddUserWithoutANameWritesTheIdZero)
{
    // Created before the call so that the refusal is recorded; a single call follows, so there is
    // nothing to clear.
    KalvoTest::LogCapture log;
    // Starts at a value other than 0. If it started at 0, the check below would pass even when the
    // export left the id alone.
    uint32_t userId = 0x1234u;
    // Only the name is null. The id pointer is valid, which is what makes it possible for the
    // export to write through it while refusing the call.
    EXPECT_EQ(HubraSdk_AddUser(nullptr, &userId), SdkResult_NullPointer);
    // A caller that overlooks the return code is left with 0 and not with whatever the variable
    // held before, here 0x1234.
    EXPECT_EQ(userId, 0u);
    const auto lines = log.Lines();
    // ASSERT ends the test when the count is wrong, so lines[0] below is read only when it exists.
    // The table test uses EXPECT and an if instead, because there the remaining rows still have to
    // run.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].severity, 3);
    // The wording is the same as for any row of the table; writing the id adds no line and changes
    // no text.
    EXPECT_EQ(lines[0].text, "HubraSdk_AddUser - A required pointer argument is null.");
}

// Each call here breaks two rules at once, no connection and a null pointer, so the returned code
// shows which check comes first. Swapping the two checks in an export would turn these results
// into SdkResult_NullPointer. Clients that call too early are thus told about the missing
// connection, whatever their arguments are.
TEST_F(NullPointerWithoutConnectionTest, MissingConnectionComesBeforeNullPointers)
{
    // The same call is a row of the table, where the initialized fixture makes it return
    // SdkResult_NullPointer. The state of the connection is the only difference.
    EXPECT_EQ(HubraSdk_StartRecording(nullptr), SdkResult_SdkNotInitialized);
    // Setting a log directory follows the same order, although its pointer is an input and not a
    // place for a result.
    EXPECT_EQ(HubraSdk_SetLogLocation(nullptr), SdkResult_SdkNotInitialized);
    // The same starting value as in AddUserWithoutANameWritesTheIdZero, so the two outcomes can be
    // compared directly: 0 with a connection, 0x1234 without one.
    uint32_t userId = 0x1234u;
    EXPECT_EQ(HubraSdk_AddUser(nullptr, &userId), SdkResult_SdkNotInitialized);
    // The id is set to 0 only once the connection check has passed. Moving that write to the top
    // of the export would break this line while the test with a connection still passed.
    EXPECT_EQ(userId, 0x1234u);
}

// Whether an array pointer is required depends on its count: null is accepted with 0 elements and
// refused from 1 upwards. This is why array rows in the table that expect a refusal pass a count
// such as 2 or 4; with 0 they would not be refused for the array.
TEST_F(NullPointerWithoutConnectionTest, EmptyArrayMayBeNull)
{
    // Declared before the connection that refers to it, and read directly after each call.
    int calls = 0;
    // Ownership moves to the API layer here, and the exports below are served by this object. The
    // plain fixture is used so that the test installs its own connection.
    KalvoSDK::Api::InstallConnection(std::make_unique<CountingConnection>(calls));
    // The null pointer is passed on together with the count 0, and the operation itself decides
    // the result.
    EXPECT_EQ(HubraSdk_GetIdsOfAvailableUsers(nullptr, 0), SdkResult_Success);
    // Shows that the call really reached the operation. An export that returned success early for
    // an empty array would pass the line above but leave the counter at 0.
    EXPECT_EQ(calls, 1);
    // One element is the smallest count that needs somewhere to write, so this call sits right at
    // the edge of the rule.
    EXPECT_EQ(HubraSdk_GetIdsOfAvailableUsers(nullptr, 1), SdkResult_NullPointer);
    // Still 1, so the refusal happened before the connection was called. The counter is never
    // reset, which means a second entry would show up here as 2.
    EXPECT_EQ(calls, 1);
}

// HubraSdk_UpdateFirmware has two outputs that are treated differently: the success flag is
// required, the message buffer is optional. The first call leaves out the buffer and the second
// leaves out the flag as well, and the shared counter shows that only the first one gets through
// to the operation.
TEST_F(NullPointerWithoutConnectionTest, FirmwareUpdateRunsWithoutMessageBuffer)
{
    int calls = 0;
    KalvoSDK::Api::InstallConnection(std::make_unique<CountingConnection>(calls));
    KalvoTest::LogCapture log;
    // Set to the opposite of what CountingConnection reports, so the check for true can't pass on
    // the initial value.
    bool success = false;
    // The id 7 has no meaning for the result, since CountingConnection ignores it. What counts is
    // that the missing buffer doesn't turn the result of a finished update into an error code.
    EXPECT_EQ(HubraSdk_UpdateFirmware(7, &success, nullptr), SdkResult_Success);
    EXPECT_EQ(calls, 1);
    // The flag comes back even though the message can't be delivered, so a client without a buffer
    // still learns how the update ended.
    EXPECT_TRUE(success);
    // The missing buffer isn't passed over in silence: the attempt to copy "Firmware updated."
    // leaves one line that begins with the name of the copy step, not with that of the export. The
    // return code is the operation's own and doesn't reflect this line.
    EXPECT_EQ(log.Count("CopyString - ", 3), 1u);

    // With both pointers null, the required one decides. The buffer is null in both calls, so the
    // different result comes from the success pointer alone.
    EXPECT_EQ(HubraSdk_UpdateFirmware(7, nullptr, nullptr), SdkResult_NullPointer);
    // Order matters most here: an update that ran first and found the null flag afterwards would
    // already have changed the device. The counter staying at 1 shows that the check comes before
    // the operation.
    EXPECT_EQ(calls, 1);
}
