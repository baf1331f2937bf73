/*
 * Takes a snapshot of a process's threads from /proc, reading three small files per thread. CPU
 * time and switches are running totals, so the cost of a stretch of work is the difference between
 * two snapshots.
 */
#include "benchmarks/support/ThreadTimes.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace KalvoBench
{
uint64_t ThreadTimes::TotalSwitches() const
{
    uint64_t total = 0;
    for (const auto& entry : byThread)
    {
        total += entry.second.switches;
    }
    return total;
}

ThreadTimes ReadThreadTimes(pid_t pid)
{
    const std::string tasks = pid == 0 ? std::string("/proc/self/task") : "/proc/" + std::to_string(pid) + "/task";
    ThreadTimes times;
    // With an error code, a task directory that cannot be opened gives an empty result instead of
    // an exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(tasks, error))
    {
        const long tid = std::atol(entry.path().filename().c_str());
        ThreadSample sample;
        std::ifstream comm(entry.path() / "comm");
        std::getline(comm, sample.name);
        std::ifstream schedstat(entry.path() / "schedstat");
        // A thread that ended after being listed has no readable schedstat, so it is left out.
        if (!(schedstat >> sample.runNanoseconds))
        {
            continue;
        }
        std::ifstream status(entry.path() / "status");
        std::string line;
        while (std::getline(status, line))
        {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            {
                sample.switches += std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
            }
        }
        times.byThread[tid] = sample;
    }
    return times;
}
} // namespace KalvoBench
