// The three component APIs initialised and shut down in every order, with
// the simulated glove streaming into a net device: nothing is left behind
// (no thread, no socket; leaks are the sanitizer's to report at the end).
#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/InterHubra/InterHubraService.h"
#include "HubraLite/Components/StandaloneServices.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/SDKBase/ShareNode/Components.h"
#include "tests/support/Ports.h"
#include "tests/support/TestSupport.h"

namespace
{
namespace fs = std::filesystem;

size_t OpenSockets()
{
    size_t sockets = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
    {
        std::error_code error;
        const fs::path target = fs::read_symlink(entry.path(), error);
        sockets += !error && target.string().rfind("socket:", 0) == 0 ? 1 : 0;
    }
    return sockets;
}

TEST(ComponentCycles, EveryOrderOfInitialisingAndShuttingDownLeavesNoThreadOrSocket)
{
    HubraLite::InterHubra::InterHubraPeerOptions options;
    options.transport.bindAddress = "127.0.0.1";
    options.transport.port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
    ASSERT_NE(options.transport.port, 0);
    KalvoSDK::Api::SetInterHubraPeerOptions(options);
    const size_t threads = KalvoTest::ThreadNames().size();
    const size_t sockets = OpenSockets();

    std::string order = "CDI";
    std::array<std::string, 6> orders;
    for (std::string& each : orders)
    {
        each = order;
        std::next_permutation(order.begin(), order.end());
    }
    // Each order of initialisation meets each order of shut-down once.
    int cycles = 0;
    for (const std::string& initialisation : orders)
    {
        for (const std::string& shutDown : orders)
        {
            for (const char component : initialisation)
            {
                ASSERT_EQ(KalvoShare::InitializeComponent(component), SdkResult_Success) << component;
            }
            // The device service streams into the net device: its frames reach
            // the host-to-host service's queue while the components go.
            auto* devices = KalvoSDK::Api::GetStandaloneDeviceService();
            auto* interHubra = KalvoSDK::Api::GetStandaloneInterHubraService();
            ASSERT_EQ(devices->GetGloveDataSinks().size(), 2u);
            EXPECT_EQ(devices->GetGloveDataSinks()[0], interHubra);
            EXPECT_NE(interHubra->GetDeviceServicePtr(), nullptr);
            EXPECT_NE(interHubra->GetCalibrationServicePtr(), nullptr);
            for (const char component : shutDown)
            {
                ASSERT_EQ(KalvoShare::ShutDownComponent(component), SdkResult_Success) << initialisation << " then " << shutDown;
            }
            ASSERT_EQ(KalvoShare::ShutDownComponent(shutDown[0]), SdkResult_SdkNotInitialized);
            ++cycles;
        }
    }
    EXPECT_EQ(cycles, 36);
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::ThreadNames().size() == threads; }))
        << KalvoTest::ThreadNames().size() << " threads, " << threads << " before";
    EXPECT_EQ(OpenSockets(), sockets);
    KalvoSDK::Api::SetInterHubraPeerOptions(HubraLite::InterHubra::InterHubraPeerOptions());
}
// The end of the process stops and deletes the components still running, as
// their shut-down would: whatever was left would be a leak, which the
// sanitizer reports at the child's exit.
TEST(ComponentCycles, ComponentsStillRunningWhenTheProcessEndsAreStoppedAndDeleted)
{
    EXPECT_IN_CHILD({
        HubraLite::InterHubra::InterHubraPeerOptions options;
        options.transport.bindAddress = "127.0.0.1";
        options.transport.port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
        KalvoSDK::Api::SetInterHubraPeerOptions(options);
        for (const char component : std::string("IDC"))
        {
            ASSERT_EQ(KalvoShare::InitializeComponent(component), SdkResult_Success) << component;
        }
        // A thread takes its name once it runs.
        EXPECT_TRUE(KalvoTest::WaitUntil([] { return KalvoTest::HasThreadNamed("Devices"); }));
        EXPECT_TRUE(KalvoTest::WaitUntil([] { return KalvoTest::HasThreadNamed("InterHubra"); }));
    });
}
} // namespace
