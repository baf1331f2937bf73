/*
 * Shifts a pose as if it were fixed to a frame that turns and slides by a preset amount. Each
 * preset holds a pivot, a motion and a set of angles, and Apply scales the motion and angles by
 * strength times amount. ApplyCompensationToNode does the same to a node's world pose, using the
 * preset's pivot as the frame's origin.
 */
#include "HubraLite/EstimationSystem/Hands/VeldraPro/Processing/CasingCompensation.h"

#include "HubraLite/Definitions/Math/LocalSpace.h"
#include "HubraLite/Definitions/Node.h"
#include "Math/Math.h"

namespace HubraLite
{
namespace EstimationSystem
{
namespace Hands
{
const CasingCompensation* const CasingCompensation::s_OverExtensionCompensation =
    new const CasingCompensation(glm::vec3(0.0f, -26.0f, -52.0f), glm::vec3(0.0f, -6.0f, 0.0f),
                                               glm::vec3(15.0f, 0.0f, 5.0f));
const CasingCompensation* const CasingCompensation::s_FistCompensation =
    new const CasingCompensation(glm::vec3(0.0f, -26.0f, -52.0f), glm::vec3(0.0f, 3.0f, -4.0f),
                                               glm::vec3(3.0f, 0.0f, 0.0f));
const CasingCompensation* const CasingCompensation::s_ThumbCompensation =
    new const CasingCompensation(glm::vec3(0.0f, -69.0f, 0.0f), glm::vec3(3.0f, -1.5f, -6.9f),
                                               glm::vec3(0.0f, 2.5f, -2.5f));
const CasingCompensation* const CasingCompensation::s_SensorFistCompensation =
    new const CasingCompensation(glm::vec3(0.0f, -7.5f, -8.0f), glm::vec3(0.0f, 0.5f, 0.0f),
                                               glm::vec3(10.0f, 0.0f, 0.0f));

// Lengths come in as millimetres and are stored in metres, so a motion of -6 becomes -0.006; the
// angles are kept as given.
CasingCompensation::CasingCompensation(glm::vec3 pivotMM, glm::vec3 motionMM, glm::vec3 rotationAngles) noexcept
    : m_Pivot(pivotMM / 1000.0f), m_Motion(motionMM / 1000.0f), m_RotationAngles(rotationAngles)
{
}

// The caller chooses the origin; m_Pivot is not read here. Position and rotation are both input
// and result.
void CasingCompensation::Apply(glm::vec3 origin, glm::quat frameRotation, float strength, float amount,
                               glm::vec3& position, glm::quat& rotation) const
{
    // Not clamped: a product above 1 goes past the preset and a negative one reverses it. Strength
    // 0.5 and amount 0.5 give 0.25, turning an angle of 15 into 3.75.
    const float scale = strength * amount;
    if (scale == 0.0f)
    {
        // Off, or not set off: the pose stays exactly as it is.
        return;
    }
    glm::vec3 localPosition;
    glm::quat localRotation;
    Definitions::Math::ToLocalSpace(position, origin, frameRotation, localPosition);
    Definitions::Math::ToLocalSpace(rotation, frameRotation, localRotation);
    const glm::quat movedFrame = frameRotation * glm::UnityEuler(m_RotationAngles * scale);
    // The motion follows the axes of the frame after its turn, so the direction of the slide
    // changes with the scale too.
    const glm::vec3 movedOrigin = origin + (movedFrame * m_Motion) * scale;
    Definitions::Math::FromLocalSpace(localPosition, movedOrigin, movedFrame, position);
    Definitions::Math::FromLocalSpace(localRotation, movedFrame, rotation);
}

void CasingCompensation::ApplyCompensationToNode(Definitions::Node* node, glm::quat frameRotation, float strength,
                                                 float amount) const
{
    if (node == nullptr)
    {
        return;
    }
    glm::vec3 position = node->GetWorldPosition();
    glm::quat rotation = node->GetWorldRotation();
    // The pivot is turned by the frame but not added to any position, so it is measured from the
    // world origin.
    Apply(frameRotation * m_Pivot, frameRotation, strength, amount, position, rotation);
    node->SetWorldPosition(position);
    node->SetWorldRotation(rotation);
}
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
