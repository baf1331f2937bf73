/*
 * Turns a fingertip sensor pose and the position of the digit's first joint into world rotations
 * for the digit's three bones. Lengths come from the profile through MakeLengths and a frame is
 * laid from the joint towards the sensor. SolveChain then works from both ends: tip and last joint
 * back from the sensor, first bone forward from the joint. Finger and thumb differ in how the
 * frame picks its side axis, in the reach fraction, and in that the finger alone measures joint
 * angles. Nothing is kept between calls. The Calculate functions read the joint from a node and
 * allocate; the Solve functions do neither.
 */
#include "HubraLite/EstimationSystem/Hands/VeldraPro/Processing/IKData.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/Definitions/Math/Easing.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/EstimationSystem/Hands/VeldraPro/Processing/VectorHelpers.h"
#include "HubraLite/EstimationSystem/Models/Hand.h"
#include "Math/GlmVec3.h"
#include "Math/Math.h"

namespace HubraLite
{
namespace EstimationSystem
{
namespace Hands
{
namespace
{
using Definitions::Transform;
using Definitions::Calibration::VeldraPro::FingerProfile;
using Definitions::Calibration::VeldraPro::ThumbProfile;
using Definitions::Math::Easing;
using Processing::AngleAxisDegrees;
using Processing::Clamp01;
using Processing::SafeNormalize;

// X is the side axis a joint bends about, Y points up and Z along the bone. A positive turn about
// X takes Z towards -Y, so a positive bend goes down.
constexpr glm::vec3 s_X{1.0f, 0.0f, 0.0f};
constexpr glm::vec3 s_Y{0.0f, 1.0f, 0.0f};
constexpr glm::vec3 s_Z{0.0f, 0.0f, 1.0f};
// Sine and cosine of 45 degrees, the quaternion parts of a 90 degree turn.
constexpr float s_QuarterTurn = 0.70710677f;
// The fixed number of rounds that turn the first bone onto the sensor.
constexpr int s_SolverRounds = 5;
// Bone lengths below this are treated as no bone.
constexpr float s_MinLength = 1.0e-6f;

// The angle with the sign the quarter turn about the side axis gives it:
// negative when the first vector, turned by it, points along the second.
float SignedAngle(glm::vec3 first, glm::vec3 second, glm::quat quarterTurn)
{
    // The quarter turn carries forward onto up, so a second vector 30 degrees below the first
    // gives 30 and one 30 degrees above it gives -30.
    const float angle = glm::Angle(first, second);
    return glm::dot(quarterTurn * first, second) > 0.0f ? -angle : angle;
}

// What both solvers find: the joints and the three bone rotations.
struct Chain
{
    glm::quat frame{1.0f, 0.0f, 0.0f, 0.0f};
    glm::quat quarterTurn{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 start{0.0f};
    // This joint lies on the solved first bone, while third and tip follow from the sensor alone.
    // The gap between second and third therefore need not equal the middle bone's length.
    glm::vec3 second{0.0f};
    glm::vec3 third{0.0f};
    glm::vec3 tip{0.0f};
    glm::quat r1{1.0f, 0.0f, 0.0f, 0.0f};
    glm::quat r2{1.0f, 0.0f, 0.0f, 0.0f};
    glm::quat r3{1.0f, 0.0f, 0.0f, 0.0f};
};

// The shared steps of both solvers, from the digit's frame F at its first
// joint: the tip and last joint from the sensor, the bend of the middle
// joint, then the first bone turned in fixed rounds until the sensor would
// lie ahead of it. reach is the fraction of the straight length of the
// maximum-angle rule.
Chain SolveChain(const Transform& sensor, glm::vec3 start, glm::quat frame, const DigitLengths& lengths,
                 bool useMaxAngle, float reach, glm::vec2 inversionAngles)
{
    Chain chain;
    chain.frame = frame;
    chain.start = start;
    const glm::vec3 side = frame * s_X;
    const glm::vec3 frameForward = frame * s_Z;
    const glm::vec3 frameUp = frame * s_Y;
    // A turn of -90 degrees about the side axis, with w first; it takes the frame's Z onto its Y.
    chain.quarterTurn = glm::quat(s_QuarterTurn, -s_QuarterTurn * side.x, -s_QuarterTurn * side.y,
                                  -s_QuarterTurn * side.z);

    const float l1 = lengths.bone1;
    const float l2 = lengths.bone2;
    const float l3 = lengths.bone3;
    const float z = lengths.sensorZOffset;

    const glm::quat sensorRotation = sensor.GetRotation();
    // Only the part of the sensor's forward inside the bending plane counts, so the digit bends
    // about one side axis. A sensor pointing along that axis has no such part and takes the
    // frame's forward.
    const glm::vec3 forward = SafeNormalize(glm::ProjectOnPlane(sensorRotation * s_Z, side), frameForward);
    chain.tip = sensor.GetPosition() + forward * z;
    chain.third = chain.tip - forward * l3;
    const glm::vec3 up = glm::ProjectOnPlane(sensorRotation * s_Y, side);
    chain.r3 = glm::normalize(glm::LookRotation(SafeNormalize(chain.tip - chain.third, forward), up));

    float bend = IKData::CalculateTrigonometryAngle(start, chain.third, l1, l2);
    if (useMaxAngle)
    {
        const float straight = lengths.length - l3;
        const float distance = glm::length(start - chain.third);
        // Without a straight length there is nothing to reach for.
        const float ratio = straight > s_MinLength ? distance / straight : 1.0f;
        // At full stretch the weight is 0 and the middle joint stays straight; at the reach
        // fraction or closer it is 1. With reach 0.8 a ratio of 0.9 gives 0.5, so half of the
        // larger bend is used.
        const float weight = Clamp01(glm::InverseLerp(1.0f, reach, ratio));
        const glm::vec3 reached = start + frameForward * straight * reach;
        bend = weight * std::max(IKData::CalculateTrigonometryAngle(start, reached, l1, l2), bend);
    }
    const glm::vec3 distalForward = chain.r3 * s_Z;
    const float inversion =
        IKData::CalculateInversionPercentage(start, chain.third, distalForward, chain.quarterTurn, inversionAngles);
    // Inversion mirrors the bend: at 0 it is kept, at one half it is 0, at 1 it is fully negative.
    // A bend of 40 degrees with inversion 0.25 becomes 30 - 10 = 20.
    const float solvedBend = (1.0f - inversion) * bend - inversion * bend;
    const glm::quat middleTurn = AngleAxisDegrees(solvedBend, s_X);

    // The distal direction is fixed by the sensor and does not turn with r1, so one correction
    // does not land exactly. Each round measures the remaining error from the rotation the last
    // round left.
    glm::quat r1 = frame;
    for (int round = 0; round < s_SolverRounds; ++round)
    {
        const glm::quat r2 = r1 * middleTurn;
        // The vector from the first joint to where the sensor would be: along all three bones to
        // the tip, then back by the sensor's offset.
        const glm::vec3 reachedSensor =
            (r1 * s_Z) * l1 + (r2 * s_Z) * l2 + distalForward * l3 - distalForward * z;
        const glm::vec3 direction = SafeNormalize(reachedSensor, frameForward);
        float angle = glm::Angle(frameForward, direction);
        if (glm::dot(frameUp, direction) < 0.0f)
        {
            // A sensor that would end up 20 degrees below the frame's forward needs a turn of -20
            // degrees about X, which lifts the chain.
            angle = -angle;
        }
        r1 = r1 * AngleAxisDegrees(angle, s_X);
    }
    chain.r1 = glm::normalize(r1);
    chain.second = start + (chain.r1 * s_Z) * l1;
    const glm::vec3 bentForward = (chain.r1 * middleTurn) * s_Z;
    // The middle bone aims at the joint found from the sensor, not along the computed bend. The
    // bent direction serves only when both joints coincide.
    chain.r2 = glm::normalize(glm::LookRotation(SafeNormalize(chain.third - chain.second, bentForward), frameUp));
    return chain;
}

DigitLengths MakeLengths(float length, const std::vector<float>& proportions, float sensorZOffset)
{
    // A length of 10 with proportions 0.5, 0.3 and 0.2 gives bones of 5, 3 and 2. The proportions
    // are not rescaled if they do not add up to 1.
    DigitLengths lengths;
    lengths.length = length;
    lengths.bone1 = proportions.size() > 0 ? length * proportions[0] : 0.0f;
    lengths.bone2 = proportions.size() > 1 ? length * proportions[1] : 0.0f;
    lengths.bone3 = proportions.size() > 2 ? length * proportions[2] : 0.0f;
    lengths.sensorZOffset = sensorZOffset;
    return lengths;
}

// The world position and rotation of bone 0's node; false without one.
bool ReadFirstJoint(const Models::FingerBones* bones, glm::vec3& position, glm::quat& rotation)
{
    // The outputs are written only on success, so a caller must test the result before using them.
    if (bones == nullptr || bones->GetBonesSize() == 0 || bones->GetBonePtrAt(0)->GetNode() == nullptr)
    {
        return false;
    }
    const Definitions::Node* node = bones->GetBonePtrAt(0)->GetNode();
    position = node->GetWorldPosition();
    rotation = node->GetWorldRotation();
    return true;
}
} // namespace

DigitLengths DigitLengths::FromFinger(const FingerProfile& finger)
{
    return MakeLengths(finger.GetFingerLength(), finger.GetProportions(), finger.GetSensorZOffset());
}

DigitLengths DigitLengths::FromThumb(const ThumbProfile& thumb)
{
    return MakeLengths(thumb.GetFingerLength(), thumb.GetProportions(), thumb.GetSensorZOffset());
}

float IKData::CalculateFlexPercentage(float straightLength, float distance, float range)
{
    // The negated comparison also catches NaN, and it keeps the division below away from 0.
    if (!(std::abs(straightLength) > s_MinLength))
    {
        return 0.0f;
    }
    // With a straight length of 10 and a range of 0.2, a distance of 9 gives a ratio of 0.9 and a
    // result of 0.5; 8 or less gives 1.
    return Clamp01(glm::InverseLerp(1.0f, 1.0f - range, distance / straightLength));
}

glm::quat IKData::CalculateFingerSpaceRotation(glm::vec3 jointPosition, const Transform& sensor)
{
    const glm::quat rotation = sensor.GetRotation();
    const glm::vec3 sensorX = rotation * s_X;
    const glm::vec3 sensorZ = rotation * s_Z;
    const glm::vec3 direction = SafeNormalize(sensor.GetPosition() - jointPosition, sensorZ);
    glm::vec3 normal = SafeNormalize(glm::cross(direction, sensorZ), sensorX);
    // The cross product may point to either side; agreeing with the sensor's X keeps the frame
    // from flipping over.
    if (glm::dot(normal, sensorX) < 0.0f)
    {
        normal = -normal;
    }
    float angle = glm::Angle(direction, sensorZ);
    if (angle > 90.0f)
    {
        // A sensor pointing backwards is as close to parallel as one pointing forwards: 170
        // degrees counts as 10. Near parallel the plane's normal is poorly defined, so below 15
        // degrees the sensor's X is used alone.
        angle = 180.0f - angle;
    }
    const float t = Easing::InOutSine(glm::InverseLerpClamped(15.0f, 45.0f, angle));
    const glm::vec3 side =
        SafeNormalize(glm::ProjectOnPlane(normal * t + sensorX * (1.0f - t), direction), glm::vec3(0.0f));
    // The cross product of forward and side is the up axis, which makes side the X axis of the
    // result.
    return glm::normalize(glm::LookRotation(direction, glm::cross(direction, side)));
}

float IKData::CalculateTrigonometryAngle(glm::vec3 start, glm::vec3 end, float boneA, float boneB)
{
    const float denominator = 2.0f * boneA * boneB;
    if (!(std::abs(denominator) > s_MinLength * s_MinLength))
    {
        return 0.0f;
    }
    const float distance = glm::length(start - end);
    float cosine = (boneA * boneA + boneB * boneB - distance * distance) / denominator;
    if (std::isnan(cosine))
    {
        return 0.0f;
    }
    cosine = std::min(1.0f, std::max(-1.0f, cosine));
    // The law of cosines gives the inner angle at the joint, and the bend is what is missing to
    // 180. Bones of 3 and 4 with ends 5 apart have a cosine of 0 and bend by 90 degrees; at 7
    // apart or more the clamp gives 0.
    return 180.0f - std::acos(cosine) * glm::s_Rad2Deg;
}

float IKData::CalculateInversionPercentage(glm::vec3 from, glm::vec3 to, glm::vec3 boneForward, glm::quat quarterTurn,
                                           glm::vec2 range)
{
    const glm::vec3 direction = SafeNormalize(to - from, glm::vec3(0.0f));
    const float angle = SignedAngle(direction, boneForward, quarterTurn);
    // The range may run downwards: from 0 to -60, a forward bent 60 degrees or more upwards gives
    // full inversion, and a downward bend gives none.
    return Easing::InOutSine(glm::InverseLerpClamped(range.x, range.y, angle));
}

FingerIKData* FingerIKData::Calculate(const Transform& sensor, Models::FingerBones* bones,
                                      const FingerProfile* profile, bool useMaxAngle)
{
    glm::vec3 position;
    glm::quat rotation;
    if (profile == nullptr || !ReadFirstJoint(bones, position, rotation))
    {
        return nullptr;
    }
    return new FingerIKData(Solve(sensor, position, rotation, DigitLengths::FromFinger(*profile), useMaxAngle));
}

FingerIKData FingerIKData::Solve(const Transform& sensor, glm::vec3 mcpPosition, glm::quat mcpRotation,
                                 const DigitLengths& lengths, bool useMaxAngle)
{
    const glm::quat frame = IKData::CalculateFingerSpaceRotation(mcpPosition, sensor);
    const Chain chain = SolveChain(sensor, mcpPosition, frame, lengths, useMaxAngle, 0.8f, s_FingerInversionAngles);

    FingerIKData result;
    result.m_McpRotation = chain.r1;
    result.m_PipRotation = chain.r2;
    result.m_DipRotation = chain.r3;

    // The joint's own rotation serves only as the zero for the MCP angle; the three bone rotations
    // do not depend on it.
    const glm::vec3 rest = mcpRotation * s_Z;
    const glm::vec3 proximal = SafeNormalize(chain.second - chain.start, chain.r1 * s_Z);
    const glm::vec3 intermediate = SafeNormalize(chain.third - chain.second, chain.r2 * s_Z);
    const glm::vec3 distal = SafeNormalize(chain.tip - chain.third, chain.r3 * s_Z);
    result.m_McpAngle = SignedAngle(rest, proximal, chain.quarterTurn);
    result.m_PipAngle = SignedAngle(proximal, intermediate, chain.quarterTurn);
    result.m_DipAngle = SignedAngle(intermediate, distal, chain.quarterTurn);
    return result;
}

glm::quat ThumbIKData::CalculateFingerSpaceRotation(glm::vec3 jointPosition, const Transform& sensor)
{
    const glm::quat rotation = sensor.GetRotation();
    const glm::vec3 direction = SafeNormalize(sensor.GetPosition() - jointPosition, rotation * s_Z);
    // The sensor's X along the thumb gives no side: its Y (then
    // perpendicular to the thumb) takes the place of the frame's up axis.
    const glm::vec3 side = SafeNormalize(glm::ProjectOnPlane(rotation * s_X, direction),
                                         SafeNormalize(glm::cross(rotation * s_Y, direction), glm::vec3(0.0f)));
    return glm::normalize(glm::LookRotation(direction, glm::cross(direction, side)));
}

ThumbIKData* ThumbIKData::Calculate(const Transform& sensor, Models::FingerBones* bones,
                                    const ThumbProfile* profile, bool useMaxAngle)
{
    glm::vec3 position;
    glm::quat rotation;
    if (profile == nullptr || !ReadFirstJoint(bones, position, rotation))
    {
        return nullptr;
    }
    return new ThumbIKData(Solve(sensor, position, DigitLengths::FromThumb(*profile), useMaxAngle));
}

ThumbIKData ThumbIKData::Solve(const Transform& sensor, glm::vec3 cmcPosition, const DigitLengths& lengths,
                               bool useMaxAngle)
{
    const glm::quat frame = CalculateFingerSpaceRotation(cmcPosition, sensor);
    // The thumb reaches its full bend weight at 85 % of its straight length. The chain's quarter
    // turn and joint positions are not used further, as no angles are measured here.
    const Chain chain = SolveChain(sensor, cmcPosition, frame, lengths, useMaxAngle, 0.85f, s_ThumbInversionAngles);
    ThumbIKData result;
    result.m_CmcRotation = chain.r1;
    result.m_McpRotation = chain.r2;
    result.m_IpRotation = chain.r3;
    return result;
}
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
