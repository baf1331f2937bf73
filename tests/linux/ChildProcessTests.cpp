#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "linux/ChildProcess.h"
#include "tests/support/TestSupport.h"

namespace
{
using KalvoSDK::PlatformSpecific::ChildProcessOutcome;
using KalvoSDK::PlatformSpecific::RunChildProcess;

// A shell script in the test's directory; its path.
std::string Script(const std::string& name, const std::string& body)
{
    const std::string path = KalvoTest::TempRoot() + "/" + name;
    std::ofstream(path, std::ios::trunc) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
    return path;
}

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
} // namespace
