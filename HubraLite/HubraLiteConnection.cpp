#include "HubraLite/HubraLiteConnection.h"

#include <cmath>
#include <utility>

#include "HubraLite/Callbacks/HubraLiteCallbacks.h"
#include "HubraLite/Coordinator/CoordinatorService.h"
#include "HubraLite/Definitions/Version.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/SDKConversion/LandscapeConversion.h"
#include "HubraLite/SDKConversion/SDKConversion.h"
#include "HubraLite/SDKConversion/StreamConversion.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraLite/SkeletonSystem/SkeletonService.h"
#include "HubraLite/Telemetry/SharedLibraries.h"
#include "HubraLite/Users/UserSystem.h"
#include "SDKBase/Log.h"
#include "linux/PlatformSpecific.h"

namespace HubraLite
{
namespace
{
namespace CoordinateSystem = ::Math::CoordinateSystem;

// The public axis numbers 1 to 6 (index) as the converter's signed axis codes;
// index 0 is the invalid public value.
constexpr int32_t s_SignedAxisOfWrapper[] = {0, -3, -2, -1, 1, 2, 3};
// The public sides 0 to 2 (index) as the converter's handedness.
constexpr int32_t s_HandednessOfWrapper[] = {0, -1, 1};

template <size_t N>
bool LookUpWrapper(const int32_t (&table)[N], int64_t wrapper, int32_t& value)
{
    // Index 0 holds the invalid value and is never a valid input.
    if (wrapper < 1 || wrapper >= static_cast<int64_t>(N))
    {
        value = table[0];
        return false;
    }
    value = table[wrapper];
    return true;
}

// Makes the converter's settings from the application's coordinate-system
// request. Invalid values are passed on as 0.
CoordinateSystem::Settings SettingsFromRequest(const KalvoSDK::HubraConnection& connection)
{
    if (connection.IsCoordinateSystemVUH())
    {
        const CoordinateSystemVUH& request = connection.GetCoordinateSystemVUH();
        CoordinateSystem::Axis up = CoordinateSystem::Axis::None;
        CoordinateSystem::AxisView view = CoordinateSystem::AxisView::None;
        CoordinateSystem::Handedness handedness = CoordinateSystem::Handedness::Invalid;
        AxisPolarityFromWrapper(request.up, up);
        AxisViewFromWrapper(request.view, view);
        HandednessFromWrapper(request.handedness, handedness);
        return CoordinateSystem::Settings(up, view, handedness, request.unitScale);
    }

    const CoordinateSystemDirection& request = connection.GetCoordinateSystemDirection();
    CoordinateSystem::AxisDirection x = CoordinateSystem::AxisDirection::Invalid;
    CoordinateSystem::AxisDirection y = CoordinateSystem::AxisDirection::Invalid;
    CoordinateSystem::AxisDirection z = CoordinateSystem::AxisDirection::Invalid;
    AxisDirectionFromWrapper(request.x, x);
    AxisDirectionFromWrapper(request.y, y);
    AxisDirectionFromWrapper(request.z, z);
    return CoordinateSystem::Settings(x, y, z, request.unitScale);
}

// False when not one axis of the request is valid, as in a coordinate system
// left at its initialiser's defaults.
bool HasAnyValidAxis(const KalvoSDK::HubraConnection& connection)
{
    if (connection.IsCoordinateSystemVUH())
    {
        const CoordinateSystemVUH& request = connection.GetCoordinateSystemVUH();
        CoordinateSystem::Axis up = CoordinateSystem::Axis::None;
        CoordinateSystem::AxisView view = CoordinateSystem::AxisView::None;
        return AxisPolarityFromWrapper(request.up, up) || AxisViewFromWrapper(request.view, view);
    }
    const CoordinateSystemDirection& request = connection.GetCoordinateSystemDirection();
    CoordinateSystem::AxisDirection direction = CoordinateSystem::AxisDirection::Invalid;
    return AxisDirectionFromWrapper(request.x, direction) || AxisDirectionFromWrapper(request.y, direction) ||
           AxisDirectionFromWrapper(request.z, direction);
}

} // namespace

bool AxisDirectionFromWrapper(AxisDirection wrapper, CoordinateSystem::AxisDirection& direction)
{
    int32_t value = 0;
    const bool valid = LookUpWrapper(s_SignedAxisOfWrapper, static_cast<int64_t>(wrapper), value);
    direction = static_cast<CoordinateSystem::AxisDirection>(value);
    return valid;
}

bool AxisViewFromWrapper(AxisView wrapper, CoordinateSystem::AxisView& view)
{
    int32_t value = 0;
    const bool valid = LookUpWrapper(s_SignedAxisOfWrapper, static_cast<int64_t>(wrapper), value);
    view = static_cast<CoordinateSystem::AxisView>(value);
    return valid;
}

bool AxisPolarityFromWrapper(AxisPolarity wrapper, CoordinateSystem::Axis& axis)
{
    int32_t value = 0;
    const bool valid = LookUpWrapper(s_SignedAxisOfWrapper, static_cast<int64_t>(wrapper), value);
    axis = static_cast<CoordinateSystem::Axis>(value);
    return valid;
}

bool HandednessFromWrapper(Side wrapper, CoordinateSystem::Handedness& handedness)
{
    int32_t value = 0;
    const bool valid = LookUpWrapper(s_HandednessOfWrapper, static_cast<int64_t>(wrapper), value);
    handedness = static_cast<CoordinateSystem::Handedness>(value);
    return valid;
}

HubraLiteConnection::HubraLiteConnection()
    : HubraLiteConnection(EngineLifecycle::Uptime::OfTheMachine())
{
}

HubraLiteConnection::HubraLiteConnection(EngineLifecycle::Uptime uptime)
    : m_EngineLifecycle(&m_Streams, std::move(uptime), [this] { OnServicesStarted(); })
{
}

HubraLiteConnection::~HubraLiteConnection()
{
    // Before the stores the engine's threads deliver into go.
    StopServices();
}

SdkResult HubraLiteConnection::SetupSession()
{
    if (!IsCoordinateSystemGiven())
    {
        KalvoSDK::Log::Error("SetupSession", "No coordinate system was given; initialize one before connecting.");
        return SdkResult_NoSession;
    }
    if (Session() != nullptr)
    {
        KalvoSDK::Log::Error("SetupSession", "A session exists already.");
        return SdkResult_FunctionCalledAtWrongTime;
    }
    if (!HasAnyValidAxis(*this))
    {
        KalvoSDK::Log::Error("SetupSession",
                             "The coordinate system given has no valid axis (left at its defaults?); give the "
                             "application's axes before connecting.");
        return SdkResult_InvalidArgument;
    }
    const CoordinateSystem::Settings settings = SettingsFromRequest(*this);
    if (!settings.IsValid())
    {
        KalvoSDK::Log::Warn("SetupSession",
                            "The coordinate system given is not valid; positions and rotations pass unconverted.");
    }
    return m_EngineLifecycle.SetUpSession(settings, UsesWorldCoordinates());
}

bool HubraLiteConnection::StartServices()
{
    const LifecycleOwner owner(m_EngineLifecycle.GetLifetime());
    return StartEngine(owner);
}

bool HubraLiteConnection::StartEngine(const LifecycleOwner& owner)
{
    // Only the owner changes the state: a start from stopped forgets the info
    // records the application was handed in the last run.
    if (!m_EngineLifecycle.IsRunning())
    {
        m_Streams.Reset();
    }
    return m_EngineLifecycle.Start(owner);
}

void HubraLiteConnection::StopServices()
{
    m_EngineLifecycle.Stop();
}

void HubraLiteConnection::StopForGood()
{
    m_EngineLifecycle.StopForGood();
}

bool HubraLiteConnection::StopAtProcessEnd()
{
    return m_EngineLifecycle.StopAtProcessEnd();
}

bool HubraLiteConnection::TryGetSettingsLocation(std::string& location) const
{
    return m_EngineLifecycle.TryGetSettingsLocation(location);
}

SdkResult HubraLiteConnection::ConnectToHost(const KalvoHost& /*host*/)
{
    if (IsCallRefused("HubraSdk_ConnectToHost"))
    {
        return SdkResult_FunctionCalledAtWrongTime;
    }
    return Connect();
}

SdkResult HubraLiteConnection::Connect()
{
    {
        // This edition has no remote hosts: connecting starts the engine here.
        const LifecycleOwner owner(m_EngineLifecycle.GetLifetime());
        if (m_EngineLifecycle.IsStoppedForGood(owner))
        {
            return SdkResult_FunctionCalledAtWrongTime;
        }
        const SdkResult result = SetupSession();
        if (result != SdkResult_Success)
        {
            return result;
        }
        if (!StartEngine(owner))
        {
            // The line naming what failed is logged; nothing runs.
            return SdkResult_Error;
        }
    }
    // Outside the lifecycle lock; connecting, disconnecting and shutting down
    // are refused inside it.
    if (m_OnConnect.IsSet())
    {
        const KalvoSDK::Lifetime::CallbackScope scope(m_EngineLifecycle.GetLifetime());
        ReportHost(m_OnConnect);
    }
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::ConnectToPresetGRPC()
{
    if (IsCallRefused("HubraSdk_ConnectGRPC"))
    {
        return SdkResult_FunctionCalledAtWrongTime;
    }
    return Connect();
}

SdkResult HubraLiteConnection::Disconnect()
{
    if (IsCallRefused("HubraSdk_Disconnect"))
    {
        return SdkResult_FunctionCalledAtWrongTime;
    }
    StopServices();
    // Outside the lifecycle lock; connecting, disconnecting and shutting down
    // are refused inside it.
    if (m_OnDisconnect.IsSet())
    {
        const KalvoSDK::Lifetime::CallbackScope scope(m_EngineLifecycle.GetLifetime());
        ReportHost(m_OnDisconnect);
    }
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::GetIsConnectedToHubra(bool& connected)
{
    connected = m_EngineLifecycle.IsRunning();
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::GetVersionsAndCheckCompatibility(KalvoVersion& sdkVersion,
                                                               KalvoVersion& hostVersion,
                                                               bool& compatible)
{
    // The engine is part of this library, so both sides are the same version
    // and always compatible. (Leaving the outputs unwritten would hand the
    // caller back whatever its records held.)
    StringToCharPtr(s_EngineVersionText, sdkVersion.versionInfo, sizeof(sdkVersion.versionInfo));
    StringToCharPtr(s_EngineVersionText, hostVersion.versionInfo, sizeof(hostVersion.versionInfo));
    compatible = true;
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::GetSessionId(uint32_t& sessionId)
{
    sessionId = s_SessionID;
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::LookForHosts(uint32_t /*waitSeconds*/, bool /*loopbackOnly*/)
{
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::GetNumberOfAvailableHostsFound(uint32_t& count) const
{
    count = 1;
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::GetAvailableHostsFound(KalvoHost* hosts, uint32_t count) const
{
    if (count == 0)
    {
        KalvoSDK::Log::Error("GetAvailableHostsFound", "The host array must hold at least one host.");
        return SdkResult_InvalidArgument;
    }
    if (hosts == nullptr)
    {
        KalvoSDK::Log::Error("GetAvailableHostsFound", "No host array was given.");
        return SdkResult_NullPointer;
    }

    KalvoHost& host = hosts[0];
    KalvoHost_Init(&host);
    StringToCharPtr(s_LocalHostName, host.hostName, sizeof(host.hostName));
    StringToCharPtr(s_LocalHostAddress, host.ipAddress, sizeof(host.ipAddress));
    SDKConversion::VersionToWrapper(
        Definitions::Version(s_LocalHostVersionMajor, s_LocalHostVersionMinor, s_LocalHostVersionPatch),
        host.hubraVersion);
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::SetSettingsLocation(const char* directory)
{
    // The location is read by connect and disconnect: it changes only between
    // them.
    if (IsCallRefused("HubraSdk_SetSettingsLocation"))
    {
        return SdkResult_FunctionCalledAtWrongTime;
    }
    return m_EngineLifecycle.SetSettingsLocation("SetSettingsLocation", directory);
}

SdkResult HubraLiteConnection::SetLogLocation(const char* directory)
{
    if (directory == nullptr)
    {
        KalvoSDK::Log::Error("SetLogLocation", "No log directory was given.");
        return SdkResult_NullPointer;
    }
    if (!KalvoSDK::PlatformSpecific::IsPathValid(directory))
    {
        KalvoSDK::Log::Error("SetLogLocation", "The log directory {} is not a valid directory string.", directory);
        return SdkResult_InvalidArgument;
    }
    // The log writes its own line when it refuses: either the file log exists
    // already, or the directory lies under a home directory that is not known.
    if (KalvoSDK::Log::SetLogLocation(directory))
    {
        return SdkResult_Success;
    }
    return KalvoSDK::Log::IsLoggerInitialized() ? SdkResult_FunctionCalledAtWrongTime : SdkResult_InvalidArgument;
}

SdkResult HubraLiteConnection::RegisterCallbackForOnConnect(OnConnectCallback_t callback)
{
    m_OnConnect.Set(callback);
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::RegisterCallbackForOnDisconnect(OnDisconnectCallback_t callback)
{
    m_OnDisconnect.Set(callback);
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::RegisterCallbackForLandscapeStream(LandscapeStreamCallback_t callback)
{
    m_Streams.SetLandscapeCallback(callback);
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::RegisterCallbackForSkeletonStream(SkeletonStreamCallback_t callback)
{
    m_Streams.SetSkeletonCallback(callback);
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::RegisterCallbackForTrackerStream(TrackerStreamCallback_t /*callback*/)
{
    // This edition has no such stream: the registration is accepted and the
    // callback is never called, so nothing keeps it.
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::RegisterCallbackForSystemStream(SystemStreamCallback_t /*callback*/)
{
    // This edition has no such stream: the registration is accepted and the
    // callback is never called, so nothing keeps it.
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::RegisterCallbackForDebuggingStream(DebuggingStreamCallback_t /*callback*/)
{
    // This edition has no such stream: the registration is accepted and the
    // callback is never called, so nothing keeps it.
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::RegisterCallbackForErgonomicsStream(ErgonomicsStreamCallback_t callback)
{
    m_Streams.SetErgonomicsCallback(callback);
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::RegisterCallbackForExtraDataStream(ExtraDataStreamCallback_t callback)
{
    m_Streams.SetExtraDataCallback(callback);
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::RegisterCallbackForStatisticsStream(StatisticsStreamCallback_t /*callback*/)
{
    // This edition has no such stream: the registration is accepted and the
    // callback is never called, so nothing keeps it.
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::RegisterCallbackForGestureStream(GestureStreamCallback_t callback)
{
    m_Streams.SetGestureCallback(callback);
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::RegisterCallbackForRawSkeletonStream(RawSkeletonStreamCallback_t callback)
{
    m_Streams.SetRawSkeletonCallback(callback);
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::RegisterCallbackForRawDeviceDataStream(RawDeviceDataStreamCallback_t callback)
{
    m_Streams.SetRawDeviceDataCallback(callback);
    return SdkResult_Success;
}

void HubraLiteConnection::ReportHost(
    const KalvoSDK::PlatformSpecific::ApplicationCallback<OnConnectCallback_t>& callback) const
{
    KalvoHost host;
    KalvoHost_Init(&host);
    GetAvailableHostsFound(&host, 1);
    callback.Call(&host);
}
} // namespace HubraLite

namespace KalvoSDK
{
std::unique_ptr<HubraConnection> CreateIntegratedConnection()
{
    return std::make_unique<HubraLite::HubraLiteConnection>();
}

void SetUpSharedLibraries() noexcept
{
    (void)HubraLite::Telemetry::SetUpSharedLibrariesOnce();
}
} // namespace KalvoSDK
