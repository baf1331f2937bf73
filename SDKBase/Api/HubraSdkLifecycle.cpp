// The process-wide connection, the shared road of every exported function into
// the library, and the exports of the lifecycle, session, host, callback and
// timestamp families.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "HubraSdk.h"
#include "SDKBase/Api/ApiDispatch.h"
#include "SDKBase/Api/ComponentLifecycle.h"
#include "SDKBase/HubraConnection.h"
#include "SDKBase/Log.h"
#include "SDKBase/TimestampPacking.h"
#include "linux/ForkedChild.h"
#include "linux/PlatformSpecific.h"
#include "linux/PlatformThread.h"

namespace KalvoSDK
{
namespace Api
{
namespace
{
// Connections taken out of the process-wide slot while the process ends, kept
// (reachable) rather than destroyed: another thread of the application may
// still be inside a call of one, or the process ended on one of its threads
// (destroying it would join the calling thread). At most one per process in
// practice (a HubraSdk_ShutDown or an Initialize racing the stop hand theirs
// here too). Constant-initialised atomics: never destroyed.
std::atomic<HubraConnection*> s_ConnectionsKeptAtProcessEnd[4] = {};

// Set once the library's stop at the end of the process has begun, on the
// first thread that reaches it; never cleared. Read by every Initialize on
// any thread (constant-initialised and never destroyed in effect: an atomic
// flag has nothing to destroy).
std::atomic<bool> s_StoppedAtProcessEnd{false};
} // namespace

ProcessConnection s_HubraConnection;

namespace
{
void KeepForTheProcessEnd(HubraConnection* connection) noexcept
{
    for (std::atomic<HubraConnection*>& kept : s_ConnectionsKeptAtProcessEnd)
    {
        HubraConnection* empty = nullptr;
        if (connection == nullptr || kept.compare_exchange_strong(empty, connection))
        {
            return;
        }
    }
}

// Deletes a connection HubraSdk_ShutDown took out of the slot, unless the
// library's stop at the end of the process has begun: that stop may have read
// the slot before and be stopping the connection now, so it is kept.
void DeleteUnlessTheProcessIsEnding(HubraConnection* connection)
{
    if (s_StoppedAtProcessEnd.load())
    {
        KeepForTheProcessEnd(connection);
        return;
    }
    delete connection;
}

// Stops the connection still set when the process ends, with the engine's
// effect of HubraSdk_ShutDown (its threads joined, the settings written),
// and takes it out of the slot: later calls find no connection. It is kept,
// never destroyed: another thread of the application may be inside a call
// that read it (a request, a connect, a disconnect), and the stop waits only
// for what uses the engine. On an application thread it stops for good (no
// later connect starts it again); when the process ends on an engine thread
// (exit() inside a callback), the connection stops what it can without that
// thread.
void StopConnectionAtProcessEnd()
{
    HubraConnection* const connection = s_HubraConnection.get();
    if (connection == nullptr)
    {
        return;
    }
    if (!connection->StopAtProcessEnd())
    {
        // The engine's threads end before the pointer they may read changes.
        connection->StopForGood();
    }
    KeepForTheProcessEnd(s_HubraConnection.TakeOut());
}

// The library's stop at the end of the process: the connection, then the
// components; once per process, by the first thread that ends it (see
// PlatformSpecific::ProcessEndStop). Nothing thrown leaves an exit handler.
void StopAllAtProcessEnd() noexcept
{
    // A child of fork() made while the library was in use: what runs is the
    // parent's, and nothing of it is joined or freed here.
    if (PlatformSpecific::IsForkedChild())
    {
        return;
    }
    // From here on nothing is initialised again: whatever an exit handler that
    // runs after this one started would run on unstopped.
    s_StoppedAtProcessEnd.store(true);
    const PlatformSpecific::ProcessEndStop stop;
    if (!stop.Runs())
    {
        // A second exit() while another thread stops the library: on a
        // thread of the library's own (which that stop may be joining) it
        // goes on at once, elsewhere once the part running there is over.
        if (!PlatformSpecific::IsCurrentThreadALibraryThread())
        {
            stop.WaitForTheFirst();
        }
        return;
    }
    try
    {
        StopConnectionAtProcessEnd();
    }
    catch (...)
    {
        // Its step logged what it could; the components are stopped all the
        // same.
    }
    ComponentLifecycle::StopAllAtProcessEnd();
}
} // namespace

void ArrangeStopAtProcessEnd()
{
    // The shared libraries first: had one of them registered its own
    // clean-up after this, exit() would run it before the library's stop.
    static const bool s_Arranged = (SetUpSharedLibraries(), std::atexit(&StopAllAtProcessEnd) == 0);
    (void)s_Arranged;
}

bool IsRefusedAtProcessEnd(std::string_view tag) noexcept
{
    if (!s_StoppedAtProcessEnd.load())
    {
        return false;
    }
    try
    {
        Log::Error(tag, "The process is ending and the library has stopped: nothing is initialized any more.");
    }
    catch (...)
    {
    }
    return true;
}

void InstallConnection(std::unique_ptr<HubraConnection> connection)
{
    ArrangeStopAtProcessEnd();
    s_HubraConnection.Install(std::move(connection));
}

namespace Detail
{
void LogNotInitialized(std::string_view tag, const char* text) noexcept
{
    try
    {
        Log::Error(tag, std::string_view(text != nullptr ? text : ""));
    }
    catch (...)
    {
    }
}

void LogNullPointer(std::string_view tag) noexcept
{
    try
    {
        Log::Error(tag, "A required pointer argument is null.");
    }
    catch (...)
    {
    }
}

void LogException(std::string_view tag, const char* what) noexcept
{
    try
    {
        if (what != nullptr)
        {
            Log::Error(tag, "Unexpected exception: {}", what);
        }
        else
        {
            Log::Error(tag, "Unexpected exception of unknown type.");
        }
    }
    catch (...)
    {
    }
}
} // namespace Detail
} // namespace Api
} // namespace KalvoSDK

using KalvoSDK::HubraConnection;
using KalvoSDK::Api::Array;
using KalvoSDK::Api::Dispatch;
using KalvoSDK::Api::Forward;
using KalvoSDK::Api::ForwardChecked;
using KalvoSDK::Api::ForwardToOutput;
using KalvoSDK::Api::InstallConnection;
using KalvoSDK::Api::RawValue;
using KalvoSDK::Api::s_HubraConnection;

// Lifecycle, session and configuration ----------------------------------------

HUBRASDK_API SdkResult HubraSdk_InitializeIntegrated(void)
{
    return Dispatch(__func__, []() {
        constexpr const char* tag = "HubraSdk_InitializeIntegrated";
        if (KalvoSDK::Api::IsRefusedAtProcessEnd(tag))
        {
            return SdkResult_FunctionCalledAtWrongTime;
        }
        if (s_HubraConnection != nullptr)
        {
            KalvoSDK::Log::Error(tag,
                                 "The SDK is initialized already; call HubraSdk_ShutDown before initializing again.");
            return SdkResult_FunctionCalledAtWrongTime;
        }
        std::unique_ptr<HubraConnection> connection = KalvoSDK::CreateIntegratedConnection();
        if (connection == nullptr)
        {
            KalvoSDK::Log::Error(tag, "The integrated connection could not be created.");
            return SdkResult_Error;
        }
        connection->SetSessionType(SessionType_SdkClient);
        InstallConnection(std::move(connection));
        if (KalvoSDK::Api::IsRefusedAtProcessEnd(tag))
        {
            // The stop began meanwhile and may not have seen it: nothing of
            // it has started; it is kept as the stop keeps its own (the stop
            // may have read it).
            KalvoSDK::Api::KeepForTheProcessEnd(s_HubraConnection.TakeOut());
            return SdkResult_FunctionCalledAtWrongTime;
        }
        return SdkResult_Success;
    });
}

HUBRASDK_API SdkResult HubraSdk_InitializeHubra(void)
{
    return Dispatch(__func__, []() {
        constexpr const char* tag = "HubraSdk_InitializeHubra";
        if (s_HubraConnection != nullptr)
        {
            KalvoSDK::Log::Error(tag,
                                 "The SDK is initialized already; call HubraSdk_ShutDown before initializing again.");
            return SdkResult_FunctionCalledAtWrongTime;
        }
        KalvoSDK::Log::Error(tag,
                             "This edition has no connection to a separate host; use HubraSdk_InitializeIntegrated.");
        return SdkResult_InvalidArgument;
    });
}

HUBRASDK_API SdkResult HubraSdk_ShutDown(void)
{
    return Dispatch(__func__, [](HubraConnection& current) {
        // A callback on an engine thread cannot wait for that thread to end,
        // nor a call inside another one free the connection under it.
        if (current.IsCallRefused("HubraSdk_ShutDown"))
        {
            return SdkResult_FunctionCalledAtWrongTime;
        }
        // The engine's threads (whose callbacks may call in) end first; then
        // the process-wide pointer is cleared, so that calls made while the
        // connection is being destroyed find no connection.
        current.StopEngine();
        KalvoSDK::Api::DeleteUnlessTheProcessIsEnding(s_HubraConnection.TakeOut());
        return SdkResult_Success;
    });
}

HUBRASDK_API SdkResult HubraSdk_WasDllBuiltInDebugConfiguration(bool* p_WasBuiltInDebug)
{
    return Dispatch(
        __func__,
        [&]() {
            *p_WasBuiltInDebug = false;
            return SdkResult_Success;
        },
        p_WasBuiltInDebug);
}

HUBRASDK_API SdkResult HubraSdk_SetSessionType(SessionType p_SessionType)
{
    return Dispatch(__func__,
                    [&](HubraConnection& connection) { return connection.SetSessionType(RawValue(p_SessionType)); });
}

HUBRASDK_API SdkResult HubraSdk_SetSessionTypeID(uint32_t p_SessionTypeId, const char* p_SessionTypeName)
{
    return ForwardChecked<&HubraConnection::SetSessionTypeID>(__func__, p_SessionTypeName, p_SessionTypeId, p_SessionTypeName);
}

HUBRASDK_API SdkResult HubraSdk_SetSettingsLocation(const char* p_Directory)
{
    return ForwardChecked<&HubraConnection::SetSettingsLocation>(__func__, p_Directory, p_Directory);
}

HUBRASDK_API SdkResult HubraSdk_SetLogLocation(const char* p_Directory)
{
    return ForwardChecked<&HubraConnection::SetLogLocation>(__func__, p_Directory, p_Directory);
}

HUBRASDK_API SdkResult HubraSdk_InitializeCoordinateSystemWithVUH(CoordinateSystemVUH p_CoordinateSystem,
                                                                  bool p_UseWorldCoordinates)
{
    return Dispatch(__func__, [&](HubraConnection& connection) {
        return connection.SetCoordinateSystem(p_CoordinateSystem, p_UseWorldCoordinates);
    });
}

HUBRASDK_API SdkResult HubraSdk_InitializeCoordinateSystemWithDirection(CoordinateSystemDirection p_CoordinateSystem,
                                                                        bool p_UseWorldCoordinates)
{
    return Dispatch(__func__, [&](HubraConnection& connection) {
        return connection.SetCoordinateSystem(p_CoordinateSystem, p_UseWorldCoordinates);
    });
}

HUBRASDK_API SdkResult HubraSdk_GetSessionId(uint32_t* p_SessionId)
{
    return ForwardToOutput<&HubraConnection::GetSessionId>(__func__, p_SessionId);
}

HUBRASDK_API SdkResult HubraSdk_GetVersionsAndCheckCompatibility(KalvoVersion* p_SdkVersion,
                                                                 KalvoVersion* p_HubraVersion,
                                                                 bool* p_AreCompatible)
{
    return Dispatch(
        __func__,
        [&](HubraConnection& connection) {
            return connection.GetVersionsAndCheckCompatibility(*p_SdkVersion, *p_HubraVersion, *p_AreCompatible);
        },
        p_SdkVersion, p_HubraVersion, p_AreCompatible);
}

HUBRASDK_API SdkResult HubraSdk_UpdateHubra(bool p_ForceUpdate, UpdateHubraResponse* p_Response)
{
    return ForwardToOutput<&HubraConnection::UpdateHubra>(__func__, p_Response, p_ForceUpdate);
}

// Hosts and connection --------------------------------------------------------

HUBRASDK_API SdkResult HubraSdk_LookForHosts(uint32_t p_WaitSeconds, bool p_LoopbackOnly)
{
    return Dispatch(__func__, [&](HubraConnection& connection) {
        if (connection.IsLookingForHosts())
        {
            KalvoSDK::Log::Error("HubraSdk_LookForHosts", "A search for hosts is running already.");
            return SdkResult_FunctionCalledAtWrongTime;
        }
        return connection.LookForHosts(p_WaitSeconds, p_LoopbackOnly);
    });
}

HUBRASDK_API SdkResult HubraSdk_GetNumberOfAvailableHostsFound(uint32_t* p_NumberOfHosts)
{
    return ForwardToOutput<&HubraConnection::GetNumberOfAvailableHostsFound>(__func__, p_NumberOfHosts);
}

HUBRASDK_API SdkResult HubraSdk_GetAvailableHostsFound(KalvoHost* p_Hosts, uint32_t p_NumberOfHosts)
{
    return ForwardChecked<&HubraConnection::GetAvailableHostsFound>(__func__, Array(p_Hosts, p_NumberOfHosts), p_Hosts, p_NumberOfHosts);
}

HUBRASDK_API SdkResult HubraSdk_GetIsConnectedToHubra(bool* p_IsConnected)
{
    return ForwardToOutput<&HubraConnection::GetIsConnectedToHubra>(__func__, p_IsConnected);
}

HUBRASDK_API SdkResult HubraSdk_ConnectGRPC(void)
{
    return Forward<&HubraConnection::ConnectToPresetGRPC>(__func__);
}

HUBRASDK_API SdkResult HubraSdk_ConnectToHost(KalvoHost p_Host)
{
    return Forward<&HubraConnection::ConnectToHost>(__func__, p_Host);
}

HUBRASDK_API SdkResult HubraSdk_Disconnect(void)
{
    return Forward<&HubraConnection::Disconnect>(__func__);
}

// Callback registration -------------------------------------------------------

HUBRASDK_API SdkResult HubraSdk_RegisterCallbackForOnConnect(OnConnectCallback_t p_Callback)
{
    return Forward<&HubraConnection::RegisterCallbackForOnConnect>(__func__, p_Callback);
}

HUBRASDK_API SdkResult HubraSdk_RegisterCallbackForOnDisconnect(OnDisconnectCallback_t p_Callback)
{
    return Forward<&HubraConnection::RegisterCallbackForOnDisconnect>(__func__, p_Callback);
}

HUBRASDK_API SdkResult HubraSdk_RegisterCallbackForOnLog(OnLogCallback_t p_Callback)
{
    return Dispatch(__func__, [&]() {
        KalvoSDK::Log::RegisterCallback(reinterpret_cast<void*>(p_Callback));
        return SdkResult_Success;
    });
}

HUBRASDK_API SdkResult HubraSdk_RegisterCallbackForLandscapeStream(LandscapeStreamCallback_t p_Callback)
{
    return Forward<&HubraConnection::RegisterCallbackForLandscapeStream>(__func__, p_Callback);
}

HUBRASDK_API SdkResult HubraSdk_RegisterCallbackForSkeletonStream(SkeletonStreamCallback_t p_Callback)
{
    return Forward<&HubraConnection::RegisterCallbackForSkeletonStream>(__func__, p_Callback);
}

HUBRASDK_API SdkResult HubraSdk_RegisterCallbackForRawSkeletonStream(RawSkeletonStreamCallback_t p_Callback)
{
    return Forward<&HubraConnection::RegisterCallbackForRawSkeletonStream>(__func__, p_Callback);
}

HUBRASDK_API SdkResult HubraSdk_RegisterCallbackForTrackerStream(TrackerStreamCallback_t p_Callback)
{
    return Forward<&HubraConnection::RegisterCallbackForTrackerStream>(__func__, p_Callback);
}

HUBRASDK_API SdkResult HubraSdk_RegisterCallbackForSystemStream(SystemStreamCallback_t p_Callback)
{
    return Forward<&HubraConnection::RegisterCallbackForSystemStream>(__func__, p_Callback);
}

HUBRASDK_API SdkResult HubraSdk_RegisterCallbackForErgonomicsStream(ErgonomicsStreamCallback_t p_Callback)
{
    return Forward<&HubraConnection::RegisterCallbackForErgonomicsStream>(__func__, p_Callback);
}

HUBRASDK_API SdkResult HubraSdk_RegisterCallbackForGestureStream(GestureStreamCallback_t p_Callback)
{
    return Forward<&HubraConnection::RegisterCallbackForGestureStream>(__func__, p_Callback);
}

HUBRASDK_API SdkResult HubraSdk_RegisterCallbackForExtraDataStream(ExtraDataStreamCallback_t p_Callback)
{
    return Forward<&HubraConnection::RegisterCallbackForExtraDataStream>(__func__, p_Callback);
}

HUBRASDK_API SdkResult HubraSdk_RegisterCallbackForRawDeviceDataStream(RawDeviceDataStreamCallback_t p_Callback)
{
    return Forward<&HubraConnection::RegisterCallbackForRawDeviceDataStream>(__func__, p_Callback);
}

HUBRASDK_API SdkResult HubraSdk_RegisterCallbackForDebuggingStream(DebuggingStreamCallback_t p_Callback)
{
    return Forward<&HubraConnection::RegisterCallbackForDebuggingStream>(__func__, p_Callback);
}

HUBRASDK_API SdkResult HubraSdk_RegisterCallbackForStatisticsStream(StatisticsStreamCallback_t p_Callback)
{
    return Forward<&HubraConnection::RegisterCallbackForStatisticsStream>(__func__, p_Callback);
}

// Timestamps ------------------------------------------------------------------

HUBRASDK_API SdkResult HubraSdk_GetTimestampInfo(KalvoTimestamp p_Timestamp, KalvoTimestampInfo* p_Info)
{
    return Dispatch(
        __func__,
        [&]() {
            *p_Info = KalvoSDK::UnpackTimestamp(p_Timestamp);
            return SdkResult_Success;
        },
        p_Info);
}

HUBRASDK_API SdkResult HubraSdk_SetTimestampInfo(KalvoTimestamp* p_Timestamp, KalvoTimestampInfo p_Info)
{
    return Dispatch(
        __func__,
        [&]() {
            bool outOfRange = false;
            *p_Timestamp = KalvoSDK::PackTimestamp(p_Info, outOfRange);
            if (outOfRange)
            {
                KalvoSDK::Log::Error("HubraSdk_SetTimestampInfo",
                                     "A timestamp field was out of range and has been saturated: {}-{}-{} {}:{}:{}.{}",
                                     p_Info.year, p_Info.month, p_Info.day, p_Info.hour, p_Info.minute, p_Info.second,
                                     p_Info.fraction);
                return SdkResult_InvalidArgument;
            }
            return SdkResult_Success;
        },
        p_Timestamp);
}

HUBRASDK_API SdkResult HubraSdk_UseTimecodeTimestamps(bool p_UseTimecode)
{
    return Forward<&HubraConnection::UseTimecodeTimestamps>(__func__, p_UseTimecode);
}

HUBRASDK_API SdkResult HubraSdk_IsUsingTimecodeTimestamps(bool* p_UsingTimecode)
{
    return ForwardToOutput<&HubraConnection::IsUsingTimecodeTimestamps>(__func__, p_UsingTimecode);
}
