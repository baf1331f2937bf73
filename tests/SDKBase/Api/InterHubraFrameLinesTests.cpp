// The host-to-host component as the client of a net device whose every frame
// carries what makes a log line: the lines stay within the limit of lines of
// that net device.
#include <atomic>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Brotocol/BrotoConversions.h"
#include "HubraLite/Brotocol/BrotoMessage.h"
#include "HubraLite/Brotocol/BrotocolNegotiation.h"
#include "HubraLite/Brotocol/BrotocolVersion.h"
#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Transport/BitStream.h"
#include "HubraLite/Transport/TransportPeer.h"
#include "HubraSdkInterHubra.h"
#include "tests/SDKBase/Api/InterHubraEdgeSupport.h"
#include "tests/support/LogCapture.h"

namespace
{
using namespace InterHubraEdgeTest;
namespace Transport = HubraLite::Transport;
namespace Brotocol = HubraLite::Brotocol;


// A net device written by hand on our transport: it negotiates with the one
// client that connects, then sends it frames built as given.
class ScriptedNetDevice
{
public:
    // A constructor cannot return a failure, so the outcome of Startup is kept in m_Started; the
    // test must check IsStarted() before it relies on this net device.
    explicit ScriptedNetDevice(uint16_t port)
    {
        Transport::TransportOptions options;
        options.bindAddress = "127.0.0.1";
        options.port = port;
        m_Peer = std::make_unique<Transport::TransportPeer>(options);
        Transport::SocketDescriptor descriptor;
        descriptor.port = port;
        descriptor.hostAddress = "127.0.0.1";
        m_Started = m_Peer->Startup(4, &descriptor, 1) == Transport::StartupResult::Started;
        m_Peer->SetMaximumIncomingConnections(4);
    }
    ~ScriptedNetDevice() { m_Peer->Shutdown(0); }

    bool IsStarted() const { return m_Started; }

    // Takes packets until a client has negotiated; true then.
    bool WaitForClient()
    {
        // Each poll empties the receive queue: Receive() gives null once nothing is waiting, the
        // inner loop ends, and false makes WaitUntil try again. Packets that are not a negotiation
        // are dropped.
        return KalvoTest::WaitUntil([this] {
            while (std::unique_ptr<Transport::Packet> packet = m_Peer->Receive())
            {
                // The empty check has to come first, because data[0] of an empty packet would read
                // out of bounds.
                if (!packet->data.empty() && packet->data[0] == Brotocol::s_NegotiationPacketID)
                {
                    m_Client = packet->guid;
                    m_Peer->AdmitConnection(m_Client);
                    Transport::BitStream answer;
                    // The answer names the same s_CompiledVersion that FloodingFrame encodes with.
                    // Change both together, or the client may read the frames by another version's
                    // layout.
                    Brotocol::BrotocolNegotiationMessage(Brotocol::s_CompiledVersion).WritePacket(answer);
                    m_Peer->Send(answer.GetData(), answer.GetNumberOfBytesUsed(), Transport::PacketPriority::High,
                                 Transport::PacketReliability::ReliableOrdered, 0, m_Client, false);
                    return true;
                }
            }
            return false;
        });
    }

    // Needs a successful WaitForClient() first, since that sets m_Client. Frames share ordering
    // channel 0 with the negotiation answer, so the client gets the answer before the first frame.
    bool Send(const Transport::BitStream& frame)
    {
        return m_Peer->Send(frame.GetData(), frame.GetNumberOfBytesUsed(), Transport::PacketPriority::High,
                            Transport::PacketReliability::ReliableOrdered, 0, m_Client, false);
    }

private:
    std::unique_ptr<Transport::TransportPeer> m_Peer;
    bool m_Started = false;
    Transport::PeerGuid m_Client;
};

std::unique_ptr<Definitions::GloveLandscapeData> MakeLandscapeGlove(uint32_t id)
{
    const Definitions::Version version(1, 2, 3, "", "", "");
    return std::make_unique<Definitions::GloveLandscapeData>(
        id, Definitions::DeviceClassType::Glove, Definitions::DeviceFamilyType::Tarvi2, Definitions::Side::Left, false,
        Definitions::PairedState::Paired, 77, version, version, Definitions::Timestamp::DateTimeUTCNow(),
        Definitions::DeviceUpdateStatus::UpToDate, 88, -55, std::vector<Definitions::IMUCalibrationInfo>{},
        Definitions::Timestamp::DateTimeUTCNow(), false);
}

// A stream frame as a net device of protocol 3.1.1 writes it, with gloves
// whose generation times are time-codes and a device landscape of more gloves
// than the application's record holds.
Transport::BitStream FloodingFrame(uint32_t frameID, size_t gloves, const Definitions::DeviceLandscape& landscape)
{
    const Brotocol::BrotocolVersion& version = Brotocol::s_CompiledVersion;
    Transport::BitStream stream;
    // The order and the integer widths of these writes are the wire layout; a reordered or
    // differently sized field would shift everything after it.
    stream.Write(Brotocol::s_MessagePacketID);
    stream.Write(uint32_t{0});
    stream.Write(static_cast<uint16_t>(Brotocol::BrotoMessageType::InterHubraStream));
    stream.Write(frameID);
    Brotocol::TimestampConversion::Write(stream, version, Definitions::Timestamp::DateTimeUTCNow());
    // The count goes out as one byte, so gloves must stay at 255 or below: 256 would be written as
    // 0 while the loop still appended 256 gloves.
    stream.Write(static_cast<uint8_t>(gloves));
    for (size_t index = 0; index < gloves; ++index)
    {
        // With 4 gloves the ids are 100 to 103, apart from the ids 1 to 40 that the test gives the
        // landscape's gloves.
        const Definitions::GloveInfo info(static_cast<uint32_t>(100 + index), Definitions::Side::Right,
                                          Definitions::DeviceFamilyType::Tarvi2);
        const Definitions::TarviGloveRaw raw;
        Brotocol::GloveInfoConversion::Write(stream, version, info);
        Brotocol::GloveRawConversion::Write(stream, version, &raw);
        // Hour 1, frame 12 of a time-code.
        const uint64_t timecode = Definitions::Timestamp::s_TimecodeBit |
                                  (uint64_t{1} << Definitions::Timestamp::s_HourShift) | 12;
        Brotocol::TimestampConversion::Write(stream, version, Definitions::Timestamp(timecode));
    }
    stream.Write(true);
    Brotocol::DeviceLandscapeConversion::Write(stream, version, &landscape);
    return stream;
}

// The stream callback is a plain function without a context argument, so its results live in
// globals. They are atomic because the callback runs while the test's thread polls them.
std::atomic<int> g_FramesSeen{0};
std::atomic<int> g_GlovesSeen{0};

void OnStreamCount(uint32_t, const InterHubraStreamInfo* frame)
{
    // Stored before the frame is counted, so that a test which sees the final frame count also
    // sees that frame's glove count.
    g_GlovesSeen.store(static_cast<int>(frame->gloveCount));
    g_FramesSeen.fetch_add(1);
}

class InterHubraFloodingFrames : public InterHubraEdges
{
};

TEST_F(InterHubraFloodingFrames, WriteTheirLinesWithinThePeersLimit)
{
    netDevicePort = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
    ASSERT_NE(netDevicePort, 0);
    ScriptedNetDevice scripted(netDevicePort);
    ASSERT_TRUE(scripted.IsStarted());
    // The counter outlives a single run of the test, and the wait below compares for equality, so
    // a leftover count would break a repeated run.
    g_FramesSeen.store(0);
    // Registered before the component connects, so that no frame can arrive uncounted.
    ASSERT_EQ(InterHubra_RegisterCallbackForInterHubraStream(&OnStreamCount), SdkResult_Success);
    KalvoTest::LogCapture log;
    ASSERT_EQ(InterHubra_Initialize(), SdkResult_Success);
    ASSERT_EQ(InterHubra_Start(), SdkResult_Success);
    ASSERT_EQ(InterHubra_ConnectToNetDevice(LoopbackPeer(netDevicePort)), SdkResult_Success);
    // The scripted device answers only while this call runs on the test's thread.
    // ConnectComponent() would not do here: it waits for an agreed version before anything could
    // have answered.
    ASSERT_TRUE(scripted.WaitForClient());
    ASSERT_TRUE(KalvoTest::WaitUntil([] { return NetDeviceCount() == 1; }));

    Definitions::DeviceLandscape landscape("devices");
    // 40 is tied to the text searched for below, "Glove count of 40", and must stay above the 32
    // named there.
    for (uint32_t id = 1; id <= 40; ++id)
    {
        landscape.AddGlove(MakeLandscapeGlove(id).release());
    }
    constexpr int kFrames = 100;
    constexpr size_t kGloves = 4;
    for (int frame = 1; frame <= kFrames; ++frame)
    {
        ASSERT_TRUE(scripted.Send(FloodingFrame(static_cast<uint32_t>(frame), kGloves, landscape)));
    }
    // Every frame must reach the callback, so limiting the lines must not cost frames; on a
    // time-out the streamed count shows how many came.
    ASSERT_TRUE(KalvoTest::WaitUntil([] { return g_FramesSeen.load() == kFrames; })) << g_FramesSeen.load();
    EXPECT_EQ(g_GlovesSeen.load(), static_cast<int>(kGloves));

    // At most a line a second for each, however many frames (400 gloves with
    // a time-code, 100 landscapes cut); the first is written.
    const size_t timecodeLines = log.Count("To timepoint conversion does not work with the timecode fraction");
    const size_t landscapeLines = log.Count("Glove count of 40 is greater than the max allowed of 32");
    // The upper bound of 5 leaves room for a slow run: at one line a second, lines at 0, 1, 2, 3
    // and 4 seconds still pass. Unlimited logging would give about 400 and 100 lines, far beyond
    // it.
    EXPECT_GE(timecodeLines, 1u);
    EXPECT_LE(timecodeLines, 5u);
    EXPECT_GE(landscapeLines, 1u);
    EXPECT_LE(landscapeLines, 5u);
    // Shut down here to check the result while the scripted device still exists; TearDown calls it
    // again and ignores what it returns.
    EXPECT_EQ(InterHubra_ShutDown(), SdkResult_Success);
}
} // namespace
