#pragma once

#include <string>
#include <thread>
#include <utility>

#include "linux/PlatformThread.h"

namespace HubraLite
{
namespace Devices
{
namespace Command
{
namespace WorkerThreadStart
{
// The one error line of a worker that could not be started.
void LogFailure(const char* tag, const char* what, const std::string& reason);
} // namespace WorkerThreadStart

// Starts the worker thread `name` of a device command step (a bridge call
// that blocks, a firmware upload) through the platform's thread start. When
// no thread can be had it logs one error line "<what> could not be started:
// <reason>" under the tag and returns false, so that the step fails its
// command instead of the process ending; the thread is then not joinable.
// Tests refuse it through the platform's one seam (SetThreadStartRule).
//
// Threads: any thread.
template <typename Body>
bool StartWorkerThread(std::thread& thread, const char* name, Body&& body, const char* tag, const char* what)
{
    std::string reason;
    if (!KalvoSDK::PlatformSpecific::StartThread(thread, name, KalvoSDK::PlatformSpecific::ThreadRole::Worker,
                                                 std::forward<Body>(body), reason))
    {
        WorkerThreadStart::LogFailure(tag, what, reason);
        return false;
    }
    return true;
}
} // namespace Command
} // namespace Devices
} // namespace HubraLite
