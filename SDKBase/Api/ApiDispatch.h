#pragma once

#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>
#include <type_traits>

#include "SDKBase/HubraConnection.h"
#include "SDKBase/Records/RecordValues.h"

namespace KalvoSDK
{
namespace Api
{
// The process-wide connection behind every exported function; null until
// HubraSdk_InitializeIntegrated. Read without a lock: the application creates
// and releases it while no other call into the library runs.
extern std::unique_ptr<HubraConnection> s_HubraConnection;

// Makes the connection the process-wide one and makes sure that a connection
// still set when the process ends or the library is unloaded is destroyed,
// exactly as by HubraSdk_ShutDown. The caller has checked that none is set.
void InstallConnection(std::unique_ptr<HubraConnection> connection);

// An array argument with its element count: it may be null when the count is 0,
// since nothing is then read or written through it.
struct ArrayArgument
{
    const void* data;
    uint32_t count;
};

inline ArrayArgument Array(const void* data, uint32_t count)
{
    return ArrayArgument{data, count};
}

// The number a caller passed for an enumeration.
template <typename Enum>
int32_t RawValue(const Enum& value) noexcept
{
    return HubraLite::EnumNumber(value);
}

namespace Detail
{
inline bool IsMissing(const void* pointer)
{
    return pointer == nullptr;
}

inline bool IsMissing(const ArrayArgument& array)
{
    return array.data == nullptr && array.count != 0;
}

// One log line each; they never throw.
void LogNotInitialized(std::string_view tag) noexcept;
void LogNullPointer(std::string_view tag) noexcept;
void LogException(std::string_view tag, const char* what) noexcept;

// True, with one log line, when a required argument is missing.
template <typename... Required>
bool IsAnyMissing(std::string_view tag, const Required&... required) noexcept
{
    if ((IsMissing(required) || ...))
    {
        LogNullPointer(tag);
        return true;
    }
    return false;
}
} // namespace Detail

// The one road of every exported function into the library.
//
// With a body that takes the connection: returns SdkResult_SdkNotInitialized
// when no connection exists, without calling the body. A body that takes
// nothing runs without a connection.
// Then: returns SdkResult_NullPointer when one of the required pointers (or a
// non-empty Array) is null, without calling the body. Otherwise returns the
// body's result. An exception that leaves the body is logged and turned into
// SdkResult_Error; none leaves this function.
//
// Each failure found here logs one line with the tag (the export's name).
template <typename Body, typename... Required>
SdkResult Dispatch(std::string_view tag, Body&& body, const Required&... required) noexcept
{
    constexpr bool needsConnection = std::is_invocable_v<Body&, HubraConnection&>;
    static_assert(needsConnection || std::is_invocable_v<Body&>, "the body takes the connection or nothing");
    try
    {
        if constexpr (needsConnection)
        {
            HubraConnection* connection = s_HubraConnection.get();
            if (connection == nullptr)
            {
                Detail::LogNotInitialized(tag);
                return SdkResult_SdkNotInitialized;
            }
            if (Detail::IsAnyMissing(tag, required...))
            {
                return SdkResult_NullPointer;
            }
            return static_cast<SdkResult>(body(*connection));
        }
        else
        {
            if (Detail::IsAnyMissing(tag, required...))
            {
                return SdkResult_NullPointer;
            }
            return static_cast<SdkResult>(body());
        }
    }
    catch (const std::exception& exception)
    {
        Detail::LogException(tag, exception.what());
    }
    catch (...)
    {
        Detail::LogException(tag, nullptr);
    }
    return SdkResult_Error;
}
} // namespace Api
} // namespace KalvoSDK
