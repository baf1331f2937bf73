/*
 * Tests the client side of the link to a net device at three levels: pong bytes given straight to
 * the parser, connectors that are not started and get servers or frames by hand, and started
 * connectors that talk over loopback UDP to a scripted net device. In the loopback tests the
 * device is made first, because making it picks the port and resets the shared g_Script. The test
 * then waits for the negotiation, scripts answers by call name, runs commands, and checks results,
 * connector data, call counts and captured log lines. The scripted answers run on the device's
 * side while the test thread waits, so what both touch is locked or atomic.
 */
#include <algorithm>
#include <array>
#include <chrono>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/InterHubra/Command/InterHubraCommands.h"
#include "HubraLite/InterHubra/Connectors/DiscoveryPong.h"
#include "HubraLite/InterHubra/Connectors/InterHubraConnector.h"
#include "HubraLite/InterHubra/InterHubraSettings.h"
#include "HubraLite/InterHubra/PeerInput.h"
#include "HubraLite/InterHubra/RecordingBudget.h"
#include "linux/PlatformThread.h"
#include "tests/HubraLite/InterHubra/Connectors/ConnectorTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Ports.h"
#include "tests/support/TestSupport.h"

namespace
{
using namespace ConnectorTest;
using Definitions::Timestamp;
using KalvoTest::WaitUntil;

// Nothing checks that the text was understood, so callers pass plain numeric addresses such as
// 10.1.2.9.
Transport::SystemAddress Address(const std::string& text, uint16_t port)
{
    Transport::SystemAddress address;
    address.SetFromText(text, port);
    return address;
}

// Inside this namespace the function hides the type Answer of ConnectorTest, because names brought
// in by the using directive rank as names of the enclosing global namespace. The version 3.1.1 is
// fixed here, and the tests that expect minor 1 and patch 1 of a parsed or found answer depend on
// it.
Brotocol::MatchmakingInfo Answer(const std::string& host)
{
    return Brotocol::MatchmakingInfo(3, 1, 1, host);
}

// Builds a pong as it arrives: the id byte, the ping time in four bytes with the most significant
// first, then the answer. A time of 0x01020304 gives the bytes 1, 2, 3, 4 at indexes 1 to 4, and
// an empty answer gives a packet of exactly five bytes.
std::vector<uint8_t> PongBytes(uint32_t pingTime, const std::vector<uint8_t>& answer)
{
    // Sized once and filled in place.
    std::vector<uint8_t> bytes(5 + answer.size());
    bytes[0] = Transport::PacketId::UnconnectedPong;
    bytes[1] = static_cast<uint8_t>(pingTime >> 24);
    bytes[2] = static_cast<uint8_t>(pingTime >> 16);
    bytes[3] = static_cast<uint8_t>(pingTime >> 8);
    bytes[4] = static_cast<uint8_t>(pingTime);
    // The answer starts at index 5, behind the id and the four time bytes; the vector was sized
    // for it above, so the copy fits exactly.
    std::copy(answer.begin(), answer.end(), bytes.begin() + 5);
    return bytes;
}

// ---- Pong parsing ----

TEST(DiscoveryPongTest, ReadsTheAnswerAndRefusesWhatIsNotOne)
{
    // The valid packet is made with the same WriteData that the scripted device uses for its ping
    // answer, so the parser is tested against the real writer. The bad cases below are mostly this
    // packet with one thing changed.
    Transport::BitStream answer;
    Answer("rig-7").WriteData(answer);
    const std::vector<uint8_t> good = PongBytes(0x01020304, answer.GetBytes());

    // The same object is used for the good read and for the bad ones. It still holds the answer of
    // rig-7 when the first bad case runs, so the later check for no answer shows that a failed
    // read clears an old one.
    DiscoveryPong pong;
    ASSERT_TRUE(ReadDiscoveryPong(good.data(), good.size(), pong));
    EXPECT_EQ(pong.pingTime, 0x01020304u);
    EXPECT_EQ(pong.answer->GetHostName(), "rig-7");
    EXPECT_EQ(pong.answer->GetMinor(), 1);

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> wrongFormat = good;
    // Index 5 is the first byte of the answer, so this leaves the id and the ping time intact and
    // spoils just the format.
    wrongFormat[5] = 2;
    std::vector<uint8_t> wrongId = good;
    wrongId[0] = Transport::PacketId::UnconnectedPing;
    // The short cases stop at successive places: nothing at all, after the id, two bytes into the
    // ping time, and right after the ping time (five bytes). The last one drops the final two
    // bytes of a valid packet, so the header is good and the cut shows only while the host name is
    // read.
    const Case cases[] = {
        {"empty", {}},
        {"id only", {Transport::PacketId::UnconnectedPong}},
        {"ping time cut", {Transport::PacketId::UnconnectedPong, 0, 0}},
        {"no answer", PongBytes(5, {})},
        {"wrong format byte", wrongFormat},
        {"not a pong", wrongId},
        {"host name cut", std::vector<uint8_t>(good.begin(), good.end() - 2)},
    };
    for (const Case& c : cases)
    {
        // For the empty case the size is 0 and data() may be null, so the parser has to look at
        // the size before it reads the first byte.
        EXPECT_FALSE(ReadDiscoveryPong(c.bytes.data(), c.bytes.size(), pong)) << c.what;
        EXPECT_FALSE(pong.answer) << c.what;
    }
}

// ---- Found servers ----

TEST(DiscoveryConnectorTest, SameAddressAndPortReplaceOtherPortAppendsOwnAddressBecomesLoopback)
{
    InterHubraConnector connector("10.1.2.3", Brotocol::s_CompiledVersion, 0);
    connector.AddFoundServer(Address("10.1.2.9", 26985), Answer("first"));
    connector.AddFoundServer(Address("10.1.2.9", 26986), Answer("other-port"));
    // Address and port together identify a record. This one matches the first, so four additions
    // leave three records, and the renewed one keeps index 0 instead of moving to the end.
    connector.AddFoundServer(Address("10.1.2.9", 26985), Answer("renewed"));
    connector.AddFoundServer(Address("10.1.2.3", 26985), Answer("this-machine"));

    const auto found = connector.GetFoundServers();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].GetName(), "renewed");
    EXPECT_EQ(found[0].GetPort(), 26985);
    EXPECT_EQ(found[1].GetName(), "other-port");
    EXPECT_EQ(found[2].GetAddress(), "127.0.0.1");
    EXPECT_EQ(found[2].GetVersion().GetPatch(), 1u);

    // With no own address given there is nothing to compare with, so the same server address stays
    // as it came.
    InterHubraConnector everywhere("", Brotocol::s_CompiledVersion, 0);
    everywhere.AddFoundServer(Address("10.1.2.3", 26985), Answer("kept"));
    EXPECT_EQ(everywhere.GetFoundServers().at(0).GetAddress(), "10.1.2.3");
}

TEST(DiscoveryConnectorTest, RecordsExpireOnlyOnceOlderThan15690Milliseconds)
{
    // Each record gets its time when it is added, so the three may differ slightly in age, the
    // first being the oldest. The two checks below take their reference from opposite ends for
    // this reason.
    InterHubraConnector connector("", Brotocol::s_CompiledVersion, 0);
    connector.AddFoundServer(Address("10.0.0.1", 1), Answer("a"));
    connector.AddFoundServer(Address("10.0.0.2", 1), Answer("b"));
    connector.AddFoundServer(Address("10.0.0.3", 1), Answer("c"));
    auto found = connector.GetFoundServers();
    ASSERT_EQ(found.size(), 3u);
    // The latest record is the youngest: ages are measured from it.
    const auto made = found.back().GetInitializedTime();

    // Counted from the oldest record: its age is exactly 15690 ms and the others are no older. If
    // the limit itself already expired a record, at least the first would be gone.
    connector.TimeoutFoundServers(found.front().GetInitializedTime() + std::chrono::milliseconds(15690));
    EXPECT_EQ(connector.GetFoundServers().size(), 3u) << "an age of 15690 ms stays";

    // Counted from the youngest record, so all three are at least 15691 ms old. Removing them in
    // one call also shows that erasing one record does not make the pass skip its neighbour.
    connector.TimeoutFoundServers(made + std::chrono::milliseconds(15691));
    EXPECT_TRUE(connector.GetFoundServers().empty()) << "all three expire in one pass";
}

TEST(DiscoveryConnectorTest, StoppedConnectorNeitherSearchesNorConnects)
{
    // Without Start there is no transport to send with, so each request has to report false
    // instead of waiting or pretending to have begun.
    InterHubraConnector connector("", Brotocol::s_CompiledVersion, 0);
    EXPECT_FALSE(connector.FindServers());
    EXPECT_FALSE(connector.ConnectToFirst());
    EXPECT_FALSE(connector.Connect("127.0.0.1", 1));
    EXPECT_FALSE(connector.IsConnected());

    // 300 is no valid part of an IPv4 address, so binding fails. A failed Start has to leave the
    // connector as if it had not been started, which the search after it checks.
    InterHubraConnector unbindable("300.1.1.1", Brotocol::s_CompiledVersion, 0);
    EXPECT_FALSE(unbindable.Start());
    EXPECT_FALSE(unbindable.FindServers());
}

TEST(DiscoveryConnectorTest, FindsANetDeviceThroughItsPongAndForgetsNothingEarly)
{
    uint16_t port = 0;
    auto device = MakeScriptedDevice(port, "KALVO-QZT-0042");
    ASSERT_TRUE(device);
    InterHubraConnector connector("", Brotocol::s_CompiledVersion, 0, ConnectorOptions(port));
    ASSERT_TRUE(connector.Start());
    // The connector runs but has found nothing yet, so there is no first server to connect to.
    EXPECT_TRUE(connector.ConnectToFirst() == false);

    ASSERT_TRUE(connector.FindServers());
    ASSERT_TRUE(WaitUntil([&] { return !connector.GetFoundServers().empty(); }));
    const auto found = connector.GetFoundServers();
    // One record is expected however many pongs have arrived, because a further pong from the same
    // address and port replaces the record.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].GetName(), "KALVO-QZT-0042");
    EXPECT_EQ(found[0].GetAddress(), "127.0.0.1");
    EXPECT_EQ(found[0].GetPort(), port);
    EXPECT_EQ(found[0].GetVersion().GetMinor(), 1u);
}

// ---- Clock offset ----

TEST(RecordingClockTest, HalfTheRoundTripAndTheOffsetPutTheStartOnTheLocalClock)
{
    // The fields run from milliseconds up to the year, so the local time is 10:15:30.000 on 3
    // April 2024 and the remote one 10:15:31.050. Of the 100 ms round trip, half is counted as the
    // way there: 31.050 s less 30.000 s less 0.050 s leaves an offset of 1000 ms.
    const Timestamp local = Definitions::TimestampInfo(0, 30, 15, 10, 3, 4, 2024, false).ToTimestamp();
    const Timestamp remote = Definitions::TimestampInfo(50, 31, 15, 10, 3, 4, 2024, false).ToTimestamp();
    const RecordingClockSync sync = ComputeRecordingClockSync(local, remote, 100.0);
    EXPECT_DOUBLE_EQ(sync.halfRoundTripMs, 50.0);
    EXPECT_EQ(sync.timeOffsetMs, 1000);
    EXPECT_EQ(sync.recordingStartTime, local);
    // Shifting takes off the clock offset alone, not the travel time: 31.050 s less 1000 ms is
    // 30.050 s.
    EXPECT_EQ(ShiftToLocalClock(remote, 1000),
              Definitions::TimestampInfo(50, 30, 15, 10, 3, 4, 2024, false).ToTimestamp());
}

// ---- Frames ----

std::unique_ptr<Brotocol::InterHubraStreamMessage> Frame(uint32_t id, Timestamp time = Timestamp::DateTimeUTCNow())
{
    // The default time is evaluated anew at each call, so frames made one after the other carry
    // their own current times.
    return std::make_unique<Brotocol::InterHubraStreamMessage>(id, time);
}

TEST(ConnectionConnectorTest, FramesAreTaggedWithTheNetIdAndTheHistoryKeeps120)
{
    // This constructor takes the net device id, here 3, which is what the frames are tagged with.
    // Frames are handed to the handler directly on this thread, with a context that has neither
    // peer nor packet, so no device is needed.
    InterHubraConnector connector(Brotocol::s_CompiledVersion, 3);
    CountingSink sink;
    connector.SetStreamSink(&sink);

    auto tagged = Frame(1);
    // The landscape is made with an id of its own and devices that were not given net device id 3,
    // so the checks below see what the connector wrote and not what the test put in.
    tagged->m_DeviceLandscape = std::make_unique<Definitions::DeviceLandscape>("Devices");
    tagged->m_DeviceLandscape->AddGlove(new Definitions::GloveLandscapeData());
    tagged->m_DeviceLandscape->AddDongle(new Definitions::DongleLandscapeData(
        8, Definitions::DeviceClassType::Dongle, Definitions::DeviceFamilyType::Unknown, false, Definitions::Version(),
        Definitions::Version(), Timestamp(), 0, Definitions::DeviceUpdateStatus::None, Timestamp(), 0, 0));
    connector.OnInterHubraStreamMessage(tagged.get(), Context(nullptr, nullptr));
    // The id is replaced, not extended: one landscape per net device needs an id that differs
    // between net devices, and the number at the end is the net device id.
    EXPECT_EQ(tagged->m_DeviceLandscape->GetID(), "InterHubrasDevices_3");
    for (const auto& glove : tagged->m_DeviceLandscape->GetGloves())
    {
        EXPECT_EQ(glove.second->GetNetDeviceID(), 3u);
    }
    for (const auto& dongle : tagged->m_DeviceLandscape->GetDongles())
    {
        EXPECT_EQ(dongle.second->GetNetDeviceID(), 3u);
    }
    EXPECT_EQ(sink.lastNetID, 3u);

    // Frame 1 went in above, so these 120 make 121 in all. The history keeps 120, which pushes out
    // frame 1 and leaves 2 at the front and 121 at the back.
    for (uint32_t id = 2; id <= 121; ++id)
    {
        auto frame = Frame(id);
        connector.OnInterHubraStreamMessage(frame.get(), Context(nullptr, nullptr));
    }
    ConnectorData& data = *connector.GetConnectorData();
    // The history belongs to the connector's data and is guarded by its mutex; hold it for as long
    // as the list or its frames are read.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(data.m_Mutex);
    ASSERT_EQ(data.m_History.size(), 120u);
    EXPECT_EQ(data.m_History.front()->m_FrameID, 2u);
    EXPECT_EQ(data.m_History.back()->m_FrameID, 121u);
    // The sink gets each frame at once, so the limit of the history does not reduce its count.
    EXPECT_EQ(sink.frames, 121);
}

TEST(ConnectionConnectorTest, TimeStampsThatAreNoCalendarTimeBecomeTheReceiptTimeWithOneLineAMinute)
{
    InterHubraConnector connector(Brotocol::s_CompiledVersion, 3);
    connector.SetConnectorName("bench-host");
    using Info = Definitions::TimestampInfo;
    // 29 February 2024, 10:15:30.250. A leap day is used as the good time so that the same day in
    // 2023, further down, shows that the leap year rule is applied.
    const Timestamp calendar = Info(250, 30, 15, 10, 29, 2, 2024, false).ToTimestamp();
    struct Case
    {
        const char* name;
        Timestamp time;
        bool kept;
    };
    // Each bad row breaks one rule of the calendar, or lies just outside the accepted years: the
    // last day of 1969 and the first of 2101. The timecode row is the good time with the timecode
    // bit set, so that bit alone makes it refused.
    const std::vector<Case> cases = {
        {"a calendar time", calendar, true},
        {"a timecode", Timestamp(calendar.GetTime() | Timestamp::s_TimecodeBit), false},
        {"month 13", Info(0, 0, 0, 0, 1, 13, 2024, false).ToTimestamp(), false},
        {"month 0", Info(0, 0, 0, 0, 1, 0, 2024, false).ToTimestamp(), false},
        {"day 0", Info(0, 0, 0, 0, 0, 4, 2024, false).ToTimestamp(), false},
        {"30 February", Info(0, 0, 0, 0, 30, 2, 2024, false).ToTimestamp(), false},
        {"29 February of a common year", Info(0, 0, 0, 0, 29, 2, 2023, false).ToTimestamp(), false},
        {"hour 24", Info(0, 0, 0, 24, 1, 4, 2024, false).ToTimestamp(), false},
        {"year 1969", Info(0, 0, 0, 0, 31, 12, 1969, false).ToTimestamp(), false},
        {"year 2101", Info(0, 0, 0, 0, 1, 1, 2101, false).ToTimestamp(), false},
        {"all ones", Timestamp(~uint64_t{0}), false},
        {"unset", Timestamp(), false},
    };
    KalvoTest::LogCapture log;
    uint32_t id = 0;
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        auto frame = Frame(++id, entry.time);
        // The time of receipt is not known exactly, so it is enclosed: a replaced stamp has to lie
        // between the clock readings just before and just after the call.
        const Timestamp before = Timestamp::DateTimeUTCNow();
        connector.OnInterHubraStreamMessage(frame.get(), Context(nullptr, nullptr));
        const Timestamp after = Timestamp::DateTimeUTCNow();
        if (entry.kept)
        {
            EXPECT_EQ(frame->m_Timestamp, entry.time);
        }
        else
        {
            EXPECT_GE(frame->m_Timestamp, before);
            EXPECT_LE(frame->m_Timestamp, after);
        }
    }
    // Eleven of the twelve frames have a bad time, and they arrive well within a minute, so the
    // first writes the line and the other ten are held back. The line names the peer by the
    // connector name set at the top.
    EXPECT_EQ(log.Count("no calendar time"), 1u) << "one line a minute for the peer";
    EXPECT_EQ(log.Count("'bench-host'"), 1u);
}

TEST(PeerTimeCheckTest, WarnsAtMostOnceAMinuteForEachPeer)
{
    const Timestamp timecode(Timestamp::s_TimecodeBit | 5);
    // The check takes the current time as an argument, so the test moves the clock itself and
    // needs no waiting. Each offset below is counted from this moment.
    const auto start = std::chrono::steady_clock::time_point(std::chrono::hours(2));
    PeerTimeCheck first;
    PeerTimeCheck second;
    KalvoTest::LogCapture log;
    const auto lines = [&] { return log.Count("no calendar time"); };
    first.Checked(timecode, start, [] { return std::string("first"); });
    // 59 s after the first line is still within the minute, so nothing is added; the call at 60 s
    // further down is the first that may write again.
    first.Checked(timecode, start + std::chrono::seconds(59), [] { return std::string("first"); });
    EXPECT_EQ(lines(), 1u);
    second.Checked(timecode, start + std::chrono::seconds(1), [] { return std::string("second"); });
    EXPECT_EQ(lines(), 2u) << "another peer has a minute of its own";
    // Whether or not a line is written, the caller gets back a usable time; here both are checked
    // in one call, as the third line also appears.
    EXPECT_TRUE(IsPlausibleCalendarTime(first.Checked(timecode, start + std::chrono::seconds(60),
                                                      [] { return std::string("first"); })));
    EXPECT_EQ(lines(), 3u);
}

TEST(ConnectionConnectorTest, ARecordingIsCappedByBytesWithOneWarning)
{
    InterHubraConnector connector(Brotocol::s_CompiledVersion, 3);
    const auto frameWithGlove = [](uint32_t id) {
        auto frame = Frame(id);
        frame->m_Gloves.push_back(std::make_unique<Definitions::Glove>(
            Definitions::GloveInfo(id, Definitions::Side::Left, Definitions::DeviceFamilyType::Tarvi2),
            new Definitions::TarviGloveRaw()));
        return frame;
    };
    // The size is measured on a frame built like the ones sent below, so the test holds when the
    // size of the glove data changes.
    const size_t bytes = ApproximateFrameBytes(*frameWithGlove(1));
    ConnectorData& data = *connector.GetConnectorData();
    {
        // The recording is switched on by hand, as no net device is there to start one. The start
        // time in 2020 lies before the stamps of the frames, so none of them is left out as too
        // old.
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(data.m_Mutex);
        data.m_IsRecording = true;
        data.m_RecordingStartTime = Definitions::TimestampInfo(0, 0, 0, 0, 1, 1, 2020, false).ToTimestamp();
        // Room for three and a half frames: the third still fits, the fourth would go over. Of the
        // ten frames three are kept and seven dropped.
        data.m_RecordingBudget.SetMaxBytes(3 * bytes + bytes / 2);
    }
    EXPECT_EQ(data.m_RecordingBudget.GetMaxBytes(), 3 * bytes + bytes / 2);
    KalvoTest::LogCapture log;
    for (uint32_t id = 1; id <= 10; ++id)
    {
        auto frame = frameWithGlove(id);
        connector.OnInterHubraStreamMessage(frame.get(), Context(nullptr, nullptr));
    }
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(data.m_Mutex);
        ASSERT_EQ(data.m_RecordedFrames.size(), 3u);
        EXPECT_EQ(data.m_RecordedFrames.back()->m_FrameID, 3u);
        // The last id stays at that of the last frame kept. If it moved on to 10, the stop would
        // treat frames 4 to 10 as lost on the network and fetch them, past the limit.
        EXPECT_EQ(data.m_LastFrameID, 3u) << "frames left out are not counted as missing";
        EXPECT_EQ(data.m_RecordingBudget.GetDropped(), 7u);
        EXPECT_EQ(log.Count("The recording was cut"), 0u) << "the line comes with the recording's end";
        // Reporting writes the line and returns the count. It is called here in place of the
        // recording's end, which is why the log was still without the line just before.
        EXPECT_EQ(data.m_RecordingBudget.ReportDropped(), 7u);
    }
    EXPECT_EQ(log.Count("7 frames were not recorded"), 1u);
    EXPECT_EQ(log.Count("\"clientRecordingLimitMiB\""), 1u);
}

TEST(ConnectorRecordingLimitsTest, TheDefaultBoundIsOneGiBOfMemory)
{
    // Checked on data made alone and on data made by a connector, so a constructor of the
    // connector that set another bound would show.
    const ConnectorData data(1);
    EXPECT_EQ(data.m_RecordingBudget.GetMaxBytes(), size_t{1024} * 1024 * 1024);
    InterHubraConnector connector(Brotocol::s_CompiledVersion, 3);
    EXPECT_EQ(connector.GetConnectorData()->m_RecordingBudget.GetMaxBytes(), size_t{1024} * 1024 * 1024);
}

TEST(DiscoveryConnectorTest, APeersHostNameIsCutToPrintableCharactersBeforeLogsAndRecords)
{
    // Five characters are not printable: escape, carriage return, line feed, 0x7F and 0x01. The
    // long tail makes the name exceed the maximum, so both removing and cutting are tested.
    const std::string hostile = std::string("evil\x1b[2J\r\nhost\x7f\x01") + std::string(200, 'x');
    // Without the five characters the beginning is evil[2Jhost, 11 characters long, so the tail
    // fills the maximum less 11. Characters are removed before the length is counted; the other
    // order would give a shorter name.
    const std::string printable = "evil[2Jhost" + std::string(s_MaxPeerNameLength - 11, 'x');
    uint16_t port = 0;
    auto device = MakeScriptedDevice(port, hostile);
    ASSERT_TRUE(device);
    // Capturing begins before the connector starts, so the check of the lines below also covers
    // what is logged while it starts and searches.
    KalvoTest::LogCapture log;
    InterHubraConnector connector("", Brotocol::s_CompiledVersion, 0, ConnectorOptions(port));
    ASSERT_TRUE(connector.Start());
    ASSERT_TRUE(connector.FindServers());
    ASSERT_TRUE(WaitUntil([&] { return !connector.GetFoundServers().empty(); }));
    EXPECT_EQ(connector.GetFoundServers()[0].GetName(), printable);
    ASSERT_TRUE(log.Contains("Got pong from " + printable + "("));
    for (const auto& line : log.Lines())
    {
        for (const char character : line.text)
        {
            // The range from 0x20 to 0x7E is printable ASCII. A line break carried over from the
            // name would fail here too, as it lies below 0x20.
            ASSERT_TRUE(character >= 0x20 && character <= 0x7E) << line.text;
        }
    }

    // A name can also be set directly, without a pong. That way has to apply the same cut, so a
    // connector that is not started is enough to check it.
    InterHubraConnector connection(Brotocol::s_CompiledVersion, 1);
    connection.SetConnectorName(hostile);
    EXPECT_EQ(connection.GetConnectorData()->GetName(), printable);
    EXPECT_EQ(PrintablePeerName("KALVO-QZT-0042"), "KALVO-QZT-0042");
}

// ---- Against a net device on loopback ----

class ConnectorLoopbackTest : public ::testing::Test
{
protected:
    // Makes the device, then the connector, as the connector's options need the port the device
    // was given. True means that the attempt to connect has begun, not that it is done: call
    // Negotiated before making calls. The connector has net device id 1, the id the commands in
    // these tests carry first.
    bool Open(double acknowledgementTimeout = 5.0, BrotocolVersion deviceVersion = Brotocol::s_CompiledVersion,
              const std::string& password = "", double responseTimeout = InterHubraPeer::s_ResponseTimeout)
    {
        device = MakeScriptedDevice(port, "bench-host", deviceVersion);
        if (!device)
        {
            return false;
        }
        InterHubraPeerOptions options = ConnectorOptions(port, acknowledgementTimeout, responseTimeout);
        // The password is touched only when one is given, so otherwise the one from the default
        // options stays in force.
        if (!password.empty())
        {
            options.transport.password = password;
        }
        connector = std::make_unique<InterHubraConnector>(Brotocol::s_CompiledVersion, 1, options);
        connector->SetStreamSink(&sink);
        return connector->Start() && connector->Connect("127.0.0.1", port);
    }
    // Polls until the connector knows the agreed version, and is false if WaitUntil gives up. It
    // speaks for the client side alone; a test that sends from the device also waits for
    // NegotiatedClients.
    bool Negotiated()
    {
        Brotocol::BrotocolVersion version;
        return WaitUntil([&] { return connector->GetNegotiatedVersion(version, {}); });
    }
    CommandResult Run(const std::shared_ptr<ICommand>& command)
    {
        // The 20 s are an upper limit so that a hanging command fails the test. They lie well
        // above the 5 s acknowledgement timeout, so a refused call ends by its own timeout first.
        return connector->EnqueueAndWaitForCommand(command, 20.0f);
    }

    void TearDown() override
    {
        // The order matters. The connector goes while the device is still there, and the device's
        // destructor stops its network thread. Only then is the script cleared, as that thread
        // uses g_Script and the device pointer in it on its passes.
        connector.reset();
        device.reset();
        g_Script.Reset(nullptr);
    }

    uint16_t port = 0;
    std::unique_ptr<ScriptedNetDevice> device;
    std::unique_ptr<InterHubraConnector> connector;
    // The connector is given a pointer to this sink. As the last member the sink would be
    // destroyed first, which is in order because TearDown has already destroyed the connector by
    // then.
    CountingSink sink;
};

TEST_F(ConnectorLoopbackTest, ConnectsNegotiatesAndDescribesTheNetDevice)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Negotiated());
    BrotocolVersion version;
    ASSERT_TRUE(connector->GetNegotiatedVersion(version, {}));
    EXPECT_EQ(version, Brotocol::s_CompiledVersion);
    EXPECT_TRUE(connector->IsConnected());
    // The connection was made by address, without a search, so no pong has supplied a name; it is
    // set by hand for the peer info to show.
    connector->SetConnectorName("bench-host");
    const auto info = connector->GetPeerInfo();
    EXPECT_EQ(info.GetName(), "bench-host");
    EXPECT_EQ(info.GetAddress(), "127.0.0.1");
    EXPECT_EQ(info.GetPort(), port);
    EXPECT_EQ(info.GetVersion().GetPatch(), 1u);
    // The argument false leaves out the port, so the text is the bare address.
    EXPECT_EQ(connector->GetConnectionAddress().ToString(false), "127.0.0.1");
}

// A net device that refuses the connection: the refusal is logged, and as no
// connection ended the timed-out flag stays clear; the attempt is over all
// the same (refused), so the service drops the connector and a later connect
// tries again.
TEST_F(ConnectorLoopbackTest, ARefusalByTheNetDeviceIsLoggedAndLeavesTheTimedOutFlagClear)
{
    struct Case
    {
        const char* name;
        std::string password;
        unsigned short room;
        const char* line;
    };
    // Each row gives one reason to refuse: the first has the wrong password but plenty of room,
    // the second the usual password but room for nobody. Otherwise one refusal could hide the
    // other.
    const std::vector<Case> cases = {
        {"a wrong password", "not-the-password", InterHubraPeer::s_MaxConnections, "Client| ID_INVALID_PASSWORD"},
        {"no room for another client", "", 0, "Client| ID_NO_FREE_INCOMING_CONNECTIONS"},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        device = MakeScriptedDevice(port);
        ASSERT_TRUE(device);
        // The room is set before the connector exists, so no connection can slip in under the
        // earlier limit.
        device->GetTransportPeer()->SetMaximumIncomingConnections(entry.room);
        InterHubraPeerOptions options = ConnectorOptions(port);
        if (!entry.password.empty())
        {
            options.transport.password = entry.password;
        }
        // The log is captured before Connect, since on loopback the refusal can arrive almost at
        // once.
        KalvoTest::LogCapture log;
        connector = std::make_unique<InterHubraConnector>(Brotocol::s_CompiledVersion, 1, options);
        ASSERT_TRUE(connector->Start());
        ASSERT_TRUE(connector->Connect("127.0.0.1", port));
        ASSERT_TRUE(WaitUntil([&] { return log.Contains(entry.line); }));
        EXPECT_TRUE(connector->WasRefused());
        EXPECT_FALSE(connector->IsTimedOut());
        EXPECT_FALSE(connector->IsConnected());
        // A refused attempt no longer counts as a connection to that address. If it did, a later
        // request for the same address would seem to be served already.
        EXPECT_FALSE(connector->IsConnectionTo("127.0.0.1", port));
        // Both are taken down within the loop so that the next row starts with a new port and a
        // connector that has not been refused.
        connector.reset();
        device.reset();
    }
}

// A connection is one to its address while it is being made: here nothing
// answers at the port, so it stays being made (on loopback a net device's
// refusal could come before the question).
TEST_F(ConnectorLoopbackTest, AConnectionBeingMadeIsOneToItsAddress)
{
    // The port is free and nothing is opened on it; 0 would mean that none was found.
    const uint16_t silentPort = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
    ASSERT_NE(silentPort, 0);
    connector = std::make_unique<InterHubraConnector>(Brotocol::s_CompiledVersion, 1, ConnectorOptions(silentPort));
    ASSERT_TRUE(connector->Start());
    ASSERT_TRUE(connector->Connect("127.0.0.1", silentPort));
    EXPECT_TRUE(connector->IsConnectionTo("127.0.0.1", silentPort));
    // The address alone is not enough for a match, the port counts too. The cast is needed because
    // adding 1 turns the value into an int.
    EXPECT_FALSE(connector->IsConnectionTo("127.0.0.1", static_cast<uint16_t>(silentPort + 1)));
    EXPECT_FALSE(connector->IsConnected());
}

TEST_F(ConnectorLoopbackTest, RemoteCallsFinishTheirCommandsFromTheAnswer)
{
    // The short acknowledgement timeout is for the last command, which the device refuses: its
    // failure comes after 0.5 s instead of 5 s.
    ASSERT_TRUE(Open(0.5));
    ASSERT_TRUE(Negotiated());
    // The device says yes to glove 5 and no to glove 6. The cast relies on this call being made
    // with PairArgs, which holds for a connector that negotiated the current version.
    g_Script.Set("PairGloveToDongle", [](const BrotoMessage& arguments) -> std::unique_ptr<BrotoMessage> {
        return std::make_unique<Brotocol::RPCBool>(static_cast<const Brotocol::PairArgs&>(arguments).m_GloveID == 5);
    });
    // Zero steps is a well-formed answer of the right type, yet the command below fails on it, as
    // a calibration without steps cannot be run.
    g_Script.Set("GloveCalibrationGetNumberOfSteps", [](const BrotoMessage&) -> std::unique_ptr<BrotoMessage> {
        return std::make_unique<Brotocol::RPCInt>(0);
    });
    g_Script.Set("FirmwareUpdate", [](const BrotoMessage&) -> std::unique_ptr<BrotoMessage> {
        return std::make_unique<Brotocol::CommandResponse>(true, "updated");
    });
    // A message of the wrong type on purpose: a bool where step data is expected. The connector
    // has to check the type before it reads the answer as step data.
    g_Script.Set("GloveCalibrationGetStepData", [](const BrotoMessage&) -> std::unique_ptr<BrotoMessage> {
        return std::make_unique<Brotocol::RPCBool>(true);
    });

    KalvoTest::LogCapture log;
    EXPECT_EQ(Run(std::make_shared<Command::Pair>(1, 5, 9)), CommandResult::Succeeded);
    // The call itself works, and the false in the answer becomes the command's failure. This
    // differs from a call that could not be made, which would log the line looked for next.
    EXPECT_EQ(Run(std::make_shared<Command::Pair>(1, 6, 9)), CommandResult::Failed);
    EXPECT_FALSE(log.Contains("assuming an error occurred")) << "a false answer is no error";

    auto steps = std::make_shared<Command::GloveCalibrationGetNumberOfSteps>(1, 5);
    EXPECT_EQ(Run(steps), CommandResult::Failed);
    EXPECT_EQ(steps->GetNumberOfSteps(), 0u);

    auto update = std::make_shared<Command::FirmwareUpdate>(1, 77, false);
    EXPECT_EQ(Run(update), CommandResult::Succeeded);
    EXPECT_EQ(update->GetMessageResponse(), "updated");

    EXPECT_EQ(Run(std::make_shared<Command::GloveCalibrationGetStepData>(1, 5, 0)), CommandResult::Failed);
    EXPECT_TRUE(log.Contains("Returned type is not glove calibration step data"));

    // No script for unpairing: the net device refuses, no acknowledgement comes.
    EXPECT_EQ(Run(std::make_shared<Command::Unpair>(1, 5)), CommandResult::Failed);
    EXPECT_TRUE(log.Contains("Could not call unpair rpc function, assuming an error occurred."));
    EXPECT_EQ(g_Script.Calls("PairGloveToDongle"), 2);
}

TEST_F(ConnectorLoopbackTest, CallIdsCountFromOneAndTheTablesTakeEachEntryOnce)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Negotiated());
    // Ids start at 1, so before the first call neither table may hold anything for that id.
    EXPECT_FALSE(connector->GetAcknowledgement(1));
    EXPECT_EQ(connector->GetResponse(1), nullptr);
    // Calls made from the test thread while the network thread idles: the
    // ids still come from the one counter.
    Brotocol::RPCUInt arguments(5);
    uint32_t first = 0;
    uint32_t second = 0;
    // There is no script for this name, so the device refuses both calls, and still both return
    // true. The result says that the call was sent; acknowledgement and answer are looked up
    // afterwards by the id handed back.
    ASSERT_TRUE(connector->CallRPCFunction("UnpairGlove", arguments, first));
    ASSERT_TRUE(connector->CallRPCFunction("UnpairGlove", arguments, second));
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
}

TEST_F(ConnectorLoopbackTest, HapticsGoAsASignal)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Negotiated());
    // A signal has no answer, so the command succeeds once it is sent. That it arrived has to be
    // waited for separately, on the counter the device raises.
    EXPECT_EQ(Run(std::make_shared<Command::SetHaptics>(1, 5, std::array<float, 5>{1, 0, 0, 0, 0.5f})),
              CommandResult::Succeeded);
    EXPECT_TRUE(WaitUntil([] { return g_Script.signals.load() == 1; }));
}

TEST_F(ConnectorLoopbackTest, AnOlderNetDeviceIsCalledBlockingWithTheGloveIdOnly)
{
    // A device of version 2.4.0 makes the connector choose the older form of the call: the name
    // PairGlove, answered in the same exchange.
    ASSERT_TRUE(Open(5.0, Brotocol::Versions::s_2_4_0));
    ASSERT_TRUE(Negotiated());
    g_Script.Set("PairGlove", [](const BrotoMessage& arguments) -> std::unique_ptr<BrotoMessage> {
        // The type is tested first, so the cast is reached only for an RPCUInt. With any other
        // argument, or another value than 5, the answer is false and the command below fails.
        return std::make_unique<Brotocol::RPCBool>(arguments.GetType() == Brotocol::BrotoMessageType::RPCUInt &&
                                                   static_cast<const Brotocol::RPCUInt&>(arguments).m_Value == 5);
    });
    EXPECT_EQ(Run(std::make_shared<Command::Pair>(1, 5, 9)), CommandResult::Succeeded);
    EXPECT_EQ(g_Script.Calls("PairGlove"), 1);
    // The scripted device also serves the newer name, so a count of zero shows that the connector
    // did not try it, and not that it was unavailable.
    EXPECT_EQ(g_Script.Calls("PairGloveToDongle"), 0);
}

// A call to an older net device runs on a thread of its own: whatever the
// start of that thread meets, the call fails with one line and the process
// goes on; the next call, with threads to be had, is carried out.
TEST_F(ConnectorLoopbackTest, AnOlderNetDevicesCallWhoseThreadCannotStartFailsWithOneLineAndTheNextWorks)
{
    using KalvoSDK::PlatformSpecific::ThreadStartRefusal;
    // Kept until the test ends, so that an assertion that leaves the test early does not carry
    // refused thread starts over to the tests that follow.
    const KalvoTest::ThreadStartsAllowedAtEnd allowed;
    ASSERT_TRUE(Open(5.0, Brotocol::Versions::s_2_4_0));
    ASSERT_TRUE(Negotiated());
    g_Script.Set("PairGlove", [](const BrotoMessage&) -> std::unique_ptr<BrotoMessage> {
        return std::make_unique<Brotocol::RPCBool>(true);
    });
    const struct
    {
        ThreadStartRefusal refusal;
        const char* reason;
    } cases[] = {
        {ThreadStartRefusal::SystemError, "thread start refused"},
        {ThreadStartRefusal::OutOfMemory, "std::bad_alloc"},
        {ThreadStartRefusal::Other, "unknown failure"},
    };
    int calls = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.reason);
        KalvoTest::LogCapture log;
        // The refusal begins after Open, which needs threads itself, and is lifted straight after
        // the one command, before anything is checked.
        KalvoTest::RefuseThreadStarts(c.refusal);
        const CommandResult refused = Run(std::make_shared<Command::Pair>(1, 5, 9));
        KalvoTest::AllowThreadStarts();
        EXPECT_EQ(refused, CommandResult::Failed);
        EXPECT_EQ(log.Count(std::string("CallRPCFunction - Client| The call thread could not be started: ") + c.reason,
                            3),
                  1u);
        EXPECT_EQ(log.Count("", 3), 1u);
        // The count is unchanged, so the refused call did not reach the device. The script is not
        // reset between the rows, so the counter runs on and goes up by one per row, with the
        // second command.
        EXPECT_EQ(g_Script.Calls("PairGlove"), calls);
        EXPECT_EQ(Run(std::make_shared<Command::Pair>(1, 5, 9)), CommandResult::Succeeded);
        EXPECT_EQ(g_Script.Calls("PairGlove"), ++calls);
    }
}

TEST_F(ConnectorLoopbackTest, StreamFramesArriveWithTheNetId)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Negotiated());
    // The two ends finish the negotiation at different moments. Sending waits until the device,
    // too, counts the client.
    ASSERT_TRUE(WaitUntil([&] { return device->NegotiatedClients() == 1; }));
    Brotocol::InterHubraStreamMessage frame(42, Timestamp::DateTimeUTCNow());
    ASSERT_TRUE(device->SendTo(frame, connector->GetGuid()));
    ASSERT_TRUE(WaitUntil([&] { return sink.Frames() == 1; }));
    // The frame itself carries no net device id; the 1 is the connector's own, given to it in
    // Open.
    EXPECT_EQ(sink.lastNetID, 1u);
    EXPECT_EQ(sink.lastFrameID, 42u);
}

// The net device's recording: a start time, the frames it recorded, a stop.
void ScriptRecording(std::map<uint32_t, Timestamp> recorded)
{
    // The answers are made when the calls arrive, so start and stop carry the device's time at
    // that moment. A test that needs another stop time sets its own answer afterwards.
    g_Script.Set("StartInterHubraRecording", [](const BrotoMessage&) -> std::unique_ptr<BrotoMessage> {
        return std::make_unique<Brotocol::ResultStartInterHubraRecording>(Timestamp::DateTimeUTCNow());
    });
    g_Script.Set("StopInterHubraRecording", [](const BrotoMessage&) -> std::unique_ptr<BrotoMessage> {
        return std::make_unique<Brotocol::ResultStopInterHubraRecording>(Timestamp::DateTimeUTCNow());
    });
    // The map is captured by value because the answer stays in g_Script and runs on the device's
    // side long after this function has returned.
    g_Script.Set("GetInterHubraRecordedFrame",
                 [recorded](const BrotoMessage& arguments) -> std::unique_ptr<BrotoMessage> {
                     const uint32_t id = static_cast<const Brotocol::GetInterHubraRecordedFrame&>(arguments).m_FrameID;
                     const auto frame = recorded.find(id);
                     if (frame == recorded.end())
                     {
                         // An RPCError is how the device says that it does not have the frame. The
                         // connector tells this apart from an answer of another type, which counts
                         // as a fetch not answered.
                         return std::make_unique<Brotocol::RPCError>("no such frame");
                     }
                     return std::make_unique<Brotocol::InterHubraStreamMessage>(id, frame->second);
                 });
}

size_t RecordedCount(InterHubraConnector& connector)
{
    // The network side adds frames while a test polls this count, so the size is read under the
    // data's mutex.
    ConnectorData& data = *connector.GetConnectorData();
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(data.m_Mutex);
    return data.m_RecordedFrames.size();
}

// Starts a recording (the net device scripted to hold no frames of its own)
// and streams frames of the ids, stamped 5 s from now, until all are recorded.
::testing::AssertionResult RecordFrames(ScriptedNetDevice& device, InterHubraConnector& connector,
                                        const std::vector<uint32_t>& ids)
{
    if (!WaitUntil([&] { return device.NegotiatedClients() == 1; }))
    {
        return ::testing::AssertionFailure() << "the net device has no client";
    }
    // This sets the answers for start, stop and fetch, replacing any set before. A test that wants
    // its own stop or fetch answer has to set it after RecordFrames. A name set silent beforehand
    // stays silent, since the device looks at that first.
    ScriptRecording({});
    const auto start = std::make_shared<Command::StartInterHubraRecording>(Timestamp::DateTimeUTCNow());
    if (connector.EnqueueAndWaitForCommand(start, 20.0f) != CommandResult::Succeeded)
    {
        return ::testing::AssertionFailure() << "the recording did not start";
    }
    // Frames from before the recording's start are not recorded. Five seconds ahead leaves no
    // doubt, and it also puts the frames after a stop made right away, so such a stop looks for no
    // further frames at the end.
    const Timestamp later =
        Definitions::TimestampInfo(Timestamp::DateTimeUTCNow().ToUTCTimePoint() + std::chrono::seconds(5))
            .ToTimestamp();
    for (const uint32_t id : ids)
    {
        if (!device.SendTo(Brotocol::InterHubraStreamMessage(id, later), connector.GetGuid()))
        {
            return ::testing::AssertionFailure() << "frame " << id << " was not sent";
        }
    }
    // The number has to match exactly. Where a test records several times with one connector, this
    // also relies on a new recording beginning without the frames of the last.
    if (!WaitUntil([&] { return RecordedCount(connector) == ids.size(); }))
    {
        return ::testing::AssertionFailure() << "the frames were not recorded";
    }
    return ::testing::AssertionSuccess();
}

TEST_F(ConnectorLoopbackTest, ARecordingFetchesTheFramesItMissedAndHandsThemOutInOrder)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Negotiated());
    ASSERT_TRUE(WaitUntil([&] { return device->NegotiatedClients() == 1; }));
    const auto later = [] {
        return Definitions::TimestampInfo(Timestamp::DateTimeUTCNow().ToUTCTimePoint() + std::chrono::seconds(5))
            .ToTimestamp();
    };
    // An old frame in the history is dropped at the start.
    Brotocol::InterHubraStreamMessage old(3, Definitions::TimestampInfo(1, 1, 1, 1, 1, 1, 2020, false).ToTimestamp());
    ASSERT_TRUE(device->SendTo(old, connector->GetGuid()));
    ASSERT_TRUE(WaitUntil([&] { return sink.Frames() == 1; }));

    // Of the two frames that will be missing, 12 and 13, the device holds just 12.
    ScriptRecording({{12, later()}});
    ASSERT_EQ(Run(std::make_shared<Command::StartInterHubraRecording>(Timestamp::DateTimeUTCNow())),
              CommandResult::Succeeded);
    EXPECT_TRUE(connector->GetConnectorData()->IsRecording());
    // The frame from 2020 was in the history when the recording started, and zero shows that it
    // was not taken over.
    EXPECT_EQ(RecordedCount(*connector), 0u);

    // The ids leave a gap of two: 12 and 13 do not arrive.
    for (uint32_t id : {10u, 11u, 14u})
    {
        ASSERT_TRUE(device->SendTo(Brotocol::InterHubraStreamMessage(id, later()), connector->GetGuid()));
    }
    ASSERT_TRUE(WaitUntil([&] { return RecordedCount(*connector) == 3; }));
    EXPECT_TRUE(connector->HasRecordedData());

    auto next = std::make_shared<Command::GetNextInterHubraRecordingFrame>(1);
    EXPECT_EQ(Run(next), CommandResult::Failed) << "no frames while recording";

    KalvoTest::LogCapture log;
    ASSERT_EQ(Run(std::make_shared<Command::StopInterHubraRecording>(Timestamp::DateTimeUTCNow())),
              CommandResult::Succeeded);
    EXPECT_TRUE(log.Contains("Starting frame syncing, trying to fetch [2] frames"));
    EXPECT_TRUE(log.Contains("Returned type is not interhubra stream message")) << "frame 13 is gone";
    // One fetch for 12 and one for 13. Frame 14 is stamped later than the device's stop, so
    // nothing beyond it is asked for, which would raise this count.
    EXPECT_EQ(g_Script.Calls("GetInterHubraRecordedFrame"), 2);
    // The frame the net device no longer had leaves the recording cut.
    EXPECT_EQ(connector->GetConnectorData()->GetSyncedMissingFrames(), 1u);
    EXPECT_EQ(log.Count("Client| The recording was cut: net device 1's recording lacks 1 frames: 1 frames missed on "
                        "the network were no longer kept by the net device"),
              1u);

    const TakenRecording taken = TakeRecording([this](const auto& command) { return Run(command); });
    ASSERT_TRUE(taken.ended);
    // Frame 12 was fetched after 14 had arrived and still comes out in its place, so the fetched
    // frames are sorted in and not appended.
    EXPECT_EQ(taken.Ids(), (std::vector<uint32_t>{10, 11, 12, 14}));
    EXPECT_EQ(taken.cutFrames, taken.frames.size()) << "every frame says the recording was cut";
    EXPECT_FALSE(connector->HasRecordedData());
    // A recording is handed out once; after its last frame there is nothing to take, and the
    // command fails instead of beginning again.
    EXPECT_EQ(Run(std::make_shared<Command::GetNextInterHubraRecordingFrame>(1)), CommandResult::Failed);
    EXPECT_TRUE(log.Contains("No synced frames left to get"));
}

TEST_F(ConnectorLoopbackTest, AFailedStartLeavesTheConnectorIdle)
{
    // No answer is scripted for the start, so the device refuses it and no acknowledgement comes.
    // The 0.3 s keep the wait for it short.
    ASSERT_TRUE(Open(0.3));
    ASSERT_TRUE(Negotiated());
    KalvoTest::LogCapture log;
    EXPECT_EQ(Run(std::make_shared<Command::StartInterHubraRecording>(Timestamp::DateTimeUTCNow())),
              CommandResult::Failed);
    EXPECT_TRUE(log.Contains("Could not call start recording rpc function, assuming an error occurred."));
    EXPECT_FALSE(connector->GetConnectorData()->IsRecording());
}

TEST_F(ConnectorLoopbackTest, AnImpossibleStartTimeIsRefusedAndAnImpossibleAnswerTimeIsTheReceiptTime)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Negotiated());
    ScriptRecording({});
    KalvoTest::LogCapture log;
    // An unset time, a timecode, and a date with day 40, month 14 and year 999999. They are
    // refused before the device is called; otherwise the device would be recording while the
    // client is not.
    for (const Timestamp impossible : {Timestamp(), Timestamp(Timestamp::s_TimecodeBit | 12),
                                       Definitions::TimestampInfo(0, 0, 0, 0, 40, 14, 999999, false).ToTimestamp()})
    {
        EXPECT_EQ(Run(std::make_shared<Command::StartInterHubraRecording>(impossible)), CommandResult::Failed);
    }
    EXPECT_EQ(log.Count("recording is not started"), 3u);
    EXPECT_EQ(g_Script.Calls("StartInterHubraRecording"), 0) << "nothing was asked of the net device";
    EXPECT_FALSE(connector->GetConnectorData()->IsRecording());

    // The net device answers with a timecode: its start is taken as the time
    // the answer arrived.
    g_Script.Set("StartInterHubraRecording", [](const BrotoMessage&) -> std::unique_ptr<BrotoMessage> {
        return std::make_unique<Brotocol::ResultStartInterHubraRecording>(Timestamp(Timestamp::s_TimecodeBit | 7));
    });
    const Timestamp localStart = Timestamp::DateTimeUTCNow();
    ASSERT_EQ(Run(std::make_shared<Command::StartInterHubraRecording>(localStart)), CommandResult::Succeeded);
    ConnectorData& data = *connector->GetConnectorData();
    // The connector is still running, so its data is read under the mutex.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(data.m_Mutex);
    EXPECT_TRUE(data.m_IsRecording);
    // The answer's time was replaced by the moment it arrived, so both times come from the same
    // clock and differ by little more than the call took.
    EXPECT_LT(std::abs(data.m_TimeOffset), 5000) << "the clocks of one machine agree";
    EXPECT_TRUE(IsPlausibleCalendarTime(data.m_RecordingStartTime));
}

TEST_F(ConnectorLoopbackTest, StoppingAfterTheConnectionWasLostKeepsTheFramesWithoutFetching)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Negotiated());
    // The frames arrive out of order and without 22, so one test covers both the sorting and the
    // count of missing frames.
    ASSERT_TRUE(RecordFrames(*device, *connector, {21u, 20u, 23u}));

    device.reset();
    // The device vanished without a stop, so the connector learns of it only by its timeout. The
    // call after it tells the connector that the connection is gone, and the recording has to
    // outlive this.
    ASSERT_TRUE(WaitUntil([&] { return connector->IsTimedOut(); }));
    connector->ConnectionWasInterrupted();
    EXPECT_TRUE(connector->HasRecordedData());

    KalvoTest::LogCapture log;
    // The stop succeeds although there is no one to ask: it ends the recording locally. The script
    // outlives the device, so its call counts can still be read to show that nothing was asked.
    ASSERT_EQ(Run(std::make_shared<Command::StopInterHubraRecording>(Timestamp::DateTimeUTCNow())),
              CommandResult::Succeeded);
    EXPECT_EQ(g_Script.Calls("StopInterHubraRecording"), 0);
    EXPECT_EQ(g_Script.Calls("GetInterHubraRecordedFrame"), 0);
    EXPECT_EQ(connector->GetConnectorData()->GetSyncedFrameCount(), 3u);
    EXPECT_EQ(connector->GetConnectorData()->GetSyncedMissingFrames(), 1u) << "frame 22 was never fetched";
    EXPECT_EQ(log.Count("1 frames missed on the network were not fetched (the connection ended)"), 1u);
    auto first = std::make_shared<Command::GetNextInterHubraRecordingFrame>(1);
    ASSERT_EQ(Run(first), CommandResult::Succeeded);
    // Frame 21 arrived first, but 20 is handed out first.
    EXPECT_EQ(first->GetFrameData()->m_FrameID, 20u);
}
// ---- A net device that does not answer ----

TEST(ConnectorSettingsTest, TheResponseTimeoutIsASettingFromATenthOfASecondToAnHour)
{
    const InterHubraSettings defaults;
    EXPECT_DOUBLE_EQ(defaults.peerOptions.responseTimeoutSeconds, 10.0);
    EXPECT_DOUBLE_EQ(
        InterHubraSettings::FromText(R"({"responseTimeoutSeconds": 2.5})", defaults).peerOptions.responseTimeoutSeconds,
        2.5);
    // Zero, a negative number, more than an hour, and a number written as text. Each leaves the
    // default of 10 s in place, and one log line names the setting.
    for (const char* refused : {R"({"responseTimeoutSeconds": 0})", R"({"responseTimeoutSeconds": -3})",
                                R"({"responseTimeoutSeconds": 3601})", R"({"responseTimeoutSeconds": "5"})"})
    {
        SCOPED_TRACE(refused);
        KalvoTest::LogCapture log;
        EXPECT_DOUBLE_EQ(InterHubraSettings::FromText(refused, defaults).peerOptions.responseTimeoutSeconds, 10.0);
        EXPECT_EQ(log.Count("\"responseTimeoutSeconds\""), 1u);
    }
}

TEST_F(ConnectorLoopbackTest, ACallAcknowledgedButNeverAnsweredFailsAfterTheResponseTimeoutWithOneLine)
{
    // The acknowledgement may take 5 s but the answer only 0.3 s. As the device acknowledges at
    // once, it is the second limit that ends the call.
    ASSERT_TRUE(Open(5.0, Brotocol::s_CompiledVersion, "", 0.3));
    ASSERT_TRUE(Negotiated());
    g_Script.SetSilent("UnpairGlove");
    KalvoTest::LogCapture log;
    EXPECT_EQ(Run(std::make_shared<Command::Unpair>(1, 5)), CommandResult::Failed);
    EXPECT_EQ(device->acknowledgementsSent.load(), 1);
    // The id is 1 because this is the connector's first call.
    EXPECT_EQ(log.Count("'UnpairGlove' (id 1) was acknowledged but not answered"), 1u);
    EXPECT_FALSE(log.Contains("Could not call unpair")) << "one line for the failure";
}

// A net device that takes each request and acknowledges it again every
// 0.1 s (ScriptedNetDevice::OnPass), never answering: each kind of request ends at its own time limit
// (all four apart here), as a request not answered in time, with one line
// naming the limit; the acknowledgements restart the 1 s wait for the answer
// so often that only the limit ends it.
TEST_F(ConnectorLoopbackTest, EachKindOfRequestEndsAtItsOwnTimeLimitThoughAcknowledgedForEver)
{
    device = MakeScriptedDevice(port);
    ASSERT_NE(device, nullptr);
    // Open has no parameters for the limits per kind of request, so device and connector are made
    // by hand here. The 1 s is the wait for an answer, shorter than each of the four limits.
    InterHubraPeerOptions options = ConnectorOptions(port, 5.0, 1.0);
    options.pairingTimeLimitSeconds = 1.5;
    options.calibrationTimeLimitSeconds = 2.0;
    options.recordingTimeLimitSeconds = 2.5;
    options.firmwareUpdateTimeLimitSeconds = 3.0;
    connector = std::make_unique<InterHubraConnector>(Brotocol::s_CompiledVersion, 1, options);
    connector->SetStreamSink(&sink);
    ASSERT_TRUE(connector->Start() && connector->Connect("127.0.0.1", port));
    ASSERT_TRUE(Negotiated());

    struct Row
    {
        const char* call;
        std::shared_ptr<ICommand> command;
        double limit;
        const char* setting;
    };
    // The start of a recording looks for the words that follow the number in the line, where the
    // other rows look for the name of a setting.
    const Row rows[] = {
        {"PairGloveToDongle", std::make_shared<Command::Pair>(1, 5, 9), 1.5, "(\"pairingRequestTimeLimitSeconds\")"},
        {"GloveCalibrationGetNumberOfSteps", std::make_shared<Command::GloveCalibrationGetNumberOfSteps>(1, 5), 2.0,
         "(\"calibrationRequestTimeLimitSeconds\")"},
        {"StartInterHubraRecording", std::make_shared<Command::StartInterHubraRecording>(Timestamp::DateTimeUTCNow()),
         2.5, "s, though"},
        {"FirmwareUpdate", std::make_shared<Command::FirmwareUpdate>(1, 77, false), 3.0,
         "(\"firmwareUpdateRequestTimeLimitSeconds\")"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.call);
        // Its calls are also kept in the script with caller and id, and the device acknowledges
        // them again on its passes.
        g_Script.SetAcknowledgedForEver(row.call);
        KalvoTest::LogCapture log;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(connector->EnqueueCommand(row.command));
        ASSERT_TRUE(WaitUntil([&] { return row.command->IsFinished(); }));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(row.command->GetResult(), CommandResult::Failed);
        // Had the acknowledgements not restarted the wait, the call would have ended after about 1
        // s, below the smallest limit of 1.5 s.
        EXPECT_GE(took, row.limit) << "more than the 1 s the acknowledgements restarted";
        EXPECT_GE(g_Script.Calls(row.call), 1);
        const std::string line = "Client| The call '" + std::string(row.call) + "' (id ";
        EXPECT_EQ(log.Count(line), 1u) << "one line for the request";
        char limit[64];
        // The space after the number belongs to the text looked for, so the line has to show the
        // limit with exactly one decimal, such as 1.5.
        std::snprintf(limit, sizeof(limit), "not answered within its time limit of %.1f ", row.limit);
        EXPECT_EQ(log.Count(limit), 1u);
        EXPECT_EQ(log.Count(row.setting), 1u);
        EXPECT_FALSE(log.Contains("assuming an error occurred"));
        // Drops the kept call, which the device would otherwise go on acknowledging during the
        // next row, and sets the counts to zero. The device is passed again because Reset replaces
        // the pointer.
        g_Script.Reset(device.get());
    }
}

TEST_F(ConnectorLoopbackTest, ACallWaitingOnASilentNetDeviceEndsWhenTheConnectorStops)
{
    // With 600 s for the answer, no timeout of the connector can end the call during the test. If
    // it ends, Stop ended it.
    ASSERT_TRUE(Open(5.0, Brotocol::s_CompiledVersion, "", 600.0));
    ASSERT_TRUE(Negotiated());
    g_Script.SetSilent("PairGloveToDongle");
    auto pair = std::make_shared<Command::Pair>(1, 5, 9);
    std::atomic<bool> ended{false};
    std::thread caller([&] {
        connector->EnqueueAndWaitForCommand(pair, 30.0f);
        ended = true;
    });
    // The acknowledgement shows that the call has reached the device and is now waiting for its
    // answer. Stopping earlier could catch the command still in the queue, which is another case.
    ASSERT_TRUE(WaitUntil([&] { return device->acknowledgementsSent.load() == 1; }));
    EXPECT_FALSE(ended.load());
    connector->Stop();
    // Without the stop the call would wait its 30 s.
    EXPECT_TRUE(WaitUntil([&] { return ended.load(); }));
    // Joined before the command is read, so the other thread is done with it.
    caller.join();
    // What counts is that the command has ended and not as a success; the kind of failure is left
    // open.
    EXPECT_NE(pair->GetResult(), CommandResult::Succeeded);
    EXPECT_NE(pair->GetResult(), CommandResult::Pending);

    auto late = std::make_shared<Command::Pair>(1, 5, 9);
    EXPECT_FALSE(connector->EnqueueCommand(late)) << "a stopped connector takes no new call";
    // The rejected command is also given its result. Left pending, it would keep anyone who waits
    // on it waiting.
    EXPECT_EQ(late->GetResult(), CommandResult::Failed);
}

// A net device whose frame ids jump: the recording holds three frames, so
// the stop asks for at most a history's worth of the missing ones.
TEST_F(ConnectorLoopbackTest, AStopFetchesMissingFramesInProportionToTheRecording)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Negotiated());
    // From 10 to 100000 there are 99991 ids, of which three are held, so 99988 are missing.
    ASSERT_TRUE(RecordFrames(*device, *connector, {10u, 11u, 100000u}));

    const size_t bound = InterHubraConnector::MissingFramesBound(3);
    EXPECT_EQ(bound, size_t{ConnectorData::s_DefaultHistorySize});
    KalvoTest::LogCapture log;
    ASSERT_EQ(Run(std::make_shared<Command::StopInterHubraRecording>(Timestamp::DateTimeUTCNow())),
              CommandResult::Succeeded);
    EXPECT_TRUE(log.Contains("trying to fetch [" + std::to_string(bound) + "] frames"));
    EXPECT_EQ(log.Count("frames are missing from a recording of 3"), 1u);
    // An upper bound and not an exact number, as the stop may end its fetching before it has asked
    // for the full allowance.
    EXPECT_LE(g_Script.Calls("GetInterHubraRecordedFrame"), static_cast<int>(bound));
    EXPECT_LE(log.Count("Returned type is not interhubra stream message"), 3u) << "limited per second";
    EXPECT_EQ(connector->GetConnectorData()->GetSyncedFrameCount(), 3u);
    // All missing frames are counted, not just the ones asked for: 100000 less 10 less 3 plus 1 is
    // 99988.
    EXPECT_EQ(connector->GetConnectorData()->GetSyncedMissingFrames(), 100000u - 10u - 3u + 1u);
    EXPECT_EQ(log.Count("more were missing than a stop fetches"), 1u);
    // Between the lowest and the highest bound the allowance grows with the recording, 2000 for
    // 1000 frames. The next check shows that a very long recording meets the fixed maximum.
    EXPECT_EQ(InterHubraConnector::MissingFramesBound(1000), 2000u);
    EXPECT_EQ(InterHubraConnector::MissingFramesBound(10000000), InterHubraConnector::s_MaxMissingFrames);
}

// The net device takes the fetches and never answers them: the stop ends
// once the fetching's own time is up, with the frames it holds.
TEST_F(ConnectorLoopbackTest, AStopWhoseFetchesAreNeverAnsweredEndsWithinAFewSeconds)
{
    ASSERT_TRUE(Open(5.0, Brotocol::s_CompiledVersion, "", 600.0));
    ASSERT_TRUE(Negotiated());
    // Set before RecordFrames, which scripts an answer for the same name. The device asks whether
    // a name is silent before it looks for an answer, so the silence wins.
    g_Script.SetSilent("GetInterHubraRecordedFrame");
    ASSERT_TRUE(RecordFrames(*device, *connector, {10u, 20u}));

    KalvoTest::LogCapture log;
    auto stop = std::make_shared<Command::StopInterHubraRecording>(Timestamp::DateTimeUTCNow());
    // The answer timeout is 600 s, so only a limit on the fetching as a whole can end this stop
    // within the 10 s given.
    EXPECT_EQ(connector->EnqueueAndWaitForCommand(stop, 10.0f), CommandResult::Succeeded);
    EXPECT_EQ(g_Script.Calls("GetInterHubraRecordedFrame"), 1) << "the one fetch waits until the time is up";
    EXPECT_EQ(log.Count("Frame syncing ended after"), 1u);
    EXPECT_EQ(log.Count("9 missing frames were not fetched"), 1u);
    EXPECT_EQ(connector->GetConnectorData()->GetSyncedFrameCount(), 2u);
    // Frames 11 to 19, nine in all. The one fetch that was made brought nothing, so its frame is
    // among them.
    EXPECT_EQ(connector->GetConnectorData()->GetSyncedMissingFrames(), 9u);
    EXPECT_EQ(log.Count("9 frames missed on the network were not fetched (the fetching's time ran out"), 1u);
}

// Lines a net device causes come at most once a second per kind, however
// much it sends, and the next line counts what was held back.
TEST_F(ConnectorLoopbackTest, LinesTheNetDeviceCausesAreLimited)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Negotiated());
    ASSERT_TRUE(WaitUntil([&] { return device->NegotiatedClients() == 1; }));
    KalvoTest::LogCapture log;
    const uint8_t unknown[] = {200, 1, 2, 3};
    const uint8_t badNegotiation[] = {Brotocol::s_NegotiationPacketID, 9};
    // The two kinds of packet alternate, 500 of each. Both kinds have to show at least one line,
    // so neither may use up the allowance of the other.
    for (int round = 0; round < 500; ++round)
    {
        for (const auto& bytes : {std::vector<uint8_t>(std::begin(unknown), std::end(unknown)),
                                  std::vector<uint8_t>(std::begin(badNegotiation), std::end(badNegotiation))})
        {
            ASSERT_TRUE(device->GetTransportPeer()->Send(bytes.data(), bytes.size(), Transport::PacketPriority::High,
                                                         Transport::PacketReliability::ReliableOrdered, 0,
                                                         connector->GetGuid(), false));
        }
    }
    // A last packet of a kind not limited shows that all have been read.
    const Brotocol::InterHubraStreamMessage last(7, Timestamp::DateTimeUTCNow());
    ASSERT_TRUE(device->SendTo(last, connector->GetGuid()));
    ASSERT_TRUE(WaitUntil([&] { return sink.Frames() == 1; }));
    EXPECT_GE(log.Count("Client| 200"), 1u);
    // At one line a second, 30 allows for a slow run and is still far below the 500 packets sent.
    EXPECT_LE(log.Count("Client| 200"), 30u);
    EXPECT_GE(log.Count("Invalid Brotocol Negotiation Msg!"), 1u);
    EXPECT_LE(log.Count("Invalid Brotocol Negotiation Msg!"), 30u);
}
// The net device's stop came later than the newest frame the client holds:
// the client asks for the frames after it until the net device has none. One
// it cannot get leaves the recording cut, its end missing.
TEST_F(ConnectorLoopbackTest, TheFramesAfterTheNewestHeldAreFetchedUpToTheNetDevicesStop)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Negotiated());
    const auto from = [](int seconds) {
        return Definitions::TimestampInfo(Timestamp::DateTimeUTCNow().ToUTCTimePoint() + std::chrono::seconds(seconds))
            .ToTimestamp();
    };
    struct Case
    {
        const char* name;
        // How the net device answers a fetch of frame 12: with it, with its
        // refusal, or with something else.
        enum Answer
        {
            Frame,
            Refusal,
            Nonsense
        } answer;
        // The number of frames in the finished recording, and whether it is marked as cut at its
        // end.
        size_t synced;
        bool cut;
    };
    const Case cases[] = {
        {"it has one more", Case::Frame, 3, false},
        {"it has none", Case::Refusal, 2, false},
        {"its answer is no frame", Case::Nonsense, 2, true},
    };
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.name);
        ASSERT_TRUE(RecordFrames(*device, *connector, {10u, 11u})); // 5 s from now
        // The times are staggered: frames 10 and 11 at about 5 s, frame 12 at 6 s, the device's
        // stop at 10 s. As the stop lies after the newest frame held, the connector has a reason
        // to ask for frame 12.
        const Timestamp stop = from(10);
        const Timestamp twelve = from(6);
        // Set after RecordFrames, which would replace it with a stop at the current time. The
        // values are captured by copy, as the answer stays in the script after this round.
        g_Script.Set("StopInterHubraRecording", [stop](const BrotoMessage&) -> std::unique_ptr<BrotoMessage> {
            return std::make_unique<Brotocol::ResultStopInterHubraRecording>(stop);
        });
        const Case::Answer answer = each.answer;
        g_Script.Set("GetInterHubraRecordedFrame",
                     [answer, twelve](const BrotoMessage& arguments) -> std::unique_ptr<BrotoMessage> {
                         const uint32_t id =
                             static_cast<const Brotocol::GetInterHubraRecordedFrame&>(arguments).m_FrameID;
                         if (answer == Case::Nonsense)
                         {
                             return std::make_unique<Brotocol::RPCVoid>();
                         }
                         if (answer == Case::Frame && id == 12)
                         {
                             return std::make_unique<Brotocol::InterHubraStreamMessage>(id, twelve);
                         }
                         // A refusal marks the end: the device has no further frame, so the
                         // recording is complete. In the first row this is the answer to the fetch
                         // after 12.
                         return std::make_unique<Brotocol::RPCError>("Frame missing!");
                     });
        KalvoTest::LogCapture log;
        ASSERT_EQ(Run(std::make_shared<Command::StopInterHubraRecording>(Timestamp::DateTimeUTCNow())),
                  CommandResult::Succeeded);
        ConnectorData& data = *connector->GetConnectorData();
        EXPECT_EQ(data.GetSyncedFrameCount(), each.synced);
        EXPECT_EQ(data.GetSyncedEndMissing(), each.cut);
        // Ids 10 and 11 are adjacent, so no frame is missing in between. A missing end is kept as
        // a separate mark, since the number of frames in it is not known.
        EXPECT_EQ(data.GetSyncedMissingFrames(), 0u);
        EXPECT_EQ(log.Count("Client| The recording was cut: net device 1's recording: its end is missing: the frames "
                            "of its last"),
                  each.cut ? 1u : 0u);
        EXPECT_EQ(log.Count("after frame 11, were not fetched (fetches were not answered)"), each.cut ? 1u : 0u);
        auto first = std::make_shared<Command::GetNextInterHubraRecordingFrame>(1);
        ASSERT_EQ(Run(first), CommandResult::Succeeded);
        EXPECT_EQ(first->GetRecordingWasCut(), each.cut);
    }
}

// A net device that answers every fetch with frame 1, from before the start:
// the frame is not taken, the fetch counts as not answered, and the
// recording is handed out cut, whether the fetch was of a frame missed
// between or of one after the newest held (its stop a day later).
TEST_F(ConnectorLoopbackTest, AFetchedFrameOfAnotherIdIsNotTakenAndLeavesTheRecordingCut)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Negotiated());
    const auto from = [](int64_t seconds) {
        return Definitions::TimestampInfo(Timestamp::DateTimeUTCNow().ToUTCTimePoint() + std::chrono::seconds(seconds))
            .ToTimestamp();
    };
    struct Case
    {
        const char* name;
        std::vector<uint32_t> recorded; // 5 s from now
        int64_t stopInSeconds;
        size_t missing;
        bool endMissing;
        const char* line;
    };
    // In the first row the device's stop is now, before the frames at 5 s, so only the gap is
    // fetched: 11, 12 and 13. In the second there is no gap, and the stop a day later makes the
    // connector ask for what follows 11.
    const Case cases[] = {
        {"frames missed between", {10u, 14u}, 0, 3, false,
         "Client| The recording was cut: net device 1's recording lacks 3 frames: 3 frames missed on the network "
         "were not fetched (fetches were not answered)"},
        {"the end", {10u, 11u}, 24 * 3600, 0, true,
         "Client| The recording was cut: net device 1's recording: its end is missing: the frames of its last "},
    };
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.name);
        ASSERT_TRUE(RecordFrames(*device, *connector, each.recorded));
        const Timestamp stop = from(each.stopInSeconds);
        g_Script.Set("StopInterHubraRecording", [stop](const BrotoMessage&) -> std::unique_ptr<BrotoMessage> {
            return std::make_unique<Brotocol::ResultStopInterHubraRecording>(stop);
        });
        // The frame has the wrong id and also a time from before the recording. Were it taken, it
        // would come out first, ahead of frame 10.
        const Timestamp before = Definitions::TimestampInfo(1, 1, 1, 1, 1, 1, 2020, false).ToTimestamp();
        g_Script.Set("GetInterHubraRecordedFrame", [before](const BrotoMessage&) -> std::unique_ptr<BrotoMessage> {
            return std::make_unique<Brotocol::InterHubraStreamMessage>(1, before);
        });
        KalvoTest::LogCapture log;
        ASSERT_EQ(Run(std::make_shared<Command::StopInterHubraRecording>(Timestamp::DateTimeUTCNow())),
                  CommandResult::Succeeded);
        ConnectorData& data = *connector->GetConnectorData();
        EXPECT_EQ(data.GetSyncedMissingFrames(), each.missing);
        EXPECT_EQ(data.GetSyncedEndMissing(), each.endMissing);
        EXPECT_EQ(log.Count(each.line), 1u);
        // Checked in the first row alone: the second follows so soon that its line may be held
        // back by the limit.
        if (&each == &cases[0])
        {
            // The net device's lines are limited: the first one comes.
            EXPECT_EQ(log.Count("The net device answered the fetch of frame 11 with frame 1; the frame is not taken"),
                      1u);
        }

        const TakenRecording taken = TakeRecording([this](const auto& command) { return Run(command); });
        ASSERT_TRUE(taken.ended);
        EXPECT_EQ(taken.Ids(), each.recorded) << "frame 1 is in none";
        EXPECT_EQ(taken.cutFrames, taken.frames.size()) << "every frame says the recording was cut";
    }
    // The script is not reset between the rows, so the counts add up: 11, 12 and 13, then a single
    // fetch at the end. There the first answer that cannot be used ends the asking; a day's worth
    // of fetches would follow otherwise.
    EXPECT_EQ(g_Script.Calls("GetInterHubraRecordedFrame"), 4) << "three missed, one at the end";
}

// Frame ids wrap from 0xFFFFFFFF to 1 during a recording, the frames on both
// sides of the wrap missed on the network: the stop asks for them, in the
// order they were streamed, hands the recording out in that order, and (the
// net device having none of them) says it lacks them.
TEST_F(ConnectorLoopbackTest, AStopFetchesAndCountsTheFramesMissedAcrossTheWrapOfTheIds)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Negotiated());
    // The id after UINT32_MAX is 1, as 0 is not used, so the missing ids are UINT32_MAX and 1.
    // Comparing ids as plain numbers would put 2 and 3 first and find a gap of over four billion
    // frames.
    const std::vector<uint32_t> recorded = {UINT32_MAX - 2, UINT32_MAX - 1, 2, 3};
    ASSERT_TRUE(RecordFrames(*device, *connector, recorded));
    std::mutex mutex;
    std::vector<uint32_t> asked;
    g_Script.Set("GetInterHubraRecordedFrame", [&](const BrotoMessage& arguments) -> std::unique_ptr<BrotoMessage> {
        // The answer runs on the device's side while this test waits for the stop, so the list of
        // ids is guarded by a mutex of the test's own.
        std::lock_guard<std::mutex> lock(mutex);
        asked.push_back(static_cast<const Brotocol::GetInterHubraRecordedFrame&>(arguments).m_FrameID);
        return std::make_unique<Brotocol::RPCError>("Frame missing!");
    });
    KalvoTest::LogCapture log;
    ASSERT_EQ(Run(std::make_shared<Command::StopInterHubraRecording>(Timestamp::DateTimeUTCNow())),
              CommandResult::Succeeded);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The order is checked as well: the id before the wrap is asked for first, although it is
        // the larger number.
        EXPECT_EQ(asked, (std::vector<uint32_t>{UINT32_MAX, 1}));
    }
    EXPECT_EQ(connector->GetConnectorData()->GetSyncedMissingFrames(), 2u);
    EXPECT_EQ(log.Count("Client| The recording was cut: net device 1's recording lacks 2 frames: 2 frames missed on "
                        "the network were no longer kept by the net device"),
              1u);
    const TakenRecording taken = TakeRecording([this](const auto& command) { return Run(command); });
    ASSERT_TRUE(taken.ended);
    // Handed out as streamed, with the two large ids before 2 and 3.
    EXPECT_EQ(taken.Ids(), recorded);
    EXPECT_EQ(taken.cutFrames, taken.frames.size());
}
} // namespace
