/*
 * Runs this same executable again as a child and exchanges text lines with it over two pipes. The
 * constructor spawns the child and starts a reader thread, which splits the child's output into
 * lines and wakes WaitFor through a condition variable. Finish closes the command pipe, which ends
 * the input that ReadCommand reads in the child. ReadCommand and Answer are the child's side of
 * the exchange.
 */
#include "tests/HostilePeers/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iostream>

extern char** environ;

namespace HostilePeers
{
namespace
{
std::mutex g_AnswerMutex;
}

ChildProcess::ChildProcess(const std::vector<std::string>& arguments)
{
    int toChild[2];
    int fromChild[2];
    // Close-on-exec leaves the child only the two ends duplicated below, as dup2 clears the flag
    // on its copies. A child holding the write end of its own input would never see that input
    // end.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
    {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    std::vector<char*> argv;
    std::string self = "/proc/self/exe";
    argv.push_back(self.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies)
    {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ) == 0)
    {
        m_Pid = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of this write end of the answer pipe left open, Read would never
    // reach end of file and the destructor's join would hang.
    close(toChild[0]);
    close(fromChild[1]);
    m_Commands = toChild[1];
    m_Answers = fromChild[0];
    if (m_Pid > 0)
    {
        m_Reader = std::thread(&ChildProcess::Read, this);
    }
}

ChildProcess::~ChildProcess()
{
    // The order matters: the child's exit closes its output, which lets Read return and the join
    // finish. The descriptor is closed last because Read uses it until then.
    Finish(std::chrono::milliseconds(20000));
    if (m_Reader.joinable())
    {
        m_Reader.join();
    }
    if (m_Answers >= 0)
    {
        close(m_Answers);
    }
}

void ChildProcess::Send(const std::string& line)
{
    if (m_Commands < 0)
    {
        return;
    }
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = write(m_Commands, text.data(), text.size());
}

std::string ChildProcess::WaitFor(const std::string& word, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        // m_Consumed carries over between calls, so a line passed over here is not offered to a
        // later wait. The word must match whole: "ready" takes "ready 5" but not "readying".
        for (; m_Consumed < m_Lines.size(); ++m_Consumed)
        {
            const std::string& line = m_Lines[m_Consumed];
            if (line.compare(0, word.size(), word) == 0 && (line.size() == word.size() || line[word.size()] == ' '))
            {
                return m_Lines[m_Consumed++];
            }
        }
        if (m_Closed || m_Changed.wait_until(lock, deadline) == std::cv_status::timeout)
        {
            return {};
        }
    }
}

std::vector<std::string> ChildProcess::Lines() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Lines;
}

int ChildProcess::Finish(std::chrono::milliseconds timeout)
{
    if (m_Pid <= 0)
    {
        return -1;
    }
    if (m_Commands >= 0)
    {
        close(m_Commands);
        m_Commands = -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(m_Pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done == 0)
    {
        kill(m_Pid, SIGKILL);
        // A killed child must still be reaped, or it would stay a zombie.
        waitpid(m_Pid, &status, 0);
        m_Pid = -1;
        return -1;
    }
    m_Pid = -1;
    // Exit code 3 gives 3; an end by signal 11 gives 139.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

uint64_t ChildProcess::ResidentBytes() const
{
    if (m_Pid <= 0)
    {
        return 0;
    }
    std::ifstream status("/proc/" + std::to_string(m_Pid) + "/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind("VmRSS:", 0) == 0)
        {
            // For a value of "2048 kB" the conversion skips leading blanks, stops at the unit and
            // yields 2048 * 1024 = 2097152 bytes.
            return std::stoull(line.substr(6)) * 1024;
        }
    }
    return 0;
}

void ChildProcess::Read()
{
    std::string pending;
    char buffer[65536];
    for (;;)
    {
        const ssize_t got = read(m_Answers, buffer, sizeof(buffer));
        if (got <= 0)
        {
            break;
        }
        pending.append(buffer, static_cast<size_t>(got));
        std::vector<std::string> complete;
        // A read can end in the middle of a line, so the text after the last newline stays in
        // pending until a later read completes it.
        for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n'))
        {
            complete.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
        if (!complete.empty())
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Lines.insert(m_Lines.end(), complete.begin(), complete.end());
            m_Changed.notify_all();
        }
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Set under the lock so that a waiter cannot miss it between its check and its sleep.
    m_Closed = true;
    m_Changed.notify_all();
}

bool ReadCommand(std::string& line)
{
    return static_cast<bool>(std::getline(std::cin, line));
}

void Answer(const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_AnswerMutex);
    std::cout << line << '\n' << std::flush;
}

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace HostilePeers
