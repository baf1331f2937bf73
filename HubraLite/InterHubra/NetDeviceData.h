#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "HubraLite/Brotocol/BrotoMessages.h"
#include "HubraLite/InterHubra/RecordingBudget.h"

namespace HubraLite
{
namespace InterHubra
{
// The frames a net device streamed, kept so that a recording client can fetch
// the ones it missed: a rolling history of the newest frames while no
// recording runs, every frame while one runs (up to a limit), and the frames
// of the last recording until the next one starts.
//
// Threads: the last frame id belongs to the streaming (service) thread. The
// recording lock (GetMutex) guards everything else; the owner holds it across
// each whole operation, its answer included, through the *Locked calls.
// Lock order: this lock before the net device's client-table lock.
class NetDeviceData
{
public:
    using Frame = Brotocol::InterHubraStreamMessage;

    static constexpr size_t s_MaxHistorySize = 120;
    // A recording that is never stopped must not take all memory: frames
    // streamed once a recording holds this many, or this many bytes, are not
    // kept (one warning per recording).
    static constexpr size_t s_MaxRecordedFrames = 120000;
    static constexpr size_t s_MaxRecordedBytes = RecordingBudget::s_DefaultMaxBytes;

    NetDeviceData() = default;
    NetDeviceData(const NetDeviceData&) = delete;
    NetDeviceData& operator=(const NetDeviceData&) = delete;

    // Streaming thread: the id the next frame gets (1 after 0xFFFFFFFF; 0 is
    // never given), stored as the last one.
    uint32_t NextFrameID();
    uint32_t GetLastFrameID() const { return m_LastFrameID; }

    // Takes the frame into the recording or the history, under the lock.
    void StoreFrame(std::unique_ptr<Frame> frame);

    std::mutex& GetMutex() { return m_Mutex; }

    // With the lock held.
    bool IsRecordingLocked() const { return m_IsRecording; }
    // Starts a recording holding the history's frames (oldest first); the
    // previous recording is released. True when one was running already.
    bool StartRecordingLocked();
    // Ends the recording, keeping its frames; false when none was running.
    bool StopRecordingLocked();
    // The first recorded frame with the id, or null.
    const Frame* FindRecordedFrameLocked(uint32_t frameID) const;

    // Counts, under the lock (tests, diagnostics).
    size_t GetHistorySize();
    size_t GetRecordedFrameCount();
    // Replaces the recording's bounds (tests use small ones).
    void SetRecordingLimits(size_t maxFrames, size_t maxBytes);

private:
    uint32_t m_LastFrameID = 0;

    std::mutex m_Mutex;
    bool m_IsRecording = false;
    RecordingBudget m_RecordingBudget{"Server| ", s_MaxRecordedFrames, s_MaxRecordedBytes};
    std::deque<std::unique_ptr<Frame>> m_History;
    std::vector<std::unique_ptr<Frame>> m_RecordedFrames;
};
} // namespace InterHubra
} // namespace HubraLite
