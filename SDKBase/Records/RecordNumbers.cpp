/*
 * Tests vectors and quaternions component by component; length is not looked at, so a quaternion
 * of four zeros passes.
 */
#include "SDKBase/Records/RecordNumbers.h"

#include <cmath>

namespace HubraLite
{
bool IsFinite(const KalvoVec3& value)
{
    return std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z);
}

bool IsFinite(const KalvoQuaternion& value)
{
    return std::isfinite(value.w) && std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z);
}
} // namespace HubraLite
