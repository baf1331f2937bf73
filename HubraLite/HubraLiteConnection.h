#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "HubraSdk.h"
#include "Math/CoordinateSystem.h"
#include "SDKBase/HubraConnection.h"

#include "HubraLite/Definitions/Session.h"

namespace HubraLite
{
// The connection of the integrated edition: instead of talking to a host
// program over the network it runs the engine inside the application's
// process, and reports one fixed local host wherever a host is asked for.
//
// Connecting sets up the session from the coordinate system the application
// gave and starts the engine services; disconnecting stops them and deletes
// the session, keeping the coordinate-system request for the next connect.
//
// Thread ownership: all state belongs to the application thread that calls the
// exported functions; connect, disconnect, the location setters and the
// callback registrations are not expected to overlap, so no lock guards the
// fields. The session is read-only once built; engine threads may read it
// through GetSessionInfo while the services run.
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
    // Stops the services; calls no OnDisconnect.
    ~HubraLiteConnection() override;

    // Builds the session from the coordinate-system request. NoSession without
    // a coordinate system, FunctionCalledAtWrongTime when a session exists.
    SdkResult SetupSession();
    // Starts the engine services; does nothing while they run.
    void StartServices();
    // Stops the engine services and deletes the session; does nothing while
    // the services are not running.
    void StopServices();

    // The session, null before it is set up and after disconnecting.
    const Definitions::Session* GetSessionInfo() const { return m_Session.get(); }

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
    SdkResult RegisterCallbackForTrackerStream(TrackerStreamCallback_t callback) override;
    SdkResult RegisterCallbackForSystemStream(SystemStreamCallback_t callback) override;
    SdkResult RegisterCallbackForDebuggingStream(DebuggingStreamCallback_t callback) override;
    SdkResult RegisterCallbackForErgonomicsStream(ErgonomicsStreamCallback_t callback) override;
    SdkResult RegisterCallbackForExtraDataStream(ExtraDataStreamCallback_t callback) override;
    SdkResult RegisterCallbackForStatisticsStream(StatisticsStreamCallback_t callback) override;
    SdkResult RegisterCallbackForGestureStream(GestureStreamCallback_t callback) override;
    SdkResult RegisterCallbackForRawSkeletonStream(RawSkeletonStreamCallback_t callback) override;
    SdkResult RegisterCallbackForRawDeviceDataStream(RawDeviceDataStreamCallback_t callback) override;

private:
    // Fills a host record through GetAvailableHostsFound (so a subclass that
    // reports another host reports it here too) and hands it to the callback.
    void ReportHost(void (*callback)(const KalvoHost*)) const;

    // The coordinate system the session was built from; the session refers to
    // it, so it lives exactly as long as the session.
    std::unique_ptr<::Math::CoordinateSystem::Settings> m_SessionCoordinateSystem;
    std::unique_ptr<Definitions::Session> m_Session;
    bool m_ServicesStarted = false;

    std::string m_SettingsLocation;
    bool m_SettingsLocationSet = false;

    OnConnectCallback_t m_OnConnect = nullptr;
    OnDisconnectCallback_t m_OnDisconnect = nullptr;
    SkeletonStreamCallback_t m_SkeletonStreamCallback = nullptr;
    LandscapeStreamCallback_t m_LandscapeStreamCallback = nullptr;
    TrackerStreamCallback_t m_TrackerStreamCallback = nullptr;
    RawDeviceDataStreamCallback_t m_RawDeviceDataStreamCallback = nullptr;
    ExtraDataStreamCallback_t m_ExtraDataStreamCallback = nullptr;
    ErgonomicsStreamCallback_t m_ErgonomicsStreamCallback = nullptr;
    DebuggingStreamCallback_t m_DebuggingStreamCallback = nullptr;
    StatisticsStreamCallback_t m_StatisticsStreamCallback = nullptr;
    SystemStreamCallback_t m_SystemStreamCallback = nullptr;
    GestureStreamCallback_t m_GestureStreamCallback = nullptr;
    RawSkeletonStreamCallback_t m_RawSkeletonStreamCallback = nullptr;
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
