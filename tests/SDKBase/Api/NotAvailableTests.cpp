// Every exported function whose operation this edition does not offer returns
// SdkResult_NotAvailableInThisEdition and leaves its outputs at the defaults
// of the base operation: flags false, counts 0, records reset by their
// initialisers, and nothing written where the operation has no defaults.
#include <gtest/gtest.h>

#include "HubraSdk.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"

using namespace KalvoApiTest;

namespace
{
using NotAvailableTest = InitializedApiTest;
} // namespace

TEST_F(NotAvailableTest, LifecycleSessionAndConfiguration)
{
    // clang-format off
    RunResultTable({
        {"HubraSdk_UpdateHubra", [](Outputs& o) { return HubraSdk_UpdateHubra(false, o.Record<UpdateHubraResponse>()); }, SdkResult_NotAvailableInThisEdition, InitializedBy(UpdateHubraResponse_Init)},
    });
    // clang-format on
}

// The setter takes its argument by value and hands nothing back, so its row can only check the
// result and that the outputs stay as they were. The getter has to write false into its flag. That
// false is the default and not an echo of the false passed to the setter one row earlier, since
// the setter is refused as well.
TEST_F(NotAvailableTest, Timestamps)
{
    // clang-format off
    RunResultTable({
        {"HubraSdk_UseTimecodeTimestamps", [](Outputs&) { return HubraSdk_UseTimecodeTimestamps(false); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_IsUsingTimecodeTimestamps", [](Outputs& o) { return HubraSdk_IsUsingTimecodeTimestamps(&o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
    });
    // clang-format on
}

// Both rows pass a record and compare it with what the type's own _Init function gives, which need
// not be all zeros. The type named in Record and the _Init function named in the check belong
// together: when one changes, the other has to follow. HubraSdk_GetDebuggingData also takes an id,
// and the 0 passed for it need not name anything, as no row sets up data first.
TEST_F(NotAvailableTest, StreamAndLandscapeQueries)
{
    // clang-format off
    RunResultTable({
        {"HubraSdk_GetDebuggingData", [](Outputs& o) { return HubraSdk_GetDebuggingData(0, o.Record<DebuggingData>()); }, SdkResult_NotAvailableInThisEdition, InitializedBy(DebuggingData_Init)},
        {"HubraSdk_GetStatistics", [](Outputs& o) { return HubraSdk_GetStatistics(o.Record<StatisticsStream>()); }, SdkResult_NotAvailableInThisEdition, InitializedBy(StatisticsStream_Init)},
    });
    // clang-format on
}

// Two settings, each with a setter and a getter. The setters have no output, so they are checked
// with Untouched; the getters have to clear their flag. An application that reads a setting here
// therefore sees false whatever it tried to set before, and only the result tells it that the
// setting is not offered, as opposed to switched off.
TEST_F(NotAvailableTest, RawSkeletonAndEstimationSettings)
{
    // clang-format off
    RunResultTable({
        {"HubraSdk_SetSettingIgnoreThumbIMU", [](Outputs&) { return HubraSdk_SetSettingIgnoreThumbIMU(false); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_GetSettingIgnoreThumbIMU", [](Outputs& o) { return HubraSdk_GetSettingIgnoreThumbIMU(&o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_SetSettingIgnoreNonThumbFingerIMU", [](Outputs&) { return HubraSdk_SetSettingIgnoreNonThumbFingerIMU(false); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_GetSettingIgnoreNonThumbFingerIMU", [](Outputs& o) { return HubraSdk_GetSettingIgnoreNonThumbFingerIMU(&o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
    });
    // clang-format on
}

// This function has no output parameter at all, so the result is the only way a caller learns that
// no calibration took place. Side{} is a value-initialised argument: the row needs no particular
// hand, nor a haptics module behind id 0.
TEST_F(NotAvailableTest, Haptics)
{
    // clang-format off
    RunResultTable({
        {"HubraSdk_CalibrateHapticsModule", [](Outputs&) { return HubraSdk_CalibrateHapticsModule(0, Side{}); }, SdkResult_NotAvailableInThisEdition, Untouched},
    });
    // clang-format on
}

// HubraSdk_AddMeshSetupToSkeletonSetup does not fall back to 0 as the counts in this suite do. Its
// number has to become 0xFFFFFFFF (4294967295, all 32 bits set), which cannot be mistaken for the
// index 0 that the vertex and triangle rows pass. The record outputs differ too: the collider
// query leaves its record untouched, while the mesh, vertex and triangle queries reset theirs with
// their _Init functions. A caller of the collider query has to initialise its array itself.
TEST_F(NotAvailableTest, SkeletonSetup)
{
    // clang-format off
    RunResultTable({
        {"HubraSdk_AddColliderToSkeletonSetup", [](Outputs&) { return HubraSdk_AddColliderToSkeletonSetup(0, ColliderSetup{}); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_AddMeshSetupToSkeletonSetup", [](Outputs& o) { return HubraSdk_AddMeshSetupToSkeletonSetup(0, 0, &o.number); }, SdkResult_NotAvailableInThisEdition, NumberIs(0xFFFFFFFFu)},
        {"HubraSdk_AddVertexToMeshSetup", [](Outputs&) { return HubraSdk_AddVertexToMeshSetup(0, 0, Vertex{}); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_AddTriangleToMeshSetup", [](Outputs&) { return HubraSdk_AddTriangleToMeshSetup(0, 0, Triangle{}); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_GetSkeletonSetupColliders", [](Outputs& o) { return HubraSdk_GetSkeletonSetupColliders(0, o.Record<ColliderSetup>()); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_GetMeshSetupInfo", [](Outputs& o) { return HubraSdk_GetMeshSetupInfo(0, 0, o.Record<MeshSetupInfo>()); }, SdkResult_NotAvailableInThisEdition, InitializedBy(MeshSetupInfo_Init)},
        {"HubraSdk_GetVertexData", [](Outputs& o) { return HubraSdk_GetVertexData(0, 0, 0, o.Record<Vertex>()); }, SdkResult_NotAvailableInThisEdition, InitializedBy(Vertex_Init)},
        {"HubraSdk_GetTriangleData", [](Outputs& o) { return HubraSdk_GetTriangleData(0, 0, 0, o.Record<Triangle>()); }, SdkResult_NotAvailableInThisEdition, InitializedBy(Triangle_Init)},
    });
    // clang-format on
}

// Both queries reset their record through its _Init function, so a caller that ignores the result
// still reads defaults and not what its memory held before. The second takes a session id ahead of
// the record; the 0 passed there is not the id of a session the test looked up, and the expected
// outcome is the same as for the query without an id.
TEST_F(NotAvailableTest, SkeletonsAndTemporarySkeletons)
{
    // clang-format off
    RunResultTable({
        {"HubraSdk_GetTemporarySkeletonCountForAllSessions", [](Outputs& o) { return HubraSdk_GetTemporarySkeletonCountForAllSessions(o.Record<TemporarySkeletonCountForAllSessions>()); }, SdkResult_NotAvailableInThisEdition, InitializedBy(TemporarySkeletonCountForAllSessions_Init)},
        {"HubraSdk_GetTemporarySkeletonsInfoForSession", [](Outputs& o) { return HubraSdk_GetTemporarySkeletonsInfoForSession(0, o.Record<TemporarySkeletonsInfoForSession>()); }, SdkResult_NotAvailableInThisEdition, InitializedBy(TemporarySkeletonsInfoForSession_Init)},
    });
    // clang-format on
}

// The count and the id list behave differently: the count is written as 0, while the array is left
// as the caller had it, so its entries mean nothing unless the count or the result is looked at
// first. In the id row the 2 given to Record and the 2 passed as the length have to stay equal.
// HubraSdk_GetGloveIdOfUser_UsingUserId reports its missing glove as id 0. HubraSdk_IsUserUsingHMD
// takes its output first and the user after it, the reverse of the glove query.
TEST_F(NotAvailableTest, Users)
{
    // clang-format off
    RunResultTable({
        {"HubraSdk_GetNumberOfAvailableUsers", [](Outputs& o) { return HubraSdk_GetNumberOfAvailableUsers(&o.number); }, SdkResult_NotAvailableInThisEdition, NumberIs(0)},
        {"HubraSdk_GetIdsOfAvailableUsers", [](Outputs& o) { return HubraSdk_GetIdsOfAvailableUsers(o.Record<uint32_t>(0, 2), 2); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_GetGloveIdOfUser_UsingUserId", [](Outputs& o) { return HubraSdk_GetGloveIdOfUser_UsingUserId(0, Side{}, &o.number); }, SdkResult_NotAvailableInThisEdition, NumberIs(0)},
        {"HubraSdk_AssignProfileToUser", [](Outputs& o) { return HubraSdk_AssignProfileToUser(UserProfileArgs{}, &o.completion); }, SdkResult_NotAvailableInThisEdition, CompletionFailed},
        {"HubraSdk_GetCalibrationProfile", [](Outputs& o) { return HubraSdk_GetCalibrationProfile(0, o.Record<CalibrationProfile>()); }, SdkResult_NotAvailableInThisEdition, InitializedBy(CalibrationProfile_Init)},
        {"HubraSdk_IsUserUsingHMD", [](Outputs& o) { return HubraSdk_IsUserUsingHMD(&o.flag, 0); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
    });
    // clang-format on
}

// Four kinds of output meet here. The older calibration calls and the Lumar ones clear a flag, and
// HubraSdk_CalibrationDataGet resets a record. Stopping a sequence, stepping on, undoing a step
// and applying a profile report through a completion, which has to read as failed.
// HubraSdk_StartSequence is the exception among the records: its SequenceData stays untouched,
// whereas the state and step queries reset theirs. No row depends on an earlier one, so the
// sequence id 0 used after HubraSdk_StartSequence is not one it gave out.
TEST_F(NotAvailableTest, OlderCalibrationAndCalibrationSequences)
{
    // clang-format off
    RunResultTable({
        {"HubraSdk_CalibrationSetMin", [](Outputs& o) { return HubraSdk_CalibrationSetMin(CalibrationArgs{}, &o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_CalibrationSetMax", [](Outputs& o) { return HubraSdk_CalibrationSetMax(CalibrationArgs{}, &o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_CalibrationStore", [](Outputs& o) { return HubraSdk_CalibrationStore(CalibrationArgs{}, &o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_CalibrationBegin", [](Outputs& o) { return HubraSdk_CalibrationBegin(CalibrationArgs{}, &o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_CalibrationEnd", [](Outputs& o) { return HubraSdk_CalibrationEnd(CalibrationArgs{}, &o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_CalibrationDataGet", [](Outputs& o) { return HubraSdk_CalibrationDataGet(CalibrationArgs{}, o.Record<CalibrationData>()); }, SdkResult_NotAvailableInThisEdition, InitializedBy(CalibrationData_Init)},
        {"HubraSdk_CalibrationDataSet", [](Outputs& o) { return HubraSdk_CalibrationDataSet(CalibrationArgs{}, &o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_StartLumarCalibration", [](Outputs& o) { return HubraSdk_StartLumarCalibration(StartLumarCalibrationArgs{}, &o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_StartLumarCalibrationStep", [](Outputs& o) { return HubraSdk_StartLumarCalibrationStep(StartLumarCalibrationStepArgs{}, &o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_StopLumarCalibration", [](Outputs& o) { return HubraSdk_StopLumarCalibration(0, &o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_StartSequence", [](Outputs& o) { return HubraSdk_StartSequence(StartSequenceArg{}, o.Record<SequenceData>()); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_StopSequence", [](Outputs& o) { return HubraSdk_StopSequence(0, &o.completion); }, SdkResult_NotAvailableInThisEdition, CompletionFailed},
        {"HubraSdk_StartNextStep", [](Outputs& o) { return HubraSdk_StartNextStep(0, &o.completion); }, SdkResult_NotAvailableInThisEdition, CompletionFailed},
        {"HubraSdk_UndoStep", [](Outputs& o) { return HubraSdk_UndoStep(0, &o.completion); }, SdkResult_NotAvailableInThisEdition, CompletionFailed},
        {"HubraSdk_GetSequenceState", [](Outputs& o) { return HubraSdk_GetSequenceState(0, o.Record<SequenceStateValue>()); }, SdkResult_NotAvailableInThisEdition, InitializedBy(SequenceStateValue_Init)},
        {"HubraSdk_GetStepData", [](Outputs& o) { return HubraSdk_GetStepData(0, o.Record<StepData>()); }, SdkResult_NotAvailableInThisEdition, InitializedBy(StepData_Init)},
        {"HubraSdk_ApplyProfile", [](Outputs& o) { return HubraSdk_ApplyProfile(0, &o.completion); }, SdkResult_NotAvailableInThisEdition, CompletionFailed},
    });
    // clang-format on
}

// Most calls that change something on a dongle answer through a record or a flag, but the
// persistent-channel and virtual-dongle setters have no output and are checked with Untouched. Two
// rows pass two outputs each: HubraSdk_GetGlovesForDongle has to zero both numbers, while
// HubraSdk_GetBandScan has to leave both its integer and its byte buffer alone. The gloves,
// dongles and haptics dongles each have a count that becomes 0 and an id array, given with a
// length of 2, that is not written.
TEST_F(NotAvailableTest, GlovesDonglesPairingAndFirmware)
{
    // clang-format off
    RunResultTable({
        {"HubraSdk_UpdateDongleFirmware", [](Outputs& o) { return HubraSdk_UpdateDongleFirmware(DongleUpdateArgs{}, o.Record<DongleUpdateResponse>()); }, SdkResult_NotAvailableInThisEdition, InitializedBy(DongleUpdateResponse_Init)},
        {"HubraSdk_SetDongleWendra", [](Outputs& o) { return HubraSdk_SetDongleWendra(DongleWendraArgs{}, o.Record<SetWendraDongleResponse>()); }, SdkResult_NotAvailableInThisEdition, InitializedBy(SetWendraDongleResponse_Init)},
        {"HubraSdk_GetBandScan", [](Outputs& o) { return HubraSdk_GetBandScan(BandScanArgs{}, &o.integer, o.bytes.data()); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_SetChannel", [](Outputs& o) { return HubraSdk_SetChannel(0, 0, &o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_SetPersistentDongleChannels", [](Outputs&) { return HubraSdk_SetPersistentDongleChannels(false); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_AreDongleChannelsPersistent", [](Outputs& o) { return HubraSdk_AreDongleChannelsPersistent(&o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_SetEnableVirtualDongles", [](Outputs&) { return HubraSdk_SetEnableVirtualDongles(false); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_AreVirtualDonglesEnabled", [](Outputs& o) { return HubraSdk_AreVirtualDonglesEnabled(&o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_GetNumberOfAvailableGloves", [](Outputs& o) { return HubraSdk_GetNumberOfAvailableGloves(&o.number); }, SdkResult_NotAvailableInThisEdition, NumberIs(0)},
        {"HubraSdk_GetIdsOfAvailableGloves", [](Outputs& o) { return HubraSdk_GetIdsOfAvailableGloves(o.Record<uint32_t>(0, 2), 2); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_GetGlovesForDongle", [](Outputs& o) { return HubraSdk_GetGlovesForDongle(0, &o.number, &o.number2); }, SdkResult_NotAvailableInThisEdition, BothNumbersZero},
        {"HubraSdk_GetDataForGlove_UsingGloveId", [](Outputs& o) { return HubraSdk_GetDataForGlove_UsingGloveId(0, o.Record<GloveLandscapeData>()); }, SdkResult_NotAvailableInThisEdition, InitializedBy(GloveLandscapeData_Init)},
        {"HubraSdk_GetDataForDongle", [](Outputs& o) { return HubraSdk_GetDataForDongle(0, o.Record<DongleLandscapeData>()); }, SdkResult_NotAvailableInThisEdition, InitializedBy(DongleLandscapeData_Init)},
        {"HubraSdk_GetNumberOfDongles", [](Outputs& o) { return HubraSdk_GetNumberOfDongles(&o.number); }, SdkResult_NotAvailableInThisEdition, NumberIs(0)},
        {"HubraSdk_GetDongleIds", [](Outputs& o) { return HubraSdk_GetDongleIds(o.Record<uint32_t>(0, 2), 2); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_GetNumberOfHapticsDongles", [](Outputs& o) { return HubraSdk_GetNumberOfHapticsDongles(&o.number); }, SdkResult_NotAvailableInThisEdition, NumberIs(0)},
        {"HubraSdk_GetHapticsDongleIds", [](Outputs& o) { return HubraSdk_GetHapticsDongleIds(o.Record<uint32_t>(0, 2), 2); }, SdkResult_NotAvailableInThisEdition, Untouched},
    });
    // clang-format on
}

// HubraSdk_GetTrackingSystems passes two records of one type and treats them differently: the
// first is reset, the second is left as it was, so the order of the two arguments matters to the
// check. HubraSdk_GetTrackerServiceSettings fills a flag, a number of type real and a second flag,
// and has a check of its own for the three. In the per-user id rows the array's length, 2, comes
// last, after the 0 that selects the user; both are plain integers, so swapping them by mistake is
// easy to miss.
TEST_F(NotAvailableTest, Trackers)
{
    // clang-format off
    RunResultTable({
        {"HubraSdk_RefreshTrackingSystems", [](Outputs&) { return HubraSdk_RefreshTrackingSystems(); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_AutoGroupTrackers", [](Outputs&) { return HubraSdk_AutoGroupTrackers(); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_AutoAssignTrackers", [](Outputs&) { return HubraSdk_AutoAssignTrackers(0); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_ResetTrackerAssignment", [](Outputs&) { return HubraSdk_ResetTrackerAssignment(0); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_AssignTrackerToUser", [](Outputs&) { return HubraSdk_AssignTrackerToUser(TrackerId{}, 0); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_AssignRoleToTracker", [](Outputs&) { return HubraSdk_AssignRoleToTracker(TrackerId{}, TrackerType{}); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_ChangeUserForRole", [](Outputs&) { return HubraSdk_ChangeUserForRole(TrackerType{}, 0, 0); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_GetTrackingSystems", [](Outputs& o) { return HubraSdk_GetTrackingSystems(o.Record<TrackingSystemInfo>(), o.Record<TrackingSystemInfo>(1)); }, SdkResult_NotAvailableInThisEdition, FirstInitializedSecondUntouched(TrackingSystemInfo_Init)},
        {"HubraSdk_KeepLastPosition", [](Outputs&) { return HubraSdk_KeepLastPosition(false); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_UseTimeout", [](Outputs&) { return HubraSdk_UseTimeout(false); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_SetTimeout", [](Outputs&) { return HubraSdk_SetTimeout(0.0f); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_GetTrackerServiceSettings", [](Outputs& o) { return HubraSdk_GetTrackerServiceSettings(&o.flag, &o.real, &o.flag2); }, SdkResult_NotAvailableInThisEdition, TrackerServiceDefaults},
        {"HubraSdk_GetTrackerSystemsSettings", [](Outputs& o) { return HubraSdk_GetTrackerSystemsSettings(o.Record<TrackerSystem>(), &o.number); }, SdkResult_NotAvailableInThisEdition, NumberIs(0)},
        {"HubraSdk_SetTrackerSystemsSettings", [](Outputs& o) { return HubraSdk_SetTrackerSystemsSettings(o.Record<TrackerSystem>()); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_GetTrackerData", [](Outputs& o) { return HubraSdk_GetTrackerData(0, o.Record<TrackerData>()); }, SdkResult_NotAvailableInThisEdition, InitializedBy(TrackerData_Init)},
        {"HubraSdk_GetNumberOfAvailableTrackers", [](Outputs& o) { return HubraSdk_GetNumberOfAvailableTrackers(&o.number); }, SdkResult_NotAvailableInThisEdition, NumberIs(0)},
        {"HubraSdk_GetIdsOfAvailableTrackers", [](Outputs& o) { return HubraSdk_GetIdsOfAvailableTrackers(o.Record<TrackerId>(0, 2), 2); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_GetNumberOfAvailableTrackersForUserId", [](Outputs& o) { return HubraSdk_GetNumberOfAvailableTrackersForUserId(&o.number, 0); }, SdkResult_NotAvailableInThisEdition, NumberIs(0)},
        {"HubraSdk_GetIdsOfAvailableTrackersForUserId", [](Outputs& o) { return HubraSdk_GetIdsOfAvailableTrackersForUserId(o.Record<TrackerId>(0, 2), 0, 2); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_GetNumberOfAvailableTrackersForUserIndex", [](Outputs& o) { return HubraSdk_GetNumberOfAvailableTrackersForUserIndex(&o.number, 0); }, SdkResult_NotAvailableInThisEdition, NumberIs(0)},
        {"HubraSdk_GetIdsOfAvailableTrackersForUserIndex", [](Outputs& o) { return HubraSdk_GetIdsOfAvailableTrackersForUserIndex(o.Record<TrackerId>(0, 2), 0, 2); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_GetDataForTracker_UsingTrackerId", [](Outputs& o) { return HubraSdk_GetDataForTracker_UsingTrackerId(TrackerId{}, o.Record<TrackerData>()); }, SdkResult_NotAvailableInThisEdition, InitializedBy(TrackerData_Init)},
        {"HubraSdk_GetDataForTracker_UsingIdAndType", [](Outputs& o) { return HubraSdk_GetDataForTracker_UsingIdAndType(0, 0, o.Record<TrackerData>()); }, SdkResult_NotAvailableInThisEdition, InitializedBy(TrackerData_Init)},
    });
    // clang-format on
}

// Apart from the flags, HubraSdk_SeekFrame and the properties query reset a record. The size from
// HubraSdk_ZipRecordingDataAndGetSize becomes 0, which fits the next row: a caller that passes
// this size on asks HubraSdk_GetRecordingData for 0 bytes, and its buffer is not written. Saving
// and loading take the path from the text of the Outputs; the rows expect the refusal without
// preparing a recording or a file for them.
TEST_F(NotAvailableTest, RecordingAndPlayback)
{
    // clang-format off
    RunResultTable({
        {"HubraSdk_StartRecording", [](Outputs& o) { return HubraSdk_StartRecording(&o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_StopRecording", [](Outputs& o) { return HubraSdk_StopRecording(&o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_UnloadRecording", [](Outputs& o) { return HubraSdk_UnloadRecording(&o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_StartPlayback", [](Outputs& o) { return HubraSdk_StartPlayback(&o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_EnablePlayback", [](Outputs& o) { return HubraSdk_EnablePlayback(&o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_StopPlayback", [](Outputs& o) { return HubraSdk_StopPlayback(&o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_SeekFrame", [](Outputs& o) { return HubraSdk_SeekFrame(SeekFrameInfo{}, o.Record<KalvoTimestamp>()); }, SdkResult_NotAvailableInThisEdition, InitializedBy(KalvoTimestamp_Init)},
        {"HubraSdk_StartPlaybackFromSpecificTime", [](Outputs& o) { return HubraSdk_StartPlaybackFromSpecificTime(0, &o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_GetCurrentRecordingProperties", [](Outputs& o) { return HubraSdk_GetCurrentRecordingProperties(o.Record<PlaybackRecordingProperties>()); }, SdkResult_NotAvailableInThisEdition, InitializedBy(PlaybackRecordingProperties_Init)},
        {"HubraSdk_SaveRecordingToFile", [](Outputs& o) { return HubraSdk_SaveRecordingToFile(o.text, &o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_LoadRecordingFromFile", [](Outputs& o) { return HubraSdk_LoadRecordingFromFile(o.text, &o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_ZipRecordingDataAndGetSize", [](Outputs& o) { return HubraSdk_ZipRecordingDataAndGetSize(&o.number); }, SdkResult_NotAvailableInThisEdition, NumberIs(0)},
        {"HubraSdk_GetRecordingData", [](Outputs& o) { return HubraSdk_GetRecordingData(o.bytes.data(), 0); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_LoadRecordingFromClientFile", [](Outputs& o) { return HubraSdk_LoadRecordingFromClientFile(o.bytes.data(), 0, &o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
    });
    // clang-format on
}

// The setters here, unlike HubraSdk_UseTimecodeTimestamps, have a flag output besides the value
// they are given: the false passed in is the setting, and the false expected back is the output.
// For the getters the same flag carries the setting itself. HubraSdk_GetLtcChannel is the one row
// with an integer, and it has to become -1, not 0, because 0 is a value that a caller can pass to
// HubraSdk_SetLtcChannel, as the row before it does.
TEST_F(NotAvailableTest, Timecode)
{
    // clang-format off
    RunResultTable({
        {"HubraSdk_StartTimecode", [](Outputs& o) { return HubraSdk_StartTimecode(StartTimecodeArgs{}, &o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_StopTimecode", [](Outputs& o) { return HubraSdk_StopTimecode(&o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_RefreshTimecodeInterfaces", [](Outputs& o) { return HubraSdk_RefreshTimecodeInterfaces(false, &o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_IsTimecodeRunning", [](Outputs& o) { return HubraSdk_IsTimecodeRunning(&o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_SetTimecodeAutoStart", [](Outputs& o) { return HubraSdk_SetTimecodeAutoStart(false, &o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_GetTimecodeAutoStart", [](Outputs& o) { return HubraSdk_GetTimecodeAutoStart(&o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_SetTimecodeDeviceKeepAlive", [](Outputs& o) { return HubraSdk_SetTimecodeDeviceKeepAlive(false, &o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_GetTimecodeDeviceKeepAlive", [](Outputs& o) { return HubraSdk_GetTimecodeDeviceKeepAlive(&o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_SetTimecodeGenlock", [](Outputs& o) { return HubraSdk_SetTimecodeGenlock(false, &o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_GetTimecodeGenlock", [](Outputs& o) { return HubraSdk_GetTimecodeGenlock(&o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_SetTimecodeNonRealTime", [](Outputs& o) { return HubraSdk_SetTimecodeNonRealTime(false, &o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_GetTimecodeNonRealTime", [](Outputs& o) { return HubraSdk_GetTimecodeNonRealTime(&o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_SetLtcChannel", [](Outputs& o) { return HubraSdk_SetLtcChannel(0, &o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_GetLtcChannel", [](Outputs& o) { return HubraSdk_GetLtcChannel(&o.integer); }, SdkResult_NotAvailableInThisEdition, IntegerIs(-1)},
    });
    // clang-format on
}

// Each function takes its report by value and answers with a flag alone. The reports are
// value-initialised, so the rows do not depend on what a report says: the refusal has to come for
// an empty one too. A cleared flag keeps an application that looks only at the flag from taking
// the report as delivered.
TEST_F(NotAvailableTest, FeatureUsageReports)
{
    // clang-format off
    RunResultTable({
        {"HubraSdk_ReportFeatureUsage", [](Outputs& o) { return HubraSdk_ReportFeatureUsage(FeatureUsed{}, &o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_ReportExportFeatureUsage", [](Outputs& o) { return HubraSdk_ReportExportFeatureUsage(ExportFeatureReport{}, &o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_ReportExportCSVFeatureUsage", [](Outputs& o) { return HubraSdk_ReportExportCSVFeatureUsage(ExportCSVFeatureReport{}, &o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
        {"HubraSdk_ReportOpenXRFeatureUsage", [](Outputs& o) { return HubraSdk_ReportOpenXRFeatureUsage(OpenXRFeatureReport{}, &o.flag); }, SdkResult_NotAvailableInThisEdition, FlagFalse},
    });
    // clang-format on
}

// HubraSdk_GetNetDeviceAutoconnectPolicy breaks the pattern of the other flag getters: it is the
// only row in these tables that passes a flag alone and expects it untouched and not false. A
// caller therefore has to give the flag a value before the call, or look at the result before
// reading it. Changing its check to FlagFalse to match its neighbours would change what the test
// demands. The count of hosts does become 0, while the array of hosts, again of length 2, is not
// written.
TEST_F(NotAvailableTest, NetDevices)
{
    // clang-format off
    RunResultTable({
        {"HubraSdk_NetDeviceGetNumberOfAvailableHosts", [](Outputs& o) { return HubraSdk_NetDeviceGetNumberOfAvailableHosts(&o.number); }, SdkResult_NotAvailableInThisEdition, NumberIs(0)},
        {"HubraSdk_NetDeviceGetAvailableHosts", [](Outputs& o) { return HubraSdk_NetDeviceGetAvailableHosts(o.Record<KalvoHost>(0, 2), 2); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_NetDeviceConnect", [](Outputs&) { return HubraSdk_NetDeviceConnect(KalvoHost{}); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_NetDeviceDisconnect", [](Outputs&) { return HubraSdk_NetDeviceDisconnect(KalvoHost{}); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_SetNetDeviceAutoconnectPolicy", [](Outputs&) { return HubraSdk_SetNetDeviceAutoconnectPolicy(false); }, SdkResult_NotAvailableInThisEdition, Untouched},
        {"HubraSdk_GetNetDeviceAutoconnectPolicy", [](Outputs& o) { return HubraSdk_GetNetDeviceAutoconnectPolicy(&o.flag); }, SdkResult_NotAvailableInThisEdition, Untouched},
    });
    // clang-format on
}

// Done by hand and not through a table, so that the value the flag holds before the call can be
// seen in the test itself. HubraSdk_StartRecording stands for the functions that the tables check
// with FlagFalse.
TEST_F(NotAvailableTest, FlagOutputIsClearedEvenWhenItWasTrue)
{
    // The starting value is the point of the test: with false here, a call that never wrote to its
    // output would pass as well.
    bool started = true;
    // EXPECT and not ASSERT, so that the flag is still checked when the result is wrong, and one
    // run shows both failures.
    EXPECT_EQ(HubraSdk_StartRecording(&started), SdkResult_NotAvailableInThisEdition);
    // An application may reuse one variable for several calls; a true left over from an earlier
    // success must not read as a recording that has started.
    EXPECT_FALSE(started);
}
