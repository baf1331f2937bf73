/*
 * Builds commands of one family by hand and checks what they report, without starting a peer or a
 * network. The same command class can be made in two forms: from a net ID and plain arguments on
 * the client side, or from a sender's guid and a received message on the server side. The form
 * decides the command target and which of the net ID, client guid and RPC call ID are present. The
 * later tests cover the results a routine stores in a command and the ownership of recorded frame
 * data.
 */
#include "HubraLite/InterHubra/Command/InterHubraCommands.h"

#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{
using namespace HubraLite;
using namespace HubraLite::InterHubra::Command;
using HubraLite::InterHubra::Command::Pair;

// Stands for the sender of a message wherever a test builds a server-form command. It is only
// stored and compared, so its value needs no matching peer.
const Transport::PeerGuid s_Client{0xABCDEF};

// Glove 11, dongle 22 and call ID 33 all differ, so a constructor that mixed up two of them would
// show in the server-form checks. The call ID is set separately because it is not one of the
// message's constructor arguments.
Brotocol::PairArgs PairMessage()
{
    Brotocol::PairArgs message(11, 22);
    message.SetRPCCallID(33);
    return message;
}

TEST(InterHubraCommandTest, TypeNamesIdsAndTargets)
{
    // One row of the table: a command held through its base class, so the getters are reached as a
    // command queue would reach them, and the values expected from it.
    struct Case
    {
        std::shared_ptr<BaseInterHubraCommand> command;
        const char* name;
        uint32_t id;
        // The table expects 0 for the bare base command, 1 for commands built without a net ID or
        // a sender, 2 for the net ID form and 3 for the form built from a sender's guid.
        int target;
    };
    const std::array<float, 5> powers{};
    Brotocol::GloveCalibrationArgs glove(3);
    Brotocol::GloveCalibrationStepArgs step(3, 1);
    // Row order matters: the first 18 rows must stay in ascending order of type ID. The two rows
    // at the end repeat commands from above in their server form, to show that the name and ID
    // stay the same while the target changes from 2 to 3.
    const std::vector<Case> cases = {
        {std::make_shared<BaseInterHubraCommand>(), "BaseInterHubraCommand", BaseInterHubraCommand::s_UniqueID, 0},
        {std::make_shared<SetIsNetDevice>(true), "SetIsNetDevice", SetIsNetDevice::s_UniqueID, 1},
        {std::make_shared<ConnectToNetDevice>(Definitions::PeerInfo()), "ConnectToNetDevice",
         ConnectToNetDevice::s_UniqueID, 1},
        {std::make_shared<DisconnectFromNetDevice>(Definitions::PeerInfo()), "DisconnectFromNetDevice",
         DisconnectFromNetDevice::s_UniqueID, 1},
        {std::make_shared<Pair>(1, 2, 3), "InterHubraPair", Pair::s_UniqueID, 2},
        {std::make_shared<Unpair>(1, 2), "InterHubraUnpair", Unpair::s_UniqueID, 2},
        {std::make_shared<SetHaptics>(1, 2, powers), "InterHubraSetHaptics", SetHaptics::s_UniqueID, 2},
        {std::make_shared<FirmwareUpdate>(1, 2, true), "InterHubraFirmwareUpdate", FirmwareUpdate::s_UniqueID, 2},
        {std::make_shared<GloveCalibrationStart>(1, 2), "InterHubraGloveCalibrationStart",
         GloveCalibrationStart::s_UniqueID, 2},
        {std::make_shared<GloveCalibrationStop>(1, 2), "InterHubraGloveCalibrationStop",
         GloveCalibrationStop::s_UniqueID, 2},
        {std::make_shared<GloveCalibrationFinish>(1, 2), "InterHubraGloveCalibrationFinish",
         GloveCalibrationFinish::s_UniqueID, 2},
        {std::make_shared<GloveCalibrationGetNumberOfSteps>(1, 2), "InterHubraGloveCalibrationGetNumberOfSteps",
         GloveCalibrationGetNumberOfSteps::s_UniqueID, 2},
        {std::make_shared<GloveCalibrationGetStepData>(1, 2, 3), "InterHubraGloveCalibrationGetStepData",
         GloveCalibrationGetStepData::s_UniqueID, 2},
        {std::make_shared<GloveCalibrationStartStep>(1, 2, 3), "InterHubraGloveCalibrationStartStep",
         GloveCalibrationStartStep::s_UniqueID, 2},
        {std::make_shared<StartInterHubraRecording>(Definitions::Timestamp(5)), "StartInterHubraRecording",
         StartInterHubraRecording::s_UniqueID, 1},
        {std::make_shared<StopInterHubraRecording>(Definitions::Timestamp(5)), "StopInterHubraRecording",
         StopInterHubraRecording::s_UniqueID, 1},
        {std::make_shared<GetNextInterHubraRecordingFrame>(4), "GetNextInterHubraRecordingFrame",
         GetNextInterHubraRecordingFrame::s_UniqueID, 2},
        {std::make_shared<GetInterHubraRecordingFrame>(s_Client, Brotocol::GetInterHubraRecordedFrame(8)),
         "GetInterHubraRecordingFrame", GetInterHubraRecordingFrame::s_UniqueID, 3},
        {std::make_shared<GloveCalibrationStart>(s_Client, glove), "InterHubraGloveCalibrationStart",
         GloveCalibrationStart::s_UniqueID, 3},
        {std::make_shared<GloveCalibrationStartStep>(s_Client, step), "InterHubraGloveCalibrationStartStep",
         GloveCalibrationStartStep::s_UniqueID, 3},
    };

    // Starting at 0 makes the first comparison demand an ID above 0 for the base command as well.
    uint32_t previous = 0;
    std::set<uint32_t> ids;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const Case& c = cases[i];
        // Names the row in a failure message; the line number alone would be the same for all
        // rows.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.command->GetTypeName(), c.name);
        EXPECT_EQ(c.command->GetTypeID(), c.id);
        EXPECT_NE(c.id, 0u);
        EXPECT_EQ(c.command->GetCommandTarget(), c.target);
        EXPECT_EQ(c.command->GetPriority(), 1);
        EXPECT_TRUE(c.command->AllowedAsParallelCommand());
        EXPECT_EQ(c.command->GetResult(), CommandResult::Pending);
        EXPECT_TRUE(c.command->IsTypeID(BaseInterHubraCommand::s_UniqueID));
        EXPECT_TRUE(c.command->IsTypeID(c.id));
        // Rows 18 and 19 reuse the IDs of rows 8 and 13, counted from 0, so they would break the
        // rising order and are left out. A new command type needs its row inside the first block
        // and both counts of 18 raised.
        if (i < 18)
        {
            // Drawn in the family's order: base first, then each command.
            EXPECT_GT(c.id, previous);
            previous = c.id;
            ids.insert(c.id);
        }
    }
    EXPECT_EQ(ids.size(), 18u);
    // The relation runs one way: a pair command answers to the base ID, but the base command does
    // not answer to the ID of a pair.
    EXPECT_FALSE(cases[0].command->IsTypeID(Pair::s_UniqueID));
}

// A command accepts its own ID and that of its base, and rejects a sibling's. Zero must match
// nothing, in line with the table test, where no type has the ID 0.
TEST(InterHubraCommandTest, IsTypeIDOfPair)
{
    Pair pair(1, 2, 3);
    EXPECT_TRUE(pair.IsTypeID(Pair::s_UniqueID));
    EXPECT_TRUE(pair.IsTypeID(BaseInterHubraCommand::s_UniqueID));
    EXPECT_FALSE(pair.IsTypeID(Unpair::s_UniqueID));
    EXPECT_FALSE(pair.IsTypeID(0));
}

TEST(InterHubraCommandTest, ClientAndServerForms)
{
    // Net ID 7, glove 11, dongle 0. A dongle ID of 0 is kept as given, and the client form has
    // neither a sender nor a call ID.
    Pair client(7, 11, 0);
    EXPECT_TRUE(client.HasNetID());
    EXPECT_EQ(client.GetNetID(), 7u);
    EXPECT_FALSE(client.HasClientGuid());
    EXPECT_FALSE(client.HasRPCCallID());
    EXPECT_EQ(client.GetDongleID(), 0u);
    EXPECT_EQ(client.GetMessageResponse(), "");

    // The same class built from a guid and a message: the sender takes the place of the net ID,
    // and glove, dongle and call ID come out of the message.
    Pair server(s_Client, PairMessage());
    EXPECT_FALSE(server.HasNetID());
    EXPECT_TRUE(server.HasClientGuid());
    EXPECT_EQ(server.GetClientGuid(), s_Client);
    EXPECT_EQ(server.GetRPCCallID(), 33u);
    EXPECT_EQ(server.GetGloveID(), 11u);
    EXPECT_EQ(server.GetDongleID(), 22u);
    EXPECT_EQ(server.GetCommandTarget(), 3);

    // The message holds a single number, which the command takes as the glove ID; the call ID
    // travels beside it and must not be confused with it.
    Brotocol::RPCUInt unpairMessage(19);
    unpairMessage.SetRPCCallID(4);
    Unpair unpair(s_Client, unpairMessage);
    EXPECT_EQ(unpair.GetGloveID(), 19u);
    EXPECT_EQ(unpair.GetRPCCallID(), 4u);

    Brotocol::FirmwareUpdateArgs firmware(55, true);
    firmware.SetRPCCallID(6);
    FirmwareUpdate update(s_Client, firmware);
    EXPECT_EQ(update.GetDeviceID(), 55u);
    EXPECT_TRUE(update.GetForceUpdate());
    update.SetMessageResponse("Updated");
    EXPECT_EQ(update.GetMessageResponse(), "Updated");

    Brotocol::GloveCalibrationStepArgs stepArgs(3, 2);
    stepArgs.SetRPCCallID(8);
    GloveCalibrationGetStepData step(s_Client, stepArgs);
    EXPECT_EQ(step.GetGloveID(), 3u);
    EXPECT_EQ(step.GetStepIndex(), 2u);

    // A message without arguments supplies only the call ID, so the timestamp has to be passed in
    // by whoever builds the command.
    Brotocol::RPCVoid start;
    start.SetRPCCallID(9);
    StartInterHubraRecording recording(s_Client, start, Definitions::Timestamp(1234));
    EXPECT_EQ(recording.GetTimestamp().GetTime(), 1234u);
    EXPECT_EQ(recording.GetRPCCallID(), 9u);

    Definitions::PeerInfo peer("host", "10.0.0.2", 26985, Definitions::Version(), Definitions::Timestamp(1));
    ConnectToNetDevice connect(peer);
    EXPECT_EQ(connect.GetPeerInfo()->GetName(), "host");
    EXPECT_EQ(connect.GetPeerInfo()->GetPort(), 26985);
    EXPECT_TRUE(SetIsNetDevice(true).GetIsNetDevice());
}

TEST(InterHubraCommandTest, HapticsFromTheSignalHasNoCallerAndNoCallID)
{
    const std::array<float, 5> powers{0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    SetHaptics fromSignal(12, powers);
    // Sender and call ID are both absent, so a routine given this command has nobody to answer.
    // The target is still 3, which means target 3 alone does not prove that a client guid exists.
    EXPECT_FALSE(fromSignal.HasClientGuid());
    EXPECT_FALSE(fromSignal.HasRPCCallID());
    EXPECT_FALSE(fromSignal.HasNetID());
    EXPECT_EQ(fromSignal.GetCommandTarget(), 3);
    EXPECT_EQ(fromSignal.GetGloveID(), 12u);
    EXPECT_EQ(fromSignal.GetPowers(), powers);

    // One more leading number selects the client form: 2 is the net ID here and 12 remains the
    // glove.
    SetHaptics client(2, 12, powers);
    EXPECT_EQ(client.GetNetID(), 2u);
    EXPECT_EQ(client.GetCommandTarget(), 2);
}

TEST(InterHubraCommandTest, ResultsHaveTheirDefaultsUntilSet)
{
    GloveCalibrationGetNumberOfSteps steps(1, 2);
    EXPECT_EQ(steps.GetNumberOfSteps(), 0u);
    steps.SetNumberOfSteps(4);
    EXPECT_EQ(steps.GetNumberOfSteps(), 4u);

    GloveCalibrationGetStepData stepData(1, 2, 3);
    // Step 3 was asked for, yet the fresh result has index 0 and the title "Invalid": the
    // requested index is kept apart from the result and does not leak into it.
    const auto fresh = stepData.GetStepData();
    EXPECT_EQ(fresh.GetIndex(), 0u);
    EXPECT_EQ(fresh.GetTitle(), "Invalid");
    EXPECT_EQ(fresh.GetDescription(), "");
    EXPECT_EQ(fresh.GetDuration(), 0.0f);
    stepData.SetStepData(Definitions::Calibration::CalibrationStepData(3, "Fist", "Make a fist", 2.0f));
    EXPECT_EQ(stepData.GetStepData().GetTitle(), "Fist");

    GetNextInterHubraRecordingFrame next(1);
    EXPECT_FALSE(next.GetIsLastFrame());
    // Null means that no frame has been stored yet, so callers must check before using the data.
    EXPECT_EQ(next.GetFrameData(), nullptr);
    next.SetIsLastFrame(true);
    EXPECT_TRUE(next.GetIsLastFrame());
}

TEST(InterHubraCommandTest, FrameDataCopiesAreIndependent)
{
    GetNextInterHubraRecordingFrame next(1);
    auto frame = std::make_unique<Brotocol::InterHubraStreamMessage>(17, Definitions::Timestamp(99));
    // The nested landscape is owned through a pointer of its own, so it is the part that shows
    // whether a copy goes deep.
    frame->m_DeviceLandscape = std::make_unique<Definitions::DeviceLandscape>("dev");
    // The command becomes the owner; the local pointer is empty from here on.
    next.SetFrameData(std::move(frame));

    auto first = next.GetFrameData();
    auto second = next.GetFrameData();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());
    EXPECT_NE(first->m_DeviceLandscape.get(), second->m_DeviceLandscape.get());
    // Changes one copy and then frees both. The third copy must still show frame 17 and a
    // landscape, which proves that the held frame shares nothing with those handed out.
    first->m_FrameID = 1;
    first.reset();
    second.reset();
    auto third = next.GetFrameData();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->m_FrameID, 17u);
    EXPECT_NE(third->m_DeviceLandscape, nullptr);

    // A new frame replaces (and frees) the one held.
    next.SetFrameData(std::make_unique<Brotocol::InterHubraStreamMessage>(18, Definitions::Timestamp(100)));
    EXPECT_EQ(next.GetFrameData()->m_FrameID, 18u);
}
} // namespace
