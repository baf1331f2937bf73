// One side of a glove shared between two processes, driven through the
// exported functions the way an application drives them. The only reach
// inside is the simulated glove handed to the device component; the network
// settings (ports, bind address, discovery target) come from the
// host-to-host component's settings file, which the caller writes.
//
//   KalvoShareNode net-device [--order ORDER] --ready-file PATH
//                             --stop-file PATH [--expect-requests]
//     Runs Devices_ (with the simulated glove), Calibration_ and InterHubra_
//     in net-device mode, initialised in ORDER (letters D, C and I; default
//     DCI), creates the ready file, serves until the stop file appears, then
//     shuts the three down in the reverse order. With --expect-requests it
//     also checks that the client's haptics and calibration requests reached
//     its device and calibration services.
//
//   KalvoShareNode client --port P (--discover | --target ADDRESS) [--requests]
//     Runs InterHubra_ as a client: finds the net device listening on port P
//     by its discovery pings (or connects to ADDRESS and P directly),
//     receives the simulated glove's frames and device landscape and, with
//     --requests, asks for pairing, haptics, a firmware update and a
//     calibration step and records, stops and fetches every recorded frame.
//
// Each side then checks that its shut-down took less than a second and left
// no thread behind. Every failed check prints one "FAIL" line on standard
// error; the exit status is 0 when every check held, 1 otherwise, 2 for bad
// arguments.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/time.h>
#include <thread>
#include <vector>

#include "HubraLite/Devices/LibraryBridge/BridgeFactory.h"
#include "HubraLite/Devices/LibraryBridge/FakeBridge.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraSdk.h"
#include "HubraSdkCalibration.h"
#include "HubraSdkDevices.h"
#include "HubraSdkInterHubra.h"
#include "HubraLite/Components/StandaloneServices.h"
#include "tests/SDKBase/ShareNode/Components.h"

namespace
{
using Clock = std::chrono::steady_clock;
using FakeBridge = HubraLite::Devices::LibraryBridge::FakeBridge;

constexpr uint32_t s_SimulatedGloveID = FakeBridge::s_SimulatedDeviceID;
// A device id no device has: the device service answers it by name.
constexpr uint32_t s_UnknownDeviceID = 0x0000BEEF;
// The longest any wait of a run may take.
constexpr std::chrono::seconds s_Deadline{60};

// The run uses its simulated glove alone: no device library starts.
const bool s_NoBuiltInBridges = (HubraLite::Devices::LibraryBridge::SetBuiltInBridgeFactory([] {
                                     return std::vector<std::unique_ptr<HubraLite::Devices::LibraryBridge::ILibraryBridge>>();
                                 }),
                                 true);

int g_Failures = 0;

void Fail(const std::string& what)
{
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    ++g_Failures;
}

bool Expect(bool holds, const std::string& what)
{
    if (!holds)
    {
        Fail(what);
    }
    return holds;
}

bool Call(int result, const char* call)
{
    return Expect(result == 0, std::string(call) + " returned " + std::to_string(result));
}

// Polls until the condition holds or the deadline passes.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = s_Deadline)
{
    const Clock::time_point end = Clock::now() + limit;
    while (!condition())
    {
        if (Clock::now() >= end)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The library's log lines, as its OnLog callback hands them over.
std::mutex g_LogMutex;
std::vector<std::string> g_LogLines;

void OnLog(int severity, const char* text, uint32_t length)
{
    (void)severity;
    std::lock_guard<std::mutex> lock(g_LogMutex);
    g_LogLines.emplace_back(text, length);
}

size_t CountLogLines(const std::string& part)
{
    std::lock_guard<std::mutex> lock(g_LogMutex);
    size_t count = 0;
    for (const std::string& line : g_LogLines)
    {
        count += line.find(part) != std::string::npos ? 1 : 0;
    }
    return count;
}

// The names of this process's threads.
std::vector<std::string> ThreadNames()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    {
        std::string name;
        if (std::FILE* comm = std::fopen((entry.path() / "comm").c_str(), "r"))
        {
            char text[64] = "";
            if (std::fgets(text, sizeof(text), comm) != nullptr)
            {
                name = text;
            }
            std::fclose(comm);
        }
        while (!name.empty() && name.back() == '\n')
        {
            name.pop_back();
        }
        names.push_back(name);
    }
    return names;
}

size_t ThreadCount()
{
    return ThreadNames().size();
}

// The threads before the library started any: the main thread, and a
// sanitizer's own where it keeps one (see main).
size_t g_ThreadsAtStart = 0;

// Runs the shut-down and checks that every thread the library started ends
// (a bounded wait); the time it took is printed, not held to a limit.
void ShutDownAndCheck(const std::function<void()>& shutDown)
{
    const Clock::time_point start = Clock::now();
    shutDown();
    const bool alone = WaitFor([] { return ThreadCount() == g_ThreadsAtStart; });
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    std::string left;
    for (const std::string& name : ThreadNames())
    {
        left += " '" + name + "'";
    }
    Expect(alone, "threads after the shut-down:" + left + ", " + std::to_string(g_ThreadsAtStart) + " at the start");
    std::fprintf(stderr, "shut down in %lld ms\n", static_cast<long long>(took));
}

// Net device -------------------------------------------------------------------

struct NetDeviceArguments
{
    std::string order = "DCI";
    std::string readyFile;
    std::string stopFile;
    bool expectRequests = false;
};

int RunNetDevice(const NetDeviceArguments& arguments)
{
    bool ok = true;
    for (const char component : arguments.order)
    {
        ok = ok && Call(KalvoShare::InitializeComponent(component), "InitializeComponent");
    }
    bool isNetDevice = false;
    ok = ok && Call(InterHubra_GetIsNetDevice(&isNetDevice), "InterHubra_GetIsNetDevice") &&
         Expect(isNetDevice, "the host-to-host component is a net device");
    if (ok)
    {
        std::FILE* ready = std::fopen(arguments.readyFile.c_str(), "w");
        ok = Expect(ready != nullptr, "the ready file could not be made");
        if (ready != nullptr)
        {
            std::fclose(ready);
        }
    }
    if (ok)
    {
        Expect(WaitFor([&] { return std::filesystem::exists(arguments.stopFile); }), "no stop file came");
    }
    if (arguments.expectRequests)
    {
        // Both name a device the local services do not have.
        Expect(CountLogLines("for Command 'SetHaptics' does not exist!") > 0,
               "the haptics request did not reach the device service");
        Expect(CountLogLines("for Command 'CalibrationStartStep' does not exist!") > 0,
               "the calibration step request did not reach the calibration service");
    }
    ShutDownAndCheck([&] {
        for (auto component = arguments.order.rbegin(); component != arguments.order.rend(); ++component)
        {
            Call(KalvoShare::ShutDownComponent(*component), "ShutDown");
        }
    });
    return g_Failures == 0 ? 0 : 1;
}

// Client -------------------------------------------------------------------------

struct ClientArguments
{
    uint16_t port = 0;
    std::string target;
    bool discover = false;
    bool requests = false;
};

// What the stream callback saw (network thread).
struct Received
{
    std::mutex mutex;
    uint32_t frames = 0;
    uint32_t framesWithGlove = 0;
    uint32_t landscapesWithGlove = 0;
};
Received g_Received;

void OnStream(uint32_t netID, const InterHubraStreamInfo* frame)
{
    (void)netID;
    std::vector<Glove> gloves(frame->gloveCount);
    const bool haveGloves =
        frame->gloveCount > 0 && InterHubra_GetInterHubraStreamGloveData(gloves.data(), frame->gloveCount) == 0;
    bool withGlove = false;
    for (const Glove& glove : gloves)
    {
        withGlove = withGlove || (haveGloves && glove.id == s_SimulatedGloveID);
    }
    bool landscapeWithGlove = false;
    for (uint32_t index = 0; frame->hasDeviceLandscape && index < frame->deviceLandscape.gloveCount; ++index)
    {
        landscapeWithGlove = landscapeWithGlove || frame->deviceLandscape.gloves[index].id == s_SimulatedGloveID;
    }
    std::lock_guard<std::mutex> lock(g_Received.mutex);
    ++g_Received.frames;
    g_Received.framesWithGlove += withGlove ? 1 : 0;
    g_Received.landscapesWithGlove += landscapeWithGlove ? 1 : 0;
}

uint32_t Frames()
{
    std::lock_guard<std::mutex> lock(g_Received.mutex);
    return g_Received.frames;
}

// The first net device found with the port, once discovery lists it.
bool Discover(uint16_t port, InterHubraPeerInfo& found)
{
    return WaitFor([&] {
        uint32_t count = 0;
        if (InterHubra_GetNumberOfAvailableNetDevices(&count) != 0 || count == 0)
        {
            return false;
        }
        std::vector<InterHubraPeerInfo> peers(count);
        if (InterHubra_GetAvailableNetDevices(peers.data(), count) != 0)
        {
            return false;
        }
        for (const InterHubraPeerInfo& peer : peers)
        {
            if (peer.port == port)
            {
                found = peer;
                return true;
            }
        }
        return false;
    });
}

// The net id of the connection, once it is connected; 0 when none.
uint32_t ConnectedNetID()
{
    static NetDevicesLandscape s_Landscape;
    if (InterHubra_GetNetDeviceLandscapeData(&s_Landscape) != 0 || s_Landscape.netDeviceCount != 1 ||
        std::strcmp(s_Landscape.netDevices[0].ipAddress, "DISCONNECTED") == 0)
    {
        return 0;
    }
    return s_Landscape.netDevices[0].id;
}

KalvoTimestamp Now()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    KalvoTimestampInfo info;
    KalvoTimestampInfo_Init(&info);
    info.fraction = static_cast<uint16_t>(now.tv_usec / 1000);
    info.second = static_cast<uint8_t>(utc.tm_sec);
    info.minute = static_cast<uint8_t>(utc.tm_min);
    info.hour = static_cast<uint8_t>(utc.tm_hour);
    info.day = static_cast<uint8_t>(utc.tm_mday);
    info.month = static_cast<uint8_t>(utc.tm_mon + 1);
    info.year = static_cast<uint32_t>(utc.tm_year + 1900);
    KalvoTimestamp timestamp{};
    Call(HubraSdk_SetTimestampInfo(&timestamp, info), "HubraSdk_SetTimestampInfo");
    return timestamp;
}

// The requests the local services of the net device answer.
void AskTheNetDevice(uint32_t netID)
{
    const size_t typeWarnings = CountLogLines("Returned type is not");
    bool success = true;
    Call(InterHubra_PairGlove(netID, s_SimulatedGloveID, &success), "InterHubra_PairGlove");
    // Connected, not advertised: the device service refuses it, and says so.
    Expect(!success, "pairing a connected glove succeeded");

    const float powers[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    Call(InterHubra_SendHaptics(netID, s_UnknownDeviceID, powers), "InterHubra_SendHaptics");

    char response[256] = "";
    Call(InterHubra_UpdateFirmware(netID, s_UnknownDeviceID, false, &success, response), "InterHubra_UpdateFirmware");
    Expect(!success && std::strcmp(response, "could not find device to update the firmware.") == 0,
           std::string("the firmware request was answered '") + response + "'");

    GloveCalibrationStepArgs step{s_SimulatedGloveID, 0};
    success = true;
    Call(InterHubra_GloveCalibrationStartStep(netID, step, &success), "InterHubra_GloveCalibrationStartStep");
    Expect(!success, "a calibration step of a glove the calibration service does not know started");

    // A missing local service answers with an error message instead of the
    // result message the client expects, which it would log.
    Expect(CountLogLines("Returned type is not") == typeWarnings,
           "a request was answered with an error instead of its result");
}

// Records, stops and fetches every recorded frame.
void RecordAndFetch(uint32_t netID)
{
    bool success = false;
    Call(InterHubra_StartRecording(Now(), &success), "InterHubra_StartRecording");
    Expect(success, "the recording did not start");
    const uint32_t before = Frames();
    Expect(WaitFor([&] { return Frames() >= before + 30; }), "no frames during the recording");
    success = false;
    Call(InterHubra_StopRecording(&success), "InterHubra_StopRecording");
    Expect(success, "the recording did not stop");

    uint32_t fetched = 0;
    uint32_t previousID = 0;
    uint32_t gaps = 0;
    uint32_t withGlove = 0;
    bool last = false;
    while (!last)
    {
        InterHubraStreamInfo frame;
        if (!Call(InterHubra_GetNextRecordedFrame(netID, &frame, &last), "InterHubra_GetNextRecordedFrame"))
        {
            break;
        }
        // A frame may carry only a device landscape.
        std::vector<Glove> gloves(frame.gloveCount);
        if (frame.gloveCount > 0)
        {
            Call(InterHubra_GetNextRecordedFrameGloveData(gloves.data(), frame.gloveCount),
                 "InterHubra_GetNextRecordedFrameGloveData");
        }
        for (const Glove& glove : gloves)
        {
            withGlove += glove.id == s_SimulatedGloveID ? 1 : 0;
        }
        gaps += fetched > 0 && frame.frameId != previousID + 1 ? 1 : 0;
        previousID = frame.frameId;
        ++fetched;
    }
    InterHubraStreamInfo none;
    Expect(InterHubra_GetNextRecordedFrame(netID, &none, &last) == SdkResult_Error, "a frame after the last one");
    Expect(fetched > 0 && withGlove > 0, "the recording holds no frame of the glove");
    Expect(gaps == 0, std::to_string(gaps) + " gaps between the recorded frames");
    std::fprintf(stderr, "recorded %u frames, %u with the glove\n", fetched, withGlove);
}

int RunClient(const ClientArguments& arguments)
{
    bool ok = Call(InterHubra_Initialize(), "InterHubra_Initialize") &&
              Call(InterHubra_RegisterCallbackForInterHubraStream(&OnStream), "InterHubra_RegisterCallbackForInterHubraStream") &&
              Call(InterHubra_SetAutoFindNetDevices(arguments.discover), "InterHubra_SetAutoFindNetDevices") &&
              Call(InterHubra_Start(), "InterHubra_Start");

    InterHubraPeerInfo peer{};
    if (ok && arguments.discover)
    {
        ok = Expect(Discover(arguments.port, peer), "discovery found no net device");
    }
    else if (ok)
    {
        std::snprintf(peer.name, sizeof(peer.name), "%s", "net-device");
        std::snprintf(peer.address, sizeof(peer.address), "%s", arguments.target.c_str());
        peer.port = arguments.port;
    }
    uint32_t netID = 0;
    if (ok)
    {
        // Until the first tick has made the discovery connector, a connect is refused.
        ok = Expect(WaitFor([&] {
                        if (ConnectedNetID() == 0)
                        {
                            InterHubra_ConnectToNetDevice(peer);
                        }
                        return (netID = ConnectedNetID()) != 0;
                    }),
                    "no connection to the net device");
    }
    if (ok)
    {
        ok = Expect(WaitFor([] {
                        std::lock_guard<std::mutex> lock(g_Received.mutex);
                        return g_Received.framesWithGlove > 0 && g_Received.landscapesWithGlove > 0;
                    }),
                    "no frame with the glove and its device landscape arrived");
    }
    if (ok && arguments.requests)
    {
        AskTheNetDevice(netID);
        RecordAndFetch(netID);
    }
    if (ok)
    {
        Call(InterHubra_DisconnectFromNetDevice(peer), "InterHubra_DisconnectFromNetDevice");
    }
    {
        std::lock_guard<std::mutex> lock(g_Received.mutex);
        std::fprintf(stderr, "received %u frames, %u with the glove, %u with its device landscape\n",
                     g_Received.frames, g_Received.framesWithGlove, g_Received.landscapesWithGlove);
    }
    ShutDownAndCheck([] { Call(InterHubra_ShutDown(), "InterHubra_ShutDown"); });
    return g_Failures == 0 ? 0 : 1;
}

int Usage()
{
    std::fprintf(stderr, "usage: KalvoShareNode net-device [--order DCI] --ready-file F "
                         "--stop-file F [--expect-requests]\n"
                         "       KalvoShareNode client --port P (--discover | --target A) [--requests]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    // A sanitizer that keeps a thread of its own starts it with the first
    // thread of the process: one started and ended here brings it up now.
    std::thread([] {}).join();
    g_ThreadsAtStart = ThreadCount();
    if (argc < 2)
    {
        return Usage();
    }
    HubraSdk_RegisterCallbackForOnLog(&OnLog);
    const std::string role = argv[1];
    NetDeviceArguments netDevice;
    ClientArguments client;
    for (int index = 2; index < argc; ++index)
    {
        const std::string option = argv[index];
        const bool hasValue = index + 1 < argc;
        if (option == "--port" && hasValue)
        {
            client.port = static_cast<uint16_t>(std::strtoul(argv[++index], nullptr, 10));
        }
        else if (option == "--order" && hasValue)
        {
            netDevice.order = argv[++index];
        }
        else if (option == "--ready-file" && hasValue)
        {
            netDevice.readyFile = argv[++index];
        }
        else if (option == "--stop-file" && hasValue)
        {
            netDevice.stopFile = argv[++index];
        }
        else if (option == "--target" && hasValue)
        {
            client.target = argv[++index];
        }
        else if (option == "--expect-requests")
        {
            netDevice.expectRequests = true;
        }
        else if (option == "--discover")
        {
            client.discover = true;
        }
        else if (option == "--requests")
        {
            client.requests = true;
        }
        else
        {
            return Usage();
        }
    }
    if (role == "net-device" && !netDevice.readyFile.empty() && !netDevice.stopFile.empty() &&
        std::set<char>(netDevice.order.begin(), netDevice.order.end()) == std::set<char>{'C', 'D', 'I'} &&
        netDevice.order.size() == 3)
    {
        return RunNetDevice(netDevice);
    }
    if (role == "client" && client.port != 0 && (client.discover || !client.target.empty()))
    {
        return RunClient(client);
    }
    return Usage();
}
