// Exported functions of the user, glove calibration and older calibration
// families.
#include "HubraSdk.h"
#include "SDKBase/Api/ApiDispatch.h"
#include "SDKBase/HubraConnection.h"

using KalvoSDK::HubraConnection;
using KalvoSDK::Api::Array;
using KalvoSDK::Api::Dispatch;

// Users -----------------------------------------------------------------------

HUBRASDK_API SdkResult HubraSdk_AddUser(char* p_Name, uint32_t* p_UserId)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.AddUser(p_Name, *p_UserId); }, p_Name, p_UserId);
}

HUBRASDK_API SdkResult HubraSdk_RemoveUser(uint32_t p_UserId)
{
    return Dispatch(__func__, [&](HubraConnection& connection) { return connection.RemoveUser(p_UserId); });
}

HUBRASDK_API SdkResult HubraSdk_SetUserName(uint32_t p_UserId, char* p_Name)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.SetUserName(p_UserId, p_Name); }, p_Name);
}

HUBRASDK_API SdkResult HubraSdk_SetAutoUserAssignment(bool p_Enabled)
{
    return Dispatch(__func__, [&](HubraConnection& connection) { return connection.SetAutoUserAssignment(p_Enabled); });
}

HUBRASDK_API SdkResult HubraSdk_AssignDongleToUser(uint32_t p_UserId, uint32_t p_DongleId)
{
    return Dispatch(__func__,
                    [&](HubraConnection& connection) { return connection.AssignDongleToUser(p_UserId, p_DongleId); });
}

HUBRASDK_API SdkResult HubraSdk_AssignGloveToUser(uint32_t p_UserId, uint32_t p_GloveId, Side p_Side)
{
    return Dispatch(__func__, [&](HubraConnection& connection) {
        return connection.AssignGloveToUser(p_UserId, p_GloveId, p_Side);
    });
}

HUBRASDK_API SdkResult HubraSdk_MoveUserUp(uint32_t p_UserId)
{
    return Dispatch(__func__, [&](HubraConnection& connection) { return connection.MoveUserUp(p_UserId); });
}

HUBRASDK_API SdkResult HubraSdk_MoveUserDown(uint32_t p_UserId)
{
    return Dispatch(__func__, [&](HubraConnection& connection) { return connection.MoveUserDown(p_UserId); });
}

HUBRASDK_API SdkResult HubraSdk_GetNumberOfAvailableUsers(uint32_t* p_NumberOfUsers)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetNumberOfAvailableUsers(*p_NumberOfUsers); },
        p_NumberOfUsers);
}

HUBRASDK_API SdkResult HubraSdk_GetIdsOfAvailableUsers(uint32_t* p_UserIds, uint32_t p_NumberOfIds)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) { return connection.GetIdsOfAvailableUsers(p_UserIds, p_NumberOfIds); },
        Array(p_UserIds, p_NumberOfIds));
}

HUBRASDK_API SdkResult HubraSdk_GetGloveIdOfUser_UsingUserId(uint32_t p_UserId, Side p_HandType, uint32_t* p_GloveId)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) { return connection.GetGloveIdOfUserId(p_UserId, p_HandType, *p_GloveId); },
        p_GloveId);
}

HUBRASDK_API SdkResult HubraSdk_AssignProfileToUser(UserProfileArgs p_Args, CompleteType* p_Completion)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.AssignProfileToUser(p_Args, *p_Completion); },
        p_Completion);
}

HUBRASDK_API SdkResult HubraSdk_GetCalibrationProfile(uint32_t p_UserId, CalibrationProfile* p_Profile)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetCalibrationProfile(p_UserId, *p_Profile); },
        p_Profile);
}

HUBRASDK_API SdkResult HubraSdk_IsUserUsingHMD(bool* p_IsUsingHMD, uint32_t p_UserId)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.IsUserUsingHMD(*p_IsUsingHMD, p_UserId); },
        p_IsUsingHMD);
}

// Glove calibration -----------------------------------------------------------

HUBRASDK_API SdkResult HubraSdk_GloveCalibrationStart(GloveCalibrationArgs p_Args, bool* p_Success)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GloveCalibrationStart(p_Args, *p_Success); },
        p_Success);
}

HUBRASDK_API SdkResult HubraSdk_GloveCalibrationStop(GloveCalibrationArgs p_Args, bool* p_Success)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GloveCalibrationStop(p_Args, *p_Success); },
        p_Success);
}

HUBRASDK_API SdkResult HubraSdk_GloveCalibrationFinish(GloveCalibrationArgs p_Args, bool* p_Success)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GloveCalibrationFinish(p_Args, *p_Success); },
        p_Success);
}

HUBRASDK_API SdkResult HubraSdk_GloveCalibrationGetNumberOfSteps(GloveCalibrationArgs p_Args, uint32_t* p_NumberOfSteps)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) {
            return connection.GloveCalibrationGetNumberOfSteps(p_Args, *p_NumberOfSteps);
        },
        p_NumberOfSteps);
}

HUBRASDK_API SdkResult HubraSdk_GloveCalibrationGetStepData(GloveCalibrationStepArgs p_Args,
                                                            GloveCalibrationStepData* p_Data)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GloveCalibrationGetStepData(p_Args, *p_Data); },
        p_Data);
}

HUBRASDK_API SdkResult HubraSdk_GloveCalibrationStartStep(GloveCalibrationStepArgs p_Args, bool* p_Success)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GloveCalibrationStartStep(p_Args, *p_Success); },
        p_Success);
}

HUBRASDK_API SdkResult HubraSdk_GetGloveCalibrationSize(uint32_t p_GloveId, uint32_t* p_Size)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetGloveCalibrationSize(p_GloveId, p_Size); },
        p_Size);
}

HUBRASDK_API SdkResult HubraSdk_GetGloveCalibrationSizeForUser(uint32_t p_UserId,
                                                               Side p_Side,
                                                               GloveProfileType p_ProfileType,
                                                               uint32_t* p_Size)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) {
            return connection.GetGloveCalibrationSizeForUser(p_UserId, p_Side, p_ProfileType, p_Size);
        },
        p_Size);
}

HUBRASDK_API SdkResult HubraSdk_GetGloveCalibration(uint8_t* p_Data, uint32_t p_Size)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetGloveCalibration(p_Data, p_Size); },
        Array(p_Data, p_Size));
}

HUBRASDK_API SdkResult HubraSdk_SetGloveCalibration(uint32_t p_GloveId,
                                                    uint8_t* p_Data,
                                                    uint32_t p_Size,
                                                    SetGloveCalibrationReturnCode* p_ReturnCode)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) {
            return connection.SetGloveCalibration(p_GloveId, p_Data, p_Size, *p_ReturnCode);
        },
        Array(p_Data, p_Size), p_ReturnCode);
}

HUBRASDK_API SdkResult HubraSdk_SetGloveCalibrationForUser(uint32_t p_UserId,
                                                           uint8_t* p_Data,
                                                           uint32_t p_Size,
                                                           SetGloveCalibrationReturnCode* p_ReturnCode)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) {
            return connection.SetGloveCalibrationForUser(p_UserId, p_Data, p_Size, *p_ReturnCode);
        },
        Array(p_Data, p_Size), p_ReturnCode);
}

// Older calibration and calibration sequences ---------------------------------

HUBRASDK_API SdkResult HubraSdk_CalibrationSetMin(CalibrationArgs p_Args, bool* p_Success)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.CalibrationSetMin(p_Args, *p_Success); },
        p_Success);
}

HUBRASDK_API SdkResult HubraSdk_CalibrationSetMax(CalibrationArgs p_Args, bool* p_Success)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.CalibrationSetMax(p_Args, *p_Success); },
        p_Success);
}

HUBRASDK_API SdkResult HubraSdk_CalibrationStore(CalibrationArgs p_Args, bool* p_Success)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.CalibrationStore(p_Args, *p_Success); },
        p_Success);
}

HUBRASDK_API SdkResult HubraSdk_CalibrationBegin(CalibrationArgs p_Args, bool* p_Success)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.CalibrationBegin(p_Args, *p_Success); },
        p_Success);
}

HUBRASDK_API SdkResult HubraSdk_CalibrationEnd(CalibrationArgs p_Args, bool* p_Success)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.CalibrationEnd(p_Args, *p_Success); },
        p_Success);
}

HUBRASDK_API SdkResult HubraSdk_CalibrationDataGet(CalibrationArgs p_Args, CalibrationData* p_Data)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.CalibrationDataGet(p_Args, *p_Data); }, p_Data);
}

HUBRASDK_API SdkResult HubraSdk_CalibrationDataSet(CalibrationArgs p_Args, bool* p_Success)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.CalibrationDataSet(p_Args, *p_Success); },
        p_Success);
}

HUBRASDK_API SdkResult HubraSdk_StartLumarCalibration(StartLumarCalibrationArgs p_Args, bool* p_Success)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.StartLumarCalibration(p_Args, *p_Success); },
        p_Success);
}

HUBRASDK_API SdkResult HubraSdk_StartLumarCalibrationStep(StartLumarCalibrationStepArgs p_Args, bool* p_Success)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.StartLumarCalibrationStep(p_Args, *p_Success); },
        p_Success);
}

HUBRASDK_API SdkResult HubraSdk_StopLumarCalibration(uint32_t p_GloveId, bool* p_Success)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.StopLumarCalibration(p_GloveId, *p_Success); },
        p_Success);
}

HUBRASDK_API SdkResult HubraSdk_StartSequence(StartSequenceArg p_Args, SequenceData* p_Data)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.StartSequence(p_Args, *p_Data); }, p_Data);
}

HUBRASDK_API SdkResult HubraSdk_StopSequence(uint32_t p_SequenceId, CompleteType* p_Completion)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.StopSequence(p_SequenceId, *p_Completion); },
        p_Completion);
}

HUBRASDK_API SdkResult HubraSdk_StartNextStep(uint32_t p_SequenceId, CompleteType* p_Completion)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.StartNextStep(p_SequenceId, *p_Completion); },
        p_Completion);
}

HUBRASDK_API SdkResult HubraSdk_UndoStep(uint32_t p_SequenceId, CompleteType* p_Completion)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.UndoStep(p_SequenceId, *p_Completion); },
        p_Completion);
}

HUBRASDK_API SdkResult HubraSdk_GetSequenceState(uint32_t p_SequenceId, SequenceStateValue* p_State)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetSequenceState(p_SequenceId, *p_State); },
        p_State);
}

HUBRASDK_API SdkResult HubraSdk_GetStepData(uint32_t p_SequenceId, StepData* p_Data)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.GetStepData(p_SequenceId, *p_Data); }, p_Data);
}

HUBRASDK_API SdkResult HubraSdk_ApplyProfile(uint32_t p_SequenceId, CompleteType* p_Completion)
{
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.ApplyProfile(p_SequenceId, *p_Completion); },
        p_Completion);
}
