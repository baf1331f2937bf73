// Pinch correction of the Veldra hand target: thumb and fingertips that the
// sensors show nearly touching are solved towards each other on the pinch
// working copy of the hand, and the live bones are blended part of the way
// towards the solution, over ten passes.
#include <algorithm>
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
using Processing::VeldraGeometry::Inverse;
using Processing::VeldraGeometry::SafeNormalize;
using Processing::VeldraGeometry::SetWorldRotationIfFinite;
using Processing::VeldraGeometry::Turn;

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

// Every bone of the live digit blended by the factor towards the solved one.
void BlendDigit(FingerBones* live, const FingerBones* solved, float factor)
{
    const size_t bones = std::min(live->GetBonesSize(), solved->GetBonesSize());
    for (size_t j = 0; j < bones; ++j)
    {
        Node* node = NodeOf(live, j);
        const Node* target = NodeOf(solved, j);
        if (node == nullptr || target == nullptr)
        {
            continue;
        }
        SetWorldRotationIfFinite(node, glm::Blend(node->GetWorldRotation(), target->GetWorldRotation(), factor));
    }
}

// The working digit set back to the live one's pose. Within the passes only
// rotations change (the solver and the blend turn bones, nothing moves or
// scales them), so after the full copy at the start the rotations suffice.
void CopyRotations(FingerBones* copy, const FingerBones* live)
{
    const size_t bones = std::min(copy->GetBonesSize(), live->GetBonesSize());
    for (size_t j = 0; j < bones; ++j)
    {
        Node* node = NodeOf(copy, j);
        const Node* source = NodeOf(live, j);
        if (node != nullptr && source != nullptr && node->GetLocalRotation() != source->GetLocalRotation())
        {
            node->SetLocalRotation(source->GetLocalRotation());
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

    FingerBones* liveThumb = m_Hand->GetFinger(0);
    FingerBones* solvedThumb = m_PinchHand->GetFinger(0);
    for (int pass = 0; pass < s_Passes; ++pass)
    {
        for (const PinchDetectionInfo& pinch : pinches)
        {
            const size_t model = static_cast<size_t>(pinch.GetFingerIndex()) + 1;
            if (pinch.GetFingerIndex() < 0 || model >= fingers)
            {
                continue;
            }
            const float thumbWeight = m_PinchWeights[0];
            if (thumbWeight + m_PinchWeights[model] == 0.0f)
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
            FingerBones* liveFinger = m_Hand->GetFinger(static_cast<unsigned int>(model));
            FingerBones* solvedFinger = m_PinchHand->GetFinger(static_cast<unsigned int>(model));
            if (!HasNodes(liveThumb) || !HasNodes(liveFinger))
            {
                continue;
            }
            const glm::vec3 offset = pinch.GetOffset();
            const glm::vec3 fingerTip = NodeOf(liveFinger, liveFinger->GetBonesSize() - 1)->GetWorldPosition();
            const glm::vec3 thumbTip = NodeOf(liveThumb, liveThumb->GetBonesSize() - 1)->GetWorldPosition();
            const glm::vec3 thumbTarget = fingerTip + offset;
            const glm::vec3 fingerTarget = thumbTip - offset;
            IKFinger(solvedThumb, thumbTarget, false);
            IKFinger(solvedFinger, fingerTarget, true);

            BlendDigit(liveThumb, solvedThumb, factor);
            BlendDigit(liveFinger, solvedFinger, factor);
            // Only these two digits changed, here and in the copy.
            CopyRotations(solvedThumb, liveThumb);
            CopyRotations(solvedFinger, liveFinger);
        }
    }
}

void VeldraHandTargetData::IKFinger(FingerBones* digit, const glm::vec3& target, bool planar)
{
    if (!HasNodes(digit))
    {
        return;
    }
    const size_t bones = digit->GetBonesSize();
    Node* base = NodeOf(digit, 0);
    const Node* end = NodeOf(digit, bones - 1);
    const Node* beforeTip = NodeOf(digit, bones - 2);
    const glm::quat rememberedRotation = beforeTip->GetWorldRotation();

    glm::vec3 aim = target;
    if (planar)
    {
        const glm::vec3 origin = base->GetWorldPosition();
        aim = origin + glm::ProjectOnPlane(target - origin, base->GetWorldRotation() * glm::vec3(1.0f, 0.0f, 0.0f));
    }
    FingerCurlCorrection(digit, aim);

    const glm::vec3 origin = base->GetWorldPosition();
    const glm::quat from =
        glm::FromToRotation(SafeNormalize(end->GetWorldPosition() - origin), SafeNormalize(aim - origin));
    SetWorldRotationIfFinite(base, from * base->GetWorldRotation());

    // The base turns about the base-to-tip axis so that the bone before the
    // tip keeps its roll.
    const glm::vec3 along = SafeNormalize(end->GetWorldPosition() - base->GetWorldPosition());
    const glm::vec3 xa = glm::ProjectOnPlane(rememberedRotation * glm::vec3(1.0f, 0.0f, 0.0f), along);
    const glm::vec3 ya = glm::ProjectOnPlane(rememberedRotation * glm::vec3(0.0f, 1.0f, 0.0f), along);
    const glm::vec3 xb = glm::ProjectOnPlane(beforeTip->GetWorldRotation() * glm::vec3(1.0f, 0.0f, 0.0f), along);
    float rho = glm::Angle(xa, xb);
    if (glm::dot(xb, ya) < 0.0f)
    {
        rho = -rho;
    }
    const glm::quat world = base->GetWorldRotation();
    const glm::vec3 axis = Inverse(world) * along;
    if (Processing::VeldraGeometry::IsUsableTurn(rho, axis))
    {
        SetWorldRotationIfFinite(base, world * Processing::VeldraGeometry::AxisAngle(rho, axis));
    }
}

void VeldraHandTargetData::FingerCurlCorrection(FingerBones* digit, const glm::vec3& target)
{
    if (!HasNodes(digit))
    {
        return;
    }
    const size_t bones = digit->GetBonesSize();
    const Node* base = NodeOf(digit, 0);
    const Node* end = NodeOf(digit, bones - 1);
    const glm::vec3 origin = base->GetWorldPosition();
    const glm::vec3 toTarget = origin - target;
    const float targetSqr = glm::dot(toTarget, toTarget);
    const glm::vec3 toEnd = origin - end->GetWorldPosition();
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
        angles[i] = i == 0 ? 0.0f : GetFingerBoneBendAngle(digit->GetBonePtrAt(static_cast<unsigned int>(i)));
        const glm::vec3 bone = NodeOf(digit, i + 1)->GetWorldPosition() - NodeOf(digit, i)->GetWorldPosition();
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
            const FingerBone* bone = digit->GetBonePtrAt(static_cast<unsigned int>(j));
            const glm::vec2 limits = bone->GetExtentStretch().GetExtents();
            const float lo = std::max(limits.x, 0.0f);
            const float goal = curlMore ? limits.y : lo;
            float angle = goal * mix + angles[j] * (1.0f - mix);
            angle = std::clamp(angle, lo, limits.y);
            if (!std::isfinite(angle))
            {
                continue;
            }
            Turn(bone->GetNode(), angle - angles[j], bone->GetRight());
            angles[j] = angle;
        }
        const glm::vec3 reached = origin - end->GetWorldPosition();
        endSqr = glm::dot(reached, reached);
        if (curlMore ? endSqr <= targetSqr : endSqr >= targetSqr)
        {
            break;
        }
    }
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
