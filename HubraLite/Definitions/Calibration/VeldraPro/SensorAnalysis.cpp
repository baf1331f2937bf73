/*
 * Turns sensor poses into the frame and sizes that the digit models are fitted with.
 * CalculateCalibrationSpace fits a plane to each finger's motion through CalculateFingerPlane and
 * averages the four normals into a lateral axis, from which the rotation of the space follows.
 * That rotation and a palm width are then inputs for spreading the finger joints along X in
 * CalculateFingerXPositions. CalculateMeasurements works at the other end, reading finished
 * profiles and building its finger and thumb records through two helpers.
 */
#include "HubraLite/Definitions/Calibration/VeldraPro/SensorAnalysis.h"

#include <cmath>

#include "HubraLite/Definitions/Calibration/VeldraPro/Constants.h"
#include "HubraLite/Definitions/Math/PlaneFitting.h"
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
namespace Internal
{
bool CalculateFingerPlane(const std::vector<const Transform*>* samples, glm::vec3& point, glm::vec3& normal)
{
    // The outputs get their fallback values before the first return, so a null list still leaves a
    // unit normal.
    point = glm::s_Vector3Zero;
    normal = glm::s_Vector3UnitZ;
    if (samples == nullptr)
    {
        return false;
    }
    std::vector<glm::vec3> positions;
    positions.reserve(samples->size());
    for (const Transform* sample : *samples)
    {
        // Null entries are dropped before the fit, so a list of three with one null reaches
        // FitPlane as two points.
        if (sample != nullptr)
        {
            positions.push_back(sample->GetPosition());
        }
    }
    return Math::FitPlane(positions, point, normal);
}

bool CalculateCalibrationSpace(glm::quat imuRotation,
                               const std::array<std::vector<const Transform*>*, 4>* fingerMotion,
                               const std::array<const Transform*, 4>* palmSensors,
                               glm::vec3& origin,
                               glm::quat& rotation)
{
    if (fingerMotion == nullptr || palmSensors == nullptr)
    {
        return false;
    }
    glm::vec3 normalSum = glm::s_Vector3Zero;
    for (const std::vector<const Transform*>* samples : *fingerMotion)
    {
        glm::vec3 point;
        glm::vec3 normal;
        // One finger without a plane ends the whole calculation. Origin and rotation are assigned
        // only at the end, which keeps them untouched here.
        if (!CalculateFingerPlane(samples, point, normal))
        {
            return false;
        }
        normalSum += normal;
    }
    glm::vec3 lateral = normalSum / 4.0f;
    // Dropping Y makes the axis horizontal, so its cross product with the Y axis below is already
    // of unit length.
    lateral.y = 0.0f;
    lateral = glm::normalize(lateral);
    if (glm::dot(imuRotation * glm::s_Vector3UnitX, lateral) < 0.0f)
    {
        lateral = -lateral;
    }

    glm::vec3 palmCentre = glm::s_Vector3Zero;
    for (const Transform* sensor : *palmSensors)
    {
        if (sensor != nullptr)
        {
            palmCentre += sensor->GetPosition();
        }
    }
    // Only the sign of the dot product with this sum matters below, so the division, even with
    // null sensors skipped, cannot change the result.
    palmCentre /= 4.0f;
    // The cross product gives one of two opposite horizontal directions. The one on the palm
    // sensors' side of the origin is kept.
    glm::vec3 forward = glm::cross(lateral, glm::s_Vector3UnitY);
    if (glm::dot(forward, palmCentre) < 0.0f)
    {
        forward = -forward;
    }
    origin = glm::s_Vector3Zero;
    rotation = glm::LookRotation(forward, glm::s_Vector3UnitY);
    return true;
}

Transform CalibrateSensorPose(const Transform& sensor, const glm::quat& rotationOffset, float distance)
{
    const glm::quat q = sensor.GetRotation();
    const glm::quat r = q * glm::inverse(rotationOffset);
    // Down comes from the uncorrected rotation, while forward comes from the corrected one. The
    // projection removes what down has along forward, so the shift does not slide the sensor along
    // the digit. With identity rotations and a distance of 0.01, the position moves by (0, -0.01,
    // 0). Down must not be parallel to forward, or there is nothing left to normalise.
    const glm::vec3 down = q * glm::vec3(0.0f, -1.0f, 0.0f);
    const glm::vec3 forward = r * glm::s_Vector3UnitZ;
    const glm::vec3 d = glm::normalize(glm::ProjectOnPlane(down, forward));
    return Transform(sensor.GetPosition() + d * distance, r, glm::s_Vector3Ones);
}

Transform* CalibrateSensor(const Transform* sensor, glm::quat rotationOffset, float distance)
{
    return new Transform(CalibrateSensorPose(*sensor, rotationOffset, distance));
}

float CalculatePalmWidth(const std::array<const Transform*, 4>* fistSensors, glm::vec3 lateralAxis)
{
    std::array<glm::vec3, 4> along{};
    for (unsigned int i = 0; i < 4; ++i)
    {
        // Each sensor is moved by its finger's default offset with no rotation correction. Only
        // entries 0 and 3 enter the width, but all four are dereferenced and must not be null.
        const Transform centre = CalibrateSensorPose(*(*fistSensors)[i], glm::s_IdentityQuaternion,
                                                     Constants::GetFingerDefaultSensorYOffset(i));
        along[i] = glm::Project(centre.GetPosition(), lateralAxis);
    }
    return glm::length(along[3] - along[0]) * Constants::GetFistSensorDistanceToPalmWidthMultiplier();
}

std::array<float, 4> CalculateFingerXPositions(glm::quat imuRotation, glm::quat calibrationRotation, Side side,
                                               float palmWidth)
{
    // The IMU rotation expressed in calibration space; it carries the two casing side offsets into
    // that space, and the midpoint of their X values is the centre of the palm.
    const glm::quat casing = glm::inverse(calibrationRotation) * imuRotation;
    const float centre = ((casing * Constants::GetCasingSourceToFingerSideOffset(side, true)).x +
                          (casing * Constants::GetCasingSourceToFingerSideOffset(side, false)).x) /
                         2.0f;
    const float s = side == Side::Right ? 1.0f : -1.0f;
    // The row starts half a palm width from the centre and runs towards +X for a right hand,
    // towards -X for a left one. With centre 0 and width 0.08, a right hand starts at -0.04 and a
    // share of 0.5 lands on 0; a left hand starts at +0.04.
    const float start = centre - 0.5f * palmWidth * s;
    std::array<float, 4> positions{};
    for (unsigned int i = 0; i < 4; ++i)
    {
        positions[i] = Constants::GetFingerSpacingPercentage(i) * palmWidth * s + start;
    }
    return positions;
}

FingerMeasurements* CalculateFingerMeasurements(const FingerProfile* finger, glm::vec3 wristPosition,
                                                float tipThickness, float tipToCasing)
{
    const float length = finger->GetFingerLength();
    const std::vector<float> p = finger->GetProportions();
    // A profile with fewer than three proportions yields 0 for the absent segments instead of
    // reading past the end.
    const auto part = [&p, length](size_t i) { return i < p.size() ? p[i] * length : 0.0f; };
    return new FingerMeasurements(glm::distance(wristPosition, finger->GetMcpPosition()),
                                  glm::distance(finger->GetCmcPosition(), finger->GetMcpPosition()), part(0), part(1),
                                  part(2), tipThickness, tipToCasing);
}

ThumbMeasurements* CalculateThumbMeasurements(const ThumbProfile* thumb, glm::vec3 /*wristPosition*/,
                                              float tipThickness, float tipToCasing)
{
    const float length = thumb->GetFingerLength();
    const std::vector<float> p = thumb->GetProportions();
    const auto part = [&p, length](size_t i) { return i < p.size() ? p[i] * length : 0.0f; };
    return new ThumbMeasurements(part(0), part(1), part(2), tipThickness, tipToCasing);
}

Measurements* CalculateMeasurements(glm::vec3 wristPosition, std::array<FingerProfile*, 4> fingers,
                                    ThumbProfile* thumb)
{
    // Hand length follows finger 1: wrist to its MCP joint, plus the finger's full length. All
    // four finger profiles and the thumb must be non-null.
    const float handLength =
        glm::distance(wristPosition, fingers[1]->GetMcpPosition()) + fingers[1]->GetFingerLength();
    const float handWidth = glm::distance(fingers[3]->GetMcpPosition(), fingers[0]->GetMcpPosition()) *
                            Constants::GetMagicPalmWidthToMeasurementMultiplier();
    const float wristWidth = glm::distance(fingers[3]->GetCmcPosition(), fingers[0]->GetCmcPosition()) *
                             Constants::GetMagicWristWidthToMeasurementMultiplier();
    std::array<FingerMeasurements*, 4> fingerMeasurements{};
    for (unsigned int i = 0; i < 4; ++i)
    {
        fingerMeasurements[i] =
            CalculateFingerMeasurements(fingers[i], wristPosition, Constants::GetFingerDefaultThickness(i),
                                        Constants::GetFingerDefaultTipToCasingZOffset(i));
    }
    ThumbMeasurements* thumbMeasurements =
        CalculateThumbMeasurements(thumb, wristPosition, Constants::GetThumbDefaultThickness(),
                                   Constants::GetThumbDefaultTipToCasingZOffset());
    return new Measurements(false, handLength, handWidth, wristWidth, fingerMeasurements, thumbMeasurements);
}

bool CalculateCircleYFromX(float x, glm::vec3 centre, float radius, float& yHigh, float& yLow)
{
    yHigh = 0.0f;
    yLow = 0.0f;
    const float dx = x - centre.x;
    // Returning here keeps the square root's argument from going negative. With centre (0, 0),
    // radius 5 and x = 3 the root is 4, giving heights 4 and -4; at x = 5 both heights equal the
    // centre's.
    if (dx * dx > radius * radius)
    {
        return false;
    }
    const float root = std::sqrt(radius * radius - dx * dx);
    yHigh = centre.y + root;
    yLow = centre.y - root;
    return true;
}
} // namespace Internal
} // namespace VeldraPro
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
