/*
 * Works out which frame ids a stop still has to ask the net device for: the gaps inside a
 * recording, and the ids following its newest frame. Ids are compared by their distance from the
 * first one, so a range may cross the wrap.
 */
#include "HubraLite/InterHubra/Connectors/RecordingFetch.h"

#include <algorithm>

#include "HubraLite/InterHubra/Connectors/RecordingCut.h"
#include "HubraLite/InterHubra/FrameIds.h"

namespace HubraLite
{
namespace InterHubra
{
bool MissedFrames::Plan(const ConnectorData::FrameList& frames, uint32_t first, uint32_t last, size_t bound)
{
    m_Missing.clear();
    m_Cursor = 0;
    // 0: no frame recorded as it arrived.
    if (first == 0 || last == 0 || FrameIds::From(first, last) < 0)
    {
        return true;
    }
    // Moves only forward alongside the ids, so one pass is enough; this relies on the sorted
    // order.
    auto held = frames.begin();
    // Every id from first to last, across the wrap; 0 is never given.
    const uint64_t steps = uint64_t{static_cast<uint32_t>(last - first)} + 1;
    uint32_t id = first;
    // Counting steps, not comparing ids, ends the loop across the wrap: 0xFFFFFFFE to 2 takes five
    // steps, one of them the skipped 0.
    for (uint64_t step = 0; step < steps; ++step, ++id)
    {
        if (id == 0)
        {
            continue;
        }
        while (held != frames.end() && FrameIds::From(first, (*held)->m_FrameID) < FrameIds::From(first, id))
        {
            ++held;
        }
        if (held != frames.end() && (*held)->m_FrameID == id)
        {
            continue;
        }
        // Tested before adding, so exactly `bound` missing ids still succeed.
        if (m_Missing.size() >= bound)
        {
            m_NotFetched |= CutReason::CountBound;
            return false;
        }
        m_Missing.push_back(id);
    }
    return true;
}

size_t MissedFrames::Uncovered(const ConnectorData::FrameList& frames, uint32_t first, uint32_t last)
{
    if (frames.empty() || first == 0 || last == 0 || FrameIds::From(first, last) < 0)
    {
        return 0;
    }
    uint64_t held = 0;
    const Brotocol::InterHubraStreamMessage* previous = nullptr;
    for (const auto& frame : frames)
    {
        const uint32_t id = frame->m_FrameID;
        // Sorting puts duplicates side by side, so comparing with the previous one counts each id
        // once: 10, 11, 11, 14 in 10..14 hold 3 and lack 2.
        if (id != 0 && FrameIds::Within(id, first, last) && (previous == nullptr || previous->m_FrameID != id))
        {
            ++held;
            previous = frame.get();
        }
    }
    const uint64_t span = FrameIds::Span(first, last);
    return static_cast<size_t>(span - std::min(held, span));
}

void RecordingEnd::Plan(const Brotocol::InterHubraStreamMessage& newest)
{
    // An equal time stamp still counts as wanted; without a stop time nothing is fetched.
    m_Wanted = m_HaveStopTime && newest.m_Timestamp <= m_StopTime;
    m_NextID = m_Wanted ? FrameIds::Next(newest.m_FrameID) : newest.m_FrameID;
}

void RecordingEnd::Fetched(uint32_t id)
{
    // The ids go on across the wrap; the fetching's count and time end it.
    m_NextID = FrameIds::Next(id);
}
} // namespace InterHubra
} // namespace HubraLite
