// The maker's USB vendor id is one device setting: the HID bridge and the
// dongle host library (through the embedded bridge) look for devices under
// the id the device service's settings hold.
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Embedded/LibraryCode/KalvoApi.h"
#include "Embedded/LibraryCode/LibraryInternal.h"
#include "Embedded/LibraryCode/LibraryTiming.h"
#include "HubraLite/Definitions/Settings/BaseSettings.h"
#include "HubraLite/Definitions/Settings/DeviceSettings.h"
#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Devices/Embedded/EmbeddedBridge.h"
#include "HubraLite/Devices/HID/HIDAPIBridge.h"
#include "HubraLite/Devices/HID/HidApi.h"
#include "HubraLite/Devices/LibraryBridge/BridgeFactory.h"
#include "tests/Embedded/support/FakeUsbBackend.h"
#include "tests/support/TestSupport.h"

namespace
{
namespace Bridges = HubraLite::Devices::LibraryBridge;
namespace Settings = HubraLite::Definitions::Settings;
using HubraLite::Devices::HID::HidApi;
using HubraLite::Devices::HID::HidHandle;

// A HID library with nothing attached that notes the vendor ids it is asked
// to enumerate. Threads: the bridge's update thread enumerates, the test
// reads; m_Mutex guards the ids.
class VendorRecordingHidApi final : public HidApi
{
public:
    std::vector<uint16_t> VendorIDs()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_VendorIDs;
    }

    int Init() override { return 0; }
    std::vector<std::string> Enumerate(uint16_t vendorID) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_VendorIDs.push_back(vendorID);
        return {};
    }
    HidHandle* OpenPath(const std::string&, int& error) override
    {
        error = 0;
        return nullptr;
    }
    void Close(HidHandle*) override {}
    int GetReportDescriptor(HidHandle*, unsigned char*, size_t) override { return -1; }
    bool GetDeviceInfo(HidHandle*, DeviceInfo&) override { return false; }
    int GetFeatureReport(HidHandle*, unsigned char*, size_t) override { return -1; }
    int GetInputReport(HidHandle*, unsigned char*, size_t) override { return -1; }
    int SendFeatureReport(HidHandle*, const unsigned char*, size_t) override { return -1; }
    int Write(HidHandle*, const unsigned char*, size_t) override { return -1; }
    int ReadTimeout(HidHandle*, unsigned char*, size_t, int) override { return -1; }
    int SetNonblocking(HidHandle*, int) override { return -1; }
    std::string Error(HidHandle*) override { return "none"; }

private:
    std::mutex m_Mutex;
    std::vector<uint16_t> m_VendorIDs;
};

// The built-in bridges of a real build (the HID bridge and the embedded
// bridge), on the recording HID library and on the in-memory USB backend, for
// the device services made while it lives; none afterwards.
class RecordingBuiltInBridges
{
public:
    RecordingBuiltInBridges()
    {
        kalvoResetLibrary();
        LibraryTiming timing;
        timing.hotplugStartDelay = std::chrono::milliseconds(20);
        setLibraryTiming(timing);
        backend = std::make_shared<KalvoFake::FakeUsbBackend>();
        kalvoInitWithBackend(backend);
        Bridges::SetBuiltInBridgeFactory([this] {
            Bridges::HIDAPIBridge::Options options;
            options.api = &hid;
            options.timing.discoverySeconds = 0.005;
            std::vector<std::unique_ptr<Bridges::ILibraryBridge>> bridges;
            bridges.push_back(std::make_unique<Bridges::HIDAPIBridge>(options));
            bridges.push_back(std::make_unique<Bridges::EmbeddedBridge>());
            return bridges;
        });
    }
    ~RecordingBuiltInBridges()
    {
        Bridges::SetBuiltInBridgeFactory([] { return std::vector<std::unique_ptr<Bridges::ILibraryBridge>>(); });
        kalvoResetLibrary();
    }

    VendorRecordingHidApi hid;
    std::shared_ptr<KalvoFake::FakeUsbBackend> backend;
};

Settings::SettingsLocation FreshLocation(const std::string& folder)
{
    const std::string directory = KalvoTest::TempRoot() + "/" + folder + "/";
    std::filesystem::remove_all(directory);
    Settings::SettingsLocation location;
    location.SetDirectory(directory);
    return location;
}
} // namespace

// Both bridges enumerate the one id of the device settings: its default, or
// the one stored in the devices file. The dongle library also keeps looking
// for the older revision under its radio chip maker's id.
TEST(MakerVendorId, BothBridgesEnumerateTheIdOfTheDeviceSettings)
{
    EXPECT_EQ(Settings::DeviceSettings().GetMakerVendorID(), KALVO_DEFAULT_MAKER_VENDOR_ID);
    struct Case
    {
        const char* name;
        uint16_t stored; // 0: the file is left as the service makes it
        uint16_t expected;
    };
    const Case cases[] = {
        {"default", 0, KALVO_DEFAULT_MAKER_VENDOR_ID},
        {"stored in the devices file", 0x1234, 0x1234},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const Settings::SettingsLocation location = FreshLocation(test.name);
        if (test.stored)
        {
            std::unique_ptr<Settings::BaseSettings> stored(
                Settings::BaseSettings::LoadOrCreate(Settings::SettingsType::Devices, location));
            auto* devices = dynamic_cast<Settings::DeviceSettings*>(stored.get());
            ASSERT_NE(devices, nullptr);
            ASSERT_TRUE(devices->SetMakerVendorID(test.stored));
            ASSERT_TRUE(devices->Save());
        }

        RecordingBuiltInBridges bridges;
        {
            HubraLite::Devices::DeviceService service(location);
            ASSERT_NE(service.GetDeviceSettings(), nullptr);
            EXPECT_EQ(service.GetDeviceSettings()->GetMakerVendorID(), test.expected);
            ASSERT_TRUE(KalvoTest::WaitUntil([&] { return !bridges.hid.VendorIDs().empty(); }));
            const std::vector<uint16_t> enumerated = bridges.hid.VendorIDs();
            EXPECT_EQ(std::set<uint16_t>(enumerated.begin(), enumerated.end()), std::set<uint16_t>{test.expected});
            EXPECT_EQ(bridges.backend->hotplugVendorIds(),
                (std::vector<int>{test.expected, KALVO_NORDIC_VENDOR_ID}));
        }
        EXPECT_EQ(bridges.backend->hotplugVendorIds(), std::vector<int>{});
    }
}
