/*
 * Plays the child processes of the test: a net device, a steady client and a late client. Each
 * role sets its log callback and loopback options before InterHubra_Initialize, then tells the
 * parent what happens through Answer, one record a line. Commands come in through ReadCommand, and
 * a role that has started up stays until that returns false. It then stops its own threads before
 * InterHubra_ShutDown, whose result becomes the exit code.
 */
#include "tests/HostilePeers/Roles.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/InterHubra/InterHubraPorts.h"
#include "HubraLite/InterHubra/InterHubraService.h"
#include "HubraSdk.h"
#include "HubraSdkInterHubra.h"
#include "HubraLite/Components/StandaloneServices.h"
#include "tests/HostilePeers/ChildProcess.h"

namespace HostilePeers
{
namespace
{
using namespace std::chrono_literals;
namespace IH = HubraLite::InterHubra;

// The net device's device service: every request succeeds at once.
class AcceptingDevices : public IH::IRemoteDeviceRequests
{
public:
    void EnqueueDeviceCommand(std::shared_ptr<HubraLite::ICommand> command) override
    {
        // Finished within the enqueuing call, so a client's measured call time includes no device
        // work.
        command->Finish(HubraLite::CommandResult::Succeeded);
    }
};

// Gives "log <ms> <severity> <text>". The parent splits this into four words at most, so the text
// comes last and may hold spaces.
void ForwardLog(int severity, const char* text, uint32_t length)
{
    std::string line(text, length);
    for (char& c : line)
    {
        // A line break inside a message would split the record in two, and the second half would
        // not begin with "log".
        c = c == '\n' || c == '\r' ? ' ' : c;
    }
    Answer("log " + std::to_string(NowMs()) + " " + std::to_string(severity) + " " + line);
}

void QuietLog(int, const char*, uint32_t) {}

// The late client's connection attempts and connections that ended, as its
// log tells them.
std::atomic<int> g_EndedConnections{0};

// Matches the wording of the log lines, so a text reworded there has to be changed here too, or
// its endings are no longer counted.
void CountEndedConnections(int, const char* text, uint32_t length)
{
    static const char* const s_Endings[] = {"Client| Connection attempt failed", "Client| ID_NO_FREE_INCOMING_CONNECTIONS",
                                            "Client| ID_CONNECTION_LOST", "Client| ID_DISCONNECTION_NOTIFICATION",
                                            "Client| The connection to "};
    const std::string line(text, length);
    for (const char* ending : s_Endings)
    {
        if (line.find(ending) != std::string::npos)
        {
            ++g_EndedConnections;
            // One log line counts once, even if it holds several of the texts.
            return;
        }
    }
}

void UseLoopback(uint16_t port, uint32_t connectionTimeoutMs = 0)
{
    IH::InterHubraPeerOptions options;
    options.transport.bindAddress = "127.0.0.1";
    options.transport.port = port;
    // With 0 the options keep the time-out they were constructed with.
    if (connectionTimeoutMs != 0)
    {
        options.transport.connectionTimeoutMs = connectionTimeoutMs;
    }
    KalvoSDK::Api::SetInterHubraPeerOptions(options);
}

// The net id of the connected net device, or 0.
uint32_t ConnectedNetID()
{
    static NetDevicesLandscape s_Landscape;
    if (InterHubra_GetNetDeviceLandscapeData(&s_Landscape) != SdkResult_Success || s_Landscape.netDeviceCount == 0)
    {
        // A failed query and an empty list both give 0, which the callers take as not connected.
        return 0;
    }
    return s_Landscape.netDevices[0].id;
}

// Asks to connect until connected or the time is up; true when connected.
bool ConnectUntil(uint16_t port, std::chrono::steady_clock::time_point deadline)
{
    InterHubraPeerInfo peer{};
    std::snprintf(peer.name, sizeof(peer.name), "hostile-test");
    std::snprintf(peer.address, sizeof(peer.address), "127.0.0.1");
    peer.port = port;
    while (ConnectedNetID() == 0 && std::chrono::steady_clock::now() < deadline)
    {
        // The result is not looked at: whether the request worked shows in ConnectedNetID, and the
        // next turn asks again.
        InterHubra_ConnectToNetDevice(peer);
        std::this_thread::sleep_for(20ms);
    }
    // Asked once more, so that a connection made during the last sleep still counts after the
    // deadline.
    return ConnectedNetID() != 0;
}

// Waits until the connected net device has negotiated its protocol version
// (the available list then shows it); true when it has in time.
bool NegotiatedUntil(std::chrono::steady_clock::time_point deadline)
{
    while (std::chrono::steady_clock::now() < deadline)
    {
        uint32_t count = 0;
        if (InterHubra_GetNumberOfAvailableNetDevices(&count) == SdkResult_Success && count > 0)
        {
            std::vector<InterHubraPeerInfo> peers(count);
            // The list can change after it was counted; if this call fails, the next turn starts
            // again with a new count.
            if (InterHubra_GetAvailableNetDevices(peers.data(), count) == SdkResult_Success &&
                std::any_of(peers.begin(), peers.end(),
                            [](const InterHubraPeerInfo& peer) { return peer.version.major != 0; }))
            {
                return true;
            }
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Keeps a role running until ReadCommand returns false; lines read before that are dropped.
void WaitForEndOfInput()
{
    std::string line;
    while (ReadCommand(line))
    {
    }
}
} // namespace

int RunNetDevice(uint16_t port, uint32_t connectionTimeoutMs)
{
    HubraSdk_RegisterCallbackForOnLog(&ForwardLog);
    UseLoopback(port, connectionTimeoutMs);
    AcceptingDevices devices;
    if (InterHubra_Initialize() != SdkResult_Success)
    {
        Answer("failed");
        return 1;
    }
    IH::InterHubraService* service = KalvoSDK::Api::GetStandaloneInterHubraService();
    // Set before InterHubra_Start, so that the service has its receiver when requests can arrive.
    // The object is a local of this function and has to outlive the service's use of it.
    service->SetDeviceService(&devices);
    if (InterHubra_Start() != SdkResult_Success || InterHubra_SetIsNetDevice(true) != SdkResult_Success)
    {
        Answer("failed");
        return 1;
    }
    std::atomic<bool> stop{false};
    // Adds glove data about every 10 ms for as long as the net device runs, so attacks meet one
    // that is also busy with its own data.
    std::thread gloves([&] {
        const HubraLite::Definitions::Glove glove(
            HubraLite::Definitions::GloveInfo(7, HubraLite::Definitions::Side::Left,
                                              HubraLite::Definitions::DeviceFamilyType::Tarvi2),
            new HubraLite::Definitions::TarviGloveRaw());
        while (!stop.load())
        {
            service->CloneAndAddGloveData(&glove);
            std::this_thread::sleep_for(10ms);
        }
    });
    Answer("ready");
    WaitForEndOfInput();
    // The thread uses the service, so it is joined before the shutdown.
    stop.store(true);
    gloves.join();
    const int result = InterHubra_ShutDown();
    // Cleared only after the shutdown, so that lines logged during it are still forwarded.
    HubraSdk_RegisterCallbackForOnLog(nullptr);
    return result == SdkResult_Success ? 0 : 1;
}

int RunClient(uint16_t port)
{
    HubraSdk_RegisterCallbackForOnLog(&QuietLog);
    UseLoopback(port);
    if (InterHubra_Initialize() != SdkResult_Success || InterHubra_Start() != SdkResult_Success ||
        !ConnectUntil(port, std::chrono::steady_clock::now() + 20s))
    {
        Answer("failed");
        InterHubra_ShutDown();
        return 1;
    }
    Answer("connected");
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        // Starts as true because ConnectUntil has just succeeded; only changes are written, so the
        // first line can only be a "down".
        bool up = true;
        while (!done.load())
        {
            const bool now = ConnectedNetID() != 0;
            if (now != up)
            {
                up = now;
                Answer("state " + std::to_string(NowMs()) + (up ? " up" : " down"));
            }
            std::this_thread::sleep_for(20ms);
        }
    });
    std::atomic<bool> calling{false};
    std::thread caller;
    std::string line;
    while (ReadCommand(line))
    {
        // The exchange lets one caller thread run at a time: a second "calls" is ignored, since
        // assigning to a std::thread still joinable would end the process. After "stop" a new one
        // can start.
        if (line.rfind("calls ", 0) == 0 && !calling.exchange(true))
        {
            const int interval = std::stoi(line.substr(6));
            caller = std::thread([&calling, interval] {
                while (calling.load())
                {
                    // Taken before the net id is looked up, so the time covers the whole attempt.
                    // A call begun at 5000 and answered 3 ms later gives "call 5000 3 1".
                    const int64_t start = NowMs();
                    bool success = false;
                    const uint32_t netID = ConnectedNetID();
                    const int result = InterHubra_PairGlove(netID, 5, &success);
                    const bool answered = result == SdkResult_Success && success;
                    Answer("call " + std::to_string(start) + " " + std::to_string(NowMs() - start) +
                           (answered ? " 1" : " 0"));
                    // The pause follows the answer, so slow answers mean fewer calls: with 10 ms
                    // and answers after 2 ms, about 83 a second.
                    std::this_thread::sleep_for(std::chrono::milliseconds(interval));
                }
            });
        }
        else if (line == "stop")
        {
            calling.store(false);
            if (caller.joinable())
            {
                // Joined before "stopped" is written, so every call line precedes it.
                caller.join();
            }
            Answer("stopped");
        }
    }
    calling.store(false);
    // Input may end without a "stop", and a std::thread destroyed while joinable ends the process.
    if (caller.joinable())
    {
        caller.join();
    }
    // The watcher ends before the shutdown, which it could otherwise report as a lost connection.
    done.store(true);
    watcher.join();
    const int result = InterHubra_ShutDown();
    HubraSdk_RegisterCallbackForOnLog(nullptr);
    return result == SdkResult_Success ? 0 : 1;
}

int RunLateClient(uint16_t port, int64_t giveUpMs)
{
    HubraSdk_RegisterCallbackForOnLog(&CountEndedConnections);
    UseLoopback(port);
    if (InterHubra_Initialize() != SdkResult_Success || InterHubra_Start() != SdkResult_Success)
    {
        Answer("refused");
        return 1;
    }
    // Taken after the start-up, so the admission time covers connecting and negotiating only. Both
    // share one deadline.
    const int64_t start = NowMs();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(giveUpMs);
    if (ConnectUntil(port, deadline) && NegotiatedUntil(deadline))
    {
        // Splits the count at admission: 2 endings by now and 3 after the calls are reported as 2
        // turned away and 1 reconnect.
        const int turnedAway = g_EndedConnections.load();
        Answer("admitted " + std::to_string(NowMs() - start) + " " + std::to_string(turnedAway));
        // Its first calls, as the legitimate client makes them; a call finding
        // no connection (it was dropped) counts as failed and the client
        // connects again.
        int answered = 0;
        for (int call = 0; call < kLateClientCalls; ++call)
        {
            uint32_t netID = ConnectedNetID();
            if (netID == 0)
            {
                ConnectUntil(port, std::chrono::steady_clock::now() + 2s);
                netID = ConnectedNetID();
            }
            bool success = false;
            // The && reads success only after the call has returned and set it; the sum grows by 1
            // only if both hold.
            answered += InterHubra_PairGlove(netID, 5, &success) == SdkResult_Success && success ? 1 : 0;
            std::this_thread::sleep_for(10ms);
        }
        Answer("late-calls " + std::to_string(answered) + " " + std::to_string(kLateClientCalls) + " " +
               std::to_string(g_EndedConnections.load() - turnedAway));
    }
    else
    {
        Answer("refused");
    }
    // Reached whether admitted or not, so the exit code tells only of the shutdown; admission is
    // told by the answers above.
    WaitForEndOfInput();
    const int result = InterHubra_ShutDown();
    HubraSdk_RegisterCallbackForOnLog(nullptr);
    return result == SdkResult_Success ? 0 : 1;
}
} // namespace HostilePeers
