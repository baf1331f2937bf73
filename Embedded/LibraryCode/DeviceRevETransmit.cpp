// The sending side of a dongle of revision E: a glove request goes out on
// the endpoint of its hand's role and waits for its acknowledgement when its
// type asks for one (retried on a time-out or a busy answer, with the wait
// adapted to the answers seen); a dongle request waits only for a channel
// change's answer.
#include "Embedded/LibraryCode/DeviceRevE.h"
#include "linux/Lock.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Embedded/base/ICallbacks.h"
#include "Embedded/base/LibraryLog.h"
#include "Embedded/LibraryCode/LibraryTiming.h"

namespace
{
// Limit for getting the transfer out, separate from the wait for an acknowledgement, which uses
// m_ackTimeout.
constexpr unsigned int s_GloveOutTimeoutMs = 400;
constexpr unsigned int s_DongleOutTimeoutMs = 5000;
constexpr uint8_t s_ChannelRequest = 0x24;

// Glove request types that wait for their acknowledgement.
bool typeWaitsForAck(uint8_t type)
{
    switch (type)
    {
    case 0x12: case 0x14: case 0x15: case 0x16: case 0x17: case 0x18: case 0x1A: case 0x1C: case 0x1E: case 0x1F:
    case 0x24: case 0x41: case 0xB1: case 0xB2: case 0xB3: case 0xF0: case 0xF2:
        return true;
    default:
        // Both ends are included: 0xC0 and 0xDF wait, 0xE0 does not.
        return type >= 0xC0 && type <= 0xDF;
    }
}
} // namespace

// ---------------------------------------------------------------------------
// Requests.

int DeviceRevE::submitRequest(uint8_t endpoint, const uint8_t* bytes, uint8_t length, unsigned int timeoutMs,
    const std::function<void()>& beforeSubmit)
{
    // Turns the outcome into the library's numbers: 0 sent, -1 no memory, -3 stopped, otherwise
    // the transfer layer's own code.
    const OutResult result = submitOut(endpoint, bytes, length, timeoutMs, beforeSubmit);
    switch (result.status)
    {
    case OutResult::Submitted: return 0;
    case OutResult::NoMemory: return -1;
    case OutResult::Stopped: return -3;
    default: return result.rc;
    }
}

int DeviceRevE::transmitRequest(uint8_t hand, reve_glove_request_t* request)
{
    Role role;
    // The haptic role wins when a hand has both.
    if (hand == HAND_LEFT)
        role = m_rolePresent[HapticLeft] ? HapticLeft : SensorLeft;
    else if (hand == HAND_RIGHT)
        role = m_rolePresent[HapticRight] ? HapticRight : SensorRight;
    else
        return KALVO_IDEVICE_WRONG_TYPE;
    if (!m_rolePresent[role] || m_roleProtocol[role] != s_RequiredProtocol)
    {
        debug_printf(KALVO_LOG_ERROR, "transmitRequest: Cannot determine protocol!\n");
        return KALVO_IDEVICE_WRONG_TYPE;
    }
    const uint8_t endpoint = m_epOut[endpointIndexOfRole(role)];
    const uint8_t length = request->bytes[0];
    const uint8_t type = request->bytes[1];
    AckState& ack = m_inbox.ack(hand == HAND_LEFT ? AckSlot::Left : AckSlot::Right);
    // m_neverWait can switch off waiting for a type, never switch it on.
    const bool waits = typeWaitsForAck(type) && !m_neverWait[type];
    const double timeoutCap = std::chrono::duration<double>(libraryTiming().gloveAckTimeout).count();
    // A count of 0 or less means one send; clamping first keeps the lowest
    // count from wrapping round to a huge one.
    int remaining = std::max(m_retryCount.load(), 0) - 1;

    // The retry count adds to the first send: a count of 1 gives remaining 0 and up to two sends,
    // a count of 3 up to four.
    for (;;)
    {
        std::chrono::steady_clock::time_point sent;
        // The acknowledgement state is set before the transfer starts. Doing it afterwards could
        // wipe out a fast answer.
        const int rc = submitRequest(endpoint, request->bytes, length, s_GloveOutTimeoutMs, [&] {
            {
                KalvoSDK::LockGuard<KalvoSDK::Mutex> ackLock(ack.lock);
                ack.arrived = false;
                // -1 lies outside the byte range, so it equals no type.
                ack.expectedType = waits ? type : -1;
            }
            sent = std::chrono::steady_clock::now();
        });
        // A failed send is not retried; only missing or busy answers are.
        if (rc != 0)
            return rc;
        if (!waits)
            return 0;

        // Kept per type and shared by both hands.
        const double timeout = m_ackTimeout[type].load();
        int32_t result;
        {
            KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(ack.lock);
            const auto wait = std::chrono::nanoseconds(static_cast<int64_t>(std::ceil(timeout * 1e9)));
            // Returns at once if the answer came before the wait began. An answer wins over an
            // abort.
            ack.condition.wait_for(lock, wait, [&] { return ack.arrived || m_aborting.load(); });
            ack.expectedType = -1;
            if (ack.arrived)
            {
                ack.arrived = false;
                result = ack.result;
                ack.result = -1;
            }
            else if (m_aborting.load())
                return -3;
            else
                result = -6;
        }
        // An answer that itself carries -6 also counts as a time-out.
        if (result == -6)
        {
            // With a cap of 1 s, a wait of 0.1 s grows to 0.4 s, then to 1 s. Stored even without
            // a retry left, so the next request of this type benefits.
            m_ackTimeout[type].store(std::min(4.0 * timeout, timeoutCap));
            if (remaining >= 0)
            {
                --remaining;
                continue;
            }
            return -6;
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        // Moves a quarter of the way to the measured time: 0.1 s with an answer after 0.02 s
        // becomes 0.08 s.
        m_ackTimeout[type].store(0.25 * elapsed + 0.75 * timeout);
        // With no retries left, -7 or -2 is returned to the caller.
        if (remaining >= 0 && (result == -7 || result == -2))
        {
            --remaining;
            continue;
        }
        return result;
    }
}

int DeviceRevE::transmitRequest(reve_dongle_request_t* request)
{
    if (!m_rolePresent[SensorDongle] && !m_rolePresent[HapticDongle])
        return KALVO_IDEVICE_WRONG_TYPE;
    const uint8_t length = request->bytes[0];
    const uint8_t type = request->bytes[1];
    AckState& ack = m_inbox.ack(AckSlot::Dongle);
    const int rc = submitRequest(m_epOut[0], request->bytes, length, s_DongleOutTimeoutMs, [&] {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> ackLock(ack.lock);
        ack.arrived = false;
    });
    if (rc != 0)
        return rc;
    // A request of this type with length 2 or less returns without waiting.
    if (type == s_ChannelRequest && length > 2)
    {
        KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(ack.lock);
        ack.condition.wait_for(lock, libraryTiming().dongleAckWait, [&] { return ack.arrived || m_aborting.load(); });
        // There is no retry here: -3 on abort, -6 on time-out.
        if (!ack.arrived)
            return m_aborting.load() ? -3 : -6;
        ack.arrived = false;
        const int32_t result = ack.result;
        ack.result = -1;
        return result;
    }
    return 0;
}
