#include "linux/CallPlace.h"

#include "linux/InitialExecTls.h"
#include "linux/PlatformThread.h"

namespace KalvoSDK
{
namespace PlatformSpecific
{
namespace
{
// Read by every export: initial-exec (InitialExecTls.h).
KALVO_INITIAL_EXEC_TLS thread_local uint32_t t_CallDepth = 0;
KALVO_INITIAL_EXEC_TLS thread_local uint32_t t_CallbackDepth = 0;
} // namespace

LibraryCallMark::LibraryCallMark() noexcept
{
    ++t_CallDepth;
}

LibraryCallMark::~LibraryCallMark()
{
    --t_CallDepth;
}

CallbackMark::CallbackMark() noexcept
{
    ++t_CallbackDepth;
}

CallbackMark::~CallbackMark()
{
    --t_CallbackDepth;
}

CallPlace WhereIsThisCall(bool insideItself) noexcept
{
    if (IsCurrentThreadALibraryThread())
    {
        return CallPlace::LibraryThread;
    }
    // The asking export's own mark is one.
    if (t_CallDepth > 1 || insideItself)
    {
        return CallPlace::InsideCall;
    }
    if (t_CallbackDepth != 0)
    {
        return CallPlace::Callback;
    }
    return CallPlace::Free;
}

const char* DescribeCallPlace(CallPlace place) noexcept
{
    switch (place)
    {
    case CallPlace::Free: return "on an application thread";
    case CallPlace::LibraryThread: return "on one of the library's own threads";
    case CallPlace::Callback: return "inside a callback of the library";
    case CallPlace::InsideCall: return "inside another call of the library";
    }
    return "in an unknown place";
}

uint32_t LibraryCallDepth() noexcept
{
    return t_CallDepth;
}
} // namespace PlatformSpecific
} // namespace KalvoSDK
