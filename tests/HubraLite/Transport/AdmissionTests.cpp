/*
 * Checks the rules by which Admission turns away, bars or times out connections. Its cool-down,
 * password bar and admission deadline are nearly always asked about at an explicit time, an offset
 * from kStart, so the tests step over each limit without sleeping. Where a decision is also
 * logged, a LogCapture counts the line. The fixture supplies one Admission with small limits, and
 * tests that need other limits build their own.
 */
#include "HubraLite/Transport/Admission.h"

#include <chrono>
#include <cstdint>

#include <gtest/gtest.h>

#include "HubraLite/Transport/TransportPeerInternals.h"
#include "tests/support/LogCapture.h"
#include "tests/HubraLite/Transport/PartTestSupport.h"

namespace
{
using TransportPartTest::kStart;
using TransportPartTest::GenerousLog;
using TransportPartTest::Address;
using HubraLite::Transport::Admission;
using HubraLite::Transport::PeerLogLimiter;
using HubraLite::Transport::SourceBudget;
using HubraLite::Transport::SystemAddress;
using HubraLite::Transport::TransportOptions;
using Connection = Admission::Connection;
using State = Connection::State;
using namespace std::chrono_literals;

// Limits small enough to be reached in a few calls, and different durations, so an expected time
// tells which limit it comes from.
TransportOptions Options()
{
    TransportOptions options;
    options.maxPendingPerAddress = 3;
    options.coolDownMs = 500;
    options.maxPasswordFailuresPerSecond = 2;
    options.passwordCoolDownMs = 2000;
    options.admissionTimeoutMs = 300;
    return options;
}

class AdmissionTest : public ::testing::Test
{
protected:
    // Members are initialized in the order of declaration, and admission is constructed from the
    // two above it, so it has to stay last.
    TransportOptions options = Options();
    PeerLogLimiter log{GenerousLog()};
    Admission admission{log, options};
};

TEST_F(AdmissionTest, ANewConnectionIsTurnedAwayWhileItsAddressCoolsDownOrHasTooManyPending)
{
    admission.CoolDown(0x0A000001, kStart);
    struct Case
    {
        uint32_t host;
        unsigned pending;
        std::chrono::milliseconds at;
        bool admitted;
        const char* line;
    };
    // Both limits are tested at their edges. The cool-down still holds at 499 ms and is over at
    // exactly 500 ms. With at most 3 pending, an address that has 2 may open another, and one that
    // already has 3 may not.
    const Case cases[] = {
        {0x0A000001, 0, 0ms, false,
         "Turned away a connection from 10.0.0.1|4000: a connection from it held more than its share lately"},
        {0x0A000001, 0, 499ms, false, "held more than its share lately"},
        {0x0A000001, 0, 500ms, true, nullptr},
        {0x0A000002, 2, 0ms, true, nullptr},
        {0x0A000002, 3, 0ms, false,
         "Turned away a connection from 10.0.0.2|4000: 3 connections from it are not admitted yet"},
    };
    for (const Case& test : cases)
    {
        // A new capture for each row, so that the count covers that row's call alone.
        KalvoTest::LogCapture capture;
        EXPECT_EQ(admission.Admits(Address(test.host), test.pending, kStart + test.at), test.admitted)
            << test.host << " " << test.pending << " " << test.at.count();
        // A row without a line looks for the words all refusals start with and expects none, so an
        // admitted connection must log no refusal.
        EXPECT_EQ(capture.Count(test.line != nullptr ? test.line : "Turned away"), test.line != nullptr ? 1u : 0u);
    }
    EXPECT_TRUE(admission.IsCoolingDown(0x0A000001, kStart + 499ms));
    // Being turned away for too many pending connections does not start a cool-down for the
    // address.
    EXPECT_FALSE(admission.IsCoolingDown(0x0A000002, kStart));
}

TEST_F(AdmissionTest, WrongPasswordsPastTheRateBarTheAddressForThePasswordCoolDown)
{
    KalvoTest::LogCapture capture;
    const SystemAddress address = Address(0x0A000001);
    EXPECT_FALSE(admission.IsPasswordBarred(address.host, kStart));
    // Two failures within a second are allowed, so these two leave the address unbarred. It takes
    // one more to pass the limit.
    admission.NotePasswordFailure(address, kStart);
    admission.NotePasswordFailure(address, kStart + 10ms);
    EXPECT_FALSE(admission.IsPasswordBarred(address.host, kStart + 10ms));
    EXPECT_FALSE(admission.IsPasswordBarred(address.host));
    // The third within the second.
    admission.NotePasswordFailure(address, kStart + 20ms);
    // The bar counts from the failure that passed the limit: 20 ms + 2000 ms = 2020 ms, so it
    // still holds at 2019 ms and is gone at 2020 ms. Other addresses are not affected.
    EXPECT_TRUE(admission.IsPasswordBarred(address.host, kStart + 20ms));
    EXPECT_TRUE(admission.IsPasswordBarred(address.host, kStart + 2019ms));
    EXPECT_FALSE(admission.IsPasswordBarred(0x0A000002, kStart + 20ms));
    EXPECT_EQ(capture.Count("Dropping connection requests from 10.0.0.1 for 2000 ms: its connections presented a "
                            "wrong password more than 2 times within a second"),
              1u);
    EXPECT_FALSE(admission.IsPasswordBarred(address.host, kStart + 2020ms));
}

TEST_F(AdmissionTest, WithoutARateWrongPasswordsBarNobody)
{
    TransportOptions unlimitedOptions = Options();
    // Zero turns the limit off; it does not mean that the first failure bars.
    unlimitedOptions.maxPasswordFailuresPerSecond = 0;
    Admission unlimited(log, unlimitedOptions);
    for (int failure = 0; failure < 10; ++failure)
    {
        unlimited.NotePasswordFailure(Address(0x0A000001), kStart);
    }
    EXPECT_FALSE(unlimited.IsPasswordBarred(0x0A000001, kStart));
}

TEST_F(AdmissionTest, AnIncomingConnectionNotAdmittedInTimeIsOverdue)
{
    struct Case
    {
        bool incoming;
        bool admitted;
        State state;
        uint32_t admissionTimeoutMs;
        std::chrono::milliseconds at;
        bool awaits;
        bool overdue;
    };
    // The deadline is 300 ms after kStart and is overdue from that instant on, not at 299 ms. A
    // closing connection still counts as awaiting admission but is no longer overdue. Admitted and
    // outgoing connections do neither.
    const Case cases[] = {
        {true, false, State::Established, 300, 299ms, true, false},
        {true, false, State::Established, 300, 300ms, true, true},
        {true, false, State::AwaitingHello, 300, 300ms, true, true},
        {true, false, State::Closing, 300, 300ms, true, false},
        {true, true, State::Established, 300, 300ms, false, false},
        {false, false, State::Established, 300, 300ms, false, false},
        {true, false, State::Established, 0, 300ms, false, false}, // no admission asked for
    };
    for (const Case& test : cases)
    {
        // The timeout belongs to the options, so each row needs an Admission of its own, which
        // also computes the connection's deadline.
        TransportOptions judged = Options();
        judged.admissionTimeoutMs = test.admissionTimeoutMs;
        Admission judge(log, judged);
        Connection connection;
        connection.incoming = test.incoming;
        connection.admitted = test.admitted;
        connection.state = test.state;
        connection.since = kStart;
        connection.admissionDeadline = judge.DeadlineFor(kStart);
        // The pointer difference is the row's index, printed to identify a failing row.
        EXPECT_EQ(judge.AwaitsAdmission(connection), test.awaits) << &test - cases;
        EXPECT_EQ(judge.IsOverdue(connection, kStart + test.at), test.overdue) << &test - cases;
    }

    KalvoTest::LogCapture capture;
    Connection connection;
    connection.address = Address(0x0A000003);
    // The line takes the address from the connection and the 300 ms from the fixture's options; no
    // other field of the connection is set.
    admission.ReportOverdue(connection);
    EXPECT_EQ(capture.Count("Closed the connection from 10.0.0.3|4000: not admitted within 300 ms"), 1u);
}
} // namespace
