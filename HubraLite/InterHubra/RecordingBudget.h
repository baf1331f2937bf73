#pragma once

#include <cstddef>

#include "HubraLite/Brotocol/BrotoMessages.h"

namespace HubraLite
{
namespace InterHubra
{
// About how many bytes of memory a frame takes once decoded: the frame, each
// glove with its raw sample, and the device landscape's entries.
size_t ApproximateFrameBytes(const Brotocol::InterHubraStreamMessage& frame);

// Bounds one recording by frames and by bytes (ApproximateFrameBytes), so that
// a recording that is never stopped, or a peer that sends large frames, never
// takes all memory. The first frame refused logs one warning; the next
// recording (Reset) may warn again.
//
// Threads: no lock of its own; its owner's lock guards it (the recording
// lock of the net device's store, the connector data's lock).
class RecordingBudget
{
public:
    static constexpr size_t s_DefaultMaxBytes = size_t{256} * 1024 * 1024;

    // `logPrefix` starts the warning ("Client| ", "Server| " ...).
    RecordingBudget(const char* logPrefix, size_t maxFrames, size_t maxBytes = s_DefaultMaxBytes);

    // Counts the frame and returns true while both bounds leave room for it;
    // false (one warning per recording) once either is reached.
    bool TryAdd(const Brotocol::InterHubraStreamMessage& frame);
    // A new recording: nothing counted, the warning armed again.
    void Reset();
    // Replaces the bounds (tests use small ones); the counts stay.
    void SetLimits(size_t maxFrames, size_t maxBytes);

    size_t GetFrames() const { return m_Frames; }
    size_t GetBytes() const { return m_Bytes; }
    size_t GetMaxBytes() const { return m_MaxBytes; }

private:
    const char* m_LogPrefix;
    size_t m_MaxFrames;
    size_t m_MaxBytes;
    size_t m_Frames = 0;
    size_t m_Bytes = 0;
    bool m_Warned = false;
};
} // namespace InterHubra
} // namespace HubraLite
