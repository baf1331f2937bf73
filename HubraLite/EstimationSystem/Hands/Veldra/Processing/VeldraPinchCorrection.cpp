// Pinch correction of the Veldra hand target: thumb and fingertips that the
// sensors show nearly touching are solved towards each other on the pinch
// working copy of the hand, and the live bones are blended part of the way
// towards the solution, over ten passes.
#include <algorithm>
#include <array>
#include <cmath>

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
using Processing::VeldraGeometry::Inverse;
using Processing::VeldraGeometry::SafeNormalize;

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
    void SetWorldRotation(size_t i, const glm::quat& rotation) { NodeOf(m_Digit, i)->SetWorldRotation(rotation); }

private:
    FingerBones* m_Digit;
};

// Local rotation <- local rotation * q(degrees, axis), when the turn can be
// applied.
template <typename Digit>
void TurnBone(Digit& digit, size_t bone, float degrees, const glm::vec3& axis)
{
    if (!Processing::VeldraGeometry::IsUsableTurn(degrees, axis))
    {
        return;
    }
    digit.SetLocalRotation(bone, digit.GetLocalRotation(bone) * Processing::VeldraGeometry::AxisAngle(degrees, axis));
}

bool IsFinite(const glm::quat& q) noexcept
{
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

template <typename Digit>
void SetWorldRotationIfFinite(Digit& digit, size_t bone, const glm::quat& rotation)
{
    if (IsFinite(rotation))
    {
        digit.SetWorldRotation(bone, rotation);
    }
}

// The middle joints bent until the base-to-tip distance matches the
// base-to-target one. The digit has nodes and at least two bones.
template <typename Digit>
void CurlTowards(Digit& digit, const glm::vec3& target)
{
    const size_t bones = digit.GetBonesSize();
    const size_t last = bones - 1;
    const glm::vec3 origin = digit.GetWorldPosition(0);
    const glm::vec3 toTarget = origin - target;
    const float targetSqr = glm::dot(toTarget, toTarget);
    const glm::vec3 toEnd = origin - digit.GetWorldPosition(last);
    const float startSqr = glm::dot(toEnd, toEnd);

    // Bend angles of the bones before the tip, and the digit's squared bone
    // lengths.
    constexpr size_t s_MaxBones = 8;
    float angles[s_MaxBones] = {};
    float lengthSqr = 0.0f;
    const size_t counted = std::min(bones - 1, s_MaxBones);
    for (size_t i = 0; i < counted; ++i)
    {
        // The base's own bend is not corrected, so it is not measured.
        angles[i] = i == 0 ? 0.0f : digit.GetBendAngle(i);
        const glm::vec3 bone = digit.GetWorldPosition(i + 1) - digit.GetWorldPosition(i);
        lengthSqr += glm::dot(bone, bone);
    }
    // A digit without length has no step to take.
    if (!(lengthSqr > 0.0f) || !std::isfinite(lengthSqr) || !std::isfinite(targetSqr))
    {
        return;
    }

    const bool curlMore = targetSqr < startSqr;
    float endSqr = startSqr;
    for (int round = 0; round < s_CurlRounds; ++round)
    {
        const float step = std::fabs(targetSqr - endSqr) / (0.2f * lengthSqr);
        const float mix = 0.2f * step;
        for (size_t j = 1; j < counted; ++j)
        {
            const FingerBone& bone = digit.GetBone(j);
            const glm::vec2 limits = bone.GetExtentStretch().GetExtents();
            const float lo = std::max(limits.x, 0.0f);
            const float goal = curlMore ? limits.y : lo;
            float angle = goal * mix + angles[j] * (1.0f - mix);
            angle = std::clamp(angle, lo, limits.y);
            if (!std::isfinite(angle))
            {
                continue;
            }
            TurnBone(digit, j, angle - angles[j], bone.GetRight());
            angles[j] = angle;
        }
        const glm::vec3 reached = origin - digit.GetWorldPosition(last);
        endSqr = glm::dot(reached, reached);
        if (curlMore ? endSqr <= targetSqr : endSqr >= targetSqr)
        {
            break;
        }
    }
}

// Curl correction, then the base turned so that the tip points at the
// target while the bone before the tip keeps its roll. The digit has nodes
// and at least two bones.
template <typename Digit>
void AimAt(Digit& digit, const glm::vec3& target, bool planar)
{
    const size_t bones = digit.GetBonesSize();
    const size_t end = bones - 1;
    const size_t beforeTip = bones - 2;
    const glm::quat rememberedRotation = digit.GetWorldRotation(beforeTip);

    glm::vec3 aim = target;
    if (planar)
    {
        const glm::vec3 origin = digit.GetWorldPosition(0);
        aim = origin + glm::ProjectOnPlane(target - origin, digit.GetWorldRotation(0) * glm::vec3(1.0f, 0.0f, 0.0f));
    }
    CurlTowards(digit, aim);

    const glm::vec3 origin = digit.GetWorldPosition(0);
    const glm::quat from =
        glm::FromToRotation(SafeNormalize(digit.GetWorldPosition(end) - origin), SafeNormalize(aim - origin));
    SetWorldRotationIfFinite(digit, 0, from * digit.GetWorldRotation(0));

    // The base turns about the base-to-tip axis so that the bone before the
    // tip keeps its roll.
    const glm::vec3 along = SafeNormalize(digit.GetWorldPosition(end) - digit.GetWorldPosition(0));
    const glm::vec3 xa = glm::ProjectOnPlane(rememberedRotation * glm::vec3(1.0f, 0.0f, 0.0f), along);
    const glm::vec3 ya = glm::ProjectOnPlane(rememberedRotation * glm::vec3(0.0f, 1.0f, 0.0f), along);
    const glm::vec3 xb = glm::ProjectOnPlane(digit.GetWorldRotation(beforeTip) * glm::vec3(1.0f, 0.0f, 0.0f), along);
    float rho = glm::Angle(xa, xb);
    if (glm::dot(xb, ya) < 0.0f)
    {
        rho = -rho;
    }
    const glm::quat world = digit.GetWorldRotation(0);
    const glm::vec3 axis = Inverse(world) * along;
    if (Processing::VeldraGeometry::IsUsableTurn(rho, axis))
    {
        SetWorldRotationIfFinite(digit, 0, world * Processing::VeldraGeometry::AxisAngle(rho, axis));
    }
}

// Every bone of the live digit blended by the factor towards the solved one.
void BlendDigit(FingerBones& live, const FingerBones& solved, float factor)
{
    const size_t bones = std::min(live.GetBonesSize(), solved.GetBonesSize());
    for (size_t j = 0; j < bones; ++j)
    {
        Node* node = NodeOf(&live, j);
        const Node* target = NodeOf(&solved, j);
        if (node == nullptr || target == nullptr)
        {
            continue;
        }
        Processing::VeldraGeometry::SetWorldRotationIfFinite(
            node, glm::Blend(node->GetWorldRotation(), target->GetWorldRotation(), factor));
    }
}

void BlendDigit(DigitPose& live, const DigitPose& solved, float factor)
{
    const size_t bones = std::min(live.GetBonesSize(), solved.GetBonesSize());
    for (size_t j = 0; j < bones; ++j)
    {
        SetWorldRotationIfFinite(live, j, glm::Blend(live.GetWorldRotation(j), solved.GetWorldRotation(j), factor));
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

void Solve(FingerBones* digit, const glm::vec3& target, bool planar)
{
    VeldraHandTargetData::IKFinger(digit, target, planar);
}

void Solve(DigitPose* pose, const glm::vec3& target, bool planar)
{
    AimAt(*pose, target, planar);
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
            Solve(solvedThumb, thumbTarget, false);
            Solve(solvedFinger, fingerTarget, true);

            BlendDigit(*liveThumb, *solvedThumb, factor);
            BlendDigit(*liveFinger, *solvedFinger, factor);
            // Only these two digits changed, here and in the copy.
            CopyRotations(*solvedThumb, *liveThumb);
            CopyRotations(*solvedFinger, *liveFinger);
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
        const unsigned int finger = static_cast<unsigned int>(i);
        m_PinchHand->GetFinger(finger)->Overwrite(m_Hand->GetFinger(finger));
    }
    if (pinches.empty())
    {
        return;
    }

    // The passes run on working copies of the thumb and the pinching fingers
    // when those are plain chains, else on the skeleton nodes themselves.
    std::array<DigitPose*, Models::Hand::s_MaxFingers> live{};
    std::array<DigitPose*, Models::Hand::s_MaxFingers> solved{};
    if (LoadPinchPoses(pinches, fingers, live, solved))
    {
        RunPinchPasses(pinches, m_PinchWeights, fingers, live, solved);
        for (size_t i = 0; i < live.size(); ++i)
        {
            if (live[i] != nullptr)
            {
                live[i]->Store();
                solved[i]->Store();
            }
        }
        return;
    }
    std::array<FingerBones*, Models::Hand::s_MaxFingers> liveNodes{};
    std::array<FingerBones*, Models::Hand::s_MaxFingers> solvedNodes{};
    for (size_t i = 0; i < fingers && i < liveNodes.size(); ++i)
    {
        liveNodes[i] = m_Hand->GetFinger(static_cast<unsigned int>(i));
        solvedNodes[i] = m_PinchHand->GetFinger(static_cast<unsigned int>(i));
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
