#include "linux/ChildProcess.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace KalvoSDK
{
namespace PlatformSpecific
{
namespace
{
// Closes a descriptor once, when the owner goes away.
//
// Threads: owned by one call; no lock.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_Fd(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return m_Fd; }
    void Reset(int fd = -1)
    {
        if (m_Fd >= 0)
        {
            ::close(m_Fd);
        }
        m_Fd = fd;
    }

private:
    int m_Fd = -1;
};

// Owns the spawn attribute objects for the length of one call.
//
// Threads: owned by one call; no lock.
struct SpawnActions
{
    SpawnActions() { m_Ready = posix_spawn_file_actions_init(&actions) == 0; }
    ~SpawnActions()
    {
        if (m_Ready)
        {
            posix_spawn_file_actions_destroy(&actions);
        }
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    posix_spawn_file_actions_t actions;
    bool m_Ready = false;
};

// Reads the pipe to its end: keeps up to the cap, drops the rest.
void CollectStandardError(int fd, size_t cap, ChildProcessResult& result)
{
    char buffer[4096];
    for (;;)
    {
        const ssize_t count = ::read(fd, buffer, sizeof(buffer));
        if (count < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return;
        }
        if (count == 0)
        {
            return;
        }
        const size_t room = cap - result.standardError.size();
        const size_t kept = static_cast<size_t>(count) < room ? static_cast<size_t>(count) : room;
        result.standardError.append(buffer, kept);
        if (kept < static_cast<size_t>(count))
        {
            result.standardErrorTruncated = true;
        }
    }
}

ChildProcessResult NotStarted(int error)
{
    ChildProcessResult result;
    result.outcome = ChildProcessOutcome::NotStarted;
    result.spawnError = error;
    return result;
}
} // namespace

ChildProcessResult RunChildProcess(const std::vector<std::string>& arguments, size_t standardErrorCap)
{
    if (arguments.empty() || arguments.front().empty())
    {
        return NotStarted(EINVAL);
    }

    // Close-on-exec on both ends, so that a child another thread starts at the
    // same time never inherits them; the dup2 below gives the child its own
    // standard error without the flag.
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0)
    {
        return NotStarted(errno);
    }
    Descriptor readEnd(ends[0]);
    Descriptor writeEnd(ends[1]);
    // A process running with a standard descriptor closed gets a pipe end in
    // its place, which the child's own set-up would overwrite: move it up.
    if (writeEnd.Get() <= STDERR_FILENO)
    {
        const int moved = ::fcntl(writeEnd.Get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (moved < 0)
        {
            return NotStarted(errno);
        }
        writeEnd.Reset(moved);
    }

    SpawnActions spawn;
    if (!spawn.m_Ready)
    {
        return NotStarted(ENOMEM);
    }
    int error = posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (error == 0)
    {
        error = posix_spawn_file_actions_adddup2(&spawn.actions, writeEnd.Get(), STDERR_FILENO);
    }
    if (error == 0)
    {
        error = posix_spawn_file_actions_addclosefrom_np(&spawn.actions, STDERR_FILENO + 1);
    }
    if (error != 0)
    {
        return NotStarted(error);
    }

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
    {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    pid_t child = -1;
    error = posix_spawnp(&child, argv[0], &spawn.actions, nullptr, argv.data(), environ);
    writeEnd.Reset();
    if (error != 0)
    {
        return NotStarted(error);
    }

    ChildProcessResult result;
    CollectStandardError(readEnd.Get(), standardErrorCap, result);
    readEnd.Reset();

    int status = 0;
    pid_t waited = -1;
    do
    {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != child)
    {
        result.outcome = ChildProcessOutcome::NotStarted;
        result.spawnError = errno;
        return result;
    }
    if (WIFEXITED(status))
    {
        result.outcome = ChildProcessOutcome::Exited;
        result.exitStatus = WEXITSTATUS(status);
    }
    else
    {
        result.outcome = ChildProcessOutcome::Signalled;
        result.signalNumber = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return result;
}
} // namespace PlatformSpecific
} // namespace KalvoSDK
