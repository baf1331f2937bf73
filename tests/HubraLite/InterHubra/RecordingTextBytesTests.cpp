// What the version texts of a device landscape cost a recording: the limits
// count them, and a net device sends none longer than a client reads.
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "HubraLite/Brotocol/BrotoConversions.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/InterHubra/InterHubraNetDevice.h"
#include "HubraLite/InterHubra/NetDeviceData.h"
#include "HubraLite/InterHubra/RecordingBudget.h"
#include "tests/HubraLite/InterHubra/InterHubraTestPeers.h"
#include "tests/support/LogCapture.h"

namespace RecordingTextBytesTests
{
namespace
{
using namespace InterHubraTest;
using Brotocol::VersionConversion;

// A frame with a landscape of two gloves and a dongle whose versions carry
// texts of that length.
std::unique_ptr<Brotocol::InterHubraStreamMessage> FrameWithTexts(size_t length)
{
    // The same text fills all three text fields of the version, and an entry takes that version
    // twice, as its hardware and its firmware version.
    const std::string text(length, 'v');
    const Definitions::Version version(1, 2, 3, text, text, text);
    auto frame = std::make_unique<Brotocol::InterHubraStreamMessage>(0, Definitions::Timestamp::DateTimeUTCNow());
    frame->m_DeviceLandscape = std::make_unique<Definitions::DeviceLandscape>("DeviceService");
    for (uint32_t id = 1; id <= 2; ++id)
    {
        // The 7 passed here is also the id of the dongle added after the loop.
        frame->m_DeviceLandscape->AddGlove(new Definitions::GloveLandscapeData(
            id, Definitions::DeviceClassType::Glove, Definitions::DeviceFamilyType::Tarvi2, Definitions::Side::Left,
            false, Definitions::PairedState::Paired, 7, version, version, Definitions::Timestamp(),
            Definitions::DeviceUpdateStatus::None, 0, 0, {}, Definitions::Timestamp(), false));
    }
    frame->m_DeviceLandscape->AddDongle(new Definitions::DongleLandscapeData(
        7, Definitions::DeviceClassType::Dongle, Definitions::DeviceFamilyType::Tarvi2, false, version, version,
        Definitions::Timestamp(), 0, Definitions::DeviceUpdateStatus::None, Definitions::Timestamp(), 1, 2));
    return frame;
}

// The frame with empty texts is the baseline. A case has to add at least the bytes of its texts
// and at most twice that: with texts of 60000 bytes the estimate grows by 1080000 to 2160000
// bytes. The upper bound catches texts that are counted several times over.
TEST(RecordingTextBytes, TheLimitsCountTheVersionTextsAFrameHolds)
{
    const size_t plain = ApproximateFrameBytes(*FrameWithTexts(0));
    struct Case
    {
        size_t length;
        size_t atLeast; // beyond the plain frame
    };
    // Three entries, two versions each, three texts each.
    const Case cases[] = {{VersionConversion::s_MaxTextBytes, 18 * VersionConversion::s_MaxTextBytes},
                          {60000, 18 * 60000}};
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.length);
        const size_t bytes = ApproximateFrameBytes(*FrameWithTexts(each.length));
        EXPECT_GE(bytes, plain + each.atLeast);
        EXPECT_LE(bytes, plain + 2 * each.atLeast) << "what they take, not much more";
    }
    // Standard strings keep a text this short inside the string object, which the baseline already
    // counts.
    EXPECT_EQ(ApproximateFrameBytes(*FrameWithTexts(3)), plain) << "short texts take no memory of their own";
}

TEST(RecordingTextBytes, ANetDeviceCutsItsLandscapesTextsToWhatAClientReadsWithOneWarning)
{
    // The device is not started in this test: a frame sent is kept for the recording all the same.
    InterHubraNetDevice netDevice(Brotocol::s_CompiledVersion, Brotocol::MatchmakingInfo(3, 1, 1, "bench"),
                                  LoopbackOptions(0));
    KalvoTest::LogCapture log;
    // Both rounds send texts of 300 bytes, so both frames need cutting, yet the warning is counted
    // once below.
    for (int round = 0; round < 2; ++round)
    {
        netDevice.SendAndRecordInterHubraStreamMessage(FrameWithTexts(300));
    }
    NetDeviceData& data = netDevice.GetNetDeviceData();
    // The lock is held to the end of the test, since it has to cover the calls ending in Locked as
    // well as the reads through kept, which points to a frame this test does not own.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(data.GetMutex());
    data.StartRecordingLocked(); // the frames kept become the recording
    const NetDeviceData::Frame* kept = data.FindRecordedFrameLocked(data.GetLastFrameID());
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(kept->m_DeviceLandscape, nullptr);
    // One text stands for the others on each device: the firmware tag on the gloves, the hardware
    // label on the dongle. At least the field checked has to be cut on both kinds of entry.
    for (const auto& glove : kept->m_DeviceLandscape->GetGloves())
    {
        EXPECT_EQ(glove.second->GetFirmwareVersion().GetTag().size(), VersionConversion::s_MaxTextBytes);
    }
    EXPECT_EQ(kept->m_DeviceLandscape->GetDongles().at(7)->GetHardwareVersion().GetLabel().size(),
              VersionConversion::s_MaxTextBytes);
    EXPECT_EQ(log.Count("longer than the 64 bytes a client reads"), 1u) << "said once";
    // The boundary is exact: the last frame sent still belongs to the recording, and the id right
    // after it is the first one past it.
    EXPECT_FALSE(data.IsPastRecordingLocked(data.GetLastFrameID()));
    EXPECT_TRUE(data.IsPastRecordingLocked(data.GetLastFrameID() + 1));
    data.StopRecordingLocked();
}
} // namespace
} // namespace RecordingTextBytesTests
