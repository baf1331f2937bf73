// NetDeviceHarness: times host-to-host networking on loopback, each end in a
// process of its own and driven through the exported InterHubra_ functions.
//
//   1. Idle: the net device's wake-ups per second (voluntary plus involuntary
//      context switches of all its threads, from /proc/<pid>/task) with no
//      client, then with each client count connected but no glove streaming.
//   2. Latency: with 1, 4 and 8 clients connected, the net device process
//      hands its service one glove at a time (the glove id is the sample's
//      number) after a random gap, and notes the time just before; every
//      client notes the time in its stream callback. Both clocks are the same
//      steady clock, shared through memory mapped before the processes fork.
//      The figures are the median and the 99th percentile over every glove
//      every client received, and the share of gloves a client never saw.
//   3. Where a glove went missing: each client counts the frames it got and
//      the frame ids it never saw between its first and its last (each frame
//      carries one glove or a few); the parent reads what the kernel dropped
//      at each process's UDP socket (the "drops" column of /proc/net/udp,
//      found through the socket inodes in /proc/<pid>/fd) and the machine's
//      UDP error counters (/proc/net/snmp, every process together) before
//      and after each round. Frames missed with no kernel drop at the
//      client's socket were dropped by the library (its sender or receiver).
//
// Usage: NetDeviceHarness [samples per client count] [idle seconds] [runs]
//   idle seconds 0 skips the idle figures; runs repeats the three rounds
//   (1, 4 and 8 clients) with a total of gloves lost at the end.
#include <poll.h>
#include <dirent.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/InterHubra/InterHubraService.h"
#include "HubraSdk.h"
#include "HubraSdkInterHubra.h"
#include "HubraLite/Components/StandaloneServices.h"
#include "benchmarks/support/ThreadTimes.h"
#include "tests/support/Ports.h"

namespace
{
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Send times by glove id (the sample's number), shared by every process.
constexpr size_t s_MaxSamples = 1u << 16;
std::atomic<int64_t>* s_SendTimes = nullptr;

int64_t NowNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void QuietLog(int, const char*, uint32_t) {}

// ---- A child process with a command pipe and an answer pipe ------------------

struct Child
{
    pid_t pid = -1;
    int commands = -1; // parent writes
    int answers = -1;  // parent reads
    std::string pending;

    void Send(const std::string& line) const
    {
        const std::string text = line + "\n";
        [[maybe_unused]] const ssize_t written = write(commands, text.data(), text.size());
    }

    // The next answer line, or empty after the timeout.
    std::string Read(std::chrono::milliseconds timeout)
    {
        const Clock::time_point deadline = Clock::now() + timeout;
        for (;;)
        {
            const size_t end = pending.find('\n');
            if (end != std::string::npos)
            {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
            {
                return {};
            }
            pollfd descriptor{answers, POLLIN, 0};
            if (poll(&descriptor, 1, static_cast<int>(left.count())) <= 0)
            {
                continue;
            }
            char buffer[65536];
            const ssize_t got = read(answers, buffer, sizeof(buffer));
            if (got <= 0)
            {
                return {};
            }
            pending.append(buffer, static_cast<size_t>(got));
        }
    }

    void Finish()
    {
        Send("quit");
        int status = 0;
        waitpid(pid, &status, 0);
        close(commands);
        close(answers);
    }
};

// Reads command lines from the descriptor; empty at its end.
std::string ReadCommand(int descriptor)
{
    std::string line;
    char c = 0;
    while (read(descriptor, &c, 1) == 1 && c != '\n')
    {
        line.push_back(c);
    }
    return line;
}

void Answer(int descriptor, const std::string& line)
{
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size())
    {
        const ssize_t written = write(descriptor, text.data() + done, text.size() - done);
        if (written <= 0)
        {
            return;
        }
        done += static_cast<size_t>(written);
    }
}

template <typename Body>
Child Fork(Body&& body)
{
    int toChild[2];
    int toParent[2];
    if (pipe(toChild) != 0 || pipe(toParent) != 0)
    {
        std::perror("pipe");
        std::exit(1);
    }
    Child child;
    child.pid = fork();
    if (child.pid == 0)
    {
        close(toChild[1]);
        close(toParent[0]);
        std::_Exit(body(toChild[0], toParent[1]));
    }
    close(toChild[0]);
    close(toParent[1]);
    child.commands = toChild[1];
    child.answers = toParent[0];
    return child;
}

HubraLite::InterHubra::InterHubraPeerOptions LoopbackOptions(uint16_t port)
{
    HubraLite::InterHubra::InterHubraPeerOptions options;
    options.transport.bindAddress = "127.0.0.1";
    options.transport.port = port;
    return options;
}

// ---- The net device process --------------------------------------------------

int RunNetDevice(int commands, int answers, uint16_t port)
{
    HubraSdk_RegisterCallbackForOnLog(&QuietLog);
    KalvoSDK::Api::SetInterHubraPeerOptions(LoopbackOptions(port));
    if (InterHubra_Initialize() != SdkResult_Success || InterHubra_Start() != SdkResult_Success ||
        InterHubra_SetIsNetDevice(true) != SdkResult_Success)
    {
        Answer(answers, "failed");
        return 1;
    }
    HubraLite::InterHubra::InterHubraService* service = KalvoSDK::Api::GetStandaloneInterHubraService();
    Answer(answers, "ready");
    std::mt19937 random(7);
    for (std::string command = ReadCommand(commands); !command.empty() && command != "quit";
         command = ReadCommand(commands))
    {
        std::istringstream words(command);
        std::string verb;
        uint32_t first = 0, count = 0, minimumGapUs = 0, maximumGapUs = 0;
        words >> verb >> first >> count >> minimumGapUs >> maximumGapUs;
        std::uniform_int_distribution<uint32_t> gap(minimumGapUs, std::max(minimumGapUs, maximumGapUs));
        for (uint32_t id = first; id < first + count && id < s_MaxSamples; ++id)
        {
            const HubraLite::Definitions::Glove glove(
                HubraLite::Definitions::GloveInfo(id, HubraLite::Definitions::Side::Left,
                                                  HubraLite::Definitions::DeviceFamilyType::Tarvi2),
                new HubraLite::Definitions::TarviGloveRaw());
            s_SendTimes[id].store(NowNanoseconds());
            service->CloneAndAddGloveData(&glove);
            std::this_thread::sleep_for(std::chrono::microseconds(gap(random)));
        }
        Answer(answers, "streamed");
    }
    InterHubra_ShutDown();
    return 0;
}

// ---- A client process --------------------------------------------------------

struct Received
{
    std::mutex mutex;
    std::vector<int64_t> latencies;
    // The frames of the round and the ids between the first and the last
    // that never came (ids ahead of the last one seen are counted as they
    // come).
    uint64_t frames = 0;
    uint64_t missedFrames = 0;
    uint32_t lastFrameID = 0;
};
Received* s_Received = nullptr;

void OnFrame(uint32_t, const InterHubraStreamInfo* frame)
{
    const int64_t now = NowNanoseconds();
    std::vector<Glove> gloves(frame->gloveCount);
    if (InterHubra_GetInterHubraStreamGloveData(gloves.data(), frame->gloveCount) != SdkResult_Success)
    {
        return;
    }
    std::lock_guard<std::mutex> lock(s_Received->mutex);
    ++s_Received->frames;
    if (s_Received->lastFrameID != 0 && frame->frameId > s_Received->lastFrameID + 1)
    {
        s_Received->missedFrames += frame->frameId - s_Received->lastFrameID - 1;
    }
    s_Received->lastFrameID = std::max(s_Received->lastFrameID, frame->frameId);
    for (const Glove& glove : gloves)
    {
        if (glove.id < s_MaxSamples && s_SendTimes[glove.id].load() != 0)
        {
            s_Received->latencies.push_back(now - s_SendTimes[glove.id].load());
        }
    }
}

uint32_t ConnectedNetDevices()
{
    static NetDevicesLandscape s_Landscape;
    return InterHubra_GetNetDeviceLandscapeData(&s_Landscape) == SdkResult_Success ? s_Landscape.netDeviceCount : 0;
}

int RunClient(int commands, int answers, uint16_t port)
{
    Received received;
    s_Received = &received;
    HubraSdk_RegisterCallbackForOnLog(&QuietLog);
    KalvoSDK::Api::SetInterHubraPeerOptions(LoopbackOptions(port));
    if (InterHubra_Initialize() != SdkResult_Success ||
        InterHubra_RegisterCallbackForInterHubraStream(&OnFrame) != SdkResult_Success ||
        InterHubra_Start() != SdkResult_Success)
    {
        Answer(answers, "failed");
        return 1;
    }
    InterHubraPeerInfo peer{};
    std::snprintf(peer.name, sizeof(peer.name), "bench");
    std::snprintf(peer.address, sizeof(peer.address), "127.0.0.1");
    peer.port = port;
    const Clock::time_point deadline = Clock::now() + 20s;
    while (ConnectedNetDevices() == 0 && Clock::now() < deadline)
    {
        InterHubra_ConnectToNetDevice(peer);
        std::this_thread::sleep_for(20ms);
    }
    Answer(answers, ConnectedNetDevices() == 1 ? "connected" : "failed");
    for (std::string command = ReadCommand(commands); !command.empty() && command != "quit";
         command = ReadCommand(commands))
    {
        std::ostringstream line;
        std::lock_guard<std::mutex> lock(received.mutex);
        line << received.frames << ' ' << received.missedFrames << ' ' << received.latencies.size();
        for (const int64_t latency : received.latencies)
        {
            line << ' ' << latency;
        }
        received.latencies.clear();
        received.frames = 0;
        received.missedFrames = 0;
        Answer(answers, line.str());
    }
    InterHubra_ShutDown();
    return 0;
}

// ---- The parent ---------------------------------------------------------------

struct IdleRun
{
    double wakeupsPerSecond = 0;
    std::map<std::string, double> perThread;
};

IdleRun MeasureIdle(pid_t pid, double seconds)
{
    std::this_thread::sleep_for(1s);
    const KalvoBench::ThreadTimes before = KalvoBench::ReadThreadTimes(pid);
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const KalvoBench::ThreadTimes after = KalvoBench::ReadThreadTimes(pid);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    IdleRun run;
    for (const auto& entry : after.byThread)
    {
        const auto earlier = before.byThread.find(entry.first);
        const uint64_t switches =
            entry.second.switches - (earlier != before.byThread.end() ? earlier->second.switches : 0);
        run.perThread[entry.second.name] += static_cast<double>(switches) / elapsed;
        run.wakeupsPerSecond += static_cast<double>(switches) / elapsed;
    }
    return run;
}

void PrintIdle(const std::string& label, const IdleRun& run)
{
    std::printf("%-34s %8.1f wake-ups/s  (", label.c_str(), run.wakeupsPerSecond);
    const char* separator = "";
    for (const auto& entry : run.perThread)
    {
        if (entry.second >= 0.5)
        {
            std::printf("%s%s %.0f", separator, entry.first.c_str(), entry.second);
            separator = ", ";
        }
    }
    std::printf(")\n");
}

// The datagrams the kernel dropped at the UDP sockets of a process (receive
// buffer full, or a socket filter): the "drops" column of /proc/net/udp for
// the sockets whose inodes the process holds.
uint64_t SocketDrops(pid_t pid)
{
    std::set<unsigned long> inodes;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* directory = opendir(folder.c_str()))
    {
        while (const dirent* entry = readdir(directory))
        {
            char target[128] = {};
            const std::string link = folder + "/" + entry->d_name;
            if (readlink(link.c_str(), target, sizeof(target) - 1) > 0 && std::strncmp(target, "socket:[", 8) == 0)
            {
                inodes.insert(std::strtoul(target + 8, nullptr, 10));
            }
        }
        closedir(directory);
    }
    uint64_t drops = 0;
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"})
    {
        std::ifstream file(table);
        std::string line;
        std::getline(file, line);
        while (std::getline(file, line))
        {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
            unsigned long inode = 0, references = 0;
            std::string pointer;
            uint64_t dropped = 0;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode >>
                references >> pointer >> dropped;
            if (inodes.count(inode) != 0)
            {
                drops += dropped;
            }
        }
    }
    return drops;
}

// The machine's UDP counters (every process): received datagrams dropped
// for a full receive buffer, and every receive error.
struct UdpErrors
{
    uint64_t receiveBufferErrors = 0;
    uint64_t inErrors = 0;
};

UdpErrors ReadUdpErrors()
{
    std::ifstream file("/proc/net/snmp");
    std::string names, values;
    UdpErrors errors;
    while (std::getline(file, names) && std::getline(file, values))
    {
        if (names.rfind("Udp: ", 0) != 0)
        {
            continue;
        }
        std::istringstream nameFields(names), valueFields(values);
        std::string name, value;
        while (nameFields >> name && valueFields >> value)
        {
            if (name == "RcvbufErrors")
            {
                errors.receiveBufferErrors = std::strtoull(value.c_str(), nullptr, 10);
            }
            else if (name == "InErrors")
            {
                errors.inErrors = std::strtoull(value.c_str(), nullptr, 10);
            }
        }
        break;
    }
    return errors;
}

double Percentile(std::vector<int64_t>& values, double share)
{
    if (values.empty())
    {
        return 0.0;
    }
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
    return static_cast<double>(values[index]) / 1e6;
}
} // namespace

int main(int argc, char** argv)
{
    // As in the test suite: nothing the processes start posts telemetry.
    setenv("DO_NOT_TRACK", "1", 1);
    const uint32_t samples = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 2000;
    const double idleSeconds = argc > 2 ? std::atof(argv[2]) : 5.0;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    void* shared = mmap(nullptr, s_MaxSamples * sizeof(std::atomic<int64_t>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
    {
        std::perror("mmap");
        return 1;
    }
    s_SendTimes = static_cast<std::atomic<int64_t>*>(shared);
    const uint16_t port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);

    Child netDevice = Fork([port](int commands, int answers) { return RunNetDevice(commands, answers, port); });
    if (netDevice.Read(30s) != "ready")
    {
        std::fprintf(stderr, "The net device did not start\n");
        return 1;
    }
    std::printf("net device on 127.0.0.1 port %u, process %d; %u gloves per client count, %d run(s)\n", port,
                netDevice.pid, samples, runs);
    if (idleSeconds > 0)
    {
        PrintIdle("idle net device, no client:", MeasureIdle(netDevice.pid, idleSeconds));
    }

    bool failed = false;
    uint32_t nextID = 1;
    uint64_t allExpected = 0, allLost = 0, allMissedFrames = 0, allClientDrops = 0;
    int runsWithLoss = 0;
    for (int run = 1; run <= runs; ++run)
    {
        uint64_t runLost = 0;
        for (const int clientCount : {1, 4, 8})
        {
            if (nextID + samples >= s_MaxSamples)
            {
                // The ids (and their send times) are used again.
                for (size_t id = 0; id < s_MaxSamples; ++id)
                {
                    s_SendTimes[id].store(0);
                }
                nextID = 1;
            }
            std::vector<Child> clients;
            for (int index = 0; index < clientCount; ++index)
            {
                clients.push_back(
                    Fork([port](int commands, int answers) { return RunClient(commands, answers, port); }));
            }
            for (Child& client : clients)
            {
                if (client.Read(30s) != "connected")
                {
                    std::fprintf(stderr, "A client did not connect\n");
                    failed = true;
                }
            }
            if (idleSeconds > 0)
            {
                PrintIdle("idle net device, " + std::to_string(clientCount) + " client(s):",
                          MeasureIdle(netDevice.pid, idleSeconds));
            }
            std::vector<uint64_t> dropsBefore;
            for (const Child& client : clients)
            {
                dropsBefore.push_back(SocketDrops(client.pid));
            }
            const uint64_t deviceDropsBefore = SocketDrops(netDevice.pid);
            const UdpErrors machineBefore = ReadUdpErrors();

            netDevice.Send("stream " + std::to_string(nextID) + " " + std::to_string(samples) + " 1000 4000");
            if (netDevice.Read(120s) != "streamed")
            {
                std::fprintf(stderr, "The net device did not stream\n");
                failed = true;
            }
            nextID += samples;
            std::this_thread::sleep_for(300ms);
            std::vector<int64_t> latencies;
            size_t expected = 0;
            uint64_t frames = 0, missedFrames = 0, clientDrops = 0;
            for (size_t index = 0; index < clients.size(); ++index)
            {
                Child& client = clients[index];
                client.Send("report");
                std::istringstream line(client.Read(30s));
                uint64_t clientFrames = 0, clientMissed = 0;
                size_t count = 0;
                line >> clientFrames >> clientMissed >> count;
                frames += clientFrames;
                missedFrames += clientMissed;
                for (size_t sample = 0; sample < count; ++sample)
                {
                    int64_t value = 0;
                    line >> value;
                    latencies.push_back(value);
                }
                expected += samples;
                clientDrops += SocketDrops(client.pid) - dropsBefore[index];
            }
            const UdpErrors machineAfter = ReadUdpErrors();
            const uint64_t deviceDrops = SocketDrops(netDevice.pid) - deviceDropsBefore;
            const size_t received = latencies.size();
            const double median = Percentile(latencies, 0.5);
            const double p99 = Percentile(latencies, 0.99);
            std::printf("%d client(s): frame -> callback median %.3f ms, p99 %.3f ms; %zu of %zu gloves received\n",
                        clientCount, median, p99, received, expected);
            const uint64_t lost = expected > received ? expected - received : 0;
            std::printf("    %llu frames received, %llu frame ids missed; kernel drops at the clients' sockets %llu, "
                        "at the net device's %llu; machine's UDP RcvbufErrors +%llu, InErrors +%llu\n",
                        static_cast<unsigned long long>(frames), static_cast<unsigned long long>(missedFrames),
                        static_cast<unsigned long long>(clientDrops), static_cast<unsigned long long>(deviceDrops),
                        static_cast<unsigned long long>(machineAfter.receiveBufferErrors -
                                                        machineBefore.receiveBufferErrors),
                        static_cast<unsigned long long>(machineAfter.inErrors - machineBefore.inErrors));
            allExpected += expected;
            allLost += lost;
            runLost += lost;
            allMissedFrames += missedFrames;
            allClientDrops += clientDrops;
            for (Child& client : clients)
            {
                client.Finish();
            }
        }
        runsWithLoss += runLost > 0 ? 1 : 0;
        std::fflush(stdout);
    }
    if (runs > 1)
    {
        std::printf("all runs: %llu of %llu gloves lost (%.1f per million) in %d of %d runs; %llu frame ids missed; "
                    "kernel drops at the clients' sockets %llu\n",
                    static_cast<unsigned long long>(allLost), static_cast<unsigned long long>(allExpected),
                    allExpected > 0 ? 1e6 * static_cast<double>(allLost) / static_cast<double>(allExpected) : 0.0,
                    runsWithLoss, runs, static_cast<unsigned long long>(allMissedFrames),
                    static_cast<unsigned long long>(allClientDrops));
    }
    netDevice.Finish();
    munmap(shared, s_MaxSamples * sizeof(std::atomic<int64_t>));
    return failed ? 1 : 0;
}
