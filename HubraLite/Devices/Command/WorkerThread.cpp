#include "HubraLite/Devices/Command/WorkerThread.h"

#include <system_error>
#include <utility>

#include "HubraLite/Devices/InstalledFunction.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Devices
{
namespace Command
{
namespace
{
InstalledFunction<WorkerThreadFactory>& GetInstalledFactory()
{
    static InstalledFunction<WorkerThreadFactory> s_Installed;
    return s_Installed;
}
} // namespace

void SetWorkerThreadFactory(WorkerThreadFactory factory)
{
    GetInstalledFactory().Set(std::move(factory));
}

bool StartWorkerThread(std::thread& thread, std::function<void()> body, const char* tag, const char* what)
{
    const WorkerThreadFactory factory = GetInstalledFactory().Get();
    try
    {
        thread = factory ? factory(std::move(body)) : std::thread(std::move(body));
        return true;
    }
    catch (const std::system_error& error)
    {
        KalvoSDK::Log::Error(tag, "{} could not be started: {}", what, error.what());
        return false;
    }
}
} // namespace Command
} // namespace Devices
} // namespace HubraLite
