/*
 * Keeps a list with one entry per tracker id. Copying and merging both feed entries through the
 * same add method, which searches the list from the front. Assignment and cloning build on the
 * copy constructor.
 */
#include "HubraLite/Definitions/Landscape/TrackerLandscape.h"

#include <utility>

namespace HubraLite
{
namespace Definitions
{
TrackerLandscapeData::TrackerLandscapeData(std::string id, TrackerType type) : m_ID(std::move(id)), m_Type(type) {}

TrackerLandscape::TrackerLandscape(std::string id) : GenericLandscape(std::move(id)) {}

TrackerLandscape::TrackerLandscape(const TrackerLandscape& other) : GenericLandscape(other)
{
    for (const auto& tracker : other.m_Trackers)
    {
        AddTrackerLandscapeData(tracker);
    }
}

TrackerLandscape& TrackerLandscape::operator=(const TrackerLandscape& other)
{
    if (this != &other)
    {
        // If copying throws, this object is still unchanged; the move that follows is noexcept.
        TrackerLandscape copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TrackerLandscape* TrackerLandscape::Clone() const
{
    return new TrackerLandscape(*this);
}

void TrackerLandscape::AddTrackerLandscapeData(const TrackerLandscapeData& tracker)
{
    for (auto& held : m_Trackers)
    {
        if (held.GetID() == tracker.GetID())
        {
            // Replacing in place keeps the order: a new B added to A, B, C changes only the second
            // entry.
            held = tracker;
            return;
        }
    }
    m_Trackers.push_back(tracker);
}

void TrackerLandscape::Merge(const TrackerLandscape& other)
{
    if (&other == this)
    {
        return;
    }
    for (const auto& tracker : other.m_Trackers)
    {
        AddTrackerLandscapeData(tracker);
    }
}
} // namespace Definitions
} // namespace HubraLite
