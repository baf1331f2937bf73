#include "linux/CallPlace.h"

#include "linux/PlatformThread.h"

namespace KalvoSDK
{
namespace PlatformSpecific
{
namespace
{
thread_local uint32_t t_CallDepth = 0;
thread_local uint32_t t_CallbackDepth = 0;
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

namespace
{
// The service whose thread the calling thread is, and how many places where
// nothing may wait it is inside.
thread_local ServiceThread t_ServiceThread = ServiceThread::None;
thread_local uint32_t t_NoWaitDepth = 0;

constexpr uint32_t Bits(ServiceThread kind)
{
    return static_cast<uint32_t>(kind);
}

// The service threads a service may wait for (its commands wait for theirs).
uint32_t AwaitedBy(ServiceThread service)
{
    switch (service)
    {
    case ServiceThread::Calibration: return Bits(ServiceThread::Devices);
    case ServiceThread::InterHubra: return Bits(ServiceThread::Devices) | Bits(ServiceThread::Calibration);
    default: return 0;
    }
}
} // namespace

ServiceThread ServiceThreadNamed(std::string_view name) noexcept
{
    static constexpr struct
    {
        std::string_view name;
        ServiceThread kind;
    } s_Services[] = {
        {"Callbacks", ServiceThread::Callbacks},     {"SkeletonService", ServiceThread::Skeletons},
        {"Coordinator", ServiceThread::Coordinator}, {"Devices", ServiceThread::Devices},
        {"Gestures", ServiceThread::Gestures},       {"Calibration", ServiceThread::Calibration},
        {"Telemetry", ServiceThread::Telemetry},     {"InterHubra", ServiceThread::InterHubra},
    };
    for (const auto& service : s_Services)
    {
        if (service.name == name)
        {
            return service.kind;
        }
    }
    return ServiceThread::None;
}

ServiceThreadMark::ServiceThreadMark(ServiceThread kind) noexcept
    : m_Outer(t_ServiceThread)
{
    t_ServiceThread = kind;
}

ServiceThreadMark::~ServiceThreadMark()
{
    t_ServiceThread = m_Outer;
}

NoWaitMark::NoWaitMark() noexcept
{
    ++t_NoWaitDepth;
}

NoWaitMark::~NoWaitMark()
{
    --t_NoWaitDepth;
}

WaitPlace WhereIsThisWait(ServiceThread awaited, bool insideItsStartOrStop) noexcept
{
    if (t_NoWaitDepth != 0)
    {
        return WaitPlace::WhereNothingWaits;
    }
    if (insideItsStartOrStop)
    {
        return WaitPlace::InsideItsStartOrStop;
    }
    if (!IsCurrentThreadALibraryThread())
    {
        return WaitPlace::Free;
    }
    const ServiceThread self = t_ServiceThread;
    if (self == ServiceThread::None)
    {
        // A device, network or computation thread: services wait for those.
        return WaitPlace::OnAThreadItWaitsFor;
    }
    if (self == awaited)
    {
        return WaitPlace::OnTheAwaitedThread;
    }
    if ((AwaitedBy(awaited) & Bits(self)) != 0)
    {
        return WaitPlace::OnAThreadItWaitsFor;
    }
    return WaitPlace::Free;
}

const char* DescribeWaitPlace(WaitPlace place) noexcept
{
    switch (place)
    {
    case WaitPlace::Free: return "where it may wait";
    case WaitPlace::OnTheAwaitedThread: return "on the thread it waits for";
    case WaitPlace::OnAThreadItWaitsFor: return "on a thread that the thread it waits for may wait for";
    case WaitPlace::WhereNothingWaits: return "inside a callback or lock where nothing may wait";
    case WaitPlace::InsideItsStartOrStop: return "inside the start or stop of the part it waits for";
    }
    return "in an unknown place";
}
} // namespace PlatformSpecific
} // namespace KalvoSDK
