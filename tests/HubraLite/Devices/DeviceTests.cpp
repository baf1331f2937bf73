/*
 * Tests a Device by itself, with no service and no thread: the test applies info records or queues
 * commands, then calls Update by hand to work through the queue. Between those calls nothing runs,
 * so the queue can be inspected before and after a step. Outcomes are read from the command's
 * result, the device's state and the captured log. TestDevice is a Tarvi3 glove, and the firmware
 * update refusal depends on that family.
 */
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "HubraLite/Devices/Command/FirmwareCommands.h"
#include "HubraLite/Devices/Command/GloveCommands.h"
#include "HubraLite/Devices/Device.h"
#include "HubraLite/Devices/LibraryData/DeviceInfo.h"
#include "tests/support/LogCapture.h"

using HubraLite::CommandResult;
using HubraLite::Definitions::DeviceClassType;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::DeviceUpdateStatus;
using HubraLite::Definitions::Timestamp;
using HubraLite::Definitions::Version;
using HubraLite::Devices::Device;
using HubraLite::Devices::Command::FirmwareCheck;
using HubraLite::Devices::LibraryData::DeviceInfo;
using KalvoTest::LogCapture;

namespace
{
// A device whose update status a test can set.
class TestDevice : public Device
{
public:
    TestDevice() : Device(nullptr, nullptr, 0x2A, 7, DeviceFamilyType::Tarvi3, DeviceClassType::Glove, false) {}
    // Writes the status directly, so a test can put the device in a state without running an
    // update.
    void SetUpdateStatus(DeviceUpdateStatus status) { m_UpdateStatus = status; }
};

// The optional parts of a DeviceInfo record, so that a test case can name just the fields it
// sends.
struct Info
{
    std::optional<Version> board;
    std::optional<Version> bootloader;
    std::optional<Version> firmware;
    std::optional<Timestamp> timestamp;

    DeviceInfo Record() const
    {
        // A part without a value goes in as a null pointer, which the device takes as "not
        // reported" and not as a version of zero. The charging state is 3 in each record.
        return DeviceInfo(0x2A, board ? &*board : nullptr, 3, bootloader ? &*bootloader : nullptr,
                          firmware ? &*firmware : nullptr, timestamp ? &*timestamp : nullptr);
    }
};

bool HasFirmwareCheck(const Device& device)
{
    return device.GetCommandQueue().HasCommandTypeInQueue(FirmwareCheck::s_UniqueID);
}
} // namespace

TEST(Device, DeviceInfoQueuesAFirmwareCheckOnlyForFirmwareChanges)
{
    const Info first{Version(1, 0, 0), Version(2, 0, 0), Version(3, 0, 0), Timestamp(100)};
    struct Case
    {
        const char* name;
        Info info;
        bool check;
    };
    // Each record is applied on top of the first one. Board 9.0.0 is new but is not firmware, and
    // 3.0.0 with another label still counts as the same firmware; a changed firmware number,
    // timestamp or bootloader asks for a check.
    const Case cases[] = {
        {"repeat", first, false},
        {"label only", {std::nullopt, std::nullopt, Version(3, 0, 0, "beta", "sha", "tag"), std::nullopt}, false},
        {"board only", {Version(9, 0, 0), std::nullopt, std::nullopt, std::nullopt}, false},
        {"new firmware", {std::nullopt, std::nullopt, Version(3, 1, 0), std::nullopt}, true},
        {"new timestamp", {std::nullopt, std::nullopt, std::nullopt, Timestamp(200)}, true},
        {"new bootloader", {std::nullopt, Version(2, 1, 0), std::nullopt, std::nullopt}, true},
    };
    for (const Case& c : cases)
    {
        // A new device for each case, so versions applied by one case cannot hide a change in the
        // next.
        TestDevice device;
        const DeviceInfo setup = first.Record();
        EXPECT_TRUE(device.ApplyDeviceInfo(&setup));
        // The first record queues a check because the device had no versions to compare with.
        EXPECT_TRUE(HasFirmwareCheck(device));
        // Without this the first check would still be queued, and the cases that expect none would
        // fail.
        device.Update(0.0f); // the refused check leaves the queue
        ASSERT_FALSE(HasFirmwareCheck(device));

        const DeviceInfo record = c.info.Record();
        EXPECT_TRUE(device.ApplyDeviceInfo(&record));
        EXPECT_EQ(HasFirmwareCheck(device), c.check) << c.name;
    }

    TestDevice device;
    const DeviceInfo setup = first.Record();
    device.ApplyDeviceInfo(&setup);
    // Leaves out bootloader and timestamp: the fields it carries replace the old ones, while the
    // timestamp of 100 from the first record stays.
    const DeviceInfo firmwareOnly = Info{Version(8, 0, 0), std::nullopt, Version(3, 1, 0), std::nullopt}.Record();
    device.ApplyDeviceInfo(&firmwareOnly);
    EXPECT_EQ(device.GetFirmwareVersion(), Version(3, 1, 0));
    EXPECT_EQ(device.GetBoardRevision(), Version(8, 0, 0));
    EXPECT_EQ(device.GetFirmwareTimestamp().GetTime(), 100u);
    EXPECT_EQ(device.GetChargingState(), 3u);
}

TEST(Device, UpdateStatusDecidesUpdatingAndTimedOut)
{
    TestDevice device;
    // Goes through the statuses by number, so reordering the enumeration shows up here: 4 to 7
    // count as updating, 8 alone as timed out, and 0 to 3 as neither.
    for (int status = 0; status <= 8; ++status)
    {
        device.SetUpdateStatus(static_cast<DeviceUpdateStatus>(status));
        EXPECT_EQ(device.IsUpdatingFirmware(), status >= 4 && status <= 7) << status;
        EXPECT_EQ(device.IsTimedOut(), status == 8) << status;
    }
}

TEST(Device, CommandWithoutStepFailsWithAWarning)
{
    LogCapture log;
    TestDevice device;
    // The plain device has no step for this command, so Update fails it instead of leaving it in
    // the queue.
    auto command = std::make_shared<HubraLite::Devices::Command::InitGlove>(0x2A);
    device.EnqueueCommand(command);
    device.Update(0.0f);
    EXPECT_EQ(command->GetResult(), CommandResult::Failed);
    // The line prints the device ID in decimal: 0x2A is 42.
    EXPECT_EQ(log.Count("Device Service - Device 42 could not process command 'InitGlove'!", 2), 1u);
}

TEST(Device, ATarvi3GloveFirmwareUpdateIsRefusedWithOneLine)
{
    LogCapture log;
    TestDevice device;
    // With an update on offer, the refusal must come from the glove's family and not from the lack
    // of an update.
    device.SetUpdateStatus(DeviceUpdateStatus::FirmwareUpdateAvailable);
    auto command = std::make_shared<HubraLite::Devices::Command::FirmwareUpdate>(0x2A, true);
    device.EnqueueCommand(command);
    device.Update(0.0f);
    EXPECT_EQ(command->GetResult(), CommandResult::Failed);
    EXPECT_EQ(command->GetMessageResponse(), "tarvi3 gloves can not be updated.");
    EXPECT_EQ(log.Count("FirmwareUpdate: T3 gloves cannot be updated", 3), 1u);
    // The refusal is logged once in total, with no general "could not process" line after it.
    EXPECT_EQ(log.Lines().size(), 1u);
    // A refusal before the update started leaves the status as it was.
    EXPECT_EQ(device.GetUpdateStatus(), DeviceUpdateStatus::FirmwareUpdateAvailable);
}

TEST(Device, DeletingADeviceAbortsItsQueuedCommands)
{
    auto device = std::make_unique<TestDevice>();
    // The test's shared pointer keeps the command alive after the device is gone, so its result
    // can still be read. Update is never called, so the command is still queued when the device
    // goes.
    auto command = std::make_shared<HubraLite::Devices::Command::InitGlove>(0x2A);
    device->EnqueueCommand(command);
    device.reset();
    EXPECT_EQ(command->GetResult(), CommandResult::Aborted);
}

TEST(Device, EnumerationsPrintTheirNamesOrNumbers)
{
    EXPECT_EQ(fmt::format("{}", DeviceFamilyType::Tarvi3), "Tarvi3");
    EXPECT_EQ(fmt::format("{}", DeviceFamilyType::VeldraProPrecisionHaptics), "VeldraProPrecisionHaptics");
    // A value without a name prints as its number.
    EXPECT_EQ(fmt::format("{}", static_cast<DeviceFamilyType>(12)), "12");
    // Width and alignment apply to the name: "Dongle" has 6 letters and gets two spaces in front
    // to fill 8.
    EXPECT_EQ(fmt::format("[{:>8}]", DeviceClassType::Dongle), "[  Dongle]");
    EXPECT_EQ(fmt::format("{}", DeviceClassType::Glongle), "Glongle");
    // Numbers print as unsigned 32-bit values, so -1 becomes 4294967295.
    EXPECT_EQ(fmt::format("{}", static_cast<DeviceClassType>(-1)), "4294967295");
}
