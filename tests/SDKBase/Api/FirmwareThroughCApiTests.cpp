/*
 * Drives a dongle firmware update from the exported function down to the upload tool's command
 * line, with a fake bridge and a fake tool in place of hardware. The test feeds connect and info
 * messages through the bridge, waits until the log reports a newer package, then requests the
 * update. A second thread plays the dongle returning after the upload. The log sets the pace, so
 * each awaited line must appear before the next step can work.
 */
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Devices/LibraryBridge/ILibraryBridge.h"
#include "HubraLite/Devices/LibraryData/DeviceConnect.h"
#include "HubraLite/Devices/LibraryData/DeviceInfo.h"
#include "HubraLite/HubraLiteConnection.h"
#include "HubraSdk.h"
#include "SDKBase/Api/ApiDispatch.h"
#include "tests/HubraLite/Devices/Firmware/FirmwareTestSupport.h"
#include "tests/SDKBase/Api/BootloaderBridge.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace
{
namespace Definitions = HubraLite::Definitions;
namespace LibraryData = HubraLite::Devices::LibraryData;
using KalvoTest::WaitUntil;

constexpr uint32_t s_DongleID = 0xD1;

using KalvoApiTest::BootloaderBridge;

// Used twice: for the first connect and for the dongle's return after the upload.
std::unique_ptr<LibraryData::BaseLibraryData> DongleConnects()
{
    return std::make_unique<LibraryData::DeviceConnect>(s_DongleID, s_DongleID, 0, Definitions::DeviceClassType::Dongle,
                                                        Definitions::DeviceFamilyType::Tarvi3,
                                                        Definitions::Side::Invalid, false);
}

class FirmwareThroughCApi : public KalvoApiTest::InitializedApiTest
{
};

TEST_F(FirmwareThroughCApi, UpdateFirmwareOnAConnectedEngineRunsTheWholeUpdate)
{
    KalvoTest::FirmwareTree tree;
    KalvoTest::FakeUploadTool tool;
    const std::string package = tree.Add("T3Dongle", "T3FW_v2.1.4-rc_a1b2c3d.zip");
    KalvoTest::LogCapture log;
    ASSERT_EQ(KalvoApiTest::GiveUnityCoordinateSystem(false), SdkResult_Success);
    ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
    auto* connection = dynamic_cast<HubraLite::HubraLiteConnection*>(KalvoSDK::Api::s_HubraConnection.get());
    ASSERT_NE(connection, nullptr);
    auto owned = std::make_unique<BootloaderBridge>();
    // Ownership moves to the device service on the next line, so this pointer is kept for sending
    // messages.
    BootloaderBridge* bridge = owned.get();
    ASSERT_TRUE(connection->GetDeviceService()->AddLibraryBridge(std::move(owned)));

    ASSERT_TRUE(bridge->Send(DongleConnects()));
    // Version 2.0.0 is older than the package's 2.1.4, which is what makes an update available.
    const Definitions::Version firmware(2, 0, 0);
    ASSERT_TRUE(bridge->Send(std::make_unique<LibraryData::DeviceInfo>(s_DongleID, nullptr, 0, nullptr, &firmware, nullptr)));
    ASSERT_TRUE(WaitUntil([&] { return log.Contains("Firmware update available, new: v2.1.4"); }));

    // The dongle comes back once the upload is done.
    std::atomic<bool> reconnected{false};
    // Needs its own thread, as the test's thread is inside HubraSdk_UpdateFirmware when the dongle
    // must return.
    std::thread device([&] {
        if (WaitUntil([&] { return log.Contains("FirmwareUpdate: Finalizing firmware update"); }))
        {
            reconnected = bridge->Send(DongleConnects());
        }
    });
    bool success = false;
    // Placeholder text and a false flag show afterwards that the call filled in both outputs.
    char message[256] = "stale";
    EXPECT_EQ(HubraSdk_UpdateFirmware(s_DongleID, &success, message), SdkResult_Success);
    device.join();
    EXPECT_TRUE(reconnected);
    EXPECT_TRUE(success);
    EXPECT_STREQ(message, "Firmware updated successfully.");
    const auto runs = tool.Runs();
    ASSERT_EQ(runs.size(), 1u);
    // The serial number is the dongle ID in hex without a prefix: 0xD1 becomes "D1".
    EXPECT_EQ(runs[0], (std::vector<std::string>{"dfu", "serial", "-pkg", package, "-snr", "D1"}));
    EXPECT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
}
} // namespace
