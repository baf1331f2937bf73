#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HubraSdk.h"
#include "Math/CoordinateSystem.h"
#include "SDKBase/HubraConnection.h"
#include "linux/Lock.h"

#include "HubraLite/Callbacks/StreamStore.h"
#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "HubraLite/Definitions/Session.h"
#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/Definitions/SkeletonOutput.h"
#include "HubraLite/Definitions/Streams.h"
#include "HubraLite/EngineServices/EngineLifecycle.h"
#include "SDKBase/Lifetime.h"
#include "linux/ApplicationCallback.h"
#include "HubraLite/ICommand.h"

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
class GloveProfile;
}
} // namespace Definitions

// The connection of the integrated edition: instead of talking to a host
// program over the network it runs the engine inside the application's
// process, and reports one fixed local host wherever a host is asked for. It
// is the C adapter over the engine: the engine's lifetime steps and the road
// of its requests are EngineLifecycle's, the latest streams the store's
// (StreamStore); the connection turns the public records into the engine's
// and back.
//
// Connecting sets up the session from the coordinate system the application
// gave and starts the engine services; disconnecting stops them and deletes
// the session, keeping the coordinate-system request for the next connect.
//
// Thread ownership: the engine's lifetime steps are m_EngineLifecycle
// (EngineLifecycle over KalvoSDK::Lifetime, the one lifetime machine of the
// engine and the components: its states, the holds on the running engine and
// the threads inside it). Connect, disconnect, destruction and the settings
// location run as its owner; they alone create and delete the session, the
// engine settings and the services. Every operation that uses the services
// from any thread takes a hold (EngineLifecycle::RequireServices): while any
// hold exists the services stay whole, and while they are starting, stopping
// or absent a hold is refused at once (the operation gives NoSession), never
// waited for. Connecting, disconnecting and shutting down ask the library's
// one rule for such calls (EngineLifecycle::IsCallRefused): on a thread of the
// library, inside a callback, inside another call of the library or inside
// this engine's start, stop or a hold on it they are refused with
// FunctionCalledAtWrongTime. Every request that waits for an engine thread
// takes the engine's one road (EngineLifecycle::Request), which asks the rule
// for waiting requests: refused only where its wait could not end. The
// coordinator is handed the session when the engine is built and reads it
// while the services run (the session is made before them and deleted after
// them). The engine's streams go to the store of the latest streams
// (m_Streams, the callbacks service's target), which keeps the application's
// stream callbacks and answers the stream queries under its own locks; the
// connection resets it at each connect. OnConnect and OnDisconnect are
// atomics: registered from any application thread, called on the connecting
// one. The callbacks of the streams this edition does not have (tracker,
// system, debugging, statistics) are accepted and never kept or called. The
// raw skeleton node layouts and the prepared glove profile bytes each have
// their own mutex (m_RawSkeletonInfoMutex,
// m_GloveProfileBytesMutex); no two of these locks are ever held at once. The
// casing and pinch compensation the application sets are atomics of the
// engine settings, read by the coordinator thread every frame.
class HubraLiteConnection : public KalvoSDK::HubraConnection
{
public:
    // The one host this edition reports.
    static constexpr char s_LocalHostName[] = "HubraVantor";
    static constexpr char s_LocalHostAddress[] = "127.0.0.1";
    static constexpr uint32_t s_LocalHostVersionMajor = 6;
    static constexpr uint32_t s_LocalHostVersionMinor = 9;
    static constexpr uint32_t s_LocalHostVersionPatch = 0;
    // The version of the engine inside this library.
    static constexpr char s_EngineVersionText[] = "3.1.1";

    HubraLiteConnection();
    // A connection whose engine reads the machine's uptime and waits for it
    // through the seam given (tests give their own).
    explicit HubraLiteConnection(EngineLifecycle::Uptime uptime);
    // Stops the services; calls no OnDisconnect.
    ~HubraLiteConnection() override;

    // Builds the session from the coordinate-system request. NoSession without
    // a coordinate system, FunctionCalledAtWrongTime when a session exists.
    SdkResult SetupSession();
    // Starts the engine services; does nothing (and gives true) while they
    // run. False when a service could not start (its line is logged): every
    // service started is stopped again and the engine is as before.
    bool StartServices();
    // Stops the engine services and deletes the session; does nothing while
    // the services are not running. Waits for every hold on the services.
    void StopServices();

    // The session, null before it is set up and after disconnecting.
    const Definitions::Session* GetSessionInfo() const { return m_EngineLifecycle.GetSession(); }

    // True while the engine services run.
    bool AreServicesRunning() const { return m_EngineLifecycle.IsRunning(); }
    // The minimal time the machine must have been up before the engine starts.
    static constexpr uint64_t s_MinimalUptimeMilliseconds = EngineLifecycle::s_MinimalUptimeMilliseconds;

    // The store of the latest streams, which the engine delivers its streams
    // to; for the engine's wiring and for tests.
    StreamStore& GetStreamStore() { return m_Streams; }
    const StreamStore& GetStreamStore() const { return m_Streams; }

    // The engine's parts while the services run, else null. For the engine's
    // own wiring and for tests; the application reaches them only through the
    // connection's operations.
    HubraLiteCallbacks* GetCallbacksService() const { return Engine() ? Engine()->GetCallbacks() : nullptr; }
    Coordinator::CoordinatorService* GetCoordinatorService() const
    {
        return Engine() ? Engine()->GetCoordinator() : nullptr;
    }
    Devices::DeviceService* GetDeviceService() const { return Engine() ? Engine()->GetDeviceService() : nullptr; }
    SkeletonSystem::SkeletonService* GetSkeletonService() const
    {
        return Engine() ? Engine()->GetSkeletonService() : nullptr;
    }
    Gestures::GestureService* GetGestureService() const { return Engine() ? Engine()->GetGestureService() : nullptr; }
    Calibration::CalibrationService* GetCalibrationService() const
    {
        return Engine() ? Engine()->GetCalibrationService() : nullptr;
    }
    Telemetry::TelemetryService* GetTelemetryService() const
    {
        return Engine() ? Engine()->GetTelemetryService() : nullptr;
    }
    Users::UserSystem* GetUserSystem() const { return Engine() ? Engine()->GetUserSystem() : nullptr; }
    Settings::HubraLiteSettings* GetEngineSettings() const { return Engine() ? Engine()->GetSettings() : nullptr; }

    // The one rule for calls that start or stop the engine
    // (EngineLifecycle::IsCallRefused).
    bool IsCallRefused(const char* tag) const override { return m_EngineLifecycle.IsCallRefused(tag); }

    // At the end of the process on one of the engine's threads (exit() inside
    // a callback): stops and joins every other service thread, tells the
    // calling one to end and saves the settings; true, and the connection
    // must then not be destroyed. False, doing nothing, on other threads.
    bool StopAtProcessEnd() override;
    // StopServices.
    void StopEngine() override { StopServices(); }
    // StopServices, and every later connect is refused
    // (EngineLifecycle::StopForGood).
    void StopForGood() override;

    // True and the directory when the application gave a settings location.
    bool TryGetSettingsLocation(std::string& location) const;

    // Connection and hosts
    SdkResult ConnectToHost(const KalvoHost& host) override;
    SdkResult ConnectToPresetGRPC() override;
    SdkResult Disconnect() override;
    SdkResult GetIsConnectedToHubra(bool& connected) override;
    SdkResult GetVersionsAndCheckCompatibility(KalvoVersion& sdkVersion,
                                               KalvoVersion& hostVersion,
                                               bool& compatible) override;
    SdkResult GetSessionId(uint32_t& sessionId) override;
    SdkResult LookForHosts(uint32_t waitSeconds, bool loopbackOnly) override;
    SdkResult GetNumberOfAvailableHostsFound(uint32_t& count) const override;
    SdkResult GetAvailableHostsFound(KalvoHost* hosts, uint32_t count) const override;
    SdkResult SetSettingsLocation(const char* directory) override;
    SdkResult SetLogLocation(const char* directory) override;

    // Callback registration
    SdkResult RegisterCallbackForOnConnect(OnConnectCallback_t callback) override;
    SdkResult RegisterCallbackForOnDisconnect(OnDisconnectCallback_t callback) override;
    SdkResult RegisterCallbackForLandscapeStream(LandscapeStreamCallback_t callback) override;
    SdkResult RegisterCallbackForSkeletonStream(SkeletonStreamCallback_t callback) override;
    // Tracker, system, debugging and statistics: streams this edition does
    // not have; Success, and the callback is never called.
    SdkResult RegisterCallbackForTrackerStream(TrackerStreamCallback_t callback) override;
    SdkResult RegisterCallbackForSystemStream(SystemStreamCallback_t callback) override;
    SdkResult RegisterCallbackForDebuggingStream(DebuggingStreamCallback_t callback) override;
    SdkResult RegisterCallbackForErgonomicsStream(ErgonomicsStreamCallback_t callback) override;
    SdkResult RegisterCallbackForExtraDataStream(ExtraDataStreamCallback_t callback) override;
    SdkResult RegisterCallbackForStatisticsStream(StatisticsStreamCallback_t callback) override;
    SdkResult RegisterCallbackForGestureStream(GestureStreamCallback_t callback) override;
    SdkResult RegisterCallbackForRawSkeletonStream(RawSkeletonStreamCallback_t callback) override;
    SdkResult RegisterCallbackForRawDeviceDataStream(RawDeviceDataStreamCallback_t callback) override;

    // Queries of the latest streams, answered by the store (StreamStore).
    SdkResult GetSkeletonInfo(uint32_t skeletonIndex, SkeletonInfo& info) override
    {
        return m_Streams.GetSkeletonInfo(skeletonIndex, info);
    }
    SdkResult GetSkeletonData(uint32_t skeletonIndex, SkeletonNode* nodes, uint32_t count) override
    {
        return m_Streams.GetSkeletonData(skeletonIndex, nodes, count);
    }
    SdkResult GetRawSkeletonInfo(uint32_t skeletonIndex, RawSkeletonInfo& info) override
    {
        return m_Streams.GetRawSkeletonInfo(skeletonIndex, info);
    }
    SdkResult GetRawSkeletonData(uint32_t skeletonIndex, SkeletonNode* nodes, uint32_t count) override
    {
        return m_Streams.GetRawSkeletonData(skeletonIndex, nodes, count);
    }
    SdkResult GetRawDeviceData(uint32_t index, RawDeviceData& data) override
    {
        return m_Streams.GetRawDeviceData(index, data);
    }
    SdkResult GetExtraDeviceData(uint32_t index, ExtraDeviceData& data) override
    {
        return m_Streams.GetExtraDeviceData(index, data);
    }
    SdkResult GetGestureStreamData(uint32_t gestureStreamIndex,
                                   uint32_t startDataIndex,
                                   GestureProbabilities& probabilities) override
    {
        return m_Streams.GetGestureStreamData(gestureStreamIndex, startDataIndex, probabilities);
    }
    SdkResult GetGestureLandscapeData(GestureLandscapeData* gestures, uint32_t count) override
    {
        return m_Streams.GetGestureLandscapeData(gestures, count);
    }

    // The node layout of a glove's raw skeleton (HubraLiteConnectionQueries.cpp).
    // The count takes a new snapshot from the coordinator and keeps it per
    // glove (InvalidId for a glove that is not estimated, NoSession while the
    // engine does not run); the one-array form copies that snapshot
    // (InvalidId before any count for the glove); the counted form takes a
    // new snapshot first and wants an array of exactly its size.
    SdkResult GetRawSkeletonNodeCount(uint32_t gloveId, uint32_t& count) override;
    SdkResult GetRawSkeletonNodeInfo(uint32_t gloveId, NodeInfo* nodes) override;
    SdkResult GetRawSkeletonNodeInfo(uint32_t gloveId, NodeInfo* nodes, uint32_t count) override;
    // The profile bytes prepared by the last calibration size call; Error and
    // nothing copied unless the size is exactly theirs.
    SdkResult GetGloveCalibration(uint8_t* data, uint32_t size) override;
    // Whether the glove that drives the skeleton on the side has haptics
    // (false when the latest landscape does not list it); InvalidId when no
    // glove drives it.
    SdkResult DoesSkeletonGloveSupportHaptics(uint32_t skeletonId, Side handType, bool& supported) override;

    // The number of gloves whose raw skeleton layout is kept; for tests.
    size_t GetRawSkeletonLayoutCount() const;

    // Device commands (HubraLiteConnectionCommands.cpp). The pairing and
    // firmware operations wait for the device service and return Success
    // with the outcome in the flag; NoSession while the engine does not run.
    // A device of a net device fails (flag false): this edition has no
    // host-to-host service to send it to.
    SdkResult PairGlove(uint32_t gloveId, bool& success) override;
    SdkResult PairGloveToDongle(uint32_t gloveId, uint32_t dongleId, bool& success) override;
    SdkResult UnpairGlove(uint32_t gloveId, bool& success) override;
    SdkResult UpdateFirmware(uint32_t deviceId, bool& success, std::string& message) override;
    // Haptics are queued without waiting: Success once queued, NullPointer
    // without levels, Error for a glove of a net device.
    SdkResult VibrateFingersForGlove(uint32_t gloveId, const float* powers) override;
    // InvalidId (nothing sent, no log line) when no glove drives the skeleton
    // on the side.
    SdkResult VibrateFingersForSkeleton(uint32_t skeletonId, Side handType, const float* powers) override;
    // Haptics by dongle are gone: NotAvailableInThisEdition with one error.
    SdkResult VibrateFingers(uint32_t dongleId, Side handType, const float* powers) override;

    // Glove calibration steps and profiles: Success when the calibration
    // service succeeded, else Error (flag false, count 0); NoSession while the
    // engine does not run. Profile bytes that do not parse give the code
    // InvalidProfile.
    SdkResult GloveCalibrationStart(GloveCalibrationArgs args, bool& success) override;
    SdkResult GloveCalibrationStop(GloveCalibrationArgs args, bool& success) override;
    SdkResult GloveCalibrationFinish(GloveCalibrationArgs args, bool& success) override;
    SdkResult GloveCalibrationGetNumberOfSteps(GloveCalibrationArgs args, uint32_t& count) override;
    SdkResult GloveCalibrationGetStepData(GloveCalibrationStepArgs args, GloveCalibrationStepData& data) override;
    SdkResult GloveCalibrationStartStep(GloveCalibrationStepArgs args, bool& success) override;
    SdkResult GetGloveCalibrationSize(uint32_t gloveId, uint32_t* size) override;
    SdkResult GetGloveCalibrationSizeForUser(uint32_t userId,
                                             Side side,
                                             GloveProfileType profileType,
                                             uint32_t* size) override;
    SdkResult SetGloveCalibration(uint32_t gloveId,
                                  uint8_t* data,
                                  uint32_t size,
                                  SetGloveCalibrationReturnCode& code) override;
    SdkResult SetGloveCalibrationForUser(uint32_t userId,
                                         uint8_t* data,
                                         uint32_t size,
                                         SetGloveCalibrationReturnCode& code) override;

    // This edition has no host-to-host service: both give Error (the mode
    // reads as false), without a log line.
    SdkResult SetNetDeviceMode(bool enabled) override;
    SdkResult GetNetDeviceMode(bool& enabled) override;

    // Raw skeleton settings, acting at once on the coordinator and the engine
    // settings; NoSession while the engine does not run. A hand motion
    // without a public value is logged and stored as None; a casing
    // compensation that is not a finite number is refused.
    SdkResult SetRawSkeletonHandMotion(HandMotion handMotion) override;
    SdkResult GetRawSkeletonHandMotion(HandMotion& handMotion) override;
    SdkResult SetRawSkeletonPinchCompensation(bool enabled) override;
    SdkResult GetRawSkeletonPinchCompensation(bool& enabled) override;
    SdkResult SetRawSkeletonCasingCompensation(float compensation) override;
    SdkResult GetRawSkeletonCasingCompensation(float& compensation) override;

    // Hands each tracker, converted into engine space, to the coordinator in
    // array order; NoSession while the engine does not run.
    SdkResult UpdateTrackers(const TrackerData* trackers, uint32_t count) override;

    // Skeleton setups and skeletons, handed to the skeleton service; each
    // gives NoSession while the engine does not run.
    SdkResult CreateSkeletonSetup(const SkeletonSetupInfo& setup, uint32_t& setupIndex) override;
    SdkResult AddNodeToSkeletonSetup(uint32_t setupIndex, const NodeSetup& node) override;
    SdkResult AddChainToSkeletonSetup(uint32_t setupIndex, const ChainSetup& chain) override;
    SdkResult OverwriteSkeletonSetup(uint32_t setupIndex, const SkeletonSetupInfo& setup) override;
    SdkResult OverwriteNodeToSkeletonSetup(uint32_t setupIndex, const NodeSetup& node) override;
    SdkResult OverwriteChainToSkeletonSetup(uint32_t setupIndex, const ChainSetup& chain) override;
    SdkResult GetSkeletonSetupInfo(uint32_t setupIndex, SkeletonSetupInfo* info) override;
    SdkResult GetSkeletonSetupArraySizes(uint32_t setupIndex, SkeletonSetupArraySizes& sizes) override;
    SdkResult GetSkeletonNodes(uint32_t setupIndex, NodeSetup* nodes) override;
    SdkResult GetSkeletonNodes(uint32_t setupIndex, NodeSetup* nodes, uint32_t count) override;
    SdkResult GetSkeletonChains(uint32_t setupIndex, ChainSetup* chains) override;
    SdkResult GetSkeletonChains(uint32_t setupIndex, ChainSetup* chains, uint32_t count) override;
    SdkResult AllocateChains(uint32_t setupIndex) override;
    SdkResult PrepareSkeleton(uint32_t setupIndex) override;
    SdkResult LoadSkeleton(uint32_t setupIndex, uint32_t& skeletonId) override;
    SdkResult UnloadSkeleton(uint32_t skeletonId) override;
    SdkResult SaveTemporarySkeleton(uint32_t setupIndex, uint32_t sessionId, bool isSkeletonModified) override;
    SdkResult GetTemporarySkeleton(uint32_t setupIndex, uint32_t sessionId) override;
    SdkResult ClearTemporarySkeleton(uint32_t setupIndex, uint32_t sessionId) override;
    SdkResult ClearAllTemporarySkeletons() override;
    SdkResult CompressTemporarySkeletonAndGetSize(uint32_t setupIndex, uint32_t sessionId, uint32_t* size) override;
    SdkResult GetCompressedTemporarySkeletonData(uint8_t* data, uint32_t size) override;
    SdkResult GetTemporarySkeletonFromCompressedData(uint32_t setupIndex,
                                                     uint32_t sessionId,
                                                     uint8_t* data,
                                                     uint32_t size) override;

    // Users and tracker offsets (HubraLiteConnectionUsers.cpp): each becomes a
    // user command that the coordinator thread runs while the caller waits.
    // Success when the command succeeded, Error when the user system refused
    // it (its reason is logged), NoSession while the engine does not run,
    // NullPointer for a missing name or offset.
    SdkResult AddUser(char* name, uint32_t& userId) override;
    SdkResult RemoveUser(uint32_t userId) override;
    SdkResult SetUserName(uint32_t userId, char* name) override;
    // Success whatever the user system answered (switching to the mode it is
    // already in is harmless).
    SdkResult SetAutoUserAssignment(bool enabled) override;
    SdkResult AssignDongleToUser(uint32_t userId, uint32_t dongleId) override;
    // A side outside left, right and centre is passed on as invalid, which the
    // user system refuses.
    SdkResult AssignGloveToUser(uint32_t userId, uint32_t gloveId, Side side) override;
    SdkResult MoveUserUp(uint32_t userId) override;
    SdkResult MoveUserDown(uint32_t userId) override;
    // Converts the offset into engine space and gives it to the user; only
    // hand offsets (primary or secondary) are accepted, others are an
    // InvalidArgument.
    SdkResult SetTrackerOffset(uint32_t userId, const ::TrackerOffset* offset) override;

protected:
    // On the connecting thread once the engine's services run, before the
    // engine takes requests and before any stream reaches the application;
    // tests hold the connect here.
    virtual void OnServicesStarted() {}

    // The id of the one session of this edition.
    static constexpr uint32_t s_SessionID = 1;

private:
    using LifecycleOwner = KalvoSDK::Lifetime::Owner;
    // A hold on the services' lifetime (EngineLifecycle::RequireServices):
    // true while held, and then the services stay whole until it ends.
    using ServicesHold = EngineLifecycle::Hold;

    // Runs the body with the skeleton service, or returns NoSession (one log
    // line with the tag) while the engine does not run.
    template <typename Body>
    SdkResult WithSkeletonService(const char* tag, Body&& body);

    // The glove that drives one side of a skeleton, looked up while the caller
    // holds the services: NoSession without coordinator, InvalidId (no log
    // line) when no glove drives that side.
    SdkResult FindGloveOfSkeleton(uint32_t skeletonId, Side handType, uint32_t& gloveId);

    // Waits for the user command on the user system and maps its result:
    // Success when it succeeded, else Error; NoSession (one log line with the
    // tag) while the engine does not run.
    SdkResult RunUserCommand(const char* tag, const std::shared_ptr<ICommand>& command);
    // The wait itself, under the request's hold.
    SdkResult WaitForUserCommand(const std::shared_ptr<ICommand>& command);

    // Which devices of the latest landscape decide where a device command
    // goes: none (always the local owner), the glove with the id, or any
    // device (dongle or glove) with the id.
    enum class RouteBy
    {
        Local,
        Glove,
        Device,
    };

    // True, with one error line, when the command for the device would have
    // to go to a net device; this edition has no host-to-host service.
    bool IsRoutedToNetDevice(const char* tag, RouteBy route, uint32_t deviceId) const;

    // The one road of the waiting device and calibration commands: checks the
    // route, creates the command with make(), waits for it on the owner and
    // hands the finished command to read(command, result) while still holding
    // it. Failed, without creating anything, when there is no owner or the
    // route leads to a net device. Defined in HubraLiteConnectionCommands.cpp,
    // its only user.
    template <typename Owner, typename Make, typename Read>
    CommandResult RunWaitingCommand(const char* tag,
                                    Owner* owner,
                                    RouteBy route,
                                    uint32_t deviceId,
                                    Make&& make,
                                    Read&& read);

    // RunWaitingCommand for a command of the calibration service that the
    // caller has built already.
    template <typename Command, typename Read>
    CommandResult RunCalibrationCommand(const char* tag,
                                        RouteBy route,
                                        uint32_t id,
                                        std::shared_ptr<Command> command,
                                        Read&& read);

    // Runs a profile get command (GloveProfileGet or GloveProfileGetForUser)
    // and prepares the bytes of the profile it found for GetGloveCalibration;
    // Error when the command failed or the bytes could not be made.
    template <typename Command>
    SdkResult GetGloveProfileSize(const char* tag, uint32_t id, std::shared_ptr<Command> command, uint32_t* size);

    // Turns the profile into its bytes and keeps them for GetGloveCalibration;
    // the byte count goes to size. Error, with nothing kept, when that fails.
    SdkResult PrepareGloveProfileBytes(const char* tag,
                                       const Definitions::Calibration::GloveProfile* profile,
                                       uint32_t& size);

    // Parses the bytes as a glove profile (the code InvalidProfile and Error
    // when they are not one) and loads it for the glove or user with the load
    // command (GloveProfileLoad or GloveProfileLoadForUser); shared by both
    // set operations.
    template <typename Command>
    SdkResult LoadGloveProfileBytes(const char* tag,
                                    uint32_t targetId,
                                    const uint8_t* data,
                                    uint32_t size,
                                    SetGloveCalibrationReturnCode& code);

    // Connecting once the one rule let the call through (the exports
    // HubraSdk_ConnectToHost and HubraSdk_ConnectGRPC).
    SdkResult Connect();
    // The start of the engine by its owner: a start that begins afresh first
    // forgets the streams' info records of the last run.
    bool StartEngine(const LifecycleOwner& owner);

    // Fills a host record through GetAvailableHostsFound (so a subclass that
    // reports another host reports it here too) and hands it to the callback.
    void ReportHost(const KalvoSDK::PlatformSpecific::ApplicationCallback<OnConnectCallback_t>& callback) const;

    // The store the engine delivers its streams to. Made before the engine's
    // lifetime steps and deleted after them: the engine's threads deliver into
    // it until they are joined.
    StreamStore m_Streams;
    // The engine's lifetime steps: the session, the engine's services, their
    // start and stop and the settings location.
    EngineLifecycle m_EngineLifecycle;
    EngineServices* Engine() const { return m_EngineLifecycle.GetEngine(); }
    Definitions::Session* Session() const { return m_EngineLifecycle.GetSession(); }

    KalvoSDK::PlatformSpecific::ApplicationCallback<OnConnectCallback_t> m_OnConnect;
    KalvoSDK::PlatformSpecific::ApplicationCallback<OnDisconnectCallback_t> m_OnDisconnect;

    // The raw skeleton node layouts taken by GetRawSkeletonNodeCount, per
    // glove id; application threads, under m_RawSkeletonInfoMutex.
    mutable KalvoSDK::Mutex m_RawSkeletonInfoMutex;
    std::map<uint32_t, std::unique_ptr<Definitions::RawSkeletonInfo>> m_RawSkeletonInfos;
    // Both with m_RawSkeletonInfoMutex held: a new snapshot of the glove's
    // layout (13 when the glove has none), and the copy of the stored one.
    SdkResult TakeRawSkeletonLayout(uint32_t gloveId, uint32_t& count);
    SdkResult CopyRawSkeletonLayout(uint32_t gloveId, NodeInfo* nodes) const;

    // The glove profile bytes prepared by a calibration size call;
    // application threads, under m_GloveProfileBytesMutex.
    KalvoSDK::Mutex m_GloveProfileBytesMutex;
    std::vector<unsigned char> m_GloveProfileBytes;
};

// The public axis and handedness values as the coordinate-system converter
// takes them. Each returns whether the value was valid; an invalid one gives
// the converter's 0.
//   1 -> -3, 2 -> -2, 3 -> -1, 4 -> 1, 5 -> 2, 6 -> 3.
bool AxisDirectionFromWrapper(AxisDirection wrapper, ::Math::CoordinateSystem::AxisDirection& direction);
bool AxisViewFromWrapper(AxisView wrapper, ::Math::CoordinateSystem::AxisView& view);
bool AxisPolarityFromWrapper(AxisPolarity wrapper, ::Math::CoordinateSystem::Axis& axis);
//   Left -> -1, Right -> 1.
bool HandednessFromWrapper(Side wrapper, ::Math::CoordinateSystem::Handedness& handedness);
} // namespace HubraLite
