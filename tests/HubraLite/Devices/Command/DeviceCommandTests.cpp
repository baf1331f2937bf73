/*
 * Covers the device commands themselves and the way the device service routes them. The first
 * tests check type ids, names, targets and the device ids each constructor stores, without a
 * service. The routing tests start a service, send it commands that must fail at different stages,
 * and check the result, the response text and the log line. DongleProbe and StrayTarget exist to
 * reach stages that the real commands do not.
 */
#include <array>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "HubraLite/Devices/Command/DeviceCommands.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Devices/Dongles/Dongle.h"
#include "tests/HubraLite/CommandWait.h"
#include "tests/HubraLite/Devices/ServiceFixture.h"
#include "tests/HubraLite/TestCommands.h"
#include "tests/support/LogCapture.h"

using HubraLite::CommandResult;
using HubraLite::ICommand;
using HubraLite::Definitions::DeviceFamilyType;
using namespace HubraLite::Devices::Command;
using HubraLite::Devices::Dongles::Dongle;
using KalvoTest::LogCapture;
using KalvoTest::ReturnsInTime;
using KalvoTest::ServiceUnderTest;

namespace
{
// Levels passed to LogCapture::Count, so that a line logged at another level does not match.
constexpr int s_Warning = 2;
constexpr int s_Error = 3;

// A dongle command that no device runs.
class DongleProbe final : public DeviceCommandType<DongleProbe>
{
public:
    // The glove id is 0 because the dongle target is looked up by the dongle id alone.
    explicit DongleProbe(uint32_t dongleId) : DeviceCommandType<DongleProbe>(CommandTarget::Dongle, 0, dongleId) {}
    std::string GetTypeName() const override { return "DongleProbe"; }
};

// A command with a target outside the known ones.
class StrayTarget final : public DeviceCommandType<StrayTarget>
{
public:
    // The cast forces a target value that has no handler. Both ids are nonzero, so the failure
    // comes from the target and not from an absent id.
    StrayTarget() : DeviceCommandType<StrayTarget>(static_cast<CommandTarget>(7), 1, 1) {}
    std::string GetTypeName() const override { return "StrayTarget"; }
};
} // namespace

TEST(DeviceCommands, EachClassHasItsOwnIdAndAnswersToTheBaseId)
{
    const std::array<bool, 10> sensors{};
    // Held by base pointer, so the names and ids checked below come from the virtual calls.
    const std::shared_ptr<BaseDeviceCommand> commands[] = {
        std::make_shared<FirmwareCheck>(5),
        std::make_shared<FirmwareUpdate>(5, true),
        std::make_shared<Pair>(5),
        std::make_shared<Unpair>(5, 6),
        std::make_shared<GloveCalibrationBegin>(5),
        std::make_shared<GloveCalibrationEnd>(5),
        std::make_shared<GloveCalibrationStore>(5),
        std::make_shared<GloveCalibrationSetMin>(5, sensors),
        std::make_shared<GloveCalibrationSetMax>(5, sensors),
        std::make_shared<InitGlove>(5),
        std::make_shared<SetHaptics>(5, std::array<float, 5>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f}),
    };
    // Same order as the commands above; the loop pairs the two arrays by position, so a new
    // command needs an entry in both.
    const char* names[] = {"FirmwareCheck", "FirmwareUpdate", "Pair", "Unpair", "GloveCalibrationBegin",
                           "GloveCalibrationEnd", "GloveCalibrationStore", "GloveCalibrationSetMin",
                           "GloveCalibrationSetMax", "InitGlove", "SetHaptics"};
    std::set<uint32_t> ids;
    size_t index = 0;
    for (const auto& command : commands)
    {
        EXPECT_EQ(command->GetTypeName(), names[index++]);
        // A command answers to its own id and to the shared base id, which lets one check
        // recognise every device command.
        EXPECT_TRUE(command->IsTypeID(BaseDeviceCommand::s_UniqueID));
        EXPECT_TRUE(command->IsTypeID(command->GetTypeID()));
        EXPECT_NE(command->GetTypeID(), BaseDeviceCommand::s_UniqueID);
        ids.insert(command->GetTypeID());
    }
    // The set drops duplicates, so its size equals the number of commands only if no two classes
    // share an id.
    EXPECT_EQ(ids.size(), index);
    // The relation runs one way: the base does not answer to a derived id, and a command from
    // outside this family does not answer to the base id.
    EXPECT_FALSE(BaseDeviceCommand().IsTypeID(Pair::s_UniqueID));
    EXPECT_FALSE(KalvoTest::TestCommand().IsTypeID(BaseDeviceCommand::s_UniqueID));
}

TEST(DeviceCommands, ConstructorsSetIdsAndTargets)
{
    const Pair chosen(7);
    EXPECT_EQ(chosen.GetCommandTarget(), CommandTarget::DeviceService);
    EXPECT_EQ(chosen.GetGloveID(), 7u);
    // Without a second argument no dongle is recorded, which leaves the choice to the service.
    EXPECT_FALSE(chosen.HasDongleID());
    const Unpair given(7, 9);
    EXPECT_EQ(given.GetDongleID(), 9u);
    const FirmwareUpdate update(11, true);
    EXPECT_EQ(update.GetGloveID(), 11u);
    // The single id is stored as both glove and dongle id, so the command can name either kind of
    // device.
    EXPECT_EQ(update.GetDongleID(), 11u);
    EXPECT_TRUE(update.GetForceUpdate());
    const SetHaptics haptics(3, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f});
    EXPECT_EQ(haptics.GetCommandTarget(), CommandTarget::Glove);
    // The array runs from thumb to pinky, so the first and last values show that the order is
    // kept.
    EXPECT_FLOAT_EQ(haptics.GetThumb(), 0.1f);
    EXPECT_FLOAT_EQ(haptics.GetPinky(), 0.5f);
    std::array<bool, 10> sensors{};
    sensors[3] = true;
    EXPECT_EQ(GloveCalibrationSetMax(3, sensors).GetIndices(), sensors);
    // A default command has no target, which is why it ends as "command not found." in the routing
    // test below.
    EXPECT_EQ(BaseDeviceCommand().GetCommandTarget(), CommandTarget::None);
}

TEST(DeviceCommandRouting, UnroutableCommandsFailWithTheirResponseAndLogLine)
{
    struct Case
    {
        std::shared_ptr<BaseDeviceCommand> command;
        std::string response;
        std::string logLine;
    };
    // A known target with no such device names the device kind in its response, while a missing or
    // unknown target gives "command not found." The log shows device ids in hex.
    const Case cases[] = {
        {std::make_shared<SetHaptics>(0x2A, std::array<float, 5>{}), "glove not found.",
         "ProcessCommandQueue - Device 0x2A for Command 'SetHaptics' does not exist!"},
        {std::make_shared<DongleProbe>(0x3B), "dongle not found.",
         "ProcessCommandQueue - Device 0x3B for Command 'DongleProbe' does not exist!"},
        {std::make_shared<BaseDeviceCommand>(), "command not found.",
         "ProcessCommandQueue - Command 'BaseDeviceCommand' does not have a valid command target!"},
        {std::make_shared<StrayTarget>(), "command not found.",
         "ProcessCommandQueue - Command 'StrayTarget' does not have a valid command target!"},
    };
    ServiceUnderTest service("routing");
    service->Start();
    for (const Case& c : cases)
    {
        // A new capture for each case, so a line logged by an earlier command cannot satisfy the
        // count.
        LogCapture log;
        // Fatal, because a command that did not finish in time has no result worth checking.
        ASSERT_TRUE(ReturnsInTime(*service, c.command));
        EXPECT_EQ(c.command->GetResult(), CommandResult::Failed) << c.response;
        EXPECT_EQ(c.command->GetMessageResponse(), c.response);
        EXPECT_EQ(log.Count(c.logLine, s_Error), 1u) << c.logLine;
    }
}

TEST(DeviceCommandRouting, OtherCommandsFailNamingTheirTypeId)
{
    ServiceUnderTest service("foreign");
    service->Start();
    LogCapture log;
    // Not a device command, so it is refused before any target is looked at, and the log can only
    // name its numeric type id.
    auto command = std::make_shared<KalvoTest::TestCommand>();
    ASSERT_TRUE(ReturnsInTime(*service, command));
    EXPECT_EQ(command->GetResult(), CommandResult::Failed);
    EXPECT_EQ(log.Count("Commmand type ID " + std::to_string(command->GetTypeID()) +
                            " is not supported in the device service!",
                        s_Error),
              1u);
}

TEST(DeviceCommandRouting, DongleCommandReachesTheDonglesQueue)
{
    ServiceUnderTest service("dongle");
    // The bridge is null, as this command is refused before the dongle would need one.
    service->AddDongle(Dongle::Create(service.get(), nullptr, 0x3B, 1, DeviceFamilyType::Tarvi2, false));
    service->Start();
    LogCapture log;
    auto command = std::make_shared<DongleProbe>(0x3B);
    ASSERT_TRUE(ReturnsInTime(*service, command));
    // The dongle has no step for it: its own queue refuses it.
    EXPECT_EQ(command->GetResult(), CommandResult::Failed);
    // An empty response tells this failure from "dongle not found.": the command got past the
    // service and was refused by the dongle. The log names the dongle in decimal, 0x3B being 59,
    // and at warning level.
    EXPECT_EQ(command->GetMessageResponse(), "");
    EXPECT_EQ(log.Count("Device Service - Device 59 could not process command 'DongleProbe'!", s_Warning), 1u);
}

TEST(DeviceCommandRouting, ServiceFirmwareUpdateForNoDeviceFailsWithOneLine)
{
    ServiceUnderTest service("firmware");
    service->Start();
    LogCapture log;
    // The service holds no devices, so 0x2A matches neither a glove nor a dongle. The failure has
    // a response of its own and not the general "not found" ones.
    auto command = std::make_shared<FirmwareUpdate>(0x2A, false);
    ASSERT_TRUE(ReturnsInTime(*service, command));
    EXPECT_EQ(command->GetResult(), CommandResult::Failed);
    EXPECT_EQ(command->GetMessageResponse(), "could not find device to update the firmware.");
    EXPECT_EQ(log.Count("FirmwareUpdate: Failed to find device to update the firmware", s_Error), 1u);
}
