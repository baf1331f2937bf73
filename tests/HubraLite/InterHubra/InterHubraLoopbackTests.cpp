/*
 * Runs real peers against each other over a loopback UDP port and follows remote calls from one
 * end to the other. A pair command queued on the connector starts a routine that makes an
 * asynchronous call; the net device's handler turns that call into a server-form command, and a
 * second routine sends the answer back. Handlers and routines note what they saw in one shared
 * record, which the fixture resets before each test. Other tests cover signals, blocking calls,
 * refused waits, the search for a peer by guid, and clean shutdown.
 */
#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/InterHubra/Command/AsyncRPCCall.h"
#include "HubraLite/InterHubra/Command/InterHubraCommands.h"
#include "linux/CallPlace.h"
#include "linux/PlatformThread.h"
#include "tests/HubraLite/InterHubra/InterHubraTestPeers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace
{
using namespace InterHubraTest;
using Command::AsyncRPCCall;
using Command::AsyncRPCCallResponse;
using Command::AsyncRPCCallResult;
using KalvoTest::WaitUntil;

// What the handlers and routines saw. They are plain functions or run on the
// network threads, so they record here.
struct Seen
{
    // The one input in this record: a test clears it to make the pairing handler refuse calls. The
    // other members are written by handlers and routines.
    std::atomic<bool> acceptCalls{true};
    std::atomic<int> pairCalls{0};
    std::atomic<bool> handlerOnNetworkThread{false};
    std::atomic<bool> deviceRoutineOnNetworkThread{false};
    std::atomic<bool> connectorRoutineOnNetworkThread{false};
    // Stays at -1 until the connector's routine stores the result of its call, converted to a
    // number.
    std::atomic<int> asyncResult{-1};
    std::atomic<int> signals{0};
    // This flag and the next start as true, although the signal test expects false, so that a
    // false can only come from a handler that really ran.
    std::atomic<bool> signalHadClient{true};
    std::atomic<bool> signalHadCallID{true};
    // Guards the powers, the signal's glove and the last sender, which are not atomic.
    std::mutex mutex;
    std::array<float, 5> powers{};
    uint32_t signalGlove = 0;
    Transport::PeerGuid lastSender;

    // Leaves the mutex-guarded values alone. The tests that read them first wait for an event that
    // writes them anew, so old values do not matter there.
    void Reset()
    {
        acceptCalls = true;
        pairCalls = 0;
        handlerOnNetworkThread = false;
        deviceRoutineOnNetworkThread = false;
        connectorRoutineOnNetworkThread = false;
        asyncResult = -1;
        signals = 0;
        signalHadClient = true;
        signalHadCallID = true;
    }
};
// A global, because the registered entry functions are plain function pointers and cannot carry a
// reference to a test's own state.
Seen g_Seen;

// Net device side: the pairing call becomes a server-form command whose
// routine answers on the next pass (after the acknowledgement went out).
bool OnPair(BrotoMessage* message, const Context& context)
{
    // Counted before the decision below, so a refused call still shows as 1. A count of 0
    // therefore means that the call never got as far as this handler.
    g_Seen.pairCalls++;
    // The cast relies on this handler being registered by MakeDevice only, which always builds a
    // TestNetDevice.
    auto* device = static_cast<TestNetDevice*>(context.GetPeer());
    g_Seen.handlerOnNetworkThread = device->IsNetworkThread();
    {
        std::lock_guard<std::mutex> lock(g_Seen.mutex);
        g_Seen.lastSender = context.GetPacket()->guid;
    }
    // Returning false leaves the call without an acknowledgement; the caller then ends with
    // NoAcknowledgement once its timeout has passed. The type check must come before the cast to
    // PairArgs below.
    if (!g_Seen.acceptCalls || message->GetType() != Brotocol::BrotoMessageType::PairArgs)
    {
        return false;
    }
    auto command =
        std::make_shared<Command::Pair>(context.GetPacket()->guid, static_cast<const Brotocol::PairArgs&>(*message));
    // The queue's answer becomes the handler's answer, so a command that could not be queued is
    // not reported as accepted.
    return device->EnqueueCommand(command);
}

// Adapts the transport's callback signature to the typed handler. The checks for a missing call ID
// and for the kind of peer take effect before OnPair, as the tests with a pair count of 0 show.
void PairEntry(Transport::BitStream* data, Transport::Packet* packet)
{
    InterHubraPeer::InterpretRPCData(data, packet, &OnPair);
}

// Builds the command form that has neither sender nor call ID and records what it reports; the
// command is not queued. With no return value, a signal handler has no way to accept or refuse.
void OnHaptics(BrotoMessage* message, const Context&)
{
    if (message->GetType() != Brotocol::BrotoMessageType::SetGloveHaptics)
    {
        return;
    }
    const auto& haptics = static_cast<const Brotocol::SetGloveHaptics&>(*message);
    Command::SetHaptics command(haptics.m_GloveID, haptics.m_Powers);
    // Held to the end of the function, and the signal count is raised last. A test that sees the
    // count at 1 and then takes the mutex finds the whole record written.
    std::lock_guard<std::mutex> lock(g_Seen.mutex);
    g_Seen.powers = command.GetPowers();
    g_Seen.signalGlove = command.GetGloveID();
    g_Seen.signalHadClient = command.HasClientGuid();
    g_Seen.signalHadCallID = command.HasRPCCallID();
    g_Seen.signals++;
}

void HapticsEntry(Transport::BitStream* data, Transport::Packet* packet)
{
    InterHubraPeer::InterpretSignalRPCData(data, packet, &OnHaptics);
}

void OnStepData(BrotoMessage* message, BrotoMessage** answer, const Context&)
{
    const auto& args = static_cast<const Brotocol::GloveCalibrationStepArgs&>(*message);
    // Step 99 is this handler's way to leave the answer pointer unset, which the blocking call
    // test uses. For other steps, the index is echoed back with fixed text.
    if (args.m_StepIndex == 99)
    {
        return; // no answer
    }
    *answer = new Brotocol::GloveCalibrationStepData(args.m_StepIndex, "Spread", "Spread your fingers", 2.5f);
}

// The blocking variant gets a reply stream too, because the answer travels back as part of the
// same call and not as a separate response.
void StepDataEntry(Transport::BitStream* data, Transport::BitStream* reply, Transport::Packet* packet)
{
    InterHubraPeer::InterpretBlockingRPCData(data, reply, packet, &OnStepData);
}

// The net device's routine for a server-form pair: answers true for glove 5.
class ServerPairRoutine : public YieldInstruction
{
public:
    // The static cast is valid because the factory in MakeDevice checks the type ID before it
    // creates this routine.
    ServerPairRoutine(std::shared_ptr<ICommand> command, TestNetDevice* device)
        : m_Command(std::static_pointer_cast<Command::Pair>(std::move(command))), m_Device(device)
    {
        // With nullptr there is no instruction to wait for, so Function is simply the first step.
        _SetNextStep(nullptr, [this] { return Function(); });
    }

private:
    StepResult Function()
    {
        g_Seen.deviceRoutineOnNetworkThread = m_Device->IsNetworkThread();
        // The call ID and the sender's guid, both taken from the received message, lead the answer
        // back to the waiting call. Glove 5 gives true; glove 6 gives false.
        m_Device->SendBrotoResponse(m_Command->GetRPCCallID(), m_Command->GetClientGuid(),
                                    std::make_unique<Brotocol::RPCBool>(m_Command->GetGloveID() == 5));
        // Succeeded even when the answer was false: on this side the result means that the request
        // was answered, while the refusal itself travels in the RPCBool.
        m_Command->Finish(CommandResult::Succeeded);
        return StepResult::Done;
    }

    std::shared_ptr<Command::Pair> m_Command;
    TestNetDevice* m_Device;
};

// The connector's routine for a client-form pair: one asynchronous call.
class ClientPairRoutine : public YieldInstruction
{
public:
    ClientPairRoutine(std::shared_ptr<ICommand> command, TestConnector* connector)
        : m_Command(std::static_pointer_cast<Command::Pair>(std::move(command))), m_Connector(connector)
    {
        _SetNextStep(nullptr, [this] { return Function(); });
    }

private:
    // First of two steps. It starts the call and yields, so the network thread is free to receive
    // the acknowledgement and the answer in the meantime.
    StepResult Function()
    {
        g_Seen.connectorRoutineOnNetworkThread = m_Connector->IsNetworkThread();
        Brotocol::PairArgs args(m_Command->GetGloveID(), m_Command->GetDongleID());
        // The response object is a member and not a local, because it is read in Finish, after
        // this step has returned. Finish is the step that follows the call, whichever way the call
        // ended.
        _SetNextStep(new AsyncRPCCall(m_Connector, "PairGloveToDongle", &args, &m_Response),
                     [this] { return Finish(); });
        return StepResult::Yield;
    }

    StepResult Finish()
    {
        // Must be stored before the command is finished below: finishing releases the test's wait,
        // and the test then reads this value at once.
        g_Seen.asyncResult = static_cast<int>(m_Response.GetResult());
        const BrotoMessage* answer = m_Response.PeekResponse();
        // The order of the conditions matters: the result first, then null, then the type, and
        // only then the cast. For glove 6 the first three hold and m_Value is false, so the
        // command fails; for a call without acknowledgement the first condition already decides.
        const bool paired = m_Response.GetResult() == AsyncRPCCallResult::ResponseReceived && answer != nullptr &&
                            answer->GetRegisteredType() == Brotocol::BrotoMessageType::RPCBool &&
                            static_cast<const Brotocol::RPCBool*>(answer)->m_Value;
        m_Command->Finish(paired ? CommandResult::Succeeded : CommandResult::Failed);
        return StepResult::Done;
    }

    std::shared_ptr<Command::Pair> m_Command;
    TestConnector* m_Connector;
    AsyncRPCCallResponse m_Response;
};

// Builds a device that is not yet started. The names registered here must match those the callers
// use, letter for letter. The type can be changed so that a peer with the same handlers is not a
// net device.
std::unique_ptr<TestNetDevice> MakeDevice(uint16_t port, int type = InterHubraPeer::s_TypeNetDevice)
{
    auto device = std::make_unique<TestNetDevice>(port, type);
    device->RegisterRPCFunction("PairGloveToDongle", &PairEntry);
    device->RegisterRPCSignal("SetGloveHaptics", &HapticsEntry, 0);
    device->RegisterBlockingRPCFunction("GloveCalibrationGetStepData", &StepDataEntry);
    // The factory returns a new routine for a pair command and null for other types. The check
    // also protects the casts inside the routine.
    device->RegisterCommandFactory(Command::Pair::s_UniqueID,
                                   [](const std::shared_ptr<ICommand>& command, InterHubraPeer* peer) -> YieldInstruction* {
                                       return command->IsTypeID(Command::Pair::s_UniqueID)
                                                  ? new ServerPairRoutine(command, static_cast<TestNetDevice*>(peer))
                                                  : nullptr;
                                   });
    return device;
}

// The connector needs a factory for the same command ID, but it gets the client routine, so one
// command type runs different work on each side.
std::unique_ptr<TestConnector> MakeConnector(double acknowledgementTimeout)
{
    auto connector = std::make_unique<TestConnector>(acknowledgementTimeout);
    connector->RegisterCommandFactory(
        Command::Pair::s_UniqueID, [](const std::shared_ptr<ICommand>& command, InterHubraPeer* peer) -> YieldInstruction* {
            return command->IsTypeID(Command::Pair::s_UniqueID)
                       ? new ClientPairRoutine(command, static_cast<TestConnector*>(peer))
                       : nullptr;
        });
    return connector;
}

// Starts a device and connects a connector to it, up to the negotiated
// version.
bool MakePair(LoopbackPair& pair, double acknowledgementTimeout = 5.0, int deviceType = InterHubraPeer::s_TypeNetDevice)
{
    pair.port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
    pair.device = MakeDevice(pair.port, deviceType);
    pair.connector = MakeConnector(acknowledgementTimeout);
    // Each step runs only if those before it succeeded, and the device starts first so that there
    // is something to connect to. Both ends are awaited, since one may finish the negotiation
    // before the other.
    return pair.port != 0 && pair.device->Start() && pair.connector->Start() && pair.connector->Connect(pair.port) &&
           WaitUntil([&] { return pair.connector->IsNegotiated() && pair.device->NegotiatedClients() == 1; });
}

class InterHubraLoopbackTest : public ::testing::Test
{
protected:
    // The record is global and outlives each test, so without this a count or flag from one test
    // would carry over into the next.
    void SetUp() override { g_Seen.Reset(); }
};

TEST_F(InterHubraLoopbackTest, AcknowledgedCallIsAnsweredThroughCommandsOnBothNetworkThreads)
{
    LoopbackPair pair;
    ASSERT_TRUE(MakePair(pair));

    // Net ID 1, glove 5, dongle 0. Glove 5 is the one that the device's routine answers with true.
    auto accepted = std::make_shared<Command::Pair>(1, 5, 0);
    EXPECT_EQ(pair.connector->EnqueueAndWaitForCommand(accepted, 10.0f), CommandResult::Succeeded);
    EXPECT_EQ(g_Seen.asyncResult.load(), static_cast<int>(AsyncRPCCallResult::ResponseReceived));
    EXPECT_TRUE(g_Seen.handlerOnNetworkThread);
    EXPECT_TRUE(g_Seen.deviceRoutineOnNetworkThread);
    EXPECT_TRUE(g_Seen.connectorRoutineOnNetworkThread);
    EXPECT_EQ(pair.device->acknowledgementsSent.load(), 1);
    {
        // The sender is written on the device's network thread, so it is read under the same
        // mutex.
        std::lock_guard<std::mutex> lock(g_Seen.mutex);
        EXPECT_EQ(g_Seen.lastSender, pair.connector->GetGuid());
    }

    // The answer false comes back as well; nothing stays outstanding.
    auto refused = std::make_shared<Command::Pair>(1, 6, 0);
    // Failed here comes from the answer itself, not from the transport: the next check still finds
    // ResponseReceived.
    EXPECT_EQ(pair.connector->EnqueueAndWaitForCommand(refused, 10.0f), CommandResult::Failed);
    EXPECT_EQ(g_Seen.asyncResult.load(), static_cast<int>(AsyncRPCCallResult::ResponseReceived));
    EXPECT_EQ(pair.connector->Calls().GetOutstandingCount(), 0u);
}

// A wait for the connector's network thread asks the library's rule for
// waiting requests: where nothing may wait, and on a thread the library
// started that is no service's (one that services wait for), the command
// finishes Failed at once, never reaching the net device, with one line
// through the limiter of refusal lines (asked again until it comes through).
// The refusal lines, as the writer the library's log installs takes them
// ("<function> - <text>").
struct RefusalLines
{
    // Static, because the writer is installed as a plain function pointer and has no object to
    // store its lines in.
    static std::mutex s_Mutex;
    static std::vector<std::string> s_Lines;
    // Copies both views into a string of its own, so the stored lines do not depend on how long
    // the caller's text lives.
    static void Write(std::string_view function, std::string_view text)
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        s_Lines.push_back(std::string(function) + " - " + std::string(text));
    }
    // A line that begins so (the held-back count may follow).
    static bool Contains(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        // Searching backwards from position 0 can only match at the very start, so this tests for
        // a prefix.
        return std::any_of(s_Lines.begin(), s_Lines.end(),
                           [&](const std::string& written) { return written.rfind(line, 0) == 0; });
    }
    // Installs the writer first and keeps the one it replaces, then empties the list, so that
    // lines left by an earlier use cannot satisfy a test.
    RefusalLines() : m_Outer(KalvoSDK::PlatformSpecific::SetRefusalLineWriter(&Write))
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        s_Lines.clear();
    }
    // Restores the previous writer. Objects of this type must therefore be destroyed in the
    // reverse order of their creation.
    ~RefusalLines() { KalvoSDK::PlatformSpecific::SetRefusalLineWriter(m_Outer); }
    const KalvoSDK::PlatformSpecific::RefusalLineWriter m_Outer;
};
std::mutex RefusalLines::s_Mutex;
std::vector<std::string> RefusalLines::s_Lines;

TEST_F(InterHubraLoopbackTest, AWaitTheRuleRefusesFailsAtOnceWithItsLine)
{
    LoopbackPair pair;
    ASSERT_TRUE(MakePair(pair));
    // Declared after the pair, so the previous writer is back in place before the peers are torn
    // down.
    const RefusalLines log;
    // Repeats the refused wait until its line gets past the limiter, and requires that every
    // attempt on the way failed.
    const auto refusedUntilLogged = [&](const std::string& where) {
        const std::string line =
            "EnqueueAndWaitForCommand - Command 'InterHubraPair' cannot wait for the network thread: it was asked " +
            where + ".";
        bool allFailed = true;
        const bool logged = WaitUntil([&] {
            // The wait stands to the left of the &&, so a command is really queued on every round,
            // even after an earlier one gave a wrong result.
            allFailed = pair.connector->EnqueueAndWaitForCommand(std::make_shared<Command::Pair>(1, 5, 0), 10.0f) ==
                            CommandResult::Failed &&
                        allFailed;
            return RefusalLines::Contains(line);
        });
        EXPECT_TRUE(logged) << line;
        EXPECT_TRUE(allFailed) << where;
    };
    {
        // The mark applies to this block only; the wait at the end of the test runs on the same
        // thread and must succeed.
        const KalvoSDK::PlatformSpecific::NoWaitMark nothingWaits;
        refusedUntilLogged("inside a callback or lock where nothing may wait");
    }
    std::thread thread;
    std::string reason;
    ASSERT_TRUE(KalvoSDK::PlatformSpecific::StartThread(
        thread, "Test worker", KalvoSDK::PlatformSpecific::ThreadRole::Worker,
        [&] { refusedUntilLogged("on a thread that the thread it waits for may wait for"); }, reason))
        << reason;
    // The worker's function refers to locals of this test, so it has to be finished before the
    // test goes on.
    thread.join();
    // No refused attempt, from either place, got through to the device's handler.
    EXPECT_EQ(g_Seen.pairCalls.load(), 0);
    // From the application's thread it waits and is carried out.
    EXPECT_EQ(pair.connector->EnqueueAndWaitForCommand(std::make_shared<Command::Pair>(1, 5, 0), 10.0f),
              CommandResult::Succeeded);
    EXPECT_EQ(g_Seen.pairCalls.load(), 1);
}

TEST_F(InterHubraLoopbackTest, RefusedCallEndsWithoutAcknowledgementAfterTheTimeout)
{
    LoopbackPair pair;
    // A timeout of 0.3 in place of the default 5.0, because this test has to sit through it.
    ASSERT_TRUE(MakePair(pair, 0.3));
    g_Seen.acceptCalls = false;

    auto command = std::make_shared<Command::Pair>(1, 5, 0);
    EXPECT_EQ(pair.connector->EnqueueAndWaitForCommand(command, 10.0f), CommandResult::Failed);
    EXPECT_EQ(g_Seen.asyncResult.load(), static_cast<int>(AsyncRPCCallResult::NoAcknowledgement));
    // The handler ran once and said no. This tells the case apart from a call turned away before
    // its handler, where the count is 0.
    EXPECT_EQ(g_Seen.pairCalls.load(), 1);
    EXPECT_EQ(pair.device->acknowledgementsSent.load(), 0);
    EXPECT_EQ(pair.connector->Calls().GetOutstandingCount(), 0u);
}

TEST_F(InterHubraLoopbackTest, CallThatCannotBeSentEndsAtOnce)
{
    LoopbackPair pair;
    ASSERT_TRUE(MakePair(pair));
    // Makes the send itself fail, so the routine gets CallNotMade straight away and no
    // acknowledgement is waited for.
    pair.connector->failNextCall = true;

    auto command = std::make_shared<Command::Pair>(1, 5, 0);
    EXPECT_EQ(pair.connector->EnqueueAndWaitForCommand(command, 10.0f), CommandResult::Failed);
    EXPECT_EQ(g_Seen.asyncResult.load(), static_cast<int>(AsyncRPCCallResult::CallNotMade));
    EXPECT_EQ(g_Seen.pairCalls.load(), 0);
}

TEST_F(InterHubraLoopbackTest, CallReachingAPeerThatIsNotANetDeviceIsRefused)
{
    LoopbackPair pair;
    // The accepting side has the usual handlers but reports the connector type. The caller sees
    // the same NoAcknowledgement as for a refusal, while the pair count of 0 shows that OnPair was
    // not asked.
    ASSERT_TRUE(MakePair(pair, 0.3, InterHubraPeer::s_TypeConnector));

    auto command = std::make_shared<Command::Pair>(1, 5, 0);
    EXPECT_EQ(pair.connector->EnqueueAndWaitForCommand(command, 10.0f), CommandResult::Failed);
    EXPECT_EQ(g_Seen.asyncResult.load(), static_cast<int>(AsyncRPCCallResult::NoAcknowledgement));
    EXPECT_EQ(g_Seen.pairCalls.load(), 0);
    EXPECT_EQ(pair.device->acknowledgementsSent.load(), 0);
}

TEST_F(InterHubraLoopbackTest, CallWithoutCallIDIsRefused)
{
    LoopbackPair pair;
    ASSERT_TRUE(MakePair(pair));
    KalvoTest::LogCapture log;

    // Goes to the RPC plugin directly, without a command or an asynchronous call, so that the call
    // ID stays at 0.
    Brotocol::PairArgs args(5, 0); // call id 0
    Transport::BitStream stream;
    ASSERT_TRUE(pair.connector->WriteArguments(args, stream));
    ASSERT_TRUE(pair.connector->GetRPCPlugin()->Call("PairGloveToDongle", &stream, Transport::PacketPriority::High,
                                                     Transport::PacketReliability::ReliableOrdered, 0,
                                                     pair.connector->ServerAddress(), false));
    // The log line is the sign that the call has arrived and was turned away. Checking the counts
    // without waiting for it would also pass if the call were still on its way.
    EXPECT_TRUE(WaitUntil([&] { return log.Contains("without a call id"); }));
    EXPECT_EQ(g_Seen.pairCalls.load(), 0);
    EXPECT_EQ(pair.device->acknowledgementsSent.load(), 0);
}

TEST_F(InterHubraLoopbackTest, SignalRunsItsHandlerWithoutAcknowledgement)
{
    LoopbackPair pair;
    ASSERT_TRUE(MakePair(pair));

    Brotocol::SetGloveHaptics haptics(42, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f});
    Transport::BitStream stream;
    ASSERT_TRUE(pair.connector->WriteArguments(haptics, stream));
    ASSERT_TRUE(pair.connector->GetRPCPlugin()->Signal("SetGloveHaptics", &stream, Transport::PacketPriority::High,
                                                       Transport::PacketReliability::ReliableOrdered, 0,
                                                       pair.connector->ServerAddress(), false, false));
    // A signal brings nothing back to its sender, so the handler's own count is the only thing to
    // wait for.
    ASSERT_TRUE(WaitUntil([] { return g_Seen.signals.load() == 1; }));
    std::lock_guard<std::mutex> lock(g_Seen.mutex);
    EXPECT_EQ(g_Seen.signalGlove, 42u);
    // The extra parentheses keep the commas of the array from being read as macro arguments.
    EXPECT_EQ(g_Seen.powers, (std::array<float, 5>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f}));
    EXPECT_FALSE(g_Seen.signalHadClient);
    EXPECT_FALSE(g_Seen.signalHadCallID);
    EXPECT_EQ(pair.device->acknowledgementsSent.load(), 0);
}

TEST_F(InterHubraLoopbackTest, BlockingCallCarriesTheAnswerBack)
{
    LoopbackPair pair;
    ASSERT_TRUE(MakePair(pair));
    BrotocolVersion version;
    // The answer is decoded by hand below, and reading a message needs the version that both ends
    // agreed on.
    ASSERT_TRUE(pair.connector->GetNegotiatedVersion(version, {}));

    Transport::BitStream arguments;
    ASSERT_TRUE(pair.connector->WriteArguments(Brotocol::GloveCalibrationStepArgs(7, 2), arguments));
    Transport::BitStream reply;
    ASSERT_TRUE(pair.connector->GetRPCPlugin()->CallBlocking(
        "GloveCalibrationGetStepData", &arguments, Transport::PacketPriority::High,
        Transport::PacketReliability::ReliableOrdered, 0, pair.connector->ServerAddress(), &reply, 5000));
    auto answer = BrotoMessage::Read(reply, version);
    // Both checks end the test on failure, because the cast below needs an answer that exists and
    // has this type.
    ASSERT_NE(answer, nullptr);
    ASSERT_EQ(answer->GetType(), Brotocol::BrotoMessageType::GloveCalibrationStepData);
    const auto& step = static_cast<const Brotocol::GloveCalibrationStepData&>(*answer);
    // The 2 is the step index sent in the arguments and echoed by the handler, so the arguments
    // were read correctly on the other side.
    EXPECT_EQ(step.m_Index, 2u);
    EXPECT_EQ(step.m_Title, "Spread");
    EXPECT_FLOAT_EQ(step.m_Duration, 2.5f);

    // A handler that leaves no answer: one warning, and nothing readable.
    KalvoTest::LogCapture log;
    Transport::BitStream noAnswerArguments;
    ASSERT_TRUE(pair.connector->WriteArguments(Brotocol::GloveCalibrationStepArgs(7, 99), noAnswerArguments));
    Transport::BitStream emptyReply;
    // The return value is left out of the test; what counts is that the reply holds no message and
    // that the warning appears once.
    pair.connector->GetRPCPlugin()->CallBlocking("GloveCalibrationGetStepData", &noAnswerArguments,
                                                 Transport::PacketPriority::High,
                                                 Transport::PacketReliability::ReliableOrdered, 0,
                                                 pair.connector->ServerAddress(), &emptyReply, 5000);
    EXPECT_EQ(BrotoMessage::Read(emptyReply, version), nullptr);
    EXPECT_EQ(log.Count("Expected return message!", 2), 1u);
}

TEST_F(InterHubraLoopbackTest, PeerWithConnectionIsTheFirstRegisteredThatKnowsTheGuid)
{
    const uint16_t port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
    auto device = MakeDevice(port);
    auto first = MakeConnector(5.0);
    auto second = MakeConnector(5.0);
    ASSERT_TRUE(device->Start() && first->Start() && second->Start());
    // The second connector connects first on purpose. While it is the only one that knows the
    // device, it must be found although the other was created and started earlier.
    ASSERT_TRUE(second->Connect(port));
    ASSERT_TRUE(WaitUntil([&] { return second->IsNegotiated(); }));
    EXPECT_EQ(InterHubraPeer::FindPeerWithConnection(device->GetGuid()), second.get());
    ASSERT_TRUE(first->Connect(port));
    ASSERT_TRUE(WaitUntil([&] { return first->IsNegotiated(); }));

    // Now both know the device, and the first wins despite connecting later: the order of
    // registration decides, not the order of connection.
    EXPECT_EQ(InterHubraPeer::FindPeerWithConnection(device->GetGuid()), first.get());
    // The search works from the other end too: the device is found through the guid of a client
    // connected to it.
    EXPECT_EQ(InterHubraPeer::FindPeerWithConnection(second->GetGuid()), device.get());
    EXPECT_EQ(InterHubraPeer::FindPeerWithConnection(Transport::PeerGuid{12345}), nullptr);

    // A stopped peer is out of the search at once.
    EXPECT_TRUE(first->Stop());
    // No wait here: Stop must have taken the peer out of the search by the time it returns, and
    // the next one that knows the guid takes its place.
    EXPECT_EQ(InterHubraPeer::FindPeerWithConnection(device->GetGuid()), second.get());
}

TEST_F(InterHubraLoopbackTest, ClosedConnectionMarksTheConnectorTimedOut)
{
    LoopbackPair pair;
    ASSERT_TRUE(MakePair(pair));
    EXPECT_FALSE(pair.connector->IsTimedOut());
    EXPECT_TRUE(pair.device->Stop());
    // The connector learns of the closed connection some time after the device has stopped, so
    // this has to wait.
    EXPECT_TRUE(WaitUntil([&] { return pair.connector->IsTimedOut(); }));
}

TEST_F(InterHubraLoopbackTest, StartStopCyclesLeaveNoThreadAndNoPeer)
{
    // Both counts are taken before the first cycle, so threads and peers that already exist do not
    // count as leaks.
    const size_t threadsBefore = KalvoTest::ThreadNames().size();
    const size_t peersBefore = InterHubraPeer::GetRegisteredPeerCount();
    for (int cycle = 0; cycle < 20; ++cycle)
    {
        LoopbackPair pair;
        ASSERT_TRUE(MakePair(pair)) << "cycle " << cycle;
        EXPECT_TRUE(KalvoTest::HasThreadNamed(InterHubraPeer::s_NetworkThreadName));
        // A command still queued when the peer goes away is aborted.
        auto pending = std::make_shared<Command::Unpair>(1, 5);
        pair.connector->EnqueueCommand(pending);
        EXPECT_TRUE(pair.connector->Stop());
        // A second Stop returns false because there is nothing left to stop; calling it again is
        // allowed.
        EXPECT_FALSE(pair.connector->Stop());
        // Checked without waiting: once Stop has returned, nobody may be left hanging on a command
        // that was in the queue.
        EXPECT_TRUE(pending->IsFinished());
        pair.connector.reset();
        pair.device.reset();
    }
    // The peer count must be right at once, since both peers are destroyed inside the loop,
    // whereas the thread checks below are given time. The last one accepts fewer threads than
    // before, as unrelated ones may have ended meanwhile.
    EXPECT_EQ(InterHubraPeer::GetRegisteredPeerCount(), peersBefore);
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed(InterHubraPeer::s_NetworkThreadName); }));
    EXPECT_TRUE(WaitUntil([&] { return KalvoTest::ThreadNames().size() <= threadsBefore; }));
}
} // namespace
