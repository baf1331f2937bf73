#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <atomic>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Settings/BaseSettings.h"
#include "HubraLite/Definitions/Settings/DeviceSettings.h"
#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/Devices/Command/FirmwareCommands.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Devices/Dongles/Dongle.h"
#include "HubraLite/Devices/Gloves/BaseGlove.h"
#include "HubraLite/Devices/LibraryBridge/ILibraryBridge.h"
#include "HubraLite/Devices/LibraryData/DeviceConnect.h"
#include "HubraLite/Devices/LibraryData/DeviceDisconnect.h"
#include "HubraLite/Devices/LibraryData/DeviceInfo.h"
#include "tests/HubraLite/CommandWait.h"
#include "tests/HubraLite/Devices/Firmware/FirmwareTestSupport.h"
#include "tests/HubraLite/TestCommands.h"
#include "tests/HubraLite/Devices/ServiceFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace
{
namespace Definitions = HubraLite::Definitions;
namespace LibraryData = HubraLite::Devices::LibraryData;
using HubraLite::CommandResult;
using HubraLite::Devices::Command::FirmwareUpdate;
using KalvoTest::WaitUntil;

constexpr uint32_t s_DongleID = 0xD1;
constexpr uint64_t s_DongleSerial = 0x00AB12;
constexpr uint32_t s_SlaveID = 0x5A;

// A device library that hands in the records the test gives it, answers the
// bootloader requests and names a second USB device when told to.
//
// Threads: the test thread scripts and sends; the device service thread
// calls; m_Mutex guards the script and the record of calls.
class FirmwareBridge final : public HubraLite::Devices::LibraryBridge::ILibraryBridge
{
public:
    std::string GetName() const override { return "FirmwareBridge"; }
    bool Init() override { return true; }

    bool Send(std::unique_ptr<LibraryData::BaseLibraryData> record) { return HandOver(std::move(record)); }

    void SetSlave(uint32_t slave)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Slave = slave;
    }
    void RefuseBootloaderMode()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Refuse = true;
    }
    std::vector<uint32_t> BootloaderRequests() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Requests;
    }

    bool GetSlaveUsbDeviceID(uint32_t /*deviceId*/, uint32_t& slaveId) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        slaveId = m_Slave;
        return m_Slave != 0;
    }
    bool SendToBootloaderMode(uint32_t deviceId) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Requests.push_back(deviceId);
        return !m_Refuse;
    }

private:
    mutable std::mutex m_Mutex;
    uint32_t m_Slave = 0;
    bool m_Refuse = false;
    std::vector<uint32_t> m_Requests;
};

std::unique_ptr<LibraryData::BaseLibraryData> DongleConnects()
{
    return std::make_unique<LibraryData::DeviceConnect>(s_DongleID, s_DongleSerial, 0, Definitions::DeviceClassType::Dongle,
                                                        Definitions::DeviceFamilyType::Tarvi2,
                                                        Definitions::Side::Invalid, false);
}

// Firmware built at the given time (0: unknown, older than any package).
std::unique_ptr<LibraryData::BaseLibraryData> DongleReports(const Definitions::Version& firmware,
                                                            Definitions::Timestamp timestamp = Definitions::Timestamp())
{
    const Definitions::Version bootloader(1, 0, 0);
    return std::make_unique<LibraryData::DeviceInfo>(s_DongleID, nullptr, 0, &bootloader, &firmware, &timestamp);
}

// The index of the first captured line that ends with the text; -1 for none.
long IndexOf(const KalvoTest::LogCapture& log, const std::string& text)
{
    const auto lines = log.Lines();
    for (size_t index = 0; index < lines.size(); ++index)
    {
        const std::string& line = lines[index].text;
        if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0)
        {
            return static_cast<long>(index);
        }
    }
    return -1;
}

class FirmwareUpdateSequence : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_BootloaderPath = m_Tree.Add("BootloaderT2", "bootloaderTTwo_001_002.zip");
        m_FirmwarePath = m_Tree.Add("T2", "T2FW_dongle_1700000000_u0105_release.zip");
        StartService();
    }

    // A new service with its bridge, running; with a time limit, its device
    // settings hold that upload time limit before it starts.
    void StartService(double uploadTimeLimitSeconds = 0.0)
    {
        m_Service.reset();
        m_Service = std::make_unique<KalvoTest::ServiceUnderTest>("firmware-service");
        if (uploadTimeLimitSeconds > 0.0)
        {
            ASSERT_TRUE((*m_Service)->GetDeviceSettings()->SetFirmwareUploadTimeLimitSeconds(uploadTimeLimitSeconds));
        }
        auto bridge = std::make_unique<FirmwareBridge>();
        m_Bridge = bridge.get();
        ASSERT_TRUE((*m_Service)->AddLibraryBridge(std::move(bridge)));
        (*m_Service)->Start();
    }

    void TearDown() override
    {
        m_Tool.Release();
        m_Tool.KillLeftBehind();
        m_Service.reset();
    }

    // The dongle connects and reports firmware 1.4.0 with bootloader 1.0.0:
    // its check finds both packages newer.
    void ConnectOutdatedDongle()
    {
        ASSERT_TRUE(m_Bridge->Send(DongleConnects()));
        ASSERT_TRUE(m_Bridge->Send(DongleReports(Definitions::Version(1, 4, 0))));
        ASSERT_TRUE(WaitUntil([&] { return m_Log.Contains("Bootloader update available, new: v2.0.0"); }));
    }

    std::shared_ptr<FirmwareUpdate> StartUpdate(bool force)
    {
        auto command = std::make_shared<FirmwareUpdate>(s_DongleID, force);
        (*m_Service)->EnqueueCommand(command);
        return command;
    }

    // Answers the reconnect wait as the returning device would.
    void ReconnectAfterUpload()
    {
        ASSERT_TRUE(WaitUntil([&] { return m_Log.Contains("FirmwareUpdate: Finalizing firmware update"); }));
        ASSERT_TRUE(m_Bridge->Send(DongleConnects()));
    }

    // An update of the outdated dongle runs to its successful end.
    void ExpectAGoodUpdate(bool force)
    {
        ConnectOutdatedDongle();
        auto command = StartUpdate(force);
        ReconnectAfterUpload();
        ASSERT_TRUE(WaitUntil([&] { return command->IsFinished(); }));
        EXPECT_EQ(command->GetResult(), CommandResult::Succeeded);
        EXPECT_EQ(command->GetMessageResponse(), "Firmware updated successfully.");
    }

    std::vector<std::string> Upload(const std::string& path, const std::string& serial) const
    {
        return {"dfu", "serial", "-pkg", path, "-snr", serial};
    }

    KalvoTest::LogCapture m_Log;
    KalvoTest::FirmwareTree m_Tree{"Firmware"};
    KalvoTest::FakeUploadTool m_Tool;
    std::unique_ptr<KalvoTest::ServiceUnderTest> m_Service;
    FirmwareBridge* m_Bridge = nullptr;
    std::string m_BootloaderPath;
    std::string m_FirmwarePath;
};

TEST_F(FirmwareUpdateSequence, AFullUpdateRunsThroughTheStatusesInOrder)
{
    ExpectAGoodUpdate(false);

    // 4, 5, 6, 7, then the end.
    const long started = IndexOf(m_Log, "FirmwareUpdate: Starting firmware update process for device");
    const long bootloader = IndexOf(m_Log, "FirmwareUpdate: Starting bootloader update");
    const long firmware = IndexOf(m_Log, "FirmwareUpdate: Starting firmware update");
    const long finalizing = IndexOf(m_Log, "FirmwareUpdate: Finalizing firmware update");
    const long finished = IndexOf(m_Log, "FirmwareUpdate: Finished firmware updating process");
    ASSERT_GE(started, 0);
    EXPECT_LT(started, bootloader);
    EXPECT_LT(bootloader, firmware);
    EXPECT_LT(firmware, finalizing);
    EXPECT_LT(finalizing, finished);
    EXPECT_TRUE(m_Log.Contains("FirmwareUpdate: Bootloader updated successfully"));

    // The bootloader, then the firmware, each to the dongle's serial number;
    // the replaced bootloader left bootloader mode, so it was sent again.
    const auto runs = m_Tool.Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], Upload(m_BootloaderPath, "AB12"));
    EXPECT_EQ(runs[1], Upload(m_FirmwarePath, "AB12"));
    EXPECT_EQ(m_Bridge->BootloaderRequests(), (std::vector<uint32_t>{s_DongleID, s_DongleID}));
    EXPECT_TRUE(m_Log.Contains("Uploading package " + m_FirmwarePath));
}

TEST_F(FirmwareUpdateSequence, ASlaveIsUploadedBeforeTheDeviceAndACurrentBootloaderCountsAsSuccess)
{
    m_Bridge->SetSlave(s_SlaveID);
    ConnectOutdatedDongle();
    // Both bootloader uploads answer "already current": the firmware stage
    // starts without another bootloader request. Its uploads then succeed.
    m_Tool.AnswerRun(1, 1, "Error: bootloader version is too low");
    m_Tool.AnswerRun(2, 1, "Error: bootloader version is too low");
    auto command = StartUpdate(true);
    ReconnectAfterUpload();
    ASSERT_TRUE(WaitUntil([&] { return command->IsFinished(); }));
    EXPECT_EQ(command->GetResult(), CommandResult::Succeeded);
    const auto runs = m_Tool.Runs();
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0], Upload(m_BootloaderPath, "5A"));
    EXPECT_EQ(runs[1], Upload(m_BootloaderPath, "AB12"));
    EXPECT_EQ(runs[2], Upload(m_FirmwarePath, "5A"));
    EXPECT_EQ(runs[3], Upload(m_FirmwarePath, "AB12"));
    EXPECT_EQ(m_Bridge->BootloaderRequests(), (std::vector<uint32_t>{s_SlaveID, s_DongleID}));
    EXPECT_TRUE(m_Log.Contains("FirmwareUpdate: Bootloader was already up to date"));
}

TEST_F(FirmwareUpdateSequence, FailuresEndTheUpdateAndRemoveTheDevice)
{
    struct Case
    {
        const char* name;
        int status;
        bool signal;
        bool missingTool;
        const char* response;
        // How the tool ended, as logged.
        const char* ending;
    };
    const Case cases[] = {
        {"non-zero exit", 1, false, false, "bootloader upload failed.", "with exit status 1: Error"},
        {"signal", 0, true, false, "bootloader upload failed.", "was ended by signal 9 (SIGKILL)"},
        {"missing tool", 0, false, true, "bootloader upload failed.", "nrfutil was not found on the search path"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Log.Clear();
        m_Tool.Install();
        m_Tool.Answer(c.status, "Error");
        if (c.signal)
        {
            m_Tool.DieBySignal();
        }
        if (c.missingTool)
        {
            m_Tool.Uninstall();
        }
        ConnectOutdatedDongle();
        auto command = StartUpdate(true);
        ASSERT_TRUE(WaitUntil([&] { return command->IsFinished(); }));
        EXPECT_EQ(command->GetResult(), CommandResult::Failed);
        EXPECT_EQ(command->GetMessageResponse(), c.response);
        EXPECT_TRUE(m_Log.Contains("FirmwareUpdate: Bootloader update failed"));
        EXPECT_EQ(m_Log.Count(c.ending), 1u);
        // The failed device is removed at the end of its tick.
        ASSERT_TRUE(WaitUntil([&] { return m_Log.Contains("is disconnected"); }));
    }
}

TEST_F(FirmwareUpdateSequence, RefusalsLeaveTheStatusAndNoDeviceFailsAtOnce)
{
    auto unknown = std::make_shared<FirmwareUpdate>(0xBAD, true);
    ASSERT_TRUE(KalvoTest::ReturnsInTime(**m_Service, unknown));
    EXPECT_EQ(unknown->GetResult(), CommandResult::Failed);
    EXPECT_EQ(unknown->GetMessageResponse(), "could not find device to update the firmware.");

    // Up to date and not forced.
    ASSERT_TRUE(m_Bridge->Send(DongleConnects()));
    ASSERT_TRUE(m_Bridge->Send(DongleReports(Definitions::Version(1, 6, 0), Definitions::Timestamp(~uint64_t{0} >> 1))));
    ASSERT_TRUE(WaitUntil([&] { return m_Log.Contains("Firmware and bootloader are up to date"); }));
    auto notForced = std::make_shared<FirmwareUpdate>(s_DongleID, false);
    ASSERT_TRUE(KalvoTest::ReturnsInTime(**m_Service, notForced));
    EXPECT_EQ(notForced->GetMessageResponse(), "firmware is already up to date.");

    m_Bridge->RefuseBootloaderMode();
    auto refused = std::make_shared<FirmwareUpdate>(s_DongleID, true);
    ASSERT_TRUE(KalvoTest::ReturnsInTime(**m_Service, refused));
    EXPECT_EQ(refused->GetResult(), CommandResult::Failed);
    EXPECT_EQ(refused->GetMessageResponse(), "failed to sent device to bootloader mode.");
    EXPECT_TRUE(m_Tool.Runs().empty());
}

TEST_F(FirmwareUpdateSequence, TheDeviceMustComeBackInTime)
{
    m_Tree.SetReconnectTimeout(0.05);
    ConnectOutdatedDongle();
    auto command = StartUpdate(true);
    ASSERT_TRUE(WaitUntil([&] { return command->IsFinished(); }));
    EXPECT_EQ(command->GetResult(), CommandResult::Failed);
    EXPECT_EQ(command->GetMessageResponse(), "device timed out.");
    ASSERT_TRUE(WaitUntil([&] { return m_Log.Contains("is disconnected"); }));
}

// The device drops off the bus when it reboots into its bootloader, and may
// report itself again from there: neither may end the update under the
// running upload.
TEST_F(FirmwareUpdateSequence, ACheckOrDisconnectDuringTheUploadKeepsTheUpdateGoing)
{
    ConnectOutdatedDongle();
    m_Tool.Hold();
    auto command = StartUpdate(true);
    ASSERT_TRUE(WaitUntil([&] { return m_Tool.IsHolding(1); }));

    // A new report queues a firmware check, which runs beside the upload.
    ASSERT_TRUE(m_Bridge->Send(DongleReports(Definitions::Version(1, 3, 0))));
    ASSERT_TRUE(WaitUntil([&] { return m_Log.Contains("Firmware packages refreshed during the update"); }));
    ASSERT_TRUE(m_Bridge->Send(std::make_unique<LibraryData::DeviceDisconnect>(s_DongleID)));
    ASSERT_TRUE(KalvoTest::ReturnsInTime(**m_Service, std::make_shared<KalvoTest::TestCommand>()));
    EXPECT_FALSE(m_Log.Contains("is disconnected"));
    EXPECT_FALSE(command->IsFinished());

    m_Tool.Release();
    ReconnectAfterUpload();
    ASSERT_TRUE(WaitUntil([&] { return command->IsFinished(); }));
    EXPECT_EQ(command->GetResult(), CommandResult::Succeeded);
    EXPECT_EQ(command->GetMessageResponse(), "Firmware updated successfully.");
}

// The service goes away while the tool hangs: the tool and what it started
// are killed at once, the worker joined, nothing is left running and the
// caller's command ends.
TEST_F(FirmwareUpdateSequence, StoppingTheServiceDuringAnUploadKillsTheToolAtOnce)
{
    ConnectOutdatedDongle();
    m_Tool.Hold();
    auto command = StartUpdate(true);
    ASSERT_TRUE(WaitUntil([&] { return m_Tool.IsHolding(1); }));
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        m_Service.reset();
        stopped = true;
    });
    const bool prompt = WaitUntil([&] { return stopped.load(); });
    // What the tool started in its group goes with it.
    const bool groupEnded = prompt && WaitUntil([&] { return m_Tool.HeldProcessesHaveEnded(); });
    // Lets a shut-down that waits for the tool end after all.
    m_Tool.Release();
    stopper.join();
    EXPECT_TRUE(prompt);
    EXPECT_TRUE(groupEnded);
    EXPECT_TRUE(command->IsFinished());
    EXPECT_NE(command->GetResult(), CommandResult::Succeeded);
    EXPECT_EQ(m_Log.Count("The upload to device AB12 was stopped: the device service is shutting down"), 1u);
}

// A tool that hangs fails the update at the time limit of the device
// settings, with one line that says so; the tool is still held then, so only
// the kill of its process group ends what it started.
TEST_F(FirmwareUpdateSequence, AHungToolFailsTheUpdateAtTheTimeLimit)
{
    StartService(0.5);
    ConnectOutdatedDongle();
    m_Tool.Hold();
    auto command = StartUpdate(true);
    ASSERT_TRUE(WaitUntil([&] { return command->IsFinished(); }));
    ASSERT_EQ(m_Tool.HeldProcesses().size(), 1u);
    EXPECT_TRUE(WaitUntil([&] { return m_Tool.HeldProcessesHaveEnded(); }));
    EXPECT_EQ(command->GetResult(), CommandResult::Failed);
    EXPECT_EQ(command->GetMessageResponse(), "bootloader upload failed.");
    EXPECT_EQ(m_Log.Count("did not finish the upload to device AB12 within 0.5 s and was stopped"), 1u);
    EXPECT_EQ(m_Tool.Runs().size(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return m_Log.Contains("is disconnected"); }));
}

// The devices file's upload time limit reaches every dongle and glove the
// service takes; a file without the key gives the default.
TEST(FirmwareUploadTimeLimit, TheDevicesFilesLimitReachesEveryDevice)
{
    namespace Settings = HubraLite::Definitions::Settings;
    struct Case
    {
        const char* name;
        double stored; // 0: the file is left as the service makes it
        double expected;
    };
    const Case cases[] = {
        {"default", 0.0, Settings::DeviceSettings::s_DefaultFirmwareUploadTimeLimitSeconds},
        {"stored", 42.5, 42.5},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        Settings::SettingsLocation location;
        location.SetDirectory(KalvoTest::TempRoot() + "/" + test.name + "/");
        if (test.stored > 0.0)
        {
            std::unique_ptr<Settings::BaseSettings> stored(
                Settings::BaseSettings::LoadOrCreate(Settings::SettingsType::Devices, location));
            auto* devices = dynamic_cast<Settings::DeviceSettings*>(stored.get());
            ASSERT_NE(devices, nullptr);
            ASSERT_TRUE(devices->SetFirmwareUploadTimeLimitSeconds(test.stored));
            ASSERT_TRUE(devices->Save());
        }
        KalvoTest::LogCapture log;
        HubraLite::Devices::DeviceService service(location);
        auto owned = std::make_unique<FirmwareBridge>();
        FirmwareBridge* bridge = owned.get();
        ASSERT_TRUE(service.AddLibraryBridge(std::move(owned)));
        service.Start();
        ASSERT_TRUE(bridge->Send(DongleConnects()));
        ASSERT_TRUE(bridge->Send(std::make_unique<LibraryData::DeviceConnect>(
            0xA1, 0xA1, s_DongleID, Definitions::DeviceClassType::Glove, Definitions::DeviceFamilyType::Tarvi2,
            Definitions::Side::Left, false)));
        ASSERT_TRUE(WaitUntil([&] { return log.Count(" is connected as ") == 2; }));
        // The registry is the service thread's: read it once the thread is gone.
        service.Stop(true);
        ASSERT_EQ(service.GetDongles().size(), 1u);
        ASSERT_EQ(service.GetGloves().size(), 1u);
        EXPECT_EQ(service.GetDongles()[0]->GetFirmwareUploadTimeLimitSeconds(), test.expected);
        EXPECT_EQ(service.GetGloves()[0]->GetFirmwareUploadTimeLimitSeconds(), test.expected);
    }
}

// Neither a tool that leaves a process behind (holding its output open) nor
// a host that ignores SIGCHLD turns a good update into a failure.
TEST_F(FirmwareUpdateSequence, AnUpdateSucceedsThoughTheToolLeavesAProcessBehind)
{
    m_Tool.LeaveProcessBehind();
    ExpectAGoodUpdate(true);
}

TEST_F(FirmwareUpdateSequence, AnUpdateSucceedsWhileTheHostIgnoresSIGCHLD)
{
    KalvoTest::IgnoredChildSignals ignored;
    ExpectAGoodUpdate(true);
}

// The system gives no thread for the upload: the update fails with one line
// and the process goes on.
TEST_F(FirmwareUpdateSequence, AnUploadThreadThatCannotBeCreatedFailsTheUpdate)
{
    ConnectOutdatedDongle();
    const KalvoTest::RefusedThreadsNamed refused("Bootloader");
    m_Log.Clear();
    auto command = StartUpdate(true);
    ASSERT_TRUE(WaitUntil([&] { return command->IsFinished(); }));
    EXPECT_EQ(command->GetResult(), CommandResult::Failed);
    EXPECT_EQ(command->GetMessageResponse(), "bootloader upload failed.");
    EXPECT_EQ(refused.Refused(), 1);
    EXPECT_EQ(m_Log.Count("StartUpdateBootloader - FirmwareUpdate: The bootloader upload thread could not be started"),
              1u);
    EXPECT_EQ(m_Log.Count("update failed"), 0u);
    EXPECT_TRUE(m_Tool.Runs().empty());
}
} // namespace
