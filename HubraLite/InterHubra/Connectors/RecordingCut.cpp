/*
 * Turns the figures a recording's stop collected into one sentence of plain words and logs it as a
 * single warning. Text gathers clauses in a fixed order (frames kept out, refused, not fetched,
 * the state of the end, ids running backwards) and puts a heading in front of them. Report logs
 * that text, or nothing when it is empty. Nothing here changes the figures, so they must be final
 * before either is called.
 */
#include "HubraLite/InterHubra/Connectors/RecordingCut.h"

#include <algorithm>
#include <string>

#include "HubraLite/InterHubra/RecordingBudget.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace InterHubra
{
namespace
{
// Pairs one CutReason bit with its words; a bit without an entry in the table below is left out of
// the line silently.
struct ReasonText
{
    uint32_t bit;
    const char* text;
};
// The line's words for each reason, in the order it gives them.
constexpr ReasonText s_ReasonTexts[] = {
    {CutReason::ConnectionEnded, "the connection ended"},
    {CutReason::StopNotAnswered, "the stop did not reach the net device"},
    {CutReason::RecordingFull, "the recording was full"},
    {CutReason::CountBound, "more were missing than a stop fetches"},
    {CutReason::TimeBound, "the fetching's time ran out"},
    {CutReason::NotAnswered, "fetches were not answered"},
};

// The reasons of the bits set, in the line's order.
std::string Reasons(uint32_t bits)
{
    std::string why;
    for (const ReasonText& reason : s_ReasonTexts)
    {
        if ((bits & reason.bit) != 0)
        {
            // The separator depends on what was added so far, so bits 8 and 32 give "more were
            // missing than a stop fetches, fetches were not answered".
            why += (why.empty() ? "" : ", ") + std::string(reason.text);
        }
    }
    return why;
}

// A figure of the line: "N", or "N or more" when it was capped at N.
std::string Figure(uint64_t value, bool capped)
{
    return capped ? fmt::format("{} or more", value) : fmt::format("{}", value);
}
} // namespace

std::string RecordingCut::Text(uint32_t netDeviceID) const
{
    if (!IsCut())
    {
        return std::string();
    }
    std::string parts;
    const auto add = [&parts](const std::string& part) { parts += (parts.empty() ? "" : "; ") + part; };
    // Each clause below stands on its own condition, so several can appear in one line, joined by
    // "; ".
    if (notRecorded > 0)
    {
        add(fmt::format("{} frames were not recorded once it held {} frames ({} bytes), as much as its limit "
                        "of {} MiB (\"clientRecordingLimitMiB\") keeps",
                        notRecorded, heldFrames, heldBytes,
                        static_cast<double>(maxBytes) / static_cast<double>(RecordingBudget::s_BytesPerMiB)));
    }
    // The raw count decides "or more", while the capped one is printed. With missed 1000,
    // mostFrames 300 and refused 20, the line gives 20 refused, "280 or more" not fetched, and 300
    // or more lacking in all if none were kept out.
    const bool missedCapped = missed > mostFrames;
    const size_t missedFrames = MissedCapped();
    // Bounded by the capped count so that the unsigned subtraction below cannot wrap.
    const size_t refusedFrames = std::min(refused, missedFrames);
    if (refusedFrames > 0)
    {
        add(fmt::format("{} frames missed on the network were no longer kept by the net device (beyond its "
                        "\"netDeviceRecordingLimitMiB\", or not recorded there)",
                        refusedFrames));
    }
    if (missedFrames > refusedFrames)
    {
        // No bit set means no reason was noted, which the line words as "not asked for".
        const std::string why = Reasons(notFetched);
        add(fmt::format("{} frames missed on the network were not fetched ({})",
                        Figure(missedFrames - refusedFrames, missedCapped), why.empty() ? "not asked for" : why));
    }
    const std::string newest =
        holdsFrames ? fmt::format("frames the net device streamed after frame {} may be missing", newestFrameID)
                    : std::string("it holds no frame");
    // An unknown end takes precedence: the clause on a missing end is added only when the end can
    // be told.
    if (endUnknown != 0)
    {
        add(fmt::format("its end is unknown ({}): {}",
                        endUnknown == CutReason::ConnectionEnded ? "the connection was lost during the recording"
                                                                 : "the stop was not answered",
                        newest));
    }
    else if (endMissing && holdsFrames)
    {
        const int64_t gap = std::max<int64_t>(endGapMs, 0);
        const int64_t most = std::max<int64_t>(mostMs, 0);
        // A negative gap counts as 0, and the recording's own length bounds the rest: a gap of
        // 5000 ms in a recording of 3000 ms reads "3000 or more".
        const int64_t shown = std::min(gap, most);
        if (shown > 0)
        {
            add(fmt::format("its end is missing: the frames of its last {} ms before the net device's stop, after "
                            "frame {}, were not fetched ({})",
                            Figure(static_cast<uint64_t>(shown), gap > most), newestFrameID, Reasons(endNotFetched)));
        }
        else
        {
            // No time to name: the newest frame held is of the stop's own
            // millisecond (or its time is no calendar time).
            add(fmt::format("its end is missing: the frames after frame {} up to the net device's stop were not "
                            "fetched ({})",
                            newestFrameID, Reasons(endNotFetched)));
        }
    }
    if (idsRanBackwards)
    {
        add(fmt::format("its frame ids ran backwards (frame {} arrived after frame {}): handed out by id, its "
                        "frames are not in the order they were streamed, and frames missed among them cannot be told",
                        backwardsID, backwardsAfterID));
    }
    // The count goes into the heading only when frames are known to be lacking; a cut that
    // concerns just the end or the id order would otherwise read "lacks 0 frames".
    if (Lacking() > 0)
    {
        return fmt::format("The recording was cut: net device {}'s recording lacks {} frames: {}", netDeviceID,
                           Figure(Lacking(), missedCapped), parts);
    }
    return fmt::format("The recording was cut: net device {}'s recording: {}", netDeviceID, parts);
}

void RecordingCut::Report(uint32_t netDeviceID) const
{
    // An empty text is the sign of a whole recording, so IsCut needs no second test here.
    const std::string text = Text(netDeviceID);
    if (!text.empty())
    {
        KalvoSDK::Log::Warn("StopRecording", "Client| {}", text);
    }
}
} // namespace InterHubra
} // namespace HubraLite
