#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace KalvoSDK
{
namespace PlatformSpecific
{
// How a child process ended.
enum class ChildProcessOutcome : int
{
    // It ran and exited; exitStatus holds its status.
    Exited = 0,
    // A signal ended it; signalNumber holds the signal.
    Signalled = 1,
    // It could not be started (program missing, not executable, no
    // resources), or its status was lost to another waiter; spawnError holds
    // the error number.
    NotStarted = 2,
    // It ran past the time limit; its process group was killed.
    TimedOut = 3,
    // Its stop was asked for; its process group was killed (or, asked before
    // the start, it never started).
    Stopped = 4,
};

struct ChildProcessResult
{
    ChildProcessOutcome outcome = ChildProcessOutcome::NotStarted;
    int exitStatus = -1;
    int signalNumber = 0;
    int spawnError = 0;
    // What the child wrote to its standard error, up to the cap.
    std::string standardError;
    // True when the child wrote more than the cap; the rest was read and
    // dropped so that the child never blocked on a full pipe.
    bool standardErrorTruncated = false;
};

// The cap of the standard error text a child process may leave.
constexpr size_t s_ChildStandardErrorCap = 1024 * 1024;

// Lets another thread end the child process a run is waiting for: Stop kills
// the child's process group at once, and a run that has not started yet does
// not start. Stopping is for good.
//
// Threads: Stop from any thread, the run on another; the descriptor is
// written once per Stop and read by the run. No lock.
class ChildProcessStop
{
public:
    ChildProcessStop();
    ~ChildProcessStop();
    ChildProcessStop(const ChildProcessStop&) = delete;
    ChildProcessStop& operator=(const ChildProcessStop&) = delete;

    void Stop();
    bool IsStopped() const { return m_Stopped.load(); }
    // Readable once stopped (-1 when the system gave no descriptor; a run
    // then looks at the flag now and then).
    int GetDescriptor() const { return m_Descriptor; }

private:
    std::atomic<bool> m_Stopped{false};
    int m_Descriptor = -1;
};

// What a run may take.
struct ChildProcessLimits
{
    // Zero: no time limit.
    std::chrono::milliseconds timeLimit{0};
    // Null: nobody stops it.
    const ChildProcessStop* stop = nullptr;
    size_t standardErrorCap = s_ChildStandardErrorCap;
};

// Runs a program to its end and reports how it ended. The first argument is
// the program, looked up on PATH when it holds no slash; every argument goes
// to the program as one unchanged element (no shell is involved). The child
// gets /dev/null as its standard input, shares the process's standard output
// and current directory, and writes its standard error into a pipe that is
// drained while it runs and kept up to the cap; no other file descriptor of
// the process is inherited. It leads a process group of its own, so that a
// time-out or a stop kills what it started as well.
//
// The run ends when the child itself has ended: processes it left running in
// the background (which may hold its standard error open) are neither waited
// for nor killed. The exit status is reported even when the process ignores
// SIGCHLD: for the length of a run the disposition is the default one, and
// the zombies of the process's other children that this leaves are reaped
// when the last run ends. Blocks the calling thread until the child has ended.
//
// Threads: any thread; several children may run at the same time. The
// SIGCHLD disposition is guarded by a lock of its own.
ChildProcessResult RunChildProcess(const std::vector<std::string>& arguments, const ChildProcessLimits& limits);
ChildProcessResult RunChildProcess(const std::vector<std::string>& arguments,
                                   size_t standardErrorCap = s_ChildStandardErrorCap);
} // namespace PlatformSpecific
} // namespace KalvoSDK
