#include "HubraLite/EstimationSystem/Hands/Tarvi/TarviHandTargetData.h"

#include <algorithm>
#include <cmath>

#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/EstimationSystem/Hands/Tarvi/Processing/NormalizedHand.h"
#include "HubraLite/EstimationSystem/Hands/Tarvi/Processing/TarviHand.h"
#include "HubraLite/EstimationSystem/Models/Hand.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "Math/Math.h"

namespace HubraLite
{
namespace EstimationSystem
{
namespace Hands
{
namespace
{
using Processing::TarviFinger;
using Processing::TarviPhalange;

// The knuckle (or the thumb's base), middle and last joint of each digit;
// tips and metacarpals are not posed.
constexpr unsigned int s_PosedBonesPerDigit = 3;

// The value t of the way from the lower to the upper limit.
float Interpolate(const glm::vec2& limits, float t)
{
    return limits.x + (limits.y - limits.x) * t;
}

// Rotates the bone from its rest rotation by its normalised values. The
// thumb's base spreads one way by side from its lower limit; every other
// joint spreads from the middle of its limits, mirrored for the right hand.
void PoseBone(Models::FingerBone& bone, const TarviPhalange& phalange, bool thumbBase, float side)
{
    Definitions::Node* node = bone.GetNode();
    if (node == nullptr)
    {
        return;
    }
    const glm::vec2& stretchLimits = bone.GetExtentStretch().GetExtents();
    const glm::vec2& spreadLimits = bone.GetExtentSpread().GetExtents();
    const float stretch = Interpolate(stretchLimits, phalange.GetStretch());
    const float spread = thumbBase ? Interpolate(spreadLimits, side * phalange.GetSpread())
                                   : side * Interpolate(spreadLimits, (1.0f + phalange.GetSpread()) * 0.5f);
    if (!std::isfinite(stretch) || !std::isfinite(spread))
    {
        // Keeps the joint where it was rather than writing NaN into the pose.
        return;
    }
    node->SetLocalRotation(bone.GetRestRotation() * (glm::angleAxis(spread * glm::s_Deg2Rad, bone.GetUp()) *
                                                     glm::angleAxis(stretch * glm::s_Deg2Rad, bone.GetRight())));
}
} // namespace

TarviHandTargetData::TarviHandTargetData(unsigned int id, TimePoint time,
                                         const Settings::EstimationSystemSettings* settings, const Users::User* user,
                                         const Definitions::Glove* glove)
    : HandTargetData(id, time, settings, user, glove), m_TarviHand(std::make_unique<Processing::TarviHand>())
{
    Setup();
}

TarviHandTargetData::~TarviHandTargetData() = default;

bool TarviHandTargetData::Setup()
{
    return SetupBuiltInHand();
}

bool TarviHandTargetData::Update(const TimePoint& now, const Definitions::Glove* glove,
                                 const Definitions::Tracker* tracker, const Definitions::TrackerOffset* offset)
{
    if (!BeginReadableFrame(now, glove, &Processing::NormalizedHand::FindUnreadableReason))
    {
        return false;
    }
    AnimateTarviHand(glove);
    FinishFrame(now, tracker, offset);
    return true;
}

Definitions::Transform* TarviHandTargetData::CalculateLocalWristTransform() const
{
    return CalculateFlexGloveLocalWristTransform();
}

void TarviHandTargetData::AnimateTarviHand(const Definitions::Glove* glove)
{
    if (m_Hand == nullptr || glove == nullptr)
    {
        return;
    }
    const bool ignoreThumbIMU = m_Settings != nullptr && m_Settings->m_IgnoreThumbIMU;
    const bool ignoreFingerIMU = m_Settings != nullptr && m_Settings->m_IgnoreFingerIMU;
    m_TarviHand->ResetFingers();
    Processing::NormalizedHand::NormalizeHandData(glove, m_TarviHand.get(), ignoreThumbIMU, ignoreFingerIMU);
    m_Hand->SetImuWristRotation(m_TarviHand->GetWrist());

    const float side = m_Side == Definitions::Side::Right ? -1.0f : 1.0f;
    const unsigned int digits =
        static_cast<unsigned int>(std::min(m_Hand->GetFingersSize(), m_TarviHand->GetFingersSize()));
    for (unsigned int digit = 0; digit < digits; ++digit)
    {
        Models::FingerBones* bones = m_Hand->GetFinger(digit);
        const TarviFinger* finger = m_TarviHand->GetFinger(digit);
        const unsigned int posed = static_cast<unsigned int>(
            std::min({bones->GetBonesSize(), finger->GetPhalangeSize(), size_t{s_PosedBonesPerDigit}}));
        for (unsigned int i = 0; i < posed; ++i)
        {
            PoseBone(*bones->GetBonePtrAt(i), *finger->GetPhalange(i), digit == 0 && i == 0, side);
        }
    }
}
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
