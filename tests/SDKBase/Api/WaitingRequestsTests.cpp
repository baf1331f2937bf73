// Requests that wait for one of the library's threads, made from inside the
// library: refused where the wait could not end (on the thread they wait for),
// waiting and answering as on the application's thread elsewhere (a stream
// callback), and ended by a disconnect or shut-down from the application's
// thread while they wait. Through the exported functions, as an application
// calls them.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HubraSdk.h"
#include "HubraSdkCalibration.h"
#include "HubraSdkDevices.h"
#include "HubraSdkInterHubra.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/SDKBase/Api/CalibrationComponentSupport.h"
#include "tests/SDKBase/Api/GuardedCallsSupport.h"
#include "tests/SDKBase/Api/InterHubraEdgeSupport.h"
#include "tests/support/TestSupport.h"

namespace WaitingRequestsTests
{
namespace
{
using namespace GuardedCallsSupport;

// The answers of one place, written on its thread and read by the test once
// `done` is set.
struct Answers
{
    std::atomic<int> values[4] = {{-1}, {-1}, {-1}, {-1}};
    std::atomic<bool> done{false};
};

// A call on a thread of its own whose return the test can wait for without
// ending the process when it does not come.
class Caller
{
public:
    explicit Caller(std::function<int()> call)
        : m_Thread([this, call] {
            m_Result = call();
            m_Returned = true;
        })
    {
    }
    ~Caller()
    {
        if (m_Thread.joinable())
        {
            m_Thread.join();
        }
    }
    bool Returned() const { return m_Returned.load(); }
    int Result() const { return m_Result.load(); }

private:
    std::atomic<int> m_Result{-1};
    std::atomic<bool> m_Returned{false};
    std::thread m_Thread;
};

// InterHubra_SetIsNetDevice, InterHubra_ConnectToNetDevice and
// InterHubra_DisconnectFromNetDevice from OnLog on the first line of the
// "InterHubra" thread wait for that very thread: each answers 10 at once,
// the thread goes on, and the shut-down from the application's thread
// returns.
TEST_F(CallsFromInsideTheLibrary, HostToHostModeAndConnectionOnTheirOwnThreadAreRefused)
{
    static Answers s_Answers;
    s_Answers.done = false;
    ASSERT_EQ(InterHubra_Initialize(), SdkResult_Success);
    Arm("Running Service: InterHubra", "InterHubra", [] {
        const InterHubraPeerInfo peer = InterHubraEdgeTest::LoopbackPeer(9);
        s_Answers.values[0] = InterHubra_SetIsNetDevice(true);
        s_Answers.values[1] = InterHubra_ConnectToNetDevice(peer);
        s_Answers.values[2] = InterHubra_DisconnectFromNetDevice(peer);
        s_Answers.done = true;
    });
    ASSERT_EQ(InterHubra_Start(), SdkResult_Success);
    EXPECT_TRUE(KalvoTest::WaitUntil([] { return s_Answers.done.load(); }))
        << "a request on the thread it waits for did not return";
    for (int index = 0; index < 3; ++index)
    {
        EXPECT_EQ(s_Answers.values[index].load(), SdkResult_FunctionCalledAtWrongTime) << index;
    }
    bool netDevice = true;
    EXPECT_EQ(InterHubra_GetIsNetDevice(&netDevice), SdkResult_Success);
    EXPECT_FALSE(netDevice);
    EXPECT_EQ(KalvoApiTest::ReturnsInTime("InterHubra_ShutDown", [] { return InterHubra_ShutDown(); }),
              SdkResult_Success);
}

// The engine's glove profile size and profile loads from OnLog on the
// engine's "Calibration" thread (its line about a glove it has no calibrator
// for) wait for that very thread: each answers 10 at once, the request whose
// line it was finishes, and the disconnect returns.
TEST_F(CallsFromInsideTheLibrary, TheEnginesProfileRequestsOnTheCalibrationThreadAreRefused)
{
    static Answers s_Answers;
    s_Answers.done = false;
    ASSERT_EQ(KalvoApiTest::GiveUnityCoordinateSystem(), SdkResult_Success);
    ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
    Arm("does not exist", "Calibration", [] {
        static std::vector<unsigned char> s_Bytes =
            CalibrationComponentSupport::ProfileBytes(HubraLite::Definitions::Side::Right);
        uint32_t size = 0;
        s_Answers.values[0] = HubraSdk_GetGloveCalibrationSize(0x1234, &size);
        s_Answers.values[1] = HubraSdk_GetGloveCalibrationSizeForUser(0x51, Side_Right, GloveProfileType_VeldraPro, &size);
        SetGloveCalibrationReturnCode code = SetGloveCalibrationReturnCode_Unknown;
        s_Answers.values[2] =
            HubraSdk_SetGloveCalibration(0x1234, s_Bytes.data(), static_cast<uint32_t>(s_Bytes.size()), &code);
        s_Answers.values[3] =
            HubraSdk_SetGloveCalibrationForUser(0x51, s_Bytes.data(), static_cast<uint32_t>(s_Bytes.size()), &code);
        s_Answers.done = true;
    });
    const Caller start([] {
        bool started = true;
        return static_cast<int>(HubraSdk_GloveCalibrationStart(GloveCalibrationArgs{0x4321}, &started));
    });
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return start.Returned(); })) << "the calibration start did not return";
    ASSERT_TRUE(s_Answers.done.load());
    EXPECT_EQ(start.Result(), SdkResult_Error);
    for (int index = 0; index < 4; ++index)
    {
        EXPECT_EQ(s_Answers.values[index].load(), SdkResult_FunctionCalledAtWrongTime) << index;
    }
    EXPECT_EQ(KalvoApiTest::ReturnsInTime("HubraSdk_Disconnect", [] { return static_cast<int>(HubraSdk_Disconnect()); }),
              SdkResult_Success);
}

// The answers of pairing, unpairing, the step count and a new user.
struct RequestAnswers
{
    int pair = -1;
    bool paired = true;
    int unpair = -1;
    bool unpaired = true;
    int steps = -1;
    uint32_t stepCount = 7;
    int addUser = -1;
};

RequestAnswers AskTheRequests()
{
    RequestAnswers answers;
    answers.pair = HubraSdk_PairGlove(0x1234, &answers.paired);
    answers.unpair = HubraSdk_UnpairGlove(0x1234, &answers.unpaired);
    answers.steps = HubraSdk_GloveCalibrationGetNumberOfSteps(GloveCalibrationArgs{0x1234}, &answers.stepCount);
    char name[] = "from the landscape";
    uint32_t user = 0;
    answers.addUser = HubraSdk_AddUser(name, &user);
    if (answers.addUser == SdkResult_Success)
    {
        HubraSdk_RemoveUser(user);
    }
    return answers;
}

// Pairing, unpairing, the calibration step count and a new user asked from
// the landscape callback (the "Callbacks" thread, which no service waits for)
// wait and answer as on the application's thread: 0, 0, 1 and 0 here.
TEST_F(CallsFromInsideTheLibrary, RequestsFromTheLandscapeCallbackAnswerAsOnTheApplicationsThread)
{
    static RequestAnswers s_FromCallback;
    static std::atomic<bool> s_Asked{false};
    static std::atomic<bool> s_Done{false};
    s_Asked = false;
    s_Done = false;
    ASSERT_EQ(KalvoApiTest::GiveUnityCoordinateSystem(), SdkResult_Success);
    ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
    const RequestAnswers onTheApplicationThread = AskTheRequests();
    ASSERT_EQ(HubraSdk_RegisterCallbackForLandscapeStream(+[](const Landscape*) {
                  if (!s_Asked.exchange(true))
                  {
                      s_FromCallback = AskTheRequests();
                      s_Done = true;
                  }
              }),
              SdkResult_Success);
    const bool done = KalvoTest::WaitUntil([] { return s_Done.load(); });
    ASSERT_EQ(HubraSdk_RegisterCallbackForLandscapeStream(nullptr), SdkResult_Success);
    ASSERT_TRUE(done);
    EXPECT_EQ(onTheApplicationThread.pair, SdkResult_Success);
    EXPECT_EQ(onTheApplicationThread.steps, SdkResult_Error);
    EXPECT_EQ(s_FromCallback.pair, onTheApplicationThread.pair);
    EXPECT_EQ(s_FromCallback.paired, onTheApplicationThread.paired);
    EXPECT_EQ(s_FromCallback.unpair, onTheApplicationThread.unpair);
    EXPECT_EQ(s_FromCallback.unpaired, onTheApplicationThread.unpaired);
    EXPECT_EQ(s_FromCallback.steps, onTheApplicationThread.steps);
    EXPECT_EQ(s_FromCallback.stepCount, onTheApplicationThread.stepCount);
    EXPECT_EQ(s_FromCallback.addUser, onTheApplicationThread.addUser);
    EXPECT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
}

// Holds the device service's thread in OnLog (its line about a device it
// cannot update) until released.
struct BusyDevices
{
    static std::atomic<bool> s_Busy;
    static std::atomic<bool> s_Released;

    static void Arm()
    {
        s_Busy = false;
        s_Released = false;
        GuardedCallsSupport::Arm("Failed to find device to update the firmware", "Devices", [] {
            s_Busy = true;
            KalvoTest::WaitUntil([] { return s_Released.load(); });
        });
    }
};
std::atomic<bool> BusyDevices::s_Busy{false};
std::atomic<bool> BusyDevices::s_Released{false};

// Requests waiting for the engine's device service, which is busy (held in a
// log line), from application threads and from the landscape callback: the
// disconnect from the application's thread ends their waits (each answers 0
// with its flag false, the command having been aborted) before the service's
// thread is free again, and then returns itself.
TEST_F(CallsFromInsideTheLibrary, ADisconnectEndsTheRequestsWaitingInTheEngine)
{
    static std::atomic<int> s_FromCallback{-1};
    static std::atomic<bool> s_CallbackAsks{false};
    s_FromCallback = -1;
    s_CallbackAsks = false;
    ASSERT_EQ(KalvoApiTest::GiveUnityCoordinateSystem(), SdkResult_Success);
    ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
    BusyDevices::Arm();
    auto update = std::make_unique<Caller>([] {
        bool updated = true;
        char message[256];
        const int result = HubraSdk_UpdateFirmware(0x777, &updated, message);
        return updated ? -100 : result;
    });
    ASSERT_TRUE(KalvoTest::WaitUntil([] { return BusyDevices::s_Busy.load(); }));
    auto pair = std::make_unique<Caller>([] {
        bool paired = true;
        const int result = HubraSdk_PairGlove(0x1234, &paired);
        return paired ? -100 : result;
    });
    ASSERT_EQ(HubraSdk_RegisterCallbackForLandscapeStream(+[](const Landscape*) {
                  if (!s_CallbackAsks.exchange(true))
                  {
                      bool unpaired = true;
                      const int result = HubraSdk_UnpairGlove(0x1234, &unpaired);
                      s_FromCallback = unpaired ? -100 : result;
                  }
              }),
              SdkResult_Success);
    ASSERT_TRUE(KalvoTest::WaitUntil([] { return s_CallbackAsks.load(); }));

    auto disconnect = std::make_unique<Caller>([] { return static_cast<int>(HubraSdk_Disconnect()); });
    const bool ended = KalvoTest::WaitUntil(
        [&] { return update->Returned() && pair->Returned() && s_FromCallback.load() != -1; });
    EXPECT_TRUE(ended) << "the disconnect did not end the waits";
    EXPECT_FALSE(disconnect->Returned()) << "the device service's thread is still held";
    BusyDevices::s_Released = true;
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return disconnect->Returned(); }));
    HubraSdk_RegisterCallbackForLandscapeStream(nullptr);
    if (ended)
    {
        // The update was waiting (its command held the thread): it ends as a
        // failed command. The others end so too, or, had the disconnect begun
        // before they took their hold, find no engine.
        EXPECT_EQ(update->Result(), SdkResult_Success);
        EXPECT_TRUE(pair->Result() == SdkResult_Success || pair->Result() == SdkResult_NoSession) << pair->Result();
        EXPECT_TRUE(s_FromCallback.load() == SdkResult_Success || s_FromCallback.load() == SdkResult_NoSession)
            << s_FromCallback.load();
    }
    disconnect.reset();
    EXPECT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
}

// The same for the device component: its shut-down from the application's
// thread ends the requests waiting for its busy service.
TEST_F(CallsFromInsideTheLibrary, AShutDownEndsTheRequestsWaitingInAComponent)
{
    ASSERT_EQ(Devices_Initialize(), SdkResult_Success);
    ASSERT_EQ(Devices_Start(), SdkResult_Success);
    BusyDevices::Arm();
    auto update = std::make_unique<Caller>([] {
        bool updated = true;
        char response[256];
        const int result = Devices_UpdateFirmware(0x777, &updated, response);
        return updated ? -100 : result;
    });
    ASSERT_TRUE(KalvoTest::WaitUntil([] { return BusyDevices::s_Busy.load(); }));
    auto pair = std::make_unique<Caller>([] {
        bool paired = true;
        const int result = Devices_PairGlove(0x1234, &paired);
        return paired ? -100 : result;
    });
    auto shutDown = std::make_unique<Caller>([] { return Devices_ShutDown(); });
    const bool ended = KalvoTest::WaitUntil([&] { return update->Returned() && pair->Returned(); });
    EXPECT_TRUE(ended) << "the shut-down did not end the waits";
    EXPECT_FALSE(shutDown->Returned()) << "the device service's thread is still held";
    BusyDevices::s_Released = true;
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return shutDown->Returned(); }));
    if (ended)
    {
        // As for the engine: the pairing may have found the component shut
        // down already.
        EXPECT_EQ(update->Result(), SdkResult_Success);
        EXPECT_TRUE(pair->Result() == SdkResult_Success || pair->Result() == SdkResult_SdkNotInitialized)
            << pair->Result();
    }
    EXPECT_EQ(shutDown->Result(), SdkResult_Success);
}
} // namespace
} // namespace WaitingRequestsTests
