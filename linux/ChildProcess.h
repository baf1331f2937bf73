#pragma once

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
    // resources); spawnError holds the error number.
    NotStarted = 2,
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

// Runs a program to its end and reports how it ended. The first argument is
// the program, looked up on PATH when it holds no slash; every argument goes
// to the program as one unchanged element (no shell is involved). The child
// gets /dev/null as its standard input, shares the process's standard output
// and current directory, and writes its standard error into a pipe that is
// collected here up to the cap; no other file descriptor of the process is
// inherited. Blocks the calling thread until the child has ended.
//
// Threads: any thread; several children may run at the same time. No state
// of its own.
ChildProcessResult RunChildProcess(const std::vector<std::string>& arguments,
                                   size_t standardErrorCap = s_ChildStandardErrorCap);
} // namespace PlatformSpecific
} // namespace KalvoSDK
