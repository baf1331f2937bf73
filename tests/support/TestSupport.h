#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "linux/PlatformThread.h"

namespace KalvoTest
{
// Whether two values of a plain type hold the same bytes: for results that
// must be the same to the bit (a signed zero or another NaN differs).
template <typename T>
bool SameBits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The temporary folder this test process runs in (its working directory), and
// the HOME and XDG_CONFIG_HOME folders inside it.
const std::string& TempRoot();
std::string HomeDir();
std::string ConfigDir();

// How long a test waits for another thread before it fails: long enough for a
// loaded two-core machine; the waits below return as soon as their condition
// holds, so a passing test never waits this long.
constexpr std::chrono::milliseconds s_WaitTimeout{10000};

// Polls the condition with a short sleep until it holds or the timeout passes;
// returns whether it held. Use this instead of sleeping, or counting spins,
// whenever a test waits for another thread.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = s_WaitTimeout);

// For a test that drives the object under test itself (calls its Tick or
// Update on the test thread) while a worker thread of that object does part of
// the job: ticks, with a short sleep between ticks so the worker gets to run,
// until the condition holds or the timeout passes; returns whether it held.
// The deadline is in real time, never a count of ticks: on a loaded machine
// the worker may need any number of them.
bool TickUntil(const std::function<void()>& tick, const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = s_WaitTimeout);

// The names of this process's threads (as /proc shows them), in no order.
std::vector<std::string> ThreadNames();
// How often the threads with the name have gone to sleep so far (their
// voluntary context switches summed): every wait, sleep or blocked lock is
// one. For tests that a thread stays asleep while it has nothing to do.
uint64_t ThreadSleeps(const std::string& name);
// Whether one of this process's threads has the name.
bool HasThreadNamed(const std::string& name);
// Waits (up to the usual deadline) until no thread has the name: a joined
// thread may still be listed for a moment while the kernel reaps it.
bool NoThreadNamed(const std::string& name);

// Reads a whole file; empty when it cannot be opened.
std::string ReadFile(const std::string& path);

// The path of a file of the tests' source folder (test data kept beside the
// tests), from its path relative to that folder.
std::string SourcePath(const std::string& relative);

// Saves the listed environment variables and puts them back when it goes
// away.
class EnvironmentGuard
{
public:
    explicit EnvironmentGuard(std::initializer_list<const char*> names);
    ~EnvironmentGuard();
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_Saved;
};

// Sets the environment variable, or removes it for a null value.
void SetVariable(const char* name, const char* value);

// Runs `body` in a forked child process, which ends with the code `body`
// returns; waits for it. The child's exit code, or -1 when a signal ended it
// (the signal's number in signalNumber) or the fork failed (signalNumber 0).
int RunInChild(const std::function<int()>& body, int& signalNumber);

// In a child process, before it drops its privileges: from now on it may run
// at most `tasks` tasks, as the unprivileged user "nobody" (root is not held
// to the limit). False when the limit or the user cannot be set.
bool LimitTasksAsUnprivilegedUser(unsigned long tasks);

// Thread starts refused through the platform's one seam
// (KalvoSDK::PlatformSpecific::SetThreadStartRule), for every kind of test:
// each sets the rule for every later start until another is set or
// AllowThreadStarts lifts it.
//
// Every start from now on meets `refusal`.
void RefuseThreadStarts(KalvoSDK::PlatformSpecific::ThreadStartRefusal refusal =
                            KalvoSDK::PlatformSpecific::ThreadStartRefusal::SystemError);
// The next `allowed` starts (of any thread) run, every later one meets
// `refusal`.
void RefuseThreadStartsAfter(uint32_t allowed, KalvoSDK::PlatformSpecific::ThreadStartRefusal refusal =
                                                   KalvoSDK::PlatformSpecific::ThreadStartRefusal::SystemError);
// No start is refused any more.
void AllowThreadStarts();

// For its lifetime every start of a thread named `name` (a device step's
// worker, say) meets `refusal`, as in a process out of threads; the others
// run. Counts the starts it refused.
class RefusedThreadsNamed
{
public:
    explicit RefusedThreadsNamed(std::string name, KalvoSDK::PlatformSpecific::ThreadStartRefusal refusal =
                                                       KalvoSDK::PlatformSpecific::ThreadStartRefusal::SystemError);
    ~RefusedThreadsNamed();
    RefusedThreadsNamed(const RefusedThreadsNamed&) = delete;
    RefusedThreadsNamed& operator=(const RefusedThreadsNamed&) = delete;

    int Refused() const;

private:
    std::shared_ptr<std::atomic<int>> m_Refused;
};

// Lifts a refusal of thread starts however the test that set it ends.
struct ThreadStartsAllowedAtEnd
{
    ~ThreadStartsAllowedAtEnd();
};
} // namespace KalvoTest
