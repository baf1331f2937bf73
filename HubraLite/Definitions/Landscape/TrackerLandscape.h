#pragma once

#include <string>
#include <vector>

#include "HubraLite/Definitions/Landscape/GenericLandscape.h"
#include "HubraLite/Definitions/Tracker.h"

namespace HubraLite
{
namespace Definitions
{
// One tracker of the tracker landscape; its id is a text.
//
// Threads: plain value, no lock.
class TrackerLandscapeData
{
public:
    TrackerLandscapeData(std::string id, TrackerType type);

    std::string GetID() const { return m_ID; }
    TrackerType GetType() const { return m_Type; }

private:
    std::string m_ID;
    TrackerType m_Type;
};

// The tracker piece (kind 5): tracker entries by value in insertion order, at
// most one per tracker id.
//
// Threads: no lock. Built and changed by one thread; handed on only as a clone
// or inside a published landscape, which nobody changes.
class TrackerLandscape : public GenericLandscape
{
public:
    using TrackerList = std::vector<TrackerLandscapeData>;

    explicit TrackerLandscape(std::string id);
    // The source's id and last-seen time, then every source entry added in
    // order, so repeated ids collapse to one entry each.
    TrackerLandscape(const TrackerLandscape& other);
    TrackerLandscape(TrackerLandscape&&) noexcept = default;
    TrackerLandscape& operator=(const TrackerLandscape& other);
    TrackerLandscape& operator=(TrackerLandscape&&) noexcept = default;
    ~TrackerLandscape() override = default;

    GenericLandscapeType GetType() const override { return GenericLandscapeType::Tracker; }
    TrackerLandscape* Clone() const override;

    // The first held entry with exactly the same id text takes the new type;
    // without one, a copy is appended.
    void AddTrackerLandscapeData(const TrackerLandscapeData& tracker);
    // AddTrackerLandscapeData for every entry of the other piece in list order.
    void Merge(const TrackerLandscape& other);

    const TrackerList& GetTrackerLandscapeDataPtr() const { return m_Trackers; }

private:
    TrackerList m_Trackers;
};
} // namespace Definitions
} // namespace HubraLite
