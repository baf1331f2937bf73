// Finger and thumb pose of the Veldra hand target: each digit is set back to
// its rest pose and turned joint by joint from its fingertip transform, every
// angle through the soft limiter with the hand model's joint limits.
#include <cmath>

#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/EstimationSystem/Hands/Veldra/Processing/VeldraGeometry.h"
#include "HubraLite/EstimationSystem/Hands/Veldra/VeldraHandTargetData.h"
#include "HubraLite/EstimationSystem/Models/Hand.h"
#include "Math/Math.h"
#include "Math/QuaternionHelpers.h"

namespace HubraLite
{
namespace EstimationSystem
{
namespace Hands
{
namespace
{
using Definitions::Node;
using Definitions::Transform;
using Models::FingerBone;
using Models::FingerBones;
using Processing::VeldraGeometry::Inverse;
using Processing::VeldraGeometry::SafeNormalize;
using Processing::VeldraGeometry::SetWorldRotationIfFinite;
using Processing::VeldraGeometry::Turn;
using Processing::VeldraGeometry::TurnAboutWorldAxis;

constexpr float s_Pi = 3.1415927f;
constexpr float s_E = 2.7182817f;
constexpr glm::vec3 s_Right{1.0f, 0.0f, 0.0f};
constexpr glm::vec3 s_Up{0.0f, 1.0f, 0.0f};
constexpr glm::vec3 s_Forward{0.0f, 0.0f, 1.0f};

// glm::ProjectOnPlane, inlined here.
glm::vec3 OnPlane(const glm::vec3& v, const glm::vec3& normal)
{
    return Processing::VeldraGeometry::ProjectOnPlane(v, normal);
}

// glm::Angle, inlined here.
float AngleBetween(const glm::vec3& from, const glm::vec3& to)
{
    return Processing::VeldraGeometry::Angle(from, to);
}

// glm's p * q, worked out in lanes (Math/Lanes.h): the same bits.
glm::quat Product(const glm::quat& p, const glm::quat& q)
{
    return Math::Lanes::ToQuat(Math::Lanes::Multiply(Math::Lanes::FromQuat(p), Math::Lanes::FromQuat(q)));
}

// The signed angle: negative when the test says so.
float Signed(float angle, bool negative)
{
    return negative ? -angle : angle;
}

// The index must be a valid one, as the bone itself is used without a null check. The node may be
// null: the two helpers below then fall back to the origin and to no rotation.
Node* NodeOf(const FingerBones* digit, size_t bone)
{
    return digit->GetBonePtrAt(static_cast<unsigned int>(bone))->GetNode();
}

glm::vec3 WorldPosition(const FingerBones* digit, size_t bone)
{
    const Node* node = NodeOf(digit, bone);
    return node != nullptr ? node->GetWorldPosition() : glm::vec3(0.0f);
}

glm::quat WorldRotation(const FingerBones* digit, size_t bone)
{
    const Node* node = NodeOf(digit, bone);
    return node != nullptr ? node->GetWorldRotation() : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
}
} // namespace

// The excess over the nearer limit runs through a sigmoid that levels off at softness, so the
// result leaves the range by at most softness and does not jump at the limit. Value 100 with
// limits 0 and 90 and softness 10: excess 10, 2 / (1 + e^-1) - 1 = 0.462, result 94.62.
float VeldraHandTargetData::SigmoidsLimiting(const float& value, const float& lower, const float& upper,
                                             const float& softness)
{
    float excess = 0.0f;
    float base = 0.0f;
    if (value < lower)
    {
        excess = value - lower;
        base = lower;
    }
    else if (value > upper)
    {
        excess = value - upper;
        base = upper;
    }
    else
    {
        // NaN fails both comparisons and comes back unchanged, so whoever uses the result has to
        // check for it, as Turn does.
        return value;
    }
    // A softness of 0 turns this into a hard clamp: the factor becomes 1 or -1 and its product
    // with softness is 0, which leaves base.
    return (2.0f / (1.0f + std::pow(s_E, -excess / softness)) - 1.0f) * softness + base;
}

// The turns that follow multiply onto the local rotation, so without this reset they would add up
// from frame to frame. Only rotations are set back, not positions.
void VeldraHandTargetData::ResetToBindpose(FingerBones* finger)
{
    if (finger == nullptr)
    {
        return;
    }
    // The metacarpal is fetched apart from the bone list. Resetting it also removes the cupping
    // that AnimateFinger applies for finger index 3, so the other fingers have to be animated
    // before that one.
    if (const FingerBone* metacarpal = finger->GetMetacarpalBonePtr(); metacarpal != nullptr &&
                                                                         metacarpal->GetNode() != nullptr)
    {
        metacarpal->GetNode()->SetLocalRotation(metacarpal->GetRestRotation());
    }
    for (const FingerBone* bone : finger->GetBonePtrs())
    {
        if (bone->GetNode() != nullptr)
        {
            bone->GetNode()->SetLocalRotation(bone->GetRestRotation());
        }
    }
}

// A t outside 0 to 1 extrapolates: from 10 to 20, t = 1.5 gives 25.
float VeldraHandTargetData::LerpUnclamped(float a, float b, float t)
{
    return a + (b - a) * t;
}

// Fast at first, then levelling off: 0.5 gives 0.875.
float VeldraHandTargetData::EaseOutCubic(float t)
{
    const float u = 1.0f - t;
    return 1.0f - u * u * u;
}

// Slow at first: 0.5 gives about 0.29.
float VeldraHandTargetData::EaseInSine(float t)
{
    return 1.0f - std::cos(t * s_Pi / 2.0f);
}

// Fast at first: 0.5 gives about 0.71.
float VeldraHandTargetData::EaseOutSine(float t)
{
    return std::sin(t * s_Pi / 2.0f);
}

// Extends the unsigned angle to a full turn by the side of up the direction lies on. With 30
// degrees between them, a direction below gives 30, one above gives -30 when negatives are allowed
// and 330 otherwise. Above and at 70 degrees or more it is 360 - angle in either case, so 100
// gives 260.
float VeldraHandTargetData::CalculateForwardAngle(const glm::vec3& from, const glm::vec3& up,
                                                  const glm::vec3& direction, const bool& allowNegative)
{
    const float angle = AngleBetween(from, direction);
    if (glm::dot(direction, up) <= 0.0f)
    {
        return angle;
    }
    return angle < 70.0f && allowNegative ? -angle : 360.0f - angle;
}

// Works from the curve fit's bend: the outer bones curl first, then the base turns by what the
// curl leaves over, then the whole finger swings sideways and rolls. Each step measures the pose
// the earlier ones left, so the order matters. Model directions in world space are compared with
// tip directions in the profile's hand frame, so both frames need the same orientation; their
// origins may differ.
void VeldraHandTargetData::AnimateFinger(Models::Hand* hand, const Profile* profile, const Transform& tip,
                                         const float& sideSign, const unsigned long& fingerIndex, float& bend)
{
    // The hand's list has one more digit in front of the profile's fingers, so profile finger 0 is
    // model finger 1.
    const unsigned int model = static_cast<unsigned int>(fingerIndex + 1);
    if (hand == nullptr || profile == nullptr || fingerIndex >= Profile::s_FingerCount ||
        model >= hand->GetFingersSize())
    {
        return;
    }
    FingerBones* finger = hand->GetFinger(model);
    const FingerProfile* fingerProfile = profile->GetFingerPtrs()[fingerIndex];
    // Four bones are the minimum because bone 3 serves as the finger's end below. On an early
    // return bend keeps the caller's value.
    const size_t bones = finger->GetBonesSize();
    if (fingerProfile == nullptr || bones < 4)
    {
        return;
    }
    ResetToBindpose(finger);

    glm::vec3 axis;
    glm::vec3 normal;
    glm::vec3 knuckle;
    glm::vec3 curveTarget;
    float b = 0.0f;
    // The target's own profile has its curve fitting prepared.
    if (profile == m_Profile && fingerIndex < m_CurveFits.size())
    {
        m_CurveFits[fingerIndex].Fit(tip.GetPosition(), axis, normal, knuckle, curveTarget, b);
    }
    else
    {
        GetFingerData(fingerProfile, tip.GetPosition(), axis, normal, knuckle, curveTarget, b);
    }
    bend = b;
    // Mirrors the plane normal for the other hand. With a sideSign of -1 both the swing angle and
    // its axis below change sign, which cancels in the rotation; what changes is which joint limit
    // applies and whether the swing counts as cupping.
    normal *= sideSign;

    // Curl of the intermediate and distal bones.
    for (size_t i = 1; i + 1 < bones; ++i)
    {
        const FingerBone* bone = finger->GetBonePtrAt(static_cast<unsigned int>(i));
        Turn(bone->GetNode(), bone->GetExtentStretch().GetExtents().y * b, bone->GetRight());
    }

    const FingerBone* base = finger->GetBonePtrAt(0);
    Node* baseNode = base->GetNode();
    const glm::vec3 offset = tip.GetPosition() - knuckle;
    // The measured direction from knuckle to tip, against the model's own direction after the
    // curl. Their difference is what the knuckle still has to add, so the curl must already be
    // applied here.
    const float atTip = CalculateForwardAngle(axis, s_Up, OnPlane(offset, normal), b < 0.5f);
    const float atModel = CalculateForwardAngle(
        axis, s_Up, OnPlane(WorldPosition(finger, 3) - WorldPosition(finger, 0), normal), b < 0.5f);
    float pointing =
        CalculateForwardAngle(axis, s_Up, OnPlane(tip.GetRotation() * s_Forward, normal), true);
    pointing -= 180.0f * b;
    // The angle above may come out as a small negative one where a strongly bent finger needs the
    // same direction counted the long way round. At bend 0.9, -60 - 162 = -222 becomes 138, just
    // as 300 - 162 would.
    if (pointing < -120.0f && b > 0.5f)
    {
        pointing += 360.0f;
    }
    // Moves the trust from the tip's position to the sensor's direction as the finger bends: c is
    // 1 at bend 0, about 0.71 at 0.5 and 0 at 1. The position alone says little about the knuckle
    // once the tip is curled in.
    const float c = std::cos(b * s_Pi * 0.5f);
    float knuckleAngle = pointing * (1.0f - c) + (atTip - atModel) * c;

    // Sideways spread, less the more the knuckle bends either way.
    const float spreadFactor = SigmoidsLimiting(1.0f - std::fabs(knuckleAngle / 75.0f), 0.0f, 1.0f, 0.2f);
    Turn(baseNode, base->GetExtentSpread().GetDefault() * spreadFactor * sideSign - 7.0f, base->GetUp());

    const Models::JointExtents& stretch = base->GetExtentStretch();
    knuckleAngle =
        SigmoidsLimiting(knuckleAngle, stretch.GetExtents().x, stretch.GetExtents().y, stretch.GetSoftLimit());
    Turn(baseNode, knuckleAngle, base->GetRight());

    // Swing of the whole finger towards the measured fingertip, the less the
    // more it is bent.
    const float weight = SigmoidsLimiting(1.0f - b, 0.1f, 0.9f, 0.1f);
    const glm::vec3 towardsTip = SafeNormalize(offset);
    const glm::vec3 swingAxis = SafeNormalize(glm::cross(towardsTip, normal));
    const Models::JointExtents& spread = base->GetExtentSpread();
    // How far the tip direction rises out of the bending plane, positive on the normal's side. A
    // positive turn about tip direction x normal moves the finger towards the normal.
    float swing = 90.0f - AngleBetween(towardsTip, normal);
    swing = SigmoidsLimiting(swing, spread.GetExtents().x, spread.GetExtents().y, spread.GetSoftLimit());
    TurnAboutWorldAxis(baseNode, swing * weight, swingAxis);

    // Only the last finger cups the palm, and only when it swings to the positive side. The
    // neighbours must go first, because each knuckle is placed at its set distance from the one
    // before it, which has to be in its final place. A cup of 15 degrees turns the three
    // metacarpals by 1.5, 6 and 15.
    if (fingerIndex == 3 && hand->GetFingersSize() >= 5 && m_KnuckleDistances.size() >= 3)
    {
        float cup = swing * weight > 0.0f ? swing * weight : 0.0f;
        cup = SigmoidsLimiting(cup, 0.0f, 20.0f, 10.0f);
        AnimateMetacarpal(0.1f * cup, hand->GetFinger(2), hand->GetFinger(1), m_KnuckleDistances[0]);
        AnimateMetacarpal(0.4f * cup, hand->GetFinger(3), hand->GetFinger(2), m_KnuckleDistances[1]);
        AnimateMetacarpal(cup, hand->GetFinger(4), hand->GetFinger(3), m_KnuckleDistances[2]);
    }

    // Roll towards the sensor's, shared out along the finger.
    const FingerBone* distal = finger->GetBonePtrAt(2);
    const glm::quat distalRotation = WorldRotation(finger, 2);
    const glm::vec3 up = distalRotation * distal->GetUp();
    const glm::vec3 forward = distalRotation * distal->GetForward();
    const glm::vec3 sensorUp = SafeNormalize(OnPlane(tip.GetRotation() * s_Up, forward));
    const float rollAngle = AngleBetween(up, sensorUp);
    float roll = Signed(rollAngle, glm::dot(sensorUp, distalRotation * distal->GetRight()) > 0.0f);
    // The division sets the share per step: with four bones and a limited roll of 6 degrees, the
    // share is 2 and the bones turn by 2, 4 and 6.
    roll = SigmoidsLimiting(roll * weight, -5.0f, 5.0f, 10.0f) / static_cast<float>(bones - 1);
    // The loop below sets rotations without the check in Turn, so a NaN from the measurement would
    // reach the nodes.
    if (!std::isfinite(roll))
    {
        return;
    }
    for (size_t i = 0; i + 1 < bones; ++i)
    {
        const FingerBone* bone = finger->GetBonePtrAt(static_cast<unsigned int>(i));
        Node* node = bone->GetNode();
        if (node == nullptr)
        {
            continue;
        }
        const glm::quat turn =
            Processing::VeldraGeometry::AxisAngle(static_cast<float>(i + 1) * roll, bone->GetForward());
        node->SetLocalRotation(Product(node->GetLocalRotation(), turn));
        // The children keep their world rotations: each bone rolls by its own
        // share only.
        const glm::quat undo = glm::conjugate(turn);
        for (size_t child = 0; child < node->GetChildCount(); ++child)
        {
            Node* childNode = node->GetChildAt(child);
            childNode->SetLocalRotation(Product(undo, childNode->GetLocalRotation()));
        }
    }
}

// Turns the metacarpal, then slides the knuckle along the line from the neighbour's knuckle until
// it is knuckleDistance away, and aims the metacarpal at that place. A measured 0.025 against a
// wanted 0.020 moves it 0.005 towards the neighbour.
void VeldraHandTargetData::AnimateMetacarpal(const float& angle, FingerBones* finger, FingerBones* neighbour,
                                             float knuckleDistance)
{
    if (finger == nullptr || neighbour == nullptr || finger->GetMetacarpalBonePtr() == nullptr ||
        finger->GetBonesSize() == 0 || neighbour->GetBonesSize() == 0)
    {
        return;
    }
    const FingerBone* metacarpal = finger->GetMetacarpalBonePtr();
    Node* metacarpalNode = metacarpal->GetNode();
    Node* knuckleNode = NodeOf(finger, 0);
    const Node* neighbourNode = NodeOf(neighbour, 0);
    if (metacarpalNode == nullptr || knuckleNode == nullptr || neighbourNode == nullptr)
    {
        return;
    }
    // Put back on both ways out after the turn, so the finger keeps its pose relative to its
    // parent.
    const glm::quat knuckleRotation = knuckleNode->GetLocalRotation();
    Turn(metacarpalNode, angle, metacarpal->GetRight());

    const glm::vec3 from = neighbourNode->GetWorldPosition();
    const glm::vec3 at = knuckleNode->GetWorldPosition();
    const float distance = glm::length(at - from);
    if (!(distance > 0.0f) || !std::isfinite(distance))
    {
        // Coinciding knuckles give no line to keep the distance along: the
        // knuckle stays where the turn put it.
        knuckleNode->SetLocalRotation(knuckleRotation);
        return;
    }
    const glm::vec3 moved = at + (at - from) / distance * (knuckleDistance - distance);
    const glm::vec3 metacarpalUp = metacarpalNode->GetWorldRotation() * metacarpal->GetUp();
    const glm::vec3 towardsKnuckle = SafeNormalize(moved - metacarpalNode->GetWorldPosition());
    if (glm::dot(towardsKnuckle, towardsKnuckle) > 0.0f)
    {
        // Aimed before the knuckle is placed: a knuckle below this node would otherwise be carried
        // away from its position by the rotation.
        SetWorldRotationIfFinite(metacarpalNode, glm::LookRotation(towardsKnuckle, metacarpalUp));
    }
    if (::Math::IsFinite(moved))
    {
        knuckleNode->SetWorldPosition(moved);
    }
    knuckleNode->SetLocalRotation(knuckleRotation);
}

// Spread comes first, because it fixes the axis r about which all later bend angles are measured.
// The outer joints then bend, the base makes up the difference, and the last two steps adjust to
// the sensor's rotation. On an early return bend and spread keep the caller's values.
void VeldraHandTargetData::AnimateThumb(FingerBones* thumb, const Profile* profile, const Transform& coil,
                                        const Transform& tip, const float& sideSign, float& bend, float& spread)
{
    if (thumb == nullptr || profile == nullptr || profile->GetThumbPtr() == nullptr || thumb->GetBonesSize() < 3)
    {
        return;
    }
    const size_t bones = thumb->GetBonesSize();
    const size_t lastBone = bones - 1;
    const glm::vec3 cmc = profile->GetThumbPtr()->GetCmcPosition();
    const FingerBone* base = thumb->GetBonePtrAt(0);
    Node* baseNode = base->GetNode();

    ResetToBindpose(thumb);
    // Must be read right after the reset and before the first turn, as it is the reference for
    // both the spread and the base bend.
    const glm::vec3 rest = WorldPosition(thumb, lastBone) - WorldPosition(thumb, 0);

    // Spread from how far the tip swung from +Y against the rest pose.
    const glm::vec3 measured = tip.GetPosition() - cmc;
    const float tipAngle = AngleBetween(measured, s_Up);
    const float restAngle = AngleBetween(rest, s_Up);
    // The two 90s cancel, leaving the tip's angle minus the rest angle. With 70 against 50, sigma
    // is 20 and the base is not turned; spread still reports 20, without the offset or the side
    // sign.
    const float sigma = (tipAngle - 90.0f) - (restAngle - 90.0f);
    Turn(baseNode, (sigma - 20.0f) * sideSign, base->GetUp());
    spread = sigma;

    // Taken after the spread turn. The base bend below turns about this same axis and so leaves it
    // where it is.
    const glm::vec3 r = WorldRotation(thumb, 0) * base->GetRight();

    // Bend between where the sensor points and where its coil lies.
    const glm::vec3 pointing = SafeNormalize(OnPlane(tip.GetRotation() * s_Forward, r));
    const glm::vec3 coilDirection = SafeNormalize(OnPlane(coil.GetPosition() - cmc, r));
    const float beta =
        Signed(AngleBetween(pointing, coilDirection), glm::dot(pointing, glm::cross(r, coilDirection)) < 0.0f);
    // Not clamped: 45 degrees gives 0.5, and values below 0 or above 1 can occur. The joints below
    // rely on the soft limiter for those.
    bend = beta / 90.0f;
    const float x = beta / 90.0f;

    const glm::vec3 restInPlane = SafeNormalize(OnPlane(rest, r));

    for (size_t i = 1; i + 1 < bones; ++i)
    {
        const FingerBone* bone = thumb->GetBonePtrAt(static_cast<unsigned int>(i));
        const Models::JointExtents& stretch = bone->GetExtentStretch();
        const glm::vec2 limits = stretch.GetExtents();
        // Bend 0 gives the lower limit and 1 the upper, unlike the fingers, which start from the
        // rest pose. Limits of -10 and 70 with bend 0.5 give 30.
        float angle = (limits.y - limits.x) * x + limits.x;
        angle = SigmoidsLimiting(angle, limits.x, limits.y, stretch.GetSoftLimit());
        Turn(bone->GetNode(), angle, bone->GetRight());
    }

    // Base bend: the model's thumb direction against the measured one, both
    // relative to their rest directions.
    {
        const glm::vec3 model =
            SafeNormalize(OnPlane(WorldPosition(thumb, lastBone) - WorldPosition(thumb, 0), r));
        const glm::vec3 towardsTip = SafeNormalize(OnPlane(measured, r));
        const glm::vec3 restTip =
            SafeNormalize(OnPlane(profile->GetThumbPtr()->GetDefaultPosition() - cmc, r));
        // Comparing each direction with its own rest direction cancels differences in shape
        // between profile and model. Measured 30 and model 12 leave 18 for the base; the model's
        // value already contains the joint bends above.
        const float measuredAngle =
            Signed(AngleBetween(towardsTip, restTip), glm::dot(towardsTip, glm::cross(r, restTip)) < 0.0f);
        const float modelAngle =
            Signed(AngleBetween(model, restInPlane), glm::dot(model, glm::cross(r, restInPlane)) < 0.0f);
        const Models::JointExtents& stretch = base->GetExtentStretch();
        const float angle = SigmoidsLimiting(measuredAngle - modelAngle, stretch.GetExtents().x,
                                             stretch.GetExtents().y, stretch.GetSoftLimit());
        Turn(baseNode, angle, base->GetRight());
    }

    // Half of what is left between the sensor's direction and the last bone.
    {
        const size_t ip = bones - 2;
        const FingerBone* bone = thumb->GetBonePtrAt(static_cast<unsigned int>(ip));
        const glm::quat rotation = WorldRotation(thumb, ip);
        const glm::vec3 right = rotation * bone->GetRight();
        const glm::vec3 sensor = SafeNormalize(OnPlane(tip.GetRotation() * s_Forward, right));
        const float remaining = Signed(AngleBetween(sensor, rotation * bone->GetForward()),
                                       glm::dot(sensor, rotation * bone->GetUp()) > 0.0f);
        Turn(bone->GetNode(), remaining * 0.5f, bone->GetRight());
    }

    // Roll of the base about the thumb's axis.
    {
        // This line runs through both the base and the last bone, so turning about it leaves the
        // last bone's position as the earlier steps set it.
        const glm::vec3 along = SafeNormalize(WorldPosition(thumb, lastBone) - WorldPosition(thumb, 0));
        const glm::vec3 sensorSide = OnPlane(tip.GetRotation() * s_Right, along);
        const FingerBone* middle = thumb->GetBonePtrAt(2);
        const glm::vec3 modelSide = OnPlane(WorldRotation(thumb, 2) * middle->GetRight(), along);
        const float rho = Signed(AngleBetween(sensorSide, modelSide),
                                 glm::dot(sensorSide, glm::cross(along, modelSide)) < 0.0f);
        // Takes over 30 percent of the roll difference, less a fixed 5 degrees: a rho of 50 turns
        // the base by 10, a rho of 0 by -5.
        TurnAboutWorldAxis(baseNode, rho * 0.3f - 5.0f, along);
    }
}
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
