// Pinch correction of the Veldra hand target: thumb and fingertips that the
// sensors show nearly touching are solved towards each other on the pinch
// working copy of the hand, and the live bones are blended part of the way
// towards the solution, over ten passes.
#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

#include "HubraLite/Definitions/Node.h"
#include "HubraLite/EstimationSystem/Hands/Veldra/Processing/VeldraGeometry.h"
#include "HubraLite/EstimationSystem/Hands/Veldra/VeldraHandTargetData.h"
#include "HubraLite/EstimationSystem/Models/Hand.h"
#include "Math/Math.h"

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
using Processing::DigitPose;
using Math::Lanes::FromQuat;
using Math::Lanes::FromVec3;
using Math::Lanes::Float4;
using Math::Lanes::ToQuat;
using Math::Lanes::ToVec3;
namespace Geometry = Processing::VeldraGeometry;

constexpr glm::vec3 s_PinchPointOffset{0.0f, 0.005f, -0.006f};
constexpr float s_PinchStart = 0.01f;
constexpr float s_PinchEnd = 0.06f;
// 0.06 - 0.01 in single precision.
constexpr float s_PinchSpan = 0.049999997f;
constexpr int s_Passes = 10;
constexpr int s_CurlRounds = 5;
constexpr float s_BlendStep = 0.2f;

glm::vec3 PinchPoint(const Transform& sensor)
{
    return sensor.GetPosition() + sensor.GetRotation() * s_PinchPointOffset;
}

Node* NodeOf(const FingerBones* digit, size_t bone)
{
    return digit->GetBonePtrAt(static_cast<unsigned int>(bone))->GetNode();
}

bool HasNodes(const FingerBones* digit)
{
    if (digit == nullptr || digit->GetBonesSize() < 2)
    {
        return false;
    }
    for (const FingerBone* bone : digit->GetBonePtrs())
    {
        if (bone->GetNode() == nullptr)
        {
            return false;
        }
    }
    return true;
}

// A digit posed directly on its skeleton nodes. The solver below runs on
// this or on a DigitPose working copy; both give the same results.
//
// No lock: a view used for one call on the coordinator thread.
class NodeDigit
{
public:
    explicit NodeDigit(FingerBones* digit) noexcept : m_Digit(digit) {}

    size_t GetBonesSize() const noexcept { return m_Digit->GetBonesSize(); }
    const FingerBone& GetBone(size_t i) const noexcept { return *m_Digit->GetBonePtrAt(static_cast<unsigned int>(i)); }
    glm::quat GetLocalRotation(size_t i) const { return NodeOf(m_Digit, i)->GetLocalRotation(); }
    float GetBendAngle(size_t i) const
    {
        return VeldraHandTargetData::GetFingerBoneBendAngle(m_Digit->GetBonePtrAt(static_cast<unsigned int>(i)));
    }
    glm::vec3 GetWorldPosition(size_t i) const { return NodeOf(m_Digit, i)->GetWorldPosition(); }
    glm::quat GetWorldRotation(size_t i) const { return NodeOf(m_Digit, i)->GetWorldRotation(); }
    void SetLocalRotation(size_t i, const glm::quat& rotation) { NodeOf(m_Digit, i)->SetLocalRotation(rotation); }
    void TurnLocal(size_t i, const glm::quat& turn) { SetLocalRotation(i, GetLocalRotation(i) * turn); }
    Float4 GetWorldPositionLanes(size_t i) const { return FromVec3(GetWorldPosition(i)); }
    Float4 GetWorldRotationLanes(size_t i) const { return FromQuat(GetWorldRotation(i)); }
    void SetWorldRotation(size_t i, Float4 rotation) { SetWorldRotation(i, ToQuat(rotation)); }
    void SetWorldRotation(size_t i, const glm::quat& rotation) { NodeOf(m_Digit, i)->SetWorldRotation(rotation); }

private:
    FingerBones* m_Digit;
};

template <typename Digit>
void SetWorldRotationIfFinite(Digit& digit, size_t bone, Float4 rotation)
{
    if (Math::Lanes::AllFinite(rotation))
    {
        digit.SetWorldRotation(bone, rotation);
    }
}

// The middle joints bent, round by round, until the base-to-tip distance
// matches the base-to-target one. The digit has nodes and at least two
// bones.
//
// No lock: lives for one solve on the coordinator thread.
template <typename Digit>
class CurlSolver
{
public:
    CurlSolver(Digit& digit, const glm::vec3& target) : m_Digit(digit)
    {
        const size_t bones = digit.GetBonesSize();
        m_Last = bones - 1;
        m_Origin = digit.GetWorldPositionLanes(0);
        const Float4 toTarget = m_Origin - FromVec3(target);
        m_TargetSqr = Math::Lanes::Dot(toTarget, toTarget);
        const Float4 toEnd = m_Origin - digit.GetWorldPositionLanes(m_Last);
        const float startSqr = Math::Lanes::Dot(toEnd, toEnd);

        // Bend angles of the bones before the tip, and the digit's squared
        // bone lengths.
        m_Counted = std::min(bones - 1, s_MaxBones);
        for (size_t i = 0; i < m_Counted; ++i)
        {
            // The base's own bend is not corrected, so it is not measured.
            m_Angles[i] = i == 0 ? 0.0f : digit.GetBendAngle(i);
            const Float4 bone = digit.GetWorldPositionLanes(i + 1) - digit.GetWorldPositionLanes(i);
            m_LengthSqr += Math::Lanes::Dot(bone, bone);
        }
        // A digit without length has no step to take.
        m_Done = !(m_LengthSqr > 0.0f) || !std::isfinite(m_LengthSqr) || !std::isfinite(m_TargetSqr);
        m_CurlMore = m_TargetSqr < startSqr;
        m_EndSqr = startSqr;
    }

    // One round; false once the curl is done (the distance reached, the
    // rounds used up, or nothing to do).
    __attribute__((flatten)) bool Round()
    {
        if (m_Done)
        {
            return false;
        }
        const float step = std::fabs(m_TargetSqr - m_EndSqr) / (0.2f * m_LengthSqr);
        const float mix = 0.2f * step;
        // First every joint's turn, then the turns applied: the sine and
        // cosine calls need not keep the rotations' lanes alive across them.
        // Each turn changes its own bone alone, so the order is free.
        std::array<glm::quat, s_MaxBones> turns;
        std::array<bool, s_MaxBones> turning{};
        for (size_t j = 1; j < m_Counted; ++j)
        {
            const FingerBone& bone = m_Digit.GetBone(j);
            const glm::vec2 limits = bone.GetExtentStretch().GetExtents();
            const float lo = std::max(limits.x, 0.0f);
            const float goal = m_CurlMore ? limits.y : lo;
            float angle = goal * mix + m_Angles[j] * (1.0f - mix);
            angle = std::clamp(angle, lo, limits.y);
            if (!std::isfinite(angle))
            {
                continue;
            }
            const float degrees = angle - m_Angles[j];
            m_Angles[j] = angle;
            if (Processing::VeldraGeometry::IsUsableTurn(degrees, bone.GetRight()))
            {
                turns[j] = Processing::VeldraGeometry::AxisAngle(degrees, bone.GetRight());
                turning[j] = true;
            }
        }
        for (size_t j = 1; j < m_Counted; ++j)
        {
            if (turning[j])
            {
                m_Digit.TurnLocal(j, turns[j]);
            }
        }
        const Float4 reached = m_Origin - m_Digit.GetWorldPositionLanes(m_Last);
        m_EndSqr = Math::Lanes::Dot(reached, reached);
        m_Done = (m_CurlMore ? m_EndSqr <= m_TargetSqr : m_EndSqr >= m_TargetSqr) || ++m_Round == s_CurlRounds;
        return !m_Done;
    }

private:
    static constexpr size_t s_MaxBones = 8;

    Digit& m_Digit;
    Float4 m_Origin{0.0f, 0.0f, 0.0f, 0.0f};
    float m_TargetSqr = 0.0f;
    float m_LengthSqr = 0.0f;
    float m_EndSqr = 0.0f;
    size_t m_Last = 0;
    size_t m_Counted = 0;
    bool m_CurlMore = false;
    bool m_Done = false;
    int m_Round = 0;
    float m_Angles[s_MaxBones] = {};
};

template <typename Digit>
void CurlTowards(Digit& digit, const glm::vec3& target)
{
    CurlSolver<Digit> curl(digit, target);
    while (curl.Round())
    {
    }
}

// The curl correction towards the target (in the plane the base bends in,
// when planar), then the base turned so that the tip points at the target
// while the bone before the tip keeps its roll: Curl rounds until it gives
// false, then Finish. The digit has nodes and at least two bones.
//
// No lock: lives for one solve on the coordinator thread.
template <typename Digit>
class AimSolver
{
public:
    AimSolver(Digit& digit, const glm::vec3& target, bool planar)
        : m_Digit(digit), m_RememberedRotation(digit.GetWorldRotationLanes(digit.GetBonesSize() - 2)),
          m_Aim(AimOf(digit, target, planar)), m_Curl(digit, m_Aim)
    {
    }

    bool Curl() { return m_Curl.Round(); }

    __attribute__((flatten)) void Finish()
    {
        const size_t end = m_Digit.GetBonesSize() - 1;
        const size_t beforeTip = m_Digit.GetBonesSize() - 2;
        const Float4 origin = m_Digit.GetWorldPositionLanes(0);
        const Float4 tipDirection = Geometry::SafeNormalize(m_Digit.GetWorldPositionLanes(end) - origin);
        const Float4 aim = Geometry::SafeNormalize(FromVec3(m_Aim) - origin);
        const Float4 from = Math::Lanes::FromToRotation(tipDirection, aim);
        SetWorldRotationIfFinite(m_Digit, 0, Math::Lanes::Multiply(from, m_Digit.GetWorldRotationLanes(0)));

        // The base turns about the base-to-tip axis so that the bone before
        // the tip keeps its roll.
        const Float4 along =
            Geometry::SafeNormalize(m_Digit.GetWorldPositionLanes(end) - m_Digit.GetWorldPositionLanes(0));
        const Float4 xAxis{1.0f, 0.0f, 0.0f, 0.0f};
        const Float4 yAxis{0.0f, 1.0f, 0.0f, 0.0f};
        const Float4 xa = Math::Lanes::ProjectOnPlane(Math::Lanes::Rotate(m_RememberedRotation, xAxis), along);
        const Float4 ya = Math::Lanes::ProjectOnPlane(Math::Lanes::Rotate(m_RememberedRotation, yAxis), along);
        const Float4 xb =
            Math::Lanes::ProjectOnPlane(Math::Lanes::Rotate(m_Digit.GetWorldRotationLanes(beforeTip), xAxis), along);
        float rho = Math::Lanes::Angle(xa, xb);
        if (Math::Lanes::Dot(xb, ya) < 0.0f)
        {
            rho = -rho;
        }
        const Float4 world = m_Digit.GetWorldRotationLanes(0);
        const glm::vec3 axis = ToVec3(Math::Lanes::Rotate(Geometry::Inverse(world), along));
        if (Processing::VeldraGeometry::IsUsableTurn(rho, axis))
        {
            const Float4 turn = FromQuat(Processing::VeldraGeometry::AxisAngle(rho, axis));
            SetWorldRotationIfFinite(m_Digit, 0, Math::Lanes::Multiply(world, turn));
        }
    }

private:
    static glm::vec3 AimOf(Digit& digit, const glm::vec3& target, bool planar)
    {
        if (!planar)
        {
            return target;
        }
        const Float4 origin = digit.GetWorldPositionLanes(0);
        const Float4 side = Math::Lanes::Rotate(digit.GetWorldRotationLanes(0), Float4{1.0f, 0.0f, 0.0f, 0.0f});
        return ToVec3(origin + Math::Lanes::ProjectOnPlane(FromVec3(target) - origin, side));
    }

    Digit& m_Digit;
    // Declared in the order they are worked out.
    Float4 m_RememberedRotation;
    glm::vec3 m_Aim;
    CurlSolver<Digit> m_Curl;
};

template <typename Digit>
void AimAt(Digit& digit, const glm::vec3& target, bool planar)
{
    AimSolver<Digit> solver(digit, target, planar);
    while (solver.Curl())
    {
    }
    solver.Finish();
}

// The bones of the live digit before its tip blended by the factor towards
// the solved ones. The tip's rotation is left: nothing in the passes reads it
// (positions hang on the bones before it), and the frame sets every tip to
// follow the bone before it right after the correction.
void BlendDigit(FingerBones& live, const FingerBones& solved, float factor)
{
    const size_t bones = std::min(live.GetBonesSize(), solved.GetBonesSize());
    for (size_t j = 0; j + 1 < bones; ++j)
    {
        Node* node = NodeOf(&live, j);
        const Node* target = NodeOf(&solved, j);
        if (node == nullptr || target == nullptr)
        {
            continue;
        }
        Processing::VeldraGeometry::SetWorldRotationIfFinite(
            node, Processing::VeldraGeometry::Blend(node->GetWorldRotation(), target->GetWorldRotation(), factor));
    }
}

// Thumb and finger blended, first the thumb, then the finger, on the skeleton
// nodes.
void BlendDigits(FingerBones& liveThumb, const FingerBones& solvedThumb, FingerBones& liveFinger,
                 const FingerBones& solvedFinger, float factor)
{
    BlendDigit(liveThumb, solvedThumb, factor);
    BlendDigit(liveFinger, solvedFinger, factor);
}

// One bone of a working copy blended, in lanes: the same bits as the blend
// of its world rotation set when finite.
void BlendBone(DigitPose& live, const DigitPose& solved, size_t bone, float factor)
{
    const Math::Lanes::Float4 blended =
        Processing::VeldraGeometry::Blend(live.GetWorldRotationLanes(bone), solved.GetWorldRotationLanes(bone), factor);
    if (std::isfinite(blended[0]) && std::isfinite(blended[1]) && std::isfinite(blended[2]) &&
        std::isfinite(blended[3]))
    {
        live.SetWorldRotation(bone, blended);
    }
}

// The same on working copies. Copies share nothing, so the two digits are
// blended bone by bone side by side: each bone waits for the one before it,
// and a bone of the other digit fills that wait. Every digit sees the very
// operations, in the very order, of blending it alone.
__attribute__((flatten)) void BlendDigits(DigitPose& liveThumb, const DigitPose& solvedThumb,
                                          DigitPose& liveFinger, const DigitPose& solvedFinger, float factor)
{
    const size_t thumbBones = std::min(liveThumb.GetBonesSize(), solvedThumb.GetBonesSize());
    const size_t fingerBones = std::min(liveFinger.GetBonesSize(), solvedFinger.GetBonesSize());
    for (size_t j = 0; j + 1 < std::max(thumbBones, fingerBones); ++j)
    {
        if (j + 1 < thumbBones)
        {
            BlendBone(liveThumb, solvedThumb, j, factor);
        }
        if (j + 1 < fingerBones)
        {
            BlendBone(liveFinger, solvedFinger, j, factor);
        }
    }
}

// The working digit set back to the live one's pose. Within the passes only
// rotations change (the solver and the blend turn bones, nothing moves or
// scales them), so after the full copy at the start the rotations suffice.
void CopyRotations(FingerBones& copy, const FingerBones& live)
{
    const size_t bones = std::min(copy.GetBonesSize(), live.GetBonesSize());
    for (size_t j = 0; j < bones; ++j)
    {
        Node* node = NodeOf(&copy, j);
        const Node* source = NodeOf(&live, j);
        if (node != nullptr && source != nullptr && node->GetLocalRotation() != source->GetLocalRotation())
        {
            node->SetLocalRotation(source->GetLocalRotation());
        }
    }
}

void CopyRotations(DigitPose& copy, const DigitPose& live)
{
    copy.CopyRotationsFrom(live);
}

// True when no node above the pose's digit is a bone of any of the poses:
// then turning the poses' bones never moves a digit's parent.
bool HangsApart(const DigitPose& pose, const std::array<DigitPose*, Models::Hand::s_MaxFingers>& poses)
{
    for (const Node* node = pose.GetParentNode(); node != nullptr; node = node->GetParent())
    {
        for (const DigitPose* other : poses)
        {
            if (other != nullptr && other->Holds(node))
            {
                return false;
            }
        }
    }
    return true;
}
bool IsReady(const FingerBones* digit)
{
    return HasNodes(digit);
}

bool IsReady(const DigitPose* /*pose*/)
{
    return true;
}

glm::vec3 TipPosition(const FingerBones* digit)
{
    return NodeOf(digit, digit->GetBonesSize() - 1)->GetWorldPosition();
}

glm::vec3 TipPosition(const DigitPose* pose)
{
    return pose->GetWorldPosition(pose->GetBonesSize() - 1);
}

// Thumb and finger solved towards their targets on the skeleton nodes, the
// thumb first.
void SolveBoth(FingerBones* thumb, const glm::vec3& thumbTarget, FingerBones* finger, const glm::vec3& fingerTarget)
{
    VeldraHandTargetData::IKFinger(thumb, thumbTarget, false);
    VeldraHandTargetData::IKFinger(finger, fingerTarget, true);
}

// The same on working copies, which share nothing: the two solves run side
// by side, round by round, so that the wait on one digit's arithmetic is
// filled with the other's. Each digit sees the very operations, in the very
// order, of solving it alone.
__attribute__((flatten)) void SolveBoth(DigitPose* thumb, const glm::vec3& thumbTarget, DigitPose* finger,
                                        const glm::vec3& fingerTarget)
{
    AimSolver<DigitPose> thumbSolver(*thumb, thumbTarget, false);
    AimSolver<DigitPose> fingerSolver(*finger, fingerTarget, true);
    bool thumbCurls = true;
    bool fingerCurls = true;
    while (thumbCurls || fingerCurls)
    {
        thumbCurls = thumbCurls && thumbSolver.Curl();
        fingerCurls = fingerCurls && fingerSolver.Curl();
    }
    thumbSolver.Finish();
    fingerSolver.Finish();
}

// The ten passes over the pinches: per pinch, thumb and finger solved
// towards each other on the working copy, the live digits blended part of
// the way there and the copy set back to the live pose. Digit is a digit of
// the skeleton (FingerBones) or its working copy (DigitPose); entry i of
// `live` and `solved` is model finger i.
template <typename Digit>
void RunPinchPasses(const std::vector<PinchDetectionInfo>& pinches, const std::vector<float>& weights,
                    size_t fingers, const std::array<Digit*, Models::Hand::s_MaxFingers>& live,
                    const std::array<Digit*, Models::Hand::s_MaxFingers>& solved)
{
    Digit* liveThumb = live[0];
    Digit* solvedThumb = solved[0];
    for (int pass = 0; pass < s_Passes; ++pass)
    {
        for (const PinchDetectionInfo& pinch : pinches)
        {
            const size_t model = static_cast<size_t>(pinch.GetFingerIndex()) + 1;
            if (pinch.GetFingerIndex() < 0 || model >= fingers)
            {
                continue;
            }
            const float thumbWeight = weights[0];
            if (thumbWeight + weights[model] == 0.0f)
            {
                return;
            }
            const float factor = s_BlendStep * pinch.GetInfluence() * thumbWeight;
            if (!(factor > 0.0f))
            {
                // Nothing would be blended: the solved copy would only be
                // overwritten again.
                continue;
            }
            Digit* liveFinger = live[model];
            Digit* solvedFinger = solved[model];
            if (!IsReady(liveThumb) || !IsReady(liveFinger))
            {
                continue;
            }
            const glm::vec3 offset = pinch.GetOffset();
            const glm::vec3 fingerTip = TipPosition(liveFinger);
            const glm::vec3 thumbTip = TipPosition(liveThumb);
            const glm::vec3 thumbTarget = fingerTip + offset;
            const glm::vec3 fingerTarget = thumbTip - offset;
            SolveBoth(solvedThumb, thumbTarget, solvedFinger, fingerTarget);

            BlendDigits(*liveThumb, *solvedThumb, *liveFinger, *solvedFinger, factor);
            // Only these two digits changed, here and in the copy. After the
            // last blend of all, the working copies are dropped (the pinch
            // hand's nodes are kept a copy of the live pose).
            if (pass + 1 < s_Passes || &pinch != &pinches.back() || !std::is_same<Digit, DigitPose>::value)
            {
                CopyRotations(*solvedThumb, *liveThumb);
                CopyRotations(*solvedFinger, *liveFinger);
            }
        }
    }
}
} // namespace

std::vector<PinchDetectionInfo> VeldraHandTargetData::DetectPinches(const Transform& thumbTip,
                                                                    const std::vector<Transform>& fingerTips)
{
    std::vector<PinchDetectionInfo> pinches;
    DetectPinches(thumbTip, fingerTips, pinches);
    return pinches;
}

void VeldraHandTargetData::DetectPinches(const Transform& thumbTip, const std::vector<Transform>& fingerTips,
                                         std::vector<PinchDetectionInfo>& out)
{
    out.clear();
    const glm::vec3 thumbPoint = PinchPoint(thumbTip);
    for (size_t i = 0; i < fingerTips.size(); ++i)
    {
        const glm::vec3 offset = thumbPoint - PinchPoint(fingerTips[i]);
        const float distance = glm::length(offset);
        // Also refuses a distance that is not a number.
        if (!(distance <= s_PinchEnd))
        {
            continue;
        }
        const float influence = 1.0f - std::clamp((distance - s_PinchStart) / s_PinchSpan, 0.0f, 1.0f);
        out.emplace_back(static_cast<int>(i), influence, offset);
    }
}

void VeldraHandTargetData::AnimatePinches(const std::vector<PinchDetectionInfo>& pinches,
                                          const std::vector<float>& bends, const float& thumbSpread)
{
    if (m_PinchHand == nullptr || m_Hand == nullptr)
    {
        return;
    }
    const size_t fingers = std::min(m_Hand->GetFingersSize(), m_PinchHand->GetFingersSize());
    if (fingers == 0)
    {
        return;
    }
    m_PinchWeights.assign(fingers, 0.0f);
    for (size_t i = 0; i < fingers; ++i)
    {
        const float bend = i < bends.size() ? bends[i] : 0.0f;
        float weight = 0.0f;
        if (i == 0)
        {
            const float b =
                std::clamp(bend, 0.0f, 1.0f) * std::clamp((thumbSpread - 12.0f) / 20.0f, 0.0f, 1.0f);
            weight = EaseInSine(b);
        }
        else
        {
            weight = EaseOutSine(1.0f - bend);
        }
        m_PinchWeights[i] = std::isfinite(weight) ? weight : 0.0f;
    }
    if (pinches.empty())
    {
        return;
    }

    // The pinch hand starts as a copy of the live pose of the digits that
    // take part: the thumb and the pinching fingers. It holds nothing between
    // frames, and no other digit of it is read.
    std::array<bool, Models::Hand::s_MaxFingers> copied{};
    const auto copyDigit = [&](size_t model) {
        if (model < fingers && model < copied.size() && !copied[model])
        {
            const unsigned int finger = static_cast<unsigned int>(model);
            m_PinchHand->GetFinger(finger)->Overwrite(m_Hand->GetFinger(finger));
            copied[model] = true;
        }
    };
    copyDigit(0);
    for (const PinchDetectionInfo& pinch : pinches)
    {
        if (pinch.GetFingerIndex() >= 0)
        {
            copyDigit(static_cast<size_t>(pinch.GetFingerIndex()) + 1);
        }
    }

    // The passes run on working copies of the thumb and the pinching fingers
    // when those are plain chains, else on the skeleton nodes themselves.
    std::array<DigitPose*, Models::Hand::s_MaxFingers> live{};
    std::array<DigitPose*, Models::Hand::s_MaxFingers> solved{};
    if (fingers <= Models::Hand::s_MaxFingers && LoadPinchPoses(pinches, fingers, live, solved))
    {
        RunPinchPasses(pinches, m_PinchWeights, fingers, live, solved);
        // Only the live digits carry the result; the working copies of the
        // pinch hand are not written back.
        for (DigitPose* pose : live)
        {
            if (pose != nullptr)
            {
                pose->Store();
            }
        }
        return;
    }
    // On the nodes a digit may hang below another one: the whole pinch hand
    // is made a copy of the live hand.
    std::array<FingerBones*, Models::Hand::s_MaxFingers> liveNodes{};
    std::array<FingerBones*, Models::Hand::s_MaxFingers> solvedNodes{};
    for (size_t i = 0; i < fingers; ++i)
    {
        const unsigned int finger = static_cast<unsigned int>(i);
        if (i >= copied.size() || !copied[i])
        {
            m_PinchHand->GetFinger(finger)->Overwrite(m_Hand->GetFinger(finger));
        }
        if (i < liveNodes.size())
        {
            liveNodes[i] = m_Hand->GetFinger(finger);
            solvedNodes[i] = m_PinchHand->GetFinger(finger);
        }
    }
    RunPinchPasses(pinches, m_PinchWeights, fingers, liveNodes, solvedNodes);
}

bool VeldraHandTargetData::LoadPinchPoses(const std::vector<PinchDetectionInfo>& pinches, size_t fingers,
                                          std::array<DigitPose*, Models::Hand::s_MaxFingers>& live,
                                          std::array<DigitPose*, Models::Hand::s_MaxFingers>& solved)
{
    auto load = [&](size_t model) {
        if (live[model] != nullptr)
        {
            return true;
        }
        const unsigned int finger = static_cast<unsigned int>(model);
        if (!HasNodes(m_Hand->GetFinger(finger)) || !HasNodes(m_PinchHand->GetFinger(finger)) ||
            !m_LivePoses[model].Load(m_Hand->GetFinger(finger)) ||
            !m_SolvedPoses[model].Load(m_PinchHand->GetFinger(finger)))
        {
            return false;
        }
        m_SolvedPoses[model].PairWith(m_LivePoses[model]);
        live[model] = &m_LivePoses[model];
        solved[model] = &m_SolvedPoses[model];
        return true;
    };
    if (fingers > Models::Hand::s_MaxFingers || !load(0))
    {
        return false;
    }
    for (const PinchDetectionInfo& pinch : pinches)
    {
        const size_t model = static_cast<size_t>(pinch.GetFingerIndex()) + 1;
        if (pinch.GetFingerIndex() >= 0 && model < fingers && !load(model))
        {
            return false;
        }
    }
    for (size_t i = 0; i < live.size(); ++i)
    {
        if (live[i] != nullptr && (!HangsApart(*live[i], live) || !HangsApart(*solved[i], solved)))
        {
            return false;
        }
    }
    return true;
}

void VeldraHandTargetData::IKFinger(FingerBones* digit, const glm::vec3& target, bool planar)
{
    if (!HasNodes(digit))
    {
        return;
    }
    NodeDigit nodes(digit);
    AimAt(nodes, target, planar);
}

void VeldraHandTargetData::FingerCurlCorrection(FingerBones* digit, const glm::vec3& target)
{
    if (!HasNodes(digit))
    {
        return;
    }
    NodeDigit nodes(digit);
    CurlTowards(nodes, target);
}

float VeldraHandTargetData::GetFingerBoneBendAngle(FingerBone* bone)
{
    if (bone == nullptr || bone->GetNode() == nullptr)
    {
        return 0.0f;
    }
    const glm::quat rest = bone->GetRestRotation();
    const glm::quat local = bone->GetNode()->GetLocalRotation();
    const glm::vec3 right = rest * bone->GetRight();
    const glm::vec3 restForward = glm::ProjectOnPlane(rest * bone->GetForward(), right);
    const glm::vec3 restUp = glm::ProjectOnPlane(rest * bone->GetUp(), right);
    const glm::vec3 forward = glm::ProjectOnPlane(local * bone->GetForward(), right);
    const float angle = glm::Angle(restForward, forward);
    return glm::dot(forward, restUp) > 0.0f ? -angle : angle;
}
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
