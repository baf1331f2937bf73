/*
 * Builds, clones and merges gesture pieces, whose entries are held by value, so the default copy
 * is already deep.
 */
#include "HubraLite/Definitions/Landscape/GestureLandscape.h"

#include <utility>

namespace HubraLite
{
namespace Definitions
{
GestureLandscapeData::GestureLandscapeData(uint32_t id, std::string name) : m_ID(id), m_Name(std::move(name)) {}

GestureLandscape::GestureLandscape(std::string id) : GenericLandscape(std::move(id)) {}

GestureLandscape* GestureLandscape::Clone() const
{
    return new GestureLandscape(*this);
}

void GestureLandscape::Merge(const GestureLandscape& other)
{
    if (&other == this)
    {
        return;
    }
    for (const auto& [id, gesture] : other.m_Gestures)
    {
        // Holding ids 1 and 2 and merging 2 and 3 leaves 1, 2, 3, with 2 from the other piece.
        m_Gestures.insert_or_assign(id, gesture);
    }
}
} // namespace Definitions
} // namespace HubraLite
