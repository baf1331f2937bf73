// Glove frames through the coordinator to its stream publisher: each frame
// that gets a tick of its own is published exactly once, in the order the
// frames were handed in, and a tick without a new frame (woken for something
// else) publishes none of the earlier frames again.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "HubraLite/Callbacks/IStreamPublisher.h"
#include "HubraLite/Coordinator/CoordinatorService.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Definitions/Session.h"
#include "HubraLite/Definitions/Streams.h"
#include "Math/CoordinateSystem.h"
#include "tests/support/TestSupport.h"

namespace CoordinatorFrameDeliveryTests
{
namespace
{
using HubraLite::Coordinator::CoordinatorService;
using HubraLite::Definitions::DeviceClassType;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::DeviceLandscape;
using HubraLite::Definitions::DeviceUpdateStatus;
using HubraLite::Definitions::Glove;
using HubraLite::Definitions::GloveInfo;
using HubraLite::Definitions::GloveLandscapeData;
using HubraLite::Definitions::PairedState;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::TarviGloveRaw;
using HubraLite::Definitions::Timestamp;
using HubraLite::Definitions::Version;
using KalvoTest::WaitUntil;

constexpr uint32_t s_DeliveryGloveID = 0xF4A3E;
// A frame's number is the angle of its wrist rotation, in steps of this many
// radians; a change of coordinate system keeps the angle.
constexpr float s_RadiansPerFrame = 0.02f;

Glove NumberedFrame(int number)
{
    auto* raw = new TarviGloveRaw();
    const glm::quat wrist =
        glm::angleAxis(s_RadiansPerFrame * static_cast<float>(number), glm::normalize(glm::vec3(1.0f, 2.0f, 3.0f)));
    for (uint64_t imu = 0; imu < TarviGloveRaw::s_DefaultIMUCount; ++imu)
    {
        raw->SetIMUData(imu, wrist);
    }
    return Glove(GloveInfo(s_DeliveryGloveID, Side::Left, DeviceFamilyType::Tarvi1), raw);
}

int FrameNumber(glm::quat wrist)
{
    const float angle = 2.0f * std::acos(std::fmin(1.0f, std::fabs(wrist.w)));
    return static_cast<int>(std::lround(angle / s_RadiansPerFrame));
}

// Records the numbers of the glove's frames in the extra data streams, and
// counts the gesture streams.
class FramePublisher final : public HubraLite::IStreamPublisher
{
public:
    FramePublisher() : m_Session(&::Math::CoordinateSystem::s_Unity, false) {}

    void PublishExtraDataStream(std::shared_ptr<HubraLite::Definitions::ExtraDataStream> stream, bool) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (const auto& record : stream->GetData())
        {
            if (record->GetID() == s_DeliveryGloveID)
            {
                m_Frames.push_back(FrameNumber(record->GetWristRotation()));
            }
        }
    }
    void PublishGestureStream(std::shared_ptr<HubraLite::Definitions::GestureStream>, bool) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_Gestures;
    }
    void PublishSkeletonStream(std::shared_ptr<HubraLite::Definitions::SkeletonStream>, bool) override {}
    void PublishRawSkeletonStream(std::shared_ptr<HubraLite::Definitions::SkeletonStream>, bool) override {}
    void PublishErgonomicStream(std::shared_ptr<HubraLite::Definitions::ErgonomicsStream>, bool) override {}
    void PublishRawDeviceDataStream(std::shared_ptr<HubraLite::Definitions::RawDeviceDataStream>, bool) override {}
    void PublishLandscapeStream(std::shared_ptr<HubraLite::Definitions::Landscape>, bool) override {}
    void WakeIfQueued() override {}
    // The session the coordinator converts the streams for.
    const HubraLite::Definitions::Session* GetSession() const { return &m_Session; }

    std::vector<int> Frames() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Frames;
    }
    int Gestures() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Gestures;
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<int> m_Frames;
    int m_Gestures = 0;
    HubraLite::Definitions::Session m_Session;
};

bool LandscapeListsTheGlove(const CoordinatorService& coordinator)
{
    const auto landscape = coordinator.GetCurrentLandscape();
    return landscape != nullptr && landscape->GetGloveDevices() != nullptr &&
           landscape->GetGloveDevices()->GetGloves().count(s_DeliveryGloveID) != 0;
}

TEST(CoordinatorFrameDelivery, EachFrameIsPublishedOnceInOrderAndNotAgainByATickWithoutFrame)
{
    FramePublisher publisher;
    CoordinatorService coordinator(&publisher, nullptr, publisher.GetSession());
    coordinator.Start();

    // Frames go out only for gloves the landscape lists and does not exclude.
    DeviceLandscape piece("DeviceService");
    piece.AddGlove(new GloveLandscapeData(s_DeliveryGloveID, DeviceClassType::Glove, DeviceFamilyType::Tarvi1,
                                          Side::Left, false, PairedState::Paired, s_DeliveryGloveID, Version(1, 0, 0),
                                          Version(1, 0, 0), Timestamp(), DeviceUpdateStatus::None, 100, 0, {},
                                          Timestamp(), false));
    ASSERT_TRUE(WaitUntil([&] {
        coordinator.CloneAndAddLandscapeData(&piece);
        return LandscapeListsTheGlove(coordinator);
    }));

    // Each frame is handed in after the previous one came out, so that each
    // has a tick of its own (a later frame of the same glove before the next
    // tick replaces an earlier one).
    constexpr int s_Frames = 60;
    std::vector<int> expected;
    for (int number = 1; number <= s_Frames; ++number)
    {
        const Glove frame = NumberedFrame(number);
        coordinator.CloneAndAddGloveData(&frame);
        expected.push_back(number);
        ASSERT_TRUE(WaitUntil([&] { return publisher.Frames().size() >= expected.size(); })) << number;
    }

    // A gesture stream wakes a tick of its own at the latest at the end of
    // the hold after the last frame; that tick has no new frame.
    coordinator.AddGestureData(new HubraLite::Definitions::GestureStream());
    ASSERT_TRUE(WaitUntil([&] { return publisher.Gestures() >= 1; }));
    coordinator.Stop(true);

    EXPECT_EQ(publisher.Frames(), expected);
}
} // namespace
} // namespace CoordinatorFrameDeliveryTests
