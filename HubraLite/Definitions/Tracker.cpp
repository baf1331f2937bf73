/*
 * Builds a tracker from its four values, moving the by-value identifier string in rather than
 * copying it twice.
 */
#include "HubraLite/Definitions/Tracker.h"

#include <utility>

namespace HubraLite
{
namespace Definitions
{
Tracker::Tracker(std::string trackerID, TrackerType type, glm::vec3 position, glm::quat rotation)
    : m_TrackerID(std::move(trackerID)), m_Type(type), m_Rotation(rotation), m_Position(position)
{
}
} // namespace Definitions
} // namespace HubraLite
