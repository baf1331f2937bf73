#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace HostilePeers
{
// This program run again as a child in another role (its arguments), with a
// pipe to its standard input for commands and one from its standard output
// for its answer lines, which a thread of its own gathers.
//
// Threads: the owner's thread sends and waits; the reader thread appends the
// lines under m_Mutex.
class ChildProcess
{
public:
    explicit ChildProcess(const std::vector<std::string>& arguments);
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool IsRunning() const { return m_Pid > 0; }
    pid_t Pid() const { return m_Pid; }

    // Sends one command line.
    void Send(const std::string& line);
    // Waits for the next line beginning with the word (the others stay for
    // Lines); empty after the timeout or when the child is gone.
    std::string WaitFor(const std::string& word, std::chrono::milliseconds timeout);
    // Every line received so far.
    std::vector<std::string> Lines() const;

    // Closes its standard input (its signal to finish) and waits for its
    // exit; the exit status (the code, or 128 plus the signal), or -1 when it
    // did not end in time (it is killed then).
    int Finish(std::chrono::milliseconds timeout);

    // The resident set size of the process in bytes (0 once gone).
    uint64_t ResidentBytes() const;

private:
    void Read();

    pid_t m_Pid = -1;
    int m_Commands = -1;
    int m_Answers = -1;
    std::thread m_Reader;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<std::string> m_Lines;
    size_t m_Consumed = 0;
    bool m_Closed = false;
};

// Reads command lines from standard input in a child; false at its end.
bool ReadCommand(std::string& line);
// Writes one answer line to standard output in a child (any thread).
void Answer(const std::string& line);
// Milliseconds of the steady clock, the same in every process.
int64_t NowMs();
} // namespace HostilePeers
