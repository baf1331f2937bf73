#include "linux/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "linux/Lock.h"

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

// Owns the spawn's file actions and attributes for the length of one call.
//
// Threads: owned by one call; no lock.
struct Spawn
{
    Spawn()
    {
        m_ActionsReady = posix_spawn_file_actions_init(&actions) == 0;
        m_AttributesReady = posix_spawnattr_init(&attributes) == 0;
    }
    ~Spawn()
    {
        if (m_ActionsReady)
        {
            posix_spawn_file_actions_destroy(&actions);
        }
        if (m_AttributesReady)
        {
            posix_spawnattr_destroy(&attributes);
        }
    }
    Spawn(const Spawn&) = delete;
    Spawn& operator=(const Spawn&) = delete;

    bool IsReady() const { return m_ActionsReady && m_AttributesReady; }

    // /dev/null as standard input, the pipe's write end as standard error, no
    // other descriptor; a process group of its own, no blocked signals, and
    // the default dispositions of the signals a host commonly ignores.
    int Prepare(int standardError)
    {
        int error = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (error == 0)
        {
            error = posix_spawn_file_actions_adddup2(&actions, standardError, STDERR_FILENO);
        }
        if (error == 0)
        {
            error = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        }
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGCHLD);
        sigaddset(&defaults, SIGPIPE);
        if (error == 0)
        {
            error = posix_spawnattr_setflags(&attributes,
                                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        }
        if (error == 0)
        {
            error = posix_spawnattr_setpgroup(&attributes, 0);
        }
        if (error == 0)
        {
            error = posix_spawnattr_setsigmask(&attributes, &none);
        }
        if (error == 0)
        {
            error = posix_spawnattr_setsigdefault(&attributes, &defaults);
        }
        return error;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

private:
    bool m_ActionsReady = false;
    bool m_AttributesReady = false;
};

// Keeps what fits under the cap, drops the rest.
void Keep(const char* bytes, size_t count, size_t cap, ChildProcessResult& result)
{
    const size_t room = cap - result.standardError.size();
    const size_t kept = count < room ? count : room;
    result.standardError.append(bytes, kept);
    if (kept < count)
    {
        result.standardErrorTruncated = true;
    }
}

enum class ReadState
{
    Open,
    Closed,
};

// Reads what the pipe holds now (the read end is non-blocking); Closed at
// the end of the stream or on an error. At most `reads` reads, so that a
// writer that never stops cannot keep the caller here.
ReadState Drain(int fd, size_t cap, ChildProcessResult& result, int reads)
{
    char buffer[4096];
    for (int read = 0; read < reads; ++read)
    {
        const ssize_t count = ::read(fd, buffer, sizeof(buffer));
        if (count > 0)
        {
            Keep(buffer, static_cast<size_t>(count), cap, result);
            continue;
        }
        if (count < 0 && errno == EINTR)
        {
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            return ReadState::Open;
        }
        return ReadState::Closed;
    }
    return ReadState::Open;
}

ChildProcessResult NotStarted(int error)
{
    ChildProcessResult result;
    result.outcome = ChildProcessOutcome::NotStarted;
    result.spawnError = error;
    return result;
}

// Keeps the kernel from reaping the children of a run by itself: while the
// process ignores SIGCHLD (or asked not to be told, SA_NOCLDWAIT), a child's
// exit status is thrown away the moment it ends. For as long as any run is
// under way the disposition is the default one; the last run to end puts the
// host's back and reaps the zombies its other children left meanwhile, which
// the host expected the kernel to reap.
//
// Threads: the count and the saved disposition are guarded by s_Mutex.
class ChildStatusKept
{
public:
    ChildStatusKept()
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(s_Mutex);
        if (s_Runs++ > 0)
        {
            return;
        }
        struct sigaction current
        {
        };
        if (::sigaction(SIGCHLD, nullptr, &current) != 0)
        {
            return;
        }
        if (current.sa_handler != SIG_IGN && (current.sa_flags & SA_NOCLDWAIT) == 0)
        {
            return;
        }
        struct sigaction keep
        {
        };
        keep.sa_handler = SIG_DFL;
        sigemptyset(&keep.sa_mask);
        if (::sigaction(SIGCHLD, &keep, nullptr) == 0)
        {
            s_Saved = current;
            s_Replaced = true;
        }
    }

    ~ChildStatusKept()
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(s_Mutex);
        if (--s_Runs > 0 || !s_Replaced)
        {
            return;
        }
        ::sigaction(SIGCHLD, &s_Saved, nullptr);
        s_Replaced = false;
        while (::waitpid(-1, nullptr, WNOHANG) > 0)
        {
        }
    }

    ChildStatusKept(const ChildStatusKept&) = delete;
    ChildStatusKept& operator=(const ChildStatusKept&) = delete;

private:
    static KalvoSDK::Mutex s_Mutex;
    static int s_Runs;
    static bool s_Replaced;
    static struct sigaction s_Saved;
};

KalvoSDK::Mutex ChildStatusKept::s_Mutex;
int ChildStatusKept::s_Runs = 0;
bool ChildStatusKept::s_Replaced = false;
struct sigaction ChildStatusKept::s_Saved
{
};

// The status of the child, reaped; false when another waiter took it.
bool Reap(pid_t child, int& status, int& error)
{
    pid_t waited = -1;
    do
    {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    error = waited == child ? 0 : errno;
    return waited == child;
}

// Polls without a child descriptor (older kernels): the child is looked at
// this often.
constexpr int s_PollSliceMilliseconds = 20;
// Reads per wake-up, and after the child's end.
constexpr int s_ReadsPerWake = 16;
} // namespace

ChildProcessStop::ChildProcessStop() : m_Descriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ChildProcessStop::~ChildProcessStop()
{
    if (m_Descriptor >= 0)
    {
        ::close(m_Descriptor);
    }
}

void ChildProcessStop::Stop()
{
    m_Stopped.store(true);
    if (m_Descriptor >= 0)
    {
        const uint64_t one = 1;
        ssize_t written = -1;
        do
        {
            written = ::write(m_Descriptor, &one, sizeof(one));
        } while (written < 0 && errno == EINTR);
    }
}

ChildProcessResult RunChildProcess(const std::vector<std::string>& arguments, size_t standardErrorCap)
{
    ChildProcessLimits limits;
    limits.standardErrorCap = standardErrorCap;
    return RunChildProcess(arguments, limits);
}

ChildProcessResult RunChildProcess(const std::vector<std::string>& arguments, const ChildProcessLimits& limits)
{
    if (arguments.empty() || arguments.front().empty())
    {
        return NotStarted(EINVAL);
    }
    if (limits.stop != nullptr && limits.stop->IsStopped())
    {
        ChildProcessResult result;
        result.outcome = ChildProcessOutcome::Stopped;
        return result;
    }
    const ChildStatusKept statusKept;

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
    if (::fcntl(readEnd.Get(), F_SETFL, O_NONBLOCK) != 0)
    {
        return NotStarted(errno);
    }

    Spawn spawn;
    if (!spawn.IsReady())
    {
        return NotStarted(ENOMEM);
    }
    const int error = spawn.Prepare(writeEnd.Get());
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
    const int spawned = posix_spawnp(&child, argv[0], &spawn.actions, &spawn.attributes, argv.data(), environ);
    writeEnd.Reset();
    if (spawned != 0)
    {
        return NotStarted(spawned);
    }

    // Readable once the child has ended, reaped or not.
    Descriptor childEnd(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    const size_t cap = limits.standardErrorCap;
    const bool timed = limits.timeLimit.count() > 0;
    const auto deadline = std::chrono::steady_clock::now() + limits.timeLimit;
    const int stopDescriptor = limits.stop != nullptr ? limits.stop->GetDescriptor() : -1;

    ChildProcessResult result;
    bool readOpen = true;
    int status = 0;
    // 0: running; 1: ended, not reaped yet; 2: reaped (status holds it); 3:
    // its status went to another waiter.
    int state = 0;
    while (state == 0)
    {
        pollfd watched[3];
        nfds_t count = 0;
        int childSlot = -1;
        int readSlot = -1;
        int stopSlot = -1;
        if (childEnd.Get() >= 0)
        {
            childSlot = static_cast<int>(count);
            watched[count++] = {childEnd.Get(), POLLIN, 0};
        }
        if (readOpen)
        {
            readSlot = static_cast<int>(count);
            watched[count++] = {readEnd.Get(), POLLIN, 0};
        }
        if (stopDescriptor >= 0)
        {
            stopSlot = static_cast<int>(count);
            watched[count++] = {stopDescriptor, POLLIN, 0};
        }
        int wait = -1;
        if (timed)
        {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            wait = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
        }
        if (childSlot < 0 || (limits.stop != nullptr && stopSlot < 0))
        {
            wait = wait < 0 ? s_PollSliceMilliseconds : std::min(wait, s_PollSliceMilliseconds);
        }
        const int ready = ::poll(watched, count, wait);
        if (ready < 0 && errno != EINTR)
        {
            // Nothing left to watch with: wait for the child's end.
            state = 1;
            break;
        }
        if (ready > 0 && readSlot >= 0 && watched[readSlot].revents != 0)
        {
            readOpen = Drain(readEnd.Get(), cap, result, s_ReadsPerWake) == ReadState::Open;
        }
        if (childSlot >= 0)
        {
            if (ready > 0 && watched[childSlot].revents != 0)
            {
                state = 1;
            }
        }
        else
        {
            const pid_t waited = ::waitpid(child, &status, WNOHANG);
            if (waited == child)
            {
                state = 2;
            }
            else if (waited < 0 && errno != EINTR)
            {
                state = 3;
            }
        }
        if (state != 0)
        {
            break;
        }
        const bool stopped = limits.stop != nullptr && limits.stop->IsStopped();
        if (stopped || (timed && std::chrono::steady_clock::now() >= deadline))
        {
            // The group, and the child itself in case it left the group.
            ::kill(-child, SIGKILL);
            ::kill(child, SIGKILL);
            int ignored = 0;
            Reap(child, status, ignored);
            result.outcome = stopped ? ChildProcessOutcome::Stopped : ChildProcessOutcome::TimedOut;
            return result;
        }
    }

    // The child has ended: what it wrote before is in the pipe; a process it
    // left behind may hold the pipe open, so the end of the stream is not
    // waited for.
    if (readOpen)
    {
        Drain(readEnd.Get(), cap, result, s_ReadsPerWake);
    }
    int reapError = ECHILD;
    if (state == 3 || (state == 1 && !Reap(child, status, reapError)))
    {
        result.outcome = ChildProcessOutcome::NotStarted;
        result.spawnError = reapError;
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
