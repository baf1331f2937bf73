// A Veldra glove through the whole engine core: scripted magnetic-sensor
// frames and a stored profile go into the coordinator, the user system gives
// the glove a user, the estimation system poses its hand, and raw skeleton,
// ergonomics and retargeted skeleton streams come out with finite values.
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Callbacks/IStreamPublisher.h"
#include "HubraLite/Coordinator/CoordinatorService.h"
#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Definitions/Session.h"
#include "HubraLite/Definitions/SkeletonOutput.h"
#include "HubraLite/Definitions/Streams.h"
#include "HubraLite/EstimationSystem/Files/TarviHandModel.h"
#include "HubraLite/FileLoader/KSKLLoader.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "HubraLite/Users/UserSystem.h"
#include "Math/CoordinateSystem.h"
#include "SDKBase/SkeletonSetup/SkeletonSetup.h"
#include "tests/HubraLite/EstimationSystem/Hands/Veldra/VeldraTestGlove.h"
#include "tests/support/TestSupport.h"

namespace VeldraThroughCoordinatorTests
{
namespace
{
using HubraLite::Coordinator::CoordinatorService;
using HubraLite::Definitions::DeviceClassType;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::DeviceLandscape;
using HubraLite::Definitions::DeviceUpdateStatus;
using HubraLite::Definitions::Glove;
using HubraLite::Definitions::GloveLandscapeData;
using HubraLite::Definitions::PairedState;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::SkeletonStream;
using HubraLite::Definitions::Timestamp;
using HubraLite::Definitions::Transform;
using HubraLite::Definitions::Version;
using HubraLite::Definitions::Calibration::Veldra::Profile;
using KalvoTest::WaitUntil;

// One id ties the test together: the stored profile, the landscape entry and the frames carry it,
// and the publisher uses it to pick out the raw skeletons and ergonomics to count.
constexpr uint32_t s_GloveID = 0x5E1D4A;

bool IsFinite(const Transform& transform)
{
    const glm::vec3 p = transform.GetPosition();
    const glm::quat q = transform.GetRotation();
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(q.w) &&
           std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

// Counts the streams of the glove and checks their values; hands the
// landscapes on to the user system as the callbacks service would.
class RecordingPublisher final : public HubraLite::IStreamPublisher
{
public:
    // Keeps a reference to the user system, which therefore has to outlive the publisher; the test
    // declares it first for that reason. The session member uses the Unity coordinate system.
    explicit RecordingPublisher(HubraLite::Users::UserSystem& users)
        : m_Users(users), m_Session(&::Math::CoordinateSystem::s_Unity, false)
    {
    }

    // Adds one per non-empty stream, however many skeletons it holds. No id is compared here,
    // because the test loads a single skeleton for retargeting.
    void PublishSkeletonStream(std::shared_ptr<SkeletonStream> stream, bool) override
    {
        if (Check(stream))
        {
            ++skeletons;
        }
    }
    void PublishRawSkeletonStream(std::shared_ptr<SkeletonStream> stream, bool) override
    {
        // The null test sits in the loop condition, so a null stream ends the loop before its size
        // is asked for.
        for (uint32_t i = 0; stream != nullptr && i < stream->GetSkeletonCollectionSize(); ++i)
        {
            // The id is compared first, so streams without the glove are neither checked nor
            // counted. Check then walks the whole stream, not just the skeleton that matched.
            if (stream->GetSkeletonData(i)->GetID() == s_GloveID && Check(stream))
            {
                ++rawSkeletons;
            }
        }
    }
    void PublishErgonomicStream(std::shared_ptr<HubraLite::Definitions::ErgonomicsStream> stream, bool) override
    {
        for (const auto& record : stream->GetData())
        {
            if (record->GetID() != s_GloveID)
            {
                continue;
            }
            for (const auto& [type, value] : record->GetData())
            {
                if (!std::isfinite(value))
                {
                    // The flag is only ever lowered, never raised again, so one bad value anywhere
                    // in the run is still visible at the end.
                    finite = false;
                }
            }
            // A record with a bad value is counted too. The wait in the test can then still
            // finish, and the fault shows up in the final check of the flag instead of as a
            // timeout.
            ++ergonomics;
        }
    }
    void PublishGestureStream(std::shared_ptr<HubraLite::Definitions::GestureStream>, bool) override {}
    void PublishExtraDataStream(std::shared_ptr<HubraLite::Definitions::ExtraDataStream>, bool) override {}
    void PublishRawDeviceDataStream(std::shared_ptr<HubraLite::Definitions::RawDeviceDataStream>, bool) override {}
    void PublishLandscapeStream(std::shared_ptr<HubraLite::Definitions::Landscape> landscape, bool) override
    {
        ++landscapes;
        // Closes the loop between the two systems: the coordinator publishes a landscape, and the
        // user system receives it here and can make a user for the glove.
        m_Users.AddLandscapeData(std::move(landscape));
    }
    void WakeIfQueued() override {}
    // The session the coordinator converts the streams for.
    const HubraLite::Definitions::Session* GetSession() const { return &m_Session; }

    // Atomic, because the test polls these counters while the engine may be publishing from other
    // threads.
    std::atomic<int> rawSkeletons{0};
    std::atomic<int> ergonomics{0};
    std::atomic<int> skeletons{0};
    std::atomic<int> landscapes{0};
    std::atomic<bool> finite{true};

private:
    // The result says whether there was anything to count, not whether the values were good: false
    // for a null or empty stream, true otherwise. Non-finite values are reported through the flag
    // alone.
    bool Check(const std::shared_ptr<SkeletonStream>& stream)
    {
        if (stream == nullptr || stream->GetSkeletonCollectionSize() == 0)
        {
            return false;
        }
        for (uint32_t i = 0; i < stream->GetSkeletonCollectionSize(); ++i)
        {
            for (const auto& node : stream->GetSkeletonData(i)->GetSkeletonNodes())
            {
                if (!IsFinite(node.GetTransform()))
                {
                    finite = false;
                }
            }
        }
        return true;
    }

    HubraLite::Users::UserSystem& m_Users;
    HubraLite::Definitions::Session m_Session;
};

// Parses the built-in left hand file into a skeleton allocated on the heap, or returns null when
// parsing fails. The test passes the pointer on to LoadSkeleton.
HubraLite::Definitions::Skeleton* BuiltInLeftHand()
{
    KalvoSDK::SkeletonSetup* setup = nullptr;
    std::string error;
    if (!HubraLite::FileLoader::KSKL::FromKSKL(HubraLite::EstimationSystem::Files::TarviHandModel::GetLeftHandFile(),
                                               setup, error))
    {
        // The loader may have filled in the pointer before it failed; if it did not, deleting null
        // does nothing.
        delete setup;
        return nullptr;
    }
    auto* skeleton = new HubraLite::Definitions::Skeleton(*setup);
    // The setup goes away once the skeleton has been built from it, so the skeleton must not refer
    // to it afterwards.
    delete setup;
    return skeleton;
}

// Runs in two stages on one running coordinator: raw skeletons and ergonomics first, which need
// just the glove and its profile, then the retargeted skeleton, which also needs a loaded target
// hand.
TEST(VeldraThroughCoordinator, AScriptedGloveWithAStoredProfileStreamsFiniteHandsThroughTheEngine)
{
    HubraLite::Settings::HubraLiteSettings settings;
    settings.GetEstimationSystemSettingsPtr()->m_PinchCompensation = true;
    HubraLite::Settings::UserSettings userSettings;
    HubraLite::Users::UserSystem users(&userSettings);
    RecordingPublisher publisher(users);
    // The coordinator takes plain pointers to the publisher, the settings and the session. Being
    // declared last of these, it is destroyed first, while they still exist.
    CoordinatorService coordinator(&publisher, &settings, publisher.GetSession());
    // The user system is connected before Start, so the engine does not begin without it.
    coordinator.SetUserSystemPtr(&users);
    coordinator.Start();

    std::unique_ptr<Profile> profile(Profile::Default(Side::Left));
    // The coordinator gets a clone because the test goes on using its own profile to make the
    // sensor frames below.
    coordinator.AddGloveProfile(s_GloveID, profile->Clone());

    // A wired glove (its own dongle), so that automatic assignment makes a
    // user for it.
    DeviceLandscape piece("DeviceService");
    piece.AddGlove(new GloveLandscapeData(s_GloveID, DeviceClassType::Glove, DeviceFamilyType::Veldra, Side::Left,
                                          false, PairedState::Paired, s_GloveID, Version(1, 0, 0), Version(1, 0, 0),
                                          Timestamp(), DeviceUpdateStatus::None, 100, 0, {}, Timestamp(), true));

    // The glove's frame source: fingers opening and closing, each frame once.
    int frame = 0;
    auto stream = [&] {
        coordinator.CloneAndAddLandscapeData(&piece);
        // The bend swings between 0 and 1 around 0.5: frame 0 gives 0.5, frame 31 nearly 1, and a
        // full open and close takes about 126 frames.
        const float bend = 0.5f + 0.5f * std::sin(0.05f * static_cast<float>(frame++));
        const Glove glove = KalvoTest::Veldra::MakeGlove(Side::Left, KalvoTest::Veldra::Sample(*profile, bend), {},
                                                         s_GloveID);
        coordinator.CloneAndAddGloveData(&glove);
    };
    // The feeding is done inside the wait condition, so each poll sends one landscape and one
    // frame before it asks whether enough has come out. Without it the counters would have no new
    // input to grow from.
    auto streamUntil = [&](auto done) {
        return WaitUntil([&] {
            stream();
            return done();
        });
    };

    // Fatal on failure, since the second stage makes no sense without these streams. The counters
    // and the number of users in the message show how far the data got.
    ASSERT_TRUE(streamUntil([&] { return publisher.rawSkeletons.load() >= 20 && publisher.ergonomics.load() >= 20; }))
        << "raw skeletons " << publisher.rawSkeletons.load() << ", ergonomics " << publisher.ergonomics.load()
        << ", landscapes " << publisher.landscapes.load() << ", users " << [&] {
               // The lock is held until the number of users has been read, as the engine may still
               // be changing the list.
               const auto lock = users.Lock();
               return users.GetAllUsers().size();
           }();

    uint32_t skeletonID = 0;
    HubraLite::Definitions::Skeleton* hand = BuiltInLeftHand();
    ASSERT_NE(hand, nullptr);
    ASSERT_EQ(coordinator.LoadSkeleton(hand, skeletonID), 0u);
    // Not fatal, so that the coordinator is still stopped below when the retargeted stream stays
    // away.
    EXPECT_TRUE(streamUntil([&] { return publisher.skeletons.load() >= 10; }));

    coordinator.Stop(true);
    // Read after the stop, so the flag covers what was published in both stages.
    EXPECT_TRUE(publisher.finite.load());
}
} // namespace
} // namespace VeldraThroughCoordinatorTests
