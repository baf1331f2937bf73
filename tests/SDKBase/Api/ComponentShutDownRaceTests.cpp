// Shutting a component down while other application threads call its
// requests: the calls in flight end before the component goes, later ones get
// the not-initialised result, and nothing touches a deleted service (the ASan
// and UBSan builds check the last part).
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Components/StandaloneServices.h"
#include "HubraSdkCalibration.h"
#include "HubraSdkDevices.h"
#include "HubraSdkInterHubra.h"
#include "tests/support/Ports.h"
#include "tests/support/TestSupport.h"

namespace
{
using Request = std::function<int()>;

// One component's exports: its lifecycle and requests whose every result is
// Success while it runs (whether or not the request itself succeeded).
struct ComponentCase
{
    std::string name;
    std::function<int()> initialize;
    std::function<int()> start;
    std::function<int()> shutDown;
    std::vector<Request> requests;
};

// Read by the haptics requests of two components from several caller threads at once; it is
// constant, so that needs no lock.
const float s_Powers[5] = {0.1F, 0.2F, 0.3F, 0.4F, 0.5F};

// The start is itself one of the requests, so a caller may start a component that the test left
// unstarted in that cycle. A repeated start of a running component therefore has to answer Success
// too, or it counts as unexpected.
ComponentCase DevicesCase()
{
    return {"Devices",
            Devices_Initialize,
            Devices_Start,
            Devices_ShutDown,
            {[] {
                 // Local to the call, so the callers share no output. Its value is not looked at:
                 // glove 7 need not exist, since the result code is what gets counted.
                 bool success = true;
                 return Devices_PairGlove(7, &success);
             },
             [] { return Devices_SetHapticsForGlove(7, s_Powers); },
             [] {
                 bool success = true;
                 return Devices_GloveCalibrationBegin(7, &success);
             },
             Devices_Start}};
}

ComponentCase CalibrationCase()
{
    return {"Calibration",
            Calibration_Initialize,
            Calibration_Start,
            Calibration_ShutDown,
            {[] {
                 // Built anew on each call, so no two callers hand in the same record.
                 DeviceLandscape landscape;
                 DeviceLandscape_Init(&landscape);
                 return Calibration_AddDeviceLandscape(&landscape);
             },
             Calibration_Start}};
}

ComponentCase InterHubraCase()
{
    return {"InterHubra",
            InterHubra_Initialize,
            InterHubra_Start,
            InterHubra_ShutDown,
            {[] {
                 bool success = true;
                 return InterHubra_PairGlove(3, 7, &success);
             },
             [] {
                 bool flag = false;
                 return InterHubra_GetIsNetDevice(&flag);
             },
             [] { return InterHubra_SetAutoFindNetDevices(false); },
             [] {
                 uint32_t count = 0;
                 return InterHubra_GetNumberOfAvailableNetDevices(&count);
             },
             [] { return InterHubra_SendHaptics(3, 7, s_Powers); },
             InterHubra_Start}};
}

class ComponentShutDownRace : public ::testing::TestWithParam<ComponentCase>
{
protected:
    void SetUp() override
    {
        HubraLite::InterHubra::InterHubraPeerOptions options;
        options.transport.bindAddress = "127.0.0.1";
        options.transport.port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
        ASSERT_NE(options.transport.port, 0);
        KalvoSDK::Api::SetInterHubraPeerOptions(options);
    }
    void TearDown() override
    {
        // The result goes unchecked, because after a completed test the component is already down
        // and this call answers not-initialised.
        GetParam().shutDown();
        KalvoSDK::Api::SetInterHubraPeerOptions(HubraLite::InterHubra::InterHubraPeerOptions());
    }
};

constexpr int s_Cycles = 50;
constexpr int s_CallerThreads = 3;

TEST_P(ComponentShutDownRace, CallsRacingShutDownGetSuccessOrNotInitialized)
{
    const ComponentCase& component = GetParam();
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> succeeded{0};
    std::atomic<uint64_t> notInitialized{0};
    std::atomic<uint64_t> unexpected{0};
    // Success doubles as "none yet", as a successful result is never stored here.
    std::atomic<int> firstUnexpected{SdkResult_Success};

    std::vector<std::thread> callers;
    for (int thread = 0; thread < s_CallerThreads; ++thread)
    {
        callers.emplace_back([&, thread] {
            // Each thread begins at another request and then goes round the list. With the four
            // device requests, thread 2 runs 2, 3, 0, 1; with the two calibration requests it
            // wraps to 0 at once.
            size_t next = static_cast<size_t>(thread);
            while (!stop.load())
            {
                const int result = component.requests[next++ % component.requests.size()]();
                if (result == SdkResult_Success)
                {
                    succeeded.fetch_add(1);
                }
                else if (result == SdkResult_SdkNotInitialized)
                {
                    notInitialized.fetch_add(1);
                }
                else
                {
                    // The exchange works while the value is still Success, so the first odd result
                    // stays and later ones just add to the count.
                    int expected = SdkResult_Success;
                    firstUnexpected.compare_exchange_strong(expected, result);
                    unexpected.fetch_add(1);
                }
            }
        });
    }

    for (int cycle = 0; cycle < s_Cycles; ++cycle)
    {
        ASSERT_EQ(component.initialize(), SdkResult_Success) << cycle;
        // Every other cycle the threads run, so requests wait in its queues.
        if (cycle % 2 == 0)
        {
            ASSERT_EQ(component.start(), SdkResult_Success) << cycle;
        }
        // The callers reach the component before it goes.
        const uint64_t before = succeeded.load();
        // Each caller may have finished one call that it had not counted at the load, so up to
        // three successes can be old. The fourth was begun after the load: from 100, the wait ends
        // at 104.
        EXPECT_TRUE(KalvoTest::WaitUntil([&] { return succeeded.load() > before + s_CallerThreads; })) << cycle;
        ASSERT_EQ(component.shutDown(), SdkResult_Success) << cycle;
        // Between the cycles the callers meet an absent component.
        const uint64_t absent = notInitialized.load();
        EXPECT_TRUE(KalvoTest::WaitUntil([&] { return notInitialized.load() > absent; })) << cycle;
    }
    // Stopped and joined before the totals are read, so no counter moves any more during the
    // checks.
    stop.store(true);
    for (std::thread& caller : callers)
    {
        caller.join();
    }

    EXPECT_EQ(unexpected.load(), 0U) << "first unexpected result " << firstUnexpected.load();
    // Each cycle waits for at least four new successes, so 50 cycles bring 200 or more, well over
    // the 50 compared with here.
    EXPECT_GT(succeeded.load(), static_cast<uint64_t>(s_Cycles));
    EXPECT_GT(notInitialized.load(), static_cast<uint64_t>(s_Cycles));
}

// The case's name becomes the end of the test's name, so it has to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Components,
                         ComponentShutDownRace,
                         ::testing::Values(DevicesCase(), CalibrationCase(), InterHubraCase()),
                         [](const ::testing::TestParamInfo<ComponentCase>& info) { return info.param.name; });
} // namespace
