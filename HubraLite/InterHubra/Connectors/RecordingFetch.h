#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "HubraLite/Definitions/Timestamp.h"
#include "HubraLite/InterHubra/Connectors/ConnectorData.h"

// What a recording's stop fetches from the net device: the frames missed on
// the network between the first and the last one recorded (MissedFrames),
// and the frames after the newest one held up to the net device's stop
// (RecordingEnd). Each keeps the ids still to be asked for and why what was
// not fetched was not (CutReason bits); the stop routine makes the calls.
namespace HubraLite
{
namespace InterHubra
{
// The ids a recording lacks between its first and its last frame, asked for
// one at a time.
//
// Threads: owned by the stop routine on the connector's network thread; no
// lock.
class MissedFrames
{
public:
    // Lists the ids from first to last (across the wrap of the ids,
    // FrameIds.h) that the frames lack, at most `bound`; false when more were
    // missing (the rest stay missing, CutReason::CountBound). The frames are
    // sorted by FrameIds::From(first, id).
    bool Plan(const ConnectorData::FrameList& frames, uint32_t first, uint32_t last, size_t bound);
    // How many frames in first..last the frames, sorted as for Plan, lack.
    static size_t Uncovered(const ConnectorData::FrameList& frames, uint32_t first, uint32_t last);

    size_t Count() const { return m_Missing.size(); }
    bool HasNext() const { return m_Cursor < m_Missing.size(); }
    uint32_t TakeNext() { return m_Missing[m_Cursor++]; }
    // How many were asked for.
    size_t Asked() const { return m_Cursor; }
    size_t Left() const { return m_Missing.size() - m_Cursor; }
    // No more are asked for: they stay missing for that reason.
    void GiveUp(uint32_t reason)
    {
        m_Cursor = m_Missing.size();
        m_NotFetched |= reason;
    }
    // A fetch the net device refused: it no longer keeps that frame.
    void Refused() { ++m_Refused; }
    // A fetch that brought no frame for another reason.
    void NotFetched(uint32_t reason) { m_NotFetched |= reason; }

    size_t GetRefused() const { return m_Refused; }
    uint32_t GetNotFetched() const { return m_NotFetched; }

private:
    std::vector<uint32_t> m_Missing;
    size_t m_Cursor = 0;
    size_t m_Refused = 0;
    uint32_t m_NotFetched = 0;
};

// The end of a recording: whether it can be told at all, and the frames
// after the newest one held until the net device's stop, asked for one by
// one until the net device has none.
//
// Threads: owned by the stop routine on the connector's network thread; no
// lock.
class RecordingEnd
{
public:
    // The net device's stop, on the local clock.
    void SetStopTime(Definitions::Timestamp stop)
    {
        m_StopTime = stop;
        m_HaveStopTime = true;
    }
    // The end cannot be told (CutReason::ConnectionEnded or
    // StopNotAnswered).
    void SetUnknown(uint32_t why) { m_Unknown = why; }
    // Frames after the newest one held are fetched when it is not younger
    // than the net device's stop (time stamps count milliseconds: more
    // frames may follow in its millisecond).
    void Plan(const Brotocol::InterHubraStreamMessage& newest);

    bool Wanted() const { return m_Wanted; }
    uint32_t NextID() const { return m_NextID; }
    void Asked() { ++m_Asked; }
    size_t GetAsked() const { return m_Asked; }
    // The frame asked for came: the next one follows, unless it had the
    // highest id.
    void Fetched(uint32_t id);
    // The net device has no frame after: the end is whole.
    void Refused() { m_Wanted = false; }
    // The frames at the end are not all fetched, for that reason.
    void NotFetched(uint32_t why)
    {
        m_Wanted = false;
        m_Missing = true;
        m_NotFetched |= why;
    }

    bool HasStopTime() const { return m_HaveStopTime; }
    Definitions::Timestamp GetStopTime() const { return m_StopTime; }
    uint32_t GetUnknown() const { return m_Unknown; }
    bool IsMissing() const { return m_Missing; }
    uint32_t GetNotFetched() const { return m_NotFetched; }

private:
    Definitions::Timestamp m_StopTime;
    bool m_HaveStopTime = false;
    bool m_Wanted = false;
    uint32_t m_NextID = 0;
    size_t m_Asked = 0;
    uint32_t m_Unknown = 0;
    bool m_Missing = false;
    uint32_t m_NotFetched = 0;
};
} // namespace InterHubra
} // namespace HubraLite
