#pragma once

#include <cstddef>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Transform.h"
#include "HubraLite/EstimationSystem/Models/HandExtents.h"

namespace HubraLite
{
namespace Definitions
{
class Chain;
class Node;
class Skeleton;
} // namespace Definitions

namespace EstimationSystem
{
namespace Models
{
// One joint of a finger: a skeleton node (not owned), its local rotation when
// the bone was made, and its bending and spread limits.
//
// No lock: used with its hand model on the coordinator thread.
class FingerBone
{
public:
    // The first limits are the spread, the second the stretch. A null node
    // gives a bone that poses nothing, with the identity as rest rotation.
    FingerBone(Definitions::Node* node, JointExtents spread, JointExtents stretch);

    FingerBone(const FingerBone&) = delete;
    FingerBone& operator=(const FingerBone&) = delete;

    Definitions::Node* GetNode() const noexcept { return m_Node; }
    const glm::quat& GetRestRotation() const noexcept { return m_RestRotation; }
    const JointExtents& GetExtentStretch() const noexcept { return m_ExtentStretch; }
    const JointExtents& GetExtentSpread() const noexcept { return m_ExtentSpread; }

    // The bone axes, the same for every bone.
    const glm::vec3& GetForward() const noexcept { return s_Forward; }
    const glm::vec3& GetUp() const noexcept { return s_Up; }
    const glm::vec3& GetRight() const noexcept { return s_Right; }

    // Copies the local position, rotation and scale of the other bone's node
    // onto this bone's node. A component that is not finite keeps this node's
    // value; missing nodes copy nothing.
    void Overwrite(const FingerBone* other);

    static constexpr glm::vec3 s_Forward{0.0f, 0.0f, 1.0f};
    static constexpr glm::vec3 s_Up{0.0f, 1.0f, 0.0f};
    static constexpr glm::vec3 s_Right{1.0f, 0.0f, 0.0f};

private:
    Definitions::Node* m_Node;
    glm::quat m_RestRotation;
    JointExtents m_ExtentStretch;
    JointExtents m_ExtentSpread;
};

// One finger of a hand model: a bone per node of the finger's chain, in
// chain order, and the metacarpal bone the chain's settings name (if any).
//
// No lock: used with its hand model on the coordinator thread.
class FingerBones
{
public:
    // A metacarpal bone is made when the chain's finger settings name a
    // metacarpal id above 0 that the skeleton has. Chain bone i takes spread
    // and stretch limits from the extents' entries for bone i.
    FingerBones(Definitions::Chain* chain, Definitions::Skeleton* skeleton, const FingerExtents& extents);
    ~FingerBones();

    FingerBones(const FingerBones&) = delete;
    FingerBones& operator=(const FingerBones&) = delete;

    size_t GetBonesSize() const noexcept { return m_Bones.size(); }
    // A read-only view of the bone list.
    const std::vector<FingerBone*>& GetBonePtrs() const noexcept { return m_Bones; }
    // No range check: callers stay below GetBonesSize().
    FingerBone* GetBonePtrAt(unsigned int i) const noexcept { return m_Bones[i]; }
    // Null when the finger has no metacarpal bone.
    FingerBone* GetMetacarpalBonePtr() const noexcept { return m_MetacarpalBone; }

    // Copies the local pose of the other finger's metacarpal (when both have
    // one) and of each bone onto this finger's nodes; bones beyond the other
    // finger's count keep their pose.
    void Overwrite(const FingerBones* other);

private:
    std::vector<FingerBone*> m_Bones;
    FingerBone* m_MetacarpalBone = nullptr;
};

// The view of a hand skeleton that the estimation families pose: the wrist
// node, the fingers thumb to pinky (as far as the skeleton has them) and the
// wrist transforms of the glove's IMU and tracker. The skeleton is not owned
// and must outlive the model.
//
// No lock: owned by one hand target and used on the coordinator thread.
class Hand
{
public:
    static constexpr size_t s_MaxFingers = 5;

    // The first hand chain's first node becomes the wrist; for each of the
    // thumb to pinky the first chain of that type becomes a finger with the
    // extents of its type. A null skeleton gives an empty model.
    Hand(Definitions::Skeleton* skeleton, const HandExtents& extents);
    ~Hand();

    Hand(const Hand&) = delete;
    Hand& operator=(const Hand&) = delete;

    // A read-only view of the finger list.
    const std::vector<FingerBones*>& GetFingers() const noexcept { return m_Fingers; }
    size_t GetFingersSize() const noexcept { return m_Fingers.size(); }
    // No range check: callers stay below GetFingersSize().
    FingerBones* GetFinger(unsigned int i) const noexcept { return m_Fingers[i]; }
    // Null when the skeleton has no hand chain.
    Definitions::Node* GetWristNode() const noexcept { return m_WristNode; }

    // A rotation that is not finite is ignored and the previous one kept.
    void SetImuWristRotation(glm::quat rotation) noexcept;
    glm::quat GetImuWristRotation() const noexcept { return m_ImuWristRotation; }

    // Take ownership of the transform (which may be null) and delete the one
    // held before.
    void SetLocalWristTransform(Definitions::Transform* transform);
    void SetTrackedWristTransform(Definitions::Transform* transform);
    Definitions::Transform* GetLocalWristTransformPtr() const noexcept { return m_LocalWristTransform; }
    Definitions::Transform* GetTrackedWristTransformPtr() const noexcept { return m_TrackedWristTransform; }

private:
    Definitions::Node* m_WristNode = nullptr;
    std::vector<FingerBones*> m_Fingers;
    glm::quat m_ImuWristRotation;
    Definitions::Transform* m_LocalWristTransform = nullptr;
    Definitions::Transform* m_TrackedWristTransform = nullptr;
};
} // namespace Models
} // namespace EstimationSystem
} // namespace HubraLite
