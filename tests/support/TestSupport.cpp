/*
 * Implements the waits, thread queries, file and environment access, child processes and
 * thread-start refusals that tests share. Both waits end in the polling loop of TickUntil, and the
 * thread queries walk /proc/self/task through VisitThreads, so they report what the kernel lists
 * at that moment. The refusal helpers all set the same platform rule, so the latest call replaces
 * whatever was set before.
 */
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "linux/PlatformThread.h"

namespace KalvoTest
{
namespace
{
std::string s_TempRoot;

// The pause between two polls of a waiting test.
constexpr std::chrono::milliseconds s_PollInterval{1};
} // namespace

// TempRoot hands out a reference to this string, so a reference kept across this call shows the
// new folder, while paths from HomeDir and ConfigDir are copies and keep the old one.
void SetTempRoot(const std::string& root)
{
    s_TempRoot = root;
}

const std::string& TempRoot()
{
    return s_TempRoot;
}

std::string HomeDir()
{
    return s_TempRoot + "/home";
}

std::string ConfigDir()
{
    return s_TempRoot + "/config";
}

bool TickUntil(const std::function<void()>& tick, const std::function<bool()>& condition,
               std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is checked before the first tick, so nothing is ticked when it already holds
    // or when the timeout is zero.
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            // Checked once more, because the condition may have come true between the loop's test
            // and the reading of the clock.
            return condition();
        }
        tick();
        std::this_thread::sleep_for(s_PollInterval);
    }
    return true;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    return TickUntil([] {}, condition, timeout);
}

namespace
{
// Calls the visitor with every thread's /proc folder and name.
template <typename Visitor>
void VisitThreads(Visitor&& visit)
{
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error))
    {
        std::string name = ReadFile(task.path().string() + "/comm");
        while (!name.empty() && name.back() == '\n')
        {
            name.pop_back();
        }
        // A thread can end during the walk; its comm file then reads as empty and the thread is
        // skipped.
        if (!name.empty())
        {
            visit(task.path().string(), name);
        }
    }
}
} // namespace

std::vector<std::string> ThreadNames()
{
    std::vector<std::string> names;
    VisitThreads([&](const std::string& /*folder*/, const std::string& name) { names.push_back(name); });
    return names;
}

uint64_t ThreadSleeps(const std::string& name)
{
    static const std::string s_Key = "voluntary_ctxt_switches:";
    uint64_t sleeps = 0;
    VisitThreads([&](const std::string& folder, const std::string& threadName) {
        if (threadName != name)
        {
            return;
        }
        std::istringstream status(ReadFile(folder + "/status"));
        std::string line;
        while (std::getline(status, line))
        {
            // The key must stand at the start of the line, since "nonvoluntary_ctxt_switches:"
            // contains it too. strtoull skips the blank after the colon, so a count of 12 adds 12.
            if (line.rfind(s_Key, 0) == 0)
            {
                sleeps += std::strtoull(line.c_str() + s_Key.size(), nullptr, 10);
            }
        }
    });
    return sleeps;
}

// Linux keeps at most 15 characters of a thread's name, so a longer name never matches here, and
// NoThreadNamed would return true at once.
bool HasThreadNamed(const std::string& name)
{
    const std::vector<std::string> names = ThreadNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool NoThreadNamed(const std::string& name)
{
    return WaitUntil([&] { return !HasThreadNamed(name); });
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        return std::string();
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

std::string SourcePath(const std::string& relative)
{
    return std::string(KALVO_TESTS_SOURCE_DIR) + "/" + relative;
}

EnvironmentGuard::EnvironmentGuard(std::initializer_list<const char*> names)
{
    for (const char* name : names)
    {
        const char* value = std::getenv(name);
        // An unset variable is saved as nullopt and an empty one as an empty string, so the
        // destructor removes the first and sets the second.
        m_Saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
}

EnvironmentGuard::~EnvironmentGuard()
{
    for (const auto& [name, value] : m_Saved)
    {
        SetVariable(name.c_str(), value ? value->c_str() : nullptr);
    }
}

void SetVariable(const char* name, const char* value)
{
    if (value != nullptr)
    {
        setenv(name, value, 1);
    }
    else
    {
        unsetenv(name);
    }
}
int RunInChild(const std::function<int()>& body, int& signalNumber)
{
    signalNumber = 0;
    // What the parent has buffered is not written twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
    {
        return -1;
    }
    if (child == 0)
    {
        // _exit runs no exit handlers and flushes no stdio buffers, so the body must flush what it
        // prints. Only the low 8 bits of its result reach the parent: 256 arrives as 0 and -1 as
        // 255.
        _exit(body());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
    {
        return -1;
    }
    if (WIFEXITED(status))
    {
        return WEXITSTATUS(status);
    }
    signalNumber = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return -1;
}

bool LimitTasksAsUnprivilegedUser(unsigned long tasks)
{
    constexpr uid_t kNobody = 65534;
    const rlimit limit{static_cast<rlim_t>(tasks), static_cast<rlim_t>(tasks)};
    // The group changes before the user, because after setuid the process no longer has the right
    // to change it. A failing step stops the rest but does not undo the earlier ones.
    return setrlimit(RLIMIT_NPROC, &limit) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}
} // namespace KalvoTest

namespace KalvoTest
{
using KalvoSDK::PlatformSpecific::ThreadStartRefusal;

void RefuseThreadStarts(ThreadStartRefusal refusal)
{
    KalvoSDK::PlatformSpecific::SetThreadStartRule([refusal](const char*) { return refusal; });
}

void RefuseThreadStartsAfter(uint32_t allowed, ThreadStartRefusal refusal)
{
    // Held by shared pointer so that copies of the rule count down together. With 2 allowed,
    // fetch_sub yields 2 and 1, which run, then 0, -1 and so on, which are refused; the signed
    // type keeps later starts below zero instead of wrapping.
    auto left = std::make_shared<std::atomic<int64_t>>(allowed);
    KalvoSDK::PlatformSpecific::SetThreadStartRule([left, refusal](const char*) {
        return left->fetch_sub(1) > 0 ? ThreadStartRefusal::None : refusal;
    });
}

void AllowThreadStarts()
{
    KalvoSDK::PlatformSpecific::SetThreadStartRule(nullptr);
}

RefusedThreadsNamed::RefusedThreadsNamed(std::string name, ThreadStartRefusal refusal)
    : m_Refused(std::make_shared<std::atomic<int>>(0))
{
    // The rule holds its own reference to the counter, so counting does not depend on this object
    // still being alive.
    KalvoSDK::PlatformSpecific::SetThreadStartRule(
        [name = std::move(name), refusal, refused = m_Refused](const char* starting) {
            if (name != starting)
            {
                return ThreadStartRefusal::None;
            }
            ++*refused;
            return refusal;
        });
}

// Lifts whichever rule is in force, even one set later by another helper, and does not bring back
// a rule that was set before this object.
RefusedThreadsNamed::~RefusedThreadsNamed()
{
    AllowThreadStarts();
}

int RefusedThreadsNamed::Refused() const
{
    return m_Refused->load();
}

ThreadStartsAllowedAtEnd::~ThreadStartsAllowedAtEnd()
{
    AllowThreadStarts();
}
} // namespace KalvoTest
