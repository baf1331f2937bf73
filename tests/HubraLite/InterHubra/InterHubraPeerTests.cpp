/*
 * Exercises the peer base without any network. A minimal subclass that is not started registers
 * callbacks and command factories, and the tests push hand-built packets through delivery and call
 * ProcessCommands themselves. Since no network thread runs, each handler and command step runs
 * inside the test's own call, so the counters captured by reference need no lock. The static entry
 * points are called directly, with packets that belong to no connection.
 */
#include "HubraLite/InterHubra/InterHubraPeer.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Brotocol/BrotoMessages.h"
#include "tests/HubraLite/TestCommands.h"
#include "tests/support/LogCapture.h"

namespace
{
using namespace HubraLite;
using namespace HubraLite::InterHubra;
using Brotocol::BrotoMessage;
using Brotocol::BrotoMessageType;

// A peer that never starts: lets the tests drive the base directly.
class IdlePeer : public InterHubraPeer
{
public:
    IdlePeer() : InterHubraPeer(Brotocol::s_CompiledVersion) {}
    // Answers with the compiled version for every peer id, so the peer counts as negotiated
    // without a connection.
    bool GetNegotiatedVersion(Brotocol::BrotocolVersion& version, const Transport::PeerGuid&) override
    {
        version = Brotocol::s_CompiledVersion;
        return true;
    }
    using InterHubraPeer::DeliverBrotoMessage;
};

// Builds packet bytes as a sender would; deliver them with the same compiled version, because the
// layout is read back with the version given. EXPECT is used since ASSERT cannot appear in a
// function that returns a value.
Transport::Packet PacketOf(const BrotoMessage& message)
{
    Transport::BitStream stream;
    EXPECT_TRUE(message.Write(stream, Brotocol::s_CompiledVersion));
    Transport::Packet packet;
    packet.data = stream.GetBytes();
    return packet;
}

TEST(InterHubraPeerTest, ConstantsAndDefaultOptions)
{
    EXPECT_EQ(InterHubraPeer::s_MaxConnections, 32);
    EXPECT_EQ(InterHubraPeer::s_IHSPort, 26985);
    EXPECT_EQ(std::string(InterHubraPeer::s_Password), "QuillFernWabbit");
    EXPECT_EQ(InterHubraPeer::s_DefaultTimeout, 30000u);
    EXPECT_EQ(InterHubraPeer::s_RecordingTimeout, 600000u);

    IdlePeer peer;
    EXPECT_EQ(peer.GetPassword(), "QuillFernWabbit");
    EXPECT_EQ(peer.GetOptions().transport.port, 26985);
    EXPECT_EQ(peer.GetOptions().transport.connectionTimeoutMs, 30000u);
    EXPECT_DOUBLE_EQ(peer.GetOptions().acknowledgementTimeoutSeconds, 5.0);
    EXPECT_EQ(peer.GetType(), 0);
    // The base's own Start and Stop report false and leave the peer idle; a peer with a network
    // thread overrides Start.
    EXPECT_FALSE(peer.Start());
    EXPECT_FALSE(peer.Stop());
    EXPECT_FALSE(peer.IsRunning());
    EXPECT_FALSE(peer.IsTimedOut());
    EXPECT_EQ(peer.GetService(), nullptr);
    EXPECT_EQ(peer.GetOwnVersion(), Brotocol::s_CompiledVersion);
}

TEST(InterHubraPeerTest, PasswordIsASetting)
{
    class Configured : public InterHubraPeer
    {
    public:
        explicit Configured(InterHubraPeerOptions options) : InterHubraPeer(Brotocol::s_CompiledVersion, options) {}
        bool GetNegotiatedVersion(Brotocol::BrotocolVersion&, const Transport::PeerGuid&) override { return false; }
    };
    InterHubraPeerOptions options;
    options.transport.password = "OtherSecret";
    Configured peer(options);
    EXPECT_EQ(peer.GetPassword(), "OtherSecret");
}

TEST(InterHubraPeerTest, PacketIdentifier)
{
    struct Case
    {
        std::vector<uint8_t> data;
        uint8_t expected;
    };
    // A first byte of 27 means that the identifier follows eight more bytes, at index 9, so the
    // third case gives 136. The fourth case ends after those eight bytes and gives 255, the same
    // answer as for no data.
    const Case cases[] = {
        {{}, 255},
        {{135, 1, 2}, 135},
        {{27, 0, 0, 0, 0, 0, 0, 0, 0, 136}, 136},
        {{27, 0, 0, 0, 0, 0, 0, 0, 0}, 255},
        {{16}, 16},
    };
    EXPECT_EQ(InterHubraPeer::GetPacketIdentifier(nullptr), 255);
    for (const Case& c : cases)
    {
        Transport::Packet packet;
        packet.data = c.data;
        EXPECT_EQ(InterHubraPeer::GetPacketIdentifier(&packet), c.expected) << c.data.size() << " bytes";
    }
}

TEST(InterHubraPeerTest, SleepForTakesWholeMilliseconds)
{
    using Clock = std::chrono::steady_clock;
    // Durations under a whole millisecond return at once (no sleep to check
    // on a loaded machine); whole milliseconds are slept at least.
    InterHubraPeer::SleepFor(0.0009);
    InterHubraPeer::SleepFor(-1.0);
    // A steady clock cannot jump when the system time is set, so the lower bounds below hold.
    // There is no upper bound, because a sleep may overrun.
    auto start = Clock::now();
    // 1.5 ms is cut to 1 ms, so only one millisecond may be expected.
    InterHubraPeer::SleepFor(0.0015);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1));
    start = Clock::now();
    InterHubraPeer::SleepFor(0.02);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20));
}

TEST(InterHubraPeerTest, MessageCallbacksByTypeAndReplacement)
{
    IdlePeer peer;
    int first = 0;
    int second = 0;
    uint32_t value = 0;
    ASSERT_TRUE(peer.RegisterOnBrotoMessageCallback(BrotoMessageType::RPCUInt, [&](BrotoMessage*, const Context&) {
        ++first;
        return true;
    }));
    // A second registration for a type succeeds and replaces the first, which is why the first
    // counter stays at 0 after the delivery.
    ASSERT_TRUE(peer.RegisterOnBrotoMessageCallback(BrotoMessageType::RPCUInt,
                                                    [&](BrotoMessage* message, const Context& context) {
                                                        ++second;
                                                        // The cast relies on delivery choosing the callback
                                                        // by message type: this one is registered for
                                                        // RPCUInt.
                                                        value = static_cast<Brotocol::RPCUInt*>(message)->m_Value;
                                                        EXPECT_EQ(context.GetPeer(), &peer);
                                                        EXPECT_NE(context.GetPacket(), nullptr);
                                                        return true;
                                                    }));
    Transport::Packet packet = PacketOf(Brotocol::RPCUInt(77));
    EXPECT_TRUE(peer.DeliverBrotoMessage(packet, Brotocol::s_CompiledVersion));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(value, 77u);

    // No callback for the type, or an unreadable packet: dropped.
    Transport::Packet other = PacketOf(Brotocol::RPCBool(true));
    // The same packet is delivered again further down with a callback registered and succeeds, so
    // the refusal here comes from the missing callback and not from the bytes.
    EXPECT_FALSE(peer.DeliverBrotoMessage(other, Brotocol::s_CompiledVersion));
    Transport::Packet cut = packet;
    cut.data.resize(3);
    EXPECT_FALSE(peer.DeliverBrotoMessage(cut, Brotocol::s_CompiledVersion));
    EXPECT_EQ(second, 1);

    // A callback returning false keeps the message.
    std::unique_ptr<BrotoMessage> kept;
    ASSERT_TRUE(peer.RegisterOnBrotoMessageCallback(BrotoMessageType::RPCBool, [&](BrotoMessage* message, const Context&) {
        // Returning false passes ownership to the callback, so the pointer must be stored here or
        // it leaks. Returning true after storing it would leave two owners.
        kept.reset(message);
        return false;
    }));
    // The result says that a callback took the message; it is true although that callback returned
    // false.
    EXPECT_TRUE(peer.DeliverBrotoMessage(other, Brotocol::s_CompiledVersion));
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(static_cast<Brotocol::RPCBool&>(*kept).m_Value);
}

TEST(InterHubraPeerTest, CommandWithoutFactoryFailsInTheFirstPassWithOneWarning)
{
    IdlePeer peer;
    KalvoTest::LogCapture log;
    auto command = std::make_shared<KalvoTest::TestCommand>();
    ASSERT_TRUE(peer.EnqueueCommand(command));
    // Enqueueing only queues the command. The missing factory is noticed when a pass picks the
    // command up.
    EXPECT_FALSE(command->IsFinished());
    peer.ProcessCommands();
    EXPECT_EQ(command->GetResult(), CommandResult::Failed);
    EXPECT_EQ(log.Count("Peer could not process command '" + command->GetTypeName() + "'!", 2), 1u);
    EXPECT_EQ(log.Count("InterHubra Service"), 1u);
}

TEST(InterHubraPeerTest, CommandRoutineRunsStepByStep)
{
    IdlePeer peer;
    int steps = 0;
    ASSERT_TRUE(peer.RegisterCommandFactory(
        KalvoTest::TestCommand::s_UniqueID, [&](const std::shared_ptr<ICommand>& command, InterHubraPeer* owner) {
            EXPECT_EQ(owner, &peer);
            auto* routine = new YieldInstruction();
            // The step holds the command's shared pointer, so the command lives as long as the
            // routine does. The routine itself is handed to the peer as a raw pointer and is not
            // deleted here.
            routine->_SetNextStep(nullptr, [&steps, command] {
                // Each pass runs the step once: passes one and two raise the count to 1 and 2 and
                // ask for a repeat, and pass three reaches 3 and finishes the command.
                if (++steps < 3)
                {
                    return YieldInstruction::StepResult::Repeat;
                }
                command->Finish(CommandResult::Succeeded);
                return YieldInstruction::StepResult::Done;
            });
            return routine;
        }));
    auto command = std::make_shared<KalvoTest::TestCommand>();
    peer.EnqueueCommand(command);
    peer.ProcessCommands();
    peer.ProcessCommands();
    EXPECT_FALSE(command->IsFinished());
    peer.ProcessCommands();
    EXPECT_EQ(command->GetResult(), CommandResult::Succeeded);
    EXPECT_EQ(steps, 3);
}

TEST(InterHubraPeerTest, RegistryHoldsPeersFromConstructionToDestruction)
{
    // The registry is shared by the whole process, so the counts are compared with the number
    // found at the start rather than with zero.
    const size_t before = InterHubraPeer::GetRegisteredPeerCount();
    {
        IdlePeer a;
        IdlePeer b;
        EXPECT_EQ(InterHubraPeer::GetRegisteredPeerCount(), before + 2);
    }
    EXPECT_EQ(InterHubraPeer::GetRegisteredPeerCount(), before);
}

// One handler for each entry point's signature; reaching it fails the test even if the entry point
// returns false.
void NeverCalled(BrotoMessage*, const Context&)
{
    ADD_FAILURE() << "handler ran";
}

bool NeverAccepted(BrotoMessage*, const Context&)
{
    ADD_FAILURE() << "handler ran";
    return true;
}

void NeverAnswered(BrotoMessage*, BrotoMessage**, const Context&)
{
    ADD_FAILURE() << "handler ran";
}

TEST(InterHubraPeerTest, EntriesRefuseCallersNoPeerIsConnectedTo)
{
    IdlePeer peer;
    Transport::BitStream data;
    // The arguments are well formed, so the refusals below come from the caller and not from
    // unreadable data.
    ASSERT_TRUE(Brotocol::RPCUInt(3).Write(data, Brotocol::s_CompiledVersion));
    Transport::Packet packet;
    packet.guid = Transport::PeerGuid{987654321};
    EXPECT_FALSE(InterHubraPeer::InterpretRPCData(&data, &packet, &NeverAccepted));
    EXPECT_FALSE(InterHubraPeer::InterpretSignalRPCData(&data, &packet, &NeverCalled));
    EXPECT_FALSE(InterHubraPeer::InterpretBlockingRPCData(&data, nullptr, &packet, &NeverAnswered));
    // Null data and a null packet must be refused too, before either is read.
    EXPECT_FALSE(InterHubraPeer::InterpretRPCData(nullptr, nullptr, &NeverAccepted));
}
} // namespace
