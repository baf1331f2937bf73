/*
 * Steps an AsyncRPCCall by hand through its life: sent on construction, then waiting for the
 * acknowledgement, then for the answer, with MoveNext returning true while it still waits. The
 * test plays the remote by storing acknowledgements and answers in the RPCCallTable of a fake
 * caller, which the call polls, and the outcome is read from the AsyncRPCCallResponse. Time limits
 * are tested on a scripted clock wherever waiting in real time would take too long. Most tests
 * that end a call also check that its table entry is gone, so that late answers are dropped.
 */
#include "HubraLite/InterHubra/Command/AsyncRPCCall.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "HubraLite/Brotocol/BrotoMessages.h"
#include "HubraLite/InterHubra/RPCCallTable.h"
#include "linux/Clock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace
{
using namespace HubraLite;
using namespace HubraLite::InterHubra;
using namespace HubraLite::InterHubra::Command;
using Brotocol::BrotoMessage;

// A caller whose remote the test plays: it answers through the call table.
class FakeCaller : public IRPCCaller
{
public:
    // Records the call even when the send is set to fail. A failed send leaves callID untouched;
    // otherwise ids count up from 1, or stay 0 when giveCallID is off, which lets a test report a
    // successful send without a usable id.
    bool CallRPCFunction(const std::string& name, BrotoMessage& arguments, uint32_t& callID) override
    {
        lastName = name;
        lastArgumentType = arguments.GetType();
        ++calls;
        if (!sendSucceeds)
        {
            return false;
        }
        callID = giveCallID ? ++lastCallID : 0;
        // The id has to be open before the test stores anything for it, since the table turns away
        // acknowledgements and answers for an id it does not hold.
        table.Open(callID);
        return true;
    }
    bool HasAcknowledgement(uint32_t callID) override { return table.HasAcknowledgement(callID); }
    bool GetAcknowledgement(uint32_t callID) override { return table.GetAcknowledgement(callID); }
    bool HasResponse(uint32_t callID) override { return table.HasResponse(callID); }
    std::unique_ptr<BrotoMessage> GetResponse(uint32_t callID) override { return table.GetResponse(callID); }
    // Closing the entry is what makes a later StoreResponse for this id return false.
    void AbandonRPCCall(uint32_t callID) override { table.Close(callID); }
    double GetAcknowledgementTimeout() const override { return timeout; }

    RPCCallTable table;
    bool sendSucceeds = true;
    bool giveCallID = true;
    // Seconds. Kept short because the test for a missing acknowledgement waits it out in real
    // time.
    double timeout = 0.2;
    uint32_t lastCallID = 0;
    int calls = 0;
    std::string lastName;
    Brotocol::BrotoMessageType lastArgumentType = Brotocol::BrotoMessageType::None;
};

TEST(AsyncRPCCallTest, AcknowledgedThenAnswered)
{
    FakeCaller caller;
    AsyncRPCCallResponse response;
    response.SetResponse(std::make_unique<Brotocol::RPCVoid>()); // reset by the call
    Brotocol::RPCUInt arguments(9);
    AsyncRPCCall call(&caller, "UnpairGlove", &arguments, &response);
    EXPECT_EQ(caller.lastName, "UnpairGlove");
    EXPECT_EQ(caller.lastArgumentType, Brotocol::BrotoMessageType::RPCUInt);
    // The constructor has already sent the call, so the id is there before the first MoveNext.
    EXPECT_EQ(call.GetCallID(), 1u);
    EXPECT_EQ(response.GetResult(), AsyncRPCCallResult::Pending);
    EXPECT_EQ(response.GetResponse(), nullptr);

    // Nothing has arrived yet, so the call just goes on waiting.
    EXPECT_TRUE(call.MoveNext());
    caller.table.StoreAcknowledgement(1);
    EXPECT_TRUE(call.MoveNext()); // takes the acknowledgement, waits for the answer
    // The acknowledgement is taken out of the table when it is read, which is what allows a
    // repeated one to be noticed later.
    EXPECT_FALSE(caller.table.HasAcknowledgement(1));
    EXPECT_TRUE(call.MoveNext());
    caller.table.StoreResponse(1, std::make_unique<Brotocol::RPCBool>(true));
    EXPECT_FALSE(call.MoveNext());
    EXPECT_EQ(response.GetResult(), AsyncRPCCallResult::ResponseReceived);
    auto copy = response.GetResponse();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(static_cast<Brotocol::RPCBool&>(*copy).m_Value);
    // Each GetResponse hands out a new copy, so a caller may keep or change its own without
    // affecting another's.
    EXPECT_NE(response.GetResponse().get(), copy.get());
    // A late second answer for the id is dropped.
    EXPECT_FALSE(caller.table.StoreResponse(1, std::make_unique<Brotocol::RPCBool>(false)));
    EXPECT_EQ(caller.table.GetOutstandingCount(), 0u);
}

TEST(AsyncRPCCallTest, CallNotMadeEndsAtTheFirstStep)
{
    struct Case
    {
        const char* what;
        bool sendSucceeds;
        bool giveCallID;
    };
    // Two ways for a call not to come about: the send returns false, or it returns true with id 0.
    // Both must end the same way.
    for (const Case& c : {Case{"send fails", false, true}, Case{"no call id", true, false}})
    {
        FakeCaller caller;
        caller.sendSucceeds = c.sendSucceeds;
        caller.giveCallID = c.giveCallID;
        AsyncRPCCallResponse response;
        Brotocol::RPCVoid arguments;
        AsyncRPCCall call(&caller, "StartInterHubraRecording", &arguments, &response);
        // The result is set before any step is taken; MoveNext then only confirms that there is
        // nothing to wait for.
        EXPECT_EQ(response.GetResult(), AsyncRPCCallResult::CallNotMade) << c.what;
        EXPECT_FALSE(call.MoveNext()) << c.what;
        EXPECT_EQ(response.GetResponse(), nullptr) << c.what;
    }
}

TEST(AsyncRPCCallTest, NoAcknowledgementWithinTheTimeout)
{
    FakeCaller caller;
    AsyncRPCCallResponse response;
    Brotocol::RPCUInt arguments(1);
    // Taken before the call is constructed, so the time measured can only be longer than the
    // call's own wait and the lower bound of 200 ms, the fake caller's 0.2 s, holds.
    const auto start = std::chrono::steady_clock::now();
    AsyncRPCCall call(&caller, "UnpairGlove", &arguments, &response);
    // Runs until it gives up, checked against a generous real-time bound.
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return !call.MoveNext(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(response.GetResult(), AsyncRPCCallResult::NoAcknowledgement);
    // What still arrives for the call is dropped.
    EXPECT_FALSE(caller.table.StoreAcknowledgement(1));
    EXPECT_FALSE(caller.table.StoreResponse(1, std::make_unique<Brotocol::RPCBool>(true)));
    EXPECT_EQ(caller.table.GetOutstandingCount(), 0u);
}

TEST(AsyncRPCCallTest, AcknowledgementPresentAfterTheTimeoutIsStillTaken)
{
    FakeCaller caller;
    // The wait is over as soon as it begins, so the test passes only if the call looks for an
    // acknowledgement before it looks at the clock.
    caller.timeout = 0.0;
    AsyncRPCCallResponse response;
    Brotocol::RPCUInt arguments(1);
    AsyncRPCCall call(&caller, "UnpairGlove", &arguments, &response);
    caller.table.StoreAcknowledgement(call.GetCallID());
    EXPECT_TRUE(call.MoveNext());
    // Once acknowledged, the zero time-out no longer counts; the wait for the answer has its own.
    EXPECT_TRUE(call.MoveNext()); // waits for the answer
    EXPECT_EQ(response.GetResult(), AsyncRPCCallResult::Pending);
    caller.table.StoreResponse(call.GetCallID(), std::make_unique<Brotocol::RPCBool>(true));
    EXPECT_FALSE(call.MoveNext());
    EXPECT_EQ(response.GetResult(), AsyncRPCCallResult::ResponseReceived);
}

TEST(AsyncRPCCallTest, DestroyedWhileWaitingAbandonsTheCall)
{
    // Declared before the call, and so destroyed after it: the call's destructor still uses the
    // caller to abandon the id.
    FakeCaller caller;
    AsyncRPCCallResponse response;
    Brotocol::RPCUInt arguments(1);
    {
        // Held by a unique_ptr in an inner scope, so the call is destroyed while the caller is
        // still there to be inspected.
        auto call = std::make_unique<AsyncRPCCall>(&caller, "UnpairGlove", &arguments, &response);
        EXPECT_TRUE(call->MoveNext());
        EXPECT_EQ(caller.table.GetOutstandingCount(), 1u);
    }
    EXPECT_EQ(caller.table.GetOutstandingCount(), 0u);
    EXPECT_FALSE(caller.table.StoreResponse(1, std::make_unique<Brotocol::RPCBool>(true)));
}

// The engine's steady clock, moved by the test.
class ScriptedSteadyClock
{
public:
    ScriptedSteadyClock()
    {
        // Set again for each instance, so time advanced in an earlier case does not carry over
        // into the next.
        s_Now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
        // Takes a plain function pointer, which is why Now and the time it reads are static. Only
        // one instance may therefore exist at a time.
        KalvoSDK::PlatformSpecific::Clock::SetClocks(&Now, nullptr);
    }
    // Puts the real clocks back even when a failed ASSERT leaves the test early; otherwise time
    // would stand still for the tests that follow.
    ~ScriptedSteadyClock() { KalvoSDK::PlatformSpecific::Clock::RestoreRealClocks(); }
    // A copy's destructor would restore the real clocks while the original is still in use.
    ScriptedSteadyClock(const ScriptedSteadyClock&) = delete;
    ScriptedSteadyClock& operator=(const ScriptedSteadyClock&) = delete;

    // Reading and writing are two separate steps, so only one thread may advance the clock; others
    // may read it meanwhile.
    void Advance(std::chrono::milliseconds by) { s_Now = s_Now.load() + by; }
    static std::chrono::steady_clock::time_point Now() { return s_Now.load(); }

private:
    static inline std::atomic<std::chrono::steady_clock::time_point> s_Now{};
};

TEST(AsyncRPCCallTest, AnAcknowledgedCallWithoutAnswerFailsAtTheResponseTimeoutWithOneLine)
{
    using std::chrono::milliseconds;
    struct Case
    {
        const char* what;
        // 0.0 means that the call brings no time-out of its own, in which case the 10 s of the
        // caller apply.
        double ownTimeout;
        milliseconds limit;
    };
    for (const Case& c : {Case{"the caller's time-out", 0.0, milliseconds(10000)},
                          Case{"the call's own time-out", 2.0, milliseconds(2000)}})
    {
        SCOPED_TRACE(c.what);
        // Has to be in place before the call is constructed, so that every time the call notes
        // comes from this clock.
        ScriptedSteadyClock clock;
        FakeCaller caller;
        KalvoTest::LogCapture log;
        AsyncRPCCallResponse response;
        Brotocol::RPCUInt arguments(1);
        AsyncRPCCall call(&caller, "UnpairGlove", &arguments, &response, c.ownTimeout);
        caller.table.StoreAcknowledgement(call.GetCallID());
        // The clock stands still during these two steps, so the wait for the answer starts at the
        // very moment of sending and the limits below can be checked to the millisecond.
        EXPECT_TRUE(call.MoveNext());
        EXPECT_TRUE(call.MoveNext()); // takes the acknowledgement
        // Stops 1 ms short, at 9999 ms or 1999 ms. One more millisecond reaches the limit exactly,
        // and reaching it already counts as timed out.
        clock.Advance(c.limit - milliseconds(1));
        EXPECT_TRUE(call.MoveNext()) << "still waiting just before the limit";
        EXPECT_EQ(response.GetResult(), AsyncRPCCallResult::Pending);
        clock.Advance(milliseconds(1));
        EXPECT_FALSE(call.MoveNext());
        EXPECT_EQ(response.GetResult(), AsyncRPCCallResult::NoResponse);
        EXPECT_EQ(log.Count("'UnpairGlove' (id 1) was acknowledged but not answered"), 1u);
        // The failure must be reported once, with nothing else logged by the call.
        EXPECT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(caller.table.GetOutstandingCount(), 0u);
        EXPECT_FALSE(caller.table.StoreResponse(1, std::make_unique<Brotocol::RPCBool>(true)));
    }
}

// The remote acknowledges the call again while it still works on it: each
// acknowledgement starts the wait for the answer anew, so a call that takes
// longer than the response time-out is answered, and one whose remote goes
// quiet fails the time-out after its latest acknowledgement.
TEST(AsyncRPCCallTest, ARepeatedAcknowledgementStartsTheWaitForTheAnswerAnew)
{
    using std::chrono::milliseconds;
    // Both runs are the same for 30 s and then part: one gets its answer, the other hears nothing
    // more.
    for (const bool answered : {true, false})
    {
        SCOPED_TRACE(answered ? "answered after 30 s" : "quiet after 30 s");
        ScriptedSteadyClock clock;
        FakeCaller caller;
        KalvoTest::LogCapture log;
        AsyncRPCCallResponse response;
        Brotocol::GloveCalibrationArgs arguments(5);
        AsyncRPCCall call(&caller, "GloveCalibrationFinish", &arguments, &response);
        caller.table.StoreAcknowledgement(call.GetCallID());
        EXPECT_TRUE(call.MoveNext());
        EXPECT_TRUE(call.MoveNext()); // takes the acknowledgement
        // Thirty seconds is three times the 10 s response time-out, so without the restart the
        // call would fail in round 10. One MoveNext for each round is enough to take the new
        // acknowledgement.
        for (int second = 1; second <= 30; ++second)
        {
            clock.Advance(milliseconds(1000));
            caller.table.StoreAcknowledgement(call.GetCallID());
            ASSERT_TRUE(call.MoveNext()) << "still waiting after " << second << " s";
        }
        EXPECT_EQ(response.GetResult(), AsyncRPCCallResult::Pending);
        if (answered)
        {
            caller.table.StoreResponse(call.GetCallID(), std::make_unique<Brotocol::RPCBool>(true));
            EXPECT_FALSE(call.MoveNext());
            EXPECT_EQ(response.GetResult(), AsyncRPCCallResult::ResponseReceived);
            EXPECT_EQ(log.Lines().size(), 0u);
            continue;
        }
        // The latest acknowledgement came at 30 s, so the call still waits at 39.999 s and fails
        // at 40 s.
        clock.Advance(milliseconds(9999));
        EXPECT_TRUE(call.MoveNext()) << "still waiting just before the time-out of the latest acknowledgement";
        clock.Advance(milliseconds(1));
        EXPECT_FALSE(call.MoveNext());
        EXPECT_EQ(response.GetResult(), AsyncRPCCallResult::NoResponse);
        EXPECT_EQ(log.Count("'GloveCalibrationFinish' (id 1) was acknowledged but not answered within 10.0 s"), 1u);
    }
}

// A remote that acknowledges the call again every second and never answers:
// the acknowledgements alone would keep the call waiting (each restarts the
// 2 s wait for the answer), so its time limit ends it, counted from the
// sending, as a call not answered in time with one line naming the limit
// (and the setting that gives it); a call given no limit has the default.
TEST(AsyncRPCCallTest, ACallAcknowledgedForeverFailsAtItsTimeLimitWithOneLine)
{
    using std::chrono::milliseconds;
    struct Case
    {
        const char* what;
        // The limit in seconds and the name of the setting behind it, which may be null; the name
        // then stays out of the log line. Left empty, as in the last case, it gives the default of
        // 600 s.
        RPCTimeLimit limit;
        int64_t limitMs;
        const char* line;
    };
    for (const Case& c :
         {Case{"a limit with its setting", {4.5, "pairingRequestTimeLimitSeconds"}, 4500,
               "The call 'PairGloveToDongle' (id 1) was not answered within its time limit of 4.5 s "
               "(\"pairingRequestTimeLimitSeconds\"), though the remote still acknowledged it; it fails"},
          Case{"a limit of no setting", {7.5, nullptr}, 7500,
               "The call 'PairGloveToDongle' (id 1) was not answered within its time limit of 7.5 s, though the "
               "remote still acknowledged it; it fails"},
          Case{"no limit given", {}, 600000,
               "The call 'PairGloveToDongle' (id 1) was not answered within its time limit of 600.0 s, though the "
               "remote still acknowledged it; it fails"}})
    {
        SCOPED_TRACE(c.what);
        ScriptedSteadyClock clock;
        FakeCaller caller;
        KalvoTest::LogCapture log;
        AsyncRPCCallResponse response;
        Brotocol::PairArgs arguments(5, 9);
        // Worked out just before the call is sent. The clock does not move in between, so this is
        // also the end that the call counts for itself.
        const auto limitEnd = ScriptedSteadyClock::Now() + milliseconds(c.limitMs);
        // The response time-out is 2 s and the latest end is set to the maximum, so only the time
        // limit can end a call that keeps being acknowledged.
        AsyncRPCCall call(&caller, "PairGloveToDongle", &arguments, &response, 2.0, AsyncRPCCall::TimePoint::max(),
                          c.limit);
        caller.table.StoreAcknowledgement(call.GetCallID());
        EXPECT_TRUE(call.MoveNext());
        EXPECT_TRUE(call.MoveNext()); // takes the acknowledgement
        int acknowledgements = 1;
        // Goes on in whole seconds while that stays short of the end. For 4500 ms it makes four
        // steps to 4000 ms; the next advance adds 499 ms to reach 4499 ms, and the last one lands
        // on 4500 ms. For 600000 ms it stops at 599 s, as the comparison is strict.
        while (ScriptedSteadyClock::Now() + milliseconds(1000) < limitEnd)
        {
            clock.Advance(milliseconds(1000));
            caller.table.StoreAcknowledgement(call.GetCallID());
            ++acknowledgements;
            // The count began at 1 with the first acknowledgement, so one less is the number of
            // seconds passed.
            ASSERT_TRUE(call.MoveNext()) << "still waiting after " << acknowledgements - 1 << " s";
        }
        clock.Advance(std::chrono::duration_cast<milliseconds>(limitEnd - ScriptedSteadyClock::Now()) -
                      milliseconds(1));
        caller.table.StoreAcknowledgement(call.GetCallID());
        EXPECT_TRUE(call.MoveNext()) << "still waiting just before the limit";
        // Each acknowledgement restarted the 2 s wait for the answer: the
        // call outlived it more than twice over.
        EXPECT_GT(c.limitMs, 2 * 2000);
        EXPECT_GT(acknowledgements, 2);
        EXPECT_EQ(response.GetResult(), AsyncRPCCallResult::Pending);
        EXPECT_TRUE(log.Lines().empty());

        clock.Advance(milliseconds(1));
        // A fresh acknowledgement is waiting when the limit is reached, and the call must end all
        // the same: the limit comes before any restart of the wait.
        caller.table.StoreAcknowledgement(call.GetCallID());
        EXPECT_FALSE(call.MoveNext()) << "ended at its time limit, acknowledged as it was";
        EXPECT_EQ(response.GetResult(), AsyncRPCCallResult::NoResponse);
        EXPECT_EQ(log.Count(c.line), 1u);
        EXPECT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(caller.table.GetOutstandingCount(), 0u);
        EXPECT_FALSE(caller.table.StoreResponse(1, std::make_unique<Brotocol::RPCBool>(true)));
    }
}

// The latest end is a point in time, not a duration, and applies in either phase. Which phase the
// call was in decides the result it reports.
TEST(AsyncRPCCallTest, TheLatestEndCutsEitherWait)
{
    using std::chrono::milliseconds;
    for (const bool acknowledged : {false, true})
    {
        SCOPED_TRACE(acknowledged ? "waiting for the answer" : "waiting for the acknowledgement");
        ScriptedSteadyClock clock;
        FakeCaller caller;
        // Well beyond the latest end of 300 ms, as is the 10 s response time-out, so neither of
        // the two can be what ends the call.
        caller.timeout = 5.0;
        AsyncRPCCallResponse response;
        Brotocol::RPCUInt arguments(1);
        AsyncRPCCall call(&caller, "GetInterHubraRecordedFrame", &arguments, &response, 0.0,
                          ScriptedSteadyClock::Now() + milliseconds(300));
        if (acknowledged)
        {
            caller.table.StoreAcknowledgement(call.GetCallID());
        }
        EXPECT_TRUE(call.MoveNext());
        // With an acknowledgement stored, the call has taken it by now and waits for the answer;
        // without one, it is still in its first wait.
        EXPECT_TRUE(call.MoveNext());
        clock.Advance(milliseconds(300));
        EXPECT_FALSE(call.MoveNext());
        EXPECT_EQ(response.GetResult(),
                  acknowledged ? AsyncRPCCallResult::NoResponse : AsyncRPCCallResult::NoAcknowledgement);
        EXPECT_EQ(caller.table.GetOutstandingCount(), 0u);
    }
}

TEST(AsyncRPCCallTest, DefaultAcknowledgementTimeoutIsFiveSeconds)
{
    // The fake caller brings its own time-out, so the other tests would not notice a change of
    // this default.
    EXPECT_DOUBLE_EQ(AsyncRPCCall::s_AcknowledgementTimeout, 5.0);
}
} // namespace
