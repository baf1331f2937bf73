#include "HubraLite/InterHubra/Connectors/RecordingFetch.h"

#include <algorithm>

#include "HubraLite/InterHubra/Connectors/RecordingCut.h"

namespace HubraLite
{
namespace InterHubra
{
bool MissedFrames::Plan(const ConnectorData::FrameList& frames, uint32_t first, uint32_t last, size_t bound)
{
    m_Missing.clear();
    m_Cursor = 0;
    if (last < first)
    {
        return true;
    }
    auto held = frames.begin();
    for (uint64_t id = first; id <= last; ++id)
    {
        while (held != frames.end() && (*held)->m_FrameID < id)
        {
            ++held;
        }
        if (held != frames.end() && (*held)->m_FrameID == id)
        {
            continue;
        }
        if (m_Missing.size() >= bound)
        {
            m_NotFetched |= CutReason::CountBound;
            return false;
        }
        m_Missing.push_back(static_cast<uint32_t>(id));
    }
    return true;
}

size_t MissedFrames::Uncovered(const ConnectorData::FrameList& frames, uint32_t first, uint32_t last)
{
    if (frames.empty() || first == 0 || last < first)
    {
        return 0;
    }
    uint64_t held = 0;
    const Brotocol::InterHubraStreamMessage* previous = nullptr;
    for (const auto& frame : frames)
    {
        const uint32_t id = frame->m_FrameID;
        if (id >= first && id <= last && (previous == nullptr || previous->m_FrameID != id))
        {
            ++held;
            previous = frame.get();
        }
    }
    const uint64_t span = uint64_t{last} - first + 1;
    return static_cast<size_t>(span - std::min(held, span));
}

void RecordingEnd::Plan(const Brotocol::InterHubraStreamMessage& newest)
{
    m_Wanted = m_HaveStopTime && newest.m_Timestamp <= m_StopTime && newest.m_FrameID != UINT32_MAX;
    m_NextID = newest.m_FrameID + (m_Wanted ? 1u : 0u);
}

void RecordingEnd::Fetched(uint32_t id)
{
    if (id == UINT32_MAX)
    {
        // Past the highest id: the end is taken as it is.
        m_Wanted = false;
    }
    m_NextID = id + 1;
}
} // namespace InterHubra
} // namespace HubraLite
