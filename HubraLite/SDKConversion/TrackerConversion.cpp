/*
 * Builds an engine tracker from an application's record in one pass: type, pose, optional change
 * of coordinate space, then assignment as a whole. A failed type conversion is remembered and
 * returned only at the end.
 */
#include "HubraLite/SDKConversion/TrackerConversion.h"

#include "HubraLite/SDKConversion/SDKConversion.h"
#include "Math/CoordinateSystem.h"
#include "SDKBase/Records/RecordText.h"

namespace HubraLite
{
namespace SDKConversion
{
bool TrackerFromWrapper(const ::TrackerData& wrapper,
                        const ::Math::CoordinateSystem::Converter* toEngine,
                        Definitions::Tracker& engine)
{
    Definitions::TrackerType type = Definitions::TrackerType::None;
    const bool typeConverted = TrackerTypeFromWrapper(wrapper.trackerType, type);

    glm::vec3 position(0.0f);
    // GLM's constructor takes w first, so this is the identity rotation.
    glm::quat rotation(1.0f, 0.0f, 0.0f, 0.0f);
    Vector3FromWrapper(wrapper.position, position);
    QuaternionFromWrapper(wrapper.rotation, rotation);
    // Position and rotation are converted together, so both stay in the same space.
    if (toEngine != nullptr)
    {
        position = toEngine->ConvertPosition(position);
        rotation = toEngine->ConvertRotation(rotation);
    }

    engine = Definitions::Tracker(CharArrayToString(wrapper.trackerId.id), type, position, rotation);
    return typeConverted;
}
} // namespace SDKConversion
} // namespace HubraLite
