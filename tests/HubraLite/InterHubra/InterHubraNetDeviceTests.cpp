#include <algorithm>
#include <array>
#include <chrono>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Definitions/Landscape/UserLandscape.h"
#include "HubraLite/Devices/Command/DeviceCommands.h"
#include "HubraLite/InterHubra/Command/InterHubraCommands.h"
#include "HubraLite/InterHubra/InterHubraNetDevice.h"
#include "HubraLite/InterHubra/InterHubraService.h"
#include "HubraLite/InterHubra/NetDeviceData.h"
#include "HubraLite/InterHubra/RecordingBudget.h"
#include "linux/Clock.h"
#include "tests/HubraLite/InterHubra/InterHubraTestPeers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace InterHubraNetDeviceTests
{
namespace
{
using namespace InterHubraTest;
using Brotocol::BrotoMessageType;
using KalvoTest::WaitUntil;
namespace DeviceCommand = HubraLite::Devices::Command;

// The local device service as the net device sees it: records the commands
// and finishes each with the result the test chose.
class FakeDevices : public IRemoteDeviceRequests
{
public:
    void EnqueueDeviceCommand(std::shared_ptr<ICommand> command) override
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Commands.push_back(command);
        }
        if (auto* device = dynamic_cast<DeviceCommand::BaseDeviceCommand*>(command.get()))
        {
            device->SetMessageResponse(responseText);
        }
        command->Finish(result.load());
    }

    std::vector<std::shared_ptr<ICommand>> Commands()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Commands;
    }

    std::atomic<CommandResult> result{CommandResult::Succeeded};
    std::string responseText = "updated";

private:
    std::mutex m_Mutex;
    std::vector<std::shared_ptr<ICommand>> m_Commands;
};

// The local calibration service: answers every request with the result the
// test chose (or, while held, once released); four steps, and a step record
// naming the step asked for.
class FakeCalibration : public IRemoteCalibrationRequests
{
public:
    class Request final : public CommandType<Request>
    {
    public:
        Request(IRemoteCalibrationRequests::Request kind, uint32_t glove, uint32_t step)
            : kind(kind), glove(glove), step(step)
        {
        }
        std::string GetTypeName() const override { return "FakeCalibrationRequest"; }
        const IRemoteCalibrationRequests::Request kind;
        const uint32_t glove;
        const uint32_t step;
    };

    std::shared_ptr<ICommand> EnqueueCalibrationCommand(IRemoteCalibrationRequests::Request kind, uint32_t glove,
                                                        uint32_t step) override
    {
        auto command = std::make_shared<Request>(kind, glove, step);
        requests++;
        {
            std::lock_guard<std::mutex> lock(m_HeldMutex);
            if (hold)
            {
                m_Held.push_back(command);
                return command;
            }
        }
        command->Finish(result.load());
        return command;
    }
    // Requests from now on wait until Release.
    void Hold()
    {
        std::lock_guard<std::mutex> lock(m_HeldMutex);
        hold = true;
    }
    size_t HeldCount()
    {
        std::lock_guard<std::mutex> lock(m_HeldMutex);
        return m_Held.size();
    }
    // Finishes the held requests; later ones finish at once.
    void Release()
    {
        std::vector<std::shared_ptr<ICommand>> held;
        {
            std::lock_guard<std::mutex> lock(m_HeldMutex);
            hold = false;
            held.swap(m_Held);
        }
        for (const auto& command : held)
        {
            command->Finish(result.load());
        }
    }
    bool GetNumberOfSteps(const ICommand&, uint32_t& steps) const override
    {
        steps = 4;
        return true;
    }
    bool GetStepData(const ICommand& command, Definitions::Calibration::CalibrationStepData& step) const override
    {
        const auto& request = static_cast<const Request&>(command);
        step = Definitions::Calibration::CalibrationStepData(request.step, "Spread", "Spread your fingers", 2.5f);
        return true;
    }
    void CloneAndAddGloveData(const Definitions::Glove*) override {}

    std::atomic<CommandResult> result{CommandResult::Succeeded};
    std::atomic<int> requests{0};

private:
    std::mutex m_HeldMutex;
    bool hold = false;
    std::vector<std::shared_ptr<ICommand>> m_Held;
};

std::unique_ptr<Definitions::Glove> MakeGlove(uint32_t id)
{
    return std::make_unique<Definitions::Glove>(
        Definitions::GloveInfo(id, Definitions::Side::Left, Definitions::DeviceFamilyType::Tarvi2),
        new Definitions::TarviGloveRaw());
}

// A client of the real net device: the test connector of the peer tests,
// which also keeps the stream frames it receives.
class StreamClient : public TestConnector
{
public:
    StreamClient()
    {
        RegisterOnBrotoMessageCallback(BrotoMessageType::InterHubraStream, [this](BrotoMessage* message, const Context&) {
            std::lock_guard<std::mutex> lock(m_FramesMutex);
            m_Frames.emplace_back(static_cast<Brotocol::InterHubraStreamMessage*>(message));
            return false; // taken over
        });
    }

    std::vector<std::unique_ptr<Brotocol::InterHubraStreamMessage>> TakeFrames()
    {
        std::lock_guard<std::mutex> lock(m_FramesMutex);
        return std::move(m_Frames);
    }

    // Waits for a frame holding the glove; its id, or 0.
    uint32_t WaitForFrameWithGlove(uint32_t gloveID)
    {
        uint32_t frameID = 0;
        WaitUntil([&] {
            for (const auto& frame : TakeFrames())
            {
                for (const auto& glove : frame->m_Gloves)
                {
                    if (glove->GetInfo().GetDeviceID() == gloveID)
                    {
                        frameID = frame->m_FrameID;
                    }
                }
            }
            return frameID != 0;
        });
        return frameID;
    }

    // Calls the named remote call and waits for its response; null when none
    // came.
    // Sends the bytes as they are to the net device.
    bool SendRaw(const std::vector<uint8_t>& bytes)
    {
        return GetTransportPeer()->Send(bytes.data(), bytes.size(), Transport::PacketPriority::High,
                                        Transport::PacketReliability::ReliableOrdered, 0, ServerAddress(), false);
    }

    // Drops whatever arrives from now on, so that to the net device this
    // client has vanished without a word.
    void GoSilent() { GetTransportPeer()->SetSimulatedIncomingLoss(1.0); }

    std::unique_ptr<BrotoMessage> Call(const std::string& name, BrotoMessage&& arguments)
    {
        uint32_t callID = 0;
        if (!CallRPCFunction(name, arguments, callID))
        {
            return nullptr;
        }
        if (!WaitUntil([&] { return HasResponse(callID); }))
        {
            return nullptr;
        }
        return GetResponse(callID);
    }

private:
    std::mutex m_FramesMutex;
    std::vector<std::unique_ptr<Brotocol::InterHubraStreamMessage>> m_Frames;
};

class NetDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
        ASSERT_NE(port, 0);
        service = std::make_unique<InterHubraService>(true, LoopbackOptions(port));
        service->SetDeviceService(&devices);
        service->SetCalibrationService(&calibration);
        service->Start();
    }

    void TearDown() override
    {
        client.reset();
        if (service)
        {
            service->Stop(true);
        }
        service.reset();
    }

    StreamClient& Connect()
    {
        client = std::make_unique<StreamClient>();
        EXPECT_TRUE(client->Start());
        EXPECT_TRUE(client->Connect(port));
        EXPECT_TRUE(WaitUntil([&] { return client->IsNegotiated(); }));
        return *client;
    }

    uint16_t port = 0;
    FakeDevices devices;
    FakeCalibration calibration;
    std::unique_ptr<InterHubraService> service;
    std::unique_ptr<StreamClient> client;
};

TEST_F(NetDeviceTest, NegotiatesTheOwnVersionAndStreamsQueuedGloves)
{
    StreamClient& connector = Connect();
    BrotocolVersion version;
    ASSERT_TRUE(connector.GetNegotiatedVersion(version, {}));
    EXPECT_EQ(version, Brotocol::s_CompiledVersion);

    std::unique_ptr<Definitions::Glove> glove = MakeGlove(7);
    service->CloneAndAddGloveData(glove.get());
    const uint32_t first = connector.WaitForFrameWithGlove(7);
    EXPECT_GE(first, 1u);
    glove = MakeGlove(8);
    service->CloneAndAddGloveData(glove.get());
    EXPECT_GT(connector.WaitForFrameWithGlove(8), first);
}

TEST_F(NetDeviceTest, AFrameCarriesTheDeviceLandscapeWithoutGloves)
{
    StreamClient& connector = Connect();
    Definitions::DeviceLandscape landscape("DeviceService");
    service->CloneAndAddLandscapeData(&landscape);
    std::unique_ptr<Brotocol::InterHubraStreamMessage> received;
    ASSERT_TRUE(WaitUntil([&] {
        for (auto& frame : connector.TakeFrames())
        {
            received = std::move(frame);
        }
        return received != nullptr;
    }));
    EXPECT_TRUE(received->m_Gloves.empty());
    EXPECT_NE(received->m_DeviceLandscape, nullptr);
}

// One row per remote call: what the client sends, what the net device's
// services do, and what the client must get back.
struct RequestCase
{
    const char* name;
    std::function<std::unique_ptr<BrotoMessage>()> arguments;
    CommandResult serviceResult;
    std::function<void(const BrotoMessage&)> checkAnswer;
};

void ExpectBool(const BrotoMessage& answer, bool value)
{
    ASSERT_EQ(answer.GetType(), BrotoMessageType::RPCBool);
    EXPECT_EQ(static_cast<const Brotocol::RPCBool&>(answer).m_Value, value);
}

void ExpectError(const BrotoMessage& answer, const std::string& text)
{
    ASSERT_EQ(answer.GetType(), BrotoMessageType::RPCError);
    EXPECT_EQ(static_cast<const Brotocol::RPCError&>(answer).m_Error, text);
}

// The engine's steady clock, moved by the test from where it stood.
class ScriptedNetDeviceClock
{
public:
    ScriptedNetDeviceClock()
    {
        s_Now = std::chrono::steady_clock::now();
        KalvoSDK::PlatformSpecific::Clock::SetClocks(&Now, nullptr);
    }
    ~ScriptedNetDeviceClock() { KalvoSDK::PlatformSpecific::Clock::RestoreRealClocks(); }
    ScriptedNetDeviceClock(const ScriptedNetDeviceClock&) = delete;
    ScriptedNetDeviceClock& operator=(const ScriptedNetDeviceClock&) = delete;

    void Advance(std::chrono::milliseconds by) { s_Now = s_Now.load() + by; }
    static std::chrono::steady_clock::time_point Now() { return s_Now.load(); }

private:
    static inline std::atomic<std::chrono::steady_clock::time_point> s_Now{};
};

// A calibration finish that takes the net device four times the client's
// response time-out (on the engine's clock, moved by the test): the net
// device acknowledges it again every half second while it runs, each
// acknowledgement starts the client's wait anew, and the answer comes.
TEST_F(NetDeviceTest, ARequestThatTakesLongerThanTheResponseTimeOutIsAcknowledgedAgainUntilItIsAnswered)
{
    service->Stop(true);
    InterHubraPeerOptions options = LoopbackOptions(port);
    options.stillWorkingIntervalSeconds = 0.5;
    service = std::make_unique<InterHubraService>(true, options);
    service->SetDeviceService(&devices);
    service->SetCalibrationService(&calibration);
    service->Start();
    StreamClient& connector = Connect();
    ScriptedNetDeviceClock clock;
    calibration.Hold();
    Command::AsyncRPCCallResponse response;
    Brotocol::GloveCalibrationArgs finish(5);
    Command::AsyncRPCCall call(&connector, "GloveCalibrationFinish", &finish, &response, 0.75);
    ASSERT_TRUE(WaitUntil([&] { return calibration.HeldCount() == 1 && connector.acknowledgements.load() == 1; }));
    EXPECT_TRUE(call.MoveNext()); // takes the acknowledgement
    for (int step = 1; step <= 6; ++step)
    {
        clock.Advance(std::chrono::milliseconds(500));
        ASSERT_TRUE(WaitUntil([&] { return connector.acknowledgements.load() == 1 + step; }))
            << "acknowledged again after " << step * 500 << " ms";
        EXPECT_TRUE(call.MoveNext()) << "still waiting after " << step * 500 << " ms";
    }
    EXPECT_EQ(response.GetResult(), Command::AsyncRPCCallResult::Pending);
    calibration.Release();
    ASSERT_TRUE(KalvoTest::TickUntil([&] { call.MoveNext(); },
                                     [&] { return response.GetResult() != Command::AsyncRPCCallResult::Pending; }));
    ASSERT_EQ(response.GetResult(), Command::AsyncRPCCallResult::ResponseReceived);
    const std::unique_ptr<BrotoMessage> answer = response.GetResponse();
    ASSERT_NE(answer, nullptr);
    ExpectBool(*answer, true);
}

// A request the net device works on for more than a second (its default
// interval of acknowledgements again: the engine's clock moved 2.5 s) is
// acknowledged three times; once it is answered the client holds nothing of
// it, neither an acknowledgement nor the call, also once a later call's
// answer, which comes behind anything still on its way for the first one, is
// in.
TEST_F(NetDeviceTest, ARequestAcknowledgedForMoreThanASecondLeavesNoEntryOnceAnswered)
{
    StreamClient& connector = Connect();
    ScriptedNetDeviceClock clock;
    calibration.Hold();
    Command::AsyncRPCCallResponse response;
    Brotocol::GloveCalibrationArgs finish(5);
    {
        Command::AsyncRPCCall call(&connector, "GloveCalibrationFinish", &finish, &response);
        ASSERT_TRUE(WaitUntil([&] { return calibration.HeldCount() == 1 && connector.acknowledgements.load() == 1; }));
        EXPECT_TRUE(call.MoveNext()); // takes the acknowledgement
        for (int step = 1; step <= 2; ++step)
        {
            clock.Advance(std::chrono::milliseconds(1250));
            ASSERT_TRUE(WaitUntil([&] { return connector.acknowledgements.load() == 1 + step; }))
                << "acknowledged again after " << step * 1250 << " ms";
            EXPECT_TRUE(call.MoveNext()) << "still waiting after " << step * 1250 << " ms";
        }
        calibration.Release();
        ASSERT_TRUE(KalvoTest::TickUntil([&] { call.MoveNext(); },
                                         [&] { return response.GetResult() != Command::AsyncRPCCallResult::Pending; }));
        ASSERT_EQ(response.GetResult(), Command::AsyncRPCCallResult::ResponseReceived);
        EXPECT_EQ(connector.Calls().GetAcknowledgementCount(), 0u);
        EXPECT_EQ(connector.Calls().GetOutstandingCount(), 0u);
    }
    const std::unique_ptr<BrotoMessage> later = connector.Call("GloveCalibrationStart", Brotocol::GloveCalibrationArgs(5));
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(connector.Calls().GetAcknowledgementCount(), 0u);
    EXPECT_EQ(connector.Calls().GetOutstandingCount(), 0u);
}

TEST_F(NetDeviceTest, EveryRemoteCallIsAcknowledgedAndAnswered)
{
    StreamClient& connector = Connect();
    const std::vector<RequestCase> cases = {
        {"PairGloveToDongle", [] { return std::make_unique<Brotocol::PairArgs>(5, 9); }, CommandResult::Succeeded,
         [](const BrotoMessage& a) { ExpectBool(a, true); }},
        {"PairGloveToDongle", [] { return std::make_unique<Brotocol::PairArgs>(6, 9); }, CommandResult::Failed,
         [](const BrotoMessage& a) { ExpectBool(a, false); }},
        {"UnpairGlove", [] { return std::make_unique<Brotocol::RPCUInt>(5); }, CommandResult::Succeeded,
         [](const BrotoMessage& a) { ExpectBool(a, true); }},
        {"FirmwareUpdate", [] { return std::make_unique<Brotocol::FirmwareUpdateArgs>(0x1234, false); },
         CommandResult::Succeeded,
         [](const BrotoMessage& a) {
             ASSERT_EQ(a.GetType(), BrotoMessageType::CommandResponse);
             EXPECT_TRUE(static_cast<const Brotocol::CommandResponse&>(a).m_Success);
             EXPECT_EQ(static_cast<const Brotocol::CommandResponse&>(a).m_Response, "updated");
         }},
        {"FirmwareUpdate", [] { return std::make_unique<Brotocol::FirmwareUpdateArgs>(0x1235, true); },
         CommandResult::Failed,
         [](const BrotoMessage& a) {
             ASSERT_EQ(a.GetType(), BrotoMessageType::CommandResponse);
             EXPECT_FALSE(static_cast<const Brotocol::CommandResponse&>(a).m_Success);
         }},
        {"GloveCalibrationStart", [] { return std::make_unique<Brotocol::GloveCalibrationArgs>(5); },
         CommandResult::Succeeded, [](const BrotoMessage& a) { ExpectBool(a, true); }},
        {"GloveCalibrationStop", [] { return std::make_unique<Brotocol::GloveCalibrationArgs>(5); },
         CommandResult::Failed, [](const BrotoMessage& a) { ExpectBool(a, false); }},
        {"GloveCalibrationFinish", [] { return std::make_unique<Brotocol::GloveCalibrationArgs>(5); },
         CommandResult::Succeeded, [](const BrotoMessage& a) { ExpectBool(a, true); }},
        {"GloveCalibrationStartStep", [] { return std::make_unique<Brotocol::GloveCalibrationStepArgs>(5, 1); },
         CommandResult::Succeeded, [](const BrotoMessage& a) { ExpectBool(a, true); }},
        {"GloveCalibrationGetNumberOfSteps", [] { return std::make_unique<Brotocol::GloveCalibrationArgs>(5); },
         CommandResult::Succeeded,
         [](const BrotoMessage& a) {
             ASSERT_EQ(a.GetType(), BrotoMessageType::RPCInt);
             EXPECT_EQ(static_cast<const Brotocol::RPCInt&>(a).m_Value, 4);
         }},
        {"GloveCalibrationGetNumberOfSteps", [] { return std::make_unique<Brotocol::GloveCalibrationArgs>(5); },
         CommandResult::Failed, [](const BrotoMessage& a) { ExpectError(a, "Could not get number of steps."); }},
        {"GloveCalibrationGetStepData", [] { return std::make_unique<Brotocol::GloveCalibrationStepArgs>(5, 2); },
         CommandResult::Succeeded,
         [](const BrotoMessage& a) {
             ASSERT_EQ(a.GetType(), BrotoMessageType::GloveCalibrationStepData);
             const auto& step = static_cast<const Brotocol::GloveCalibrationStepData&>(a);
             EXPECT_EQ(step.m_Index, 2u);
             EXPECT_EQ(step.m_Title, "Spread");
             EXPECT_EQ(step.m_Description, "Spread your fingers");
             EXPECT_FLOAT_EQ(step.m_Duration, 2.5f);
         }},
        {"GloveCalibrationGetStepData", [] { return std::make_unique<Brotocol::GloveCalibrationStepArgs>(5, 2); },
         CommandResult::Failed, [](const BrotoMessage& a) { ExpectError(a, "Could not get step data."); }},
    };
    for (const RequestCase& request : cases)
    {
        SCOPED_TRACE(request.name);
        devices.result = request.serviceResult;
        calibration.result = request.serviceResult;
        std::unique_ptr<BrotoMessage> arguments = request.arguments();
        uint32_t callID = 0;
        ASSERT_TRUE(connector.CallRPCFunction(request.name, *arguments, callID));
        ASSERT_TRUE(WaitUntil([&] { return connector.HasResponse(callID); }));
        EXPECT_TRUE(connector.HasAcknowledgement(callID));
        std::unique_ptr<BrotoMessage> answer = connector.GetResponse(callID);
        ASSERT_NE(answer, nullptr);
        request.checkAnswer(*answer);
    }

    // The device commands carry the request's arguments, a firmware
    // update's force flag among them.
    const auto commands = devices.Commands();
    ASSERT_EQ(commands.size(), 5u);
    const auto* pair = dynamic_cast<const DeviceCommand::Pair*>(commands[0].get());
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->GetGloveID(), 5u);
    EXPECT_EQ(pair->GetDongleID(), 9u);
    EXPECT_NE(dynamic_cast<const DeviceCommand::Unpair*>(commands[2].get()), nullptr);
    const auto* update = dynamic_cast<const DeviceCommand::FirmwareUpdate*>(commands[3].get());
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->GetGloveID(), 0x1234u);
    EXPECT_FALSE(update->GetForceUpdate());
    const auto* forced = dynamic_cast<const DeviceCommand::FirmwareUpdate*>(commands[4].get());
    ASSERT_NE(forced, nullptr);
    EXPECT_EQ(forced->GetGloveID(), 0x1235u);
    EXPECT_TRUE(forced->GetForceUpdate());
}

// What a peer sees of the calls a net device offers: each call of the
// service's table, found by its name, is acknowledged and answered, and the
// one signal among them (the haptics, which the next test follows to the
// device service) is the only name that answers nothing. A call added to the
// table without its arguments here fails this test.
TEST_F(NetDeviceTest, EveryCallItOffersAnswersAPeerByItsName)
{
    using Make = std::function<std::unique_ptr<BrotoMessage>()>;
    const std::map<std::string, Make> arguments = {
        {"StartInterHubraRecording", [] { return std::make_unique<Brotocol::RPCVoid>(); }},
        {"StopInterHubraRecording", [] { return std::make_unique<Brotocol::RPCVoid>(); }},
        {"GetInterHubraRecordedFrame", [] { return std::make_unique<Brotocol::GetInterHubraRecordedFrame>(1); }},
        {"PairGloveToDongle", [] { return std::make_unique<Brotocol::PairArgs>(5, 9); }},
        {"UnpairGlove", [] { return std::make_unique<Brotocol::RPCUInt>(5); }},
        {"FirmwareUpdate", [] { return std::make_unique<Brotocol::FirmwareUpdateArgs>(0x1234, false); }},
        {"GloveCalibrationStart", [] { return std::make_unique<Brotocol::GloveCalibrationArgs>(5); }},
        {"GloveCalibrationStop", [] { return std::make_unique<Brotocol::GloveCalibrationArgs>(5); }},
        {"GloveCalibrationFinish", [] { return std::make_unique<Brotocol::GloveCalibrationArgs>(5); }},
        {"GloveCalibrationGetNumberOfSteps", [] { return std::make_unique<Brotocol::GloveCalibrationArgs>(5); }},
        {"GloveCalibrationGetStepData", [] { return std::make_unique<Brotocol::GloveCalibrationStepArgs>(5, 2); }},
        {"GloveCalibrationStartStep", [] { return std::make_unique<Brotocol::GloveCalibrationStepArgs>(5, 1); }},
    };
    StreamClient& connector = Connect();
    std::vector<std::string> signals;
    size_t answered = 0;
    for (const InterHubraService::RemoteCall& call : InterHubraService::NetDeviceRemoteCalls())
    {
        SCOPED_TRACE(call.name);
        if (call.isSignal)
        {
            signals.emplace_back(call.name);
            continue;
        }
        const auto make = arguments.find(call.name);
        ASSERT_NE(make, arguments.end()) << "a call the test does not know";
        std::unique_ptr<BrotoMessage> argument = make->second();
        uint32_t callID = 0;
        ASSERT_TRUE(connector.CallRPCFunction(call.name, *argument, callID));
        ASSERT_TRUE(WaitUntil([&] { return connector.HasResponse(callID); }));
        EXPECT_TRUE(connector.HasAcknowledgement(callID));
        EXPECT_NE(connector.GetResponse(callID), nullptr);
        ++answered;
    }
    EXPECT_EQ(answered, arguments.size()) << "every call a peer may make is offered";
    EXPECT_EQ(signals, (std::vector<std::string>{"SetGloveHaptics"}));
}

TEST_F(NetDeviceTest, HapticsSignalReachesTheDeviceServiceWithoutAnAnswer)
{
    StreamClient& connector = Connect();
    Brotocol::SetGloveHaptics haptics(5, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f});
    Transport::BitStream stream;
    ASSERT_TRUE(connector.WriteArguments(haptics, stream));
    ASSERT_TRUE(connector.GetRPCPlugin()->Signal("SetGloveHaptics", &stream, Transport::PacketPriority::High,
                                                 Transport::PacketReliability::ReliableOrdered, 0,
                                                 connector.ServerAddress(), false, false));
    ASSERT_TRUE(WaitUntil([&] { return devices.Commands().size() == 1; }));
    const auto* command = dynamic_cast<const DeviceCommand::SetHaptics*>(devices.Commands()[0].get());
    ASSERT_NE(command, nullptr);
    EXPECT_FLOAT_EQ(command->GetThumb(), 0.1f);
    EXPECT_FLOAT_EQ(command->GetPinky(), 0.5f);
    EXPECT_EQ(connector.Calls().GetOutstandingCount(), 0u);
}

TEST_F(NetDeviceTest, MissingLocalServicesAreAnsweredWithAnError)
{
    service->SetCalibrationService(nullptr);
    service->SetDeviceService(nullptr);
    StreamClient& connector = Connect();
    std::unique_ptr<BrotoMessage> answer =
        connector.Call("GloveCalibrationStart", Brotocol::GloveCalibrationArgs(5));
    ASSERT_NE(answer, nullptr);
    ExpectError(*answer, "No calibration service.");
    answer = connector.Call("UnpairGlove", Brotocol::RPCUInt(5));
    ASSERT_NE(answer, nullptr);
    ExpectError(*answer, "No device service.");
    EXPECT_EQ(calibration.requests.load(), 0);
}

TEST_F(NetDeviceTest, RecordingKeepsStreamedFramesForFetchingAfterTheStop)
{
    StreamClient& connector = Connect();
    std::unique_ptr<Definitions::Glove> glove = MakeGlove(3);
    service->CloneAndAddGloveData(glove.get());
    const uint32_t beforeStart = connector.WaitForFrameWithGlove(3);
    ASSERT_NE(beforeStart, 0u);

    std::unique_ptr<BrotoMessage> answer = connector.Call("StartInterHubraRecording", Brotocol::RPCVoid());
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->GetType(), BrotoMessageType::ResultStartInterHubraRecording);

    glove = MakeGlove(4);
    service->CloneAndAddGloveData(glove.get());
    const uint32_t during = connector.WaitForFrameWithGlove(4);
    ASSERT_NE(during, 0u);

    // Not while recording.
    answer = connector.Call("GetInterHubraRecordedFrame", Brotocol::GetInterHubraRecordedFrame(during));
    ASSERT_NE(answer, nullptr);
    ExpectError(*answer, "Frame missing!");

    answer = connector.Call("StopInterHubraRecording", Brotocol::RPCVoid());
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->GetType(), BrotoMessageType::ResultStopInterHubraRecording);

    // The history before the start belongs to the recording too.
    for (const uint32_t frameID : {beforeStart, during})
    {
        answer = connector.Call("GetInterHubraRecordedFrame", Brotocol::GetInterHubraRecordedFrame(frameID));
        ASSERT_NE(answer, nullptr);
        ASSERT_EQ(answer->GetType(), BrotoMessageType::InterHubraStream);
        EXPECT_EQ(static_cast<const Brotocol::InterHubraStreamMessage&>(*answer).m_FrameID, frameID);
    }
    answer = connector.Call("GetInterHubraRecordedFrame", Brotocol::GetInterHubraRecordedFrame(during + 1000));
    ASSERT_NE(answer, nullptr);
    ExpectError(*answer, "Frame missing!");
}

// Waits for the transport's answer to a connection attempt.
uint8_t WaitForConnectionOutcome(Transport::TransportPeer& peer)
{
    uint8_t outcome = 0;
    WaitUntil([&] {
        while (auto packet = peer.Receive())
        {
            outcome = packet->data.empty() ? 0 : packet->data[0];
        }
        return outcome != 0;
    });
    return outcome;
}

std::unique_ptr<Transport::TransportPeer> StartRawPeer()
{
    Transport::TransportOptions options;
    options.bindAddress = "127.0.0.1";
    options.port = 0;
    auto peer = std::make_unique<Transport::TransportPeer>(options);
    Transport::SocketDescriptor descriptor;
    descriptor.hostAddress = "127.0.0.1";
    EXPECT_EQ(peer->Startup(1, &descriptor, 1), Transport::StartupResult::Started);
    return peer;
}

TEST_F(NetDeviceTest, AWrongPasswordIsRefused)
{
    std::unique_ptr<Transport::TransportPeer> peer = StartRawPeer();
    const std::string wrong = "NotThePassword";
    ASSERT_EQ(peer->Connect("127.0.0.1", port, wrong.data(), static_cast<int>(wrong.size())),
              Transport::ConnectionAttemptResult::Started);
    EXPECT_EQ(WaitForConnectionOutcome(*peer), Transport::PacketId::InvalidPassword);
    peer->Shutdown(0);
}

// Offers the own protocol version to the net device it is connected to and
// waits for the answer: the net device has admitted the connection then.
bool Negotiate(Transport::TransportPeer& peer, const BrotocolVersion& version = Brotocol::s_CompiledVersion)
{
    Transport::BitStream offer;
    Brotocol::BrotocolNegotiationMessage(version).WritePacket(offer);
    if (!peer.Send(offer.GetData(), offer.GetNumberOfBytesUsed(), Transport::PacketPriority::High,
                   Transport::PacketReliability::ReliableOrdered, 0, peer.GetGuidFromSystemAddress(
                                                                         peer.GetSystemAddressFromIndex(0)),
                   false))
    {
        return false;
    }
    bool answered = false;
    WaitUntil([&] {
        while (auto packet = peer.Receive())
        {
            answered = answered || (!packet->data.empty() && packet->data[0] == Brotocol::s_NegotiationPacketID);
        }
        return answered;
    });
    return answered;
}

// A glove family that the two versions write as different bytes.
TEST_F(NetDeviceTest, ClientsOfTwoVersionsEachGetTheFramesWrittenForTheirOwn)
{
    StreamClient& current = Connect();
    std::unique_ptr<Transport::TransportPeer> older = StartRawPeer();
    const std::string password = InterHubraPeer::s_Password;
    ASSERT_EQ(older->Connect("127.0.0.1", port, password.data(), static_cast<int>(password.size())),
              Transport::ConnectionAttemptResult::Started);
    ASSERT_EQ(WaitForConnectionOutcome(*older), Transport::PacketId::ConnectionRequestAccepted);
    ASSERT_TRUE(Negotiate(*older, Brotocol::Versions::s_3_1_0));

    Definitions::Glove glove(Definitions::GloveInfo(7, Definitions::Side::Left,
                                                    Definitions::DeviceFamilyType::VeldraProHaptics),
                             new Definitions::TarviGloveRaw());
    service->CloneAndAddGloveData(&glove);

    std::unique_ptr<Brotocol::InterHubraStreamMessage> olderFrame;
    ASSERT_TRUE(WaitUntil([&] {
        while (auto packet = older->Receive())
        {
            std::unique_ptr<BrotoMessage> message =
                BrotoMessage::ReadPacket(packet->data.data(), packet->data.size(), Brotocol::Versions::s_3_1_0);
            if (message != nullptr && message->GetType() == BrotoMessageType::InterHubraStream)
            {
                olderFrame.reset(static_cast<Brotocol::InterHubraStreamMessage*>(message.release()));
            }
        }
        return olderFrame != nullptr;
    }));
    ASSERT_EQ(olderFrame->m_Gloves.size(), 1u);
    // The older version knows no haptics families: the nearest it has.
    EXPECT_EQ(olderFrame->m_Gloves[0]->GetInfo().GetFamilyType(), Definitions::DeviceFamilyType::VeldraPro);

    std::unique_ptr<Brotocol::InterHubraStreamMessage> currentFrame;
    ASSERT_TRUE(WaitUntil([&] {
        for (auto& frame : current.TakeFrames())
        {
            currentFrame = std::move(frame);
        }
        return currentFrame != nullptr;
    }));
    ASSERT_EQ(currentFrame->m_Gloves.size(), 1u);
    EXPECT_EQ(currentFrame->m_Gloves[0]->GetInfo().GetFamilyType(),
              Definitions::DeviceFamilyType::VeldraProHaptics);
    older->Shutdown(0);
}

TEST_F(NetDeviceTest, TheThirtyThirdConnectionIsRefused)
{
    std::vector<std::unique_ptr<Transport::TransportPeer>> peers;
    const std::string password = InterHubraPeer::s_Password;
    for (int index = 0; index < InterHubraPeer::s_MaxConnections; ++index)
    {
        peers.push_back(StartRawPeer());
        ASSERT_EQ(peers.back()->Connect("127.0.0.1", port, password.data(), static_cast<int>(password.size())),
                  Transport::ConnectionAttemptResult::Started);
        ASSERT_EQ(WaitForConnectionOutcome(*peers.back()), Transport::PacketId::ConnectionRequestAccepted) << index;
        // Only a few connections from one address may wait for admission.
        ASSERT_TRUE(Negotiate(*peers.back())) << index;
    }
    std::unique_ptr<Transport::TransportPeer> extra = StartRawPeer();
    ASSERT_EQ(extra->Connect("127.0.0.1", port, password.data(), static_cast<int>(password.size())),
              Transport::ConnectionAttemptResult::Started);
    EXPECT_EQ(WaitForConnectionOutcome(*extra), Transport::PacketId::NoFreeIncomingConnections);
    extra->Shutdown(0);
    for (auto& peer : peers)
    {
        peer->Shutdown(0);
    }
}

TEST_F(NetDeviceTest, AClientOlderThanTheOldestServedVersionIsDisconnected)
{
    std::unique_ptr<Transport::TransportPeer> peer = StartRawPeer();
    const std::string password = InterHubraPeer::s_Password;
    ASSERT_EQ(peer->Connect("127.0.0.1", port, password.data(), static_cast<int>(password.size())),
              Transport::ConnectionAttemptResult::Started);
    ASSERT_EQ(WaitForConnectionOutcome(*peer), Transport::PacketId::ConnectionRequestAccepted);
    Transport::BitStream offer;
    ASSERT_TRUE(Brotocol::BrotocolNegotiationMessage(3, 0, 9, 0).WritePacket(offer));
    ASSERT_TRUE(peer->Send(offer.GetData(), offer.GetNumberOfBytesUsed(), Transport::PacketPriority::High,
                           Transport::PacketReliability::ReliableOrdered, 0, peer->GetSystemAddressFromIndex(0),
                           false));
    EXPECT_EQ(WaitForConnectionOutcome(*peer), Transport::PacketId::DisconnectionNotification);
    peer->Shutdown(0);
}

// The service's own commands, with the service in client mode first.
class ServiceModeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
        ASSERT_NE(port, 0);
        service = std::make_unique<InterHubraService>(false, LoopbackOptions(port));
        service->Start();
    }
    void TearDown() override
    {
        service->Stop(true);
        service.reset();
    }

    CommandResult SetMode(bool isNetDevice)
    {
        return service->EnqueueAndWaitForCommand(std::make_shared<Command::SetIsNetDevice>(isNetDevice));
    }

    uint16_t port = 0;
    std::unique_ptr<InterHubraService> service;
};

TEST_F(ServiceModeTest, SwitchingModesStartsAndStopsTheNetDevice)
{
    EXPECT_FALSE(service->GetIsNetDevice());
    EXPECT_EQ(SetMode(false), CommandResult::Failed);
    EXPECT_EQ(SetMode(true), CommandResult::Succeeded);
    EXPECT_TRUE(service->GetIsNetDevice());
    EXPECT_EQ(SetMode(true), CommandResult::Failed);

    StreamClient client;
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(client.Connect(port));
    EXPECT_TRUE(WaitUntil([&] { return client.IsNegotiated(); }));

    EXPECT_EQ(SetMode(false), CommandResult::Succeeded);
    EXPECT_FALSE(service->GetIsNetDevice());
    EXPECT_TRUE(WaitUntil([&] { return client.IsTimedOut(); }));
}

TEST_F(ServiceModeTest, CommandsThatCannotBeRoutedFailWithTheirReason)
{
    struct Case
    {
        bool netDevice;
        std::shared_ptr<Command::BaseInterHubraCommand> command;
        const char* response;
    };
    Brotocol::GetInterHubraRecordedFrame request(3);
    // The switch back to client mode builds the discovery connector at once,
    // so the client is valid and only the net id is unknown.
    const std::vector<Case> cases = {
        {true, std::make_shared<Command::Unpair>(4, 1), "not a valid client."},
        {false, std::make_shared<Command::Pair>(4, 1, 0), "no peer with netdevice id 4 found."},
        {false, std::make_shared<Command::GetInterHubraRecordingFrame>(Transport::PeerGuid{1}, request),
         "not a valid server."},
    };
    for (const Case& entry : cases)
    {
        if (service->GetIsNetDevice() != entry.netDevice)
        {
            ASSERT_EQ(SetMode(entry.netDevice), CommandResult::Succeeded);
        }
        EXPECT_EQ(service->EnqueueAndWaitForCommand(entry.command), CommandResult::Failed);
        EXPECT_EQ(entry.command->GetMessageResponse(), entry.response);
    }

    class Foreign final : public CommandType<Foreign>
    {
    public:
        std::string GetTypeName() const override { return "Foreign"; }
    };
    EXPECT_EQ(service->EnqueueAndWaitForCommand(std::make_shared<Foreign>()), CommandResult::Failed);
}

TEST_F(ServiceModeTest, GlovesAreQueuedOnlyInNetDeviceMode)
{
    StreamClient client;
    std::unique_ptr<Definitions::Glove> glove = MakeGlove(11);
    service->CloneAndAddGloveData(glove.get()); // client mode: dropped
    ASSERT_EQ(SetMode(true), CommandResult::Succeeded);
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(WaitUntil([&] { return client.IsNegotiated(); }));
    glove = MakeGlove(12);
    service->CloneAndAddGloveData(glove.get());
    ASSERT_NE(client.WaitForFrameWithGlove(12), 0u);
    for (const auto& frame : client.TakeFrames())
    {
        for (const auto& received : frame->m_Gloves)
        {
            EXPECT_NE(received->GetInfo().GetDeviceID(), 11u);
        }
    }
}

TEST(NetDeviceData, FrameIDsStartAtOne)
{
    NetDeviceData data;
    EXPECT_EQ(data.NextFrameID(), 1u);
    for (uint32_t id = 2; id < 5; ++id)
    {
        EXPECT_EQ(data.NextFrameID(), id);
    }
}

// The ids wrap from 0xFFFFFFFF to 1 during a recording: the frames of both
// sides are found, and an id after the wrap still comes after the frames
// before it (a client asking for frames after the recording's last one gets
// its refusal without a line), while one of the recording's does not.
TEST(NetDeviceData, TheRecordingIsToldApartFromWhatFollowsItAcrossTheWrapOfTheIds)
{
    NetDeviceData data;
    data.SetLastFrameID(UINT32_MAX - 2);
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(data.GetMutex());
        data.StartRecordingLocked();
    }
    std::vector<uint32_t> ids;
    for (int frame = 0; frame < 3; ++frame)
    {
        ids.push_back(data.NextFrameID());
        data.StoreFrame(std::make_unique<Brotocol::InterHubraStreamMessage>(ids.back(), Definitions::Timestamp()));
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{UINT32_MAX - 1, UINT32_MAX, 1}));
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(data.GetMutex());
    data.StopRecordingLocked();
    for (const uint32_t id : ids)
    {
        EXPECT_NE(data.FindRecordedFrameLocked(id), nullptr) << id;
        EXPECT_FALSE(data.IsPastRecordingLocked(id)) << id;
    }
    EXPECT_TRUE(data.IsPastRecordingLocked(2));
    EXPECT_FALSE(data.IsPastRecordingLocked(UINT32_MAX - 2)) << "before the recording, not after it";
}

TEST(NetDeviceData, TheHistoryKeepsTheNewestFramesAndBecomesTheRecording)
{
    NetDeviceData data;
    for (uint32_t id = 1; id <= 300; ++id)
    {
        data.StoreFrame(std::make_unique<Brotocol::InterHubraStreamMessage>(id, Definitions::Timestamp()));
    }
    EXPECT_EQ(data.GetHistorySize(), NetDeviceData::s_MaxHistorySize);
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(data.GetMutex());
        EXPECT_FALSE(data.StartRecordingLocked());
        EXPECT_EQ(data.FindRecordedFrameLocked(180), nullptr);
        ASSERT_NE(data.FindRecordedFrameLocked(181), nullptr);
    }
    data.StoreFrame(std::make_unique<Brotocol::InterHubraStreamMessage>(301, Definitions::Timestamp()));
    EXPECT_EQ(data.GetRecordedFrameCount(), 121u);
    EXPECT_EQ(data.GetHistorySize(), 0u);
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(data.GetMutex());
        EXPECT_TRUE(data.StartRecordingLocked()); // a second start discards the first recording
    }
    EXPECT_EQ(data.GetRecordedFrameCount(), 0u);
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(data.GetMutex());
        EXPECT_TRUE(data.StopRecordingLocked());
        EXPECT_FALSE(data.StopRecordingLocked());
    }
    data.StoreFrame(std::make_unique<Brotocol::InterHubraStreamMessage>(302, Definitions::Timestamp()));
    EXPECT_EQ(data.GetHistorySize(), 1u);
}
// A net device reached the way the application reaches it: a client-mode
// service switched into net-device mode, whose net device the test may then
// look at (the switch finishes on the service thread before the wait ends).
class LiveNetDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
        ASSERT_NE(port, 0);
        service = std::make_unique<InterHubraService>(false, MakeOptions());
        service->SetDeviceService(&devices);
        service->Start();
        ASSERT_EQ(service->EnqueueAndWaitForCommand(std::make_shared<Command::SetIsNetDevice>(true)),
                  CommandResult::Succeeded);
        netDevice = service->GetNetDevice();
        ASSERT_NE(netDevice, nullptr);
    }
    void TearDown() override
    {
        clients.clear();
        service->Stop(true);
        service.reset();
    }

    virtual InterHubraPeerOptions MakeOptions() { return LoopbackOptions(port); }

    StreamClient& Connect()
    {
        clients.push_back(std::make_unique<StreamClient>());
        StreamClient& client = *clients.back();
        EXPECT_TRUE(client.Start());
        EXPECT_TRUE(client.Connect(port));
        EXPECT_TRUE(WaitUntil([&] { return client.IsNegotiated(); }));
        return client;
    }

    // Streams the glove until the client has a frame holding it.
    uint32_t Stream(StreamClient& client, uint32_t gloveID)
    {
        std::unique_ptr<Definitions::Glove> glove = MakeGlove(gloveID);
        service->CloneAndAddGloveData(glove.get());
        return client.WaitForFrameWithGlove(gloveID);
    }

    uint16_t port = 0;
    FakeDevices devices;
    std::unique_ptr<InterHubraService> service;
    InterHubraNetDevice* netDevice = nullptr;
    std::vector<std::unique_ptr<StreamClient>> clients;
};

TEST_F(LiveNetDeviceTest, ADepartedClientLeavesTheClientTableAndNothingIsSentOrLoggedForIt)
{
    StreamClient& staying = Connect();
    StreamClient& leaving = Connect();
    ASSERT_TRUE(WaitUntil([&] { return netDevice->GetClientCount() == 2; }));
    const std::string leavingGuid = leaving.GetGuid().ToString();

    leaving.Stop();
    ASSERT_TRUE(WaitUntil([&] { return netDevice->GetClientCount() == 1; }));

    KalvoTest::LogCapture log;
    EXPECT_NE(Stream(staying, 21), 0u) << "the client that stayed still gets its frames";
    // Once a later frame arrived, the sending of the first one is over.
    EXPECT_NE(Stream(staying, 22), 0u);
    EXPECT_EQ(log.Count(leavingGuid), 0u) << "no line about the departed client";
    EXPECT_EQ(log.Count("", 2) + log.Count("", 3), 0u);

    // A client that connects again is a live client again.
    StreamClient& back = Connect();
    EXPECT_TRUE(WaitUntil([&] { return netDevice->GetClientCount() == 2; }));
    EXPECT_NE(back.GetGuid().ToString(), leavingGuid);
}

TEST_F(LiveNetDeviceTest, AFrameIsWrittenOnceForEachProtocolVersionWhateverTheOrderOfTheClients)
{
    // Three clients; the one in the middle of the client table (which is
    // ordered by peer id) speaks the newer version, the two around it the
    // older one.
    std::vector<std::unique_ptr<Transport::TransportPeer>> peers;
    const std::string password = InterHubraPeer::s_Password;
    for (int index = 0; index < 3; ++index)
    {
        peers.push_back(StartRawPeer());
        ASSERT_EQ(peers.back()->Connect("127.0.0.1", port, password.data(), static_cast<int>(password.size())),
                  Transport::ConnectionAttemptResult::Started);
        ASSERT_EQ(WaitForConnectionOutcome(*peers.back()), Transport::PacketId::ConnectionRequestAccepted);
    }
    std::sort(peers.begin(), peers.end(), [](const auto& a, const auto& b) { return a->GetMyGUID() < b->GetMyGUID(); });
    const BrotocolVersion versions[3] = {Brotocol::Versions::s_3_1_0, Brotocol::s_CompiledVersion,
                                         Brotocol::Versions::s_3_1_0};
    for (size_t index = 0; index < peers.size(); ++index)
    {
        ASSERT_TRUE(Negotiate(*peers[index], versions[index])) << index;
    }
    ASSERT_TRUE(WaitUntil([&] { return netDevice->GetClientCount() == 3; }));

    const uint64_t before = netDevice->GetBroadcastWriteCount();
    Brotocol::InterHubraStreamMessage frame(77, Definitions::Timestamp::DateTimeUTCNow());
    frame.m_Gloves.push_back(MakeGlove(7));
    EXPECT_TRUE(netDevice->SendBrotoMessage(frame, Transport::PacketPriority::High,
                                            Transport::PacketReliability::ReliableOrdered));
    EXPECT_EQ(netDevice->GetBroadcastWriteCount() - before, 2u) << "once for each of the two versions";

    // Each client got the frame written for its own version.
    for (size_t index = 0; index < peers.size(); ++index)
    {
        uint32_t frameID = 0;
        EXPECT_TRUE(WaitUntil([&] {
            while (auto packet = peers[index]->Receive())
            {
                const std::unique_ptr<BrotoMessage> message =
                    BrotoMessage::ReadPacket(packet->data.data(), packet->data.size(), versions[index]);
                if (message != nullptr && message->GetType() == BrotoMessageType::InterHubraStream)
                {
                    frameID = static_cast<const Brotocol::InterHubraStreamMessage&>(*message).m_FrameID;
                }
            }
            return frameID == 77;
        })) << index;
    }
    for (auto& peer : peers)
    {
        peer->Shutdown(0);
    }
}

TEST_F(LiveNetDeviceTest, AnAnswerForADepartedClientIsDroppedWithoutALine)
{
    devices.result = CommandResult::Pending; // the device service holds the request
    StreamClient& leaving = Connect();
    Brotocol::PairArgs pair(5, 9);
    uint32_t callID = 0;
    ASSERT_TRUE(leaving.CallRPCFunction("PairGloveToDongle", pair, callID));
    ASSERT_TRUE(WaitUntil([&] { return devices.Commands().size() == 1; }));
    leaving.Stop();
    ASSERT_TRUE(WaitUntil([&] { return netDevice->GetClientCount() == 0; }));

    KalvoTest::LogCapture log;
    devices.Commands()[0]->Finish(CommandResult::Succeeded);
    // A later client's answer comes after the held request's answer was made.
    devices.result = CommandResult::Succeeded;
    StreamClient& later = Connect();
    std::unique_ptr<BrotoMessage> answer = later.Call("UnpairGlove", Brotocol::RPCUInt(5));
    ASSERT_NE(answer, nullptr);
    ExpectBool(*answer, true);
    EXPECT_EQ(log.Count("", 2) + log.Count("", 3), 0u);
}

TEST_F(LiveNetDeviceTest, AClientsWaitingRequestsAreCappedAndTheRestAreNeitherQueuedNorAcknowledged)
{
    devices.result = CommandResult::Pending; // nothing is answered until the test says so
    StreamClient& client = Connect();
    const size_t cap = InterHubraNetDevice::s_MaxWaitingRequests;
    const size_t overCap = 6;
    KalvoTest::LogCapture log;
    std::vector<uint32_t> callIDs;
    for (size_t index = 0; index < cap + overCap; ++index)
    {
        Brotocol::PairArgs pair(static_cast<uint32_t>(index + 1), 0);
        uint32_t callID = 0;
        ASSERT_TRUE(client.CallRPCFunction("PairGloveToDongle", pair, callID));
        callIDs.push_back(callID);
    }
    ASSERT_TRUE(WaitUntil([&] { return client.HasAcknowledgement(callIDs[cap - 1]); }));
    // The client's sends may trail behind: only once every call over the cap
    // has been refused has the net device read the whole burst, and only then
    // may room be made.
    ASSERT_TRUE(WaitUntil([&] { return netDevice->GetRequestsRefusedAtCap() == overCap; }))
        << netDevice->GetRequestsRefusedAtCap() << " of the calls over the cap refused";
    ASSERT_TRUE(WaitUntil([&] { return log.Contains("requests waiting"); }));
    ASSERT_TRUE(WaitUntil([&] { return devices.Commands().size() == cap; }));
    EXPECT_EQ(log.Count("requests waiting"), 1u) << "one warning for the refused burst";

    // Answering the waiting requests makes room; a request after them is
    // queued, and since the calls arrive in order the refused ones were
    // handled before it.
    for (const auto& command : devices.Commands())
    {
        command->Finish(CommandResult::Succeeded);
    }
    ASSERT_TRUE(WaitUntil([&] { return client.HasResponse(callIDs[cap - 1]); }));
    devices.result = CommandResult::Succeeded;
    std::unique_ptr<BrotoMessage> answer = client.Call("UnpairGlove", Brotocol::RPCUInt(77));
    ASSERT_NE(answer, nullptr);
    ExpectBool(*answer, true);

    for (size_t index = cap; index < callIDs.size(); ++index)
    {
        EXPECT_FALSE(client.HasAcknowledgement(callIDs[index])) << index;
        EXPECT_FALSE(client.HasResponse(callIDs[index])) << index;
    }
    EXPECT_EQ(devices.Commands().size(), cap + 1) << "the refused requests never reached the device service";
    EXPECT_EQ(netDevice->GetRequestsRefusedAtCap(), overCap);
}

TEST(NetDeviceFrameCapTest, MoreThan255GlovesOrLandscapeEntriesAreCutWithOneWarning)
{
    InterHubraNetDevice netDevice(Brotocol::s_CompiledVersion, Brotocol::MatchmakingInfo(3, 1, 1, "bench"),
                                  LoopbackOptions(0));
    KalvoTest::LogCapture log;
    const auto store = [&](size_t gloves, size_t entries) {
        auto frame = std::make_unique<Brotocol::InterHubraStreamMessage>(0, Definitions::Timestamp::DateTimeUTCNow());
        for (uint32_t id = 1; id <= gloves; ++id)
        {
            frame->m_Gloves.push_back(MakeGlove(id));
        }
        if (entries > 0)
        {
            frame->m_DeviceLandscape = std::make_unique<Definitions::DeviceLandscape>("DeviceService");
            for (uint32_t id = 1; id <= entries; ++id)
            {
                frame->m_DeviceLandscape->AddGlove(new Definitions::GloveLandscapeData(
                    id, Definitions::DeviceClassType::Glove, Definitions::DeviceFamilyType::Tarvi2,
                    Definitions::Side::Left, false, Definitions::PairedState::Unknown, 0, Definitions::Version(),
                    Definitions::Version(), Definitions::Timestamp(), Definitions::DeviceUpdateStatus::None, 0, 0, {},
                    Definitions::Timestamp(), false));
                frame->m_DeviceLandscape->AddDongle(new Definitions::DongleLandscapeData(
                    id, Definitions::DeviceClassType::Dongle, Definitions::DeviceFamilyType::Unknown, false,
                    Definitions::Version(), Definitions::Version(), Definitions::Timestamp(), 0,
                    Definitions::DeviceUpdateStatus::None, Definitions::Timestamp(), 0, 0));
            }
        }
        netDevice.SendAndRecordInterHubraStreamMessage(std::move(frame));
        NetDeviceData& data = netDevice.GetNetDeviceData();
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(data.GetMutex());
        data.StartRecordingLocked(); // the frame kept last becomes the recording's only one
        const NetDeviceData::Frame* kept = data.FindRecordedFrameLocked(data.GetLastFrameID());
        EXPECT_NE(kept, nullptr);
        auto copy = std::make_unique<Brotocol::InterHubraStreamMessage>(*kept);
        data.StopRecordingLocked();
        return copy;
    };

    const auto gloves = store(300, 0);
    ASSERT_EQ(gloves->m_Gloves.size(), 255u);
    EXPECT_EQ(gloves->m_Gloves.front()->GetInfo().GetDeviceID(), 46u) << "the newest gloves are kept";
    EXPECT_EQ(gloves->m_Gloves.back()->GetInfo().GetDeviceID(), 300u);

    const auto entries = store(1, 300);
    ASSERT_NE(entries->m_DeviceLandscape, nullptr);
    EXPECT_EQ(entries->m_DeviceLandscape->GetGloves().size(), 255u);
    EXPECT_EQ(entries->m_DeviceLandscape->GetDongles().size(), 255u);
    EXPECT_EQ(entries->m_DeviceLandscape->GetGloves().rbegin()->first, 255u);

    const auto fitting = store(255, 255);
    EXPECT_EQ(fitting->m_Gloves.size(), 255u);
    EXPECT_EQ(log.Count("at most 255"), 1u) << "one warning";
}

TEST(NetDeviceData, ARecordingIsCappedByBytesWithOneWarning)
{
    NetDeviceData data;
    const auto frame = [](uint32_t id) {
        auto made = std::make_unique<Brotocol::InterHubraStreamMessage>(id, Definitions::Timestamp());
        made->m_Gloves.push_back(MakeGlove(id));
        return made;
    };
    const size_t bytes = ApproximateFrameBytes(*frame(1));
    data.SetRecordingLimit(3 * bytes);
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(data.GetMutex());
        data.StartRecordingLocked();
    }
    KalvoTest::LogCapture log;
    for (uint32_t id = 1; id <= 10; ++id)
    {
        data.StoreFrame(frame(id));
    }
    EXPECT_EQ(data.GetRecordedFrameCount(), 3u);
    EXPECT_EQ(data.GetDroppedFrameCount(), 7u);
    EXPECT_EQ(log.Count("The recording was cut"), 0u) << "the line comes with the recording's end";
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(data.GetMutex());
        EXPECT_NE(data.FindRecordedFrameLocked(3), nullptr);
        EXPECT_EQ(data.FindRecordedFrameLocked(4), nullptr);
        EXPECT_TRUE(data.StopRecordingLocked());
    }
    EXPECT_EQ(log.Count("The recording was cut"), 1u);
    EXPECT_EQ(log.Count("7 frames were not recorded"), 1u);
    EXPECT_EQ(log.Count("\"netDeviceRecordingLimitMiB\""), 1u);
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(data.GetMutex());
        data.StartRecordingLocked(); // a new recording starts with room again
    }
    data.StoreFrame(frame(11));
    EXPECT_EQ(data.GetRecordedFrameCount(), 1u);
    EXPECT_EQ(data.GetDroppedFrameCount(), 0u);
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(data.GetMutex());
        EXPECT_TRUE(data.StopRecordingLocked());
    }
    EXPECT_EQ(log.Count("The recording was cut"), 1u) << "a recording under its limit writes no line";
}
} // namespace

// What a client makes the net device write about it is limited: at most a
// line a second of each kind for each client, the next one saying how many
// were held back.
TEST_F(LiveNetDeviceTest, LinesAClientCausesAreLimitedAndTheHeldBackOnesCounted)
{
    StreamClient& client = Connect();
    KalvoTest::LogCapture log;
    constexpr int kEach = 200;
    for (int index = 0; index < kEach; ++index)
    {
        ASSERT_TRUE(client.SendRaw({200, static_cast<uint8_t>(index)})); // a packet id nobody uses
        ASSERT_TRUE(client.SendRaw({Brotocol::s_NegotiationPacketID, 9})); // an unreadable negotiation
        Brotocol::PairArgs pair(1, 2);
        uint32_t callID = 0;
        ASSERT_TRUE(client.CallRPCFunction("PairGloveToDongle", pair, callID));
    }
    // The calls arrive in order: once the last is answered, all were handled.
    std::unique_ptr<BrotoMessage> answer = client.Call("UnpairGlove", Brotocol::RPCUInt(3));
    ASSERT_NE(answer, nullptr);
    EXPECT_LE(log.Count("Server| 200"), 2u);
    EXPECT_LE(log.Count("Invalid Brotocol Negotiation Msg!"), 2u);
    EXPECT_LE(log.Count("RPC_PairGloveToDongle"), 2u);
    EXPECT_LE(log.Lines().size(), 12u) << "a few lines, not one per packet";

    // A later line of a kind held back tells how many were.
    ASSERT_TRUE(WaitUntil([&] {
        client.SendRaw({200, 0});
        return log.Contains("similar lines suppressed");
    }));
}

// A client over its rate of calls has the calls beyond refused (neither
// queued nor acknowledged), with a line; another client is served meanwhile.
class CallRateTest : public LiveNetDeviceTest
{
protected:
    InterHubraPeerOptions MakeOptions() override
    {
        InterHubraPeerOptions options = LoopbackOptions(port);
        options.maxCallsPerSecondPerClient = kRate;
        return options;
    }
    static constexpr uint32_t kRate = 20;
};

TEST_F(CallRateTest, CallsBeyondTheClientsRateAreRefusedAndAClientAtTwiceItsRateIsDropped)
{
    StreamClient& flooding = Connect();
    StreamClient& other = Connect();
    ASSERT_TRUE(WaitUntil([&] { return netDevice->GetClientCount() == 2; }));
    KalvoTest::LogCapture log;
    constexpr size_t kCalls = 150;
    std::vector<uint32_t> callIDs;
    for (size_t index = 0; index < kCalls; ++index)
    {
        Brotocol::PairArgs pair(static_cast<uint32_t>(index + 1), 0);
        uint32_t callID = 0;
        if (!flooding.CallRPCFunction("PairGloveToDongle", pair, callID))
        {
            ASSERT_GE(index, 2 * kRate) << "only a dropped client's calls cannot be made";
            break;
        }
        callIDs.push_back(callID);
    }
    std::unique_ptr<BrotoMessage> answer = other.Call("UnpairGlove", Brotocol::RPCUInt(8));
    ASSERT_NE(answer, nullptr) << "the other client's call is answered";
    ExpectBool(*answer, true);

    // Within one second (or two, when the burst straddles the start of one)
    // the client reaches twice its rate and is dropped; the other stays.
    ASSERT_TRUE(WaitUntil([&] { return netDevice->GetClientCount() == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return flooding.IsTimedOut(); })) << "the client is told";
    size_t acknowledged = 0;
    for (uint32_t callID : callIDs)
    {
        acknowledged += flooding.HasAcknowledgement(callID) ? 1 : 0;
    }
    EXPECT_LE(acknowledged, 2 * kRate);
    // The accepted calls and the other client's one reached the device
    // service, the refused ones never did.
    EXPECT_GE(devices.Commands().size(), kRate + 1);
    EXPECT_LE(devices.Commands().size(), 2 * kRate + 1);
    EXPECT_LE(log.Count("Closed the connection of client"), 1u);
    answer = other.Call("UnpairGlove", Brotocol::RPCUInt(9));
    ASSERT_NE(answer, nullptr) << "the other client is still served";
}

// Only the recording client's connection waits the recording time-out; a
// client that vanishes meanwhile frees its slot on the normal one, and after
// the recording the recording client has the normal one again.
class RecordingTimeoutTest : public LiveNetDeviceTest
{
protected:
    InterHubraPeerOptions MakeOptions() override
    {
        InterHubraPeerOptions options = LoopbackOptions(port);
        options.transport.connectionTimeoutMs = kNormalTimeoutMs;
        return options;
    }
    static constexpr uint32_t kNormalTimeoutMs = 1500;
};

TEST_F(RecordingTimeoutTest, AVanishedOtherClientFreesItsSlotOnTheNormalTimeoutWhileARecordingRuns)
{
    StreamClient& recorder = Connect();
    StreamClient& other = Connect();
    ASSERT_TRUE(WaitUntil([&] { return netDevice->GetClientCount() == 2; }));
    std::unique_ptr<BrotoMessage> answer = recorder.Call("StartInterHubraRecording", Brotocol::RPCVoid());
    ASSERT_NE(answer, nullptr);
    ASSERT_EQ(answer->GetType(), BrotoMessageType::ResultStartInterHubraRecording);

    other.GoSilent();
    EXPECT_TRUE(WaitUntil([&] { return netDevice->GetClientCount() == 1; }))
        << "the vanished client is dropped on the normal time-out";

    answer = recorder.Call("StopInterHubraRecording", Brotocol::RPCVoid());
    ASSERT_NE(answer, nullptr) << "the recording client is still connected";
    ASSERT_EQ(answer->GetType(), BrotoMessageType::ResultStopInterHubraRecording);

    recorder.GoSilent();
    EXPECT_TRUE(WaitUntil([&] { return netDevice->GetClientCount() == 0; }))
        << "after its recording the recording client has the normal time-out again";
}

TEST_F(RecordingTimeoutTest, TheRecordingClientKeepsItsConnectionBeyondTheNormalTimeout)
{
    StreamClient& recorder = Connect();
    std::unique_ptr<BrotoMessage> answer = recorder.Call("StartInterHubraRecording", Brotocol::RPCVoid());
    ASSERT_NE(answer, nullptr);
    recorder.GoSilent();
    // Twice the normal time-out: a connection with it would be gone.
    EXPECT_FALSE(WaitUntil([&] { return netDevice->GetClientCount() == 0; },
                           std::chrono::milliseconds(2 * kNormalTimeoutMs + 1000)));
}

// The host-to-host service sleeps until it has work: as a net device it has
// no timed duty at all, as a client only the refresh of its lists.
class ObservedService : public InterHubraService
{
public:
    using InterHubraService::GetSecondsUntilNextDuty;
    using InterHubraService::InterHubraService;
    ~ObservedService() override { Stop(true); }
};

TEST(InterHubraServiceWakeTest, TheServiceHasNoTimedDutyAsAnIdleNetDeviceAndFewAsAClient)
{
    const uint16_t port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
    ASSERT_NE(port, 0);
    ObservedService service(false, LoopbackOptions(port));
    service.Start();
    ASSERT_EQ(service.EnqueueAndWaitForCommand(std::make_shared<Command::SetIsNetDevice>(true)),
              CommandResult::Succeeded);
    service.Stop(true); // the service thread alone reads its state
    ASSERT_NE(service.GetNetDevice(), nullptr);
    EXPECT_GE(service.GetSecondsUntilNextDuty(), Service::s_NoTimedDuty);

    service.Start();
    ASSERT_EQ(service.EnqueueAndWaitForCommand(std::make_shared<Command::SetIsNetDevice>(false)),
              CommandResult::Succeeded);
    service.Stop(true);
    EXPECT_GT(service.GetSecondsUntilNextDuty(), 0.0);
    EXPECT_LE(service.GetSecondsUntilNextDuty(), 0.2 + 1e-6);
}

// A search asked for while the service is a net device is taken by its next
// tick: the idle net device sleeps again instead of ticking on.
TEST(InterHubraServiceWakeTest, ASearchAskedForAsANetDeviceLeavesTheServiceIdle)
{
    const uint16_t port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
    ASSERT_NE(port, 0);
    ObservedService service(true, LoopbackOptions(port));
    service.Start();
    ASSERT_TRUE(WaitUntil([&] { return service.IsListeningAsNetDevice(); }));
    service.TriggerNetDeviceSearch();
    // A request queued after the search is carried out by a tick that comes
    // after it (switching to the mode it has fails and changes nothing).
    EXPECT_EQ(service.EnqueueAndWaitForCommand(std::make_shared<Command::SetIsNetDevice>(true)),
              CommandResult::Failed);
    service.Stop(true); // the service thread alone reads its state
    ASSERT_NE(service.GetNetDevice(), nullptr);
    EXPECT_GE(service.GetSecondsUntilNextDuty(), Service::s_NoTimedDuty);
}

// Gloves handed in wake the service: a net device streams them at once
// however long the service would otherwise sleep.
TEST_F(LiveNetDeviceTest, GlovesHandedInAreStreamedWithoutATimedTick)
{
    StreamClient& client = Connect();
    for (uint32_t glove = 40; glove < 45; ++glove)
    {
        EXPECT_NE(Stream(client, glove), 0u);
    }
}

// Stopping a net device ends its network thread however idle it is.
TEST(InterHubraNetDeviceStopTest, AnIdleNetDeviceStopsEveryTime)
{
    const uint16_t port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
    ASSERT_NE(port, 0);
    const Brotocol::MatchmakingInfo info(3, 1, 1, "stop-test");
    for (int round = 0; round < 200; ++round)
    {
        InterHubraNetDevice device(Brotocol::s_CompiledVersion, info, LoopbackOptions(port));
        ASSERT_TRUE(device.Start()) << round;
        ASSERT_TRUE(device.Stop()) << round;
    }
}

// A command queued on an idle peer wakes its network thread: one command
// after the other, each finishes without waiting out the thread's idle wait
// of a second. Two hundred of them take well under a second when each wakes
// the thread, and minutes when each waits for the idle wait to end: the
// bounded wait below is a small part of the second and far beyond the first.
TEST_F(LiveNetDeviceTest, CommandsQueuedOnAnIdleNetDeviceWakeItsNetworkThread)
{
    class Probe final : public CommandType<Probe>
    {
    public:
        std::string GetTypeName() const override { return "Probe"; }
    };
    constexpr int kCommands = 200;
    int finished = 0;
    // Each command has no routine and fails at once on the network thread.
    const bool allFinished = WaitUntil(
        [&] {
            EXPECT_EQ(netDevice->EnqueueAndWaitForCommand(std::make_shared<Probe>(), 10.0f), CommandResult::Failed);
            return ++finished == kCommands;
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(allFinished) << finished << " of " << kCommands << " commands finished: they waited for the idle wait";
}
} // namespace InterHubraNetDeviceTests
