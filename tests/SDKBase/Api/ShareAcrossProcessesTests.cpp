// A glove shared between two processes through the exported functions: a net
// device process (Devices_ with the simulated glove, Calibration_ and
// InterHubra_) and a client process (InterHubra_), both KalvoShareNode, on
// loopback and a port of the test's choosing, set in the host-to-host
// component's settings file as an application sets it. The programs make
// their own checks (see tests/SDKBase/ShareNode) and report each failed one.
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/InterHubra/InterHubraSettings.h"
#include "linux/ChildProcess.h"
#include "tests/support/Ports.h"
#include "tests/support/TestSupport.h"

namespace
{
namespace fs = std::filesystem;
using KalvoSDK::PlatformSpecific::ChildProcessOutcome;
using KalvoSDK::PlatformSpecific::ChildProcessResult;
using KalvoSDK::PlatformSpecific::RunChildProcess;

::testing::AssertionResult Succeeded(const char* side, const ChildProcessResult& result)
{
    if (result.outcome == ChildProcessOutcome::Exited && result.exitStatus == 0)
    {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the " << side << " ended with outcome "
                                         << static_cast<int>(result.outcome) << ", status " << result.exitStatus
                                         << ", signal " << result.signalNumber << ":\n"
                                         << result.standardError;
}

struct SharedRun
{
    ChildProcessResult netDevice;
    ChildProcessResult client;
};

// Both processes read the file: the net device listens on loopback and the
// port, the client's discovery pings go there.
void WriteNetworkSettings(uint16_t port)
{
    const fs::path path = HubraLite::Definitions::Settings::SettingsLocation::Default().GetFilePath(
        HubraLite::InterHubra::InterHubraSettings::s_FileName);
    fs::create_directories(path.parent_path());
    const std::string number = std::to_string(port);
    std::ofstream(path.string(), std::ios::binary | std::ios::trunc)
        << "{\"netDevicePort\": " << number << ", \"bindAddress\": \"127.0.0.1\", "
        << "\"discoveryAddress\": \"127.0.0.1\", \"discoveryPort\": " << number << "}";
}

// Starts the net device with the order given, waits until it serves, runs
// the client to its end, then tells the net device to stop.
SharedRun ShareOnce(const std::string& order, const std::vector<std::string>& clientOptions)
{
    const uint16_t port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
    EXPECT_NE(port, 0);
    WriteNetworkSettings(port);
    const fs::path ready = fs::current_path() / ("ready-" + order);
    const fs::path stop = fs::current_path() / ("stop-" + order);
    SharedRun run;
    std::thread netDevice([&] {
        run.netDevice = RunChildProcess({KALVO_SHARE_NODE, "net-device", "--order", order, "--ready-file",
                                         ready.string(), "--stop-file", stop.string(), "--expect-requests"});
    });
    if (KalvoTest::WaitUntil([&] { return fs::exists(ready); }, std::chrono::milliseconds(60000)))
    {
        std::vector<std::string> client{KALVO_SHARE_NODE, "client", "--port", std::to_string(port)};
        client.insert(client.end(), clientOptions.begin(), clientOptions.end());
        run.client = RunChildProcess(client);
    }
    std::ofstream(stop.string()).put('\n');
    netDevice.join();
    return run;
}

// The client finds the net device by a discovery ping to loopback, gets the
// simulated glove's frames and device landscape, has its pair, haptics,
// firmware and calibration step requests answered by the net device's device
// and calibration services, records, stops and fetches every recorded frame;
// both processes shut down within a second with no thread left.
TEST(ShareAcrossProcesses, AClientUsesTheGloveOfANetDeviceInAnotherProcess)
{
    const SharedRun run = ShareOnce("DCI", {"--discover", "--requests"});
    EXPECT_TRUE(Succeeded("client", run.client));
    EXPECT_TRUE(Succeeded("net device", run.netDevice));
    EXPECT_NE(run.client.standardError.find("recorded "), std::string::npos) << run.client.standardError;
}

// The components of the net device come up in the other order, and the
// client connects straight to its address.
TEST(ShareAcrossProcesses, TheNetDeviceWiresItsComponentsInAnyOrder)
{
    const SharedRun run = ShareOnce("ICD", {"--target", "127.0.0.1", "--requests"});
    EXPECT_TRUE(Succeeded("client", run.client));
    EXPECT_TRUE(Succeeded("net device", run.netDevice));
}
} // namespace
