/*
 * Poses a hand model from Tarvi3 glove samples, one frame per Update. A frame has to get through
 * BeginFrame and then carry a Tarvi3 sample; after that the fusion model turns the joints of
 * m_Hand, the rotations go over to the proxy skeleton, and FinishFrame ends the frame with the
 * tracker and its offset. The fusion model is made from the glove's side and m_Hand when first
 * needed, so its lifetime is tied to that hand.
 */
#include "HubraLite/EstimationSystem/Hands/Tarvi3/Tarvi3HandTargetData.h"

#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/EstimationSystem/Hands/Tarvi3/Processing/Tarvi3Hand.h"
#include "HubraLite/EstimationSystem/Models/Hand.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraLite/Definitions/ISkeleton.h"

namespace HubraLite
{
namespace EstimationSystem
{
namespace Hands
{
namespace
{
// The joints the proxy copy covers: the three phalanges, not the tips.
constexpr unsigned int s_CopiedBones = 3;
constexpr unsigned int s_Fingers = 5;
} // namespace

Tarvi3HandTargetData::Tarvi3HandTargetData(unsigned int gloveID, TimePoint time,
                                           const Settings::EstimationSystemSettings* settings,
                                           const Users::User* user, const Definitions::Glove* glove)
    : HandTargetData(gloveID, time, settings, user, glove)
{
    // Inside a constructor the virtual call resolves to this class's Setup, even for a further
    // derived type. The result is dropped, which is why AnimateTarvi3Hand tests m_Hand.
    Setup();
}

Tarvi3HandTargetData::~Tarvi3HandTargetData()
{
    // This runs before the base destructor, so the model goes while the inherited members, m_Hand
    // among them, still exist.
    delete m_FusionModel;
    m_FusionModel = nullptr;
}

bool Tarvi3HandTargetData::Setup()
{
    // The fusion model points into the hand model that a new setup replaces;
    // it is made again with the next frame.
    delete m_FusionModel;
    // Null is what makes AnimateTarvi3Hand build a new model; it also keeps the destructor from
    // deleting the old one twice if the setup below fails.
    m_FusionModel = nullptr;
    return SetupBuiltInHand();
}

Definitions::Transform* Tarvi3HandTargetData::CalculateLocalWristTransform() const
{
    return CalculateFlexGloveLocalWristTransform();
}

const Definitions::Tarvi3GloveRaw* Tarvi3HandTargetData::Tarvi3Sample(const Definitions::Glove* glove) noexcept
{
    const Definitions::GloveRaw* raw = glove != nullptr ? glove->GetRaw() : nullptr;
    // The static_cast below checks nothing at run time, so the type tag has to be tested first.
    if (raw == nullptr || raw->GetType() != Definitions::GloveRawType::Tarvi3GloveRaw)
    {
        return nullptr;
    }
    return static_cast<const Definitions::Tarvi3GloveRaw*>(raw);
}

bool Tarvi3HandTargetData::Update(const TimePoint& now, const Definitions::Glove* glove,
                                  const Definitions::Tracker* tracker, const Definitions::TrackerOffset* offset)
{
    if (!BeginFrame(now, glove))
    {
        return false;
    }
    if (!AcceptRawSample(Tarvi3Sample(glove) != nullptr, "the sample is not a Tarvi3 sample"))
    {
        return false;
    }
    AnimateTarvi3Hand(glove);
    FinishFrame(now, tracker, offset);
    return true;
}

void Tarvi3HandTargetData::AnimateTarvi3Hand(const Definitions::Glove* glove)
{
    const Definitions::Tarvi3GloveRaw* raw = Tarvi3Sample(glove);
    if (raw == nullptr || m_Hand == nullptr)
    {
        return;
    }
    if (m_FusionModel == nullptr)
    {
        // The side is read only here: later frames keep it until Setup drops the model.
        m_FusionModel = new Processing::Tarvi3Hand(glove->GetInfo().GetSide(), m_Hand);
    }
    const bool ignoreThumbIMU = m_Settings != nullptr && m_Settings->m_IgnoreThumbIMU;
    const bool ignoreFingerIMU = m_Settings != nullptr && m_Settings->m_IgnoreFingerIMU;
    m_FusionModel->ApplySensorData(*raw, ignoreThumbIMU, ignoreFingerIMU);
    CopyJointRotationsToProxySkeleton();
}

void Tarvi3HandTargetData::CopyJointRotationsToProxySkeleton()
{
    const Definitions::ISkeleton* skeleton =
        m_SkeletonProxyData != nullptr ? m_SkeletonProxyData->GetSkeleton() : nullptr;
    if (skeleton == nullptr)
    {
        return;
    }
    // A hand with four fingers gives 4, one with six gives 5. m_Hand needs no test, as the only
    // caller has made it.
    const unsigned int fingers =
        m_Hand->GetFingersSize() < s_Fingers ? static_cast<unsigned int>(m_Hand->GetFingersSize()) : s_Fingers;
    for (unsigned int k = 0; k < fingers; ++k)
    {
        const Models::FingerBones* finger = m_Hand->GetFinger(k);
        for (unsigned int b = 0; b < s_CopiedBones && b < finger->GetBonesSize(); ++b)
        {
            const Definitions::Node* source = finger->GetBonePtrAt(b)->GetNode();
            if (source == nullptr)
            {
                continue;
            }
            // Nodes are matched by id, not by position in the hierarchy; an id without a node in
            // the proxy skeleton is passed over.
            Definitions::Node* target = skeleton->GetNode(source->GetID());
            // The model is normally built over the proxy skeleton itself, and
            // then there is nothing to copy.
            if (target != nullptr && target != source)
            {
                target->SetLocalRotation(source->GetLocalRotation());
            }
        }
    }
}
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
