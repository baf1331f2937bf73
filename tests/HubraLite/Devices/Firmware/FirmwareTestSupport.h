#pragma once

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include "HubraLite/Devices/Firmware/FirmwareOptions.h"
#include "tests/support/TestSupport.h"

namespace KalvoTest
{
// A stand-in for the firmware upload tool: an executable script named like
// the tool in a folder of the test's directory that is put first on PATH for
// the object's lifetime. Every run appends its arguments, one per line, and a
// line "--end--" to the record file, then answers as scripted: optionally
// waits while a hold file exists, writes the scripted standard error, and
// exits with the scripted status or kills itself with a signal; it may leave
// a process behind first. A held run first starts a process of its own in its
// process group (a sleep that outlasts any test, ended by the run itself once
// released) and records its id, so that a test can tell whether what killed
// the tool killed its group as well.
//
// Threads: the test thread scripts and reads; the tool runs as child
// processes of the upload workers and only touches its files.
class FakeUploadTool
{
public:
    explicit FakeUploadTool(const std::string& folder = "fake-tool")
        : m_Directory(TempRoot() + "/" + folder)
    {
        std::filesystem::create_directories(m_Directory);
        const char* path = std::getenv("PATH");
        m_OldPath = path != nullptr ? path : "";
        m_HadPath = path != nullptr;
        Install();
        const std::string newPath = m_Directory + (m_OldPath.empty() ? "" : ":" + m_OldPath);
        ::setenv("PATH", newPath.c_str(), 1);
        Answer(0, "");
    }

    ~FakeUploadTool()
    {
        KillLeftBehind();
        KillHeldProcesses();
        if (m_HadPath)
        {
            ::setenv("PATH", m_OldPath.c_str(), 1);
        }
        else
        {
            ::unsetenv("PATH");
        }
        Release();
    }

    FakeUploadTool(const FakeUploadTool&) = delete;
    FakeUploadTool& operator=(const FakeUploadTool&) = delete;

    // The next runs write this to their standard error and exit with the status.
    void Answer(int exitStatus, const std::string& standardError)
    {
        Write("status", std::to_string(exitStatus));
        Write("stderr", standardError);
        std::filesystem::remove(m_Directory + "/signal");
    }
    // Run number `run` (counted from 1 over the tool's life) answers so,
    // whatever Answer says.
    void AnswerRun(size_t run, int exitStatus, const std::string& standardError)
    {
        Write("status." + std::to_string(run), std::to_string(exitStatus));
        Write("stderr." + std::to_string(run), standardError);
    }
    // The next runs end through SIGKILL.
    void DieBySignal() { Write("signal", "KILL"); }
    // The next runs leave a process behind (it sleeps for ten minutes, holding
    // the tool's standard output and error open) and then answer.
    void LeaveProcessBehind() { Write("linger", "1"); }
    // Ends the processes runs left behind.
    void KillLeftBehind() const
    {
        std::ifstream file(m_Directory + "/lingering");
        long pid = 0;
        while (file >> pid)
        {
            if (pid > 0)
            {
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            }
        }
    }
    // The next runs start a process in their group, then wait (after
    // recording its id and their arguments) until Release.
    void Hold() { Write("hold", "1"); }
    // The ids of the processes the held runs started, in order.
    std::vector<pid_t> HeldProcesses() const
    {
        std::vector<pid_t> pids;
        std::ifstream file(m_Directory + "/held");
        long pid = 0;
        while (file >> pid)
        {
            pids.push_back(static_cast<pid_t>(pid));
        }
        return pids;
    }
    // Whether every process a held run started has ended (gone, or a zombie
    // waiting for its reaper); false when no run was held.
    bool HeldProcessesHaveEnded() const
    {
        const std::vector<pid_t> pids = HeldProcesses();
        for (const pid_t pid : pids)
        {
            const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
            const size_t close = stat.rfind(')');
            const bool ended =
                stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
            if (!ended)
            {
                return false;
            }
        }
        return !pids.empty();
    }
    // Ends what held runs started and left running (only processes that are
    // still the sleep, should an id have been reused meanwhile).
    void KillHeldProcesses() const
    {
        for (const pid_t pid : HeldProcesses())
        {
            if (pid > 0 && ReadFile("/proc/" + std::to_string(pid) + "/cmdline").rfind("sleep", 0) == 0)
            {
                ::kill(pid, SIGKILL);
            }
        }
    }
    void Release() { std::filesystem::remove(m_Directory + "/hold"); }
    // Removes the tool itself: a run then fails to start (unless another
    // tool of that name is on PATH). Install puts it back.
    void Uninstall() { std::filesystem::remove(m_Directory + "/nrfutil"); }
    void Install() const
    {
        const std::string tool = m_Directory + "/nrfutil";
        std::ofstream script(tool, std::ios::trunc);
        script << "#!/bin/sh\n"
               << "dir='" << m_Directory << "'\n"
               << "held=''\n"
               << "if [ -e \"$dir/hold\" ]; then sleep 600 & held=$!; echo $held >> \"$dir/held\"; fi\n"
               << "{ for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done; echo --end--; } >> \"$dir/runs\"\n"
               << "while [ -e \"$dir/hold\" ]; do sleep 0.01; done\n"
               << "if [ -n \"$held\" ]; then kill -KILL $held 2>/dev/null; fi\n"
               << "if [ -e \"$dir/signal\" ]; then kill -KILL $$; fi\n"
               << "if [ -e \"$dir/linger\" ]; then sleep 600 & echo $! >> \"$dir/lingering\"; fi\n"
               << "run=$(grep -c -- --end-- \"$dir/runs\")\n"
               << "if [ -e \"$dir/status.$run\" ]; then answer=\".$run\"; else answer=''; fi\n"
               << "cat \"$dir/stderr$answer\" >&2\n"
               << "exit \"$(cat \"$dir/status$answer\")\"\n";
        script.close();
        ::chmod(tool.c_str(), 0755);
    }

    // The argument lists of the runs recorded so far.
    std::vector<std::vector<std::string>> Runs() const
    {
        std::vector<std::vector<std::string>> runs;
        std::ifstream file(m_Directory + "/runs");
        std::vector<std::string> current;
        std::string line;
        while (std::getline(file, line))
        {
            if (line == "--end--")
            {
                runs.push_back(current);
                current.clear();
            }
            else
            {
                current.push_back(line);
            }
        }
        return runs;
    }
    // Whether a run has recorded its arguments and is now held.
    bool IsHolding(size_t runs) const { return Runs().size() >= runs; }

    const std::string& GetDirectory() const { return m_Directory; }

private:
    void Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(m_Directory + "/" + name, std::ios::trunc) << text;
    }

    std::string m_Directory;
    std::string m_OldPath;
    bool m_HadPath = false;
};

// A temporary "Firmware" tree of empty package files, made the firmware base
// directory, with short waits; the previous options come back afterwards.
class FirmwareTree
{
public:
    explicit FirmwareTree(const std::string& folder = "Firmware")
        : m_Base(TempRoot() + "/" + folder), m_Previous(HubraLite::Devices::GetFirmwareOptions())
    {
        std::filesystem::create_directories(m_Base);
        HubraLite::Devices::FirmwareOptions options;
        options.baseDirectory = m_Base;
        options.bootloaderModeWaitSeconds = 0.01;
        options.bootloaderReplacedWaitSeconds = 0.02;
        options.reconnectTimeoutSeconds = 30.0;
        HubraLite::Devices::SetFirmwareOptions(options);
    }
    ~FirmwareTree() { HubraLite::Devices::SetFirmwareOptions(m_Previous); }

    FirmwareTree(const FirmwareTree&) = delete;
    FirmwareTree& operator=(const FirmwareTree&) = delete;

    // An empty package file in the sub-directory; its full path.
    std::string Add(const std::string& subDirectory, const std::string& name) const
    {
        const std::string directory = m_Base + "/" + subDirectory;
        std::filesystem::create_directories(directory);
        const std::string path = directory + "/" + name;
        std::ofstream(path, std::ios::trunc).close();
        return path;
    }

    void SetReconnectTimeout(double seconds) const
    {
        HubraLite::Devices::FirmwareOptions options = HubraLite::Devices::GetFirmwareOptions();
        options.reconnectTimeoutSeconds = seconds;
        HubraLite::Devices::SetFirmwareOptions(options);
    }

    const std::string& GetBase() const { return m_Base; }

private:
    std::string m_Base;
    HubraLite::Devices::FirmwareOptions m_Previous;
};
// For its lifetime the process ignores SIGCHLD, as some hosts do; the
// previous disposition comes back afterwards.
//
// Threads: the test thread; the disposition is process-wide.
class IgnoredChildSignals
{
public:
    IgnoredChildSignals()
    {
        struct sigaction ignore
        {
        };
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGCHLD, &ignore, &m_Previous);
    }
    ~IgnoredChildSignals() { ::sigaction(SIGCHLD, &m_Previous, nullptr); }

    IgnoredChildSignals(const IgnoredChildSignals&) = delete;
    IgnoredChildSignals& operator=(const IgnoredChildSignals&) = delete;

    // Whether SIGCHLD is ignored now.
    static bool AreIgnored()
    {
        struct sigaction current
        {
        };
        ::sigaction(SIGCHLD, nullptr, &current);
        return current.sa_handler == SIG_IGN;
    }

private:
    struct sigaction m_Previous
    {
    };
};
} // namespace KalvoTest
