/*
 * Thins a cloud of sensor poses down to a few representative ones. PickReferenceSensor looks for a
 * level, centred pose to serve as reference. PickDataSamples gives each sample an angle and a
 * sideways spread relative to a reference, cuts the angle range into equal segments, picks at most
 * one sample from each, and replaces each pick with a weighted average of its neighbourhood. Input
 * samples are borrowed, while the poses these two return are new and belong to the caller. A
 * context matches its samples by index, so the list must not change between building the context
 * and picking.
 */
#include "HubraLite/Definitions/Calibration/VeldraPro/SampleSelection.h"

#include <cmath>
#include <limits>
#include <memory>

#include "Math/GlmVec3.h"
#include "Math/Math.h"

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace VeldraPro
{
SensorDataContext::SensorDataContext(float minAngle, float maxAngle, const std::vector<float>& angles,
                                     const std::vector<float>& spreads)
    : m_MinSensorAngle(minAngle), m_MaxSensorAngle(maxAngle), m_RelativeSensorAngles(angles),
      m_RelativeSensorSpreads(spreads)
{
}

namespace Internal
{
namespace
{
constexpr float s_SmallestPositive = 1.1754944e-38f;
constexpr float s_LevelTolerance = 0.005f;
constexpr float s_AlignedTolerance = 0.005f;
// With this limit relative angles run from -70 up to just under 290 degrees, so the jump between
// the two ends lies at -70 instead of at 180.
constexpr float s_WrapBelow = -70.0f;

glm::vec3 ForwardOf(const Transform& t)
{
    return t.GetRotation() * glm::s_Vector3UnitZ;
}

glm::vec3 UpOf(const Transform& t)
{
    return t.GetRotation() * glm::s_Vector3UnitY;
}
} // namespace

float SampleDistanceWeight(float distance)
{
    // Falls from 1 at 1 mm to 0 at 1 cm: a distance of 4 mm gives (0.01 - 0.004) / 0.009, about
    // 0.67.
    return glm::InverseLerpClamped(0.01f, 0.001f, distance);
}

float SampleAngleWeight(float angleDifference)
{
    return glm::InverseLerpClamped(6.9f, 1.0f, angleDifference);
}

Transform* TakeAverageSample(glm::vec3 position, glm::vec3 forward, const std::vector<const Transform*>* samples,
                             glm::vec3 upAxis)
{
    if (samples == nullptr)
    {
        return nullptr;
    }
    // Only the angle to upAxis is compared, so a sample that is equally steep but points in
    // another heading still counts.
    const float expected = glm::Angle(forward, upAxis);
    glm::vec3 positionSum = glm::s_Vector3Zero;
    glm::vec3 forwardSum = glm::s_Vector3Zero;
    glm::vec3 upSum = glm::s_Vector3Zero;
    float weightSum = 0.0f;
    for (const Transform* sample : *samples)
    {
        const float distanceWeight = SampleDistanceWeight(glm::distance(sample->GetPosition(), position));
        if (!(distanceWeight > 0.0f))
        {
            continue;
        }
        const glm::vec3 sampleForward = ForwardOf(*sample);
        const float angleWeight = SampleAngleWeight(std::fabs(glm::Angle(sampleForward, upAxis) - expected));
        if (!(angleWeight > 0.0f))
        {
            continue;
        }
        // The worse of the two decides: 4 mm and 3.95 degrees off give min(0.67, 0.5) = 0.5.
        const float weight = std::min(distanceWeight, angleWeight);
        positionSum += weight * sample->GetPosition();
        forwardSum += weight * sampleForward;
        upSum += weight * UpOf(*sample);
        weightSum += weight;
    }
    // Every weight added is above 0, so a sum of 0 means that no sample was close enough, and
    // there is nothing to divide by.
    if (!(weightSum != 0.0f))
    {
        return nullptr;
    }
    // Forward and up are averaged as vectors and then made into one rotation. Summing quaternions
    // directly could cancel out, since q and -q stand for the same rotation.
    return new Transform(positionSum / weightSum, glm::LookRotation(forwardSum / weightSum, upSum / weightSum),
                         glm::s_Vector3Ones);
}

Transform* PickReferenceSensor(const Transform* flatSensor, const std::vector<const Transform*>* samples,
                               glm::vec3 lateralAxis, glm::vec3 upAxis)
{
    static const std::vector<const Transform*>& s_None = *new const std::vector<const Transform*>();
    const std::vector<const Transform*>& all = samples != nullptr ? *samples : s_None;

    std::vector<const Transform*> level;
    float lateralSum = 0.0f;
    for (const Transform* sample : all)
    {
        const glm::vec3 offset = glm::Project(sample->GetPosition() - flatSensor->GetPosition(), upAxis);
        if (std::fabs(offset.y) <= s_LevelTolerance)
        {
            level.push_back(sample);
            lateralSum += glm::Project(sample->GetPosition(), lateralAxis).x;
        }
    }
    // Without a level sample this avoids a division by 0; the loop below then does nothing and the
    // flat sensor stays chosen.
    const float lateralMean = level.empty() ? 0.0f : lateralSum / static_cast<float>(level.size());

    const float flatAngle = glm::Angle(ForwardOf(*flatSensor), upAxis);
    const Transform* chosen = flatSensor;
    float bestDifference = std::numeric_limits<float>::infinity();
    for (const Transform* sample : level)
    {
        if (!(std::fabs(glm::Project(sample->GetPosition(), lateralAxis).x - lateralMean) <= s_AlignedTolerance))
        {
            continue;
        }
        const float difference = std::fabs(glm::Angle(ForwardOf(*sample), upAxis) - flatAngle);
        if (difference < bestDifference)
        {
            bestDifference = difference;
            chosen = sample;
        }
    }

    Transform* average = TakeAverageSample(chosen->GetPosition(), ForwardOf(*chosen), &all, upAxis);
    // Null comes back when the flat sensor stayed chosen and no sample lies near it. Returning a
    // copy means the caller gets an object of its own to delete in this case too.
    if (average == nullptr)
    {
        return new Transform(*flatSensor);
    }
    return average;
}

// The axis must have length 1, and neither direction may run along it: the projection would be
// zero and could not be normalized.
float CalculateRelativeAngle(glm::vec3 direction, glm::vec3 referenceDirection, glm::vec3 axis)
{
    const glm::vec3 a = glm::normalize(glm::ProjectOnPlane(direction, axis));
    const glm::vec3 b = glm::normalize(glm::ProjectOnPlane(referenceDirection, axis));
    float angle = glm::Angle(a, b);
    const glm::quat quarter(0.70710677f, -0.70710677f * axis);
    // Angle carries no sign, so b is turned by -90 degrees about the axis, and an a on that side
    // counts as negative. With axis X and reference Z, direction -Y gives 90, while Y gives -90,
    // which is below the limit and becomes 270.
    if (glm::dot(quarter * b, a) > 0.0f)
    {
        angle = -angle;
    }
    if (angle < s_WrapBelow)
    {
        angle += 360.0f;
    }
    return angle;
}

glm::quat CalculateDataReferenceRotation(const Transform* reference, glm::vec3 axis)
{
    const glm::vec3 forward = glm::normalize(glm::ProjectOnPlane(ForwardOf(*reference), axis));
    glm::vec3 up = glm::cross(forward, axis);
    // Keeps up on the positive Y side whichever way the axis runs. The flip also turns the x axis
    // of the result to -axis, so with forward Z the axes X and -X give the same frame.
    if (up.y < 0.0f)
    {
        up = -up;
    }
    return glm::LookRotation(forward, up);
}

SensorDataContext* CalculateSensorDataContext(const Transform* reference,
                                              const std::vector<const Transform*>* samples,
                                              glm::quat referenceRotation)
{
    const glm::vec3 axis = referenceRotation * glm::s_Vector3UnitX;
    const glm::vec3 referenceForward = ForwardOf(*reference);
    const glm::vec3 flatForward = glm::normalize(glm::ProjectOnPlane(referenceForward, axis));

    std::vector<float> angles;
    std::vector<float> spreads;
    float minAngle = glm::s_Vector3Max.x;
    float maxAngle = s_SmallestPositive;
    const Transform* far = reference;
    float farDistance = 0.0f;
    if (samples != nullptr)
    {
        angles.reserve(samples->size());
        spreads.reserve(samples->size());
        for (const Transform* sample : *samples)
        {
            const glm::vec3 forward = ForwardOf(*sample);
            const float angle = CalculateRelativeAngle(forward, referenceForward, axis);
            angles.push_back(angle);
            // Signed, and 0 when the sample points at a right angle to the axis: 80 degrees from
            // -axis gives -10, 100 degrees gives 10.
            spreads.push_back(glm::Angle(forward, -axis) - 90.0f);
            minAngle = std::min(minAngle, angle);
            maxAngle = std::max(maxAngle, angle);
            const float distance =
                glm::length(glm::Project(sample->GetPosition() - reference->GetPosition(), flatForward));
            if (distance > farDistance)
            {
                farDistance = distance;
                far = sample;
            }
        }
    }
    // The range ends no later than the angle of the sample farthest from the reference along its
    // flattened forward line, in front or behind. With a largest angle of 200 and 95 at that
    // sample, it ends at 95.
    maxAngle = std::min(maxAngle, CalculateRelativeAngle(ForwardOf(*far), referenceForward, axis));
    return new SensorDataContext(minAngle, maxAngle, angles, spreads);
}

const Transform* PickSensorValueForSegment(const std::vector<const Transform*>* samples,
                                           const SensorDataContext* context, glm::quat referenceRotation,
                                           float minAngle, float maxAngle, SensorSelectionType type)
{
    if (samples == nullptr || context == nullptr)
    {
        return nullptr;
    }
    std::vector<size_t> kept;
    for (size_t i = 0; i < samples->size(); ++i)
    {
        const float angle = context->GetRelativeSensorAngle(i);
        // Both ends belong to the segment, so a sample exactly on a border can be picked for two
        // neighbouring segments.
        if (angle >= minAngle && angle <= maxAngle)
        {
            kept.push_back(i);
        }
    }
    if (kept.empty())
    {
        return nullptr;
    }

    switch (type)
    {
    case SensorSelectionType::MinSpread:
    {
        // Spreads are signed, so the smallest one leans farthest towards -axis; it is not the one
        // nearest to 0.
        size_t best = kept[0];
        for (size_t i : kept)
        {
            if (context->GetRelativeSensorSpread(i) < context->GetRelativeSensorSpread(best))
            {
                best = i;
            }
        }
        return (*samples)[best];
    }
    case SensorSelectionType::MaxSpread:
    {
        size_t best = kept[0];
        float bestSpread = s_SmallestPositive;
        for (size_t i : kept)
        {
            if (context->GetRelativeSensorSpread(i) > bestSpread)
            {
                bestSpread = context->GetRelativeSensorSpread(i);
                best = i;
            }
        }
        return (*samples)[best];
    }
    case SensorSelectionType::Farthest:
    {
        glm::vec3 centre = glm::s_Vector3Zero;
        for (size_t i : kept)
        {
            centre += (*samples)[i]->GetPosition();
        }
        centre /= static_cast<float>(kept.size());
        size_t best = kept[0];
        float bestRating = s_SmallestPositive;
        for (size_t i : kept)
        {
            // The direction a sample at this angle would have without any spread; its distance
            // from the centre is measured along it.
            const glm::quat expectedRotation =
                referenceRotation * glm::AngleAxisDegrees(context->GetRelativeSensorAngle(i), glm::s_Vector3UnitX);
            const glm::vec3 expected = expectedRotation * glm::s_Vector3UnitZ;
            const glm::vec3 along = glm::Project((*samples)[i]->GetPosition() - centre, expected);
            float rating = glm::length(along);
            // The length has lost the sign, so it is put back: a sample 3 cm behind the centre
            // rates -0.03 and cannot win.
            if (glm::dot(along, expected) < 0.0f)
            {
                rating = -rating;
            }
            if (rating > bestRating)
            {
                bestRating = rating;
                best = i;
            }
        }
        return (*samples)[best];
    }
    }
    return nullptr;
}

std::vector<const Transform*>* PickDataSamples(const Transform* reference,
                                               const std::vector<const Transform*>* samples,
                                               unsigned int segmentCount, Side side, glm::vec3 axis)
{
    auto result = std::make_unique<std::vector<const Transform*>>();
    if (samples == nullptr || samples->empty() || segmentCount == 0)
    {
        return result.release();
    }
    const glm::quat referenceRotation = CalculateDataReferenceRotation(reference, axis);
    const std::unique_ptr<SensorDataContext> context(
        CalculateSensorDataContext(reference, samples, referenceRotation));

    static constexpr SensorSelectionType s_RightCycle[4] = {SensorSelectionType::MinSpread,
                                                            SensorSelectionType::Farthest,
                                                            SensorSelectionType::MaxSpread,
                                                            SensorSelectionType::Farthest};
    static constexpr SensorSelectionType s_OtherCycle[4] = {SensorSelectionType::MaxSpread,
                                                            SensorSelectionType::Farthest,
                                                            SensorSelectionType::MinSpread,
                                                            SensorSelectionType::Farthest};
    // The two spread extremes take turns with Farthest between them; sides other than Right start
    // from the opposite extreme.
    const SensorSelectionType* cycle = side == Side::Right ? s_RightCycle : s_OtherCycle;

    const float minAngle = context->GetMinSensorAngle();
    // Angles from -10 to 80 in 3 segments give a width of 30: -10 to 20, 20 to 50 and 50 to 80.
    const float width = (context->GetMaxSensorAngle() - minAngle) / static_cast<float>(segmentCount);
    std::vector<const Transform*> picks;
    for (unsigned int i = 0; i < segmentCount; ++i)
    {
        const float low = minAngle + static_cast<float>(i) * width;
        const Transform* pick =
            PickSensorValueForSegment(samples, context.get(), referenceRotation, low, low + width, cycle[i % 4]);
        if (pick != nullptr)
        {
            picks.push_back(pick);
        }
    }
    // There is at most one average for each pick, so with this room reserved no push_back below
    // allocates, and none can throw while the new average is held by a bare pointer.
    result->reserve(picks.size());
    for (const Transform* pick : picks)
    {
        Transform* average = TakeAverageSample(pick->GetPosition(), ForwardOf(*pick), samples, glm::s_Vector3UnitY);
        if (average != nullptr)
        {
            result->push_back(average);
        }
    }
    return result.release();
}

// Deletes the poses as well as the list, so it fits what PickDataSamples returns and must not be
// given a list of borrowed samples.
void DeleteSamples(std::vector<const Transform*>* samples)
{
    if (samples == nullptr)
    {
        return;
    }
    for (const Transform* sample : *samples)
    {
        delete sample;
    }
    delete samples;
}
} // namespace Internal
} // namespace VeldraPro
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
