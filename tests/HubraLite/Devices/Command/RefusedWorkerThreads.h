#pragma once

#include <atomic>

#include "HubraLite/Devices/Command/WorkerThread.h"

namespace KalvoTest
{
// For its lifetime the system gives device command steps no worker thread,
// as it does when a process is out of threads; the default comes back
// afterwards.
//
// Threads: the count is atomic; the refusal is asked on the device service
// thread (or the test's).
class RefusedWorkerThreads
{
public:
    RefusedWorkerThreads()
    {
        HubraLite::Devices::Command::SetWorkerThreadRefusal([this] {
            ++m_Refused;
            return true;
        });
    }
    ~RefusedWorkerThreads() { HubraLite::Devices::Command::SetWorkerThreadRefusal(nullptr); }

    RefusedWorkerThreads(const RefusedWorkerThreads&) = delete;
    RefusedWorkerThreads& operator=(const RefusedWorkerThreads&) = delete;

    int Refused() const { return m_Refused.load(); }

private:
    std::atomic<int> m_Refused{0};
};
} // namespace KalvoTest
