/*
 * Judges incoming connections by their source address and by how long they have waited for
 * admission. Two separate tables hold cool-downs by host: CoolDown fills the one Admits consults,
 * and NotePasswordFailure fills the other once an address exceeds its failure budget. Callers pass
 * in the current time here, and they do the closing themselves: these methods only decide,
 * remember and log.
 */
#include "HubraLite/Transport/Admission.h"

#include "HubraLite/Transport/TransportPeerInternals.h"

namespace HubraLite
{
namespace Transport
{
using namespace PeerInternals;

namespace
{
SourceBudget::Limits PasswordFailureLimits(const TransportOptions& options)
{
    SourceBudget::Limits limits;
    limits.perSource = options.maxPasswordFailuresPerSecond;
    // The total is set to the largest value so that, in practice, only the limit per address
    // applies and failures from one address do not use up the allowance of others.
    limits.inAll = UINT32_MAX;
    limits.interval = std::chrono::milliseconds(1000);
    limits.maxEntries = 1024;
    return limits;
}
} // namespace

Admission::Admission(PeerLogLimiter& peerLog, const TransportOptions& options)
    : m_PeerLog(peerLog), m_Options(options), m_PasswordFailures(PasswordFailureLimits(options))
{
}

bool Admission::Admits(const SystemAddress& address, unsigned pending, Clock::time_point now)
{
    // The lookup uses the host without the port, so a cool-down covers all connections from that
    // address.
    if (IsCoolingDown(address.host, now))
    {
        m_PeerLog.Info(address.host, kLineTurnedAway, kTag,
                       "Turned away a connection from {}: a connection from it held more than its share lately",
                       address.ToString());
        return false;
    }
    // The count excludes the new connection: with a maximum of 3, an address with 2 pending gets
    // one more and an address with 3 is turned away.
    if (pending >= m_Options.maxPendingPerAddress)
    {
        m_PeerLog.Info(address.host, kLineTurnedAway, kTag,
                       "Turned away a connection from {}: {} connections from it are not admitted yet",
                       address.ToString(), m_Options.maxPendingPerAddress);
        return false;
    }
    return true;
}

void Admission::CoolDown(uint32_t host, Clock::time_point now)
{
    m_CoolDowns.Start(host, now + std::chrono::milliseconds(m_Options.coolDownMs), now);
}

void Admission::NotePasswordFailure(const SystemAddress& address, Clock::time_point now)
{
    // A limit of 0 turns the password check off; it does not mean that no failure is tolerated.
    if (m_Options.maxPasswordFailuresPerSecond == 0)
    {
        return;
    }
    uint64_t heldBack = 0;
    if (m_PasswordFailures.Allow(address.host, 0, heldBack, now))
    {
        return;
    }
    if (m_PasswordCoolDowns.Start(address.host, now + std::chrono::milliseconds(m_Options.passwordCoolDownMs), now))
    {
        m_PeerLog.Warn(address.host, kLinePasswordCoolDown, kTag,
                       "Dropping connection requests from {} for {} ms: its connections presented a wrong password "
                       "more than {} times within a second",
                       address.ToString(false), m_Options.passwordCoolDownMs, m_Options.maxPasswordFailuresPerSecond);
    }
}

bool Admission::AwaitsAdmission(const Connection& connection) const
{
    // An admission timeout of 0 means that no connection has to be admitted, so none becomes
    // overdue.
    return connection.incoming && !connection.admitted && m_Options.admissionTimeoutMs > 0;
}

bool Admission::IsOverdue(const Connection& connection, Clock::time_point now) const
{
    // A connection already closing is left out so that it is not closed and reported again. The
    // deadline itself already counts as overdue.
    return AwaitsAdmission(connection) && connection.state != Connection::State::Closing &&
           now >= connection.admissionDeadline;
}

void Admission::ReportOverdue(const Connection& connection)
{
    m_PeerLog.Info(connection.address.host, kLineNotAdmitted, kTag,
                   "Closed the connection from {}: not admitted within {} ms", connection.address.ToString(),
                   m_Options.admissionTimeoutMs);
}
} // namespace Transport
} // namespace HubraLite
