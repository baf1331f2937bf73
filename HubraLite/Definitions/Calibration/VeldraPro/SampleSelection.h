#pragma once

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Side.h"
#include "HubraLite/Definitions/Transform.h"

// Reduction of one digit's motion capture, before fitting, to a reference
// pose (the digit straight) and at most one representative sample per flexion
// segment, each the weighted average of the captured poses around it. Works
// in calibration space (metres, degrees).
//
// Pure functions of their arguments: no state, no locks; any thread.
namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace VeldraPro
{
// How one sample is picked from a flexion segment.
enum class SensorSelectionType : int32_t
{
    Farthest = 0,  // lying farthest forward along its expected pointing direction
    MinSpread = 1, // with the smallest sideways spread
    MaxSpread = 2, // with the largest sideways spread
};

// The flexion analysis of one digit's samples.
//
// Plain value without locks.
class SensorDataContext
{
public:
    SensorDataContext(float minAngle, float maxAngle, const std::vector<float>& angles,
                      const std::vector<float>& spreads);

    float GetMinSensorAngle() const noexcept { return m_MinSensorAngle; }
    float GetMaxSensorAngle() const noexcept { return m_MaxSensorAngle; }
    // Index below the sample count; not checked.
    float GetRelativeSensorAngle(unsigned long index) const { return m_RelativeSensorAngles[index]; }
    float GetRelativeSensorSpread(unsigned long index) const { return m_RelativeSensorSpreads[index]; }

private:
    float m_MinSensorAngle;
    float m_MaxSensorAngle;
    std::vector<float> m_RelativeSensorAngles;
    std::vector<float> m_RelativeSensorSpreads;
};

namespace Internal
{
inline constexpr unsigned int s_DataSegmentCount = 30;

// Weight of a sample for an average around a position: 1 within 1 mm,
// falling to 0 at 10 mm.
float SampleDistanceWeight(float distance);
// Weight of a sample whose forward axis is off the expected angle to the up
// axis by the given degrees: 1 within 1 degree, falling to 0 at 6.9.
float SampleAngleWeight(float angleDifference);

// The pose of a straight digit: the averaged sample nearest in pointing
// angle to the flat sensor among those level with it and aligned with its
// row; a copy of the flat sensor when none qualifies. Never null; owned by
// the caller.
Transform* PickReferenceSensor(const Transform* flatSensor, const std::vector<const Transform*>* samples,
                               glm::vec3 lateralAxis, glm::vec3 upAxis);
// The weighted average of the samples around a position and pointing angle;
// null when no sample gets weight. Owned by the caller.
Transform* TakeAverageSample(glm::vec3 position, glm::vec3 forward, const std::vector<const Transform*>* samples,
                             glm::vec3 upAxis);
glm::quat CalculateDataReferenceRotation(const Transform* reference, glm::vec3 axis);
// The signed flexion angle of a direction relative to the reference
// direction about the axis, in [−70, 290) degrees.
float CalculateRelativeAngle(glm::vec3 direction, glm::vec3 referenceDirection, glm::vec3 axis);
// Owned by the caller.
SensorDataContext* CalculateSensorDataContext(const Transform* reference,
                                              const std::vector<const Transform*>* samples,
                                              glm::quat referenceRotation);
// One of the given samples (not a copy), or null.
const Transform* PickSensorValueForSegment(const std::vector<const Transform*>* samples,
                                           const SensorDataContext* context, glm::quat referenceRotation,
                                           float minAngle, float maxAngle, SensorSelectionType type);
// A new array of new poses, all owned by the caller (see DeleteSamples).
std::vector<const Transform*>* PickDataSamples(const Transform* reference,
                                               const std::vector<const Transform*>* samples,
                                               unsigned int segmentCount, Side side, glm::vec3 axis);
// Deletes an array from PickDataSamples and every pose in it.
void DeleteSamples(std::vector<const Transform*>* samples);
} // namespace Internal
} // namespace VeldraPro
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
