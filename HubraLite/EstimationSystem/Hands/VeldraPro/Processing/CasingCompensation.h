#pragma once

#include <memory>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace HubraLite
{
namespace Definitions
{
class Node;
} // namespace Definitions

namespace EstimationSystem
{
namespace Hands
{
// One fixed correction of the VeldraPro glove's casing: a turn about a pivot
// and a shift, both at full strength, scaled per frame by how strongly the
// correction is set off and by the engine's casing compensation setting.
// Pivot and motion are held in metres, the turn as Euler angles (degrees).
//
// Immutable after construction: the four instances are made at library load
// and read from any thread. No lock.
class CasingCompensation
{
public:
    // Pivot and motion in millimetres.
    CasingCompensation(glm::vec3 pivotMM, glm::vec3 motionMM, glm::vec3 rotationAngles) noexcept;

    glm::vec3 GetPivot() const noexcept { return m_Pivot; }
    glm::vec3 GetMotion() const noexcept { return m_Motion; }
    glm::vec3 GetRotationAngles() const noexcept { return m_RotationAngles; }

    // Moves the pose (position, rotation) along with the frame at origin with
    // frameRotation turned and shifted by this correction at strength x
    // amount.
    void Apply(glm::vec3 origin, glm::quat frameRotation, float strength, float amount, glm::vec3& position,
               glm::quat& rotation) const;
    // The same for a node's world pose, in a frame at frameRotation applied
    // to the pivot; a null node is left alone.
    void ApplyCompensationToNode(Definitions::Node* node, glm::quat frameRotation, float strength,
                                 float amount) const;

    // Fingers bent backwards, fingers closed, the thumb across the palm, and
    // each finger's own curl moving its sensor. Never destroyed: the
    // coordinator may still estimate a hand while the process ends.
    static const CasingCompensation* const s_OverExtensionCompensation;
    static const CasingCompensation* const s_FistCompensation;
    static const CasingCompensation* const s_ThumbCompensation;
    static const CasingCompensation* const s_SensorFistCompensation;

private:
    glm::vec3 m_Pivot;
    glm::vec3 m_Motion;
    glm::vec3 m_RotationAngles;
};
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
