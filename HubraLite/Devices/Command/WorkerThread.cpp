#include "HubraLite/Devices/Command/WorkerThread.h"

#include <mutex>
#include <system_error>
#include <utility>

#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Devices
{
namespace Command
{
namespace
{
struct InstalledFactory
{
    std::mutex mutex;
    WorkerThreadFactory factory;
};

InstalledFactory& GetInstalledFactory()
{
    static InstalledFactory s_Installed;
    return s_Installed;
}
} // namespace

void SetWorkerThreadFactory(WorkerThreadFactory factory)
{
    InstalledFactory& installed = GetInstalledFactory();
    std::lock_guard<std::mutex> lock(installed.mutex);
    installed.factory = std::move(factory);
}

bool StartWorkerThread(std::thread& thread, std::function<void()> body, const char* tag, const char* what)
{
    WorkerThreadFactory factory;
    {
        InstalledFactory& installed = GetInstalledFactory();
        std::lock_guard<std::mutex> lock(installed.mutex);
        factory = installed.factory;
    }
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
