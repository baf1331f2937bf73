/*
 * Builds skeleton entries and keeps them by value in a map keyed by their own id. Single adds and
 * merges both go through the same add method, so they treat duplicate ids alike.
 */
#include "HubraLite/Definitions/Landscape/SkeletonLandscape.h"

#include <utility>

namespace HubraLite
{
namespace Definitions
{
SkeletonLandscapeData::SkeletonLandscapeData(uint32_t id,
                                             uint32_t session,
                                             uint32_t userID,
                                             SkeletonType skeletonType,
                                             std::string rootBoneName,
                                             bool scaled)
    : m_ID(id),
      m_Session(session),
      m_UserID(userID),
      m_SkeletonType(skeletonType),
      m_RootBoneName(std::move(rootBoneName)),
      m_Scaled(scaled)
{
}

SkeletonLandscape::SkeletonLandscape(std::string id) : GenericLandscape(std::move(id)) {}

SkeletonLandscape* SkeletonLandscape::Clone() const
{
    return new SkeletonLandscape(*this);
}

void SkeletonLandscape::AddSkeletonLandscapeData(const SkeletonLandscapeData& skeleton)
{
    // The session is not part of the key, so entries from two sessions with the same id replace
    // one another.
    m_Skeletons.insert_or_assign(skeleton.GetID(), skeleton);
}

void SkeletonLandscape::Merge(const SkeletonLandscape& other)
{
    // Merging a piece into itself would change nothing, so the loop is skipped.
    if (&other == this)
    {
        return;
    }
    for (const auto& [id, skeleton] : other.m_Skeletons)
    {
        AddSkeletonLandscapeData(skeleton);
    }
}
} // namespace Definitions
} // namespace HubraLite
