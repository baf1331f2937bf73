// The whole road without hardware: the simulated glove through the device
// service, users, hand estimation and retargeting to the application's
// callbacks.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Devices/LibraryBridge/FakeBridge.h"
#include "HubraLite/EstimationSystem/Files/TarviHandModel.h"
#include "HubraLite/HubraLiteConnection.h"
#include "HubraSdk.h"
#include "SDKBase/Api/ApiDispatch.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/support/TestSupport.h"

namespace EnginePipelineThroughCApiTests
{
namespace
{
using KalvoTest::WaitUntil;
using namespace std::chrono_literals;

// The glove's id as the tests expect it from the simulated bridge. The landscape search, the
// ergonomics filter and the check of the user's left glove all compare with it, so a glove under
// another id would leave the waits below to run out.
constexpr uint32_t s_SimulatedGlove = 0x12345678;

// What the callbacks saw; written on the "Callbacks" thread.
struct Seen
{
    std::atomic<int> landscapes{0};
    std::atomic<int> rawSkeletons{0};
    std::atomic<int> ergonomics{0};
    std::atomic<int> skeletons{0};
    // Starts true and is only ever set to false, so a single NaN or infinity in any frame of the
    // glove stays visible until the test reads it.
    std::atomic<bool> finiteErgonomics{true};
    // The callbacks of the streams this edition does not have.
    std::atomic<int> streamsNotInThisEdition{0};
    // Guards the plain fields below; the atomics above are polled without it.
    std::mutex mutex;
    bool gloveListed = false;
    // Starts true, so the glove counts as held only after a landscape has listed it as not
    // excluded.
    bool gloveExcluded = true;
    // Runs parallel to userLeftGloves: the same index in both is the same user, because one loop
    // under one lock fills them.
    std::vector<std::string> userNames;
    std::vector<uint32_t> userLeftGloves;
    uint32_t engineMajor = 0, engineMinor = 0, enginePatch = 0;
};
// The callbacks are plain functions without a context argument, so they reach the running test's
// record through this pointer. They dereference it unchecked: it must be set before the first
// registration and cleared only after the disconnect.
Seen* s_Seen = nullptr;

void OnLandscape(const Landscape* landscape)
{
    std::lock_guard<std::mutex> lock(s_Seen->mutex);
    // Reset for each landscape, so a glove that has left the list stops counting. gloveExcluded
    // keeps its last value, which does no harm because it is read only while gloveListed is true.
    s_Seen->gloveListed = false;
    for (uint32_t i = 0; i < landscape->gloveDevices.gloveCount; ++i)
    {
        if (landscape->gloveDevices.gloves[i].id == s_SimulatedGlove)
        {
            s_Seen->gloveListed = true;
            s_Seen->gloveExcluded = landscape->gloveDevices.gloves[i].excluded;
        }
    }
    // Both lists are rebuilt under the one lock, so the test thread cannot see the names of one
    // landscape beside the gloves of another.
    s_Seen->userNames.clear();
    s_Seen->userLeftGloves.clear();
    for (uint32_t i = 0; i < landscape->users.userCount; ++i)
    {
        s_Seen->userNames.emplace_back(landscape->users.users[i].name);
        s_Seen->userLeftGloves.push_back(landscape->users.users[i].leftGloveID);
    }
    s_Seen->engineMajor = landscape->settings.hubraVersion.major;
    s_Seen->engineMinor = landscape->settings.hubraVersion.minor;
    s_Seen->enginePatch = landscape->settings.hubraVersion.patch;
    ++s_Seen->landscapes;
}

void OnRawSkeleton(const SkeletonStreamInfo* info)
{
    // Empty streams are not counted: the counter means frames that carried at least one skeleton.
    if (info->skeletonsCount > 0)
    {
        ++s_Seen->rawSkeletons;
    }
}

void OnSkeleton(const SkeletonStreamInfo* info)
{
    // Skipping empty streams lets the test expect exactly 0 before it loads a skeleton, even if
    // the stream already arrives without content.
    if (info->skeletonsCount > 0)
    {
        ++s_Seen->skeletons;
    }
}

void OnErgonomics(const ErgonomicsStream* stream)
{
    for (uint32_t i = 0; i < stream->dataCount; ++i)
    {
        if (stream->data[i].id != s_SimulatedGlove)
        {
            continue;
        }
        for (const float value : stream->data[i].data)
        {
            if (!std::isfinite(value))
            {
                s_Seen->finiteErgonomics = false;
            }
        }
        // Counts entries with the glove's id, not streams, and only after all values of the entry
        // were looked at.
        ++s_Seen->ergonomics;
    }
}

// This callback and the three after it share one counter, so a value other than 0 tells that some
// such stream arrived but not which.
void OnTracker(const TrackerStreamInfo*)
{
    ++s_Seen->streamsNotInThisEdition;
}

void OnSystem(const SystemMessage*)
{
    ++s_Seen->streamsNotInThisEdition;
}

void OnDebugging(const DebuggingInfo*)
{
    ++s_Seen->streamsNotInThisEdition;
}

void OnStatistics(const StatisticsInfo*)
{
    ++s_Seen->streamsNotInThisEdition;
}

class EnginePipelineTest : public KalvoApiTest::InitializedApiTest
{
protected:
    void SetUp() override
    {
        InitializedApiTest::SetUp();
        // A new record for each test, in place before any callback is registered, so that counts
        // never carry over.
        m_Seen = std::make_unique<Seen>();
        s_Seen = m_Seen.get();
        // The built-in hand files hold local transforms.
        ASSERT_EQ(KalvoApiTest::GiveUnityCoordinateSystem(false), SdkResult_Success);
        // The four streams are registered before connecting, so nothing the engine sends early is
        // missed.
        ASSERT_EQ(HubraSdk_RegisterCallbackForLandscapeStream(&OnLandscape), SdkResult_Success);
        ASSERT_EQ(HubraSdk_RegisterCallbackForRawSkeletonStream(&OnRawSkeleton), SdkResult_Success);
        ASSERT_EQ(HubraSdk_RegisterCallbackForSkeletonStream(&OnSkeleton), SdkResult_Success);
        ASSERT_EQ(HubraSdk_RegisterCallbackForErgonomicsStream(&OnErgonomics), SdkResult_Success);
        ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);

        // The engine's internal hook: hand the device service the simulated
        // glove.
        auto* connection = dynamic_cast<HubraLite::HubraLiteConnection*>(KalvoSDK::Api::s_HubraConnection.get());
        // The cast gives null when the installed connection is of another type; the assertion ends
        // the setup before the pointer is used.
        ASSERT_NE(connection, nullptr);
        ASSERT_NE(connection->GetDeviceService(), nullptr);
        ASSERT_TRUE(connection->GetDeviceService()->AddLibraryBridge(
            std::make_unique<HubraLite::Devices::LibraryBridge::FakeBridge>()));
    }

    void TearDown() override
    {
        // The disconnect comes first because a callback that still ran after the pointer was
        // cleared would dereference null. It is an EXPECT, so a failure here does not skip the
        // rest of the teardown.
        EXPECT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
        s_Seen = nullptr;
        InitializedApiTest::TearDown();
    }

    // Polled from the test thread. It needs the glove listed, not excluded, and held as left glove
    // by a user with an automatic name.
    bool AutomaticUserHoldsTheGlove()
    {
        std::lock_guard<std::mutex> lock(m_Seen->mutex);
        if (!m_Seen->gloveListed || m_Seen->gloveExcluded)
        {
            return false;
        }
        for (size_t i = 0; i < m_Seen->userNames.size(); ++i)
        {
            const std::string& name = m_Seen->userNames[i];
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test: "WiredUser_0x12" passes and "MyWiredUser_0x12" does not.
            if ((name.rfind("WiredUser_0x", 0) == 0 || name.rfind("WirelessUser_0x", 0) == 0) &&
                m_Seen->userLeftGloves[i] == s_SimulatedGlove)
            {
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<Seen> m_Seen;
};

TEST_F(EnginePipelineTest, SimulatedGloveReachesLandscapeUsersEstimationAndRetargeting)
{
    // A landscape about once a second that lists the glove with the user the
    // engine made for it.
    ASSERT_TRUE(WaitUntil([&] { return AutomaticUserHoldsTheGlove(); }));
    {
        std::lock_guard<std::mutex> lock(m_Seen->mutex);
        EXPECT_EQ(m_Seen->engineMajor, 3u);
        EXPECT_EQ(m_Seen->engineMinor, 1u);
        EXPECT_EQ(m_Seen->enginePatch, 1u);
    }

    // Raw skeletons and ergonomics with every frame of the glove.
    const int rawBefore = m_Seen->rawSkeletons.load();
    // Baselines make the waits ask for new frames: with 57 counted so far, the wait below ends at
    // 77.
    const int ergonomicsBefore = m_Seen->ergonomics.load();
    EXPECT_TRUE(WaitUntil([&] { return m_Seen->rawSkeletons.load() >= rawBefore + 20; }));
    EXPECT_TRUE(WaitUntil([&] { return m_Seen->ergonomics.load() >= ergonomicsBefore + 20; }));
    EXPECT_TRUE(m_Seen->finiteErgonomics.load());

    // A built-in hand skeleton that follows the first user.
    EXPECT_EQ(m_Seen->skeletons.load(), 0);
    std::vector<unsigned char> file = HubraLite::EstimationSystem::Files::TarviHandModel::GetLeftHandFile();
    ASSERT_EQ(HubraSdk_GetTemporarySkeletonFromCompressedData(0, 0, file.data(), static_cast<uint32_t>(file.size())),
              SdkResult_Success);
    uint32_t skeletonID = 0;
    ASSERT_EQ(HubraSdk_LoadSkeleton(0, &skeletonID), SdkResult_Success);
    // The variable was preset to 0, so this also catches a load that reports success without
    // writing an id.
    EXPECT_NE(skeletonID, 0u);
    EXPECT_TRUE(WaitUntil([&] { return m_Seen->skeletons.load() >= 10; }));
    EXPECT_EQ(HubraSdk_UnloadSkeleton(skeletonID), SdkResult_Success);
}

TEST_F(EnginePipelineTest, CallbacksOfStreamsThisEditionDoesNotHaveAreAcceptedAndNeverCalled)
{
    // Registered while the engine streams, and again after a reconnect.
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        EXPECT_EQ(HubraSdk_RegisterCallbackForTrackerStream(&OnTracker), SdkResult_Success);
        EXPECT_EQ(HubraSdk_RegisterCallbackForSystemStream(&OnSystem), SdkResult_Success);
        EXPECT_EQ(HubraSdk_RegisterCallbackForDebuggingStream(&OnDebugging), SdkResult_Success);
        EXPECT_EQ(HubraSdk_RegisterCallbackForStatisticsStream(&OnStatistics), SdkResult_Success);
        // Every stream the edition has reaches the application meanwhile.
        const int landscapes = m_Seen->landscapes.load();
        // The waits below give the absent streams time to show up; without that traffic a count of
        // 0 would prove little.
        const int rawSkeletons = m_Seen->rawSkeletons.load();
        const int ergonomics = m_Seen->ergonomics.load();
        EXPECT_TRUE(WaitUntil([&] {
            return m_Seen->landscapes.load() >= landscapes + 2 && m_Seen->rawSkeletons.load() >= rawSkeletons + 20 &&
                   m_Seen->ergonomics.load() >= ergonomics + 20;
        }));
        EXPECT_EQ(m_Seen->streamsNotInThisEdition.load(), 0);
        if (run == 0)
        {
            // The callbacks from SetUp are not registered again, so the second run also shows that
            // they outlast a reconnect. The bridge, however, is added anew to the new session's
            // device service.
            ASSERT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
            ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
            auto* connection =
                dynamic_cast<HubraLite::HubraLiteConnection*>(KalvoSDK::Api::s_HubraConnection.get());
            ASSERT_NE(connection, nullptr);
            ASSERT_TRUE(connection->GetDeviceService()->AddLibraryBridge(
                std::make_unique<HubraLite::Devices::LibraryBridge::FakeBridge>()));
        }
    }
    // Unregistering answers as registering.
    EXPECT_EQ(HubraSdk_RegisterCallbackForTrackerStream(nullptr), SdkResult_Success);
    EXPECT_EQ(HubraSdk_RegisterCallbackForSystemStream(nullptr), SdkResult_Success);
    EXPECT_EQ(HubraSdk_RegisterCallbackForDebuggingStream(nullptr), SdkResult_Success);
    EXPECT_EQ(HubraSdk_RegisterCallbackForStatisticsStream(nullptr), SdkResult_Success);
}
} // namespace

namespace
{
// The coordinator retargets loaded skeletons every millisecond while the
// application loads and unloads them: an unload must wait for the tick, never
// free a skeleton in use. Run under ThreadSanitizer with scripts/tsan.sh.
TEST_F(EnginePipelineTest, SkeletonsComeAndGoWhileTheEngineStreams)
{
    ASSERT_TRUE(WaitUntil([&] { return AutomaticUserHoldsTheGlove(); }));
    std::vector<unsigned char> file = HubraLite::EstimationSystem::Files::TarviHandModel::GetLeftHandFile();
    // At least a second and a half of cycles, and at least eleven of them
    // however slowly a loaded machine runs them, up to the usual deadline.
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + KalvoTest::s_WaitTimeout;
    int cycles = 0;
    // The first condition sets the minimum and the second the limit. If 1500 ms pass after 6
    // cycles, the loop goes on until 11 are done; a fast machine passes 11 early and keeps cycling
    // until the time is up.
    while ((std::chrono::steady_clock::now() < start + 1500ms || cycles <= 10) &&
           std::chrono::steady_clock::now() < deadline)
    {
        ASSERT_EQ(HubraSdk_GetTemporarySkeletonFromCompressedData(0, 0, file.data(),
                                                                  static_cast<uint32_t>(file.size())),
                  SdkResult_Success);
        uint32_t skeletonID = 0;
        ASSERT_EQ(HubraSdk_LoadSkeleton(0, &skeletonID), SdkResult_Success);
        bool haptics = false;
        // The result is ignored on purpose: the call is one more reader of the skeleton between
        // its load and its unload.
        HubraSdk_DoesSkeletonGloveSupportHaptics(skeletonID, Side_Left, &haptics);
        ASSERT_EQ(HubraSdk_UnloadSkeleton(skeletonID), SdkResult_Success);
        ++cycles;
    }
    EXPECT_GT(cycles, 10);
    // The engine kept streaming throughout and still does.
    const int raw = m_Seen->rawSkeletons.load();
    EXPECT_TRUE(WaitUntil([&] { return m_Seen->rawSkeletons.load() > raw + 10; }));
}
} // namespace
} // namespace EnginePipelineThroughCApiTests
