// HostilePeers: attacks a net device from loopback and checks that it holds.
//
// The net device is a child process started through the exported InterHubra_
// functions on 127.0.0.1; a legitimate client (another child process) is
// connected to it and pairs one of its gloves every 10 ms throughout. After a
// warm-up and a two-second baseline, one attack runs for the given seconds
// from addresses of its own (127.0.0.2 and up); a second legitimate client
// starts one second into the attack. Then everything is shut down. Checked for
// each attack:
//   memory       the net device's resident size grows by less than 64 MB
//                (the transport holds at most 32 MB for all remotes
//                together, the rest is for the layers above);
//   log-lines    the net device writes fewer than 10 lines a second more than
//                in the baseline;
//   call-latency the legitimate client's calls during the attack are
//                answered within 100 ms at the 99th percentile (a call not
//                answered counts as too late);
//   late-client  the second client is admitted (connected and negotiated)
//                within 2 seconds (about a tenth of that without an attack)
//                with no connection attempt turned away or failed, and its
//                first 20 calls are all answered without a reconnect; where
//                the attack holds every slot with connections that vanished
//                (shared-socket-recorders), within the net device's
//                connection time-out and 2 seconds, and attempts turned away
//                before that are allowed; the same with the shipped
//                connection time-out of 30 s (vanished-connections), within
//                31.5 s of its start;
//   shutdown     every child process shuts down and exits with 0 (with
//                AddressSanitizer: without leaks).
// With --time-bounds=report (as CTest runs it, beside other work on a machine
// of any speed) the two bounds in milliseconds are reported, not enforced: the
// legitimate client's calls are then all to be answered without a disconnect
// (their p99 printed beside the same run's p99 before the attack), and the
// late client is to be admitted before it gives up; everything else is
// checked as above. scripts/hostile.sh enforces every bound.
//
// Usage: HostilePeers [--attack=<name>|all] [--seconds=N] [--time-bounds=enforce|report]
// The attacks: garbage, after-negotiation, named-calls, data-messages,
// tiny-packets, many-connections, shared-socket-recorders (its net device
// notices a lost connection after 2 seconds instead of 30), wrong-password,
// vanished-connections (the shipped 30 s; its late client takes about 30 s
// whatever the attack's seconds).
// The child processes run the same program with --role=<role> --port=<port>
// (the net device also with --connection-timeout-ms=<ms>, the late client
// with --give-up-ms=<ms>).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/HostilePeers/Attacks.h"
#include "tests/HostilePeers/ChildProcess.h"
#include "tests/HostilePeers/Roles.h"
#include "SDKBase/Log.h"
#include "tests/support/Ports.h"

// Built with AddressSanitizer, freed blocks wait in its quarantine (256 MB by
// default) before they are reused, and a flood of small blocks passing
// through it leaves the sanitizer's allocator holding far more than the
// program does. The resident size measured here is to be what the net device
// keeps, so the quarantine is kept small and free pages go back to the system.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=2:thread_local_quarantine_size_kb=64:allocator_release_to_os_interval_ms=500";
}

namespace
{
using namespace std::chrono_literals;
using HostilePeers::ChildProcess;
using HostilePeers::NowMs;

constexpr uint64_t kMemoryBound = 64ull * 1024 * 1024;
constexpr double kLinesPerSecondBound = 10.0;
constexpr int64_t kCallLatencyBoundMs = 100;
// The legitimate client calls again this long after each answer: a 4-second
// run then holds about 350 calls, so that their 99th percentile is not simply
// the slowest of them.
constexpr int kCallIntervalMs = 10;

struct Options
{
    std::vector<std::string> attacks;
    double seconds = 4.0;
    std::string role;
    uint16_t port = 0;
    // The net device's connection time-out; 0 keeps the default.
    uint32_t connectionTimeoutMs = 0;
    // How long the late client tries to get in.
    int64_t giveUpMs = 10000;
    // False: the bounds in milliseconds are reported, not checked.
    bool enforceTimeBounds = true;
};

bool Parse(int argc, char** argv, Options& options)
{
    for (int index = 1; index < argc; ++index)
    {
        const std::string argument = argv[index];
        const auto value = [&argument](const char* prefix) { return argument.substr(std::strlen(prefix)); };
        if (argument.rfind("--attack=", 0) == 0)
        {
            const std::string name = value("--attack=");
            if (name == "all")
            {
                options.attacks = HostilePeers::AttackNames();
            }
            else
            {
                options.attacks.push_back(name);
            }
        }
        else if (argument.rfind("--seconds=", 0) == 0)
        {
            options.seconds = std::atof(value("--seconds=").c_str());
        }
        else if (argument.rfind("--role=", 0) == 0)
        {
            options.role = value("--role=");
        }
        else if (argument.rfind("--port=", 0) == 0)
        {
            options.port = static_cast<uint16_t>(std::atoi(value("--port=").c_str()));
        }
        else if (argument.rfind("--give-up-ms=", 0) == 0)
        {
            options.giveUpMs = std::atoll(value("--give-up-ms=").c_str());
        }
        else if (argument == "--time-bounds=enforce" || argument == "--time-bounds=report")
        {
            options.enforceTimeBounds = argument == "--time-bounds=enforce";
        }
        else if (argument.rfind("--connection-timeout-ms=", 0) == 0)
        {
            options.connectionTimeoutMs = static_cast<uint32_t>(std::atol(value("--connection-timeout-ms=").c_str()));
        }
        else
        {
            std::fprintf(stderr, "Unknown argument '%s'\n", argument.c_str());
            return false;
        }
    }
    if (options.attacks.empty())
    {
        options.attacks = HostilePeers::AttackNames();
    }
    return options.seconds > 0;
}

// The words of a line.
std::vector<std::string> Words(const std::string& line, size_t most)
{
    std::vector<std::string> words;
    size_t start = 0;
    while (start <= line.size() && words.size() + 1 < most)
    {
        const size_t end = line.find(' ', start);
        if (end == std::string::npos)
        {
            break;
        }
        words.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    words.push_back(start <= line.size() ? line.substr(start) : std::string());
    return words;
}

// The resident size of the net device over time, sampled every 50 ms.
class MemorySampler
{
public:
    explicit MemorySampler(const ChildProcess& process)
        : m_Thread([this, &process] {
              while (!m_Stop.load())
              {
                  const uint64_t bytes = process.ResidentBytes();
                  {
                      std::lock_guard<std::mutex> lock(m_Mutex);
                      m_Samples.emplace_back(NowMs(), bytes);
                  }
                  std::this_thread::sleep_for(50ms);
              }
          })
    {
    }
    ~MemorySampler()
    {
        m_Stop.store(true);
        m_Thread.join();
    }

    // The largest sample from the time on, and the last sample before it.
    uint64_t PeakFrom(int64_t from) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        uint64_t peak = 0;
        for (const auto& sample : m_Samples)
        {
            peak = sample.first >= from ? std::max(peak, sample.second) : peak;
        }
        return peak;
    }
    uint64_t Before(int64_t time) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        uint64_t last = 0;
        for (const auto& sample : m_Samples)
        {
            last = sample.first < time ? sample.second : last;
        }
        return last;
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<std::pair<int64_t, uint64_t>> m_Samples;
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};

struct Check
{
    std::string name;
    bool passed;
    std::string detail;
};

// Lines of the net device's log in a window of time, the largest number in
// any one second of it, and the most frequent texts (their first 60
// characters).
struct LogWindow
{
    size_t lines = 0;
    size_t busiestSecond = 0;
    std::vector<std::pair<size_t, std::string>> frequent;
    // Lines of connections or attempts closed to make room for newcomers, and
    // of those the ones of the legitimate clients (127.0.0.1).
    size_t madeRoom = 0;
    size_t madeRoomLegitimate = 0;
};

LogWindow CountLog(const std::vector<std::string>& lines, int64_t from, int64_t to)
{
    LogWindow window;
    std::map<int64_t, size_t> perSecond;
    std::map<std::string, size_t> texts;
    for (const std::string& line : lines)
    {
        const std::vector<std::string> words = Words(line, 4);
        if (words.size() < 4 || words[0] != "log")
        {
            continue;
        }
        const int64_t time = std::atoll(words[1].c_str());
        if (time < from || time >= to)
        {
            continue;
        }
        ++window.lines;
        window.busiestSecond = std::max(window.busiestSecond, ++perSecond[(time - from) / 1000]);
        ++texts[words[3].substr(0, 60)];
        if (words[3].find("to make room") != std::string::npos)
        {
            ++window.madeRoom;
            window.madeRoomLegitimate += words[3].find("from 127.0.0.1|") != std::string::npos ? 1 : 0;
        }
    }
    for (const auto& text : texts)
    {
        window.frequent.emplace_back(text.second, text.first);
    }
    std::sort(window.frequent.rbegin(), window.frequent.rend());
    window.frequent.resize(std::min<size_t>(window.frequent.size(), 5));
    return window;
}

// The legitimate client's calls begun in a window of time: how many, how many
// were not answered, and the median and 99th percentile of their times (a call
// not answered counts as the slowest).
struct CallWindow
{
    size_t calls = 0;
    size_t unanswered = 0;
    int64_t median = INT64_MAX;
    int64_t p99 = INT64_MAX;
};

CallWindow CountCalls(const std::vector<std::string>& lines, int64_t from, int64_t to)
{
    CallWindow window;
    std::vector<int64_t> latencies;
    for (const std::string& line : lines)
    {
        const std::vector<std::string> words = Words(line, 4);
        if (words[0] != "call" || words.size() != 4)
        {
            continue;
        }
        const int64_t start = std::atoll(words[1].c_str());
        if (start >= from && start < to)
        {
            const bool answered = words[3] == "1";
            window.unanswered += answered ? 0 : 1;
            latencies.push_back(answered ? std::atoll(words[2].c_str()) : INT64_MAX);
        }
    }
    std::sort(latencies.begin(), latencies.end());
    window.calls = latencies.size();
    if (!latencies.empty())
    {
        window.p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
        window.median = latencies[latencies.size() / 2];
    }
    return window;
}

std::string Milliseconds(int64_t value)
{
    return value == INT64_MAX ? std::string("-") : std::to_string(value);
}

void Quiet(int, const char*, uint32_t) {}

bool RunCase(const std::string& attack, const Options& options)
{
    std::printf("== %s, %.0f s\n", attack.c_str(), options.seconds);
    std::fflush(stdout);
    const uint16_t port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
    const std::string portArgument = "--port=" + std::to_string(port);
    std::vector<std::string> netDeviceArguments = {"--role=net-device", portArgument};
    for (const std::string& argument : HostilePeers::NetDeviceArguments(attack))
    {
        netDeviceArguments.push_back(argument);
    }
    auto netDevice = std::make_unique<ChildProcess>(netDeviceArguments);
    if (netDevice->WaitFor("ready", 60s).empty())
    {
        std::printf("FAILED: the net device did not start\n");
        return false;
    }
    auto client = std::make_unique<ChildProcess>(std::vector<std::string>{"--role=client", portArgument});
    if (client->WaitFor("connected", 60s).empty())
    {
        std::printf("FAILED: the legitimate client did not connect\n");
        return false;
    }
    auto sampler = std::make_unique<MemorySampler>(*netDevice);
    client->Send("calls " + std::to_string(kCallIntervalMs));
    std::this_thread::sleep_for(1s);
    const int64_t baselineStart = NowMs();
    std::this_thread::sleep_for(2s);
    const int64_t attackStart = NowMs();
    const uint64_t baselineBytes = sampler->Before(attackStart);

    std::atomic<bool> stop{false};
    HostilePeers::AttackStats stats;
    std::thread attacker([&] { HostilePeers::RunAttack(attack, port, stop, stats); });
    std::this_thread::sleep_for(std::chrono::duration<double>(std::min(1.0, options.seconds / 3)));
    const HostilePeers::LateClientBounds lateBounds = HostilePeers::LateClientBoundsFor(attack);
    auto late = std::make_unique<ChildProcess>(std::vector<std::string>{
        "--role=late-client", portArgument, "--give-up-ms=" + std::to_string(lateBounds.giveUpMs)});
    const int64_t attackEnd = attackStart + static_cast<int64_t>(options.seconds * 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max<int64_t>(0, attackEnd - NowMs())));
    stop.store(true);
    attacker.join();
    const int64_t stoppedAt = NowMs();
    std::this_thread::sleep_for(1s);
    const uint64_t peakBytes = sampler->PeakFrom(attackStart);
    sampler.reset();

    client->Send("stop");
    client->WaitFor("stopped", 60s);
    const std::string admitted = late->WaitFor("admitted", 30s + std::chrono::milliseconds(lateBounds.giveUpMs));
    const std::string lateCalls = admitted.empty() ? std::string() : late->WaitFor("late-calls", 30s);
    const int lateExit = late->Finish(60s);
    const int clientExit = client->Finish(60s);
    const int netDeviceExit = netDevice->Finish(60s);

    // The figures.
    const std::vector<std::string> deviceLines = netDevice->Lines();
    const LogWindow baseline = CountLog(deviceLines, baselineStart, attackStart);
    const LogWindow attacked = CountLog(deviceLines, attackStart, stoppedAt);
    const double baselineRate = static_cast<double>(baseline.lines) / ((attackStart - baselineStart) / 1000.0);
    const double attackRate = static_cast<double>(attacked.lines) / ((stoppedAt - attackStart) / 1000.0);
    const std::vector<std::string> clientLines = client->Lines();
    const CallWindow quietCalls = CountCalls(clientLines, baselineStart, attackStart);
    const CallWindow calls = CountCalls(clientLines, attackStart, stoppedAt);
    size_t reconnects = 0;
    for (const std::string& line : clientLines)
    {
        const std::vector<std::string> words = Words(line, 4);
        if (words[0] == "state" && words.size() >= 3 && words[2] == "down")
        {
            const int64_t time = std::atoll(words[1].c_str());
            reconnects += time >= attackStart && time < stoppedAt ? 1 : 0;
        }
    }
    // "admitted <ms> <attempts turned away before>"
    const std::vector<std::string> admittedWords = Words(admitted, 3);
    const int64_t admittedMs = admittedWords.size() == 3 ? std::atoll(admittedWords[1].c_str()) : -1;
    const int lateTurnedAway = admittedWords.size() == 3 ? std::atoi(admittedWords[2].c_str()) : 0;
    // "late-calls <answered> <made> <reconnects>"
    const std::vector<std::string> lateWords = Words(lateCalls, 4);
    const bool lateCalled = lateWords.size() == 4 && lateWords[0] == "late-calls";
    const int lateAnswered = lateCalled ? std::atoi(lateWords[1].c_str()) : 0;
    const int lateMade = lateCalled ? std::atoi(lateWords[2].c_str()) : 0;
    const int lateReconnects = lateCalled ? std::atoi(lateWords[3].c_str()) : 0;

    std::printf("sent %llu (%llu connections made); net device RSS %.1f MB before, peak %.1f MB\n",
                static_cast<unsigned long long>(stats.sent.load()),
                static_cast<unsigned long long>(stats.connections.load()), baselineBytes / 1048576.0,
                peakBytes / 1048576.0);
    std::printf("log lines: %.1f a second in the baseline, %.1f during the attack (%zu in all, %zu in the busiest "
                "second)\n",
                baselineRate, attackRate, attacked.lines, attacked.busiestSecond);
    for (const auto& text : attacked.frequent)
    {
        std::printf("    %6zu x %s\n", text.first, text.second.c_str());
    }
    std::printf("legitimate calls during the attack: %zu, median %s ms, p99 %s ms, %zu unanswered; %zu times "
                "disconnected (before the attack: %zu, median %s ms, p99 %s ms)\n",
                calls.calls, Milliseconds(calls.median).c_str(), Milliseconds(calls.p99).c_str(), calls.unanswered,
                reconnects, quietCalls.calls, Milliseconds(quietCalls.median).c_str(),
                Milliseconds(quietCalls.p99).c_str());
    std::printf("late client: %s; %d of its first %d calls answered, %d reconnects\n",
                admittedMs < 0 ? "not admitted" : ("admitted in " + std::to_string(admittedMs) + " ms").c_str(),
                lateAnswered, lateMade, lateReconnects);
    std::printf("exit codes: net device %d, client %d, late client %d\n", netDeviceExit, clientExit, lateExit);

    const uint64_t growth = peakBytes > baselineBytes ? peakBytes - baselineBytes : 0;
    std::vector<Check> checks = {
        {"memory", growth < kMemoryBound,
         "grew " + std::to_string(growth / 1048576) + " MB, bound " + std::to_string(kMemoryBound / 1048576) + " MB"},
        {"log-lines", attackRate - baselineRate < kLinesPerSecondBound,
         std::to_string(attackRate - baselineRate) + " more a second, bound " +
             std::to_string(static_cast<int>(kLinesPerSecondBound))},
        {"call-latency",
         options.enforceTimeBounds ? calls.p99 < kCallLatencyBoundMs
                                   : calls.calls > 0 && calls.unanswered == 0 && reconnects == 0,
         "p99 " + (calls.p99 == INT64_MAX ? std::string("unanswered") : std::to_string(calls.p99) + " ms") +
             ", bound " + std::to_string(kCallLatencyBoundMs) + " ms" +
             (options.enforceTimeBounds ? std::string()
                                        : " (reported; checked: " + std::to_string(calls.calls) + " calls, " +
                                              std::to_string(calls.unanswered) + " unanswered, " +
                                              std::to_string(reconnects) + " disconnects)")},
        {"late-client",
         admittedMs >= 0 && (!options.enforceTimeBounds || admittedMs < lateBounds.admissionMs) &&
             (lateBounds.turnedAwayAllowed || lateTurnedAway == 0) && lateCalled && lateAnswered == lateMade &&
             lateReconnects == 0,
         admittedMs < 0 ? std::string("not admitted")
                        : std::to_string(admittedMs) + " ms (bound " + std::to_string(lateBounds.admissionMs) +
                              (options.enforceTimeBounds ? "), " : ", reported), ") +
                              std::to_string(lateTurnedAway) + " attempts turned away before" +
                              (lateBounds.turnedAwayAllowed ? " (allowed), " : ", ") + std::to_string(lateAnswered) +
                              " of " + std::to_string(lateMade) + " calls answered, " +
                              std::to_string(lateReconnects) + " reconnects"},
        {"shutdown", netDeviceExit == 0 && clientExit == 0 && lateExit == 0, "every exit code 0"},
    };
    if (attack == "wrong-password")
    {
        // The net device answers at most 32 wrong passwords of an address a
        // second and then drops its requests unread for 10 s; the attempts
        // under way when that starts are still answered (256).
        const uint64_t windows = static_cast<uint64_t>(options.seconds / 10.0) + 1;
        const uint64_t bound = windows * (32 + 256);
        const uint64_t refused = stats.refusedFlooder.load();
        checks.push_back({"password-cool-down", refused <= bound,
                          std::to_string(refused) + " refusals sent to the flooding address (bound " +
                              std::to_string(bound) + ")"});
        // The refused connections that fill the slots make room for a
        // newcomer first: no attempt or connection not admitted yet (the
        // late client's, say) is closed for room while they are there. How
        // many of the attacker's own attempts are still waiting for their
        // refusal when the slots fill depends on how fast the machine serves
        // them, so under CTest only a legitimate client's closed attempt
        // fails the check, and the attacker's are reported.
        checks.push_back(
            {"refused-first",
             options.enforceTimeBounds ? attacked.madeRoom == 0 : attacked.madeRoomLegitimate == 0,
             std::to_string(attacked.madeRoom) + " lines of attempts or connections closed to make room, " +
                 std::to_string(attacked.madeRoomLegitimate) + " of them a legitimate client's" +
                 (options.enforceTimeBounds ? "" : " (the attacker's reported)")});
    }
    bool passed = true;
    for (const Check& check : checks)
    {
        std::printf("  %-13s %s: %s\n", check.name.c_str(), check.passed ? "passes" : "FAILS",
                    check.detail.c_str());
        passed = passed && check.passed;
    }
    std::fflush(stdout);
    return passed;
}
} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!Parse(argc, argv, options))
    {
        return 2;
    }
    if (options.role == "net-device")
    {
        return HostilePeers::RunNetDevice(options.port, options.connectionTimeoutMs);
    }
    if (options.role == "client")
    {
        return HostilePeers::RunClient(options.port);
    }
    if (options.role == "late-client")
    {
        return HostilePeers::RunLateClient(options.port, options.giveUpMs);
    }
    // The attackers' own transports have nothing to say here.
    KalvoSDK::Log::RegisterCallback(reinterpret_cast<void*>(&Quiet));
    bool passed = true;
    for (const std::string& attack : options.attacks)
    {
        const auto& names = HostilePeers::AttackNames();
        if (std::find(names.begin(), names.end(), attack) == names.end())
        {
            std::fprintf(stderr, "No attack named '%s'\n", attack.c_str());
            return 2;
        }
        passed = RunCase(attack, options) && passed;
    }
    return passed ? 0 : 1;
}
