// The connection interface itself: the base behaviour of every operation, the
// session description and the client names.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraSdk.h"
#include "SDKBase/HubraConnection.h"
#include "linux/Clock.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"

using namespace KalvoApiTest;
using KalvoSDK::HubraConnection;

namespace
{
// One row of the base-class table: a label, the operation to run and the judgement on what it left
// behind. BaseOperations fills the rows and the first test below walks them, handing the same
// Outputs object first to call and then to check. For the LoadSkeleton row that means: call passes
// o.number as the output argument and returns the result code, then the check built by NumberIs(0)
// looks at that same Outputs. A new operation needs a row here and a higher count in the test.
struct OperationCase
{
    // Shown with a failure through SCOPED_TRACE, so it has to single out the row. Overloads share
    // a method name and therefore carry a suffix, as in "GetSkeletonNodes #1" and
    // "GetSkeletonNodes #2".
    std::string name;
    // Takes the connection by reference, so the virtual call is resolved on the object the test
    // created, and returns the result code unjudged. The lambdas in the table capture nothing:
    // whatever an operation writes has to go into the Outputs argument, because a local inside the
    // lambda would be gone before check could look at it.
    std::function<SdkResult(HubraConnection&, Outputs&)> call;
    // Runs after call on the same Outputs and is judged by its truth value. Some rows name a ready
    // check such as Untouched or FlagFalse, others build one from an expected value or an Init
    // function, as in NumberIs(0xFFFFFFFFu) or InitializedBy(Vertex_Init). The expected value
    // differs by operation: the row for CreateSkeletonSetup wants 0xFFFFFFFF, since 0 is a usable
    // setup index, while the row for LoadSkeleton wants 0.
    Check check;
};

// Every virtual operation in the order of the class, called on the base class.
std::vector<OperationCase> BaseOperations()
{
    // clang-format off
    return {
        {"ConnectToHost", [](HubraConnection& c, Outputs&) { return c.ConnectToHost(KalvoHost{}); }, Untouched},
        {"ConnectToPresetGRPC", [](HubraConnection& c, Outputs&) { return c.ConnectToPresetGRPC(); }, Untouched},
        {"Disconnect", [](HubraConnection& c, Outputs&) { return c.Disconnect(); }, Untouched},
        {"GetIsConnectedToHubra", [](HubraConnection& c, Outputs& o) { return c.GetIsConnectedToHubra(o.flag); }, FlagFalse},
        {"GetVersionsAndCheckCompatibility", [](HubraConnection& c, Outputs& o) { return c.GetVersionsAndCheckCompatibility(*o.Record<KalvoVersion>(0), *o.Record<KalvoVersion>(1), o.flag); }, Untouched},
        {"GetSessionId", [](HubraConnection& c, Outputs& o) { return c.GetSessionId(o.number); }, Untouched},
        {"LookForHosts", [](HubraConnection& c, Outputs&) { return c.LookForHosts(0, false); }, Untouched},
        {"GetNumberOfAvailableHostsFound", [](HubraConnection& c, Outputs& o) { return c.GetNumberOfAvailableHostsFound(o.number); }, Untouched},
        {"GetAvailableHostsFound", [](HubraConnection& c, Outputs& o) { return c.GetAvailableHostsFound(o.Record<KalvoHost>(0, 2), 2); }, Untouched},
        {"SetSettingsLocation", [](HubraConnection& c, Outputs&) { return c.SetSettingsLocation("./directory/"); }, Untouched},
        {"SetLogLocation", [](HubraConnection& c, Outputs&) { return c.SetLogLocation("./directory/"); }, Untouched},
        {"RegisterCallbackForOnConnect", [](HubraConnection& c, Outputs&) { return c.RegisterCallbackForOnConnect(nullptr); }, Untouched},
        {"RegisterCallbackForOnDisconnect", [](HubraConnection& c, Outputs&) { return c.RegisterCallbackForOnDisconnect(nullptr); }, Untouched},
        {"RegisterCallbackForLandscapeStream", [](HubraConnection& c, Outputs&) { return c.RegisterCallbackForLandscapeStream(nullptr); }, Untouched},
        {"RegisterCallbackForSkeletonStream", [](HubraConnection& c, Outputs&) { return c.RegisterCallbackForSkeletonStream(nullptr); }, Untouched},
        {"RegisterCallbackForTrackerStream", [](HubraConnection& c, Outputs&) { return c.RegisterCallbackForTrackerStream(nullptr); }, Untouched},
        {"RegisterCallbackForSystemStream", [](HubraConnection& c, Outputs&) { return c.RegisterCallbackForSystemStream(nullptr); }, Untouched},
        {"RegisterCallbackForDebuggingStream", [](HubraConnection& c, Outputs&) { return c.RegisterCallbackForDebuggingStream(nullptr); }, Untouched},
        {"RegisterCallbackForErgonomicsStream", [](HubraConnection& c, Outputs&) { return c.RegisterCallbackForErgonomicsStream(nullptr); }, Untouched},
        {"RegisterCallbackForExtraDataStream", [](HubraConnection& c, Outputs&) { return c.RegisterCallbackForExtraDataStream(nullptr); }, Untouched},
        {"RegisterCallbackForStatisticsStream", [](HubraConnection& c, Outputs&) { return c.RegisterCallbackForStatisticsStream(nullptr); }, Untouched},
        {"RegisterCallbackForGestureStream", [](HubraConnection& c, Outputs&) { return c.RegisterCallbackForGestureStream(nullptr); }, Untouched},
        {"RegisterCallbackForRawSkeletonStream", [](HubraConnection& c, Outputs&) { return c.RegisterCallbackForRawSkeletonStream(nullptr); }, Untouched},
        {"RegisterCallbackForRawDeviceDataStream", [](HubraConnection& c, Outputs&) { return c.RegisterCallbackForRawDeviceDataStream(nullptr); }, Untouched},
        {"VibrateFingers", [](HubraConnection& c, Outputs& o) { return c.VibrateFingers(0, Side{}, o.powers.data()); }, Untouched},
        {"VibrateFingersForGlove", [](HubraConnection& c, Outputs& o) { return c.VibrateFingersForGlove(0, o.powers.data()); }, Untouched},
        {"VibrateFingersForSkeleton", [](HubraConnection& c, Outputs& o) { return c.VibrateFingersForSkeleton(0, Side{}, o.powers.data()); }, Untouched},
        {"UpdateHubra", [](HubraConnection& c, Outputs& o) { return c.UpdateHubra(false, *o.Record<UpdateHubraResponse>(0)); }, InitializedBy(UpdateHubraResponse_Init)},
        {"UpdateTrackers", [](HubraConnection& c, Outputs& o) { return c.UpdateTrackers(o.Record<TrackerData>(0, 2), 2); }, Untouched},
        {"SetTrackerOffset", [](HubraConnection& c, Outputs& o) { return c.SetTrackerOffset(0, o.Record<TrackerOffset>(0)); }, Untouched},
        {"RefreshTrackingSystems", [](HubraConnection& c, Outputs&) { return c.RefreshTrackingSystems(); }, Untouched},
        {"CreateSkeletonSetup", [](HubraConnection& c, Outputs& o) { return c.CreateSkeletonSetup(SkeletonSetupInfo{}, o.number); }, NumberIs(0xFFFFFFFFu)},
        {"AddNodeToSkeletonSetup", [](HubraConnection& c, Outputs&) { return c.AddNodeToSkeletonSetup(0, NodeSetup{}); }, Untouched},
        {"OverwriteSkeletonSetup", [](HubraConnection& c, Outputs&) { return c.OverwriteSkeletonSetup(0, SkeletonSetupInfo{}); }, Untouched},
        {"OverwriteChainToSkeletonSetup", [](HubraConnection& c, Outputs&) { return c.OverwriteChainToSkeletonSetup(0, ChainSetup{}); }, Untouched},
        {"OverwriteNodeToSkeletonSetup", [](HubraConnection& c, Outputs&) { return c.OverwriteNodeToSkeletonSetup(0, NodeSetup{}); }, Untouched},
        {"AddChainToSkeletonSetup", [](HubraConnection& c, Outputs&) { return c.AddChainToSkeletonSetup(0, ChainSetup{}); }, Untouched},
        {"AddColliderToSkeletonSetup", [](HubraConnection& c, Outputs&) { return c.AddColliderToSkeletonSetup(0, ColliderSetup{}); }, Untouched},
        {"AddMeshSetupToSkeletonSetup", [](HubraConnection& c, Outputs& o) { return c.AddMeshSetupToSkeletonSetup(0, 0, o.number); }, NumberIs(0xFFFFFFFFu)},
        {"AddVertexToMeshSetup", [](HubraConnection& c, Outputs&) { return c.AddVertexToMeshSetup(0, 0, Vertex{}); }, Untouched},
        {"AddTriangleToMeshSetup", [](HubraConnection& c, Outputs&) { return c.AddTriangleToMeshSetup(0, 0, Triangle{}); }, Untouched},
        {"GetMeshSetupInfo", [](HubraConnection& c, Outputs& o) { return c.GetMeshSetupInfo(0, 0, *o.Record<MeshSetupInfo>(0)); }, InitializedBy(MeshSetupInfo_Init)},
        {"GetVertexData", [](HubraConnection& c, Outputs& o) { return c.GetVertexData(0, 0, 0, *o.Record<Vertex>(0)); }, InitializedBy(Vertex_Init)},
        {"GetTriangleData", [](HubraConnection& c, Outputs& o) { return c.GetTriangleData(0, 0, 0, *o.Record<Triangle>(0)); }, InitializedBy(Triangle_Init)},
        {"LoadSkeleton", [](HubraConnection& c, Outputs& o) { return c.LoadSkeleton(0, o.number); }, NumberIs(0)},
        {"UnloadSkeleton", [](HubraConnection& c, Outputs&) { return c.UnloadSkeleton(0); }, Untouched},
        {"SaveTemporarySkeleton", [](HubraConnection& c, Outputs&) { return c.SaveTemporarySkeleton(0, 0, false); }, Untouched},
        {"CompressTemporarySkeletonAndGetSize", [](HubraConnection& c, Outputs& o) { return c.CompressTemporarySkeletonAndGetSize(0, 0, &o.number); }, NumberIs(0)},
        {"GetCompressedTemporarySkeletonData", [](HubraConnection& c, Outputs& o) { return c.GetCompressedTemporarySkeletonData(o.bytes.data(), 2); }, Untouched},
        {"GetTemporarySkeleton", [](HubraConnection& c, Outputs&) { return c.GetTemporarySkeleton(0, 0); }, Untouched},
        {"GetTemporarySkeletonFromCompressedData", [](HubraConnection& c, Outputs& o) { return c.GetTemporarySkeletonFromCompressedData(0, 0, o.bytes.data(), 2); }, Untouched},
        {"ClearTemporarySkeleton", [](HubraConnection& c, Outputs&) { return c.ClearTemporarySkeleton(0, 0); }, Untouched},
        {"ClearAllTemporarySkeletons", [](HubraConnection& c, Outputs&) { return c.ClearAllTemporarySkeletons(); }, Untouched},
        {"GetTemporarySkeletonCountForAllSessions", [](HubraConnection& c, Outputs& o) { return c.GetTemporarySkeletonCountForAllSessions(*o.Record<TemporarySkeletonCountForAllSessions>(0)); }, InitializedBy(TemporarySkeletonCountForAllSessions_Init)},
        {"GetTemporarySkeletonsInfoForSession", [](HubraConnection& c, Outputs& o) { return c.GetTemporarySkeletonsInfoForSession(0, *o.Record<TemporarySkeletonsInfoForSession>(0)); }, InitializedBy(TemporarySkeletonsInfoForSession_Init)},
        {"AllocateChains", [](HubraConnection& c, Outputs&) { return c.AllocateChains(0); }, Untouched},
        {"PrepareSkeleton", [](HubraConnection& c, Outputs&) { return c.PrepareSkeleton(0); }, Untouched},
        {"GetSkeletonSetupInfo", [](HubraConnection& c, Outputs& o) { return c.GetSkeletonSetupInfo(0, o.Record<SkeletonSetupInfo>(0)); }, InitializedBy(SkeletonSetupInfo_Init)},
        {"GetSkeletonSetupArraySizes", [](HubraConnection& c, Outputs& o) { return c.GetSkeletonSetupArraySizes(0, *o.Record<SkeletonSetupArraySizes>(0)); }, InitializedBy(SkeletonSetupArraySizes_Init)},
        {"GetSkeletonChains #1", [](HubraConnection& c, Outputs& o) { return c.GetSkeletonChains(0, o.Record<ChainSetup>(0)); }, Untouched},
        {"GetSkeletonChains #2", [](HubraConnection& c, Outputs& o) { return c.GetSkeletonChains(0, o.Record<ChainSetup>(0, 2), 2); }, Untouched},
        {"GetSkeletonNodes #1", [](HubraConnection& c, Outputs& o) { return c.GetSkeletonNodes(0, o.Record<NodeSetup>(0)); }, Untouched},
        {"GetSkeletonNodes #2", [](HubraConnection& c, Outputs& o) { return c.GetSkeletonNodes(0, o.Record<NodeSetup>(0, 2), 2); }, Untouched},
        {"GetSkeletonColliders", [](HubraConnection& c, Outputs& o) { return c.GetSkeletonColliders(0, o.Record<ColliderSetup>(0)); }, Untouched},
        {"CalibrateHapticsModule", [](HubraConnection& c, Outputs&) { return c.CalibrateHapticsModule(0, Side{}); }, Untouched},
        {"UpdateFirmware", [](HubraConnection& c, Outputs& o) { return c.UpdateFirmware(0, o.flag, o.message); }, FlagFalseAndMessageEmpty},
        {"SetDongleWendra", [](HubraConnection& c, Outputs& o) { return c.SetDongleWendra(DongleWendraArgs{}, *o.Record<SetWendraDongleResponse>(0)); }, InitializedBy(SetWendraDongleResponse_Init)},
        {"Pair", [](HubraConnection& c, Outputs&) { return c.Pair(PairingArgs{}); }, Untouched},
        {"Unpair", [](HubraConnection& c, Outputs&) { return c.Unpair(PairingArgs{}); }, Untouched},
        {"CalibrationSetMin", [](HubraConnection& c, Outputs& o) { return c.CalibrationSetMin(CalibrationArgs{}, o.flag); }, FlagFalse},
        {"CalibrationSetMax", [](HubraConnection& c, Outputs& o) { return c.CalibrationSetMax(CalibrationArgs{}, o.flag); }, FlagFalse},
        {"CalibrationStore", [](HubraConnection& c, Outputs& o) { return c.CalibrationStore(CalibrationArgs{}, o.flag); }, FlagFalse},
        {"CalibrationBegin", [](HubraConnection& c, Outputs& o) { return c.CalibrationBegin(CalibrationArgs{}, o.flag); }, FlagFalse},
        {"CalibrationEnd", [](HubraConnection& c, Outputs& o) { return c.CalibrationEnd(CalibrationArgs{}, o.flag); }, FlagFalse},
        {"CalibrationDataGet", [](HubraConnection& c, Outputs& o) { return c.CalibrationDataGet(CalibrationArgs{}, *o.Record<CalibrationData>(0)); }, InitializedBy(CalibrationData_Init)},
        {"CalibrationDataSet", [](HubraConnection& c, Outputs& o) { return c.CalibrationDataSet(CalibrationArgs{}, o.flag); }, FlagFalse},
        {"UpdateDongleFirmware", [](HubraConnection& c, Outputs& o) { return c.UpdateDongleFirmware(DongleUpdateArgs{}, *o.Record<DongleUpdateResponse>(0)); }, InitializedBy(DongleUpdateResponse_Init)},
        {"StartLumarCalibration", [](HubraConnection& c, Outputs& o) { return c.StartLumarCalibration(StartLumarCalibrationArgs{}, o.flag); }, FlagFalse},
        {"StartLumarCalibrationStep", [](HubraConnection& c, Outputs& o) { return c.StartLumarCalibrationStep(StartLumarCalibrationStepArgs{}, o.flag); }, FlagFalse},
        {"StopLumarCalibration", [](HubraConnection& c, Outputs& o) { return c.StopLumarCalibration(0, o.flag); }, FlagFalse},
        {"GetGloveCalibrationSize", [](HubraConnection& c, Outputs& o) { return c.GetGloveCalibrationSize(0, &o.number); }, Untouched},
        {"GetGloveCalibrationSizeForUser", [](HubraConnection& c, Outputs& o) { return c.GetGloveCalibrationSizeForUser(0, Side{}, GloveProfileType{}, &o.number); }, Untouched},
        {"GetGloveCalibration", [](HubraConnection& c, Outputs& o) { return c.GetGloveCalibration(o.bytes.data(), 2); }, Untouched},
        {"SetGloveCalibration", [](HubraConnection& c, Outputs& o) { return c.SetGloveCalibration(0, o.bytes.data(), 2, o.returnCode); }, Untouched},
        {"SetGloveCalibrationForUser", [](HubraConnection& c, Outputs& o) { return c.SetGloveCalibrationForUser(0, o.bytes.data(), 2, o.returnCode); }, Untouched},
        {"GetBandScan", [](HubraConnection& c, Outputs& o) { return c.GetBandScan(*o.Record<BandScanArgs>(0), o.integer, o.bytes.data()); }, Untouched},
        {"SetChannel", [](HubraConnection& c, Outputs& o) { return c.SetChannel(0, 0, o.flag); }, FlagFalse},
        {"SetPersistentDongleChannels", [](HubraConnection& c, Outputs&) { return c.SetPersistentDongleChannels(false); }, Untouched},
        {"AreDongleChannelsPersistent", [](HubraConnection& c, Outputs& o) { return c.AreDongleChannelsPersistent(o.flag); }, FlagFalse},
        {"SetEnableVirtualDongles", [](HubraConnection& c, Outputs&) { return c.SetEnableVirtualDongles(false); }, Untouched},
        {"AreVirtualDonglesEnabled", [](HubraConnection& c, Outputs& o) { return c.AreVirtualDonglesEnabled(o.flag); }, FlagFalse},
        {"SetSettingIgnoreThumbIMU", [](HubraConnection& c, Outputs&) { return c.SetSettingIgnoreThumbIMU(false); }, Untouched},
        {"GetSettingIgnoreThumbIMU", [](HubraConnection& c, Outputs& o) { return c.GetSettingIgnoreThumbIMU(o.flag); }, FlagFalse},
        {"SetSettingIgnoreNonThumbFingerIMU", [](HubraConnection& c, Outputs&) { return c.SetSettingIgnoreNonThumbFingerIMU(false); }, Untouched},
        {"GetSettingIgnoreNonThumbFingerIMU", [](HubraConnection& c, Outputs& o) { return c.GetSettingIgnoreNonThumbFingerIMU(o.flag); }, FlagFalse},
        {"SetSettingPinchCompensation", [](HubraConnection& c, Outputs&) { return c.SetSettingPinchCompensation(false); }, Untouched},
        {"GetSettingPinchCompensation", [](HubraConnection& c, Outputs& o) { return c.GetSettingPinchCompensation(o.flag); }, FlagFalse},
        {"AssignProfileToUser", [](HubraConnection& c, Outputs& o) { return c.AssignProfileToUser(UserProfileArgs{}, o.completion); }, CompletionFailed},
        {"GetCalibrationProfile", [](HubraConnection& c, Outputs& o) { return c.GetCalibrationProfile(0, *o.Record<CalibrationProfile>(0)); }, InitializedBy(CalibrationProfile_Init)},
        {"IsUserUsingHMD", [](HubraConnection& c, Outputs& o) { return c.IsUserUsingHMD(o.flag, 0); }, FlagFalse},
        {"AutoGroupTrackers", [](HubraConnection& c, Outputs&) { return c.AutoGroupTrackers(); }, Untouched},
        {"AutoAssignTrackers", [](HubraConnection& c, Outputs&) { return c.AutoAssignTrackers(0); }, Untouched},
        {"ResetTrackerAssignment", [](HubraConnection& c, Outputs&) { return c.ResetTrackerAssignment(0); }, Untouched},
        {"AssignTrackerToUser", [](HubraConnection& c, Outputs&) { return c.AssignTrackerToUser(TrackerId{}, 0); }, Untouched},
        {"AssignRoleToTracker", [](HubraConnection& c, Outputs&) { return c.AssignRoleToTracker(TrackerId{}, TrackerType{}); }, Untouched},
        {"ChangeUserForRole", [](HubraConnection& c, Outputs&) { return c.ChangeUserForRole(TrackerType{}, 0, 0); }, Untouched},
        {"GetTrackingSystems", [](HubraConnection& c, Outputs& o) { return c.GetTrackingSystems(*o.Record<TrackingSystemInfo>(0), o.Record<TrackingSystemInfo>(1)); }, FirstInitializedSecondUntouched(TrackingSystemInfo_Init)},
        {"KeepLastPosition", [](HubraConnection& c, Outputs&) { return c.KeepLastPosition(false); }, Untouched},
        {"UseTimeout", [](HubraConnection& c, Outputs&) { return c.UseTimeout(false); }, Untouched},
        {"SetTimeout", [](HubraConnection& c, Outputs&) { return c.SetTimeout(0.0f); }, Untouched},
        {"GetTrackerServiceSettings", [](HubraConnection& c, Outputs& o) { return c.GetTrackerServiceSettings(o.flag, o.real, o.flag2); }, TrackerServiceDefaults},
        {"GetTrackerSystemsSettings", [](HubraConnection& c, Outputs& o) { return c.GetTrackerSystemsSettings(o.Record<TrackerSystem>(0), o.number); }, NumberIs(0)},
        {"SetTrackerSystemsSettings", [](HubraConnection& c, Outputs& o) { return c.SetTrackerSystemsSettings(o.Record<TrackerSystem>(0)); }, Untouched},
        {"StartSequence", [](HubraConnection& c, Outputs& o) { return c.StartSequence(StartSequenceArg{}, *o.Record<SequenceData>(0)); }, Untouched},
        {"StopSequence", [](HubraConnection& c, Outputs& o) { return c.StopSequence(0, o.completion); }, CompletionFailed},
        {"StartNextStep", [](HubraConnection& c, Outputs& o) { return c.StartNextStep(0, o.completion); }, CompletionFailed},
        {"UndoStep", [](HubraConnection& c, Outputs& o) { return c.UndoStep(0, o.completion); }, CompletionFailed},
        {"GetSequenceState", [](HubraConnection& c, Outputs& o) { return c.GetSequenceState(0, *o.Record<SequenceStateValue>(0)); }, InitializedBy(SequenceStateValue_Init)},
        {"GetStepData", [](HubraConnection& c, Outputs& o) { return c.GetStepData(0, *o.Record<StepData>(0)); }, InitializedBy(StepData_Init)},
        {"ApplyProfile", [](HubraConnection& c, Outputs& o) { return c.ApplyProfile(0, o.completion); }, CompletionFailed},
        {"ReportFeatureUsage", [](HubraConnection& c, Outputs& o) { return c.ReportFeatureUsage(FeatureUsed{}, o.flag); }, FlagFalse},
        {"ReportExportFeatureUsage", [](HubraConnection& c, Outputs& o) { return c.ReportExportFeatureUsage(ExportFeatureReport{}, o.flag); }, FlagFalse},
        {"ReportExportCSVFeatureUsage", [](HubraConnection& c, Outputs& o) { return c.ReportExportCSVFeatureUsage(ExportCSVFeatureReport{}, o.flag); }, FlagFalse},
        {"ReportOpenXRFeatureUsage", [](HubraConnection& c, Outputs& o) { return c.ReportOpenXRFeatureUsage(OpenXRFeatureReport{}, o.flag); }, FlagFalse},
        {"StartRecording", [](HubraConnection& c, Outputs& o) { return c.StartRecording(o.flag); }, FlagFalse},
        {"StopRecording", [](HubraConnection& c, Outputs& o) { return c.StopRecording(o.flag); }, FlagFalse},
        {"UnloadRecording", [](HubraConnection& c, Outputs& o) { return c.UnloadRecording(o.flag); }, FlagFalse},
        {"StartPlayback", [](HubraConnection& c, Outputs& o) { return c.StartPlayback(o.flag); }, FlagFalse},
        {"EnablePlayback", [](HubraConnection& c, Outputs& o) { return c.EnablePlayback(o.flag); }, FlagFalse},
        {"StopPlayback", [](HubraConnection& c, Outputs& o) { return c.StopPlayback(o.flag); }, FlagFalse},
        {"SeekFrame", [](HubraConnection& c, Outputs& o) { return c.SeekFrame(SeekFrameInfo{}, *o.Record<KalvoTimestamp>(0)); }, InitializedBy(KalvoTimestamp_Init)},
        {"StartPlaybackFromSpecificTime", [](HubraConnection& c, Outputs& o) { return c.StartPlaybackFromSpecificTime(0, o.flag); }, FlagFalse},
        {"GetCurrentRecordingProperties", [](HubraConnection& c, Outputs& o) { return c.GetCurrentRecordingProperties(*o.Record<PlaybackRecordingProperties>(0)); }, InitializedBy(PlaybackRecordingProperties_Init)},
        {"SaveRecordingToFile", [](HubraConnection& c, Outputs& o) { return c.SaveRecordingToFile(o.text, o.flag); }, FlagFalse},
        {"LoadRecordingFromFile", [](HubraConnection& c, Outputs& o) { return c.LoadRecordingFromFile(o.text, o.flag); }, FlagFalse},
        {"ZipRecordingDataAndGetSize", [](HubraConnection& c, Outputs& o) { return c.ZipRecordingDataAndGetSize(o.number); }, NumberIs(0)},
        {"GetRecordingData", [](HubraConnection& c, Outputs& o) { return c.GetRecordingData(o.bytes.data(), 2); }, Untouched},
        {"LoadRecordingFromClientFile", [](HubraConnection& c, Outputs& o) { return c.LoadRecordingFromClientFile(o.bytes.data(), 2, o.flag); }, FlagFalse},
        {"UseTimecodeTimestamps", [](HubraConnection& c, Outputs&) { return c.UseTimecodeTimestamps(false); }, Untouched},
        {"IsUsingTimecodeTimestamps", [](HubraConnection& c, Outputs& o) { return c.IsUsingTimecodeTimestamps(o.flag); }, FlagFalse},
        {"StartTimecode", [](HubraConnection& c, Outputs& o) { return c.StartTimecode(StartTimecodeArgs{}, o.flag); }, FlagFalse},
        {"StopTimecode", [](HubraConnection& c, Outputs& o) { return c.StopTimecode(o.flag); }, FlagFalse},
        {"RefreshTimecodeInterfaces", [](HubraConnection& c, Outputs& o) { return c.RefreshTimecodeInterfaces(false, o.flag); }, FlagFalse},
        {"IsTimecodeRunning", [](HubraConnection& c, Outputs& o) { return c.IsTimecodeRunning(o.flag); }, FlagFalse},
        {"SetTimecodeAutoStart", [](HubraConnection& c, Outputs& o) { return c.SetTimecodeAutoStart(false, o.flag); }, FlagFalse},
        {"GetTimecodeAutoStart", [](HubraConnection& c, Outputs& o) { return c.GetTimecodeAutoStart(o.flag); }, FlagFalse},
        {"SetTimecodeDeviceKeepAlive", [](HubraConnection& c, Outputs& o) { return c.SetTimecodeDeviceKeepAlive(false, o.flag); }, FlagFalse},
        {"GetTimecodeDeviceKeepAlive", [](HubraConnection& c, Outputs& o) { return c.GetTimecodeDeviceKeepAlive(o.flag); }, FlagFalse},
        {"SetTimecodeGenlock", [](HubraConnection& c, Outputs& o) { return c.SetTimecodeGenlock(false, o.flag); }, FlagFalse},
        {"GetTimecodeGenlock", [](HubraConnection& c, Outputs& o) { return c.GetTimecodeGenlock(o.flag); }, FlagFalse},
        {"SetTimecodeNonRealTime", [](HubraConnection& c, Outputs& o) { return c.SetTimecodeNonRealTime(false, o.flag); }, FlagFalse},
        {"GetTimecodeNonRealTime", [](HubraConnection& c, Outputs& o) { return c.GetTimecodeNonRealTime(o.flag); }, FlagFalse},
        {"SetLtcChannel", [](HubraConnection& c, Outputs& o) { return c.SetLtcChannel(0, o.flag); }, FlagFalse},
        {"GetLtcChannel", [](HubraConnection& c, Outputs& o) { return c.GetLtcChannel(o.integer); }, IntegerIs(-1)},
        {"SetTimecodePreferredInterfaceAPI", [](HubraConnection& c, Outputs& o) { return c.SetTimecodePreferredInterfaceAPI(o.text, o.flag); }, FlagFalse},
        {"GetTimecodePreferredInterfaceAPI", [](HubraConnection& c, Outputs& o) { return c.GetTimecodePreferredInterfaceAPI(o.text); }, Untouched},
        {"SetTimecodePreferredInterfaceName", [](HubraConnection& c, Outputs& o) { return c.SetTimecodePreferredInterfaceName(o.text, o.flag); }, FlagFalse},
        {"GetTimecodePreferredInterfaceName", [](HubraConnection& c, Outputs& o) { return c.GetTimecodePreferredInterfaceName(o.text); }, Untouched},
        {"GetNumberOfAvailableGloves", [](HubraConnection& c, Outputs& o) { return c.GetNumberOfAvailableGloves(o.number); }, NumberIs(0)},
        {"GetIdsOfAvailableGloves", [](HubraConnection& c, Outputs& o) { return c.GetIdsOfAvailableGloves(o.Record<uint32_t>(0, 2), 2); }, Untouched},
        {"GetGlovesForDongle", [](HubraConnection& c, Outputs& o) { return c.GetGlovesForDongle(0, o.number, o.number2); }, BothNumbersZero},
        {"GetDataForGlove", [](HubraConnection& c, Outputs& o) { return c.GetDataForGlove(0, *o.Record<GloveLandscapeData>(0)); }, InitializedBy(GloveLandscapeData_Init)},
        {"GetDataForDongle", [](HubraConnection& c, Outputs& o) { return c.GetDataForDongle(0, *o.Record<DongleLandscapeData>(0)); }, InitializedBy(DongleLandscapeData_Init)},
        {"SetRawSkeletonPinchCompensation", [](HubraConnection& c, Outputs&) { return c.SetRawSkeletonPinchCompensation(false); }, Untouched},
        {"GetRawSkeletonPinchCompensation", [](HubraConnection& c, Outputs& o) { return c.GetRawSkeletonPinchCompensation(o.flag); }, FlagFalse},
        {"SetRawSkeletonCasingCompensation", [](HubraConnection& c, Outputs&) { return c.SetRawSkeletonCasingCompensation(0.0f); }, Untouched},
        {"GetRawSkeletonCasingCompensation", [](HubraConnection& c, Outputs& o) { return c.GetRawSkeletonCasingCompensation(o.real); }, RealIs(0.0f)},
        {"GetDongleIds", [](HubraConnection& c, Outputs& o) { return c.GetDongleIds(o.Record<uint32_t>(0, 2), 2); }, Untouched},
        {"GetHapticsDongleIds", [](HubraConnection& c, Outputs& o) { return c.GetHapticsDongleIds(o.Record<uint32_t>(0, 2), 2); }, Untouched},
        {"GetNumberOfDongles", [](HubraConnection& c, Outputs& o) { return c.GetNumberOfDongles(o.number); }, NumberIs(0)},
        {"GetNumberOfHapticsDongles", [](HubraConnection& c, Outputs& o) { return c.GetNumberOfHapticsDongles(o.number); }, NumberIs(0)},
        {"GetNumberOfAvailableUsers", [](HubraConnection& c, Outputs& o) { return c.GetNumberOfAvailableUsers(o.number); }, NumberIs(0)},
        {"GetIdsOfAvailableUsers", [](HubraConnection& c, Outputs& o) { return c.GetIdsOfAvailableUsers(o.Record<uint32_t>(0, 2), 2); }, Untouched},
        {"GetGloveIdOfUserId", [](HubraConnection& c, Outputs& o) { return c.GetGloveIdOfUserId(0, Side{}, o.number); }, NumberIs(0)},
        {"AddUser", [](HubraConnection& c, Outputs& o) { return c.AddUser(o.text, o.number); }, NumberIs(0)},
        {"RemoveUser", [](HubraConnection& c, Outputs&) { return c.RemoveUser(0); }, Untouched},
        {"SetUserName", [](HubraConnection& c, Outputs& o) { return c.SetUserName(0, o.text); }, Untouched},
        {"SetAutoUserAssignment", [](HubraConnection& c, Outputs&) { return c.SetAutoUserAssignment(false); }, Untouched},
        {"AssignDongleToUser", [](HubraConnection& c, Outputs&) { return c.AssignDongleToUser(0, 0); }, Untouched},
        {"AssignGloveToUser", [](HubraConnection& c, Outputs&) { return c.AssignGloveToUser(0, 0, Side{}); }, Untouched},
        {"MoveUserUp", [](HubraConnection& c, Outputs&) { return c.MoveUserUp(0); }, Untouched},
        {"MoveUserDown", [](HubraConnection& c, Outputs&) { return c.MoveUserDown(0); }, Untouched},
        {"GetNumberOfAvailableTrackers", [](HubraConnection& c, Outputs& o) { return c.GetNumberOfAvailableTrackers(o.number); }, NumberIs(0)},
        {"GetIdsOfAvailableTrackers", [](HubraConnection& c, Outputs& o) { return c.GetIdsOfAvailableTrackers(o.Record<TrackerId>(0, 2), 2); }, Untouched},
        {"GetNumberOfAvailableTrackersForUserId", [](HubraConnection& c, Outputs& o) { return c.GetNumberOfAvailableTrackersForUserId(o.number, 0); }, NumberIs(0)},
        {"GetIdsOfAvailableTrackersForUserId", [](HubraConnection& c, Outputs& o) { return c.GetIdsOfAvailableTrackersForUserId(o.Record<TrackerId>(0), 0, 0); }, Untouched},
        {"GetNumberOfAvailableTrackersForUserIndex", [](HubraConnection& c, Outputs& o) { return c.GetNumberOfAvailableTrackersForUserIndex(o.number, 0); }, NumberIs(0)},
        {"GetIdsOfAvailableTrackersForUserIndex", [](HubraConnection& c, Outputs& o) { return c.GetIdsOfAvailableTrackersForUserIndex(o.Record<TrackerId>(0), 0, 0); }, Untouched},
        {"GetDataForTracker #1", [](HubraConnection& c, Outputs& o) { return c.GetDataForTracker(TrackerId{}, *o.Record<TrackerData>(0)); }, InitializedBy(TrackerData_Init)},
        {"GetDataForTracker #2", [](HubraConnection& c, Outputs& o) { return c.GetDataForTracker(0, 0, *o.Record<TrackerData>(0)); }, InitializedBy(TrackerData_Init)},
        {"GetTrackerData", [](HubraConnection& c, Outputs& o) { return c.GetTrackerData(0, *o.Record<TrackerData>(0)); }, InitializedBy(TrackerData_Init)},
        {"PairGlove", [](HubraConnection& c, Outputs& o) { return c.PairGlove(0, o.flag); }, FlagFalse},
        {"PairGloveToDongle", [](HubraConnection& c, Outputs& o) { return c.PairGloveToDongle(0, 0, o.flag); }, FlagFalse},
        {"UnpairGlove", [](HubraConnection& c, Outputs& o) { return c.UnpairGlove(0, o.flag); }, FlagFalse},
        {"GloveCalibrationStart", [](HubraConnection& c, Outputs& o) { return c.GloveCalibrationStart(GloveCalibrationArgs{}, o.flag); }, FlagFalse},
        {"GloveCalibrationStop", [](HubraConnection& c, Outputs& o) { return c.GloveCalibrationStop(GloveCalibrationArgs{}, o.flag); }, FlagFalse},
        {"GloveCalibrationFinish", [](HubraConnection& c, Outputs& o) { return c.GloveCalibrationFinish(GloveCalibrationArgs{}, o.flag); }, FlagFalse},
        {"GloveCalibrationGetNumberOfSteps", [](HubraConnection& c, Outputs& o) { return c.GloveCalibrationGetNumberOfSteps(GloveCalibrationArgs{}, o.number); }, NumberIs(0)},
        {"GloveCalibrationGetStepData", [](HubraConnection& c, Outputs& o) { return c.GloveCalibrationGetStepData(GloveCalibrationStepArgs{}, *o.Record<GloveCalibrationStepData>(0)); }, InitializedBy(GloveCalibrationStepData_Init)},
        {"GloveCalibrationStartStep", [](HubraConnection& c, Outputs& o) { return c.GloveCalibrationStartStep(GloveCalibrationStepArgs{}, o.flag); }, FlagFalse},
        {"GetGestureLandscapeData", [](HubraConnection& c, Outputs& o) { return c.GetGestureLandscapeData(o.Record<GestureLandscapeData>(0, 2), 2); }, BothInitializedBy(GestureLandscapeData_Init)},
        {"DoesSkeletonGloveSupportHaptics", [](HubraConnection& c, Outputs& o) { return c.DoesSkeletonGloveSupportHaptics(0, Side{}, o.flag); }, FlagFalse},
        {"GetSkeletonInfo", [](HubraConnection& c, Outputs& o) { return c.GetSkeletonInfo(0, *o.Record<SkeletonInfo>(0)); }, InitializedBy(SkeletonInfo_Init)},
        {"GetSkeletonData", [](HubraConnection& c, Outputs& o) { return c.GetSkeletonData(0, o.Record<SkeletonNode>(0, 2), 2); }, Untouched},
        {"SetRawSkeletonHandMotion", [](HubraConnection& c, Outputs&) { return c.SetRawSkeletonHandMotion(HandMotion{}); }, Untouched},
        {"GetRawSkeletonHandMotion", [](HubraConnection& c, Outputs& o) { return c.GetRawSkeletonHandMotion(o.handMotion); }, HandMotionIsNone},
        {"GetRawSkeletonInfo", [](HubraConnection& c, Outputs& o) { return c.GetRawSkeletonInfo(0, *o.Record<RawSkeletonInfo>(0)); }, InitializedBy(RawSkeletonInfo_Init)},
        {"GetRawSkeletonData", [](HubraConnection& c, Outputs& o) { return c.GetRawSkeletonData(0, o.Record<SkeletonNode>(0, 2), 2); }, Untouched},
        {"GetRawSkeletonNodeCount", [](HubraConnection& c, Outputs& o) { return c.GetRawSkeletonNodeCount(0, o.number); }, Untouched},
        {"GetRawSkeletonNodeInfo #1", [](HubraConnection& c, Outputs& o) { return c.GetRawSkeletonNodeInfo(0, o.Record<NodeInfo>(0)); }, Untouched},
        {"GetRawSkeletonNodeInfo #2", [](HubraConnection& c, Outputs& o) { return c.GetRawSkeletonNodeInfo(0, o.Record<NodeInfo>(0, 2), 2); }, Untouched},
        {"GetRawDeviceData", [](HubraConnection& c, Outputs& o) { return c.GetRawDeviceData(0, *o.Record<RawDeviceData>(0)); }, InitializedBy(RawDeviceData_Init)},
        {"GetExtraDeviceData", [](HubraConnection& c, Outputs& o) { return c.GetExtraDeviceData(0, *o.Record<ExtraDeviceData>(0)); }, InitializedBy(ExtraDeviceData_Init)},
        {"GetStatistics", [](HubraConnection& c, Outputs& o) { return c.GetStatistics(o.Record<StatisticsStream>(0)); }, InitializedBy(StatisticsStream_Init)},
        {"GetDebuggingData", [](HubraConnection& c, Outputs& o) { return c.GetDebuggingData(0, *o.Record<DebuggingData>(0)); }, InitializedBy(DebuggingData_Init)},
        {"GetGestureStreamData", [](HubraConnection& c, Outputs& o) { return c.GetGestureStreamData(0, 0, *o.Record<GestureProbabilities>(0)); }, InitializedBy(GestureProbabilities_Init)},
        {"SetSettingsRawSkeletonStream", [](HubraConnection& c, Outputs&) { return c.SetSettingsRawSkeletonStream(false); }, Untouched},
        {"GetSettingsRawSkeletonStream", [](HubraConnection& c, Outputs& o) { return c.GetSettingsRawSkeletonStream(o.flag); }, FlagFalse},
        {"NetDeviceGetNumberOfAvailableHosts", [](HubraConnection& c, Outputs& o) { return c.NetDeviceGetNumberOfAvailableHosts(o.number); }, NumberIs(0)},
        {"NetDeviceGetAvailableHosts", [](HubraConnection& c, Outputs& o) { return c.NetDeviceGetAvailableHosts(o.Record<KalvoHost>(0, 2), 2); }, Untouched},
        {"NetDeviceConnect", [](HubraConnection& c, Outputs&) { return c.NetDeviceConnect(KalvoHost{}); }, Untouched},
        {"NetDeviceDisconnect", [](HubraConnection& c, Outputs&) { return c.NetDeviceDisconnect(KalvoHost{}); }, Untouched},
        {"SetNetDeviceMode", [](HubraConnection& c, Outputs&) { return c.SetNetDeviceMode(false); }, Untouched},
        {"GetNetDeviceMode", [](HubraConnection& c, Outputs& o) { return c.GetNetDeviceMode(o.flag); }, Untouched},
        {"SetNetDeviceAutoconnectPolicy", [](HubraConnection& c, Outputs&) { return c.SetNetDeviceAutoconnectPolicy(false); }, Untouched},
        {"GetNetDeviceAutoconnectPolicy", [](HubraConnection& c, Outputs& o) { return c.GetNetDeviceAutoconnectPolicy(o.flag); }, Untouched},
    };
    // clang-format on
}
} // namespace

// Pins two things for each row of the table: the result code and the state of the output
// arguments. The two are separate promises. An operation that reports
// SdkResult_NotAvailableInThisEdition may still have to write a default, so a caller that ignores
// the code reads a defined value. Changing a default in the base class therefore means changing
// the check of its row as well.
TEST(HubraConnectionTest, EveryBaseOperationWritesItsDefaultsAndIsNotAvailable)
{
    // An object of the base class itself, not of a derived connection, so that the virtual calls
    // in the table end in the base implementations. One object serves all the rows, which means
    // the operations run one after another on the same connection in table order.
    HubraConnection connection;
    const auto operations = BaseOperations();
    // Fixes the size of the table, so a row that is dropped or added by accident shows up here.
    // The number is compared with the table alone: a new virtual operation without a row does not
    // change it. Being an EXPECT, a mismatch is reported and the rows are still run.
    EXPECT_EQ(operations.size(), 226u);
    for (const OperationCase& operation : operations)
    {
        // The trace lives until the end of this pass of the loop, so the label is attached to
        // failures of both expectations below and is gone before the next row starts.
        SCOPED_TRACE(operation.name);
        // Created anew for each row. With one shared object, a value written by an earlier
        // operation could make a later Untouched check fail, or let a later check for a default
        // pass although its own operation wrote nothing.
        Outputs outputs;
        // The call has to come before the check, which inspects what it wrote. Since this is an
        // EXPECT and not an ASSERT, a wrong result code does not stop the row: its outputs are
        // still checked, and the remaining rows still run.
        EXPECT_EQ(operation.call(connection, outputs), SdkResult_NotAvailableInThisEdition);
        // For a row marked Untouched this is the proof that the operation left its arguments
        // alone. For the other rows it is the proof that the default was written in spite of the
        // failing result code.
        EXPECT_TRUE(operation.check(outputs));
    }
}

// Kept out of the table because the answer is judged as a truth value, while the rows of the table
// are judged by an SdkResult. The connection asked here is a fresh one on which LookForHosts has
// not been called.
TEST(HubraConnectionTest, IsNeverLookingForHosts)
{
    HubraConnection connection;
    EXPECT_FALSE(connection.IsLookingForHosts());
}

// Covers the four operations whose table row expects a default written through a pointer: the
// size, the setup info, the statistics and the gesture array. The table hands them valid pointers,
// so the null case is exercised here. Each has to leave out the write and still return its usual
// code. An unguarded write through null would bring down the whole test process instead of failing
// one expectation. An operation that gains a default behind a pointer belongs in this list too.
TEST(HubraConnectionTest, BaseOperationsWithPointerOutputsAcceptNull)
{
    HubraConnection connection;
    // The size is the sole output of this operation, and its row in the table expects 0 there.
    // With null there is nowhere to put it, so the result code is all that can be compared.
    EXPECT_EQ(connection.CompressTemporarySkeletonAndGetSize(0, 0, nullptr), SdkResult_NotAvailableInThisEdition);
    EXPECT_EQ(connection.GetSkeletonSetupInfo(0, nullptr), SdkResult_NotAvailableInThisEdition);
    EXPECT_EQ(connection.GetStatistics(nullptr), SdkResult_NotAvailableInThisEdition);
    // The count is 3 although the array is null, so a loop bounded by the count alone would write
    // to element 0 of nothing. The pointer itself has to be tested; a count of 0 would have hidden
    // the difference.
    EXPECT_EQ(connection.GetGestureLandscapeData(nullptr, 3), SdkResult_NotAvailableInThisEdition);
}

// Describes the state before any setter has been called. The other tests of the session
// description build on it: an expectation about what a setter changes says something only where
// the new value differs from the value listed here.
TEST(HubraConnectionTest, StartsWithoutSessionDescription)
{
    // Declared const, so the test compiles only while the getters used below are const members.
    // Dropping const from one of them breaks the build here.
    const HubraConnection connection;
    EXPECT_EQ(connection.GetSessionType(), SessionType_Unknown);
    // An id of 0 together with an empty name is what a connection reports when no id has been set.
    // SetSessionType brings back this same pair, as the next test shows.
    EXPECT_EQ(connection.GetSessionTypeID(), 0u);
    EXPECT_EQ(connection.GetSessionTypeName(), "");
    EXPECT_FALSE(connection.IsCoordinateSystemGiven());
    // The form flag already answers true while no coordinate system has been given. It tells which
    // of the two forms counts, not whether there is one, so code that needs to know the latter has
    // to ask IsCoordinateSystemGiven.
    EXPECT_TRUE(connection.IsCoordinateSystemVUH());
    // World coordinates are the starting value. A test that wants to see the setter change this
    // flag has to pass false, as the first call in CoordinateSystemInBothForms does.
    EXPECT_TRUE(connection.UsesWorldCoordinates());
}

// The session type and the session type id with its name are two ways to describe the same
// session, and the last one set wins. The test sets the id first and the type second, then looks
// at all three getters after each step. If a setter left the other description in place, a
// connection could report a plugin type and a foreign id at the same time.
TEST(HubraConnectionTest, SessionTypeClearsTheSessionTypeId)
{
    HubraConnection connection;
    // A custom id describes the session without one of the built-in types, so the type has to read
    // SessionType_Unknown next to the id 7. On this fresh connection the type was unknown before
    // the call as well; the test with the name copy covers the case where a type has to be taken
    // back.
    EXPECT_EQ(connection.SetSessionTypeID(7, "Recorder"), SdkResult_Success);
    EXPECT_EQ(connection.GetSessionType(), SessionType_Unknown);
    EXPECT_EQ(connection.GetSessionTypeID(), 7u);
    EXPECT_EQ(connection.GetSessionTypeName(), "Recorder");

    // The id and the name are filled at this point, with 7 and "Recorder", so the two expectations
    // on the id and the name below can hold only if this call resets them.
    EXPECT_EQ(connection.SetSessionType(SessionType_UnrealPlugin), SdkResult_Success);
    EXPECT_EQ(connection.GetSessionType(), SessionType_UnrealPlugin);
    EXPECT_EQ(connection.GetSessionTypeID(), 0u);
    // The name has to go together with the id. Clearing the id alone would leave "Recorder"
    // attached to a session that now has a built-in type.
    EXPECT_EQ(connection.GetSessionTypeName(), "");
}

// The caller may reuse or release its name buffer as soon as SetSessionTypeID returns, so the
// connection has to hold the characters and not the pointer. The test overwrites the buffer after
// the call and reads the name back. It also covers the reverse order of the test before it: a type
// first, then an id.
TEST(HubraConnectionTest, SessionTypeIdKeepsItsOwnCopyOfTheName)
{
    HubraConnection connection;
    // A local array and not a pointer to a literal, because it is written to below and modifying a
    // string literal is undefined behaviour. It has room for 9 characters: the 8 letters of
    // "Recorder" and the terminator.
    char name[] = "Recorder";
    // Gives the connection a type other than the starting one. Without this step the final
    // expectation of SessionType_Unknown would hold even if SetSessionTypeID did not touch the
    // type.
    connection.SetSessionType(SessionType_UnityPlugin);
    EXPECT_EQ(connection.SetSessionTypeID(12, name), SdkResult_Success);
    // "Changed" takes 7 letters and a terminator, 8 characters in all, and so fits the array of 9.
    // A longer replacement text would run past its end. A connection that had kept the pointer
    // would now report "Changed".
    std::strcpy(name, "Changed");
    EXPECT_EQ(connection.GetSessionTypeName(), "Recorder");
    EXPECT_EQ(connection.GetSessionType(), SessionType_Unknown);
}

// Sets a coordinate system twice on one connection, first as view, up and handedness and then as
// three directions. The type of the first argument selects the overload, the second argument
// becomes the answer of UsesWorldCoordinates. The getters are then compared with the very values
// passed in: the connection stores the description and does not convert one form into the other.
TEST(HubraConnectionTest, CoordinateSystemInBothForms)
{
    HubraConnection connection;
    CoordinateSystemVUH viewUpHandedness;
    // Has to run before the assignments below. Called after them it could put its own values over
    // the ones the test is about to compare.
    CoordinateSystemVUH_Init(&viewUpHandedness);
    viewUpHandedness.view = AxisView_PositiveZ;
    viewUpHandedness.up = AxisPolarity_PositiveY;
    viewUpHandedness.handedness = Side_Left;
    // Compared further down with EXPECT_EQ, which asks for exactly the same float. That works
    // because the value is stored and returned as it is; scaling it on the way in and back could
    // change its last bits and fail the comparison.
    viewUpHandedness.unitScale = 0.01f;
    // False is the value that differs from the starting state, so the expectation on
    // UsesWorldCoordinates below shows that the argument arrived. The same goes for
    // IsCoordinateSystemGiven, which was false until this call.
    EXPECT_EQ(connection.SetCoordinateSystem(viewUpHandedness, false), SdkResult_Success);
    EXPECT_TRUE(connection.IsCoordinateSystemGiven());
    // True on a new connection too, so by itself this proves little. It matters in combination
    // with the second half of the test, where the other overload has to turn it to false.
    EXPECT_TRUE(connection.IsCoordinateSystemVUH());
    EXPECT_FALSE(connection.UsesWorldCoordinates());
    EXPECT_EQ(connection.GetCoordinateSystemVUH().view, AxisView_PositiveZ);
    EXPECT_EQ(connection.GetCoordinateSystemVUH().up, AxisPolarity_PositiveY);
    EXPECT_EQ(connection.GetCoordinateSystemVUH().handedness, Side_Left);
    EXPECT_EQ(connection.GetCoordinateSystemVUH().unitScale, 0.01f);

    CoordinateSystemDirection direction;
    // The test assigns x, y and z but leaves unitScale alone, so the 1.0 expected near the end is
    // the one this Init call put there. Without the call the member would be read uninitialized.
    CoordinateSystemDirection_Init(&direction);
    direction.x = AxisDirection_Right;
    direction.y = AxisDirection_Up;
    direction.z = static_cast<AxisDirection>(7); // not checked here
    // Replaces the current form, and the flags follow: the connection still has a coordinate
    // system, it is no longer the view-up-handedness one, and the world coordinate flag goes from
    // false back to true. Success is expected even with the odd z value, so an error for such a
    // value cannot come from this call.
    EXPECT_EQ(connection.SetCoordinateSystem(direction, true), SdkResult_Success);
    EXPECT_TRUE(connection.IsCoordinateSystemGiven());
    EXPECT_FALSE(connection.IsCoordinateSystemVUH());
    EXPECT_TRUE(connection.UsesWorldCoordinates());
    EXPECT_EQ(connection.GetCoordinateSystemDirection().x, AxisDirection_Right);
    EXPECT_EQ(connection.GetCoordinateSystemDirection().y, AxisDirection_Up);
    // Both sides are compared as integers, which shows that the number came back unchanged instead
    // of being replaced by some default direction.
    EXPECT_EQ(static_cast<int>(connection.GetCoordinateSystemDirection().z), 7);
    EXPECT_EQ(connection.GetCoordinateSystemDirection().unitScale, 1.0f);
    // The earlier form stays stored.
    EXPECT_EQ(connection.GetCoordinateSystemVUH().view, AxisView_PositiveZ);
}

// Pins the constants letter by letter, so that a change of wording is a deliberate one. They are
// compared with EXPECT_STREQ because EXPECT_EQ on two character pointers would compare addresses.
// The first four reappear as endings of the client info in the next test, for example "Unity" in
// "HubraSdkWrapper_Unity", so altering one of them breaks the expectations there too.
TEST(HubraConnectionTest, ClientTextsAreFixed)
{
    EXPECT_STREQ(KalvoSDK::s_UnityClientType, "Unity");
    EXPECT_STREQ(KalvoSDK::s_UnrealClientType, "Unreal");
    EXPECT_STREQ(KalvoSDK::s_HubraSDKClientType, "HubraSDK");
    EXPECT_STREQ(KalvoSDK::s_UnrecognizedClientType, "UnrecognizedClient");
    EXPECT_STREQ(KalvoSDK::s_InvalidClientType, "InvalidClient");
    // A sentence of its own, not to be confused with the result of GetClientInfo, which is put
    // together from a prefix and the client type in the tests below.
    EXPECT_STREQ(KalvoSDK::s_ClientInfo, "The Kalvo Hubra SDK wrapper DLL.");
}

// The client info is "HubraSdkWrapper_" followed by the text for the session type. Types 1, 2 and
// 3 have a text of their own, and the other tested values, 0, 4 and -1, fall back to
// "UnrecognizedClient". A new session type with its own text needs a row here, and if it takes the
// number 4, the existing row for 4 has to change.
TEST(HubraConnectionTest, ClientInfoNamesTheSessionType)
{
    const struct
    {
        // A plain int so that the table can also hold -1 and 4, the values just outside the range
        // from 0 to 3. It is passed to SetSessionType without a cast, which compiles as long as
        // that parameter accepts an integer; an enum parameter would reject it.
        int sessionType;
        // The complete expected text, prefix included, so a row also notices a change of the
        // prefix or the separator.
        const char* clientInfo;
    } cases[] = {
        {0, "HubraSdkWrapper_UnrecognizedClient"},
        {1, "HubraSdkWrapper_Unity"},
        {2, "HubraSdkWrapper_Unreal"},
        {3, "HubraSdkWrapper_HubraSDK"},
        {4, "HubraSdkWrapper_UnrecognizedClient"},
        {-1, "HubraSdkWrapper_UnrecognizedClient"},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.sessionType);
        // A new connection for each row, so a type set by the row before cannot show through. If
        // the setter ignored -1, for instance, a shared connection would still answer with the
        // text of an earlier row.
        HubraConnection connection;
        connection.SetSessionType(row.sessionType);
        EXPECT_EQ(connection.GetClientInfo(), row.clientInfo);
    }
}

// A session described by its own id gets the fallback text, and the name given with the id stays
// out of the client info: "Tool" does not appear in the result. This follows from SetSessionTypeID
// putting the type back to SessionType_Unknown, from which GetClientInfo derives its ending.
TEST(HubraConnectionTest, SessionTypeIdGivesAnUnrecognizedClient)
{
    HubraConnection connection;
    // Sets a type whose client info would end in "HubraSDK". The order counts: were the id set
    // first and the type second, the type would win and the expectation below would fail.
    connection.SetSessionType(SessionType_SdkClient);
    connection.SetSessionTypeID(5, "Tool");
    EXPECT_EQ(connection.GetClientInfo(), "HubraSdkWrapper_UnrecognizedClient");
}

// Checks the shape of the name while the real clock is in use, when the number itself cannot be
// predicted: the client info, an underscore, then one to five digits. The exact number is checked
// in the last test, with a scripted clock. The checks build on one another, so those that later
// steps rely on are ASSERTs.
TEST(HubraConnectionTest, RandomizedClientNameAddsANumberBelow100000)
{
    HubraConnection connection;
    connection.SetSessionType(SessionType_UnityPlugin);
    const std::string name = connection.FormRandomizedClientName();
    // Includes the underscore before the number, so that whatever follows the prefix has to be
    // digits and nothing else.
    const std::string prefix = "HubraSdkWrapper_Unity_";
    // Has to stop the test on failure, because substr below throws std::out_of_range when the name
    // is shorter than the prefix. The comparison itself copes with a short name: compare cuts the
    // range at the end of the string and reports a difference.
    ASSERT_EQ(name.compare(0, prefix.size(), prefix), 0) << name;
    const std::string number = name.substr(prefix.size());
    // Needed in addition to the digit check at the end: find_first_not_of returns npos for an
    // empty string as well, so a name without a number would pass there unnoticed.
    ASSERT_FALSE(number.empty());
    // Below 100000 the longest number is 99999 with five digits. Shorter ones are valid, since the
    // number is not padded with zeros.
    ASSERT_LE(number.size(), 5u) << name;
    // npos means that no character other than a digit was found. A minus sign fails here too, so
    // the remainder has to come from a non-negative draw.
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << name;
}

namespace
{
// The wall time the connection reads, scripted by the test below.
std::atomic<int64_t> s_ScriptedWallMilliseconds{0};

// Stands in for the wall clock during the last test. It is a free function because its address is
// handed to SetClocks, so it has no object to take the time from and reads the file-level atomic
// instead. The number counts milliseconds since the epoch of system_clock, and the conversion to
// the clock's own, finer unit loses nothing.
std::chrono::system_clock::time_point ScriptedWallNow()
{
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(s_ScriptedWallMilliseconds.load()));
}
} // namespace

// Replays the draw to predict the full name. For each time the test scripts the clock, lets the
// connection form its name, then seeds std::srand with the same second and takes one std::rand.
// Equality holds only if the connection seeds with whole seconds, uses the first draw after
// seeding and reduces it modulo 100000. An extra draw in the connection, or a seed from another
// unit of time, would break it.
TEST(HubraConnectionTest, RandomizedClientNameDrawsFromTheGeneratorSeededWithTheTime)
{
    HubraConnection connection;
    connection.SetSessionType(SessionType_SdkClient);
    // The seed is the clock's whole second: a time just before the next
    // second and one at its start draw from different seeds.
    constexpr int64_t kSecond = 1'715'953'530;
    // The first two times share the second 1715953530, at its first and its last millisecond. The
    // third is one millisecond after the second and already belongs to 1715953531. The fourth lies
    // in the middle of 1715953537, so its 500 milliseconds have to be cut off and not rounded up.
    const int64_t times[] = {kSecond * 1000, kSecond * 1000 + 999, (kSecond + 1) * 1000, (kSecond + 7) * 1000 + 500};
    std::vector<std::string> names;
    for (const int64_t milliseconds : times)
    {
        SCOPED_TRACE(milliseconds);
        // Stored before the scripted clock is installed, so that the first reading through it
        // already gives the time of this pass.
        s_ScriptedWallMilliseconds.store(milliseconds);
        KalvoSDK::PlatformSpecific::Clock::SetClocks(nullptr, &ScriptedWallNow);
        const std::string name = connection.FormRandomizedClientName();
        // Put back directly after the one call that needs the script and before the expectations,
        // so the scripted time is in force just for that call and does not reach the tests that
        // run later in the same process.
        KalvoSDK::PlatformSpecific::Clock::RestoreRealClocks();
        // Has to come after the connection has formed its name, because that call seeds and uses
        // the same generator. Integer division drops the milliseconds: 1715953530999 / 1000 is
        // 1715953530, the same seed as for 1715953530000. The value fits a 32-bit unsigned, so the
        // cast does not change it.
        std::srand(static_cast<unsigned>(milliseconds / 1000));
        // The first draw after seeding, turned into text without leading zeros: a draw of 300042
        // would leave 42 and the name would end in "_42". std::rand gives the same sequence for
        // the same seed within one C library, which is why the prediction is computed here and not
        // written down as a constant.
        EXPECT_EQ(name, "HubraSdkWrapper_HubraSDK_" + std::to_string(std::rand() % 100000));
        // Kept for the two comparisons after the loop, which set the names of different times
        // against each other. The fourth name is compared with its own prediction alone.
        names.push_back(name);
    }
    // 999 milliseconds apart and still equal, which means that two clients formed within one
    // second can end up with the same name. The random part does not make names unique.
    EXPECT_EQ(names[0], names[1]) << "one second, one seed";
    // One millisecond apart but with different seeds. Different seeds do not in general rule out
    // equal remainders modulo 100000; the expectation rests on these fixed times, for which the
    // outcome does not vary between runs with the same C library. Whoever changes kSecond has to
    // check that the two draws still differ.
    EXPECT_NE(names[1], names[2]) << "the next second, the next seed";
}
