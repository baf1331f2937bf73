/*
 * Builds a hand model on top of an existing skeleton and copies poses between such models. Hand
 * searches the skeleton's chains by type for the wrist and the fingers, and makes a FingerBones
 * for each finger it finds, which in turn wraps the chain's nodes in FingerBone objects. The nodes
 * stay the skeleton's: the destructors here delete only the wrappers and the wrist transforms, so
 * the skeleton has to outlive any use of the model. Overwrite passes a pose down from finger to
 * bone to node, where it is finally written.
 */
#include "HubraLite/EstimationSystem/Models/Hand.h"

#include <algorithm>
#include <cstring>

#include "HubraLite/Definitions/Chain.h"
#include "HubraLite/Definitions/ChainSettings.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "Math/Math.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace EstimationSystem
{
namespace Models
{
namespace
{
// Equal to the bit: a zero of the other sign counts as different.
template <typename Value>
bool SameBits(const Value& a, const Value& b) noexcept
{
    // Compares the raw bytes, so a NaN equals a NaN with the same bits; a type with padding would
    // not suit this test.
    return std::memcmp(&a, &b, sizeof(Value)) == 0;
}
} // namespace

using Definitions::Chain;
using Definitions::ChainSettingsFinger;
using Definitions::ChainSettingsType;
using Definitions::ChainType;
using Definitions::Node;
using Definitions::Skeleton;
using Definitions::Transform;

namespace
{
// The metacarpal id of a finger chain's settings; 0 or below means none.
int32_t MetacarpalBoneID(const Chain& chain)
{
    const Definitions::ChainSettings* settings = chain.GetChainSettings();
    if (settings == nullptr || settings->GetType() != ChainSettingsType::Finger)
    {
        // Fails the "> 0" test in the FingerBones constructor, so such a chain simply gets no
        // metacarpal bone.
        return -1;
    }
    // The type test above is what makes this downcast valid.
    return static_cast<const ChainSettingsFinger*>(settings)->GetMetacarpalBoneID();
}

// The first chain of the type at or after the index, or the chain count.
size_t FindChainOfType(const Skeleton& skeleton, ChainType type, size_t from)
{
    for (size_t i = from; i < skeleton.GetChainSize(); ++i)
    {
        const Chain* chain = skeleton.GetChainAt(i);
        if (chain != nullptr && chain->GetType() == type)
        {
            return i;
        }
    }
    // The chain count doubles as "not found", so callers compare the result with GetChainSize()
    // before using it as an index.
    return skeleton.GetChainSize();
}
} // namespace

// The rest rotation is read from the node once, here, so the skeleton must be in its rest pose
// when the model is built.
FingerBone::FingerBone(Node* node, JointExtents spread, JointExtents stretch)
    : m_Node(node),
      m_RestRotation(node != nullptr ? node->GetLocalRotation() : glm::s_IdentityQuaternion),
      m_ExtentStretch(stretch),
      m_ExtentSpread(spread)
{
}

void FingerBone::Overwrite(const FingerBone* other)
{
    if (other == nullptr || m_Node == nullptr || other->m_Node == nullptr)
    {
        return;
    }
    // Only parts that differ to the bit are set: every set marks the node's
    // subtree for a refresh, and a copy made every frame mostly differs in
    // its rotations alone.
    const Transform source = other->m_Node->GetLocalTransform();
    const Transform current = m_Node->GetLocalTransform();
    // Position, rotation and scale are judged separately: an invalid part is skipped and the node
    // keeps its own, while the valid parts are still copied.
    if (glm::IsValid(source.GetPosition()) && !SameBits(current.GetPosition(), source.GetPosition()))
    {
        m_Node->SetLocalPosition(source.GetPosition());
    }
    if (glm::IsValid(source.GetRotation()) && !SameBits(current.GetRotation(), source.GetRotation()))
    {
        m_Node->SetLocalRotation(source.GetRotation());
    }
    if (glm::IsValid(source.GetScale()) && !SameBits(current.GetScale(), source.GetScale()))
    {
        m_Node->SetLocalScale(source.GetScale());
    }
}

FingerBones::FingerBones(Chain* chain, Skeleton* skeleton, const FingerExtents& extents)
{
    if (chain == nullptr)
    {
        return;
    }
    const int32_t metacarpalID = MetacarpalBoneID(*chain);
    if (metacarpalID > 0 && skeleton != nullptr)
    {
        Node* metacarpal = skeleton->GetNode(static_cast<uint32_t>(metacarpalID));
        if (metacarpal != nullptr)
        {
            // The metacarpal gets default spread extents; only its stretch comes from the finger's
            // extents.
            m_MetacarpalBone = new FingerBone(metacarpal, JointExtents(), extents.GetMetacarpalExtents());
        }
        else
        {
            KalvoSDK::Log::Error("FingerBones", "Metacarpal bone node not found");
        }
    }
    m_Bones.reserve(chain->GetNodeSize());
    for (size_t i = 0; i < chain->GetNodeSize(); ++i)
    {
        const unsigned int index = static_cast<unsigned int>(i);
        // A bone is added even for a null node, which keeps bone i matched to node i of the chain.
        m_Bones.push_back(
            new FingerBone(chain->GetNode(i), extents.GetSpreadExtentsAt(index), extents.GetFingerExtentsAt(index)));
    }
}

FingerBones::~FingerBones()
{
    delete m_MetacarpalBone;
    for (FingerBone* bone : m_Bones)
    {
        delete bone;
    }
}

void FingerBones::Overwrite(const FingerBones* other)
{
    if (other == nullptr)
    {
        return;
    }
    if (m_MetacarpalBone != nullptr && other->m_MetacarpalBone != nullptr)
    {
        m_MetacarpalBone->Overwrite(other->m_MetacarpalBone);
    }
    // With 4 bones here and 3 in the other finger, bones 0 to 2 are copied and bone 3 keeps its
    // pose.
    const size_t count = std::min(m_Bones.size(), other->m_Bones.size());
    for (size_t i = 0; i < count; ++i)
    {
        m_Bones[i]->Overwrite(other->m_Bones[i]);
    }
}

Hand::Hand(Skeleton* skeleton, const HandExtents& extents) : m_ImuWristRotation(glm::s_IdentityQuaternion)
{
    m_Fingers.reserve(s_MaxFingers);
    if (skeleton == nullptr)
    {
        return;
    }
    const size_t handChain = FindChainOfType(*skeleton, ChainType::Hand, 0);
    if (handChain < skeleton->GetChainSize())
    {
        m_WristNode = skeleton->GetChainAt(handChain)->GetNode(0);
    }
    static constexpr ChainType s_FingerOrder[s_MaxFingers] = {ChainType::FingerThumb, ChainType::FingerIndex,
        ChainType::FingerMiddle, ChainType::FingerRing, ChainType::FingerPinky};
    // Fingers are stored thumb to pinky whatever the order of the chains. A missing finger leaves
    // no gap: without an index chain, the middle finger lands at position 1.
    for (ChainType type : s_FingerOrder)
    {
        const FingerExtents* fingerExtents = extents.GetFingerExtents(type);
        for (size_t i = FindChainOfType(*skeleton, type, 0); i < skeleton->GetChainSize();
             i = FindChainOfType(*skeleton, type, i + 1))
        {
            if (fingerExtents != nullptr)
            {
                m_Fingers.push_back(new FingerBones(skeleton->GetChainAt(i), skeleton, *fingerExtents));
                // The first chain of a type wins; further chains of that type are ignored.
                break;
            }
            KalvoSDK::Log::Error("Hand", "No extents found for finger");
        }
    }
}

Hand::~Hand()
{
    delete m_LocalWristTransform;
    delete m_TrackedWristTransform;
    for (FingerBones* finger : m_Fingers)
    {
        delete finger;
    }
}

void Hand::SetImuWristRotation(glm::quat rotation) noexcept
{
    // An invalid rotation is dropped and the last valid one stays in force.
    if (glm::IsValid(rotation))
    {
        m_ImuWristRotation = rotation;
    }
}

void Hand::SetLocalWristTransform(Transform* transform)
{
    // Takes ownership of the transform and deletes the previous one, so pointers to the old one
    // become invalid. Passing the pointer already held must do nothing, or it would be deleted
    // while still in use; null clears it.
    if (transform != m_LocalWristTransform)
    {
        delete m_LocalWristTransform;
        m_LocalWristTransform = transform;
    }
}

void Hand::SetTrackedWristTransform(Transform* transform)
{
    // Same ownership rule as SetLocalWristTransform.
    if (transform != m_TrackedWristTransform)
    {
        delete m_TrackedWristTransform;
        m_TrackedWristTransform = transform;
    }
}
} // namespace Models
} // namespace EstimationSystem
} // namespace HubraLite
