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

// Bounds one recording by the memory its frames take (ApproximateFrameBytes),
// so that a recording that is never stopped, or a peer that sends large
// frames, never takes all memory. Frames beyond the limit are counted, not
// kept; when the recording ends, its owner reports them in one warning that
// names their number and the limit (ReportDropped).
//
// Threads: no lock of its own; its owner's lock guards it (the recording
// lock of the net device's store, the connector data's lock).
class RecordingBudget
{
public:
    static constexpr size_t s_BytesPerMiB = size_t{1024} * 1024;
    // What one recording keeps by default on each side: 1 GiB.
    static constexpr size_t s_DefaultMaxBytes = 1024 * s_BytesPerMiB;

    // `logPrefix` starts the warning ("Client| ", "Server| " ...); `limitKey`
    // names the setting of the limit in it.
    RecordingBudget(const char* logPrefix, const char* limitKey, size_t maxBytes = s_DefaultMaxBytes);

    // Counts the frame and returns true while the limit leaves room for it;
    // false, counting it as dropped, once it does not.
    bool TryAdd(const Brotocol::InterHubraStreamMessage& frame);
    // A new recording: nothing counted.
    void Reset();
    // Replaces the limit (the settings, tests); the counts stay.
    void SetMaxBytes(size_t maxBytes) { m_MaxBytes = maxBytes; }
    // At the end of a recording: one warning naming the frames dropped and
    // the limit when there were any; the number dropped (0: none, no line).
    size_t ReportDropped() const;

    size_t GetFrames() const { return m_Frames; }
    size_t GetBytes() const { return m_Bytes; }
    size_t GetDropped() const { return m_Dropped; }
    size_t GetMaxBytes() const { return m_MaxBytes; }
    // The most frames the limit holds: that many of the smallest frame.
    size_t GetMostFrames() const { return m_MaxBytes / sizeof(Brotocol::InterHubraStreamMessage); }

private:
    const char* m_LogPrefix;
    const char* m_LimitKey;
    size_t m_MaxBytes;
    size_t m_Frames = 0;
    size_t m_Bytes = 0;
    size_t m_Dropped = 0;
};
} // namespace InterHubra
} // namespace HubraLite
