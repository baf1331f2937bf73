// Every kind of engine-backed call made from several application threads (and
// from the "Callbacks" thread) while another thread connects and disconnects:
// each call sees the engine's services whole or gets NoSession.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Callbacks/HubraLiteCallbacks.h"
#include "HubraLite/Definitions/Streams.h"
#include "HubraLite/EstimationSystem/Files/TarviHandModel.h"
#include "HubraLite/HubraLiteConnection.h"
#include "HubraSdk.h"
#include "SDKBase/Api/ApiDispatch.h"
#include "tests/HubraLite/ConnectionTestSupport.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace
{
using KalvoApiTest::ApiTest;

// One engine-backed call and the results it may give: its own outcomes while
// connected, and NoSession while not.
struct RacingCall
{
    // Only used to name the call in the failure text.
    std::string name;
    // Gets the worker's index, so that workers can use separate setup slots, names and values.
    std::function<SdkResult(uint32_t worker)> call;
    std::set<SdkResult> allowed;
};

// Counts Success answers of the workers, and s_NoSession their refusals. Other permitted answers,
// such as InvalidId, move neither. The connecting thread watches both counters to know when a
// phase has been noticed.
std::atomic<uint64_t> s_Succeeded{0};
std::atomic<uint64_t> s_NoSession{0};
// Counts the disconnects the test has made: a chain of calls that spans one
// met two sessions.
std::atomic<uint64_t> s_Disconnects{0};
std::atomic<uint64_t> s_CallbackCalls{0};
// Only ever raised during a run, so one odd answer is enough to fail the test at its end.
std::atomic<bool> s_CallbackSawOddResult{false};

// On the "Callbacks" thread: engine-backed calls from inside a stream
// callback, which must never hold up a disconnect. A request that waits for
// an engine thread (adding a user) waits there as anywhere else, and a
// disconnect ends its wait (it then fails, 1).
void OnLandscape(const Landscape* /*landscape*/)
{
    HandMotion motion = HandMotion_None;
    const SdkResult queried = HubraSdk_GetRawSkeletonHandMotion(&motion);
    uint32_t userId = 0;
    char name[] = "from callback";
    const SdkResult added = HubraSdk_AddUser(name, &userId);
    // Removing the user at once keeps the settings from filling up with one user per landscape.
    // The removal's result is not checked, since a disconnect may fall between the two calls.
    if (added == SdkResult_Success)
    {
        HubraSdk_RemoveUser(userId);
    }
    // The query may only succeed or find no session. Adding may also give Error, because it waits
    // for an engine thread and a disconnect can end that wait.
    if ((queried != SdkResult_Success && queried != SdkResult_NoSession) ||
        (added != SdkResult_Success && added != SdkResult_NoSession && added != SdkResult_Error))
    {
        s_CallbackSawOddResult = true;
    }
    ++s_CallbackCalls;
}

// Tens of thousands of refusals are logged while the threads race; none of
// them is looked at.
void DiscardLogLine(int /*severity*/, const char* /*text*/, uint32_t /*length*/) {}

TrackerData MakeTracker(uint32_t worker)
{
    // Initialised first, so the fields not set here hold their defaults. The number makes each
    // tracker distinct: worker 2 gives the id "racer2" and x = 0.2.
    TrackerData tracker;
    TrackerData_Init(&tracker);
    std::snprintf(tracker.trackerId.id, sizeof(tracker.trackerId.id), "racer%u", worker);
    tracker.trackerType = TrackerType_LeftHand;
    tracker.position.x = 0.1f * static_cast<float>(worker);
    return tracker;
}

// A hand skeleton through the setups: put as the worker's temporary
// skeleton, read back, loaded and unloaded; the first result that is not
// Success.
SdkResult SkeletonRoundTrip(const std::vector<unsigned char>& hand, uint32_t worker)
{
    // A copy for each call, because the call takes a pointer to writable bytes while all workers
    // share the one original.
    std::vector<unsigned char> bytes = hand;
    const SdkResult put =
        HubraSdk_GetTemporarySkeletonFromCompressedData(worker, 0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (put != SdkResult_Success)
    {
        return put;
    }
    SkeletonSetupInfo info;
    SkeletonSetupInfo_Init(&info);
    // Reads back the slot just written. A disconnect may fall between any two steps, so each
    // result is checked before the next step relies on it.
    const SdkResult read = HubraSdk_GetSkeletonSetupInfo(worker, &info);
    if (read != SdkResult_Success)
    {
        return read;
    }
    uint32_t skeletonId = 0;
    const SdkResult loaded = HubraSdk_LoadSkeleton(worker, &skeletonId);
    if (loaded != SdkResult_Success)
    {
        return loaded;
    }
    return HubraSdk_UnloadSkeleton(skeletonId);
}

// Builds the table the workers walk through. An entry runs one call, or a short chain of calls,
// with fixed arguments, and names the results that are right for it; the worker loop reports
// anything else as a failure.
std::vector<RacingCall> MakeCalls()
{
    const std::vector<unsigned char> hand = HubraLite::EstimationSystem::Files::TarviHandModel::GetLeftHandFile();
    std::vector<RacingCall> calls;
    const auto add = [&calls](std::string name, std::function<SdkResult(uint32_t)> call,
                              std::set<SdkResult> allowed) {
        // Added here for every entry, since any call may meet the moment without a session; the
        // entries list only their other results.
        allowed.insert(SdkResult_NoSession);
        calls.push_back(RacingCall{std::move(name), std::move(call), std::move(allowed)});
    };

    // Queries.
    add("GetRawSkeletonNodeCount", [](uint32_t) { uint32_t count = 0; return HubraSdk_GetRawSkeletonNodeCount(7, &count); },
        {SdkResult_InvalidId});
    // InvalidId is the one answer accepted within a session, so a right answer here moves neither
    // counter.
    add("DoesSkeletonGloveSupportHaptics",
        [](uint32_t) {
            bool supported = false;
            return HubraSdk_DoesSkeletonGloveSupportHaptics(1, Side_Left, &supported);
        },
        {SdkResult_InvalidId});
    // Answers Success without a session too, with the flag false, as the stop test further down
    // checks after its disconnect.
    add("GetIsConnectedToHubra", [](uint32_t) { bool connected = false; return HubraSdk_GetIsConnectedToHubra(&connected); },
        {SdkResult_Success});
    // Commands.
    add("VibrateFingersForGlove",
        [](uint32_t) {
            const float powers[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
            return HubraSdk_VibrateFingersForGlove(11, powers);
        },
        {SdkResult_Success});
    // Writes the value SetUp already stored, so the race goes through the command without bringing
    // automatic users back.
    add("SetAutoUserAssignment", [](uint32_t) { return HubraSdk_SetAutoUserAssignment(false); },
        {SdkResult_Success});
    add("PairGlove", [](uint32_t) { bool paired = false; return HubraSdk_PairGlove(11, &paired); },
        {SdkResult_Success});
    add("GetGloveCalibrationSize", [](uint32_t) { uint32_t size = 0; return HubraSdk_GetGloveCalibrationSize(11, &size); },
        {SdkResult_Error});
    // Settings.
    add("SetRawSkeletonHandMotion", [](uint32_t) { return HubraSdk_SetRawSkeletonHandMotion(HandMotion_Auto); },
        {SdkResult_Success});
    add("GetRawSkeletonHandMotion", [](uint32_t) { HandMotion motion = HandMotion_None; return HubraSdk_GetRawSkeletonHandMotion(&motion); },
        {SdkResult_Success});
    // Workers 0 and 2 switch it on while 1 and 3 switch it off, so the setting really changes
    // under its concurrent readers.
    add("SetRawSkeletonPinchCompensation",
        [](uint32_t worker) { return HubraSdk_SetRawSkeletonPinchCompensation(worker % 2 == 0); }, {SdkResult_Success});
    add("GetRawSkeletonPinchCompensation",
        [](uint32_t) { bool enabled = false; return HubraSdk_GetRawSkeletonPinchCompensation(&enabled); },
        {SdkResult_Success});
    // Four workers write 0.5, 0.6, 0.7 and 0.8, all finite; a NaN would be refused as
    // InvalidArgument, which is not in the set.
    add("SetRawSkeletonCasingCompensation",
        [](uint32_t worker) { return HubraSdk_SetRawSkeletonCasingCompensation(0.5f + 0.1f * static_cast<float>(worker)); },
        {SdkResult_Success});
    add("GetRawSkeletonCasingCompensation",
        [](uint32_t) { float compensation = 0.0f; return HubraSdk_GetRawSkeletonCasingCompensation(&compensation); },
        {SdkResult_Success});
    // Tracker data.
    add("SendDataForTrackers",
        [](uint32_t worker) {
            // The offset of 100 keeps the ids apart: worker 1 sends "racer1" and "racer101", and
            // no other worker sends either.
            const std::array<TrackerData, 2> trackers{{MakeTracker(worker), MakeTracker(worker + 100)}};
            return HubraSdk_SendDataForTrackers(trackers.data(), static_cast<uint32_t>(trackers.size()));
        },
        {SdkResult_Success});
    // Users and tracker offsets: a user is added, renamed, moved, given an
    // offset and removed again.
    add("UserRoundTrip",
        [](uint32_t worker) {
            char name[32];
            std::snprintf(name, sizeof(name), "racer %u", worker);
            uint32_t userId = 0;
            const SdkResult added = HubraSdk_AddUser(name, &userId);
            if (added != SdkResult_Success)
            {
                return added;
            }
            char renamed[] = "renamed racer";
            SdkResult result = HubraSdk_SetUserName(userId, renamed);
            TrackerOffset offset;
            TrackerOffset_Init(&offset);
            offset.entryType = TrackerOffsetType_LeftHand;
            offset.translation.y = 0.05f;
            const SdkResult offsetResult = HubraSdk_SetTrackerOffset(userId, &offset);
            const SdkResult moved = HubraSdk_MoveUserUp(userId);
            // Called whatever the steps before gave, so that no user is left behind while the
            // session lasts.
            const SdkResult removed = HubraSdk_RemoveUser(userId);
            // A call cut off by the disconnect gives NoSession, or Error when
            // the disconnect ended its wait; otherwise the user existed for
            // each of them.
            for (SdkResult step : {result, offsetResult, moved, removed})
            {
                // Only an answer that a disconnect cannot explain is passed on, and it then fails
                // against the table. A trip cut off after its addition therefore still counts as a
                // success.
                if (step != SdkResult_Success && step != SdkResult_NoSession && step != SdkResult_Error)
                {
                    return step;
                }
            }
            return SdkResult_Success;
        },
        // Error: the disconnect ended the wait of the user's addition.
        {SdkResult_Success, SdkResult_Error});
    // Skeleton setups and skeletons: each worker its own setup slot.
    add("SkeletonRoundTrip",
        [hand](uint32_t worker) {
            // Read before the trip and compared after it. The connecting thread raises the count
            // after each disconnect and before the next connect, so by the time a new session can
            // call the id unknown, the count already differs: 4 before and 5 after turns InvalidId
            // into NoSession, while 4 and 4 lets it fail.
            const uint64_t disconnects = s_Disconnects.load();
            const SdkResult result = SkeletonRoundTrip(hand, worker);
            // A skeleton loaded before a disconnect and a new connect is not
            // in the new session: its id is unknown there. Within one session
            // an unknown id is a fault.
            return result == SdkResult_InvalidId && s_Disconnects.load() != disconnects ? SdkResult_NoSession : result;
        },
        {SdkResult_Success});
    add("CreateAndClearSetup",
        [](uint32_t worker) {
            SkeletonSetupInfo info;
            SkeletonSetupInfo_Init(&info);
            info.type = SkeletonType_Hand;
            std::snprintf(info.name, sizeof(info.name), "setup %u", worker);
            // Filled in by the creation, which picks the slot; unlike the round trip above, a
            // worker has no fixed slot here.
            uint32_t index = 0;
            const SdkResult created = HubraSdk_CreateSkeletonSetup(info, &index);
            if (created != SdkResult_Success)
            {
                return created;
            }
            NodeSetup node;
            NodeSetup_Init(&node);
            node.id = 1;
            const SdkResult added = HubraSdk_AddNodeToSkeletonSetup(index, node);
            // Cleared even when adding the node failed, or the slot would stay taken and crowd out
            // the other workers. The failure of the addition is still the one reported.
            const SdkResult cleared = HubraSdk_ClearTemporarySkeleton(index, 0);
            return added != SdkResult_Success ? added : cleared;
        },
        // Another worker's setups may fill the buffer for a moment.
        {SdkResult_Success, SdkResult_ArgumentSizeMismatch, SdkResult_InvalidId});
    return calls;
}

// Prepares an engine that is set up but not connected, with the landscape callback registered, so
// that the test body makes every connect and disconnect of the race itself.
class EngineRaceTest : public ApiTest
{
protected:
    void SetUp() override
    {
        ApiTest::SetUp();
        // These are globals and would carry over into a repeated run. s_Disconnects needs no
        // reset, because only a change in it matters.
        s_Succeeded = 0;
        s_NoSession = 0;
        s_CallbackCalls = 0;
        s_CallbackSawOddResult = false;
        // A machine long up, so that connecting never waits.
        KalvoSDK::Api::InstallConnection(std::make_unique<KalvoTest::LongUpConnection>());
        ASSERT_EQ(HubraSdk_InitializeCoordinateSystemWithVUH(KalvoTest::UnityLike(), false), SdkResult_Success);
        // Fresh settings for each run (users left by a cut-off round trip
        // stay in them); users are added by hand only, which they keep.
        static int s_Run = 0;
        // Raised before use, so the first run writes to "./engine-race-1/" and a repeat in the
        // same process to "./engine-race-2/".
        const std::string settings = "./engine-race-" + std::to_string(++s_Run) + "/";
        ASSERT_EQ(HubraSdk_SetSettingsLocation(settings.c_str()), SdkResult_Success);
        // A short session only to store the setting, which is refused without one. The engine is
        // disconnected again so that the first cycle starts from there.
        ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
        ASSERT_EQ(HubraSdk_SetAutoUserAssignment(false), SdkResult_Success);
        ASSERT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
        // Registered after the short session, so the callback does not add users while the
        // settings are being prepared.
        ASSERT_EQ(HubraSdk_RegisterCallbackForLandscapeStream(&OnLandscape), SdkResult_Success);
        ASSERT_EQ(HubraSdk_RegisterCallbackForOnLog(&DiscardLogLine), SdkResult_Success);
    }

    void TearDown() override
    {
        // Taken off first, so the base teardown no longer logs into the test's callback.
        HubraSdk_RegisterCallbackForOnLog(nullptr);
        ApiTest::TearDown();
    }
};

// Four workers walk the table without pause while this thread connects and disconnects twelve
// times. Workers never assert; they collect failures, which are judged here once all of them have
// been joined.
TEST_F(EngineRaceTest, EveryEngineCallSeesTheServicesWholeOrNoSession)
{
    constexpr uint32_t s_Workers = 4;
    constexpr int s_Cycles = 12;
    // Built before the threads start and const from then on, so the workers share it without a
    // lock.
    const std::vector<RacingCall> calls = MakeCalls();

    std::atomic<bool> stop{false};
    std::mutex failuresMutex;
    std::vector<std::string> failures;
    std::vector<std::thread> workers;
    for (uint32_t worker = 0; worker < s_Workers; ++worker)
    {
        // The index is captured by value because the loop variable moves on while the thread runs;
        // everything else is shared by reference.
        workers.emplace_back([&, worker] {
            // Each worker starts at its own entry, so different calls overlap from the beginning.
            // The remainder wraps around: with 17 entries, step 17 is entry 0 again.
            for (size_t next = worker; !stop.load(); ++next)
            {
                const RacingCall& racing = calls[next % calls.size()];
                const SdkResult result = racing.call(worker);
                if (result == SdkResult_NoSession)
                {
                    ++s_NoSession;
                }
                else if (result == SdkResult_Success)
                {
                    ++s_Succeeded;
                }
                // Judged apart from the counting above: even a Success is a failure for an entry
                // that does not list it.
                if (racing.allowed.count(result) == 0)
                {
                    std::lock_guard<std::mutex> lock(failuresMutex);
                    failures.push_back(racing.name + " gave " + std::to_string(result));
                }
            }
        });
    }

    for (int cycle = 0; cycle < s_Cycles; ++cycle)
    {
        // Each phase lasts until the workers have seen it.
        const uint64_t succeeded = s_Succeeded.load();
        ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success) << cycle;
        // The four new successes are counted over all workers together, so one fast worker may
        // supply them: from 100 the wait ends at 104, whoever made the calls.
        EXPECT_TRUE(KalvoTest::WaitUntil([&] { return s_Succeeded.load() >= succeeded + s_Workers; })) << cycle;
        // Taken while still connected, so the refusals waited for below come after this point.
        const uint64_t refused = s_NoSession.load();
        ASSERT_EQ(HubraSdk_Disconnect(), SdkResult_Success) << cycle;
        // Must stay between the disconnect and the next connect; SkeletonRoundTrip relies on this
        // order to recognise an id from an earlier session.
        ++s_Disconnects;
        EXPECT_TRUE(KalvoTest::WaitUntil([&] { return s_NoSession.load() >= refused + s_Workers; })) << cycle;
    }
    // The last round ends connected, so that shutting down meets running calls.
    ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
    const uint64_t succeeded = s_Succeeded.load();
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return s_Succeeded.load() >= succeeded + s_Workers; }));
    // Set before joining: a worker finishes the call it is in, sees the flag and leaves its loop.
    stop = true;
    for (auto& worker : workers)
    {
        worker.join();
    }
    // The session is still open here. The workers have ended, so of the racing callers only the
    // landscape callback can still be inside a call.
    EXPECT_EQ(HubraSdk_ShutDown(), SdkResult_Success);

    std::lock_guard<std::mutex> lock(failuresMutex);
    // The condition guards front(), which must not be called on an empty vector; the text is built
    // only when the expectation fails.
    EXPECT_TRUE(failures.empty()) << failures.size() << " calls gave a result they must not, the first: "
                                  << (failures.empty() ? std::string() : failures.front());
    EXPECT_FALSE(s_CallbackSawOddResult.load());
    // The "Callbacks" thread took part in the race.
    EXPECT_GT(s_CallbackCalls.load(), 0u);
}
} // namespace

namespace
{
using KalvoTest::LogCapture;

// A connected engine on a machine long up, for the tests below.
class EngineHardeningTest : public ApiTest
{
protected:
    // Installs the connection and the coordinate system but opens no session. Tests that need one
    // connect themselves, so they can register a log callback before connecting or work with no
    // session at all.
    void SetUp() override
    {
        ApiTest::SetUp();
        KalvoSDK::Api::InstallConnection(std::make_unique<KalvoTest::LongUpConnection>());
        ASSERT_EQ(HubraSdk_InitializeCoordinateSystemWithVUH(KalvoTest::UnityLike(), false), SdkResult_Success);
    }

    void TearDown() override
    {
        HubraSdk_RegisterCallbackForOnLog(nullptr);
        ApiTest::TearDown();
    }
};

// The tests preset -1, which differs from the expected refusal, so a log line that never came
// fails the test instead of passing unnoticed.
std::atomic<int> s_DisconnectWhileConnecting{-1};
std::atomic<int> s_ShutDownWhileConnecting{-1};

// Tries to stop the engine from the log line the connect writes on the
// connecting thread itself.
void StopFromLogWhileConnecting(int /*severity*/, const char* text, uint32_t length)
{
    // The string is built from the given length and does not count on a terminator after the text.
    if (std::string(text, length).find("Starting up Hubra Integrated") != std::string::npos)
    {
        // Both calls run on the thread that is still inside the connect. They have to answer at
        // once: waiting for the connect to finish would mean waiting for themselves.
        s_DisconnectWhileConnecting = HubraSdk_Disconnect();
        s_ShutDownWhileConnecting = HubraSdk_ShutDown();
    }
}

// The stop attempts come from the log callback during the connect. Afterwards the test checks that
// both were refused, that the session and its coordinator thread came up regardless, and that an
// ordinary disconnect still ends them.
TEST_F(EngineHardeningTest, StoppingFromTheLogCallbackWhileConnectingIsRefusedAndChangesNothing)
{
    s_DisconnectWhileConnecting = -1;
    s_ShutDownWhileConnecting = -1;
    ASSERT_EQ(HubraSdk_RegisterCallbackForOnLog(&StopFromLogWhileConnecting), SdkResult_Success);
    ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
    // Taken off before the disconnect below, so the stopping callback takes no part in the rest of
    // the test.
    ASSERT_EQ(HubraSdk_RegisterCallbackForOnLog(nullptr), SdkResult_Success);

    EXPECT_EQ(s_DisconnectWhileConnecting.load(), SdkResult_FunctionCalledAtWrongTime);
    EXPECT_EQ(s_ShutDownWhileConnecting.load(), SdkResult_FunctionCalledAtWrongTime);
    bool connected = false;
    ASSERT_EQ(HubraSdk_GetIsConnectedToHubra(&connected), SdkResult_Success);
    EXPECT_TRUE(connected);
    // A thread names itself once it runs.
    EXPECT_TRUE(KalvoTest::WaitUntil([] { return KalvoTest::HasThreadNamed("Coordinator"); }));

    EXPECT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
    ASSERT_EQ(HubraSdk_GetIsConnectedToHubra(&connected), SdkResult_Success);
    EXPECT_FALSE(connected);
    // Polled like the start, since the thread list is a view from outside that may lag behind the
    // call.
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed("Coordinator"); }));
}

// A valid offset to start from. Each bad case changes one number of it, so a refusal can only be
// due to that number.
TrackerOffset HandOffset()
{
    TrackerOffset offset;
    TrackerOffset_Init(&offset);
    offset.entryType = TrackerOffsetType_RightHand;
    offset.translation.x = 0.02f;
    return offset;
}

// Stores a valid offset and a valid node, then runs a table of calls that each carry a bad number.
// Every case must be refused and logged once, and afterwards the stored node must be as it was.
TEST_F(EngineHardeningTest, NonFiniteValuesAreRefusedWhereTheyEnter)
{
    ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
    ASSERT_EQ(HubraSdk_SetAutoUserAssignment(false), SdkResult_Success);
    char name[] = "keeper";
    uint32_t userId = 0;
    ASSERT_EQ(HubraSdk_AddUser(name, &userId), SdkResult_Success);
    const TrackerOffset kept = HandOffset();
    ASSERT_EQ(HubraSdk_SetTrackerOffset(userId, &kept), SdkResult_Success);
    SkeletonSetupInfo info;
    SkeletonSetupInfo_Init(&info);
    uint32_t setup = 99;
    ASSERT_EQ(HubraSdk_CreateSkeletonSetup(info, &setup), SdkResult_Success);
    NodeSetup keptNode;
    NodeSetup_Init(&keptNode);
    keptNode.id = 7;
    ASSERT_EQ(HubraSdk_AddNodeToSkeletonSetup(setup, keptNode), SdkResult_Success);
    // A node record like the one kept, with one number changed.
    const auto nodeWith = [&keptNode](const std::function<void(NodeSetup&)>& change) {
        // Works on a copy, so every case starts from valid values and keptNode remains the
        // reference for the check at the end.
        NodeSetup node = keptNode;
        change(node);
        return node;
    };

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // A bad call, the name its trace shows, and the start of the log line it must cause.
    struct Case
    {
        std::string name;
        std::function<SdkResult()> call;
        std::string tag;
    };
    const std::vector<Case> cases = {
        {"offset translation NaN",
         [&] {
             TrackerOffset offset = HandOffset();
             offset.translation.y = nan;
             return HubraSdk_SetTrackerOffset(userId, &offset);
         },
         "SetTrackerOffset - "},
        {"offset rotation infinite",
         [&] {
             TrackerOffset offset = HandOffset();
             // The negative infinity would slip past a check that only looked for values too
             // large.
             offset.rotation.w = -infinity;
             return HubraSdk_SetTrackerOffset(userId, &offset);
         },
         "SetTrackerOffset - "},
        {"tracker position infinite",
         [&] {
             // The first tracker is valid and only the second is bad, so checking just the first
             // element of the array would not be enough.
             std::array<TrackerData, 2> trackers{{MakeTracker(1), MakeTracker(2)}};
             trackers[1].position.z = infinity;
             return HubraSdk_SendDataForTrackers(trackers.data(), 2);
         },
         "UpdateTrackers - "},
        {"tracker rotation NaN",
         [&] {
             TrackerData tracker = MakeTracker(3);
             tracker.rotation.x = nan;
             return HubraSdk_SendDataForTrackers(&tracker, 1);
         },
         "UpdateTrackers - "},
        {"casing compensation NaN", [&] { return HubraSdk_SetRawSkeletonCasingCompensation(nan); },
         "SetRawSkeletonCasingCompensation - "},
        {"node position NaN",
         [&] { return HubraSdk_AddNodeToSkeletonSetup(setup, nodeWith([&](NodeSetup& n) { n.transform.position.x = nan; })); },
         "AddNodeToSkeletonSetup - "},
        {"node rotation infinite",
         [&] { return HubraSdk_AddNodeToSkeletonSetup(setup, nodeWith([&](NodeSetup& n) { n.transform.rotation.z = infinity; })); },
         "AddNodeToSkeletonSetup - "},
        {"node scale NaN",
         [&] { return HubraSdk_OverwriteNodeToSkeletonSetup(setup, nodeWith([&](NodeSetup& n) { n.transform.scale.y = nan; })); },
         "OverwriteNodeToSkeletonSetup - "},
        {"node rotation offset in use infinite",
         [&] {
             return HubraSdk_OverwriteNodeToSkeletonSetup(setup, nodeWith([&](NodeSetup& n) {
                 // Marks the rotation offset as in use, as 8 does for the leaf below. The mark
                 // matters: the same kind of bad number in a part not in use is accepted at the
                 // end of this test.
                 n.settings.usedSettings = 4;
                 n.settings.rotationOffset.value.w = -infinity;
             }));
         },
         "OverwriteNodeToSkeletonSetup - "},
        {"node leaf length in use NaN",
         [&] {
             return HubraSdk_AddNodeToSkeletonSetup(setup, nodeWith([&](NodeSetup& n) {
                 n.settings.usedSettings = 8;
                 n.settings.leaf.length = nan;
             }));
         },
         "AddNodeToSkeletonSetup - "},
        // Finite, but beyond what the skeleton maths carries.
        {"node position 3e38",
         [&] { return HubraSdk_AddNodeToSkeletonSetup(setup, nodeWith([](NodeSetup& n) { n.transform.position.y = 3e38f; })); },
         "AddNodeToSkeletonSetup - "},
        {"node scale beyond the bound",
         [&] {
             // The value is negative and twice the bound in size, so the limit has to hold for the
             // magnitude and not just upwards.
             return HubraSdk_OverwriteNodeToSkeletonSetup(
                 setup, nodeWith([](NodeSetup& n) { n.transform.scale.z = -2.0f * HUBRASDK_MAX_SKELETON_COORDINATE; }));
         },
         "OverwriteNodeToSkeletonSetup - "},
        {"node leaf direction in use beyond the bound",
         [&] {
             return HubraSdk_AddNodeToSkeletonSetup(setup, nodeWith([](NodeSetup& n) {
                 n.settings.usedSettings = 8;
                 // Finite but too large. The length beside it is an ordinary 1, so only the
                 // direction can cause the refusal.
                 n.settings.leaf.direction.x = 1e7f;
                 n.settings.leaf.length = 1.0f;
             }));
         },
         "AddNodeToSkeletonSetup - "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so the counts below cover this one call.
        LogCapture log;
        EXPECT_EQ(c.call(), SdkResult_InvalidArgument);
        EXPECT_EQ(log.Count(c.tag, 3), 1u);
        // Together with the count before, this asks for the tagged line and no second line at
        // level 3 beside it.
        EXPECT_EQ(log.Count("", 3), 1u);
    }

    // The valid offset given before is still the user's to replace.
    EXPECT_EQ(HubraSdk_SetTrackerOffset(userId, &kept), SdkResult_Success);
    // No node was added or changed; numbers at the bound, and numbers in
    // settings parts not in use, are taken.
    SkeletonSetupArraySizes sizes;
    ASSERT_EQ(HubraSdk_GetSkeletonSetupArraySizes(setup, &sizes), SdkResult_Success);
    // The refused additions used the same setup, so a count above 1 would mean that one of them
    // got through.
    EXPECT_EQ(sizes.nodesCount, 1u);
    NodeSetup stored;
    ASSERT_EQ(HubraSdk_GetSkeletonSetupNodesArray(setup, &stored, 1), SdkResult_Success);
    // One refused overwrite carried NaN in this very field. NaN equals nothing, so the comparison
    // would fail had it been stored.
    EXPECT_EQ(stored.transform.scale.y, keptNode.transform.scale.y);
    // The counterpart of the cases above: exactly the bound is still allowed, in both directions.
    // The rotation takes 3e38 because it only has to be finite, and the NaN in the leaf passes
    // because the kept node does not mark its leaf as in use.
    EXPECT_EQ(HubraSdk_OverwriteNodeToSkeletonSetup(setup, nodeWith([&](NodeSetup& n) {
                  n.transform.position.x = -HUBRASDK_MAX_SKELETON_COORDINATE;
                  n.transform.scale.x = HUBRASDK_MAX_SKELETON_COORDINATE;
                  n.transform.rotation.x = 3e38f;
                  n.settings.leaf.length = nan;
              })),
              SdkResult_Success);
}

// Runs without a session, so no stream holds any data and even index 0 is out of range.
TEST_F(EngineHardeningTest, OutOfRangeStreamQueriesAreLoggedOnceWhileTheyRepeat)
{
    LogCapture log;
    // The index cycles through 0, 1 and 2, so a refusal with a different index must still count as
    // a repeat and not as something new to log.
    for (uint32_t round = 0; round < 1000; ++round)
    {
        SkeletonInfo skeleton;
        ASSERT_EQ(HubraSdk_GetSkeletonInfo(round % 3, &skeleton), SdkResult_ArgumentSizeMismatch);
        RawDeviceData raw;
        ASSERT_EQ(HubraSdk_GetRawDeviceData(round % 3, &raw), SdkResult_ArgumentSizeMismatch);
    }
    EXPECT_EQ(log.Count("GetSkeletonInfo - ", 3), 1u);
    EXPECT_EQ(log.Count("GetRawDeviceData - ", 3), 1u);
    // 2000 refused calls leave two lines in all, one for each function.
    EXPECT_EQ(log.Lines().size(), 2u);
}

std::atomic<bool> s_ExitCalled{false};

// std::exit runs the exit handlers and the destructors of static objects on the calling thread.
// Here that is the engine's own callback thread with the session still open, so the clean-up must
// not wait for that thread to end.
void ExitInsideCallback(const GestureStreamInfo* /*info*/)
{
    s_ExitCalled = true;
    std::exit(0);
}

TEST_F(EngineHardeningTest, ExitInsideAStreamCallbackEndsTheProcessNormally)
{
    // The statement runs in a child process, so its exit does not end the test run. The exit code
    // tells the outcomes apart: 0 from the callback, 2 when connecting or registering failed, 3
    // when the callback had not ended the process after 20 seconds.
    EXPECT_EXIT(
        {
            if (HubraSdk_ConnectGRPC() != SdkResult_Success ||
                HubraSdk_RegisterCallbackForGestureStream(&ExitInsideCallback) != SdkResult_Success)
            {
                std::exit(2);
            }
            auto* connection = dynamic_cast<HubraLite::HubraLiteConnection*>(KalvoSDK::Api::s_HubraConnection.get());
            auto stream = std::make_shared<HubraLite::Definitions::GestureStream>();
            stream->AddData(new HubraLite::Definitions::GestureProbabilities(7, true));
            connection->GetCallbacksService()->PublishGestureStream(stream);
            // The callback ends the process; this thread only waits for it.
            KalvoTest::WaitUntil([] { return false; }, std::chrono::seconds(20));
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}
} // namespace
