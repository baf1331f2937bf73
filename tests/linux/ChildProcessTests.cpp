#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "linux/ChildProcess.h"
#include "tests/support/TestSupport.h"

namespace
{
using KalvoSDK::PlatformSpecific::ChildProcessLimits;
using KalvoSDK::PlatformSpecific::ChildProcessOutcome;
using KalvoSDK::PlatformSpecific::ChildProcessResult;
using KalvoSDK::PlatformSpecific::ChildProcessStop;
using KalvoSDK::PlatformSpecific::RunChildProcess;

// A shell script in the test's directory; its path.
std::string Script(const std::string& name, const std::string& body)
{
    const std::string path = KalvoTest::TempRoot() + "/" + name;
    std::ofstream(path, std::ios::trunc) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
    return path;
}

// A run on a thread of its own, so that a test can tell whether it ends in
// time; joined when the object goes.
//
// Threads: the run's thread writes the result before it sets the flag
// (atomic); the test reads the result only after it saw the flag.
class RunOnAThread
{
public:
    RunOnAThread(std::vector<std::string> arguments, ChildProcessLimits limits = ChildProcessLimits())
        : m_Thread([this, arguments, limits] {
              m_Result = RunChildProcess(arguments, limits);
              m_Done.store(true);
          })
    {
    }
    ~RunOnAThread() { m_Thread.join(); }

    bool EndsInTime() const { return KalvoTest::WaitUntil([&] { return m_Done.load(); }); }
    const ChildProcessResult& GetResult() const { return m_Result; }

private:
    ChildProcessResult m_Result;
    std::atomic<bool> m_Done{false};
    std::thread m_Thread;
};

// The process ids a script wrote, one a line.
std::vector<pid_t> ReadPids(const std::string& path)
{
    std::vector<pid_t> pids;
    std::ifstream file(path);
    long pid = 0;
    while (file >> pid)
    {
        pids.push_back(static_cast<pid_t>(pid));
    }
    return pids;
}

// Whether the process has ended (gone, or a zombie waiting for its reaper).
bool HasEnded(pid_t pid)
{
    const std::string stat = KalvoTest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

void Kill(const std::vector<pid_t>& pids)
{
    for (const pid_t pid : pids)
    {
        ::kill(pid, SIGKILL);
    }
}

// Kills the processes a script recorded when the test is done with them,
// whatever its checks found, so that nothing outlives the test.
class KilledAtTheEnd
{
public:
    explicit KilledAtTheEnd(std::string path) : m_Path(std::move(path)) {}
    ~KilledAtTheEnd()
    {
        for (const pid_t pid : ReadPids(m_Path))
        {
            if (!HasEnded(pid))
            {
                ::kill(pid, SIGKILL);
            }
        }
    }
    KilledAtTheEnd(const KilledAtTheEnd&) = delete;
    KilledAtTheEnd& operator=(const KilledAtTheEnd&) = delete;

private:
    std::string m_Path;
};

TEST(ChildProcess, EveryArgumentArrivesAsOneUnchangedElement)
{
    const std::string script = Script("args.sh", "for a in \"$@\"; do printf '[%s]' \"$a\" >&2; done\n");
    const std::vector<std::string> arguments{script, "dfu", "a path/with 'quote\" and $HOME;*", "", "-snr", "AB"};
    const auto result = RunChildProcess(arguments);
    ASSERT_EQ(result.outcome, ChildProcessOutcome::Exited);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "[dfu][a path/with 'quote\" and $HOME;*][][-snr][AB]");
}

TEST(ChildProcess, ExitStatusAndSignalAreReported)
{
    struct Case
    {
        const char* name;
        const char* body;
        ChildProcessOutcome outcome;
        int exitStatus;
        int signalNumber;
    };
    const Case cases[] = {
        {"zero", "exit 0\n", ChildProcessOutcome::Exited, 0, 0},
        {"three", "echo failing >&2; exit 3\n", ChildProcessOutcome::Exited, 3, 0},
        {"killed", "kill -KILL $$\n", ChildProcessOutcome::Signalled, -1, SIGKILL},
        {"terminated", "kill -TERM $$\n", ChildProcessOutcome::Signalled, -1, SIGTERM},
    };
    for (const Case& c : cases)
    {
        const auto result = RunChildProcess({Script(std::string(c.name) + ".sh", c.body)});
        EXPECT_EQ(result.outcome, c.outcome) << c.name;
        if (c.outcome == ChildProcessOutcome::Exited)
        {
            EXPECT_EQ(result.exitStatus, c.exitStatus) << c.name;
        }
        else
        {
            EXPECT_EQ(result.signalNumber, c.signalNumber) << c.name;
        }
    }
}

TEST(ChildProcess, AMissingProgramIsNotStarted)
{
    const auto missing = RunChildProcess({"kalvo-no-such-tool-here", "dfu"});
    EXPECT_EQ(missing.outcome, ChildProcessOutcome::NotStarted);
    EXPECT_EQ(missing.spawnError, ENOENT);
    EXPECT_EQ(RunChildProcess({}).outcome, ChildProcessOutcome::NotStarted);

    const std::string notExecutable = KalvoTest::TempRoot() + "/plain.txt";
    std::ofstream(notExecutable) << "exit 0\n";
    EXPECT_EQ(RunChildProcess({notExecutable}).outcome, ChildProcessOutcome::NotStarted);
}

TEST(ChildProcess, StandardInputIsEmptyAndNoOtherDescriptorIsInherited)
{
    // A descriptor of this process without close-on-exec.
    const int open = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(open, 3);
    const std::string script = Script("fds.sh", "input=$(cat)\n"
                                                "printf 'input=[%s]' \"$input\" >&2\n"
                                                "if [ -e /dev/fd/" +
                                                    std::to_string(open) +
                                                    " ]; then echo ' inherited' >&2; else echo ' closed' >&2; fi\n");
    const auto result = RunChildProcess({script});
    ::close(open);
    ASSERT_EQ(result.outcome, ChildProcessOutcome::Exited);
    EXPECT_EQ(result.standardError, "input=[] closed\n");
}

TEST(ChildProcess, StandardErrorIsCappedWhileTheChildRunsToItsEnd)
{
    // 2 MiB of error output against a 64 KiB cap: the child is never blocked
    // on a full pipe and its exit status still arrives.
    const std::string script =
        Script("loud.sh", "head -c 2097152 /dev/zero | tr '\\0' 'x' >&2\nexit 5\n");
    const auto result = RunChildProcess({script}, 64 * 1024);
    ASSERT_EQ(result.outcome, ChildProcessOutcome::Exited);
    EXPECT_EQ(result.exitStatus, 5);
    EXPECT_EQ(result.standardError.size(), 64u * 1024u);
    EXPECT_TRUE(result.standardErrorTruncated);
    EXPECT_EQ(result.standardError.find_first_not_of('x'), std::string::npos);
}

// A child that hangs is killed at the time limit, with the process it
// started in the background: nothing but the kill of the child's group ends
// that process before it is looked at.
TEST(ChildProcess, AChildPastTheTimeLimitIsKilledWithItsGroup)
{
    const std::string pids = KalvoTest::TempRoot() + "/hung.pids";
    const std::string child = KalvoTest::TempRoot() + "/hung.child";
    const std::string script = Script("hung.sh", "echo $$ > '" + child + "'\n"
                                                 "sleep 600 & echo $! > '" + pids + "'\n"
                                                 "echo started >&2\n"
                                                 "sleep 600\n");
    ChildProcessLimits limits;
    limits.timeLimit = std::chrono::milliseconds(300);
    const KilledAtTheEnd cleanUp(pids);
    {
        RunOnAThread run({script}, limits);
        const bool inTime = run.EndsInTime();
        if (!inTime)
        {
            // Ends the child's group, so that the run ends and its thread
            // can be joined.
            for (const pid_t leader : ReadPids(child))
            {
                ::kill(-leader, SIGKILL);
            }
        }
        ASSERT_TRUE(inTime);
        ASSERT_EQ(ReadPids(pids).size(), 1u);
        EXPECT_TRUE(KalvoTest::WaitUntil([&] { return HasEnded(ReadPids(pids).front()); }));
        EXPECT_EQ(run.GetResult().outcome, ChildProcessOutcome::TimedOut);
        EXPECT_EQ(run.GetResult().standardError, "started\n");
    }
}

// A stop ends a running child at once; a run stopped before it starts does
// not start.
TEST(ChildProcess, AStopEndsTheChildAtOnce)
{
    const std::string started = KalvoTest::TempRoot() + "/started";
    const std::string script = Script("stopped.sh", "echo $$ > '" + started + "'\nsleep 600\n");
    ChildProcessStop stop;
    ChildProcessLimits limits;
    limits.stop = &stop;
    {
        RunOnAThread run({script}, limits);
        ASSERT_TRUE(KalvoTest::WaitUntil([&] { return ReadPids(started).size() == 1; }));
        stop.Stop();
        const bool inTime = run.EndsInTime();
        Kill(ReadPids(started));
        ASSERT_TRUE(inTime);
        EXPECT_EQ(run.GetResult().outcome, ChildProcessOutcome::Stopped);
    }
    std::filesystem::remove(started);
    EXPECT_EQ(RunChildProcess({script}, limits).outcome, ChildProcessOutcome::Stopped);
    EXPECT_FALSE(std::filesystem::exists(started));
}

// A child that leaves a process behind, which holds its standard error open,
// is done when it exits itself.
TEST(ChildProcess, AProcessLeftBehindIsNotWaitedFor)
{
    const std::string pids = KalvoTest::TempRoot() + "/left.pids";
    const std::string script = Script("leaves.sh", "sleep 600 & echo $! > '" + pids + "'\n"
                                                   "echo done >&2\n"
                                                   "exit 4\n");
    RunOnAThread run({script});
    const bool inTime = run.EndsInTime();
    Kill(ReadPids(pids));
    ASSERT_TRUE(inTime);
    EXPECT_EQ(run.GetResult().outcome, ChildProcessOutcome::Exited);
    EXPECT_EQ(run.GetResult().exitStatus, 4);
    EXPECT_EQ(run.GetResult().standardError, "done\n");
}

// With SIGCHLD ignored the kernel would throw the status away: the run still
// reports it, and the host's setting stays.
TEST(ChildProcess, TheStatusArrivesWhileSIGCHLDIsIgnored)
{
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction previous
    {
    };
    ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &previous), 0);
    const ChildProcessResult three = RunChildProcess({Script("three.sh", "exit 3\n")});
    const ChildProcessResult killed = RunChildProcess({Script("killed.sh", "kill -KILL $$\n")});
    struct sigaction after
    {
    };
    ::sigaction(SIGCHLD, &previous, &after);
    EXPECT_EQ(three.outcome, ChildProcessOutcome::Exited);
    EXPECT_EQ(three.exitStatus, 3);
    EXPECT_EQ(killed.outcome, ChildProcessOutcome::Signalled);
    EXPECT_EQ(killed.signalNumber, SIGKILL);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
}
} // namespace
