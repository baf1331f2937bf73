#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "HubraSdk.h"

namespace KalvoSDK
{
// Client type texts that name the session type in client names.
inline constexpr char s_UnityClientType[] = "Unity";
inline constexpr char s_UnrealClientType[] = "Unreal";
inline constexpr char s_HubraSDKClientType[] = "HubraSDK";
inline constexpr char s_UnrecognizedClientType[] = "UnrecognizedClient";
inline constexpr char s_InvalidClientType[] = "InvalidClient";
inline constexpr char s_ClientInfo[] = "The Kalvo Hubra SDK wrapper DLL.";

// The interface between the exported C functions and whatever serves them.
// Every exported function that needs a connection calls one virtual operation
// of this class with its own arguments (an output pointer becomes a reference,
// a record passed by value a constant reference).
//
// Every virtual operation has a base body: it writes the operation's defaults
// into its outputs and returns SdkResult_NotAvailableInThisEdition. An
// implementation overrides what it offers; the rest keeps the base body.
//
// Besides the operations, the class keeps what the application states about
// its session before connecting: the session type and the coordinate system in
// which it gives and receives positions and rotations. Implementations read
// these when they set up a session.
//
// Thread safety: the session setters write plain fields without a lock; the
// application calls them before connecting, from one thread. The base bodies
// touch no state and may run on any thread.
class HubraConnection
{
public:
    // Session type 0, no session type id or name, no coordinate system.
    HubraConnection();
    virtual ~HubraConnection();

    HubraConnection(const HubraConnection&) = delete;
    HubraConnection& operator=(const HubraConnection&) = delete;

    // True (with one error line naming the call, tag) when the calling
    // thread must not start, stop or destroy the engine behind the
    // connection (the library's one rule for such calls). False in the base.
    virtual bool IsCallRefused(const char* /*tag*/) const { return false; }

    // Called once when the process ends (exit() or the library's unload) with
    // the connection still set. True when the calling thread belongs to the
    // engine behind the connection: the connection has then stopped what it
    // could without waiting for that thread, and must not be destroyed. False,
    // doing nothing, in the base and on any other thread.
    virtual bool StopAtProcessEnd() { return false; }

    // Stops whatever runs behind the connection, as its destruction does and
    // without the OnDisconnect callback; called before the process-wide
    // connection is cleared, so no thread of the engine reads it meanwhile.
    // Nothing in the base.
    virtual void StopEngine() {}

    // The library's stop at the end of the process, on an application
    // thread: stops as StopEngine does (after the connect or disconnect in
    // flight, and waiting for the calls in flight that use the engine) and
    // refuses every later connect, so that a call still inside the
    // connection, which is kept rather than destroyed, starts nothing that
    // no stop would end. As StopEngine in the base.
    virtual void StopForGood() { StopEngine(); }

    // Connection and hosts --------------------------------------------------
    virtual SdkResult ConnectToHost(const KalvoHost& host);
    virtual SdkResult ConnectToPresetGRPC();
    virtual SdkResult Disconnect();
    virtual SdkResult GetIsConnectedToHubra(bool& connected);
    virtual SdkResult GetVersionsAndCheckCompatibility(KalvoVersion& sdkVersion,
                                                       KalvoVersion& hostVersion,
                                                       bool& compatible);
    virtual SdkResult GetSessionId(uint32_t& sessionId);
    virtual SdkResult LookForHosts(uint32_t waitSeconds, bool loopbackOnly);
    virtual SdkResult GetNumberOfAvailableHostsFound(uint32_t& count) const;
    virtual SdkResult GetAvailableHostsFound(KalvoHost* hosts, uint32_t count) const;
    // True while a search for hosts runs; the base never searches.
    virtual bool IsLookingForHosts();
    virtual SdkResult SetSettingsLocation(const char* directory);
    virtual SdkResult SetLogLocation(const char* directory);

    // Callback registration (a null callback unregisters) -------------------
    virtual SdkResult RegisterCallbackForOnConnect(OnConnectCallback_t callback);
    virtual SdkResult RegisterCallbackForOnDisconnect(OnDisconnectCallback_t callback);
    virtual SdkResult RegisterCallbackForLandscapeStream(LandscapeStreamCallback_t callback);
    virtual SdkResult RegisterCallbackForSkeletonStream(SkeletonStreamCallback_t callback);
    virtual SdkResult RegisterCallbackForTrackerStream(TrackerStreamCallback_t callback);
    virtual SdkResult RegisterCallbackForSystemStream(SystemStreamCallback_t callback);
    virtual SdkResult RegisterCallbackForDebuggingStream(DebuggingStreamCallback_t callback);
    virtual SdkResult RegisterCallbackForErgonomicsStream(ErgonomicsStreamCallback_t callback);
    virtual SdkResult RegisterCallbackForExtraDataStream(ExtraDataStreamCallback_t callback);
    virtual SdkResult RegisterCallbackForStatisticsStream(StatisticsStreamCallback_t callback);
    virtual SdkResult RegisterCallbackForGestureStream(GestureStreamCallback_t callback);
    virtual SdkResult RegisterCallbackForRawSkeletonStream(RawSkeletonStreamCallback_t callback);
    virtual SdkResult RegisterCallbackForRawDeviceDataStream(RawDeviceDataStreamCallback_t callback);

    // Haptics ----------------------------------------------------------------
    virtual SdkResult VibrateFingers(uint32_t dongleId, Side handType, const float* powers);
    virtual SdkResult VibrateFingersForGlove(uint32_t gloveId, const float* powers);
    virtual SdkResult VibrateFingersForSkeleton(uint32_t skeletonId, Side handType, const float* powers);

    virtual SdkResult UpdateHubra(bool forceUpdate, UpdateHubraResponse& response);

    // Trackers ---------------------------------------------------------------
    virtual SdkResult UpdateTrackers(const TrackerData* trackers, uint32_t count);
    virtual SdkResult SetTrackerOffset(uint32_t userId, const TrackerOffset* offset);
    virtual SdkResult RefreshTrackingSystems();

    // Skeleton setup ---------------------------------------------------------
    virtual SdkResult CreateSkeletonSetup(const SkeletonSetupInfo& setup, uint32_t& setupIndex);
    virtual SdkResult AddNodeToSkeletonSetup(uint32_t setupIndex, const NodeSetup& node);
    virtual SdkResult OverwriteSkeletonSetup(uint32_t setupIndex, const SkeletonSetupInfo& setup);
    virtual SdkResult OverwriteChainToSkeletonSetup(uint32_t setupIndex, const ChainSetup& chain);
    virtual SdkResult OverwriteNodeToSkeletonSetup(uint32_t setupIndex, const NodeSetup& node);
    virtual SdkResult AddChainToSkeletonSetup(uint32_t setupIndex, const ChainSetup& chain);
    virtual SdkResult AddColliderToSkeletonSetup(uint32_t setupIndex, const ColliderSetup& collider);
    virtual SdkResult AddMeshSetupToSkeletonSetup(uint32_t setupIndex, uint32_t nodeId, uint32_t& meshSetupIndex);
    virtual SdkResult AddVertexToMeshSetup(uint32_t setupIndex, uint32_t meshSetupIndex, const Vertex& vertex);
    virtual SdkResult AddTriangleToMeshSetup(uint32_t setupIndex, uint32_t meshSetupIndex, const Triangle& triangle);
    virtual SdkResult GetMeshSetupInfo(uint32_t setupIndex, uint32_t meshSetupIndex, MeshSetupInfo& info);
    virtual SdkResult GetVertexData(uint32_t setupIndex, uint32_t meshSetupIndex, uint32_t vertexIndex, Vertex& vertex);
    virtual SdkResult GetTriangleData(uint32_t setupIndex,
                                      uint32_t meshSetupIndex,
                                      uint32_t triangleIndex,
                                      Triangle& triangle);

    // Skeletons and temporary skeletons --------------------------------------
    virtual SdkResult LoadSkeleton(uint32_t setupIndex, uint32_t& skeletonId);
    virtual SdkResult UnloadSkeleton(uint32_t skeletonId);
    virtual SdkResult SaveTemporarySkeleton(uint32_t setupIndex, uint32_t sessionId, bool isSkeletonModified);
    virtual SdkResult CompressTemporarySkeletonAndGetSize(uint32_t setupIndex, uint32_t sessionId, uint32_t* size);
    virtual SdkResult GetCompressedTemporarySkeletonData(uint8_t* data, uint32_t size);
    virtual SdkResult GetTemporarySkeleton(uint32_t setupIndex, uint32_t sessionId);
    virtual SdkResult GetTemporarySkeletonFromCompressedData(uint32_t setupIndex,
                                                             uint32_t sessionId,
                                                             uint8_t* data,
                                                             uint32_t size);
    virtual SdkResult ClearTemporarySkeleton(uint32_t setupIndex, uint32_t sessionId);
    virtual SdkResult ClearAllTemporarySkeletons();
    virtual SdkResult GetTemporarySkeletonCountForAllSessions(TemporarySkeletonCountForAllSessions& counts);
    virtual SdkResult GetTemporarySkeletonsInfoForSession(uint32_t sessionId, TemporarySkeletonsInfoForSession& info);
    virtual SdkResult AllocateChains(uint32_t setupIndex);
    virtual SdkResult PrepareSkeleton(uint32_t setupIndex);
    virtual SdkResult GetSkeletonSetupInfo(uint32_t setupIndex, SkeletonSetupInfo* info);
    virtual SdkResult GetSkeletonSetupArraySizes(uint32_t setupIndex, SkeletonSetupArraySizes& sizes);
    virtual SdkResult GetSkeletonChains(uint32_t setupIndex, ChainSetup* chains);
    virtual SdkResult GetSkeletonChains(uint32_t setupIndex, ChainSetup* chains, uint32_t count);
    virtual SdkResult GetSkeletonNodes(uint32_t setupIndex, NodeSetup* nodes);
    virtual SdkResult GetSkeletonNodes(uint32_t setupIndex, NodeSetup* nodes, uint32_t count);
    virtual SdkResult GetSkeletonColliders(uint32_t setupIndex, ColliderSetup* colliders);

    // Gloves, dongles, firmware and the older calibration --------------------
    virtual SdkResult CalibrateHapticsModule(uint32_t dongleId, Side handType);
    virtual SdkResult UpdateFirmware(uint32_t deviceId, bool& success, std::string& message);
    virtual SdkResult SetDongleWendra(const DongleWendraArgs& args, SetWendraDongleResponse& response);
    virtual SdkResult Pair(const PairingArgs& args);
    virtual SdkResult Unpair(const PairingArgs& args);
    virtual SdkResult CalibrationSetMin(const CalibrationArgs& args, bool& success);
    virtual SdkResult CalibrationSetMax(const CalibrationArgs& args, bool& success);
    virtual SdkResult CalibrationStore(const CalibrationArgs& args, bool& success);
    virtual SdkResult CalibrationBegin(const CalibrationArgs& args, bool& success);
    virtual SdkResult CalibrationEnd(const CalibrationArgs& args, bool& success);
    virtual SdkResult CalibrationDataGet(const CalibrationArgs& args, CalibrationData& data);
    virtual SdkResult CalibrationDataSet(const CalibrationArgs& args, bool& success);
    virtual SdkResult UpdateDongleFirmware(const DongleUpdateArgs& args, DongleUpdateResponse& response);
    virtual SdkResult StartLumarCalibration(const StartLumarCalibrationArgs& args, bool& success);
    virtual SdkResult StartLumarCalibrationStep(const StartLumarCalibrationStepArgs& args, bool& success);
    virtual SdkResult StopLumarCalibration(uint32_t gloveId, bool& success);

    // Glove calibration profiles ---------------------------------------------
    virtual SdkResult GetGloveCalibrationSize(uint32_t gloveId, uint32_t* size);
    virtual SdkResult GetGloveCalibrationSizeForUser(uint32_t userId,
                                                     Side side,
                                                     GloveProfileType profileType,
                                                     uint32_t* size);
    virtual SdkResult GetGloveCalibration(uint8_t* data, uint32_t size);
    virtual SdkResult SetGloveCalibration(uint32_t gloveId,
                                          uint8_t* data,
                                          uint32_t size,
                                          SetGloveCalibrationReturnCode& returnCode);
    virtual SdkResult SetGloveCalibrationForUser(uint32_t userId,
                                                 uint8_t* data,
                                                 uint32_t size,
                                                 SetGloveCalibrationReturnCode& returnCode);

    // Dongle channels and virtual dongles ------------------------------------
    virtual SdkResult GetBandScan(BandScanArgs& args, int& count, uint8_t* data);
    virtual SdkResult SetChannel(uint32_t dongleId, uint32_t channel, bool& success);
    virtual SdkResult SetPersistentDongleChannels(bool persistent);
    virtual SdkResult AreDongleChannelsPersistent(bool& persistent);
    virtual SdkResult SetEnableVirtualDongles(bool enabled);
    virtual SdkResult AreVirtualDonglesEnabled(bool& enabled);

    // Estimation settings ----------------------------------------------------
    virtual SdkResult SetSettingIgnoreThumbIMU(bool ignore);
    virtual SdkResult GetSettingIgnoreThumbIMU(bool& ignore);
    virtual SdkResult SetSettingIgnoreNonThumbFingerIMU(bool ignore);
    virtual SdkResult GetSettingIgnoreNonThumbFingerIMU(bool& ignore);
    virtual SdkResult SetSettingPinchCompensation(bool enabled);
    virtual SdkResult GetSettingPinchCompensation(bool& enabled);

    // User profiles and tracker assignment -----------------------------------
    virtual SdkResult AssignProfileToUser(UserProfileArgs args, CompleteType& completion);
    virtual SdkResult GetCalibrationProfile(uint32_t userId, CalibrationProfile& profile);
    virtual SdkResult IsUserUsingHMD(bool& usingHMD, uint32_t userId);
    virtual SdkResult AutoGroupTrackers();
    virtual SdkResult AutoAssignTrackers(uint32_t userId);
    virtual SdkResult ResetTrackerAssignment(uint32_t userId);
    virtual SdkResult AssignTrackerToUser(TrackerId trackerId, uint32_t userId);
    virtual SdkResult AssignRoleToTracker(TrackerId trackerId, TrackerType role);
    virtual SdkResult ChangeUserForRole(TrackerType role, uint32_t fromUserId, uint32_t toUserId);
    virtual SdkResult GetTrackingSystems(TrackingSystemInfo& primary, TrackingSystemInfo* secondary);
    virtual SdkResult KeepLastPosition(bool keep);
    virtual SdkResult UseTimeout(bool use);
    virtual SdkResult SetTimeout(float seconds);
    virtual SdkResult GetTrackerServiceSettings(bool& keepLastPosition, float& timeout, bool& useTimeout);
    virtual SdkResult GetTrackerSystemsSettings(TrackerSystem* systems, uint32_t& count);
    virtual SdkResult SetTrackerSystemsSettings(TrackerSystem* systems);

    // Guided calibration sequences -------------------------------------------
    virtual SdkResult StartSequence(StartSequenceArg args, SequenceData& data);
    virtual SdkResult StopSequence(uint32_t sequenceId, CompleteType& completion);
    virtual SdkResult StartNextStep(uint32_t sequenceId, CompleteType& completion);
    virtual SdkResult UndoStep(uint32_t sequenceId, CompleteType& completion);
    virtual SdkResult GetSequenceState(uint32_t sequenceId, SequenceStateValue& state);
    virtual SdkResult GetStepData(uint32_t sequenceId, StepData& data);
    virtual SdkResult ApplyProfile(uint32_t sequenceId, CompleteType& completion);

    // Feature usage reports --------------------------------------------------
    virtual SdkResult ReportFeatureUsage(FeatureUsed feature, bool& success);
    virtual SdkResult ReportExportFeatureUsage(ExportFeatureReport report, bool& success);
    virtual SdkResult ReportExportCSVFeatureUsage(ExportCSVFeatureReport report, bool& success);
    virtual SdkResult ReportOpenXRFeatureUsage(OpenXRFeatureReport report, bool& success);

    // Recording and playback -------------------------------------------------
    virtual SdkResult StartRecording(bool& success);
    virtual SdkResult StopRecording(bool& success);
    virtual SdkResult UnloadRecording(bool& success);
    virtual SdkResult StartPlayback(bool& success);
    virtual SdkResult EnablePlayback(bool& success);
    virtual SdkResult StopPlayback(bool& success);
    virtual SdkResult SeekFrame(SeekFrameInfo info, KalvoTimestamp& frameTime);
    virtual SdkResult StartPlaybackFromSpecificTime(uint32_t frame, bool& success);
    virtual SdkResult GetCurrentRecordingProperties(PlaybackRecordingProperties& properties);
    virtual SdkResult SaveRecordingToFile(char* path, bool& success);
    virtual SdkResult LoadRecordingFromFile(char* path, bool& success);
    virtual SdkResult ZipRecordingDataAndGetSize(uint32_t& size);
    virtual SdkResult GetRecordingData(uint8_t* data, uint32_t size);
    virtual SdkResult LoadRecordingFromClientFile(uint8_t* data, uint32_t size, bool& success);

    // Timecode ---------------------------------------------------------------
    virtual SdkResult UseTimecodeTimestamps(bool use);
    virtual SdkResult IsUsingTimecodeTimestamps(bool& use);
    virtual SdkResult StartTimecode(StartTimecodeArgs args, bool& success);
    virtual SdkResult StopTimecode(bool& success);
    virtual SdkResult RefreshTimecodeInterfaces(bool includeVirtual, bool& success);
    virtual SdkResult IsTimecodeRunning(bool& running);
    virtual SdkResult SetTimecodeAutoStart(bool autoStart, bool& success);
    virtual SdkResult GetTimecodeAutoStart(bool& autoStart);
    virtual SdkResult SetTimecodeDeviceKeepAlive(bool keepAlive, bool& success);
    virtual SdkResult GetTimecodeDeviceKeepAlive(bool& keepAlive);
    virtual SdkResult SetTimecodeGenlock(bool genlock, bool& success);
    virtual SdkResult GetTimecodeGenlock(bool& genlock);
    virtual SdkResult SetTimecodeNonRealTime(bool nonRealTime, bool& success);
    virtual SdkResult GetTimecodeNonRealTime(bool& nonRealTime);
    virtual SdkResult SetLtcChannel(int channel, bool& success);
    virtual SdkResult GetLtcChannel(int& channel);
    virtual SdkResult SetTimecodePreferredInterfaceAPI(char* api, bool& success);
    virtual SdkResult GetTimecodePreferredInterfaceAPI(char* api);
    virtual SdkResult SetTimecodePreferredInterfaceName(char* name, bool& success);
    virtual SdkResult GetTimecodePreferredInterfaceName(char* name);

    // Glove and dongle queries -----------------------------------------------
    virtual SdkResult GetNumberOfAvailableGloves(uint32_t& count);
    virtual SdkResult GetIdsOfAvailableGloves(uint32_t* gloveIds, uint32_t count);
    virtual SdkResult GetGlovesForDongle(uint32_t dongleId, uint32_t& leftGloveId, uint32_t& rightGloveId);
    virtual SdkResult GetDataForGlove(uint32_t gloveId, GloveLandscapeData& data);
    virtual SdkResult GetDataForDongle(uint32_t dongleId, DongleLandscapeData& data);

    // Raw skeleton settings --------------------------------------------------
    virtual SdkResult SetRawSkeletonPinchCompensation(bool enabled);
    virtual SdkResult GetRawSkeletonPinchCompensation(bool& enabled);
    virtual SdkResult SetRawSkeletonCasingCompensation(float compensation);
    virtual SdkResult GetRawSkeletonCasingCompensation(float& compensation);

    virtual SdkResult GetDongleIds(uint32_t* dongleIds, uint32_t count);
    virtual SdkResult GetHapticsDongleIds(uint32_t* dongleIds, uint32_t count);
    virtual SdkResult GetNumberOfDongles(uint32_t& count);
    virtual SdkResult GetNumberOfHapticsDongles(uint32_t& count);

    // Users ------------------------------------------------------------------
    virtual SdkResult GetNumberOfAvailableUsers(uint32_t& count);
    virtual SdkResult GetIdsOfAvailableUsers(uint32_t* userIds, uint32_t count);
    virtual SdkResult GetGloveIdOfUserId(uint32_t userId, Side handType, uint32_t& gloveId);
    virtual SdkResult AddUser(char* name, uint32_t& userId);
    virtual SdkResult RemoveUser(uint32_t userId);
    virtual SdkResult SetUserName(uint32_t userId, char* name);
    virtual SdkResult SetAutoUserAssignment(bool enabled);
    virtual SdkResult AssignDongleToUser(uint32_t userId, uint32_t dongleId);
    virtual SdkResult AssignGloveToUser(uint32_t userId, uint32_t gloveId, Side side);
    virtual SdkResult MoveUserUp(uint32_t userId);
    virtual SdkResult MoveUserDown(uint32_t userId);

    // Tracker queries --------------------------------------------------------
    virtual SdkResult GetNumberOfAvailableTrackers(uint32_t& count);
    virtual SdkResult GetIdsOfAvailableTrackers(TrackerId* trackerIds, uint32_t count);
    virtual SdkResult GetNumberOfAvailableTrackersForUserId(uint32_t& count, uint32_t userId);
    virtual SdkResult GetIdsOfAvailableTrackersForUserId(TrackerId* trackerIds, uint32_t userId, uint32_t count);
    virtual SdkResult GetNumberOfAvailableTrackersForUserIndex(uint32_t& count, uint32_t userIndex);
    virtual SdkResult GetIdsOfAvailableTrackersForUserIndex(TrackerId* trackerIds, uint32_t userIndex, uint32_t count);
    virtual SdkResult GetDataForTracker(TrackerId trackerId, TrackerData& data);
    virtual SdkResult GetDataForTracker(uint32_t userId, uint32_t trackerType, TrackerData& data);
    virtual SdkResult GetTrackerData(uint32_t trackerIndex, TrackerData& data);

    // Pairing ----------------------------------------------------------------
    virtual SdkResult PairGlove(uint32_t gloveId, bool& success);
    virtual SdkResult PairGloveToDongle(uint32_t gloveId, uint32_t dongleId, bool& success);
    virtual SdkResult UnpairGlove(uint32_t gloveId, bool& success);

    // Glove calibration steps ------------------------------------------------
    virtual SdkResult GloveCalibrationStart(GloveCalibrationArgs args, bool& success);
    virtual SdkResult GloveCalibrationStop(GloveCalibrationArgs args, bool& success);
    virtual SdkResult GloveCalibrationFinish(GloveCalibrationArgs args, bool& success);
    virtual SdkResult GloveCalibrationGetNumberOfSteps(GloveCalibrationArgs args, uint32_t& count);
    virtual SdkResult GloveCalibrationGetStepData(GloveCalibrationStepArgs args, GloveCalibrationStepData& data);
    virtual SdkResult GloveCalibrationStartStep(GloveCalibrationStepArgs args, bool& success);

    // Stream and landscape queries -------------------------------------------
    virtual SdkResult GetGestureLandscapeData(GestureLandscapeData* gestures, uint32_t count);
    virtual SdkResult DoesSkeletonGloveSupportHaptics(uint32_t skeletonId, Side handType, bool& supported);
    virtual SdkResult GetSkeletonInfo(uint32_t skeletonIndex, SkeletonInfo& info);
    virtual SdkResult GetSkeletonData(uint32_t skeletonIndex, SkeletonNode* nodes, uint32_t count);
    virtual SdkResult SetRawSkeletonHandMotion(HandMotion handMotion);
    virtual SdkResult GetRawSkeletonHandMotion(HandMotion& handMotion);
    virtual SdkResult GetRawSkeletonInfo(uint32_t skeletonIndex, RawSkeletonInfo& info);
    virtual SdkResult GetRawSkeletonData(uint32_t skeletonIndex, SkeletonNode* nodes, uint32_t count);
    virtual SdkResult GetRawSkeletonNodeCount(uint32_t gloveId, uint32_t& count);
    virtual SdkResult GetRawSkeletonNodeInfo(uint32_t gloveId, NodeInfo* nodes);
    virtual SdkResult GetRawSkeletonNodeInfo(uint32_t gloveId, NodeInfo* nodes, uint32_t count);
    virtual SdkResult GetRawDeviceData(uint32_t index, RawDeviceData& data);
    virtual SdkResult GetExtraDeviceData(uint32_t index, ExtraDeviceData& data);
    virtual SdkResult GetStatistics(StatisticsStream* statistics);
    virtual SdkResult GetDebuggingData(uint32_t index, DebuggingData& data);
    virtual SdkResult GetGestureStreamData(uint32_t gestureStreamIndex,
                                           uint32_t startDataIndex,
                                           GestureProbabilities& probabilities);
    virtual SdkResult SetSettingsRawSkeletonStream(bool enabled);
    virtual SdkResult GetSettingsRawSkeletonStream(bool& enabled);

    // Net devices ------------------------------------------------------------
    virtual SdkResult NetDeviceGetNumberOfAvailableHosts(uint32_t& count);
    virtual SdkResult NetDeviceGetAvailableHosts(KalvoHost* hosts, uint32_t count);
    virtual SdkResult NetDeviceConnect(KalvoHost host);
    virtual SdkResult NetDeviceDisconnect(KalvoHost host);
    virtual SdkResult SetNetDeviceMode(bool enabled);
    virtual SdkResult GetNetDeviceMode(bool& enabled);
    virtual SdkResult SetNetDeviceAutoconnectPolicy(bool autoconnect);
    virtual SdkResult GetNetDeviceAutoconnectPolicy(bool& autoconnect);

    // Session description (not virtual) --------------------------------------

    // Stores the session type (a SessionType value; other values are kept but
    // not recognised); clears the session type id and name. Returns 0.
    SdkResult SetSessionType(int32_t sessionType);
    // Stores a numeric client type and its name (copied); the session type
    // becomes 0. The name must not be null. Returns 0.
    SdkResult SetSessionTypeID(uint32_t sessionTypeId, const char* sessionTypeName);
    // Stores a coordinate system in view-up-handedness form. Returns 0.
    SdkResult SetCoordinateSystem(const CoordinateSystemVUH& coordinateSystem, bool useWorldCoordinates);
    // Stores a coordinate system as three axis directions. Returns 0.
    SdkResult SetCoordinateSystem(const CoordinateSystemDirection& coordinateSystem, bool useWorldCoordinates);

    int32_t GetSessionType() const { return m_SessionType; }
    uint32_t GetSessionTypeID() const { return m_SessionTypeID; }
    const std::string& GetSessionTypeName() const { return m_SessionTypeName; }
    bool IsCoordinateSystemGiven() const { return m_CoordinateSystemGiven; }
    // True when the last coordinate system came in view-up-handedness form.
    bool IsCoordinateSystemVUH() const { return m_CoordinateSystemIsVUH; }
    bool UsesWorldCoordinates() const { return m_UseWorldCoordinates; }
    const CoordinateSystemVUH& GetCoordinateSystemVUH() const { return m_CoordinateSystemVUH; }
    const CoordinateSystemDirection& GetCoordinateSystemDirection() const { return m_CoordinateSystemDirection; }

    // Client names -----------------------------------------------------------

    // The client type text of the session type: "Unity", "Unreal", "HubraSDK"
    // or "UnrecognizedClient".
    std::string GetClientType() const;
    // "HubraSdkWrapper_" and the client type text.
    std::string GetClientInfo() const;
    // "HubraSdkWrapper_", the client type text, "_" and a number below 100000
    // drawn from the C library's generator, seeded with the current time.
    std::string FormRandomizedClientName() const;

protected:
    int32_t m_SessionType = SessionType_Unknown;
    uint32_t m_SessionTypeID = 0;
    std::string m_SessionTypeName;
    bool m_CoordinateSystemGiven = false;
    bool m_CoordinateSystemIsVUH = true;
    bool m_UseWorldCoordinates = true;
    CoordinateSystemVUH m_CoordinateSystemVUH{};
    CoordinateSystemDirection m_CoordinateSystemDirection{};
};

// Creates the connection of this edition, which runs the engine inside the
// application's process. Starts no service.
std::unique_ptr<HubraConnection> CreateIntegratedConnection();

// Sets up, once per process, the shared libraries the engine uses whose own
// clean-up at exit must not run under the library (OpenSSL without its exit
// handler, and libcurl over it). Called at the library's first Initialize of
// any family, before the library registers its own stop at the end of the
// process. Any thread; never throws.
void SetUpSharedLibraries() noexcept;
} // namespace KalvoSDK
