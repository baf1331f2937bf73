#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <sys/types.h>

namespace KalvoBench
{
// One thread of a process as /proc shows it: its name, nanoseconds on the CPU
// and context switches (voluntary plus involuntary: each is one wake-up, a
// sleep or a preemption).
struct ThreadSample
{
    std::string name;
    uint64_t runNanoseconds = 0;
    uint64_t switches = 0;
};

// Every thread of a process, by thread id. Plain value.
struct ThreadTimes
{
    std::map<long, ThreadSample> byThread;

    // Context switches of every thread together.
    uint64_t TotalSwitches() const;
};

// Reads the threads of the process (0: this one) from /proc/<pid>/task.
ThreadTimes ReadThreadTimes(pid_t pid = 0);
} // namespace KalvoBench
