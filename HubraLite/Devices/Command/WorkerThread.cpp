#include "HubraLite/Devices/Command/WorkerThread.h"

#include <string>

#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Devices
{
namespace Command
{
namespace WorkerThreadStart
{
void LogFailure(const char* tag, const char* what, const std::string& reason)
{
    KalvoSDK::Log::Error(tag, "{} could not be started: {}", what, reason);
}
} // namespace WorkerThreadStart
} // namespace Command
} // namespace Devices
} // namespace HubraLite
