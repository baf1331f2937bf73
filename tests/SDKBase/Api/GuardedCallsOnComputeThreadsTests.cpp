// Calls that start or stop a part of the library, or wait for one of its
// threads, made from OnLog on the threads the library starts for one piece of
// work: the compute threads of a calibration, the finger fits of a VeldraPro
// computation, the host-to-host transport thread of a net device and the call
// thread of a request to an older net device. Each answers its refusal at
// once, the engine and the components run on unchanged, and the process goes
// on. Through the exported functions, as an application calls them; the peers
// are on loopback ports the test chooses.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Brotocol/BrotocolNegotiation.h"
#include "HubraLite/Brotocol/BrotocolVersion.h"
#include "HubraLite/Components/StandaloneServices.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/CalibrationData.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Measurements.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/FileLoader/GloveProfileLoader.h"
#include "HubraLite/InterHubra/InterHubraNetDevice.h"
#include "HubraLite/InterHubra/InterHubraPeer.h"
#include "HubraLite/SDKConversion/WrapperValues.h"
#include "HubraLite/Service.h"
#include "HubraLite/Transport/Framing.h"
#include "HubraSdkCalibration.h"
#include "HubraSdkInterHubra.h"
#include "linux/Clock.h"
#include "tests/HubraLite/Definitions/Calibration/SyntheticHand.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/SDKBase/Api/CalibrationComponentSupport.h"
#include "tests/SDKBase/Api/GuardedCallsSupport.h"
#include "tests/SDKBase/Api/InterHubraEdgeSupport.h"
#include "tests/support/Ports.h"
#include "tests/support/TestSupport.h"

namespace GuardedCallsOnComputeThreadsTests
{
namespace
{
using namespace GuardedCallsSupport;
namespace Definitions = HubraLite::Definitions;
namespace Pro = Definitions::Calibration::VeldraPro;
namespace IH = HubraLite::InterHubra;
using Definitions::Side;

constexpr uint32_t s_VeldraGlove = 0xA3;

// How long a capture step may take to see its frames on a loaded machine (the
// finger motion needs at least 1320 of them, one per poll), and a VeldraPro
// computation its four finger fits.
constexpr std::chrono::milliseconds s_ComputeDeadline{120000};

// Runs every guarded call on the first line holding `text` on the thread
// named `thread`.
void AnswerOnLine(const char* text, const char* thread)
{
    Arm(text, thread, [] { AnswerEveryGuardedCall(); });
}

// The same on a calibration compute thread: named as the calibration
// service's thread, but none of the services' threads; the place records in
// s_Line.first whether it ran on one.
void AnswerOnComputeThreadLine(const char* text)
{
    Arm(text, "Calibration", [] {
        s_Line.first = HubraLite::Service::IsCurrentThreadAServiceThread() ? 1 : 0;
        AnswerEveryGuardedCall();
    });
}

// ---------------------------------------------------------------- calibration

// A VeldraPro profile for the right hand that carries the captures of a known
// hand and measurements asking for it to be computed again from them when it
// is stored for a user; its fingers and thumb are the glove line's average
// hand. A hand width of 0 cannot be used for that computation.
std::vector<unsigned char> ProfileToComputeAgain(float handWidth)
{
    const std::unique_ptr<Pro::Profile> average(Pro::Profile::Default(Side::Right));
    EXPECT_NE(average, nullptr);
    if (average == nullptr)
    {
        return {};
    }
    std::array<Pro::FingerProfile*, Pro::Profile::s_FingerCount> fingers{};
    for (size_t i = 0; i < fingers.size(); ++i)
    {
        fingers[i] = average->GetFingerPtrs()[i]->Clone();
    }
    const SyntheticHand::ProCaptures captures =
        SyntheticHand::MakeProCaptures(SyntheticHand::MakeProHand(), 240, 0.0005f);
    auto* measurements = new Pro::Measurements(true, 0.19f, handWidth, 0.07f, {nullptr, nullptr, nullptr, nullptr},
                                               nullptr);
    auto* data = new Pro::CalibrationData(captures.palm.Clone(), captures.fist.Clone(),
                                          captures.fingerMotion.Clone(), captures.thumbMotion.Clone());
    const Pro::Profile profile(KalvoSDK::PlatformSpecific::Clock::SystemNow(), Side::Right,
                               average->GetWristPosition(), average->GetWristRotationOffset(), fingers,
                               average->GetThumbPtr()->Clone(), measurements, data);
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(HubraLite::FileLoader::GloveProfileLoader::ToFile(&profile, bytes));
    return bytes;
}

// Stores the profile for the component's user, as an application does; the
// call returns once the computation it asks for has ended.
void StoreForTheUser(const std::vector<unsigned char>& bytes)
{
    ASSERT_FALSE(bytes.empty());
    SetGloveCalibrationReturnCode code = SetGloveCalibrationReturnCode_Unknown;
    Calibration_SetGloveCalibrationForUser(CalibrationComponentSupport::s_User, bytes.data(),
                                           static_cast<uint32_t>(bytes.size()), &code);
}

// Runs the capture steps of the Veldra glove on frames of the known hand, the
// flat hand held with the glove's wrist IMU pointing its z axis straight up:
// the captures are complete, but give the computation no forward to build the
// hand on.
void CaptureAFlatHandPointingUp()
{
    DeviceLandscape landscape = CalibrationComponentSupport::OneProGlove(DevicePairedState_Paired);
    landscape.gloves[0].id = s_VeldraGlove;
    landscape.gloves[0].familyType = DeviceFamilyType_Veldra;
    ASSERT_EQ(Calibration_AddDeviceLandscape(&landscape), SdkResult_Success);
    const SyntheticHand::KnownHandCalibration hand = SyntheticHand::KnownHandCalibration::Veldra();
    ASSERT_TRUE(KalvoTest::WaitUntil([] {
        uint32_t steps = 0;
        return Calibration_GloveCalibrationGetNumberOfSteps(GloveCalibrationArgs{s_VeldraGlove}, &steps) ==
               SdkResult_Success;
    }));
    bool success = false;
    ASSERT_EQ(Calibration_GloveCalibrationStart(GloveCalibrationArgs{s_VeldraGlove}, &success), SdkResult_Success);
    ASSERT_TRUE(success);
    const KalvoQuaternion level{1.0f, 0.0f, 0.0f, 0.0f};
    const KalvoQuaternion zUp{0.5f, -0.5f, -0.5f, -0.5f};
    auto generated = std::chrono::system_clock::now();
    for (uint32_t step = 0; step < hand.GetStepCount(); ++step)
    {
        SCOPED_TRACE(step);
        size_t frame = 0;
        int result = SdkResult_Error;
        bool stepDone = false;
        const bool inTime = KalvoApiTest::ReturnsWhile(
            [&] {
                result = Calibration_GloveCalibrationStartStep(GloveCalibrationStepArgs{s_VeldraGlove, step},
                                                               &stepDone);
            },
            [&] {
                generated += std::chrono::milliseconds(1);
                const ::Glove glove = CalibrationComponentSupport::PublicFrame(
                    s_VeldraGlove, DeviceFamilyType_Veldra, hand.Frame(step, frame++), generated,
                    step == 0 ? zUp : level);
                ASSERT_EQ(Calibration_AddGloveData(&glove), SdkResult_Success);
            },
            // A step waits for frames without a limit: only the end of the
            // service aborts it.
            [] { EXPECT_EQ(Calibration_ShutDown(), SdkResult_Success); }, s_ComputeDeadline);
        ASSERT_TRUE(inTime);
        ASSERT_EQ(result, SdkResult_Success);
        ASSERT_TRUE(stepDone);
    }
}

// The engine connected and the three components started (see
// EveryGuardedCall), for the places on the calibration's threads.
class EveryGuardedCallOnTheCalibrationThreads : public EveryGuardedCall
{
};

// Every guarded call from OnLog on the compute thread ("Calibration") of a
// stored profile that asks to be computed again (its hand width cannot be
// used: the computation refuses it), on a finger fit thread of that
// computation (its first fit done, with a width it can use), and on the
// compute thread of a capture calibration's Finish (a Veldra glove whose flat
// hand was captured pointing straight up: no valid profile). Each is refused;
// the engine and the components run on unchanged.
TEST_F(EveryGuardedCallOnTheCalibrationThreads, AreRefusedOnTheComputeThreads)
{
    Check("OnLog on the compute thread of a profile stored for a user", [] {
        AnswerOnComputeThreadLine("Recalculation refused: the hand and wrist widths must be positive");
        StoreForTheUser(ProfileToComputeAgain(0.0f));
    });
    EXPECT_EQ(s_Line.first.load(), 0) << "the line came on a service's thread";
    Check("OnLog on a finger fit thread", [] {
        AnswerOnLine("Optimisation complete", "Finger fit");
        StoreForTheUser(ProfileToComputeAgain(0.097f));
        ASSERT_TRUE(KalvoTest::WaitUntil(&PlaceReached, s_ComputeDeadline));
    });
    Check("OnLog on the compute thread of a capture calibration's Finish", [] {
        ASSERT_NO_FATAL_FAILURE(CaptureAFlatHandPointingUp());
        AnswerOnComputeThreadLine("Calibration went wrong, some values are not valid");
        bool success = true;
        EXPECT_EQ(Calibration_GloveCalibrationFinish(GloveCalibrationArgs{s_VeldraGlove}, &success), SdkResult_Error);
        EXPECT_FALSE(success);
    });
    EXPECT_EQ(s_Line.first.load(), 0) << "the line came on a service's thread";
}

// ---------------------------------------------------------------- host to host

// A datagram that starts as an offline message of the transport but is none:
// no peer of this system sends it.
std::vector<uint8_t> MalformedOfflineDatagram()
{
    std::vector<uint8_t> bytes(HubraLite::Transport::Framing::kOfflineMagic.begin(),
                               HubraLite::Transport::Framing::kOfflineMagic.end());
    bytes.push_back(0xEE);
    return bytes;
}

// A plain UDP socket on loopback that sends what it is given.
class LoopbackSender
{
public:
    LoopbackSender() : m_Descriptor(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~LoopbackSender()
    {
        if (m_Descriptor >= 0)
        {
            close(m_Descriptor);
        }
    }
    LoopbackSender(const LoopbackSender&) = delete;
    LoopbackSender& operator=(const LoopbackSender&) = delete;

    bool IsOpen() const { return m_Descriptor >= 0; }
    void Send(uint16_t port, const std::vector<uint8_t>& bytes) const
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        sendto(m_Descriptor, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&address),
               sizeof(address));
    }

private:
    int m_Descriptor;
};

// The host-to-host component on a loopback port of its own.
class EveryGuardedCallOnTheHostToHostThreads : public EveryGuardedCall
{
protected:
    void SetUp() override
    {
        m_OwnPort = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
        ASSERT_NE(m_OwnPort, 0);
        KalvoSDK::Api::SetInterHubraPeerOptions(InterHubraEdgeTest::LoopbackOptions(m_OwnPort));
        EveryGuardedCall::SetUp();
    }
    void TearDown() override
    {
        EveryGuardedCall::TearDown();
        KalvoSDK::Api::SetInterHubraPeerOptions(IH::InterHubraPeerOptions());
        m_OlderNetDevice.reset();
    }

    // A net device of a version older than 3.1.0 on a loopback port of its
    // own: it acknowledges no call, and answers none of the calls a client
    // makes to it (it has no remote functions).
    void StartAnOlderNetDevice()
    {
        m_OlderNetDevicePort = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
        ASSERT_NE(m_OlderNetDevicePort, 0);
        const HubraLite::Brotocol::BrotocolVersion version = HubraLite::Brotocol::Versions::s_2_4_0;
        m_OlderNetDevice = std::make_unique<IH::InterHubraNetDevice>(
            version, HubraLite::Brotocol::MatchmakingInfo(2, 4, 0, "older"),
            InterHubraEdgeTest::LoopbackOptions(m_OlderNetDevicePort));
        ASSERT_TRUE(m_OlderNetDevice->Start());
    }

    uint16_t m_OwnPort = 0;
    uint16_t m_OlderNetDevicePort = 0;
    std::unique_ptr<IH::InterHubraNetDevice> m_OlderNetDevice;
};

// Every guarded call from OnLog on the transport thread of the component
// made a net device (a datagram on its port that no peer sends), and on the
// call thread of a pairing asked of an older net device (which has no such
// call): each is refused, and the engine and the components run on
// unchanged.
TEST_F(EveryGuardedCallOnTheHostToHostThreads, AreRefusedOnTheTransportAndOlderCallThreads)
{
    ASSERT_EQ(InterHubra_SetIsNetDevice(true), SdkResult_Success);
    ASSERT_TRUE(KalvoTest::WaitUntil([] {
        bool netDevice = false;
        return InterHubra_GetIsNetDevice(&netDevice) == SdkResult_Success && netDevice;
    }));
    Check("OnLog on the net device's transport thread", [&] {
        const LoopbackSender sender;
        ASSERT_TRUE(sender.IsOpen());
        AnswerOnLine("Ignored a malformed offline datagram", "Transport");
        const std::vector<uint8_t> datagram = MalformedOfflineDatagram();
        ASSERT_TRUE(KalvoTest::TickUntil([&] { sender.Send(m_OwnPort, datagram); }, &PlaceReached));
    });

    ASSERT_EQ(InterHubra_SetIsNetDevice(false), SdkResult_Success);
    ASSERT_TRUE(KalvoTest::WaitUntil([] {
        bool netDevice = true;
        return InterHubra_GetIsNetDevice(&netDevice) == SdkResult_Success && !netDevice;
    }));
    ASSERT_NO_FATAL_FAILURE(StartAnOlderNetDevice());
    // Connected once the older version is agreed on.
    Arm("Negotiated Brotocol version 2.4.0", IH::InterHubraPeer::s_NetworkThreadName, [] {});
    ASSERT_EQ(InterHubra_ConnectToNetDevice(InterHubraEdgeTest::LoopbackPeer(m_OlderNetDevicePort)),
              SdkResult_Success);
    ASSERT_TRUE(KalvoTest::WaitUntil([] { return s_Line.done.load(); }));
    ASSERT_TRUE(KalvoTest::WaitUntil([] { return InterHubraEdgeTest::NetDeviceCount() == 1; }));
    NetDevicesLandscape landscape{};
    ASSERT_EQ(InterHubra_GetNetDeviceLandscapeData(&landscape), SdkResult_Success);
    ASSERT_EQ(landscape.netDeviceCount, 1u);
    const uint32_t netId = landscape.netDevices[0].id;
    Check("OnLog on the call thread of a request to an older net device", [&] {
        AnswerOnLine("RPC call failed", "Legacy call");
        bool paired = true;
        EXPECT_EQ(InterHubra_PairGlove(netId, 0x1234, &paired), SdkResult_Success);
        EXPECT_FALSE(paired);
    });
}
} // namespace
} // namespace GuardedCallsOnComputeThreadsTests
