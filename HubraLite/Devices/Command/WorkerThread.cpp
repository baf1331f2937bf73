#include "HubraLite/Devices/Command/WorkerThread.h"

#include <string>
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
InstalledFunction<WorkerThreadRefusal>& GetInstalledRefusal()
{
    // Never destroyed: a worker may start while the process ends.
    static InstalledFunction<WorkerThreadRefusal>* const s_Installed = new InstalledFunction<WorkerThreadRefusal>();
    return *s_Installed;
}
} // namespace

void SetWorkerThreadRefusal(WorkerThreadRefusal refusal)
{
    GetInstalledRefusal().Set(std::move(refusal));
}

namespace WorkerThreadStart
{
bool Refused(const char* tag, const char* what)
{
    const WorkerThreadRefusal refusal = GetInstalledRefusal().Get();
    if (refusal && refusal())
    {
        KalvoSDK::Log::Error(tag, "{} could not be started: thread creation refused", what);
        return true;
    }
    return false;
}

void LogFailure(const char* tag, const char* what, const std::string& reason)
{
    KalvoSDK::Log::Error(tag, "{} could not be started: {}", what, reason);
}
} // namespace WorkerThreadStart
} // namespace Command
} // namespace Devices
} // namespace HubraLite
