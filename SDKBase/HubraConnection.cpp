/*
 * Stores a client's session type and coordinate system, builds client names from the session type,
 * and answers the host operations with a refusal. The setters only write members and report
 * success; nothing is sent from here. Both name builders go through GetClientType, which reads the
 * session type at the moment of the call, so the type has to be set before a name is asked for.
 * The operation bodies further down touch no member: they reset the outputs they name and return a
 * fixed result, so they give the same answer in any state and any order. An override takes over
 * the outputs as well as the result.
 */
#include "SDKBase/HubraConnection.h"

#include <cstdlib>
#include <ctime>

#include "linux/Clock.h"

namespace KalvoSDK
{
namespace
{
// Index output of the setup operations that create nothing.
constexpr uint32_t s_InvalidIndex = 0xFFFFFFFF;

// Completion written by the sequence and profile operations that are not offered.
constexpr CompleteType s_CompletionNotOffered = CompleteType_Failed;

// The trailing underscore is part of the prefix, so the client type is appended directly. Both
// name builders share it, which keeps the plain and the numbered name alike up to the number.
constexpr char s_ClientNamePrefix[] = "HubraSdkWrapper_";
} // namespace

// Sets nothing itself: the members start from the initialisers in their declarations. A new member
// of a plain type needs one there, or it may begin with an indeterminate value, because a
// constructor defaulted outside the class does not zero the object first.
HubraConnection::HubraConnection() = default;

// Makes no call to Disconnect. A derived class is already destroyed when this runs, so a virtual
// call from here would reach only the refusing bodies below; an implementation that holds a
// connection has to close it in its own destructor.
HubraConnection::~HubraConnection() = default;

// The number is stored without a range check and the call succeeds for any value. A value that
// GetClientType has no case for is accepted here and shows up later as the unrecognized client
// type.
SdkResult HubraConnection::SetSessionType(int32_t sessionType)
{
    m_SessionType = sessionType;
    // The id and name belong to a type given through SetSessionTypeID. Clearing them keeps the two
    // ways of naming a session exclusive: after id 7 with a name and then this call, the id is 0
    // and the name is empty.
    m_SessionTypeID = 0;
    m_SessionTypeName.clear();
    return SdkResult_Success;
}

// The counterpart of SetSessionType for a session known by an id and a name. The last of the two
// calls wins, since each overwrites all three members.
SdkResult HubraConnection::SetSessionTypeID(uint32_t sessionTypeId, const char* sessionTypeName)
{
    // GetClientType looks only at m_SessionType and has no case for this value, so client names
    // built after this call use the unrecognized client type, whatever id and name were given.
    m_SessionType = SessionType_Unknown;
    m_SessionTypeID = sessionTypeId;
    // A null name is stored as an empty one. The check is needed because assigning a null pointer
    // to a std::string is undefined behaviour. The text is copied, so the caller may free its
    // buffer after the call.
    m_SessionTypeName = sessionTypeName != nullptr ? sessionTypeName : "";
    return SdkResult_Success;
}

// One of two overloads that share the flags but write different members. m_CoordinateSystemIsVUH
// tells which description is current; the other one keeps whatever it held before, so a reader has
// to test the flag before using either.
SdkResult HubraConnection::SetCoordinateSystem(const CoordinateSystemVUH& coordinateSystem, bool useWorldCoordinates)
{
    // Tells a system the client chose from the state before any call. It has to be set in both
    // overloads, and neither clears it again, so a second call replaces the system but does not
    // withdraw it.
    m_CoordinateSystemGiven = true;
    m_CoordinateSystemIsVUH = true;
    m_UseWorldCoordinates = useWorldCoordinates;
    m_CoordinateSystemVUH = coordinateSystem;
    return SdkResult_Success;
}

// Takes the system as directions instead. After a VUH call followed by this one,
// m_CoordinateSystemVUH still holds the earlier values, but the cleared flag marks
// m_CoordinateSystemDirection as the one that counts.
SdkResult HubraConnection::SetCoordinateSystem(const CoordinateSystemDirection& coordinateSystem,
                                               bool useWorldCoordinates)
{
    m_CoordinateSystemGiven = true;
    m_CoordinateSystemIsVUH = false;
    m_UseWorldCoordinates = useWorldCoordinates;
    m_CoordinateSystemDirection = coordinateSystem;
    return SdkResult_Success;
}

// Derives the type text anew on each call instead of caching it, so a later SetSessionType changes
// the names built afterwards but not the strings already handed out.
std::string HubraConnection::GetClientType() const
{
    switch (m_SessionType)
    {
    case SessionType_UnityPlugin:
        return s_UnityClientType;
    case SessionType_UnrealPlugin:
        return s_UnrealClientType;
    case SessionType_SdkClient:
        return s_HubraSDKClientType;
    // Catches SessionType_Unknown, as set by SetSessionTypeID, and any number outside the three
    // cases. SetSessionType lets such numbers through, so this branch is what guarantees that a
    // name can always be built. A new session type needs its own case above, or it ends here.
    default:
        return s_UnrecognizedClientType;
    }
}

std::string HubraConnection::GetClientInfo() const
{
    // GetClientType returns a std::string, which makes this a string concatenation; two character
    // arrays could not be joined with +. The result carries no number, so it stays the same for as
    // long as the session type does.
    return s_ClientNamePrefix + GetClientType();
}

// Builds the same text as GetClientInfo and adds an underscore and a number from 0 to 99999. The
// name is not stored, so a caller that needs it again has to keep the returned string.
std::string HubraConnection::FormRandomizedClientName() const
{
    const auto now = KalvoSDK::PlatformSpecific::Clock::SystemNow();
    // The seed is the wall clock in whole seconds, so the number follows from the second in which
    // the call is made. Note that srand restarts the generator shared by the whole process: other
    // code that uses std::rand continues from this seed afterwards.
    std::srand(static_cast<unsigned>(std::chrono::system_clock::to_time_t(now)));
    // The remainder keeps the number to five digits at most. It is written without leading zeros:
    // a draw of 1234567 leaves 34567 and the name ends in _34567, while a draw of 300042 leaves 42
    // and the name ends in _42.
    const int number = std::rand() % 100000;
    return s_ClientNamePrefix + GetClientType() + "_" + std::to_string(number);
}

// Base bodies of the operations: the defaults of each output, then
// SdkResult_NotAvailableInThisEdition. An implementation overrides the
// operations it offers.

SdkResult HubraConnection::ConnectToHost(const KalvoHost&)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::ConnectToPresetGRPC()
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::Disconnect()
{
    return SdkResult_NotAvailableInThisEdition;
}

// The flag is written before the refusal is returned, so a caller that looks only at the flag
// reads "not connected" and not a leftover value of its own.
SdkResult HubraConnection::GetIsConnectedToHubra(bool& connected)
{
    connected = false;
    return SdkResult_NotAvailableInThisEdition;
}

// The three outputs are unnamed and keep what the caller put in them. Only the result says that no
// versions were compared, so the compatibility flag has a meaning only after a successful result.
SdkResult HubraConnection::GetVersionsAndCheckCompatibility(KalvoVersion&, KalvoVersion&, bool&)
{
    return SdkResult_NotAvailableInThisEdition;
}

// The session id is not written, so the caller's variable keeps its earlier value and has to be
// judged by the result.
SdkResult HubraConnection::GetSessionId(uint32_t&)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::LookForHosts(uint32_t, bool)
{
    return SdkResult_NotAvailableInThisEdition;
}

// Leaves the count as it was, unlike the glove, dongle, user and tracker counts below, which are
// set to 0. A caller that sizes an array for GetAvailableHostsFound has to check this result
// first.
SdkResult HubraConnection::GetNumberOfAvailableHostsFound(uint32_t&) const
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetAvailableHostsFound(KalvoHost*, uint32_t) const
{
    return SdkResult_NotAvailableInThisEdition;
}

// Returns a plain bool, so there is no result code to carry the refusal. False is the answer that
// lets a caller polling for the end of a search stop at once.
bool HubraConnection::IsLookingForHosts()
{
    return false;
}

SdkResult HubraConnection::SetSettingsLocation(const char*)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::SetLogLocation(const char*)
{
    return SdkResult_NotAvailableInThisEdition;
}

// The function pointer is dropped, here and in the stream registrations that follow. Nothing is
// kept for a later call, so a client that ignores the result simply waits for callbacks that this
// body has not registered.
SdkResult HubraConnection::RegisterCallbackForOnConnect(OnConnectCallback_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::RegisterCallbackForOnDisconnect(OnDisconnectCallback_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::RegisterCallbackForLandscapeStream(LandscapeStreamCallback_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::RegisterCallbackForSkeletonStream(SkeletonStreamCallback_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::RegisterCallbackForTrackerStream(TrackerStreamCallback_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::RegisterCallbackForSystemStream(SystemStreamCallback_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::RegisterCallbackForDebuggingStream(DebuggingStreamCallback_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::RegisterCallbackForErgonomicsStream(ErgonomicsStreamCallback_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::RegisterCallbackForExtraDataStream(ExtraDataStreamCallback_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::RegisterCallbackForStatisticsStream(StatisticsStreamCallback_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::RegisterCallbackForGestureStream(GestureStreamCallback_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::RegisterCallbackForRawSkeletonStream(RawSkeletonStreamCallback_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::RegisterCallbackForRawDeviceDataStream(RawDeviceDataStreamCallback_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

// The strengths are not read, so a null pointer has no effect here or in the two variants below.
// An override that reads the array has to set its own rule for null and for the number of entries.
SdkResult HubraConnection::VibrateFingers(uint32_t, Side, const float*)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::VibrateFingersForGlove(uint32_t, const float*)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::VibrateFingersForSkeleton(uint32_t, Side, const float*)
{
    return SdkResult_NotAvailableInThisEdition;
}

// The response is brought to its defaults through its Init function, the pattern used below for
// most record outputs. The function takes a pointer, and the address of a reference parameter
// satisfies it without a null check.
SdkResult HubraConnection::UpdateHubra(bool, UpdateHubraResponse& response)
{
    UpdateHubraResponse_Init(&response);
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::UpdateTrackers(const TrackerData*, uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::SetTrackerOffset(uint32_t, const TrackerOffset*)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::RefreshTrackingSystems()
{
    return SdkResult_NotAvailableInThisEdition;
}

// The index is set to the invalid value and not to 0, because indexes can start at 0 and a zero
// could then pass for the first setup. Passing the invalid value on to the setup operations below
// is harmless in these bodies, since they ignore their index.
SdkResult HubraConnection::CreateSkeletonSetup(const SkeletonSetupInfo&, uint32_t& setupIndex)
{
    setupIndex = s_InvalidIndex;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::AddNodeToSkeletonSetup(uint32_t, const NodeSetup&)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::OverwriteSkeletonSetup(uint32_t, const SkeletonSetupInfo&)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::OverwriteChainToSkeletonSetup(uint32_t, const ChainSetup&)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::OverwriteNodeToSkeletonSetup(uint32_t, const NodeSetup&)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::AddChainToSkeletonSetup(uint32_t, const ChainSetup&)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::AddColliderToSkeletonSetup(uint32_t, const ColliderSetup&)
{
    return SdkResult_NotAvailableInThisEdition;
}

// Only the new mesh index is an output; the two unnamed numbers are inputs. It gets the same
// invalid value as a setup index, so one comparison serves callers for both.
SdkResult HubraConnection::AddMeshSetupToSkeletonSetup(uint32_t, uint32_t, uint32_t& meshSetupIndex)
{
    meshSetupIndex = s_InvalidIndex;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::AddVertexToMeshSetup(uint32_t, uint32_t, const Vertex&)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::AddTriangleToMeshSetup(uint32_t, uint32_t, const Triangle&)
{
    return SdkResult_NotAvailableInThisEdition;
}

// The mesh record is reset, so counts read from it are those of the Init function and not of an
// earlier query that reused the same record.
SdkResult HubraConnection::GetMeshSetupInfo(uint32_t, uint32_t, MeshSetupInfo& info)
{
    MeshSetupInfo_Init(&info);
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetVertexData(uint32_t, uint32_t, uint32_t, Vertex& vertex)
{
    Vertex_Init(&vertex);
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetTriangleData(uint32_t, uint32_t, uint32_t, Triangle& triangle)
{
    Triangle_Init(&triangle);
    return SdkResult_NotAvailableInThisEdition;
}

// Uses 0 for "no skeleton" where the setup operations use the largest 32-bit value. The two kinds
// of number are not interchangeable, so a check written for a setup index does not detect a failed
// load.
SdkResult HubraConnection::LoadSkeleton(uint32_t, uint32_t& skeletonId)
{
    skeletonId = 0;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::UnloadSkeleton(uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::SaveTemporarySkeleton(uint32_t, uint32_t, bool)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::CompressTemporarySkeletonAndGetSize(uint32_t, uint32_t, uint32_t* size)
{
    // The size is an optional pointer here, where other outputs are references, so it has to be
    // tested before it is written. A caller that passes one gets 0 and will allocate nothing for
    // the data call that follows.
    if (size != nullptr)
    {
        *size = 0;
    }
    return SdkResult_NotAvailableInThisEdition;
}

// The buffer is left untouched. It may be sized from the preceding size query, which answers 0 in
// these bodies, so a caller following that order arrives here with a length of 0.
SdkResult HubraConnection::GetCompressedTemporarySkeletonData(uint8_t*, uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetTemporarySkeleton(uint32_t, uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetTemporarySkeletonFromCompressedData(uint32_t, uint32_t, uint8_t*, uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::ClearTemporarySkeleton(uint32_t, uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::ClearAllTemporarySkeletons()
{
    return SdkResult_NotAvailableInThisEdition;
}

// Resets the whole record in one call, so that counts from an earlier answer do not survive in a
// record the caller reuses.
SdkResult HubraConnection::GetTemporarySkeletonCountForAllSessions(TemporarySkeletonCountForAllSessions& counts)
{
    TemporarySkeletonCountForAllSessions_Init(&counts);
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetTemporarySkeletonsInfoForSession(uint32_t, TemporarySkeletonsInfoForSession& info)
{
    TemporarySkeletonsInfoForSession_Init(&info);
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::AllocateChains(uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::PrepareSkeleton(uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetSkeletonSetupInfo(uint32_t, SkeletonSetupInfo* info)
{
    // Null is accepted and skips only the reset; the result is the same either way. The array size
    // query below takes a reference and needs no such test.
    if (info != nullptr)
    {
        SkeletonSetupInfo_Init(info);
    }
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetSkeletonSetupArraySizes(uint32_t, SkeletonSetupArraySizes& sizes)
{
    SkeletonSetupArraySizes_Init(&sizes);
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetSkeletonChains(uint32_t, ChainSetup*)
{
    return SdkResult_NotAvailableInThisEdition;
}

// The overload with a length lets an override bound its writes; the one above it leaves the size
// of the array to the caller. Neither body here writes an entry, and the node overloads below are
// paired the same way.
SdkResult HubraConnection::GetSkeletonChains(uint32_t, ChainSetup*, uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetSkeletonNodes(uint32_t, NodeSetup*)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetSkeletonNodes(uint32_t, NodeSetup*, uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetSkeletonColliders(uint32_t, ColliderSetup*)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::CalibrateHapticsModule(uint32_t, Side)
{
    return SdkResult_NotAvailableInThisEdition;
}

// Both outputs are reset: a message left from an earlier update would otherwise stand next to a
// false flag and read as the reason for this failure.
SdkResult HubraConnection::UpdateFirmware(uint32_t, bool& success, std::string& message)
{
    success = false;
    message.clear();
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::SetDongleWendra(const DongleWendraArgs&, SetWendraDongleResponse& response)
{
    SetWendraDongleResponse_Init(&response);
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::Pair(const PairingArgs&)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::Unpair(const PairingArgs&)
{
    return SdkResult_NotAvailableInThisEdition;
}

// Two answers are given: the result says whether the operation could be carried out at all, the
// flag whether it succeeded. Both say no here, so a caller may test either one. The operations
// below with a success flag follow the same rule.
SdkResult HubraConnection::CalibrationSetMin(const CalibrationArgs&, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::CalibrationSetMax(const CalibrationArgs&, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::CalibrationStore(const CalibrationArgs&, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::CalibrationBegin(const CalibrationArgs&, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::CalibrationEnd(const CalibrationArgs&, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

// A refused read gives a default record and not the caller's old one. This matters when the record
// is changed and handed on to CalibrationDataSet: the old calibration does not travel along
// unnoticed.
SdkResult HubraConnection::CalibrationDataGet(const CalibrationArgs&, CalibrationData& data)
{
    CalibrationData_Init(&data);
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::CalibrationDataSet(const CalibrationArgs&, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::UpdateDongleFirmware(const DongleUpdateArgs&, DongleUpdateResponse& response)
{
    DongleUpdateResponse_Init(&response);
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::StartLumarCalibration(const StartLumarCalibrationArgs&, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::StartLumarCalibrationStep(const StartLumarCalibrationStepArgs&, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::StopLumarCalibration(uint32_t, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

// The size is not written, although it is a pointer like the one in
// CompressTemporarySkeletonAndGetSize, which is set to 0. The caller has to check the result
// before using the size to allocate a buffer for GetGloveCalibration.
SdkResult HubraConnection::GetGloveCalibrationSize(uint32_t, uint32_t*)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetGloveCalibrationSizeForUser(uint32_t, Side, GloveProfileType, uint32_t*)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetGloveCalibration(uint8_t*, uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

// The return code is left as the caller had it, as in the variant for a user below. It explains
// why a profile was refused, and no profile was looked at here, so only the SdkResult is
// meaningful.
SdkResult HubraConnection::SetGloveCalibration(uint32_t, uint8_t*, uint32_t, SetGloveCalibrationReturnCode&)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::SetGloveCalibrationForUser(uint32_t, uint8_t*, uint32_t, SetGloveCalibrationReturnCode&)
{
    return SdkResult_NotAvailableInThisEdition;
}

// Neither the arguments, which could be changed through their reference, nor the number and the
// buffer are touched. Their contents after the call are those from before it.
SdkResult HubraConnection::GetBandScan(BandScanArgs&, int&, uint8_t*)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::SetChannel(uint32_t, uint32_t, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::SetPersistentDongleChannels(bool)
{
    return SdkResult_NotAvailableInThisEdition;
}

// False cannot be told apart from a real "not persistent" by the flag alone; the result makes the
// difference. The same holds for the other setting queries, which answer with the plain default of
// their type.
SdkResult HubraConnection::AreDongleChannelsPersistent(bool& persistent)
{
    persistent = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::SetEnableVirtualDongles(bool)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::AreVirtualDonglesEnabled(bool& enabled)
{
    enabled = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::SetSettingIgnoreThumbIMU(bool)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetSettingIgnoreThumbIMU(bool& ignore)
{
    ignore = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::SetSettingIgnoreNonThumbFingerIMU(bool)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetSettingIgnoreNonThumbFingerIMU(bool& ignore)
{
    ignore = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::SetSettingPinchCompensation(bool)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetSettingPinchCompensation(bool& enabled)
{
    enabled = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::AssignProfileToUser(UserProfileArgs, CompleteType& completion)
{
    // An enumeration output cannot be cleared like a flag, so it gets the shared failure value.
    // The constant keeps the sequence and profile operations consistent: changing it at the top
    // changes the answer of all of them.
    completion = s_CompletionNotOffered;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetCalibrationProfile(uint32_t, CalibrationProfile& profile)
{
    CalibrationProfile_Init(&profile);
    return SdkResult_NotAvailableInThisEdition;
}

// The output comes before the user id here, the reverse of most operations. The tracker counts per
// user below use the same order, so check it when adding an override or a call.
SdkResult HubraConnection::IsUserUsingHMD(bool& usingHMD, uint32_t)
{
    usingHMD = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::AutoGroupTrackers()
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::AutoAssignTrackers(uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::ResetTrackerAssignment(uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::AssignTrackerToUser(TrackerId, uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::AssignRoleToTracker(TrackerId, TrackerType)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::ChangeUserForRole(TrackerType, uint32_t, uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

// Only the first record is reset. The second parameter is a pointer that is not looked at, so
// whatever it refers to stays as it was and null has no effect.
SdkResult HubraConnection::GetTrackingSystems(TrackingSystemInfo& primary, TrackingSystemInfo*)
{
    TrackingSystemInfo_Init(&primary);
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::KeepLastPosition(bool)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::UseTimeout(bool)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::SetTimeout(float)
{
    return SdkResult_NotAvailableInThisEdition;
}

// The three settings are written together, so the caller gets a consistent set: a timeout of 0
// goes with a use flag of false and is not to be read as a timeout that expires at once.
SdkResult HubraConnection::GetTrackerServiceSettings(bool& keepLastPosition, float& timeout, bool& useTimeout)
{
    keepLastPosition = false;
    timeout = 0.0f;
    useTimeout = false;
    return SdkResult_NotAvailableInThisEdition;
}

// The array is not filled, and the count of 0 says so: a loop from 0 up to the count reads none of
// its entries, even if the array is uninitialised.
SdkResult HubraConnection::GetTrackerSystemsSettings(TrackerSystem*, uint32_t& count)
{
    count = 0;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::SetTrackerSystemsSettings(TrackerSystem*)
{
    return SdkResult_NotAvailableInThisEdition;
}

// The sequence data is not reset here, while the state and step queries below do reset their
// records. A caller that reuses a record still finds its old contents in it and has to go by the
// result.
SdkResult HubraConnection::StartSequence(StartSequenceArg, SequenceData&)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::StopSequence(uint32_t, CompleteType& completion)
{
    completion = s_CompletionNotOffered;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::StartNextStep(uint32_t, CompleteType& completion)
{
    completion = s_CompletionNotOffered;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::UndoStep(uint32_t, CompleteType& completion)
{
    completion = s_CompletionNotOffered;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetSequenceState(uint32_t, SequenceStateValue& state)
{
    SequenceStateValue_Init(&state);
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetStepData(uint32_t, StepData& data)
{
    StepData_Init(&data);
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::ApplyProfile(uint32_t, CompleteType& completion)
{
    completion = s_CompletionNotOffered;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::ReportFeatureUsage(FeatureUsed, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::ReportExportFeatureUsage(ExportFeatureReport, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::ReportExportCSVFeatureUsage(ExportCSVFeatureReport, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::ReportOpenXRFeatureUsage(OpenXRFeatureReport, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::StartRecording(bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::StopRecording(bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::UnloadRecording(bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::StartPlayback(bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::EnablePlayback(bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::StopPlayback(bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

// The time of the frame is reset through its Init function, so a refused seek does not leave the
// time of the frame reached before and look like a seek that stayed in place.
SdkResult HubraConnection::SeekFrame(SeekFrameInfo, KalvoTimestamp& frameTime)
{
    KalvoTimestamp_Init(&frameTime);
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::StartPlaybackFromSpecificTime(uint32_t, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetCurrentRecordingProperties(PlaybackRecordingProperties& properties)
{
    PlaybackRecordingProperties_Init(&properties);
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::SaveRecordingToFile(char*, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::LoadRecordingFromFile(char*, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

// The first half of a query in two steps: ask for the size, then fetch the bytes with
// GetRecordingData. With a size of 0 there is nothing to allocate, which fits the second step
// leaving its buffer unwritten.
SdkResult HubraConnection::ZipRecordingDataAndGetSize(uint32_t& size)
{
    size = 0;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetRecordingData(uint8_t*, uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::LoadRecordingFromClientFile(uint8_t*, uint32_t, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::UseTimecodeTimestamps(bool)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::IsUsingTimecodeTimestamps(bool& use)
{
    use = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::StartTimecode(StartTimecodeArgs, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::StopTimecode(bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::RefreshTimecodeInterfaces(bool, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::IsTimecodeRunning(bool& running)
{
    running = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::SetTimecodeAutoStart(bool, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetTimecodeAutoStart(bool& autoStart)
{
    autoStart = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::SetTimecodeDeviceKeepAlive(bool, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetTimecodeDeviceKeepAlive(bool& keepAlive)
{
    keepAlive = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::SetTimecodeGenlock(bool, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetTimecodeGenlock(bool& genlock)
{
    genlock = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::SetTimecodeNonRealTime(bool, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetTimecodeNonRealTime(bool& nonRealTime)
{
    nonRealTime = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::SetLtcChannel(int, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetLtcChannel(int& channel)
{
    // A negative number and not 0, since channels may be counted from 0 and the caller could not
    // tell the default from the first one. The parameter is a signed int, so the value fits
    // without conversion.
    channel = -1;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::SetTimecodePreferredInterfaceAPI(char*, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

// The character buffer is not written, not even with a terminating zero, and no length is passed.
// A caller that prints it without checking the result should have put an empty string in it first;
// the query for the interface name behaves alike.
SdkResult HubraConnection::GetTimecodePreferredInterfaceAPI(char*)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::SetTimecodePreferredInterfaceName(char*, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetTimecodePreferredInterfaceName(char*)
{
    return SdkResult_NotAvailableInThisEdition;
}

// Count and ids are separate queries throughout the landscape operations. The count is set to 0 so
// that the matching id query, which leaves its array unwritten, is asked for no entries.
SdkResult HubraConnection::GetNumberOfAvailableGloves(uint32_t& count)
{
    count = 0;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetIdsOfAvailableGloves(uint32_t*, uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

// Both sides are cleared together, so a dongle asked about after another one does not appear to
// keep one of the earlier gloves. 0 stands for "no glove" in GetGloveIdOfUserId as well.
SdkResult HubraConnection::GetGlovesForDongle(uint32_t, uint32_t& leftGloveId, uint32_t& rightGloveId)
{
    leftGloveId = 0;
    rightGloveId = 0;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetDataForGlove(uint32_t, GloveLandscapeData& data)
{
    GloveLandscapeData_Init(&data);
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetDataForDongle(uint32_t, DongleLandscapeData& data)
{
    DongleLandscapeData_Init(&data);
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::SetRawSkeletonPinchCompensation(bool)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetRawSkeletonPinchCompensation(bool& enabled)
{
    enabled = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::SetRawSkeletonCasingCompensation(float)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetRawSkeletonCasingCompensation(float& compensation)
{
    compensation = 0;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetDongleIds(uint32_t*, uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetHapticsDongleIds(uint32_t*, uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetNumberOfDongles(uint32_t& count)
{
    count = 0;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetNumberOfHapticsDongles(uint32_t& count)
{
    count = 0;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetNumberOfAvailableUsers(uint32_t& count)
{
    count = 0;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetIdsOfAvailableUsers(uint32_t*, uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetGloveIdOfUserId(uint32_t, Side, uint32_t& gloveId)
{
    gloveId = 0;
    return SdkResult_NotAvailableInThisEdition;
}

// The new user's id is 0 when no user was added. As the text is a non-const pointer, an override
// could write to it; this body does not look at it.
SdkResult HubraConnection::AddUser(char*, uint32_t& userId)
{
    userId = 0;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::RemoveUser(uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::SetUserName(uint32_t, char*)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::SetAutoUserAssignment(bool)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::AssignDongleToUser(uint32_t, uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::AssignGloveToUser(uint32_t, uint32_t, Side)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::MoveUserUp(uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::MoveUserDown(uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetNumberOfAvailableTrackers(uint32_t& count)
{
    count = 0;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetIdsOfAvailableTrackers(TrackerId*, uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

// The count comes first and the user id second, both of the same type. Swapped arguments are
// caught by the compiler only when the first one cannot bind to a reference, for instance a
// literal.
SdkResult HubraConnection::GetNumberOfAvailableTrackersForUserId(uint32_t& count, uint32_t)
{
    count = 0;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetIdsOfAvailableTrackersForUserId(TrackerId*, uint32_t, uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetNumberOfAvailableTrackersForUserIndex(uint32_t& count, uint32_t)
{
    count = 0;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetIdsOfAvailableTrackersForUserIndex(TrackerId*, uint32_t, uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetDataForTracker(TrackerId, TrackerData& data)
{
    TrackerData_Init(&data);
    return SdkResult_NotAvailableInThisEdition;
}

// An overload of the query above that takes two numbers in place of a TrackerId. Both reset the
// record alike, so the choice of overload does not change what the caller sees after a refusal.
SdkResult HubraConnection::GetDataForTracker(uint32_t, uint32_t, TrackerData& data)
{
    TrackerData_Init(&data);
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetTrackerData(uint32_t, TrackerData& data)
{
    TrackerData_Init(&data);
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::PairGlove(uint32_t, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::PairGloveToDongle(uint32_t, uint32_t, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::UnpairGlove(uint32_t, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GloveCalibrationStart(GloveCalibrationArgs, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GloveCalibrationStop(GloveCalibrationArgs, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GloveCalibrationFinish(GloveCalibrationArgs, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

// A step count of 0 ends a loop over the steps before its first pass, so
// GloveCalibrationGetStepData is not called for steps that do not exist.
SdkResult HubraConnection::GloveCalibrationGetNumberOfSteps(GloveCalibrationArgs, uint32_t& count)
{
    count = 0;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GloveCalibrationGetStepData(GloveCalibrationStepArgs, GloveCalibrationStepData& data)
{
    GloveCalibrationStepData_Init(&data);
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GloveCalibrationStartStep(GloveCalibrationStepArgs, bool& success)
{
    success = false;
    return SdkResult_NotAvailableInThisEdition;
}

// Resets a whole array where the other array queries leave theirs alone. The array must have room
// for count entries, as each of them is written even though the operation is refused.
SdkResult HubraConnection::GetGestureLandscapeData(GestureLandscapeData* gestures, uint32_t count)
{
    if (gestures != nullptr)
    {
        // With a count of 3 the entries 0, 1 and 2 are reset; with 0 the loop does not run. The
        // index has the same unsigned type as the count, so the comparison holds over the full
        // range.
        for (uint32_t index = 0; index < count; ++index)
        {
            GestureLandscapeData_Init(&gestures[index]);
        }
    }
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::DoesSkeletonGloveSupportHaptics(uint32_t, Side, bool& supported)
{
    supported = false;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetSkeletonInfo(uint32_t, SkeletonInfo& info)
{
    SkeletonInfo_Init(&info);
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetSkeletonData(uint32_t, SkeletonNode*, uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::SetRawSkeletonHandMotion(HandMotion)
{
    return SdkResult_NotAvailableInThisEdition;
}

// The enumeration has a value for "no motion", which serves as the default, so the caller's
// variable holds a valid enumerator after a refusal.
SdkResult HubraConnection::GetRawSkeletonHandMotion(HandMotion& handMotion)
{
    handMotion = HandMotion_None;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetRawSkeletonInfo(uint32_t, RawSkeletonInfo& info)
{
    RawSkeletonInfo_Init(&info);
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetRawSkeletonData(uint32_t, SkeletonNode*, uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

// The node count is not written, so it must not be used to size the array for
// GetRawSkeletonNodeInfo before the result has been checked. The counts in the landscape queries
// are set to 0 instead.
SdkResult HubraConnection::GetRawSkeletonNodeCount(uint32_t, uint32_t&)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetRawSkeletonNodeInfo(uint32_t, NodeInfo*)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetRawSkeletonNodeInfo(uint32_t, NodeInfo*, uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetRawDeviceData(uint32_t, RawDeviceData& data)
{
    RawDeviceData_Init(&data);
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetExtraDeviceData(uint32_t, ExtraDeviceData& data)
{
    ExtraDeviceData_Init(&data);
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetStatistics(StatisticsStream* statistics)
{
    // A null pointer is tolerated and gives the same result without a reset, as in
    // GetSkeletonSetupInfo. The neighbouring queries take references and reset their record
    // unconditionally.
    if (statistics != nullptr)
    {
        StatisticsStream_Init(statistics);
    }
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetDebuggingData(uint32_t, DebuggingData& data)
{
    DebuggingData_Init(&data);
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetGestureStreamData(uint32_t, uint32_t, GestureProbabilities& probabilities)
{
    GestureProbabilities_Init(&probabilities);
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::SetSettingsRawSkeletonStream(bool)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetSettingsRawSkeletonStream(bool& enabled)
{
    enabled = false;
    return SdkResult_NotAvailableInThisEdition;
}

// The count is set to 0, unlike in GetNumberOfAvailableHostsFound. The two host lists are asked
// for separately, and their refusals differ in what they leave in the caller's variable.
SdkResult HubraConnection::NetDeviceGetNumberOfAvailableHosts(uint32_t& count)
{
    count = 0;
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::NetDeviceGetAvailableHosts(KalvoHost*, uint32_t)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::NetDeviceConnect(KalvoHost)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::NetDeviceDisconnect(KalvoHost)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::SetNetDeviceMode(bool)
{
    return SdkResult_NotAvailableInThisEdition;
}

// The mode flag keeps the caller's value, as does the policy flag in
// GetNetDeviceAutoconnectPolicy; other setting queries write false. A caller that shows the flag
// has to look at the result first.
SdkResult HubraConnection::GetNetDeviceMode(bool&)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::SetNetDeviceAutoconnectPolicy(bool)
{
    return SdkResult_NotAvailableInThisEdition;
}

SdkResult HubraConnection::GetNetDeviceAutoconnectPolicy(bool&)
{
    return SdkResult_NotAvailableInThisEdition;
}
} // namespace KalvoSDK
