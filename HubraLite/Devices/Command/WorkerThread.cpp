#include "HubraLite/Devices/Command/WorkerThread.h"

#include <system_error>
#include <utility>

#include "HubraLite/Devices/InstalledFunction.h"
#include "SDKBase/Log.h"
#include "linux/PlatformThread.h"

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
        // One of the library's own threads: a log callback on it cannot stop
        // the engine that waits for it.
        auto marked = [body = std::move(body)] {
            const KalvoSDK::PlatformSpecific::LibraryThreadMark libraryThread;
            body();
        };
        thread = factory ? factory(std::move(marked)) : std::thread(std::move(marked));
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
