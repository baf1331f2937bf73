/*
 * Runs a real connection with a simulated glove and checks what an application gets from it:
 * gesture ratings at a steady pace and the list of known gestures. The two callbacks run on the
 * connection's thread and write what they find into one shared record under its mutex, while the
 * test thread polls that record until enough has come in. Callbacks only note faults; the verdicts
 * are given on the test thread after Disconnect.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Timestamp.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Devices/LibraryBridge/FakeBridge.h"
#include "HubraLite/HubraLiteConnection.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "tests/HubraLite/ConnectionTestSupport.h"
#include "tests/support/TestSupport.h"

namespace GesturesThroughEngineTests
{
namespace
{
using HubraLite::Devices::LibraryBridge::FakeBridge;
using KalvoTest::LongUpConnection;
using KalvoTest::WaitUntil;

// What the application's callbacks saw, filled on the callbacks thread.
struct Seen
{
    // Guards the other fields, which the callbacks write while the test thread polls them.
    std::mutex mutex;
    // The callback receives only the stream's info, so it needs this pointer to read the entries.
    // It has to be set before a callback can run, because OnGestures uses it without a null check.
    HubraLite::HubraLiteConnection* connection = nullptr;
    // Publish times (milliseconds of the system clock) of the gesture streams
    // that rated the simulated glove.
    std::vector<int64_t> publishTimes;
    std::vector<std::string> faults;
    uint32_t landscapeGestureCount = 0;
};
Seen g_Seen;

void OnGestures(const GestureStreamInfo* info)
{
    std::lock_guard<std::mutex> lock(g_Seen.mutex);
    for (uint32_t index = 0; index < info->gestureProbabilitiesCount; ++index)
    {
        GestureProbabilities probabilities;
        GestureProbabilities_Init(&probabilities);
        if (g_Seen.connection->GetGestureStreamData(index, 0, probabilities) != SdkResult_Success)
        {
            g_Seen.faults.push_back("entry unreadable");
            continue;
        }
        if (probabilities.id != FakeBridge::s_SimulatedDeviceID || probabilities.isUserID)
        {
            g_Seen.faults.push_back("entry of another id");
            continue;
        }
        if (probabilities.totalGestureCount != 6 || probabilities.gestureCount != 6)
        {
            g_Seen.faults.push_back("not six gestures");
            continue;
        }
        for (uint32_t gesture = 0; gesture < 6; ++gesture)
        {
            const GestureProbability& rating = probabilities.gestureData[gesture];
            // The range check is negated as a whole so that a NaN counts as a fault: both
            // comparisons are false for it.
            if (rating.id != gesture + 1 || !(rating.probability >= 0.0f && rating.probability <= 1.0f))
            {
                g_Seen.faults.push_back("gesture " + std::to_string(gesture + 1) + " wrong");
            }
        }
        // Reached also when a single gesture was wrong, so such an entry leaves a fault and a
        // time. The checks above, which use continue, leave only a fault.
        const auto published = HubraLite::Definitions::Timestamp(info->publishTime.time).ToUTCTimePoint();
        g_Seen.publishTimes.push_back(
            std::chrono::duration_cast<std::chrono::milliseconds>(published.time_since_epoch()).count());
    }
}

void OnLandscape(const Landscape* landscape)
{
    std::lock_guard<std::mutex> lock(g_Seen.mutex);
    g_Seen.landscapeGestureCount = landscape->gestureCount;
}
} // namespace

TEST(GesturesThroughTheEngine, TheSimulatedGloveIsRatedTenTimesASecondAndTheLandscapeListsTheGestures)
{
    // The engine's own settings, but no telemetry posts from this test.
    const std::string directory = "./gestures-engine/";
    {
        HubraLite::Settings::HubraLiteSettings settings;
        settings.GetTelemetrySettingsPtr()->m_EndpointHost.clear();
        ASSERT_TRUE(HubraLite::Settings::HubraLiteSettings::SaveToFile(&settings, directory));
    }

    LongUpConnection connection;
    {
        // Nothing of an earlier run in this process.
        std::lock_guard<std::mutex> lock(g_Seen.mutex);
        g_Seen.connection = &connection;
        g_Seen.publishTimes.clear();
        g_Seen.faults.clear();
        g_Seen.landscapeGestureCount = 0;
    }
    ASSERT_EQ(connection.SetSettingsLocation(directory.c_str()), SdkResult_Success);
    connection.SetCoordinateSystem(KalvoTest::UnityLike(), true);
    ASSERT_EQ(connection.RegisterCallbackForGestureStream(&OnGestures), SdkResult_Success);
    ASSERT_EQ(connection.RegisterCallbackForLandscapeStream(&OnLandscape), SdkResult_Success);
    ASSERT_EQ(connection.ConnectToPresetGRPC(), SdkResult_Success);
    ASSERT_TRUE(connection.GetDeviceService()->AddLibraryBridge(std::make_unique<FakeBridge>()));

    constexpr size_t s_Streams = 12;
    // Both conditions are awaited because ratings and landscapes arrive through separate
    // callbacks, in no fixed order.
    const bool rated = WaitUntil([] {
        std::lock_guard<std::mutex> lock(g_Seen.mutex);
        return g_Seen.publishTimes.size() >= s_Streams && g_Seen.landscapeGestureCount == 6;
    });
    std::vector<GestureLandscapeData> gestures(6);
    // Asked while still connected, but judged further down, so that a failed check cannot skip the
    // Disconnect.
    const SdkResult listed = connection.GetGestureLandscapeData(gestures.data(), 6);
    connection.Disconnect();

    // Taken only after Disconnect, so that a callback still running can get the mutex and finish.
    std::lock_guard<std::mutex> lock(g_Seen.mutex);
    g_Seen.connection = nullptr;
    ASSERT_TRUE(rated) << g_Seen.publishTimes.size() << " streams, " << g_Seen.landscapeGestureCount << " gestures";
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(g_Seen.faults.empty()) << g_Seen.faults.front();

    ASSERT_EQ(listed, SdkResult_Success);
    const char* names[] = {"Fist", "Flat", "Birdie", "Index", "Gun", "Grab"};
    for (uint32_t index = 0; index < 6; ++index)
    {
        EXPECT_EQ(gestures[index].id, index + 1);
        EXPECT_STREQ(gestures[index].name, names[index]);
    }

    // Rated every 0.1 s: never sooner (the stamps have whole milliseconds),
    // and on a busy machine not much later either.
    std::vector<int64_t> gaps;
    // At least 12 times are present here, which gives at least 11 gaps, so the minimum and the
    // median below exist.
    for (size_t index = 1; index < g_Seen.publishTimes.size(); ++index)
    {
        gaps.push_back(g_Seen.publishTimes[index] - g_Seen.publishTimes[index - 1]);
    }
    EXPECT_GE(*std::min_element(gaps.begin(), gaps.end()), 99);
    // The median is judged, not the longest gap, so a few long pauses do no harm: of 11 gaps,
    // index 5 has five on either side.
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    EXPECT_LT(gaps[gaps.size() / 2], 500);
}
} // namespace GesturesThroughEngineTests
