#pragma once

#include <functional>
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
// True (after one error line) while tests refuse worker threads.
bool Refused(const char* tag, const char* what);
// The one error line of a worker that could not be started.
void LogFailure(const char* tag, const char* what, const std::string& reason);
} // namespace WorkerThreadStart

// Starts the worker thread `name` of a device command step (a bridge call
// that blocks, a firmware upload) through the platform's thread start. When
// no thread can be had it logs one error line "<what> could not be started:
// <reason>" under the tag and returns false, so that the step fails its
// command instead of the process ending; the thread is then not joinable.
//
// Threads: any thread; the refusal below is guarded by a lock of its own and
// asked outside it.
template <typename Body>
bool StartWorkerThread(std::thread& thread, const char* name, Body&& body, const char* tag, const char* what)
{
    if (WorkerThreadStart::Refused(tag, what))
    {
        return false;
    }
    std::string reason;
    if (!KalvoSDK::PlatformSpecific::StartThread(thread, name, std::forward<Body>(body), reason))
    {
        WorkerThreadStart::LogFailure(tag, what, reason);
        return false;
    }
    return true;
}

// For tests: asked before each worker start; while it answers true the start
// is refused as by a system out of threads. An empty function refuses nothing.
using WorkerThreadRefusal = std::function<bool()>;
void SetWorkerThreadRefusal(WorkerThreadRefusal refusal);
} // namespace Command
} // namespace Devices
} // namespace HubraLite
