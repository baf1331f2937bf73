#pragma once

#include <functional>
#include <thread>

namespace HubraLite
{
namespace Devices
{
namespace Command
{
// Starts the worker thread of a device command step (a bridge call that
// blocks, a firmware upload). When the system gives no thread it logs one
// error line "<what> could not be started: <reason>" under the tag and
// returns false, so that the step fails its command instead of the process
// ending; the thread is then not joinable.
//
// Threads: any thread; the factory below is guarded by a lock of its own and
// called outside it.
bool StartWorkerThread(std::thread& thread, std::function<void()> body, const char* tag, const char* what);

// How worker threads are made: std::thread by default. A factory may throw
// std::system_error as std::thread does when the system refuses (tests
// install one that does). An empty function restores the default.
using WorkerThreadFactory = std::function<std::thread(std::function<void()>)>;
void SetWorkerThreadFactory(WorkerThreadFactory factory);
} // namespace Command
} // namespace Devices
} // namespace HubraLite
