// Exported functions of the user, glove calibration and older calibration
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

namespace
{
// Loads glove profile bytes for a glove or a user through the connection's
// `load`; the bytes may be null only when there are none.
SdkResult LoadGloveCalibration(const char* tag,
                               SdkResult (HubraConnection::*load)(uint32_t, uint8_t*, uint32_t,
                                                                  SetGloveCalibrationReturnCode&),
                               uint32_t id,
                               uint8_t* data,
                               uint32_t size,
                               SetGloveCalibrationReturnCode* code)
{
    // The checks after the lambda protect the *code inside it. Null data with size 0 goes through
    // to the connection, null data with size 16 is refused, and a null code is refused in either
    // case. The parentheses around connection.*load are required because a call binds more tightly
    // than the .* operator.
    return Dispatch(
        tag, [&](HubraConnection& connection) { return (connection.*load)(id, data, size, *code); },
        Array(data, size), code);
}
} // namespace

// Users -----------------------------------------------------------------------

HUBRASDK_API SdkResult HubraSdk_AddUser(char* p_Name, uint32_t* p_UserId)
{
    // Both pointers are checked before the lambda runs, so with a null name AddUser isn't reached
    // and nothing has written the id yet. If the caller's variable held 57, it would still hold 57
    // at this point, which is why the step below clears it. The second test there is needed
    // because a null p_UserId gives the same result code and leaves nowhere to write.
    const SdkResult result = Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.AddUser(p_Name, *p_UserId); }, p_Name, p_UserId);
    // A missing name fails as any other failure does: with the id 0.
    if (result == SdkResult_NullPointer && p_UserId != nullptr)
    {
        *p_UserId = 0;
    }
    // The result is returned unchanged. Clearing the id doesn't alter the error the caller sees,
    // and for results other than the null-pointer one the id is left as the call set it.
    return result;
}

HUBRASDK_API SdkResult HubraSdk_RemoveUser(uint32_t p_UserId)
{
    return Forward<&HubraConnection::RemoveUser>(__func__, p_UserId);
}

HUBRASDK_API SdkResult HubraSdk_SetUserName(uint32_t p_UserId, char* p_Name)
{
    // The name is what gets checked, and it appears again after the user id as the argument
    // itself. An empty name isn't null and goes on to the connection.
    return ForwardChecked<&HubraConnection::SetUserName>(__func__, p_Name, p_UserId, p_Name);
}

HUBRASDK_API SdkResult HubraSdk_SetAutoUserAssignment(bool p_Enabled)
{
    return Forward<&HubraConnection::SetAutoUserAssignment>(__func__, p_Enabled);
}

HUBRASDK_API SdkResult HubraSdk_AssignDongleToUser(uint32_t p_UserId, uint32_t p_DongleId)
{
    // User and dongle ids are both uint32_t, so their order is the one thing that tells them
    // apart: user first, here and in the glove assignment below.
    return Forward<&HubraConnection::AssignDongleToUser>(__func__, p_UserId, p_DongleId);
}

HUBRASDK_API SdkResult HubraSdk_AssignGloveToUser(uint32_t p_UserId, uint32_t p_GloveId, Side p_Side)
{
    // The side is given by the caller along with the glove id; nothing here compares it with the
    // glove.
    return Forward<&HubraConnection::AssignGloveToUser>(__func__, p_UserId, p_GloveId, p_Side);
}

HUBRASDK_API SdkResult HubraSdk_MoveUserUp(uint32_t p_UserId)
{
    return Forward<&HubraConnection::MoveUserUp>(__func__, p_UserId);
}

HUBRASDK_API SdkResult HubraSdk_MoveUserDown(uint32_t p_UserId)
{
    return Forward<&HubraConnection::MoveUserDown>(__func__, p_UserId);
}

HUBRASDK_API SdkResult HubraSdk_GetNumberOfAvailableUsers(uint32_t* p_NumberOfUsers)
{
    // The count lets a caller size the array for HubraSdk_GetIdsOfAvailableUsers.
    return ForwardToOutput<&HubraConnection::GetNumberOfAvailableUsers>(__func__, p_NumberOfUsers);
}

HUBRASDK_API SdkResult HubraSdk_GetIdsOfAvailableUsers(uint32_t* p_UserIds, uint32_t p_NumberOfIds)
{
    // The ids and the count are both based on uint32_t, but the count is in elements: room for 4
    // ids is 4, not 16.
    return ForwardChecked<&HubraConnection::GetIdsOfAvailableUsers>(__func__, Array(p_UserIds, p_NumberOfIds), p_UserIds, p_NumberOfIds);
}

HUBRASDK_API SdkResult HubraSdk_GetGloveIdOfUser_UsingUserId(uint32_t p_UserId, Side p_HandType, uint32_t* p_GloveId)
{
    // The connection method has a different name from the export. The tag still carries the
    // exported name, because __func__ is taken here.
    return ForwardToOutput<&HubraConnection::GetGloveIdOfUserId>(__func__, p_GloveId, p_UserId, p_HandType);
}

HUBRASDK_API SdkResult HubraSdk_AssignProfileToUser(UserProfileArgs p_Args, CompleteType* p_Completion)
{
    // The outcome is a CompleteType instead of the bool that many other functions use, so a caller
    // can't treat it as a plain success flag.
    return ForwardToOutput<&HubraConnection::AssignProfileToUser>(__func__, p_Completion, p_Args);
}

HUBRASDK_API SdkResult HubraSdk_GetCalibrationProfile(uint32_t p_UserId, CalibrationProfile* p_Profile)
{
    return ForwardToOutput<&HubraConnection::GetCalibrationProfile>(__func__, p_Profile, p_UserId);
}

HUBRASDK_API SdkResult HubraSdk_IsUserUsingHMD(bool* p_IsUsingHMD, uint32_t p_UserId)
{
    // IsUserUsingHMD takes its output before the user id, so the lambda sets the order and the
    // pointer is listed separately for the null check.
    return Dispatch(
        __func__, [&](HubraConnection& connection) { return connection.IsUserUsingHMD(*p_IsUsingHMD, p_UserId); },
        p_IsUsingHMD);
}

// Glove calibration -----------------------------------------------------------

HUBRASDK_API SdkResult HubraSdk_GloveCalibrationStart(GloveCalibrationArgs p_Args, bool* p_Success)
{
    // The arguments are passed by value, so p_Success is the one pointer to check. Start, stop and
    // finish take the same argument type, and the method named in the template argument is what
    // makes them differ.
    return ForwardToOutput<&HubraConnection::GloveCalibrationStart>(__func__, p_Success, p_Args);
}

HUBRASDK_API SdkResult HubraSdk_GloveCalibrationStop(GloveCalibrationArgs p_Args, bool* p_Success)
{
    return ForwardToOutput<&HubraConnection::GloveCalibrationStop>(__func__, p_Success, p_Args);
}

HUBRASDK_API SdkResult HubraSdk_GloveCalibrationFinish(GloveCalibrationArgs p_Args, bool* p_Success)
{
    return ForwardToOutput<&HubraConnection::GloveCalibrationFinish>(__func__, p_Success, p_Args);
}

HUBRASDK_API SdkResult HubraSdk_GloveCalibrationGetNumberOfSteps(GloveCalibrationArgs p_Args, uint32_t* p_NumberOfSteps)
{
    // The number of steps belongs to the glove named in the arguments, so it has to be asked for
    // with the same glove that the step calls then use.
    return ForwardToOutput<&HubraConnection::GloveCalibrationGetNumberOfSteps>(__func__, p_NumberOfSteps, p_Args);
}

HUBRASDK_API SdkResult HubraSdk_GloveCalibrationGetStepData(GloveCalibrationStepArgs p_Args,
                                                            GloveCalibrationStepData* p_Data)
{
    // The step arguments carry a step index as well as the glove id, unlike the arguments for
    // starting or finishing the whole calibration.
    return ForwardToOutput<&HubraConnection::GloveCalibrationGetStepData>(__func__, p_Data, p_Args);
}

HUBRASDK_API SdkResult HubraSdk_GloveCalibrationStartStep(GloveCalibrationStepArgs p_Args, bool* p_Success)
{
    return ForwardToOutput<&HubraConnection::GloveCalibrationStartStep>(__func__, p_Success, p_Args);
}

HUBRASDK_API SdkResult HubraSdk_GetGloveCalibrationSize(uint32_t p_GloveId, uint32_t* p_Size)
{
    // The method takes the size as a pointer, not as a reference, so p_Size is given once to be
    // checked and once more as the last argument.
    return ForwardChecked<&HubraConnection::GetGloveCalibrationSize>(__func__, p_Size, p_GloveId, p_Size);
}

HUBRASDK_API SdkResult HubraSdk_GetGloveCalibrationSizeForUser(uint32_t p_UserId,
                                                               Side p_Side,
                                                               GloveProfileType p_ProfileType,
                                                               uint32_t* p_Size)
{
    // Here the profile is named by user, side and profile type instead of by glove id. The first
    // p_Size is the check, and the rest follow the order of the exported signature.
    return ForwardChecked<&HubraConnection::GetGloveCalibrationSizeForUser>(__func__, p_Size, p_UserId, p_Side, p_ProfileType, p_Size);
}

HUBRASDK_API SdkResult HubraSdk_GetGloveCalibration(uint8_t* p_Data, uint32_t p_Size)
{
    // No glove or user is named here, while both size functions above name one. Which profile is
    // copied therefore depends on what the connection holds at that moment, so ask for the size
    // first and fetch the bytes before asking about another glove.
    return ForwardChecked<&HubraConnection::GetGloveCalibration>(__func__, Array(p_Data, p_Size), p_Data, p_Size);
}

HUBRASDK_API SdkResult HubraSdk_SetGloveCalibration(uint32_t p_GloveId,
                                                    uint8_t* p_Data,
                                                    uint32_t p_Size,
                                                    SetGloveCalibrationReturnCode* p_ReturnCode)
{
    // The id is a glove id, matched by the method pointer beside it. The version for users has the
    // same parameter types, so pairing an id with the wrong method would compile and load the
    // profile for the wrong target.
    return LoadGloveCalibration(__func__, &HubraConnection::SetGloveCalibration, p_GloveId, p_Data, p_Size, p_ReturnCode);
}

HUBRASDK_API SdkResult HubraSdk_SetGloveCalibrationForUser(uint32_t p_UserId,
                                                           uint8_t* p_Data,
                                                           uint32_t p_Size,
                                                           SetGloveCalibrationReturnCode* p_ReturnCode)
{
    // The tag is passed in explicitly because the shared helper's own __func__ would hide which of
    // the two exports was called.
    return LoadGloveCalibration(__func__, &HubraConnection::SetGloveCalibrationForUser, p_UserId, p_Data, p_Size,
                                p_ReturnCode);
}

// Older calibration and calibration sequences ---------------------------------

HUBRASDK_API SdkResult HubraSdk_CalibrationSetMin(CalibrationArgs p_Args, bool* p_Success)
{
    // The functions of this older family share one CalibrationArgs type, so the compiler won't
    // notice if a wrapper names the wrong method; compare the template argument with the export's
    // name when copying one.
    return ForwardToOutput<&HubraConnection::CalibrationSetMin>(__func__, p_Success, p_Args);
}

HUBRASDK_API SdkResult HubraSdk_CalibrationSetMax(CalibrationArgs p_Args, bool* p_Success)
{
    return ForwardToOutput<&HubraConnection::CalibrationSetMax>(__func__, p_Success, p_Args);
}

HUBRASDK_API SdkResult HubraSdk_CalibrationStore(CalibrationArgs p_Args, bool* p_Success)
{
    return ForwardToOutput<&HubraConnection::CalibrationStore>(__func__, p_Success, p_Args);
}

HUBRASDK_API SdkResult HubraSdk_CalibrationBegin(CalibrationArgs p_Args, bool* p_Success)
{
    return ForwardToOutput<&HubraConnection::CalibrationBegin>(__func__, p_Success, p_Args);
}

HUBRASDK_API SdkResult HubraSdk_CalibrationEnd(CalibrationArgs p_Args, bool* p_Success)
{
    return ForwardToOutput<&HubraConnection::CalibrationEnd>(__func__, p_Success, p_Args);
}

HUBRASDK_API SdkResult HubraSdk_CalibrationDataGet(CalibrationArgs p_Args, CalibrationData* p_Data)
{
    // This one returns data where its neighbours return a flag, so the SdkResult is the one sign
    // of whether the data was obtained.
    return ForwardToOutput<&HubraConnection::CalibrationDataGet>(__func__, p_Data, p_Args);
}

HUBRASDK_API SdkResult HubraSdk_CalibrationDataSet(CalibrationArgs p_Args, bool* p_Success)
{
    // Setting takes the same CalibrationArgs as reading and no separate CalibrationData.
    return ForwardToOutput<&HubraConnection::CalibrationDataSet>(__func__, p_Success, p_Args);
}

HUBRASDK_API SdkResult HubraSdk_StartLumarCalibration(StartLumarCalibrationArgs p_Args, bool* p_Success)
{
    return ForwardToOutput<&HubraConnection::StartLumarCalibration>(__func__, p_Success, p_Args);
}

HUBRASDK_API SdkResult HubraSdk_StartLumarCalibrationStep(StartLumarCalibrationStepArgs p_Args, bool* p_Success)
{
    return ForwardToOutput<&HubraConnection::StartLumarCalibrationStep>(__func__, p_Success, p_Args);
}

HUBRASDK_API SdkResult HubraSdk_StopLumarCalibration(uint32_t p_GloveId, bool* p_Success)
{
    // Stopping needs just the glove id, where starting takes a whole structure.
    return ForwardToOutput<&HubraConnection::StopLumarCalibration>(__func__, p_Success, p_GloveId);
}

HUBRASDK_API SdkResult HubraSdk_StartSequence(StartSequenceArg p_Args, SequenceData* p_Data)
{
    // This is the one sequence function that takes no sequence id, so it comes before the others,
    // which each act on a sequence that already has one.
    return ForwardToOutput<&HubraConnection::StartSequence>(__func__, p_Data, p_Args);
}

HUBRASDK_API SdkResult HubraSdk_StopSequence(uint32_t p_SequenceId, CompleteType* p_Completion)
{
    return ForwardToOutput<&HubraConnection::StopSequence>(__func__, p_Completion, p_SequenceId);
}

HUBRASDK_API SdkResult HubraSdk_StartNextStep(uint32_t p_SequenceId, CompleteType* p_Completion)
{
    // The step isn't named: the caller gives the sequence id, and which step comes next is left to
    // the connection. HubraSdk_UndoStep works the same way.
    return ForwardToOutput<&HubraConnection::StartNextStep>(__func__, p_Completion, p_SequenceId);
}

HUBRASDK_API SdkResult HubraSdk_UndoStep(uint32_t p_SequenceId, CompleteType* p_Completion)
{
    return ForwardToOutput<&HubraConnection::UndoStep>(__func__, p_Completion, p_SequenceId);
}

HUBRASDK_API SdkResult HubraSdk_GetSequenceState(uint32_t p_SequenceId, SequenceStateValue* p_State)
{
    return ForwardToOutput<&HubraConnection::GetSequenceState>(__func__, p_State, p_SequenceId);
}

HUBRASDK_API SdkResult HubraSdk_GetStepData(uint32_t p_SequenceId, StepData* p_Data)
{
    // Unlike HubraSdk_GloveCalibrationGetStepData, this takes no step index, so the data is for
    // whichever step the connection selects for that sequence.
    return ForwardToOutput<&HubraConnection::GetStepData>(__func__, p_Data, p_SequenceId);
}

HUBRASDK_API SdkResult HubraSdk_ApplyProfile(uint32_t p_SequenceId, CompleteType* p_Completion)
{
    // The profile is identified by its sequence id, not by a user or a glove, so the caller has to
    // keep the id until this call has been made.
    return ForwardToOutput<&HubraConnection::ApplyProfile>(__func__, p_Completion, p_SequenceId);
}
