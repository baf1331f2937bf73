#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace HubraLite
{
namespace InterHubra
{
// Why frames missed were not fetched at a recording's stop, and why its end
// is unknown or missing: bits, named in this order by the cut line.
namespace CutReason
{
constexpr uint32_t ConnectionEnded = 1;
constexpr uint32_t StopNotAnswered = 2;
constexpr uint32_t RecordingFull = 4;
constexpr uint32_t CountBound = 8;
constexpr uint32_t TimeBound = 16;
constexpr uint32_t NotAnswered = 32;
} // namespace CutReason

// What a client's finished recording of one net device lacks, and the one
// warning that says so ("The recording was cut: ..."). The stop fills it in
// from its budget and its fetches; the figures a net device can inflate
// (frame ids that jump, a stop time far ahead) are capped at what a
// recording can hold, and a capped figure reads "N or more".
//
// Threads: a plain value, owned by the stop routine on the connector's
// network thread; no lock.
struct RecordingCut
{
    // Frames the client's limit kept out, and what the recording held then
    // against that limit.
    size_t notRecorded = 0;
    size_t heldFrames = 0;
    size_t heldBytes = 0;
    size_t maxBytes = 0;
    // Frames between the first and the last id recorded that the recording
    // lacks; of the fetches of them, how many the net device refused; why
    // the others were not fetched (CutReason bits).
    size_t missed = 0;
    size_t refused = 0;
    uint32_t notFetched = 0;
    // The newest frame handed out (none: the recording holds no frame).
    bool holdsFrames = false;
    uint32_t newestFrameID = 0;
    // The end cannot be told (CutReason::ConnectionEnded or
    // StopNotAnswered; 0: it can), or is known to lack the frames of its
    // last endGapMs before the net device's stop (why: CutReason bits; the
    // line names the time only when it is 1 ms or more).
    uint32_t endUnknown = 0;
    bool endMissing = false;
    uint32_t endNotFetched = 0;
    int64_t endGapMs = 0;
    // The ids ran backwards: the first frame that did (backwardsID) arrived
    // after a frame with a later id (backwardsAfterID).
    bool idsRanBackwards = false;
    uint32_t backwardsAfterID = 0;
    uint32_t backwardsID = 0;
    // The caps: the most frames a recording can hold, and its own length on
    // the local clock.
    size_t mostFrames = SIZE_MAX;
    int64_t mostMs = INT64_MAX;

    // The frames missed as counted against the cap.
    size_t MissedCapped() const { return missed < mostFrames ? missed : mostFrames; }
    // Frames the recording lacks: those kept out and those missed (capped).
    size_t Lacking() const { return notRecorded + MissedCapped(); }
    // Whether the recording is cut: it lacks frames, or its end, or its ids
    // ran backwards.
    bool IsCut() const { return Lacking() > 0 || endUnknown != 0 || endMissing || idsRanBackwards; }
    // The line's text after "Client| " (empty when the recording is whole).
    std::string Text(uint32_t netDeviceID) const;
    // Writes the one warning when the recording is cut.
    void Report(uint32_t netDeviceID) const;
};
} // namespace InterHubra
} // namespace HubraLite
