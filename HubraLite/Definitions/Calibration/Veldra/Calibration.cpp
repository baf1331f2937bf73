/*
 * Turns three captures, a flat palm, a fist and a finger motion, into a glove profile. The palm's
 * IMU rotation first gives a wrist offset, with which the sensor transforms used are brought into
 * one hand frame. Knuckles are estimated there, and palm width, sensor offsets, finger curves,
 * distance ranges and the thumb base are derived from them, so the order of the steps matters. A
 * missing capture, an invalid offset, a failed curve fit or an invalid finished profile ends in
 * null.
 */
#include "HubraLite/Definitions/Calibration/Veldra/Calibration.h"

#include <cmath>
#include <limits>
#include <memory>

#include "HubraLite/Definitions/Calibration/HandConstants.h"
#include "HubraLite/Definitions/Calibration/Veldra/Constants.h"
#include "HubraLite/Definitions/Calibration/Veldra/FingerCurveFitting.h"
#include "HubraLite/Definitions/Math/LocalSpace.h"
#include "Math/GlmVec3.h"
#include "Math/Math.h"
#include "SDKBase/Log.h"
#include "linux/Clock.h"

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace Veldra
{
namespace Internal
{
namespace
{
constexpr size_t s_FingerCount = 4;
constexpr float s_PalmWidthLow = 0.035f;
constexpr float s_PalmWidthSpan = 0.011999998f; // 0.047 − 0.035 in single precision
constexpr float s_PalmMarginLow = 0.025f;
constexpr float s_PalmMarginHigh = 0.03f;
constexpr float s_KnuckleRearShare = 0.7f;
constexpr float s_ThumbCmcReach = 1.25f;

glm::vec3 Horizontal(const glm::vec3& v)
{
    return glm::vec3(v.x, 0.0f, v.z);
}

// The sensor offset comes last because it is turned by the transform's rotation, which must
// already be in the hand frame.
Transform IntoHandFrame(const Transform& transform, const glm::quat& wristOffset)
{
    Transform local = Transform::Default();
    Math::ToLocalSpace(transform, glm::s_Vector3Zero, wristOffset, local);
    AddSensorOffset(local);
    return local;
}
} // namespace

// Finds the rotation that, applied after the IMU's own, gives a frame whose forward is level.
// Multiplying imuRotation by the result yields the look rotation again; an identity IMU rotation
// gives an identity offset.
glm::quat CalibrateImuRotationOffset(const glm::quat& imuRotation)
{
    const glm::vec3 y = imuRotation * glm::s_Vector3UnitY;
    const glm::vec3 x = imuRotation * glm::s_Vector3UnitX;
    const glm::vec3 z = imuRotation * glm::s_Vector3UnitZ;
    // The cross product is perpendicular to the rotated x and y axes, so it lies along the z axis
    // in one direction or the other; the test below picks the one that agrees with z.
    glm::vec3 d = glm::cross(y, x);
    if (glm::dot(z, d) < 0.0f)
    {
        d = -d;
    }
    const glm::vec3 horizontal = Horizontal(d);
    const float horizontalSqr = glm::dot(horizontal, horizontal);
    // Written as a negated comparison so that NaN, which fails every comparison, is caught as well
    // as zero.
    if (!(horizontalSqr > 0.0f) || !std::isfinite(horizontalSqr))
    {
        // The IMU's z axis points straight up or down (or is not finite): no
        // horizontal forward to build the hand frame on. LookRotation would
        // quietly answer a frame of its own choosing; this one is not valid.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        return glm::quat(nan, nan, nan, nan);
    }
    const glm::vec3 forward = glm::normalize(horizontal);
    const glm::quat look = glm::LookRotation(forward, y);
    return glm::inverse(imuRotation) * look;
}

void AddSensorOffset(Transform& transform)
{
    // The offset is fixed in the sensor's own frame, so it turns with the sensor. Only the
    // position changes, and a second call would shift it again.
    transform.SetPosition(transform.GetPosition() + transform.GetRotation() * Constants::GetCoilToTipOffset());
}

void AddSensorOffset(std::vector<Transform>& transforms)
{
    for (Transform& transform : transforms)
    {
        AddSensorOffset(transform);
    }
}

// Estimates each knuckle from the plane its finger moves in: sideways position and height come
// from the flat-palm sensor, the position along the finger from the extent of the motion.
std::array<glm::vec3, 4> CalculateKnuckles(const std::array<Transform, 4>& palmSensors,
                                           const std::array<std::vector<Transform>, 4>& fingerMotion)
{
    std::array<glm::vec3, 4> knuckles{};
    for (size_t i = 0; i < s_FingerCount; ++i)
    {
        glm::vec3 center;
        glm::vec3 normal;
        CalculatePlane(fingerMotion[i], center, normal);
        glm::vec3 forward = glm::normalize(glm::cross(glm::normalize(normal), glm::s_Vector3UnitY));
        // A fitted plane's normal may point to either side, which would reverse forward; this
        // makes it point towards positive z in both cases.
        if (glm::dot(forward, glm::s_Vector3UnitZ) < 0.0f)
        {
            forward = -forward;
        }
        const glm::quat frame = glm::LookRotation(forward, glm::s_Vector3UnitY);

        glm::vec3 flat;
        Math::ToLocalSpace(palmSensors[i].GetPosition(), center, frame, flat);

        float zMin = glm::s_Vector3Max.z;
        float zMax = -glm::s_Vector3Max.z;
        for (const Transform& sample : fingerMotion[i])
        {
            glm::vec3 local;
            Math::ToLocalSpace(sample.GetPosition(), center, frame, local);
            zMin = std::min(zMin, local.z);
            zMax = std::max(zMax, local.z);
        }
        // Places the knuckle 30 percent of the way from the rearmost to the foremost sample. With
        // zMin -0.02 and zMax 0.08 it lands at -0.014 + 0.024 = 0.01.
        const glm::vec3 knuckleLocal(flat.x, flat.y, s_KnuckleRearShare * zMin + (1.0f - s_KnuckleRearShare) * zMax);
        glm::vec3 knuckle;
        Math::FromLocalSpace(knuckleLocal, center, frame, knuckle);
        // Sets the height to exactly that of the flat-palm sensor, without rounding from the trip
        // through the local frame.
        knuckle.y = palmSensors[i].GetPosition().y;
        knuckles[i] = knuckle;
    }
    return knuckles;
}

float CalculatePalmWidth(const std::array<glm::vec3, 4>& knuckles)
{
    const float raw = std::fabs(knuckles[0].x - knuckles[3].x);
    const float t = (raw - s_PalmWidthLow) / s_PalmWidthSpan;
    // A span of 0.041 gives t = 0.5, a margin of 0.0275 and a width of 0.0685. t is not clamped,
    // so spans outside the two reference values continue the same line.
    return (1.0f - t) * s_PalmMarginLow + t * s_PalmMarginHigh + raw;
}

std::array<glm::quat, 4> CalculateSensorRotationOffsets(const std::array<Transform, 4>& palmSensors,
                                                        const std::array<glm::vec3, 4>& knuckles)
{
    std::array<glm::quat, 4> offsets{};
    for (size_t i = 0; i < s_FingerCount; ++i)
    {
        const glm::vec3 p = palmSensors[i].GetPosition();
        // The level direction from knuckle to fingertip in the flat pose. The offset maps the
        // sensor's rotation in that pose onto a frame looking this way with y up.
        const glm::vec3 h = glm::normalize(glm::vec3(p.x - knuckles[i].x, 0.0f, p.z - knuckles[i].z));
        const glm::quat look = glm::LookRotation(h, glm::s_Vector3UnitY);
        offsets[i] = glm::inverse(palmSensors[i].GetRotation()) * look;
    }
    return offsets;
}

std::array<glm::vec2, 4> CalculateFingerExtends(std::array<FingerCurve*, 4> curves,
                                                const std::array<Transform, 4>& fistSensors,
                                                const std::array<glm::vec3, 4>& knuckles)
{
    std::array<glm::vec2, 4> ranges{};
    for (size_t i = 0; i < s_FingerCount; ++i)
    {
        const float fist = glm::distance(knuckles[i], fistSensors[i].GetPosition());
        float flat = 0.0f;
        if (curves[i] != nullptr && !curves[i]->GetPoints().empty())
        {
            flat = glm::distance(knuckles[i], curves[i]->GetPoints().front());
        }
        // x is the distance from knuckle to sensor in the fist, y the distance to the curve's
        // first point; y stays 0 when there is no curve or it has no points.
        ranges[i] = glm::vec2(fist, flat);
    }
    return ranges;
}

std::array<glm::vec3, 4> CalculatePalmestPoints(const std::array<std::vector<Transform>, 4>& fingerMotion)
{
    std::array<glm::vec3, 4> points{};
    for (size_t i = 0; i < s_FingerCount; ++i)
    {
        // Starts at the largest vector so that the first ordinary sample replaces it. The smallest
        // z wins, the earlier sample wins a tie, and a finger without samples keeps the start
        // value.
        glm::vec3 palmest = glm::s_Vector3Max;
        for (const Transform& sample : fingerMotion[i])
        {
            if (sample.GetPosition().z < palmest.z)
            {
                palmest = sample.GetPosition();
            }
        }
        points[i] = palmest;
    }
    return points;
}

// The same search over fitted curve points; a missing curve leaves the largest vector in its
// place.
std::array<glm::vec3, 4> CalculatePalmestPoints(const std::array<FingerCurve*, 4>& curves)
{
    std::array<glm::vec3, 4> points{};
    for (size_t i = 0; i < s_FingerCount; ++i)
    {
        glm::vec3 palmest = glm::s_Vector3Max;
        if (curves[i] != nullptr)
        {
            for (const glm::vec3& point : curves[i]->GetPoints())
            {
                if (point.z < palmest.z)
                {
                    palmest = point;
                }
            }
        }
        points[i] = palmest;
    }
    return points;
}

// Starts at the index knuckle and moves along the index finger's level direction, by 1.25 times
// the share of the way to the middle finger's palmest point that lies along it. With that
// direction along z and the point 0.04 behind the knuckle, the result lies 0.05 behind it. The
// direction has no y part, so the knuckle's height is kept.
glm::vec3 CalculateThumbMetacarpalPosition(const std::array<glm::vec3, 4>& palmestPoints,
                                           const glm::vec3& indexKnuckle,
                                           const glm::vec3& indexCurveStart)
{
    // Two estimates of the finger's direction, one from knuckle to curve start and one from
    // palmest point to knuckle, are averaged below.
    const glm::vec3 u1 =
        glm::normalize(glm::vec3(indexCurveStart.x - indexKnuckle.x, 0.0f, indexCurveStart.z - indexKnuckle.z));
    const glm::vec3 u2 =
        glm::normalize(glm::vec3(indexKnuckle.x - palmestPoints[0].x, 0.0f, indexKnuckle.z - palmestPoints[0].z));
    const glm::vec3 across = 0.5f * (u1 + u2);
    return indexKnuckle + s_ThumbCmcReach * glm::Project(palmestPoints[1] - indexKnuckle, across);
}

void Clone(const std::vector<Transform>& source, std::vector<Transform>& target)
{
    // Appends to whatever the target already holds instead of replacing it.
    target.insert(target.end(), source.begin(), source.end());
}
} // namespace Internal

Profile* ProcessCalibrationData(Side side,
                                const HandPoseCalibrationData* palm,
                                const HandPoseCalibrationData* fist,
                                const FingerMotionCalibrationData* fingerMotion)
{
    if (palm == nullptr || fist == nullptr || fingerMotion == nullptr)
    {
        KalvoSDK::Log::Error("ProcessCalibrationData", "Calibration refused: a capture is missing.");
        return nullptr;
    }

    const glm::quat wristOffset = Internal::CalibrateImuRotationOffset(palm->GetImuRotation());
    if (!glm::IsValid(wristOffset))
    {
        // Every hand-frame value would follow it out of range.
        KalvoSDK::Log::Error("ProcessCalibrationData", "Calibration went wrong, some values are not valid");
        return nullptr;
    }

    // These are copies, so the conversion below leaves the captures themselves unchanged.
    std::array<Transform, 4> palmSensors = palm->GetFingerSensorTransforms();
    std::array<Transform, 4> fistSensors = fist->GetFingerSensorTransforms();
    std::array<std::vector<Transform>, 4> motion;
    for (size_t i = 0; i < Internal::s_FingerCount; ++i)
    {
        palmSensors[i] = Internal::IntoHandFrame(palmSensors[i], wristOffset);
        fistSensors[i] = Internal::IntoHandFrame(fistSensors[i], wristOffset);
        const std::vector<Transform>& samples = fingerMotion->GetFingerSensorTransforms()[i];
        motion[i].reserve(samples.size());
        for (const Transform& sample : samples)
        {
            motion[i].push_back(Internal::IntoHandFrame(sample, wristOffset));
        }
    }
    const Transform fistThumb = Internal::IntoHandFrame(fist->GetThumbSensorTransform(), wristOffset);

    const std::array<glm::vec3, 4> knuckles = Internal::CalculateKnuckles(palmSensors, motion);
    const float palmWidth = Internal::CalculatePalmWidth(knuckles);
    const std::array<glm::quat, 4> sensorOffsets = Internal::CalculateSensorRotationOffsets(palmSensors, knuckles);

    std::array<FingerCurve*, 4> curves{};
    if (!Internal::CalculateFingerCurves(palmSensors, knuckles, motion, curves))
    {
        // A failed fit may have produced some curves already. They are still plain pointers here
        // and must be deleted; deleting a null entry does nothing.
        for (FingerCurve* curve : curves)
        {
            delete curve;
        }
        return nullptr;
    }
    std::array<std::unique_ptr<FingerCurve>, 4> ownedCurves;
    for (size_t i = 0; i < Internal::s_FingerCount; ++i)
    {
        // From here the curves are freed on any early exit, while the plain array keeps pointing
        // at the same objects for the calculations below.
        ownedCurves[i].reset(curves[i]);
    }

    const std::array<glm::vec2, 4> ranges = Internal::CalculateFingerExtends(curves, fistSensors, knuckles);
    const std::array<glm::vec3, 4> palmest = Internal::CalculatePalmestPoints(motion);
    const glm::vec3 thumbCmc =
        Internal::CalculateThumbMetacarpalPosition(palmest, knuckles[0], curves[0]->GetPoints().front());

    ThumbProfile* thumb = new ThumbProfile(thumbCmc, fistThumb.GetPosition(), HandConstants::GetThumbProportions(),
                                           Constants::GetCoilToTipOffset());
    std::array<FingerProfile*, 4> fingers{};
    for (size_t i = 0; i < Internal::s_FingerCount; ++i)
    {
        const int index = static_cast<int>(i);
        // Releasing the curve passes it to the finger profile. The metacarpal is left out of the
        // bone proportions and given separately, as a fraction of the rest of the finger.
        fingers[i] = new FingerProfile(sensorOffsets[i], ownedCurves[i].release(), ranges[i], knuckles[i],
                                       HandConstants::GetFingerProportions(index, false),
                                       HandConstants::GetFingerCmcProportion(index), Constants::GetCoilToTipOffset());
    }
    std::unique_ptr<Profile> profile(new Profile(KalvoSDK::PlatformSpecific::Clock::SystemNow(), side, wristOffset,
                                                 palmWidth, fingers, thumb));
    // The last gate: unusable values from any earlier step are meant to stop here, and the
    // unique_ptr then frees the rejected profile. On success the caller owns the result.
    if (!Profile::IsValid(profile.get()))
    {
        KalvoSDK::Log::Error("ProcessCalibrationData", "Calibration went wrong, some values are not valid");
        return nullptr;
    }
    return profile.release();
}
} // namespace Veldra
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
