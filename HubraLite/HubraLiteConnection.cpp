#include "HubraLite/HubraLiteConnection.h"

#include "HubraLite/Definitions/Version.h"
#include "HubraLite/SDKConversion/SDKConversion.h"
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

HubraLiteConnection::HubraLiteConnection() = default;

HubraLiteConnection::~HubraLiteConnection()
{
    StopServices();
}

SdkResult HubraLiteConnection::SetupSession()
{
    if (!IsCoordinateSystemGiven())
    {
        KalvoSDK::Log::Error("SetupSession", "No coordinate system was given; initialize one before connecting.");
        return SdkResult_NoSession;
    }
    if (m_Session != nullptr)
    {
        KalvoSDK::Log::Error("SetupSession", "A session exists already.");
        return SdkResult_FunctionCalledAtWrongTime;
    }

    const CoordinateSystem::Settings settings = SettingsFromRequest(*this);
    if (!settings.IsValid())
    {
        KalvoSDK::Log::Warn("SetupSession",
                            "The coordinate system given is not valid; positions and rotations pass unconverted.");
    }
    m_SessionCoordinateSystem = std::make_unique<CoordinateSystem::Settings>(settings);
    m_Session = std::make_unique<Definitions::Session>(m_SessionCoordinateSystem.get(), UsesWorldCoordinates());
    return SdkResult_Success;
}

void HubraLiteConnection::StartServices()
{
    if (m_ServicesStarted)
    {
        return;
    }
    KalvoSDK::Log::Info("StartServices", "Starting up Hubra Integrated...");
    KalvoSDK::Log::Warn("StartServices", "Make sure to shut down all other instances of Hubra Integrated or KALVO Hubra.");

    // The engine services are created, wired and started here, in their start
    // order, once they exist.

    m_ServicesStarted = true;
}

void HubraLiteConnection::StopServices()
{
    if (!m_ServicesStarted)
    {
        return;
    }

    // The engine services are stopped (joined), the engine settings saved and
    // the services deleted here, in their stop order, once they exist.

    m_Session.reset();
    m_SessionCoordinateSystem.reset();
    m_ServicesStarted = false;
}

bool HubraLiteConnection::TryGetSettingsLocation(std::string& location) const
{
    if (!m_SettingsLocationSet)
    {
        return false;
    }
    location = m_SettingsLocation;
    return true;
}

SdkResult HubraLiteConnection::ConnectToHost(const KalvoHost& /*host*/)
{
    // This edition has no remote hosts: connecting starts the engine here.
    const SdkResult result = SetupSession();
    if (result != SdkResult_Success)
    {
        return result;
    }
    StartServices();
    if (m_OnConnect != nullptr)
    {
        ReportHost(m_OnConnect);
    }
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::ConnectToPresetGRPC()
{
    KalvoHost host;
    KalvoHost_Init(&host);
    return ConnectToHost(host);
}

SdkResult HubraLiteConnection::Disconnect()
{
    StopServices();
    if (m_OnDisconnect != nullptr)
    {
        ReportHost(m_OnDisconnect);
    }
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::GetIsConnectedToHubra(bool& connected)
{
    connected = m_Session != nullptr;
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
    sessionId = 1;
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
    if (m_ServicesStarted)
    {
        KalvoSDK::Log::Error("SetSettingsLocation", "The settings location cannot change while the services run.");
        return SdkResult_FunctionCalledAtWrongTime;
    }
    if (directory == nullptr)
    {
        KalvoSDK::Log::Error("SetSettingsLocation", "No settings directory was given.");
        return SdkResult_NullPointer;
    }
    if (!KalvoSDK::PlatformSpecific::IsPathValid(directory))
    {
        KalvoSDK::Log::Error("SetSettingsLocation", "The settings directory {} is not a valid directory string.",
                             directory);
        return SdkResult_InvalidArgument;
    }
    const std::string resolved = KalvoSDK::PlatformSpecific::ResolveHomeDirectory(directory);
    if (resolved.empty())
    {
        KalvoSDK::Log::Error("SetSettingsLocation", "The settings directory {} cannot be used: no home directory is known.",
                             directory);
        return SdkResult_InvalidArgument;
    }

    m_SettingsLocation = resolved;
    m_SettingsLocationSet = true;
    return SdkResult_Success;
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
    m_OnConnect = callback;
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::RegisterCallbackForOnDisconnect(OnDisconnectCallback_t callback)
{
    m_OnDisconnect = callback;
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::RegisterCallbackForLandscapeStream(LandscapeStreamCallback_t callback)
{
    m_LandscapeStreamCallback = callback;
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::RegisterCallbackForSkeletonStream(SkeletonStreamCallback_t callback)
{
    m_SkeletonStreamCallback = callback;
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::RegisterCallbackForTrackerStream(TrackerStreamCallback_t callback)
{
    m_TrackerStreamCallback = callback;
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::RegisterCallbackForSystemStream(SystemStreamCallback_t callback)
{
    m_SystemStreamCallback = callback;
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::RegisterCallbackForDebuggingStream(DebuggingStreamCallback_t callback)
{
    m_DebuggingStreamCallback = callback;
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::RegisterCallbackForErgonomicsStream(ErgonomicsStreamCallback_t callback)
{
    m_ErgonomicsStreamCallback = callback;
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::RegisterCallbackForExtraDataStream(ExtraDataStreamCallback_t callback)
{
    m_ExtraDataStreamCallback = callback;
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::RegisterCallbackForStatisticsStream(StatisticsStreamCallback_t callback)
{
    m_StatisticsStreamCallback = callback;
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::RegisterCallbackForGestureStream(GestureStreamCallback_t callback)
{
    m_GestureStreamCallback = callback;
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::RegisterCallbackForRawSkeletonStream(RawSkeletonStreamCallback_t callback)
{
    m_RawSkeletonStreamCallback = callback;
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::RegisterCallbackForRawDeviceDataStream(RawDeviceDataStreamCallback_t callback)
{
    m_RawDeviceDataStreamCallback = callback;
    return SdkResult_Success;
}

void HubraLiteConnection::ReportHost(void (*callback)(const KalvoHost*)) const
{
    KalvoHost host;
    KalvoHost_Init(&host);
    GetAvailableHostsFound(&host, 1);
    callback(&host);
}
} // namespace HubraLite

namespace KalvoSDK
{
std::unique_ptr<HubraConnection> CreateIntegratedConnection()
{
    return std::make_unique<HubraLite::HubraLiteConnection>();
}
} // namespace KalvoSDK
