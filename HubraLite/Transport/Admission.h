#pragma once

#include <cstddef>
#include <cstdint>

#include "HubraLite/Transport/CoolDowns.h"
#include "HubraLite/Transport/DeadlineClock.h"
#include "HubraLite/Transport/PeerLogLimiter.h"
#include "HubraLite/Transport/SourceBudget.h"
#include "HubraLite/Transport/TransportOptions.h"
#include "HubraLite/Transport/TransportTypes.h"

namespace HubraLite
{
namespace Transport
{
namespace PeerInternals
{
struct Connection;
} // namespace PeerInternals

// The admission of new incoming connections: an address that lately had a
// connection closed for holding more than its share is turned away for the
// cool-down time, and so is one with as many connections not admitted yet as
// an address may have; an address whose connections present a wrong password
// more often than the options allow has its connection requests dropped
// unread for the password cool-down; an accepted connection that the layer
// above does not admit within the admission time is due to be closed.
//
// Threads: the transport's servicing thread, under the peer's host lock,
// which guards the cool-down tables (the failures' budget has its own lock).
class Admission
{
public:
    using Clock = DeadlineClock;
    using Connection = PeerInternals::Connection;

    // Addresses remembered in each of the cool-downs at once.
    static constexpr size_t s_MaxCoolDowns = 1024;

    Admission(PeerLogLimiter& peerLog, const TransportOptions& options);

    // Whether a new connection from the address, which has `pending`
    // connections not admitted yet, is let in at `now`; logs why not.
    bool Admits(const SystemAddress& address, unsigned pending, Clock::time_point now);
    // Turns the address's new connections away for the cool-down time.
    void CoolDown(uint32_t host, Clock::time_point now);
    bool IsCoolingDown(uint32_t host, Clock::time_point now) const { return m_CoolDowns.Holds(host, now); }

    // A connection from the address presented a wrong password: past the
    // options' rate, the address's connection requests are dropped for the
    // password cool-down.
    void NotePasswordFailure(const SystemAddress& address, Clock::time_point now);
    // Whether a connection request from the address is dropped unread (its
    // password cool-down runs). The clock is read only while some address
    // cools down.
    bool IsPasswordBarred(uint32_t host)
    {
        return !m_PasswordCoolDowns.IsEmpty() && m_PasswordCoolDowns.HoldsOrForget(host, Clock::now());
    }
    bool IsPasswordBarred(uint32_t host, Clock::time_point now)
    {
        return !m_PasswordCoolDowns.IsEmpty() && m_PasswordCoolDowns.HoldsOrForget(host, now);
    }

    // The admission deadline of an incoming connection first seen `since`.
    Clock::time_point DeadlineFor(Clock::time_point since) const
    {
        return since + std::chrono::milliseconds(m_Options.admissionTimeoutMs);
    }
    // Whether the connection waits for its admission (the options ask for
    // one, and it is incoming and not admitted yet).
    bool AwaitsAdmission(const Connection& connection) const;
    // Whether the connection was not admitted in time at `now` and is to be
    // closed.
    bool IsOverdue(const Connection& connection, Clock::time_point now) const;
    // The line for an overdue connection the peer closes.
    void ReportOverdue(const Connection& connection);

private:
    PeerLogLimiter& m_PeerLog;
    const TransportOptions& m_Options;
    // Addresses whose new connections are turned away, until when.
    CoolDowns m_CoolDowns{s_MaxCoolDowns};
    // Wrong passwords by address in the current second, and the addresses
    // whose connection requests are dropped, until when.
    SourceBudget m_PasswordFailures;
    CoolDowns m_PasswordCoolDowns{s_MaxCoolDowns};
};
} // namespace Transport
} // namespace HubraLite
