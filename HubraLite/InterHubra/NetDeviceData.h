#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "HubraLite/Brotocol/BrotoMessages.h"
#include "HubraLite/InterHubra/FrameIds.h"
#include "HubraLite/InterHubra/RecordingBudget.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace InterHubra
{
// The frames a net device streamed, kept so that a recording client can fetch
// the ones it missed: a rolling history of the newest frames while no
// recording runs, every frame while one runs (up to a limit), and the frames
// of the last recording until the next one starts.
//
// Frame ids wrap (FrameIds.h): the recording is kept in streaming order and
// searched by id, never ordered by it.
//
// Threads: the last frame id belongs to the streaming (service) thread. The
// recording lock (GetMutex) guards everything else; the owner holds it across
// each whole operation, its answer included, through the *Locked calls.
// Starting and stopping a recording may write a line: it reaches OnLog once
// the lock is let go.
// Lock order: this lock before the net device's client-table lock.
class NetDeviceData
{
public:
    using Frame = Brotocol::InterHubraStreamMessage;

    static constexpr size_t s_MaxHistorySize = 120;

    // A recording that is never stopped must not take all memory: frames
    // streamed once a recording holds maxRecordedBytes are not kept; the
    // end of such a recording writes one warning with their number.
    explicit NetDeviceData(size_t maxRecordedBytes = RecordingBudget::s_DefaultMaxBytes);
    NetDeviceData(const NetDeviceData&) = delete;
    NetDeviceData& operator=(const NetDeviceData&) = delete;

    // Streaming thread: the id the next frame gets (1 after 0xFFFFFFFF; 0 is
    // never given), stored as the last one.
    uint32_t NextFrameID();
    uint32_t GetLastFrameID() const { return m_LastFrameID.load(std::memory_order_relaxed); }
    // For tests: the id of the last frame streamed, as if the net device had
    // streamed that many (a recording across the wrap of the ids).
    void SetLastFrameID(uint32_t id) { m_LastFrameID.store(id, std::memory_order_relaxed); }

    // Takes the frame into the recording or the history, under the lock.
    void StoreFrame(std::unique_ptr<Frame> frame);

    KalvoSDK::Mutex& GetMutex() { return m_Mutex; }

    // With the lock held.
    bool IsRecordingLocked() const { return m_IsRecording; }
    // Starts a recording holding the history's frames (oldest first); the
    // previous recording is released (a running one reports what it dropped).
    // True when one was running already.
    bool StartRecordingLocked();
    // Ends the recording, keeping its frames, and reports the frames its limit
    // dropped (one warning); false when none was running.
    bool StopRecordingLocked();
    // The first recorded frame with the id, or null.
    const Frame* FindRecordedFrameLocked(uint32_t frameID) const;
    // Whether the id comes after every frame streamed into the current or
    // last recording (kept or not): a client asking whether the recording
    // has frames after the last one it got.
    bool IsPastRecordingLocked(uint32_t frameID) const
    {
        return m_LastRecordingFrameID == 0 || FrameIds::Before(m_LastRecordingFrameID, frameID);
    }

    // Counts, under the lock (tests, diagnostics).
    size_t GetHistorySize();
    size_t GetRecordedFrameCount();
    // Frames the current or last recording could not keep.
    size_t GetDroppedFrameCount();
    // Replaces the recording's limit (tests use small ones).
    void SetRecordingLimit(size_t maxBytes);

private:
    // Atomic only so that a test may set it while the net device runs; the
    // streaming thread alone counts it on.
    std::atomic<uint32_t> m_LastFrameID{0};

    KalvoSDK::Mutex m_Mutex;
    bool m_IsRecording = false;
    RecordingBudget m_RecordingBudget;
    std::deque<std::unique_ptr<Frame>> m_History;
    std::vector<std::unique_ptr<Frame>> m_RecordedFrames;
    // The id of the newest frame streamed into the recording (0: none).
    uint32_t m_LastRecordingFrameID = 0;
};
} // namespace InterHubra
} // namespace HubraLite
