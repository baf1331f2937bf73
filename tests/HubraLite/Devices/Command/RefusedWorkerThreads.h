#pragma once

#include <atomic>
#include <functional>
#include <system_error>
#include <thread>

#include "HubraLite/Devices/Command/WorkerThread.h"

namespace KalvoTest
{
// For its lifetime the system gives device command steps no worker thread,
// as it does when a process is out of threads; the default comes back
// afterwards.
//
// Threads: the count is atomic; the factory runs on the device service
// thread (or the test's).
class RefusedWorkerThreads
{
public:
    RefusedWorkerThreads()
    {
        HubraLite::Devices::Command::SetWorkerThreadFactory([this](std::function<void()>) -> std::thread {
            ++m_Refused;
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "thread creation refused");
        });
    }
    ~RefusedWorkerThreads() { HubraLite::Devices::Command::SetWorkerThreadFactory(nullptr); }

    RefusedWorkerThreads(const RefusedWorkerThreads&) = delete;
    RefusedWorkerThreads& operator=(const RefusedWorkerThreads&) = delete;

    int Refused() const { return m_Refused.load(); }

private:
    std::atomic<int> m_Refused{0};
};
} // namespace KalvoTest
