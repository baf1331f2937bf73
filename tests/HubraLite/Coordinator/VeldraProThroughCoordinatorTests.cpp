// A VeldraPro glove through the whole engine pipeline: a scripted frame
// source, a stored profile, the coordinator's estimation, retargeting and
// streams.
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Callbacks/IStreamPublisher.h"
#include "HubraLite/Coordinator/CoordinatorService.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Definitions/Session.h"
#include "HubraLite/Definitions/SkeletonOutput.h"
#include "HubraLite/Definitions/Streams.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraLite/Definitions/User.h"
#include "HubraLite/Users/UserSystem.h"
#include "tests/HubraLite/EstimationSystem/Hands/VeldraPro/VeldraProTestGlove.h"
#include "tests/HubraLite/RetargetingSystem/HandRig.h"
#include "tests/support/TestSupport.h"

namespace VeldraProThroughCoordinatorTests
{
namespace
{
using HubraLite::Coordinator::CoordinatorService;
using HubraLite::Definitions::DeviceClassType;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::DeviceLandscape;
using HubraLite::Definitions::DeviceUpdateStatus;
using HubraLite::Definitions::ErgonomicsStream;
using HubraLite::Definitions::Glove;
using HubraLite::Definitions::GloveInfo;
using HubraLite::Definitions::GloveLandscapeData;
using HubraLite::Definitions::PairedState;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::SkeletonStream;
using HubraLite::Definitions::Timestamp;
using HubraLite::Definitions::Version;
using HubraLite::Definitions::Calibration::VeldraPro::Profile;
using KalvoTest::WaitUntil;

// Ties the parts together: the stored user's left glove, the landscape entry and each frame must
// carry this same id, or the frames find neither user nor profile.
constexpr uint32_t s_GloveID = 0x6A01u;
constexpr uint32_t s_UserID = 77u;

bool Finite(glm::vec3 v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Checks the components first, then the length within 0.001: 1.0005 passes, 1.002 does not. An
// all-zero quaternion is finite but has length 0, so it fails too.
bool FiniteUnit(glm::quat q)
{
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) &&
           std::abs(glm::length(q) - 1.0f) < 1e-3f;
}

// Keeps what the coordinator publishes: counts of streams with content and
// whether any value in them was not finite.
class RecordingPublisher : public HubraLite::IStreamPublisher
{
public:
    // The coordinator gets a pointer to this session, so the publisher has to outlive the
    // coordinator.
    HubraLite::Definitions::Session m_Session{nullptr, true};
    // Guards the counts and faults below: the coordinator's thread writes them while the test
    // polls them.
    mutable std::mutex m_Mutex;
    size_t m_RawSkeletons = 0;
    size_t m_Skeletons = 0;
    size_t m_Ergonomics = 0;
    // Problems are collected as text and judged by the test at the end, so one bad value does not
    // stop the recording.
    std::vector<std::string> m_Faults;

    void PublishSkeletonStream(std::shared_ptr<SkeletonStream> stream, bool) override
    {
        // The counter goes in by reference and is only touched under the lock that Check takes;
        // locking here as well would deadlock.
        Check(stream, m_Skeletons, "skeleton");
    }
    void PublishRawSkeletonStream(std::shared_ptr<SkeletonStream> stream, bool) override
    {
        Check(stream, m_RawSkeletons, "raw skeleton");
    }
    void PublishErgonomicStream(std::shared_ptr<ErgonomicsStream> stream, bool) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Empty streams are neither counted nor a fault, so they cannot help to reach the number
        // of streams the test waits for.
        if (stream == nullptr || stream->GetData().empty())
        {
            return;
        }
        ++m_Ergonomics;
        for (const auto& record : stream->GetData())
        {
            // A record without values is a fault, even though its stream has been counted already.
            if (record->GetData().empty())
            {
                m_Faults.push_back("ergonomics without values");
            }
            for (const auto& value : record->GetData())
            {
                if (!std::isfinite(value.second))
                {
                    m_Faults.push_back("ergonomics value not finite");
                }
            }
        }
    }
    void PublishGestureStream(std::shared_ptr<HubraLite::Definitions::GestureStream>, bool) override {}
    void PublishExtraDataStream(std::shared_ptr<HubraLite::Definitions::ExtraDataStream>, bool) override {}
    void PublishRawDeviceDataStream(std::shared_ptr<HubraLite::Definitions::RawDeviceDataStream>, bool) override {}
    void PublishLandscapeStream(std::shared_ptr<HubraLite::Definitions::Landscape>, bool) override {}
    void WakeIfQueued() override {}
    // The session the coordinator converts the streams for.
    const HubraLite::Definitions::Session* GetSession() const { return &m_Session; }

private:
    // Shared by both skeleton streams. Counts a stream that has skeletons, then notes a fault for
    // each skeleton without nodes and each node whose position or rotation is unusable; the name
    // tells the two kinds apart.
    void Check(const std::shared_ptr<SkeletonStream>& stream, size_t& count, const char* name)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (stream == nullptr || stream->GetSkeletonCollectionSize() == 0)
        {
            return;
        }
        ++count;
        for (uint32_t index = 0; index < stream->GetSkeletonCollectionSize(); ++index)
        {
            const auto* data = stream->GetSkeletonData(index);
            if (data == nullptr || data->GetSkeletonNodes().empty())
            {
                m_Faults.push_back(std::string(name) + " without nodes");
                // Skips the node loop, since the data may be null here.
                continue;
            }
            for (const auto& node : data->GetSkeletonNodes())
            {
                if (!Finite(node.GetTransform().GetPosition()) || !FiniteUnit(node.GetTransform().GetRotation()))
                {
                    m_Faults.push_back(std::string(name) + " node not finite");
                }
            }
        }
    }
};
} // namespace

TEST(VeldraProThroughCoordinator, StoredProfileAndScriptedFramesGiveRawSkeletonErgonomicsAndSkeletonStreams)
{
    HubraLite::Settings::HubraLiteSettings settings;
    HubraLite::Settings::UserSettings* users = settings.GetUserSettingsPtr();
    // Without auto assignment, the glove belongs to the user only through the stored left glove id
    // below.
    users->m_AutoAssignment = false;
    auto* stored = new HubraLite::Users::User();
    stored->SetUserID(s_UserID);
    stored->SetLeftGloveID(s_GloveID);
    users->m_Users.push_back(stored);
    // Built after the user was added, so the stored user is already in the settings it receives.
    HubraLite::Users::UserSystem userSystem(users);

    RecordingPublisher publisher;
    // Declared after the settings, user system and publisher, so it is destroyed first and its
    // thread never uses one that is gone.
    CoordinatorService coordinator(&publisher, &settings, publisher.GetSession());
    // Set before Start, because the user system is wired while the thread does not run.
    coordinator.SetUserSystemPtr(&userSystem);
    coordinator.Start();

    // The user's stored profile and a hand skeleton that follows the user.
    const std::unique_ptr<Profile> profile(Profile::Default(Side::Left));
    // The coordinator takes over the clone; the original stays here, because the samples below are
    // made from it.
    coordinator.AddUserGloveProfile(s_UserID, profile->Clone());
    KalvoTest::Rig::TargetOptions options;
    options.side = Side::Left;
    KalvoTest::Rig::TargetHand hand = KalvoTest::Rig::MakeTargetHand(options);
    uint32_t skeletonID = 0;
    // Result 0 means loaded. Going on without the skeleton would only make the wait below run into
    // its time limit.
    ASSERT_EQ(coordinator.LoadSkeleton(hand.skeleton.get(), skeletonID), 0u);
    // The coordinator owns the skeleton now, so the pointer is given up without deleting it.
    hand.skeleton.release();

    DeviceLandscape piece("DeviceService");
    // Listed as excluded at first; the frames handed in below clear that, which streaming depends
    // on.
    piece.AddGlove(new GloveLandscapeData(s_GloveID, DeviceClassType::Glove, DeviceFamilyType::VeldraPro, Side::Left,
                                          false, PairedState::Paired, 0, Version(1, 0, 0), Version(1, 0, 0),
                                          Timestamp(), DeviceUpdateStatus::None, 100, 0, {}, Timestamp(), true));

    // The scripted frame source: the hand opens and closes, the wrist turns.
    int frame = 0;
    const bool streamed = WaitUntil(
        [&] {
            // Handed in again with each frame, because the landscape drops pieces that are five
            // seconds old.
            coordinator.CloneAndAddLandscapeData(&piece);
            // Each poll moves the phase by 0.15. The first curl value swings between 0 and 80, the
            // second between 0 and 40; frame 0 has phase 0 and so gives 40 and 40.
            const float phase = 0.15f * static_cast<float>(frame++);
            auto sample = VeldraProTest::MakeCurledSample(*profile, 40.0f + 40.0f * std::sin(phase),
                                                          20.0f + 20.0f * std::cos(phase));
            // Turns the wrist about the y axis by at most 0.3 radians either way, starting at 0.
            sample->SetImu(glm::angleAxis(0.3f * std::sin(phase), glm::vec3(0.0f, 1.0f, 0.0f)));
            // The frame takes over the sample. The coordinator copies the frame, so this one can
            // end with the poll.
            const Glove glove(GloveInfo(s_GloveID, Side::Left, DeviceFamilyType::VeldraPro), sample.release());
            coordinator.CloneAndAddGloveData(&glove);
            // Taken only after the hand-ins, so the publisher is not blocked during them and the
            // three counts are read together.
            std::lock_guard<std::mutex> lock(publisher.m_Mutex);
            return publisher.m_RawSkeletons >= 20 && publisher.m_Skeletons >= 20 && publisher.m_Ergonomics >= 20;
        },
        std::chrono::milliseconds(20000));
    // Asked while the coordinator still runs and the glove has just streamed; the result is
    // checked at the end.
    const auto info = coordinator.GetRawSkeletonInfo(s_GloveID);
    // Stopped before the lock below is taken: the thread may still be publishing and need that
    // mutex, so stopping with it held could block forever.
    coordinator.Stop(true);

    std::lock_guard<std::mutex> lock(publisher.m_Mutex);
    EXPECT_TRUE(streamed) << publisher.m_RawSkeletons << " raw skeletons, " << publisher.m_Skeletons
                          << " skeletons, " << publisher.m_Ergonomics << " ergonomics";
    // The message is only evaluated when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(publisher.m_Faults.empty()) << publisher.m_Faults.front();
    ASSERT_NE(info, nullptr);
}
} // namespace VeldraProThroughCoordinatorTests
